// The texts of a video layer's follow editor: the live line that says what the follow does now
// (from the engine's status of the playing layer) or would do (from where the tracker is now),
// and the way a dragged percentage is stored.
#pragma once

#include "app/lengths.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vh {

enum class FollowTone : std::uint8_t { muted, dim, orange, green };

struct FollowLine {
    std::string text;
    FollowTone tone = FollowTone::muted;
    bool operator==(const FollowLine&) const = default;
};

// What the engine published of a playing layer's follow.
struct FollowLive {
    std::uint8_t phase = 0;  // 0 follows nothing now, 1 waiting, 2 following, 3 holding
    double x = 0, y = 0;     // its offset now, fractions of the picture
    double seconds_since_heard = 0;
    bool on_screen = false;  // u, v and depth are of the last point mapped through the screen
    double u = 0.5, v = 0.5, depth = 0;
};

// A point mapped through a screen: picture coordinates and metres in front (negative: behind).
struct FollowScreenPoint {
    double u = 0.5, v = 0.5, depth = 0;
};

// Live lines are built in this many bytes (the last one the terminator) and cut at a character
// boundary: a tracker's or screen's name may be long and is never cut inside a character.
inline constexpr std::size_t follow_line_bytes = 240;

// "+12.5 %" for 0.125.
std::string percent_offset_text(double fraction);

// Where the tracker stands on the screen: "… is 3.00 m behind the …" in orange when it is more
// than 2 m off the surface, else the green "… is at u %, v % of the …".
FollowLine follow_position_text(const std::string& label, const std::string& screen, double u, double v,
                                double depth, LengthUnits units);

// The line of a layer that follows through a screen. `live` is null while the layer is not
// playing; `preview` maps the tracker's position now through the screen (none when the screen
// has no surface) and is asked only when the line needs it.
FollowLine follow_screen_line(const FollowLive* live, const std::string& label, const std::string& screen,
                              bool heard, const std::function<std::optional<FollowScreenPoint>()>& preview,
                              LengthUnits units);

// The line of a layer that follows by scale and offset; preview_x and preview_y are the offsets
// the tracker's position now would give.
FollowLine follow_scale_line(const FollowLive* live, const std::string& label, bool heard, double preview_x,
                             double preview_y);

// A shown percentage (held to ±limit percent) as the stored fraction, to a tenth of a percent,
// halves away from zero.
double follow_stored_fraction(double shown_percent, double limit_percent);

}  // namespace vh
