// cost_cues against a plain reading of the costing rules on random shows: every window built from
// all earlier loads, formats counted in an ordered map, rows sorted with stable_sort. The program's
// version keeps fewer loads in view and numbers the formats; both must give the same costs.
#include "machine/cue_costing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "app/cue_texts.h"
#include "show/cue_times.h"
#include "show/layer_ends.h"
#include "show/lengths.h"
#include "show/references.h"

namespace vh {
namespace {

// Works out cue costs a second time, in a slow and direct way, and compares the result with
// cost_cues on random shows. The reference first moves the loads of all cues onto one show clock
// and settles when each ends. Only then does it gather, for each cue, the loads that reach into
// it, add up their demand at every moment one starts, and keep the busiest moment. Cue times,
// end-rule checks and each cue's own loads come from the library. Costs are compared exactly, so
// even the order in which loads are added matters.
constexpr double unbounded = std::numeric_limits<double>::infinity();

// An empty list shares nothing, so a caller for whom empty means "all outputs" has to test for
// that itself.
bool shares(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    for (int32_t x : a)
        if (std::find(b.begin(), b.end(), x) != b.end()) return true;
    return false;
}

std::vector<CueCost> reference(const CueList& list, const MachineProfile& p, const CostInputs& in, const CostModel& m) {
    const int n = int(list.cues.size());
    std::vector<CueLoads> loads;
    for (const Cue& c : list.cues) loads.push_back(cost_cue_layers(c, in));
    // May be null. The three GPU budgets are then 0, which leaves them unjudged further down.
    const MachineProfile::Gpu* gpu = p.costing_gpu();
    const bool integrated = gpu && (gpu->type == "integrated" || gpu->type == "Integrated");
    // The order is disk, unpacking, upload, GPU memory, drawing. The same index is used in need,
    // in has and in the problems' budget number, so all of them must change together. Unpacking is
    // given at least one whole core, however small the share.
    const double budget[5] = {
        p.drive_bytes_per_s * m.drive_share,
        std::max(p.cpu_cores * m.unpack_core_share, 1.0) * p.unpack_bytes_per_s_core,
        gpu ? (integrated ? m.upload_bytes_per_s_integrated : m.upload_bytes_per_s) : 0,
        gpu ? double(gpu->memory_bytes) * m.gpu_memory_share : 0,
        gpu ? (integrated ? m.draw_pixels_per_s_integrated : m.draw_pixels_per_s) : 0,
    };
    std::vector<CostInputs::Output> outputs = in.outputs;
    // With no outputs given, one default-constructed output still counts towards the base load.
    if (outputs.empty()) outputs.resize(1);
    double base_memory = m.gpu_memory_base, base_draw = 0;
    for (const auto& o : outputs) {
        base_memory += double(o.width) * 3 * o.height * 4;
        // A 1920 x 1080 output at 60 Hz with 500 feed pixels adds (2073600 + 500) * 60 = 124446000
        // pixels a second.
        base_draw += (double(o.width) * o.height + o.feed_pixels) * o.refresh_hz;
    }
    // Screens are drawn at the show's frame rate, not at the refresh rate of an output.
    for (const auto& s : in.screens) {
        base_memory += double(s.width) * 2 * s.height * 4;
        base_draw += double(s.width) * s.height * in.frame_rate;
    }
    const CueTimes times = cue_times(list);
    auto cs = [&](int i) { return times.times[size_t(i)].content_start; };
    for (int i = 0; i < n; ++i) {
        const Cue& cue = list.cues[size_t(i)];
        // Changed in place, from times within the cue to times on the show clock. This has to be
        // finished for all cues before the windows below read the loads of earlier ones.
        for (LayerLoad& s : loads[size_t(i)].loads) {
            s.start += cs(i);
            // 1 means the layer ends at another cue, 2 that it has no end of its own, 3 and 4 that
            // it ends with its own cue. Otherwise the end that came with the load is kept.
            const int r = check_layer_end(list, i, s.end_rule);
            if (r == 1) {
                const int k = list.index_of(s.end_rule.cue);
                // A fade of 0 or more in the rule wins; a negative one means none was set. Then an
                // end right at the cue takes the crossfade out of the cue before it, and a later
                // end the layer's own fade-out.
                const double fade = s.end_rule.fade >= 0 ? s.end_rule.fade
                                    : s.end_rule.at <= 0 ? crossfade_out(list, k - 1, in.crossfade)
                                                         : s.fade_out;
                // If cue k's content starts at 30, with at 2 and a fade of 1.5, the layer ends at
                // 33.5.
                s.end = cs(k) + s.end_rule.at + fade;
            } else if (r == 2) {
                s.end = unbounded;
            } else if (r == 3 || r == 4) {
                s.end = cs(i) + cue_cost_length(cue);
            } else {
                s.end += cs(i);
            }
            if (r == 1 || r == 2) {
                // The first later cue with a replacing layer decides and the search stops there.
                // Within that cue the earliest replacement counts.
                for (int k = i + 1; k < n; ++k) {
                    double candidate = unbounded;
                    // The old layer stays until the new one has faded in, and then fades out
                    // itself: content at 40, start 1, fade-in 0.5 and fade-out 1 give 42.5. No
                    // outputs on either side means all of them.
                    for (const Video& v : list.cues[size_t(k)].videos)
                        if (s.is_video && v.replace && !v.file.empty() &&
                            (v.outputs.empty() || s.outputs.empty() || shares(v.outputs, s.outputs)))
                            candidate = std::min(candidate, cs(k) + v.start + v.fade_in + s.fade_out);
                    for (const Sound& q : list.cues[size_t(k)].sounds)
                        if (!s.is_video && q.replace && !q.file.empty() && shares(output_channels(q), s.outputs))
                            candidate = std::min(candidate, cs(k) + q.start + q.fade_in + s.fade_out);
                    if (std::isfinite(candidate)) {
                        // A replacement can only shorten the layer; an earlier end from its own
                        // rule stands.
                        s.end = std::min(s.end, candidate);
                        break;
                    }
                }
            }
            // Only for loads that still have no end. The condition is checked again for each cue,
            // so the first cue that stops the load settles it, with the earliest stop inside that
            // cue.
            for (int j = i + 1; j < n && s.end == unbounded; ++j) {
                for (const FadeAction& f : list.cues[size_t(j)].fades)
                    if (f.stop && f.cue == cue.id && (f.layer.empty() || f.layer == s.layer_id))
                        s.end = std::min(s.end, cs(j) + f.at + f.duration);
                // Releasing the vamp gives an end only where the vamp is what keeps the cue open,
                // so cues that run until stopped are left out, as are devamps aimed at a single
                // layer.
                if (has_vamp_until_devamp(cue) && cue.length_follows_files && !cue.until_stopped)
                    for (const DevampAction& d : list.cues[size_t(j)].devamps)
                        if (d.cue == cue.id && d.layer.empty()) s.end = std::min(s.end, cs(j) + d.at);
            }
        }
    }
    std::vector<CueCost> out;
    for (int i = 0; i < n; ++i) {
        CueCost c;
        c.cue_id = list.cues[size_t(i)].id;
        c.notes = loads[size_t(i)].notes;
        const double L = cue_cost_length(list.cues[size_t(i)]);
        const double window_end = L == unbounded ? unbounded : cs(i) + L;
        std::vector<LayerLoad> window;
        for (int k = 0; k <= i; ++k)
            for (const LayerLoad& s : loads[size_t(k)].loads) {
                // The cue's own loads always stay. An earlier one must run past this cue's start
                // by more than rounding error and start before the cue's end: ending at 10 when
                // the cue starts at 10 leaves it out.
                if (k < i && !(s.end > cs(i) + 1e-9 && window_end > s.start)) continue;
                // A copy, because later cues read the same load again and need it on the show
                // clock.
                LayerLoad w = s;
                w.start -= cs(i);
                w.end -= cs(i);
                const std::string label = cost_cue_label(list, k);
                const int r = check_layer_end(list, k, s.end_rule);
                // The first reason that fits is the one shown, so a tracked layer is called
                // tracked even if its cue also follows on into this one.
                w.from = k == i                                          ? "this cue"
                         : (r == 1 || r == 2)                            ? "tracked from " + label
                         : times.section_of(i) == times.section_of(k) ? "from " + label + " (it follows on into this one)"
                         : s.end == unbounded                                  ? "still running from " + label
                                                                         : "overlap with " + label + " (GO planned early)";
                window.push_back(w);
            }
        // Demand can rise only when a load starts, so the cue's start and the later starts within
        // it are enough. Loads already running are met at 0.
        std::vector<double> moments = {0};
        for (const LayerLoad& w : window)
            if (w.start > 0 && w.start < L) moments.push_back(w.start);
        std::sort(moments.begin(), moments.end());
        moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
        bool first = true;
        // Each budget is reported once per cue, at the first moment it is exceeded, even if a
        // later moment is worse.
        bool has[5] = {};
        for (double at : moments) {
            // Memory and drawing start from what the outputs and screens take with nothing
            // playing.
            double need[5] = {0, 0, 0, base_memory, base_draw};
            int videos = 0, sounds = 0;
            // The ordered map lists formats by name, so the text does not depend on the order of
            // the layers.
            std::map<std::string, int> formats;
            std::vector<CueCost::Row> rows;
            for (const LayerLoad& w : window) {
                // The start counts and the end does not: a layer that ends at 5 is not added to
                // one that starts at 5.
                if (!(w.start <= at + 1e-9 && w.end > at)) continue;
                need[0] += w.disk;
                need[1] += w.unpack;
                need[2] += w.upload;
                need[3] += w.gpu_memory;
                if (w.is_video) {
                    need[4] += w.draw;
                    ++videos;
                    ++formats[w.format];
                } else {
                    ++sounds;
                }
                rows.push_back({w.name, w.from, w.is_video ? w.format : "sound", w.disk, w.unpack, w.upload,
                                w.gpu_memory, w.is_video ? w.draw : 0});
            }
            std::string playing;
            // Two layers of format X and one sound read "2 × X, 1 sound file".
            for (const auto& [format, count] : formats)
                playing += (playing.empty() ? "" : ", ") + std::to_string(count) + " \u00d7 " + format;
            if (sounds > 0)
                playing += (playing.empty() ? "" : ", ") + std::to_string(sounds) + " sound file" + (sounds == 1 ? "" : "s");
            if (playing.empty()) playing = "nothing playing";
            double tightest = 0;
            for (int k = 0; k < 5; ++k) {
                // A budget that is zero or unknown is not judged, which also keeps the division
                // below from dividing by zero.
                if (!(budget[k] > 0)) continue;
                const double ratio = need[k] / budget[k];
                tightest = std::max(tightest, ratio);
                // Without a video only the disk can be a problem; the base load of the outputs
                // alone is never reported.
                if (ratio > 1 && (videos > 0 || k == 0) && !has[k]) {
                    has[k] = true;
                    c.problems.push_back({k, at, ratio, playing + " at " + time_text(std::max(at, 0.0))});
                }
            }
            // Only a strictly tighter moment replaces the kept one, so a tie stays with the
            // earliest. While the tightest ratio is 0, as when no budget is known, the larger disk
            // demand decides instead.
            if (first || tightest > c.tightest || (c.tightest == 0 && need[0] > c.disk)) {
                first = false;
                c.busiest_at = at;
                c.video_layers = videos;
                c.sound_files = sounds;
                c.playing = playing;
                c.disk = need[0];
                c.unpack = need[1];
                c.upload = need[2];
                c.gpu_memory = need[3];
                c.draw = need[4];
                c.tightest = tightest;
                // Stable, so rows with equal disk demand stay in the order of their cues and
                // loads.
                std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.disk > b.disk; });
                c.rows = rows;
            }
        }
        if (!(p.drive_bytes_per_s > 0) && c.video_layers > 0)
            c.notes.push_back("The drive's read speed has not been measured, so disk reading is not judged.");
        // Sorted first, since unique removes only neighbouring duplicates.
        std::sort(c.notes.begin(), c.notes.end());
        c.notes.erase(std::unique(c.notes.begin(), c.notes.end()), c.notes.end());
        out.push_back(c);
    }
    return out;
}

// Everything is drawn from one generator in a fixed order, so adding or moving a draw changes the
// rest of this show and all later rounds.
CueList random_show(std::mt19937& rng, int cues) {
    // Gives 0 to k - 1, so k must be at least 1; draws of an earlier cue are therefore guarded by
    // i > 0.
    auto pick = [&](int k) { return int(rng() % unsigned(k)); };
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    static const char* codecs[] = {"HAP", "HAP Q", "HAP Alpha", "HAP Q Alpha", "H.264", ""};
    CueList list;
    for (int i = 0; i < cues; ++i) {
        Cue c;
        c.id = "c" + std::to_string(i);
        c.number = pick(5) == 0 ? "" : std::to_string(i + 1);
        c.follow = uint8_t(pick(3));
        c.prewait = pick(4) == 0 ? real(0, 2) : 0;
        if (pick(4) == 0) {
            c.has_planned_wait = true;
            // Mostly negative, which plans GO before the cue ahead has ended and makes loads
            // overlap.
            c.planned_wait = real(-6, 3);
        }
        c.until_stopped = pick(12) == 0;
        if (pick(8) == 0) {
            c.length_follows_files = false;
            c.duration = real(1, 20);
        }
        auto end_rule = [&](LayerEnd& e) {
            const int kind = pick(6);
            if (kind == 1) {
                e.kind = end_until_stopped;
            } else if (kind == 2) {
                e.kind = end_at_cue;
                // With 10 cues this names c0 to c11, and the last two do not exist.
                e.cue = "c" + std::to_string(pick(cues + 2));  // later, earlier, itself or missing
                e.at = pick(2) ? 0 : real(0, 3);
                e.fade = pick(2) ? -1 : real(0, 2);
            }
        };
        // Counts down, so any cue with videos has a "v1", the layer that the fades below may name.
        for (int k = pick(4); k > 0; --k) {
            Video v;
            v.id = c.id + "v" + std::to_string(k);
            v.file = pick(6) == 0 ? "media/still" + std::to_string(k) + ".png" : "media/m" + std::to_string(pick(6)) + ".mov";
            v.codec = codecs[pick(6)];
            v.width = pick(2) ? 1920 : 3840;
            v.height = v.width == 1920 ? 1080 : 2160;
            v.fps = pick(3) == 0 ? 0 : 30;
            v.start = real(0, 4);
            v.file_length = pick(8) == 0 ? 0 : real(1, 12);
            v.at_end = uint8_t(pick(4));
            v.loop_crossfade = pick(2) ? real(0, 2) : 0;
            v.speed = pick(4) == 0 ? real(0.5, 2) : 1;
            v.fade_out = real(0, 2);
            v.fade_in = real(0, 2);
            v.replace = pick(3) == 0;
            if (pick(2)) v.outputs = {1 + pick(3)};
            if (pick(3) == 0) v.screens = {pick(2) ? "a" : "b"};
            v.on_outputs = pick(4) != 0;
            v.mute = pick(10) == 0;
            v.solo = pick(12) == 0;
            end_rule(v.end);
            c.videos.push_back(v);
        }
        for (int k = pick(3); k > 0; --k) {
            Sound s;
            s.id = c.id + "s" + std::to_string(k);
            s.file = "media/s" + std::to_string(pick(4)) + ".wav";
            s.start = real(0, 4);
            s.file_length = pick(6) == 0 ? 0 : real(1, 20);
            s.loop = pick(5) == 0;
            s.replace = pick(3) == 0;
            if (pick(2)) s.routes = {{0, pick(4), 0}};
            end_rule(s.end);
            c.sounds.push_back(s);
        }
        if (i > 0 && pick(4) == 0) {
            FadeAction f;
            f.cue = "c" + std::to_string(pick(i));
            f.layer = pick(2) ? "" : f.cue + "v1";
            f.at = real(0, 3);
            f.duration = real(0, 3);
            f.stop = pick(4) != 0;
            c.fades.push_back(f);
        }
        if (i > 0 && pick(5) == 0) {
            DevampAction d;
            d.cue = "c" + std::to_string(pick(i));
            d.at = real(0, 3);
            c.devamps.push_back(d);
        }
        // The draw is made even when the cue has no video.
        if (pick(6) == 0) c.videos.empty() ? void() : c.videos[0].vamps.push_back({1, 2, 0, 0});
        list.cues.push_back(c);
    }
    return list;
}

TEST(CueCostingReference, RandomShowsCostTheSame) {
    std::mt19937 rng(105);
    // The first machine keeps its default values; the others are a small one with integrated
    // graphics and a large one with a discrete card.
    MachineProfile machines[3];
    machines[1].drive_bytes_per_s = 3e8;
    machines[1].cpu_cores = 2;
    machines[1].unpack_bytes_per_s_core = 1e8;
    machines[1].gpus = {{"Small", "", "integrated", 1500000000, true}};
    machines[2].drive_bytes_per_s = 2e9;
    machines[2].cpu_cores = 16;
    machines[2].unpack_bytes_per_s_core = 2e9;
    machines[2].gpus = {{"Big", "", "discrete", 16000000000ull, false}};
    for (int round = 0; round < 300; ++round) {
        const CueList list = random_show(rng, 2 + int(rng() % 24));
        CostInputs in;
        in.crossfade = round % 3 == 0 ? 1.0 : 0.0;
        in.frame_rate = 25;
        // Even rounds leave outputs and screens empty and so go through the single default output.
        if (round % 2) {
            in.outputs = {{1, 1920, 1080, 60, {"a"}, 500}, {2, 1280, 720, 50, {}, 0}, {3, 3840, 2160, 30, {"b"}, 0}};
            in.screens = {{"a", 1920, 1080}, {"b", 3840, 2160}};
        }
        for (const Cue& c : list.cues) {
            // About a third of the videos, and a quarter of the sounds below, get no file size, so
            // costing without one is covered too.
            for (const Video& v : c.videos)
                if (rng() % 3) in.file_bytes[v.id] = rng() % 2000000000u;
            for (const Sound& s : c.sounds)
                if (rng() % 4) in.file_bytes[s.id] = rng() % 20000000u;
        }
        const MachineProfile& machine = machines[round % 3];
        const std::vector<CueCost> ours = cost_cues(list, machine, in, CostModel{});
        const std::vector<CueCost> theirs = reference(list, machine, in, CostModel{});
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            // Names the round and cue in a failure; the fixed seed leads to the same show again
            // with the same standard library.
            SCOPED_TRACE("round " + std::to_string(round) + ", cue " + std::to_string(i));
            const CueCost& a = ours[i];
            const CueCost& b = theirs[i];
            ASSERT_EQ(a.cue_id, b.cue_id);
            // No tolerance here or below: both sides must add the same numbers in the same order.
            EXPECT_EQ(a.busiest_at, b.busiest_at);
            EXPECT_EQ(a.video_layers, b.video_layers);
            EXPECT_EQ(a.sound_files, b.sound_files);
            EXPECT_EQ(a.playing, b.playing);
            EXPECT_EQ(a.disk, b.disk);
            EXPECT_EQ(a.unpack, b.unpack);
            EXPECT_EQ(a.upload, b.upload);
            EXPECT_EQ(a.gpu_memory, b.gpu_memory);
            EXPECT_EQ(a.draw, b.draw);
            EXPECT_EQ(a.tightest, b.tightest);
            EXPECT_EQ(a.notes, b.notes);
            // The sizes must agree before the rows are indexed together. Comparing them by
            // position also checks the sorting of ties.
            ASSERT_EQ(a.rows.size(), b.rows.size());
            for (size_t r = 0; r < a.rows.size(); ++r) {
                EXPECT_EQ(a.rows[r].name, b.rows[r].name);
                EXPECT_EQ(a.rows[r].from, b.rows[r].from);
                EXPECT_EQ(a.rows[r].format, b.rows[r].format);
                EXPECT_EQ(a.rows[r].disk, b.rows[r].disk);
                EXPECT_EQ(a.rows[r].draw, b.rows[r].draw);
            }
            ASSERT_EQ(a.problems.size(), b.problems.size());
            for (size_t k = 0; k < a.problems.size(); ++k) {
                EXPECT_EQ(a.problems[k].budget, b.problems[k].budget);
                EXPECT_EQ(a.problems[k].at, b.problems[k].at);
                EXPECT_EQ(a.problems[k].ratio, b.problems[k].ratio);
                // A prefix test: the program's text must begin with the reference's, and may go on
                // after it.
                EXPECT_EQ(a.problems[k].text.rfind(b.problems[k].text, 0), 0u) << a.problems[k].text;
            }
        }
    }
}

}  // namespace
}  // namespace vh
