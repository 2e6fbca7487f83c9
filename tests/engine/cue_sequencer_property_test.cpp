// Seeded random cue lists and random scripts of every sequencer operation, with the rules the
// sequencer's state keeps checked after every step.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "sequencer_checks.h"
#include "show/layer_ends.h"

namespace vh {
namespace {

// The upper bound of the distribution is inclusive, hence N - 1. A value listed twice is drawn
// twice as often: of the four end kinds in random_end, end_with_cue comes up half the time.
template <class T, std::size_t N>
T pick(std::mt19937& rng, const T (&values)[N]) {
    return values[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

bool chance(std::mt19937& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

LayerEnd random_end(std::mt19937& rng, int cues) {
    LayerEnd e;
    e.kind = pick(rng, {end_with_cue, end_with_cue, end_at_cue, end_until_stopped});
    if (e.kind == end_at_cue) {
        // The range includes cues itself, one past the last index, and that draw becomes "gone",
        // an id no cue in the list has. With 3 cues, k is 0 to 3 and 3 gives "gone".
        const int k = std::uniform_int_distribution<int>(0, cues)(rng);
        e.cue = k == cues ? "gone" : "c" + std::to_string(k);
        e.at = pick(rng, {0.0, 0.0, 1.5});
    }
    e.fade = pick(rng, {-1.0, -1.0, 0.0, 1.0});
    return e;
}

std::vector<Vamp> random_vamps(std::mt19937& rng) {
    if (!chance(rng, 0.15)) return {};
    const std::int32_t times = pick(rng, {0, 1, 3});
    const double blend = pick(rng, {0.0, 0.2});
    return {Vamp{0.5, 1.5, times, blend}};
}

CueList random_list(std::mt19937& rng) {
    CueList list;
    const int n = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int k = 0; k < n; ++k) {
        Cue c;
        // Ids count from 0 and numbers from 1, so cue "c0" has the number 1; one cue in ten has no
        // number at all.
        c.id = "c" + std::to_string(k);
        c.number = chance(rng, 0.9) ? std::to_string(k + 1) : std::string();
        c.prewait = pick(rng, {0.0, 0.0, 0.0, 0.5, 1.3, -1.0});
        c.follow = pick(rng, {follow_none, follow_none, follow_none, follow_auto_continue, follow_auto_follow});
        c.crossfade_in = pick(rng, {-1.0, 0.0, 0.5, 2.0});
        c.until_stopped = chance(rng, 0.05);
        // These cues take a typed duration in place of their files' lengths; a drawn 0 gives a cue
        // of no length even when it has sounds.
        if (chance(rng, 0.15)) {
            c.length_follows_files = false;
            c.duration = pick(rng, {0.0, 1.0, 4.0});
        }
        const int sounds = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int j = 0; j < sounds; ++j) {
            Sound s;
            s.id = c.id + "s" + std::to_string(j);
            s.file = chance(rng, 0.1) ? std::string() : s.id + ".wav";
            s.file_length = pick(rng, {0.0, 0.7, 2.0, 5.0, 12.0});
            s.start = pick(rng, {0.0, 0.0, 0.5, 3.0});
            s.loop = chance(rng, 0.15);
            s.vamps = random_vamps(rng);
            // The end gets the whole list's size, not k, so it may name an earlier cue, this cue
            // itself or one added later in the loop.
            s.end = random_end(rng, n);
            s.replace = chance(rng, 0.15);
            if (chance(rng, 0.3)) s.routes = {SoundRoute{0, pick(rng, {0, 1, 2, 3}), 0}};
            s.fade_out = pick(rng, {0.0, 1.0, 4.0});
            s.fade_keys.out_typed = chance(rng, 0.3);
            s.fade_keys.out_at = pick(rng, {0.0, 0.0, 1.0});
            c.sounds.push_back(s);
        }
        const int videos = std::uniform_int_distribution<int>(0, 2)(rng);
        for (int j = 0; j < videos; ++j) {
            Video v;
            v.id = c.id + "v" + std::to_string(j);
            v.file = v.id + (chance(rng, 0.2) ? ".png" : ".mov");
            v.file_length = pick(rng, {0.0, 2.0, 6.0});
            v.at_end = pick(rng, {at_end_stop, at_end_stop, at_end_loop, at_end_hold});
            v.vamps = random_vamps(rng);
            v.outputs = pick(rng, {std::vector<std::int32_t>{}, std::vector<std::int32_t>{1},
                                   std::vector<std::int32_t>{2}});
            v.audio_channels = pick(rng, {-1, 0, 2});
            v.end = random_end(rng, n);
            v.replace = chance(rng, 0.15);
            c.videos.push_back(v);
        }
        if (chance(rng, 0.2)) {
            TavikItem item;
            item.id = c.id + "d";
            item.fixture = "canvas:x";
            item.levels = {ChannelLevel{1, 255}};
            item.end = random_end(rng, n);
            c.taviks.push_back(item);
        }
        list.cues.push_back(std::move(c));
    }
    // Has to wait until the list is whole, since an end may name a cue that did not exist yet when
    // the end was drawn.
    resolve_layer_ends(list);
    return list;
}

TEST(CueSequencerProperties, RandomScriptsKeepTheSequencersRules) {
    int go_undo_checks = 0;
    // The seed alone decides the list, the crossfade and the script, so the seed and step in a
    // failure message are enough to replay it with the same standard library. One generator serves
    // all three, so an added draw in random_list changes the scripts of these seeds too.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        // Drawn one by one: the order of a call's arguments differs between compilers.
        CueList list = random_list(rng);
        const double crossfade = pick(rng, {0.0, 1.0});
        seqcheck::Driver driver(std::move(list), crossfade);
        // Checks the freshly built state first, so that a fault reported later belongs to the step
        // just made.
        ASSERT_EQ(seqcheck::fault(driver.seq), "") << "seed " << seed;
        for (int step = 0; step < 250; ++step) {
            const auto op = static_cast<std::uint8_t>(rng());
            const auto a = static_cast<std::uint8_t>(rng());
            const auto b = static_cast<std::uint8_t>(rng());
            const std::string problem = driver.step(op, a, b);
            ASSERT_EQ(problem, "") << "seed " << seed << ", step " << step << ", op " << op % 20;
        }
        go_undo_checks += driver.go_undo_checks;
    }
    // The GO-then-undo comparison must have had real work.
    EXPECT_GT(go_undo_checks, 1000);
}

}  // namespace
}  // namespace vh
