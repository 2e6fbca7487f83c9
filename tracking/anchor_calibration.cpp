// The anchor calibration inside the tick: ranges to the tracker at the origin, then anchor
// pair by anchor pair, then the fitted layout.
#include "tracking/anchor_calibration.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tracking/core_log.h"
#include "tracking/host.h"
#include "tracking/position_solver.h"
#include "tracking/uwb_messages.h"

namespace tindrel {

namespace {

constexpr std::size_t samples_wanted = 7;
constexpr std::int32_t sample_count = 7;
constexpr double request_timeout_s = 5.0;
constexpr const char* origin_key = "ORIGIN";

// The value at count / 2 of the sorted samples (the upper median for an even count).
float median_of(std::vector<float> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

using Point = std::array<double, 3>;

double point_distance(const Point& a, const Point& b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

double layout_stress(std::size_t count, const std::vector<std::vector<double>>& target,
                     const std::vector<Point>& points) {
    double stress = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j) {
            const double e = point_distance(points[i], points[j]) - target[i][j];
            stress += e * e;
        }
    return stress;
}

bool fit_anchor_layout(const std::vector<float>& origin, const std::vector<std::vector<float>>& pairs,
                       std::vector<Vec3>& out) {
    const std::size_t n = origin.size();
    if (n < 3 || pairs.size() < n) return false;
    for (const auto& row : pairs)
        if (row.size() < n) return false;
    const std::size_t count = n + 1;  // point 0 is the origin

    // Squared distances.
    std::vector<std::vector<double>> s(count, std::vector<double>(count, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        s[0][i + 1] = s[i + 1][0] = static_cast<double>(origin[i]) * origin[i];
        for (std::size_t k = 0; k < n; ++k)
            if (k != i) s[i + 1][k + 1] = static_cast<double>(pairs[i][k]) * pairs[i][k];
    }

    // Classical scaling: the double-centred matrix and its three largest eigenpairs.
    std::vector<double> mean(count, 0.0);
    double grand = 0.0;
    for (std::size_t j = 0; j < count; ++j) {
        for (std::size_t k = 0; k < count; ++k) mean[j] += s[j][k];
        mean[j] /= static_cast<double>(count);
        grand += mean[j];
    }
    grand /= static_cast<double>(count);
    std::vector<std::vector<double>> b(count, std::vector<double>(count));
    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t k = 0; k < count; ++k) b[j][k] = -0.5 * (s[j][k] - mean[j] - mean[k] + grand);

    struct Pair {
        double value;
        std::vector<double> vector;
    };
    std::vector<Pair> eigen;
    std::vector<double> w(count);
    for (std::size_t e = 0; e < 3; ++e) {
        std::vector<double> v(count, 0.01);
        if (e < count) v[e] = 1.0;
        for (int iteration = 0; iteration < 200; ++iteration) {
            double norm = 0.0;
            for (std::size_t j = 0; j < count; ++j) {
                w[j] = 0.0;
                for (std::size_t k = 0; k < count; ++k) w[j] += b[j][k] * v[k];
                norm += w[j] * w[j];
            }
            norm = std::sqrt(norm);
            if (norm < 1e-10) break;
            for (std::size_t j = 0; j < count; ++j) v[j] = w[j] / norm;
        }
        double value = 0.0;
        for (std::size_t j = 0; j < count; ++j)
            for (std::size_t k = 0; k < count; ++k) value += v[j] * b[j][k] * v[k];
        for (std::size_t j = 0; j < count; ++j)
            for (std::size_t k = 0; k < count; ++k) b[j][k] -= value * v[j] * v[k];
        eigen.push_back({value, std::move(v)});
    }
    std::stable_sort(eigen.begin(), eigen.end(), [](const Pair& x, const Pair& y) { return x.value > y.value; });
    std::vector<Point> points(count);
    for (std::size_t p = 0; p < count; ++p)
        for (std::size_t a = 0; a < 3; ++a) points[p][a] = std::sqrt(std::max(0.0, eigen[a].value)) * eigen[a].vector[p];

    // Stress refinement: every point moves at once (the Guttman transform, unit weights).
    std::vector<std::vector<double>> target(count, std::vector<double>(count, 0.0));
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < count; ++j)
            if (i != j) target[i][j] = std::sqrt(std::max(0.0, s[i][j]));
    double previous = layout_stress(count, target, points);
    std::vector<Point> next(count);
    for (int iteration = 0; iteration < 300; ++iteration) {
        for (std::size_t l = 0; l < count; ++l) {
            Point sum{};
            for (std::size_t m = 0; m < count; ++m) {
                if (m == l) continue;
                const double d = point_distance(points[l], points[m]);
                const double weight = d > 1e-6 ? target[l][m] / d : 0.0;
                for (std::size_t a = 0; a < 3; ++a) sum[a] += weight * (points[l][a] - points[m][a]);
            }
            for (std::size_t a = 0; a < 3; ++a) next[l][a] = sum[a] / static_cast<double>(count);
        }
        points.swap(next);
        const double stress = layout_stress(count, target, points);
        if (previous > 1e-6 && std::fabs(previous - stress) / previous < 1e-4) break;
        previous = stress;
    }

    // The origin at (0, 0, 0), and the anchors above it.
    const Point zero = points[0];
    for (Point& p : points)
        for (std::size_t a = 0; a < 3; ++a) p[a] -= zero[a];
    double height = 0.0;
    for (std::size_t i = 1; i < count; ++i) height += points[i][2];
    height /= static_cast<double>(n);
    if (!(std::fabs(height) > 1.0)) {
        std::size_t highest = 1;
        for (std::size_t i = 2; i < count; ++i)
            if (std::fabs(points[i][2]) > std::fabs(points[highest][2])) highest = i;
        height = points[highest][2];
    }
    if (height < 0.0)
        for (Point& p : points) p[2] = -p[2];

    out.clear();
    for (std::size_t i = 1; i < count; ++i)
        out.push_back({static_cast<float>(points[i][0]), static_cast<float>(points[i][1]), static_cast<float>(points[i][2])});
    return true;
}

bool Host::start_anchor_calibration(AnchorCalibration& calibration, const CommandFn& command, double now) {
    const std::uint8_t stage = state.calibration_stage;
    if (stage != 0 && stage != 4 && stage != 5) return false;
    calibration.reset();
    for (const auto& entry : state.anchors) calibration.euis.push_back(entry.first);
    if (calibration.euis.size() < 3) {
        state.calibration_stage = 5;
        return false;
    }
    state.calibration_stage = 1;
    calibration.request_time = now;
    for (const std::string& eui : calibration.euis) command(eui, calib_origin_json(sample_count));
    return true;
}

void Host::origin_step(AnchorCalibration& calibration, const CommandFn& command, const UwbDistance& distance,
                       double now) {
    if (!is_range(distance.distance_mm)) return;
    const auto taking_part = [&calibration](const std::string& eui) {
        return std::find(calibration.euis.begin(), calibration.euis.end(), eui) != calibration.euis.end();
    };
    if (state.calibration_stage == 1) {
        if (state.trackers.count(distance.target_eui) == 0) return;
        // Only anchors taking part are counted; others would only fill memory.
        if (!taking_part(distance.source_eui)) return;
        std::vector<float>& samples = calibration.samples[distance.source_eui][origin_key];
        samples.push_back(distance.distance_mm);
        if (samples.size() == samples_wanted) {
            double sum = 0.0;
            for (const float v : samples) sum += v;
            calibration.distances[distance.source_eui][origin_key] = static_cast<float>(sum / samples_wanted);
        }
        for (const std::string& eui : calibration.euis) {
            const auto anchor = calibration.samples.find(eui);
            if (anchor == calibration.samples.end()) return;
            const auto origin = anchor->second.find(origin_key);
            if (origin == anchor->second.end() || origin->second.size() < samples_wanted) return;
        }
        state.calibration_stage = 2;
        calibration.pair_index = 0;
        range_anchor_pairs(calibration, command, now);
        return;
    }
    if (state.calibration_stage != 2) return;
    if (calibration.pair_index < 0 || static_cast<std::size_t>(calibration.pair_index) >= calibration.pairs.size())
        return;
    const auto [ranger, target] = calibration.pairs[static_cast<std::size_t>(calibration.pair_index)];
    const std::string& ranger_eui = calibration.euis[static_cast<std::size_t>(ranger)];
    const std::string& target_eui = calibration.euis[static_cast<std::size_t>(target)];
    if (distance.source_eui != ranger_eui || distance.target_eui != target_eui) return;
    std::vector<float>& samples = calibration.samples[ranger_eui][target_eui];
    samples.push_back(distance.distance_mm);
    if (samples.size() < samples_wanted) return;
    const float agreed = median_of(samples);
    calibration.distances[ranger_eui][target_eui] = agreed;
    calibration.distances[target_eui][ranger_eui] = agreed;
    ++calibration.pair_index;
    calibration.retries = 0;
    range_anchor_pairs(calibration, command, now);
}

void Host::range_anchor_pairs(AnchorCalibration& calibration, const CommandFn& command, double now) {
    const std::size_t n = calibration.euis.size();
    if (calibration.pair_index == 0 && calibration.pairs.empty()) {
        std::vector<std::int32_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        const auto plan_number = [&](std::int32_t i) {
            const auto anchor = state.anchors.find(calibration.euis[static_cast<std::size_t>(i)]);
            return anchor == state.anchors.end() ? 0 : anchor->second.ranging_slots[1];
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](std::int32_t a, std::int32_t b) { return plan_number(a) < plan_number(b); });
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = j + 1; k < n; ++k) calibration.pairs.emplace_back(order[k], order[j]);
    }
    while (calibration.pair_index >= 0 && static_cast<std::size_t>(calibration.pair_index) < calibration.pairs.size()) {
        const auto [ranger, target] = calibration.pairs[static_cast<std::size_t>(calibration.pair_index)];
        const std::string& target_eui = calibration.euis[static_cast<std::size_t>(target)];
        if (state.anchors.count(target_eui) == 0) {
            ++calibration.pair_index;
            calibration.retries = 0;
            continue;
        }
        for (const std::string& eui : calibration.euis) command(eui, calib_idle_json());
        command(calibration.euis[static_cast<std::size_t>(ranger)],
                calib_range_json(mac16_of_eui(target_eui), target_eui, sample_count));
        calibration.request_time = now;
        return;
    }
    state.calibration_stage = 3;
    solve_anchor_calibration(calibration);
}

void Host::calibration_step(AnchorCalibration& calibration, const CommandFn& command, double now) {
    if (state.calibration_stage != 2) return;
    if (calibration.pair_index < 0 || static_cast<std::size_t>(calibration.pair_index) >= calibration.pairs.size())
        return;
    if (!(now - calibration.request_time > request_timeout_s)) return;
    const auto [ranger, target] = calibration.pairs[static_cast<std::size_t>(calibration.pair_index)];
    const std::string& ranger_eui = calibration.euis[static_cast<std::size_t>(ranger)];
    const std::string& target_eui = calibration.euis[static_cast<std::size_t>(target)];
    std::vector<float> samples;
    const auto from = calibration.samples.find(ranger_eui);
    if (from != calibration.samples.end()) {
        const auto to = from->second.find(target_eui);
        if (to != from->second.end()) samples = to->second;
    }
    if (calibration.retries <= 2) {
        ++calibration.retries;
        range_anchor_pairs(calibration, command, now);
        return;
    }
    if (samples.size() < 3) {
        state.calibration_stage = 5;
        return;
    }
    const float agreed = median_of(samples);
    calibration.distances[ranger_eui][target_eui] = agreed;
    calibration.distances[target_eui][ranger_eui] = agreed;
    ++calibration.pair_index;
    calibration.retries = 0;
    range_anchor_pairs(calibration, command, now);
}

void Host::solve_anchor_calibration(AnchorCalibration& calibration) {
    const std::size_t n = calibration.euis.size();
    if (n < 3) {
        state.calibration_stage = 5;
        return;
    }
    std::vector<float> origin(n);
    std::vector<std::vector<float>> pairs(n, std::vector<float>(n, 0.0f));
    for (std::size_t i = 0; i < n; ++i) {
        const auto row = calibration.distances.find(calibration.euis[i]);
        if (row == calibration.distances.end()) {
            state.calibration_stage = 5;
            return;
        }
        const auto to_origin = row->second.find(origin_key);
        if (to_origin == row->second.end()) {
            state.calibration_stage = 5;
            return;
        }
        origin[i] = to_origin->second;
        for (std::size_t k = 0; k < n; ++k) {
            if (k == i) continue;
            const auto other = row->second.find(calibration.euis[k]);
            if (other == row->second.end()) {
                state.calibration_stage = 5;
                return;
            }
            pairs[i][k] = other->second;
        }
    }
    std::vector<Vec3> fitted;
    if (!fit_anchor_layout(origin, pairs, fitted)) {
        state.calibration_stage = 5;
        return;
    }
    // A layout that is not finite would make the show's setup unreadable once saved.
    for (const Vec3& p : fitted)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            state.calibration_stage = 5;
            return;
        }
    for (std::size_t i = 0; i < n; ++i) {
        const auto anchor = state.anchors.find(calibration.euis[i]);
        if (anchor == state.anchors.end()) continue;
        anchor->second.x = fitted[i].x;
        anchor->second.y = fitted[i].y;
        anchor->second.z = fitted[i].z;
    }
    state.calibration_stage = 4;
    // Distances alone fix the origin and the height's sign, not the turn or the handedness.
    core_log().warn("UWB",
                    "Anchor calibration solved: distances fix the layout only up to a turn or a mirror about the "
                    "origin. Check stage left and upstage before keeping it.");
}

}  // namespace tindrel
