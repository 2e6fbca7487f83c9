/*
 * Moves a layer's follow state on by one step and reports when the tracker is first heard, lost or
 * heard again. The caller keeps the state between steps and gives the time in seconds. Following
 * through a screen uses the same step.
 */
#include "tracking/service/layer_follow_steps.h"

#include <algorithm>

#include "tracking/service/tracker_directory.h"

namespace vh {

FollowStepResult layer_follow_step_point(LayerFollowState& state, std::optional<FollowPoint> point,
                                         double seconds_since_heard, bool live, double now) {
    FollowStepResult result;
    state.seconds_since_heard = seconds_since_heard;
    // Written as a negated "less than" so that a NaN age also counts as not heard. x and y are
    // left alone, so the picture holds, even halfway through an ease.
    if (!point || !live || !(seconds_since_heard < tracker_heard_seconds)) {
        if (state.has_position && state.phase != follow_holding) result.lost_now = true;
        state.ease_start = -1;
        state.phase = state.has_position ? follow_holding : follow_waiting;
        return result;
    }
    if (!state.has_position) {
        state.has_position = true;
        result.first_heard = true;
    } else if (state.phase == follow_holding) {
        result.heard_again = true;
        state.ease_from_x = state.x;
        state.ease_from_y = state.y;
        state.ease_start = now;
    }
    state.phase = follow_following;
    if (state.ease_start >= 0) {
        const double t = std::clamp((now - state.ease_start) / follow_ease_seconds, 0.0, 1.0);
        if (t < 1) {
            // Starts and ends slowly: a quarter of the way in time, t = 0.25, gives s = 0.15625.
            const double s = (3 - 2 * t) * t * t;
            state.x = state.ease_from_x + (point->x - state.ease_from_x) * s;
            state.y = state.ease_from_y + (point->y - state.ease_from_y) * s;
            return result;
        }
        state.ease_start = -1;
    }
    state.x = point->x;
    state.y = point->y;
    return result;
}

FollowStepResult layer_follow_step_through_screen(LayerFollowState& state, std::optional<FollowPoint> point,
                                                  double seconds_since_heard, bool live, double now) {
    return layer_follow_step_point(state, point, seconds_since_heard, live, now);
}

}  // namespace vh
