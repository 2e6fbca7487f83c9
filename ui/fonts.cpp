/*
 * Puts one font into ImGui's atlas: DejaVu Sans at 16 pixels from its Linux system path, or
 * ImGui's built-in font when that file is absent or fails to load.
 */
#include "ui/fonts.h"

#include "app/log.h"

#include <imgui.h>

#include <filesystem>

namespace vh::ui {

namespace {

// Latin-1 and the program's own marks ("—", "…", "•", "→", "−", "›").
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0x2022, 0x2022, 0x2026, 0x2026,
                           0x203A, 0x203A, 0x2192, 0x2192, 0x2212, 0x2212, 0};

}  // namespace

void load_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined counts as no file instead of
    // throwing.
    if (std::filesystem::is_regular_file(dejavu, ec) && io.Fonts->AddFontFromFileTTF(dejavu, 16.0f, nullptr, kRanges)) {
        Log::get().info("UI", "Fonts loaded: DejaVu Sans (Figtree and Barlow Semi Condensed are not embedded yet).");
        return;
    }
    io.Fonts->AddFontDefault();
    Log::get().info("UI", "Fonts loaded: the built-in interface font (DejaVu Sans is not installed).");
}

}  // namespace vh::ui
