// The whole-show layout against a plain, slow rendering of the same rules (every end cue looked
// up in the list, every length worked out per layer, first-fit rows by scanning, every bar tested
// against every section), on generated cue lists: the fast layout must give the same result.
#include "controller/timeline.h"

#include "show/cue_wording.h"
#include "show/layer_ends.h"
#include "show/lengths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vh {
namespace timeline_reference_test {

// --- the reference ----------------------------------------------------------------------------

struct RefBar {
    ShowTimelineLayout::Bar bar;
    std::vector<double> keys;
    std::string lane;
};

std::optional<double> ref_length(const Video& v) {
    if (v.length > 0.0) return v.length;
    if (is_still(v) || v.at_end != at_end_stop || !vamp_plays(v).empty()) return std::nullopt;
    return cue_length(v);
}

std::optional<double> ref_length(const Sound& s) {
    if (s.length > 0.0) return s.length;
    if (s.loop || !vamp_plays(s).empty()) return std::nullopt;
    return play_length(s);
}

struct Reference {
    CueTimes times;
    std::vector<RefBar> bars;
    std::vector<ShowTimelineLayout::Lane> lanes;
    std::vector<std::int32_t> tracking_in;
    double end = 0.0;
};

template <class Keys>
void ref_add(const CueList& list, const CueTimes& t, int i, double next_go, double& latest, std::vector<RefBar>& bars,
             const std::string& id, const std::string& file, bool is_video, bool is_item, double start,
             std::optional<double> length, PlayedFadeIn fade_in, double fade_out, const LayerEnd& end, std::string lane,
             const Keys& keys) {
    if (file.empty()) return;
    const CueTime& ct = t.times[static_cast<std::size_t>(i)];
    RefBar r;
    ShowTimelineLayout::Bar& bar = r.bar;
    bar.cue = i;
    bar.layer_id = id;
    bar.is_video = is_video;
    bar.is_item = is_item;
    bar.file = file;
    bar.start = ct.content_start + start;
    bar.fade_in = fade_in;
    std::optional<double> natural;
    if (length) natural = bar.start + *length;
    bar.end_check = static_cast<std::uint8_t>(check_layer_end(list, i, end));
    const double rule_fade = end.fade >= 0.0 ? end.fade : fade_out;
    if (bar.end_check == end_state_at_later_cue) {
        bar.end = t.times[static_cast<std::size_t>(list.index_of(end.cue))].content_start + end.at;
        bar.fade_out = rule_fade;
        if (natural && *natural < bar.end - 0.001) bar.runs_out = *natural;
    } else if (bar.end_check == end_state_until_stopped) {
        bar.fade_out = rule_fade;
        if (natural) {
            bar.end = *natural;
        } else {
            bar.end = t.total;
            bar.open = true;
        }
    } else {
        bar.fade_out = fade_out;
        if (ct.open) {
            bar.end = natural ? *natural : ct.end;
            bar.open = !natural;
        } else {
            bar.end = ct.end;
            if (natural && *natural < bar.end) bar.end = *natural;
        }
        if (next_go >= 0.0 && (bar.open || bar.end > next_go)) {
            bar.end = std::max(next_go, bar.start);
            bar.open = false;
        }
    }
    if (bar.end < bar.start) bar.end = bar.start;
    for (const auto& k : keys) r.keys.push_back(bar.start + k.t);
    if (!bar.open) latest = std::max(latest, bar.end);
    r.lane = std::move(lane);
    bars.push_back(std::move(r));
}

Reference reference_layout(const CueList& list, bool go_ends_previous, double show_crossfade) {
    Reference out;
    out.times = cue_times(list);
    const CueTimes& t = out.times;
    double latest = t.total;
    for (int i = 0; i < static_cast<int>(list.cues.size()); ++i) {
        const Cue& c = list.cues[static_cast<std::size_t>(i)];
        const double xin = crossfade_in(list, i, show_crossfade);
        double next_go = -1.0;
        if (go_ends_previous)
            for (std::size_t k = static_cast<std::size_t>(t.times[static_cast<std::size_t>(i)].section) + 1;
                 k < t.sections.size(); ++k)
                if (t.sections[k].kind == section_after_go_wait) {
                    next_go = t.sections[k].start;
                    break;
                }
        for (const Video& v : c.videos) {
            std::vector<std::int32_t> outputs = v.outputs;
            std::sort(outputs.begin(), outputs.end());
            ref_add(list, t, i, next_go, latest, out.bars, v.id, v.file, true, false, v.start, ref_length(v),
                    played_fade_in(v, xin), v.fade_out, v.end, outputs.empty() ? "Every output" : outputs_text(outputs),
                    v.keys);
        }
        for (const Sound& s : c.sounds)
            ref_add(list, t, i, next_go, latest, out.bars, s.id, s.file, false, false, s.start, ref_length(s),
                    played_fade_in(s, xin), s.fade_out, s.end, "Sound", s.keys);
        for (const TavikItem& item : c.taviks)
            ref_add(list, t, i, next_go, latest, out.bars, item.id, item.fixture.empty() ? "tavik:" : item.fixture,
                    false, true, item.start, std::nullopt, played_fade_in(item, xin), item.fade_out, item.end, "Lucimesh",
                    item.keys);
    }
    out.end = latest + 5.0;

    std::vector<std::string> names;
    for (const RefBar& r : out.bars)
        if (std::find(names.begin(), names.end(), r.lane) == names.end()) names.push_back(r.lane);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return lane_rank(a) != lane_rank(b) ? lane_rank(a) < lane_rank(b) : a < b;
    });
    for (const std::string& name : names) out.lanes.push_back({name, 0});
    for (RefBar& r : out.bars) {
        r.bar.lane = static_cast<std::int32_t>(std::find(names.begin(), names.end(), r.lane) - names.begin());
        if (r.bar.open) r.bar.end = out.end;
    }

    std::vector<std::size_t> order(out.bars.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return out.bars[a].bar.start < out.bars[b].bar.start; });
    std::vector<std::vector<double>> row_ends(out.lanes.size());
    for (std::size_t j : order) {
        ShowTimelineLayout::Bar& bar = out.bars[j].bar;
        std::vector<double>& ends = row_ends[static_cast<std::size_t>(bar.lane)];
        std::size_t r = 0;
        while (r < ends.size() && ends[r] > bar.start + 1e-6) ++r;
        if (r == ends.size()) ends.push_back(0.0);
        ends[r] = bar.end;
        bar.row = static_cast<std::int32_t>(r);
        auto& rows = out.lanes[static_cast<std::size_t>(bar.lane)].rows;
        rows = std::max(rows, bar.row + 1);
    }

    out.tracking_in.assign(t.sections.size(), 0);
    for (std::size_t s = 1; s < t.sections.size(); ++s)
        for (RefBar& r : out.bars) {
            ShowTimelineLayout::Bar& bar = r.bar;
            if (t.times[static_cast<std::size_t>(bar.cue)].section >= static_cast<std::int32_t>(s)) continue;
            if (bar.start < t.sections[s].start - 1e-6 && bar.end > t.sections[s].start + 1e-6) {
                ++out.tracking_in[s];
                bar.crosses = true;
            }
        }
    return out;
}

// --- generated lists --------------------------------------------------------------------------

class LayoutGen {
public:
    explicit LayoutGen(unsigned seed) : rng_(seed) {}

    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(double p) { return real(0, 1) < p; }
    // Often on a coarse grid, so that starts and ends meet exactly and equal starts are common.
    double time(double hi) { return chance(0.5) ? integer(0, static_cast<int>(hi * 2)) * 0.5 : real(0, hi); }

    LayerEnd end(int n) {
        LayerEnd e;
        const int pick = integer(0, 9);
        if (pick < 4) return e;
        if (pick < 8) {
            e.kind = end_at_cue;
            e.cue = "c" + std::to_string(integer(-1, n));  // earlier, later, its own or missing
            e.at = chance(0.5) ? 0 : time(3);
        } else {
            e.kind = end_until_stopped;
        }
        e.fade = chance(0.5) ? -1 : real(0, 4);
        return e;
    }

    std::vector<Vamp> vamps(double span) {
        std::vector<Vamp> out;
        for (int k = chance(0.75) ? 0 : integer(1, 3); k > 0; --k) {
            Vamp v;
            v.from = real(-1, span + 1);
            v.to = v.from + real(-0.5, 3);
            v.times = chance(0.2) ? 0 : integer(1, 4);
            out.push_back(v);
        }
        return out;
    }

    // Typed or following the cue's crossfade, at times with a moved start.
    LayerFades fades() {
        LayerFades f;
        f.in_typed = chance(0.5);
        f.in_at = chance(0.7) ? 0 : time(1);
        f.in_moved = f.in_at > 0;
        return f;
    }

    template <class Key>
    std::vector<Key> keys() {
        std::vector<Key> out;
        double t = 0;
        for (int k = integer(0, 4); k > 0; --k) {
            Key key;
            key.t = t += time(2);
            out.push_back(key);
        }
        return out;
    }

    CueList list() {
        CueList l;
        const int n = integer(0, 40);
        // Some lists pile many layers onto one moment, past what a lane scans row by row.
        const bool crowded = chance(0.15);
        for (int i = 0; i < n; ++i) {
            Cue c;
            c.id = "c" + std::to_string(i);
            c.number = std::to_string(i + 1);
            c.follow = static_cast<decltype(c.follow)>(integer(0, 2));
            c.prewait = chance(0.7) ? 0 : time(2);
            c.length_follows_files = chance(0.6);
            c.duration = time(12);
            c.until_stopped = chance(0.08);
            c.crossfade_in = chance(0.5) ? -1 : time(3);
            if (chance(0.3)) {
                c.has_planned_wait = true;
                c.planned_wait = chance(0.3) ? -time(6) : time(4);
            }
            for (int k = crowded && i % 5 == 0 ? 24 : integer(0, 3); k > 0; --k) {
                Sound s;
                s.id = c.id + "s" + std::to_string(k);
                s.file = chance(0.92) ? "media/a.wav" : "";
                s.start = time(4);
                s.file_length = time(15);
                s.loop = chance(0.1);
                s.length = chance(0.75) ? 0 : time(8);
                s.fade_in = time(1);
                s.fade_out = time(1);
                s.fade_keys = fades();
                s.vamps = vamps(media_span(s));
                s.keys = keys<SoundKey>();
                s.end = end(n);
                c.sounds.push_back(s);
            }
            for (int k = integer(0, 3); k > 0; --k) {
                Video v;
                v.id = c.id + "v" + std::to_string(k);
                const int kind = integer(0, 9);
                v.file = kind == 0 ? "" : kind < 3 ? "media/slide.PNG" : "media/clip.mov";
                v.start = time(4);
                v.file_length = time(15);
                v.at_end = static_cast<decltype(v.at_end)>(chance(0.7) ? at_end_stop : integer(1, 3));
                v.speed = chance(0.8) ? 1 : real(0.5, 2);
                v.length = chance(0.8) ? 0 : time(8);
                v.vamps = vamps(media_span(v));
                v.keys = keys<VideoKey>();
                v.fade_in = time(1);
                v.fade_keys = fades();
                for (int o = integer(0, 3) - 1; o > 0; --o) v.outputs.push_back(integer(1, 12));
                v.end = end(n);
                c.videos.push_back(v);
            }
            if (chance(0.25)) {
                TavikItem t;
                t.id = c.id + "t";
                t.fixture = chance(0.5) ? "" : "tavik:" + std::to_string(integer(1, 3));
                t.start = time(3);
                t.fade = time(2);
                if (chance(0.5)) t.levels = {ChannelLevel{1, 255}};
                t.keys = keys<TavikKey>();
                t.end = end(n);
                c.taviks.push_back(t);
            }
            l.cues.push_back(c);
        }
        for (std::size_t i = 1; i < l.cues.size(); ++i) l.cues[i].starts = l.cues[i - 1].follow;
        return l;
    }

private:
    std::mt19937 rng_;
};

std::vector<double> key_list(const ShowTimelineLayout::Bar& bar) { return {bar.keys.begin(), bar.keys.end()}; }

TEST(TimelineLayoutReference, SameLayoutAsThePlainRulesOnGeneratedLists) {
    LayoutGen gen(20261217);
    int bars_seen = 0, crossing = 0, open = 0, deep_lanes = 0;
    for (int round = 0; round < 400; ++round) {
        const CueList list = gen.list();
        for (const bool go_ends : {false, true}) {
            SCOPED_TRACE("round " + std::to_string(round) + (go_ends ? ", GO ends the previous cue" : ""));
            const ShowTimelineLayout l = ShowTimelineLayout::build(list, go_ends, 1.5);
            const Reference ref = reference_layout(list, go_ends, 1.5);
            EXPECT_EQ(l.times, ref.times.times);
            EXPECT_EQ(l.sections, ref.times.sections);
            EXPECT_EQ(l.total, ref.times.total);
            EXPECT_EQ(l.end, ref.end);
            EXPECT_EQ(l.tracking_in, ref.tracking_in);
            ASSERT_EQ(l.lanes.size(), ref.lanes.size());
            for (std::size_t k = 0; k < l.lanes.size(); ++k) {
                EXPECT_EQ(l.lanes[k].name, ref.lanes[k].name) << "lane " << k;
                EXPECT_EQ(l.lanes[k].rows, ref.lanes[k].rows) << l.lanes[k].name;
                if (l.lanes[k].rows > 16) ++deep_lanes;
            }
            ASSERT_EQ(l.bars.size(), ref.bars.size());
            for (std::size_t j = 0; j < l.bars.size(); ++j) {
                const ShowTimelineLayout::Bar& a = l.bars[j];
                const ShowTimelineLayout::Bar& b = ref.bars[j].bar;
                SCOPED_TRACE("bar " + std::to_string(j) + " " + b.layer_id);
                EXPECT_EQ(a.cue, b.cue);
                EXPECT_EQ(a.layer_id, b.layer_id);
                EXPECT_EQ(a.is_video, b.is_video);
                EXPECT_EQ(a.is_item, b.is_item);
                EXPECT_EQ(a.file, b.file);
                EXPECT_EQ(a.start, b.start);
                EXPECT_EQ(a.end, b.end);
                EXPECT_EQ(a.open, b.open);
                EXPECT_EQ(a.runs_out, b.runs_out);
                EXPECT_EQ(a.fade_in.at, b.fade_in.at);
                EXPECT_EQ(a.fade_in.length, b.fade_in.length);
                EXPECT_EQ(a.fade_out, b.fade_out);
                EXPECT_EQ(a.end_check, b.end_check);
                EXPECT_EQ(a.lane, b.lane);
                EXPECT_EQ(a.row, b.row);
                EXPECT_EQ(key_list(a), ref.bars[j].keys);
                EXPECT_EQ(a.crosses, b.crosses);
                crossing += a.crosses ? 1 : 0;
                open += a.open ? 1 : 0;
            }
            bars_seen += static_cast<int>(l.bars.size());
        }
    }
    // The lists reach the cases that matter: bars running across sections, open bars, and lanes
    // deeper than the rows a lane scans.
    EXPECT_GT(bars_seen, 10000);
    EXPECT_GT(crossing, 200);
    EXPECT_GT(open, 100);
    EXPECT_GT(deep_lanes, 5);
}

// A layout's bars keep their key times however the layout or a bar is copied or moved, after the
// layout they came from is gone (the sanitizer build sees any read of freed memory).
TEST(TimelineLayoutReference, KeyTimesStayWithTheirBarsInCopies) {
    Cue c;
    c.id = "a";
    c.duration = 10;
    c.length_follows_files = false;
    Sound s;
    s.id = "s";
    s.file = "a.wav";
    s.start = 1;
    s.keys = {SoundKey{}, SoundKey{}};
    s.keys[0].t = 0.5;
    s.keys[1].t = 2;
    Video v;
    v.id = "v";
    v.file = "b.mov";
    v.start = 2;
    v.keys = {VideoKey{}};
    v.keys[0].t = 3;
    c.sounds = {s};
    c.videos = {v};
    CueList list;
    list.cues = {c};
    CueList other = list;
    other.cues[0].sounds[0].keys.push_back(SoundKey{});
    other.cues[0].sounds[0].keys[2].t = 4;

    const std::vector<double> video_keys{5.0};
    const std::vector<double> sound_keys{1.5, 3.0};
    auto expect_keys = [&](const ShowTimelineLayout& l, const char* how) {
        SCOPED_TRACE(how);
        ASSERT_EQ(l.bars.size(), 2u);
        EXPECT_EQ(key_list(l.bars[0]), video_keys);
        EXPECT_EQ(key_list(l.bars[1]), sound_keys);
    };

    ShowTimelineLayout copied;
    ShowTimelineLayout assigned = ShowTimelineLayout::build(other, true, 0.0);  // bars and keys of its own
    ShowTimelineLayout moved_into = ShowTimelineLayout::build(other, false, 0.0);
    std::optional<ShowTimelineLayout> moved;
    ShowTimelineLayout::Bar bar;
    {
        ShowTimelineLayout l = ShowTimelineLayout::build(list, true, 0.0);
        copied = l;
        assigned = l;
        bar = l.bars[1];
        ShowTimelineLayout::Bar bar_copy(l.bars[0]);
        bar_copy.keys.push_back(9);
        EXPECT_EQ(key_list(l.bars[0]), video_keys);
        moved.emplace(ShowTimelineLayout::build(list, true, 0.0));
        moved_into = std::move(l);
    }
    ShowTimelineLayout from_moved(std::move(*moved));
    moved.reset();
    expect_keys(copied, "copy-assigned");
    expect_keys(assigned, "assigned over a built layout");
    expect_keys(moved_into, "move-assigned over a built layout");
    expect_keys(from_moved, "moved");
    EXPECT_EQ(key_list(bar), sound_keys);
    // A copy's key times take their own memory: they can grow without touching the original.
    ShowTimelineLayout grown = copied;
    grown.bars[1].keys.insert(grown.bars[1].keys.end(), {7.0, 8.0, 9.0});
    EXPECT_EQ(key_list(copied.bars[1]), sound_keys);
    EXPECT_EQ(grown.bars[1].keys.size(), 5u);
    // A layout assigned to itself keeps its bars.
    ShowTimelineLayout& same = grown;
    grown = same;
    EXPECT_EQ(grown.bars[1].keys.size(), 5u);
    // Every key time is a snap point.
    const std::vector<double> points = copied.snap_points();
    for (double k : {1.5, 3.0, 5.0}) EXPECT_NE(std::find(points.begin(), points.end(), k), points.end()) << k;
}

}  // namespace timeline_reference_test
}  // namespace vh
