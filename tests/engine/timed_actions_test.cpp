/*
 * Plays scripted frames through fire_timed_actions and compares the devamps and fades it hands
 * back, as text, with what each frame should fire. Small builders make the cue list, the running
 * records and the start or end events; play() then calls the function once per frame. The set of
 * fired keys lives through one whole script, because it is what stops an action from firing again
 * in a later frame of the same run. The last test checks the wording of action times alone, with
 * no frames.
 */
#include "engine/timed_actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace vh {
namespace {

// An empty cue stands for the cue that holds the action: the scripts expect such a devamp to come
// out aimed at the running cue's id, as in "devamp A/". An empty layer stays empty.
DevampSpec devamp(const std::string& id, double at, const std::string& cue = "", const std::string& layer = "") {
    DevampSpec d;
    d.id = id;
    d.at = at;
    d.cue = cue;
    d.layer = layer;
    return d;
}

FadeSpec fade(const std::string& id, double at, const std::string& cue = "", const std::string& layer = "") {
    FadeSpec f;
    f.id = id;
    f.at = at;
    f.cue = cue;
    f.layer = layer;
    // Duration, level and opacity are the same for every fade, and texts() leaves them out, so no
    // script here checks their values.
    f.duration = 2;
    f.level_db = -20;
    f.opacity = 0.5;
    return f;
}

CueSpec cue(const std::string& id, const std::string& number, std::vector<DevampSpec> devamps,
            std::vector<FadeSpec> fades) {
    CueSpec c;
    c.id = id;
    c.number = number;
    c.devamps = std::move(devamps);
    c.fades = std::move(fades);
    return c;
}

// Separate bits, tested one by one in run(); only Waiting changes the state, so a paused or
// stopping run still counts as run_running.
enum RunFlags { Plain = 0, Waiting = 1, Paused = 2, Stopping = 4 };

RunningCue run(const std::string& id, int32_t serial, double elapsed, int flags = Plain, int32_t go = 1) {
    RunningCue r;
    r.cue_id = id;
    r.run_serial = serial;
    r.elapsed = elapsed;
    r.state = (flags & Waiting) ? run_waiting : run_running;
    r.paused = flags & Paused;
    r.stopping = flags & Stopping;
    r.go_serial = go;
    return r;
}

// The time is the cue's own clock: the scripts give 0 for a start and the elapsed time for an end,
// so {"A", 1, 5} says that run 1 of A ended at 5 s.
CueEvent event(const std::string& id, int32_t serial, double time, int32_t go = 1) { return {id, serial, time, go}; }

// One frame of a script: what the sequencer hands over, and what must fire, as
// "devamp <cue>/<layer> (<source>)" and "fade <cue>/<layer> <id> go <n> (<source>)" in order.
struct Frame {
    std::vector<CueEvent> events;
    std::vector<RunningCue> running;
    std::vector<std::string> fired;
    std::vector<CueSpec> cues = {};  // replaces the list from this frame on when not empty
};

// Puts all devamps before all fades, whatever their times, so the text shows the order within each
// list but not between the two.
std::vector<std::string> texts(const std::vector<TimedDevamp>& d, const std::vector<TimedFade>& f) {
    std::vector<std::string> out;
    for (const TimedDevamp& x : d) out.push_back("devamp " + x.cue + "/" + x.layer + " (" + x.source + ")");
    for (const TimedFade& x : f)
        out.push_back("fade " + x.cue + "/" + x.fade.layer + " " + x.fade.id + " go " + std::to_string(x.go_serial) +
                      " (" + x.source + ")");
    return out;
}

// The keys are fresh for each call, so two scripts in one test can both use run 1 of cue A without
// affecting each other.
void play(std::vector<CueSpec> cues, const std::vector<Frame>& frames) {
    std::set<std::string> keys;
    // Both lists start with a leftover entry that the first frame has to drop; a call that only
    // appended would show it in the text.
    std::vector<TimedDevamp> devamps = {{"stale", "", ""}};
    std::vector<TimedFade> fades(1);
    int n = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE("frame " + std::to_string(n++));
        if (!f.cues.empty()) cues = f.cues;
        PlaybackStatus playback;
        playback.running = f.running;
        fire_timed_actions(keys, cues, playback, f.events, devamps, fades);
        EXPECT_EQ(texts(devamps, fades), f.fired);
    }
}

// Shared by most scripts: a devamp at 0 and fades at 2 and 5 s, all aimed at cue A itself.
const CueSpec cue12 = cue("A", "12", {devamp("d0", 0)}, {fade("f2", 2), fade("f5", 5)});

TEST(TimedActions, AnActionAtZeroFiresInTheFrameTheCueLeavesItsPreWaitOrStartsWithoutOne) {
    play({cue12}, {
        {{}, {run("A", 1, 0, Waiting)}, {}},
        {{}, {run("A", 1, 0, Waiting)}, {}},
        {{event("A", 1, 0)}, {run("A", 1, 0.004)}, {"devamp A/ (cue 12 at 0:00.0)"}},
        {{}, {run("A", 1, 0.02)}, {}},
    });
    // Without a pre-wait the start event and the running record come in the same frame.
    play({cue12}, {{{event("A", 7, 0, 3)}, {run("A", 7, 0, Plain, 3)}, {"devamp A/ (cue 12 at 0:00.0)"}}});
}

// Due means at or before the clock, so f5 at 5 s fires on an end event at exactly 5. In the second
// script f2 is held back at 2.5 s while paused, then the end event at 2.5 releases it; f5 lies
// beyond that time and never fires.
TEST(TimedActions, AFadeAtTheCuesEndFiresAlthoughTheCueEndsInThatFrame) {
    play({cue12}, {
        {{event("A", 1, 0)}, {run("A", 1, 0)}, {"devamp A/ (cue 12 at 0:00.0)"}},
        {{}, {run("A", 1, 4.99)}, {"fade A/ f2 go 1 (cue 12 at 0:02.0)"}},
        // Over in this frame: only the end event names it, with its end time.
        {{event("A", 1, 5)}, {run("A", 1, 5, Stopping)}, {"fade A/ f5 go 1 (cue 12 at 0:05.0)"}},
        {{}, {}, {}},
    });
    // Ended by a GO while paused: the end event still fires what falls at or before it.
    play({cue12}, {
        {{event("A", 1, 0)}, {run("A", 1, 1.5, Paused)}, {"devamp A/ (cue 12 at 0:00.0)"}},
        {{}, {run("A", 1, 2.5, Paused)}, {}},
        {{event("A", 1, 2.5)}, {}, {"fade A/ f2 go 1 (cue 12 at 0:02.0)"}},
    });
}

// What has fired is remembered per run serial. Run 2 is first seen at 3.0 s, so its actions at 0
// and 2 s fire together in that one frame, and the fade carries the new GO number.
TEST(TimedActions, EachActionFiresOncePerRunAndAgainInANewRun) {
    // Paused and resumed: nothing fires twice, and nothing fires while paused.
    play({cue12}, {
        {{event("A", 1, 0)}, {run("A", 1, 0)}, {"devamp A/ (cue 12 at 0:00.0)"}},
        {{}, {run("A", 1, 1.9, Paused)}, {}},
        {{}, {run("A", 1, 3.0, Paused)}, {}},  // a paused clock would not move; nothing fires anyway
        {{}, {run("A", 1, 2.0)}, {"fade A/ f2 go 1 (cue 12 at 0:02.0)"}},
        {{}, {run("A", 1, 2.1)}, {}},
        // GO on the same cue again: a new run fires everything again.
        {{event("A", 2, 0, 2)}, {run("A", 2, 3.0, Plain, 2)},
         {"devamp A/ (cue 12 at 0:00.0)", "fade A/ f2 go 2 (cue 12 at 0:02.0)"}},
    });
    // Stopped before its later actions: they never fire; started again, they fire anew.
    play({cue12}, {
        {{event("A", 1, 0)}, {run("A", 1, 0)}, {"devamp A/ (cue 12 at 0:00.0)"}},
        {{}, {run("A", 1, 1)}, {}},
        {{}, {}, {}},
        {{}, {}, {}},
        {{event("A", 3, 0)}, {run("A", 3, 0)}, {"devamp A/ (cue 12 at 0:00.0)"}},
        {{}, {run("A", 3, 2)}, {"fade A/ f2 go 1 (cue 12 at 0:02.0)"}},
    });
}

TEST(TimedActions, ActionsDueTogetherFireInListOrderDevampsFirstWithTheirTargets) {
    // Listed against time order on purpose: "late" at 1.0 precedes "early" at 0.2, and sorting by
    // time would swap them. No start event is given either, so the running record alone is enough
    // to fire.
    const CueSpec c = cue("A", "", {devamp("late", 1.0, "B", "vid"), devamp("early", 0.2)},
                          {fade("second", 1.0, "", "snd"), fade("first", 0.5, "C")});
    play({c}, {
        {{}, {run("A", 1, 1.0, Plain, 9)},
         {"devamp B/vid (unnumbered cue at 0:01.0)", "devamp A/ (unnumbered cue at 0:00.2)",
          "fade A/snd second go 9 (unnumbered cue at 0:01.0)", "fade C/ first go 9 (unnumbered cue at 0:00.5)"}},
    });
}

// An action is remembered by its id, not its time: f2 fired at 2 s, so moving it to 4 s brings no
// second firing when the clock reaches 4.5.
TEST(TimedActions, EditsWhileACueRunsFireWhatIsNewAndNotWhatFiredBefore) {
    const CueSpec moved = cue("A", "12", {devamp("d0", 0)}, {fade("f2", 4), fade("f5", 5), fade("new", 1)});
    play({cue12}, {
        {{event("A", 1, 0)}, {run("A", 1, 2.5)},
         {"devamp A/ (cue 12 at 0:00.0)", "fade A/ f2 go 1 (cue 12 at 0:02.0)"}},
        // f2 moved later after it fired: it does not fire again; "new" was added in the past.
        {{}, {run("A", 1, 2.6)}, {"fade A/ new go 1 (cue 12 at 0:01.0)"}, {moved}},
        {{}, {run("A", 1, 4.5)}, {}},
        {{}, {run("A", 1, 5.0)}, {"fade A/ f5 go 1 (cue 12 at 0:05.0)"}},
    });
}

TEST(TimedActions, RunsWithoutACompiledCueFireNothingAndCuesSharingAnIdAllFire) {
    // Same id as cue12 but another number, so the source text shows which of the two cues each
    // action came from.
    const CueSpec again = cue("A", "12b", {}, {fade("g", 0)});
    play({cue12, again}, {
        {{event("Z", 1, 0)}, {run("Z", 1, 3), run("A", 2, 0)},
         {"devamp A/ (cue 12 at 0:00.0)", "fade A/ g go 1 (cue 12b at 0:00.0)"}},
    });
}

// The bar appears in the cue id and in action ids, alone and doubled. Two quiet frames follow
// because a key dropped by mistake in one frame could show as a second firing only in the next.
TEST(TimedActions, AnActionIdHoldingABarFiresOncePerRun) {
    const CueSpec c = cue("A|x", "1", {devamp("a|b", 0)}, {fade("|", 0), fade("c||", 0)});
    play({c}, {
        {{event("A|x", 1, 0)}, {run("A|x", 1, 0)},
         {"devamp A|x/ (cue 1 at 0:00.0)", "fade A|x/ | go 1 (cue 1 at 0:00.0)", "fade A|x/ c|| go 1 (cue 1 at 0:00.0)"}},
        {{}, {run("A|x", 1, 0.1)}, {}},
        {{}, {run("A|x", 1, 0.2)}, {}},
    });
}

// Keys must go once their run is gone, or the set would grow for as long as the show plays.
TEST(TimedActions, TheFiredSetIsEmptyAgainAfterThousandsOfFinishedRuns) {
    const std::vector<CueSpec> cues = {cue12, cue("B", "13", {devamp("x", 0.1)}, {fade("y", 0.2)})};
    std::set<std::string> keys;
    std::vector<TimedDevamp> devamps;
    std::vector<TimedFade> fades;
    size_t fired = 0, most_keys = 0;
    for (int32_t serial = 1; serial <= 4000; ++serial) {
        const std::string id = serial % 2 ? "A" : "B";
        PlaybackStatus playback;
        // Started, a few frames of running, ended at 6 s, gone.
        const std::vector<std::pair<std::vector<CueEvent>, std::vector<RunningCue>>> frames = {
            {{event(id, serial, 0)}, {run(id, serial, 0)}},
            {{}, {run(id, serial, 1)}},
            {{}, {run(id, serial, 3)}},
            {{event(id, serial, 6)}, {run(id, serial, 6, Stopping)}},
            {{}, {}},
        };
        for (const auto& [events, running] : frames) {
            playback.running = running;
            fire_timed_actions(keys, cues, playback, events, devamps, fades);
            // Counts each call's output in full, which is right only because a call replaces the
            // contents of both lists.
            fired += devamps.size() + fades.size();
            most_keys = std::max(most_keys, keys.size());
        }
    }
    // Odd serials run A with three actions, even ones B with two: 6000 + 4000 = 10000 firings. A's
    // fade at 5 s comes with the end at 6 s, since the frame before stood at 3 s.
    EXPECT_EQ(fired, 2000u * 3 + 2000u * 2);
    // Three is what a single run of A can fire, so keys of an earlier run never pile up beside it.
    EXPECT_LE(most_keys, 3u);
    EXPECT_TRUE(keys.empty());
}

// Rounding to tenths comes before the split into minutes: 59.96 becomes 60.0 and reads 1:00.0,
// while 59.94 stays 0:59.9. Minutes run past 59 without hours, -0.01 rounds to zero and loses its
// sign, and values that are not finite read as 0:00.0.
TEST(TimedActions, ActionTimesReadAsMinutesSecondsAndTenths) {
    struct Case {
        const char* number;
        double at;
        const char* text;
    };
    const Case cases[] = {
        {"12", 65.5, "cue 12 at 1:05.5"},
        {"", 65.5, "unnumbered cue at 1:05.5"},
        {"2.5", 0, "cue 2.5 at 0:00.0"},
        {"3", 59.94, "cue 3 at 0:59.9"},
        {"3", 59.96, "cue 3 at 1:00.0"},  // not "0:60.0"
        {"3", 119.99, "cue 3 at 2:00.0"},
        {"4", 600.04, "cue 4 at 10:00.0"},
        {"4", 3600, "cue 4 at 60:00.0"},
        {"5", -5.5, "cue 5 at -0:05.5"},
        {"5", -0.01, "cue 5 at 0:00.0"},
        {"6", std::numeric_limits<double>::quiet_NaN(), "cue 6 at 0:00.0"},
        {"6", std::numeric_limits<double>::infinity(), "cue 6 at 0:00.0"},
    };
    for (const Case& c : cases) {
        CueSpec spec;
        spec.number = c.number;
        EXPECT_EQ(describe_action_time(spec, c.at), c.text) << c.at;
    }
    CueSpec spec;
    spec.number = "1";
    // Finding the prefix at position 0 checks only how the text begins; the digits for so large a
    // time are left open.
    EXPECT_EQ(describe_action_time(spec, 1e300).rfind("cue 1 at ", 0), 0u);  // huge, but no undefined cast
}

}  // namespace
}  // namespace vh
