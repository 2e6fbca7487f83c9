#pragma once
// Tracker positions from anchor ranges: the multilateration and the mapping into the output
// axes the setup chooses.
#include <vector>

#include "tracking/records.h"

namespace tindrel {

// Damped least squares on the range residuals, optionally held toward a height (the prior,
// used when its weight is above 0). (0, 0, 0) when it cannot solve: fewer than 3 anchors, a
// system that stays singular, or a result far outside the anchors' bounding box.
Vec3 multilaterate(const std::vector<Vec3>& anchors, const std::vector<float>& distances, float prior_weight,
                   float prior_center_mm);

// The setup's axis swaps and inversions applied to a vector, in their fixed order.
Vec3 map_axes(Vec3 v, const AxisOrientation& axes);

// A filtered point as a tracker's position: its height offset added, then the axis mapping.
Vec3 output_position(Vec3 point, float z_offset_mm, const AxisOrientation& axes);

// True for a distance from the network that is a range: finite, above 0 and below 655350 mm
// (which means no range).
bool is_range(float distance_mm);

}  // namespace tindrel
