/*
 * Turns the tables of anchors and trackers into a ranging schedule and sends it to the anchors as
 * text commands. drive_ranging gathers what is known of each anchor, plan_schedule works out slots
 * and commands from its arguments alone, and drive_ranging then sends them and records who was
 * tasked. That record is compared on the next call, so an anchor gets a new plan only when
 * something changed or the resend interval ran out.
 */
#include "tracking/ranging.h"

#include <algorithm>

#include "tracking/core_log.h"
#include "tracking/host.h"
#include "tracking/uwb_messages.h"

namespace tindrel {

std::string join_sorted(std::vector<std::string> texts) {
    // The callers' texts come from an unordered map; sorting gives the same set the same key, so
    // {"b", "a"} and {"a", "b"} both become "a;b;".
    std::sort(texts.begin(), texts.end());
    std::string out;
    for (const std::string& t : texts) {
        out += t;
        out += ';';
    }
    return out;
}

void Host::drive_ranging(double now) {
    std::vector<std::string> tracker_euis;
    tracker_euis.reserve(state.trackers.size());
    for (const auto& entry : state.trackers) tracker_euis.push_back(entry.first);
    const std::string tracker_key = join_sorted(tracker_euis);
    const RangingConfig& config = ranging.config;

    // A periodic resend reaches anchors that lost a command or their plan. An interval of 0 or
    // less turns it off.
    const bool resend = config.resend_interval_s > 0.0 && now - ranging.last_resend >= config.resend_interval_s;
    std::vector<AnchorPlanInfo> anchors;
    anchors.reserve(state.anchors.size());
    for (const auto& [eui, anchor] : state.anchors) {
        AnchorPlanInfo info;
        info.eui = eui;
        info.online = anchor.online;
        info.has_address = !anchor.address.empty();
        const auto key = ranging.plan_keys.find(eui);
        // A plan is due if none was sent, if the last one was made for another set of trackers, or
        // on a resend.
        info.needs_plan = !anchor.plan_sent || key == ranging.plan_keys.end() || key->second != tracker_key || resend;
        info.plan_number = anchor.ranging_slots[0];
        anchors.push_back(std::move(info));
    }
    if (resend) ranging.last_resend = now;

    const bool range_now_due = now - ranging.last_range_now >= static_cast<double>(config.cycle_ms) / 1000.0;
    if (range_now_due) ranging.last_range_now = now;

    const RangingPlan plan = plan_schedule(anchors, tracker_euis, config, plan_mac16, range_now_due);

    for (const auto& [eui, text] : plan.commands) {
        const auto anchor = state.anchors.find(eui);
        if (anchor == state.anchors.end() || anchor->second.address.empty()) continue;
        UwbCommander::send_to_address(*this, anchor->second.address, text);
    }
    for (const std::string& eui : plan.tasked) {
        // Recorded once the commands are handed over, without waiting for an answer; the periodic
        // resend covers a loss.
        ranging.plan_keys[eui] = tracker_key;
        if (const auto anchor = state.anchors.find(eui); anchor != state.anchors.end()) anchor->second.plan_sent = true;
        core_log().info("UWB", "Anchor '" + eui + "' tasked with " + std::to_string(plan.assigned) + " tracker(s).");
    }
    // Tied to a newly sent plan so that the warning does not repeat on every call.
    if (plan.unassigned > 0 && !plan.tasked.empty())
        core_log().warn("UWB", "Tracker capacity exceeded: " + std::to_string(plan.unassigned) +
                                   " tracker(s) not assigned (limit " + std::to_string(config.tracker_limit) +
                                   " per anchor).");
}

RangingPlan Host::plan_schedule(const std::vector<AnchorPlanInfo>& anchors, const std::vector<std::string>& tracker_euis,
                                const RangingConfig& config,
                                const std::function<std::optional<std::uint16_t>(const std::string&)>& mac16,
                                bool range_now_due) {
    RangingPlan plan;
    std::vector<const AnchorPlanInfo*> sorted;
    sorted.reserve(anchors.size());
    for (const AnchorPlanInfo& a : anchors) sorted.push_back(&a);
    // The EUI breaks ties, so anchors sharing a number (-1, for example) keep a fixed order
    // whatever the map's order. The first active one becomes the master.
    std::sort(sorted.begin(), sorted.end(), [](const AnchorPlanInfo* a, const AnchorPlanInfo* b) {
        if (a->plan_number != b->plan_number) return a->plan_number < b->plan_number;
        return a->eui < b->eui;
    });

    std::vector<PlannedTracker> trackers;
    for (const std::string& eui : tracker_euis)
        if (const auto m = mac16(eui)) trackers.push_back(PlannedTracker{*m, eui});
    const auto limit = static_cast<std::size_t>(std::max(config.tracker_limit, 0));
    if (trackers.size() > limit) {
        plan.unassigned = static_cast<std::int32_t>(trackers.size() - limit);
        trackers.resize(limit);
    }
    const auto tracker_count = static_cast<std::int32_t>(trackers.size());
    plan.assigned = tracker_count;

    std::vector<const AnchorPlanInfo*> active;
    for (const AnchorPlanInfo* a : sorted)
        if (a->online && a->has_address) active.push_back(a);
    if (!active.empty()) plan.master_eui = active.front()->eui;

    // At least as many slots as active anchors, so the rotation below never puts two anchors on
    // one tracker in the same slot.
    const std::int32_t slots = std::max(tracker_count, static_cast<std::int32_t>(active.size()));
    plan.slot_count = slots;
    plan.shortest_cycle_ms = slots * config.slot_ms;
    plan.cycle_ms = config.cycle_ms;
    // With 12 ms slots, 8 trackers need 96 ms and fit a 100 ms cycle, while 9 need 108 ms and
    // stretch it. A cycle of 0 or less is passed on unchanged.
    if (config.cycle_ms > 0 && config.cycle_ms < plan.shortest_cycle_ms) {
        plan.cycle_ms = plan.shortest_cycle_ms;
        plan.cycle_stretched = true;
    }

    for (std::size_t position = 0; position < active.size(); ++position) {
        const AnchorPlanInfo& anchor = *active[position];
        const auto n = static_cast<std::int32_t>(position);
        if (anchor.needs_plan) {
            std::vector<ScheduleSlot> anchor_slots;
            for (std::int32_t i = 0; i < slots; ++i) {
                // Each anchor starts one tracker further on. With 3 anchors, 2 trackers and 12 ms
                // slots, the first anchor ranges trackers 0 and 1 at 0 and 12 ms, the second
                // ranges 1 and 0 at 0 and 24 ms, and the third 0 and 1 at 12 and 24 ms. An m
                // beyond the trackers is an idle slot.
                const std::int32_t m = (n + i) % slots;
                if (m < tracker_count) anchor_slots.push_back(ScheduleSlot{trackers[static_cast<std::size_t>(m)].mac16, i * config.slot_ms});
            }
            // The order matters: the old list is cleared before the trackers are added, and the
            // schedule that refers to them comes last.
            plan.commands.emplace_back(anchor.eui, clear_trackers_json());
            for (const PlannedTracker& t : trackers) plan.commands.emplace_back(anchor.eui, add_tracker_json(t.mac16, t.eui));
            plan.commands.emplace_back(anchor.eui,
                                       set_schedule_json(plan.cycle_ms, n * config.anchor_offset_step_ms,
                                                         anchor.eui == plan.master_eui, anchor_slots));
            plan.tasked.push_back(anchor.eui);
        } else if (range_now_due && tracker_count > 0) {
            // Only anchors that keep their plan get this; one receiving a new schedule in this
            // call does not.
            plan.commands.emplace_back(anchor.eui, range_now_json());
        }
    }
    return plan;
}

}  // namespace tindrel
