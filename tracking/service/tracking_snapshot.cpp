// Building the tracking snapshot from the live state, under the service's main mutex.
#include <algorithm>

#include "stage/turn_point.h"
#include "tracking/fixture_library_json.h"
#include "tracking/service/tracking_service_impl.h"
#include "tracking/uwb_messages.h"

namespace vh {

namespace {

// The texts of the patched fixtures, other than `index`, whose channels meet these.
std::vector<std::string> channel_overlaps(const tindrel::Host& host, const std::vector<std::int32_t>& order,
                                          std::int32_t index, std::int32_t universe, std::int32_t address,
                                          std::int32_t footprint) {
    // Both ranges include their last channel, so two fixtures meet when each one ends at or after
    // the other's start. With this fixture at address 10 and a footprint of 5 it covers 10 to 14:
    // one at 14 to 20 meets it (20 >= 10 and 14 >= 14), one at 15 to 20 does not.
    std::vector<std::string> out;
    for (const std::int32_t other : order) {
        if (other == index) continue;
        const tindrel::PatchedFixture& f = host.state.fixtures.at(other);
        if (f.universe != universe) continue;
        const std::int64_t first = f.start_address;
        // Summed in 64 bits, since a large address plus a large footprint could pass the 32-bit
        // range, and signed overflow is undefined.
        const std::int64_t last = std::int64_t{f.start_address} + f.footprint - 1;
        if (last >= address && std::int64_t{address} + footprint - 1 >= first)
            out.push_back(f.fixture_name + " U" + std::to_string(universe) + " A" + std::to_string(first) + "-" +
                          std::to_string(last));
    }
    return out;
}

}  // namespace

// Refills `out` in place: its lists are cleared and the calibration view is replaced, so rows from
// an earlier fill do not stay. Two steps depend on their order: the heading is set before follow
// positions are turned by it, and located_trackers grows before ever_located is read from it.
void TrackingService::build_snapshot(Snapshot& out) const {
    const Impl& m = *impl_;
    const tindrel::Host& host = m.host;
    const tindrel::EngineState& state = host.state;

    out.running = running_.load();
    out.status = status_;
    out.core_version = "0.1.1";
    out.frames = m.frames;
    out.worst_overrun = m.worst_overrun;
    out.psn_on = state.network_settings.psn_enabled;
    // Radians to degrees by 180 / pi: a heading of 1.5708 gives about 90.
    out.heading_degrees = state.heading_radians * 57.29578f;
    out.fixture_count = static_cast<std::uint32_t>(state.fixtures.size());

    out.anchors.clear();
    // Stored positions are divided by 1000 for the rows, here and for trackers and fixtures: a
    // stored 2500 is shown as 2.5.
    for (const auto& [eui, a] : state.anchors)
        out.anchors.push_back({a.name, eui, a.heard, a.x / 1000.0f, a.y / 1000.0f, a.z / 1000.0f});

    out.trackers.clear();
    for (const auto& [eui, t] : state.trackers) {
        // Nothing is removed from the set here, so a tracker that loses its position goes back to
        // located = false but keeps ever_located. The insert goes through impl_ because `m` is a
        // const view; it changes shared state from a const method and so relies on the main mutex
        // being held.
        if (t.has_position) impl_->located_trackers.insert(eui);
        TrackerRow row;
        row.name = t.name;
        row.eui = eui;
        row.tracker_id = t.tracker_id;
        row.located = t.has_position;
        row.x = t.position.x / 1000.0f;
        row.y = t.position.y / 1000.0f;
        row.z = t.position.z / 1000.0f;
        row.battery = t.battery;
        row.z_offset = t.z_offset_mm / 1000.0f;
        row.ever_located = m.located_trackers.count(eui) != 0;
        out.trackers.push_back(std::move(row));
    }

    AnchorCalibrationView& cal = out.calibration;
    cal = AnchorCalibrationView{};
    cal.message = m.calibration_message;
    cal.proposals = m.proposals;
    if (m.calibrating) {
        const int phase = state.calibration_stage;
        // While calibrating, stages 2 and 3 pass through and any other stage is shown as 1, so the
        // state stays within 1 to 3.
        cal.state = phase == 2 || phase == 3 ? phase : 1;
        cal.pairs_done = host.anchor_calibration.pair_index;
        cal.pair_count = static_cast<std::int32_t>(host.anchor_calibration.pairs.size());
        cal.pair_attempts = host.anchor_calibration.retries;
    } else {
        // Once calibration is over, waiting proposals win over the stage: proposals with stage 5
        // give 4, no proposals with stage 5 give 5, and anything else gives 0.
        cal.state = !cal.proposals.empty() ? 4 : state.calibration_stage == 5 ? 5 : 0;
    }

    // The at() calls below rely on these indices being keys of state.fixtures; at() throws for one
    // that is not.
    const std::vector<std::int32_t> order = m.fixture_order();
    const tindrel::AxisTrace& trace = host.trace;
    out.fixtures.clear();
    for (const std::int32_t index : order) {
        const tindrel::PatchedFixture& f = state.fixtures.at(index);
        FixtureRow row;
        row.index = index;
        row.name = f.fixture_name;
        row.fixture_type = f.fixture_type;
        row.mode = f.mode_name;
        row.universe = f.universe;
        row.address = f.start_address;
        row.footprint = f.footprint;
        const auto companion = state.companions.find(index);
        if (companion != state.companions.end()) {
            row.companion_universe = companion->second.companion_universe;
            row.companion_address = companion->second.companion_address;
        }
        row.definition_known = tindrel::library_has_fixture(host.library, f.fixture_type);
        const tindrel::ModeChannels mode = tindrel::mode_channels(host.library, f.fixture_type, f.mode_name);
        row.aimable = mode.pan.present && mode.tilt.present;
        row.has_dimmer = mode.dimmer.present;
        // A fixture without a state entry keeps the row's default values for all of this block,
        // including the follow value that the lookups below use.
        const auto fs = state.fixture_states.find(index);
        if (fs != state.fixture_states.end()) {
            const tindrel::FixtureState& s = fs->second;
            row.follow_value = s.target;
            row.calibration_points = static_cast<std::int32_t>(s.calibration_points.size());
            row.calibrated = s.model.calibrated;
            if (row.calibrated) {
                row.fixture_x = s.model.position.x / 1000.0f;
                row.fixture_y = s.model.position.y / 1000.0f;
                row.fixture_z = s.model.position.z / 1000.0f;
            }
            row.in_calibration = s.calibration_mode;
            row.companion_tracker = host.companion_of(index);
            row.pan = host.parameter_value(index, "Pan");
            row.tilt = host.parameter_value(index, "Tilt");
            row.dimmer = host.parameter_value(index, "Dimmer");
        }
        row.overlaps = channel_overlaps(host, order, index, f.universe, f.start_address, f.footprint);
        if (companion != state.companions.end()) {
            const std::int32_t cu = companion->second.companion_universe;
            const std::int32_t ca = companion->second.companion_address;
            // The fixture itself is not skipped, so a companion address on its own channels is
            // noted too. A fixture at address 1 with a footprint of 16 covers 1 to 16: address 16
            // is on its channels, 17 is not.
            for (const std::int32_t other : order) {
                const tindrel::PatchedFixture& g = state.fixtures.at(other);
                if (g.universe == cu && ca >= g.start_address &&
                    std::int64_t{ca} <= std::int64_t{g.start_address} + g.footprint - 1)
                    row.companion_note = "on " + g.fixture_name + "'s channels";
            }
            // Runs second on purpose of order: a companion address shared with another fixture
            // replaces the note from the loop above, and with several matches the last in index
            // order stays.
            for (const std::int32_t other : order) {
                if (other == index) continue;
                const auto oc = state.companions.find(other);
                if (oc != state.companions.end() && oc->second.companion_universe == cu &&
                    oc->second.companion_address == ca)
                    row.companion_note = "the same as fixture " + std::to_string(other) + "'s";
            }
        }
        const std::int32_t place = trace.on ? trace.index_of(index) : -1;
        if (place >= 0 && !row.in_calibration) {
            row.traced = true;
            if (!trace.one_point_each) {
                row.trace_x = trace.position_mm / 1000.0f;
            } else {
                // Spreads the traced fixtures evenly up to 6.0: with four of them, place 1 gives 2
                // / 4 * 6000 / 1000 = 3.0 and place 3 gives 6.0. The 1.0f keeps an empty list from
                // dividing by zero.
                const float n = trace.fixtures.empty() ? 1.0f : static_cast<float>(trace.fixtures.size());
                row.trace_x = (static_cast<float>(place) + 1.0f) / n * 6000.0f / 1000.0f;
            }
        }
        const FollowTargetRow* target = find_follow_target(m.follow_targets, row.follow_value);
        row.follow_row = target != nullptr;
        // As the follow itself: only a light that can be aimed follows its row.
        if (target && !row.in_calibration && !row.traced && row.calibrated && row.aimable) {
            row.following = true;
            row.follow_tracker = target->tracker;
            if (const KnownTracker* known = find_known_tracker(m.known_trackers, target->tracker))
                row.follow_tracker_label = known->name;
            // A row can be following without a position: until its hold has one, the follow
            // coordinates keep their defaults.
            const auto hold = m.follow_holds.find(index);
            if (hold != m.follow_holds.end() && hold->second.has_position) {
                row.follow_has_position = true;
                row.follow_holding = hold->second.lost;
                const std::array<double, 3>& p = hold->second.position;
                const std::array<double, 3> t = turn_point(p[0], p[1], p[2], out.heading_degrees);
                row.follow_x = static_cast<float>(t[0]);
                row.follow_y = static_cast<float>(t[1]);
                row.follow_z = static_cast<float>(t[2]);
            }
        }
        // Only the yes or no answer is used; pan and tilt are there to receive the call's results.
        // The host is asked last, and only for a fixture that is not following, in calibration or
        // traced.
        std::int32_t pan = 0, tilt = 0;
        row.aims_at_companion =
            !row.following && !row.in_calibration && !row.traced && host.aim_at_companion(index, pan, tilt);
        // A positive follow value counts even when no follow row matches it, so a fixture can be
        // driven without following.
        row.driven = row.in_calibration || row.follow_value > 0 || row.traced;
        out.fixtures.push_back(std::move(row));
    }

    out.aiming = m.aiming;
    out.driven_universes = m.driven_universes;
    out.trace_running = trace.on;
    out.trace_sweeping = !trace.one_point_each;

    out.heard_devices.clear();
    // Anything may arrive as an "eui": only what is written as one is offered to be added.
    for (const auto& [eui, kind] : state.device_kinds)
        if (tindrel::is_eui(eui) && !state.anchors.count(eui) && !state.trackers.count(eui))
            out.heard_devices.push_back({eui, kind});

    std::sort(out.heard_devices.begin(), out.heard_devices.end(),
              [](const HeardDeviceRow& a, const HeardDeviceRow& b) { return a.eui < b.eui; });
    // std::sort does not keep the order of equal keys, so anchors with the same name, or trackers
    // with the same id below, may come out either way round.
    std::sort(out.anchors.begin(), out.anchors.end(),
              [](const AnchorRow& a, const AnchorRow& b) { return a.name < b.name; });
    std::sort(out.trackers.begin(), out.trackers.end(),
              [](const TrackerRow& a, const TrackerRow& b) { return a.tracker_id < b.tracker_id; });
}

}  // namespace vh
