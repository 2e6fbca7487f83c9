/*
 * Finds what lies under the mouse in two ways. The marker and point picks build one lens and one
 * mouse square, pass each candidate through measure for its pixel distance and eye depth, and let
 * Best keep the winner's index. The screen picks cast a ray: an optional box test turns away rays
 * that miss, then the screen's mesh is built and its triangles are tested one by one for the
 * nearest hit. Nothing is kept between calls except the storage of a mesh the caller passes in.
 */
#include "stage/stage_pick.h"

#include "stage/screen_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vh {
namespace {

using Vec3 = OrbitCamera::Vec3;

// Keeps the best candidate by the tie rule: more than a pixel closer on the screen wins; within
// a pixel, nearer the eye wins.
struct Best {
    int index = -1;
    double pixels = 0;
    double depth = 0;
    void offer(int i, double px, double d) {
        // Against a held 5.0 px at depth 10, an offer of 5.8 px at depth 4 wins, 6.2 px at depth 4
        // loses and 3.9 px at depth 40 wins. An index of -1 lets the first offer in whatever its
        // numbers.
        if (index < 0 || px < pixels - 1.0 || (std::abs(px - pixels) <= 1.0 && d < depth)) {
            index = i;
            pixels = px;
            depth = d;
        }
    }
};

// Pixel distance from the mouse and straight distance from the eye, or false when the point is
// not finite, behind the near plane or beyond the radius.
bool measure(const Vec3& p, const OrbitCamera::Lens& lens, const OrbitCamera::Lens::Square& square, double mx,
             double my, double r, double& pixels, double& depth) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
    double x = 0, y = 0;
    // The square must have been made from the same lens, mouse and radius as are passed here.
    if (!lens.project_near(p, square, x, y)) return false;
    // Squared first: most points are far from the mouse and need no root.
    const double d2 = (x - mx) * (x - mx) + (y - my) * (y - my);
    // With r 10, an offset of 8 across and 8 down gives 128, over 100, so the point is out.
    // Written as a negated test so that a distance that is not a number fails too.
    if (!(d2 <= r * r)) return false;
    pixels = std::sqrt(d2);
    const Vec3& eye = lens.basis.eye;
    depth = std::sqrt((p[0] - eye[0]) * (p[0] - eye[0]) + (p[1] - eye[1]) * (p[1] - eye[1]) +
                      (p[2] - eye[2]) * (p[2] - eye[2]));
    return true;
}

Vec3 pick_sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 pick_cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double pick_dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

int pick_item(const std::vector<StageItem>& items, const OrbitCamera& camera, double width, double height,
              double mouse_x, double mouse_y, double radius) {
    const OrbitCamera::Lens lens = camera.lens(width, height);
    const OrbitCamera::Lens::Square square = lens.square(mouse_x, mouse_y, radius);
    Best best;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const StageItem& item = items[i];
        if (item.id.empty() || item.kind == 4) continue;
        double pixels = 0, depth = 0;
        if (measure({item.a[0], item.a[1], item.a[2]}, lens, square, mouse_x, mouse_y, radius, pixels, depth))
            best.offer(static_cast<int>(i), pixels, depth);
    }
    return best.index;
}

int pick_point(const std::vector<StagePoint>& points, const OrbitCamera& camera, double width, double height,
               double mouse_x, double mouse_y, double radius) {
    const OrbitCamera::Lens lens = camera.lens(width, height);
    const OrbitCamera::Lens::Square square = lens.square(mouse_x, mouse_y, radius);
    Best best;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const StagePoint& p = points[i];
        double pixels = 0, depth = 0;
        if (measure({p.x, p.y, p.z}, lens, square, mouse_x, mouse_y, radius, pixels, depth))
            best.offer(static_cast<int>(i), pixels, depth);
    }
    return best.index;
}

double ray_hits_screen(const Screen& screen, const Vec3& origin, const Vec3& direction, double* u, double* v) {
    ScreenMesh mesh;
    return ray_hits_screen(screen, origin, direction, mesh, u, v);
}

bool ray_meets_box(const Vec3& origin, const Vec3& direction, const StagePoint3& low, const StagePoint3& high) {
    // Starting near at 0 rules out a box behind the origin.
    double near = 0, far = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        // The pad grows with the coordinates as float rounding does: bounds of 10 and 10 give 1e-5
        // * 21 = 0.00021. It also gives a flat box some thickness, so a flat screen can be met.
        const double pad = 1e-5 * (1.0 + std::abs(low[k]) + std::abs(high[k]));
        const double lo = low[k] - pad, hi = high[k] + pad;
        // A ray parallel to this pair of faces never crosses them, so it only has to start between
        // them. Dividing would give 0/0 for an origin on a face.
        if (direction[k] == 0) {
            if (origin[k] < lo || origin[k] > hi) return false;
            continue;
        }
        double a = (lo - origin[k]) / direction[k], b = (hi - origin[k]) / direction[k];
        // A negative direction meets the high face first.
        if (a > b) std::swap(a, b);
        // The order of arguments matters: std::max and std::min return their first argument when
        // the second is not a number, so near and far keep their values.
        near = std::max(near, a);
        far = std::min(far, b);
        // Not a number anywhere leaves the box in: the triangles decide.
        if (near > far) return false;
    }
    return true;
}

double ray_hits_screen(const Screen& screen, const Vec3& origin, const Vec3& direction, ScreenMesh& mesh,
                       const StagePoint3& low, const StagePoint3& high, double* u, double* v) {
    if (!ray_meets_box(origin, direction, low, high)) return -1;
    return ray_hits_screen(screen, origin, direction, mesh, u, v);
}

double ray_hits_screen(const Screen& screen, const Vec3& origin, const Vec3& direction, ScreenMesh& mesh, double* u,
                       double* v) {
    screen_render_mesh(screen, 48, mesh);
    double best = -1;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const std::uint32_t ia = mesh.indices[i], ib = mesh.indices[i + 1], ic = mesh.indices[i + 2];
        // A triangle naming a vertex that does not exist is passed over, not read.
        if (ia >= mesh.vertices.size() || ib >= mesh.vertices.size() || ic >= mesh.vertices.size()) continue;
        const ScreenVertex &va = mesh.vertices[ia], &vb = mesh.vertices[ib], &vc = mesh.vertices[ic];
        const Vec3 a{va.x, va.y, va.z}, b{vb.x, vb.y, vb.z}, c{vc.x, vc.y, vc.z};
        const Vec3 e1 = pick_sub(b, a), e2 = pick_sub(c, a);
        const Vec3 p = pick_cross(direction, e2);
        const double det = pick_dot(e1, p);
        // The Möller–Trumbore test. A determinant near zero means a ray along the triangle's plane
        // or a triangle without area. Taking the absolute value lets both faces be hit.
        if (!(std::abs(det) >= 1e-12)) continue;
        const double inv = 1.0 / det;
        const Vec3 s = pick_sub(origin, a);
        const double wb = pick_dot(s, p) * inv;
        if (wb < 0 || wb > 1) continue;
        const Vec3 q = pick_cross(s, e1);
        const double wc = pick_dot(direction, q) * inv;
        // wb, wc and 1 - wb - wc are the weights of b, c and a; the point is inside when none is
        // negative.
        if (wc < 0 || wb + wc > 1) continue;
        const double t = pick_dot(e2, q) * inv;
        // t counts lengths of direction, so it is a distance only when direction has length 1.
        if (!(t > 0)) continue;
        if (best < 0 || t < best) {
            best = t;
            const double wa = 1 - wb - wc;
            // Written again for each nearer hit and left untouched on a miss. Weights 0.5, 0.25
            // and 0.25 over u values 0, 1 and 1 give 0.5.
            if (u) *u = wa * va.u + wb * vb.u + wc * vc.u;
            if (v) *v = wa * va.v + wb * vb.v + wc * vc.v;
        }
    }
    return best;
}

}  // namespace vh
