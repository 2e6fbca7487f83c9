/*
 * Builds the sentence and tone that describe a layer's follow, and rounds percentages for storage.
 * The two line functions choose by the engine's phase: without live data or at phase 0 they
 * describe what the tracker would do, otherwise what the follow is doing. Lines that contain names
 * go through follow_line, which limits their length.
 */
#include "tracking/service/follow_lines.h"

#include "app/texts.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace vh {
namespace {

// The attribute lets the compiler check the arguments against the format. Names must be passed as
// arguments, not inside the format, or a percent sign in one would be read as a conversion.
[[gnu::format(printf, 2, 3)]] FollowLine follow_line(FollowTone tone, const char* format, ...) {
    // Formatted whole, then cut: a cut inside the buffer could split a character in two.
    va_list args;
    va_start(args, format);
    // The measuring call uses up args, so the second call needs its own copy.
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte more than measured, for the terminator vsnprintf writes; the resize below removes
    // it. A negative result, an error, becomes an empty text.
    std::string text(static_cast<std::size_t>(std::max(needed, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(static_cast<std::size_t>(std::max(needed, 0)));
    text.resize(utf8_prefix(text, follow_line_bytes - 1));
    return {std::move(text), tone};
}

FollowLine waiting_line(const std::string& label) {
    return follow_line(FollowTone::orange, "%s not heard yet: the layer stays at its own position until it is.",
                       label.c_str());
}

FollowLine not_heard_line(const std::string& label) {
    return follow_line(FollowTone::muted, "%s is not heard now. Playing, the layer holds until it is.",
                       label.c_str());
}

FollowLine holding_line(const std::string& label, double seconds) {
    // The engine's count; a value that is not a number shows as 0, a huge one as 9999.
    const double shown = seconds >= 0 ? std::min(seconds, 9999.0) : 0.0;
    return follow_line(shown >= 10 ? FollowTone::orange : FollowTone::dim, "%s not heard for %.0f s: holding.",
                       label.c_str(), shown);
}

}  // namespace

std::string percent_offset_text(double fraction) {
    char text[64];
    std::snprintf(text, sizeof text, "%+.1f %%", fraction * 100.0);
    return text;
}

FollowLine follow_position_text(const std::string& label, const std::string& screen, double u, double v,
                                double depth, LengthUnits units) {
    // Exactly 2 m still counts as on the surface; the sign of depth then only chooses between
    // front and behind.
    if (std::fabs(depth) > 2.0)
        return follow_line(FollowTone::orange, "%s is %s %s the %s.", label.c_str(),
                           length_text(std::fabs(depth), units).c_str(), depth >= 0 ? "in front of" : "behind",
                           screen.c_str());
    // The edges 0 and 1 are still on the screen; u = 1.05 reads as 105 % and adds the note about
    // sliding off.
    const bool off = u < 0 || u > 1 || v < 0 || v > 1;
    return follow_line(FollowTone::green, "%s is at %.0f %%, %.0f %% of the %s%s", label.c_str(), u * 100.0,
                       v * 100.0, screen.c_str(), off ? ": off its edge, so the layer slides off." : ".");
}

FollowLine follow_screen_line(const FollowLive* live, const std::string& label, const std::string& screen,
                              bool heard, const std::function<std::optional<FollowScreenPoint>()>& preview,
                              LengthUnits units) {
    if (!live || live->phase == 0) {
        // Checked before preview is called, so an unheard tracker is not mapped. When it is heard,
        // preview must hold a callable, as calling an empty std::function throws.
        if (!heard) return not_heard_line(label);
        if (const std::optional<FollowScreenPoint> p = preview())
            return follow_position_text(label, screen, p->u, p->v, p->depth, units);
        return {"The screen has no surface yet (its mesh is not read): the layer holds.", FollowTone::orange};
    }
    if (live->phase == 2) {
        if (live->on_screen) return follow_position_text(label, screen, live->u, live->v, live->depth, units);
        // Following, but with no mapped point to report, reads as waiting.
        return waiting_line(label);
    }
    if (live->phase == 3) return holding_line(label, live->seconds_since_heard);
    return waiting_line(label);
}

// Same choice by phase as follow_screen_line, but the offsets come ready made, so there is no
// surface to miss.
FollowLine follow_scale_line(const FollowLive* live, const std::string& label, bool heard, double preview_x,
                             double preview_y) {
    if (!live || live->phase == 0) {
        if (!heard) return not_heard_line(label);
        return follow_line(FollowTone::dim, "%s is heard: playing, it moves the layer %s, %s.", label.c_str(),
                           percent_offset_text(preview_x).c_str(), percent_offset_text(preview_y).c_str());
    }
    if (live->phase == 2)
        return follow_line(FollowTone::green, "%s: moving it %s, %s.", label.c_str(),
                           percent_offset_text(live->x).c_str(), percent_offset_text(live->y).c_str());
    if (live->phase == 3) return holding_line(label, live->seconds_since_heard);
    return waiting_line(label);
}

// Multiplying by 10 before rounding keeps one decimal of the percentage, and dividing by 1000
// makes it a fraction: 12.34 gives 123.4, then 123, then 0.123.
double follow_stored_fraction(double shown_percent, double limit_percent) {
    // Infinities become 0 like NaN, not the limit. limit_percent must not be negative, since clamp
    // needs its lower bound at or below the upper.
    const double held = std::isfinite(shown_percent) ? std::clamp(shown_percent, -limit_percent, limit_percent) : 0.0;
    return std::round(held * 10.0) / 1000.0;
}

}  // namespace vh
