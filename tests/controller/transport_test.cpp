// Transport commands, the devamp target and the inputs hook as the engine receives them.
#include "controller_rig.h"

#include "io/fired_action.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace vh::test {
namespace {

RunningCue running(const std::string& id, std::int32_t serial, bool vamping, bool devamped = false) {
    RunningCue c;
    c.cue_id = id;
    c.run_serial = serial;
    c.vamping = vamping;
    c.devamped = devamped;
    return c;
}

TEST(Transport, DevampTargetPrefersTheFocusCueThenTheLatestVamp) {
    struct Case {
        const char* what;
        std::vector<RunningCue> cues;
        std::string preferred;
        std::string expected;
    };
    const Case cases[] = {
        {"focus vamps though another started later", {running("a", 1, true), running("b", 5, true)}, "a", "a"},
        {"focus does not vamp", {running("a", 1, false), running("b", 5, true), running("c", 3, true)}, "a", "b"},
        {"no vamping cue", {running("a", 1, false)}, "a", ""},
        {"devamped cues are not offered", {running("a", 9, true, true), running("b", 2, true)}, "a", "b"},
        {"equal serials: the earlier in the list", {running("a", 4, true), running("b", 4, true)}, "", "a"},
        {"nothing runs", {}, "a", ""},
    };
    ControllerRig rig;
    for (const Case& k : cases) {
        rig.c().status.playback.running = k.cues;
        EXPECT_EQ(rig.c().devamp_target(k.preferred), k.expected) << k.what;
    }
}

TEST(Transport, EachCommandPostsItsRecord) {
    ControllerRig rig;
    ShowController& c = rig.c();
    c.status.playback.paused = false;
    c.toggle_pause();
    EXPECT_NE(rig.last_posted<cmd::PauseAll>(), nullptr) << "nothing paused, even with nothing running";
    c.status.playback.paused = true;
    c.toggle_pause();
    EXPECT_NE(rig.last_posted<cmd::Resume>(), nullptr);
    c.undo_go();
    ASSERT_NE(rig.last_posted<cmd::Back>(), nullptr);
    EXPECT_TRUE(rig.last_posted<cmd::Back>()->undo_go);
    c.back();
    EXPECT_FALSE(rig.last_posted<cmd::Back>()->undo_go);
    c.devamp("q1", "Transport", "q1/v1");
    ASSERT_NE(rig.last_posted<cmd::Devamp>(), nullptr);
    EXPECT_EQ(rig.last_posted<cmd::Devamp>()->cue_id, "q1");
    EXPECT_EQ(rig.last_posted<cmd::Devamp>()->source, "Transport");
    EXPECT_EQ(rig.last_posted<cmd::Devamp>()->layer, "q1/v1");
    c.set_blackout_all(true);
    EXPECT_TRUE(rig.last_posted<cmd::BlackoutAll>()->on);
    c.go_cue("x");
    EXPECT_EQ(rig.last_posted<cmd::GoCue>()->cue_id, "x");
    c.stand_by("y");
    EXPECT_EQ(rig.last_posted<cmd::StandBy>()->cue_id, "y");
    c.stop_cue("z");
    EXPECT_EQ(rig.last_posted<cmd::StopCue>()->cue_id, "z");
    const std::size_t before = rig.posted.size();
    c.go();
    c.stop_all();
    c.fade_out_all();
    c.panic();
    ASSERT_EQ(rig.posted.size(), before + 4);
    EXPECT_EQ(rig.posted[before].index(), 10u);
    EXPECT_EQ(rig.posted[before + 1].index(), 14u);
    EXPECT_EQ(rig.posted[before + 2].index(), 19u);
    EXPECT_EQ(rig.posted[before + 3].index(), 18u);
}

// An edit of a cue's pre-wait and its GO in the same interface frame, the engine running freely
// beside: the GO may reach the engine at any point of that frame and the next one, and must
// always start the cue with the pre-wait just typed, from the list that carries it.
TEST(Transport, AGoStartsWithThePreWaitEditedInItsFrame) {
    ControllerRig rig;
    const std::string id = rig.add_cue("1");
    // Held, so that a run without a pre-wait shows too; a fast engine frame, so that a GO alone
    // often gets taken before the next update.
    rig.c().history.apply("Hold and frame rate", [](Show& show) {
        show.ensure_main_list().cues[0].until_stopped = true;
        show.frame_rate = {1000, 1};
    });
    rig.c().update();
    rig.held.sink.release();
    std::int32_t last_run = 0;
    for (int i = 0; i < 1000; ++i) {
        // Far apart from one GO to the next: no test runs long enough to count one down to the other.
        const double prewait = (i % 2 ? 5000.0 : 1000.0) + i;
        const std::uint64_t edited_list = rig.c().sent_list_serial + 1;  // the first list sent from now on
        rig.c().edit_cue(id, "Set pre-wait", [&](Cue& cue) { cue.prewait = prewait; });
        if (i % 2) {
            rig.c().go_cue(id);
        } else {
            rig.c().stand_by(id);
            rig.c().go();
        }
        rig.c().update();  // the next frame's sync
        RunningCue run;
        ASSERT_TRUE(enginetest::wait_until_true([&] {
            EngineStatus status;
            rig.held.engine.status(status);
            const RunningCue* found = find_running_cue(status.playback, id);
            if (!found || found->run_serial <= last_run) return false;
            run = *found;
            return true;
        })) << "GO " << i << " never started the cue";
        last_run = run.run_serial;
        ASSERT_GT(run.wait_left, prewait - 500.0) << "GO " << i << " started with the pre-wait before the edit";
        ASSERT_LE(run.wait_left, prewait) << "GO " << i;
        ASSERT_EQ(run.state, run_waiting) << "GO " << i;
        ASSERT_GE(run.list_serial, edited_list) << "GO " << i << " started from a list sent before the edit";
    }
}

// The hook runs on the inputs thread: each action is fired from a thread of its own here and
// what the engine then did is read from its status and its log.
TEST(InputHook, EveryActionCodeReachesTheEngineAndOthersNothing) {
    ControllerRig rig;
    const std::string first = rig.add_cue("1");
    const std::string second = rig.add_cue("2");
    rig.c().history.apply("Hold cues", [](Show& show) {
        for (Cue& cue : show.ensure_main_list().cues) cue.until_stopped = true;
    });
    rig.c().update();
    rig.held.step();
    const std::int32_t out = 1;
    rig.held.step({cmd::AddOutput{out}});

    struct Case {
        std::uint8_t code;
        std::string cue;
        double value;
        const char* what;
        std::function<bool(const EngineStatus&, const std::vector<std::string>&)> seen;
    };
    auto logged = [](const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    };
    const std::vector<Case> cases = {
        {action_go_cue, second, 0, "GO cue", [&](const EngineStatus& s, auto&) { return find_running_cue(s.playback, second) != nullptr; }},
        {action_pause, "", 0, "Pause all", [](const EngineStatus& s, auto&) { return s.playback.paused; }},
        {action_resume, "", 0, "Resume all", [](const EngineStatus& s, auto&) { return !s.playback.paused; }},
        {action_load_cue, first, 0, "Load cue", [&](const EngineStatus& s, auto&) { return s.playback.standing_by == first; }},
        {action_go, "", 0, "GO", [&](const EngineStatus& s, auto&) { return find_running_cue(s.playback, first) != nullptr; }},
        {action_devamp, first, 0, "Devamp", [&](const EngineStatus&, auto& l) { return logged(l, "Devamp (the desk): that cue is not vamping."); }},
        {action_back, "", 0, "Back", [&](const EngineStatus&, auto& l) { return !l.empty(); }},
        {action_master, "", 0.25, "Master", [](const EngineStatus& s, auto&) { return std::abs(s.master - 0.25f) < 1e-6f; }},
        {action_output_blackout, "", 0.5, "Output blackout at 0.5", [&](const EngineStatus& s, auto&) { const OutputStatus* o = enginetest::output_of(s, out); return o && o->blackout; }},
        {action_output_blackout, "", 0.49, "Output blackout at 0.49", [&](const EngineStatus& s, auto&) { const OutputStatus* o = enginetest::output_of(s, out); return o && !o->blackout; }},
        {action_fade_out_all, "", 0, "Fade out all", [](const EngineStatus& s, auto&) { return s.fade_out_all_left > 0; }},
        {action_stop, "", 0, "Stop all", [](const EngineStatus& s, auto&) { return s.playback.running.empty(); }},
        {action_panic, "", 0, "Panic", [](const EngineStatus& s, auto&) { return s.panic; }},
    };
    for (const Case& k : cases) {
        enginetest::LogWatch log;
        FiredAction action;
        action.action = k.code;
        action.cue = k.cue;
        action.value = k.value;
        action.output = out;
        action.origin = "the desk";
        std::thread from_inputs([&] { ShowController::on_fired_action(rig.held.engine, action); });
        from_inputs.join();
        EngineStatus status = rig.held.step();
        status = rig.held.step();
        EXPECT_TRUE(k.seen(status, log.lines())) << k.what;
    }

    // Unknown codes and values that are not numbers post nothing: the engine's queue stays
    // empty, so its next frame logs nothing at all.
    rig.held.step({cmd::BlackoutAll{false}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FiredAction ignored[] = {{12, "", "", "x", 0, 0},
                                   {255, "", "", "x", 0, 0},
                                   {action_master, "", "", "x", nan, 0},
                                   {action_output_blackout, "", "", "x", std::numeric_limits<double>::infinity(), out}};
    const float master = rig.held.step().master;
    enginetest::LogWatch quiet;
    for (const FiredAction& a : ignored) {
        std::thread from_inputs([&] { ShowController::on_fired_action(rig.held.engine, a); });
        from_inputs.join();
    }
    const EngineStatus after = rig.held.step();
    EXPECT_EQ(after.master, master);
    EXPECT_TRUE(quiet.lines("Engine").empty());
}

}  // namespace
}  // namespace vh::test
