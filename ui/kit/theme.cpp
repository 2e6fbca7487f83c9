/*
 * Holds the UI scale, fills ImGui's global style from it, and paints what lies behind the windows.
 * apply_theme stores the clamped scale first and then builds the style from sizes written for
 * scale 1. Window backgrounds are left clear, and backdrop and draw_window_card both paint on the
 * background draw list, where later shapes cover earlier ones: backdrop has to come first in a
 * frame, or its solid fill hides the cards.
 */
#include "ui/kit/theme.h"

#include "ui/kit/dock.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vh::ui {

namespace {

// Written only through set_ui_scale, so once set it lies between 0.5 and 4.
float g_scale = 1.0f;

// Dock nodes whose card was drawn in the current frame.
struct CardedNodes {
    // No ImGui frame is numbered -1, so the first card ever drawn starts a fresh list.
    int frame = -1;
    std::vector<ImGuiID> nodes;
};
CardedNodes g_carded;

// Keeps the three colour bytes, already in packed order, and replaces the top byte. NaN becomes 0
// first, because clamp would let it through and the cast to an integer would be undefined. An
// alpha of 0.24 gives 61.2 + 0.5, stored as 61.
ImU32 alpha_byte(uint32_t rgb, float alpha) {
    const float a = std::clamp(std::isnan(alpha) ? 0.0f : alpha, 0.0f, 1.0f);
    return (rgb & 0x00FFFFFFu) | (static_cast<uint32_t>(a * 255.0f + 0.5f) << 24);
}

}  // namespace

// Zero, negative and non-finite scales mean "unknown" and give 1, while a usable but extreme one
// goes to the nearer limit: 0.1 gives 0.5 and 6 gives 4.
float clamp_ui_scale(float scale) {
    if (!std::isfinite(scale) || scale <= 0.0f) return 1.0f;
    return std::clamp(scale, 0.5f, 4.0f);
}

float ui_scale() { return g_scale; }

void set_ui_scale(float scale) { g_scale = clamp_ui_scale(scale); }

ImVec4 colour(uint32_t packed) { return ImGui::ColorConvertU32ToFloat4(packed); }

// GetColorU32 multiplies the alpha by the style's: 0x42 (66) under a global alpha of 0.5 comes out
// as 33.
ImU32 faded(uint32_t packed) { return ImGui::GetColorU32(colour(packed)); }

void apply_theme(float scale) {
    set_ui_scale(scale);
    // A number field looks like a text box: a click types into it, and a drag still drags.
    ImGui::GetIO().ConfigDragClickToInputText = true;
    ImGuiStyle& style = ImGui::GetStyle();
    // Back to the library's defaults before anything is set. ScaleAllSizes multiplies in place, so
    // a second call without this reset would scale the sizes not assigned below twice.
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);

    style.WindowPadding = ImVec2(16, 12);
    style.WindowRounding = 18;
    style.WindowBorderSize = 0;
    style.WindowTitleAlign = ImVec2(0, 0.5f);
    style.WindowMenuButtonPosition = ImGuiDir_None;
    style.ChildRounding = 14;
    style.ChildBorderSize = 0;
    style.PopupRounding = 14;
    style.PopupBorderSize = 1;
    style.FramePadding = ImVec2(14, 8);
    style.FrameRounding = 15;
    style.FrameBorderSize = 1;
    style.ItemSpacing = ImVec2(10, 8);
    style.ItemInnerSpacing = ImVec2(8, 6);
    style.CellPadding = ImVec2(8, 4);
    style.IndentSpacing = 18;
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 8;
    style.GrabMinSize = 14;
    style.GrabRounding = 8;
    style.TabRounding = 14;
    style.TabBorderSize = 0;

    const ImVec4 clear(0, 0, 0, 0);
    auto white = [](float a) { return ImVec4(1, 1, 1, a); };
    auto amber = [](float a) { return ImVec4(1.0f, 0.69f, 0.23f, a); };
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = colour(pal::text);
    c[ImGuiCol_TextDisabled] = colour(pal::muted);
    // Clear, so that the cards and the backdrop on the background draw list show through the
    // windows.
    c[ImGuiCol_WindowBg] = clear;
    c[ImGuiCol_ChildBg] = clear;
    // Popups have no card behind them, so they carry a nearly opaque fill of their own to keep
    // their text readable over other windows.
    c[ImGuiCol_PopupBg] = ImVec4(26 / 255.0f, 32 / 255.0f, 47 / 255.0f, 0.96f);
    c[ImGuiCol_Border] = colour(pal::veil_border);
    c[ImGuiCol_BorderShadow] = clear;
    c[ImGuiCol_FrameBg] = colour(rgba(0x0A0E18, 0x99));
    c[ImGuiCol_FrameBgHovered] = white(0.08f);
    c[ImGuiCol_FrameBgActive] = white(0.10f);
    c[ImGuiCol_TitleBg] = white(0.02f);
    c[ImGuiCol_TitleBgActive] = white(0.03f);
    c[ImGuiCol_TitleBgCollapsed] = white(0.02f);
    c[ImGuiCol_MenuBarBg] = clear;
    c[ImGuiCol_ScrollbarBg] = clear;
    c[ImGuiCol_ScrollbarGrab] = white(0.13f);
    c[ImGuiCol_ScrollbarGrabHovered] = white(0.20f);
    c[ImGuiCol_ScrollbarGrabActive] = white(0.28f);
    c[ImGuiCol_CheckMark] = colour(pal::accent);
    c[ImGuiCol_SliderGrab] = colour(pal::accent);
    c[ImGuiCol_SliderGrabActive] = ImVec4(1.0f, 0.78f, 0.43f, 1.0f);
    c[ImGuiCol_Button] = colour(pal::veil_rest);
    c[ImGuiCol_ButtonHovered] = colour(pal::veil_hover);
    c[ImGuiCol_ButtonActive] = colour(pal::accent_veil);
    c[ImGuiCol_Header] = colour(pal::accent_veil);
    c[ImGuiCol_HeaderActive] = colour(pal::accent_veil);
    c[ImGuiCol_HeaderHovered] = white(0.08f);
    c[ImGuiCol_Separator] = clear;
    c[ImGuiCol_SeparatorHovered] = colour(pal::accent_veil);
    c[ImGuiCol_SeparatorActive] = colour(pal::accent);
    c[ImGuiCol_ResizeGrip] = clear;
    c[ImGuiCol_ResizeGripHovered] = colour(pal::accent_veil);
    c[ImGuiCol_ResizeGripActive] = colour(pal::accent);
    c[ImGuiCol_TabHovered] = white(0.08f);
    c[ImGuiCol_Tab] = clear;
    c[ImGuiCol_TabUnfocused] = clear;
    c[ImGuiCol_TabActive] = amber(0.18f);
    c[ImGuiCol_TabUnfocusedActive] = amber(0.10f);
    c[ImGuiCol_TableHeaderBg] = clear;
    c[ImGuiCol_TableBorderStrong] = colour(pal::veil_border);
    c[ImGuiCol_TableBorderLight] = colour(pal::veil_divider);
    c[ImGuiCol_TableRowBg] = clear;
    c[ImGuiCol_TableRowBgAlt] = white(0.02f);
    c[ImGuiCol_TextSelectedBg] = amber(0.30f);
    c[ImGuiCol_DragDropTarget] = colour(pal::accent);
    c[ImGuiCol_NavHighlight] = colour(pal::accent);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.02f, 0.03f, 0.05f, 0.60f);

    // Has to follow the assignments above. Results are rounded down, so a rounding of 15 at scale
    // 1.25 becomes 18; border sizes are left alone and stay at one pixel.
    style.ScaleAllSizes(ui_scale());
}

// Writes the triangles by hand so that the colour blends between vertices: full alpha at the
// centre, 0.42 of it on the inner ring and none at the rim. The two slopes make the light fall off
// quickly, then slowly.
void radial_glow(ImDrawList* dl, ImVec2 centre, float radius, uint32_t rgb, float alpha) {
    constexpr int ring = 96;
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const ImU32 c_centre = alpha_byte(rgb, alpha);
    const ImU32 c_inner = alpha_byte(rgb, 0.42f * alpha);
    const ImU32 c_outer = alpha_byte(rgb, 0.0f);
    // Must equal what is written below, since the PrimWrite calls do not grow the buffers: 96 * 3
    // indices for the fan and 96 * 6 for the band make 96 * 9.
    dl->PrimReserve(ring * 9, 1 + 2 * ring);
    // Read after the reserve, which can restart the vertex numbering when 16-bit indices would run
    // out.
    const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    dl->PrimWriteVtx(centre, uv, c_centre);
    for (int r = 0; r < 2; ++r) {
        const float rr = r == 0 ? 0.45f * radius : radius;
        const ImU32 col = r == 0 ? c_inner : c_outer;
        for (int i = 0; i < ring; ++i) {
            const float a = static_cast<float>(i) / ring * 2.0f * IM_PI;
            dl->PrimWriteVtx(ImVec2(centre.x + std::cos(a) * rr, centre.y + std::sin(a) * rr), uv, col);
        }
    }
    // The modulo closes the circle: inner(96) is inner(0) again, so the last segment joins the
    // first.
    auto inner = [&](int i) { return static_cast<ImDrawIdx>(base + 1 + i % ring); };
    auto outer = [&](int i) { return static_cast<ImDrawIdx>(base + 1 + ring + i % ring); };
    for (int i = 0; i < ring; ++i) {
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(inner(i));
        dl->PrimWriteIdx(inner(i + 1));
    }
    // The band between the rings, two triangles for each of its segments.
    for (int i = 0; i < ring; ++i) {
        dl->PrimWriteIdx(inner(i));
        dl->PrimWriteIdx(outer(i));
        dl->PrimWriteIdx(outer(i + 1));
        dl->PrimWriteIdx(inner(i));
        dl->PrimWriteIdx(outer(i + 1));
        dl->PrimWriteIdx(inner(i + 1));
    }
}

void backdrop() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const ImVec2 p = vp->Pos;
    const ImVec2 s = vp->Size;
    dl->AddRectFilled(p, ImVec2(p.x + s.x, p.y + s.y), rgba(0x0A0E18));
    const float r = 0.62f * std::max(s.x, s.y);
    // Both centres lie just outside opposite corners, so only part of each glow is seen. On 1920 x
    // 1080 the radius is 1190.4 and this centre is 115.2 left of and 129.6 above the corner.
    radial_glow(dl, ImVec2(p.x - 0.06f * s.x, p.y - 0.12f * s.y), r, rgba(0x4F8DF7), 0.24f);
    radial_glow(dl, ImVec2(p.x + 1.08f * s.x, p.y + 1.12f * s.y), 1.08f * r, rgba(0xE8A33D), 0.16f);
}

void draw_window_card(ImGuiID node) {
    const int frame = ImGui::GetFrameCount();
    if (g_carded.frame != frame) {
        g_carded.frame = frame;
        g_carded.nodes.clear();
    }
    // The card is made of translucent layers, so a second drawing for another window of the same
    // node would brighten it.
    if (std::find(g_carded.nodes.begin(), g_carded.nodes.end(), node) != g_carded.nodes.end()) return;
    ImRect rect;
    DockLayer* layer = DockLayer::active();
    // Nothing is recorded when the node has no rectangle, so a later call in the same frame can
    // still draw the card.
    if (!layer || !layer->node_rect(node, rect)) return;
    g_carded.nodes.push_back(node);
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const float r = 18.0f * ui_scale();
    const ImVec2 a = rect.Min, b = rect.Max;
    // The shadow goes first, under the card, and reaches 10 pixels below it.
    dl->AddRectFilled(ImVec2(a.x, a.y + 6), ImVec2(b.x, b.y + 10), rgba(0x000000, 0x28), r);
    dl->AddRectFilled(a, b, rgba(0xFFFFFF, 0x11), r);
    dl->AddRect(a, b, rgba(0xFFFFFF, 0x21), r, 0, 1.0f);
    // The highlight stops one corner radius short of each side, where the edge starts to curve.
    dl->AddLine(ImVec2(a.x + r, a.y + 1), ImVec2(b.x - r, a.y + 1), rgba(0xFFFFFF, 0x14), 1.0f);
}

}  // namespace vh::ui
