// Tracker positions from the anchors' ranges. Stand-in: positions are not solved yet.
#include <atomic>

#include "tracking/core_log.h"
#include "tracking/host.h"

namespace tindrel {

void Host::solve_positions(SolverState& /*solver_state*/, const std::vector<UwbMessage>& messages, double /*now*/) {
    static std::atomic<bool> said{false};
    bool ranges = false;
    for (const UwbMessage& m : messages) ranges = ranges || !m.distances.empty();
    if (ranges && !said.exchange(true))
        core_log().warn("UWB", "Position solving is not built yet: tracker ranges are received but not solved.");
}

}  // namespace tindrel
