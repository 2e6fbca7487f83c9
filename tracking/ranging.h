#pragma once
// The ranging plan's helpers; the plan itself is the core's (Host::drive_ranging and
// Host::plan_schedule).
#include <string>
#include <vector>

namespace tindrel {

// The texts in ascending byte order, each followed by ";" (the key of a set of trackers).
std::string join_sorted(std::vector<std::string> texts);

}  // namespace tindrel
