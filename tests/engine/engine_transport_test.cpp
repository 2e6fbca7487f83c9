// The engine's handlers that act on the running show, each frame held until the test lets it
// run: fade out all and its pending stops, panic and blackout, the master level, devamps, timed
// fades and the end of devamped cues. The layer parts are the engine's stand-ins, which play
// nothing: lines that count layers belong to the sound and video layers' own tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cue_script.h"
#include "engine_harness.h"

namespace vh {
// Named for this file: the folder's tests compile as one unit.
namespace transport_tests {

using namespace enginetest;
using namespace std::chrono_literals;

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

Cue timed_cue(std::string id, std::string number, double seconds = 600, double fade_out_all = -1) {
    Cue c = cuetest::cue(std::move(id), std::move(number));
    c.length_follows_files = false;
    c.duration = seconds;
    c.fade_out_all = fade_out_all;
    return c;
}

// Several cues may run at once: a GO does not end the others.
cmd::SetCues side_by_side(const CueList& list, bool new_show) {
    cmd::SetCues c;
    c.cues = cuetest::compile(list);
    c.new_show = new_show;
    c.go_ends_previous = false;
    return c;
}

const RunningCue* running(const EngineStatus& s, std::string_view id) { return find_running_cue(s.playback, id); }

// The sequencer's own lines about jumps (a GO of a cue out of order) are its business.
std::vector<std::string> without_jumps(std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& l) { return starts_with(l, "Jump to "); });
    return lines;
}

// Runs frames until the condition holds on a published status; false after the time limit.
template <class Pred>
bool step_until(HeldEngine& held, Pred pred, std::chrono::milliseconds limit = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred(held.step())) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(EngineTransport, FadeOutAllSchedulesStopsThatOnlyComeNearer) {
    CueList list;
    list.cues.push_back(timed_cue("c1", "1"));        // the show's default: 3 s
    list.cues.push_back(timed_cue("c2", "2", 600, 0.2));
    Cue c3 = timed_cue("c3", "3", 600, 1.0);
    c3.sounds.push_back(cuetest::sound("s3", "bed.wav", 600));
    c3.sounds[0].fade_out_all = 2.0;
    list.cues.push_back(c3);

    HeldEngine held;
    LogWatch log;
    EngineStatus s = held.step({side_by_side(list, true), cmd::FadeOutAll{}});
    EXPECT_TRUE(log.take().empty());  // nothing runs: nothing said, nothing scheduled
    EXPECT_EQ(s.fade_out_all_left, 0.0);

    s = held.step({cmd::GoCue{"c1"}, cmd::FadeOutAll{}});
    EXPECT_EQ(without_jumps(log.take("Cue")), (std::vector<std::string>{"GO: cue 1.", "Fade out all: 1 cue(s), longest fade 3.0 s."}));
    EXPECT_GT(s.fade_out_all_left, 2.9);
    EXPECT_LE(s.fade_out_all_left, 3.0);

    // After an edit to shorter fades, a second fade out all brings the stop nearer...
    list.cues[0].fade_out_all = 1.0;
    s = held.step({side_by_side(list, false), cmd::FadeOutAll{}});
    EXPECT_EQ(without_jumps(log.take("Cue")), (std::vector<std::string>{"Fade out all: 1 cue(s), longest fade 1.0 s."}));
    EXPECT_LE(s.fade_out_all_left, 1.0);
    // ...and one with longer fades never pushes it later.
    list.cues[0].fade_out_all = 5.0;
    s = held.step({side_by_side(list, false), cmd::FadeOutAll{}});
    EXPECT_EQ(without_jumps(log.take("Cue")), (std::vector<std::string>{"Fade out all: 1 cue(s), longest fade 5.0 s."}));
    EXPECT_LE(s.fade_out_all_left, 1.0);
    ASSERT_NE(running(s, "c1"), nullptr);

    // The frame loop stops it once its time has come, and the countdown is over.
    ASSERT_TRUE(step_until(held, [](const EngineStatus& st) { return running(st, "c1") == nullptr; }));
    EXPECT_EQ(without_jumps(log.take("Cue")), (std::vector<std::string>{"Stopped cue 1."}));
    EXPECT_EQ(held.step().fade_out_all_left, 0.0);

    // Several cues: the longest of each cue's and its layers' times.
    s = held.step({cmd::GoCue{"c2"}, cmd::GoCue{"c3"}, cmd::FadeOutAll{}});
    EXPECT_EQ(without_jumps(log.take("Cue")), (std::vector<std::string>{"GO: cue 2.", "GO: cue 3.",
                                                        "Fade out all: 2 cue(s), longest fade 2.0 s."}));
    ASSERT_TRUE(step_until(held, [](const EngineStatus& st) { return running(st, "c2") == nullptr; }));
    EXPECT_NE(running(held.step(), "c3"), nullptr);  // its own stop is still ahead
    EXPECT_GT(held.step().fade_out_all_left, 0.0);
}

TEST(EngineTransport, APendingStopOfARunThatStartedAgainLeavesTheNewRunAlone) {
    CueList list;
    list.cues.push_back(timed_cue("c1", "1", 600, 0.2));
    HeldEngine held;
    EngineStatus s = held.step({side_by_side(list, true), cmd::GoCue{"c1"}, cmd::FadeOutAll{}});
    ASSERT_NE(running(s, "c1"), nullptr);
    const std::int32_t first = running(s, "c1")->run_serial;
    EXPECT_GT(s.fade_out_all_left, 0.0);

    held.step({cmd::GoCue{"c1"}});
    s = held.step();  // the stops are looked at before the commands: the next frame drops it
    ASSERT_NE(running(s, "c1"), nullptr);
    EXPECT_NE(running(s, "c1")->run_serial, first);
    EXPECT_EQ(s.fade_out_all_left, 0.0);

    std::this_thread::sleep_for(400ms);  // twice the fade
    held.step();
    s = held.step();
    ASSERT_NE(running(s, "c1"), nullptr);
    EXPECT_NE(running(s, "c1")->run_serial, first);
}

TEST(EngineTransport, PanicAndBlackout) {
    const std::string panic_line =
        "PANIC: every cue stopped and every output blacked out. Release with Release panic on the transport, or "
        "Release blackout.";
    struct Row {
        const char* what;
        std::vector<EngineCommand> post;
        std::vector<std::string> lines;  // every category, in order
        bool blackout_all, panic;
    };
    CueList list;
    list.cues.push_back(timed_cue("c1", "1"));
    std::vector<Row> rows;
    rows.push_back({"panic with nothing running", {cmd::Panic{}}, {panic_line}, true, true});
    rows.push_back({"panic again says it again", {cmd::Panic{}}, {panic_line}, true, true});
    rows.push_back({"blackout all while it is on", {cmd::BlackoutAll{true}}, {}, true, true});
    rows.push_back({"releasing ends the panic too", {cmd::BlackoutAll{false}}, {"Blackout all: released."}, false, false});
    rows.push_back({"releasing again", {cmd::BlackoutAll{false}}, {}, false, false});
    rows.push_back({"blackout all", {cmd::BlackoutAll{true}}, {"Blackout all: on."}, true, false});
    rows.push_back({"a cue runs", {cmd::BlackoutAll{false}, side_by_side(list, true), cmd::GoCue{"c1"}},
                    {"Blackout all: released.", "GO: cue 1."}, false, false});
    rows.push_back({"panic stops it first", {cmd::Panic{}}, {"Stop all: 1 cue(s) stopped.", panic_line}, true, true});

    HeldEngine held;
    LogWatch log;
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        const EngineStatus s = held.step(std::move(row.post));
        EXPECT_EQ(log.take(), row.lines);
        EXPECT_EQ(s.blackout_all, row.blackout_all);
        EXPECT_EQ(s.panic, row.panic);
        const auto frame = held.sink.frames().back();
        EXPECT_EQ(frame.blackout_all, row.blackout_all);
        EXPECT_EQ(frame.panic, row.panic);
    }
    EXPECT_TRUE(held.step().playback.running.empty());
    for (const LogEntry& e : log.entries())
        if (e.message == panic_line) {
            EXPECT_EQ(e.level, 1);
        }
}

TEST(EngineTransport, TheMasterLevelLogsWholeTenthsAndIgnoresWhatIsNotANumber) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float level;
        const char* source;
        std::vector<std::string> lines;
        float master;
    };
    const std::vector<Row> rows = {
        {0.41f, "", {"Master 41%."}, 0.41f},
        {0.43f, "", {}, 0.43f},  // the same tenth: no line, the level changes
        {0.5f, "", {"Master 50%."}, 0.5f},
        {0.5f, "", {}, 0.5f},
        {1.7f, "OSC /master", {"Master 100% (OSC /master)."}, 1.0f},
        {1.0f, "", {}, 1.0f},
        {0.95f, "", {"Master 95%."}, 0.95f},  // down from 1: another tenth
        {-0.3f, "", {"Master 0%."}, 0.0f},
        {nan, "MIDI 1", {"Master: a level that is not a number was ignored (MIDI 1); the master stays at 0%."}, 0.0f},
        {nan, "MIDI 1", {}, 0.0f},
        {inf, "MIDI 2", {"Master: a level that is not a number was ignored (MIDI 2); the master stays at 0%."}, 0.0f},
        {-inf, "", {"Master: a level that is not a number was ignored; the master stays at 0%."}, 0.0f},
        {0.2f, "", {"Master 20%."}, 0.2f},
        {nan, "MIDI 1", {"Master: a level that is not a number was ignored (MIDI 1); the master stays at 20%."}, 0.2f},
    };
    HeldEngine held;
    LogWatch log;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.level) + " " + row.source);
        const EngineStatus s = held.step({cmd::SetMaster{row.level, row.source}});
        EXPECT_EQ(log.take("Engine"), row.lines);
        EXPECT_FLOAT_EQ(s.master, row.master);
        EXPECT_FLOAT_EQ(held.sink.frames().back().master, row.master);
    }
    for (const LogEntry& e : log.entries())
        if (starts_with(e.message, "Master: ")) {
            EXPECT_EQ(e.level, 1);
        }
}

// A cue whose first sound repeats bars 2..4 until devamped; its second plays 10 s.
Cue vamping_cue(std::string id, std::string number, std::string name = {}) {
    Cue c = cuetest::cue(std::move(id), std::move(number), std::move(name));
    c.sounds.push_back(cuetest::sound(c.id + "-bed", "music/bed.wav", 20));
    c.sounds[0].vamps.push_back(Vamp{2, 4, 0, 0});
    c.sounds.push_back(cuetest::sound(c.id + "-hit", "hit.wav", 10));
    return c;
}

TEST(EngineTransport, DevampsOfCuesThatDoNotVampAndTheEndOfDevampedCues) {
    CueList list;
    list.cues.push_back(vamping_cue("v1", "1", "Storm"));
    list.cues.push_back(vamping_cue("v2", "2"));
    list.cues.push_back(timed_cue("n3", "3"));

    HeldEngine held;
    LogWatch log;
    held.step({side_by_side(list, true)});
    EXPECT_TRUE(cuetest::compile(list)->at(0).vamping);
    EXPECT_TRUE(cuetest::compile(list)->at(0).end_pending);

    struct Row {
        const char* what;
        std::vector<EngineCommand> post;
        std::vector<std::string> lines;  // "Cue"
    };
    std::vector<Row> rows;
    rows.push_back({"no cue named, none vamping", {cmd::Devamp{"", "", ""}}, {"Devamp: no cue is vamping."}});
    rows.push_back({"a cue that does not run",
                    {cmd::Devamp{"v1", "OSC /devamp", ""}},
                    {"Devamp (OSC /devamp): that cue is not vamping."}});
    rows.push_back({"a layer of a cue that does not vamp",
                    {cmd::GoCue{"n3"}, cmd::Devamp{"n3", "", "x"}},
                    {"GO: cue 3.", "Devamp: that cue is not vamping."}});
    rows.push_back({"a layer that is not vamping, named by its file",
                    {cmd::GoCue{"v1"}, cmd::Devamp{"v1", "Key D", "v1-hit"}, cmd::Devamp{"v1", "Key D", "nothing"}},
                    {"GO: cue 1 (Storm).", "Devamp (Key D): hit.wav is not vamping.",
                     "Devamp (Key D): a file is not vamping."}});
    rows.push_back({"started", {cmd::GoCue{"v2"}}, {"GO: cue 2."}});
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        held.step(std::move(row.post));
        EXPECT_EQ(without_jumps(log.take("Cue")), row.lines);
    }

    // No cue named: the vamping cue that started last. A named source is said after the
    // sequencer's own line, and the cue's end is fixed in the same frame.
    EngineStatus s = held.step({cmd::Devamp{"", "OSC", ""}});
    auto lines = without_jumps(log.take("Cue"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Devamp: cue 2.");
    EXPECT_EQ(lines[1], "Devamp from OSC.");
    EXPECT_TRUE(starts_with(lines[2], "Cue 2 is devamped: its files play out and it ends in ")) << lines[2];
    ASSERT_NE(running(s, "v2"), nullptr);
    EXPECT_TRUE(running(s, "v2")->devamped);
    EXPECT_FALSE(running(s, "v2")->end_pending);
    // Its other file plays 10 s from the cue's start.
    EXPECT_NEAR(running(s, "v2")->end_time, 10.0, 1e-9);

    // A second devamp of it: it no longer vamps.
    held.step({cmd::Devamp{"v2", "", ""}});
    EXPECT_EQ(without_jumps(log.take("Cue")), (std::vector<std::string>{"Devamp: that cue is not vamping."}));

    // Two cues devamped in one frame get their ends fixed in two frames, in running order.
    held.step({cmd::GoCue{"v1"}, cmd::GoCue{"v2"}});
    log.take();
    held.step({cmd::Devamp{"v2", "", ""}, cmd::Devamp{"v1", "", ""}});
    lines = without_jumps(log.take("Cue"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Devamp: cue 2.");
    EXPECT_EQ(lines[1], "Devamp: cue 1 (Storm).");
    EXPECT_TRUE(starts_with(lines[2], "Cue 1 (Storm) is devamped: its files play out and it ends in ")) << lines[2];
    lines = without_jumps(log.take("Cue"));
    EXPECT_TRUE(lines.empty());
    s = held.step();
    lines = without_jumps(log.take("Cue"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(starts_with(lines[0], "Cue 2 is devamped: ")) << lines[0];
    EXPECT_FALSE(running(s, "v1")->end_pending);
    EXPECT_FALSE(running(s, "v2")->end_pending);
}

FadeAction fade_at(double at, std::string target, std::string layer, double duration, bool stop) {
    FadeAction f;
    f.id = "f-" + target + layer;
    f.at = at;
    f.cue = std::move(target);
    f.layer = std::move(layer);
    f.duration = duration;
    f.stop = stop;
    return f;
}

TEST(EngineTransport, TimedFadesAndDevampsOfCuesThatDoNotRunOrHaveNothingPlaying) {
    CueList list;
    Cue t1 = timed_cue("t1", "1");
    t1.fades.push_back(fade_at(0, "t2", "", 1, false));
    t1.fades.push_back(fade_at(0, "gone", "", 1, false));
    list.cues.push_back(t1);
    list.cues.push_back(timed_cue("t2", "2"));
    Cue t3 = timed_cue("t3", "3");
    t3.fades.push_back(fade_at(0.1, "", "", 0.3, true));
    list.cues.push_back(t3);
    Cue t4 = timed_cue("t4", "4");
    t4.sounds.push_back(cuetest::sound("s4", "/media/rain.wav", 600));
    t4.fades.push_back(fade_at(0, "", "s4", 0.2, true));
    list.cues.push_back(t4);
    Cue t5 = timed_cue("t5", "");
    t5.fades.push_back(fade_at(0, "", "", 0.5, false));
    DevampAction d;
    d.id = "d";
    d.at = 0;
    t5.devamps.push_back(d);
    list.cues.push_back(t5);

    HeldEngine held;
    LogWatch log;
    held.step({side_by_side(list, true), cmd::GoCue{"t1"}});
    EXPECT_EQ(without_jumps(log.take("Cue")),
              (std::vector<std::string>{"GO: cue 1.", "Fade (cue 1 at 0:00.0): cue 2 is not running; nothing faded.",
                                        "Fade (cue 1 at 0:00.0): that cue is not running; nothing faded."}));

    // Nothing playing to fade, and the stop of the whole cue still comes after the fade.
    held.step({cmd::GoCue{"t3"}});
    EXPECT_EQ(without_jumps(log.take("Cue")), (std::vector<std::string>{"GO: cue 3."}));
    ASSERT_TRUE(step_until(held, [&](const EngineStatus&) { return !log.lines("Cue").empty(); }));
    EXPECT_EQ(without_jumps(log.take("Cue")), (std::vector<std::string>{"Fade (cue 3 at 0:00.1): cue 3 has nothing playing to fade."}));
    ASSERT_TRUE(step_until(held, [](const EngineStatus& st) { return running(st, "t3") == nullptr; }));
    EXPECT_EQ(without_jumps(log.take("Cue")), (std::vector<std::string>{"Stopped cue 3."}));

    // A layer that fades nothing schedules no stop of that layer.
    EngineStatus s = held.step({cmd::GoCue{"t4"}});
    EXPECT_EQ(without_jumps(log.take("Cue")),
              (std::vector<std::string>{"GO: cue 4.", "Fade (cue 4 at 0:00.0): cue 4 (rain.wav) has nothing playing to fade."}));
    std::this_thread::sleep_for(400ms);
    held.step();
    s = held.step();
    ASSERT_NE(running(s, "t4"), nullptr);
    EXPECT_EQ(running(s, "t4")->find_layer("s4"), nullptr);  // never ended
    EXPECT_TRUE(without_jumps(log.take("Cue")).empty());

    // An unnumbered cue, and a timed devamp of a cue that does not vamp.
    held.step({cmd::GoCue{"t5"}});
    EXPECT_EQ(without_jumps(log.take("Cue")),
              (std::vector<std::string>{"GO: unnumbered cue.",
                                        "Devamp (unnumbered cue at 0:00.0): that cue is not vamping.",
                                        "Fade (unnumbered cue at 0:00.0): an unnumbered cue has nothing playing to fade."}));
    // Each action fires once per run.
    held.step();
    held.step();
    EXPECT_TRUE(without_jumps(log.take("Cue")).empty());
}

// A layer part that fails in the frames around a cue's end, where its timed fade falls due:
// the run is gone from the next frame's status, so only the carried cue events still fire it.
TEST(EngineTransport, ATimedFadeDueInAFailedFrameStillRuns) {
    CueList list;
    Cue t = timed_cue("t", "1", 0.3);
    t.fades.push_back(fade_at(0.3, "gone", "", 0.3, false));
    list.cues.push_back(t);
    HeldEngine held;
    LogWatch log;
    held.step({side_by_side(list, true)});
    std::atomic<bool> failing{false};
    held.engine.after_parts_for_tests = [&failing] {
        if (failing.load()) throw std::runtime_error("a layer part failed on purpose");
    };
    held.step({cmd::GoCue{"t"}});
    const auto go = std::chrono::steady_clock::now();
    // Every frame fails from 0.2 s after GO until well past the cue's end (a failed frame
    // publishes no status), then they succeed again.
    std::this_thread::sleep_for(200ms);
    failing = true;
    while (std::chrono::steady_clock::now() - go < 600ms) held.step();
    failing = false;
    held.step();
    EngineStatus st = held.step();
    EXPECT_EQ(running(st, "t"), nullptr);
    held.engine.after_parts_for_tests = nullptr;
    const std::vector<std::string> lines = without_jumps(log.lines("Cue"));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Fade (cue 1 at 0:00.3): that cue is not running; nothing faded."),
              lines.end())
        << ::testing::PrintToString(lines);
    int reported = 0;
    for (const LogEntry& e : log.entries())
        if (e.category == "Engine" && e.message.find("a layer part failed on purpose") != std::string::npos) ++reported;
    EXPECT_GE(reported, 1);
}

TEST(EngineTransport, BackAndUndoGoSayOnlyWhatTheSequencerSays) {
    CueList list;
    list.cues.push_back(timed_cue("c1", "1"));
    list.cues.push_back(timed_cue("c2", "2"));
    HeldEngine held;
    LogWatch log;
    held.step({side_by_side(list, true), cmd::Go{}, cmd::Go{}});
    log.take();
    EngineStatus s = held.step({cmd::Back{true}});
    EXPECT_EQ(running(s, "c2"), nullptr);
    EXPECT_NE(running(s, "c1"), nullptr);
    for (const std::string& line : log.take())
        EXPECT_EQ(line.find(" ease back "), std::string::npos) << line;
    s = held.step({cmd::Back{false}});
    EXPECT_FALSE(without_jumps(log.take("Cue")).empty());
}

}  // namespace transport_tests
}  // namespace vh
