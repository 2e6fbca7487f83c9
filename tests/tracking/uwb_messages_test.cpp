// The anchors' datagrams (framing per sender, the message rules), the command texts, the two
// mac16 readers and the UDP transport on real sockets.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simulated_ranges.h"
#include "tracking/core_log.h"
#include "tracking/host.h"
#include "tracking/position_solver.h"
#include "tracking/udp_transport.h"
#include "tracking/uwb_messages.h"
#include "tracking/uwb_receiver.h"
#include "tracking_test_util.h"

namespace tindrel {
namespace uwb_messages_test {

// One `pending` text is carried through all datagrams of a case, so each step starts from what the
// one before left. In "split over two" the first datagram completes nothing and waits; the second
// closes {"a":1}, the two leading spaces go with it, and " x" stays behind.
TEST(UwbFraming, ObjectsAreTakenPerSenderAndOutsideStrings) {
    struct Case {
        const char* name;
        std::vector<const char*> datagrams;             // one sender
        // Needs one entry for each datagram, an empty one where nothing is completed, because the
        // loop below reads both lists with the same index.
        std::vector<std::vector<std::string>> objects;  // taken after each datagram
        std::string pending_after;
    };
    // The rows with texts fail for a reader that merely counts braces: a brace between quotes does
    // not count, an escaped quote does not end the text, and an escaped backslash does not escape
    // the quote after it. Closing braces ahead of the first opening one must not push the depth
    // below zero, or the object after them would never be found.
    const Case cases[] = {
        {"two back to back", {R"({"a":1}{"b":{"c":2}})"}, {{R"({"a":1})", R"({"b":{"c":2}})"}}, ""},
        {"split over two", {R"(  {"a":)", R"(1} x)"}, {{}, {R"({"a":1})"}}, " x"},
        {"text before is dropped with the object", {R"(junk"{"a":1})"}, {{R"({"a":1})"}}, ""},
        {"a brace inside a text", {R"({"eui":"}x{","type":"anchor"})"}, {{R"({"eui":"}x{","type":"anchor"})"}}, ""},
        {"an escaped quote inside a text", {R"({"a":"q\"}","b":"\\"})"}, {{R"({"a":"q\"}","b":"\\"})"}}, ""},
        {"a stray close before the object", {R"(}}{"a":1})"}, {{R"({"a":1})"}}, ""},
        {"an incomplete object stays with its lead", {R"({"a":1} xy {"b":)"}, {{R"({"a":1})"}}, R"( xy {"b":)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pending;
        for (std::size_t i = 0; i < c.datagrams.size(); ++i)
            EXPECT_EQ(take_json_objects(pending, c.datagrams[i]), c.objects[i]) << "after datagram " << i;
        EXPECT_EQ(pending, c.pending_after);
    }

    // More than 8192 bytes without a complete object are let go; 8192 are kept.
    std::string pending;
    // The brace and 8191 letters make exactly 8192 bytes, which are kept. One more byte makes
    // 8193, and the text is emptied as a whole, not cut down to the limit.
    EXPECT_TRUE(take_json_objects(pending, "{" + std::string(8191, 'x')).empty());
    EXPECT_EQ(pending.size(), 8192u);
    EXPECT_TRUE(take_json_objects(pending, "x").empty());
    EXPECT_EQ(pending, "");
}

// Time is passed in as seconds, so the expiry of old texts is tested without waiting.
// take_datagrams() returns how many messages the call completed, and take_queue() hands them over
// and leaves the queue empty.
TEST(UwbFraming, SendersKeepTheirOwnTextsForAWhile) {
    UwbReceiver r;
    const double t0 = 1000.0;
    EXPECT_EQ(r.take_datagrams({{"10.0.0.1", R"({"eui":"A","ty)"}, {"10.0.0.2", R"({"eui":"B",)"}}, t0), 0u);
    EXPECT_EQ(r.pending_senders(), 2u);
    // B's object is completed before A's although A's was begun first; the queue holds messages in
    // the order of completion.
    EXPECT_EQ(r.take_datagrams({{"10.0.0.2", R"("type":"heartbeat"})"}, {"10.0.0.1", R"(pe":"anchor"})"}}, t0 + 1),
              2u);
    std::vector<UwbMessage> q = r.take_queue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].eui, "B");
    EXPECT_EQ(q[0].address, "10.0.0.2");
    EXPECT_EQ(q[1].eui, "A");
    EXPECT_EQ(r.pending_senders(), 0u) << "a sender with nothing pending keeps no entry";
    EXPECT_TRUE(r.take_queue().empty());

    // A sender is an address and a port: text left open by one socket of a host is not joined
    // to what another socket of it sends.
    EXPECT_EQ(r.take_datagrams({{"10.0.0.5", R"({"eui":"E","ty)", 40001}, {"10.0.0.5", R"({"open":[)", 40002},
                                {"10.0.0.5", R"(pe":"anchor"})", 40001}},
                               t0 + 1.5),
              1u);
    q = r.take_queue();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].eui, "E");
    EXPECT_EQ(q[0].address, "10.0.0.5");
    EXPECT_EQ(r.pending_senders(), 1u);
    // The key is address and port joined by a colon. Datagrams given without a port here are kept
    // under port 0, as the keys of the last block show.
    EXPECT_EQ(r.pending.count("10.0.0.5:40002"), 1u);

    // A sender quiet for more than 10 s loses its unframed text.
    r.take_datagrams({{"10.0.0.3", R"({"eui":"C",)"}}, t0 + 2);
    r.take_datagrams({{"10.0.0.4", R"({"eui":"D",)"}}, t0 + 12.5);
    EXPECT_EQ(r.pending_senders(), 1u);
    r.take_datagrams({{"10.0.0.3", R"("type":"anchor"})"}}, t0 + 13);
    EXPECT_TRUE(r.take_queue().empty()) << "the rest alone is no object";

    // At most 256 senders keep a text; the one quiet longest goes first.
    UwbReceiver many;
    for (int i = 0; i < 300; ++i)
        many.take_datagrams({{"10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), "{"}}, t0 + i * 0.001);
    EXPECT_EQ(many.pending_senders(), UwbReceiver::max_pending_senders);
    EXPECT_EQ(many.pending.count("10.1.0.0:0"), 0u);
    EXPECT_EQ(many.pending.count("10.1.1.49:0"), 1u);
    EXPECT_EQ(many.messages_queued.load(), 0u);
}

TEST(UwbMessages, TheRulesOfAMessage) {
    struct Case {
        const char* text;
        bool valid;
        const char* kind;
        const char* address;
        bool has_battery;
        float battery;
        bool has_quat;
        std::array<float, 4> quat;
        std::vector<std::pair<std::string, float>> distances;  // target, mm
    };
    // The quaternion of a message that brought no usable one. It is compared even where has_quat
    // is false, so the parser must leave this value and not a half-read list.
    const std::array<float, 4> one{1, 0, 0, 0};
    // Two kinds of bad value are told apart. A wrong battery, quaternion or distance costs just
    // that value: "90" as a text is no battery, a list of three numbers or with a text in it is no
    // quaternion, and 1e300 is held at FLT_MAX. A missing or empty eui, a missing type, an ip or
    // target_eui that is no text, broken JSON or a byte that is not UTF-8 makes the whole message
    // invalid. A heartbeat counts as kind "anchor", and an anchor's battery and quaternion are
    // ignored.
    const Case cases[] = {
        {R"({"eui":"A","type":"heartbeat"})", true, "anchor", "10.0.0.9", false, 0, false, one, {}},
        {R"({"eui":"T","type":"tracker","battery":"90","quat":[0.5,0.5,0.5]})", true, "tracker", "10.0.0.9", false,
         0, false, one, {}},
        {R"({"eui":"T","type":"tracker","battery":42.5,"quat":[0,3,0,4]})", true, "tracker", "10.0.0.9", true,
         42.5f, true, {0, 3, 0, 4}, {}},
        {R"({"eui":"T","type":"tracker","quat":[1,2,"3",4],"battery":1e300})", true, "tracker", "10.0.0.9", true,
         FLT_MAX, false, one, {}},
        {R"({"eui":"A","type":"anchor","battery":50,"quat":[0,0,0,1]})", true, "anchor", "10.0.0.9", false, 0,
         false, one, {}},
        {R"({"eui":"A","type":"anchor","distances":[{"target_eui":"B"},7,{"target_eui":"C","distance_mm":1234.5},
            {"distance_mm":"far"},{"target_eui":"D","distance_mm":-1e300}]})",
         true, "anchor", "10.0.0.9", false, 0, false, one,
         {{"B", no_range_mm}, {"C", 1234.5f}, {"", no_range_mm}, {"D", no_range_mm}}},
        {R"({"eui":"A","type":"anchor","ip":"192.168.5.20"})", true, "anchor", "192.168.5.20", false, 0, false, one, {}},
        {R"({"eui":"A","type":"anchor","ip":""})", true, "anchor", "10.0.0.9", false, 0, false, one, {}},
        // Only a unicast address moves commands.
        {R"({"eui":"A","type":"anchor","ip":"255.255.255.255"})", true, "anchor", "10.0.0.9", false, 0, false, one, {}},
        {R"({"eui":"A","type":"anchor","ip":"239.255.0.1"})", true, "anchor", "10.0.0.9", false, 0, false, one, {}},
        {R"({"eui":"A","type":"anchor","ip":"0.0.0.0"})", true, "anchor", "10.0.0.9", false, 0, false, one, {}},
        {R"({"eui":"A","type":"anchor","ip":"evil.example"})", true, "anchor", "10.0.0.9", false, 0, false, one, {}},
        {R"({"eui":"A","type":"ranger","distances":[{"target_eui":"B","distance_mm":5}]})", true, "ranger",
         "10.0.0.9", false, 0, false, one, {{"B", 5.0f}}},
        {R"({"eui":5,"type":"anchor"})", false, "", "", false, 0, false, one, {}},
        {R"({"eui":"A","type":"anchor","ip":7})", false, "", "", false, 0, false, one, {}},
        {R"({"eui":"A","type":"anchor","distances":[{"target_eui":9}]})", false, "", "", false, 0, false, one, {}},
        {R"({"eui":"A"})", false, "", "", false, 0, false, one, {}},
        {R"({"eui":"","type":"anchor"})", false, "", "", false, 0, false, one, {}},
        {R"(["eui","A"])", false, "", "", false, 0, false, one, {}},
        {R"({"eui":"A","type":"anchor",})", false, "", "", false, 0, false, one, {}},
        {"{\"eui\":\"A\xFF\",\"type\":\"anchor\"}", false, "", "", false, 0, false, one, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const UwbMessage m = parse_uwb_message(c.text, "10.0.0.9", 77.5);
        EXPECT_EQ(m.valid, c.valid);
        // For an invalid message nothing but the flag is compared; the other columns of those rows
        // are not looked at.
        if (!c.valid) continue;
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.address, c.address);
        EXPECT_EQ(m.has_battery, c.has_battery);
        if (c.has_battery) {
            EXPECT_EQ(m.battery, c.battery);
        }
        EXPECT_EQ(m.has_quat, c.has_quat);
        EXPECT_EQ(m.quat, c.quat);
        // Ends the test on a mismatch, since the loop below indexes both lists.
        ASSERT_EQ(m.distances.size(), c.distances.size());
        for (std::size_t i = 0; i < c.distances.size(); ++i) {
            EXPECT_EQ(m.distances[i].target_eui, c.distances[i].first);
            EXPECT_EQ(m.distances[i].distance_mm, c.distances[i].second);
            EXPECT_EQ(m.distances[i].source_eui, "A");
            EXPECT_EQ(m.distances[i].source_address, "10.0.0.9");
            // An anchor measures trackers; a message of another kind with distances, "ranger" in
            // this table, measures anchors.
            EXPECT_EQ(m.distances[i].target_kind, m.kind == "anchor" ? "tracker" : "anchor");
            EXPECT_EQ(m.distances[i].time, 77.5);
        }
    }
}

// A distance that is missing, null, no number or not above 0 tells nothing of where the target
// is: no range, so three anchors reporting only such distances locate nobody, and such a message
// moves no anchor's commands. A real range and the anchors' own "no range" are whole.
TEST(UwbMessages, DistancesThatAreNoNumberAboveZeroAreNoRange) {
    const struct {
        const char* distance;  // the element's text after "target_eui"
        // Independent of `broken`: 655350 is no range, yet the message is whole and may still move
        // the anchor's commands.
        bool range;
        bool broken;
    } cases[] = {
        {"", false, true},
        {R"(,"distance_mm":null)", false, true},
        {R"(,"distance_mm":"unknown")", false, true},
        {R"(,"distance_mm":"1200")", false, true},
        {R"(,"distance_mm":true)", false, true},
        {R"(,"distance_mm":[1200])", false, true},
        {R"(,"distance_mm":{"mm":1200})", false, true},
        {R"(,"distance_mm":-1200)", false, true},
        {R"(,"distance_mm":-0.5)", false, true},
        {R"(,"distance_mm":0)", false, true},
        {R"(,"distance_mm":0.0)", false, true},
        {R"(,"distance_mm":-0.0)", false, true},
        {R"(,"distance_mm":-1e300)", false, true},
        {R"(,"distance_mm":%)", true, false},  // % : the anchor's true distance to the tracker
        {R"(,"distance_mm":655350)", false, false},  // the anchors' own word for no range
    };
    const test::SimulatedAnchor anchors[] = {{"0C01", {0, 0, 3000}}, {"0C02", {6000, 0, 3000}},
                                             {"0C03", {0, 6000, 3000}}};
    const Vec3 lead_at{3000, 2500, 1000};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        Host host;
        test::set_up(host, {std::begin(anchors), std::end(anchors)}, {{"0B01", lead_at}});
        for (const auto& a : anchors) host.state.anchors.at(a.eui).address = "10.0.0.2";
        for (const auto& a : anchors) {
            std::string text = R"({"eui":")" + a.eui + R"(","type":"anchor","distances":[{"target_eui":"0B01")" +
                               c.distance + "}]}";
            // Just one row holds a '%'. For anchor 0C01 the differences are 3000, 2500 and 2000,
            // which gives about 4387 mm.
            if (const std::size_t at = text.find('%'); at != std::string::npos) {
                const float truth = test::anchor_report(a, {{"0B01", lead_at}}, 0).distances[0].distance_mm;
                text.replace(at, 1, std::to_string(truth));
            }
            UwbMessage m = parse_uwb_message(text, "10.0.0.61", 10.0);
            ASSERT_TRUE(m.valid);
            ASSERT_EQ(m.distances.size(), 1u);
            EXPECT_EQ(is_range(m.distances[0].distance_mm), c.range);
            EXPECT_EQ(m.broken, c.broken);
            // Put straight into the queue, so the case needs no socket. All three anchors'
            // messages are there before the one tick that takes them, at the same 10.0 s they
            // carry.
            host.uwb_receiver.queue.push_back(std::move(m));
        }
        // The log is shared by all cases of the loop, so only entries after this mark belong to
        // the current one.
        const std::uint64_t mark = core_log().latest_sequence();
        host.tick_at(10.0);
        std::vector<vh::LogEntry> said;
        core_log().snapshot_after(mark, said);
        const auto moved = [](const vh::LogEntry& e) {
            return e.message.find("now takes commands") != std::string::npos;
        };
        // One line for each of the three anchors when their messages are whole, none when they are
        // broken.
        EXPECT_EQ(std::count_if(said.begin(), said.end(), moved), c.broken ? 0 : 3);
        const Tracker& lead = host.state.trackers.at("0B01");
        EXPECT_EQ(lead.has_position, c.range);
        // Where there is no range, the solver may have no entry for the tracker or an empty one;
        // both count as nothing to solve from.
        EXPECT_EQ(host.solver.ranges.count("0B01") == 1 && !host.solver.ranges.at("0B01").empty(), c.range);
        if (c.range) {
            // Height is not compared: the anchors all hang at 3000, so points at 1000 and at 5000
            // are equally far from each of them.
            EXPECT_NEAR(lead.position.x, lead_at.x, 50.0f);
            EXPECT_NEAR(lead.position.y, lead_at.y, 50.0f);
        }
        for (const auto& a : anchors)
            EXPECT_EQ(host.state.anchors.at(a.eui).address, c.broken ? "10.0.0.2" : "10.0.0.61") << a.eui;
    }

    // "distances" that is no list, or holds what is no object, or a distance to no target.
    for (const char* text : {R"({"eui":"A","type":"anchor","distances":{"target_eui":"B","distance_mm":5}})",
                             R"({"eui":"A","type":"anchor","distances":[7,{"target_eui":"B","distance_mm":5}]})",
                             R"({"eui":"A","type":"anchor","distances":[{"distance_mm":5}]})"}) {
        const UwbMessage m = parse_uwb_message(text, "10.0.0.9", 0);
        // Broken does not mean invalid: the message can still be read. One bad element is enough
        // to mark it, as the 7 beside a good distance shows.
        EXPECT_TRUE(m.valid) << text;
        EXPECT_TRUE(m.broken) << text;
    }
    // A message without distances and one with an empty list are both whole; broken needs
    // something present and wrong.
    for (const char* text : {R"({"eui":"A","type":"heartbeat"})", R"({"eui":"A","type":"anchor","distances":[]})"})
        EXPECT_FALSE(parse_uwb_message(text, "10.0.0.9", 0).broken) << text;
}

// Whole strings are compared, so the order of the keys and the absence of spaces are part of what
// is kept.
TEST(UwbCommands, TextsByteForByte) {
    EXPECT_EQ(range_now_json(), R"({"cmd":"range_now"})");
    EXPECT_EQ(clear_trackers_json(), R"({"cmd":"clear_trackers"})");
    EXPECT_EQ(calib_idle_json(), R"({"cmd":"calib_idle"})");
    EXPECT_EQ(calib_origin_json(7), R"({"cmd":"calib_origin","count":7})");
    EXPECT_EQ(add_tracker_json(26231, "00:11:22:33:44:55:66:77"),
              R"({"cmd":"add_tracker","mac16":26231,"eui":"00:11:22:33:44:55:66:77"})");
    EXPECT_EQ(calib_range_json(65535, "AA:BB", 7), R"({"cmd":"calib_range","target_mac16":65535,"target_eui":"AA:BB","count":7})");
    EXPECT_EQ(set_schedule_json(100, 0, true, {}),
              R"({"cmd":"set_schedule","cycle_ms":100,"anchor_offset_ms":0,"master":true,"slots":[]})");
    // Slots stay in the order given, 65535 is printed unsigned, and a negative offset keeps its
    // sign.
    EXPECT_EQ(set_schedule_json(120, 2, false, {{1, 0}, {65535, 12}, {7, -24}}),
              R"({"cmd":"set_schedule","cycle_ms":120,"anchor_offset_ms":2,"master":false,"slots":[)"
              R"({"tracker_mac16":1,"offset_ms":0},{"tracker_mac16":65535,"offset_ms":12},{"tracker_mac16":7,"offset_ms":-24}]})");
    // A quote or backslash from a show file can neither break nor add to a command.
    const std::string hostile = "A\",\"cmd\":\"calib_idle\\\n";
    const std::string text = add_tracker_json(1, hostile);
    EXPECT_EQ(text, R"({"cmd":"add_tracker","mac16":1,"eui":"A\",\"cmd\":\"calib_idle\\\u000a"})");
    // The way back goes through the message parser: the escaped text is placed as a target_eui,
    // and reading it must give the same bytes. The element has no distance, but it is still
    // listed, so its target can be compared.
    const UwbMessage back = parse_uwb_message(
        R"({"eui":"X","type":"anchor","distances":[{"target_eui":")" + json_string_body(hostile) + R"("}]})", "", 0);
    ASSERT_EQ(back.distances.size(), 1u);
    EXPECT_EQ(back.distances[0].target_eui, hostile) << "escaped text reads back as it was";
    EXPECT_NE(calib_range_json(1, hostile, 7).find(R"("target_eui":"A\",\"cmd)"), std::string::npos);
}

// The two readers agree on well-formed EUIs and part elsewhere. With "abc:def" the first computes
// 0xABC * 256 + 0xDEF = 0xAC9EF and keeps the low 16 bits, 0xC9EF, while the second takes two
// digits of each group, 0xAB and 0xDE. Neither may be swapped for the other.
TEST(UwbCommands, BothMac16Readers) {
    struct Case {
        const char* eui;
        // 0 where the text is not taken, such as seven or nine groups, an empty group, or a group
        // of nine digits.
        std::uint16_t whole;                // mac16_of_eui: exactly eight whole hex groups
        // Looks at the end of the text, so three groups are enough, "AA:BB:CC" giving 0xBBCC, and
        // nine do no harm. Two groups alone, an empty group or one that does not begin with a hex
        // digit give no value.
        std::optional<std::uint16_t> plan;  // the plan's "%2x" of the last two groups
    };
    const Case cases[] = {
        {"00:11:22:33:44:55:66:77", 0x6677, 0x6677},
        {"00:11:22:33:44:55:6:a", 0x060A, 0x060A},
        {"00:11:22:33:44:55:AB:cd", 0xABCD, 0xABCD},
        {"00:11:22:33:44:55:abc:def", static_cast<std::uint16_t>(0xABC * 256 + 0xDEF), 0xABDE},
        {"00:11:22:33:44:55:6g:77", 0, 0x0677},  // "%2x" stops at the g
        {"00:11:22:33:44:55::77", 0, std::nullopt},
        {"AA:BB:CC", 0, 0xBBCC},
        {"11:22:33:44:55:66:77:88:99", 0, 0x8899},
        {"BB:CC", 0, std::nullopt},
        {"x:zz:01", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"00:11:22:33:44:55:66:123456789", 0, 0x6612},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eui);
        EXPECT_EQ(mac16_of_eui(c.eui), c.whole);
        EXPECT_EQ(plan_mac16(c.eui), c.plan);
    }
}

// Two forms are accepted: eight groups of one or two hex digits with colons between them, or up to
// 31 hex digits without any separator. Upper and lower case may be mixed; a space, a dash or an
// empty group at either end or in the middle is refused.
TEST(UwbCommands, WhatIsWrittenAsAnEui) {
    const struct {
        // A std::string, so a text with a null byte inside is passed whole. That row gives its
        // length, 4, and splits the literal so that \0 and the 1 are not read as one octal escape.
        std::string text;
        bool eui;
    } cases[] = {
        {"00:11:22:33:44:55:66:77", true},
        {"00:11:22:33:44:55:aB:Cd", true},
        {"0:1:2:3:4:5:6:7", true},
        {"0A1B2C3D4E5F6071", true},  // typed: hex digits alone
        {"0c01", true},
        {std::string(31, 'F'), true},
        {std::string(32, 'F'), false},
        {"", false},
        {"<script>", false},
        {std::string("0C\0" "1", 4), false},
        {"0C01 ", false},
        {"0G01", false},
        {"00:11:22:33:44:55:66", false},
        {"00:11:22:33:44:55:66:77:88", false},
        {"00:11:22:33:44:55:66:777", false},
        {"00:11:22:33:44:55::77", false},
        {":11:22:33:44:55:66:77", false},
        {"00:11:22:33:44:55:66:", false},
        {"00-11-22-33-44-55-66-77", false},
        {"00:11:22:33:44:55:66:7\xC3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_eui(c.text), c.eui) << c.text;
}

TEST(UwbTransport, OpenSendAndReceiveOnRealSockets) {
    std::string why;
    // The ports below are fixed numbers, which works because no other program shares this network.
    ASSERT_TRUE(test::private_network(why)) << why;

    // The first port is the one to receive on, the second the one to send to, and 0 leaves that
    // side out. With both left out there is nothing to open, and open() returns false.
    UdpTransport neither(0, 0);
    EXPECT_FALSE(neither.open());
    EXPECT_FALSE(neither.is_open());
    EXPECT_STREQ(neither.kind(), "udp");

    UdpTransport sender(0, 47101);
    EXPECT_FALSE(sender.send("127.0.0.1", "x")) << "not open";
    ASSERT_TRUE(sender.open());
    EXPECT_TRUE(sender.open()) << "already open";
    // An empty address, a port of 0 or below and a text that is no address each give false on an
    // open socket; the socket stays usable for the sends further down.
    EXPECT_FALSE(sender.send_to("", 47101, "x"));
    EXPECT_FALSE(sender.send_to("127.0.0.1", 0, "x"));
    EXPECT_FALSE(sender.send_to("127.0.0.1", -5, "x"));
    EXPECT_FALSE(sender.send_to("not an address", 47101, "x"));
    EXPECT_TRUE(sender.receive().empty()) << "no receive socket";

    UdpTransport receiver(47101, 0);
    ASSERT_TRUE(receiver.open());
    EXPECT_FALSE(receiver.send("127.0.0.1", "x")) << "no send socket";
    // 70 short datagrams and a long one make 71, more than the 64 that one receive() may return,
    // so the reader must come back for the rest.
    for (int i = 0; i < 70; ++i) ASSERT_TRUE(sender.send("127.0.0.1", "datagram " + std::to_string(i)));
    ASSERT_TRUE(sender.send("127.0.0.1", std::string(5000, 'z')));
    std::vector<Datagram> got;
    ASSERT_TRUE(test::wait_until(
        [&] {
            const auto some = receiver.receive();
            EXPECT_LE(some.size(), 64u);
            // Gathered over several polls, since the datagrams need not all have arrived at the
            // first one.
            got.insert(got.end(), some.begin(), some.end());
            return got.size() >= 71;
        },
        5.0));
    EXPECT_EQ(got.front().sender, "127.0.0.1");
    EXPECT_EQ(got.front().payload, "datagram 0");
    EXPECT_EQ(got[69].payload, "datagram 69");
    EXPECT_EQ(got[70].payload.size(), 4096u) << "a longer datagram is cut to the buffer";

    // A port held without address reuse cannot be bound, and nothing stays open.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The address is left zero, which is INADDR_ANY, so the port is held on all local addresses.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(47102);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    // The receive port is taken but the send side has no such obstacle; open() must still fail as
    // a whole and leave neither side open.
    UdpTransport blocked(47102, 47103);
    EXPECT_FALSE(blocked.open());
    EXPECT_FALSE(blocked.is_open());
    ::close(holder);

    receiver.close();
    EXPECT_FALSE(receiver.is_open());
    // After close() a receive gives an empty list, the same as on a transport without a receive
    // socket.
    EXPECT_TRUE(receiver.receive().empty());
}

}  // namespace uwb_messages_test
}  // namespace tindrel
