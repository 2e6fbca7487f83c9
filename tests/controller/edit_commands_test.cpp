// The operator's edit commands: show settings and the cue list, each one labelled undo step,
// with the selection the command leaves and the warning lines about links it had to change.
#include "controller_rig.h"

#include "app/log.h"
#include "engine/cue_spec.h"
#include "show/clipboard.h"
#include "show/show_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vh::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The main list's numbers, in order.
std::vector<std::string> cmd_numbers(const ShowController& c) {
    std::vector<std::string> out;
    for (const Cue& cue : c.history.show().main_list().cues) out.push_back(cue.number);
    return out;
}

// Used where the numbers say nothing. The rig names a cue "Cue " followed by the number it was
// given.
std::vector<std::string> cmd_names(const ShowController& c) {
    std::vector<std::string> out;
    for (const Cue& cue : c.history.show().main_list().cues) out.push_back(cue.name);
    return out;
}

// An unknown id gives the index -1, which becomes a huge number, so at() throws. The reference
// points into the current show; the tests look the cue up again after each edit and do not hold on
// to it.
const Cue& cmd_cue(const ShowController& c, const std::string& id) {
    const CueList& list = c.history.show().main_list();
    return list.cues.at(static_cast<std::size_t>(list.index_of(id)));
}

// Cues numbered as given; returns their ids.
std::vector<std::string> cmd_cues(ControllerRig& rig, std::initializer_list<const char*> numbers) {
    // The ids come back in list order, so ids[0] is the first cue. Tests keep using them after a
    // move, a delete or a renumbering, when positions and numbers no longer fit.
    std::vector<std::string> ids;
    for (const char* n : numbers) ids.push_back(rig.add_cue(n));
    return ids;
}

// A sound on the cue `owner` that ends at `end_cue`.
void cmd_sound_ending_at(ControllerRig& rig, const std::string& owner, const std::string& end_cue) {
    // The change goes through the history, so it is an undo step of its own and undo counts have
    // to allow for it. The owner must be in the list, as the index is not checked here.
    rig.c().history.apply("Add sound", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        Sound& sound = list.cues[static_cast<std::size_t>(list.index_of(owner))].sounds.emplace_back();
        sound.id = new_id();
        sound.file = "music.wav";
        // Both parts are needed: the kind says that the layer ends at another cue, and the id says
        // which one.
        sound.end.kind = end_at_cue;
        sound.end.cue = end_cue;
    });
}

// ----------------------------------------------------------------------------------------------
// Show settings

TEST(ShowSettings, EachCommandRecordsItsLabelOnlyWhenTheValueChanges) {
    struct Case {
        const char* what;
        std::function<void(ShowController&)> call;
        const char* label;  // empty: no step
    };
    // The rows run in order on one show, and each starts from the value the row before left. The
    // crossfade pair depends on it: 900 is limited to 600 and recorded, then 601 is limited to 600
    // as well and is no change. The rate 120/2 equals the 60/1 already set, so it records nothing.
    const std::vector<Case> cases = {
        {"same rate as a ratio", [](ShowController& c) { c.set_frame_rate({120, 2}); }, ""},
        {"new rate", [](ShowController& c) { c.set_frame_rate({60000, 1001}); }, "Frame rate"},
        {"same device", [](ShowController& c) { c.set_audio_device(""); }, ""},
        {"new device", [](ShowController& c) { c.set_audio_device("hw:1"); }, "Sound device"},
        {"same buffer", [](ShowController& c) { c.set_audio_buffer(10.0); }, ""},
        {"buffer not offered", [](ShowController& c) { c.set_audio_buffer(7.0); }, "Sound buffer"},
        {"same fade out all", [](ShowController& c) { c.set_fade_out_all(3.0); }, ""},
        {"new fade out all", [](ShowController& c) { c.set_fade_out_all(0.0); }, "Fade out all time"},
        {"crossfade above the limit", [](ShowController& c) { c.set_show_crossfade(900); }, "Crossfade time"},
        {"crossfade limited to the same", [](ShowController& c) { c.set_show_crossfade(601); }, ""},
        {"GO flag off", [](ShowController& c) { c.set_go_ends_previous(false); }, "GO leaves the previous cue running"},
        {"GO flag same", [](ShowController& c) { c.set_go_ends_previous(false); }, ""},
        {"GO flag on", [](ShowController& c) { c.set_go_ends_previous(true); }, "GO ends the previous cue"},
        {"jump off", [](ShowController& c) { c.set_jump_tracking(false); }, "Jumps start only their cue"},
        {"jump on", [](ShowController& c) { c.set_jump_tracking(true); }, "Jumps bring the tracked state"},
        {"pause on", [](ShowController& c) { c.set_pause_keeps_fading(true); }, "Fades keep going while paused"},
        {"pause off", [](ShowController& c) { c.set_pause_keeps_fading(false); }, "Fades freeze while paused"},
        {"pause same", [](ShowController& c) { c.set_pause_keeps_fading(false); }, ""},
    };
    ControllerRig rig;
    ShowController& c = rig.c();
    for (const Case& k : cases) {
        const std::uint64_t revision = c.history.revision();
        k.call(c);
        // The label is a plain C string, so its first character tells whether it is empty, which
        // stands for a call that must record nothing.
        if (*k.label) {
            EXPECT_NE(c.history.revision(), revision) << k.what;
            EXPECT_EQ(c.history.undo_label(), k.label) << k.what;
        } else {
            EXPECT_EQ(c.history.revision(), revision) << k.what;
        }
    }
    // The end values show what was really stored: the buffer of 7 is kept although it is not one
    // of the offered sizes, and the crossfade is the limit, not the 900 asked for.
    const Show& show = c.history.show();
    EXPECT_EQ(show.frame_rate, (FrameRate{60000, 1001}));
    EXPECT_EQ(show.audio_device, "hw:1");
    EXPECT_EQ(show.audio_buffer_ms, 7.0);
    EXPECT_EQ(show.fade_out_all, 0.0);
    EXPECT_EQ(show.crossfade, 600.0);
}

TEST(ShowSettings, ACrossfadeBelowZeroIsStoredAsZeroOnce) {
    ControllerRig rig;
    ShowController& c = rig.c();
    c.set_show_crossfade(-5);
    EXPECT_EQ(c.history.show().crossfade, 0.0);
    const std::uint64_t revision = c.history.revision();
    // The value is limited before it is compared: -1 becomes 0, equals the stored 0 and records
    // nothing. Comparing first would add an undo step with no effect.
    c.set_show_crossfade(-1);
    EXPECT_EQ(c.history.revision(), revision) << "already 0";
}

TEST(ShowSettings, ValuesThatAreNotUsableAreRefusedWithOneWarningAndNoStep) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(ShowController&)> call;
        const char* warning;
    };
    // Two kinds of refusal are told apart: infinity is reported like NaN, and a finite negative
    // value has its own text. A negative crossfade is missing on purpose from these rows, because
    // it is stored as 0 and not refused.
    const std::vector<Case> cases = {
        {"NaN buffer", [&](ShowController& c) { c.set_audio_buffer(nan); }, "Sound buffer not changed: the value is not a number."},
        {"negative buffer", [](ShowController& c) { c.set_audio_buffer(-1); }, "Sound buffer not changed: it cannot be below 0."},
        {"infinite fade", [&](ShowController& c) { c.set_fade_out_all(inf); }, "Fade out all time not changed: the value is not a number."},
        {"negative fade", [](ShowController& c) { c.set_fade_out_all(-0.5); }, "Fade out all time not changed: it cannot be below 0."},
        {"NaN crossfade", [&](ShowController& c) { c.set_show_crossfade(nan); }, "Crossfade time not changed: the value is not a number."},
        {"zero denominator", [](ShowController& c) { c.set_frame_rate({60, 0}); },
         "Frame rate not changed: 60/0 is not a rate (both parts must be above 0)."},
        {"negative numerator", [](ShowController& c) { c.set_frame_rate({-60, 1}); },
         "Frame rate not changed: -60/1 is not a rate (both parts must be above 0)."},
    };
    ControllerRig rig;
    ShowController& c = rig.c();
    const Show before = c.history.show();
    for (const Case& k : cases) {
        // A new watch for each row, so that the single expected line cannot come from the row
        // before.
        enginetest::LogWatch log;
        const std::uint64_t revision = c.history.revision();
        k.call(c);
        EXPECT_EQ(c.history.revision(), revision) << k.what;
        EXPECT_THAT(log.take("Show"), ElementsAre(k.warning)) << k.what;
    }
    // Comparing the whole show catches a change made without a new revision, which the check
    // inside the loop would miss.
    EXPECT_EQ(c.history.show(), before);
}

TEST(ShowSettings, HugeRatesCompareWithoutOverflow) {
    ControllerRig rig;
    ShowController& c = rig.c();
    // The largest 64-bit value, 9223372036854775807. Two ratios are compared by cross products,
    // which here need about 126 bits.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    c.set_frame_rate({big, big - 1});
    EXPECT_EQ(c.history.show().frame_rate, (FrameRate{big, big - 1}));
    const std::uint64_t revision = c.history.revision();
    c.set_frame_rate({big, big - 1});
    EXPECT_EQ(c.history.revision(), revision);
    // With B for the largest value, the old rate is B/(B-1) and this one (B-1)/(B-2). The cross
    // products are B*B - 2B and B*B - 2B + 1, so they differ by exactly 1. Arithmetic that wraps
    // or rounds could take the two rates for equal; as floating-point numbers both are simply 1.
    c.set_frame_rate({big - 1, big - 2});  // a different ratio whose 64-bit products overflow
    EXPECT_NE(c.history.revision(), revision);
}

TEST(ShowSettings, RenamesTypedQuicklyAreOneStepAndUndoSaysSo) {
    ControllerRig rig;
    ShowController& c = rig.c();
    std::int64_t ns = 1'000'000'000;
    // The history gets a clock that the test moves, so whether renames are merged does not depend
    // on how fast the machine runs.
    c.history.set_clock([&] { return ns; });
    const std::size_t steps = c.history.undo_steps().size();
    // Each name comes 0.1 seconds after the one before, close enough to be merged into one step.
    // The last "Gala" repeats the stored name and changes nothing.
    for (const char* name : {"G", "Ga", "Gala", "Gala"}) {
        c.set_show_name(name);
        ns += 100'000'000;
    }
    EXPECT_EQ(c.history.undo_steps().size(), steps + 1);
    EXPECT_EQ(c.history.show().name, "Gala");
    // A command of another kind starts a step of its own, and the undo below takes back only that
    // one and names it in the log.
    c.set_go_ends_previous(false);
    enginetest::LogWatch log;
    c.undo();
    EXPECT_THAT(log.take("Show"), ElementsAre("Undo: GO leaves the previous cue running."));
}

TEST(ShowSettings, GoTypeAppliesToTheSelectionAndTheFirstCueStaysOnGo) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const auto ids = cmd_cues(rig, {"1", "2", "3"});
    const std::uint64_t revision = c.history.revision();
    c.set_starts_selected(follow_auto_continue);
    EXPECT_EQ(c.history.revision(), revision) << "no selection";

    // The step is recorded although the first cue keeps its type: no cue stands before it that it
    // could follow, so it can only start on GO.
    c.select_cue(ids[0]);
    c.set_starts_selected(follow_auto_continue);
    EXPECT_EQ(c.history.undo_label(), "GO type");
    EXPECT_EQ(cmd_cue(c, ids[0]).starts, follow_none);

    // Selecting replaces the selection, so only cue 3 is changed. The link is held at both ends:
    // as "starts" on cue 3 and as "follow" on cue 2, and the two have to agree.
    c.select_cue(ids[2]);
    c.set_starts_selected(follow_auto_follow);
    EXPECT_EQ(cmd_cue(c, ids[2]).starts, follow_auto_follow);
    EXPECT_EQ(cmd_cue(c, ids[1]).follow, follow_auto_follow) << "the cue before follows into it";
}

// ----------------------------------------------------------------------------------------------
// Numbering of new cues

TEST(CueCommands, NewCuesAreNumberedFromTheirNeighbours) {
    // A selected cue puts the new one right behind it, while without a selection it goes to the
    // end of the list.
    struct Case {
        std::vector<const char*> numbers;
        int selected;  // index, -1: none
        const char* expected;
    };
    // Between two numbers the new one has to lie in the gap, so a narrower gap takes one more
    // decimal: 2.5 between 2 and 3, but 2.91 between 2.9 and 3. Between 1.999 and 2 there is no
    // room, and the cue is added all the same, with an empty number. At the end the last number
    // counts up, 3 to 4; with no numbers at all it begins at 1.
    const std::vector<Case> cases = {
        {{"1", "2", "3"}, 1, "2.5"},  // between 2 and 3
        {{"1", "2", "3"}, -1, "4"},   // appended
        {{"2.9", "3"}, 0, "2.91"},
        {{"1.999", "2"}, 0, ""},  // nothing fits
        {{"", ""}, -1, "1"},     // a list without numbers
        {{}, -1, "1"},
    };
    for (const Case& k : cases) {
        ControllerRig rig;
        ShowController& c = rig.c();
        std::vector<std::string> ids;
        for (const char* n : k.numbers) ids.push_back(rig.add_cue(n));
        if (k.selected >= 0) c.select_cue(ids[static_cast<std::size_t>(k.selected)]);
        c.add_cue();
        EXPECT_EQ(c.history.undo_label(), "Add cue");
        // The next line reads the first element of the set, so the set must not be empty.
        ASSERT_EQ(c.selection.size(), 1u);
        const std::string added = *c.selection.begin();
        EXPECT_EQ(c.focus_cue, added);
        const CueList& list = c.history.show().main_list();
        const int at = list.index_of(added);
        ASSERT_GE(at, 0);
        // With index 1 selected the new cue is expected at 2; without a selection it is at the old
        // size of the list, which is 0 for an empty one.
        EXPECT_EQ(at, k.selected >= 0 ? k.selected + 1 : static_cast<int>(k.numbers.size()));
        EXPECT_EQ(cmd_cue(c, added).number, k.expected) << "after index " << k.selected;
        EXPECT_EQ(cmd_cue(c, added).name, "");
    }
}

TEST(CueCommands, AddingAgainAfterTheNewCueCountsUpWithinTheGap) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const auto ids = cmd_cues(rig, {"2", "3"});
    c.select_cue(ids[0]);
    // Adding selects the new cue, so the second call continues from 2.5 and not from 2. It gives
    // 2.6, counting up in tenths, and does not halve the gap again.
    c.add_cue();
    c.add_cue();
    EXPECT_THAT(cmd_numbers(c), ElementsAre("2", "2.5", "2.6", "3"));
}

// ----------------------------------------------------------------------------------------------
// Copy, paste, duplicate

TEST(CueCommands, PastingThreeAfterCueOneNumbersThemInTheGapAndSelectsThem) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const auto ids = cmd_cues(rig, {"1", "2", "7", "8", "9"});
    // The range from index 2 to index 4 takes cues 7, 8 and 9, which lie apart from the place
    // where they are pasted.
    c.select_cue(ids[2]);
    c.select_range_to(ids[4]);
    c.copy_selected();
    EXPECT_EQ(c.history.undo_label(), "Add cue") << "copying records nothing";
    const std::string text = c.read_clipboard();
    EXPECT_THAT(text, HasSubstr("\"format\": \"vanehost-cues\""));

    // The paste goes behind the selected cue. The old numbers 7, 8 and 9 are dropped, and the
    // three copies share the gap between 1 and 2 as 1.5, 1.6 and 1.7.
    c.select_cue(ids[0]);
    c.paste();
    EXPECT_EQ(c.history.undo_label(), "Paste");
    EXPECT_THAT(cmd_numbers(c), ElementsAre("1", "1.5", "1.6", "1.7", "2", "7", "8", "9"));
    const CueList& list = c.history.show().main_list();
    // Only the copies are selected and the focus is on the last, so a further paste would go
    // behind them.
    EXPECT_EQ(c.selection, (std::set<std::string>{list.cues[1].id, list.cues[2].id, list.cues[3].id}));
    EXPECT_EQ(c.focus_cue, list.cues[3].id);
    // Every copy is compared with all five old ids. Links between cues go by id, so a copy that
    // kept its id could not be told from its original.
    for (int i = 1; i <= 3; ++i)
        for (const std::string& id : ids) EXPECT_NE(list.cues[static_cast<std::size_t>(i)].id, id) << "new ids";
}

TEST(CueCommands, PasteIgnoresTextThatIsNotCuesWithoutAMessage) {
    ControllerRig rig;
    ShowController& c = rig.c();
    cmd_cues(rig, {"1"});
    // The rows stand for an empty clipboard, ordinary text, valid JSON of another format and
    // brackets that are never closed. Other programs write to the clipboard too, so none of these
    // is worth a message.
    for (const char* text : {"", "hello", "{\"format\": \"other\", \"cues\": []}", "[[[[[[[[[[[[[[[["}) {
        enginetest::LogWatch log;
        const std::uint64_t revision = c.history.revision();
        c.write_clipboard(text);
        c.paste();
        EXPECT_EQ(c.history.revision(), revision) << text;
        // Asking without a category checks that nothing at all was logged, not only nothing about
        // the show.
        EXPECT_TRUE(log.take().empty()) << text;
    }
}

TEST(CueCommands, CuesFromAnotherShowEndWithTheirCueWhenTheirEndCueStaysBehind) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const auto ids = cmd_cues(rig, {"1", "2", "3"});
    cmd_sound_ending_at(rig, ids[0], ids[1]);  // the end cue is pasted too
    cmd_sound_ending_at(rig, ids[1], ids[2]);  // the end cue stays behind
    // The cues are copied out and labelled as coming from another show. Cue 3 still exists here
    // under the very id the second sound points to, but an id from another show must not be
    // matched against this one.
    std::vector<Cue> cues = {cmd_cue(c, ids[0]), cmd_cue(c, ids[1])};
    c.write_clipboard(cues_to_clipboard_text(cues, "another-show"));

    c.select_cue(ids[2]);
    enginetest::LogWatch log;
    c.paste();
    const std::vector<std::string> warnings = log.take("Show");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("was pasted where it was pasted from another show; it now ends with its cue."));
    const CueList& list = c.history.show().main_list();
    // The two copies stand behind cue 3, at the indices 3 and 4.
    ASSERT_EQ(list.cues.size(), 5u);
    EXPECT_EQ(list.cues[3].sounds[0].end.kind, end_at_cue);
    EXPECT_EQ(list.cues[3].sounds[0].end.cue, list.cues[4].id) << "follows the pasted copy";
    // The cue it ended at was not copied along, so this layer falls back to ending with its own
    // cue and keeps a note about it. Only this one is warned about; the link that moved to the
    // copy is not.
    EXPECT_EQ(list.cues[4].sounds[0].end.kind, end_with_cue);
    EXPECT_FALSE(list.cues[4].sounds[0].end_note.empty());
}

// Two rigs show the two cases: the end cue is not copied and still lies below the copy, so the
// link stays; or it is copied too, and the link moves to its copy.
TEST(CueCommands, DuplicatesKeepEndCuesBelowThemAndFollowCopiedOnes) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const auto ids = cmd_cues(rig, {"1", "2", "3", "4", "5"});
    cmd_sound_ending_at(rig, ids[2], ids[4]);  // cue 3 ends at cue 5
    c.select_cue(ids[2]);
    c.duplicate_selected();
    EXPECT_EQ(c.history.undo_label(), "Duplicate");
    {
        // The extra block keeps this reference, and the name, apart from the second show below.
        const CueList& list = c.history.show().main_list();
        EXPECT_THAT(cmd_numbers(c), ElementsAre("1", "2", "3", "3.5", "4", "5"));
        EXPECT_EQ(list.cues[3].sounds[0].end.cue, ids[4]) << "cue 5 still lies below the copy";
        EXPECT_EQ(c.selection, std::set<std::string>{list.cues[3].id});
        EXPECT_EQ(c.focus_cue, list.cues[3].id);
    }

    ControllerRig rig2;
    ShowController& d = rig2.c();
    const auto ids2 = cmd_cues(rig2, {"3", "4", "5"});
    cmd_sound_ending_at(rig2, ids2[0], ids2[1]);  // cue 3 ends at cue 4
    // Cues 3 and 4 are copied as one block behind the last selected cue, so both numbers come from
    // the gap between 4 and 5: 4.5 and 4.6. The copy of 3 does not go directly behind 3.
    d.select_cue(ids2[0]);
    d.toggle_selected(ids2[1]);
    d.duplicate_selected();
    const CueList& list = d.history.show().main_list();
    ASSERT_EQ(list.cues.size(), 5u);
    EXPECT_THAT(cmd_numbers(d), ElementsAre("3", "4", "4.5", "4.6", "5"));
    EXPECT_EQ(list.cues[2].sounds[0].end.cue, list.cues[3].id) << "the copy of 3 ends at the copy of 4";
    EXPECT_EQ(d.focus_cue, list.cues[3].id);
}

// ----------------------------------------------------------------------------------------------
// Delete

TEST(CueCommands, DeletingReaimsEndsAndTriggersWithOneWarningEach) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const auto ids = cmd_cues(rig, {"2", "5", "6"});
    cmd_sound_ending_at(rig, ids[0], ids[1]);
    c.select_cue(ids[1]);
    enginetest::LogWatch log;
    // With false the cue is deleted without a question.
    c.delete_selected(false);
    EXPECT_EQ(c.history.undo_label(), "Delete cue");
    // The link goes on to the cue that followed the deleted one, from 5 to 6, because the sound
    // would otherwise point to a cue that is gone.
    EXPECT_THAT(log.take("Show"), ElementsAre(HasSubstr("ended at cue 5, which was deleted; it now ends at cue 6.")));
    EXPECT_EQ(cmd_cue(c, ids[0]).sounds[0].end.cue, ids[2]);
    EXPECT_TRUE(c.selection.empty());
    EXPECT_EQ(c.focus_cue, ids[1]) << "the focus stays until pruning";

    // The last cue: the layer ends with its cue.
    c.select_cue(ids[2]);
    c.delete_selected(false);
    EXPECT_THAT(log.take("Show"), ElementsAre(HasSubstr("ended at cue 6, which was deleted; it now ends with its cue.")));
    EXPECT_EQ(cmd_cue(c, ids[0]).sounds[0].end.kind, end_with_cue);

    // A delete and the link it changed are one step: two undos bring back both cues and also the
    // first target, cue 5.
    c.undo();
    c.undo();
    EXPECT_THAT(cmd_numbers(c), ElementsAre("2", "5", "6"));
    EXPECT_EQ(cmd_cue(c, ids[0]).sounds[0].end.cue, ids[1]);
}

// The engine takes what the controller sends and publishes its state: the controller's next
// update reads it.
void cmd_engine_frames(ControllerRig& rig) {
    // Call this after a command and before reading the status. The first update passes on what is
    // waiting, the engine steps work on it, and without the second update the status would still
    // show the old state.
    rig.c().update();
    rig.held.step();
    rig.held.step();
    rig.c().update();
}

// Cues 1 to 5 in the real engine: cue 1 GO'd, running until stopped, and stopped; cue 2 stands by.
std::vector<std::string> cmd_cue_one_played(ControllerRig& rig) {
    const std::vector<std::string> ids = cmd_cues(rig, {"1", "2", "3", "4", "5"});
    ShowController& c = rig.c();
    // Without this the cue, which holds no sound or video, might already be over by the time it is
    // looked for among the running ones.
    c.edit_cue(ids[0], "Runs until stopped", [](Cue& cue) { cue.until_stopped = true; });
    cmd_engine_frames(rig);
    c.go();
    cmd_engine_frames(rig);
    EXPECT_NE(find_running_cue(c.status.playback, ids[0]), nullptr);
    // The stop leaves no cue running, so deleting one later raises the ordinary question and not
    // the one for running cues. The stand-by stays where the GO put it, on cue 2.
    c.stop_all();
    cmd_engine_frames(rig);
    EXPECT_TRUE(c.status.playback.running.empty());
    return ids;
}

// The standing-by cue deleted, alone or with another, by Delete and the question's "Delete" or
// by Shift+Delete: each Undo stands it by again and each Redo moves the stand-by on, and the
// GO after the last Undo runs it as the next cue, not a jump.
TEST(CueCommands, AnUndoneDeleteOfTheStandingByCueStandsItByAgain) {
    // Each row is run from a fresh show with cue 1 played. The label tells one deleted cue from
    // several.
    struct Case {
        const char* what;
        std::vector<int> selected;  // indices of the five cues
        bool shift;
        const char* label;
    };
    const Case cases[] = {
        {"cue 2 by Delete", {1}, false, "Delete cue"},
        {"cue 2 by Shift+Delete", {1}, true, "Delete cue"},
        {"cues 2 and 4 by Delete", {1, 3}, false, "Delete cues"},
        {"cues 2 and 4 by Shift+Delete", {1, 3}, true, "Delete cues"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ControllerRig rig;
        ShowController& c = rig.c();
        // The key state is read through this function, so the test can hold Shift down without a
        // keyboard.
        c.shift_held = [&] { return k.shift; };
        const std::vector<std::string> ids = cmd_cue_one_played(rig);
        ASSERT_EQ(c.status.playback.standing_by, ids[1]);

        // The first index replaces the selection and the others are added to it, so the rows with
        // two cues select 2 and 4 but not 3.
        c.select_cue(ids[static_cast<std::size_t>(k.selected[0])]);
        for (std::size_t n = 1; n < k.selected.size(); ++n)
            c.toggle_selected(ids[static_cast<std::size_t>(k.selected[n])]);
        c.delete_selected(true);
        // Without Shift nothing has been deleted yet and the action has to be called, as the
        // button would. With Shift the delete has already happened, and calling an action here
        // would be wrong.
        if (!k.shift) {
            ASSERT_TRUE(c.delete_question.open_request);
            c.delete_question.action();  // its "Delete"
        }
        ASSERT_EQ(c.history.undo_label(), k.label);
        cmd_engine_frames(rig);
        // It is cue 3 in every row, since cue 4, when it is deleted as well, lies behind it.
        EXPECT_EQ(c.status.playback.standing_by, ids[2]) << "the cue in its place stands by";

        enginetest::LogWatch log;
        // The second undo shows that the redo restored what the undo needs; one round alone would
        // not.
        for (const char* step : {"undo", "redo", "undo"}) {
            if (std::string(step) == "undo")
                c.undo();
            else
                c.redo();
            cmd_engine_frames(rig);
            // Undo has to bring the stand-by back to cue 2, and redo has to move it to cue 3
            // again. The list and the stand-by are kept in different places, so a restored list
            // alone does not prove this.
            EXPECT_EQ(c.status.playback.standing_by, std::string(step) == "undo" ? ids[1] : ids[2]) << step;
        }
        EXPECT_THAT(log.take("Show"), ElementsAre(std::string("Undo: ") + k.label + ".",
                                                  std::string("Redo: ") + k.label + ".",
                                                  std::string("Undo: ") + k.label + "."));
        c.go();
        cmd_engine_frames(rig);
        // The exact line matters: the cue is run as the next one in order, without the mention of
        // a jump. The stand-by then moves on to cue 3.
        EXPECT_THAT(log.take("Cue"), ElementsAre("GO: cue 2 (Cue 2)."));
        ASSERT_FALSE(c.status.playback.started.empty());
        EXPECT_EQ(c.status.playback.started.back().cue_id, ids[1]);
        EXPECT_EQ(c.status.playback.standing_by, ids[2]);
    }
}

// A GO between the delete and its Undo moved the stand-by on purpose: it stays where the GO
// left it, also on the cue that took the deleted cue's place.
TEST(CueCommands, AGoBetweenTheDeleteAndTheUndoKeepsItsStandBy) {
    // The stand-by is given as an index into the five cues of the undeleted list.
    struct Case {
        const char* what;
        int go_cue;      // the cue GO'd between, -1: the standing-by one
        int standing_by;  // where that GO leaves the stand-by
        const char* next_go;
    };
    // After the delete cue 3 stands by. A plain GO runs it and moves on to cue 4, index 3. A GO of
    // cue 1 stands by the cue behind it, which is cue 3, index 2, because cue 2 is gone. That is
    // the same cue the delete had chosen, so comparing cues is not enough to know who moved the
    // stand-by.
    const Case cases[] = {
        {"GO", -1, 3, "GO: cue 4 (Cue 4)."},
        {"GO of cue 1, which stands cue 3 by again", 0, 2, "GO: cue 3 (Cue 3)."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ControllerRig rig;
        ShowController& c = rig.c();
        // With Shift held, the delete takes effect at once and leaves no question to answer.
        c.shift_held = [] { return true; };
        const std::vector<std::string> ids = cmd_cue_one_played(rig);
        c.select_cue(ids[1]);
        c.delete_selected(true);
        cmd_engine_frames(rig);
        ASSERT_EQ(c.status.playback.standing_by, ids[2]);
        if (k.go_cue < 0)
            c.go();
        else
            c.go_cue(ids[static_cast<std::size_t>(k.go_cue)]);
        cmd_engine_frames(rig);
        const std::string left = ids[static_cast<std::size_t>(k.standing_by)];
        EXPECT_EQ(c.status.playback.standing_by, left);
        // The cue comes back to the list, but its old claim to stand by has lapsed with the GO;
        // restoring it would change what the operator starts next.
        c.undo();
        cmd_engine_frames(rig);
        EXPECT_EQ(c.history.show().main_list().cues.size(), 5u);
        EXPECT_EQ(c.status.playback.standing_by, left);
        enginetest::LogWatch log;
        c.go();
        cmd_engine_frames(rig);
        EXPECT_THAT(log.take("Cue"), ElementsAre(k.next_go));
    }
}

TEST(CueCommands, DeletingEveryCueLeavesATriggerAimedAtNothingWithItsNote) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const auto ids = cmd_cues(rig, {"1", "2"});
    // The trigger is aimed at the second cue, and both cues are deleted together, so neither can
    // take over the link.
    c.edit_inputs("Add trigger", [&](InputsConfig& in) { in.bindings.emplace_back().cue = ids[1]; });
    c.select_all();
    enginetest::LogWatch log;
    c.delete_selected(false);
    EXPECT_EQ(c.history.undo_label(), "Delete cues");
    EXPECT_THAT(log.take("Show"), ElementsAre("A trigger aimed at cue 2, which was deleted; no cue is left for it."));
    const InputBinding& binding = c.history.show().inputs.bindings.at(0);
    // The trigger itself is kept. It has an empty cue and a note, so it does nothing by itself but
    // still shows that it needs a new aim.
    EXPECT_TRUE(binding.cue.empty());
    EXPECT_FALSE(binding.note.empty());
}

TEST(CueCommands, ARunningSelectedCueGetsTheRunningQuestionInsteadOfDelete) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const auto ids = cmd_cues(rig, {"1", "2"});
    RunningCue running;
    running.cue_id = ids[1];
    running.state = run_running;
    // The running state is written straight into the controller's status. An update() would read
    // the engine's own state over it, so this test does not call one.
    c.status.playback.running = {running};
    c.select_cue(ids[1]);
    const std::uint64_t revision = c.history.revision();
    c.delete_selected(true);
    // The question for running cues takes the place of the ordinary one; the two must not be open
    // together.
    EXPECT_TRUE(c.ask_delete_running);
    EXPECT_THAT(c.running_to_delete, ElementsAre("cue 2"));
    EXPECT_FALSE(c.delete_question.open_request);

    // Cut copies first and then asks the same question.
    c.ask_delete_running = false;
    c.write_clipboard("");
    // The clipboard is filled even though the delete still waits for an answer: one cue can be
    // read back while the revision is unchanged.
    c.cut_selected();
    EXPECT_TRUE(c.ask_delete_running);
    EXPECT_EQ(c.history.revision(), revision);
    EXPECT_EQ(cues_from_clipboard_text(c.read_clipboard()).size(), 1u);

    // Not running: the question is asked, and nothing is deleted yet.
    c.status.playback.running.clear();
    c.ask_delete_running = false;
    c.delete_selected(true);
    EXPECT_FALSE(c.ask_delete_running);
    EXPECT_TRUE(c.delete_question.open_request);
    EXPECT_EQ(c.delete_question.what, "cue 2 \u00B7 Cue 2");
    EXPECT_TRUE(c.delete_question.undoable);
    EXPECT_EQ(c.history.revision(), revision);
    c.delete_question.action();
    EXPECT_THAT(cmd_numbers(c), ElementsAre("1"));
}

TEST(CueCommands, ShiftDeletesAtOnceAndANewRequestReplacesAnUnansweredOne) {
    ControllerRig rig;
    ShowController& c = rig.c();
    // The lambda reads this variable on each request, so the key can be pressed halfway through
    // the test.
    bool shift = false;
    c.shift_held = [&] { return shift; };
    int first = 0, second = 0;
    c.ask_delete("the first", [&] { ++first; }, false, "");
    // There is room for one question only. The second request takes over the name, the detail and
    // the action, and the first action is dropped without being run, as the counters 0 and 1 show.
    c.ask_delete("the second", [&] { ++second; }, false, "detail");
    EXPECT_EQ(c.delete_question.what, "the second");
    EXPECT_EQ(c.delete_question.detail, "detail");
    c.delete_question.action();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    shift = true;
    c.delete_question = {};
    // With Shift the action runs inside the call and no question is left behind; this is the first
    // time the counter "first" goes up.
    c.ask_delete("the third", [&] { ++first; }, true, "");
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(c.delete_question.open_request);
    // Shift is still held, so an action that is missing would be called at once, and calling an
    // empty std::function throws. The request is ignored instead.
    c.ask_delete("nothing", nullptr, true, "");
    EXPECT_FALSE(c.delete_question.open_request);
}

// ----------------------------------------------------------------------------------------------
// Move, renumber, groups

TEST(CueCommands, MovingTheSelectionAsOneBlock) {
    // The target index counts places in the list as it was before the move.
    struct Case {
        int to_index;
        std::vector<std::string> order;
    };
    // Cues C and E, the indices 2 and 4, are moved. Index 3 means in front of D: with both taken
    // out A, B, D remain, and the block goes before D, giving A, B, C, E, D. Counted after the
    // removal, 3 would be the end of the list. Indices outside the list are limited, so 99 acts
    // like 5 and -3 like 0.
    for (const Case& k : std::vector<Case>{{0, {"C", "E", "A", "B", "D"}},
                                           {5, {"A", "B", "D", "C", "E"}},
                                           {99, {"A", "B", "D", "C", "E"}},
                                           {-3, {"C", "E", "A", "B", "D"}},
                                           {3, {"A", "B", "C", "E", "D"}}}) {
        ControllerRig rig;
        ShowController& c = rig.c();
        const auto ids = cmd_cues(rig, {"A", "B", "C", "D", "E"});  // named "Cue A"...
        c.select_cue(ids[2]);
        c.toggle_selected(ids[4]);
        c.move_selected(k.to_index);
        EXPECT_EQ(c.history.undo_label(), "Move cues");
        std::vector<std::string> order;
        // The names are "Cue A" to "Cue E"; dropping the first four characters leaves the letter.
        for (const std::string& name : cmd_names(c)) order.push_back(name.substr(4));
        EXPECT_EQ(order, k.order) << "to " << k.to_index;
        EXPECT_EQ(c.selection.size(), 2u);
    }
}

TEST(CueCommands, MovingACueAboveItsEndCueWarnsWithoutChangingTheRule) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const auto ids = cmd_cues(rig, {"1", "2", "3"});
    cmd_sound_ending_at(rig, ids[0], ids[1]);
    c.select_cue(ids[0]);
    enginetest::LogWatch log;
    // Index 3 is behind the last of the three cues, so cue 1 lands below cue 2, the cue its sound
    // ends at.
    c.move_selected(3);
    EXPECT_EQ(log.take("Show").size(), 1u);
}

TEST(CueCommands, RenumberTable) {
    // An empty list in a row that fails is not compared with anything; the numbers are then
    // checked against 1 to 4.
    struct Case {
        const char* start;
        const char* step;
        bool all;  // nothing selected: every cue
        bool ok;
        std::vector<std::string> numbers;
    };
    // With cues 2 to 4 selected, start 1.5 and step 0.25 give 1.5, 1.75 and 2, the last without
    // trailing zeros, while cue 1 stays as it is. A step of 0, a text that is not a number and an
    // empty text are refused.
    const std::vector<Case> cases = {
        {"10", "10", false, true, {"1", "10", "20", "30"}},
        {"1.5", "0.25", false, true, {"1", "1.5", "1.75", "2"}},
        {"5", "1", true, true, {"5", "6", "7", "8"}},
        {"1", "0", false, false, {"1", "2", "3", "4"}},
        {"abc", "1", false, false, {"1", "2", "3", "4"}},
        {"1", "", false, false, {"1", "2", "3", "4"}},
        {"999999999", "1", false, false, {}},  // the last would be 1000000001: it would not read back
    };
    for (const Case& k : cases) {
        ControllerRig rig;
        ShowController& c = rig.c();
        const auto ids = cmd_cues(rig, {"1", "2", "3", "4"});
        if (!k.all) {
            c.select_cue(ids[1]);
            c.select_range_to(ids[3]);
        }
        const std::uint64_t revision = c.history.revision();
        // It is all or nothing: a refusal returns false and leaves no step, even when only the
        // last number is at fault.
        const bool ok = c.renumber_selected(k.start, k.step);
        const bool expect_ok = k.ok;
        EXPECT_EQ(ok, expect_ok) << k.start << " " << k.step;
        if (expect_ok) {
            EXPECT_EQ(c.history.undo_label(), "Renumber");
            EXPECT_EQ(cmd_numbers(c), k.numbers) << k.start << " " << k.step;
        } else {
            EXPECT_EQ(c.history.revision(), revision) << k.start << " " << k.step;
            EXPECT_THAT(cmd_numbers(c), ElementsAre("1", "2", "3", "4"));
        }
    }
}

TEST(CueCommands, RenumberAllowsDuplicatesAndTheLastNumberUpToTheLimit) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const auto ids = cmd_cues(rig, {"1", "2", "3"});
    c.select_cue(ids[1]);
    // The number 1 is now used twice. Cues are told apart by id, so this is allowed.
    EXPECT_TRUE(c.renumber_selected("1", "1"));
    EXPECT_THAT(cmd_numbers(c), ElementsAre("1", "1", "3"));
    // The range reaches from cue 2 to cue 3, giving 999999999 and 1000000000. The second is
    // exactly the highest number accepted; one more, as in the table above, is refused.
    c.select_range_to(ids[2]);
    EXPECT_TRUE(c.renumber_selected("999999999", "1"));
    EXPECT_THAT(cmd_numbers(c), ElementsAre("1", "999999999", "1000000000"));
}

TEST(CueCommands, GroupingFillsTheRangeJoinsAGroupAndUngroupingDissolvesIt) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const auto ids = cmd_cues(rig, {"1", "2", "3", "4", "5"});
    // Cues 2 and 4 are selected but not 3. A group has to be an unbroken run of the list, so the
    // cue between is taken in.
    c.select_cue(ids[1]);
    c.toggle_selected(ids[3]);
    enginetest::LogWatch log;
    c.group_selected();
    EXPECT_EQ(c.history.undo_label(), "Group cues");
    EXPECT_THAT(log.take("Show"), ElementsAre("Grouped cues cue 2 to cue 4."));
    // A copy of the id, because the edits below change the show it was read from.
    const std::string group = cmd_cue(c, ids[1]).group;
    ASSERT_FALSE(group.empty());
    EXPECT_EQ(cmd_cue(c, ids[2]).group, group) << "the cue between joins";
    EXPECT_EQ(cmd_cue(c, ids[3]).group, group);
    ASSERT_EQ(c.history.show().main_list().groups.size(), 1u);
    EXPECT_EQ(c.history.show().main_list().groups[0].name, "Group 1");

    // Cue 4 is already in the group and cue 5 is not. The command widens the group that is there,
    // so the id stays the same and the list still holds one group, now cue 2 to cue 5.
    c.select_cue(ids[3]);
    c.toggle_selected(ids[4]);
    c.group_selected();
    EXPECT_THAT(log.take("Show"), ElementsAre("Grouped cues cue 2 to cue 5."));
    EXPECT_EQ(cmd_cue(c, ids[4]).group, group) << "joins the group it touches";
    EXPECT_EQ(c.history.show().main_list().groups.size(), 1u);

    c.rename_group(group, "Act 1");
    EXPECT_EQ(c.history.undo_label(), "Rename group");
    const std::uint64_t revision = c.history.revision();
    // Neither a name that is already set nor an unknown group id records a step.
    c.rename_group(group, "Act 1");
    c.rename_group("no-such-group", "X");
    EXPECT_EQ(c.history.revision(), revision);

    // One cue of the group is enough: all four lose the group, and its entry is removed from the
    // list, so no group without cues is left behind.
    c.select_cue(ids[2]);
    c.ungroup_selected();
    EXPECT_EQ(c.history.undo_label(), "Ungroup");
    for (const Cue& cue : c.history.show().main_list().cues) EXPECT_TRUE(cue.group.empty());
    EXPECT_TRUE(c.history.show().main_list().groups.empty());
}

TEST(CueCommands, EmptySelectionCommandsRecordNothing) {
    ControllerRig rig;
    ShowController& c = rig.c();
    cmd_cues(rig, {"1", "2"});
    c.clear_selection();
    // One revision taken here covers all the calls below, so any of them that records a step fails
    // the test.
    const std::uint64_t revision = c.history.revision();
    c.delete_selected(true);
    c.delete_selected_now();
    c.duplicate_selected();
    c.move_selected(0);
    c.group_selected();
    c.ungroup_selected();
    c.write_clipboard("kept");
    // Copying nothing must leave the clipboard alone, or a stray key press would lose what was
    // copied before.
    c.copy_selected();
    EXPECT_EQ(c.read_clipboard(), "kept");
    EXPECT_EQ(c.history.revision(), revision);
    EXPECT_FALSE(c.delete_question.open_request);
}

TEST(CueCommands, EditsReadBackFromTheSavedShow) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const auto ids = cmd_cues(rig, {"1", "2"});
    c.set_show_name("Gala");
    c.set_frame_rate({50, 1});
    c.set_pause_keeps_fading(true);
    c.select_all();
    // Both cues are selected, so they become 10 and 10 + 5 = 15 and then share one group.
    c.renumber_selected("10", "5");
    c.group_selected();
    const std::filesystem::path folder = rig.save_into("Gala");
    // The folder is read back with the loader itself and not through the controller, so the values
    // can only come from the saved file.
    OpenShowResult opened = load_show_folder(folder);
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.show.name, "Gala");
    EXPECT_EQ(opened.show.frame_rate, (FrameRate{50, 1}));
    EXPECT_TRUE(opened.show.pause_keeps_fading);
    const CueList& list = opened.show.main_list();
    ASSERT_EQ(list.cues.size(), 2u);
    EXPECT_EQ(list.cues[0].number, "10");
    EXPECT_EQ(list.cues[1].number, "15");
    EXPECT_FALSE(list.cues[0].group.empty());
    EXPECT_EQ(list.cues[0].group, list.cues[1].group);
}

}  // namespace
}  // namespace vh::test
