#include "stage/screen_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vh {
namespace {

using Point = std::array<double, 3>;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Turn about the vertical axis, then tilt about the screen's width, then roll about its normal.
Point place(const Screen& s, Point p) {
    const double roll = radians(s.roll), tilt = radians(s.tilt), turn = radians(s.turn);
    // roll: in the screen's plane (x, z)
    Point r{p[0] * std::cos(roll) - p[2] * std::sin(roll), p[1], p[0] * std::sin(roll) + p[2] * std::cos(roll)};
    // tilt: about x
    Point t{r[0], r[1] * std::cos(tilt) - r[2] * std::sin(tilt), r[1] * std::sin(tilt) + r[2] * std::cos(tilt)};
    // turn: about z (up)
    Point u{t[0] * std::cos(turn) - t[1] * std::sin(turn), t[0] * std::sin(turn) + t[1] * std::cos(turn), t[2]};
    return {u[0] + s.x, u[1] + s.y, u[2] + s.z};
}

// A point of a plane or curved screen at picture coordinates (u across, v down), about its centre.
Point surface(const Screen& s, double u, double v) {
    const double z = (0.5 - v) * s.height;
    const double curve = radians(s.curve);
    if (s.shape != ScreenShape::curved || std::abs(curve) < 1e-9 || !std::isfinite(curve))
        return place(s, {(u - 0.5) * s.width, 0.0, z});
    const double radius = s.width / curve;
    const double angle = (u - 0.5) * curve;
    return place(s, {radius * std::sin(angle), radius * (1.0 - std::cos(angle)), z});
}

}  // namespace

ScreenMesh screen_render_mesh(const Screen& screen, int columns) {
    ScreenMesh mesh;
    if (screen.shape == ScreenShape::mesh) {
        const LoadedMesh* loaded = screen.loaded_mesh.get();
        if (!loaded || !loaded->ok) return mesh;
        const std::size_t count = loaded->positions.size();
        mesh.vertices.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const Point p = place(screen, loaded->positions[i]);
            ScreenVertex v{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), 0, 0};
            if (loaded->has_uvs && loaded->uvs.size() >= 2 * (i + 1)) {
                v.u = loaded->uvs[2 * i];
                v.v = loaded->uvs[2 * i + 1];
            }
            mesh.vertices.push_back(v);
        }
        for (std::size_t i = 0; i + 2 < loaded->indices.size(); i += 3)
            if (loaded->indices[i] < count && loaded->indices[i + 1] < count && loaded->indices[i + 2] < count)
                mesh.indices.insert(mesh.indices.end(), loaded->indices.begin() + static_cast<std::ptrdiff_t>(i),
                                    loaded->indices.begin() + static_cast<std::ptrdiff_t>(i + 3));
        return mesh;
    }
    columns = std::max(columns, 1);
    for (int c = 0; c <= columns; ++c) {
        const double u = static_cast<double>(c) / columns;
        for (double v : {0.0, 1.0}) {
            const Point p = surface(screen, u, v);
            mesh.vertices.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                                     static_cast<float>(u), static_cast<float>(v)});
        }
    }
    for (std::uint32_t c = 0; c < static_cast<std::uint32_t>(columns); ++c) {
        const std::uint32_t a = 2 * c, b = a + 1, d = a + 2, e = a + 3;
        mesh.indices.insert(mesh.indices.end(), {a, b, d, d, b, e});
    }
    return mesh;
}

bool screen_bounds(const Screen& screen, std::array<double, 3>& low, std::array<double, 3>& high) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    low = {inf, inf, inf};
    high = {-inf, -inf, -inf};
    auto grow = [&](const Point& p) {
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], p[i]);
            high[i] = std::max(high[i], p[i]);
        }
    };
    if (screen.shape == ScreenShape::mesh) {
        const LoadedMesh* loaded = screen.loaded_mesh.get();
        if (!loaded || !loaded->ok || loaded->positions.empty()) return false;
        for (const Point& p : loaded->positions) grow(place(screen, p));
        return true;
    }
    for (double u : {0.0, 0.25, 0.5, 0.75, 1.0})
        for (double v : {0.0, 1.0}) grow(surface(screen, u, v));
    return true;
}

}  // namespace vh
