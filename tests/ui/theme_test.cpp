// The look: style sizes at two scales, the backdrop's glows, the UI scale's bounds, and the
// fonts with every mark the interface draws.
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace vh::ui {
namespace {

// Checks the look by numbers, without rendering a picture. A test that needs ImGui makes a
// UiFixture at some scale and, where it needs a live frame, passes a lambda that reads the style,
// the current font or the vertices a helper has just added. The loaded fonts are shared through
// fonts(), so a test that changes them must put them back. An ASSERT inside such a lambda leaves
// just the lambda, and the test goes on after it.
TEST(Theme, StyleSizesFollowTheScaleRoundedDown) {
    struct Case {
        float scale;
        ImVec2 window_padding;
        float frame_rounding, window_rounding, font_px, frame_height;
    };
    // The second row is the first times 1.5 with the fraction dropped: a frame rounding of 15
    // becomes 22.5 and then 22, while 18 gives exactly 27.
    const Case cases[] = {
        {1.0f, {16, 12}, 15, 18, 14, 30},
        {1.5f, {24, 18}, 22, 27, 21, 45},
    };
    for (const Case& c : cases) {
        test::UiFixture fx(c.scale);
        fx.frame_in_window([&] {
            const ImGuiStyle& st = ImGui::GetStyle();
            EXPECT_EQ(st.WindowPadding.x, c.window_padding.x) << c.scale;
            EXPECT_EQ(st.WindowPadding.y, c.window_padding.y) << c.scale;
            EXPECT_EQ(st.FrameRounding, c.frame_rounding) << c.scale;
            EXPECT_EQ(st.WindowRounding, c.window_rounding) << c.scale;
            EXPECT_EQ(ImGui::GetFontSize(), c.font_px) << c.scale;
            EXPECT_EQ(ImGui::GetFrameHeight(), c.frame_height) << c.scale;
            EXPECT_EQ(st.WindowMenuButtonPosition, ImGuiDir_None);
            EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_WindowBg), 0u) << "windows are transparent over the backdrop";
            // ImGui packs red in the lowest byte and alpha in the highest, so this reads as red
            // FF, green B0, blue 3B at alpha 2E, 46 of 255.
            EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_TabActive]), 0x2E3BB0FFu);
        });
        EXPECT_EQ(ui_scale(), c.scale);
    }
}

TEST(Theme, ScaleStaysUsableWhateverTheMonitorSays) {
    // Values that can't be a scale, namely zero, negatives, NaN and infinity, become 1. Usable but
    // extreme ones are held to the range 0.5 to 4, so 0.25 gives 0.5 and 12 gives 4.
    const struct {
        float in, out;
    } cases[] = {{0.0f, 1.0f}, {NAN, 1.0f}, {-2.0f, 1.0f}, {INFINITY, 1.0f}, {0.25f, 0.5f},
                 {1.5f, 1.5f}, {2.0f, 2.0f}, {12.0f, 4.0f}};
    for (auto c : cases) EXPECT_EQ(clamp_ui_scale(c.in), c.out) << c.in;
}

TEST(Theme, DashedLinesEndOnAnyDashLength) {
    test::UiFixture fx;
    // Stepping along an edge by zero, a negative or NaN would never reach its end, so the call
    // returning at all is part of the test.
    for (float dash : {0.0f, -1.0f, NAN, 0.001f, 4.0f}) {
        fx.frame_in_window([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int before = dl->VtxBuffer.Size;
            dashed_rect(dl, ImVec2(10, 10), ImVec2(110, 40), 0xFFFFFFFF, dash);
            EXPECT_GT(dl->VtxBuffer.Size, before) << dash;
            // The limit is 6400 vertices. The outline is 260 pixels long, so taking 0.001
            // literally would mean tens of thousands of dashes; the helper has to use a longer
            // one.
            EXPECT_LT(dl->VtxBuffer.Size - before, 4 * 4 * 400) << dash;
        });
    }
}

// The backdrop on a 1600 x 900 window: the fill, then two glows of 193 vertices each.
TEST(Theme, BackdropGlowsSitBeyondTheCorners) {
    // The glow positions below follow from this size: the first centre lies 6% of the width and
    // 12% of the height outside the top left corner, the second 8% and 12% outside the bottom
    // right.
    test::UiFixture fx(1.0f, ImVec2(1600, 900));
    fx.frame([] {
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        backdrop();
        // A glow is one centre vertex and two rings of 96, so 1 + 2 * 96 = 193; the fill takes 4.
        // An assertion, since the reads below index by these counts.
        ASSERT_EQ(dl->VtxBuffer.Size, 4 + 2 * 193);
        // Each of the 96 segments has one triangle to the centre and two between the rings: 96 * 9
        // = 864 indices.
        ASSERT_EQ(dl->IdxBuffer.Size, 6 + 2 * 864);
        struct Glow {
            int first;
            ImVec2 centre;
            float radius;
            uint32_t rgb;
            float alpha;
        };
        const Glow glows[2] = {{4, ImVec2(-96, -108), 992, 0x4F8DF7, 0.24f},
                               {4 + 193, ImVec2(1728, 1008), 1071.36f, 0xE8A33D, 0.16f}};
        for (const Glow& g : glows) {
            const ImDrawVert& c = dl->VtxBuffer[g.first];
            EXPECT_NEAR(c.pos.x, g.centre.x, 0.01);
            EXPECT_NEAR(c.pos.y, g.centre.y, 0.01);
            const uint32_t rgb = rgba(g.rgb) & 0x00FFFFFF;
            EXPECT_EQ(c.col & 0x00FFFFFF, rgb);
            // Rounded to nearest: 0.24 * 255 + 0.5 = 61.7 gives 61, and 0.16 gives 41.
            EXPECT_EQ(c.col >> 24, static_cast<uint32_t>(g.alpha * 255 + 0.5f));
            // Inner ring at 0.45 of the radius, 0.42 of the alpha; outer ring clear.
            const ImDrawVert& inner = dl->VtxBuffer[g.first + 1];
            // Vertices run centre, inner ring, outer ring, so the outer ring starts 96 after the
            // inner one. Both rings begin straight to the right of the centre, which is why x
            // alone shows the radius.
            const ImDrawVert& outer = dl->VtxBuffer[g.first + 1 + 96];
            EXPECT_NEAR(inner.pos.x - g.centre.x, 0.45f * g.radius, 0.05);
            EXPECT_NEAR(outer.pos.x - g.centre.x, g.radius, 0.05);
            EXPECT_EQ(inner.col >> 24, static_cast<uint32_t>(0.42f * g.alpha * 255 + 0.5f));
            EXPECT_EQ(outer.col >> 24, 0u);
            const ImDrawVert& quarter = dl->VtxBuffer[g.first + 1 + 96 + 24];
            EXPECT_NEAR(quarter.pos.y - g.centre.y, g.radius, 0.05) << "vertex 24 of 96 is a quarter turn";
        }
    });
}

TEST(Fonts, EveryMarkIsInEveryFaceAtEverySize) {
    for (float scale : {1.0f, 1.5f}) {
        test::UiFixture fx(scale);
        const Fonts& f = fonts();
        for (int slot = 0; slot < 4; ++slot) {
            ASSERT_EQ(f.bakes[slot].size(), font_sizes().size()) << slot;
            for (const FontBake& b : f.bakes[slot]) {
                ASSERT_NE(b.font, nullptr);
                // Font sizes round to nearest, unlike the style sizes: 13 at scale 1.5 is 19.5 and
                // becomes 20.
                EXPECT_EQ(b.font->FontSize, std::floor(b.px * scale + 0.5f));
                for (unsigned c : interface_marks())
                    EXPECT_NE(b.font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                        << "face " << slot << " at " << b.px << " px lacks U+" << std::hex << c;
                for (unsigned c = 0x20; c <= 0xFF; ++c) {
                    // Skips DEL and the control codes from 0x80 to 0x9F, which have no printable
                    // form.
                    if (c >= 0x7F && c < 0xA0) continue;
                    EXPECT_NE(b.font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << std::hex << c;
                }
            }
        }
    }
}

TEST(Fonts, TheLogLineNamesTheFacesOnlyWhenTheyLoaded) {
    test::UiFixture fx;
    const std::string& line = fonts().log_line;
#ifdef VH_TEST_FONTS_BUILT_IN
    EXPECT_EQ(line, "Fonts loaded: Figtree, Barlow Semi Condensed.");
#else
    EXPECT_NE(line.find("DejaVu Sans in place of"), std::string::npos) << line;
#endif
    // Each face is a font of its own, not one standing in for another.
    EXPECT_NE(fonts().regular, fonts().semibold);
    EXPECT_NE(fonts().semibold, fonts().bold);
    EXPECT_NE(fonts().regular, fonts().condensed);
}

TEST(Fonts, DataTheAtlasCannotOpenIsRefusedWithAWarning) {
    test::UiFixture fx;
    // Marked after the fixture has loaded its own fonts, so the comparison below sees this one
    // warning and nothing else.
    const uint64_t mark = test::log_mark();
    const unsigned char junk[] = "not a font at all, just text";
    EXPECT_EQ(load_font(junk, sizeof junk, "Junk Sans"), nullptr);
    EXPECT_EQ(test::log_since(mark), "WARN  [UI] Could not load font Junk Sans; using the default font.\n");
}

TEST(Fonts, PushPicksTheNearestBakeAndNothingForAnEmptySlot) {
    test::UiFixture fx(1.5f);
    fx.frame_in_window([] {
        ASSERT_TRUE(push_font(FontSlot::semibold, 17));
        // 17 * 1.5 = 25.5, which rounds to 26.
        EXPECT_EQ(ImGui::GetFontSize(), std::floor(17 * 1.5f + 0.5f));
        pop_font(true);
        ASSERT_TRUE(push_font(FontSlot::condensed, 12.6f));
        // No bake exists at 12.6, so the nearest size, 13, is taken.
        EXPECT_EQ(ImGui::GetFont(), font_at(FontSlot::condensed, 13));
        pop_font(true);
        // A full copy, taken before slot 1, the semibold one, is emptied, and put back at the end
        // so that code running later finds its fonts.
        const Fonts saved = fonts();
        fonts().bakes[1].clear();
        const float before = ImGui::GetFontSize();
        // A refused push leaves the current font as it was, so no pop follows it.
        EXPECT_FALSE(push_font(FontSlot::semibold, 30));
        EXPECT_EQ(ImGui::GetFontSize(), before);
        fonts() = saved;
    });
}

}  // namespace
}  // namespace vh::ui
