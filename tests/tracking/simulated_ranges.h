// Simulated anchors for tests that step the tracking core on their own clock: each report is
// what one anchor sends, its exact ranges to trackers standing at given places, read at a given
// time, queued for the next tick as the UWB receiver would.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "tracking/host.h"

namespace tindrel::test {

struct SimulatedAnchor {
    std::string eui;
    Vec3 at;  // mm
};

struct StandingTracker {
    std::string eui;
    Vec3 at;  // mm
};

// Four anchors 3 m up at the corners of a 6 m square.
inline std::vector<SimulatedAnchor> square_of_anchors() {
    return {{"0A01", {0, 0, 3000}}, {"0A02", {6000, 0, 3000}}, {"0A03", {0, 6000, 3000}}, {"0A04", {6000, 6000, 3000}}};
}

inline UwbMessage anchor_report(const SimulatedAnchor& anchor, const std::vector<StandingTracker>& trackers,
                                double now) {
    UwbMessage m;
    m.valid = true;
    m.eui = anchor.eui;
    m.type = m.kind = "anchor";
    for (const StandingTracker& t : trackers) {
        const float dx = t.at.x - anchor.at.x, dy = t.at.y - anchor.at.y, dz = t.at.z - anchor.at.z;
        m.distances.push_back({anchor.eui, "", t.eui, "tracker", std::sqrt(dx * dx + dy * dy + dz * dz), now});
    }
    return m;
}

inline void queue_reports(Host& host, const std::vector<SimulatedAnchor>& anchors,
                          const std::vector<StandingTracker>& trackers, double now) {
    for (const SimulatedAnchor& a : anchors) host.uwb_receiver.queue.push_back(anchor_report(a, trackers, now));
}

// The anchors and trackers in the core's setup, the trackers numbered 1, 2... in order.
inline void set_up(Host& host, const std::vector<SimulatedAnchor>& anchors, const std::vector<StandingTracker>& trackers) {
    for (const SimulatedAnchor& a : anchors) {
        Anchor& anchor = host.state.anchors[a.eui];
        anchor.eui = a.eui;
        anchor.x = a.at.x;
        anchor.y = a.at.y;
        anchor.z = a.at.z;
    }
    for (std::size_t i = 0; i < trackers.size(); ++i) {
        Tracker& t = host.state.trackers[trackers[i].eui];
        t.eui = trackers[i].eui;
        t.tracker_id = static_cast<std::int32_t>(i + 1);
    }
}

}  // namespace tindrel::test
