#include "ui/kit/length_field.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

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

// Opens the field for typing, with the length as shown, all of it selected: the text box takes
// the keyboard in the frame it is first drawn.
void start_typing(std::string_view id, double metres, LengthUnits units, LengthFieldState& state) {
    state.edit_id = std::string(id);
    state.focus_request = true;
    fill_buffer(state.typed, sizeof state.typed, length_text(metres, units));
}

}  // namespace

bool length_field(std::string_view id, double metres, float width, double minimum, double maximum,
                  LengthUnits units, LengthFieldState& state, double& out) {
    bool changed = false;
    ImGui::PushID(id.data(), id.data() + id.size());
    const ImGuiIO& io = ImGui::GetIO();
    // A click, pressed and let go without moving the drag, opens the text box in the frame it is
    // let go, so that what is typed after it reaches the box.
    if (state.edit_id != id && ImGui::GetActiveID() == ImGui::GetID("##drag") && io.MouseReleased[0] &&
        !ImGui::IsMouseDragPastThreshold(0, io.MouseDragThreshold * 0.5f))
        start_typing(id, metres, units, state);
    // A text box that was to have the keyboard back after a save and was not drawn again is closed.
    if (state.edit_id == id && !state.focus_request && !typed_into(ImGui::GetID("##type"))) state.edit_id.clear();
    ImGui::SetNextItemWidth(width);
    if (!state.edit_id.empty() && state.edit_id == id) {
        if (state.focus_request) {
            // Taken as the keyboard's at once (not a frame later, as a focus request would be).
            GImGui->NavActivateInputId = ImGui::GetID("##type");
            state.focus_request = false;
        }
        const bool entered = ImGui::InputText("##type", state.typed, sizeof state.typed,
                                              ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        select_all_on_double_click();
        // The text box gives up the keyboard on Escape within its own call, so by now it may
        // already count as deactivated: Escape must be seen first, or it would apply the text.
        const bool escaped = (ImGui::IsItemActive() || ImGui::IsItemDeactivated()) &&
                             ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true);
        if (escaped) {
            state.edit_id.clear();
        } else if (entered || ImGui::IsItemDeactivated()) {
            // Left for a save, it gives the length it shows and stays open with its text.
            if (entered || !field_comes_back()) state.edit_id.clear();
            double typed = 0;
            std::string error;
            if (state.typed == length_text(metres, units)) {
                // Left with the text it opened with (rounded to its units): the length stays.
                if (state.error_id == id) state.error_id.clear();
            } else if (parse_length(state.typed, units, typed, error)) {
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
            ImGui::SetTooltip("Drag, or click to type: %s",
                              units == LengthUnits::imperial ? "12' 6 1/2\", 12'-6\", or 4.5 m"
                                                             : "4.5 m, 450 cm, or 12' 6 1/2\"");
        // A double-click opens it too: its first click may have moved the drag a little.
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) start_typing(id, metres, units, state);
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
