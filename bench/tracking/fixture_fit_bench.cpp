// The pan/tilt fit of a moving light against the 22.7 ms tracking tick:
//  1. one fit of 6, 20 and 50 calibration points (best and median of several runs);
//  2. six points in a long narrow valley, where the pattern search runs on past 40 passes (95);
//  3. the refit of 50 calibrated fixtures of 20 points each, as a show loads.
// Usage: bench_fixture_fit [runs, default 5]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "bench/tracking/moving_head.h"
#include "tracking/fixture_aiming.h"

namespace {

using clock_type = vh::bench::Clock;
using vh::bench::ms_since;
constexpr double tick_ms = 22.727;

// Points a head at `at` (16 bits) would give for trackers spread in front of it.
std::vector<tindrel::CalibrationPoint> points_for(const tindrel::Vec3& at, int count, std::mt19937& rng) {
    const tindrel::FixtureModel head = vh::bench::moving_head(at);
    std::uniform_real_distribution<float> x(-1.0f, 1.0f), y(500.0f, 6000.0f), z(0.0f, 1800.0f);
    std::vector<tindrel::CalibrationPoint> points;
    while (static_cast<int>(points.size()) < count) {
        const tindrel::Vec3 p{at.x + 4000.0f * x(rng), at.y + y(rng), z(rng)};
        std::int32_t pan = 0, tilt = 0;
        if (!tindrel::aim_model(head, p, 16, 16, pan, tilt)) continue;
        points.push_back({pan, tilt, p.x, p.y, p.z});
    }
    return points;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::mt19937 rng(11);
    std::printf("pan/tilt fit, against the %.1f ms tick (%d runs each):\n", tick_ms, runs);
    for (const int count : {6, 20, 50}) {
        const auto points = points_for({1000.0f, -2000.0f, 6000.0f}, count, rng);
        std::vector<double> times;
        float sink = 0.0f;
        for (int r = 0; r < runs; ++r) {
            const auto start = clock_type::now();
            sink += tindrel::fit_fixture_model(points, 16, 16).position.x;
            times.push_back(ms_since(start));
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("  %2d points: best %.2f ms, median %.2f ms = %.2f ticks%s (x %.0f)\n", count, times.front(),
                    median, median / tick_ms, median > tick_ms ? "  LONGER THAN A TICK" : "", sink / runs);
    }
    {
        // Six points of a 16-bit head at (3000, 4000, 5200) with one step of noise.
        const std::vector<tindrel::CalibrationPoint> valley = {
            {33176, 13847, 2622.833251953125f, -3311.747802734375f, 962.95263671875f},
            {31515, 14766, 1013.2130737304688f, -2648.2783203125f, 547.2671508789062f},
            {34920, 24767, 3247.6259765625f, 2773.77197265625f, 518.241943359375f},
            {32623, 13338, 2096.093017578125f, -2869.142333984375f, 1523.6168212890625f},
            {32183, 13134, 1298.171875f, -4643.43115234375f, 688.5118408203125f},
            {30184, 14538, -144.80169677734375f, -2016.8487548828125f, 808.111083984375f},
        };
        std::vector<double> times;
        float sink = 0.0f;
        for (int r = 0; r < runs; ++r) {
            const auto start = clock_type::now();
            sink += tindrel::fit_fixture_model(valley, 16, 16).position.x;
            times.push_back(ms_since(start));
        }
        std::sort(times.begin(), times.end());
        std::printf("   6 points in a narrow valley: best %.2f ms, median %.2f ms = %.2f ticks (x %.0f)\n", times.front(),
                    times[times.size() / 2], times[times.size() / 2] / tick_ms, sink / runs);
    }
    std::vector<std::vector<tindrel::CalibrationPoint>> show;
    for (int f = 0; f < 50; ++f)
        show.push_back(points_for({static_cast<float>(f % 10) * 1000.0f, -2000.0f, 6000.0f}, 20, rng));
    const auto start = clock_type::now();
    float sink = 0.0f;
    for (const auto& points : show) sink += tindrel::fit_fixture_model(points, 16, 16).position.z;
    const double load = ms_since(start);
    std::printf("  show load, 50 fixtures of 20 points: %.1f ms = %.1f ticks (z %.0f)\n", load, load / tick_ms,
                sink / 50.0f);
    return 0;
}
