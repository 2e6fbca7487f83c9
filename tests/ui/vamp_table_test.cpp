// The vamp table: why a vamp does not play, its pass count and summary texts, what "+ Vamp"
// adds, and, drawn headless, what typing and ticking in the table hands its caller.
#include "show/lengths.h"
#include "ui/cues/inspector_rows.h"
#include "ui/cues/vamp_table.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace vh {
namespace vamp_table_test {

// Tests the vamp rules first as plain functions on lists built with vt, then through a table drawn
// headless. In the table tests, mouse and keyboard input reaches vamp_table, which hands each edit
// back as a label and a change; Table applies the change to its own list and sorts it, so the next
// frame shows the result. Because of that sort, the index in an item's name is the row's present
// position and does not stay with one vamp.
Vamp vt(double from, double to, std::int32_t times = 2, double crossfade = 0) { return Vamp{from, to, times, crossfade}; }

TEST(VampTexts, WhyAVampDoesNotPlay) {
    struct Case {
        const char* what;
        std::vector<Vamp> vamps;
        std::size_t index;
        // The out point is in + span. A span of 0 means it is not known yet, and then an end at 12
        // is not refused.
        double in, span;
        const char* reason;
    };
    std::vector<Vamp> chain;
    // Seventeen half-second vamps with half-second gaps, the last ending at 16.5. None overlap and
    // all fit the 20 s span, so the limit of 16 is the one rule that can refuse the last.
    for (int k = 0; k < 17; ++k) chain.push_back(vt(k, k + 0.5));
    const Case cases[] = {
        {"plays", {vt(2, 4)}, 0, 0, 10, ""},
        {"empty", {vt(5, 5)}, 0, 0, 10, "It must start before it ends."},
        {"before the in point", {vt(2, 6)}, 0, 3, 10, "It starts before the in point."},
        {"past the out point", {vt(2, 12)}, 0, 0, 10,
         "It ends after the file's out point (0:10). Vamp times are times in the file, not in the cue."},
        {"no span yet: no out point", {vt(2, 12)}, 0, 0, 0, ""},
        {"overlaps the one before", {vt(1, 5), vt(4, 8)}, 1, 0, 10, "It starts before the vamp before it ends."},
        {"the first of the overlap plays", {vt(1, 5), vt(4, 8)}, 0, 0, 10, ""},
        {"the first of two identical vamps plays", {vt(2, 4), vt(2, 4)}, 0, 0, 10, ""},
        {"the second of two identical vamps does not", {vt(2, 4), vt(2, 4)}, 1, 0, 10,
         "It starts before the vamp before it ends."},
        {"the seventeenth", chain, 16, 0, 20, "A layer plays up to 16 vamps."},
        {"the sixteenth", chain, 15, 0, 20, ""},
    };
    for (const Case& c : cases) {
        const std::vector<Vamp> plays = vamp_plays(c.vamps, c.in, c.span);
        EXPECT_EQ(check_vamp(c.vamps, c.index, plays, c.in, c.span), c.reason) << c.what;
    }
    // The summary counts the identical one as not valid, as its row says.
    const std::vector<Vamp> twins = {vt(2, 4), vt(2, 4)};
    EXPECT_EQ(vamps_summary(twins, vamp_plays(twins, 0, 10)), "2 vamps \u00B7 1 not valid");
}

TEST(VampTexts, CountsSummariesEntriesAndTheNextVamp) {
    EXPECT_EQ(vamp_count_text(2), "2\u00D7");
    EXPECT_EQ(vamp_count_text(0), "until devamp");
    EXPECT_EQ(vamp_count_text(-3), "until devamp");
    const std::vector<Vamp> none;
    EXPECT_EQ(vamps_summary(none, none), "");
    const std::vector<Vamp> twice = {vt(2, 4, 2)};
    // The second argument is the list of vamps that play. Passing the same list twice says that
    // all of them do; the empty list further down says that none do.
    EXPECT_EQ(vamps_summary(twice, twice), "vamp 0:02\u20130:04 \u00B7 2\u00D7");
    const std::vector<Vamp> held = {vt(2, 4, 0)};
    EXPECT_EQ(vamps_summary(held, held), "vamp 0:02\u20130:04 \u00B7 until devamp");
    const std::vector<Vamp> bad = {vt(5, 5)};
    EXPECT_EQ(vamps_summary(bad, {}), "1 vamp \u00B7 1 not valid");
    const std::vector<Vamp> overlap = {vt(1, 5), vt(4, 8)};
    EXPECT_EQ(vamps_summary(overlap, vamp_plays(overlap, 0, 10)), "2 vamps \u00B7 1 not valid");

    // A count may carry an x in either case and blanks. Zero, negative and fractional counts are
    // refused, and large ones become 1000, even one too big for 32 bits.
    const std::pair<const char*, std::optional<std::int32_t>> times[] = {
        {"3", 3}, {"5000", 1000}, {" 2 x", 2}, {"4X", 4}, {"0", std::nullopt}, {"", std::nullopt},
        {"x", std::nullopt}, {"2.5", std::nullopt}, {"-1", std::nullopt}, {"99999999999999", 1000}};
    for (const auto& [typed, n] : times) EXPECT_EQ(vamp_times_entry(typed), n) << '"' << typed << '"';
    // An empty field and "none" both mean no crossfade. Times longer than a minute are cut to 60
    // s, so "1:30" gives 60; unreadable text gives no value.
    const std::pair<const char*, std::optional<double>> fades[] = {
        {"", 0.0}, {"none", 0.0}, {"NONE", 0.0}, {"1.5", 1.5}, {"90", 60.0}, {"1:30", 60.0}, {"soon", std::nullopt}};
    for (const auto& [typed, x] : fades) EXPECT_EQ(vamp_crossfade_entry(typed), x) << '"' << typed << '"';

    // The new vamp starts where the last one ends and takes half the remaining room, at most 4 s:
    // from 0 to 10 gives 4 s, from 9 to 10 gives 0.5 s. With 0.05 s left there is none, and with
    // no out point it gets the full 4 s.
    EXPECT_EQ(next_vamp({}, 0, 10), vt(0, 4, 2));
    EXPECT_EQ(next_vamp({vt(5, 9)}, 0, 10), vt(9, 9.5, 2));
    EXPECT_EQ(next_vamp({vt(5, 9.95)}, 0, 10), std::nullopt);
    EXPECT_EQ(next_vamp({vt(5, 9)}, 0, 0), vt(9, 13, 2));
    EXPECT_EQ(next_vamp({}, 3, 0), vt(3, 7, 2));
}

// The table in a window, its edits applied to a list as the sections do (then sorted).
struct Table {
    test::UiFixture fx;
    ui::VampTableState state;
    ui::ItemPlaces places;
    std::vector<Vamp> vamps;
    double in = 0, span = 10;
    // One entry per edit the table hands back, so its size shows whether an action made an edit at
    // all.
    std::vector<std::string> labels;

    void body() {
        ui::PlaceScope scope(places);
        const std::vector<Vamp> shown = vamps;  // as the inspector draws from a copy
        ui::vamp_table("a1", shown, vamp_plays(shown, in, span), in, span, state,
                       [this](const std::string& label, const std::function<void(std::vector<Vamp>&)>& change) {
                           labels.push_back(label);
                           // Changes the stored list in the middle of drawing. The table goes on
                           // reading its copy, so its rows stay as they were until the next frame.
                           change(vamps);
                           sort_vamps(vamps);
                       });
    }
    void draw() { fx.frame_in_window([this] { body(); }); }
    ImVec2 at(const std::string& name) {
        draw();
        const auto it = places.find(name);
        EXPECT_NE(it, places.end()) << name;
        // A missing item has already failed the test; the point outside the window keeps the click
        // that follows from landing on something else.
        return it == places.end() ? ImVec2(-100, -100) : it->second.centre();
    }
    void click(const std::string& name) { fx.click(at(name), [this] { body(); }); }
    // Replaces the whole entry: select all, delete, type, Enter. Ctrl is let go before typing,
    // since keys pressed with it would act as shortcuts. An empty text leaves the field empty when
    // Enter comes.
    void type_into(const std::string& name, const char* text) {
        click(name);
        fx.io().KeyCtrl = true;
        fx.press(test::key_a, [this] { body(); });
        fx.io().KeyCtrl = false;
        fx.press(test::key_backspace, [this] { body(); });
        fx.type(text, [this] { body(); });
        fx.press(test::key_enter, [this] { body(); });
        draw();
    }
};

TEST(VampTableView, TypedTimesCrossfadesAndTicks) {
    Table t;
    t.click("vamp/a1/add");
    ASSERT_EQ(t.vamps.size(), 1u);
    EXPECT_EQ(t.vamps[0], vt(0, 4, 2));
    EXPECT_EQ(t.labels.back(), "Add vamp");

    t.type_into("vamp/a1/0/times", "5000");
    EXPECT_EQ(t.vamps[0].times, 1000);
    EXPECT_EQ(t.labels.back(), "Vamp times");
    // A refused "0" must leave three traces: the old value, no new label, and the field's name in
    // state.failed.
    const std::size_t edits = t.labels.size();
    t.type_into("vamp/a1/0/times", "0");
    EXPECT_EQ(t.vamps[0].times, 1000);
    EXPECT_EQ(t.labels.size(), edits);
    EXPECT_EQ(t.state.failed, "a1/0/times");

    t.type_into("vamp/a1/0/xf", "90");
    EXPECT_EQ(t.vamps[0].crossfade, 60);
    EXPECT_EQ(t.state.failed, "a1/0/times") << "the hint stays until that field reads";
    t.type_into("vamp/a1/0/xf", "");
    EXPECT_EQ(t.vamps[0].crossfade, 0);

    t.click("vamp/a1/0/dv");
    EXPECT_EQ(t.vamps[0].times, 0);
    EXPECT_EQ(t.labels.back(), "Vamp until devamped");
    t.click("vamp/a1/0/dv");
    // Switching back gives 2 passes, not the 1000 there were before.
    EXPECT_EQ(t.vamps[0].times, 2);

    // The same text again makes no edit.
    const std::size_t before = t.labels.size();
    t.type_into("vamp/a1/0/to", "0:04");
    EXPECT_EQ(t.labels.size(), before);

    // A later start typed into the first of two rows: sorted after the edit.
    t.click("vamp/a1/add");
    ASSERT_EQ(t.vamps.size(), 2u);
    EXPECT_EQ(t.vamps[1], vt(4, 7, 2));
    // The first vamp becomes 8 to 4 and sorts behind the one from 4 to 7, so its end is typed
    // through row 1 in the next line. Removing row 0 then takes away the 4 to 7 vamp and leaves 8
    // to 9.
    t.type_into("vamp/a1/0/from", "8");
    t.type_into("vamp/a1/1/to", "9");
    EXPECT_EQ(t.vamps[0].from, 4);
    EXPECT_EQ(t.vamps[1].from, 8);
    EXPECT_EQ(t.vamps[1].to, 9);
    t.click("vamp/a1/0/rm");
    ASSERT_EQ(t.vamps.size(), 1u);
    EXPECT_EQ(t.vamps[0].from, 8);
    EXPECT_EQ(t.labels.back(), "Remove vamp");
}

TEST(VampTableView, AFieldLeftByClickingStraightIntoAnotherKeepsItsEntry) {
    Table t;
    t.vamps = {vt(1, 3, 2)};
    t.click("vamp/a1/0/from");
    t.fx.io().KeyCtrl = true;
    t.fx.press(test::key_a, [&] { t.body(); });
    t.fx.io().KeyCtrl = false;
    t.fx.type("2", [&] { t.body(); });
    t.click("vamp/a1/0/to");  // no Enter: the click leaves FROM
    // Extra frames, so that an edit handed back after the click has arrived before the checks.
    t.draw();
    t.draw();
    EXPECT_EQ(t.vamps[0].from, 2);
    EXPECT_EQ(t.labels.back(), "Vamp from");
}

// Esc takes the typing back: no edit, and the field shows the vamp's time again.
TEST(VampTableView, EscKeepsTheEntry) {
    Table t;
    t.vamps = {vt(1, 3, 2)};
    t.click("vamp/a1/0/from");
    t.fx.type("2", [&] { t.body(); });
    t.fx.press(test::key_escape, [&] { t.body(); });
    t.draw();
    EXPECT_EQ(t.vamps[0].from, 1);
    EXPECT_TRUE(t.labels.empty());
    // Also checks that the table no longer holds the field as being edited.
    EXPECT_TRUE(t.state.editing.empty());
}

TEST(VampTableView, NoRoomLeavesTheAddButtonDisabled) {
    Table t;
    t.vamps = {vt(5, 9.95, 2)};
    // The 0.05 s after 9.95 is too short for a vamp. The button is still drawn, so at() finds it,
    // but clicking it changes neither the list nor the labels.
    t.click("vamp/a1/add");
    EXPECT_EQ(t.vamps.size(), 1u);
    EXPECT_TRUE(t.labels.empty());
}

}  // namespace vamp_table_test
}  // namespace vh
