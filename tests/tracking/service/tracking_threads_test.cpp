// The loop, an editing thread and a PosiStageNet publisher meeting on the service for a while:
// run under ThreadSanitizer (build/tsan) for 10 s, 2 s in the ordinary test run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "net_test_util.h"
#include "tracking/service/tracker_directory.h"
#include "tracking/service/tracking_service.h"

namespace vh {

TEST(TrackingServiceThreads, LoopEditsAndPublisherMeetWithoutARace) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    const char* env = std::getenv("VH_TRACKING_STRESS_SECONDS");
    // atof gives 0 for text that is no number. The edit loop then makes no pass and the snapshot
    // count at the end fails.
    const double seconds = env ? std::atof(env) : 2.0;

    TrackingService service;
    service.set_show_fixtures(R"({"fixtures": [{"name": "Head", "modes": [{"name": "M", "channel_span": 4,
        "functions": [{"attribute": "Pan", "channel": 1, "data_type": "16Bit"},
                      {"attribute": "Tilt", "channel": 3, "data_type": "16Bit"}]}]}]})");
    // The follow target and the publisher share this one ref, so what the thread publishes is the
    // tracker that is being followed.
    const TrackerRef psn{TrackerKind::psn, 1, "10.0.0.2"};
    service.set_follow_targets({{1, psn}});
    ASSERT_TRUE(service.start_tracking()) << service.snapshot().status;

    // The publisher starts after the last fatal assertion. An ASSERT that returned while the
    // thread was still joinable would destroy it and end the process.
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        int n = 0;
        while (!stop.load()) {
            KnownTracker t;
            t.ref = psn;
            // x climbs from 0 to 0.999 in steps of 0.001 and wraps after 1000 passes, so
            // successive publishes carry different positions.
            t.position = {0.001 * (n++ % 1000), 1.0, 1.0};
            t.last_heard_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
            t.live = true;
            TrackerDirectory::instance().publish(true, {t});
            // A new copy on each pass means this reader carries nothing over from its previous
            // read.
            KnownTrackers copy;
            TrackerDirectory::instance().copy_if_changed(copy);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    std::uint64_t snapshots = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        const std::int32_t index = service.add_fixture("Head", "M", "H" + std::to_string(i), 0, 0, "");
        service.set_companion_tracker(index, 1);
        service.set_calibration_mode(index, i % 2 == 0);
        service.set_parameter(index, "Pan", 0.25f);
        // Five anchor ids and three tracker ids are reused, so later passes hit existing names: i
        // = 7 sets A2, and T1 with number 2.
        service.set_anchor("A" + std::to_string(i % 5), "Anchor", 1.0f, 2.0f, 3.0f);
        service.set_tracker("T" + std::to_string(i % 3), "Tracker", i % 3 + 1);
        service.set_heading_degrees(static_cast<float>(i % 360));
        service.set_aiming(i % 3 == 0);
        // The switches run on periods of 2, 3, 4 and 7 passes, so their combination repeats only
        // after 84.
        service.set_axis_trace(i % 4 == 0, true, {index});
        std::string message;
        // Neither the result nor the message is checked; the call is here to meet the loop and the
        // publisher.
        service.take_calibration_point(index, message);
        // At i = 0 no earlier pass has added a fixture, so this asks to remove an index the loop
        // was never given.
        if (i % 7 == 0) service.remove_fixture(index - 3);
        (void)service.setup_json();
        const TrackingService::Snapshot s = service.snapshot();
        snapshots += s.frames > 0 ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The flag must be set before the join, or the publisher never leaves its loop.
    stop.store(true);
    publisher.join();
    service.stop_tracking();
    // The directory is one instance shared by the process. It is emptied after the join, when the
    // publisher can no longer refill it, so later tests do not find this tracker.
    TrackerDirectory::instance().replace(true, {});
    EXPECT_GT(snapshots, 0u) << "the loop published while the edits ran";
    EXPECT_GT(service.snapshot().frames, 0u);
}

}  // namespace vh
