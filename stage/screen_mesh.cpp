/*
 * Turns a screen's settings into stage geometry in two steps: a point is found about the screen's
 * own centre, then rotated and moved to its place. Plane and curved screens get their points from
 * one surface formula, mesh screens from the positions of their loaded mesh, and both go through
 * the same rotation. The triangle builder and the bounds share this path, so what is drawn and
 * what is measured agree. The bounds cache answers by list index from its last refresh, so it has
 * to be refreshed after the screens change and before it is asked.
 */
#include "stage/screen_mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vh {
namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

ScreenVertex vertex_at(const StagePoint3& p, double u, double v) {
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), static_cast<float>(u),
            static_cast<float>(v)};
}

StagePoint3 placed(const Screen& s, const StagePoint3& local) {
    const StagePoint3 r = rotate_screen_point(s, local);
    return {r[0] + s.x, r[1] + s.y, r[2] + s.z};
}

}  // namespace

StagePoint3 screen_surface_point(const Screen& s, double u, double v, StagePoint3* facing) {
    // v runs down the picture while z runs up, so v = 0 is the top edge at +height / 2.
    const double z = s.height * (0.5 - v);
    const double c = s.shape == ScreenShape::curved ? radians(s.curve) : 0.0;
    // This has to come before the division below, where a bend of 0 would give an infinite radius.
    if (!(std::abs(c) >= 1e-9)) {  // also a NaN bend: drawn flat
        if (facing) *facing = {0.0, -1.0, 0.0};
        return {s.width * (u - 0.5), 0.0, z};
    }
    // An arc of angle c and length width, its centre at local (0, -R, 0): a positive curve brings
    // the edges towards the audience.
    const double radius = s.width / c;
    // The middle, u = 0.5, has a = 0 and stays at the local origin. With width 4 and curve 60, c
    // is 1.047 and the radius 3.82; at u = 1, a is 30 degrees, so x = 1.91 and y = -0.51. A
    // negative curve makes radius and a both negative: x keeps its sign and y turns positive, away
    // from the audience.
    const double a = (u - 0.5) * c;
    if (facing) *facing = {-std::sin(a), -std::cos(a), 0.0};
    return {radius * std::sin(a), -radius * (1.0 - std::cos(a)), z};
}

StagePoint3 rotate_screen_point(const Screen& s, const StagePoint3& p) {
    // Rz(turn) Rx(-tilt) Ry(-roll): roll first, turn last, so the turn is always about the stage's
    // vertical axis.
    const double r = -radians(s.roll), t = -radians(s.tilt), a = radians(s.turn);
    const double x1 = std::cos(r) * p[0] + std::sin(r) * p[2];
    const double z1 = std::cos(r) * p[2] - std::sin(r) * p[0];
    const double y2 = std::cos(t) * p[1] - std::sin(t) * z1;
    const double z2 = std::sin(t) * p[1] + std::cos(t) * z1;
    const double x3 = std::cos(a) * x1 - std::sin(a) * y2;
    const double y3 = std::sin(a) * x1 + std::cos(a) * y2;
    return {x3, y3, z2};
}

StagePoint3 screen_point(const Screen& s, double u, double v) { return placed(s, screen_surface_point(s, u, v)); }

StagePoint3 screen_facing(const Screen& s, double u, double v) {
    StagePoint3 facing{};
    screen_surface_point(s, u, v, &facing);
    return rotate_screen_point(s, facing);
}

ScreenMesh screen_render_mesh(const Screen& screen, int columns) {
    ScreenMesh mesh;
    screen_render_mesh(screen, columns, mesh);
    return mesh;
}

void screen_render_mesh(const Screen& screen, int columns, ScreenMesh& mesh) {
    mesh.vertices.clear();
    mesh.indices.clear();
    if (screen.shape == ScreenShape::mesh) {
        const LoadedMesh* loaded = screen.loaded_mesh.get();
        if (!loaded || !loaded->ok) return;
        const std::size_t count = loaded->positions.size();
        // Picture coordinates are used when there are exactly two per vertex, which keeps the
        // lookups below in range; otherwise each vertex gets (0, 0).
        const bool uvs = loaded->uvs.size() == 2 * count;
        mesh.vertices.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            mesh.vertices.push_back(vertex_at(placed(screen, loaded->positions[i]), uvs ? loaded->uvs[2 * i] : 0.0,
                                              uvs ? loaded->uvs[2 * i + 1] : 0.0));
        mesh.indices = loaded->indices;
        return;
    }
    const bool bent = screen.shape == ScreenShape::curved && std::abs(screen.curve) > 1e-9;
    // With two columns the middle already leaves the straight line between the edges, so a bent
    // screen never comes out flat; a NaN curve counts as not bent.
    const int n = bent ? std::max(columns, 2) : 1;
    mesh.vertices.reserve(2 * static_cast<std::size_t>(n) + 2);
    for (int i = 0; i <= n; ++i) {
        const double u = static_cast<double>(i) / n;
        for (double v : {0.0, 1.0}) mesh.vertices.push_back(vertex_at(screen_point(screen, u, v), u, v));
    }
    mesh.indices.reserve(6 * static_cast<std::size_t>(n));
    // Column k has vertices 2k (top) and 2k + 1 (bottom) on its left and shares the next pair with
    // its neighbour. For k = 0 the triangles are 0, 1, 3 and 0, 3, 2, both wound the same way.
    for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(n); ++k)
        mesh.indices.insert(mesh.indices.end(), {2 * k, 2 * k + 1, 2 * k + 3, 2 * k, 2 * k + 3, 2 * k + 2});
}

bool screen_bounds(const Screen& screen, std::array<double, 3>& low, std::array<double, 3>& high) {
    low = {0, 0, 0};
    high = {0, 0, 0};
    bool first = true;
    // The first point replaces the zeros set above; merging with them would stretch the bounds to
    // the stage's origin.
    auto grow = [&](const StagePoint3& p) {
        for (int i = 0; i < 3; ++i) {
            low[i] = first ? p[i] : std::min(low[i], p[i]);
            high[i] = first ? p[i] : std::max(high[i], p[i]);
        }
        first = false;
    };
    if (screen.shape == ScreenShape::mesh) {
        const LoadedMesh* loaded = screen.loaded_mesh.get();
        if (!loaded || !loaded->ok || loaded->positions.empty()) return false;
        for (const StagePoint3& p : loaded->positions) grow(placed(screen, p));
        return true;
    }
    for (double u : {0.0, 0.25, 0.5, 0.75, 1.0})
        for (double v : {0.0, 1.0}) grow(screen_point(screen, u, v));
    return true;
}

void ScreenBoundsCache::refresh(const std::vector<Screen>& screens) {
    // Entries go by index, not by screen id. After a removal or a new order an entry meets another
    // screen's numbers and is worked out again, unless they are equal and the result still holds.
    entries_.resize(screens.size());
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const Screen& s = screens[i];
        Entry& e = entries_[i];
        const double geometry[10] = {s.width, s.height, s.x, s.y, s.z, s.turn, s.tilt, s.roll, s.curve, 0};
        // A NaN never equals itself: such a screen is worked out every frame, which is harmless.
        if (e.made && e.shape == s.shape && std::equal(geometry, geometry + 10, e.geometry) &&
            (s.shape != ScreenShape::mesh || e.mesh == s.loaded_mesh))
            continue;
        e.made = true;
        e.shape = s.shape;
        std::copy(geometry, geometry + 10, e.geometry);
        e.mesh = s.shape == ScreenShape::mesh ? s.loaded_mesh : nullptr;
        e.ok = screen_bounds(s, e.low, e.high);
    }
}

bool ScreenBoundsCache::bounds(std::size_t index, StagePoint3& low, StagePoint3& high) const {
    if (index >= entries_.size() || !entries_[index].ok) return false;
    low = entries_[index].low;
    high = entries_[index].high;
    return true;
}

}  // namespace vh
