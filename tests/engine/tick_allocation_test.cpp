// The sequencer's tick runs on the engine thread every frame: while nothing starts, ends or
// fades out, it must not touch the heap. Counts this thread's allocations around quiet ticks.
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "cue_script.h"

namespace vh {
namespace {

using namespace cuetest;

TEST(CueSequencerTick, QuietTicksAllocateNothing) {
    if (!alloctest::available()) GTEST_SKIP() << "this sanitizer keeps its own operator new";
    // 64 cues that run at once, each with a tracked sound, a tracked video waiting for a later
    // end cue and a plain layer; one is paused, one is still in its pre-wait.
    CueList list;
    for (int k = 0; k < 66; ++k) {
        Cue c = cue("cue-with-a-long-identifier-" + std::to_string(k), std::to_string(k + 1));
        c.follow = follow_auto_continue;
        c.sounds = {sound("bed-" + std::to_string(k), "bed.wav", 600), sound("p" + std::to_string(k), "p.wav", 600)};
        c.sounds[0].end = until_stopped();
        c.sounds[0].loop = true;
        c.videos = {video("v" + std::to_string(k), "clip.mov", 600)};
        c.videos[0].end = ends_at("cue-with-a-long-identifier-65");
        list.cues.push_back(std::move(c));
    }
    list.cues[63].follow = follow_none;
    list.cues[63].prewait = 500;
    CueSequencer seq;
    seq.reset(compile(list));
    seq.go();
    ASSERT_EQ(seq.status().running.size(), 64u);
    seq.tick(1.0 / 60);  // a first tick may size the scratch lists
    seq.take_messages();
    seq.take_cue_events();

    alloctest::start_counting();
    std::string probe(100, 'x');  // the counter does see this thread's allocations
    ASSERT_EQ(alloctest::stop_counting(), 1);

    alloctest::start_counting();
    for (int frame = 0; frame < 600; ++frame) seq.tick(1.0 / 60);
    EXPECT_EQ(alloctest::stop_counting(), 0);
    EXPECT_TRUE(seq.take_messages().empty());
    EXPECT_TRUE(seq.take_cue_events().empty());

    // A pause changes nothing either.
    seq.pause_all();
    alloctest::start_counting();
    for (int frame = 0; frame < 60; ++frame) seq.tick(1.0 / 60);
    EXPECT_EQ(alloctest::stop_counting(), 0);
}

}  // namespace
}  // namespace vh
