// Holding and easing a fixture's follow: a tracker that stops being heard leaves the light
// where it was; heard again (or a new tracker chosen), the light eases onto it over 0.5 s.
#pragma once

#include <array>
#include <optional>

#include "tracking/service/layer_follow_steps.h"
#include "tracking/service/tracker_ref.h"

namespace vh {

// One fixture's follow state; a new hold has no position and is not easing.
struct FollowHold {
    TrackerRef ref;  // the tracker followed at the last step
    bool has_position = false;
    bool lost = false;
    std::array<double, 3> position{};  // stage metres: the output
    double ease_start = -1;            // seconds on the caller's clock; -1: not easing
    std::array<double, 3> ease_from{};
};

// One step at `now` (seconds): `position` is the tracker's stage position, none when it is not
// known. A tracker is heard when it is known, live and heard under 2 s ago.
FollowStepResult follow_hold_step(FollowHold& hold, const TrackerRef& target,
                                  const std::optional<std::array<double, 3>>& position, double seconds_since_heard,
                                  bool live, double now);

// A stage position (metres) in the tracking system's own frame (millimetres): turned by the
// heading, then scaled.
std::array<double, 3> tracker_point_mm(const std::array<double, 3>& stage_metres, double heading_degrees);

}  // namespace vh
