#include "ui/cues/inspector_rows.h"

#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace vh::ui {

void warning(std::string_view text) { text_wrapped_colored(pal::accent, text); }

RowWidths split_row(float left_width) {
    RowWidths w;
    w.gap = 10.0f * ui_scale();
    const float avail = std::max(0.0f, ImGui::GetContentRegionAvail().x);
    w.left = left_width > 0 ? std::min(left_width, std::max(0.0f, avail - w.gap))
                            : std::max(0.0f, (avail - w.gap) / 2.0f);
    w.right = std::max(0.0f, avail - w.gap - w.left);
    return w;
}

void same_line_top(float spacing) {
    ImGui::SameLine(0, spacing);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window) window->DC.CurrLineTextBaseOffset = 0.0f;
}

namespace {
ItemPlaces* current_places = nullptr;
}

void place_last_item(const std::string& name) { place_item(name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

void place_item(const std::string& name, ImVec2 min, ImVec2 max) {
    if (current_places) (*current_places)[name] = ItemPlace{min, max};
}

PlaceScope::PlaceScope(ItemPlaces& places) : previous_(current_places) {
    places.clear();
    current_places = &places;
}

PlaceScope::~PlaceScope() { current_places = previous_; }

}  // namespace vh::ui
