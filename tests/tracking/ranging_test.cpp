// The ranging plan: slot tables, stretched cycles, the tracker limit, and when plans and
// range-now commands go out from a Host driven by hand.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracking/core_log.h"
#include "tracking/host.h"
#include "tracking/ranging.h"
#include "tracking/uwb_messages.h"

namespace tindrel {
namespace ranging_test {

// Stands in for the real transport so that a test can read what the host sent. It reports itself
// open, accepts each send and receives nothing, so the ranging code never meets a failed send
// here.
struct Recorder : ITransport {
    std::vector<std::pair<std::string, std::string>> sent;  // address, text
    bool open() override { return true; }
    void close() override {}
    bool is_open() const override { return true; }
    std::vector<Datagram> receive() override { return {}; }
    bool send(const std::string& address, const std::string& text) override {
        sent.emplace_back(address, text);
        return true;
    }
    const char* kind() const override { return "recorder"; }
};

// The number goes into the last two groups as lowercase hex, high byte first, and the plan reads
// its mac16 back from there: 1 gives "00:01" and mac16 1, 33 gives "00:21". Keep n within 0 to
// 65535, since a larger number prints more than two digits in the first of these groups.
std::string tracker_eui(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "T0:00:00:00:00:00:%02x:%02x", n >> 8, n & 255);
    return text;
}

// The defaults describe an anchor that takes part and is due a plan, so each test spells out only
// what differs. With `needs` false the anchor still holds its place in the plan but gets range-now
// instead of a schedule.
AnchorPlanInfo info(const std::string& eui, std::int32_t number, bool online = true, bool address = true,
                    bool needs = true) {
    AnchorPlanInfo a;
    a.eui = eui;
    a.plan_number = number;
    a.online = online;
    a.has_address = address;
    a.needs_plan = needs;
    return a;
}

TEST(RangingPlan, ThreeAnchorsAndTwoTrackers) {
    // Sorted by plan number, then EUI: C (0), A (1), B (1).
    const std::vector<AnchorPlanInfo> anchors{info("B", 1), info("A", 1), info("C", 0), info("D", -1, false),
                                              info("E", -1, true, false)};
    // D and E carry plan number -1, which would sort them first, so their absence from the
    // commands shows that being offline or lacking an address is filtered out before positions are
    // given. Range-now is due as well, yet an anchor that receives a plan gets no range-now in the
    // same pass.
    const RangingPlan plan =
        Host::plan_schedule(anchors, {tracker_eui(1), tracker_eui(2)}, RangingConfig{}, plan_mac16, true);
    const std::string t1 = tracker_eui(1), t2 = tracker_eui(2);
    const auto add = [](const std::string& eui, int mac) { return add_tracker_json(static_cast<std::uint32_t>(mac), eui); };
    // The tracker in a slot has index (slot + anchor position) mod slot count, which keeps two
    // anchors off one tracker at the same time. With 3 slots of 12 ms, A at position 1 takes index
    // 1 (tracker 2) in slot 0, index 2 (nobody) in slot 1 and index 0 (tracker 1) in slot 2, hence
    // offsets 0 and 24. The second schedule argument is the position after sorting, not the plan
    // number: B has number 1 but position 2.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"C", clear_trackers_json()},
        {"C", add(t1, 1)},
        {"C", add(t2, 2)},
        {"C", set_schedule_json(100, 0, true, {{1, 0}, {2, 12}})},
        {"A", clear_trackers_json()},
        {"A", add(t1, 1)},
        {"A", add(t2, 2)},
        {"A", set_schedule_json(100, 1, false, {{2, 0}, {1, 24}})},
        {"B", clear_trackers_json()},
        {"B", add(t1, 1)},
        {"B", add(t2, 2)},
        {"B", set_schedule_json(100, 2, false, {{1, 12}, {2, 24}})},
    };
    EXPECT_EQ(plan.commands, expected);
    // The list above builds its expected texts with the same helpers as the plan, so a change in
    // the message format would pass unseen there. This literal pins the wire text itself.
    EXPECT_EQ(plan.commands[3].second,
              R"({"cmd":"set_schedule","cycle_ms":100,"anchor_offset_ms":0,"master":true,"slots":[)"
              R"({"tracker_mac16":1,"offset_ms":0},{"tracker_mac16":2,"offset_ms":12}]})");
    EXPECT_EQ(plan.tasked, (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(plan.master_eui, "C");
    EXPECT_EQ(plan.assigned, 2);
    EXPECT_EQ(plan.unassigned, 0);
    EXPECT_EQ(plan.slot_count, 3);
    // 3 slots of 12 ms need 36 ms, which fits in the configured 100 ms, so the cycle stays at 100.
    EXPECT_EQ(plan.shortest_cycle_ms, 36);
    EXPECT_EQ(plan.cycle_ms, 100);
    EXPECT_FALSE(plan.cycle_stretched);
}

TEST(RangingPlan, SlotsCycleAndTheTrackerLimit) {
    struct Case {
        int anchors, trackers;
        int slots, shortest, cycle;
        bool stretched;
        int assigned, unassigned;
    };
    // Slots are the larger of the anchor count and the tracker count capped at 32, at 12 ms each,
    // and the cycle grows only when they need more than 100 ms. 9 anchors with 8 trackers need 9
    // slots, or 108 ms, so the cycle is stretched. 33 trackers are cut to 32, or 384 ms, with one
    // unassigned. Trackers count as assigned even with no anchors at all.
    const Case cases[] = {
        {2, 10, 10, 120, 120, true, 10, 0},  {3, 2, 3, 36, 100, false, 2, 0}, {2, 33, 32, 384, 384, true, 32, 1},
        {2, 0, 2, 24, 100, false, 0, 0},     {0, 5, 5, 60, 100, false, 5, 0}, {9, 8, 9, 108, 108, true, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.anchors) + " anchors, " + std::to_string(c.trackers) + " trackers");
        std::vector<AnchorPlanInfo> anchors;
        for (int i = 0; i < c.anchors; ++i) anchors.push_back(info("A" + std::to_string(i), i));
        std::vector<std::string> trackers;
        for (int i = 0; i < c.trackers; ++i) trackers.push_back(tracker_eui(i));
        const RangingPlan plan = Host::plan_schedule(anchors, trackers, RangingConfig{}, plan_mac16, false);
        EXPECT_EQ(plan.slot_count, c.slots);
        EXPECT_EQ(plan.shortest_cycle_ms, c.shortest);
        EXPECT_EQ(plan.cycle_ms, c.cycle);
        EXPECT_EQ(plan.cycle_stretched, c.stretched);
        EXPECT_EQ(plan.assigned, c.assigned);
        EXPECT_EQ(plan.unassigned, c.unassigned);
        // Every anchor ranges every planned tracker once, and no slot is shared by two anchors.
        std::map<int, std::vector<int>> trackers_by_offset;
        for (const auto& [eui, text] : plan.commands) {
            if (text.find("set_schedule") == std::string::npos) continue;
            // The trailing comma makes the whole number match, so 120 cannot pass for 1200.
            EXPECT_NE(text.find("\"cycle_ms\":" + std::to_string(c.cycle) + ","), std::string::npos);
            int count = 0;
            for (std::size_t at = text.find("tracker_mac16"); at != std::string::npos;
                 at = text.find("tracker_mac16", at + 1)) {
                ++count;
                // 15 skips the 13 letters of the key plus its closing quote and colon; 11 does the
                // same for the 9 letters of `offset_ms`. Searching from `at` keeps the anchor's
                // own `anchor_offset_ms`, which stands earlier in the text, from being read as a
                // slot.
                const int mac = std::stoi(text.substr(at + 15));
                const int offset = std::stoi(text.substr(text.find("offset_ms", at) + 11));
                EXPECT_EQ(offset % 12, 0);
                // Anchors may use the same offset at once as long as they range different
                // trackers; only a repeated tracker at one offset is a clash.
                for (int other : trackers_by_offset[offset]) EXPECT_NE(other, mac) << "slot " << offset;
                trackers_by_offset[offset].push_back(mac);
            }
            EXPECT_EQ(count, c.assigned);
        }
    }
}

TEST(RangingPlan, RangeNowOnlyWithTrackersAndWhenDue) {
    const std::vector<AnchorPlanInfo> settled{info("A", 0, true, true, false), info("B", 1, true, true, false)};
    const std::vector<std::string> one{tracker_eui(1), "no colon", "x:zz:01"};  // two give no mac16
    RangingPlan plan = Host::plan_schedule(settled, one, RangingConfig{}, plan_mac16, true);
    EXPECT_EQ(plan.commands, (std::vector<std::pair<std::string, std::string>>{{"A", range_now_json()},
                                                                               {"B", range_now_json()}}));
    EXPECT_EQ(plan.assigned, 1);
    EXPECT_EQ(plan.unassigned, 0) << "trackers without a mac16 are left out without a word";
    EXPECT_TRUE(plan.tasked.empty());
    EXPECT_TRUE(Host::plan_schedule(settled, one, RangingConfig{}, plan_mac16, false).commands.empty());
    EXPECT_TRUE(Host::plan_schedule(settled, {}, RangingConfig{}, plan_mac16, true).commands.empty());

    // No trackers: a plan still goes out, with an empty slot list.
    plan = Host::plan_schedule({info("A", 0)}, {}, RangingConfig{}, plan_mac16, true);
    EXPECT_EQ(plan.commands, (std::vector<std::pair<std::string, std::string>>{
                                 {"A", clear_trackers_json()}, {"A", set_schedule_json(100, 0, true, {})}}));
    // The order is by byte, so capitals come before small letters, and each item is closed by a
    // semicolon, the last one too.
    EXPECT_EQ(join_sorted({"b", "a", "B"}), "B;a;b;");
    EXPECT_EQ(join_sorted({}), "");
}

// The host owns the recorder, and `recorder` is a plain pointer into it, valid only while
// `host.transport` is not replaced. `transport_in_use` must be set as well, because commands go
// out through that pointer.
struct RangingHost {
    Host host;
    Recorder* recorder = nullptr;
    RangingHost() {
        auto r = std::make_unique<Recorder>();
        recorder = r.get();
        host.transport = std::move(r);
        host.transport_in_use = host.transport.get();
    }
    void anchor(const std::string& eui, const std::string& address, int number, bool online = true) {
        Anchor& a = host.state.anchors[eui];
        a.eui = eui;
        a.address = address;
        a.online = online;
        a.ranging_slots = {number, number};
    }
    void tracker(int n) { host.state.trackers[tracker_eui(n)].eui = tracker_eui(n); }
    // The texts sent since the last call, by address.
    std::map<std::string, std::vector<std::string>> take() {
        // Order is kept within one address but lost between addresses.
        std::map<std::string, std::vector<std::string>> out;
        for (auto& [address, text] : recorder->sent) out[address].push_back(text);
        recorder->sent.clear();
        return out;
    }
};

// Each line reads "level category: message". The core log outlives a single test, so callers note
// the latest sequence number first and pass it here to leave out earlier entries.
std::vector<std::string> core_lines_since(std::uint64_t after) {
    std::vector<vh::LogEntry> entries;
    core_log().snapshot_after(after, entries);
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(std::to_string(e.level) + " " + e.category + ": " + e.message);
    return out;
}

TEST(Ranging, PlansGoOutOnChangeOnResendAndRangeNowOnceACycle) {
    RangingHost r;
    r.anchor("A1", "10.0.0.1", 0);
    r.anchor("A2", "10.0.0.2", 1);
    r.anchor("A3", "", 2);               // online, no address: nothing
    r.anchor("A4", "10.0.0.4", 3, false);  // offline: nothing
    r.tracker(1);
    r.tracker(2);
    const std::uint64_t before = core_log().latest_sequence();

    // The first call plans both usable anchors: clear, two trackers and the schedule make 4 texts
    // each, with no range-now on top.
    r.host.drive_ranging(1000.0);
    auto sent = r.take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent["10.0.0.1"].size(), 4u);
    EXPECT_EQ(sent["10.0.0.1"].front(), clear_trackers_json());
    EXPECT_NE(sent["10.0.0.1"].back().find("\"master\":true"), std::string::npos);
    EXPECT_NE(sent["10.0.0.2"].back().find("\"anchor_offset_ms\":1,\"master\":false"), std::string::npos);
    EXPECT_EQ(core_lines_since(before), (std::vector<std::string>{"0 UWB: Anchor 'A1' tasked with 2 tracker(s).",
                                                                   "0 UWB: Anchor 'A2' tasked with 2 tracker(s)."}));
    // A3 stays marked as unplanned, which is what lets it be planned later, once it has an
    // address.
    EXPECT_TRUE(r.host.state.anchors.at("A1").plan_sent);
    EXPECT_FALSE(r.host.state.anchors.at("A3").plan_sent);

    r.host.drive_ranging(1000.05);
    EXPECT_TRUE(r.take().empty()) << "a cycle has not passed";
    r.host.drive_ranging(1000.1);
    sent = r.take();
    EXPECT_EQ(sent["10.0.0.1"], std::vector<std::string>{range_now_json()});
    EXPECT_EQ(sent["10.0.0.2"], std::vector<std::string>{range_now_json()});
    EXPECT_EQ(sent.size(), 2u);

    // A new tracker: every active anchor gets the whole plan in the same tick.
    r.tracker(3);
    // Only 50 ms have passed since the last range-now, so a changed tracker set does not wait for
    // the cycle.
    r.host.drive_ranging(1000.15);
    sent = r.take();
    for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
        ASSERT_EQ(sent[address].size(), 5u) << address;
        EXPECT_EQ(sent[address][0], clear_trackers_json());
        EXPECT_NE(sent[address][4].find("set_schedule"), std::string::npos);
    }

    // An anchor that gains an address is planned at once; the others keep ranging.
    r.host.state.anchors.at("A3").address = "10.0.0.3";
    r.host.drive_ranging(1000.3);
    sent = r.take();
    EXPECT_EQ(sent["10.0.0.3"].size(), 5u);
    EXPECT_EQ(sent["10.0.0.1"], std::vector<std::string>{range_now_json()});

    // Thirty seconds after the last resend every anchor is planned again.
    r.host.drive_ranging(1029.9);
    EXPECT_EQ(r.take()["10.0.0.1"], std::vector<std::string>{range_now_json()});
    r.host.drive_ranging(1030.0);
    EXPECT_EQ(r.take()["10.0.0.1"].size(), 5u);
}

TEST(Ranging, CapacityWarningOnlyWhenAPlanGoesOut) {
    RangingHost r;
    r.anchor("A1", "10.0.0.1", 0);
    for (int i = 0; i < 33; ++i) r.tracker(i);
    const std::uint64_t before = core_log().latest_sequence();
    r.host.drive_ranging(500.0);
    // No plan is due in this second call, so the warning is not logged again although one tracker
    // is still left out. 200 ms are enough for a range-now, even though 32 slots stretch the
    // scheduled cycle to 384 ms.
    r.host.drive_ranging(500.2);
    EXPECT_EQ(core_lines_since(before),
              (std::vector<std::string>{"0 UWB: Anchor 'A1' tasked with 32 tracker(s).",
                                        "1 UWB: Tracker capacity exceeded: 1 tracker(s) not assigned (limit 32 per anchor)."}));
    const auto sent = r.take();
    EXPECT_EQ(sent.at("10.0.0.1").size(), 34u + 1u) << "clear, 32 trackers, the schedule, then range now";

    // Without a command transport nothing is sent, and nothing breaks.
    r.host.transport_in_use = nullptr;
    r.tracker(40);
    r.host.drive_ranging(501.0);
    EXPECT_TRUE(r.take().empty());
}

}  // namespace ranging_test
}  // namespace tindrel
