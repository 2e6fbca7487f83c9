// PosiStageNet out: the sender on a Host with a test clock, heard by an independent Python
// decoder (tests/tracking/psn_listen.py) on real sockets in the test's private network.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/subprocess.h"
#include "tracking/host.h"
#include "tracking/psn_sender.h"
#include "simulated_ranges.h"
#include "tracking_test_util.h"

namespace tindrel {
namespace psn_sender_test {

constexpr double tick = 1.0 / 44.0;

// The decoder, joined to the group on loopback; `finish` ends it and returns its lines.
struct Listener {
    vh::Subprocess process;
    bool ready = false;
    Listener(const std::string& group, int port) {
        std::string error;
        if (!process.start("/usr/bin/python3",
                           {std::string(VH_SOURCE_DIR) + "/tests/tracking/psn_listen.py", group, std::to_string(port),
                            "127.0.0.1"},
                           error))
            return;
        std::string line;
        while (process.read_line(line))
            if (line == "ready") {
                ready = true;
                break;
            }
    }
    std::vector<nlohmann::json> finish(const std::string& group, int port) {
        auto socket = vh::open_udp_socket();
        vh::set_multicast_interface(socket->get(), "127.0.0.1");
        vh::udp_send_to(socket->get(), "END", group, port);
        std::vector<nlohmann::json> packets;
        std::string line;
        while (process.read_line(line)) {
            if (line == "end") break;
            packets.push_back(nlohmann::json::parse(line, nullptr, false));
        }
        process.wait();
        return packets;
    }
};

Tracker& add_tracker(Host& host, const std::string& eui, std::int32_t id, const std::string& name) {
    Tracker& t = host.state.trackers[eui];
    t.eui = eui;
    t.tracker_id = id;
    t.name = name;
    return t;
}

void enable(Host& host, int port) {
    NetworkSettings& n = host.state.network_settings;
    n.psn_enabled = true;
    n.psn_port = port;
    n.psn_interface = "127.0.0.1";
}

std::vector<nlohmann::json> of_kind(const std::vector<nlohmann::json>& packets, const std::string& kind) {
    std::vector<nlohmann::json> out;
    for (const auto& p : packets)
        if (p.value("kind", "") == kind) out.push_back(p);
    return out;
}

TEST(PsnPackets, RotationVectors) {
    const struct {
        std::array<float, 4> q;  // x, y, z, w
        Vec3 expected;
    } cases[] = {
        {{0, 0, 0, 1}, {0, 0, 0}},
        {{0, 0, 0, -1}, {0, 0, 0}},
        {{0, 0, 0, 0}, {0, 0, 0}},
        {{0, 0, 0.70710677f, 0.70710677f}, {0, 0, 1.5707964f}},
        {{0, 0, -0.70710677f, -0.70710677f}, {0, 0, 1.5707964f}},  // the same turn, negated
        {{0, 0, 3, 3}, {0, 0, 1.5707964f}},                        // normalised first
        {{1, 0, 0, 0}, {3.1415927f, 0, 0}},
    };
    for (const auto& c : cases) {
        const Vec3 r = rotation_vector(c.q);
        EXPECT_NEAR(r.x, c.expected.x, 1e-4f) << c.q[0] << " " << c.q[1] << " " << c.q[2] << " " << c.q[3];
        EXPECT_NEAR(r.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(r.z, c.expected.z, 1e-4f);
    }
}

TEST(PsnPackets, FramesAndNamesAlwaysFit) {
    std::vector<PsnTracker> many(200);
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i].id = static_cast<std::uint16_t>(i);
        many[i].send_orientation = true;
        // Long names of three-byte characters: a cut must land between characters.
        many[i].name = i % 3 == 0 ? std::string(40000, 'a') : std::string();
        for (int k = 0; k < 700 && i % 3 == 1; ++k) many[i].name += "\xE2\x82\xAC";
    }
    for (const auto& packets : {psn_data_packets(many, 7, 1), psn_info_packets(many, 7, 1, "Tindrel")}) {
        ASSERT_GT(packets.size(), 1u);
        for (const std::string& p : packets) {
            EXPECT_LE(p.size(), psn_packet_limit);
            EXPECT_EQ(static_cast<unsigned char>(p[24 - 4 - 1]), packets.size()) << "the frame's packet count";
        }
    }
}

TEST(PsnNet, AnIndependentDecoderReadsTheTrackers) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    const std::string group = "236.10.10.10";
    const int port = 56565;
    Listener listener(group, port);
    ASSERT_TRUE(listener.ready);

    Host host;
    enable(host, port);
    host.state.network_settings.psn_send_orientation = true;
    host.state.axis_orientation.swap_xy = true;
    host.state.axis_orientation.invert_z = true;
    Tracker& named = add_tracker(host, "00:00:00:00:00:00:0B:01", 3, "Alice");
    Tracker& unnamed = add_tracker(host, "00:00:00:00:00:00:0B:02", 70000, "");
    named.position = {1000, -2000, 1500};
    named.orientation = {0, 0, 0.70710677f, 0.70710677f};
    unnamed.position = {0, 500, 250};
    unnamed.orientation = {0, 0, 0, -1};
    TrackerFilter& filter = host.solver.filters[named.eui];
    filter.initialise({0, 0, 0}, 0.0);
    filter.velocity = {1000, 2000, 3000};

    // Silence without a position: nothing is sent and the times do not move.
    double now = 1000.0;
    for (int i = 0; i < 10; ++i, now += tick) host.send_psn(now);
    EXPECT_TRUE(host.psn.open);
    EXPECT_EQ(host.psn.last_data_time, 0.0);
    EXPECT_EQ(host.psn.frame_id, 0);

    // 88 ticks of 44 Hz with positions, the frame id wrapping on the way.
    named.has_position = unnamed.has_position = true;
    host.psn.frame_id = 250;
    const double first = now;
    int calls_with_data = 0;
    for (int i = 0; i < 88; ++i, now += tick) {
        const std::uint8_t before = host.psn.frame_id;
        host.send_psn(now);
        if (host.psn.frame_id != before) {
            ++calls_with_data;
            EXPECT_EQ(i % 2, 0) << "data every second call";
        }
    }
    EXPECT_EQ(calls_with_data, 44);

    // A frame of 32 trackers with orientation is spread over packets of one frame.
    for (int i = 0; i < 30; ++i) add_tracker(host, "EXTRA" + std::to_string(i), 100 + i, "").has_position = true;
    // A name past any chunk's length, of three-byte characters: cut between characters.
    std::string long_name;
    for (int i = 0; i < 20000; ++i) long_name += "\xE2\x82\xAC";
    host.state.trackers.at("EXTRA0").name = long_name;
    now += 1.0;
    const std::uint8_t split_frame = host.psn.frame_id;
    host.send_psn(now);

    const std::vector<nlohmann::json> packets = listener.finish(group, port);
    for (const auto& p : packets) {
        ASSERT_FALSE(p.is_discarded());
        EXPECT_TRUE(p["errors"].empty()) << p.dump();
        EXPECT_EQ(p["version"], nlohmann::json::array({2, 0}));
    }
    const auto data = of_kind(packets, "data");
    const auto info = of_kind(packets, "info");
    ASSERT_EQ(data.size(), 44u + 2u);
    // The long name takes a packet of its own (the others fill the packets around it).
    ASSERT_GE(info.size(), 2u + 2u);

    // Data: ids 3 and 4464, metres, the axis-mapped speed, both orientation cases, and frame
    // ids counting through the wrap; timestamps in microseconds of the test clock.
    for (std::size_t i = 0; i < 44; ++i) {
        const auto& p = data[i];
        EXPECT_EQ(p["frame"], (250 + i) % 256);
        EXPECT_EQ(p["packet_count"], 1);
        EXPECT_NEAR(p["timestamp"].get<double>(), (first + 2.0 * tick * static_cast<double>(i)) * 1e6, 2.0);
        ASSERT_EQ(p["trackers"].size(), 2u);
        const auto& a = p["trackers"]["3"];
        const auto& b = p["trackers"]["4464"];
        EXPECT_NEAR(a["pos"][0].get<float>(), 1.0f, 1e-6f);
        EXPECT_NEAR(a["pos"][1].get<float>(), -2.0f, 1e-6f);
        EXPECT_NEAR(a["pos"][2].get<float>(), 1.5f, 1e-6f);
        EXPECT_NEAR(a["speed"][0].get<float>(), 2.0f, 1e-6f);
        EXPECT_NEAR(a["speed"][1].get<float>(), 1.0f, 1e-6f);
        EXPECT_NEAR(a["speed"][2].get<float>(), -3.0f, 1e-6f);
        EXPECT_NEAR(a["ori"][2].get<float>(), 1.5707964f, 1e-4f);
        EXPECT_EQ(b["speed"], nlohmann::json::array({0.0, 0.0, 0.0})) << "no filter: no speed";
        EXPECT_EQ(b["ori"], nlohmann::json::array({0.0, 0.0, 0.0}));
    }
    // Names once a second: the EUI when the name is empty; the frame id already advanced.
    EXPECT_EQ(info[0]["system"], "Tindrel");
    EXPECT_EQ(info[0]["trackers"]["3"], "Alice");
    EXPECT_EQ(info[0]["trackers"]["4464"], "00:00:00:00:00:00:0B:02");
    EXPECT_EQ(info[0]["frame"], 251);
    const double info_gap = (info[1]["timestamp"].get<double>() - info[0]["timestamp"].get<double>()) / 1e6;
    EXPECT_GE(info_gap, 1.0);
    EXPECT_LT(info_gap, 1.0 + 1.5 * tick);

    // The split frame: two packets, each saying so, 32 trackers between them.
    std::size_t trackers = 0;
    for (std::size_t i = 44; i < 46; ++i) {
        EXPECT_EQ(data[i]["frame"], split_frame);
        EXPECT_EQ(data[i]["packet_count"], 2);
        EXPECT_LE(data[i]["size"].get<int>(), 1472);
        trackers += data[i]["trackers"].size();
    }
    EXPECT_EQ(trackers, 32u);
    std::size_t names = 0;
    for (std::size_t i = 2; i < info.size(); ++i) {
        EXPECT_EQ(info[i]["packet_count"], info.size() - 2);
        EXPECT_EQ(info[i]["frame"], (split_frame + 1) % 256);
        EXPECT_LE(info[i]["size"].get<int>(), 1472);
        names += info[i]["trackers"].size();
        if (info[i]["trackers"].contains("100")) {
            const std::string cut = info[i]["trackers"]["100"];
            EXPECT_GT(cut.size(), 1300u);
            EXPECT_EQ(cut.size() % 3, 0u);
            EXPECT_EQ(long_name.compare(0, cut.size(), cut), 0);
        }
    }
    EXPECT_EQ(names, 32u);
}

// A tracker that stops being located leaves the output: the core's own ticks, ranges from the
// simulated anchors, send_psn each tick as the loop calls it, all on the test's clock.
TEST(PsnNet, OnlyTrackersLocatedNowAreSent) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    const std::string group = "236.10.10.10";
    const int port = 56567;
    Listener listener(group, port);
    ASSERT_TRUE(listener.ready);

    Host host;
    enable(host, port);
    const std::vector<test::SimulatedAnchor> anchors = test::square_of_anchors();
    const std::vector<test::StandingTracker> trackers = {{"0B01", {2000, 3000, 1000}}, {"0B02", {4000, 1000, 1200}}};
    test::set_up(host, anchors, trackers);
    double now = 500.0;
    const auto run = [&](double seconds, const std::vector<test::StandingTracker>& ranged) {
        for (double end = now + seconds - tick / 2; now < end;) {
            now += tick;
            if (!ranged.empty()) test::queue_reports(host, anchors, ranged, now);
            host.tick_at(now);
            host.send_psn(now);
        }
    };
    run(1.0, trackers);
    const double both_until = now;
    run(2.0, {trackers[0]});  // tracker 2 stops being ranged
    const double one_until = now;
    run(2.0, {});  // every anchor falls silent
    const std::vector<nlohmann::json> data = of_kind(listener.finish(group, port), "data");

    // Not located 1 s after the last fix, which is solved from ranges up to 0.2 s old.
    const double late = 1.2 + tick;
    std::size_t both = 0, one = 0;
    for (const auto& p : data) {
        const double t = p["timestamp"].get<double>() / 1e6;
        const nlohmann::json& sent = p["trackers"];
        SCOPED_TRACE(t);
        if (t <= both_until) {
            both += sent.contains("1") && sent.contains("2");
        } else if (t > both_until + late && t <= one_until) {
            EXPECT_TRUE(sent.contains("1"));
            EXPECT_FALSE(sent.contains("2")) << "tracker 2, not located for more than 1 s, is not sent";
            ++one;
        }
        EXPECT_LE(t, one_until + late) << "with nothing located nothing is sent";
    }
    EXPECT_GT(both, 15u);
    EXPECT_GT(one, 10u);
}

TEST(PsnSender, OffClosesAndOnSendsAtOnce) {
    Host host;
    enable(host, 56566);
    add_tracker(host, "T", 1, "").has_position = true;
    host.send_psn(50.0);
    EXPECT_TRUE(host.psn.open);
    EXPECT_EQ(host.psn.last_data_time, 50.0);
    EXPECT_EQ(host.psn.last_info_time, 50.0);
    host.send_psn(50.02);
    EXPECT_EQ(host.psn.frame_id, 1) << "not due yet";
    host.state.network_settings.psn_enabled = false;
    host.send_psn(50.03);
    EXPECT_FALSE(host.psn.open);
    EXPECT_FALSE(host.psn.socket);
    host.state.network_settings.psn_enabled = true;
    host.send_psn(50.04);
    EXPECT_EQ(host.psn.frame_id, 2) << "both times were reset with the new socket";
    EXPECT_EQ(host.psn.last_info_time, 50.04);
    // An interface that is no address of this computer is set and silently refused.
    host.state.network_settings.psn_interface = "10.99.99.99";
    host.send_psn(51.1);
    EXPECT_EQ(host.psn.frame_id, 3);
}

}  // namespace psn_sender_test
}  // namespace tindrel
