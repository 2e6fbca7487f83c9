// Fields shared by the inspector's sections, the cue list and the layer timing rows: time
// fields read back when the operator leaves them, a button that opens a popup under itself,
// and a list entry with a muted detail after its name.
#pragma once

#include <string>
#include <string_view>

namespace vh::ui {

// The edit state shared by the time fields of one panel or section.
struct InheritTimeState {
    std::string editing;  // id of the field being edited; empty when none
    char text[64] = {};   // its text, copied from the field every frame while it is active
    std::string failed;   // id of the field whose last entry could not be read
    // A field left by clicking straight into another field of the same state: that click makes
    // the other field the edited one before this one sees that it was left, so its text waits
    // here to be read.
    std::string left;
    char left_text[64] = {};
};

// A time in seconds (0 or less: not set, shown as the fallback text in teal). True on the
// frame the operator leaves the field with a new value, in *out (0: not set).
bool time_field(const char* id, double value, std::string_view fallback_text, float width, InheritTimeState& state,
                double* out);
// The same for a value whose default is used while it is below 0: true with *out = -1 when the
// operator chose the default, else the typed seconds.
bool time_field_or_default(const char* id, double value, std::string_view default_text, float width,
                           InheritTimeState& state, double* out);

// What a time field makes of the text it was left with; false when it does not read. An empty
// text or the fallback text (any case) is "not set" (0), or for a field with a default, the
// default (-1), as is the time its default text begins with.
bool read_time_entry(std::string_view typed, std::string_view fallback_text, bool or_default, double& result);

bool popup_button(const char* label, const char* popup_id, std::string_view tooltip, int kind);
bool begin_popup_below(const char* popup_id);
// A full-width selectable showing `name` as typed, then "  · " and the detail in muted text.
bool choice_with_detail(std::string_view name, std::string_view detail, bool selected, const char* id);

}  // namespace vh::ui
