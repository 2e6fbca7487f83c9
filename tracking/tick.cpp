// The core's tick: one pass over the console levels, the received messages, ranging and the
// X-axis trace, with one reading of the clock.
#include <algorithm>
#include <cmath>

#include "tracking/core_log.h"
#include "tracking/host.h"

namespace tindrel {

namespace {

const std::string& label_of(const Anchor& anchor, const std::string& eui) {
    return anchor.name.empty() ? eui : anchor.name;
}

}  // namespace

void Host::tick() { tick_at(steady_seconds()); }

void Host::tick_at(double now) {
    // 1. The console's levels of the fixtures' and companions' universes.
    if (console_input.is_running()) {
        std::vector<int> universes;
        const auto watch = [&universes](std::int32_t u) {
            if (std::find(universes.begin(), universes.end(), u) == universes.end()) universes.push_back(u);
        };
        for (const auto& entry : state.fixtures) watch(entry.second.universe);
        for (const auto& entry : state.companions) watch(entry.second.companion_universe);
        console_input.watch_universes(universes, nullptr);
        console_input.priority_ceiling.store(state.network_settings.sacn_priority);
        for (auto& [universe, levels] : console_input.copy_levels()) console_levels[universe] = std::move(levels);
    }

    // 2. Follow values from the companion channels (also on the last levels while no console).
    read_companion_targets(console_levels, companion_watch, now);

    // 3. and 4. The received messages, in the order received.
    std::vector<UwbMessage> messages = uwb_receiver.take_queue();
    for (const UwbMessage& m : messages) {
        if (m.eui.empty()) continue;
        state.device_kinds[m.eui] = m.kind;
        if (m.kind == "anchor") {
            const auto found = state.anchors.find(m.eui);
            if (found != state.anchors.end()) {
                Anchor& anchor = found->second;
                if (!anchor.online) {
                    anchor.online = true;
                    core_log().info("UWB", "Anchor '" + label_of(anchor, m.eui) + "' online.");
                }
                if (!m.broken && !m.address.empty()) {
                    // A whole message naming the anchor moves its commands: say so when it
                    // happens. One with broken parts is no reason to send them elsewhere.
                    if (!anchor.address.empty() && anchor.address != m.address)
                        core_log().warn("UWB", "Anchor '" + label_of(anchor, m.eui) + "' now takes commands at " +
                                                   m.address + " (was " + anchor.address + ").");
                    anchor.address = m.address;
                }
            }
            state.last_heard[m.eui] = now;
        }
        const auto tracker = state.trackers.find(m.eui);
        if (tracker == state.trackers.end()) continue;
        if (m.has_battery) tracker->second.battery = std::clamp(m.battery * 0.01f, 0.0f, 1.0f);
        if (m.has_quat) {
            // The message sends w first; the orientation keeps it last.
            const double w = m.quat[0], x = m.quat[1], y = m.quat[2], z = m.quat[3];
            const double norm = std::sqrt(w * w + x * x + y * y + z * z);
            if (!(norm >= 1e-12)) {
                tracker->second.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
            } else {
                tracker->second.orientation = {static_cast<float>(x / norm), static_cast<float>(y / norm),
                                               static_cast<float>(z / norm), static_cast<float>(w / norm)};
            }
        }
    }

    // What is heard now, whatever the calibration does: anchors within the last 3 s, trackers
    // solved within the coast limit (the solver below sets it again for those it solves).
    judge_heard(now);

    // 5. Ranges go to the anchor calibration while it ranges, else to the solver and ranging.
    if (state.calibration_stage == 1 || state.calibration_stage == 2) {
        for (const UwbMessage& m : messages)
            for (const UwbDistance& d : m.distances)
                origin_step(anchor_calibration, UwbCommander::make_command_fn(*this), d, now);
    } else {
        solve_positions(solver, messages, now);
        drive_ranging(now);
    }

    // 6. The calibration's time-outs.
    if (state.calibration_stage != 0 && state.calibration_stage != 4 && state.calibration_stage != 5)
        calibration_step(anchor_calibration, UwbCommander::make_command_fn(*this), now);

    // 7. The X-axis trace sweeps 2000 mm/s at 44 ticks a second, whatever the real time.
    if (trace.on && !trace.one_point_each) {
        trace.position_mm += static_cast<float>(trace.direction) * 2000.0f * 0.022727273f;
        if (trace.position_mm >= 6000.0f) {
            trace.position_mm = 6000.0f;
            trace.direction = -1;
        } else if (trace.position_mm <= 0.0f) {
            trace.position_mm = 0.0f;
            trace.direction = 1;
        }
    }
    // 8. The taken messages go with `messages`.
}

void Host::judge_heard(double now) {
    bool any = false;
    for (auto& [eui, anchor] : state.anchors) {
        const auto heard = state.last_heard.find(eui);
        // Online first: an anchor added after it was heard is heard once it speaks as one of ours.
        anchor.heard = anchor.online && heard != state.last_heard.end() && now - heard->second <= anchor_silence_s;
        any = any || anchor.heard;
    }
    for (auto& entry : state.trackers) {
        Tracker& tracker = entry.second;
        if (tracker.has_position && now - tracker.fixed_at > coast_limit_s) tracker.has_position = false;
    }
    if (anchors_heard && !any && !state.anchors.empty()) {
        anchors_silent = true;
        core_log().warn("UWB", "No anchor heard for 3 s: the trackers are not located until ranging comes back.");
    } else if (anchors_silent && any) {
        anchors_silent = false;
        core_log().info("UWB", "Anchors heard again: ranging is back.");
    }
    anchors_heard = any;
}

void Host::forget_heard() {
    for (auto& entry : state.anchors) entry.second.heard = false;
    for (auto& entry : state.trackers) entry.second.has_position = false;
    anchors_heard = anchors_silent = false;
}

void Host::keep_live(const EngineState& before) {
    for (auto& [eui, anchor] : state.anchors) {
        const auto was = before.anchors.find(eui);
        if (was == before.anchors.end()) continue;
        anchor.online = was->second.online;
        anchor.heard = was->second.heard;
        anchor.address = was->second.address;
    }
    for (auto& [eui, tracker] : state.trackers) {
        const auto was = before.trackers.find(eui);
        if (was == before.trackers.end()) continue;
        tracker.position = was->second.position;
        tracker.has_position = was->second.has_position;
        tracker.ever_located = was->second.ever_located;
        tracker.orientation = was->second.orientation;
        tracker.fixed_at = was->second.fixed_at;
        tracker.battery = was->second.battery;
    }
    std::unordered_map<std::int32_t, CompanionWatch> kept;
    for (const auto& [index, channel] : state.companions) {
        const auto was = before.companions.find(index);
        const auto held = before.fixture_states.find(index);
        if (was == before.companions.end() || held == before.fixture_states.end() || !before.fixtures.count(index) ||
            !state.fixtures.count(index))
            continue;
        if (was->second.companion_universe != channel.companion_universe ||
            was->second.companion_address != channel.companion_address)
            continue;
        state.fixture_states[index].target = held->second.target;
        if (const auto watch = companion_watch.find(index); watch != companion_watch.end())
            kept.emplace(index, watch->second);
    }
    companion_watch = std::move(kept);
    // Calibration mode is a live control: a light being calibrated stays so, at the values it is
    // steered to, as long as it is still the same kind of light.
    for (const auto& [index, was] : before.fixture_states) {
        if (!was.calibration_mode) continue;
        const auto fixture = state.fixtures.find(index);
        const auto fixture_before = before.fixtures.find(index);
        if (fixture == state.fixtures.end() || fixture_before == before.fixtures.end() ||
            fixture->second.fixture_type != fixture_before->second.fixture_type ||
            fixture->second.mode_name != fixture_before->second.mode_name)
            continue;
        FixtureState& s = state.fixture_states[index];
        s.calibration_mode = true;
        s.parameter_values = was.parameter_values;
    }
}

void Host::read_companion_targets(const std::unordered_map<std::int32_t, std::vector<std::uint8_t>>& levels,
                                  std::unordered_map<std::int32_t, CompanionWatch>& watch, double now) {
    for (const auto& [fixture, channel] : state.companions) {
        const auto universe = levels.find(channel.companion_universe);
        const std::int32_t address = channel.companion_address;
        const bool heard = universe != levels.end() && address >= 1 &&
                           static_cast<std::size_t>(address) <= universe->second.size();
        auto [entry, made] = watch.try_emplace(fixture);
        CompanionWatch& w = entry->second;
        // A new reading starts from the value the fixture holds, so that only a change is applied.
        if (made) w.applied_target = target_of(fixture);
        if (!heard) {
            // No level for the channel sets no target. With no console on it at all, the light is
            // aimed without a follow value once sACN would count a source as lost.
            if (w.seen) continue;
            if (w.unheard_since < 0.0) w.unheard_since = now;
            if (now - w.unheard_since >= console_silence_s) w.read = true;
            continue;
        }
        const std::int32_t level = universe->second[static_cast<std::size_t>(address - 1)];
        if (w.seen && w.level == level) {
            if (now - w.since < 0.1) continue;
            w.read = true;
            // Single precision, halves away from zero: 255 gives 100, 128 gives 50, 1 gives 0.
            const auto target = static_cast<std::int32_t>(std::lround(static_cast<float>(level) / 255.0f * 100.0f));
            if (target == w.applied_target) continue;
            state.fixture_states[fixture].target = target;
            w.applied_target = target;
        } else {
            w.level = level;
            w.since = now;
            w.seen = true;
        }
    }
}

bool Host::follow_read(std::int32_t index) const {
    // A light with no follow channel has nothing to wait for.
    if (state.companions.find(index) == state.companions.end()) return true;
    const auto watch = companion_watch.find(index);
    return watch != companion_watch.end() && watch->second.read;
}

void Host::forget_follows() {
    console_input.forget_levels();
    console_levels.clear();
    companion_watch.clear();
    for (auto& entry : state.fixture_states) entry.second.target = 0;
}

}  // namespace tindrel
