// The tracking service's tick against its 22.727 ms period: 64 calibrated fixtures (half in the
// sweeping X-axis trace, half in calibration mode), 32 trackers, 16 anchors, 32 follow rows and
// aiming on with a switched-off sACN output.
//  1. Tick work: one tick's time, median and p99, as a share of the period (goal under 1 ms).
//  2. Lateness: a clock_nanosleep loop on an absolute 22.727 ms deadline doing that work each
//     period, beside the same loop doing nothing (the timer's own lateness).
// Usage: bench_tracking_tick [ticks, default 2000]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_util.h"
#include "io/dmx_out_service.h"
#include "bench/tracking/moving_head.h"
#include "tracking/fixture_aiming.h"
#include "tracking/service/tracking_service.h"

namespace {

// Builds one heavily loaded TrackingService and times its run_one_tick() in two ways. setup()
// makes the JSON that main loads, and main then switches on the modes, follow rows and aiming
// before it takes any sample. The first loop runs ticks back to back to get their bare cost.
// lateness() then paces the same service, in the state those ticks left, against real deadlines. A
// failed load ends with exit code 1, while a missed goal changes just the printed verdict.
constexpr std::int64_t period_ns = vh::TrackingService::period_ns;

// Reads the same clock that lateness() sleeps on, so a deadline and a wake-up time can be
// subtracted. The seconds are widened to 64 bits before the multiplication.
std::int64_t mono_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Lateness of each wake-up of an absolute-deadline loop, in ms, doing `work` each period.
template <class Work>
std::vector<double> lateness(int ticks, Work&& work) {
    std::vector<double> late;
    std::int64_t deadline = mono_ns();
    for (int i = 0; i < ticks; ++i) {
        // Steps from the previous deadline, not from the wake-up, so one late wake-up does not
        // shift the later ones. If work() overruns the period, the deadline has already passed,
        // the sleep returns at once and the overrun counts as lateness.
        deadline += period_ns;
        work();
        // tv_nsec must stay below one second, hence the split: a deadline of 5,022,727,000 ns
        // becomes 5 s and 22,727,000 ns.
        timespec at{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        late.push_back(static_cast<double>(mono_ns() - deadline) / 1e6);
    }
    return late;
}

nlohmann::json setup() {
    nlohmann::json fixtures = nlohmann::json::array();
    for (int i = 1; i <= 64; ++i) {
        // Integer division lays the heads on a grid: i = 1 stands at x -4500, y -3000, and i = 64
        // at x -6000, y 1800.
        const tindrel::FixtureModel head = vh::bench::moving_head(
            {static_cast<float>((i % 8) * 1500 - 6000), static_cast<float>((i / 8) * 600 - 3000), 6500.0f});
        nlohmann::json points = nlohmann::json::array();
        for (int k = 0; k < 8; ++k) {
            // Eight points per head, four across (x offsets -2250 to 2250) by two deep (y offsets
            // 1500 and 4000). Height rises by 150 with each point, so they do not share one plane.
            const tindrel::Vec3 p{head.position.x + static_cast<float>((k % 4) * 1500 - 2250),
                                  head.position.y + 1500.0f + static_cast<float>((k / 4) * 2500),
                                  static_cast<float>(k * 150)};
            std::int32_t pan = 0, tilt = 0;
            // Pan and tilt come from the head's own model, so each calibration point agrees with
            // the position it is stored beside.
            tindrel::aim_model(head, p, 16, 16, pan, tilt);
            points.push_back({{"pan_dmx", pan}, {"tilt_dmx", tilt}, {"uwb_x", p.x}, {"uwb_y", p.y}, {"uwb_z", p.z}});
        }
        // Sixteen heads of 6 channels fill addresses 1 to 96 of a universe: i = 16 gets universe
        // 1, address 91, and i = 17 gets universe 2, address 1. Type and mode names must match the
        // library given to set_show_fixtures().
        fixtures.push_back({{"index", i},
                            {"fixture_name", "Head " + std::to_string(i)},
                            {"fixture_type", "Head"},
                            {"mode_name", "Ext"},
                            {"universe", 1 + (i - 1) / 16},
                            {"start_address", 1 + ((i - 1) % 16) * 6},
                            {"footprint", 6},
                            {"companion_universe", 9},
                            {"companion_address", i},
                            {"bit_depths", {{"Pan", 16}, {"Tilt", 16}}},
                            {"calibration_points", points}});
    }
    nlohmann::json anchors = nlohmann::json::array(), trackers = nlohmann::json::array();
    for (int i = 0; i < 16; ++i)
        anchors.push_back({{"eui", "A" + std::to_string(i)}, {"name", "Anchor " + std::to_string(i)},
                           {"x", i * 700}, {"y", (i % 4) * 2000}, {"z", 3000}});
    for (int i = 1; i <= 32; ++i)
        trackers.push_back({{"eui", "T" + std::to_string(i)}, {"name", "Tracker " + std::to_string(i)},
                            {"tracker_id", i}});
    return {{"fixtures", fixtures}, {"anchors", anchors}, {"trackers", trackers}};
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 50 ticks.
    const int ticks = argc > 1 ? std::max(50, std::atoi(argv[1])) : 2000;
    // Declared before the service, which is given its address, so it is destroyed after it.
    vh::DmxOutService out(vh::SacnCid{});  // switched off: levels are taken, nothing is sent
    vh::TrackingService service;
    service.set_dmx_out(&out);
    service.set_show_fixtures(R"({"fixtures": [{"name": "Head", "modes": [{"name": "Ext", "channel_span": 6,
        "functions": [{"attribute": "Dimmer", "channel": 1, "data_type": "8Bit"},
                      {"attribute": "Pan", "channel": 2, "data_type": "16Bit"},
                      {"attribute": "Tilt", "channel": 4, "data_type": "16Bit"}]}]}]})");
    std::string error;
    // The span timed covers building and dumping the JSON as well as load_setup().
    const auto load_start = vh::bench::Clock::now();
    if (!service.load_setup(setup().dump(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double load_ms = vh::bench::ms_since(load_start);
    std::vector<std::int32_t> traced;
    for (int i = 1; i <= 64; ++i) {
        // Odd indexes are traced and even ones calibrated, 32 of each.
        if (i % 2) traced.push_back(i);
        else service.set_calibration_mode(i, true);
    }
    service.set_axis_trace(true, true, traced);
    std::vector<vh::FollowTargetRow> rows;
    for (int v = 1; v <= 32; ++v) rows.push_back({v, {vh::TrackerKind::psn, v, "10.0.0.7"}});
    service.set_follow_targets(rows);
    service.set_aiming(true);

    std::vector<double> work;
    for (int i = 0; i < ticks; ++i) {
        const auto t0 = vh::bench::Clock::now();
        service.run_one_tick();
        work.push_back(vh::bench::ms_since(t0));
    }
    const vh::TrackingService::Snapshot s = service.snapshot();
    const double p50 = vh::bench::share_of(work, 0.5), p99 = vh::bench::share_of(work, 0.99);
    std::printf("tracking tick, 64 fixtures (%zu driven universes), 32 trackers, 16 anchors, aiming on:\n",
                s.driven_universes.size());
    std::printf("  show loaded with its 64 fits in %.0f ms (outside the lock)\n", load_ms);
    std::printf("  tick work: median %.3f ms, p99 %.3f ms = %.1f%% of the %.3f ms period (goal under 1 ms: %s)\n", p50,
                p99, 100.0 * p99 / (period_ns / 1e6), period_ns / 1e6, p99 < 1.0 ? "met" : "NOT met");

    // The cap bounds the run time, since these loops wait in real time: 500 periods take about
    // 11.4 s, and there are two loops.
    const int wakes = std::min(ticks, 500);
    const std::vector<double> bare = lateness(wakes, [] {});
    const std::vector<double> loop = lateness(wakes, [&] { service.run_one_tick(); });
    // The floor of 1e-6 ms keeps the ratio from dividing by zero.
    std::printf("  lateness over %d periods: bare clock_nanosleep p99 %.3f ms, with the tick's work p99 %.3f ms "
                "(x %.2f)\n",
                wakes, vh::bench::share_of(bare, 0.99), vh::bench::share_of(loop, 0.99),
                vh::bench::share_of(loop, 0.99) / std::max(1e-6, vh::bench::share_of(bare, 0.99)));
    return 0;
}
