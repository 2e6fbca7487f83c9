// A video layer's follow: its names and the two mappings from a tracker's stage position to a
// picture offset.
#include "show/layer_follow.h"

#include <algorithm>
#include <cmath>

namespace vh {

namespace {

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 at(const ScreenVertex& v) { return {v.x, v.y, v.z}; }

// The point of triangle abc nearest to p.
V3 closest_on_triangle(V3 p, V3 a, V3 b, V3 c) {
    const V3 ab = b - a, ac = c - a;
    // With the lines at b and c below, these dot products tell which corner, edge or face of the
    // triangle is nearest. The corners and edges are tried first, and what is left projects inside
    // the face.
    const double d1 = dot(ab, p - a), d2 = dot(ac, p - a);
    if (d1 <= 0 && d2 <= 0) return a;
    const double d3 = dot(ab, p - b), d4 = dot(ac, p - b);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    // Nearest to edge ab, at the fraction d1 / (d1 - d3) along it. With a at the origin, b at
    // (4,0,0), c at (0,4,0) and p at (1,-1,0), d1 is 4 and d3 is -12, so the fraction is 0.25 and
    // the point is (1,0,0).
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const double d5 = dot(ab, p - c), d6 = dot(ac, p - c);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // The three weights add up to a value above zero for a triangle with area.
    // follow_through_screen skips flat triangles before calling, which keeps this division sound.
    const double s = 1 / (va + vb + vc);
    return a + ab * (vb * s) + ac * (vc * s);
}

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

std::string follow_how_name(std::uint8_t how) {
    return how == follow_how_through_screen ? "Through a screen" : "Scale and offset";
}

std::string follow_y_from_name(std::uint8_t y_from) {
    return y_from == follow_y_from_height ? "Height" : "Upstage";
}

std::string follow_screen_id(const LayerFollow& follow, const std::vector<std::string>& screens) {
    if (screens.empty()) return {};
    // The chosen screen counts only while the layer still has it. Otherwise the follow moves to
    // the layer's first screen, so the order of `screens` matters.
    if (!follow.screen.empty() && std::find(screens.begin(), screens.end(), follow.screen) != screens.end())
        return follow.screen;
    return screens.front();
}

FollowPoint follow_scale_offset(const LayerFollow& follow, const StagePosition& position) {
    // With the default scale of 0.1 and no offset, a performer at x 2, y 3 gives (0.2, 0.3).
    // Choosing height replaces the 3 by z.
    const double h = follow.y_from == follow_y_from_height ? position.z : position.y;
    return {finite_or_zero(follow.scale_x * position.x + follow.offset_x),
            finite_or_zero(follow.scale_y * h + follow.offset_y)};
}

ScreenHit follow_through_screen(const std::vector<ScreenVertex>& vertices,
                                const std::vector<std::uint32_t>& indices, const StagePosition& position) {
    const std::size_t nv = vertices.size(), ni = indices.size();
    if (nv == 0 || ni < 3) return {};
    const V3 p{position.x, position.y, position.z};
    double best = 1e300;
    // A triangle number is below ni / 3, so ni can stand for "none".
    std::size_t kept = ni;  // none
    for (std::size_t k = 0; 3 * k + 2 < ni; ++k) {
        const std::uint32_t i0 = indices[3 * k], i1 = indices[3 * k + 1], i2 = indices[3 * k + 2];
        // A triangle that names a vertex outside the mesh is passed over, and the others still
        // count.
        if (i0 >= nv || i1 >= nv || i2 >= nv) continue;
        const V3 a = at(vertices[i0]), b = at(vertices[i1]), c = at(vertices[i2]);
        const V3 n = cross(b - a, c - a);
        // dot(n, n) is the square of twice the area. A triangle this flat has no usable normal,
        // and the weights below divide by that square.
        if (dot(n, n) < 1e-18) continue;
        const V3 q = closest_on_triangle(p, a, b, c) - p;
        const double d2 = dot(q, q);
        // The first of equally near triangles is kept. A NaN distance compares false and is never
        // chosen.
        if (d2 < best) {
            best = d2;
            kept = k;
        }
    }
    if (kept == ni) return {};
    const ScreenVertex& va = vertices[indices[3 * kept]];
    const ScreenVertex& vb = vertices[indices[3 * kept + 1]];
    const ScreenVertex& vc = vertices[indices[3 * kept + 2]];
    const V3 a = at(va), b = at(vb), c = at(vc);
    const V3 n = cross(b - a, c - a);
    const double nn = dot(n, n);
    // Positive on the side the normal points to, which follows from the vertex order. It is scaled
    // by the normal's length, so only its sign and w / nn are used.
    const double w = dot(p - a, n);
    // Weights from the point projected on the plane, so a performer past the mesh's edge gives
    // coordinates beyond it.
    const V3 pp = p - n * (w / nn);
    // Weights are area ratios that add up to 1, but one may be negative or above 1. For corners
    // (0,0,0), (1,0,0), (0,1,0) and a performer at (2,0,5), beta is 2, gamma 0 and alpha -1, so u
    // values of 0, 1, 0 give u = 2.
    const double beta = dot(cross(pp - a, c - a), n) / nn;
    const double gamma = dot(cross(b - a, pp - a), n) / nn;
    const double alpha = 1 - beta - gamma;
    const double u = va.u * alpha + vb.u * beta + vc.u * gamma;
    const double v = va.v * alpha + vb.v * beta + vc.v * gamma;
    // Measured to the nearest point of the triangle itself, while u and v come from its plane, so
    // past the edge the two describe different points.
    double distance = std::sqrt(best);
    if (w < 0) distance = -distance;
    if (!std::isfinite(u) || !std::isfinite(v) || !std::isfinite(distance)) return {};
    // u and v are not limited to 0..1. y is turned over: a v of 0.2 gives y = 0.3.
    return {true, u, v, distance, u - 0.5, 0.5 - v};
}

FollowStepResult layer_follow_step_scale_offset(LayerFollowState& state, const LayerFollow& follow,
                                                std::optional<StagePosition> position,
                                                double seconds_since_heard, bool live, double now) {
    std::optional<FollowPoint> point;
    // Without a position the point stays empty and the step still runs, so the state goes on being
    // updated while the tracker is unknown.
    if (position) point = follow_scale_offset(follow, *position);
    return layer_follow_step_point(state, point, seconds_since_heard, live, now);
}

}  // namespace vh
