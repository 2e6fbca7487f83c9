#pragma once
// The one widget through which lengths are edited: a drag field showing the length in the
// computer's units, which turns into a text box on a click (pressed and let go without
// moving it).

#include <string>
#include <string_view>

#include "app/lengths.h"

namespace vh::ui {

// Typing state shared by the length fields of one panel or inspector section: at most one of
// them is being typed into, and at most one shows a refused text.
struct LengthFieldState {
    std::string edit_id;       // the field in typing mode; empty when none
    char typed[64] = {};       // NUL-terminated
    bool focus_request = false;
    std::string error_id;      // the field whose last typed text was refused; empty when none
    std::string error_text;
    // A field left for another of the same state that Shift+Tab opened before it was drawn
    // again: its text waits here to be read when it is.
    std::string left_id;
    char left_typed[64] = {};
};

// Draws the field; true in the frame in which the operator changed the length, with the new
// value (clamped to minimum..maximum) in `out`.
bool length_field(std::string_view id, double metres, float width, double minimum, double maximum,
                  LengthUnits units, LengthFieldState& state, double& out);

}  // namespace vh::ui
