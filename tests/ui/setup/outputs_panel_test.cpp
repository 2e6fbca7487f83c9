// The Outputs panel: the look of each card state, stretch suggestions, the displays' tags, the
// preview's geometry, and the panel driven headless against a real output host.
#include "controller/show_controller.h"
#include "output/output_host.h"
#include "stage/stage.h"
#include "ui/setup/output_feeds.h"
#include "ui/setup/outputs_panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

namespace vh {
namespace outputs_panel_test {

OutputHost::Output output_in(int32_t state) {
    OutputHost::Output o;
    o.number = 1;
    o.state = state;
    return o;
}

TEST(OutputCards, EachStateHasItsWordPillAndColours) {
    struct Case {
        const char* what;
        int32_t state;
        bool saved_absent, showing, shows_show, own_blackout, blackout_all, identify;
        const char* word;
        const char* pill;
        int kind;
        bool dot;
        uint32_t background, border;
        bool dashed;
    };
    const uint32_t veil = ui::rgba(0xFFFFFF, 0x0C), edge = ui::rgba(0xFFFFFF, 0x21), blue = ui::rgba(0xB0CEFF, 0x16);
    const Case cases[] = {
        {"off", 0, false, false, true, false, false, false, "No display", "Off", ui::pill_plain, false, veil, 0, true},
        {"waiting", 1, false, false, true, false, false, false, "Ready", "Check", ui::pill_orange, false, veil,
         ui::rgba(0xFFB03A), false},
        {"own blackout", 2, false, true, true, true, false, false, "Sending black", "Blackout", ui::pill_dark, false,
         veil, edge, false},
        {"blackout all", 2, false, true, true, false, true, false, "Sending black", "Blackout", ui::pill_dark, false,
         veil, edge, false},
        {"opening", 2, false, false, true, false, false, false, "Opening", "Opening", ui::pill_orange, false, blue, edge,
         false},
        {"show", 2, false, true, true, false, false, false, "Show", "Live", ui::pill_green, true, blue, edge, false},
        {"pattern", 2, false, true, false, false, false, false, "Test pattern \u00b7 Bars", "Live", ui::pill_green, true,
         blue, edge, false},
        {"identifying", 2, false, true, true, false, false, true, "Identifying", "Live", ui::pill_green, true, blue, edge,
         false},
        {"identifying in black", 2, false, true, true, true, false, true, "Sending black", "Blackout", ui::pill_dark,
         false, veil, edge, false},
        {"not connected", 3, true, false, true, false, false, false, "Waiting for its display", "Waiting",
         ui::pill_orange, false, veil, ui::rgba(0xFFB03A, 0x8C), false},
        {"lost", 3, false, false, true, false, false, false, "Display lost", "Lost", ui::pill_red, true,
         ui::rgba(0xFF6B6B, 0x12), ui::rgba(0xFF6B6B, 0x96), false},
    };
    for (const Case& c : cases) {
        OutputHost::Output o = output_in(c.state);
        o.saved_display_absent = c.saved_absent;
        o.shows_show = c.shows_show;
        o.pattern = pattern_bars;
        OutputStatus s;
        s.number = 1;
        s.showing = c.showing;
        s.blackout = c.own_blackout;
        s.identify = c.identify;
        const OutputCardLook look = output_card_look(o, s, c.blackout_all);
        EXPECT_EQ(look.word, c.word) << c.what;
        EXPECT_EQ(look.pill, c.pill) << c.what;
        EXPECT_EQ(look.pill_kind, c.kind) << c.what;
        EXPECT_EQ(look.dot, c.dot) << c.what;
        EXPECT_EQ(look.background, c.background) << c.what;
        EXPECT_EQ(look.border, c.border) << c.what;
        EXPECT_EQ(look.dashed, c.dashed) << c.what;
    }

    OutputHost::Output o = output_in(2);
    o.display_label = "Display 2 \u00b7 DELL U2720Q";
    EXPECT_EQ(output_card_title(o), "Output 1 \u00b7 Display 2");
    o.state = 0;
    EXPECT_EQ(output_card_title(o), "Output 1") << "an output that is off names no display";
    o.state = 3;
    o.display_label = "Projector";
    EXPECT_EQ(output_card_title(o), "Output 1 \u00b7 Projector");
}

TEST(OutputCards, StretchSuggestionsComeAndGoWithTheSizes) {
    Stage stage;
    Screen& s = stage.screens.emplace_back();
    s.id = "scr";
    s.name = "Cyc";
    s.pixels_across = 1920;
    s.pixels_down = 1080;
    OutputHost::Output o = output_in(2);
    OutputFeed f;
    f.screen = "scr";
    o.feeds = {f};
    std::set<std::string> dismissed;

    std::vector<StretchSuggestion> got = stretch_suggestions(o, stage, 3840, 2160, dismissed);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Cyc is 1920 \u00d7 1080: stretched 2.0\u00d7 to fill this display, so it looks soft. Make "
                           "the screen 3840 \u00d7 2160?");
    EXPECT_EQ(got[0].key, "1/scr/1920x1080/3840x2160");
    EXPECT_EQ(got[0].width, 3840);
    EXPECT_EQ(got[0].height, 2160);
    EXPECT_TRUE(stretch_suggestions(o, stage, 2160, 1200, dismissed).empty()) << "1.125 is below 1.15";
    EXPECT_TRUE(stretch_suggestions(o, stage, 1280, 720, dismissed).empty()) << "a shrunk picture is left alone";
    EXPECT_TRUE(stretch_suggestions(o, stage, 0, 0, dismissed).empty()) << "size unknown";

    dismissed.insert(got[0].key);
    EXPECT_TRUE(stretch_suggestions(o, stage, 3840, 2160, dismissed).empty());
    EXPECT_EQ(stretch_suggestions(o, stage, 3840, 2400, dismissed).size(), 1u) << "the output's size changed";
    stage.screens[0].pixels_across = 1600;
    EXPECT_EQ(stretch_suggestions(o, stage, 3840, 2160, dismissed).size(), 1u) << "the screen's size changed";

    // A feed placed on a part is judged by its part; a region or a missing screen never is.
    o.feeds[0].place = FeedRect{0, 0, 3200, 900};
    got = stretch_suggestions(o, stage, 3840, 2160, {});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].text.find("its part of this display"), std::string::npos) << got[0].text;
    o.feeds[0].region = FeedRect{0, 0, 100, 100};
    EXPECT_TRUE(stretch_suggestions(o, stage, 3840, 2160, {}).empty());
    o.feeds[0] = OutputFeed{};
    o.feeds[0].screen = "gone";
    EXPECT_TRUE(stretch_suggestions(o, stage, 3840, 2160, {}).empty());
}

TEST(OutputCards, DisplayTags) {
    OutputHost::Display d;
    d.refresh_hz = 50;
    const FrameRate ntsc{60000, 1001};
    EXPECT_EQ(display_tag(d, -1, ntsc).text, "Rate differs");
    EXPECT_EQ(display_tag(d, -1, ntsc).colour, ui::rgba(0xFFB03A));
    EXPECT_EQ(display_tag(d, 3, ntsc).text, "Output 3");
    EXPECT_EQ(display_tag(d, 3, ntsc).colour, ui::rgba(0x3DD68C));
    d.refresh_hz = 59;
    EXPECT_EQ(display_tag(d, -1, ntsc).text, "Free") << "under 1 Hz apart";
    d.is_interface = true;
    EXPECT_EQ(display_tag(d, -1, ntsc).text, "Interface");
    d.refresh_hz = 0;
    EXPECT_EQ(display_tag(d, -1, FrameRate{24, 1}).text, "Interface") << "no rate reported: nothing to compare";
}

TEST(OutputPreview, GridBarsAndSteps) {
    const ImVec2 min(10, 20), max(410, 245);  // 400 x 225
    const PreviewGrid grid = preview_grid(min, max, 10);
    const float step = 40.0f;
    ASSERT_FALSE(grid.xs.empty());
    EXPECT_FLOAT_EQ(grid.centre.x, 210.0f);
    for (size_t i = 1; i < grid.xs.size(); ++i) EXPECT_NEAR(grid.xs[i] - grid.xs[i - 1], step, 1e-3);
    for (size_t i = 1; i < grid.ys.size(); ++i) EXPECT_NEAR(grid.ys[i] - grid.ys[i - 1], step, 1e-3) << "squares";
    // Symmetric about the centre, which lies on a line both ways.
    for (size_t i = 0; i < grid.xs.size(); ++i)
        EXPECT_NEAR(grid.xs[i] - grid.centre.x, grid.centre.x - grid.xs[grid.xs.size() - 1 - i], 1e-3);
    for (size_t i = 0; i < grid.ys.size(); ++i)
        EXPECT_NEAR(grid.ys[i] - grid.centre.y, grid.centre.y - grid.ys[grid.ys.size() - 1 - i], 1e-3);
    EXPECT_EQ(std::count(grid.xs.begin(), grid.xs.end(), grid.centre.x), 1);
    EXPECT_EQ(std::count(grid.ys.begin(), grid.ys.end(), grid.centre.y), 1);
    EXPECT_EQ(grid.xs.size(), 11u);  // centre and five each way, the outer two on the edges
    for (float x : grid.xs) EXPECT_TRUE(x >= min.x && x <= max.x);
    for (float y : grid.ys) EXPECT_TRUE(y >= min.y && y <= max.y);
    EXPECT_EQ(preview_grid(min, max, 0).xs.size(), 3u) << "fewer than two squares counts as two";

    const uint32_t bars[7] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(preview_bar_colour(i), bars[i]) << i;
    const int steps[11] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230, 255};
    for (int c = 0; c <= 10; ++c) EXPECT_EQ(preview_step_grey(c), steps[c]) << c;
}

// The panel drawn headless in a window, with the services a main window is made with.
struct PanelRig {
    test::UiFixture fx{1.0f, ImVec2(1000, 1400)};
    test::MainWindowRig rig;
    OutputsPanel panel{rig.controller().engine, rig.controller().output_host, rig.controller()};
    ImVec2 size{760, 1380};
    OutputHost& host() { return rig.controller().output_host; }
    void windowed() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("outputs window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        panel.draw_contents();
        ImGui::End();
    }
    void frame() { fx.frame([this] { windowed(); }); }
    // Where an item is: the mouse goes over the window until the item with that id is hovered.
    ImVec2 locate(ImGuiID id) {
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName("outputs window");
        if (!w) return ImVec2(-1, -1);
        for (float y = w->Pos.y + 4; y < w->Pos.y + w->Size.y; y += 6)
            for (float x = w->Pos.x + 12; x < w->Pos.x + w->Size.x; x += 30) {
                fx.move(ImVec2(x, y));
                frame();
                if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id) return ImVec2(x, y);
            }
        return ImVec2(-1, -1);
    }
    ImGuiID id_of(const char* label) {
        frame();
        return ImGui::FindWindowByName("outputs window")->GetID(label);
    }
    void click(ImVec2 at) { fx.click(at, [this] { windowed(); }, false); }
};

TEST(OutputsPanel, AddButtonsMakeOffOutputsAndAPixelOutput) {
    PanelRig p;
    p.frame();
    EXPECT_TRUE(p.host().outputs().empty());
    const ImVec2 add = p.locate(p.id_of("+ Add output"));
    ASSERT_GE(add.x, 0) << "the add button was not found";
    p.click(add);
    p.click(p.locate(p.id_of("+ Add output")));  // the new card moved it down
    ASSERT_EQ(p.host().outputs().size(), 2u);
    EXPECT_EQ(p.host().outputs()[0].number, 1);
    EXPECT_EQ(p.host().outputs()[1].number, 2);
    EXPECT_EQ(p.host().outputs()[0].state, 0);
    p.frame();
    // An off card: the dashed outline and no border line means the card's rectangle has the veil
    // background only; its height grew to hold the display choice and the text.
    const auto [card_min, card_max] = GrowingCard::last_rect();
    EXPECT_GT(card_max.y - card_min.y, 100.0f);

    const ImVec2 pixel = p.locate(p.id_of("+ Pixel output (to Taviks)"));
    ASSERT_GE(pixel.x, 0);
    p.click(pixel);
    ASSERT_EQ(p.host().outputs().size(), 3u);
    EXPECT_TRUE(p.host().outputs()[2].is_pixel);
    EXPECT_EQ(p.host().outputs()[2].pixel_width, 32);
    EXPECT_EQ(p.host().outputs()[2].pixel_height, 32);
}

TEST(OutputsPanel, BlackoutAllGoesThroughTheController) {
    PanelRig p;
    const ImVec2 at = p.locate(p.id_of("Blackout all"));
    ASSERT_GE(at.x, 0);
    std::vector<std::string> posted;
    p.rig.controller().on_post = [&](const EngineCommand& c) {
        if (const auto* b = std::get_if<cmd::BlackoutAll>(&c)) posted.push_back(b->on ? "on" : "off");
    };
    p.click(at);
    EXPECT_EQ(posted, (std::vector<std::string>{"on"}));
    p.rig.controller().on_post = nullptr;
}

}  // namespace outputs_panel_test
}  // namespace vh
