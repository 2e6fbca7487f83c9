/*
 * Places a camera on a sphere around a target and converts between stage points and picture
 * positions. basis() derives the eye and three axes from yaw, pitch, distance and target, and the
 * matrix, the lens and the ray are all built on it, so they agree with one another. A Lens is a
 * snapshot for projecting many points without rebuilding the basis; take a new one after the
 * camera or the picture size changes. orbit, pan, zoom and frame_camera alter only the camera's
 * own values.
 */
#include "stage/orbit_camera.h"

#include "stage/screen_mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vh {
namespace {

using V = OrbitCamera::Vec3;

double to_radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V sub(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const V& a) { return std::sqrt(dot(a, a)); }

}  // namespace

OrbitCamera::Basis OrbitCamera::basis() const {
    // Stopping short of 90 degrees keeps the view off the vertical, where the horizontal right
    // axis would shrink to nothing.
    const double p = to_radians(std::clamp(pitch, -89.0, 89.0));
    const double y = to_radians(yaw);
    Basis b;
    // At yaw 0 and pitch 0 the eye sits at -Y from the target and looks along +Y, with right = +X
    // and up = +Z. Yaw 90 moves it to the +X side.
    b.eye = {target[0] + distance * std::sin(y) * std::cos(p), target[1] - distance * std::cos(y) * std::cos(p),
             target[2] + distance * std::sin(p)};
    const V towards = sub(target, b.eye);
    const double len = length(towards);
    b.forward = len > 0 ? V{towards[0] / len, towards[1] / len, towards[2] / len} : V{0, 1, 0};
    // This is forward turned a quarter in the floor plane; its zero Z keeps the horizon level.
    V right{b.forward[1], -b.forward[0], 0};
    const double r2 = dot(right, right);
    if (r2 < 1e-12) {
        right = {1, 0, 0};
    } else {
        const double r = std::sqrt(r2);
        right = {right[0] / r, right[1] / r, right[2] / r};
    }
    b.right = right;
    b.up = cross(right, b.forward);
    return b;
}

std::array<float, 16> OrbitCamera::view_projection(double aspect) const {
    const Basis b = basis();
    // fov is the vertical angle: at 90 degrees a is 1, and an aspect of 2 halves the horizontal
    // scale to 0.5.
    const double a = 1.0 / std::tan(to_radians(fov) / 2.0);
    const double m = a / (aspect > 0 ? aspect : 1.0);
    // These two terms map the near plane to depth 0 and the far plane to 1 after the divide by w.
    const double depth = far_plane / (far_plane - near_plane);
    const double shift = far_plane * near_plane / (far_plane - near_plane);
    // Stored column by column, four values each. The up row is negated so that clip y grows
    // downwards, and the last row is the distance along forward, which becomes w. The eye is
    // folded in while still in double, before the rounding to float.
    const double cols[16] = {m * b.right[0], -a * b.up[0], depth * b.forward[0], b.forward[0],
                             m * b.right[1], -a * b.up[1], depth * b.forward[1], b.forward[1],
                             m * b.right[2], -a * b.up[2], depth * b.forward[2], b.forward[2],
                             -m * dot(b.right, b.eye), a * dot(b.up, b.eye), -shift - depth * dot(b.forward, b.eye),
                             -dot(b.forward, b.eye)};
    std::array<float, 16> out{};
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(cols[i]);
    return out;
}

bool OrbitCamera::project(const Vec3& point, double width, double height, double& x, double& y) const {
    return lens(width, height).project(point, x, y);
}

OrbitCamera::Lens OrbitCamera::lens(double width, double height) const {
    Lens l;
    l.basis = basis();
    const double aspect = height > 0 ? width / height : 1.0;
    const double a = 1.0 / std::tan(to_radians(fov) / 2.0);
    l.across = a / aspect;
    l.down = a;
    l.width = width;
    l.height = height;
    l.near_plane = near_plane;
    return l;
}

namespace {

// The point before the divide by its depth `w`, in double, straight from the basis: the same
// numbers the matrix holds. False when it is not in front of the near plane.
bool lens_clip(const OrbitCamera::Lens& l, const V& point, double& cx, double& cy, double& w) {
    const V d = sub(point, l.basis.eye);
    w = dot(l.basis.forward, d);
    // Written as a negated "greater than" so that a NaN depth is rejected too.
    if (!(w > l.near_plane)) return false;
    cx = l.across * dot(l.basis.right, d);
    cy = -l.down * dot(l.basis.up, d);
    return true;
}

}  // namespace

bool OrbitCamera::Lens::project(const Vec3& point, double& x, double& y) const {
    double cx = 0, cy = 0, w = 0;
    if (!lens_clip(*this, point, cx, cy, w)) return false;
    x = (cx / w + 1.0) / 2.0 * width;
    y = (cy / w + 1.0) / 2.0 * height;
    return true;
}

// Prepares a quick test around the picture position (mx, my). For a width of 1000, mx = 500 and
// radius 10, nx is 0 and rx is just over 0.02. It belongs to this lens's picture size.
OrbitCamera::Lens::Square OrbitCamera::Lens::square(double mx, double my, double radius) const {
    // x = (cx / w + 1) / 2 width, so |x - mx| <= r is |cx - nx w| <= rx w for w above 0. A little
    // wider, so that rounding never turns away a point the exact test keeps.
    Square q;
    q.nx = 2.0 * mx / width - 1.0;
    q.ny = 2.0 * my / height - 1.0;
    q.rx = 2.0 * radius / width * 1.001 + 1e-9;
    q.ry = 2.0 * radius / height * 1.001 + 1e-9;
    return q;
}

// Rejects far-off points before dividing by w. A hit is only inside the square, so a caller that
// wants a circle still has to measure the distance from x and y, which are left untouched on
// false.
bool OrbitCamera::Lens::project_near(const Vec3& point, const Square& q, double& x, double& y) const {
    double cx = 0, cy = 0, w = 0;
    if (!lens_clip(*this, point, cx, cy, w)) return false;
    if (!(std::abs(cx - q.nx * w) <= q.rx * w) || !(std::abs(cy - q.ny * w) <= q.ry * w)) return false;
    x = (cx / w + 1.0) / 2.0 * width;
    y = (cy / w + 1.0) / 2.0 * height;
    return true;
}

// The inverse of project: the picture's centre gives forward itself. With fov 90 in a 200 by 100
// picture, x = 200 and y = 50 give forward + 2 * right before normalising.
void OrbitCamera::ray(double x, double y, double width, double height, Vec3& origin, Vec3& direction) const {
    const Basis b = basis();
    const double t = std::tan(to_radians(fov) / 2.0);
    const double aspect = height > 0 ? width / height : 1.0;
    const double sx = (2.0 * x / width - 1.0) * aspect * t;
    const double sy = -(2.0 * y / height - 1.0) * t;
    V d{b.forward[0] + sx * b.right[0] + sy * b.up[0], b.forward[1] + sx * b.right[1] + sy * b.up[1],
        b.forward[2] + sx * b.right[2] + sy * b.up[2]};
    const double len = length(d);
    // A zero width or height makes the offsets infinite or NaN, and the fixed direction takes
    // over.
    direction = len > 0 && std::isfinite(len) ? V{d[0] / len, d[1] / len, d[2] / len} : V{0, 1, 0};
    origin = b.eye;
}

void OrbitCamera::orbit(double dyaw, double dpitch) {
    yaw = std::fmod(yaw + dyaw, 360.0);
    pitch = std::clamp(pitch + dpitch, -89.0, 89.0);
}

void OrbitCamera::pan(double dx, double dy, double height) {
    // k is metres per pixel at the target's depth: distance 5, fov 90 and height 1000 give 0.01.
    // The target moves against dx, so the scene follows the drag.
    const double k = height > 0 ? 2.0 * distance * std::tan(to_radians(fov) / 2.0) / height : 0.0;
    const Basis b = basis();
    for (int i = 0; i < 3; ++i) target[i] += -dx * k * b.right[i] + dy * k * b.up[i];
}

// Each step scales the distance, so near and far views zoom at the same rate: two steps in from 10
// give 7.225.
void OrbitCamera::zoom(double steps) { distance = std::clamp(distance * std::pow(0.85, steps), 0.5, 400.0); }

void frame_camera(OrbitCamera& camera, const std::vector<Screen>& screens,
                  const std::vector<std::array<double, 3>>& points) {
    if (screens.empty() && points.empty()) {
        camera = OrbitCamera{};
        return;
    }
    // Inverted bounds, so the first box or point passed to grow replaces them.
    V low{1e18, 1e18, 1e18}, high{-1e18, -1e18, -1e18};
    auto grow = [&](const V& a, const V& b) {
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], a[i]);
            high[i] = std::max(high[i], b[i]);
        }
    };
    for (const Screen& s : screens) {
        std::array<double, 3> a{}, b{};
        if (screen_bounds(s, a, b))
            grow(a, b);
        else
            grow({s.x, s.y, s.z}, {s.x, s.y, s.z});
    }
    for (const V& p : points) grow(p, p);
    // Stretches the box down to z = 0 when everything is above it, so the floor stays in view.
    const double zlow = std::min(low[2], 0.0);
    camera.target = {(low[0] + high[0]) / 2.0, (low[1] + high[1]) / 2.0, (zlow + high[2]) / 2.0};
    const double r = length(sub(high, {low[0], low[1], zlow})) / 2.0;
    // r is the radius of a sphere around the box, and r / sin(fov / 2) is the distance at which it
    // just fits the vertical angle. With r = 5 and fov 60 that is 10, and the margin makes it 11.
    // Yaw and pitch stay as they were.
    camera.distance = std::clamp(r / std::sin(to_radians(camera.fov) / 2.0) * 1.1, 3.0, 400.0);
}

}  // namespace vh
