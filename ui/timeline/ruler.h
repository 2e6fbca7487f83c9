// The rules both timeline views share: a ruler's tick steps for a zoom, the texts of its labels
// (frames or tenths when zoomed in far) and zooming and panning with the mouse wheel. Pure: the
// views pass in the wheel and key state.
#pragma once

#include <functional>
#include <string>

#include "app/frame_rate.h"

namespace vh {

struct RulerSteps {
    double major = 1.0;   // labelled ticks
    double minor = 0.1;   // small ticks
    bool frames = false;  // the minor step is one frame
    bool operator==(const RulerSteps&) const = default;
};

// Frames per second for counting: num / den when above 1, else 25.
double ruler_fps(FrameRate rate);
RulerSteps ruler_steps(double pixels_per_second, FrameRate rate);
// A ruler label: "0:01.13" with frames, "0:01.5" with tenths, else the plain time text.
std::string fine_time_text(double seconds, const RulerSteps& steps, FrameRate rate);

// The wheel and keys of one frame, as wheel_zoom reads them.
struct WheelInput {
    float wheel = 0.0f;     // vertical notches
    float wheel_h = 0.0f;   // horizontal notches
    bool ctrl = false;
    bool shift = false;
    float pointer_x = 0.0f;
    float scale = 1.0f;     // the interface scale
};

// Ctrl+wheel zooms about the pointer between min and max pixels per second, Shift+wheel and the
// horizontal wheel pan by 60 pixels (scaled) a notch; a plain vertical wheel is left alone.
// origin_x is the screen x of time 0 and view_left the screen x of the view's first time (the
// track's left edge as scrolled now; equal to origin_x when the view starts at time 0). The time
// under the pointer stays there (up to the scroll clamp at 0) however long the view runs before
// time 0. True when it zoomed or panned.
bool wheel_zoom(float& pixels_per_second, float min_pps, float max_pps, float origin_x, float view_left,
                float scroll_x, const WheelInput& input, const std::function<void(float)>& set_scroll);

}  // namespace vh
