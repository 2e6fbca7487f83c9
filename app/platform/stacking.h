// Which of two X11 windows the window system shows above the other.
#pragma once

#include <vector>

namespace vh {

// True when one of the `over` windows stands above `window` in the X display's stacking order
// (each compared through its top-level window, the window manager's frame when there is one).
// False when it cannot tell (no X display, libX11 not in the process, a window gone): the
// caller then takes the window as seen. Each call makes a few round trips to the X server.
bool x11_window_below(void* x11_display, unsigned long window, const std::vector<unsigned long>& over);

}  // namespace vh
