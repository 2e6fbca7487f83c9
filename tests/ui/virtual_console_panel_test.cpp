// The virtual console headless: its titles and DMX column, the fixture it opens on, the channel
// groups, a 16-bit fader stored high byte first, and reserved faders that cannot move.
#include "controller/show_controller.h"
#include "devices/project/virtual_console_panel.h"
#include "ui/key_queue.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

namespace vh {
namespace {

lu::FixtureRow console_row(std::int32_t first, std::int32_t width = 1, bool reserved = false) {
    lu::FixtureRow row;
    row.first = first;
    row.width = width;
    row.reserved = reserved;
    return row;
}

TEST(VirtualConsoleTexts, DmxColumnAndTitles) {
    struct Case {
        std::int32_t universe, address;
        lu::FixtureRow row;
        const char* want;
    };
    const Case cases[] = {
        {1, 511, console_row(1), "1/511"},
        {1, 511, console_row(2), "1/512"},
        {1, 511, console_row(3), "2/1"},
        {3, 1, console_row(73), "3/73"},
        {3, 1, console_row(84), "3/84"},
        {3, 1, console_row(2, 2), "3/2\u2013+1"},
        {3, 1, console_row(17, 2, true), "3/17\u2013+1 reserved"},
        {2, 500, console_row(84, 1, true), "3/71 reserved"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(console_dmx_text(k.universe, k.address, k.row), k.want) << k.want;

    lu::Project p;
    p.canvases.push_back(lu::new_canvas("Wall"));
    p.canvases[0].control_universe = 3;
    p.taviks.push_back(lu::new_tavik("Foyer"));
    p.taviks[0].control_address = 511;
    EXPECT_EQ(console_fixture_title(p, "canvas:" + p.canvases[0].id), "Canvas \u00b7 Wall (3/1)");
    EXPECT_EQ(console_fixture_title(p, "tavik:" + p.taviks[0].id), "Tavik \u00b7 Foyer (1/511)");
    EXPECT_EQ(console_fixture_title(p, "tavik:" + p.canvases[0].id), "");
    EXPECT_EQ(console_fixture_title(p, p.canvases[0].id), "");
}

struct ConsoleRig {
    test::UiFixture fx{1.0f, ImVec2(1000, 1000)};
    test::MainWindowRig rig;
    VirtualConsolePanel panel{rig.controller()};
    ShowController& c() { return rig.controller(); }
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 980));
        ImGui::Begin("console window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        panel.draw_contents();
        ImGui::End();
    }
    void frame() { fx.frame([this] { draw(); }); }
    std::vector<std::int32_t> faders() {
        std::vector<std::int32_t> out;
        for (const auto& [n, at] : panel.fader_centres) out.push_back(n);
        return out;
    }
    // Ctrl+click makes a slider a text field: the value typed, then Enter.
    void type_into_fader(std::int32_t n, const char* text) {
        ASSERT_TRUE(panel.fader_centres.count(n)) << n;
        fx.hold(true, false);
        fx.click(panel.fader_centres.at(n), [this] { draw(); }, false);
        fx.hold(false, false);
        fx.hold(true, false);
        fx.press(test::key_a, [this] { draw(); }, false);
        fx.hold(false, false);
        fx.type(text, [this] { draw(); }, false);
        fx.press(test::key_enter, [this] { draw(); }, false);
        frame();
    }
};

TEST(VirtualConsolePanel, OpensOnTheFirstDeviceAndShowsItsThreeChannels) {
    ConsoleRig r;
    r.frame();
    EXPECT_TRUE(r.faders().empty()) << "an empty project has no board";
    r.c().edit_lucimesh("Devices", [](lu::Project& p) {
        p.taviks.push_back(lu::new_tavik("Foyer"));
        p.taviks.push_back(lu::new_tavik("Bar"));
    });
    r.frame();
    EXPECT_EQ(r.panel.fixture_key, "tavik:" + r.c().history.show().lucimesh.taviks[0].id);
    EXPECT_EQ(r.faders(), (std::vector<std::int32_t>{1, 2, 3}));
    // A one-wide fader stores its value at its own slot.
    r.type_into_fader(2, "40");
    EXPECT_EQ(r.c().console_levels(r.panel.fixture_key, lu::tavik_rows())[1], 40);
}

TEST(VirtualConsolePanel, CanvasGroupsSixteenBitFadersAndReservedOnes) {
    ConsoleRig r;
    r.c().edit_lucimesh("Canvas", [](lu::Project& p) {
        p.canvases.push_back(lu::new_canvas("Wall"));
        p.canvases[0].control_universe = 3;
        p.canvases[0].layers = {"Sky", "Sea"};
        p.taviks.push_back(lu::new_tavik("Foyer"));
    });
    const lu::Canvas canvas = r.c().history.show().lucimesh.canvases[0];
    const std::string key = "canvas:" + canvas.id;
    r.frame();
    ASSERT_EQ(r.panel.fixture_key, key);
    // Group 0: the first layer's rows, channels 1 to 18, by their first channel.
    EXPECT_EQ(r.faders(), (std::vector<std::int32_t>{1, 2, 4, 5, 7, 9, 11, 13, 14, 15, 16, 17}));
    r.type_into_fader(2, "1000");
    const std::vector<std::int32_t> values = r.c().console_levels(key, lu::canvas_rows(canvas));
    EXPECT_EQ(values[1], 3) << "high byte first";
    EXPECT_EQ(values[2], 232);
    // The reserved depth fader does not move.
    const std::vector<std::int32_t> before = r.c().console_levels(key, lu::canvas_rows(canvas));
    r.type_into_fader(17, "500");
    EXPECT_EQ(r.c().console_levels(key, lu::canvas_rows(canvas)), before);

    r.panel.section = 4;
    r.frame();
    EXPECT_EQ(r.faders(), (std::vector<std::int32_t>{73, 74, 75, 76, 77, 78, 79, 81, 83}));
    r.panel.section = 9;  // above 3 counts as the canvas-wide group
    r.frame();
    EXPECT_EQ(r.faders().front(), 73);

    // The canvas removed: the board moves to the first device.
    r.c().edit_lucimesh("Remove", [](lu::Project& p) { p.canvases.clear(); });
    r.frame();
    EXPECT_EQ(r.panel.fixture_key, "tavik:" + r.c().history.show().lucimesh.taviks[0].id);
    EXPECT_EQ(r.faders(), (std::vector<std::int32_t>{1, 2, 3}));
}

// Quick flicks of a fader, each pressed, moved and let go between two frames of an interface
// drawing four frames a second, through the program's input queue: each ends where the button
// was let go (beyond the fader's end: its top or bottom), not where it was pressed.
TEST(VirtualConsolePanel, AFaderFlickedBetweenTwoSlowFramesEndsWhereItWasLetGo) {
    ConsoleRig r;
    r.fx.io().DeltaTime = 0.25f;
    r.c().edit_lucimesh("Devices", [](lu::Project& p) { p.taviks.push_back(lu::new_tavik("Foyer")); });
    KeyEventQueue queue;
    MouseState mouse;
    auto frame = [&] {
        hand_over_input(queue, mouse, [](const KeyEvent&) {});
        r.frame();
    };
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(r.panel.fader_centres.count(1));
    const ImVec2 at = r.panel.fader_centres.at(1);
    const struct {
        float to;
        std::int32_t level;
    } flicks[] = {{600, 255}, {-600, 0}, {600, 255}, {600, 255}};
    double t = 1;
    for (const auto& flick : flicks) {
        SCOPED_TRACE(flick.to);
        queue.push({0, 0, 1, 0, 0, 0, at.x, at.y, t});
        queue.push({0, 0, 0, 0, 0, 0, at.x + flick.to, at.y, t + 0.06});
        t += 1;
        for (int i = 0; i < 8 && queue.waiting() > 0; ++i) frame();
        frame();
        EXPECT_EQ(queue.waiting(), 0u);
        EXPECT_EQ(r.c().console_levels(r.panel.fixture_key, lu::tavik_rows())[0], flick.level);
        EXPECT_FALSE(r.fx.io().MouseDown[0]);
    }
}

TEST(VirtualConsolePanel, TheSendSwitchDrivesTheController) {
    ConsoleRig r;
    r.frame();
    EXPECT_FALSE(r.c().console_sending);
    r.fx.click(r.panel.send_switch_centre, [&] { r.draw(); }, false);
    EXPECT_TRUE(r.c().console_sending);
    r.fx.click(r.panel.send_switch_centre, [&] { r.draw(); }, false);
    EXPECT_FALSE(r.c().console_sending);
}

}  // namespace
}  // namespace vh
