#pragma once
// The configuration fingerprint: 16 lower-case hex digits naming what a push sends one device.
// Kept with push results and in a project device's `pushed`, so its texts must never change.
#include <string>

#include "devices/project/tavik_config.h"

namespace vh::lu {

std::string config_fingerprint(const TavikConfig& config);

}  // namespace vh::lu
