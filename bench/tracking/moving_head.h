// The tracking benchmarks' moving head: 16-bit pan over 540 degrees and tilt over 270, its pan
// centred and its tilt 2,000 steps from straight ahead, hung at `at` (millimetres).
#pragma once

#include "tracking/fixture_aiming.h"

namespace vh::bench {

inline tindrel::FixtureModel moving_head(const tindrel::Vec3& at) {
    tindrel::FixtureModel head;
    head.position = at;
    head.pan_scale = 65535.0f / 9.424778f;
    head.tilt_scale = 65535.0f / 4.712389f;
    head.pan_offset = 32767;
    head.tilt_offset = 2000;
    head.calibrated = true;
    return head;
}

}  // namespace vh::bench
