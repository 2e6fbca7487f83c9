// The Cue List panel driven headless with the real controller and edit history: commits of
// typed cells, cell navigation at three widths, mouse selection, grip moves, the menus, drops,
// and random input that must never crash or edit by itself.
#include "controller/show_controller.h"
#include "show/cue_edits.h"
#include "show/new_id.h"
#include "ui/cues/cue_list_cells.h"
#include "show/show.h"
#include "ui/cues/cue_list_panel.h"
#include "ui/kit/widgets.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vh {
namespace cue_list_panel_test {

// A show of n cues "c1".."cn" numbered 1..n, and the panel in a window of a given width.
struct ListRig {
    // The show is set up through the history like an edit, so the tests take their revision marks
    // after this. The crossfade is fixed at 1 s so that defaults are known.
    explicit ListRig(int n, float width = 900, float height = 820) : size(width, height) {
        c().history.apply("Set up", [&](Show& show) {
            show.crossfade = 1.0;
            CueList& list = show.ensure_main_list();
            list.cues.clear();
            for (int i = 1; i <= n; ++i) {
                Cue cue;
                cue.id = "c" + std::to_string(i);
                cue.number = std::to_string(i);
                cue.name = "Cue " + std::to_string(i);
                list.cues.push_back(cue);
            }
        });
        // The first frame fills in the places of the rows. Without it on_row and on_grip would
        // have nothing to look up.
        frame();
    }
    ShowController& c() { return rig.controller(); }
    const CueList& list() { return c().history.show().main_list(); }
    // The id must be in the list, since the index is used as it comes. The reference points into
    // the show, so it is fetched again after an edit instead of being kept.
    const Cue& cue(const std::string& id) { return list().cues[static_cast<std::size_t>(list().index_of(id))]; }
    std::vector<std::string> order() {
        std::vector<std::string> ids;
        for (const Cue& cue : list().cues) ids.push_back(cue.id);
        return ids;
    }
    // The panel draws into a window of `size`, so the width given to the rig is what decides which
    // columns are shown.
    void frame() { fx.frame_in_window([&] { panel.draw_contents(); }, size); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // The key is down for one frame and up for the next. The second frame matters: ImGui reports a
    // press when a key goes from up to down, so a key left down would not count when pressed
    // again.
    void key(int code) {
        fx.io().KeysDown[code] = true;
        frame();
        fx.io().KeysDown[code] = false;
        frame();
    }
    // A point on a row's card, away from the chip and the grip (in the NAME column).
    ImVec2 on_row(int index, float at = 0.5f) {
        // The place comes from the last frame drawn, and at() throws if the row is not there. `at`
        // is the height within the row from 0 to 1, which the drop and drag tests use to aim at
        // its upper or lower part.
        const auto& p = panel.row_places().at(static_cast<std::size_t>(index));
        return ImVec2(p.card_left + 160, p.min.y + (p.max.y - p.min.y) * at);
    }
    ImVec2 on_grip(int index) {
        const auto& p = panel.row_places().at(static_cast<std::size_t>(index));
        return ImVec2(p.card_left + 6, (p.min.y + p.max.y) * 0.5f);
    }
    // The mouse moves, presses and releases in three separate frames, so that the item is already
    // hovered when the button goes down and the press and release are both seen.
    void click(ImVec2 at, int button = 0) {
        fx.io().MousePos = at;
        frame();
        fx.io().MouseDown[button] = true;
        frame();
        fx.io().MouseDown[button] = false;
        frame();
    }
    // The result points into the places of the menu drawn last, and is null when no item has that
    // label. Read it before the next frame is drawn, as click_menu does by working out the centre
    // first.
    const CueListPanel::MenuPlace* menu_item(const std::string& label) {
        for (const auto& m : panel.menu_places())
            if (m.label == label) return &m;
        return nullptr;
    }
    // A failed ASSERT leaves this function only; the test that called it goes on with the menu
    // unclicked.
    void click_menu(const std::string& label) {
        const auto* m = menu_item(label);
        ASSERT_NE(m, nullptr) << label;
        click(ImVec2((m->min.x + m->max.x) * 0.5f, (m->min.y + m->max.y) * 0.5f));
    }

    // The order of the members matters: the panel is built from the rig's controller, so the rig
    // has to come first, and it is then destroyed after the panel.
    test::MainWindowRig rig;
    test::UiFixture fx;
    ImVec2 size;
    CueListPanel panel{rig.controller()};
};

// The rows share one list and run in order, so some depend on those above: the length of c1 is
// typed before it is set back to the files, and c4 gets "4.0" before "4". Each row checks three
// things: whether the history moved, under which label, and whether a warning was logged.
TEST(CueListCommit, EachColumnWithItsLabelAndLimits) {
    ListRig r(4);
    r.c().history.apply("Follows", [](Show& show) { show.ensure_main_list().cues[0].length_follows_files = true; });
    struct Case {
        const char* what;
        const char* cue;
        int column;
        std::string text;
        const char* label;  // nullptr: no edit
        bool warns;
    } cases[] = {
        {"typed length", "c1", 3, "1:30", "Cue length", false},
        {"files again", "c1", 3, "files", "Length follows files", false},
        {"show crossfade", "c2", 4, "show", "Crossfade in", false},
        {"junk pre-wait", "c2", 2, "junk", nullptr, true},
        {"4.0 on cue 4", "c4", 0, "4.0", "Cue number", false},
        {"the stored number", "c4", 0, "4", nullptr, false},
        {"letter after digits", "c4", 0, "4a", nullptr, true},
        {"twenty digits of pre-wait", "c3", 2, "99999999999999999999", nullptr, true},
        {"a day and a second", "c3", 3, "24:00:01", nullptr, true},
        {"900 s crossfade", "c3", 5, "900", "Crossfade out", false},
        {"blank number", "c2", 0, "   ", "Cue number", false},
        {"same name", "c2", 1, "Cue 2", nullptr, false},
        {"new name", "c2", 1, "Opening", "Cue name", false},
    };
    for (const Case& c : cases) {
        // The revision and the log mark are taken again for every row, so that an edit or warning
        // from an earlier row cannot pass for this one.
        const uint64_t revision = r.c().history.revision();
        const uint64_t mark = test::log_mark();
        r.panel.commit_edit(c.cue, c.column, c.text);
        if (c.label) {
            EXPECT_NE(r.c().history.revision(), revision) << c.what;
            EXPECT_EQ(r.c().history.undo_label(), c.label) << c.what;
        } else {
            EXPECT_EQ(r.c().history.revision(), revision) << c.what;
        }
        const std::string log = test::log_since(mark);
        // Text that cannot be taken must be reported, but typing the stored value again is neither
        // an edit nor a mistake, so those rows expect no edit and no warning.
        EXPECT_EQ(log.find("[Cues] Not taken") != std::string::npos, c.warns) << c.what << ": " << log;
    }
    bool follows = true;
    // Effects, read back from the show.
    EXPECT_TRUE(r.cue("c1").length_follows_files);
    EXPECT_DOUBLE_EQ(r.cue("c1").duration, 90) << "a default word keeps the typed duration";
    EXPECT_EQ(r.cue("c2").crossfade_in, -1);
    // "4.0" made an edit because its text differs from the stored "4", yet the number kept is "4".
    // That is why the row after it, typing "4", changed nothing.
    EXPECT_EQ(r.cue("c4").number, "4");
    EXPECT_EQ(r.cue("c2").number, "") << "spaces are stored as no number";
    // The 900 s typed are taken but limited to 600, unlike a time that is refused and leaves the
    // cue as it was.
    EXPECT_DOUBLE_EQ(r.cue("c3").crossfade_out, 600);
    // The twenty digits were refused, so the pre-wait is still the one the cue started with.
    EXPECT_DOUBLE_EQ(r.cue("c3").prewait, 0);
    EXPECT_EQ(r.cue("c2").name, "Opening");
    r.panel.commit_edit("c1", 3, "1:30");
    // Typing a length again switches the cue back from its files to the typed time.
    EXPECT_EQ(cue_length_text(r.cue("c1"), &follows), "1:30");
    EXPECT_FALSE(follows) << "a typed length is white and solid";

    // The warning says what was not taken, once.
    const uint64_t mark = test::log_mark();
    r.panel.commit_edit("c2", 2, "soon");
    // The whole log is compared, which is how a second message would show. The cue appears as a
    // dash because its number was blanked by the row of spaces above.
    EXPECT_EQ(test::log_since(mark),
              "WARN  [Cues] Not taken for the pre-wait of cue —: \"soon\" is not a time.\n");
}

// The name is longer than the field can take, so opening it for editing could shorten it on the
// way out. The field opens read-only instead, and neither way of leaving may touch the name.
TEST(CueListCells, LongNameOpensReadOnlyAndLeavesItWhole) {
    ListRig r(2);
    std::string name;
    while (name.size() < 300) name += "é";  // two bytes each: 256 would cut inside one
    // The loop stops at exactly 300 bytes, which is 150 characters.
    r.c().edit_cue("c1", "Long name", [&](Cue& c) { c.name = name; });
    r.frame();
    const uint64_t revision = r.c().history.revision();
    r.panel.begin_edit("c1", 1);
    r.frames(3);
    EXPECT_TRUE(r.panel.edit_read_only());
    EXPECT_EQ(r.panel.edit_column(), 1);
    r.key(test::key_enter);
    r.click(r.on_row(1));  // and leaving by a click elsewhere
    r.frames(2);
    // A column of -1 means that no cell is being edited.
    EXPECT_EQ(r.panel.edit_column(), -1);
    EXPECT_EQ(r.cue("c1").name, name);
    EXPECT_EQ(r.c().history.revision(), revision);
}

// The same steps are run twice, once ended with Enter and once with Escape, so that the way of
// leaving is what decides whether the text is kept.
TEST(CueListCells, TypingCommitsOnEnterAndEscapeDropsIt) {
    ListRig r(3);
    r.panel.begin_edit("c2", 3);
    // The field needs a frame or two to appear and take the keyboard; characters sent before that
    // would not reach it.
    r.frames(2);
    // Nothing is deleted first: what is typed replaces the text the cell opened with. The
    // characters wait in ImGui's queue until the next frame reads them.
    r.fx.io().AddInputCharactersUTF8("1:30");
    r.frame();
    r.key(test::key_enter);
    r.frames(1);
    EXPECT_EQ(r.panel.edit_column(), -1);
    EXPECT_FALSE(r.cue("c2").length_follows_files);
    EXPECT_DOUBLE_EQ(r.cue("c2").duration, 90);
    const uint64_t revision = r.c().history.revision();
    r.panel.begin_edit("c2", 1);
    r.frames(2);
    r.fx.io().AddInputCharactersUTF8("Dropped");
    r.frame();
    r.key(test::key_escape);
    r.frames(2);
    EXPECT_EQ(r.panel.edit_column(), -1);
    EXPECT_EQ(r.cue("c2").name, "Cue 2");
    // The revision is checked as well as the name, since an edit that wrote the old name back
    // would still add an undo step.
    EXPECT_EQ(r.c().history.revision(), revision);
}

// A cell left with exactly the text it opened with (a time as the cell shows it, or empty for a
// default) makes no edit, whether left with Enter, Tab, Down or a click elsewhere; the same time
// typed another way still does.
TEST(CueListCells, ACellLeftWithTheTextItOpenedWithMakesNoEdit) {
    enum Leave { enter, tab, down, click };
    struct Case {
        const char* what;
        const char* cue;
        int column;
        Leave leave;
        const char* typed;  // typed over the opened text; null: nothing typed
        bool edits;
    };
    // The last row types the value the cell already has in another form. The text "5" differs from
    // the "0:05" it opened with, so it counts as an edit although the time is the same.
    const Case cases[] = {
        {"pre-wait, Enter", "c2", 2, enter, nullptr, false},
        {"pre-wait, Tab", "c2", 2, tab, nullptr, false},
        {"pre-wait, a click elsewhere", "c2", 2, click, nullptr, false},
        {"typed length, Down", "c2", 3, down, nullptr, false},
        {"length that follows the files (opens empty), Enter", "c3", 3, enter, nullptr, false},
        {"crossfade in, Enter", "c2", 4, enter, nullptr, false},
        {"default crossfade out (opens empty), Enter", "c3", 5, enter, nullptr, false},
        {"crossfade out, a click elsewhere", "c2", 5, click, nullptr, false},
        {"pre-wait 0:05 typed as 5", "c2", 2, enter, "5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a list of its own, so an edit wrongly made in one cannot carry over to
        // the next.
        ListRig r(4);
        // Cue c2 has all its times set, so its cells open with text. In c3 the length follows the
        // files and the crossfades are defaults, so those cells open empty.
        r.c().edit_cue("c2", "Times", [](Cue& cue) {
            cue.prewait = 5;
            cue.length_follows_files = false;
            cue.duration = 90;
            cue.crossfade_in = 1.5;
            cue.crossfade_out = 2;
        });
        r.c().edit_cue("c3", "Follows", [](Cue& cue) { cue.length_follows_files = true; });
        r.frame();
        // The mark is taken after the two set-up edits, which move the revision themselves.
        const uint64_t revision = r.c().history.revision();
        r.panel.begin_edit(c.cue, c.column);
        r.frames(2);
        // Without this check a cell that failed to open would pass the rows that expect no edit.
        ASSERT_EQ(r.panel.edit_column(), c.column);
        if (c.typed) {
            r.fx.io().AddInputCharactersUTF8(c.typed);
            r.frame();
        }
        switch (c.leave) {
        case enter: r.key(test::key_enter); break;
        case tab: r.key(test::key_tab); break;
        case down: r.key(test::key_down); break;
        // Row 0 is neither of the cues being edited, so the click really leaves the cell.
        case click: r.click(r.on_row(0)); break;
        }
        // A field can notice that it was left a frame late, so two more are drawn before looking
        // for an edit.
        r.frames(2);
        EXPECT_EQ(r.c().history.revision() != revision, c.edits);
    }
}

// The widths are picked so that Tab from the name meets a hidden pre-wait at 500 and goes to the
// length, and Tab from the length goes round to the number until the crossfades are shown at 900.
TEST(CueListCells, TabUpAndDownAtThreeWidths) {
    struct Case {
        float width;
        int after_name, after_length;
    } cases[] = {{500, 3, 0}, {600, 2, 0}, {900, 2, 4}};
    for (const Case& c : cases) {
        ListRig r(3, c.width);
        r.panel.begin_edit("c2", 1);
        r.frames(2);
        r.key(test::key_tab);
        EXPECT_EQ(r.panel.edit_id(), "c2") << c.width;
        EXPECT_EQ(r.panel.edit_column(), c.after_name) << c.width;
        // The cell reached by Tab is still open here. Starting another edit moves the field, and
        // the one left behind must not be committed as a change.
        r.panel.begin_edit("c2", 3);
        r.frames(2);
        r.key(test::key_tab);
        EXPECT_EQ(r.panel.edit_column(), c.after_length) << c.width;
        r.panel.begin_edit("c2", 1);
        r.frames(2);
        r.key(test::key_up);
        // Up keeps the column and changes the cue, while Tab keeps the cue and changes the column.
        EXPECT_EQ(r.panel.edit_id(), "c1") << c.width;
        EXPECT_EQ(r.panel.edit_column(), 1) << c.width;
        r.panel.begin_edit("c3", 1);
        r.frames(2);
        r.key(test::key_down);
        EXPECT_EQ(r.panel.edit_column(), -1) << "Down in the last row closes the field";
        EXPECT_EQ(r.cue("c1").name, "Cue 1") << "moving on never changes an untouched cell";
    }
}

// Tab goes to the cell after, Shift+Tab to the cell before, round the row, skipping the columns
// not shown; what is typed next lands in the cell reached, and the cell left keeps its value.
TEST(CueListCells, TabAndShiftTabReachTheCellAfterOrBeforeAndTakeTheTyping) {
    struct Case {
        float width;
        int from;
        bool shift;
        int to;
    };
    // The rows are grouped by width, because the loop builds a new list when the width changes. At
    // 500 columns 2, 4 and 5 are hidden, so Shift+Tab goes from 3 to 1 and from 0 round to 3.
    const Case cases[] = {
        {500, 1, true, 0}, {500, 3, true, 1}, {500, 0, true, 3}, {500, 0, false, 1}, {500, 1, false, 3},
        {600, 3, true, 2}, {600, 2, true, 1}, {600, 0, true, 3}, {600, 1, false, 2},
        {900, 4, true, 3}, {900, 5, true, 4}, {900, 0, true, 5}, {900, 3, false, 4}, {900, 5, false, 0},
    };
    // The labels are indexed by column and match what an edit of that column puts in the undo
    // history.
    const char* const labels[6] = {"Cue number", "Cue name", "Pre-wait", "Cue length", "Crossfade in", "Crossfade out"};
    // Whether the column of cue c2 holds the 7 typed.
    auto holds_seven = [](const Cue& cue, int column) {
        switch (column) {
        case 0: return cue.number == "7";
        case 1: return cue.name == "7";
        case 2: return cue.prewait == 7;
        case 3: return !cue.length_follows_files && cue.duration == 7;
        case 4: return cue.crossfade_in == 7;
        case 5: return cue.crossfade_out == 7;
        default: return false;
        }
    };
    // One list for each width, cue 2 put back as it was before each case.
    std::unique_ptr<ListRig> rig;
    Cue original;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide, from column " << c.from << (c.shift ? ", Shift+Tab" : ", Tab"));
        if (!rig || rig->size.x != c.width) {
            rig.reset();  // its widget library context goes before the next one is made
            rig = std::make_unique<ListRig>(3, c.width);
            // This is a copy, not a reference, so it keeps its values while the cue in the show is
            // edited.
            original = rig->cue("c2");
        }
        ListRig& r = *rig;
        r.c().edit_cue("c2", "As it was", [&](Cue& cue) { cue = original; });
        r.frame();
        r.panel.begin_edit("c2", c.from);
        r.frames(2);
        ASSERT_EQ(r.panel.edit_column(), c.from);
        // Shift is held over both frames of the key and let go before the 7 is typed, so it cannot
        // affect the typing.
        r.fx.hold(false, c.shift);
        r.key(test::key_tab);
        r.fx.hold(false, false);
        r.frames(2);
        EXPECT_EQ(r.panel.edit_id(), "c2");
        EXPECT_EQ(r.panel.edit_column(), c.to);
        r.fx.io().AddInputCharactersUTF8("7");
        r.frame();
        r.key(test::key_enter);
        r.frames(2);
        EXPECT_EQ(r.panel.edit_column(), -1);
        const Cue& cue = r.cue("c2");
        // All six columns are looked at, not just the one reached. This also catches a 7 that
        // lands in the cell that was left.
        for (int column = 0; column < 6; ++column)
            EXPECT_EQ(holds_seven(cue, column), column == c.to) << "column " << column;
        // The last undo step belongs to the column reached, so leaving the first cell added no
        // step after it.
        EXPECT_EQ(r.c().history.undo_label(), labels[c.to]);
    }
}

// The steps build on one another: each click starts from the selection the one before left.
TEST(CueListMouse, CtrlShiftAndReleaseWithoutMoving) {
    ListRig r(8);
    r.click(r.on_row(1));
    EXPECT_TRUE(r.c().is_selected("c2"));
    r.fx.io().KeyCtrl = true;
    r.click(r.on_row(3));
    r.fx.io().KeyCtrl = false;
    EXPECT_TRUE(r.c().is_selected("c2") && r.c().is_selected("c4"));
    // The range runs from the cue clicked last, c4, to the one clicked now, c6. The earlier c2
    // lies outside it and stays selected.
    r.fx.io().KeyShift = true;
    r.click(r.on_row(5));
    r.fx.io().KeyShift = false;
    EXPECT_EQ(r.c().selection, (std::set<std::string>{"c2", "c4", "c5", "c6"}));
    r.fx.io().KeyCtrl = true;
    r.click(r.on_row(4));
    r.fx.io().KeyCtrl = false;
    EXPECT_FALSE(r.c().is_selected("c5")) << "Ctrl+click on a selected cue deselects it";
    // c4 is one of three selected cues. The press alone keeps them, since it could be the start of
    // a drag; it is the release in the same place that narrows the selection to c4.
    r.click(r.on_row(3));
    EXPECT_EQ(r.c().selection, (std::set<std::string>{"c4"})) << "a release without movement leaves one cue";
}

// The three selected cues move as a block and keep their order, though the drag is started from
// the middle one.
TEST(CueListMouse, GripDragsTheSelectionOntoTheLowerHalfOfARow) {
    ListRig r(8);
    r.c().select_cue("c2");
    r.c().toggle_selected("c3");
    r.c().toggle_selected("c4");
    r.frame();
    const uint64_t mark = test::log_mark();
    const ImVec2 from = r.on_grip(2);
    // Row 5 is c6, and 0.7 of its height is in the lower half, so the cues land after it. The
    // upper half would put them before it.
    const ImVec2 to = r.on_row(5, 0.7f);
    r.fx.io().MousePos = from;
    r.frame();
    r.fx.io().MouseDown[0] = true;
    r.frame();
    // The mouse travels in ten steps with a frame for each, so that the panel sees it pass the
    // drag distance and follows the row under it, instead of one jump.
    for (int i = 1; i <= 10; ++i) {
        r.fx.io().MousePos = ImVec2(from.x + (to.x - from.x) * i / 10.0f, from.y + (to.y - from.y) * i / 10.0f);
        r.frame();
    }
    // This is checked while the button is still down: a press that reduced the selection to one
    // cue would leave only c3 to be moved.
    EXPECT_EQ(r.c().selection.size(), 3u) << "pressing a selected cue's grip keeps the selection";
    r.fx.io().MouseDown[0] = false;
    r.frames(2);
    EXPECT_EQ(r.order(), (std::vector<std::string>{"c1", "c5", "c6", "c2", "c3", "c4", "c7", "c8"}))
        << test::log_since(mark);
    EXPECT_EQ(r.c().history.undo_label(), "Move cues");
}

TEST(CueListMenus, GoTypeMenuAndEmptySpaceMenu) {
    ListRig r(3);
    // The first cue offers only GO.
    const auto& chip = r.panel.row_places()[0];
    // The centre is worked out before click draws its first frame, so the reference to the row's
    // place is read while it still describes what is on screen.
    r.click(ImVec2((chip.chip_min.x + chip.chip_max.x) * 0.5f, (chip.chip_min.y + chip.chip_max.y) * 0.5f));
    ASSERT_NE(r.menu_item("With"), nullptr);
    EXPECT_TRUE(r.menu_item("GO")->enabled);
    // The first cue has no cue before it to start with or after. The items are shown but disabled,
    // and carry no number.
    EXPECT_FALSE(r.menu_item("With")->enabled);
    EXPECT_FALSE(r.menu_item("After")->enabled);
    const uint64_t revision = r.c().history.revision();
    // Clicking a disabled item must leave the history alone.
    r.click_menu("After");
    EXPECT_EQ(r.c().history.revision(), revision);
    const auto& below = r.panel.row_places()[2];
    r.click(ImVec2(below.card_left + 100, below.max.y + 60));  // a click outside closes the menu
    // The second cue can follow the first.
    const auto& chip2 = r.panel.row_places()[1];
    r.click(ImVec2((chip2.chip_min.x + chip2.chip_max.x) * 0.5f, (chip2.chip_min.y + chip2.chip_max.y) * 0.5f));
    // From the second cue on, the item names the cue it refers to, here the one numbered 1.
    ASSERT_NE(r.menu_item("After 1"), nullptr);
    EXPECT_TRUE(r.menu_item("After 1")->enabled);
    r.click_menu("After 1");
    EXPECT_EQ(r.c().history.undo_label(), "GO type: After");
    EXPECT_EQ(r.cue("c2").starts, follow_auto_follow);
    EXPECT_EQ(r.cue("c1").follow, follow_auto_follow) << "stored as the follow of the cue before";

    // Right-click on the empty space: no selection, nothing acting on one.
    r.c().select_cue("c1");
    r.frame();
    const auto& last = r.panel.row_places()[2];
    // Button 1 is the right one. The point lies 60 px under the last row, clear of its card.
    r.click(ImVec2(last.card_left + 100, last.max.y + 60), 1);
    // c1 was selected just before, so this shows that the right-click itself dropped the
    // selection.
    EXPECT_TRUE(r.c().selection.empty());
    for (const char* item : {"Duplicate", "Cut", "Copy", "Delete…"}) {
        ASSERT_NE(r.menu_item(item), nullptr) << item;
        EXPECT_FALSE(r.menu_item(item)->enabled) << item;
    }
    // These items act on one given cue, so they are left out of this menu altogether, while those
    // above are listed but disabled.
    for (const char* item : {"Stand by", "GO this cue", "Stop this cue"}) EXPECT_EQ(r.menu_item(item), nullptr) << item;
    EXPECT_TRUE(r.menu_item("Add cue")->enabled);
    r.click_menu("Add cue");
    EXPECT_EQ(r.list().cues.size(), 4u);
}

// No engine plays here: the run is written straight into the status that the panel reads.
TEST(CueListMenus, CutAsksBeforeRemovingARunningCue) {
    ListRig r(3);
    RunningCue run;
    run.cue_id = "c2";
    run.state = run_running;
    r.c().status.playback.running = {run};
    r.frame();
    r.click(r.on_row(1), 1);
    ASSERT_NE(r.menu_item("Stop this cue"), nullptr) << "a running cue offers Stop";
    r.click_menu("Cut");
    // Cut on a running cue only raises the question. The cue stays in the list until it is
    // answered.
    EXPECT_EQ(r.list().cues.size(), 3u);
    EXPECT_TRUE(r.c().ask_delete_running);
    // A cue that does not run never offers Stop.
    r.c().ask_delete_running = false;
    // The menu of the first right-click is put away before the next one, so that the items found
    // below belong to the other cue.
    r.key(test::key_escape);
    r.click(r.on_row(0), 1);
    EXPECT_NE(r.menu_item("GO this cue"), nullptr);
    EXPECT_EQ(r.menu_item("Stop this cue"), nullptr);
}

// The height within a row decides what a drop does: near the top edge it makes a new cue, in the
// middle it adds to the cue, and below the last row it makes a new cue at the end.
TEST(CueListDrops, FilesDroppedByZone) {
    ListRig r(7);
    const std::vector<std::string> wavs = {"/media/Thunder Roll.wav", "/media/rain.wav"};
    // Upper quarter of cue 7's row: a new cue before it, named after the first file.
    r.fx.io().MousePos = r.on_row(6, 0.1f);
    // The mouse has to be in place for a frame before the drop, because the zone is chosen by
    // where it rests over the rows.
    r.frame();
    // The files are handed to the controller and wait there. The frame after this is where the
    // panel takes them and empties the list.
    r.c().take_dropped_files(wavs);
    r.frame();
    ASSERT_EQ(r.list().cues.size(), 8u);
    const Cue& made = r.list().cues[6];
    EXPECT_EQ(made.name, "Thunder Roll");
    ASSERT_EQ(made.sounds.size(), 2u);
    EXPECT_EQ(made.sounds[1].file, "/media/rain.wav");
    // The new cue took index 6, so c7 moved down by one.
    EXPECT_EQ(r.list().cues[7].id, "c7");
    EXPECT_TRUE(r.c().dropped_files.empty());
    // The middle of a row: both go on that cue.
    r.fx.io().MousePos = r.on_row(2, 0.5f);
    r.frame();
    // The same files go in again, which shows that dropping on a cue adds to it and leaves the
    // number of cues at eight.
    r.c().take_dropped_files(wavs);
    r.frame();
    EXPECT_EQ(r.cue("c3").sounds.size(), 2u);
    EXPECT_EQ(r.list().cues.size(), 8u);
    // Below the last row: a new last cue.
    const auto& last = r.panel.row_places().back();
    r.fx.io().MousePos = ImVec2(last.card_left + 50, last.max.y + 40);
    r.frame();
    r.c().take_dropped_files({"/media/clip.mov"});
    r.frame();
    ASSERT_EQ(r.list().cues.size(), 9u);
    EXPECT_EQ(r.list().cues.back().name, "clip");
    // The kind of file decides the layer: the movie becomes a video, where the .wav files above
    // became sounds.
    EXPECT_EQ(r.list().cues.back().videos.size(), 1u);
}

TEST(CueListGroups, ClickSelectsTheGroupAndDoubleClickRenamesIt) {
    ListRig r(5);
    r.c().select_cue("c2");
    r.c().toggle_selected("c3");
    r.c().group_selected();
    // The selection is cleared so that the click on the header is what brings the group back into
    // it.
    r.c().clear_selection();
    r.frames(2);
    const auto& first = r.panel.row_places()[1];
    // The header has no place of its own here. It is found 20 px above the row of the group's
    // first cue, c2.
    const ImVec2 header(first.card_left + 60, first.min.y - 20);
    r.click(header);
    EXPECT_EQ(r.c().selection, (std::set<std::string>{"c2", "c3"}));
    // Opening the name and leaving it unchanged makes no edit.
    const uint64_t revision = r.c().history.revision();
    r.click(header);
    // The second click at the same point makes a double-click, which opens the name.
    r.click(header);
    // A column of -2 means that the group's name is being edited and not a cell.
    EXPECT_EQ(r.panel.edit_column(), -2);
    r.frames(2);
    r.key(test::key_enter);
    EXPECT_EQ(r.panel.edit_column(), -1);
    EXPECT_EQ(r.c().history.revision(), revision);
    // A new name is one "Rename group" step.
    r.frames(30);
    // The idle frames before this keep the new pair of clicks apart from the earlier ones, so they
    // count as a double-click of their own.
    r.click(header);
    r.click(header);
    r.frames(2);
    EXPECT_EQ(r.panel.edit_column(), -2);
    r.fx.io().AddInputCharactersUTF8("Strings");
    r.frame();
    // The typed text replaced the old name in the field instead of being added to it.
    EXPECT_STREQ(r.panel.edit_text(), "Strings");
    r.key(test::key_enter);
    EXPECT_EQ(r.c().history.undo_label(), "Rename group");
    EXPECT_EQ(r.list().groups.at(0).name, "Strings");
}

// The list scrolls to a cue when the focus or the standing-by cue changes, and not on later
// frames. Otherwise nobody could scroll away from it during a show.
TEST(CueListScroll, FollowsTheFocusAndTheStandingByCueOnce) {
    ListRig r(80, 900, 600);
    // A row counts as in view only when it fits whole between the top and bottom of the 600 px
    // window.
    auto in_view = [&](int index) {
        const auto& p = r.panel.row_places().at(static_cast<std::size_t>(index));
        return p.min.y >= 0 && p.max.y <= 600;
    };
    EXPECT_FALSE(in_view(49));
    r.c().select_cue("c50");
    r.frames(3);
    EXPECT_TRUE(in_view(49)) << "the focus cue's row comes into view";
    r.c().status.playback.standing_by = "c10";
    r.frames(3);
    EXPECT_TRUE(in_view(9)) << "the list follows the standing-by cue";
    // The operator scrolls away: the list stays where it was left.
    r.fx.io().MousePos = r.on_row(9);
    for (int i = 0; i < 20; ++i) {
        // The wheel is set again before every frame, because ImGui clears it once a frame has used
        // it.
        r.fx.io().MouseWheel = -5.0f;
        r.frame();
    }
    r.frames(3);
    // c10 is still standing by, so a list that kept following it would have brought it back by
    // now.
    EXPECT_FALSE(in_view(9));
}

// Three hundred cues in groups of ten, far more than the panel shows: the rows out of view are not
// drawn, yet every row keeps its place below the one before (a group's first cue below its
// header), the groups and numbers are worked out once for all the frames, and a cue selected far
// down is drawn in view.
TEST(CueListScroll, ALongGroupedListKeepsEveryRowInPlaceAndWorksItsGroupsOutOnce) {
    ListRig r(300, 900, 600);
    r.c().history.apply("Group", [](Show& show) {
        CueList& list = show.ensure_main_list();
        list.groups.clear();
        for (std::size_t i = 0; i < list.cues.size(); ++i) {
            // Whole-number division puts ten cues in each group: c1 to c10 go into g0, c11 to c20
            // into g1, up to g29.
            const std::string id = "g" + std::to_string(i / 10);
            list.cues[i].group = id;
            if (i % 10 == 0) list.groups.push_back(CueGroup{id, "Scene " + std::to_string(i / 10)});
        }
    });
    r.frames(2);
    // The count is read after two frames have settled the edit. If it grows over the next twenty,
    // the groups are being worked out again without need.
    const std::uint64_t made = r.c().list_facts.facts_made();
    r.frames(20);
    EXPECT_EQ(r.c().list_facts.facts_made(), made) << "no edit, nothing worked out again";
    auto check_places = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto& places = r.panel.row_places();
        // The rows out of view must have places too. The check is an ASSERT because the loop reads
        // places by index; on failure it leaves this lambda, not the test.
        ASSERT_EQ(places.size(), 300u);
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        // A card takes 62 px and a header 24, each with 2 px and the style's item spacing. These
        // must change together with the sizes in the panel.
        const float card = 62 + 2 + spacing, header = 24 + 2 + spacing;
        // A row that was not drawn has a chip of no width, which is how the drawn ones are
        // counted.
        int drawn = places[0].chip_max.x > places[0].chip_min.x ? 1 : 0;
        for (std::size_t i = 1; i < places.size(); ++i) {
            // Every tenth row starts a group, so the step to it includes a header. Differences are
            // compared and not positions, so the check holds at any scroll offset.
            EXPECT_NEAR(places[i].min.y - places[i - 1].min.y, i % 10 == 0 ? card + header : card, 0.01f) << "row " << i;
            drawn += places[i].chip_max.x > places[i].chip_min.x ? 1 : 0;
        }
        // A card takes at least 64 px, so the 600 px window has room for nine whole ones at most.
        // The bounds leave some margin but still catch a list drawn whole or not at all.
        EXPECT_GT(drawn, 4);
        EXPECT_LT(drawn, 20) << "only the rows in view are drawn";
    };
    check_places("at the top");
    r.c().select_cue("c255");
    r.frames(3);
    // c255 is at index 254, inside group g25, so every row and header above it counts towards its
    // place.
    const auto& far = r.panel.row_places().at(254);
    EXPECT_GE(far.min.y, 0);
    EXPECT_LE(far.max.y, 600);
    EXPECT_GT(far.chip_max.x, far.chip_min.x) << "the row scrolled to is drawn";
    check_places("scrolled far down");
}

// The texts the cut-text helper cut in the last frame.
std::vector<std::string> cut_in_last_frame() {
    // The texts are copied out, since the helper's own list describes one frame.
    std::vector<std::string> texts;
    for (const ui::CutText& cut : ui::cut_texts()) texts.push_back(cut.text);
    return texts;
}
bool was_cut(const std::string& text) {
    const std::vector<std::string> cut = cut_in_last_frame();
    return std::find(cut.begin(), cut.end(), text) != cut.end();
}

// Numbers of up to six characters read whole in the number column at the Cue List's width on
// the default window (476): drawn smaller first, on the standing-by pill too. A longer one is
// cut with "…" at the row's text size.
TEST(CueListNumbers, UpToSixCharactersReadWholeInTheirColumn) {
    // "12.125" is the longest that has to fit, with six characters. The last number has nine and
    // must be cut, which proves that the check can see a cut at all.
    const std::vector<std::string> numbers = {"1", "99", "1001", "101.5", "12.125", "1234567.5"};
    ListRig r(static_cast<int>(numbers.size()), 476);
    r.c().history.apply("Numbers", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        for (std::size_t i = 0; i < numbers.size(); ++i) list.cues[i].number = numbers[i];
    });
    // The pass at -1 has no cue standing by. The others put each number on the pill in turn, where
    // it must fit as well.
    for (int standing = -1; standing < static_cast<int>(numbers.size()); ++standing) {
        SCOPED_TRACE(standing < 0 ? std::string("none standing by") : numbers[static_cast<std::size_t>(standing)] + " standing by");
        r.c().status.playback.standing_by = standing < 0 ? std::string() : r.list().cues[static_cast<std::size_t>(standing)].id;
        r.frames(2);
        // The loop stops one short of the end to leave out the long number, which is checked by
        // itself below.
        for (std::size_t i = 0; i + 1 < numbers.size(); ++i) EXPECT_FALSE(was_cut(numbers[i])) << numbers[i];
        EXPECT_TRUE(was_cut("1234567.5"));
        for (const ui::CutText& cut : ui::cut_texts()) {
            if (cut.text == "1234567.5") {
                EXPECT_TRUE(cut.shown.ends_with("\u2026")) << cut.shown;
            }
        }
    }
}

// A status line too long for its room cuts the state words before a media warning, never the
// warning; on a wide list nothing is cut.
TEST(CueListCells, AMediaWarningReadsWholeAfterTheStandingByWords) {
    for (const float width : {1400.0f, 476.0f}) {
        SCOPED_TRACE(width);
        // The first cue stands by and also lacks its sound, so both texts compete for one line.
        // The wide list proves that they fit when there is room.
        ListRig r(2, width);
        r.c().history.apply("Missing sound", [](Show& show) {
            Sound s;
            s.id = "s1";
            s.file = "gone.wav";
            show.ensure_main_list().cues[0].sounds.push_back(s);
        });
        // Missing files are listed by the id of the layer, not by file name.
        r.c().missing_media = {"s1"};
        r.c().status.playback.standing_by = "c1";
        r.frames(2);
        // The limit of 1000 merely tells the two widths of this test apart.
        const bool narrow = width < 1000;
        // On the narrow list the state words must really be cut; otherwise the check on the
        // warning below would prove nothing.
        EXPECT_EQ(was_cut("NEXT \u00B7 standing by \u00B7 Space"), narrow) << testing::PrintToString(cut_in_last_frame());
        for (const std::string& text : cut_in_last_frame())
            EXPECT_EQ(text.find("media file missing"), std::string::npos) << text;
    }
}

// The LENGTH cell's orange note is cut with "…" where the cells end (its whole text is in the
// row's tooltip), and whole where the crossfade columns give it room.
TEST(CueListCells, TheLengthNoteIsCutWithAnEllipsisOnANarrowList) {
    for (const float width : {900.0f, 476.0f}) {
        SCOPED_TRACE(width);
        ListRig r(1, width);
        r.c().history.apply("Typed length", [](Show& show) {
            Cue& cue = show.ensure_main_list().cues[0];
            Sound s;
            s.id = "s1";
            s.file = "a.wav";
            s.file_length = 72;
            cue.sounds.push_back(s);
            cue.length_follows_files = false;
            // 120 s typed over a 72 s sound is what brings up the note, with 72 s read as 1:12.
            cue.duration = 120;
        });
        r.frames(2);
        // Of the two widths only 476 is below 720, so the note is expected whole at 900.
        EXPECT_EQ(was_cut("! layers end at 1:12"), width < 720) << testing::PrintToString(cut_in_last_frame());
    }
}

TEST(CueListPanelLook, EmptyListAndStatesDrawWithoutFault) {
    // With no cues the panel must still draw, and it has no row places to offer. Adding a cue then
    // gives one row on the next frame.
    ListRig r(0);
    EXPECT_TRUE(r.panel.row_places().empty());
    r.c().add_cue();
    r.frame();
    EXPECT_EQ(r.panel.row_places().size(), 1u);
}

// Random shows and random input: no crash and no assert, and the show changes only on a frame
// with a gesture (or just after one, when a field notices it was left).
TEST(CueListProperty, RandomInputNeverEditsByItself) {
    // The seed is fixed, so a failure comes back the same on every run and the round and frame
    // printed lead straight to it. Adding or removing a call to rng changes everything after it.
    std::mt19937 rng(1234);
    for (int round = 0; round < 12; ++round) {
        // From 0 to 11 cues, so empty lists are tried too.
        const int n = static_cast<int>(rng() % 12);
        ListRig r(n, 400 + static_cast<float>(rng() % 700), 500);
        r.c().history.apply("Shape", [&](Show& show) {
            CueList& list = show.ensure_main_list();
            list.groups.push_back(CueGroup{"g1", "Strings"});
            for (Cue& cue : list.cues) {
                cue.colour = static_cast<std::uint8_t>(rng() % 7);
                cue.starts = static_cast<std::uint8_t>(rng() % 3);
                cue.prewait = (rng() % 3) ? 0 : 5;
                cue.crossfade_in = (rng() % 2) ? -1 : 2;
                // Some cues name a group that is not in the list, which the panel has to draw
                // without fault.
                if (rng() % 3 == 0) cue.group = (rng() % 2) ? "g1" : "nowhere";
                if (rng() % 2) {
                    Sound s;
                    s.id = new_id();
                    s.file = "/m/s" + std::to_string(rng() % 5) + ".wav";
                    s.file_length = static_cast<double>(rng() % 100);
                    cue.sounds.push_back(s);
                }
                if (rng() % 3 == 0) {
                    cue.length_follows_files = false;
                    cue.duration = static_cast<double>(rng() % 60);
                }
            }
        });
        // An empty list is ruled out first, because the picks below take a remainder by n.
        if (n > 0 && rng() % 2) {
            RunningCue run;
            run.cue_id = r.list().cues[rng() % static_cast<unsigned>(n)].id;
            run.state = run_running;
            run.elapsed = 3;
            run.end_time = 10;
            r.c().status.playback.running = {run};
            r.c().status.playback.standing_by = r.list().cues[rng() % static_cast<unsigned>(n)].id;
        }
        bool gesture_before = false;
        for (int f = 0; f < 250; ++f) {
            ImGuiIO& io = r.fx.io();
            bool gesture = false;
            // The range goes past the window's height of 500 and past its widest width, so the
            // mouse is also tried outside it.
            io.MousePos = ImVec2(static_cast<float>(rng() % 1200), static_cast<float>(rng() % 600));
            // Picks 0 to 6 add some input; the other thirteen in twenty just move the mouse.
            const unsigned pick = rng() % 20;
            if (pick < 3) {
                // The button is flipped, not clicked, so it can stay down while the mouse jumps
                // about. That is how drags come into the run.
                io.MouseDown[0] = !io.MouseDown[0];
                gesture = true;
            } else if (pick == 3) {
                io.MouseDown[1] = !io.MouseDown[1];
                gesture = true;
            } else if (pick == 4) {
                const int keys[] = {test::key_tab, test::key_up, test::key_down, test::key_escape, test::key_enter};
                io.KeysDown[keys[rng() % 5]] = true;
                gesture = true;
            } else if (pick == 5) {
                // Typing is not counted as a gesture: the characters may change the text in an
                // open field, but the show must stay as it is until the field is left.
                io.AddInputCharactersUTF8((rng() % 2) ? "7" : "é");
            } else if (pick == 6) {
                // Scrolling is not a gesture either, so it too must leave the show alone.
                io.MouseWheel = (rng() % 2) ? 1.0f : -1.0f;
            }
            const uint64_t revision = r.c().history.revision();
            r.frame();
            // The keys are let go after every frame, so each pick of a key counts as a new press.
            for (bool& k : io.KeysDown) k = false;
            if (!gesture && !gesture_before) {
                ASSERT_EQ(r.c().history.revision(), revision) << "round " << round << " frame " << f;
            }
            // The gesture is remembered for one more frame, as a field may commit its text on the
            // frame after it was left.
            gesture_before = gesture;
        }
    }
}

}  // namespace cue_list_panel_test
}  // namespace vh
