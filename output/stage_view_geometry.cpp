/*
 * Turns the stage's grid, screens, markers and lines into vertex lists cut into batches of one
 * colour each. Lines are clipped here against the view volume; marker triangles are shaded here
 * and passed on unclipped. The build functions append to a shared StageGeometry, which must be
 * cleared before a new picture, and each wraps its vertices in begin_batch and end_batch. Markers
 * and lines are sorted by colour first, through the shared order list, so that equal colours end
 * up in one batch. Screen triangles are kept apart in StageScreenGeometry, where make rebuilds
 * them and look then marks which are in view.
 */
#include "output/stage_view_geometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vh {
namespace {

// Multiplies a column-major matrix by the position with w taken as 1. The result is not yet
// divided by w, which the plane tests below rely on.
std::array<float, 4> clip_of(const std::array<float, 16>& m, const ScreenVertex& v) {
    std::array<float, 4> c{};
    for (int r = 0; r < 4; ++r) c[r] = m[r] * v.x + m[4 + r] * v.y + m[8 + r] * v.z + m[12 + r];
    return c;
}

ScreenVertex lerp_vertex(const ScreenVertex& a, const ScreenVertex& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.u + (b.u - a.u) * t,
            a.v + (b.v - a.v) * t};
}

ScreenVertex corner(float x, float y, float z) { return {x, y, z, 0, 0}; }

// Red sits in the top byte, then green, then blue; the lowest byte is ignored. The fourth value
// returned is the glow, not an opacity: 0xFF800000 with glow 1 gives about 1, 0.5, 0, 1.
std::array<float, 4> rgb_of(std::uint32_t c, float glow) {
    return {static_cast<float>((c >> 24) & 255u) / 255.0f, static_cast<float>((c >> 16) & 255u) / 255.0f,
            static_cast<float>((c >> 8) & 255u) / 255.0f, glow};
}

// Half-width h, half-height e. The ring runs counter-clockwise seen from above, and the lower
// faces take their two ring corners in reverse so that their normals point outwards too; otherwise
// they would be lit as if seen from inside.
void octahedron(std::vector<ScreenVertex>& tris, std::vector<std::uint32_t>& colours, std::uint32_t colour, float x,
                float y, float z, float h, float e) {
    const ScreenVertex ring[4] = {corner(x + h, y, z), corner(x, y + h, z), corner(x - h, y, z), corner(x, y - h, z)};
    const ScreenVertex top = corner(x, y, z + e), bottom = corner(x, y, z - e);
    for (int i = 0; i < 4; ++i) {
        const ScreenVertex& r = ring[i];
        const ScreenVertex& n = ring[(i + 1) % 4];
        add_shaded_triangle(tris, colours, colour, r, n, top);
        add_shaded_triangle(tris, colours, colour, n, r, bottom);
    }
}

}  // namespace

// Clearing the vectors keeps their capacity, so the next picture can refill them without
// allocating.
void StageGeometry::clear() {
    batches.clear();
    vertices.clear();
    base = 0;
    triangles.clear();
    triangle_colours.clear();
    order.clear();
    keys.clear();
}

void StageGeometry::begin_batch(int kind, const std::array<float, 4>& colour, const std::string& screen) {
    StageBatch b;
    b.kind = kind;
    // Counted from base, not from the start of this list: with base 100 and 6 vertices already
    // stored, the batch starts at 106.
    b.first = base + static_cast<std::uint32_t>(vertices.size());
    b.colour = colour;
    b.screen = screen;
    batches.push_back(std::move(b));
}

// Closes the latest batch, so base must not change between begin and end. A batch begun at 106
// that ends with 10 vertices stored under base 100 gets 110 - 106 = 4. If clipping removed every
// line, the batch stays in the list with count 0.
void StageGeometry::end_batch() {
    if (batches.empty()) return;
    batches.back().count = base + static_cast<std::uint32_t>(vertices.size()) - batches.back().first;
}

void StageScreenGeometry::make(const std::vector<RenderScreen>* list, std::uint64_t list_revision) {
    // Revision 0 means unknown and always rebuilds; made still at 0 forces the first build
    // whatever the revision.
    if (made != 0 && list_revision != 0 && list_revision == revision) return;
    revision = list_revision;
    ++made;
    vertices.clear();
    screens.clear();
    if (!list) return;
    for (const RenderScreen& r : *list) {
        Screen s;
        s.id = r.id;
        s.first = static_cast<std::uint32_t>(vertices.size());
        bool any = false;
        for (std::uint32_t i : r.indices) {
            if (i >= r.vertices.size()) continue;
            const ScreenVertex& v = r.vertices[i];
            vertices.push_back(v);
            const float p[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                // The first vertex seeds both corners of the box, so their starting values cannot
                // stretch it.
                s.low[static_cast<size_t>(k)] = any ? std::min(s.low[static_cast<size_t>(k)], p[k]) : p[k];
                s.high[static_cast<size_t>(k)] = any ? std::max(s.high[static_cast<size_t>(k)], p[k]) : p[k];
            }
            any = true;
        }
        s.count = static_cast<std::uint32_t>(vertices.size()) - s.first;
        screens.push_back(std::move(s));
    }
}

void StageScreenGeometry::look(const std::array<float, 16>& view_proj) {
    // A screen without vertices has no meaningful box, so its count is tested first.
    for (Screen& s : screens) s.in_view = s.count > 0 && stage_box_in_view(view_proj, s.low, s.high);
}

// Rejects a box only when all eight corners lie beyond the same plane. Corners outside different
// planes prove nothing, since a large box can surround the whole view. The test may therefore keep
// a box that is not visible, but does not drop one that reaches into the view.
bool stage_box_in_view(const std::array<float, 16>& m, const std::array<float, 3>& low,
                       const std::array<float, 3>& high) {
    // Outside a plane: w + x, w - x, w + y, w - y, z, w - z all below 0 at every corner.
    bool inside_all[6] = {false, false, false, false, false, false};
    for (int k = 0; k < 8; ++k) {
        // The bits of k choose the corner: k = 5 takes high x, low y and high z.
        const ScreenVertex v{(k & 1) ? high[0] : low[0], (k & 2) ? high[1] : low[1], (k & 4) ? high[2] : low[2], 0, 0};
        const std::array<float, 4> c = clip_of(m, v);
        const float d[6] = {c[3] + c[0], c[3] - c[0], c[3] + c[1], c[3] - c[1], c[2], c[3] - c[2]};
        // Not a number is never "below": the box stays in view.
        for (int i = 0; i < 6; ++i) inside_all[i] = inside_all[i] || !(d[i] < 0);
    }
    for (bool in : inside_all)
        if (!in) return false;
    return true;
}

// Appends the visible part of a to b as two vertices, or nothing. Clipping comes before any
// division by w, because an end behind the eye would otherwise be mirrored into the picture.
void add_clipped_line(std::vector<ScreenVertex>& out, const std::array<float, 16>& m, const ScreenVertex& a,
                      const ScreenVertex& b) {
    const std::array<float, 4> ca = clip_of(m, a), cb = clip_of(m, b);
    auto planes = [](const std::array<float, 4>& c) {
        return std::array<float, 6>{c[3] + c[0], c[3] - c[0], c[3] + c[1], c[3] - c[1], c[2], c[3] - c[2]};
    };
    const std::array<float, 6> da = planes(ca), db = planes(cb);
    float t0 = 0, t1 = 1;
    for (int i = 0; i < 6; ++i) {
        // Not-a-number ends (a broken matrix or position) are dropped with the rest.
        if (!(da[i] >= 0) && !(db[i] >= 0)) return;
        // The distance to a plane changes linearly along the line, so it crosses zero at da / (da
        // - db): with -1 at a and 3 at b, the visible part starts at 0.25. Entries raise t0, exits
        // lower t1, and nothing is left once they pass each other.
        if (da[i] < 0) t0 = std::max(t0, da[i] / (da[i] - db[i]));
        if (db[i] < 0) t1 = std::min(t1, da[i] / (da[i] - db[i]));
        if (t0 > t1) return;
    }
    if (!std::isfinite(t0) || !std::isfinite(t1)) return;
    // The matrix is linear before the division, so a fraction found in clip space also holds
    // between the original points.
    out.push_back(lerp_vertex(a, b, t0));
    out.push_back(lerp_vertex(a, b, t1));
}

// Gives the whole triangle one brightness, from the angle between its normal and a fixed light
// direction. The corner order decides which way the normal points. Each call adds exactly three
// vertices and one colour, a ratio build_stage_markers needs to find a triangle's vertices.
void add_shaded_triangle(std::vector<ScreenVertex>& triangles, std::vector<std::uint32_t>& colours,
                         std::uint32_t colour, const ScreenVertex& p0, const ScreenVertex& p1, const ScreenVertex& p2) {
    const double ex = p1.x - p0.x, ey = p1.y - p0.y, ez = p1.z - p0.z;
    const double fx = p2.x - p0.x, fy = p2.y - p0.y, fz = p2.z - p0.z;
    const double nx = ey * fz - ez * fy, ny = ez * fx - ex * fz, nz = ex * fy - ey * fx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    std::uint32_t shaded = colour;
    // A triangle without area has no normal to divide by; it keeps its plain colour but is still
    // stored.
    if (length > 0 && std::isfinite(length)) {
        const double d = (0.35 * nx - 0.55 * ny + 0.76 * nz) / length;
        // Faces turned away from the light keep half their colour. A level face pointing up has d
        // = 0.76 and s = 0.88, so a channel of 200 becomes 176.
        const double s = 0.5 + 0.5 * std::max(d, 0.0);
        auto channel = [&](int shift) {
            const double v = std::round(static_cast<double>((colour >> shift) & 255u) * s);
            return static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0));
        };
        shaded = channel(24) << 24 | channel(16) << 16 | channel(8) << 8 | (colour & 255u);
    }
    triangles.push_back(p0);
    triangles.push_back(p1);
    triangles.push_back(p2);
    colours.push_back(shaded);
}

void add_box_triangles(std::vector<ScreenVertex>& triangles, std::vector<std::uint32_t>& colours, std::uint32_t colour,
                       const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
    const ScreenVertex c[8] = {corner(lo[0], lo[1], lo[2]), corner(hi[0], lo[1], lo[2]), corner(hi[0], hi[1], lo[2]),
                               corner(lo[0], hi[1], lo[2]), corner(lo[0], lo[1], hi[2]), corner(hi[0], lo[1], hi[2]),
                               corner(hi[0], hi[1], hi[2]), corner(lo[0], hi[1], hi[2])};
    // Corners 0 to 3 go round the bottom and 4 to 7 lie above them. Each face is listed
    // counter-clockwise seen from outside, which gives outward normals as long as lo is below hi
    // on each axis.
    static constexpr int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& f : faces) {
        add_shaded_triangle(triangles, colours, colour, c[f[0]], c[f[1]], c[f[2]]);
        add_shaded_triangle(triangles, colours, colour, c[f[0]], c[f[2]], c[f[3]]);
    }
}

void add_item_triangles(const StageItem& item, std::vector<ScreenVertex>& triangles, std::vector<std::uint32_t>& colours) {
    // Items of size zero or less still get a width of 0.01. A size that is not a number passes
    // through max unchanged and is caught by the finite test below.
    const float h = std::max(item.size / 2.0f, 0.005f);
    const float x = item.a[0], y = item.a[1], z = item.a[2];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(h)) return;
    switch (item.kind) {
    case 0: octahedron(triangles, colours, item.colour, x, y, z, h, 1.4f * h); break;
    case 3: octahedron(triangles, colours, item.colour, x, y, z, h, h); break;
    // The box hangs from the item's position instead of being centred on it: size 0.1 gives h =
    // 0.05 and reaches 0.4 down.
    case 1: add_box_triangles(triangles, colours, item.colour, {x - h, y - h, z - 8 * h}, {x + h, y + h, z}); break;
    case 2: add_box_triangles(triangles, colours, item.colour, {x - h, y - h, z - h}, {x + h, y + h, z + h}); break;
    default: break;
    }
}

bool stage_screen_hidden(const StageViewRequest& request, const std::string& screen_id) {
    const auto& hidden = request.options.hidden_screens;
    return std::find(hidden.begin(), hidden.end(), screen_id) != hidden.end();
}

// A dot of width 1 around the origin, computed once on first use: 8 faces of 3 corners make the 24
// entries, each a position and a brightness. Users must scale and place it themselves.
const std::array<std::array<float, 4>, 24>& stage_dot_shape() {
    static const std::array<std::array<float, 4>, 24> shape = [] {
        std::array<std::array<float, 4>, 24> s{};
        const float ring[4][3] = {{0.5f, 0, 0}, {0, 0.5f, 0}, {-0.5f, 0, 0}, {0, -0.5f, 0}};
        const float top[3] = {0, 0, 0.5f}, bottom[3] = {0, 0, -0.5f};
        size_t k = 0;
        auto face = [&](const float* a, const float* b, const float* c) {
            const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
            const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const double d = (0.35 * n[0] - 0.55 * n[1] + 0.76 * n[2]) / l;
            // Uses the same light direction as add_shaded_triangle but a higher floor, 0.7. The
            // first upper face, with its normal equally along x, y and z, comes out at about 0.8.
            const float brightness = static_cast<float>(0.7 + 0.3 * std::max(d, 0.0));
            for (const float* p : {a, b, c}) s[k++] = {p[0], p[1], p[2], brightness};
        };
        for (int i = 0; i < 4; ++i) {
            face(ring[i], ring[(i + 1) % 4], top);
            face(ring[(i + 1) % 4], ring[i], bottom);
        }
        return s;
    }();
    return shape;
}

// Draws a floor grid at z = 0 with lines one unit apart. The two lines through the origin are left
// out of the grey batch and drawn in colours of their own.
void build_stage_grid(StageGeometry& g, const StageViewRequest& r) {
    const auto& m = r.view_projection;
    g.begin_batch(0, {0.16f, 0.19f, 0.25f, 0});
    for (int x = -12; x <= 12; ++x)
        if (x != 0) add_clipped_line(g.vertices, m, corner(static_cast<float>(x), -6, 0), corner(static_cast<float>(x), 18, 0));
    for (int y = -6; y <= 18; ++y)
        if (y != 0) add_clipped_line(g.vertices, m, corner(-12, static_cast<float>(y), 0), corner(12, static_cast<float>(y), 0));
    g.end_batch();
    g.begin_batch(0, {0.85f, 0.35f, 0.35f, 0});
    add_clipped_line(g.vertices, m, corner(-12, 0, 0), corner(12, 0, 0));
    g.end_batch();
    g.begin_batch(0, {0.35f, 0.8f, 0.5f, 0});
    add_clipped_line(g.vertices, m, corner(0, -6, 0), corner(0, 18, 0));
    g.end_batch();
}

void build_stage_outlines(StageGeometry& g, const StageViewRequest& r, const std::vector<RenderScreen>& screens) {
    const auto& m = r.view_projection;
    for (const RenderScreen& s : screens) {
        if (stage_screen_hidden(r, s.id)) continue;
        const std::array<float, 4> colour = s.id == r.selected_screen ? std::array<float, 4>{1.0f, 0.69f, 0.23f, 0}
                                                                      : std::array<float, 4>{0.55f, 0.6f, 0.68f, 0};
        if (s.outline.empty()) {
            // Without an outline the vertices are read as a strip of pairs, even indices along one
            // edge and odd along the other. Six vertices give n = 3: the loop draws 0-2, 1-3, 2-4
            // and 3-5, then 0-1 and 4-5 close the ends.
            const size_t n = s.vertices.size() / 2;
            if (n <= 1) continue;
            g.begin_batch(0, colour);
            const auto& v = s.vertices;
            for (size_t k = 0; k + 1 < n; ++k) {
                add_clipped_line(g.vertices, m, v[2 * k], v[2 * k + 2]);
                add_clipped_line(g.vertices, m, v[2 * k + 1], v[2 * k + 3]);
            }
            add_clipped_line(g.vertices, m, v[0], v[1]);
            add_clipped_line(g.vertices, m, v[2 * n - 2], v[2 * n - 1]);
            g.end_batch();
        } else {
            g.begin_batch(0, colour);
            // Outline points are separate segments, two points each, not a connected path; an odd
            // last point is ignored.
            for (size_t i = 0; i + 1 < s.outline.size(); i += 2) add_clipped_line(g.vertices, m, s.outline[i], s.outline[i + 1]);
            g.end_batch();
        }
    }
}

// Collects the triangles of all markers, then writes them out grouped by shaded colour. Triangles
// already in g would be drawn again, so g must have been cleared beforehand.
void build_stage_markers(StageGeometry& g, const StageViewRequest& r) {
    for (const StageItem& item : r.items)
        if (item.kind <= 3) add_item_triangles(item, g.triangles, g.triangle_colours);
    const size_t count = g.triangle_colours.size();
    g.order.resize(count);
    std::iota(g.order.begin(), g.order.end(), 0u);
    // Sorts triangle numbers rather than the triangles themselves, which stay in place: number 5
    // still owns vertices 15 to 17.
    std::stable_sort(g.order.begin(), g.order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return g.triangle_colours[a] < g.triangle_colours[b]; });
    for (size_t i = 0; i < count;) {
        const std::uint32_t colour = g.triangle_colours[g.order[i]];
        g.begin_batch(1, rgb_of(colour, 0));
        for (; i < count && g.triangle_colours[g.order[i]] == colour; ++i)
            for (int k = 0; k < 3; ++k) g.vertices.push_back(g.triangles[3 * size_t{g.order[i]} + static_cast<size_t>(k)]);
        g.end_batch();
    }
}

void build_stage_lines(StageGeometry& g, const StageViewRequest& r) {
    // The order list may still hold triangle numbers from the markers; from here on it holds item
    // numbers.
    g.order.clear();
    g.keys.clear();
    for (size_t i = 0; i < r.items.size(); ++i) {
        if (r.items[i].kind != 4) continue;
        g.order.push_back(static_cast<std::uint32_t>(i));
    }
    auto key = [&](std::uint32_t i) {
        // Glow takes the lowest bit, so glowing and plain lines of one colour fall into
        // neighbouring but separate batches. The key needs 64 bits because doubling a 32-bit
        // colour can overflow.
        return std::uint64_t{r.items[i].colour} * 2 + (r.items[i].glows ? 1 : 0);
    };
    std::stable_sort(g.order.begin(), g.order.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    for (size_t i = 0; i < g.order.size();) {
        const std::uint64_t k = key(g.order[i]);
        const StageItem& first = r.items[g.order[i]];
        g.begin_batch(0, rgb_of(first.colour, first.glows ? 1.0f : 0.0f));
        for (; i < g.order.size() && key(g.order[i]) == k; ++i) {
            const StageItem& it = r.items[g.order[i]];
            add_clipped_line(g.vertices, r.view_projection, corner(it.a[0], it.a[1], it.a[2]),
                             corner(it.b[0], it.b[1], it.b[2]));
        }
        g.end_batch();
    }
}

}  // namespace vh
