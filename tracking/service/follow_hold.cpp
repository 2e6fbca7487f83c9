/*
 * Advances a followed position step by step, holding it while the tracker is unheard and easing
 * from the held point afterwards. The state lies in the caller's FollowHold, which must be passed
 * back at each step with times from one clock. A change of target counts as a loss, so both cases
 * share one easing path; the first position ever heard is taken at once.
 */
#include "tracking/service/follow_hold.h"

#include <algorithm>

#include "stage/turn_point.h"
#include "tracking/service/tracker_directory.h"

namespace vh {

FollowStepResult follow_hold_step(FollowHold& hold, const TrackerRef& target,
                                  const std::optional<std::array<double, 3>>& position, double seconds_since_heard,
                                  bool live, double now) {
    FollowStepResult result;
    if (!(target == hold.ref)) {
        // A new target eases from the old performer once it is heard.
        hold.ref = target;
        hold.ease_start = -1;
        if (hold.has_position) hold.lost = true;
    }
    const bool heard = position.has_value() && live && seconds_since_heard < tracker_heard_seconds;
    if (!heard) {
        // Reported only on the step that loses the tracker; a switch to an unheard target has
        // already set lost.
        if (hold.has_position && !hold.lost) result.lost_now = true;
        // An interrupted ease stops where it got to, and the next one starts there.
        hold.ease_start = -1;
        if (hold.has_position) hold.lost = true;
        return result;
    }
    const std::array<double, 3>& to = *position;
    if (!hold.has_position) {
        hold.has_position = true;
        result.first_heard = true;
        hold.position = to;
    } else if (hold.lost) {
        result.heard_again = true;
        hold.ease_from = hold.position;
        hold.ease_start = now;
    }
    hold.lost = false;
    if (hold.ease_start >= 0) {
        const double t = std::clamp((now - hold.ease_start) * 2.0, 0.0, 1.0);
        if (t >= 1.0) {
            hold.ease_start = -1;
            hold.position = to;
        } else {
            // Smooth start and end: 0.125 s in, t is 0.25 and s is 0.15625. The blend aims at the
            // current position, so a moving tracker is met without a jump.
            const double s = (3.0 - 2.0 * t) * t * t;
            for (int i = 0; i < 3; ++i) hold.position[i] = hold.ease_from[i] + (to[i] - hold.ease_from[i]) * s;
        }
        return result;
    }
    hold.position = to;
    return result;
}

std::array<double, 3> tracker_point_mm(const std::array<double, 3>& stage_metres, double heading_degrees) {
    const std::array<double, 3> p = turn_point(stage_metres[0], stage_metres[1], stage_metres[2], heading_degrees);
    return {p[0] * 1000.0, p[1] * 1000.0, p[2] * 1000.0};
}

}  // namespace vh
