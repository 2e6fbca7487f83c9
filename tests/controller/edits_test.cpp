// The edit path (one undo step per edit, merging, undo and redo in the log) and the cue selection.
#include "controller_rig.h"

#include "tracking/service/tracking_service.h"

#include <gtest/gtest.h>

namespace vh::test {
namespace {

// A merge clock the test moves by hand.
struct EditClock {
    // Nanoseconds, starting at one second. The tests only add to it, so time never runs backwards.
    std::int64_t ns = 1'000'000'000;
    void install(ShowController& c) {
        // The lambda holds a pointer to this object and reads ns at each call, so a later change
        // to ns counts at once. The clock must stay in place for as long as the history may ask
        // for the time.
        c.history.set_clock([this] { return ns; });
    }
};

TEST(EditPath, ASoundTheCueDoesNotHoldStillRecordsAStepThatUndoesToNothing) {
    ControllerRig rig;
    const std::string id = rig.add_cue("1");
    // A full copy, not a reference, so the comparison after the undo covers the whole show and not
    // just the sounds.
    const Show before = rig.c().history.show();
    const std::size_t steps = rig.c().history.undo_steps().size();
    int seen = 0;
    // The cue exists but the sound id does not: the callback never runs, yet the step is recorded
    // under the given label.
    rig.c().edit_sound(id, "no-such-sound", "Set sound level", [&](Sound&) { ++seen; });
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(rig.c().history.undo_steps().size(), steps + 1);
    EXPECT_EQ(rig.c().history.undo_label(), "Set sound level");
    rig.c().undo();
    EXPECT_EQ(rig.c().history.show(), before);
}

TEST(EditPath, EachKindOfEditReachesItsPartOfTheShow) {
    ControllerRig rig;
    const std::string id = rig.add_cue("1");
    // The layers get fixed ids here, because the edits below find their layer by cue id and layer
    // id.
    rig.c().history.apply("Add layers", [&](Show& show) {
        Cue& cue = show.ensure_main_list().cues[0];
        cue.sounds.emplace_back().id = "snd";
        cue.videos.emplace_back().id = "vid";
        cue.taviks.emplace_back().id = "tav";
    });
    rig.c().edit_sound(id, "snd", "Sound", [](Sound& s) { s.level_db = -6; });
    rig.c().edit_video(id, "vid", "Video", [](Video& v) { v.speed = 2; });
    rig.c().edit_tavik(id, "tav", "Tavik", [](TavikItem& t) { t.fade = 4; });
    rig.c().edit_inputs("Inputs", [](InputsConfig& in) { in.osc_on = true; });
    rig.c().edit_follow_targets("Follow", [](std::vector<FollowTargetRow>& rows) { rows.emplace_back().value = 7; });
    const Show& show = rig.c().history.show();
    const Cue& cue = show.main_list().cues[0];
    EXPECT_EQ(cue.sounds[0].level_db, -6);
    EXPECT_EQ(cue.videos[0].speed, 2);
    EXPECT_EQ(cue.taviks[0].fade, 4);
    EXPECT_TRUE(show.inputs.osc_on);
    // Stops the test here on a wrong count, since the next line reads row 0.
    ASSERT_EQ(show.tindrel_follow_targets.size(), 1u);
    EXPECT_EQ(show.tindrel_follow_targets[0].value, 7);
}

TEST(EditPath, MergingFollowsTheKeyTheWindowAndUndo) {
    struct Step {
        const char* what;
        std::int64_t gap_ns;  // since the previous edit
        bool undo_first;
        bool merges;
    };
    // The rows run in order on one history, so each depends on the one before. The gap counts from
    // the previous edit, not from the first of a run: the third row comes about 2.5 s after the
    // first and still merges, as it is 1 ns short of 2 s after the second. A gap of exactly 2 s
    // starts a new step. The last row is only 10 ms later, so the undo alone keeps it apart.
    const Step steps[] = {
        {"first rename", 0, false, false},
        {"quick rename", 500'000'000, false, true},
        {"at the window's edge", 1'999'999'999, false, true},
        {"after a pause", 2'000'000'000, false, false},
        {"right after an undo", 10'000'000, true, false},
    };
    ControllerRig rig;
    EditClock clock;
    clock.install(rig.c());
    int n = 0;
    for (const Step& s : steps) {
        if (s.undo_first) rig.c().undo();
        clock.ns += s.gap_ns;
        // Counted after the undo, so the undone step is already gone and a new step shows as plus
        // one.
        const std::size_t before = rig.c().history.undo_steps().size();
        const std::string name = "Show " + std::to_string(++n);
        // The last argument is the merge key. It is the same in each row, which leaves the gap and
        // the undo to decide. The name differs each time, so a merged edit must still put its own
        // name into the show.
        rig.c().history.apply("Rename show", [&](Show& show) { show.name = name; }, "show-name");
        EXPECT_EQ(rig.c().history.undo_steps().size(), before + (s.merges ? 0 : 1)) << s.what;
        EXPECT_EQ(rig.c().history.show().name, name) << s.what;
    }
}

TEST(EditPath, SelectedAndOutputEditsNeverMerge) {
    ControllerRig rig;
    EditClock clock;
    clock.install(rig.c());
    const std::string id = rig.add_cue("1");
    rig.c().select_cue(id);
    const std::size_t before = rig.c().history.undo_steps().size();
    for (int i = 0; i < 3; ++i) {
        // One microsecond per round, far inside the merge window, so the time cannot be what keeps
        // these steps apart.
        clock.ns += 1000;
        rig.c().edit_selected("Set pre-wait", [&](Cue& cue) { cue.prewait = i; });
        rig.c().edit_dmx_out("Set sACN priority", [&](DmxOutConfig& d) { d.priority = 100 + i; });
    }
    // Three rounds of two edits each: six steps.
    EXPECT_EQ(rig.c().history.undo_steps().size(), before + 6);
    rig.c().clear_selection();
    const std::uint64_t revision = rig.c().history.revision();
    rig.c().edit_selected("Set pre-wait", [](Cue& cue) { cue.prewait = 9; });
    EXPECT_EQ(rig.c().history.revision(), revision) << "nothing selected, nothing recorded";
}

TEST(EditPath, UndoAndRedoSayWhatTheyDidAndNothingWhenThereIsNothing) {
    ControllerRig rig;
    enginetest::LogWatch log;
    // A fresh rig has nothing to undo or redo. Both calls must be harmless and leave the log
    // without a line.
    rig.c().undo();
    rig.c().redo();
    EXPECT_TRUE(log.take("Show").empty());
    rig.c().history.apply("Rename show", [](Show& show) { show.name = "Gala"; });
    rig.c().undo();
    rig.c().redo();
    // Compares the whole list, so an extra line or a swapped order fails too.
    EXPECT_EQ(log.take("Show"), (std::vector<std::string>{"Undo: Rename show.", "Redo: Rename show."}));
}

TEST(EditPath, UndoingBackToTheSavedStateMakesTheShowSavedAgain) {
    ControllerRig rig;
    rig.save_into("Saved");
    ASSERT_FALSE(rig.c().is_unsaved());
    rig.c().history.apply("Rename show", [](Show& show) { show.name = "Changed"; });
    // The title follows the show's name, and the bullet after it marks unsaved changes. Both must
    // go back with the undo.
    EXPECT_EQ(rig.c().window_title(), "Changed \u2022 \u2014 Cuevane");
    rig.c().undo();
    EXPECT_FALSE(rig.c().is_unsaved());
    EXPECT_EQ(rig.c().window_title(), "Saved \u2014 Cuevane");
}

TEST(EditPath, TrackingEditsRecordOnlyAChangeAndUndoLoadsTheOlderSetup) {
    // Made before the rig, so it still lives when the controller lets go of it, an early return too.
    TrackingService tracking;
    ControllerRig rig;
    enginetest::LogWatch log;
    bool ran = false;
    rig.c().edit_tindrel("Move anchor", [&](TrackingService&) { ran = true; });
    EXPECT_FALSE(ran) << "no tracking service attached";

    rig.c().attach_tracking(&tracking);
    // A setup as the service writes it, so that an edit that changes nothing writes the same text.
    std::string written;
    {
        // A second service writes the text, so the attached one first learns of the tracker
        // through the show.
        TrackingService other;
        other.set_tracker("T1", "Lead", 1);
        written = other.setup_json();
    }
    rig.c().history.apply("Setup", [&](Show& show) { show.tindrel = written; });
    // Changing the show's text does not touch the service by itself here; update() is the step
    // that loads it.
    rig.c().update();
    ASSERT_EQ(tracking.snapshot().trackers.size(), 1u);
    const std::size_t steps = rig.c().history.undo_steps().size();

    // The callback runs but leaves the setup text as it was, so no step is recorded. The log line
    // checked further down is written all the same.
    rig.c().edit_tindrel("Look at anchors", [](TrackingService&) {});
    EXPECT_EQ(rig.c().history.undo_steps().size(), steps) << "nothing changed";

    rig.c().edit_tindrel("Move anchor", [](TrackingService& t) { t.set_anchor("A1", "One", 1.0f, 2.0f, 0.0f); });
    EXPECT_EQ(rig.c().history.undo_steps().size(), steps + 1);
    EXPECT_EQ(rig.c().history.show().tindrel, tracking.setup_json());
    rig.c().update();
    ASSERT_EQ(tracking.snapshot().anchors.size(), 1u) << "the controller does not load the service's own setup back";
    const std::vector<std::string> lines = log.take("Tindrel");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Look at anchors."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Move anchor."), lines.end());

    // The undo brings back the text with the tracker and no anchor, and update() then loads it.
    // That is why the anchor goes and the tracker stays.
    rig.c().undo();
    rig.c().update();
    EXPECT_TRUE(tracking.snapshot().anchors.empty()) << "the older setup went back into the service";
    EXPECT_EQ(tracking.snapshot().trackers.size(), 1u);
    rig.c().attach_tracking(nullptr);
}

// --- selection -------------------------------------------------------------------------------

struct SelectionRig : ControllerRig {
    std::vector<std::string> ids;  // cue n is ids[n - 1]
    SelectionRig() {
        // Eight cues, numbered 1 to 8. The tests below count on 8 being the last.
        for (int i = 1; i <= 8; ++i) ids.push_back(add_cue(std::to_string(i)));
    }
    // Turns cue numbers, 1 to 8, into the set of ids that the selection is compared with.
    std::set<std::string> cues(std::initializer_list<int> numbers) const {
        std::set<std::string> out;
        for (int n : numbers) out.insert(ids[static_cast<std::size_t>(n - 1)]);
        return out;
    }
    const std::string& id(int n) const { return ids[static_cast<std::size_t>(n - 1)]; }
};

TEST(Selection, ClicksShiftClicksAndCtrlClicks) {
    SelectionRig rig;
    ShowController& c = rig.c();
    c.select_cue(rig.id(3));
    c.select_range_to(rig.id(6));
    EXPECT_EQ(c.selection, rig.cues({3, 4, 5, 6}));
    EXPECT_EQ(c.focus_cue, rig.id(3));
    // The range runs from the focus, still cue 3, and adds to what is selected: 1 to 3 joins 3 to
    // 6. Were the focus to move with the first range, later ranges would start elsewhere.
    c.select_range_to(rig.id(1));
    EXPECT_EQ(c.selection, rig.cues({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(c.focus_cue, rig.id(3));

    c.toggle_selected(rig.id(4));
    EXPECT_EQ(c.selection, rig.cues({1, 2, 3, 5, 6}));
    EXPECT_EQ(c.focus_cue, rig.id(4)) << "a removed cue still takes the focus";

    c.clear_selection();
    c.select_range_to(rig.id(2));
    EXPECT_EQ(c.selection, rig.cues({2})) << "no focus: a plain click";
    EXPECT_EQ(c.focus_cue, rig.id(2));

    c.select_all();
    EXPECT_EQ(c.selection.size(), 8u);
    // The selection is a set sorted by id text, so list order has to come from selected_cues()
    // itself.
    std::vector<const Cue*> cues = c.selected_cues();
    ASSERT_EQ(cues.size(), 8u);
    EXPECT_EQ(cues.front()->id, rig.id(1)) << "in list order";
}

TEST(Selection, ArrowKeys) {
    struct Case {
        const char* what;
        int focus;  // 0: none
        int delta;
        int selected;
    };
    // With no focus, a step down enters at the first cue and a step up at the last. Otherwise the
    // target is focus plus delta, held within the list: 3 + 100 gives 8, and 1 - 1 gives 1.
    const Case cases[] = {
        {"down with no focus", 0, +1, 1}, {"up with no focus", 0, -1, 8}, {"down on the last", 8, +1, 8},
        {"up on the first", 1, -1, 1},    {"down", 3, +1, 4},            {"far down", 3, +100, 8},
    };
    SelectionRig rig;
    for (const Case& k : cases) {
        rig.c().clear_selection();
        if (k.focus) rig.c().select_cue(rig.id(k.focus));
        rig.c().toggle_selected(rig.id(5));  // stays out of the result
        // The toggle above moved the focus to cue 5, so it is put back to the case's own start, or
        // emptied.
        rig.c().focus_cue = k.focus ? rig.id(k.focus) : std::string();
        rig.c().select_step(k.delta);
        EXPECT_EQ(rig.c().selection, rig.cues({k.selected})) << k.what;
        EXPECT_EQ(rig.c().focus_cue, rig.id(k.selected)) << k.what;
    }
    // A list without cues has nowhere to step to, and the selection stays empty.
    ControllerRig empty;
    empty.c().select_step(1);
    EXPECT_TRUE(empty.c().selection.empty());
}

TEST(Selection, GroupAndUngroupAreOfferedByWhatIsSelected) {
    SelectionRig rig;
    // Cues 4 and 5 become the whole of group "g"; the others stay loose.
    rig.c().history.apply("Group", [&](Show& show) {
        show.ensure_main_list().groups.push_back({"g", "Group"});
        for (Cue& cue : show.ensure_main_list().cues)
            if (cue.id == rig.id(4) || cue.id == rig.id(5)) cue.group = "g";
    });
    ShowController& c = rig.c();
    c.select_cue(rig.id(1));
    c.toggle_selected(rig.id(2));
    EXPECT_TRUE(c.can_group_selected());
    EXPECT_FALSE(c.can_ungroup_selected());
    c.select_cue(rig.id(4));
    c.toggle_selected(rig.id(5));
    EXPECT_FALSE(c.can_group_selected()) << "exactly one whole group";
    EXPECT_TRUE(c.can_ungroup_selected());
    // The group plus a loose cue is no longer exactly one group, so grouping is offered again.
    c.toggle_selected(rig.id(6));
    EXPECT_TRUE(c.can_group_selected());
    c.clear_selection();
    EXPECT_FALSE(c.can_group_selected());
    // Set directly, with an id that no cue has. Unlike the empty selection above, this still
    // counts as something selected.
    c.selection = {"gone"};
    EXPECT_TRUE(c.can_group_selected()) << "only stale ids";
}

TEST(Selection, ClickingACueDropsTheStageSelection) {
    SelectionRig rig;
    rig.c().select_screen("s1");
    EXPECT_TRUE(rig.c().screen_selected);
    rig.c().select_cue(rig.id(2));
    EXPECT_FALSE(rig.c().screen_selected);
    EXPECT_EQ(rig.c().selected_screen, "s1") << "the id stays";
    // The same rule for the other kind of stage selection, and through a toggle instead of a plain
    // click.
    rig.c().select_stage_item("lamp");
    rig.c().toggle_selected(rig.id(3));
    EXPECT_FALSE(rig.c().stage_item_selected);
}

}  // namespace
}  // namespace vh::test
