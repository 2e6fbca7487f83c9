// A layer following a performer through a mesh screen: follow_through_screen per call on a
// curved screen of 1k, 10k and 100k triangles, as a share of a 60 Hz frame, beside a uniform
// grid built here over the same mesh (a closest-triangle search that visits the occupied cells
// nearest first). The grid's answer is checked against the brute-force one.
//
//   bench_follow_screen [--calls N]
#include "bench/bench_util.h"
#include "show/layer_follow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using vh::bench::seconds_since;

struct P3 {
    // Doubles, although the mesh stores floats, so the distance tests below don't add float
    // rounding of their own.
    double x, y, z;
};
P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 operator*(P3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The closest point of triangle abc to p (the usual Voronoi-region walk).
P3 closest(P3 p, P3 a, P3 b, P3 c) {
    // Each d is an edge from a dotted with p as seen from a corner: d1 and d2 from a, d3 and d4
    // from b, d5 and d6 from c. The tests settle corners and edges first, so the last lines handle
    // only points that project inside the triangle.
    const P3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const P3 bp = p - b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    // vc at or below zero puts p beyond edge ab, and d1 - d3 is that edge's squared length. With a
    // (0,0,0), b (4,0,0), c (0,4,0) and p (1,-2,0), d1 is 4 and d3 is -12, so the share is 0.25
    // and the answer (1,0,0).
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const P3 cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // va, vb and vc are the unscaled weights of the corners. For the same triangle and p (1,1,3)
    // they are 128, 64 and 64, which gives (1,1,0).
    const double denom = 1 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// A cylinder section 12 m wide and 4 m high, 6 m upstage at its centre, facing the audience.
void curved_screen(int triangles, std::vector<vh::ScreenVertex>& vertices, std::vector<std::uint32_t>& indices) {
    // The counts round down, so the mesh can fall short of the request: 1,000 triangles give 500
    // quads, 12 rows and 41 columns, which is 984 triangles. The results table prints the real
    // count.
    const int quads = triangles / 2;
    const int rows = std::max(1, int(std::sqrt(quads / 3.0)));
    const int cols = std::max(1, quads / rows);
    vertices.clear();
    indices.clear();
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c) {
            const double u = double(c) / cols, v = double(r) / rows;
            // The angle runs from -0.6 to 0.6 on a radius of 10, so the 12 m is measured along the
            // arc; straight across it is about 11.3 m.
            const double a = (u - 0.5) * 1.2;  // radians
            vh::ScreenVertex s;
            s.x = float(10 * std::sin(a));
            s.y = float(16 - 10 * std::cos(a));
            s.z = float(4 * (1 - v));
            s.u = float(u);
            s.v = float(v);
            vertices.push_back(s);
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Each row holds cols + 1 vertices, so j is the vertex one row below i. The two
            // triangles of a quad share the diagonal from i + 1 to j.
            const std::uint32_t i = std::uint32_t(r * (cols + 1) + c);
            const std::uint32_t j = i + std::uint32_t(cols + 1);
            indices.insert(indices.end(), {i, i + 1, j, i + 1, j + 1, j});
        }
}

// A uniform grid over the mesh's box, about one cell per two triangles. A query visits the
// occupied cells nearest first and stops at the first cell farther than the best triangle.
class Grid {
public:
    // Keeps references to both vectors, so they must outlive the grid and stay unchanged.
    Grid(const std::vector<vh::ScreenVertex>& v, const std::vector<std::uint32_t>& idx) : v_(v), idx_(idx) {
        const std::size_t tris = idx.size() / 3;
        lo_ = {1e30, 1e30, 1e30};
        hi_ = {-1e30, -1e30, -1e30};
        for (const vh::ScreenVertex& s : v) {
            lo_ = {std::min(lo_.x, double(s.x)), std::min(lo_.y, double(s.y)), std::min(lo_.z, double(s.z))};
            hi_ = {std::max(hi_.x, double(s.x)), std::max(hi_.y, double(s.y)), std::max(hi_.z, double(s.z))};
        }
        const P3 size = hi_ - lo_;
        // The 1e-3 floors keep a flat mesh from giving zero volume, and with it a zero cell size
        // to divide by. For the 984-triangle screen the cell comes to about 0.54 m, in a grid of
        // 21 by 4 by 8.
        const double volume = std::max(size.x, 1e-3) * std::max(size.y, 1e-3) * std::max(size.z, 1e-3);
        cell_ = std::cbrt(volume / std::max<double>(1, double(tris) / 2));
        nx_ = std::max(1, int(std::ceil(size.x / cell_)));
        ny_ = std::max(1, int(std::ceil(size.y / cell_)));
        nz_ = std::max(1, int(std::ceil(size.z / cell_)));
        std::vector<std::vector<std::uint32_t>> lists(std::size_t(nx_) * ny_ * nz_);
        for (std::size_t k = 0; k < tris; ++k) {
            const P3 a = at(idx[3 * k]), b = at(idx[3 * k + 1]), c = at(idx[3 * k + 2]);
            // A triangle goes into every cell its bounding box overlaps, including some it may not
            // cross. That costs a few extra tests but can't miss a cell it does cross.
            const int x0 = cx(std::min({a.x, b.x, c.x})), x1 = cx(std::max({a.x, b.x, c.x}));
            const int y0 = cy(std::min({a.y, b.y, c.y})), y1 = cy(std::max({a.y, b.y, c.y}));
            const int z0 = cz(std::min({a.z, b.z, c.z})), z1 = cz(std::max({a.z, b.z, c.z}));
            for (int x = x0; x <= x1; ++x)
                for (int y = y0; y <= y1; ++y)
                    for (int z = z0; z <= z1; ++z) lists[cell(x, y, z)].push_back(std::uint32_t(k));
        }
        for (int z = 0; z < nz_; ++z)
            for (int y = 0; y < ny_; ++y)
                for (int x = 0; x < nx_; ++x) {
                    const auto& l = lists[cell(x, y, z)];
                    // Empty cells are left out, so a query never weighs them. The kept lists are
                    // packed end to end in items_, each cell holding the range from first up to
                    // but not including last.
                    if (l.empty()) continue;
                    Occupied o;
                    o.lo = {lo_.x + x * cell_, lo_.y + y * cell_, lo_.z + z * cell_};
                    o.hi = o.lo + P3{cell_, cell_, cell_};
                    o.first = std::uint32_t(items_.size());
                    items_.insert(items_.end(), l.begin(), l.end());
                    o.last = std::uint32_t(items_.size());
                    occupied_.push_back(o);
                }
        seen_.assign(tris, 0);
        order_.resize(occupied_.size());
    }

    // Returns the squared distance and sets triangle to the closest one's index; an empty mesh
    // gives 1e300 and leaves triangle as it was. A query writes to seen_, order_ and stamp_, so
    // one grid can't serve two threads at once.
    double nearest(P3 p, std::size_t& triangle) {
        ++stamp_;
        // Refilled for each query, since taking cells off the heap reorders it.
        for (std::size_t i = 0; i < occupied_.size(); ++i) order_[i] = {box_distance2(p, occupied_[i]), std::uint32_t(i)};
        // A heap, not a sort: only the few nearest cells are ever taken off it.
        const auto farther = [](const auto& a, const auto& b) { return a.first > b.first; };
        std::make_heap(order_.begin(), order_.end(), farther);
        double best = 1e300;
        for (auto end = order_.end(); end != order_.begin(); --end) {
            // Moves the nearest remaining cell to end - 1, just outside the heap that the next
            // turn's --end leaves.
            std::pop_heap(order_.begin(), end, farther);
            const auto [d2, i] = *(end - 1);
            // The distance to a cell's box is a lower bound for whatever surface lies inside it,
            // and the cells still in the heap are no nearer, so nothing left can beat best.
            if (d2 > best) break;
            const Occupied& o = occupied_[i];
            for (std::uint32_t j = o.first; j < o.last; ++j) {
                const std::uint32_t k = items_[j];
                // A triangle listed in several cells is tested once per query. Raising stamp_
                // marks them all unseen without clearing the array.
                if (seen_[k] == stamp_) continue;
                seen_[k] = stamp_;
                const P3 q = closest(p, at(idx_[3 * k]), at(idx_[3 * k + 1]), at(idx_[3 * k + 2])) - p;
                const double e2 = dot(q, q);
                if (e2 < best) {
                    best = e2;
                    triangle = k;
                }
            }
        }
        return best;
    }
    std::size_t cells() const { return occupied_.size(); }

private:
    struct Occupied {
        P3 lo{}, hi{};
        std::uint32_t first = 0, last = 0;
    };
    static double box_distance2(P3 p, const Occupied& o) {
        // Zero when p lies between the two faces on this axis, otherwise the gap to the nearer
        // one: for a box from 0 to 1 and p at 3 it is 2.
        const double dx = std::max({o.lo.x - p.x, 0.0, p.x - o.hi.x});
        const double dy = std::max({o.lo.y - p.y, 0.0, p.y - o.hi.y});
        const double dz = std::max({o.lo.z - p.z, 0.0, p.z - o.hi.z});
        return dx * dx + dy * dy + dz * dz;
    }
    P3 at(std::uint32_t i) const { return {v_[i].x, v_[i].y, v_[i].z}; }
    // A point on the box's upper face can land one past the end: an extent of 4 with cells of 0.5
    // gives index 8 of 8, which becomes 7.
    int clampi(int v, int n) const { return v < 0 ? 0 : v >= n ? n - 1 : v; }
    int cx(double x) const { return clampi(int((x - lo_.x) / cell_), nx_); }
    int cy(double y) const { return clampi(int((y - lo_.y) / cell_), ny_); }
    int cz(double z) const { return clampi(int((z - lo_.z) / cell_), nz_); }
    std::size_t cell(int x, int y, int z) const { return (std::size_t(z) * ny_ + y) * nx_ + x; }

    const std::vector<vh::ScreenVertex>& v_;
    const std::vector<std::uint32_t>& idx_;
    P3 lo_{}, hi_{};
    double cell_ = 1;
    int nx_ = 1, ny_ = 1, nz_ = 1;
    std::vector<Occupied> occupied_;
    std::vector<std::uint32_t> items_, seen_;
    std::vector<std::pair<double, std::uint32_t>> order_;
    std::uint32_t stamp_ = 0;
};


}  // namespace

int main(int argc, char** argv) {
    // Options are read in pairs. A count below 10, or text that atoi reads as 0, becomes 10.
    int calls = 2000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--calls") calls = std::max(10, std::atoi(argv[i + 1]));
    const double frame_us = 1e6 / 60;

    std::printf("follow_through_screen against a uniform grid over the same curved mesh, performers on stage\n");
    std::printf("%10s %14s %12s %14s %12s %9s %12s %10s\n", "triangles", "brute us/call", "frame share",
                "grid us/call", "frame share", "brute/grid", "grid build ms", "agree");
    for (int triangles : {1000, 10000, 100000}) {
        std::vector<vh::ScreenVertex> vertices;
        std::vector<std::uint32_t> indices;
        curved_screen(triangles, vertices, indices);
        // Seeded anew for each mesh, so all three sizes are queried from the same positions.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> across(-6, 6), up(0, 8), high(0.5, 2.2);
        std::vector<vh::StagePosition> where(static_cast<std::size_t>(calls));
        for (auto& p : where) p = {across(rng), up(rng), high(rng)};

        // Fewer brute-force calls on the big mesh: each takes milliseconds.
        const int brute_calls = std::max(10, calls * 1000 / triangles);
        double sink = 0;
        auto t0 = std::chrono::steady_clock::now();
        // With 2,000 calls the brute-force counts are 2,000, 200 and 20. They never exceed calls,
        // since both have a floor of 10 and the meshes start at 1,000 triangles, so where is long
        // enough.
        std::vector<double> brute_d(static_cast<std::size_t>(brute_calls));
        for (int k = 0; k < brute_calls; ++k) {
            const vh::ScreenHit hit = vh::follow_through_screen(vertices, indices, where[std::size_t(k)]);
            // Drops any sign, because the grid's distance below is a square root and has none.
            brute_d[std::size_t(k)] = std::fabs(hit.distance);
            sink += hit.u;
        }
        const double brute_us = seconds_since(t0) * 1e6 / brute_calls;

        t0 = std::chrono::steady_clock::now();
        Grid grid(vertices, indices);
        const double build_ms = seconds_since(t0) * 1e3;
        t0 = std::chrono::steady_clock::now();
        int agree = 0;
        for (int k = 0; k < calls; ++k) {
            const vh::StagePosition& s = where[std::size_t(k)];
            std::size_t tri = 0;
            const double d = std::sqrt(grid.nearest({s.x, s.y, s.z}, tri));
            sink += d;
            // Only the first brute_calls positions have a brute-force answer to compare with, so
            // that is also the total printed after the slash.
            if (k < brute_calls && std::fabs(d - brute_d[std::size_t(k)]) < 1e-4) ++agree;
        }
        const double grid_us = seconds_since(t0) * 1e6 / calls;
        std::printf("%10zu %14.2f %11.3f%% %14.3f %11.4f%% %9.0f %12.2f %6d/%d\n", indices.size() / 3, brute_us,
                    100 * brute_us / frame_us, grid_us, 100 * grid_us / frame_us, brute_us / grid_us, build_ms, agree,
                    brute_calls);
        // Using sink here keeps the compiler from discarding the queries whose results feed it.
        if (sink == 12345.678) std::printf(" ");
        std::fflush(stdout);
    }
    return 0;
}
