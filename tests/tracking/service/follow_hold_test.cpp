#include "tracking/service/follow_hold.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vh {
namespace follow_hold_test {

using P = std::array<double, 3>;

// One step of a fixture's follow: the target, the tracker's place (none: not known), whether it
// is heard, the time, and what the step must report and leave.
struct Step {
    double now;
    TrackerRef target;
    std::optional<P> place;
    double since;
    FollowStepResult result;
    P position;
    bool lost;
};

}  // namespace follow_hold_test

TEST(FollowHold, FixtureStepsHoldWhenLostAndEaseBackOrOntoANewTarget) {
    using follow_hold_test::Step;
    const TrackerRef a{TrackerKind::tindrel, 3, {}}, b{TrackerKind::psn, 3, "10.0.0.5"};
    const FollowStepResult none, first{true, false, false}, lost{false, true, false}, again{false, false, true};
    const std::vector<Step> steps = {
        {0.0, a, follow_hold_test::P{1, 2, 0}, 0.1, first, {1, 2, 0}, false},
        {0.1, a, follow_hold_test::P{1, 3, 0}, 0.1, none, {1, 3, 0}, false},
        {0.2, a, follow_hold_test::P{9, 9, 9}, 2.0, lost, {1, 3, 0}, true},   // 2 s is not heard: held
        {0.3, a, std::nullopt, 1e9, none, {1, 3, 0}, true},                   // lost only once
        {1.0, a, follow_hold_test::P{3, 3, 2}, 0.0, again, {1, 3, 0}, false}, // eases from where it held
        {1.25, a, follow_hold_test::P{3, 3, 2}, 0.0, none, {2, 3, 1}, false}, // half the ease: s = 0.5
        {1.5, a, follow_hold_test::P{4, 3, 2}, 0.0, none, {4, 3, 2}, false},  // done
        // A new target heard at once eases from the old performer.
        {2.0, b, follow_hold_test::P{0, 3, 2}, 0.0, again, {4, 3, 2}, false},
        {2.25, b, follow_hold_test::P{0, 3, 2}, 0.0, none, {2, 3, 2}, false},
        // A new target not heard holds without a second "lost".
        {3.0, a, std::nullopt, 1e9, none, {2, 3, 2}, true},
    };
    FollowHold hold;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        const FollowStepResult r = follow_hold_step(hold, s.target, s.place, s.since, true, s.now);
        EXPECT_EQ(r, s.result);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(hold.position[i], s.position[i], 1e-12);
        EXPECT_EQ(hold.lost, s.lost);
        EXPECT_EQ(hold.ref, s.target);
    }

    FollowHold never;
    for (double t : {0.0, 1.0, 5.0}) {
        EXPECT_EQ(follow_hold_step(never, a, std::nullopt, 1e9, false, t), none);
        EXPECT_EQ(follow_hold_step(never, a, follow_hold_test::P{1, 1, 1}, 0.0, false, t), none) << "not live";
    }
    EXPECT_FALSE(never.has_position);
    EXPECT_EQ(never.position, (follow_hold_test::P{0, 0, 0}));

    const follow_hold_test::P at90 = tracker_point_mm({1, 0, 2}, 90.0);
    EXPECT_NEAR(at90[0], 0.0, 1e-9);
    EXPECT_NEAR(at90[1], 1000.0, 1e-9);
    EXPECT_NEAR(at90[2], 2000.0, 1e-9);
    EXPECT_EQ(tracker_point_mm({1.5, -2, 0.25}, 0.0), (follow_hold_test::P{1500, -2000, 250}));
}

}  // namespace vh
