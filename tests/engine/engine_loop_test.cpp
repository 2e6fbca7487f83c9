// The engine thread's frame loop: its rate and frame numbers, the order of posted commands,
// dropped frames and their report, publishing past a slow reader, an error inside a frame, and
// what a quiet frame costs the heap. Timed checks leave room for a busy two-core machine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "app/platform/clock.h"
#include "cue_script.h"
#include "engine_harness.h"

namespace vh {
// Named for this file: the folder's tests compile as one unit.
namespace loop_tests {

using namespace enginetest;
using namespace std::chrono_literals;

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

CueSpecList long_cues(int count, double seconds = 600) {
    CueList list;
    for (int k = 0; k < count; ++k) {
        Cue c = cuetest::cue("c" + std::to_string(k + 1), std::to_string(k + 1));
        c.length_follows_files = false;
        c.duration = seconds;
        list.cues.push_back(std::move(c));
    }
    return cuetest::compile(list);
}

TEST(EngineLoop, RunsAtItsRateWithRisingFramesAndLogsItsStartAndStop) {
    LogWatch log;
    TestSink sink;
    Engine engine(sink);
    EngineStatus before;
    engine.status(before);
    EXPECT_FALSE(before.running);
    EXPECT_EQ(before.frame_rate, (FrameRate{60, 1}));
    EXPECT_EQ(before.frame, 0u);
    EXPECT_EQ(before.master, 1.0f);
    EXPECT_TRUE(before.outputs.empty() && before.playback.running.empty());

    const std::int64_t t0 = steady_now_ns();
    engine.start(FrameRate{60, 1});
    sink.wait_frames(20);
    engine.start(FrameRate{25, 1});  // already running: nothing changes
    sink.wait_frames(25);
    EngineStatus running;
    engine.status(running);
    EXPECT_TRUE(running.running);
    engine.stop();
    const double seconds = static_cast<double>(steady_now_ns() - t0) / 1e9;

    EngineStatus after;
    engine.status(after);
    EXPECT_FALSE(after.running);
    const auto frames = sink.frames();
    ASSERT_GE(frames.size(), 25u);
    EXPECT_EQ(sink.services(), frames.size());
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i].frame, frames[i - 1].frame);
        EXPECT_GE(frames[i].time, frames[i - 1].time);
    }
    for (const auto& f : frames) EXPECT_EQ(f.rate, (FrameRate{60, 1}));
    // Never ahead of the clock; skipped numbers are the dropped frames.
    EXPECT_LE(static_cast<double>(frames.back().frame), seconds * 60.0 + 1.0);
    EXPECT_EQ(after.frame, frames.back().frame);
    EXPECT_EQ(after.frame, frames.front().frame + (frames.size() - 1) + after.dropped_frames);

    const auto lines = log.lines("Engine");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Engine thread started; frame clock 60 Hz.");
    EXPECT_EQ(lines.back(), "Engine thread stopped at frame " + std::to_string(after.frame) + ".");
}

TEST(EngineLoop, TheFirstFrameRunsAtOnceAndStopIsPromptWhenTheNextIsAnHourAway) {
    TestSink sink;
    Engine engine(sink);
    engine.start(FrameRate{1, 3600});
    sink.wait_frames(1);
    std::this_thread::sleep_for(100ms);
    const std::int64_t t0 = steady_now_ns();
    engine.stop();
    EXPECT_LT(static_cast<double>(steady_now_ns() - t0) / 1e9, 2.0);
    const auto frames = sink.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_LT(frames[0].time, 1.0);  // engine time of the first frame: it did not wait a period
    EXPECT_EQ(frames[0].frame, 0u);
}

TEST(EngineLoop, TheFirstFrameOfARunAdvancesNoCue) {
    HeldEngine held;
    // A held frame took its time before it was held: a pause shows in the frame after it.
    held.step({cmd::SetCues{long_cues(1), true}, cmd::Go{}});
    std::this_thread::sleep_for(60ms);
    held.step();
    const EngineStatus later = held.step();
    ASSERT_EQ(later.playback.running.size(), 1u);
    EXPECT_GE(later.playback.running[0].elapsed, 0.05);

    held.sink.release();
    held.engine.stop();
    EngineStatus stopped;
    held.engine.status(stopped);
    ASSERT_EQ(stopped.playback.running.size(), 1u);
    const double elapsed = stopped.playback.running[0].elapsed;

    // The time between the runs never passed for the show: the first frame ticks by 0.
    std::this_thread::sleep_for(150ms);
    held.sink.hold(false);
    held.engine.start(FrameRate{60, 1});
    held.sink.wait_held();
    EXPECT_EQ(held.step().playback.running.at(0).elapsed, elapsed);
    EXPECT_GT(held.step().playback.running.at(0).elapsed, elapsed);
}

TEST(EngineLoop, PostsFromTwoThreadsKeepEachThreadsOrder) {
    TestSink sink;
    Engine engine(sink);
    engine.post(cmd::AddOutput{1});
    engine.post(cmd::AddOutput{2});
    engine.start(FrameRate{60, 1});
    sink.wait_frames(2);
    LogWatch log;
    constexpr int each = 100;
    auto poster = [&](std::int32_t output) {
        for (int i = 0; i < each; ++i) {
            engine.post(cmd::SetShowMode{output, i % 2 == 1});  // off, on, off, ...: each one a change
            if (i % 7 == 0) std::this_thread::yield();
        }
    };
    std::thread a(poster, 1), b(poster, 2);
    a.join();
    b.join();
    engine.post(cmd::AddOutput{99});
    ASSERT_TRUE(wait_until_true([&] { return output_of(engine.status(), 99) != nullptr; }));
    engine.stop();

    // Every command of a thread took effect after the one before it: each is a change and logs.
    for (std::int32_t output : {1, 2}) {
        const std::string label = "Output " + std::to_string(output);
        std::vector<std::string> mine;
        for (const std::string& line : log.lines("Engine"))
            if (starts_with(line, label + ":")) mine.push_back(line);
        ASSERT_EQ(mine.size(), static_cast<std::size_t>(each)) << label;
        for (int i = 0; i < each; ++i)
            EXPECT_EQ(mine[static_cast<std::size_t>(i)], label + (i % 2 == 1 ? ": Show mode." : ": test pattern."));
    }
}

TEST(EngineLoop, ACommandPostedDuringRenderLandsInTheNextFrame) {
    std::atomic<std::uint64_t> posted_in{~0ull};
    int renders = 0;
    TestSink sink;
    Engine engine(sink);
    sink.on_render = [&](const FrameInfo& info) {
        if (++renders == 3) {
            engine.post(cmd::SetMaster{0.25f, {}});
            posted_in = info.frame;
        }
    };
    engine.start(FrameRate{60, 1});
    sink.wait_frames(6);
    engine.stop();
    const auto frames = sink.frames();
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[2].frame, posted_in.load());
    EXPECT_EQ(frames[2].master, 1.0f);
    EXPECT_EQ(frames[3].master, 0.25f);
}

TEST(EngineLoop, AStallInTheSinkDropsFramesAndOnlyThatWindowReportsIt) {
    // Two engines side by side for one 5-second window: one whose sink stalls a frame until
    // 3.5 periods after that frame was due (at 5 Hz: 100 ms either side to spare), one at 1 Hz
    // that stays quiet.
    LogWatch log;
    TestSink stalling, quiet;
    stalling.timing = "render 700.0 ms";
    quiet.timing = "quiet sink";
    constexpr double period = 0.2;
    std::atomic<std::uint64_t> stalled_frame{0};
    int renders = 0;
    stalling.on_render = [&](const FrameInfo& info) {
        if (++renders != 4) return;
        stalled_frame = info.frame;
        const double until = (static_cast<double>(info.frame) + 3.5) * period;
        std::this_thread::sleep_for(std::chrono::duration<double>(until - info.time));
    };
    Engine a(stalling), b(quiet);
    a.start(FrameRate{5, 1});
    b.start(FrameRate{1, 1});
    ASSERT_TRUE(wait_until_true([&] { return stalling.timing_calls() >= 1 && quiet.timing_calls() >= 1; }, 15000ms));
    a.stop();
    b.stop();

    const auto frames = stalling.frames();
    std::size_t k = 0;
    while (k < frames.size() && frames[k].frame != stalled_frame.load()) ++k;
    ASSERT_LT(k + 1, frames.size());
    EXPECT_EQ(frames[k + 1].frame, frames[k].frame + 3);  // two numbers skipped
    EXPECT_EQ(a.status().dropped_frames, 2u);
    EXPECT_EQ(b.status().dropped_frames, 0u);

    std::vector<std::string> reports;
    for (const std::string& line : log.lines("Engine"))
        if (starts_with(line, "Dropped ")) reports.push_back(line);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(starts_with(reports[0], "Dropped 2 frames in the last 5 s (woke up to ")) << reports[0];
    EXPECT_NE(reports[0].find(" ms late; longest frame "), std::string::npos) << reports[0];
    EXPECT_TRUE(reports[0].ends_with(" ms; worst phases: render 700.0 ms)")) << reports[0];
    // The frame after the stall woke 0.5 period late; the stalled one ran about 3.5 periods.
    double late = 0, longest = 0;
    ASSERT_EQ(std::sscanf(reports[0].c_str(), "Dropped 2 frames in the last 5 s (woke up to %lf ms late; longest frame %lf",
                          &late, &longest),
              2);
    EXPECT_GT(late, 50.0);
    EXPECT_GT(longest, 600.0);
}

TEST(EngineLoop, AReplacedCueListIsFreedByTheNextPostingThreadNotInAFrame) {
    // Freeing a long list takes around a millisecond: the engine thread hands the old one on.
    std::atomic<bool> freed{false};
    std::thread::id freed_on;
    HeldEngine held;
    {
        const CueSpecList built = long_cues(3);
        const CueSpecList watched(new std::vector<CueSpec>(*built), [&](const std::vector<CueSpec>* list) {
            freed_on = std::this_thread::get_id();
            freed = true;
            delete list;
        });
        held.step({cmd::SetCues{watched, true}, cmd::Go{}});
    }
    held.step({cmd::SetCues{long_cues(2), false}});
    held.step();
    held.step();
    EXPECT_FALSE(freed.load());
    held.engine.post(cmd::AddOutput{1});
    EXPECT_TRUE(freed.load());
    EXPECT_EQ(freed_on, std::this_thread::get_id());
    EXPECT_EQ(held.step().playback.running.size(), 1u);  // the run carried over to the new list
}

class HoldableEngine : public Engine {
public:
    using Engine::Engine;
    std::mutex& status_lock() { return status_mutex_; }
    std::uint64_t published_frame() const { return published_.frame; }
};

TEST(EngineLoop, AReaderHoldingTheStatusFreezesItButNotTheFrames) {
    TestSink sink;
    HoldableEngine engine(sink);
    engine.start(FrameRate{60, 1});
    sink.wait_frames(3);
    std::uint64_t frozen = 0, rendered_at_release = 0;
    {
        std::lock_guard<std::mutex> reader(engine.status_lock());
        frozen = engine.published_frame();
        const std::size_t before = sink.frame_count();
        sink.wait_frames(before + 8);  // the engine keeps drawing at its rate
        EXPECT_EQ(engine.published_frame(), frozen);
        rendered_at_release = sink.frames().back().frame;
    }
    const std::size_t after = sink.frame_count();
    sink.wait_frames(after + 2);
    // The next copy is of the frame then current, not the one after the frozen one.
    EXPECT_GT(engine.status().frame, rendered_at_release);
    engine.stop();
    EXPECT_GT(rendered_at_release, frozen + 7);
}

TEST(EngineLoop, AFailingCommandIsDroppedAloneAndTheRestComeFirstInTheNextFrame) {
    if (!alloctest::available()) GTEST_SKIP() << "this sanitizer keeps its own operator new";
    bool armed = true;  // read by the engine thread: made before the engine, gone after it
    HeldEngine held;
    held.step({cmd::AddOutput{1}});
    LogWatch log;
    // The blackout's log line is the frame's first allocation after the sink's service step:
    // it fails there, before the blackout is set.
    held.sink.on_service = [&] {
        if (armed) alloctest::fail_next_allocation();
        armed = false;
    };
    EngineStatus s = held.step({cmd::SetGridSquares{1, 7}, cmd::BlackoutOutput{1, true}, cmd::SetShowMode{1, false},
                                cmd::SetMaster{0.3f, {}}});
    const std::uint64_t abandoned_frame = s.frame;  // nothing was published for that frame
    EXPECT_EQ(output_of(s, 1)->grid_divisions, 10);

    // Posted after the error: it comes after the commands left over.
    s = held.step({cmd::SetShowMode{1, true}});
    EXPECT_GT(s.frame, abandoned_frame);
    const OutputStatus* out = output_of(s, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->grid_divisions, 7);
    EXPECT_FALSE(out->blackout);
    EXPECT_TRUE(out->shows_show);
    EXPECT_FLOAT_EQ(s.master, 0.3f);
    const std::vector<std::string> expected = {
        "The engine's frame loop hit an error and carried on: the BlackoutOutput command was dropped "
        "(std::bad_alloc).",
        "Output 1: test pattern.", "Master 30%.", "Output 1: Show mode."};
    EXPECT_EQ(log.lines("Engine"), expected);
}

TEST(EngineLoop, AnErrorInTheSinkIsReportedAndTheLoopGoesOn) {
    TestSink sink;
    int renders = 0;
    sink.on_render = [&](const FrameInfo&) {
        if (++renders == 2) throw std::runtime_error("render failed on purpose");
    };
    LogWatch log;
    Engine engine(sink);
    engine.start(FrameRate{60, 1});
    sink.wait_frames(4);
    engine.stop();
    int reported = 0;
    for (const LogEntry& e : log.entries())
        if (e.category == "Engine" && e.level == 2 &&
            e.message == "The engine's frame loop hit an error and carried on: render failed on purpose.")
            ++reported;
    EXPECT_EQ(reported, 1);
}

TEST(EngineLoop, QuietFramesAndStatusCopiesAllocateNothing) {
    // Sixteen running cues with timed actions already fired, four outputs, a stage view and a
    // master level posted every frame: once warm, neither the engine thread's frames nor a
    // reader's copy touch the heap.
    if (!alloctest::available()) GTEST_SKIP() << "this sanitizer keeps its own operator new";
    CueList list;
    for (int k = 0; k < 16; ++k) {
        Cue c = cuetest::cue("a-cue-with-a-long-identifier-" + std::to_string(k), std::to_string(k + 1));
        c.length_follows_files = false;
        c.duration = 600;
        c.follow = follow_auto_continue;
        FadeAction fade;
        fade.id = "a-fade-with-a-long-identifier";
        fade.cue = "nowhere";
        fade.stop = false;
        c.fades.push_back(fade);
        list.cues.push_back(std::move(c));
    }
    HeldEngine held;
    held.sink.record = false;
    for (std::int32_t n = 1; n <= 4; ++n) held.engine.post(cmd::AddOutput{n});
    held.step({cmd::SetCues{cuetest::compile(list), true}, cmd::Go{}});

    cmd::SetStageView view;
    view.active = true;
    view.width = 640;
    view.height = 360;
    view.points.resize(500);
    view.items.resize(20);
    for (auto& item : view.items) item.id = "lu.canvas:a-long-canvas-identifier";
    std::vector<long> counts;
    held.sink.on_render = [&](const FrameInfo&) {
        counts.push_back(alloctest::stop_counting());
        alloctest::start_counting();
    };
    for (int frame = 0; frame < 40; ++frame)
        held.step({view, cmd::SetMaster{frame % 2 ? 0.51f : 0.52f, "a fader with a long name"}});
    held.sink.on_render = nullptr;
    ASSERT_EQ(held.engine.status().playback.running.size(), 16u);

    // The first frames grow the buffers; after that nothing.
    ASSERT_EQ(counts.size(), 40u);
    for (std::size_t i = 5; i < counts.size(); ++i) EXPECT_EQ(counts[i], 0) << "frame " << i;

    EngineStatus copy;
    held.engine.status(copy);
    held.engine.status(copy);
    alloctest::start_counting();
    held.engine.status(copy);
    EXPECT_EQ(alloctest::stop_counting(), 0);
    EXPECT_EQ(copy.outputs.size(), 4u);
    EXPECT_EQ(copy.playback.running.size(), 16u);
}

}  // namespace loop_tests
}  // namespace vh
