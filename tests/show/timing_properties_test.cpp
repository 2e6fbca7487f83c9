// Properties of the timing model over generated cue lists: what must hold for any show, not
// only for the hand-made examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "show/cue_times.h"
#include "show/layer_ends.h"
#include "show/layer_values.h"
#include "show/lengths.h"

namespace vh {
namespace {

// Makes random but repeatable test data from one seeded engine. Each draw advances that engine, so
// adding, removing or reordering a draw changes everything generated after it for the same seed.
// Many ranges run past sensible values on purpose, to reach the clamping and the invalid cases.
class TimingGen {
public:
    explicit TimingGen(unsigned seed) : rng_(seed) {}

    // The upper limit is left out here, while integer() below includes both of its limits.
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(double p) { return real(0, 1) < p; }

    std::vector<Vamp> vamps(double span) {
        std::vector<Vamp> out;
        const int n = chance(0.6) ? 0 : integer(1, 4);
        for (int i = 0; i < n; ++i) {
            Vamp v;
            // The range may begin before the media or after its end, and the next line can put its
            // end up to 0.5 before its start. Such vamps test how vamp_plays copes with them.
            v.from = real(-1, span + 1);
            v.to = v.from + real(-0.5, 4);
            // Zero stands apart from counted repeats: VampPlaysAndMediaTime skips its media checks
            // when a play has fewer than one.
            v.times = chance(0.15) ? 0 : integer(1, 5);
            v.crossfade = chance(0.5) ? 0 : real(-1, 3);
            out.push_back(v);
        }
        return out;
    }

    std::vector<VideoKey> speed_keys() {
        std::vector<VideoKey> keys;
        const int n = integer(0, 6);
        // The first key may lie before time 0. Later ones follow at gaps from 0 up to 3, so keys
        // can fall very close together.
        double t = real(-0.5, 2);
        for (int i = 0; i < n; ++i) {
            VideoKey k;
            k.t = t;
            k.curve = static_cast<decltype(k.curve)>(integer(0, 1));
            // The integral test relies on this range: its bounds of 0.1 and 4 times the cue time
            // hold because no key speed and no base speed lies outside it.
            k.values.speed = real(0.1, 4);
            k.values.opacity = real(0, 1);
            // About one key in five is marked for opacity only, though its speed field is filled
            // in too, so lists mix keys with and without the speed mark.
            k.mask = chance(0.8) ? value_speed : value_opacity;
            put_video_key(keys, k);
            t += real(0, 3);
        }
        return keys;
    }

    LayerEnd end(int n) {
        LayerEnd e;
        // Of the ten values, 0 to 4 keep the default end, 5 to 7 give kind 1 with a target cue,
        // and 8 and 9 give kind 2.
        const int pick = integer(0, 9);
        if (pick < 5) return e;
        if (pick < 8) {
            e.kind = 1;
            // Cues are named c0 to c(n-1), so the draws -1 and n name cues that do not exist. With
            // n = 3, "c-1" and "c3" are such dead targets.
            e.cue = "c" + std::to_string(integer(-1, n));
            e.at = chance(0.5) ? 0 : real(0, 4);
        } else {
            e.kind = 2;
        }
        // This can be added to kind 2 as well as kind 1, and it may also name a cue that does not
        // exist.
        if (chance(0.3)) e.after = "c" + std::to_string(integer(-1, n));
        e.group = chance(0.1);
        e.fade = chance(0.5) ? -1 : real(0, 5);
        return e;
    }

    CueList list() {
        CueList l;
        // Zero is included, so some rounds test the empty list.
        const int n = integer(0, 25);
        for (int i = 0; i < n; ++i) {
            Cue c;
            c.id = "c" + std::to_string(i);
            c.number = chance(0.1) ? "" : std::to_string(i + 1);
            c.follow = static_cast<decltype(c.follow)>(integer(0, 2));
            // A negative wait is drawn too; the layout test expects it to count as 0.
            c.prewait = chance(0.6) ? 0 : real(-2, 3);
            c.length_follows_files = chance(0.7);
            c.duration = real(0, 20);
            c.until_stopped = chance(0.1);
            if (chance(0.3)) {
                c.has_planned_wait = true;
                // Reaches far below zero so that a section would often start before the previous
                // one, which brings the lower limit on section starts into play.
                c.planned_wait = real(-30, 10);
            }
            // The count is drawn once, when the loop starts, and gives no, one or two sounds.
            for (int k = integer(0, 2); k > 0; --k) {
                Sound s;
                s.file = chance(0.9) ? "a.wav" : "";
                s.start = real(0, 5);
                s.file_length = real(0, 20);
                s.in = chance(0.5) ? 0 : real(0, 3);
                // Drawn independently of the in point and the file length, so it may lie before
                // the one or beyond the other.
                s.out = chance(0.5) ? 0 : real(0, 20);
                s.loop = chance(0.1);
                s.length = chance(0.8) ? 0 : real(0, 10);
                // Has to come after the file length, the in and out points and the length, because
                // media_span reads the sound as filled in so far.
                s.vamps = vamps(media_span(s));
                s.end = end(n);
                c.sounds.push_back(s);
            }
            for (int k = integer(0, 2); k > 0; --k) {
                Video v;
                v.file = chance(0.2) ? "still.png" : "movie.mov";
                v.start = real(0, 5);
                // A still picture has no length of its own.
                v.file_length = v.file == "still.png" ? 0 : real(0, 20);
                v.at_end = static_cast<decltype(v.at_end)>(integer(0, 3));
                v.speed = chance(0.7) ? 1 : real(0.1, 4);
                v.length = chance(0.8) ? 0 : real(0, 10);
                // As with sounds, the span is taken only once the fields above are set.
                v.vamps = vamps(media_span(v));
                v.keys = speed_keys();
                v.end = end(n);
                c.videos.push_back(v);
            }
            if (chance(0.2)) {
                TavikItem t;
                t.start = real(0, 3);
                t.fade = real(0, 3);
                // The other half keep their default levels.
                if (chance(0.5)) t.levels = {ChannelLevel{1, 255}};
                t.end = end(n);
                c.taviks.push_back(t);
            }
            if (chance(0.2)) {
                FadeAction f;
                f.at = real(0, 8);
                c.fades.push_back(f);
            }
            l.cues.push_back(c);
        }
        return l;
    }

private:
    std::mt19937 rng_;
};

// Rounds for the two tests that generate whole cue lists.
constexpr int lists = 300;

TEST(TimingProperties, CueTimesLayOutEveryList) {
    TimingGen g(20261217);
    for (int round = 0; round < lists; ++round) {
        const CueList l = g.list();
        const CueTimes ct = cue_times(l);
        const int n = static_cast<int>(l.cues.size());
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(static_cast<int>(ct.times.size()), n);
        if (n == 0) {
            EXPECT_TRUE(ct.sections.empty());
            continue;
        }
        // Sections cover the list in order, without gaps.
        ASSERT_FALSE(ct.sections.empty());
        EXPECT_EQ(ct.sections.front().first, 0);
        EXPECT_EQ(ct.sections.front().planned_wait, 0);
        EXPECT_EQ(ct.sections.back().last, n - 1);
        // Carried on from section to section and not reset, since a section's end is the latest
        // end so far. If the first section ends at 20 and the next starts at 5 and plays for 3,
        // that one also ends at 20, not at 8.
        double max_end = 0;
        for (std::size_t s = 0; s < ct.sections.size(); ++s) {
            const CueSection& sec = ct.sections[s];
            EXPECT_LE(sec.first, sec.last);
            if (s > 0) {
                EXPECT_EQ(sec.first, ct.sections[s - 1].last + 1);
                EXPECT_GE(sec.start, ct.sections[s - 1].start) << "never before the previous";
                // A negative wait lets sections overlap, but only back to the previous start. With
                // a previous section from 0 to 12, a wait of -5 gives 7, and a wait of -30 gives 0
                // instead of -18.
                EXPECT_DOUBLE_EQ(sec.start, std::max(ct.sections[s - 1].end + sec.planned_wait,
                                                     ct.sections[s - 1].start));
            }
            for (int i = sec.first; i <= sec.last; ++i) {
                EXPECT_EQ(ct.times[i].section, static_cast<int>(s));
                max_end = std::max(max_end, ct.times[i].end);
            }
            EXPECT_DOUBLE_EQ(sec.end, max_end);
            // Compared exactly, because the first cue should carry the section's own start and not
            // a sum worked out again.
            EXPECT_EQ(ct.times[sec.first].start, sec.start);
        }
        EXPECT_DOUBLE_EQ(ct.total, max_end);

        for (int i = 0; i < n; ++i) {
            const Cue& c = l.cues[i];
            const CueTime& t = ct.times[i];
            EXPECT_GE(t.start, 0);
            EXPECT_DOUBLE_EQ(t.content_start, t.start + std::max(c.prewait, 0.0));
            EXPECT_GE(t.end, t.content_start);
            EXPECT_EQ(t.open, cue_is_open(c));
            if (!t.open) {
                const double length = c.length_follows_files ? content_length(c) : c.duration;
                EXPECT_DOUBLE_EQ(t.end, t.content_start + std::max(length, 0.0));
            } else {
                // An open cue has no fixed end of its own, so only a lower bound can be checked.
                EXPECT_GE(t.end, t.content_start + content_length(c));
            }
            // Every GO cue starts a section; so does a cue after an open one it would follow.
            // The sections of the time line therefore refine the sections that layer ends use.
            const bool go = i == 0 || l.cues[i - 1].follow == 0;
            if (go) {
                EXPECT_EQ(ct.sections[t.section].first, i);
            }
            // Can be later but not earlier. If cue 0 is open and cue 1 would start at its end, the
            // time line begins a new section at 1, while section_start for cue 1 is still 0.
            EXPECT_GE(ct.sections[t.section].first, section_start(l, i));
            if (i > 0 && !go) {
                const Cue& p = l.cues[i - 1];
                const CueTime& pt = ct.times[i - 1];
                // A follow of 1 ties the start to the previous cue's content start, which is known
                // even when that cue is open. The other follow waits for its end, so an open cue
                // there forces a new section, whose kind says what it waits for.
                if (p.follow == 1) {
                    EXPECT_EQ(t.start, pt.content_start);
                } else if (!pt.open) {
                    EXPECT_EQ(t.start, pt.end);
                } else {
                    EXPECT_EQ(ct.sections[t.section].kind,
                              cue_waits_for_devamp(p) ? section_after_devamp : section_after_open);
                }
            }
            // A time inside the cue lands between its content start and its section's end.
            for (double x : {-1.0, 0.0, g.real(0, 30), 1e6}) {
                bool limited = false;
                // The last argument reports whether the time was cut back. With content from 4 and
                // a section end of 10, x = -1 counts as 0, x = 6 lands on 10 without being
                // limited, and 1e6 is limited to 10.
                const double at = ct.show_time(i, false, x, &limited);
                const double limit = std::max(t.content_start, ct.sections[t.section].end);
                EXPECT_GE(at, t.content_start);
                EXPECT_LE(at, limit);
                EXPECT_EQ(limited, t.content_start + std::max(x, 0.0) > limit);
            }
        }
    }
}

TEST(TimingProperties, LayerEndsAgreeWithEachOther) {
    TimingGen g(4242);
    for (int round = 0; round < lists; ++round) {
        CueList l = g.list();
        const int n = static_cast<int>(l.cues.size());
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < n; ++i) {
            const int own = section_start(l, i);
            // An ASSERT that fails in here leaves only the lambda, so the remaining layers are
            // still checked.
            auto check = [&](const LayerEnd& e) {
                const int state = check_layer_end(l, i, e);
                const int f = end_section(l, i, e);
                ASSERT_GE(state, 0);
                ASSERT_LE(state, 4);
                // State 2 means no end section at all, given as -1; state 1 is a valid end in the
                // layer's own section or a later one. The remaining states fall back to the
                // layer's own section.
                if (state == 2) {
                    EXPECT_EQ(f, -1);
                } else if (state == 1) {
                    EXPECT_GE(f, own);
                } else {
                    EXPECT_EQ(f, own) << "invalid ends count as ending with their cue";
                }
                for (int b = 0; b < n; ++b) {
                    const bool up = layer_up_at(l, i, e, b);
                    // The end section itself no longer counts as up. A layer that ends in the
                    // section starting at 6 is up for a cue in the section starting at 3, but not
                    // for one in the section at 6.
                    EXPECT_EQ(up, f < 0 || f > section_start(l, b));
                }
                const std::string text = layer_end_text(l, i, e);
                ASSERT_FALSE(text.empty());
                EXPECT_EQ(text.back(), '.');
                // Both directions are checked: the text opens this way when the layer ends in its
                // own section and in no other case.
                EXPECT_EQ(text.rfind("Ends with this cue", 0) == 0, f == own) << text;
            };
            for (const Sound& s : l.cues[i].sounds) check(s.end);
            for (const Video& v : l.cues[i].videos) check(v.end);

            // Ending at the next GO after a cue of a later section: the layer stops in that
            // cue's section (or runs until stopped when no GO follows).
            for (int j = 0; j < n; ++j) {
                const LayerEnd e = end_here(l, i, j);
                // A cue in the layer's own section or an earlier one cannot extend it, so end_here
                // gives the default end there.
                if (section_start(l, j) > own) {
                    EXPECT_EQ(e.after, l.cues[j].id);
                    const int state = check_layer_end(l, i, e);
                    EXPECT_TRUE(state == 1 || state == 2);
                    // State 2 is the case where no GO follows cue j, so nothing stops the layer.
                    EXPECT_EQ(end_section(l, i, e), state == 1 ? section_start(l, j) : -1);
                    EXPECT_TRUE(layer_up_at(l, i, e, i)) << "it plays on past its own section";
                } else {
                    EXPECT_EQ(e, LayerEnd{});
                }
            }
        }

        // Re-aiming is settled after one pass: every end with `after` aims at the next GO.
        resolve_layer_ends(l);
        // Snapshot after the first pass. The second pass must find nothing left to change, which
        // the comparisons below check layer by layer.
        const CueList once = l;
        resolve_layer_ends(l);
        for (int i = 0; i < n; ++i) {
            auto settled = [&](const LayerEnd& now, const LayerEnd& before) {
                EXPECT_EQ(now, before);
                // An end without `after` has no GO to aim at; for it, being unchanged is the whole
                // check.
                if (now.after.empty()) return;
                EXPECT_FALSE(now.group);
                // A name still left in `after` must belong to a cue in the list, although the
                // generator also makes names that do not.
                const int j = l.index_of(now.after);
                ASSERT_GE(j, 0);
                const int go = next_go_index(l, j);
                if (go >= 0) {
                    EXPECT_EQ(now.kind, 1);
                    EXPECT_EQ(now.cue, l.cues[go].id);
                } else {
                    // With no later GO to aim at, the end becomes kind 2.
                    EXPECT_EQ(now.kind, 2);
                }
            };
            // Layers are paired by position, which works because resolving changes their ends and
            // not their number or order.
            for (std::size_t k = 0; k < l.cues[i].sounds.size(); ++k)
                settled(l.cues[i].sounds[k].end, once.cues[i].sounds[k].end);
            for (std::size_t k = 0; k < l.cues[i].videos.size(); ++k)
                settled(l.cues[i].videos[k].end, once.cues[i].videos[k].end);
        }
    }
}

TEST(TimingProperties, VampPlaysAndMediaTime) {
    TimingGen g(77);
    for (int round = 0; round < 2000; ++round) {
        Sound s;
        s.file_length = g.real(0, 20);
        s.in = g.chance(0.5) ? 0 : g.real(0, 3);
        // The file length and in point must be set by now, since the vamps are spread around the
        // span they give.
        s.vamps = g.vamps(media_span(s));
        const double span = media_span(s);
        const auto plays = vamp_plays(s);
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_LE(plays.size(), 16u);
        for (std::size_t k = 0; k < plays.size(); ++k) {
            // Reversed, overlapping or outlying vamps may go in, but the plays that come out must
            // have a positive length, lie within the media and follow one another without overlap.
            EXPECT_GT(plays[k].to, plays[k].from);
            EXPECT_GE(plays[k].from, s.in - 1e-9);
            if (span > 0) {
                EXPECT_LE(plays[k].to, s.in + span + 1e-9);
            }
            if (k > 0) {
                EXPECT_GE(plays[k].from, plays[k - 1].to - 1e-9) << "no overlaps";
            }
        }
        // Repeats can only add to the playing time, so it is not shorter than one straight pass.
        EXPECT_GE(play_length(s), span);
        const auto spans = vamp_spans(plays, s.in);
        const double length = play_length(s);
        // One play without a counted number of repeats is enough to rule out the checks below,
        // which need a playing time that ends.
        bool counted = true;
        for (const Vamp& v : plays) counted = counted && v.times >= 1;
        if (!counted || span <= 0) continue;
        // With counted repeats the media stays inside the played span and ends at its end.
        for (int k = 0; k <= 40; ++k) {
            // Takes 41 evenly spaced times from 0 to the full length, both included; jumps back
            // inside a vamp are allowed as long as the media stays within the span.
            const double m = media_time_at(spans, s.in, length * k / 40);
            EXPECT_GE(m, s.in - 1e-9);
            EXPECT_LE(m, s.in + span + 1e-9);
        }
        EXPECT_NEAR(media_time_at(spans, s.in, length), s.in + span, 1e-9);
    }
}

// The integral as the plain description reads (a bisection over the whole range), to check
// the faster inverse against.
double bisect_inverse(const std::vector<VideoKey>& keys, double media, double speed) {
    // Media advances by at least 0.1 per unit of cue time, so the answer is at most media / 0.1.
    // For media = 2 the search runs from 0 to 21, the extra 1 being a margin.
    double lo = 0, hi = std::max(media / 0.1 + 1, 1.0);
    // Eighty halvings shrink the range far below what a double can tell apart, so the result is
    // limited by rounding and not by the step count.
    for (int i = 0; i < 80; ++i) {
        const double mid = (lo + hi) / 2;
        // Keeping the half above or below is valid only because media time does not decrease as
        // cue time grows, which the test below checks as well.
        if (media_time_through_speed_keys(keys, mid, speed) < media) lo = mid;
        else hi = mid;
    }
    return (lo + hi) / 2;
}

TEST(TimingProperties, SpeedKeyIntegralAndInverse) {
    TimingGen g(99);
    for (int round = 0; round < 500; ++round) {
        const std::vector<VideoKey> keys = g.speed_keys();
        const double speed = g.real(0.1, 4);
        SCOPED_TRACE("round " + std::to_string(round));
        double prev = 0;
        for (int k = 0; k <= 30; ++k) {
            const double t = k * 0.5;
            const double m = media_time_through_speed_keys(keys, t, speed);
            EXPECT_GE(m, prev - 1e-12) << "media never runs backwards";
            EXPECT_GE(m, 0.1 * t - 1e-9);
            // Together with the line above, this holds because the base speed and the keys are
            // drawn from 0.1 to 4.
            EXPECT_LE(m, 4 * t + 1e-9);
            prev = m;
            if (t > 0) {
                // Goes from cue time to media and back. At the slowest speed an error in the media
                // time grows tenfold on the way back, hence a wider tolerance than for the bounds
                // above.
                EXPECT_NEAR(cue_time_for_media(keys, m, speed), t, 1e-7);
            }
            const double s = speed_keys_media_time(keys, t, speed);
            // Only the bounds are checked for this second function; its result is not compared
            // with m.
            EXPECT_GE(s, 0.1 * t - 1e-9);
            EXPECT_LE(s, 4 * t + 1e-9);
        }
        // Two fixed targets and one random one, compared with the slow search so that the inverse
        // is not judged only by its own round trip.
        for (double media : {0.3, 2.0, g.real(0, 40)})
            EXPECT_NEAR(cue_time_for_media(keys, media, speed), bisect_inverse(keys, media, speed),
                        1e-7);
    }
}

}  // namespace
}  // namespace vh
