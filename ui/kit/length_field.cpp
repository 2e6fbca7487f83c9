#include "ui/kit/length_field.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "ui/kit/theme.h"

namespace vh::ui {

namespace {

constexpr unsigned amber = 0xFF3AB0FF;

// The drag control reads its text as a format.
std::string as_format(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

}  // namespace

bool length_field(std::string_view id, double metres, float width, double minimum, double maximum,
                  LengthUnits units, LengthFieldState& state, double& out) {
    bool changed = false;
    ImGui::PushID(id.data(), id.data() + id.size());
    ImGui::SetNextItemWidth(width);
    if (!state.edit_id.empty() && state.edit_id == id) {
        if (state.focus_request) {
            ImGui::SetKeyboardFocusHere();
            state.focus_request = false;
        }
        const bool entered = ImGui::InputText("##type", state.typed, sizeof state.typed,
                                              ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        // The text box gives up the keyboard on Escape within its own call, so by now it may
        // already count as deactivated: Escape must be seen first, or it would apply the text.
        const bool escaped = (ImGui::IsItemActive() || ImGui::IsItemDeactivated()) &&
                             ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true);
        if (escaped) {
            state.edit_id.clear();
        } else if (entered || ImGui::IsItemDeactivated()) {
            state.edit_id.clear();
            double typed = 0;
            std::string error;
            if (parse_length(state.typed, units, typed, error)) {
                if (state.error_id == id) state.error_id.clear();
                typed = std::clamp(typed, minimum, maximum);
                if (typed != metres) {
                    out = typed;
                    changed = true;
                }
            } else {
                state.error_id = std::string(id);
                state.error_text = error;
            }
        }
    } else {
        double value = metres;
        const std::string shown = as_format(length_text(metres, units));
        if (ImGui::DragScalar("##drag", ImGuiDataType_Double, &value, 0.01f, &minimum, &maximum, shown.c_str(),
                              ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp) &&
            value != metres) {
            out = value;
            changed = true;
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Drag, or double-click to type: %s",
                              units == LengthUnits::imperial ? "12' 6 1/2\", 12'-6\", or 4.5 m"
                                                             : "4.5 m, 450 cm, or 12' 6 1/2\"");
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) {
            state.edit_id = std::string(id);
            state.focus_request = true;
            const std::string text = length_text(metres, units);
            const std::size_t n = std::min(text.size(), sizeof state.typed - 1);
            std::memcpy(state.typed, text.data(), n);
            state.typed[n] = '\0';
        }
    }
    ImGui::PopID();
    if (!state.error_id.empty() && state.error_id == id) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour(amber));
        ImGui::TextWrapped("%s.", state.error_text.c_str());
        ImGui::PopStyleColor();
    }
    return changed;
}

}  // namespace vh::ui
