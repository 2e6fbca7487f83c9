// Typed fields, time fields, layer name fields and the names Tavik items are shown under.
#include "controller/show_controller.h"
#include "show/cue.h"
#include "ui/cues/fields.h"
#include "ui/kit/fields.h"
#include "ui/kit/widgets.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <optional>

namespace vh::ui {
namespace {

// What leaving a time field with each text gives: a time, "not set" (0) or, for a field with
// a default, the default (-1); nullopt where the orange hint comes instead.
TEST(TimeField, TypedTextsRead) {
    struct Case {
        const char* typed;
        std::optional<double> plain;       // time_field, fallback "Until its cue ends"
        std::optional<double> or_default;  // time_field_or_default, default "0:03 (the show's)"
    };
    const Case cases[] = {
        {"90", 90, 90},
        {"1:30", 90, 90},
        {"1:30s", 90, 90},
        {"1 : 30", 90, 90},
        {"1:30S", 90, 90},
        {"1:2:3", 3723, 3723},
        {"0:12.5", 12.5, 12.5},
        {"100:00", 6000, 6000},
        {"1.5:30", std::nullopt, std::nullopt},
        {"1:90", std::nullopt, std::nullopt},
        {"1:60", std::nullopt, std::nullopt},
        {"1::3", std::nullopt, std::nullopt},
        {"1:2:3:4", std::nullopt, std::nullopt},
        {"-5", std::nullopt, std::nullopt},
        {"5m", std::nullopt, std::nullopt},
        {"1.2.3", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},  // blanks are not empty
        {"", 0, -1},
        {"until its cue ends", 0, std::nullopt},
        {"UNTIL ITS CUE ENDS", 0, std::nullopt},
        {"0:03", 3, -1},  // the default's own time keeps the default
        {"0:03 (the show's)", std::nullopt, -1},
        {"0:04", 4, 4},
    };
    for (const Case& c : cases) {
        double r = 123;
        const bool plain = read_time_entry(c.typed, "Until its cue ends", false, r);
        EXPECT_EQ(plain, c.plain.has_value()) << '"' << c.typed << '"';
        if (plain && c.plain) {
            EXPECT_EQ(r, *c.plain) << c.typed;
        }
        const bool dflt = read_time_entry(c.typed, "0:03 (the show's)", true, r);
        EXPECT_EQ(dflt, c.or_default.has_value()) << '"' << c.typed << '"';
        if (dflt && c.or_default) {
            EXPECT_EQ(r, *c.or_default) << c.typed;
        }
    }
}

// Two time fields sharing one state, as a section has them.
struct TwoFields {
    test::UiFixture fx;
    InheritTimeState state;
    double a = 0, b = -1;  // a: not set; b: the default
    int changes = 0;
    ImVec2 a_at, b_at;
    std::string a_text_colour;

    void draw() {
        double out = 0;
        a_at = ImGui::GetCursorScreenPos();
        if (time_field("cue_fade", a, "Until its cue ends", 200, state, &out)) {
            a = out;
            ++changes;
        }
        b_at = ImGui::GetCursorScreenPos();
        if (time_field_or_default("cue_xfade", b, "0:03 (the show's)", 200, state, &out)) {
            b = out;
            ++changes;
        }
    }
    void frame() {
        fx.frame_in_window([this] { draw(); });
    }
    void click(ImVec2 at) {
        fx.click(ImVec2(at.x + 40, at.y + 10), [this] { draw(); });
    }
    void type(const char* t) {
        fx.type(t, [this] { draw(); });
    }
    void enter() {
        fx.press(test::key_enter, [this] { draw(); });
    }
    void select_all_and_type(const char* t) {
        fx.io().KeyCtrl = true;
        fx.press(test::key_a, [this] { draw(); });
        fx.io().KeyCtrl = false;
        fx.press(test::key_backspace, [this] { draw(); });
        type(t);
    }
};

TEST(TimeField, LeavingWithANewTimeReportsItOnce) {
    TwoFields f;
    f.frame();
    f.click(f.a_at);
    EXPECT_EQ(f.state.editing, "cue_fade");
    f.select_all_and_type("1:30");
    EXPECT_STREQ(f.state.text, "1:30");
    f.enter();
    EXPECT_EQ(f.changes, 1);
    EXPECT_EQ(f.a, 90);
    EXPECT_TRUE(f.state.editing.empty());
    // Typing the same time again changes nothing.
    f.click(f.a_at);
    f.select_all_and_type("90");
    f.enter();
    EXPECT_EQ(f.changes, 1);
}

TEST(TimeField, UnreadableTextKeepsTheValueAndShowsTheHintUntilARead) {
    TwoFields f;
    f.a = 12;
    f.frame();
    f.click(f.a_at);
    f.select_all_and_type("1:90");
    f.enter();
    EXPECT_EQ(f.a, 12);
    EXPECT_EQ(f.state.failed, "cue_fade");
    EXPECT_EQ(f.changes, 0);
    f.click(f.a_at);
    f.select_all_and_type("");
    f.enter();
    EXPECT_EQ(f.a, 0) << "an empty field is not set";
    EXPECT_TRUE(f.state.failed.empty());
}

TEST(TimeField, DefaultTypedBackKeepsTheDefault) {
    TwoFields f;
    f.b = 5;
    f.frame();
    f.click(f.b_at);
    f.select_all_and_type("0:03");
    f.enter();
    EXPECT_EQ(f.b, -1);
    f.click(f.b_at);
    f.select_all_and_type("0:04");
    f.enter();
    EXPECT_EQ(f.b, 4);
}

// Clicking from one field straight into the other of the same state: the first is read too.
TEST(TimeField, ClickingStraightIntoAnotherFieldKeepsWhatWasTyped) {
    TwoFields f;
    f.frame();
    f.click(f.a_at);
    f.select_all_and_type("45");
    f.click(f.b_at);
    EXPECT_EQ(f.state.editing, "cue_xfade");
    f.frame();
    EXPECT_EQ(f.a, 45);
    f.select_all_and_type("2");
    f.click(f.a_at);
    f.frame();
    EXPECT_EQ(f.b, 2);
    EXPECT_EQ(f.changes, 2);
}

// Esc takes the typing back, also where the text a time field showed was rounded.
TEST(TimeField, EscKeepsTheTimeAsItWas) {
    TwoFields f;
    f.a = 1.234;  // shown as 0:01.2
    f.frame();
    f.click(f.a_at);
    f.type("5");
    f.fx.press(test::key_escape, [&] { f.draw(); });
    f.frame();
    EXPECT_EQ(f.a, 1.234);
    EXPECT_EQ(f.changes, 0);
    EXPECT_TRUE(f.state.editing.empty());
}

TEST(TypedFields, NumbersReadFromTheirText) {
    struct Case {
        const char* typed;
        const char* shown;
        std::optional<double> read;
    };
    const Case cases[] = {
        {"12", "4", 12},
        {" 12 ", "4", 12},
        {"-1.5", "4.00", -1.5},
        {"+5", "4", 5},
        {"2e3", "4", 2000},
        {"12.3\u00b0", "4.0\u00b0", 12.3},  // the unit the field showed may stay
        {"12.3", "4.0\u00b0", 12.3},
        {"12.3 m", "4.0\u00b0", std::nullopt},
        {"1-2", "4", std::nullopt},
        {"", "4", std::nullopt},
        {"-", "4", std::nullopt},
        {".", "4", std::nullopt},
        {"1e999", "4", std::nullopt},
        {"57", "not set", 57},
    };
    for (const Case& k : cases) {
        double out = -99;
        EXPECT_EQ(read_typed_number(k.typed, k.shown, out), k.read.has_value()) << '"' << k.typed << '"';
        if (k.read) {
            EXPECT_DOUBLE_EQ(out, *k.read) << '"' << k.typed << '"';
        }
    }
}

// A number shown rounded: leaving it untouched or with Esc keeps the value; typing commits the
// text it shows. A field left by a click straight into one drawn before it commits all the same.
TEST(TypedFields, CommitWhatIsShownWhenLeftAfterAnEdit) {
    test::UiFixture fx;
    float heading = 12.34f;
    int count = 5;
    int changes = 0;
    ImVec2 heading_at, count_at;
    auto draw = [&] {
        count_at = ImGui::GetCursorScreenPos();
        int typed = 0;
        if (typed_int("##count", count, typed, 120)) {
            count = typed;
            ++changes;
        }
        heading_at = ImGui::GetCursorScreenPos();
        float f = 0;
        if (typed_float("##heading", heading, f, 120, "%.1f deg")) {
            heading = f;
            ++changes;
        }
    };
    auto click = [&](ImVec2 at) { fx.click(ImVec2(at.x + 40, at.y + 10), draw); };
    fx.frame_in_window(draw);

    click(heading_at);
    fx.press(test::key_enter, draw);
    click(heading_at);
    fx.type("9", draw);
    fx.press(test::key_escape, draw);
    fx.frame_in_window(draw);
    EXPECT_EQ(heading, 12.34f) << "untouched, then taken back with Esc";
    EXPECT_EQ(changes, 0);

    click(heading_at);
    for (const char* key : {"1", "2", ".", "3"}) fx.type(key, draw);
    fx.press(test::key_enter, draw);
    EXPECT_EQ(heading, 12.3f) << "the text it showed";
    EXPECT_EQ(changes, 1);

    click(heading_at);
    fx.type("45", draw);
    click(count_at);  // drawn before the heading: it takes the keyboard first
    fx.frame_in_window(draw);
    EXPECT_EQ(heading, 45.0f);
    fx.type("8", draw);
    fx.press(test::key_enter, draw);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(changes, 3);

    // A double-click selects the whole number, unit and all: what is typed replaces it.
    for (int i = 0; i < 30; ++i) fx.frame_in_window(draw);
    fx.double_click(ImVec2(heading_at.x + 100, heading_at.y + 10), draw);
    fx.keys("90\n", draw);
    EXPECT_EQ(heading, 90.0f);
}

TEST(LayerNameField, ReportsOnlyRealChangesAndNeverCutsALongName) {
    test::UiFixture fx;
    std::string name = "Rain";
    std::string out;
    int changes = 0;
    ImVec2 at;
    auto draw = [&] {
        at = ImGui::GetCursorScreenPos();
        if (layer_name_field("layer1", name, "rain.wav", 240, &out)) {
            name = out;
            ++changes;
        }
    };
    auto retype = [&](const char* text) {
        fx.click(ImVec2(at.x + 40, at.y + 10), draw);
        fx.io().KeyCtrl = true;
        fx.press(test::key_a, draw);
        fx.io().KeyCtrl = false;
        fx.press(test::key_backspace, draw);
        if (*text) fx.type(text, draw);
        fx.press(test::key_enter, draw);
    };
    fx.frame_in_window(draw);
    retype("Rain");
    EXPECT_EQ(changes, 0) << "the same name again";
    retype("");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(name, "") << "cleared: the layer shows its file's name";
    retype("50% ##wet");
    EXPECT_EQ(name, "50% ##wet");

    // 300 bytes of two-byte characters: longer than the field, shown and never written back.
    std::string long_name;
    for (int i = 0; i < 150; ++i) long_name += "\u00E9";
    name = long_name;
    const int before = changes;
    fx.frame_in_window(draw);
    fx.click(ImVec2(at.x + 40, at.y + 10), draw);
    fx.press(test::key_enter, draw);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(name, long_name);
}

TEST(TavikItemName, OwnNameThenDeviceThenCanvasElseTavikItem) {
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    c.history.apply("test project", [](Show& show) {
        lu::Canvas canvas;
        canvas.id = "c1";
        canvas.name = "Back wall";
        show.lucimesh.canvases.push_back(canvas);
        lu::Tavik t;
        t.id = "t1";
        t.name = "Truss left";
        show.lucimesh.taviks.push_back(t);
    });
    struct Case {
        const char* name;
        const char* fixture;
        const char* shown;
    };
    const Case cases[] = {
        {"Sunrise", "tavik:t1", "Sunrise"},
        {"", "tavik:t1", "Truss left"},
        {"", "canvas:c1", "Back wall canvas"},
        {"", "canvas:gone", "Tavik item"},
        {"", "tavik:gone", "Tavik item"},
        {"", "", "Tavik item"},
        {"", "canvas:t1", "Tavik item"},
    };
    for (const Case& k : cases) {
        TavikItem item;
        item.name = k.name;
        item.fixture = k.fixture;
        EXPECT_EQ(tavik_item_name(c, item), k.shown) << k.fixture;
    }
}

TEST(FoldOpen, KeyedByFoldNameAndAddedWithItsDefault) {
    struct Section {
        FoldMap folds;
    } s;
    EXPECT_TRUE(fold_open(s, "timing", true));
    fold_open(s, "timing", true) = false;
    EXPECT_FALSE(fold_open(s, "timing", true)) << "remembered, not reset to the default";
    EXPECT_FALSE(fold_open(s, "keys", false));
    EXPECT_EQ(s.folds.size(), 2u);
}

}  // namespace
}  // namespace vh::ui
