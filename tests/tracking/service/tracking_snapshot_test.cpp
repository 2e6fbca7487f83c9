// The tracking snapshot as this build hands it out: the default value the stage view reads.
#include <gtest/gtest.h>

#include "tracking/service/tracking_service.h"

namespace vh {
namespace {

// No start_tracking call comes before the snapshot, so these values are what a freshly constructed
// service hands out, with no loop having run.
TEST(TrackingSnapshot, DefaultIsEmptyAndSweeping) {
    TrackingService service;
    const TrackingService::Snapshot s = service.snapshot();
    EXPECT_FALSE(s.running || s.psn_on || s.aiming || s.trace_running);
    EXPECT_TRUE(s.trace_sweeping) << "the one flag that starts true";
    EXPECT_EQ(s.frames, 0u);
    // The doubles and floats are compared exactly, since an untouched zero has no rounding to
    // allow for.
    EXPECT_EQ(s.worst_overrun, 0.0);
    EXPECT_EQ(s.fixture_count, 0u);
    EXPECT_EQ(s.heading_degrees, 0.0f);
    EXPECT_TRUE(s.status.empty() && s.core_version.empty());
    EXPECT_TRUE(s.anchors.empty() && s.trackers.empty() && s.heard_devices.empty() && s.fixtures.empty() &&
                s.driven_universes.empty());
    EXPECT_EQ(s.calibration.state, 0);
    EXPECT_TRUE(s.calibration.proposals.empty() && s.calibration.message.empty());
    // A const object with no initializer compiles only while FixtureRow initialises itself, so a
    // new plain field without a default stops the build here.
    const TrackingService::FixtureRow row;
    EXPECT_EQ(row.companion_universe, 1) << "a fixture without a companion channel shows 1 and 1";
    EXPECT_EQ(row.companion_address, 1);
    EXPECT_FALSE(row.follow_tracker.names_tracker());
}

}  // namespace
}  // namespace vh
