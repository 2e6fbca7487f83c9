// Tracker positions from the anchors' ranges: gating, a short window of fresh ranges, the
// multilateration, the motion filter, coasting, and the output axes.
#include "tracking/position_solver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "tracking/host.h"

namespace tindrel {

namespace {

// Counted from a range's own time. A solve needs three anchors at once, so their ranges have to
// fall within this window of each other.
constexpr double range_lifetime_s = 0.2;
constexpr std::size_t most_anchors = 8;

float length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

// Zero and no_range_mm itself are both left out, and isfinite drops NaN and the infinities.
bool is_range(float distance_mm) { return std::isfinite(distance_mm) && distance_mm > 0.0f && distance_mm < no_range_mm; }

// The swaps run one after the other, each on the result of the last, and the inversions then act
// on the final axes: (1, 2, 3) with swap_xy and swap_xz becomes (2, 1, 3), then (3, 1, 2), and
// invert_x would negate the 3.
Vec3 map_axes(Vec3 v, const AxisOrientation& axes) {
    if (axes.swap_xy) std::swap(v.x, v.y);
    if (axes.swap_xz) std::swap(v.x, v.z);
    if (axes.swap_yz) std::swap(v.y, v.z);
    if (axes.invert_x) v.x = -v.x;
    if (axes.invert_y) v.y = -v.y;
    if (axes.invert_z) v.z = -v.z;
    return v;
}

// The offset is added before the axes are mapped, so it follows the stage's own z even when the
// output swaps or inverts that axis.
Vec3 output_position(Vec3 point, float z_offset_mm, const AxisOrientation& axes) {
    point.z += z_offset_mm;
    return map_axes(point, axes);
}

// Finds the point whose distances to the anchors best match the measured ones, by damped least
// squares (Levenberg-Marquardt). The two lists pair up by index and a surplus in either is
// ignored. A zero vector stands for no solution: fewer than three pairs, a singular geometry, or a
// result far outside the anchors.
Vec3 multilaterate(const std::vector<Vec3>& anchors, const std::vector<float>& distances, float prior_weight,
                   float prior_center_mm) {
    const std::size_t n = std::min(anchors.size(), distances.size());
    if (n < 3) return {};

    Vec3 lo = anchors[0], hi = anchors[0];
    float sum_x = 0.0f, sum_y = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& a = anchors[i];
        lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
        hi = {std::max(hi.x, a.x), std::max(hi.y, a.y), std::max(hi.z, a.z)};
        sum_x += a.x;
        sum_y += a.y;
    }
    // Below the anchors, which are hung above the stage: the solution stays on the lower side.
    Vec3 p{sum_x / static_cast<float>(n), sum_y / static_cast<float>(n), lo.z * 0.5f};
    float lambda = 0.001f;
    float previous_cost = FLT_MAX;
    const bool prior = prior_weight > 0.0f;

    for (int iteration = 0; iteration < 50; ++iteration) {
        float j[3][3] = {};
        float g[3] = {};
        float cost = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3 v = minus(p, anchors[i]);
            // The floor of 1 mm keeps the division below defined when the point lies on an anchor.
            const float r = std::max(1.0f, length(v));
            const float u[3] = {v.x / r, v.y / r, v.z / r};
            // Positive when the point is farther from the anchor than was measured, so the step
            // pulls it closer.
            const float e = r - distances[i];
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) j[a][b] += u[a] * u[b];
                g[a] += e * u[a];
            }
            cost += e * e;
        }
        // The prior acts like one more measurement, of height alone: with weight 0.5, a point 200
        // mm off the centre adds 0.5 * 40000 = 20000 to the cost. It also gives the z row a value
        // when the point and all anchors share one height, where the ranges alone give none.
        if (prior) {
            const float h = p.z - prior_center_mm;
            j[2][2] += prior_weight;
            g[2] += prior_weight * h;
            cost += prior_weight * h * h;
        }
        // A small lambda leaves nearly the full Gauss-Newton step, a large one shortens it. The
        // damping multiplies, so a diagonal entry of zero stays zero however far lambda grows.
        for (int a = 0; a < 3; ++a) j[a][a] *= 1.0f + lambda;
        const float det = j[0][0] * (j[1][1] * j[2][2] - j[1][2] * j[2][1]) -
                          j[0][1] * (j[1][0] * j[2][2] - j[1][2] * j[2][0]) +
                          j[0][2] * (j[1][0] * j[2][1] - j[1][1] * j[2][0]);
        // Written as a negated comparison so that a NaN determinant counts as singular too.
        if (!(std::fabs(det) >= 1e-9f)) {
            lambda *= 10.0f;
            // Singular beyond the damping limit: the geometry cannot place the tracker, and the
            // point reached says nothing (often just the start), so there is no solution.
            if (lambda > 1e6f) return {};
            continue;
        }
        // The inverse by the adjugate.
        float adj[3][3];
        adj[0][0] = j[1][1] * j[2][2] - j[1][2] * j[2][1];
        adj[0][1] = j[0][2] * j[2][1] - j[0][1] * j[2][2];
        adj[0][2] = j[0][1] * j[1][2] - j[0][2] * j[1][1];
        adj[1][0] = j[1][2] * j[2][0] - j[1][0] * j[2][2];
        adj[1][1] = j[0][0] * j[2][2] - j[0][2] * j[2][0];
        adj[1][2] = j[0][2] * j[1][0] - j[0][0] * j[1][2];
        adj[2][0] = j[1][0] * j[2][1] - j[1][1] * j[2][0];
        adj[2][1] = j[0][1] * j[2][0] - j[0][0] * j[2][1];
        adj[2][2] = j[0][0] * j[1][1] - j[0][1] * j[1][0];
        float delta[3];
        for (int a = 0; a < 3; ++a) delta[a] = -(adj[a][0] * g[0] + adj[a][1] * g[1] + adj[a][2] * g[2]) / det;
        const Vec3 q{p.x + delta[0], p.y + delta[1], p.z + delta[2]};

        float candidate = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const float e = length(minus(q, anchors[i])) - distances[i];
            candidate += e * e;
        }
        if (prior) candidate += prior_weight * (q.z - prior_center_mm) * (q.z - prior_center_mm);

        // A step is taken only when it lowers the cost. Otherwise the point stays, and the next
        // pass tries a shorter step from the same place with four times the damping.
        if (cost > candidate) {
            p = q;
            lambda = std::max(lambda * 0.5f, 1e-6f);
            const float step = delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2];
            // step is a squared length, so 1e-4 means a move of less than 0.01 mm.
            if (step < 1e-4f || std::fabs(previous_cost - candidate) < 1e-4f) break;
            previous_cost = candidate;
        } else {
            lambda *= 4.0f;
            if (lambda > 1e7f) break;
        }
    }

    // The largest side of the anchors' box, but at least 5 m, is allowed around it on each axis.
    // Anchors spanning 0 to 8000 mm in x, with no longer side, admit x from -8000 to 16000. A NaN
    // fails the comparisons and gives no solution.
    const float margin = std::max({5000.0f, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    const auto inside = [margin](float v, float low, float high) { return v >= low - margin && v <= high + margin; };
    if (inside(p.x, lo.x, hi.x) && inside(p.y, lo.y, hi.y) && inside(p.z, lo.z, hi.z)) return p;
    return {};
}

void Host::solve_positions(SolverState& solver_state, const std::vector<UwbMessage>& messages, double now) {
    // 1. The height prior's weight eases over 0.6 s toward the weight in force. That weight is
    // the setup's whenever the setup changes it, and 0 once a tracker was solved; the setup's
    // own value is never overwritten, so saving the show keeps what the operator set.
    ZPriorEase& ease = solver_state.z_prior_ease;
    if (!ease.stored_seen_valid || state.z_prior.weight != ease.stored_seen) {
        ease.stored_seen = state.z_prior.weight;
        ease.stored_seen_valid = true;
        ease.live_weight = state.z_prior.weight;
    }
    const float w = ease.live_weight;
    if (w != ease.target) {
        // The ease starts from the weight reached so far, so a change in the middle of an ease
        // causes no jump.
        ease.from = ease.weight;
        ease.start = now;
        ease.target = w;
    }
    if (ease.weight != ease.target) {
        const double s = (now - ease.start) / SolverState::prior_ease_s;
        if (s >= 1.0) {
            ease.weight = ease.target;
        } else {
            // Smoothstep, flat at both ends: a quarter of the way in time gives 2.5 * 0.0625,
            // about 0.16 of the change, and halfway gives 0.5.
            const double factor = (3.0 - 2.0 * s) * s * s;
            ease.weight = ease.from + (ease.target - ease.from) * static_cast<float>(factor);
        }
    }

    // 2. Accept plausible ranges.
    for (const UwbMessage& message : messages) {
        for (const UwbDistance& entry : message.distances) {
            if (!is_range(entry.distance_mm)) continue;
            const std::string key = entry.source_eui + "_" + entry.target_eui;
            bool accept = true;
            const auto last = solver_state.last_distance.find(key);
            const auto last_time = solver_state.last_range_time.find(key);
            // The first range of a source and target pair has nothing to be compared with and is
            // accepted.
            if (last != solver_state.last_distance.end() && last_time != solver_state.last_range_time.end()) {
                const float dt = std::max(0.001f, static_cast<float>(now - last_time->second));
                float speed = 0.0f;
                const auto filter = solver_state.filters.find(entry.target_eui);
                if (filter != solver_state.filters.end() && filter->second.initialised)
                    speed = length(filter->second.velocity);
                // The allowed jump grows with the time since the pair's last accepted range: 0.1 s
                // after it, for a tracker at rest, 50000 * 0.1 = 5000 mm/s over 0.1 s allows 500
                // mm. The filter's speed adds to that, and 343000 mm/s caps it.
                const float allowed = std::min(343000.0f, 50000.0f * dt + speed) * dt;
                // A refused range leaves the last distance and time as they were, so the allowance
                // keeps widening. After 0.5 s without an accepted range any plausible distance is
                // taken, and the pair cannot stay locked out by an old value.
                if (std::fabs(entry.distance_mm - last->second) > allowed && dt <= 0.5f) accept = false;
            }
            if (accept) {
                solver_state.last_distance[key] = entry.distance_mm;
                solver_state.last_range_time[key] = now;
                // The table keeps one range per tracker and anchor, the latest accepted.
                solver_state.ranges[entry.target_eui][entry.source_eui] = entry;
            }
            // Only a whole message moves the anchor's commands.
            if (!message.broken && !entry.source_address.empty()) {
                const auto anchor = state.anchors.find(entry.source_eui);
                if (anchor != state.anchors.end()) anchor->second.address = entry.source_address;
            }
        }
    }

    // 3. Ranges older than 0.2 s are gone.
    for (auto& [tracker, table] : solver_state.ranges)
        std::erase_if(table, [now](const auto& record) { return now - record.second.time > range_lifetime_s; });

    // 4. Trackers that cannot be solved now coast on their filter for up to 1 s.
    for (auto& [eui, tracker] : state.trackers) {
        const auto ranges = solver_state.ranges.find(eui);
        if (ranges != solver_state.ranges.end() && ranges->second.size() >= 3) continue;
        const auto found = solver_state.filters.find(eui);
        if (found == solver_state.filters.end()) continue;
        TrackerFilter& filter = found->second;
        // update_time moves only with a solved position, while predict_time also moves with each
        // coasting step. The limit therefore runs from the last real fix, and coasting cannot
        // prolong itself.
        if (!filter.initialised || now - filter.update_time > coast_limit_s) continue;
        const double dt = now - filter.predict_time;
        if (dt > 0.0) {
            // Moved forward with the step, so the next one predicts only the time that has passed
            // since.
            filter.predict_time = now;
            filter.step(std::nullopt, static_cast<float>(dt));
        }
        // Only the position changes: fixed_at keeps the time of the last solved fix.
        tracker.position = output_position(filter.position, tracker.z_offset_mm, state.axis_orientation);
    }

    // 5. Solve every tracker heard by three known anchors or more.
    bool solved_any = false;
    std::vector<Vec3> points;
    std::vector<float> distances;
    std::vector<std::size_t> order;
    for (const auto& [eui, table] : solver_state.ranges) {
        points.clear();
        distances.clear();
        for (const auto& [source, record] : table) {
            const auto anchor = state.anchors.find(source);
            // A range from an anchor that is not in the setup has no known place and cannot take
            // part.
            if (anchor == state.anchors.end()) continue;
            points.push_back({anchor->second.x, anchor->second.y, anchor->second.z});
            distances.push_back(record.distance_mm);
        }
        if (points.size() < 3) continue;
        solved_any = true;
        order.resize(points.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Sorting indices keeps points and distances paired. The nearest anchors come first and
        // those past most_anchors are dropped; equal distances keep the table's order.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return distances[a] < distances[b]; });
        order.resize(std::min(order.size(), most_anchors));
        std::vector<Vec3> kept_points;
        std::vector<float> kept_distances;
        for (const std::size_t i : order) {
            kept_points.push_back(points[i]);
            kept_distances.push_back(distances[i]);
        }
        const Vec3 p = multilaterate(kept_points, kept_distances, ease.weight, state.z_prior.center_mm);
        // The zero vector is the solver's "no solution": the filter and the tracker's last
        // position stay untouched.
        if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) continue;

        TrackerFilter& filter = solver_state.filters[eui];
        if (!filter.initialised) {
            filter.initialise(p, now);
        } else {
            float dt = static_cast<float>(now - filter.predict_time);
            // Two solves at the same now would give a step of zero time; the filter gets 1 ms
            // instead.
            if (!(dt > 0.0f)) dt = 0.001f;
            filter.predict_time = filter.update_time = now;
            filter.step(p, dt);
        }
        const auto tracker = state.trackers.find(eui);
        if (tracker != state.trackers.end()) {
            // The tracker shows the filter's smoothed position, not the raw solution. The filter
            // itself works in stage axes, so a changed offset or axis mapping does not disturb it.
            tracker->second.position =
                output_position(filter.position, tracker->second.z_offset_mm, state.axis_orientation);
            tracker->second.has_position = tracker->second.ever_located = true;
            tracker->second.fixed_at = now;
        }
    }

    // 6. The prior only holds until trackers are first solved, then eases out.
    if (solved_any) ease.live_weight = 0.0f;
}

}  // namespace tindrel
