#pragma once
// The layout of the anchors fitted to measured distances (origin to each anchor, and between
// anchors): classical scaling refined by stress majorisation.
#include <cstddef>
#include <vector>

#include "tracking/records.h"

namespace tindrel {

// `origin[i]` is anchor i's distance to the stage origin, `pairs[i][k]` the distance between
// anchors i and k. Fills one point per anchor with the origin at (0, 0, 0) and the anchors
// mostly above it; false only for fewer than 3 anchors. The fit is the true layout up to a
// turn or a mirror about the origin.
bool fit_anchor_layout(const std::vector<float>& origin, const std::vector<std::vector<float>>& pairs,
                       std::vector<Vec3>& out);

// Sum over point pairs of (distance between the points - target distance)^2.
double layout_stress(std::size_t count, const std::vector<std::vector<double>>& target,
                     const std::vector<std::array<double, 3>>& points);

}  // namespace tindrel
