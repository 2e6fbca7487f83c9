// Ranges as any anchor on the network may report them, through the core's tick: each input is
// a run of (time step, anchor, tracker, 4 bytes of float distance) records, solved, filtered,
// coasted and sent as PosiStageNet packets; part of the run goes to an anchor calibration.
// Positions and a fitted layout must stay finite: they go into packets and into the show.
#include "fuzz/fuzz_target.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tracking/host.h"
#include "tracking/psn_sender.h"

namespace vh_fuzz_uwb_ranges {

namespace {

bool finite(const tindrel::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

VH_FUZZ_TARGET(uwb_ranges)(const uint8_t* data, size_t size) {
    tindrel::Host host;
    const float layout[5][3] = {{0, 0, 3000}, {4000, 0, 3000}, {0, 4000, 3000}, {4000, 4000, 3200}, {2000, 2000, 0}};
    for (int i = 0; i < 5; ++i) {
        tindrel::Anchor& a = host.state.anchors["A" + std::to_string(i)];
        a.eui = "A" + std::to_string(i);
        a.x = layout[i][0];
        a.y = layout[i][1];
        a.z = layout[i][2];
        a.ranging_slots = {i, i};
    }
    for (int k = 0; k < 3; ++k) host.state.trackers["T" + std::to_string(k)].eui = "T" + std::to_string(k);
    host.state.z_prior.weight = size > 0 ? static_cast<float>(data[0] % 5) : 0.0f;
    const bool calibrate = size > 1 && (data[1] & 1);
    tindrel::CommandFn quiet = [](const std::string&, const std::string&) { return true; };
    if (calibrate) host.start_anchor_calibration(host.anchor_calibration, quiet, 0.0);

    double now = 1.0;
    size_t at = 2;
    while (at + 7 <= size) {
        now += data[at] * 0.005;
        tindrel::UwbMessage m;
        m.valid = true;
        m.eui = "A" + std::to_string(data[at + 1] % 6);  // A5 is no anchor of the setup
        m.kind = "anchor";
        const std::string target = (data[at + 2] & 0x80) ? "A" + std::to_string(data[at + 2] % 5)
                                                          : "T" + std::to_string(data[at + 2] % 4);
        float mm;
        std::memcpy(&mm, data + at + 3, sizeof mm);
        m.distances.push_back({m.eui, "10.0.0.1", target, "tracker", mm, now});
        host.uwb_receiver.queue.push_back(std::move(m));
        at += 7;
        if (data[at - 7] & 1) host.tick_at(now);
    }
    host.tick_at(now + 0.5);
    for (const auto& [eui, t] : host.state.trackers)
        if (!finite(t.position)) std::abort();
    for (const auto& [eui, f] : host.solver.filters)
        if (!finite(f.position) || !finite(f.velocity)) std::abort();
    for (const auto& [eui, a] : host.state.anchors)
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z)) std::abort();
    return 0;
}

}  // namespace vh_fuzz_uwb_ranges
