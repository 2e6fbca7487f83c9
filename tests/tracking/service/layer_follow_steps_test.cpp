/*
 * Feeds points and times to layer_follow_step_through_screen and checks the reported event, the
 * layer's place and the phase after each call. A script runs on one state from start to end, so
 * each row depends on those before it. The second test calls the step directly, because it varies
 * the age of the point and the live flag, which a script derives or fixes.
 */
#include "tracking/service/layer_follow_steps.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vh {
namespace layer_follow_steps_test {

// One step of a script: the point heard (none: not heard) and the engine time.
struct Step {
    double now;
    std::optional<FollowPoint> point;
    FollowStepResult result;
    double x, y;
    std::uint8_t phase;
};

void run_script(const std::vector<Step>& steps) {
    LayerFollowState state;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        // A missing point is passed with an age of 5 s, well past the limit for being heard.
        const FollowStepResult r = layer_follow_step_through_screen(state, s.point, s.point ? 0.0 : 5.0, true, s.now);
        EXPECT_EQ(r, s.result);
        EXPECT_NEAR(state.x, s.x, 1e-12);
        EXPECT_NEAR(state.y, s.y, 1e-12);
        EXPECT_EQ(state.phase, s.phase);
    }
}

}  // namespace layer_follow_steps_test

using layer_follow_steps_test::Step;

TEST(LayerFollowSteps, JumpsWhenFirstHeardHoldsWhenLostAndEasesBack) {
    const FollowStepResult none, first{true, false, false}, lost{false, true, false}, again{false, false, true};
    layer_follow_steps_test::run_script({
        {0.0, std::nullopt, none, 0, 0, follow_waiting},  // never heard: stays waiting at 0
        {0.1, std::nullopt, none, 0, 0, follow_waiting},
        {0.2, FollowPoint{0.4, -0.2}, first, 0.4, -0.2, follow_following},  // a jump, no ease
        {0.3, FollowPoint{0.3, -0.1}, none, 0.3, -0.1, follow_following},
        {0.4, std::nullopt, lost, 0.3, -0.1, follow_holding},  // holds where it was
        {0.5, std::nullopt, none, 0.3, -0.1, follow_holding},  // lost only once
        {1.0, FollowPoint{0.7, 0.3}, again, 0.3, -0.1, follow_following},  // eases from the held place
        {1.25, FollowPoint{0.7, 0.3}, none, 0.5, 0.1, follow_following},   // half the ease: s = 0.5
        {1.5, FollowPoint{0.9, 0.3}, none, 0.9, 0.3, follow_following},    // done easing
        {1.6, FollowPoint{0.8, 0.2}, none, 0.8, 0.2, follow_following},
    });
}

TEST(LayerFollowSteps, NotLiveOrHeardTooLongAgoCountsAsNotHeard) {
    // Either reason alone must lose the tracker, even though a point is still passed.
    for (auto [since, live] : {std::pair{2.0, true}, std::pair{0.1, false}}) {
        LayerFollowState state;
        layer_follow_step_through_screen(state, FollowPoint{0.1, 0.1}, 0.0, true, 0.0);
        const FollowStepResult r = layer_follow_step_through_screen(state, FollowPoint{0.9, 0.9}, since, live, 0.1);
        EXPECT_TRUE(r.lost_now);
        EXPECT_EQ(state.x, 0.1);
        EXPECT_EQ(state.seconds_since_heard, since);
    }
    // Just under 2 s still counts as heard, so the limit itself is the first age that does not.
    LayerFollowState state;
    EXPECT_EQ(layer_follow_step_through_screen(state, FollowPoint{0.1, 0.1}, 1.999, true, 0.0).first_heard, true);
}

}  // namespace vh
