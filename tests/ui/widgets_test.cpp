// The shared widgets' edge cases, drawn in a headless frame with the program's look.
#include "app/texts.h"
#include "ui/kit/fields.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

namespace vh::ui {
namespace {

TEST(FillBuffer, CutsOnlyBetweenCharacters) {
    struct Case {
        const char* text;
        size_t size;
        const char* kept;
        bool whole;
    };
    const Case cases[] = {
        {"abc", 8, "abc", true},
        {"abc", 4, "abc", true},
        {"abcd", 4, "abc", false},
        {"a\u2014b", 4, "a", false},           // the em dash takes three bytes: not split
        {"a\u2014b", 5, "a\u2014", false},
        {"\u00E9\u00E9", 4, "\u00E9", false},  // two bytes each
        {"", 1, "", true},
        {"x", 1, "", false},
    };
    for (const Case& c : cases) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(fill_buffer(buf, c.size, c.text), c.whole) << c.text;
        EXPECT_STREQ(buf, c.kept) << c.text;
    }
    EXPECT_EQ(utf8_prefix("\xF0\x9F\x8E\xAD!", 3), 0u) << "a four-byte character is kept whole or not at all";
}

// A text cut to a width, measured with the program's fonts: whole when it fits, else a prefix of
// whole characters and "…" that fits, at every width.
TEST(FitText, CutsAtWholeCharactersWithAnEllipsisThatFits) {
    test::UiFixture fx;
    fx.frame_in_window([] {
        ImFont* font = font_at(FontSlot::regular, 13);
        ASSERT_NE(font, nullptr);
        const float px = 13;
        const auto width = [&](std::string_view s) {
            return font->CalcTextSizeA(px, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
        };
        const std::string ellipsis = "\u2026";
        struct Case {
            const char* text;
            float width;  // below 0: the text's own width plus this
            const char* shown;
        };
        const std::string running = "Running \u00B7 0:17 left \u00B7 then waits for GO";
        const std::string level = "\u221212.5 dB";
        const Case cases[] = {
            {running.c_str(), 0.5f, running.c_str()},                   // fits
            {"Gain", -0.5f, nullptr},                                  // one glyph over
            {level.c_str(), -0.5f, nullptr},                           // never a bare "−12"
            // room for "…" alone, whatever the font: not for "W" before it
            {"Waits", width(ellipsis) + 0.5f - width("Waits"), "\u2026"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            const float room = width(c.text) + c.width;
            const std::string shown = fit_text(font, px, c.text, room);
            if (c.shown) EXPECT_EQ(shown, c.shown);
            else EXPECT_TRUE(shown.size() >= ellipsis.size() && shown.ends_with(ellipsis)) << shown;
            EXPECT_LE(width(shown), room);
        }
        // Every width of a text with multi-byte characters at many cuts.
        const std::string mixed = "Caf\u00E9 \u2014 \u221212.5 dB \u00B7 \u00E9t\u00E9";
        for (float room = 0; room < width(mixed) + 2; room += 0.5f) {
            const std::string shown = fit_text(font, px, mixed, room);
            SCOPED_TRACE(room);
            EXPECT_LE(width(shown), room);
            EXPECT_EQ(valid_utf8(shown), shown);
            if (room >= width(mixed)) {
                EXPECT_EQ(shown, mixed);
            } else if (room < width(ellipsis)) {
                EXPECT_EQ(shown, "");
            } else {
                ASSERT_TRUE(shown.ends_with(ellipsis)) << shown;
                const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
                EXPECT_EQ(mixed.compare(0, kept.size(), kept), 0) << shown;
                EXPECT_EQ(valid_utf8(kept), kept) << "cut at a whole character";
            }
        }
    });
}

TEST(Button, ShowsTheLabelUpToItsSuffixAndTheSuffixKeepsItsOwnId) {
    test::UiFixture fx;
    int clicks_a = 0, clicks_b = 0;
    ImRect a, b;
    float expected = 0, measured = 0;
    auto draw = [&] {
        if (button("Remove##a")) ++clicks_a;
        a = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        if (button("Remove##b")) ++clicks_b;
        b = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        measured = button_width("Remove##c");
        expected = ImGui::CalcTextSize("Remove").x + 36;
    };
    fx.frame_in_window(draw);
    EXPECT_FLOAT_EQ(a.GetWidth(), b.GetWidth());
    EXPECT_FLOAT_EQ(a.GetWidth(), measured);
    EXPECT_FLOAT_EQ(a.GetWidth(), expected);
    fx.click(b.GetCenter(), draw);
    EXPECT_EQ(clicks_a, 0);
    EXPECT_EQ(clicks_b, 1);
}

TEST(Button, GoKindHasItsGlowFourPixelsBeyondEveryEdge) {
    test::UiFixture fx;
    fx.frame_in_window([] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int first = dl->VtxBuffer.Size;
        button("GO", button_go, 200, 0);
        const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        EXPECT_EQ(r.GetWidth(), 200);
        EXPECT_EQ(r.GetHeight(), 36);
        ImRect drawn(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
        for (int i = first; i < dl->VtxBuffer.Size; ++i) drawn.Add(dl->VtxBuffer[i].pos);
        // The anti-aliased fringe adds under a pixel.
        EXPECT_NEAR(drawn.Min.x, r.Min.x - 4, 1.0);
        EXPECT_NEAR(drawn.Max.x, r.Max.x + 4, 1.0);
        EXPECT_NEAR(drawn.Min.y, r.Min.y - 4, 1.0);
        EXPECT_NEAR(drawn.Max.y, r.Max.y + 4, 1.0);
    });
}

// A button too narrow for its label, given a width or fitted to the room left on its line, cuts
// the label with "…" inside itself and shows it whole in its tooltip; with room it is whole.
// A radio button cuts its label to its line the same way.
TEST(Button, TooNarrowForItsLabelItCutsItAndShowsItWholeInItsTooltip) {
    test::UiFixture fx;
    const char* split = "Split across outputs\u2026";
    const char* learn = "Learn Art-Net##learn5";
    const char* copies = "HAP Q  \u00B7  up to about 221 MB  \u00B7  recommended##copies0";
    struct Case {
        const char* what;
        const char* label;
        int kind;
        float width;         // given to the button; -1: fitted, -2: a radio button
        float window;        // the test window's width
        bool cut;
    };
    const Case cases[] = {
        {"given, too narrow", split, button_plain, 90, 500, true},
        {"given, wide enough", split, button_plain, 300, 500, false},
        {"fitted, narrow room", learn, button_primary, -1, 80, true},
        {"fitted, room enough", learn, button_primary, -1, 500, false},
        {"radio, narrow line", copies, 0, -2, 200, true},
        {"radio, long line", copies, 0, -2, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImRect item;
        float automatic = 0, label_w = 0, room = 0;
        auto draw = [&] {
            room = ImGui::GetContentRegionAvail().x;
            // In the tooltips' face, whatever face the button draws its label in.
            const std::string_view shown = visible_label(c.label);
            label_w = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x;
            if (c.width == -2) {
                radio_button(c.label, true);
            } else {
                automatic = button_width(c.label, c.kind);
                if (c.width == -1) button_fitted(c.label, c.kind);
                else button(c.label, c.kind, c.width);
            }
            item = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        };
        const ImVec2 size(c.window, 200);
        fx.move(ImVec2(-100, -100));
        fx.frame_in_window(draw, size);
        if (c.width != -2) {
            EXPECT_FLOAT_EQ(item.GetWidth(), c.width == -1 && c.cut ? room : c.width > 0 ? c.width : automatic);
        }
        const CutText* cut = nullptr;
        for (const CutText& t : cut_texts())
            if (t.text == visible_label(c.label)) cut = &t;
        ASSERT_EQ(cut != nullptr, c.cut);
        if (!c.cut) continue;
        EXPECT_TRUE(cut->shown.ends_with("\u2026")) << cut->shown;
        EXPECT_GE(cut->min.x, item.Min.x);
        EXPECT_LE(cut->max.x, item.Max.x) << "inside the button, never over its edge";
        // Over it: the whole label in the tooltip.
        fx.move(item.GetCenter());
        for (int i = 0; i < 3; ++i) fx.frame_in_window(draw, size);
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_TRUE(tip && tip->Active);
        EXPECT_NEAR(tip->ContentSize.x, label_w, 1) << "the whole label";
    }
}

TEST(Pill, DotOnlyForKindsThatHaveOne) {
    test::UiFixture fx;
    fx.frame_in_window([] {
        auto width = [](int kind, bool dot) {
            pill("Ready", kind, dot);
            return ImGui::GetItemRectSize().x;
        };
        EXPECT_FLOAT_EQ(width(pill_plain, true), width(pill_plain, false)) << "no dot, no dot room";
        EXPECT_FLOAT_EQ(width(pill_green, true), width(pill_green, false) + 13);
        EXPECT_FLOAT_EQ(width(pill_red, true), width(pill_red, false) + 13);
        EXPECT_FLOAT_EQ(width(pill_faint, true), width(pill_faint, false));
        EXPECT_FLOAT_EQ(width(42, true), width(pill_plain, true)) << "other kinds draw as plain";
    });
}

TEST(Segmented, OnlyAnotherSegmentCounts) {
    test::UiFixture fx;
    const char* labels[] = {"Fit", "Fill", "Stretch"};
    int selected = 1;
    bool changed = false;
    ImRect whole;
    auto draw = [&] {
        changed = segmented("fit", labels, 3, &selected) || changed;
        whole = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    };
    fx.frame_in_window(draw);
    EXPECT_EQ(whole.GetHeight(), 34);
    const float first = ImGui::CalcTextSize("Fit").x + 24;
    const ImVec2 second(whole.Min.x + first + 8, whole.GetCenter().y);
    const ImVec2 last(whole.Max.x - 8, whole.GetCenter().y);
    fx.click(second, draw);
    EXPECT_FALSE(changed) << "the selected one clicked again";
    EXPECT_EQ(selected, 1);
    fx.click(last, draw);
    EXPECT_TRUE(changed);
    EXPECT_EQ(selected, 2);
}

// A switch wider than its room keeps inside it: the widest segments give up width first and cut
// their labels with "…" (whole in the tooltip), a short one stays whole, and each segment is
// still there to click. With room, every label is whole.
TEST(Segmented, TooWideForItsRoomItCutsItsWidestLabelsInsideIt) {
    test::UiFixture fx;
    const char* labels[] = {"GO", "Go With the cue before", "Go After the cue before"};
    struct Case {
        float window;
        bool cut;
    };
    for (const Case& k : {Case{260, true}, Case{600, false}}) {
        SCOPED_TRACE(k.window);
        int selected = 0;
        ImRect whole;
        float room = 0;
        auto draw = [&] {
            room = ImGui::GetContentRegionAvail().x;
            segmented("gotype", labels, 3, &selected);
            whole = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        };
        fx.move(ImVec2(-100, -100));
        fx.frame_in_window(draw, ImVec2(k.window, 200));
        EXPECT_LE(whole.GetWidth(), room + 0.5f) << "inside its room";
        std::vector<std::string> cut;
        for (const CutText& t : cut_texts()) {
            cut.push_back(t.text);
            EXPECT_TRUE(t.shown.ends_with("\u2026")) << t.shown;
            EXPECT_LE(t.max.x, whole.Max.x);
        }
        if (!k.cut) {
            EXPECT_TRUE(cut.empty()) << testing::PrintToString(cut);
            continue;
        }
        EXPECT_EQ(cut, (std::vector<std::string>{labels[1], labels[2]})) << "GO stays whole";
        // The last segment, cut, is still the one a click there picks, and shows its label whole.
        const ImVec2 last(whole.Max.x - 20, whole.GetCenter().y);
        fx.click(last, draw);
        EXPECT_EQ(selected, 2);
        fx.move(last);
        for (int i = 0; i < 3; ++i) fx.frame_in_window(draw, ImVec2(k.window, 200));
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_TRUE(tip && tip->Active);
        EXPECT_NEAR(tip->ContentSize.x, ImGui::CalcTextSize(labels[2]).x, 1) << "the whole label";
    }
}

TEST(Section, EndWithoutBeginDoesNothingAndLongSummariesShowWholeOnHover) {
    test::UiFixture fx;
    bool open = false;
    const std::string summary(300, 'x');
    ImRect header;
    auto draw = [&] {
        end_section();  // nothing open: no group to end
        if (begin_section("sec", "Timing", summary, &open)) {
            ImGui::TextUnformatted("inside");
            end_section();
        }
        header = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    };
    fx.frame_in_window(draw, ImVec2(500, 400));
    EXPECT_EQ(open_section_count(), 0u);
    fx.move(ImVec2(100, 30));
    fx.frame_in_window(draw, ImVec2(500, 400));
    fx.frame_in_window(draw, ImVec2(500, 400));
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active) << "the cut summary is shown whole";
    fx.click(ImVec2(100, 30), draw);
    EXPECT_TRUE(open);
    EXPECT_EQ(open_section_count(), 0u) << "every section begun was ended";
}

// The one way texts are cut to fit: with "…", and whole in a tooltip while the mouse is over a
// cut one, as an item (text_fitted) or drawn at a point (draw_fitted_text, also without its own
// tooltip for a caller that shows one).
TEST(FittedText, ACutTextIsShownWholeInItsTooltip) {
    test::UiFixture fx;
    const std::string name = "Subsystem \u00B7 Lucimesh";
    struct Case {
        const char* what;
        bool item;
        float width;  // 0: wide enough
        bool tip;
        bool cut, tooltip;
    };
    const Case cases[] = {
        {"item, whole", true, 0, true, false, false},  {"item, cut", true, 60, true, true, true},
        {"drawn, whole", false, 0, true, false, false}, {"drawn, cut", false, 60, true, true, true},
        {"drawn, cut, caller's tooltip", false, 60, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool cut = false;
        auto draw = [&] {
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            const float width = c.width > 0 ? c.width : 400;
            if (c.item)
                cut = text_fitted(name, width);
            else
                cut = draw_fitted_text(ImGui::GetWindowDrawList(), nullptr, 0, ImVec2(20, 20), IM_COL32_WHITE, name,
                                       width, c.tip);
        };
        fx.move(ImVec2(30, 26));
        for (int i = 0; i < 3; ++i) fx.frame_in_window(draw, ImVec2(500, 200));
        EXPECT_EQ(cut, c.cut);
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        const bool shown = tip && tip->Active;
        EXPECT_EQ(shown, c.tooltip);
        if (shown) {
            EXPECT_NEAR(tip->ContentSize.x, ImGui::CalcTextSize(name.c_str()).x, 1) << "the whole text";
        }
        fx.move(ImVec2(-100, -100));
        fx.frame_in_window(draw, ImVec2(500, 200));
    }
}

// The frame keeps what the helper cut, each with what was drawn in its place; texts that fit
// are not kept, and the next frame starts with none.
TEST(FittedText, TheFrameKeepsEveryTextItCut) {
    test::UiFixture fx;
    const std::string long_name = "Subsystem \u00B7 Lucimesh";
    fx.frame_in_window([&] {
        draw_fitted_text(ImGui::GetWindowDrawList(), nullptr, 0, ImVec2(20, 20), IM_COL32_WHITE, "Opening", 400);
        ImGui::SetCursorScreenPos(ImVec2(20, 60));
        text_fitted("Interval music", 40);
        draw_fitted_text(ImGui::GetWindowDrawList(), nullptr, 0, ImVec2(20, 90), IM_COL32_WHITE, long_name, 60, false);
        // Cut by three bytes, the length of "…": as long as the whole text, and still cut.
        const std::string same_length = "! layers end at 1:12";
        const float room = ImGui::CalcTextSize("! layers end at 1\u2026").x;
        const bool cut_by_three = draw_fitted_text(ImGui::GetWindowDrawList(), nullptr, 0, ImVec2(20, 120),
                                                   IM_COL32_WHITE, same_length, room, false);
        EXPECT_TRUE(cut_by_three);
        const std::vector<CutText>& cut = cut_texts();
        ASSERT_EQ(cut.size(), 3u);
        EXPECT_EQ(cut[2].shown, "! layers end at 1\u2026");
        EXPECT_EQ(cut[0].text, "Interval music");
        EXPECT_EQ(cut[0].min.y, 60);
        EXPECT_EQ(cut[0].width, 40);
        EXPECT_EQ(cut[1].text, long_name) << "also without a tooltip of its own";
        EXPECT_EQ(cut[1].min.y, 90);
        for (const CutText& c : cut) {
            EXPECT_TRUE(c.shown.ends_with("\u2026")) << c.shown;
            EXPECT_LE(ImGui::CalcTextSize(c.shown.c_str()).x, c.width) << c.shown;
        }
    });
    EXPECT_EQ(cut_texts().size(), 3u) << "still there once the frame is drawn";
    fx.frame_in_window([] { EXPECT_TRUE(cut_texts().empty()); });
}

// The program's cut-text log tells each text once, however many widths it is cut to as its
// room changes from frame to frame, and a text cut only later when that happens.
TEST(FittedText, TheCutTextLogTellsEachTextOnceWhateverWidthsItIsCutTo) {
    test::UiFixture fx;
    CutTextLog log;
    std::vector<std::string> told;
    for (const float width : {60.0f, 90.0f, 120.0f, 60.0f, 400.0f, 75.0f}) {
        fx.frame_in_window([&] {
            text_fitted("Interval music for the second half", width);
            text_fitted("Curtain call", width > 100 ? 400.0f : 0.6f * width);
        });
        for (std::string& line : log.lines(cut_texts())) told.push_back(std::move(line));
    }
    ASSERT_EQ(told.size(), 2u) << testing::PrintToString(told);
    EXPECT_TRUE(told[0].starts_with("cut text \"Interval music for the second half\" as \"")) << told[0];
    EXPECT_TRUE(told[0].ends_with("\u2026\"")) << told[0];
    EXPECT_TRUE(told[1].starts_with("cut text \"Curtain call\" as \"")) << told[1];
}

// A text that is to read whole gets smaller before it is cut: the size asked for when it fits
// there, else the largest size its face is baked at that fits, never below the smallest size
// given (where it is then cut). At two scales, for every room from too small to wide enough.
TEST(SizeToFit, TheLargestBakedSizeThatFitsDownToTheSmallest) {
    for (const float scale : {1.0f, 1.5f}) {
        test::UiFixture fx(scale);
        fx.frame_in_window([scale] {
            const std::string number = "12.125";
            const auto width = [&](float px) {
                return font_at(FontSlot::bold, px)->CalcTextSizeA(px * scale, FLT_MAX, 0, number.c_str()).x;
            };
            const float from = 14 * 1.85f, smallest = 14;
            EXPECT_EQ(size_to_fit(FontSlot::bold, from, smallest, number, width(from)), from);
            EXPECT_EQ(size_to_fit(FontSlot::bold, from, smallest, number, 1), smallest);
            int smaller = 0;
            for (float room = width(smallest) - 4; room < width(from) + 2; room += 0.5f) {
                SCOPED_TRACE(testing::Message() << "scale " << scale << ", room " << room);
                const float px = size_to_fit(FontSlot::bold, from, smallest, number, room);
                EXPECT_GE(px, smallest);
                EXPECT_LE(px, from);
                if (px > smallest || width(smallest) <= room) {
                    EXPECT_LE(width(px), room);
                }
                for (const FontBake& b : fonts().bakes[static_cast<int>(FontSlot::bold)]) {
                    if (b.px > px && b.px < from) {
                        EXPECT_GT(width(b.px), room) << "a larger size fits: " << b.px;
                    }
                }
                smaller += px < from && px > smallest;
            }
            EXPECT_GT(smaller, 0) << "sizes between the two were tried";
        });
    }
}

TEST(ColourEdit, ShowsOutOfRangeChannelsClampedWithoutChangingThem) {
    test::UiFixture fx;
    float rgb[3] = {1.5f, -0.25f, 0.5f};
    bool changed = false;
    auto draw = [&] { changed = colour_edit("c", rgb) || changed; };
    for (int i = 0; i < 3; ++i) fx.frame_in_window(draw);
    EXPECT_FALSE(changed);
    EXPECT_EQ(rgb[0], 1.5f);
    EXPECT_EQ(rgb[1], -0.25f);
    EXPECT_EQ(rgb[2], 0.5f);
}

// Texts of a show drawn by the widgets are never formats or ids: "##" and "%" show as typed.
TEST(Texts, ShowTextsAreDrawnAsTyped) {
    test::UiFixture fx;
    auto glyphs = [](const std::function<void()>& draw) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int before = dl->VtxBuffer.Size;
        draw();
        return dl->VtxBuffer.Size - before;
    };
    fx.frame_in_window([&] {
        const char* name = "Intro##2 at 100%d";
        const int plain = glyphs([&] { ImGui::TextUnformatted(name); });
        const int choice = glyphs([&] { choice_with_detail(name, "", false, "cue7"); });
        EXPECT_EQ(choice, plain) << "the whole name, as typed";
        const int with_detail = glyphs([&] { choice_with_detail(name, "detail", false, "cue8"); });
        EXPECT_GT(with_detail, plain);
        const int pill_glyphs = glyphs([&] { pill(name, pill_plain); });
        EXPECT_GT(pill_glyphs, plain) << "pill draws its fill and every character";
    });
}

}  // namespace
}  // namespace vh::ui
