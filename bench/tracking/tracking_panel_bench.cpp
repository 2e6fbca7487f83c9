// The Tracking panel's frame on the CPU, headless: draw_contents with 16 anchors, 32 trackers,
// 64 fixtures and 20 follow target rows (each row drawing a tracker picker, 40 trackers known),
// as a share of the 16.7 ms of a 60 Hz interface frame, beside the same frame with the pickers'
// cache refreshed at every call (the directory copied each time) and the empty panel.
#include "bench/bench_util.h"
#include "controller/show_controller.h"
#include "tracking/service/tracker_picker_section.h"
#include "tracking/service/tracking_panel.h"
#include "tracking/service/tracking_service.h"

#include "ui_fixture.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double frame_ms(vh::test::UiFixture& fx, vh::TrackingPanel& panel, int frames) {
    std::vector<double> times;
    for (int f = 0; f < frames + 2; ++f) {
        double ms = 0;
        fx.frame_in_window(
            [&] {
                const auto t0 = clock_type::now();
                panel.draw_contents();
                ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
            },
            ImVec2(1500, 3000));
        if (f >= 2) times.push_back(ms);
    }
    return vh::bench::median(times);
}

std::string library() {
    return R"({"fixtures": [{"name": "Spot", "modes": [{"name": "Std", "channel_span": 6, "functions": [
        {"attribute": "Pan", "channel": 1, "data_type": "16Bit"}, {"attribute": "Tilt", "channel": 3, "data_type": "16Bit"},
        {"attribute": "Dimmer", "channel": 5}]}]}]})";
}

}  // namespace

int main() {
    vh::test::UiFixture fx(1.0f, ImVec2(1600, 3000));
    vh::test::MainWindowRig rig;
    vh::ShowController& c = rig.controller();
    vh::TrackingService& service = rig.tracking();
    c.attach_tracking(&service);
    c.update();
    vh::TrackingPanel panel(c, service);
    const double empty = frame_ms(fx, panel, 31);

    std::string error;
    if (c.fixture_library().save_user(library(), error) < 0) {
        std::printf("library not written: %s\n", error.c_str());
        return 1;
    }
    c.edit_tindrel("bench", [](vh::TrackingService& s) {
        for (int i = 0; i < 16; ++i) s.set_anchor("A" + std::to_string(i), "Anchor " + std::to_string(i), i, 2.0f * i, 3);
        for (int i = 0; i < 32; ++i) s.set_tracker("T" + std::to_string(i), "Tracker " + std::to_string(i + 1), i + 1);
    }, "");
    for (int i = 0; i < 64; ++i) c.add_tindrel_fixture("Spot", "Std", "F" + std::to_string(i), 0, 0);
    c.edit_follow_targets("bench", [](std::vector<vh::FollowTargetRow>& rows) {
        for (int i = 0; i < 20; ++i) rows.push_back({40 + i, {vh::TrackerKind::psn, i, "10.0.0.5"}});
    });
    std::vector<vh::KnownTracker> tindrel, psn;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
    for (int i = 0; i < 20; ++i) {
        vh::KnownTracker t;
        t.ref = {vh::TrackerKind::tindrel, i + 1, {}};
        t.name = "Performer " + std::to_string(i);
        t.live = true;
        t.last_heard_ns = now;
        tindrel.push_back(t);
        t.ref = {vh::TrackerKind::psn, i, "10.0.0.5"};
        psn.push_back(t);
    }
    vh::TrackerDirectory::instance().replace(false, tindrel);
    vh::TrackerDirectory::instance().replace(true, psn);
    // The frame measured must hold what it says it does.
    const vh::TrackingService::Snapshot drawn = service.snapshot();
    const std::size_t rows = c.history.show().tindrel_follow_targets.size();
    if (drawn.anchors.size() != 16 || drawn.trackers.size() != 32 || drawn.fixtures.size() != 64 || rows != 20) {
        std::printf("set-up failed: %zu anchors, %zu trackers, %zu fixtures, %zu follow rows\n", drawn.anchors.size(),
                    drawn.trackers.size(), drawn.fixtures.size(), rows);
        c.attach_tracking(nullptr);
        return 1;
    }
    const double full = frame_ms(fx, panel, 31);
    if (!panel.follow_section.places.count("target 19") || !panel.places.count("tracker T31 id")) {
        std::printf("set-up failed: the 20th picker or the 32nd tracker row was not drawn\n");
        c.attach_tracking(nullptr);
        return 1;
    }

    // The peer: the cache refreshed at every call, as with no cache. A closed picker asks it twice
    // (its preview's name and heard flag) and a row with tracking off no more, so the frame is the
    // draw plus 40 forced copies.
    constexpr int calls = 2 * 20;
    std::vector<double> forced;
    for (int f = 0; f < 33; ++f) {
        double ms = 0;
        fx.frame_in_window(
            [&] {
                const auto t0 = clock_type::now();
                panel.draw_contents();
                for (int i = 0; i < calls; ++i) {
                    vh::tracker_picker_cache().copy.generation = 0;  // stale: copied again
                    vh::tracker_picker_cache().frame = -2;
                    vh::tracker_picker_cache();
                }
                ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
            },
            ImVec2(1500, 3000));
        if (f >= 2) forced.push_back(ms);
    }
    const double uncached = vh::bench::median(forced);
    std::printf("Tracking panel frame, headless, median of 31 (CPU side of the interface frame):\n");
    std::printf("  %-62s %8.3f ms\n", "empty show", empty);
    std::printf("  %-62s %8.3f ms  (%.1f%% of 16.7 ms, %.2fx empty)\n",
                "16 anchors, 32 trackers, 64 fixtures, 20 follow rows (cached)", full, full / 16.7 * 100, full / empty);
    std::printf("  %-62s %8.3f ms  (%.1f%% of 16.7 ms, %.2fx cached)\n",
                "the same, cache refreshed at each of its 40 calls", uncached, uncached / 16.7 * 100,
                uncached / full);
    c.attach_tracking(nullptr);
    return 0;
}
