/*
 * Draws ImGui input fields that edit the object's own copy of a value, so a caller can pass its
 * current value every frame without overwriting the typing. A field compares its id with editing_
 * and draws either the held copy or the passed value. On becoming active it saves that value as
 * the held copy, and only then calls track, which updates editing_ and reports the commit.
 */
#include "tracking/service/committed_fields_section.h"

#include <algorithm>
#include <iterator>

#include "ui/kit/widgets.h"

namespace vh {

// Must run right after the widget, as ImGui's item queries concern the last item submitted. A
// field that is not active clears editing_ only if it holds its own key, so idle fields leave
// another's edit alone.
bool CommittedFields::track(ImGuiID key) {
    const bool left = ImGui::IsItemDeactivatedAfterEdit();
    if (ImGui::IsItemActive()) editing_ = key;
    else if (editing_ == key) editing_ = 0;
    return left;
}

bool CommittedFields::text(const char* id, const std::string& value, std::string& out, float width) {
    const ImGuiID key = ImGui::GetID(id);
    char shown[sizeof text_];
    const bool editing = editing_ == key;
    char* buffer = editing ? text_ : shown;
    if (!editing) ui::fill_buffer(shown, sizeof shown, value);
    ImGui::SetNextItemWidth(width);
    // A text longer than the field reads cut with "…" (whole in the tooltip) until it is edited,
    // drawn over the field: the field itself keeps the whole text to edit.
    const ImGuiStyle& style = ImGui::GetStyle();
    // CalcItemWidth reads the width set above before InputText uses it up: 100 wide with padding 4
    // leaves 92.
    const float room = ImGui::CalcItemWidth() - 2 * style.FramePadding.x;
    const bool cut = !editing && ImGui::CalcTextSize(shown).x > room;
    if (cut) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
    ImGui::InputText(id, buffer, sizeof text_);
    if (cut) {
        // Popped before the overlay, which looks up the same text colour and would otherwise be
        // drawn transparent.
        ImGui::PopStyleColor();
        if (!ImGui::IsItemActive()) {
            const ImVec2 at(ImGui::GetItemRectMin().x + style.FramePadding.x,
                            ImGui::GetItemRectMin().y + style.FramePadding.y);
            ui::draw_fitted_text(ImGui::GetWindowDrawList(), nullptr, 0, at, ImGui::GetColorU32(ImGuiCol_Text), shown,
                                 room, ImGui::IsItemHovered());
        }
    }
    // The first frame of an edit typed into the shown copy: it becomes the edit's text.
    if (!editing && ImGui::IsItemActive()) std::copy(std::begin(shown), std::end(shown), std::begin(text_));
    const bool left = track(key);
    if (left) out = buffer;
    return left;
}

bool CommittedFields::integer(const char* id, int value, int& out, float width) {
    const ImGuiID key = ImGui::GetID(id);
    const bool editing = editing_ == key;
    int shown = value;
    int* field = editing ? &int_ : &shown;
    ImGui::SetNextItemWidth(width);
    ImGui::InputInt(id, field, 0, 0);
    // With value 5, activation stores 5 in int_; later frames edit int_, and leaving after typing
    // 12 gives 12.
    if (!editing && ImGui::IsItemActive()) int_ = shown;
    const bool left = track(key);
    if (left) out = *field;
    return left;
}

bool CommittedFields::number(const char* id, float value, float& out, float width, const char* format) {
    const ImGuiID key = ImGui::GetID(id);
    const bool editing = editing_ == key;
    float shown = value;
    float* field = editing ? &float_ : &shown;
    ImGui::SetNextItemWidth(width);
    ImGui::InputFloat(id, field, 0.0f, 0.0f, format);
    if (!editing && ImGui::IsItemActive()) float_ = shown;
    const bool left = track(key);
    // track may have cleared editing_ by now, but field still points at the value just edited.
    if (left) out = *field;
    return left;
}

}  // namespace vh
