// The anchor calibration's protocol inside the tick. Stand-in: nothing is ranged or solved yet.
#include <atomic>

#include "tracking/core_log.h"
#include "tracking/host.h"

namespace tindrel {

namespace {

void say_once() {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        core_log().warn("UWB", "Anchor calibration is not built yet: its ranges and time-outs are skipped.");
}

}  // namespace

void Host::origin_step(AnchorCalibration& /*calibration*/, const CommandFn& /*command*/,
                       const UwbDistance& /*distance*/, double /*now*/) {
    say_once();
}

void Host::calibration_step(AnchorCalibration& /*calibration*/, const CommandFn& /*command*/, double /*now*/) {
    say_once();
}

}  // namespace tindrel
