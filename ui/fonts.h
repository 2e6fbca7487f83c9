// The interface fonts.
#pragma once

namespace vh::ui {

// Loads the interface fonts into the widget library's atlas. This build uses the widget
// library's built-in font until the interface fonts are embedded.
void load_fonts();

}  // namespace vh::ui
