/*
 * Fills the global ImGui style with a dark theme; the packed colours go through one small
 * converter on the way in.
 */
#include "ui/theme.h"

namespace vh::ui {

ImVec4 colour(uint32_t packed) { return ImGui::ColorConvertU32ToFloat4(packed); }

void apply_theme(float scale) {
    ImGuiStyle& style = ImGui::GetStyle();
    ImGui::StyleColorsDark(&style);
    style.WindowRounding = 4.0f;
    style.FrameRounding = 3.0f;
    style.GrabRounding = 3.0f;
    style.WindowBorderSize = 1.0f;
    ImVec4* c = style.Colors;
    // Dark blue-grey surfaces over the interface's clear colour (10, 14, 24).
    c[ImGuiCol_WindowBg] = colour(0xF0261C16);
    // Alpha comes first and red last: 0xFF2A2018 is opaque with red 24, green 32 and blue 42.
    c[ImGuiCol_MenuBarBg] = colour(0xFF2A2018);
    c[ImGuiCol_TitleBg] = colour(0xFF2A2018);
    c[ImGuiCol_TitleBgActive] = colour(0xFF4A3824);
    c[ImGuiCol_Button] = colour(0xFF5A4630);
    c[ImGuiCol_ButtonHovered] = colour(0xFF7A6040);
    c[ImGuiCol_Header] = colour(0xFF5A4630);
    // Runs after the radii are set so that they scale too.
    if (scale > 0.0f && scale != 1.0f) style.ScaleAllSizes(scale);
}

}  // namespace vh::ui
