#pragma once
// Turning points about the vertical axis: the tracking system's room is turned on the stage by
// its heading, so stage points go into its frame turned by +h and come back turned by -h.
#include <array>
#include <cmath>

namespace vh {

// x' = x cos a - y sin a, y' = x sin a + y cos a, z unchanged; a turn of exactly 0 returns
// the point as it is.
inline std::array<double, 3> turn_point(double x, double y, double z, double degrees) {
    if (degrees == 0.0) return {x, y, z};
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    return {x * c - y * s, x * s + y * c, z};
}

// The opposite turn.
inline std::array<double, 3> unturn_point(double x, double y, double z, double degrees) {
    return turn_point(x, y, z, -degrees);
}

}  // namespace vh
