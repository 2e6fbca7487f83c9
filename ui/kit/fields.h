// Fields shared by the panels, the inspector's sections, the cue list and the layer timing rows:
// fields that give what was typed when the operator leaves them, time fields read back the same
// way, a button that opens a popup under itself, and a list entry with a muted detail after its
// name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vh::ui {

// Fields that show a value until they are typed into, keep what is typed while they have the
// keyboard, and give it once, in the frame they are left after an edit (Return, Tab or a click
// elsewhere): exactly the text they show then, whatever it was in the frames before. Esc takes
// the typing back and gives nothing, and so does leaving without typing. Each is true, with the
// typed value in `out`, only when that value differs from `value`. A width of 0 is the widget
// library's default; below 0, up to the window's edge less that much.
//
// One field has the keyboard at a time, so one state serves every field of the program; a field
// left by a click straight into another keeps its text until it sees that it was left.

// One line of text, at most capacity - 1 bytes (at most 255), with a hint while it is empty.
bool typed_text(const char* id, std::string_view value, std::string& out, float width = 0, std::size_t capacity = 64,
                const char* hint = nullptr);
// A whole number; a typed number with decimals is rounded to the nearest. A text that is not a
// number gives nothing.
bool typed_int(const char* id, int value, int& out, float width = 0);
// A number shown with a printf format ("%.2f", or "%.1f°" with a unit the typed text may keep).
// A text that is not a finite number gives nothing.
bool typed_float(const char* id, float value, float& out, float width, const char* format);

// The next widget frame begins with no item active, so the field that has the keyboard is left
// in it, as by a click elsewhere, and gives what it shows. With `back`, the field has the
// keyboard again in the frame after, its caret where it was, when it is still drawn there (a
// save takes its text and the typing goes on); when a question the save opened has the keyboard
// (the first save's picker), it is left for good instead, with what the save took, and closes.
// Called before that frame's new frame.
void leave_field_in_next_frame(bool back = false);
// In the frame a field is left that has the keyboard back in the next: the field gives what it
// shows, as when it is left, but goes on as it was (open, with the text it shows and its typing
// state), so that the typing goes on after the save and a field that closes when it is left
// stays open.
bool field_comes_back();
// Whether the item `id` (in the current id scope) is typed into in this frame: it has the
// keyboard, is left in this frame, or is given the keyboard back after a save. A field that keeps
// its typing in a state of its own drops it when this is false (a field that was to come back and
// was not drawn again).
bool typed_into(unsigned int id);
// Whether the field given the keyboard back after a save still has it.
bool field_back_has_keyboard();
// The item just drawn was left after an edit, and for good: not for a save that gives it the
// keyboard back. Its visit's undo step ends here.
bool left_after_edit();

// The popup being drawn is a notice that no key asked for (a failed save's "Could not save"): a
// press read too soon after it was first drawn for anyone to have read it acts as it would have
// without it (see the key queue). Called while it is drawn, every frame.
void mark_notice();
// Whether the window `id` is the popup last marked so.
bool is_notice(unsigned int window_id);

// Whether the field just drawn gave up the keyboard to Esc in this frame. The widget library has
// put back the text it had before the edit; what was typed must not be taken.
bool left_with_escape();

// A number field opens for typing on the first click of a double-click, so the second lands in
// the text box, which would select one word of it: called right after the text box of a number
// (the item just drawn), a double-click in it selects the whole text, as a double-click on a
// number field always did.
void select_all_on_double_click();

// What a number field makes of its text: the number it starts with, followed by nothing but
// blanks or the same trailing text as `shown` (its unit). False when it does not read.
bool read_typed_number(std::string_view typed, std::string_view shown, double& out);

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
