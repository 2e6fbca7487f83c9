/*
 * Plays scripts on cue lists built in code and compares what the sequencer says and the state it
 * is left in. A Played keeps an editable list beside its sequencer; cuetest::run feeds the
 * commands and drains the messages after each one, while status(), kept_for_undo() and
 * go_history() show the state. Time moves only by tick, so the expected clocks are exact sums.
 * Tests of message texts go through play_rows(), and tests of list changes edit Played::list and
 * call recompile(), which hands the new specs to a sequencer that may be in the middle of a show.
 */
#include "engine/cue_sequencer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cue_script.h"
#include "show/cue_edits.h"

namespace vh {
namespace {

using namespace cuetest;
using Lines = std::vector<std::string>;

// n numbered cues "c1".."cn", each with one sound of the given length.
CueList numbered(int n, double seconds = 10) {
    CueList list;
    for (int k = 1; k <= n; ++k) {
        const std::string id = "c" + std::to_string(k);
        list.cues.push_back(cue(id, std::to_string(k)));
        // Cue "c2" gets the sound "s2" with the file "c2.wav". Tests look layers up by that sound
        // id and expect the file name in messages, so both patterns are relied on below.
        list.cues.back().sounds = {sound("s" + std::to_string(k), id + ".wav", seconds)};
    }
    return list;
}

// The id has to be in the list, as the index found is used as it is. Take the reference after the
// last cue is added, because a growing list may move its cues.
Cue& at(CueList& list, const char* id) { return list.cues[static_cast<std::size_t>(list.index_of(id))]; }

// The constructor takes the list by value, so a test's later changes to its own list do not reach
// the sequencer; edits for recompile() must go to the list member.
struct Played {
    CueList list;
    CueSequencer seq;
    explicit Played(CueList l, double crossfade = 0.0) : list(std::move(l)) {
        seq.reset(compile(list, crossfade));
    }
    Lines run(std::string_view script) { return cuetest::run(seq, script); }
    // Uses set_cues where the constructor uses reset: running cues, stand-by and history are
    // carried over to the new specs. The crossfade given to the constructor is not remembered and
    // has to be passed again when it matters.
    void recompile(double crossfade = 0.0) { seq.set_cues(compile(list, crossfade)); }
};

// The list is a function, so each row builds its own when it is played. The expected lines cover
// the whole script in order, including what ticks say.
struct ScriptRow {
    const char* what;
    std::function<CueList()> list;
    const char* script;
    Lines said;
};

// A new Played for each row keeps rows independent of each other, and EXPECT rather than ASSERT
// lets the rows after a failing one still run.
void play_rows(const std::vector<ScriptRow>& rows) {
    for (const ScriptRow& row : rows) {
        Played p(row.list());
        EXPECT_EQ(p.run(row.script), row.said) << row.what;
    }
}

// ---- GO -------------------------------------------------------------------------------------

TEST(CueSequencer, GoMessages) {
    play_rows({
        {"a GO ends two running cues",
         [] {
             // Cue 2 starts with cue 1 by auto-continue, so the second GO ends both in one line.
             // The 3 layers are cue 1's sound and cue 2's sound and video; the 2.0 s is the
             // crossfade of cue 3, the cue coming in.
             CueList l = numbered(3);
             at(l, "c1").name = "Preshow";
             at(l, "c1").follow = follow_auto_continue;
             at(l, "c2").videos = {video("v2", "c2.mov", 10)};
             at(l, "c3").crossfade_in = 2;
             return l;
         },
         "go; go",
         {"GO: cue 1 (Preshow).", "Auto-continue: cue 2.",
          "GO: cue 1 (Preshow), cue 2 fade out over 2.0 s (3 layers).", "GO: cue 3."}},
        {"an empty list", [] { return CueList{}; }, "go", {"GO: there are no cues."}},
        {"past the end", [] { return numbered(1); }, "go; go", {"GO: cue 1.", "GO: end of the cue list."}},
        {"a follow chain",
         [] {
             // Cue 2 starts at once and lasts 3 s. After tick 2 it is at 2 s and nothing is said;
             // tick 1.5 takes it to 3.5 s, past its end, and cue 3 follows.
             CueList l = numbered(4);
             at(l, "c1").follow = follow_auto_continue;
             at(l, "c2").follow = follow_auto_follow;
             at(l, "c2").sounds[0].file_length = 3;
             return l;
         },
         "go; tick 2; tick 1.5",
         {"GO: cue 1.", "Auto-continue: cue 2.", "Auto-follow: cue 3."}},
        {"a GO cancels a pre-wait",
         [] {
             // Cue 2 is still in its 5 s wait at the third GO. None of its layers has started, so
             // it is reported as cancelled and not as fading out.
             CueList l = numbered(3);
             at(l, "c2").prewait = 5;
             return l;
         },
         "go; go; go",
         {"GO: cue 1.", "GO: cue 1 fades out over 0.0 s (1 layer).", "GO: cue 2.",
          "GO: cue 2 was waiting to start and is cancelled.", "GO: cue 3."}},
        {"a cue whose layers are all tracked is named in no fade line",
         [] {
             // The only layer of cue 1 runs until stopped, so the second GO leaves it playing and
             // there is no fade to report.
             CueList l = numbered(2);
             at(l, "c1").sounds[0].end = until_stopped();
             return l;
         },
         "go; go",
         {"GO: cue 1.", "GO: cue 2."}},
        {"a cue of no length follows at once",
         [] {
             // Neither cue has a layer, so cue 1 has length 0 and its auto-follow happens inside
             // the GO, with no tick. Cue 2 has no number, which shows the label used for such
             // cues.
             CueList l;
             l.cues = {cue("c1", "1"), cue("c2", "", "Blackout")};
             l.cues[0].follow = follow_auto_follow;
             return l;
         },
         "go",
         {"GO: cue 1.", "Auto-follow: unnumbered cue (Blackout)."}},
        {"standing by another cue makes a jump",
         [] { return numbered(5); },
         "go; stand c5; go",
         {"GO: cue 1.", "Jump to cue 5: brought in 0 tracked layers, ended 0.",
          "GO: cue 1 fades out over 0.0 s (1 layer).", "GO: cue 5."}},
        {"standing by the cue that already stands by is no jump",
         [] { return numbered(3); },
         "go; stand c2; go",
         {"GO: cue 1.", "GO: cue 1 fades out over 0.0 s (1 layer).", "GO: cue 2."}},
        {"GO of a named cue that is next in order is no jump",
         [] { return numbered(3); },
         "go; go c2",
         {"GO: cue 1.", "GO: cue 1 fades out over 0.0 s (1 layer).", "GO: cue 2."}},
    });
}

// A refused call must leave no trace: the same cue stands by, nothing is said and no GO serial is
// used up. The calls are made directly because run() would drain the messages that the test checks
// for.
TEST(CueSequencer, StandByAndGoCueRefuseTextsThatAreNoCue) {
    Played p(numbered(3));
    EXPECT_FALSE(p.seq.stand_by("nothing"));
    EXPECT_FALSE(p.seq.stand_by(""));
    EXPECT_FALSE(p.seq.go_cue("nothing"));
    EXPECT_EQ(p.seq.status().standing_by, "c1");
    EXPECT_TRUE(p.seq.take_messages().empty());
    EXPECT_EQ(p.seq.next_go_serial(), 1);
}

TEST(CueSequencer, AfterAGoTheCueAfterTheChainStandsBy) {
    CueList l = numbered(4);
    at(l, "c1").follow = follow_auto_continue;
    at(l, "c2").follow = follow_auto_follow;
    Played p(l);
    p.run("go");
    // The chain runs from cue 1 through cue 3. Cue 3 has not started yet, as it waits for cue 2 to
    // end, but it already belongs to this GO, so the stand-by goes past it to cue 4.
    EXPECT_EQ(p.seq.status().standing_by, "c4");
    EXPECT_EQ(p.seq.status().next_in_order, "c4");
    p.run("go");
    EXPECT_TRUE(p.seq.status().standing_by.empty());
    EXPECT_TRUE(p.seq.at_end());
    EXPECT_TRUE(p.seq.status().can_back);
}

TEST(CueSequencer, AGoOfARunningCueStartsItAfresh) {
    Played p(numbered(2));
    p.run("go c1; tick 3");
    const std::int32_t first = run_of(p.seq, "c1")->run_serial;
    p.run("go c1");
    // The old run is replaced, not joined by a second one. The higher run_serial is what tells the
    // two runs of the same cue apart.
    ASSERT_EQ(p.seq.status().running.size(), 1u);
    EXPECT_GT(run_of(p.seq, "c1")->run_serial, first);
    EXPECT_EQ(run_of(p.seq, "c1")->elapsed, 0);
}

TEST(CueSequencer, GoFadesLayersOverTheCrossfadeOrTheirTypedFadeOut) {
    CueList l = numbered(2);
    Cue& c1 = at(l, "c1");
    c1.sounds = {sound("plain", "a.wav", 20), sound("typed", "b.wav", 20), sound("later", "c.wav", 20)};
    c1.sounds[1].fade_out = 4;
    c1.sounds[1].fade_keys.out_typed = true;
    c1.sounds[2].fade_keys.out_at = 1;
    c1.sounds[2].fade_out_shape = fade_shape_ease;
    at(l, "c2").crossfade_in = 2;
    Played p(l);
    // The GO comes at 3 s on cue 1's clock. "plain" fades from 3 over cue 2's crossfade of 2 s,
    // "typed" over its own 4 s because out_typed is set, and "later" starts its fade 1 s after the
    // GO, at 4.
    p.run("go; tick 3; go");
    // These pointers lead into the sequencer's running list, so they are read before the next
    // tick, which may remove the run.
    const RunningLayer* plain = layer_of(p.seq, "c1", "plain");
    const RunningLayer* typed = layer_of(p.seq, "c1", "typed");
    const RunningLayer* later = layer_of(p.seq, "c1", "later");
    ASSERT_TRUE(plain && typed && later);
    EXPECT_EQ(plain->state, LayerState::FadingOut);
    EXPECT_EQ(plain->fade_start, 3);
    EXPECT_EQ(plain->fade_time, 2);
    EXPECT_EQ(typed->fade_time, 4);
    EXPECT_EQ(later->fade_start, 4);
    EXPECT_EQ(later->fade_curve, 1);
    EXPECT_EQ(plain->ended_by_go, 2);
    EXPECT_TRUE(run_of(p.seq, "c1")->stopping);
    // The run stays while a fade lasts: its longest ends 4 s on.
    p.run("tick 3.9");
    EXPECT_NE(run_of(p.seq, "c1"), nullptr);
    p.run("tick 0.2");
    EXPECT_EQ(run_of(p.seq, "c1"), nullptr);
    ASSERT_EQ(p.seq.kept_for_undo().size(), 1u);
    // A run ended by a GO is moved to the kept runs once its last fade is over, since undo GO may
    // still need it.
    EXPECT_EQ(p.seq.kept_for_undo()[0].layers[0].state, LayerState::EndedByGo);
}

TEST(CueSequencer, CueEventsOfStartsEndsAndGoEnds) {
    CueList l = numbered(3);
    at(l, "c1").sounds[0].file_length = 2;
    at(l, "c2").prewait = 1;
    Played p(l);
    // Cue 1 is 2 s long but its end is recorded at 2.5, the clock of the tick that found it over.
    p.run("go; tick 2.5");
    EXPECT_EQ(p.seq.take_cue_events(),
              (std::vector<CueEvent>{{"c1", 1, 0, 1}, {"c1", 1, 2.5, 1}}));
    // Cue 2 waits 1 s, so a tick of 1.25 puts it 0.25 s into its content. Its start is still
    // recorded at 0, and the end made by the next GO carries the 0.25. The events taken above do
    // not come again.
    p.run("go; tick 1.25; go");
    EXPECT_EQ(p.seq.take_cue_events(),
              (std::vector<CueEvent>{{"c2", 2, 0, 2}, {"c2", 2, 0.25, 2}, {"c3", 3, 0, 3}}));
}

TEST(CueSequencer, TheHistoryHoldsTheLast64Gos) {
    CueList l;
    for (int k = 1; k <= 70; ++k) l.cues.push_back(cue("c" + std::to_string(k), std::to_string(k)));
    Played p(l);
    // 65 GOs are one more than the history holds, so the first is dropped and the oldest left is
    // serial 2, of cue 2. Undoing the remaining 64 therefore ends with cue 2 standing by, not cue
    // 1.
    for (int k = 0; k < 65; ++k) p.seq.go();
    ASSERT_EQ(p.seq.go_history().size(), 64u);
    EXPECT_EQ(p.seq.go_history().front().go_serial, 2);
    EXPECT_EQ(p.seq.go_history().front().cue_id, "c2");
    for (int k = 0; k < 64; ++k) EXPECT_TRUE(p.seq.undo_go());
    EXPECT_EQ(p.seq.status().standing_by, "c2");
    // Drains what the 64 undos said, so that the next check sees just the line of the step after
    // them.
    p.seq.take_messages();
    // Past the history, undo GO moves the stand-by back one cue.
    EXPECT_TRUE(p.seq.undo_go());
    EXPECT_EQ(p.seq.take_messages(), Lines{"Back: cue 1 is standing by."});
    EXPECT_FALSE(p.seq.undo_go());
    EXPECT_TRUE(p.seq.take_messages().empty());
}

// ---- tick -----------------------------------------------------------------------------------

TEST(CueSequencerTick, ATickOfNothingChangesNothing) {
    CueList l = numbered(3);
    at(l, "c2").prewait = 2;
    Played p(l);
    p.run("go; tick 1; go; tick 0.5");  // cue 1 kept for undo, cue 2 waiting
    ASSERT_EQ(p.seq.kept_for_undo().size(), 1u);
    const PlaybackStatus before = p.seq.status();
    const double kept = p.seq.kept_for_undo()[0].elapsed;
    // NaN is tried along with zero and a negative step because it compares false with everything:
    // a guard written as dt <= 0 would let it through and spoil every clock it is added to.
    for (double dt : {0.0, -1.0, std::nan("")}) p.seq.tick(dt);
    EXPECT_EQ(p.seq.status(), before);
    EXPECT_EQ(p.seq.kept_for_undo()[0].elapsed, kept);
}

TEST(CueSequencerTick, APreWaitCountsDownThenTheCueStartsWithTheOvershoot) {
    CueList l = numbered(2);
    at(l, "c1").prewait = 1.0;
    Played p(l);
    // Three ticks of 0.4 make 1.2 s against a wait of 1 s, so the cue starts 0.2 s into its
    // content. The sum is not exact in binary, hence the tolerance on elapsed. No start event
    // exists while the cue waits; it comes with the content.
    p.run("go; tick 0.4; tick 0.4");
    EXPECT_EQ(run_of(p.seq, "c1")->state, run_waiting);
    EXPECT_TRUE(p.seq.take_cue_events().empty());
    p.run("tick 0.4");
    const RunningCue* r = run_of(p.seq, "c1");
    EXPECT_EQ(r->state, run_running);
    EXPECT_NEAR(r->elapsed, 0.2, 1e-12);
    EXPECT_EQ(r->wait_left, 0);
    EXPECT_EQ(p.seq.take_cue_events().size(), 1u);
}

TEST(CueSequencerTick, EndsComeWithinAMillionthOfASecond) {
    CueList l = numbered(2);
    at(l, "c2").until_stopped = true;
    at(l, "c2").sounds[0].loop = true;
    Played p(l);
    // The run is half a millionth of a second short of its 10 s. Clocks are sums of many small
    // ticks, so an exact comparison could leave a finished cue running for one tick more.
    p.run("go; tick 9.9999995");
    EXPECT_EQ(run_of(p.seq, "c1"), nullptr) << "a run at 9.9999995 of 10 s is over";
    p.run("go; tick 1000");
    EXPECT_FALSE(run_of(p.seq, "c2")->stopping) << "an until-stopped run does not end";
}

TEST(CueSequencerTick, APausedRunStandsStill) {
    CueList l = numbered(2);
    at(l, "c1").prewait = 1;
    at(l, "c2").sounds[0].end = ends_at("c1");
    Played p(l);
    // The pause comes during the pre-wait, and 5 s later the full 1 s is still left. After resume,
    // 1.5 s use up the wait and leave 0.5 s of content.
    p.run("go; pause; tick 5");
    EXPECT_EQ(run_of(p.seq, "c1")->wait_left, 1);
    p.run("resume; tick 1.5");
    EXPECT_EQ(run_of(p.seq, "c1")->elapsed, 0.5);
    // A second pause or resume changes nothing and so says nothing.
    EXPECT_EQ(p.run("pause; pause; resume; resume"), (Lines{"Paused all running cues.", "Resumed."}));
    EXPECT_FALSE(p.seq.status().paused);
}

TEST(CueSequencerTick, ACueOverWithTrackedLayersStaysUntilTheyAreOver) {
    CueList l = numbered(2);
    Cue& rain = at(l, "c1");
    rain.number = "4";
    rain.name = "Rain";
    rain.sounds[0].file_length = 5;
    rain.sounds.push_back(sound("t1", "drops.wav", 7));
    rain.sounds.push_back(sound("t2", "wind.wav", 9));
    rain.sounds[1].end = until_stopped();
    rain.sounds[2].end = until_stopped();
    // Sets the cue's length to 5 s regardless of its files, while the two tracked sounds have 7 s
    // and 9 s. The clock then passes 5 (cue done, two layers left), 7.5 (t1 over) and 9.5 (t2
    // over, run gone).
    rain.length_follows_files = false;
    rain.duration = 5;
    Played p(l);
    EXPECT_EQ(p.run("go; tick 5"), (Lines{"GO: cue 4 (Rain).", "Done: cue 4 (Rain); 2 layers tracking."}));
    EXPECT_TRUE(run_of(p.seq, "c1")->stopping);
    p.run("tick 2.5");
    EXPECT_EQ(layer_of(p.seq, "c1", "t1")->state, LayerState::Done);  // ran out at 7 s
    EXPECT_NE(run_of(p.seq, "c1"), nullptr);
    EXPECT_TRUE(p.run("tick 2").empty());
    EXPECT_EQ(run_of(p.seq, "c1"), nullptr);
    // No GO ended this run, so there is nothing for undo GO to bring back and it is not kept.
    EXPECT_TRUE(p.seq.kept_for_undo().empty());

    // Without tracked layers the run goes in the same tick, silently.
    Played q(numbered(2));
    EXPECT_EQ(q.run("go; tick 10"), Lines{"GO: cue 1."});
    EXPECT_TRUE(q.seq.status().running.empty());
}

TEST(CueSequencerTick, ATrackedLayerEndsAtItsEndCue) {
    auto list = [](double prewait) {
        CueList l = numbered(2);
        l.cues.push_back(cue("c6", "6", "Dawn"));
        l.cues.back().sounds = {sound("s6", "dawn.wav", 10)};
        l.cues.back().prewait = prewait;
        Sound& rain = at(l, "c2").sounds[0];
        rain.file = "media/rain.wav";
        rain.file_length = 100;
        rain.end = ends_at("c6", 2, 1.5);
        return l;
    };
    Played p(list(0));
    // Cue 2 is at 3 s when its end cue starts, and the layer ends 2 s into that cue, so end_at is
    // 3 + 2 = 5 on cue 2's own clock. The ticks of 1.9 and 0.1 stop just before that point and
    // then reach it.
    p.run("go; go; tick 3; go");
    const RunningLayer* rain = layer_of(p.seq, "c2", "s2");
    ASSERT_NE(rain, nullptr);
    EXPECT_EQ(rain->end_at, 5);  // 2 s ahead on its own run's clock
    EXPECT_EQ(rain->end_go, 3);
    EXPECT_TRUE(p.run("tick 1.9").empty());
    EXPECT_EQ(p.run("tick 0.1"), Lines{"cue 2: rain.wav ends at cue 6 (Dawn)."});
    EXPECT_EQ(rain->state, LayerState::FadingOut);
    EXPECT_EQ(rain->fade_time, 1.5);
    EXPECT_EQ(rain->ended_by_go, 3);

    // The end cue already 0.5 s into its content at the first settle after it started.
    Played q(list(0.5));
    // Cue 2 is at 4 s after the last tick, while cue 6 has waited 0.5 s and played 0.5 s. Of the 2
    // s until the end, 1.5 s are left, so the layer ends at 5.5.
    q.run("go; go; tick 3; go; tick 1");
    const RunningLayer* late = layer_of(q.seq, "c2", "s2");
    EXPECT_EQ(late->end_at, 4 + 1.5);
}

TEST(CueSequencerTick, ReplacingLayersEndTrackedLayersOnTheirOutputs) {
    CueList l;
    l.cues = {cue("c1", "1"), cue("c2", "2"), cue("c5", "5")};
    l.cues[0].videos = {video("a", "a.mov", 100), video("b", "b.mov", 100)};
    l.cues[0].videos[0].outputs = {1};
    l.cues[0].videos[1].outputs = {2};
    for (Video& v : l.cues[0].videos) v.end = until_stopped();
    l.cues[0].sounds = {sound("s", "bed.wav", 100)};
    l.cues[0].sounds[0].end = until_stopped();
    l.cues[2].videos = {video("n", "media/night.mov", 100)};
    l.cues[2].videos[0].replace = true;
    l.cues[2].videos[0].outputs = {2};
    l.cues[2].crossfade_in = 1;
    Played p(l);
    // Nothing is replaced at 0.5 s: the tracked layer below goes only when cue 5's crossfade of 1
    // s is through, which the second half second completes. Only "b" shares output 2 with the new
    // video.
    EXPECT_EQ(p.run("go; go; go; tick 0.5"), (Lines{"GO: cue 1.", "GO: cue 2.", "GO: cue 5."}));
    EXPECT_EQ(p.run("tick 0.5"), Lines{"cue 5: night.mov replaces 1 tracked layer under it."});
    EXPECT_EQ(layer_of(p.seq, "c1", "a")->state, LayerState::Playing);
    EXPECT_EQ(layer_of(p.seq, "c1", "b")->state, LayerState::EndedByGo);  // its own fade: none
    EXPECT_EQ(layer_of(p.seq, "c1", "b")->ended_by_go, 3);
    EXPECT_EQ(layer_of(p.seq, "c1", "s")->state, LayerState::Playing) << "videos replace videos";
    EXPECT_TRUE(p.run("tick 5").empty()) << "a layer replaces once";

    // With no outputs of its own it replaces every tracked video under it.
    l.cues[2].videos[0].outputs.clear();
    Played q(l);
    EXPECT_EQ(q.run("go; go; go; tick 1").back(), "cue 5: night.mov replaces 2 tracked layers under it.");
}

TEST(CueSequencerTick, AReplacingSoundWithoutOutputsReplacesNothing) {
    // Compiled sounds always play somewhere; a list made by hand shows the rule itself.
    auto specs = std::make_shared<std::vector<CueSpec>>(2);
    (*specs)[0].id = "c1";
    (*specs)[0].length = 100;
    (*specs)[0].sounds.resize(1);
    (*specs)[0].sounds[0].key = "s";
    // The key has to equal the sound's key, as that is how a layer end and its layer belong
    // together.
    LayerEndSpec tracked;
    tracked.key = "s";
    tracked.kind = end_until_stopped;
    tracked.outputs = {0, 1};
    (*specs)[0].layer_ends = {tracked};
    (*specs)[1].id = "c2";
    (*specs)[1].length = 100;
    LayerEndSpec replacing;
    replacing.key = "r";
    replacing.replace = true;
    (*specs)[1].layer_ends = {replacing};
    (*specs)[1].sounds.resize(1);
    (*specs)[1].sounds[0].key = "r";
    CueSequencer seq;
    seq.reset(specs);
    seq.go();
    seq.go();
    seq.tick(1);
    EXPECT_EQ(layer_of(seq, "c1", "s")->state, LayerState::Playing);
    // Indexes 0 and 2 are the bounds, so cue index 1 with its replacing layer is the one cue
    // looked at. With no outputs it overlaps nothing.
    EXPECT_FALSE(seq.replaced_between(0, 2, tracked));
    (*specs)[1].layer_ends[0].outputs = {1};
    // The sequencer holds the same vector as specs, so the edit above is seen without another
    // reset. Output 1 is now in the tracked layer's {0, 1}, which makes it a replacement.
    EXPECT_TRUE(seq.replaced_between(0, 2, tracked));
}

TEST(CueSequencerTick, AutoFollowAfterAPreWaitAndALength) {
    CueList l = numbered(3);
    at(l, "c1").prewait = 2;
    at(l, "c1").sounds[0].file_length = 3;
    at(l, "c1").follow = follow_auto_follow;
    Played p(l);
    p.run("go");
    // The wait of 2 s and the length of 3 s make 5 s, or ten ticks of 0.5. The first nine reach
    // 4.5 s and must stay silent; the tenth brings the follow.
    for (int k = 0; k < 9; ++k) EXPECT_TRUE(p.run("tick 0.5").empty()) << k;
    EXPECT_EQ(p.run("tick 0.5"), Lines{"Auto-follow: cue 2."});
}

TEST(CueSequencerTick, AutoContinueAfterAPreWait) {
    CueList l = numbered(3);
    at(l, "c1").prewait = 1;
    at(l, "c1").follow = follow_auto_continue;
    at(l, "c2").prewait = 1;
    Played p(l);
    EXPECT_EQ(p.run("go"), Lines{"GO: cue 1."});
    // Auto-continue counts from the start of the content, not from the GO, so cue 2 is started
    // only after cue 1's wait. It then begins its own wait, still under GO 1 and with no entry of
    // its own in the history.
    EXPECT_EQ(p.run("tick 1"), Lines{"Auto-continue: cue 2."});
    EXPECT_EQ(run_of(p.seq, "c2")->state, run_waiting);
    EXPECT_EQ(run_of(p.seq, "c2")->go_serial, 1);
    EXPECT_EQ(run_of(p.seq, "c2")->started_by, "c1");
    EXPECT_EQ(p.seq.go_history().size(), 1u);
}

TEST(CueSequencerTick, RunsKeptForUndoGoWhenTheirGoLeavesTheHistory) {
    CueList l = numbered(1);
    for (int k = 0; k < 70; ++k) l.cues.push_back(cue("x" + std::to_string(k), ""));
    Played p(l);
    p.run("go; go");  // cue 1's sound ended by GO 2, kept for undo
    ASSERT_EQ(p.seq.kept_for_undo().size(), 1u);
    // The added cues have no layers, so cue 1 is the one run kept. These 63 GOs bring the total to
    // 65, and the history then holds GOs 2 to 65; GO 2, which ended cue 1, is still there. The
    // next GO pushes it out and the kept run goes with it.
    for (int k = 0; k < 63; ++k) p.seq.go();
    EXPECT_EQ(p.seq.kept_for_undo().size(), 1u);
    p.seq.go();
    EXPECT_TRUE(p.seq.kept_for_undo().empty());
}

// ---- back, undo GO, jump -------------------------------------------------------------------

TEST(CueSequencerBack, BackMessages) {
    play_rows({
        {"back over a chain",
         [] {
             // Back from cue 3 goes to cue 1, the head of the chain, and not to cue 2, which
             // merely followed. Back is a GO in its own right, so it prints the jump and fade
             // lines as well.
             CueList l = numbered(4);
             at(l, "c1").follow = follow_auto_continue;
             return l;
         },
         "go; go; back",
         {"GO: cue 1.", "Auto-continue: cue 2.", "GO: cue 1, cue 2 fade out over 0.0 s (2 layers).",
          "GO: cue 3.", "Back: GO cue 1, the cue before cue 3.",
          "Jump to cue 1: brought in 0 tracked layers, ended 0.", "GO: cue 3 fades out over 0.0 s (1 layer).",
          "GO: cue 1.", "Auto-continue: cue 2."}},
        {"back at the first cue",
         [] { return numbered(2); },
         "go; back",
         {"GO: cue 1.", "Back: cue 1 is the first cue; nothing before it."}},
        {"undo GO brings back what it ended",
         [] {
             // Two sounds in cue 3 give the plural in both messages, and cue 4's crossfade gives
             // the 1.5 s.
             CueList l = numbered(4);
             at(l, "c3").sounds.push_back(sound("s3b", "b.wav", 10));
             at(l, "c4").crossfade_in = 1.5;
             return l;
         },
         "go c3; go; undo",
         {"Jump to cue 3: brought in 0 tracked layers, ended 0.", "GO: cue 3.",
          "GO: cue 3 fades out over 1.5 s (2 layers).", "GO: cue 4.",
          "Undo GO: cue 4 is standing by again; what it started was stopped; 2 layers it ended come back."}},
        {"undo GO of a GO that started and ended nothing",
         [] {
             // With no sounds, the GO of cue 1 neither starts nor ends a layer, and the undo line
             // leaves out both parts about them.
             CueList l = numbered(2);
             l.cues[0].sounds.clear();
             return l;
         },
         "go; undo", {"GO: cue 1.", "Undo GO: cue 1 is standing by again."}},
        {"undo GO without a history",
         [] { return numbered(3); },
         "stand c3; undo; undo; undo",
         {"Back: cue 2 is standing by.", "Back: cue 1 is standing by."}},
    });
}

TEST(CueSequencerBack, BackTwiceMovesBackTwoChains) {
    CueList l = numbered(5);
    at(l, "c2").follow = follow_auto_continue;
    Played p(l);
    // Back first repeats the chain of cue 2 and then cue 1. Each Back adds a history entry, so
    // three GOs and two Backs make 5; cue 3, started by auto-continue, adds none.
    p.run("go; go; go");  // c1, then c2 with c3, then c4
    p.run("back");
    EXPECT_EQ(p.seq.go_history().back().cue_id, "c2");
    p.run("back");
    EXPECT_EQ(p.seq.go_history().back().cue_id, "c1");
    EXPECT_EQ(p.seq.go_history().size(), 5u);
    EXPECT_EQ(p.seq.status().standing_by, "c2");
}

TEST(CueSequencerBack, UndoGoBringsLayersBackOverItsCrossfadeAndRepeatsInOrder) {
    CueList l = numbered(4);
    at(l, "c4").crossfade_in = 1.5;
    Played p(l);
    // Cue 3 is at 2 s when GO 4 ends it and at 2.5 s at the undo, so it comes back at 2.5 and
    // fades in over the 1.5 s crossfade of the GO being undone.
    p.run("go; go; go; tick 2; go; tick 0.5; undo");
    EXPECT_EQ(run_of(p.seq, "c4"), nullptr);
    const RunningLayer* back = layer_of(p.seq, "c3", "s3");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->state, LayerState::Playing);
    EXPECT_EQ(back->back_fade, 1.5);
    EXPECT_EQ(back->back_at, 2.5);
    EXPECT_EQ(back->generation, 1);
    // Names the GO serials that were undone, here the fourth GO.
    EXPECT_EQ(p.seq.take_undone(), std::vector<std::int32_t>{4});
    EXPECT_EQ(p.seq.status().standing_by, "c4");
    EXPECT_EQ(p.seq.status().next_in_order, "c4");
    EXPECT_EQ(p.run("go")[0], "GO: cue 3 fades out over 1.5 s (1 layer).") << "no jump";
}

// Undo GO of a GO that ended a cue makes that cue a running cue again: the repeated GO ends it
// as the first one did, and otherwise it ends by its own clock.
TEST(CueSequencerBack, AfterUndoGoTheCueItEndedRunsAgain) {
    CueList l = numbered(3);
    at(l, "c1").sounds.push_back(sound("bed", "bed.wav", 30));
    at(l, "c1").sounds[1].end = until_stopped();
    at(l, "c1").length_follows_files = false;
    at(l, "c1").duration = 10;
    at(l, "c2").crossfade_in = 2;
    Played p(l);
    // The repeated GO must fade exactly one layer: "s1" ends with its cue, while "bed" runs until
    // stopped and is left alone by both GOs.
    p.run("go; tick 1; go; undo");
    const RunningCue* c1 = run_of(p.seq, "c1");
    ASSERT_NE(c1, nullptr);
    EXPECT_FALSE(c1->stopping);
    EXPECT_EQ(layer_of(p.seq, "c1", "s1")->state, LayerState::Playing);
    EXPECT_EQ(p.run("go"), (Lines{"GO: cue 1 fades out over 2.0 s (1 layer).", "GO: cue 2."}));
    EXPECT_EQ(layer_of(p.seq, "c1", "s1")->state, LayerState::FadingOut);
    EXPECT_TRUE(run_of(p.seq, "c1")->stopping);

    // Without the repeated GO the cue ends by its own clock, its plain layer with it.
    Played q(l);
    // The fade of 2 s is already over at the undo, yet the layer still returns. Cue 1's clock ran
    // on meanwhile: 1 + 3 + 6 makes 10 s, its duration, so the last tick ends the cue and leaves
    // "bed" tracking.
    q.run("go; tick 1; go; tick 3; undo");
    EXPECT_EQ(q.run("tick 6"), Lines{"Done: cue 1; 1 layer tracking."});
    EXPECT_EQ(layer_of(q.seq, "c1", "s1")->state, LayerState::Done);
    EXPECT_EQ(layer_of(q.seq, "c1", "bed")->state, LayerState::Playing);
    // "bed" was all that kept the finished run in the list, so stopping it removes the run.
    q.run("stop layer c1 bed 0");
    EXPECT_EQ(run_of(q.seq, "c1"), nullptr);

    // A cue with nothing to fade (a timed cue) runs again too.
    CueList t = numbered(2);
    t.cues[0].sounds.clear();
    t.cues[0].length_follows_files = false;
    t.cues[0].duration = 10;
    Played r(t);
    r.run("go; go; undo");
    ASSERT_NE(run_of(r.seq, "c1"), nullptr);
    EXPECT_FALSE(run_of(r.seq, "c1")->stopping);
}

TEST(CueSequencerBack, ARunStoppingForItsOwnReasonsStaysSoAfterUndoGo) {
    CueList l = numbered(2);
    at(l, "c1").sounds[0].file_length = 2;
    at(l, "c1").sounds.push_back(sound("bed", "bed.wav", 30));
    at(l, "c1").sounds[1].end = until_stopped();
    at(l, "c1").sounds[1].file_length = 30;
    at(l, "c1").length_follows_files = false;
    at(l, "c1").duration = 2;
    at(l, "c2").sounds[0].replace = true;
    at(l, "c2").sounds[0].file_length = 30;
    Played p(l);
    // Cue 1 passes its 2 s duration and is stopping by its own clock before any GO touches it. GO
    // 2 then replaces "bed", and the undo has to restore that layer without turning the run back
    // into one that is not stopping.
    p.run("go; tick 2");
    ASSERT_TRUE(run_of(p.seq, "c1")->stopping);
    EXPECT_EQ(p.run("go"), (Lines{"GO: cue 2.", "cue 2: c2.wav replaces 1 tracked layer under it."}));
    p.run("undo");
    ASSERT_NE(run_of(p.seq, "c1"), nullptr);
    EXPECT_TRUE(run_of(p.seq, "c1")->stopping);
    EXPECT_EQ(layer_of(p.seq, "c1", "bed")->state, LayerState::Playing);
}

// A layer whose time in its cue ran out while a GO had it ended comes back with undo GO, as
// every layer that GO ended does, and is over at the next settle: that of a tick, or that of
// the next GO, which undoing that GO does not take back (the GO did not end it).
TEST(CueSequencerBack, ALayerThatRanOutWhileEndedIsOverAtTheNextSettle) {
    CueList l = numbered(3);
    at(l, "c2").sounds.push_back(sound("bed", "bed.wav", 3));
    at(l, "c2").sounds[1].end = until_stopped();
    at(l, "c2").length_follows_files = false;
    at(l, "c2").duration = 20;
    auto played = [&] {
        auto p = std::make_unique<Played>(l);
        // With this off, the GO leaves the plain sound of cue 2 playing. The jump's ending of
        // "bed" is then the one thing the undo has to reverse, which is why exactly 1 layer comes
        // back.
        p->seq.go_ends_previous = false;
        EXPECT_EQ(p->run("go c2; tick 1; go c1; tick 3"),
                  (Lines{"Jump to cue 2: brought in 0 tracked layers, ended 0.", "GO: cue 2.",
                         "Jump to cue 1: brought in 0 tracked layers, ended 1.", "GO: cue 1."}));
        EXPECT_EQ(layer_of(p->seq, "c2", "bed")->state, LayerState::EndedByGo);
        EXPECT_EQ(p->run("undo"), Lines{"Undo GO: cue 1 is standing by again; what it started was "
                                        "stopped; 1 layer it ended come back."});
        EXPECT_EQ(layer_of(p->seq, "c2", "bed")->state, LayerState::Playing);
        // "bed" lasts 3 s, but the run's clock went on after the jump and stands at 1 + 3 = 4. The
        // layer is thus already past its end when it returns.
        EXPECT_DOUBLE_EQ(layer_of(p->seq, "c2", "bed")->back_at, 4.0);
        return p;
    };

    auto ticked = played();
    EXPECT_EQ(ticked->run("tick 0.01"), Lines{});
    EXPECT_EQ(layer_of(ticked->seq, "c2", "bed")->state, LayerState::Done);

    auto again = played();
    EXPECT_EQ(again->run("go; undo"),
              (Lines{"GO: cue 1.", "Undo GO: cue 1 is standing by again; what it started was stopped."}));
    const RunningLayer* bed = layer_of(again->seq, "c2", "bed");
    ASSERT_NE(bed, nullptr);
    EXPECT_EQ(bed->state, LayerState::Done);
    // Zero means that no GO ended it. If the settle inside the GO had marked it with that GO, the
    // undo would have brought it back once more.
    EXPECT_EQ(bed->ended_by_go, 0);
    ASSERT_NE(run_of(again->seq, "c2"), nullptr);
    EXPECT_FALSE(run_of(again->seq, "c2")->stopping);
    EXPECT_EQ(again->seq.status().standing_by, "c1");
}

TEST(CueSequencerBack, ATrackedMoviesSoundPlaysOnWithItsPicture) {
    CueList l = numbered(3);
    Video v = video("v", "clip.mov", 100);
    // The video helper sets no audio channels, so the movie needs them here to have a sound part
    // at all.
    v.audio_channels = 2;
    at(l, "c1").sounds.clear();
    at(l, "c1").videos = {v};
    at(l, "c1").videos[0].end = until_stopped();
    at(l, "c2").sounds.clear();
    at(l, "c2").videos = {v};
    at(l, "c2").videos[0].id = "w";
    Played p(l);
    EXPECT_EQ(p.run("go; go; go"),
              (Lines{"GO: cue 1.", "GO: cue 2.", "GO: cue 2 fades out over 0.0 s (1 layer).", "GO: cue 3."}));
    const RunningCue* c1 = run_of(p.seq, "c1");
    ASSERT_NE(c1, nullptr);
    // The movie's sound has no layer record of its own. Its key "v/sound" leads to the record of
    // the picture "v", so the two share one state, while the plain find_layer finds nothing. The
    // fade line of cue 2 likewise counts picture and sound as 1 layer.
    EXPECT_EQ(c1->find_layer_or_video("v/sound")->state, LayerState::Playing);
    EXPECT_EQ(c1->find_layer("v/sound"), nullptr);
}

TEST(CueSequencerJump, JumpMessages) {
    auto finale = [] {
        // Going from cue 1 to cue 7 passes cue 3, where cue 1's sound is to end, so that one is
        // ended. The two looping layers of cue 2 would still be playing in a straight run and are
        // brought in; cue 2's plain sound ends with its cue and is not.
        CueList l = numbered(7);
        at(l, "c7").name = "Finale";
        at(l, "c1").sounds[0].end = ends_at("c3");
        for (const char* key : {"a", "b"}) {
            at(l, "c2").sounds.push_back(sound(key, std::string(key) + ".wav", 100));
            at(l, "c2").sounds.back().end = until_stopped();
            at(l, "c2").sounds.back().loop = true;
        }
        return l;
    };
    play_rows({
        {"bringing in and ending", finale, "go; go c7",
         {"GO: cue 1.", "Jump to cue 7 (Finale): brought in 2 tracked layers, ended 1.", "GO: cue 7 (Finale)."}},
        {"a jump with nothing to bring", [] { return numbered(3); }, "go c2",
         {"Jump to cue 2: brought in 0 tracked layers, ended 0.", "GO: cue 2."}},
    });
    Played p(finale());
    // Switching this off stops layers from being brought in, but a layer whose end cue has been
    // passed is still ended.
    p.seq.jump_tracking = false;
    EXPECT_EQ(p.run("go; go c7")[1],
              "Jump to cue 7 (Finale) (jumps don't bring the tracked state): brought in 0 tracked "
              "layers, ended 1.");
}

CueList jump_list() {
    CueList l = numbered(8, 4);
    Sound& bed = at(l, "c3").sounds[0];
    bed.id = "bed";
    bed.end = until_stopped();
    // The file is only 4 s long, so without the loop the layer would have run out before cue 8 and
    // there would be nothing to bring in.
    bed.loop = true;
    bed.routes = {SoundRoute{0, 4, 0}};
    return l;
}

TEST(CueSequencerJump, AJumpBringsInTheTrackedLayersOfAStraightRun) {
    Played p(jump_list());
    p.run("go c2; go c8");
    const RunningCue* c3 = run_of(p.seq, "c3");
    ASSERT_NE(c3, nullptr);
    EXPECT_TRUE(c3->stopping);
    EXPECT_EQ(c3->started_by, "c8");
    EXPECT_EQ(c3->go_serial, 2);
    // Cues 3 to 7 take 4 s each, so a straight run would reach cue 8 when cue 3 is 20 s in. The
    // run is made with that clock and already stopping, since its own 4 s are long over; only the
    // tracked layer plays.
    EXPECT_EQ(c3->elapsed, (*p.seq.cues())[7].start - (*p.seq.cues())[2].content_start);
    EXPECT_EQ(c3->elapsed, 20);
    const RunningLayer* bed = c3->find_layer("bed");
    EXPECT_EQ(bed->state, LayerState::Playing);
    EXPECT_EQ(bed->brought_by_go, 2);

    // Undoing the jump sends it away again.
    p.run("undo");
    EXPECT_EQ(run_of(p.seq, "c3"), nullptr);

    // A replacing sound on the same output between them keeps it out.
    CueList l = jump_list();
    // The sound must match the bed's route for this: a replacing sound on other outputs would not
    // keep the bed out.
    at(l, "c5").sounds[0].replace = true;
    at(l, "c5").sounds[0].routes = {SoundRoute{0, 4, 0}};
    Played q(l);
    EXPECT_EQ(q.run("go c2; go c8")[2], "Jump to cue 8: brought in 0 tracked layers, ended 0.");
    EXPECT_EQ(run_of(q.seq, "c3"), nullptr);
}

TEST(CueSequencerJump, JumpingBackEndsLaterCuesTrackedLayers) {
    CueList l = numbered(8);
    at(l, "c5").sounds[0].end = until_stopped();
    at(l, "c5").sounds.push_back(sound("typed", "t.wav", 100));
    at(l, "c5").sounds[1].end = until_stopped();
    at(l, "c5").sounds[1].fade_out = 3;
    at(l, "c5").sounds[1].fade_keys.out_typed = true;
    at(l, "c2").crossfade_in = 1.25;
    Played p(l);
    // Cue 5 comes after cue 2, so its tracked layers would not be playing in a straight run to cue
    // 2. They fade over cue 2's 1.25 s crossfade, except the one with a typed fade-out, which
    // keeps its 3 s.
    p.run("go c5; go c8; go c2");
    EXPECT_EQ(layer_of(p.seq, "c5", "s5")->fade_time, 1.25);
    EXPECT_EQ(layer_of(p.seq, "c5", "typed")->fade_time, 3);
    EXPECT_EQ(layer_of(p.seq, "c5", "s5")->ended_by_go, 3);

    // Without the tracked state only layers whose end cue lies before the target end.
    Played q(l);
    q.seq.jump_tracking = false;
    q.run("go c5; go c8; go c2");
    EXPECT_EQ(layer_of(q.seq, "c5", "s5")->state, LayerState::Playing);
}

TEST(CueSequencerJump, ALayerEndingAtTheTargetComesInOnlyWhenItEndsLaterInIt) {
    // An end 0 s into cue 8 would be over as the jump lands, so bringing the layer in would serve
    // nothing; an end 2 s in leaves 2 s to play. The variable is not called "at" because that
    // would hide the helper of that name.
    for (double at_seconds : {0.0, 2.0}) {
        CueList l = numbered(8, 100);
        at(l, "c3").sounds[0].end = ends_at("c8", at_seconds);
        at(l, "c3").sounds[0].loop = true;
        Played p(l);
        p.run("go c8");
        EXPECT_EQ(run_of(p.seq, "c3") != nullptr, at_seconds > 0) << at_seconds;
    }
}

// ---- stop, pause, devamp, new lists --------------------------------------------------------

TEST(CueSequencerStop, StopMessages) {
    // One list covers the three kinds of run that a stop meets: cue 1 is stopping with "bed" still
    // tracked, cue 2 is running and cue 3 is in its 5 s wait. Stop all counts all 3. The tick of 6
    // s in the other rows takes cue 3 past its wait before it is stopped.
    auto storm = [] {
        CueList l = numbered(4);
        at(l, "c1").sounds.push_back(sound("bed", "bed.wav", 100));
        at(l, "c1").sounds[1].end = until_stopped();
        at(l, "c1").sounds[1].loop = true;
        at(l, "c2").follow = follow_auto_continue;
        at(l, "c3").prewait = 5;
        at(l, "c3").name = "Storm";
        at(l, "c3").sounds[0].file = "sfx/thunder.wav";
        return l;
    };
    play_rows({
        {"stop all with a waiting and a stopping run", storm, "go; go; stop all; go",
         {"GO: cue 1.", "GO: cue 1 fades out over 0.0 s (1 layer).", "GO: cue 2.", "Auto-continue: cue 3 (Storm).",
          "Stop all: 3 cue(s) stopped.", "GO: cue 4."}},
        {"stop all with nothing running", storm, "stop all", {}},
        {"stop one cue", storm, "go c3; tick 6; stop c3; stop c3",
         {"Jump to cue 3 (Storm): brought in 1 tracked layer, ended 0.", "GO: cue 3 (Storm).", "Stopped cue 3 (Storm)."}},
        {"stop one layer", storm, "go c3; tick 6; stop layer c3 s3 1; stop layer c3 s3 1; stop layer c3 nothing 1",
         {"Jump to cue 3 (Storm): brought in 1 tracked layer, ended 0.", "GO: cue 3 (Storm).",
          "cue 3 (Storm): thunder.wav is stopped."}},
    });
}

TEST(CueSequencerStop, StoppingACueOnlyKeptForUndoSaysNothing) {
    Played p(numbered(3));
    p.run("go; go");
    ASSERT_EQ(p.seq.kept_for_undo().size(), 1u);
    EXPECT_FALSE(p.seq.stop_cue("c1"));
    EXPECT_TRUE(p.seq.take_messages().empty());
    // The call returns false because nothing was running, yet it has an effect: the kept run is
    // dropped, so undo GO can no longer bring that cue back.
    EXPECT_TRUE(p.seq.kept_for_undo().empty());
}

TEST(CueSequencerStop, StopLayerFadesOneLayerOfTheRun) {
    Played p(numbered(2));
    p.run("go; tick 1");
    // The last argument is stored as ended_by_go, which lets a caller tie the stop to a GO serial.
    // fade_start is 1 because it is on the run's own clock.
    EXPECT_TRUE(p.seq.stop_layer("c1", "s1", 2, 7));
    const RunningLayer* s = layer_of(p.seq, "c1", "s1");
    EXPECT_EQ(s->state, LayerState::FadingOut);
    EXPECT_EQ(s->fade_start, 1);
    EXPECT_EQ(s->fade_time, 2);
    EXPECT_EQ(s->ended_by_go, 7);
    EXPECT_FALSE(p.seq.stop_layer("c2", "s2", 2, 0)) << "not running";
    EXPECT_FALSE(p.seq.stop_layer("c1", "s1", 2, 0)) << "already fading";
}

TEST(CueSequencerStop, AGoAfterPauseRunsTheNewCueAndEndsThePausedOnes) {
    // The crossfade of 2 s matters here: with none, cue 1 would be ended at once and there would
    // be no paused fade to look at.
    Played p(numbered(3), 2.0);
    p.run("go; tick 1; pause; go");
    EXPECT_FALSE(run_of(p.seq, "c2")->paused);
    EXPECT_TRUE(run_of(p.seq, "c1")->paused);
    EXPECT_TRUE(run_of(p.seq, "c1")->stopping);
    EXPECT_TRUE(p.seq.status().paused);
    // 5 s would be enough for the fade of 2 s, but a paused run's clock does not move, so cue 1
    // stays in the list with its fade not advanced.
    p.run("tick 5");
    EXPECT_EQ(run_of(p.seq, "c1")->elapsed, 1) << "its clock stands still until resume";
}

TEST(CueSequencerStop, DevampChoosesTheLatestOrTheNamedVampingCue) {
    CueList l = numbered(3);
    for (const char* id : {"c1", "c2"}) at(l, id).sounds[0].vamps = {Vamp{1, 2, 0, 0}};
    Played p(l);
    // Both cues have to run together, otherwise the second GO would end cue 1 and leave no choice
    // of vamping cue.
    p.seq.go_ends_previous = false;
    p.run("go; go");
    EXPECT_EQ(p.seq.vamping_cue(""), "c2");
    EXPECT_EQ(p.seq.vamping_cue("c1"), "c1");
    EXPECT_EQ(p.run("devamp"), Lines{"Devamp: cue 2."});
    // Only the first of the three commands finds a cue that is still vamping; the others say
    // nothing.
    EXPECT_EQ(p.run("devamp c1; devamp c1; devamp"), Lines{"Devamp: cue 1."});
    EXPECT_TRUE(run_of(p.seq, "c1")->devamped);

    // The engine sets the devamped run's end once its play-out is known.
    const RunningCue* c2 = run_of(p.seq, "c2");
    EXPECT_TRUE(c2->end_pending);
    // The serial has to be that of the current run, so an end worked out for one run cannot land
    // on a later run of the same cue. The end is accepted once: after it is set, nothing is
    // pending and a second call is refused.
    EXPECT_FALSE(p.seq.set_devamped_end("c2", c2->run_serial + 1, 4));
    EXPECT_TRUE(p.seq.set_devamped_end("c2", c2->run_serial, 4));
    EXPECT_FALSE(p.seq.set_devamped_end("c2", c2->run_serial, 4));
    p.run("tick 4");
    EXPECT_EQ(run_of(p.seq, "c2"), nullptr);
}

TEST(CueSequencerNewList, RunsAreCarriedOverByCueId) {
    Played p(numbered(4));
    p.run("go; go");
    const std::int32_t serial = run_of(p.seq, "c2")->run_serial;
    at(p.list, "c2").name = "Storm";
    at(p.list, "c2").number = "2.5";
    p.recompile();
    EXPECT_EQ(run_of(p.seq, "c2")->run_serial, serial);
    // The message has the new number and name although the run is older than the edit, because
    // labels are taken from the current specs.
    EXPECT_EQ(p.run("stop c2"), Lines{"Stopped cue 2.5 (Storm)."});
}

TEST(CueSequencerNewList, EachRunTellsTheListItStartedFrom) {
    Played p(numbered(4));
    p.seq.go_ends_previous = false;
    EXPECT_EQ(p.seq.status().list_serial, 0u);
    p.seq.set_cues(compile(p.list), 7);
    p.run("go");
    p.seq.set_cues(compile(p.list), 8);
    p.run("go");
    EXPECT_EQ(p.seq.status().list_serial, 8u);
    EXPECT_EQ(run_of(p.seq, "c1")->list_serial, 7u) << "carried over, it keeps the list it started from";
    EXPECT_EQ(run_of(p.seq, "c2")->list_serial, 8u);
    p.run("go c1");
    EXPECT_EQ(run_of(p.seq, "c1")->list_serial, 8u) << "started afresh";
    p.seq.reset(compile(p.list), 9);
    EXPECT_EQ(p.seq.status().list_serial, 9u);
    p.run("go");
    EXPECT_EQ(run_of(p.seq, "c1")->list_serial, 9u);
}

TEST(CueSequencerNewList, TheStandByStaysOnItsCue) {
    // An edit above the standing-by cue does not move the stand-by to another cue.
    Played p(numbered(9));
    p.run("go c4; go; stand c5");
    // The new cue shifts cue 5 down by one place, so a stand-by held as a bare position would now
    // be on cue 4.
    insert_new_cue(p.list, 1, "Added");
    p.recompile();
    EXPECT_EQ(p.seq.status().standing_by, "c5");
    EXPECT_EQ(p.run("go").back(), "GO: cue 5.");

    // Deleting the standing-by cue: the cue that moves into its place stands by.
    Played q(numbered(9));
    q.run("stand c5");
    remove_cues(q.list, CueIds{"c5"}, nullptr);
    q.recompile();
    EXPECT_EQ(q.seq.status().standing_by, "c6");

    // Deleting the last cue while it stands by: the first cue stands by.
    Played r(numbered(3));
    r.run("stand c3");
    remove_cues(r.list, CueIds{"c3"}, nullptr);
    r.recompile();
    EXPECT_EQ(r.seq.status().standing_by, "c1");

    // At the end of the list nothing comes to stand by.
    Played s(numbered(2));
    s.run("go; go");
    // With both ids changed, no run or history entry finds its cue again and all are dropped. The
    // position past the end remains, so undo GO steps back from there to the last cue, which is
    // still numbered 2.
    s.list.cues[0].id = "a";
    s.list.cues[1].id = "b";
    s.recompile();
    EXPECT_TRUE(s.seq.status().standing_by.empty());
    EXPECT_TRUE(s.seq.go_history().empty());
    EXPECT_TRUE(s.seq.status().running.empty());
    EXPECT_EQ(s.run("undo"), Lines{"Back: cue 2 is standing by."});
}

// The list as the edit history changes it: "del" and the ids, "rename" and an id, and "undo-edit"
// and "redo-edit" of those steps; any other step is a sequencer script.
struct Edited : Played {
    std::vector<CueList> undos, redos;
    using Played::Played;
    void step(const std::string& what) {
        std::istringstream in(what);
        std::string verb, id;
        in >> verb;
        if (verb == "del") {
            CueIds ids;
            while (in >> id) ids.insert(id);
            // Each edit saves the whole list before it changes, and clears the redo steps, as
            // these belonged to the list that the edit replaces.
            undos.push_back(list);
            redos.clear();
            remove_cues(list, ids, nullptr);
        } else if (verb == "rename") {
            in >> id;
            undos.push_back(list);
            redos.clear();
            at(list, id.c_str()).name = "Renamed";
        } else if (verb == "undo-edit" || verb == "redo-edit") {
            // Undo and redo are the same move with the stacks swapped: the current list goes onto
            // one and the last list saved on the other takes its place.
            std::vector<CueList>& from = verb == "undo-edit" ? undos : redos;
            std::vector<CueList>& to = verb == "undo-edit" ? redos : undos;
            ASSERT_FALSE(from.empty()) << what;
            to.push_back(std::exchange(list, from.back()));
            from.pop_back();
        } else {
            // A script leaves the list as it was, so it returns before recompile(). A needless
            // set_cues here would mix a list change into the steps that are meant to have none.
            run(what);
            return;
        }
        recompile();
    }
};

// Cue 1 was GO'd and stopped, cue 2 stands by. The cue that stood by when an edit took it out
// of the list stands by again when an undo brings it back, unless a GO, Back, undo GO or stand
// by moved the stand-by since; the GO after it is no jump.
TEST(CueSequencerNewList, AnUndoneDeleteGivesTheStandByBack) {
    struct Step {
        const char* step;
        const char* standing_by;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        Lines next_go;  // what the next GO says
    };
    const Lines go_2{"GO: cue 2."};
    // In the first case, deleting cue 2 moves the stand-by to cue 3 and the undo gives it back to
    // cue 2. The later rows let a GO, stand by, Back or undo GO choose cue 3 or 4 again while it
    // already stands by: the choice itself counts, even when the stand-by does not visibly move. A
    // GO on an empty list chooses nothing, so the stand-by still returns.
    const std::vector<Case> cases = {
        {"delete, undo, redo, undo",
         {{"del c2", "c3"}, {"undo-edit", "c2"}, {"redo-edit", "c3"}, {"undo-edit", "c2"}},
         go_2},
        {"two cues deleted",
         {{"del c2 c4", "c3"}, {"undo-edit", "c2"}, {"redo-edit", "c3"}, {"undo-edit", "c2"}},
         go_2},
        {"two deletes of the standing-by cue, undone in turn",
         {{"del c2", "c3"}, {"del c3", "c4"}, {"undo-edit", "c3"}, {"undo-edit", "c2"}},
         go_2},
        {"another edit and its undo between",
         {{"del c2", "c3"}, {"rename c5", "c3"}, {"undo-edit", "c3"}, {"undo-edit", "c2"}},
         go_2},
        {"a stop between", {{"del c2", "c3"}, {"stop all", "c3"}, {"undo-edit", "c2"}}, go_2},
        {"every cue deleted, and a GO that found none",
         {{"del c1 c2 c3 c4 c5", ""}, {"go", ""}, {"undo-edit", "c2"}},
         go_2},
        {"the last cue, whose delete stood the first cue by: a jump as before",
         {{"stand c5", "c5"}, {"del c5", "c1"}, {"undo-edit", "c5"}},
         {"Jump to cue 5: brought in 0 tracked layers, ended 0.", "GO: cue 5."}},
        {"a GO since",
         {{"del c2", "c3"}, {"go", "c4"}, {"undo-edit", "c4"}},
         {"GO: cue 3 fades out over 0.0 s (1 layer).", "GO: cue 4."}},
        {"a stand by since",
         {{"del c2", "c3"}, {"stand c5", "c5"}, {"undo-edit", "c5"}},
         {"Jump to cue 5: brought in 0 tracked layers, ended 0.", "GO: cue 5."}},
        {"a stand by of the cue it had moved to",
         {{"del c2", "c3"}, {"stand c3", "c3"}, {"undo-edit", "c3"}},
         {"GO: cue 3."}},
        {"a GO since that stood the same cue by",
         {{"del c2", "c3"}, {"go c1", "c3"}, {"stop all", "c3"}, {"undo-edit", "c3"}},
         {"GO: cue 3."}},
        {"a Back since that stood the same cue by",
         {{"go c2", "c3"}, {"go c3", "c4"}, {"stand c2", "c2"}, {"del c2", "c3"}, {"back", "c3"},
          {"stop all", "c3"}, {"undo-edit", "c3"}},
         {"GO: cue 3."}},
        {"an undo GO since that stood the same cue by",
         {{"go c4", "c5"}, {"stand c3", "c3"}, {"del c3", "c4"}, {"undo", "c4"}, {"undo-edit", "c4"}},
         {"GO: cue 4."}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Edited p(numbered(5));
        // The stop leaves no run to fade, so the next GO prints its own line alone and any jump
        // line stands out.
        p.run("go; stop all");
        ASSERT_EQ(p.seq.status().standing_by, "c2");
        for (const Step& s : k.steps) {
            p.step(s.step);
            EXPECT_EQ(p.seq.status().standing_by, s.standing_by) << "after " << s.step;
        }
        EXPECT_EQ(p.run("go"), k.next_go);
    }
}

TEST(CueSequencerNewList, AnEmptyListEndsEverything) {
    Played p(numbered(3));
    p.run("go; go");
    // A null list is taken as an empty one, so runs, kept runs, history and stand-by all have to
    // go with it.
    p.seq.set_cues(nullptr);
    EXPECT_TRUE(p.seq.status().running.empty());
    EXPECT_TRUE(p.seq.kept_for_undo().empty());
    EXPECT_TRUE(p.seq.status().standing_by.empty());
    EXPECT_TRUE(p.seq.go_history().empty());
    EXPECT_EQ(p.run("go"), Lines{"GO: there are no cues."});
}

TEST(CueSequencerNewList, TrackingEditsChangeTheRecordsOfARunningCue) {
    CueList l = numbered(3);
    at(l, "c1").sounds[0].end = until_stopped();
    at(l, "c1").sounds.push_back(sound("plain", "p.wav", 10));
    Played p(l);
    p.run("go");
    ASSERT_NE(layer_of(p.seq, "c1", "s1"), nullptr);
    // A default LayerEnd ends with its cue. Such a layer has no record while its cue simply runs,
    // so layer_of returns null for it; the edit must remove the record of "s1" and create one for
    // "plain", which is already playing.
    at(p.list, "c1").sounds[0].end = LayerEnd{};
    at(p.list, "c1").sounds[1].end = until_stopped();
    p.recompile();
    EXPECT_EQ(layer_of(p.seq, "c1", "s1"), nullptr) << "now ends with its cue";
    ASSERT_NE(layer_of(p.seq, "c1", "plain"), nullptr);
    EXPECT_EQ(layer_of(p.seq, "c1", "plain")->state, LayerState::Playing);
}

TEST(CueSequencerNewList, EditsKeepADevampedCuesEnd) {
    CueList l = numbered(2);
    at(l, "c1").sounds[0].vamps = {Vamp{1, 2, 0, 0}};
    Played p(l);
    p.run("go; devamp");
    // The edit arrives between the devamp and the answer about its end, and must not put the cue
    // back on the length compiled from its list.
    p.recompile();
    EXPECT_TRUE(run_of(p.seq, "c1")->end_pending) << "still waiting for its play-out end";
    p.seq.set_devamped_end("c1", run_of(p.seq, "c1")->run_serial, 12);
    at(p.list, "c1").name = "Edited";
    p.recompile();
    // The 12 s set for the devamped run outlive the recompile, though the sound in the list has 10
    // s.
    EXPECT_EQ(run_of(p.seq, "c1")->end_time, 12);
    EXPECT_FALSE(run_of(p.seq, "c1")->end_pending);
}

TEST(CueSequencerNewList, ResetStartsOverButSerialsGoOn) {
    Played p(numbered(3));
    p.run("go; go");
    // This is the serial the next GO will get, 3 after two GOs. Reset clears the history but not
    // the counter, so a serial from before the reset cannot be mistaken for a new GO.
    const std::int32_t go_serial = p.seq.next_go_serial();
    p.seq.reset(compile(numbered(2)));
    EXPECT_TRUE(p.seq.status().running.empty());
    EXPECT_TRUE(p.seq.go_history().empty());
    EXPECT_EQ(p.seq.status().standing_by, "c1");
    EXPECT_EQ(p.seq.status().next_in_order, "c1");
    EXPECT_FALSE(p.seq.status().can_back);
    p.run("go");
    EXPECT_EQ(p.seq.go_history().back().go_serial, go_serial);
}

TEST(CueSequencer, LabelsOfCuesAndLayers) {
    CueList l = numbered(2);
    at(l, "c2").name = "Storm";
    at(l, "c2").sounds[0].file = "sfx\\win\\thunder.wav";
    Played p(l);
    // The argument is an index from 0, so 1 is cue 2. An index outside the list, on either side,
    // gives a placeholder label instead of reading past the specs.
    EXPECT_EQ(p.seq.cue_label(1), "cue 2 (Storm)");
    EXPECT_EQ(p.seq.cue_label(2), "cue ?");
    EXPECT_EQ(p.seq.cue_label(-1), "cue ?");
    const CueSpec& spec = (*p.seq.cues())[1];
    // Only the last part of the path is shown, with backslashes counted as separators too. A key
    // the cue does not have still yields a usable text.
    EXPECT_EQ(CueSequencer::layer_label(spec, "s2"), "thunder.wav");
    EXPECT_EQ(CueSequencer::layer_label(spec, "missing"), "a layer");
    EXPECT_EQ(p.seq.index_of(""), -1);
    EXPECT_EQ(p.seq.index_of("c2"), 1);
}

}  // namespace
}  // namespace vh
