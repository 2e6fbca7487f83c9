// Keeps the X11 screen saver (and display blanking) off while the program runs.
#pragma once

#include <string>

namespace vh {

// Suspends the screen saver on the X display (an X11 `Display*`) through the
// MIT-SCREEN-SAVER extension, loaded at run time. False with a reason when it cannot.
bool keep_screen_awake(void* x11_display, std::string& reason);

}  // namespace vh
