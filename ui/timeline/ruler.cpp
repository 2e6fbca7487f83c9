/*
 * Gives the timeline views their tick spacing, label texts and wheel handling. ruler_steps picks
 * the spacing from the zoom, and fine_time_text must be given those same steps so that its labels
 * match the ticks. Both take the frame rate through ruler_fps, so ticks and labels count alike.
 * wheel_zoom keeps no state: it writes the new zoom to p and hands the wanted scroll to a
 * callback.
 */
#include "ui/timeline/ruler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cue_texts.h"

namespace vh {

double ruler_fps(FrameRate rate) {
    if (rate.den != 0) {
        const double fps = static_cast<double>(rate.num) / static_cast<double>(rate.den);
        // A rate of 1 or less falls through to 25 as well, which keeps callers from dividing by
        // zero.
        if (fps > 1.0) return fps;
    }
    return 25.0;
}

RulerSteps ruler_steps(double p, FrameRate rate) {
    // At 600 pixels per second and 25 fps a frame is 24 pixels wide.
    if (p >= 600) return {1.0, 1.0 / ruler_fps(rate), true};
    if (p >= 220) return {1.0, 0.1, false};
    if (p >= 120) return {1.0, 0.5, false};
    if (p >= 16) return {5.0, 1.0, false};
    if (p >= 8) return {10.0, 5.0, false};
    if (p >= 3) return {30.0, 10.0, false};
    return {60.0, 30.0, false};
}

std::string fine_time_text(double x, const RulerSteps& steps, FrameRate rate) {
    char text[96];
    if (steps.frames) {
        const double fps = ruler_fps(rate);
        // The nudge lets 1.9999999999 count as second 2.
        const double whole = std::floor(x + 1e-9);
        const long frame = std::lround((x - whole) * fps);
        std::snprintf(text, sizeof text, "%s.%02ld", time_text(whole).c_str(), frame);
        return text;
    }
    if (steps.minor > 0 && steps.minor < 1 && std::abs(x - std::round(x)) > 1e-6) {
        const double whole = std::floor(x);
        const long tenth = std::lround((x - whole) * 10);
        std::snprintf(text, sizeof text, "%s.%ld", time_text(whole).c_str(), tenth);
        return text;
    }
    return time_text(x);
}

bool wheel_zoom(float& p, float min_pps, float max_pps, float origin_x, float view_left, float scroll_x,
                const WheelInput& in, const std::function<void(float)>& set_scroll) {
    if (in.wheel == 0 && in.wheel_h == 0) return false;
    if (in.ctrl && in.wheel != 0) {
        const float wanted = p * std::pow(1.15f, in.wheel);
        const float next = std::clamp(wanted, min_pps, std::max(min_pps, max_pps));
        if (next == p || !(p > 0)) return false;
        // Measured from the view's first time, so a pre-wait before time 0 does not drift.
        const float t = (in.pointer_x - origin_x) / p;
        const float before = (origin_x - view_left) / p;  // seconds shown before time 0
        p = next;
        // With view_left 100, scroll 50, pointer 300 and zoom 20 to 23, the pointer is at 10 s and
        // the new scroll is 230 + 150 - 300 = 80.
        set_scroll(std::max(0.0f, (t + before) * next + view_left + scroll_x - in.pointer_x));
        return true;
    }
    if (in.shift && in.wheel != 0) {
        set_scroll(std::max(0.0f, scroll_x - in.wheel * 60.0f * in.scale));
        return true;
    }
    if (in.wheel_h != 0) {
        set_scroll(std::max(0.0f, scroll_x + in.wheel_h * 60.0f * in.scale));
        return true;
    }
    return false;
}

}  // namespace vh
