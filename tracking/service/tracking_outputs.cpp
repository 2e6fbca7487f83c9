// What leaves the tracking service each tick: the fixtures' follow aims, their DMX over the
// console's, and the trackers for the process-wide directory.
#include <algorithm>

#include "app/log.h"
#include "io/dmx_out_service.h"
#include "stage/turn_point.h"
#include "tracking/fixture_aiming.h"
#include "tracking/fixture_library_json.h"
#include "tracking/service/tracking_service_impl.h"

namespace vh {

void TrackingService::follow_fixtures() {
    Impl& m = *impl_;
    m.follow_aims.clear();
    if (m.follow_targets.empty()) {
        m.follow_holds.clear();
        return;
    }
    TrackerDirectory::instance().copy_if_changed(m.known_trackers);
    // The loop's clock: a test that moves it judges "heard", "lost" and the ease by it.
    const std::int64_t now_ns = m.clock.now_ns();
    const double now = static_cast<double>(now_ns) / 1e9;
    const tindrel::Host& host = m.host;
    const double heading_degrees = static_cast<double>(host.state.heading_radians) * 57.29577951308238;

    for (const std::int32_t index : m.fixture_order()) {
        const tindrel::PatchedFixture& fixture = host.state.fixtures.at(index);
        const std::int32_t value = host.target_of(index);
        const FollowTargetRow* row = find_follow_target(m.follow_targets, value);
        const std::int32_t traced = host.trace.on ? host.trace.index_of(index) : -1;
        // A light that cannot be aimed (no model yet, or no pan and tilt) follows nothing: we
        // send nothing for it, so nothing says it follows.
        if (!row || host.in_calibration_mode(index) || traced >= 0 || !host.can_be_aimed(index)) {
            m.follow_holds.erase(index);
            continue;
        }
        FollowHold& hold = m.follow_holds[index];
        const KnownTracker* known = row->tracker.names_tracker() ? find_known_tracker(m.known_trackers, row->tracker)
                                                                 : nullptr;
        const double since = known ? known->seconds_since_heard(now_ns) : 1e9;
        const bool same = hold.ref == row->tracker;
        const FollowStepResult step =
            follow_hold_step(hold, row->tracker, known ? std::optional(known->position) : std::nullopt, since,
                             known ? known->live : false, now);

        const std::string name = fixture.fixture_name.empty() ? "Fixture " + std::to_string(index)
                                                              : fixture.fixture_name;
        const std::string label = row->tracker.names_tracker() ? tracker_label(row->tracker, known ? known->name : "")
                                                               : std::string("nothing (no tracker chosen)");
        if (!same) {
            std::string ending;
            if (hold.has_position) ending = hold.lost ? "; holding until it is heard." : ".";
            else ending = known ? "." : "; not heard now, so the light keeps its place.";
            // A row that names no tracker from the start says nothing.
            if (row->tracker.names_tracker() || hold.has_position)
                Log::get().info("Tindrel",
                                name + ": follow value " + std::to_string(value) + " follows " + label + ending);
        }
        if (step.first_heard && same) Log::get().info("Tindrel", name + ": " + label + " heard; aiming at it.");
        if (step.lost_now)
            Log::get().warn("Tindrel", name + ": " + label + " not heard: holding the light where it was.");
        if (step.heard_again) Log::get().info("Tindrel", name + ": " + label + " heard again; moving to it.");

        FollowAim aim;
        if (hold.has_position) {
            // Stage point into the tracking room's frame: turned by the heading, in millimetres.
            const std::array<double, 3> p = tracker_point_mm(hold.position, heading_degrees);
            const tindrel::Vec3 point{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
            std::int32_t pan = 0, tilt = 0;
            if (host.aim_point(index, point, pan, tilt)) aim = {true, pan, tilt};
        }
        m.follow_aims[index] = aim;
    }
    for (auto it = m.follow_holds.begin(); it != m.follow_holds.end();) {
        if (!host.state.fixtures.count(it->first)) it = m.follow_holds.erase(it);
        else ++it;
    }
}

bool TrackingService::Impl::follow_fixture_dmx(std::int32_t index, const FollowAim& aim, std::int32_t& universe,
                                               tindrel::UniverseValues& values) const {
    const auto patched = host.state.fixtures.find(index);
    if (patched == host.state.fixtures.end()) return false;
    // Nothing to aim at (never heard, or not aimable there): nothing is sent for the fixture, so
    // the console's pan and tilt stand, as the follow line says. Its parameter values would
    // swing the light to wherever they happen to be.
    if (!aim.valid) return false;
    const tindrel::PatchedFixture& f = patched->second;
    universe = f.universe;
    const tindrel::ModeChannels mode = tindrel::mode_channels(host.library, f.fixture_type, f.mode_name);
    std::vector<tindrel::AttributeEntry> entries;
    const auto add = [&](const tindrel::ChannelKind& kind, const char* attribute, std::int32_t raw) {
        if (!kind.present || kind.channels.empty()) return;
        tindrel::AttributeEntry e;
        e.bits = kind.bit_depths.empty() ? host.bit_depth(index, attribute) : tindrel::usable_bits(kind.bit_depths.front());
        e.offsets = kind.channels;
        e.raw = raw;
        entries.push_back(std::move(e));
    };
    add(mode.pan, "Pan", aim.pan);
    add(mode.tilt, "Tilt", aim.tilt);
    tindrel::fixture_channel_values(f.start_address, entries, values);
    return true;
}

void TrackingService::Impl::push_fixture_dmx() {
    std::map<std::int32_t, DmxOutService::Levels> table;
    if (aiming && dmx_out) {
        for (const std::int32_t index : fixture_order()) {
            // Until its follow channel has been read, what the light is to aim at is not known:
            // the console's values stand. Calibration mode and the trace do not depend on it.
            const bool own_drive =
                host.in_calibration_mode(index) || (host.trace.on && host.trace.index_of(index) >= 0);
            if (!own_drive && !host.follow_read(index)) continue;
            std::int32_t universe = 1;
            tindrel::UniverseValues values;
            const auto aim = follow_aims.find(index);
            const bool sends = aim != follow_aims.end()
                                   ? follow_fixture_dmx(index, aim->second, universe, values)
                                   : host.fixture_dmx(host.library, index, universe, values, &host.trace);
            if (!sends) continue;
            auto [row, made] = table.try_emplace(universe);
            if (made) row->second.fill(-1);
            const std::size_t n = std::min(values.channels.size(), values.values.size());
            for (std::size_t i = 0; i < n; ++i) {
                const std::int32_t channel = values.channels[i];
                if (channel < 1 || channel > 512) continue;
                row->second[static_cast<std::size_t>(channel - 1)] =
                    static_cast<std::int16_t>(std::clamp(values.values[i], 0, 255));
            }
        }
        for (const auto& [universe, levels] : table) dmx_out->set_levels("Tindrel", universe, 0, levels, nullptr);
    }
    if (dmx_out)
        for (const std::int32_t universe : driven_universes)
            if (!table.count(universe)) dmx_out->release("Tindrel", universe);
    driven_universes.clear();
    for (const auto& entry : table) driven_universes.push_back(entry.first);
}

void TrackingService::Impl::forget_follows() {
    host.forget_follows();
    follow_holds.clear();
    follow_aims.clear();
}

void TrackingService::publish_trackers(const Snapshot& snapshot) {
    Impl& m = *impl_;
    const std::int64_t now = m.clock.now_ns();
    std::vector<KnownTracker> list;
    for (const TrackerRow& row : snapshot.trackers) {
        if (!row.ever_located) continue;
        std::int64_t& last = m.last_located[row.tracker_id];
        if (row.located) last = now;
        KnownTracker t;
        t.ref = {TrackerKind::tindrel, row.tracker_id, {}};
        t.name = row.name;
        t.position = unturn_point(row.x, row.y, row.z, snapshot.heading_degrees);
        t.last_heard_ns = last;
        t.live = row.located;
        list.push_back(std::move(t));
    }
    TrackerDirectory::instance().publish(false, list);
}

}  // namespace vh
