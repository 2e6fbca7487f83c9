// The tracking loop's ticks while a show with 24 calibrated fixtures opens: the show controller
// hands the service the show's setup (load_setup) on the interface thread while the 44 Hz loop
// runs, and each fixture's pan and tilt is fitted again from its points.
//  1. The longest gap between two ticks' ends: at rest, and over the opens (goal: no gap over
//     two periods, 45.5 ms).
//  2. The peer, timed in the same run on the same thread: the 24 fits alone, which is how long a
//     tick would wait if they ran under the service's lock (a gap of the period plus that).
// The loop runs in a network namespace of its own (UDP 7778 there). Usage:
// bench_tracking_open [opens, default 20]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_net.h"
#include "bench/bench_util.h"
#include "bench/tracking/moving_head.h"
#include "tracking/fixture_aiming.h"
#include "tracking/service/tracking_service.h"

namespace {

constexpr std::int64_t period_ns = vh::TrackingService::period_ns;
constexpr int kFixtures = 24;
constexpr int kPoints = 14;

std::int64_t mono_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Each fixture's points: a known head aimed at places on the floor, read with a little noise,
// as a calibration by hand gives them.
std::vector<std::vector<tindrel::CalibrationPoint>> calibrations() {
    std::mt19937 random(84);
    std::normal_distribution<float> noise(0.0f, 60.0f);
    std::vector<std::vector<tindrel::CalibrationPoint>> all;
    for (int i = 0; i < kFixtures; ++i) {
        const tindrel::FixtureModel head = vh::bench::moving_head(
            {static_cast<float>((i % 6) * 1800 - 4500), static_cast<float>((i / 6) * 1500 - 2000), 7000.0f});
        std::vector<tindrel::CalibrationPoint> points;
        for (int k = 0; k < kPoints; ++k) {
            const tindrel::Vec3 p{head.position.x + static_cast<float>((k % 5) * 1100 - 2200),
                                  head.position.y + 1200.0f + static_cast<float>((k / 5) * 1700),
                                  static_cast<float>((k % 3) * 400)};
            std::int32_t pan = 0, tilt = 0;
            tindrel::aim_model(head, p, 16, 16, pan, tilt);
            points.push_back({pan, tilt, p.x + noise(random), p.y + noise(random), p.z + noise(random)});
        }
        all.push_back(std::move(points));
    }
    return all;
}

std::string show_setup(const std::vector<std::vector<tindrel::CalibrationPoint>>& all) {
    nlohmann::json fixtures = nlohmann::json::array();
    for (int i = 0; i < kFixtures; ++i) {
        nlohmann::json points = nlohmann::json::array();
        for (const tindrel::CalibrationPoint& p : all[static_cast<std::size_t>(i)])
            points.push_back({{"pan_dmx", p.pan_dmx}, {"tilt_dmx", p.tilt_dmx}, {"uwb_x", p.uwb_x},
                              {"uwb_y", p.uwb_y}, {"uwb_z", p.uwb_z}});
        fixtures.push_back({{"index", i + 1},
                            {"fixture_name", "Head " + std::to_string(i + 1)},
                            {"fixture_type", "Head"},
                            {"mode_name", "Ext"},
                            {"universe", 1 + i / 16},
                            {"start_address", 1 + (i % 16) * 6},
                            {"footprint", 6},
                            {"companion_universe", 9},
                            {"companion_address", i + 1},
                            {"bit_depths", {{"Pan", 16}, {"Tilt", 16}}},
                            {"calibration_points", points}});
    }
    nlohmann::json trackers = nlohmann::json::array();
    for (int i = 1; i <= 8; ++i)
        trackers.push_back({{"eui", "T" + std::to_string(i)}, {"name", "Tracker " + std::to_string(i)},
                            {"tracker_id", i}});
    return nlohmann::json{{"fixtures", fixtures}, {"trackers", trackers}}.dump();
}

// The ends of the loop's ticks, written by the loop thread through its clock.
struct TickLog {
    std::vector<std::int64_t> ends = std::vector<std::int64_t>(1 << 16);
    std::atomic<std::size_t> count{0};
    void add(std::int64_t t) {
        const std::size_t n = count.load(std::memory_order_relaxed);
        if (n < ends.size()) ends[n] = t;
        count.store(n + 1, std::memory_order_release);
    }
};

// The longest gap between two tick ends that overlaps [from, to].
double longest_gap_ms(const TickLog& log, std::size_t n, std::int64_t from, std::int64_t to) {
    std::int64_t worst = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (log.ends[i] >= from && log.ends[i - 1] <= to) worst = std::max(worst, log.ends[i] - log.ends[i - 1]);
    return static_cast<double>(worst) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int opens = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    if (!vh::bench::private_network()) {
        std::fprintf(stderr, "bench_tracking_open: no network namespace of its own (run as root or with user namespaces)\n");
        return 1;
    }
    const auto points = calibrations();
    const std::string setup = show_setup(points);

    TickLog log;
    vh::TrackingService service;
    vh::TrackingService::LoopClock clock;
    clock.now_ns = mono_ns;
    clock.sleep_until_ns = [&log](std::int64_t deadline) {
        log.add(mono_ns());
        timespec at{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    };
    service.set_loop_clock(clock);
    service.set_show_fixtures(R"({"fixtures": [{"name": "Head", "modes": [{"name": "Ext", "channel_span": 6,
        "functions": [{"attribute": "Dimmer", "channel": 1, "data_type": "8Bit"},
                      {"attribute": "Pan", "channel": 2, "data_type": "16Bit"},
                      {"attribute": "Tilt", "channel": 4, "data_type": "16Bit"}]}]}]})");
    if (!service.start_tracking()) {
        std::fprintf(stderr, "bench_tracking_open: tracking did not start: %s\n", service.snapshot().status.c_str());
        return 1;
    }

    // 1. At rest, then the opens, each with a rest after it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::int64_t rest_end = mono_ns();
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;
    std::vector<double> open_ms;
    for (int k = 0; k < opens; ++k) {
        std::string error;
        const std::int64_t t0 = mono_ns();
        if (!service.load_setup(setup, error)) {
            std::fprintf(stderr, "bench_tracking_open: %s\n", error.c_str());
            return 1;
        }
        const std::int64_t t1 = mono_ns();
        windows.push_back({t0, t1});
        open_ms.push_back(static_cast<double>(t1 - t0) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    service.stop_tracking();
    const std::size_t n = std::min(log.count.load(std::memory_order_acquire), log.ends.size());
    // At rest: the gaps that end before the first open begins.
    double rest_gap = 0;
    for (std::size_t i = 1; i < n && log.ends[i] <= rest_end; ++i)
        rest_gap = std::max(rest_gap, static_cast<double>(log.ends[i] - log.ends[i - 1]) / 1e6);
    double open_gap = 0;
    for (const auto& [t0, t1] : windows) open_gap = std::max(open_gap, longest_gap_ms(log, n, t0, t1 + period_ns));
    const vh::TrackingService::Snapshot s = service.snapshot();
    int calibrated = 0;
    for (const auto& row : s.fixtures) calibrated += row.calibrated ? 1 : 0;

    // 2. The peer: the 24 fits alone, on this thread.
    std::vector<double> fits_ms;
    double sink = 0;
    for (int k = 0; k < opens; ++k) {
        const auto t0 = vh::bench::Clock::now();
        for (const auto& p : points) sink += tindrel::fit_fixture_model(p, 16, 16).position.z;
        fits_ms.push_back(vh::bench::ms_since(t0));
    }

    const double period_ms = static_cast<double>(period_ns) / 1e6;
    const double fits = vh::bench::median(fits_ms);
    std::printf("tracking loop while a show of %d calibrated fixtures (%d points each, %d calibrated after) opens %d times:\n",
                kFixtures, kPoints, calibrated, opens);
    std::printf("  an open (load_setup on this thread): median %.1f ms, longest %.1f ms\n", vh::bench::median(open_ms),
                *std::max_element(open_ms.begin(), open_ms.end()));
    std::printf("  longest gap between ticks: at rest %.1f ms, over the opens %.1f ms = %.2f periods "
                "(goal at most 2: %s)\n",
                rest_gap, open_gap, open_gap / period_ms, open_gap <= 2 * period_ms ? "met" : "NOT met");
    std::printf("  peer, the %d fits alone: median %.1f ms; under the service's lock a tick would wait that long, "
                "a gap of about %.1f ms = %.2f periods (%.1fx the gap measured)\n",
                kFixtures, fits, period_ms + fits, (period_ms + fits) / period_ms, (period_ms + fits) / open_gap);
    if (sink == 12345.0) std::printf(" ");
    return 0;
}
