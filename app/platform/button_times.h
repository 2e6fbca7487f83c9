// When the X server says each mouse button press and release in a window was made.
#pragma once

#include <optional>

namespace vh {

// From now on, the X server's time of each press and release of a button in `window` is noted
// as its event comes off the connection of `x11_display` (an X11 `Display*`), before the
// windowing library hands it on. A program that was busy for a while (a long frame) reads
// its input late; the server's times still say how far apart the presses were made. False when
// it cannot (no X display, libX11 not in the process). A later call replaces the watch. Main
// thread only, as for everything else on that display.
bool watch_x11_button_times(void* x11_display, unsigned long window);

// The time, in seconds, the server gave the press (or release) of X button `x_button` that the
// windowing library reports now: the oldest noted one of that button and kind, the ones before
// it being events the library handed no one. The first time taken reads as `now` on the caller's
// clock, and the others as far from it as the server made them. Nothing when no such event was
// noted.
std::optional<double> take_x11_button_time(int x_button, bool press, double now);

}  // namespace vh
