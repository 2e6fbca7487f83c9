// The Outputs panel: the look of each card state, stretch suggestions, the displays' tags, the
// preview's geometry, and the panel driven headless against a real output host.
#include "controller/show_controller.h"
#include "engine/engine.h"
#include "media/audio_engine.h"
#include "output/display_system.h"
#include "output/gpu_context.h"
#include "output/output_renderer.h"
#include "output/output_host.h"
#include "stage/stage.h"
#include "ui/setup/canvas_card.h"
#include "ui/setup/output_feeds.h"
#include "ui/setup/outputs_panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include "headless_gpu.h"
#include "output/ui_renderer.h"
#include "ui_fixture.h"
#include "ui_render_target.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
// The writer's body is built once for the folder, in the DMX Out panel's test.
#ifndef INCLUDE_STB_IMAGE_WRITE_H
#include <stb/stb_image_write.h>
#endif

#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vh {
namespace outputs_panel_test {

// Builds an output numbered 1 in the given state, with its other fields at their defaults. The
// tests below read the states as 0 off, 1 waiting for an answer, 2 placed on a display, and 3
// without its display. The number 1 is why the expected titles start with "Output 1" and the
// suggestion keys with "1/".
OutputHost::Output output_in(int32_t state) {
    OutputHost::Output o;
    o.number = 1;
    o.state = state;
    return o;
}

// Runs output_card_look once per row of a table. Its three inputs are the host's output, the
// engine's status for that output, and the global blackout flag. The rows also fix which input
// wins when several apply, so a new state or flag needs a row here for each combination whose
// order matters.
TEST(OutputCards, EachStateHasItsWordPillAndColours) {
    struct Case {
        const char* what;
        int32_t state;
        // These inputs go to different places: saved_absent and shows_show into the output,
        // showing, own_blackout and identify into its status, and blackout_all straight into the
        // call as its third argument.
        bool saved_absent, showing, shows_show, own_blackout, blackout_all, identify;
        const char* word;
        const char* pill;
        int kind;
        bool dot;
        uint32_t background, border;
        bool dashed;
    };
    // The second argument is the alpha byte, so these are faint tints laid over the panel: the
    // white veil at 0x0C is about 5 percent, and the blue at 0x16 about 9 percent. Cards that are
    // sending a picture or opening expect the blue one. Those that are off, waiting or black
    // expect the veil.
    const uint32_t veil = ui::rgba(0xFFFFFF, 0x0C), edge = ui::rgba(0xFFFFFF, 0x21), blue = ui::rgba(0xB0CEFF, 0x16);
    // Order of precedence the rows pin down: in state 2 an output that is not showing yet is
    // "Opening"; once showing, either blackout beats identify, and identify beats the plain show.
    // State 3 splits on saved_absent: true gives the orange "Waiting", false the red "Lost". The
    // off row expects a border of 0 together with dashed, so its outline is the dashed one alone.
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
        // Set for all rows, also those that show the show. The "show" row still expects the word
        // "Show", which proves that the pattern is ignored unless shows_show is false.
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

    // The title keeps just the part of the display label before the middle dot, and a label
    // without a dot is used whole, as "Projector" is. The label stays set when the state goes to
    // 0, so the short title there comes from the state and not from an empty label.
    OutputHost::Output o = output_in(2);
    o.display_label = "Display 2 \u00b7 DELL U2720Q";
    EXPECT_EQ(output_card_title(o), "Output 1 \u00b7 Display 2");
    o.state = 0;
    EXPECT_EQ(output_card_title(o), "Output 1") << "an output that is off names no display";
    o.state = 3;
    o.display_label = "Projector";
    EXPECT_EQ(output_card_title(o), "Output 1 \u00b7 Projector");
}

// The stretch is the size the picture lands at divided by the screen's own pixels: 3840 / 1920 and
// 2160 / 1080 both give 2.0. The same output and stage are changed step by step below, so the
// order of the checks matters.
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
    // The key joins the output number, the screen id, the screen's pixels and the size it lands
    // at. Dismissing stores this key, so a dismissal covers one exact pair of sizes and lapses by
    // itself when either changes.
    EXPECT_EQ(got[0].key, "1/scr/1920x1080/3840x2160");
    EXPECT_EQ(got[0].width, 3840);
    EXPECT_EQ(got[0].height, 2160);
    // 2160 / 1920 is 1.125 and 1200 / 1080 is 1.11, so neither direction reaches the threshold.
    EXPECT_TRUE(stretch_suggestions(o, stage, 2160, 1200, dismissed).empty()) << "1.125 is below 1.15";
    EXPECT_TRUE(stretch_suggestions(o, stage, 1280, 720, dismissed).empty()) << "a shrunk picture is left alone";
    EXPECT_TRUE(stretch_suggestions(o, stage, 0, 0, dismissed).empty()) << "size unknown";

    dismissed.insert(got[0].key);
    EXPECT_TRUE(stretch_suggestions(o, stage, 3840, 2160, dismissed).empty());
    // The key now ends in 3840x2400, which the dismissed set does not hold, so the suggestion
    // returns without anything being removed from the set.
    EXPECT_EQ(stretch_suggestions(o, stage, 3840, 2400, dismissed).size(), 1u) << "the output's size changed";
    stage.screens[0].pixels_across = 1600;
    EXPECT_EQ(stretch_suggestions(o, stage, 3840, 2160, dismissed).size(), 1u) << "the screen's size changed";

    // A feed placed on a part is judged by its part; a region or a missing screen never is.
    o.feeds[0].place = FeedRect{0, 0, 3200, 900};
    // The screen is 1600 x 1080 by now. Its part is 3200 x 900, so it is stretched 2.0 times
    // across and shrunk to 0.83 down, and a suggestion still comes. The empty set passed here
    // keeps the earlier dismissal from hiding a result.
    got = stretch_suggestions(o, stage, 3840, 2160, {});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].text.find("its part of this display"), std::string::npos) << got[0].text;
    // The place from the step above is kept, so the stretch is still there and the region alone
    // must silence the suggestion.
    o.feeds[0].region = FeedRect{0, 0, 100, 100};
    EXPECT_TRUE(stretch_suggestions(o, stage, 3840, 2160, {}).empty());
    // Starts from a fresh feed so that the region set above cannot be the reason for the empty
    // result. What is left to test is a screen id the stage does not have.
    o.feeds[0] = OutputFeed{};
    o.feeds[0].screen = "gone";
    EXPECT_TRUE(stretch_suggestions(o, stage, 3840, 2160, {}).empty());
}

// The second argument of display_tag is the number of the output on the display, or -1 for none.
// An output's number wins over a differing rate, as the 50 Hz display shows with and without
// output 3.
TEST(OutputCards, DisplayTags) {
    OutputHost::Display d;
    d.refresh_hz = 50;
    const FrameRate ntsc{60000, 1001};
    EXPECT_EQ(display_tag(d, -1, ntsc).text, "Rate differs");
    EXPECT_EQ(display_tag(d, -1, ntsc).colour, ui::rgba(0xFFB03A));
    EXPECT_EQ(display_tag(d, 3, ntsc).text, "Output 3");
    EXPECT_EQ(display_tag(d, 3, ntsc).colour, ui::rgba(0x3DD68C));
    // The show runs at 60000 / 1001 = 59.94 Hz. A display reporting 59 is 0.94 Hz away and counts
    // as the same rate, while the 50 Hz above is 9.94 away and does not.
    d.refresh_hz = 59;
    EXPECT_EQ(display_tag(d, -1, ntsc).text, "Free") << "under 1 Hz apart";
    d.is_interface = true;
    EXPECT_EQ(display_tag(d, -1, ntsc).text, "Interface");
    // is_interface is still set from the step before. Compared as a number, 0 would be 24 Hz from
    // the show's rate, so a missing rate has to skip the comparison or the tag would read "Rate
    // differs".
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
    // Compared exactly, with no tolerance: the centre line must be the very centre value, and must
    // occur once even though lines are laid out to both sides of it.
    EXPECT_EQ(std::count(grid.xs.begin(), grid.xs.end(), grid.centre.x), 1);
    EXPECT_EQ(std::count(grid.ys.begin(), grid.ys.end(), grid.centre.y), 1);
    EXPECT_EQ(grid.xs.size(), 11u);  // centre and five each way, the outer two on the edges
    for (float x : grid.xs) EXPECT_TRUE(x >= min.x && x <= max.x);
    for (float y : grid.ys) EXPECT_TRUE(y >= min.y && y <= max.y);
    // Zero squares would divide by zero. Counted as two, the step is 200 and the lines fall at 10,
    // 210 and 410.
    EXPECT_EQ(preview_grid(min, max, 0).xs.size(), 3u) << "fewer than two squares counts as two";

    const uint32_t bars[7] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(preview_bar_colour(i), bars[i]) << i;
    // Each step is c * 25.5 with halves rounded up: 1 gives 25.5 and so 26, 3 gives 76.5 and so
    // 77. Truncating would give 25 and 76, and the last step must still land on 255 exactly.
    const int steps[11] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230, 255};
    for (int c = 0; c <= 10; ++c) EXPECT_EQ(preview_step_grey(c), steps[c]) << c;
}

// The panel drawn headless in a window, with the services a main window is made with.
struct PanelRig {
    // The order of these members matters: the panel is built from references into the rig's
    // controller, so it has to come after the rig, and it is then destroyed before it.
    test::UiFixture fx{1.0f, ImVec2(1000, 1400)};
    test::MainWindowRig rig;
    OutputsPanel panel{rig.controller().engine, rig.controller().output_host, rig.controller()};
    ImVec2 size{760, 1380};
    OutputHost& host() { return rig.controller().output_host; }
    // Draws the panel at a fixed place and size in every frame. The position has to stay put
    // because locate returns a point that a later click uses, and the window's name has to match
    // the one that locate, id_of and vertices_of look up.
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
        // Draws first so that the window exists on the very first call, then probes every 30
        // pixels across and 8 down, one drawn frame per point. An item smaller than that grid can
        // be missed. A missing item costs the whole sweep, 25 x 172 = 4300 points, and gives (-1,
        // -1), so callers check x before they click. When it succeeds, the mouse is left over the
        // item, which the tests for disabled fields rely on.
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName("outputs window");
        if (!w) return ImVec2(-1, -1);
        for (float y = w->Pos.y + 4; y < w->Pos.y + w->Size.y; y += 8)
            for (float x = w->Pos.x + 12; x < w->Pos.x + w->Size.x; x += 30) {
                fx.move(ImVec2(x, y));
                frame();
                if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id) return ImVec2(x, y);
            }
        return ImVec2(-1, -1);
    }
    // Hashes the label with the window's own id as seed, so this finds items drawn directly in the
    // window, such as the add buttons. Items inside a card sit under further pushed ids and need
    // the chain of ImHash calls used in the card tests.
    ImGuiID id_of(const char* label) {
        frame();
        return ImGui::FindWindowByName("outputs window")->GetID(label);
    }
    void click(ImVec2 at) { fx.click(at, [this] { windowed(); }, false); }
};

TEST(PixelCard, BlocksClampsAndTheCellLimit) {
    // The values agree with the longer side divided by 96, rounded down and kept at 1 or more: 512
    // / 96 is 5.3 and gives 5, 95 / 96 gives 0 and becomes 1. The 192 x 20 case shows that the
    // longer side decides.
    EXPECT_EQ(pixel_block_size(512, 512), 5);
    EXPECT_EQ(pixel_block_size(95, 95), 1);
    EXPECT_EQ(pixel_block_size(192, 20), 2);
    EXPECT_EQ(pixel_block_size(0, 0), 1);
    // The fields are width, height, universe and address. An address stops at 510 because an RGB
    // pixel takes three channels, so the last one that fits a 512-channel universe uses 510, 511
    // and 512.
    const PixelPatch p = clamp_pixel_patch({600, 20, 0, 511});
    EXPECT_EQ(p.width, 512);
    EXPECT_EQ(p.height, 20);
    EXPECT_EQ(p.universe, 1);
    EXPECT_EQ(p.address, 510);
    const PixelPatch q = clamp_pixel_patch({0, -4, 70000, 0});
    EXPECT_EQ(q.width, 1);
    EXPECT_EQ(q.height, 1);
    EXPECT_EQ(q.universe, 63999);
    EXPECT_EQ(q.address, 1);
    // The product is what counts, not either side: 200 x 60 = 12000 is over, 160 x 68 = 10880 is
    // just allowed, and one more column, 161 x 68 = 10948, is over again.
    EXPECT_TRUE(too_many_cells(200, 60));
    EXPECT_FALSE(too_many_cells(160, 68)) << "10880 cells is the limit itself";
    EXPECT_TRUE(too_many_cells(161, 68));
}

TEST(PixelCard, ANameIsCutBetweenCharacters) {
    const std::string long_name = std::string(62, 'a') + "\u00e9t\u00e9";  // the 63rd byte is inside "é"
    // The name is 67 bytes long: 62 letters, two bytes for the first accented letter, one for "t"
    // and two for the last. A plain cut at 63 bytes would keep half of an accented letter and
    // leave invalid UTF-8, so the cut moves back to the start of that character.
    EXPECT_EQ(card_name(long_name), std::string(62, 'a'));
    EXPECT_EQ(card_name("Upstage LED wall"), "Upstage LED wall");

    // Through the field: the loaded name is whole characters, and what is committed stays so.
    PanelRig p;
    const int32_t out = p.host().add_pixel_output(16, 8, long_name, 0);
    p.frame();
    ImGuiWindow* w = ImGui::FindWindowByName("outputs window");
    // Rebuilds the id the way ImGui does for nested scopes, from the inside out: the window's id
    // seeds the output number, that seeds "canvas", and that seeds the label. The number is hashed
    // as the bytes of an int, as PushID(int) does. If the panel's scopes change, this id matches
    // nothing and locate returns -1.
    const ImGuiID field = ImHashStr("##cname", 0, ImHashStr("canvas", 0, ImHashData(&out, sizeof(int), w->ID)));
    const ImVec2 at = p.locate(field);
    ASSERT_GE(at.x, 0) << "no name field";
    p.click(at);
    // The click puts the caret wherever it landed in the text. End moves it behind the last letter
    // so that the typed "x" is appended and the expected string is exact.
    p.fx.press(test::key_end, [&] { p.windowed(); }, false);
    p.fx.type("x", [&] { p.windowed(); }, false);
    p.fx.press(test::key_enter, [&] { p.windowed(); }, false);
    p.frame();
    EXPECT_EQ(p.host().find_output(out)->pixel_name, std::string(62, 'a') + "x");
}

TEST(PixelCard, FollowingLocksTheSizeAndPatchFields) {
    PanelRig p;
    const int32_t out = p.host().add_pixel_output(16, 8, "", 0);
    p.frame();
    ImGuiWindow* w = ImGui::FindWindowByName("outputs window");
    const ImGuiID width_field = ImHashStr("##cw", 0, ImHashStr("canvas", 0, ImHashData(&out, sizeof(int), w->ID)));
    auto disabled = [&] {
        // locate ends with the mouse still over the field, so the flag read next belongs to this
        // field. ImGui goes on reporting a disabled item's id as hovered and marks it in
        // HoveredIdDisabled, which is why a locked field can be found at all.
        EXPECT_GE(p.locate(width_field).x, 0) << "no size field";
        return ImGui::GetCurrentContext()->HoveredIdDisabled;
    };
    EXPECT_FALSE(disabled()) << "set by hand: the size can be typed";
    // No canvas with this id exists in the project, and the field must lock all the same:
    // following itself is what disables it, not finding the canvas.
    p.rig.controller().set_output_follows(out, "canvas:not-in-the-project");
    EXPECT_TRUE(disabled()) << "following: the size field is disabled";
    p.rig.controller().set_output_follows(out, "");
    EXPECT_FALSE(disabled());
}

// Colours of the vertices the outputs window drew last frame.
int vertices_of(uint32_t colour) {
    ImGuiWindow* w = ImGui::FindWindowByName("outputs window");
    int n = 0;
    // Adds one for each vertex whose packed colour is exactly the given one. A plain filled
    // rectangle has four corner vertices, so the count divided by four is the number of cells
    // drawn in that colour. Just the window's own draw list is read.
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) n += v.col == colour;
    return n;
}

TEST(PixelCard, ThePictureComesFromTheStoreWhenItsSizeIsTheOutputs) {
    PanelRig p;
    const int32_t out = p.host().add_pixel_output(16, 8, "Strip", 0);
    constexpr uint32_t cell = IM_COL32(0xD2, 0x1E, 0x5A, 255);
    std::vector<uint8_t> cells;
    // The store takes three bytes per cell without alpha, here 16 x 8 x 3 = 384 bytes. The drawn
    // colour above has alpha 255 because the cells are expected to be painted opaque.
    for (int i = 0; i < 16 * 8; ++i) cells.insert(cells.end(), {0xD2, 0x1E, 0x5A});
    ASSERT_TRUE(PixelFrameStore::instance().put(out, 16, 8, cells, 1.0));
    p.frame();
    EXPECT_EQ(vertices_of(cell), 4 * 16 * 8) << "cell by cell, each its colour";
    // Only the output changes size. The store still holds the 16 x 8 picture, and drawing it into
    // a 32 x 8 card would put cells in the wrong places, so none of its cells may appear.
    p.host().resize_pixel_output(out, 32, 8);
    p.frame();
    EXPECT_EQ(vertices_of(cell), 0) << "a picture of the old size is not drawn";
    // The store is one instance shared by the whole test program, and output numbers start again
    // in each new rig. A picture left behind would show up on the next test's output of the same
    // number.
    PixelFrameStore::instance().erase(out);
}

TEST(PixelCard, TakingATaviksBlock) {
    PanelRig p;
    const int32_t out = p.host().add_pixel_output(16, 8, "", 0);
    // Starts with sending on and with a universe and address that differ from the Tavik's, so each
    // value that is taken over shows as a change and the untouched switch can be told apart from a
    // reset one.
    p.host().set_pixel_send(out, true, 3, 7);
    TavikService::Tavik t;
    t.name = "Wall";
    t.cols = 8;
    t.rows = 4;
    t.start_universe = 15;
    t.start_address = 600;
    const uint64_t mark = test::log_mark();
    take_tavik_block(p.host(), out, t);
    const OutputHost::Output* o = p.host().find_output(out);
    EXPECT_EQ(o->pixel_width, 8);
    EXPECT_EQ(o->pixel_height, 4);
    EXPECT_EQ(o->universe, 15);
    EXPECT_EQ(o->address, 510) << "an RGB pixel cannot start above 510";
    EXPECT_TRUE(o->send) << "the send switch is left as it was";
    EXPECT_NE(test::log_since(mark).find("Output 1: takes Wall's own block (8x4 from universe 15)."),
              std::string::npos)
        << test::log_since(mark);
    take_tavik_block(p.host(), 99, t);  // no such output: nothing happens

    // With no Tavik that has said its block, the button is there but disabled.
    TavikService service(5353);
    p.panel.devices = &service;
    p.frame();
    ImGuiWindow* w = ImGui::FindWindowByName("outputs window");
    const ImGuiID take =
        ImHashStr("Take from a Tavik\u2026", 0, ImHashStr("canvas", 0, ImHashData(&out, sizeof(int), w->ID)));
    // Hovering leaves the mouse on the button, so the disabled flag checked next is this button's.
    ASSERT_GE(p.locate(take).x, 0) << "no Take from a Tavik button";
    EXPECT_TRUE(ImGui::GetCurrentContext()->HoveredIdDisabled);
}

TEST(OutputsPanel, TheFrameRateRowGoesThroughTheController) {
    PanelRig p;
    // Opens the rate list and clicks one entry; returns false if the combo, its popup or the entry
    // is not found. The popup is a window of its own, so the entry's id is hashed from that
    // window, and the sweep covers the whole 1000 x 1400 display instead of the panel's rectangle.
    auto pick = [&](const char* label) {
        const ImVec2 combo = p.locate(p.id_of("##rate"));
        if (combo.x < 0) return false;
        p.click(combo);
        ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.OpenPopupStack.empty()) return false;
        const ImGuiID item = g.OpenPopupStack.back().Window->GetID(label);
        for (float y = 4; y < 1400; y += 6)
            for (float x = 12; x < 1000; x += 30) {
                p.fx.move(ImVec2(x, y));
                p.frame();
                if (g.HoveredIdPreviousFrame == item) {
                    p.click(ImVec2(x, y));
                    return true;
                }
            }
        return false;
    };
    ShowController& c = p.rig.controller();
    // Taken as a baseline, so the test does not depend on how many undo steps the controller
    // starts with. The first pick must add one, and the second, of the same rate, none.
    const size_t steps = c.history.undo_steps().size();
    // ImGui shows the label up to "##" but hashes all of it, so the suffix has to be given to hit
    // the right id.
    ASSERT_TRUE(pick("50 Hz##2")) << "no 50 Hz entry";
    EXPECT_EQ(c.history.show().frame_rate.num, 50);
    EXPECT_EQ(c.history.show().frame_rate.den, 1);
    EXPECT_EQ(c.history.undo_label(), "Frame rate");
    EXPECT_EQ(c.history.undo_steps().size(), steps + 1);
    ASSERT_TRUE(pick("50 Hz##2"));
    EXPECT_EQ(c.history.undo_steps().size(), steps + 1) << "picking the rate the show has makes no step";
}

TEST(OutputsPanel, AddButtonsMakeOffOutputsAndAPixelOutput) {
    PanelRig p;
    p.frame();
    EXPECT_TRUE(p.host().outputs().empty());
    const ImVec2 add = p.locate(p.id_of("+ Add output"));
    ASSERT_GE(add.x, 0) << "the add button was not found";
    p.click(add);
    // The position found before the first click is stale now, so the button is searched for again.
    // Reusing the old point would click inside the new card.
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
    // The hook sees each command the controller posts; get_if picks out the blackout ones and lets
    // others pass without failing the test. Comparing the whole list proves that one click posts
    // exactly one command.
    p.rig.controller().on_post = [&](const EngineCommand& c) {
        if (const auto* b = std::get_if<cmd::BlackoutAll>(&c)) posted.push_back(b->on ? "on" : "off");
    };
    p.click(at);
    EXPECT_EQ(posted, (std::vector<std::string>{"on"}));
    // The hook holds a reference to the local list, which is destroyed before the rig. Clearing it
    // keeps a command posted during teardown from writing to a list that is gone.
    p.rig.controller().on_post = nullptr;
}


// A windowing system of the test's own: displays it lists, windows that are only records.
class ScriptedDisplays final : public DisplaySystem {
public:
    std::vector<MonitorInfo> list;
    // Each element's address serves as a window handle. A deque keeps the addresses of its
    // elements when more are pushed at the back, whereas a vector could move them and make earlier
    // handles point nowhere.
    std::deque<int> windows;
    // The monitor handle is the address of one byte in monitors_, good for comparing and never to
    // be used as a real GLFW monitor. Each display needs a slot of its own from 0 to 3, or two
    // displays would have the same identity.
    void add(int slot, const std::string& name, int x, int w, int h, int hz) {
        MonitorInfo m;
        m.monitor = reinterpret_cast<GLFWmonitor*>(&monitors_[slot]);
        m.name = name;
        m.x = x;
        m.mode = MonitorVideoMode{w, h, 8, 8, 8, hz};
        list.push_back(m);
    }
    GLFWwindow* interface_window() { return reinterpret_cast<GLFWwindow*>(&interface_); }
    // Time stands still until a test moves it, which makes the "seconds ago" texts and the
    // periodic display check repeatable.
    double clock = 100.0;
    double now() override { return clock; }
    std::vector<MonitorInfo> monitors() override { return list; }
    // Answers from the current list, so removing an entry from the list is enough to make its
    // display look unplugged: its mode is no longer found.
    std::optional<MonitorVideoMode> video_mode(GLFWmonitor* monitor) override {
        for (const MonitorInfo& m : list)
            if (m.monitor == monitor) return m.mode;
        return std::nullopt;
    }
    void window_rect(GLFWwindow*, int& x, int& y, int& width, int& height) override {
        x = 100;  // the interface sits on the first display
        y = 100;
        width = 800;
        height = 600;
    }
    GLFWwindow* create_window(const OutputWindowSpec&) override {
        windows.push_back(0);
        return reinterpret_cast<GLFWwindow*>(&windows.back());
    }
    void move_window(GLFWwindow*, int, int) override {}
    void show_window(GLFWwindow*) override {}
    void hide_window(GLFWwindow*) override {}
    void destroy_window(GLFWwindow*) override {}
    void hide_cursor(GLFWwindow*) override {}
    void set_key_handler(GLFWwindow*, OutputHost*) override {}
    // The same size for every window, whichever display it is on. It equals the mode of the second
    // display, which is where the tests that check sizes place their output.
    void framebuffer_size(GLFWwindow*, int& width, int& height) override {
        width = 3840;
        height = 2160;
    }
    bool close_requested(GLFWwindow*) override { return false; }
    void focus(GLFWwindow*) override {}
    void request_attention(GLFWwindow*) override {}
    // Hands out made-up handles counting up from 0x5000, so each is distinct and none is the null
    // handle. Nothing is behind them, and destroy_surface accordingly does nothing.
    VkResult create_surface(VkInstance, GLFWwindow*, VkSurfaceKHR* surface) override {
        *surface = reinterpret_cast<VkSurfaceKHR>(uint64_t(0x5000 + surfaces_++));
        return VK_SUCCESS;
    }
    void destroy_surface(VkInstance, VkSurfaceKHR) override {}

private:
    char interface_ = 0;
    char monitors_[4] = {};
    int surfaces_ = 0;
};

// The panel over two scripted displays (the interface's, and a 3840 x 2160 one at 50 Hz) and a
// host, engine and controller with no GPU device.
struct DisplayRig {
    test::UiFixture fx{1.0f, ImVec2(1000, 1400)};
    // The random suffix gives each rig a folder of its own, so tests running at the same time do
    // not share files.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("vh_outputs_panel_" + std::to_string(std::random_device{}()));
    // Constructed but not initialised here, so the host and engine run with no device. Members
    // below refer to those above, so the declaration order has to stay.
    GpuContext gpu;
    OutputRenderer renderer{gpu};
    Engine engine{renderer};
    // Not owned: the host takes the display system over in the constructor. This pointer is for
    // changing the list and the clock, and is valid as long as the host lives.
    ScriptedDisplays* displays = nullptr;
    std::unique_ptr<OutputHost> host;
    std::unique_ptr<AudioEngine> audio;
    std::unique_ptr<ShowController> controller;
    std::unique_ptr<OutputsPanel> panel;
    DisplayRig() {
        std::filesystem::create_directories(folder);
        auto system = std::make_unique<ScriptedDisplays>();
        system->add(0, "Desk", 0, 1920, 1080, 60);
        system->add(1, "Wall", 1920, 3840, 2160, 50);
        // The raw pointer is taken before the system is moved into the host, since the unique_ptr
        // no longer holds it afterwards. The displays are added before that too, so the host finds
        // both of them from the start.
        displays = system.get();
        host = std::make_unique<OutputHost>(gpu, engine, renderer, displays->interface_window(), std::move(system));
        AudioSettings settings;
        // No sound device is opened and the null backend is chosen, so the test also runs on a
        // machine without audio.
        settings.open_devices = false;
        settings.backend = "null";
        audio = std::make_unique<AudioEngine>(settings);
        controller = std::make_unique<ShowController>(engine, *host, *audio, folder);
        panel = std::make_unique<OutputsPanel>(engine, *host, *controller);
    }
    ~DisplayRig() {
        // Taken down from the user to the used: the panel refers to the controller and the host,
        // and the controller to the host. The folder goes last, when the controller that was given
        // it no longer exists. The error_code form of remove_all reports a failure instead of
        // throwing out of a destructor.
        panel.reset();
        controller.reset();
        host.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void windowed() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(760, 1380));
        ImGui::Begin("outputs window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        panel->draw_contents();
        ImGui::End();
    }
    void frame() { fx.frame([this] { windowed(); }); }
    // The id of a suggestion's button: the output's scope, the card, the suggestion's key.
    ImGuiID suggestion_button(int32_t number, const std::string& key, const char* label) {
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName("outputs window");
        // The scope here is "card" for an output on a display, where pixel outputs use "canvas".
        // The suggestion's key is a further scope, so a button belongs to one exact pair of sizes,
        // and a changed size gives a different id.
        ImGuiID seed = ImHashData(&number, sizeof(int), w->ID);
        seed = ImHashStr("card", 0, seed);
        seed = ImHashStr(key.c_str(), 0, seed);
        return ImHashStr(label, 0, seed);
    }
    // Where an item is, found by hovering over the window.
    ImVec2 locate(ImGuiID id) {
        // Draws nothing before looking the window up, so a frame must have been drawn already.
        // suggestion_button and card_button do that while making the id.
        ImGuiWindow* w = ImGui::FindWindowByName("outputs window");
        for (float y = w->Pos.y + 4; y < w->Pos.y + w->Size.y; y += 8)
            for (float x = w->Pos.x + 12; x < w->Pos.x + w->Size.x; x += 40) {
                fx.move(ImVec2(x, y));
                frame();
                if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id) return ImVec2(x, y);
            }
        return ImVec2(-1, -1);
    }
    void click(ImVec2 at) { fx.click(at, [this] { windowed(); }, false); }
    // Every text the panel's widgets drew in one frame.
    std::string texts() {
        std::string seen;
        fx.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(760, 1380));
            ImGui::Begin("outputs window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
            // Logging is switched on between Begin and End so that it captures this window's text.
            // The buffer has to be copied before LogFinish, which empties it.
            ImGui::LogToBuffer();
            panel->draw_contents();
            seen = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return seen;
    }
    // A button of an output's card.
    ImGuiID card_button(int32_t number, const char* label) {
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName("outputs window");
        return ImHashStr(label, 0, ImHashStr("card", 0, ImHashData(&number, sizeof(int), w->ID)));
    }
    bool press(int32_t number, const char* label) {
        const ImVec2 at = locate(card_button(number, label));
        // A button that is not found must not be clicked at (-1, -1). Returning false lets the
        // caller's ASSERT_TRUE name the missing button instead.
        if (at.x < 0) return false;
        click(at);
        return true;
    }
};

bool shows(const std::string& texts, const std::string& what) { return texts.find(what) != std::string::npos; }

TEST(OutputsPanel, WaitingLostAndAbsentOutputsOverScriptedDisplays) {
    DisplayRig rig;
    const std::string desk = rig.host->displays()[0].key, wall = rig.host->displays()[1].key;
    const int32_t out = rig.host->add_output(0);

    // The interface's own display: a question first.
    rig.host->place_on_display(out, desk);
    // The scripted interface window lies at (100, 100), inside the first display, so placing an
    // output there stops in state 1 and asks. The second display does not hold the interface, and
    // the same call goes straight to state 2 further down.
    ASSERT_EQ(rig.host->find_output(out)->state, 1);
    std::string t = rig.texts();
    EXPECT_TRUE(shows(t, "Ready") && shows(t, "Check")) << t;
    EXPECT_TRUE(shows(t, "Display 1 shows the interface. Going live covers it. Press Esc twice on that screen to "
                         "bring the interface back."))
        << t;
    EXPECT_TRUE(shows(t, "Rate differs")) << "the 50 Hz display against the show's rate: " << t;
    ASSERT_TRUE(rig.press(out, "Choose another"));
    EXPECT_EQ(rig.host->find_output(out)->state, 0);
    rig.host->place_on_display(out, desk);
    ASSERT_TRUE(rig.press(out, "Go live anyway"));
    EXPECT_EQ(rig.host->find_output(out)->state, 2);
    EXPECT_EQ(rig.host->find_output(out)->display_key, desk);

    // Lost: the wall goes away while the output is on it; the card counts the seconds.
    rig.host->place_on_display(out, wall);
    ASSERT_EQ(rig.host->find_output(out)->state, 2);
    // "Wall" was added last, so this unplugs the display the output is on.
    rig.displays->list.pop_back();
    // The card says the displays are checked every 1 s, so the clock moves on by a full second
    // before tick. That makes 101 the moment of the loss, and at 113 the card must say 12 s. No
    // tick comes in between: the seconds are worked out when the card is drawn.
    rig.displays->clock = 101.0;
    rig.host->tick();
    ASSERT_EQ(rig.host->find_output(out)->state, 3);
    rig.displays->clock = 113.0;
    t = rig.texts();
    EXPECT_TRUE(shows(t, "Display lost")) << t;
    // The time of day is read back from the host because it comes from the real run and cannot be
    // written into the test.
    EXPECT_TRUE(shows(t, " disconnected at " + rig.host->find_output(out)->lost_clock +
                             ", 12 s ago. Rendering continues; this output reopens on its own when the display returns."))
        << t;
    EXPECT_TRUE(shows(t, "Every 1 s")) << t;

    // A show's output on a display this computer has not had in this run.
    OutputConfig absent;
    absent.id = 2;
    absent.display_key = "Projector@5000,0";
    absent.display_name = "Projector";
    // Takes the present configs and appends to them, so the lost output 1 stays in place beside
    // the absent one when the list is applied.
    std::vector<OutputConfig> configs = rig.host->configs();
    configs.push_back(absent);
    rig.host->apply_configs(configs);
    ASSERT_NE(rig.host->find_output(2), nullptr);
    t = rig.texts();
    EXPECT_TRUE(shows(t, "which is not connected to this computer. It opens there as soon as that display appears."))
        << t;

    // Remove asks first, through the controller, and removes nothing until answered.
    ASSERT_TRUE(rig.press(out, "Remove"));
    ASSERT_NE(rig.host->find_output(out), nullptr);
    EXPECT_EQ(rig.controller->delete_question.what, "Output 1");
    EXPECT_FALSE(rig.controller->delete_question.undoable);
    EXPECT_EQ(rig.controller->delete_question.detail, "");
    // Pressing Remove stores the deletion as a function in the question. The test checks that
    // there is one and then calls it, standing in for the user's answer, and the output disappears
    // only at that point.
    ASSERT_TRUE(rig.controller->delete_question.action);
    rig.controller->delete_question.action();
    EXPECT_EQ(rig.host->find_output(out), nullptr);
    // A named pixel output is asked about with its name.
    const int32_t strip = rig.host->add_pixel_output(8, 1, "Strip", 0);
    rig.frame();
    ImGuiWindow* w = ImGui::FindWindowByName("outputs window");
    const ImGuiID remove = ImHashStr("Remove", 0, ImHashStr("canvas", 0, ImHashData(&strip, sizeof(int), w->ID)));
    const ImVec2 at = rig.locate(remove);
    ASSERT_GE(at.x, 0);
    rig.click(at);
    EXPECT_EQ(rig.controller->delete_question.what, "Output " + std::to_string(strip) + " \"Strip\"");
}

// Follows one suggestion through the whole panel: dismissed, brought back by a new screen size,
// then accepted. No size is set on the new screen, so the 1920x1080 in the first key is the
// default size of a Screen.
TEST(OutputsPanel, AStretchedScreenCanBeMatchedOrLeft) {
    DisplayRig rig;
    const int32_t out = rig.host->add_output(0);
    const std::string wall_key = rig.host->displays()[1].key;
    rig.host->place_on_display(out, wall_key);
    ASSERT_EQ(rig.host->find_output(out)->state, 2);
    EXPECT_EQ(output_card_title(*rig.host->find_output(out)), "Output 1 \u00b7 Display 2");
    EXPECT_EQ(output_size(*rig.host, out), (std::pair<int32_t, int32_t>{3840, 2160}));
    EXPECT_EQ(display_tag(rig.host->displays()[1], rig.host->output_on_display(wall_key), FrameRate{60000, 1001}).text,
              "Output 1");

    rig.controller->history.apply("Add screen", [](Show& show) {
        Screen& s = show.stage.screens.emplace_back();
        s.id = "scr";
        s.name = "Cyc";
    });
    add_screen_to_output(*rig.host, rig.controller->history.show().stage, *rig.host->find_output(out), "scr");
    const std::string key = "1/scr/1920x1080/3840x2160";

    // "Leave it" keeps it quiet for this run.
    ImVec2 at = rig.locate(rig.suggestion_button(out, key, "Leave it"));
    ASSERT_GE(at.x, 0) << "no Leave it button";
    rig.click(at);
    EXPECT_EQ(rig.panel->dismissed().count(key), 1u);
    // The id is still valid to compute, but nothing is drawn under it any more, so the search
    // covers the whole window and comes back with x = -1.
    EXPECT_LT(rig.locate(rig.suggestion_button(out, key, "Leave it")).x, 0) << "the suggestion is gone";

    // A different screen size brings it back; "Match the screen" makes the screen the size it lands at.
    rig.controller->edit_screen("scr", "Pixels", [](Screen& s) {
        s.pixels_across = 1280;
        s.pixels_down = 720;
    });
    // 1280 x 720 landing on 3840 x 2160 is a stretch of 3.0 under a new key, which the dismissal
    // of the 1920x1080 key does not cover.
    at = rig.locate(rig.suggestion_button(out, "1/scr/1280x720/3840x2160", "Match the screen"));
    ASSERT_GE(at.x, 0) << "no Match the screen button";
    const uint64_t mark = test::log_mark();
    rig.click(at);
    const Screen* s = rig.controller->history.show().stage.find_screen("scr");
    EXPECT_EQ(s->pixels_across, 3840);
    EXPECT_EQ(s->pixels_down, 2160);
    EXPECT_EQ(rig.controller->history.undo_label(), "Screen pixels (match output)");
    EXPECT_NE(test::log_since(mark).find("Cyc made 3840 x 2160 pixels, to match Output 1."), std::string::npos)
        << test::log_since(mark);
}


// Draws the panel three times on lavapipe and writes the last picture to screenshots/NAME.png.
struct PanelPicture {
    static constexpr uint32_t width = 760, height = 1380;
    test::HeadlessGpu& gpu;
    test::UiRenderTarget target{gpu, width, height};
    UiRenderer renderer;
    std::string file;
    explicit PanelPicture(test::HeadlessGpu& g) : gpu(g) {
        EXPECT_TRUE(target.init_renderer(renderer));
    }
    ~PanelPicture() {
        // Vulkan does not allow resources to be destroyed while the device may still use them, so
        // the wait comes before the shutdown. The messages are checked after it so that mistakes
        // made while shutting down the renderer count too.
        vkDeviceWaitIdle(gpu.device);
        renderer.shutdown();
        EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
    }
    void take(DisplayRig& rig, const std::string& name) {
        // ImGui's display is made exactly the size of the render target, and the panel's window is
        // 760 x 1380 as well. One ImGui unit is therefore one pixel, which lets the tests use card
        // rectangles as pixel coordinates.
        rig.fx.io().DisplaySize = ImVec2(width, height);
        for (uint32_t i = 0; i < 3; ++i) {
            rig.frame();
            target.draw(renderer, i % 2);
        }
        const std::filesystem::path folder = std::filesystem::path(VH_BINARY_DIR) / "tests/ui/setup/screenshots";
        std::filesystem::create_directories(folder);
        file = (folder / (name + ".png")).string();
        // Four bytes per pixel and rows of width * 4 = 3040 bytes without padding. The writer
        // returns 0 on failure.
        EXPECT_NE(stbi_write_png(file.c_str(), int(width), int(height), 4, target.pixels.data(), int(width * 4)), 0);
    }
    // Pixels in the rectangle for which `is` holds.
    template <class F>
    int count(ImVec2 min, ImVec2 max, F is) {
        // The rectangle is cut to the picture first, so a card that reaches below the bottom edge
        // does not lead to reads outside the pixels.
        int n = 0;
        for (float y = std::max(min.y, 0.0f); y < std::min(max.y, float(height)); y += 1)
            for (float x = std::max(min.x, 0.0f); x < std::min(max.x, float(width)); x += 1) n += is(target.at(x, y));
        return n;
    }
};

TEST(OutputsPanel, APictureOfAnOpenGridCardAndAnOffCard) {
    std::string why;
    test::HeadlessGpu gpu;
    ASSERT_TRUE(gpu.init(why)) << "no Vulkan device: " << why;
    constexpr uint32_t width = PanelPicture::width, height = PanelPicture::height;
    DisplayRig rig;
    const int32_t open = rig.host->add_output(0);
    rig.host->place_on_display(open, rig.host->displays()[1].key);
    rig.host->set_shows_show(open, false);
    rig.host->set_pattern(open, pattern_grid);
    // Has to be added after the open output. last_rect reports the card drawn last, and the test
    // uses that card's top as the border between the two cards.
    rig.host->add_output(0);  // off: the last card drawn
    // No engine is presenting here, so the status is filled in by hand. Without it the open card
    // would read "Opening" and have no Live pill.
    OutputStatus live;
    live.number = open;
    live.showing = true;
    live.presented = 1234;
    rig.controller->status.outputs = {live};

    // Declared after the GPU and so destroyed before it, which its destructor needs because it
    // still waits on the device.
    PanelPicture picture(gpu);
    picture.take(rig, "outputs");
    test::UiRenderTarget& target = picture.target;
    const std::string& file = picture.file;
    const auto [card_min, card_max] = GrowingCard::last_rect();

    // The open card's grid preview: white lines (the centre cross, circles, border) on black.
    // Only the preview's rows count (mostly black), so the white of the texts, which depends on
    // the face the build has, is left out.
    int white = 0, black = 0;
    for (uint32_t y = 0; y < uint32_t(card_min.y) && y < height; ++y) {
        int row_white = 0, row_black = 0;
        for (uint32_t x = 0; x < width; ++x) {
            const test::Rgb px = target.at(float(x), float(y));
            if (px.r > 240 && px.g > 240 && px.b > 240) ++row_white;
            if (px.r < 8 && px.g < 8 && px.b < 8) ++row_black;
        }
        black += row_black;
        // A row's white counts only when more than 253 of its 760 pixels are black, which picks
        // out the rows crossing the preview.
        if (row_black > int(width) / 3) white += row_white;
    }
    EXPECT_GT(white, 400) << "the grid's white lines, in " << file;
    EXPECT_GT(black, 50000) << "the preview's black, in " << file;
    // The "Live" pill's green.
    bool green = false;
    for (uint32_t y = 0; y < uint32_t(card_min.y) && !green; ++y)
        for (uint32_t x = width / 2; x < width && !green; ++x) {
            const test::Rgb px = target.at(float(x), float(y));
            green = px.g > 150 && px.r < 120 && px.b > 80 && px.b < 190;
        }
    EXPECT_TRUE(green) << "the Live pill, in " << file;
    // The off card's dashed top edge: light dashes and darker gaps alternate along it.
    int changes = 0;
    bool was_light = false;
    const float edge_y = card_min.y + 0.5f;
    for (float x = card_min.x + 30; x < card_max.x - 30; x += 1) {
        const test::Rgb px = target.at(x, edge_y);
        // Each pixel on the edge is compared with the one six rows further down, inside the card,
        // instead of with a fixed colour. The sum over the three channels must be more than 24
        // higher, about 8 per channel. The 30 pixels left out at each end skip the corners.
        const bool light = px.r + px.g + px.b > target.at(x, edge_y + 6).r + target.at(x, edge_y + 6).g +
                                                   target.at(x, edge_y + 6).b + 24;
        if (light != was_light) ++changes;
        was_light = light;
    }
    // One dash makes two changes, on and off, so more than 40 changes means over 20 dashes. A
    // solid line would give one or two.
    EXPECT_GT(changes, 40) << "a dashed outline along the off card's top, in " << file;
}


namespace {
// A 32 x 16 picture: magenta on the left half, teal on the right.
std::vector<uint8_t> two_halves() {
    std::vector<uint8_t> cells;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            if (x < 16)
                cells.insert(cells.end(), {200, 30, 150});
            else
                cells.insert(cells.end(), {20, 170, 160});
        }
    return cells;
}
// Allows a difference of up to 11 per channel, so small rounding or blending on the way to the
// picture does not matter, while the two test colours stay far apart.
bool near(const test::Rgb& px, int r, int g, int b) {
    return std::abs(int(px.r) - r) < 12 && std::abs(int(px.g) - g) < 12 && std::abs(int(px.b) - b) < 12;
}
}  // namespace

TEST(OutputsPanel, APictureOfAWaitingAnIdentifyingAndAPixelCard) {
    std::string why;
    test::HeadlessGpu gpu;
    ASSERT_TRUE(gpu.init(why)) << "no Vulkan device: " << why;
    DisplayRig rig;
    const int32_t waiting = rig.host->add_output(0);
    rig.host->place_on_display(waiting, rig.host->displays()[0].key);
    const int32_t open = rig.host->add_output(0);
    rig.host->place_on_display(open, rig.host->displays()[1].key);
    // Added last so that last_rect gives the pixel card, and everything above its top belongs to
    // the waiting and the identifying card.
    const int32_t pixels = rig.host->add_pixel_output(32, 16, "Upstage LED wall", 0);
    rig.host->set_pixel_send(pixels, true, 15, 1);
    std::vector<uint8_t> cells = two_halves();
    ASSERT_TRUE(PixelFrameStore::instance().put(pixels, 32, 16, cells, 1.0));
    OutputStatus identifying;
    identifying.number = open;
    identifying.showing = true;
    identifying.identify = true;
    identifying.presented = 880;
    OutputStatus pixel_live;
    pixel_live.number = pixels;
    pixel_live.showing = true;
    pixel_live.presented = 640;
    rig.controller->status.outputs = {identifying, pixel_live};

    PanelPicture picture(gpu);
    picture.take(rig, "outputs_states");
    const auto [pixel_min, pixel_max] = GrowingCard::last_rect();
    // The waiting card's orange border, above the pixel card.
    const int orange = picture.count(ImVec2(0, 0), ImVec2(PanelPicture::width, pixel_min.y), [](const test::Rgb& px) {
        // The low blue limit keeps white and grey out, and the green range separates orange from
        // red and yellow.
        return px.r > 200 && px.g > 120 && px.g < 200 && px.b < 90;
    });
    EXPECT_GT(orange, 400) << "the waiting card's orange border and pill, in " << picture.file;
    // The identifying card's preview: a thick white frame around the big number.
    const int white = picture.count(ImVec2(0, 0), ImVec2(PanelPicture::width, pixel_min.y), [](const test::Rgb& px) {
        return px.r > 245 && px.g > 245 && px.b > 245;
    });
    EXPECT_GT(white, 5000) << "the identify frame, in " << picture.file;
    // The pixel card's picture: both halves, in blocks with gaps between them.
    const int magenta = picture.count(pixel_min, pixel_max, [](const test::Rgb& px) { return near(px, 200, 30, 150); });
    const int teal = picture.count(pixel_min, pixel_max, [](const test::Rgb& px) { return near(px, 20, 170, 160); });
    // Each half has 16 x 16 = 256 cells, so 8000 pixels mean about 31 per cell. Cells drawn much
    // smaller than 6 x 6 would fail here.
    EXPECT_GT(magenta, 8000) << picture.file;
    EXPECT_GT(teal, 8000) << picture.file;
    EXPECT_LT(std::abs(magenta - teal), magenta / 10) << "two equal halves, in " << picture.file;
    PixelFrameStore::instance().erase(pixels);
}

TEST(OutputsPanel, APictureUnderBlackoutAll) {
    std::string why;
    test::HeadlessGpu gpu;
    ASSERT_TRUE(gpu.init(why)) << "no Vulkan device: " << why;
    DisplayRig rig;
    const int32_t open = rig.host->add_output(0);
    rig.host->place_on_display(open, rig.host->displays()[1].key);
    const int32_t pixels = rig.host->add_pixel_output(32, 16, "", 0);
    std::vector<uint8_t> cells = two_halves();
    ASSERT_TRUE(PixelFrameStore::instance().put(pixels, 32, 16, cells, 1.0));
    OutputStatus live;
    live.number = open;
    live.showing = true;
    OutputStatus pixel_live = live;
    pixel_live.number = pixels;
    rig.controller->status.outputs = {live, pixel_live};
    // The flag is set for the whole status, and neither output has a blackout of its own, so the
    // black look of both cards comes from this alone.
    rig.controller->status.blackout_all = true;

    PanelPicture picture(gpu);
    picture.take(rig, "outputs_blackout");
    const auto [pixel_min, pixel_max] = GrowingCard::last_rect();
    // No green Live pill anywhere: every card says Blackout or SENDING BLACK.
    const int green = picture.count(ImVec2(0, 0), ImVec2(PanelPicture::width, pixel_min.y + 60),
                                    [](const test::Rgb& px) { return px.g > 150 && px.r < 120 && px.b < 190 && px.b > 80; });
    // The counted area ends 60 pixels below the pixel card's top. That takes in the card's heading
    // but has to stop short of its picture, because the teal half (20, 170, 160) passes the same
    // green test and would be counted as a pill.
    EXPECT_LT(green, 20) << picture.file;
    // The pixel card's veil is white, not blue: its corner area is grey.
    const test::Rgb veil = picture.target.at(pixel_min.x + 30, pixel_min.y + 8);
    // A white veil raises red, green and blue alike, while the blue tint of a live card raises
    // blue more than red. Comparing the two channels tells them apart without knowing the panel's
    // own shade.
    EXPECT_LT(std::abs(int(veil.b) - int(veil.r)), 12) << "a grey (white veil) card, in " << picture.file;
    PixelFrameStore::instance().erase(pixels);
}
}  // namespace outputs_panel_test
}  // namespace vh
