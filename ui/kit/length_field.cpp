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
    if (!state.edit_id.empty() && state.edit_id != id) {
        state.left_id = state.edit_id;
        std::copy(std::begin(state.typed), std::end(state.typed), std::begin(state.left_typed));
    }
    state.edit_id = std::string(id);
    state.focus_request = true;
    fill_buffer(state.typed, sizeof state.typed, length_text(metres, units));
}

// Reads what a field was left with: true with the length in `out` when it is one to take.
bool take_typed(std::string_view id, const char* typed, double metres, double minimum, double maximum,
                LengthUnits units, LengthFieldState& state, double& out) {
    double value = 0;
    std::string error;
    if (typed == length_text(metres, units)) {
        // Left with the text it opened with (rounded to its units): the length stays.
        if (state.error_id == id) state.error_id.clear();
        return false;
    }
    if (!parse_length(typed, units, value, error)) {
        state.error_id = std::string(id);
        state.error_text = error;
        return false;
    }
    if (state.error_id == id) state.error_id.clear();
    value = std::clamp(value, minimum, maximum);
    if (value == metres) return false;
    out = value;
    return true;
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
    // Reached with Tab or Shift+Tab (the widget library activates its drag for input), it opens
    // for typing at once, its text selected.
    if (state.edit_id != id && GImGui->NavActivateInputId == ImGui::GetID("##drag"))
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
            changed = take_typed(id, state.typed, metres, minimum, maximum, units, state, out);
        }
    } else {
        // Left in this very frame (its box had the keyboard in the last), it gives what it showed.
        if (!state.left_id.empty() && state.left_id == id) {
            state.left_id.clear();
            if (GImGui->ActiveIdPreviousFrame == ImGui::GetID("##type"))
                changed = take_typed(id, state.left_typed, metres, minimum, maximum, units, state, out);
        }
        double value = metres;
        const std::string shown = as_format(length_text(metres, units));
        // A field Tab stops at, as every other: the drag has no text input of its own; the text
        // box it opens is its input.
        ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
        const bool dragged = ImGui::DragScalar("##drag", ImGuiDataType_Double, &value, 0.01f, &minimum, &maximum,
                                               shown.c_str(), ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp);
        ImGui::PopItemFlag();
        if (dragged && value != metres && !changed) {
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
