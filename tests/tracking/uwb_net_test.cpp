// The core on real sockets in the test's own network: three simulated anchors on 127.0.0.2
// to .4 report to 7778 and record the commands they get on 7779 (tshark reads them too), while
// the harness ticks the core at 44 Hz.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tick_harness.h"
#include "tracking/core_log.h"
#include "tracking/host.h"
#include "tracking/udp_transport.h"
#include "tracking/uwb_messages.h"
#include "tracking_test_util.h"

namespace tindrel {
namespace uwb_net_test {

using json = nlohmann::json;

const std::vector<std::string> anchor_euis{"00:00:00:00:00:00:0A:01", "00:00:00:00:00:00:0A:02",
                                           "00:00:00:00:00:00:0A:03"};
const std::vector<std::string> anchor_names{"Stage left", "", "Upstage"};
const std::vector<std::string> tracker_euis{"00:00:00:00:00:00:0B:01", "00:00:00:00:00:00:0B:02"};

void set_up(Host& host) {
    for (std::size_t j = 0; j < anchor_euis.size(); ++j) {
        Anchor& a = host.state.anchors[anchor_euis[j]];
        a.eui = anchor_euis[j];
        a.name = anchor_names[j];
        const auto number = static_cast<std::int32_t>(j);  // their place in EUI order, as a read setup has
        a.ranging_slots = {number, number};
    }
    for (const std::string& eui : tracker_euis) host.state.trackers[eui].eui = eui;
}

std::vector<std::string> core_lines(std::uint64_t after, const std::string& part) {
    std::vector<vh::LogEntry> entries;
    core_log().snapshot_after(after, entries);
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (e.message.find(part) != std::string::npos) out.push_back(e.message);
    return out;
}

TEST(UwbNet, SimulatedAnchorsComeOnlineAndGetTheSlotTable) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    test::TempDir dir;
    const std::string record = (dir.path / "record.json").string();
    const std::string capture = (dir.path / "capture.json").string();

    Host host;
    set_up(host);
    const std::uint64_t before = core_log().latest_sequence();
    ASSERT_TRUE(host.open_transports());
    EXPECT_TRUE(host.open_transports()) << "a second call finds both open";
    test::TickHarness harness(host);
    harness.start();

    json spec{{"seconds", 2.5}, {"record", record}, {"capture", capture}, {"trackers", tracker_euis},
              {"battery", {{"eui", tracker_euis[1]}, {"percent", 80}}}, {"anchors", json::array()}};
    for (std::size_t j = 0; j < anchor_euis.size(); ++j)
        spec["anchors"].push_back({{"ip", "127.0.0." + std::to_string(j + 2)}, {"eui", anchor_euis[j]}});
    std::string output;
    ASSERT_EQ(test::run("/usr/bin/python3", {test::anchors_script(), spec.dump()}, &output), 0) << output;
    harness.stop();
    host.uwb_receiver.stop();
    EXPECT_GT(harness.ticks(), 44u);

    // The core's log of the run, for whoever reads the test's output.
    std::vector<vh::LogEntry> entries;
    core_log().snapshot_after(before, entries);
    for (const vh::LogEntry& e : entries) std::printf("core log: %s", vh::log_line(e).c_str());

    // Each anchor online once, by name or else by EUI; each tasked once with both trackers.
    std::vector<std::string> online = core_lines(before, "online.");
    std::sort(online.begin(), online.end());
    EXPECT_EQ(online, (std::vector<std::string>{"Anchor '00:00:00:00:00:00:0A:02' online.",
                                                "Anchor 'Stage left' online.", "Anchor 'Upstage' online."}));
    EXPECT_EQ(core_lines(before, "tasked with 2 tracker(s).").size(), 3u);
    EXPECT_TRUE(core_lines(before, "now takes commands").empty());
    for (std::size_t j = 0; j < anchor_euis.size(); ++j) {
        const Anchor& a = host.state.anchors.at(anchor_euis[j]);
        EXPECT_TRUE(a.online);
        EXPECT_EQ(a.address, "127.0.0." + std::to_string(j + 2));
        EXPECT_EQ(host.state.device_kinds.at(anchor_euis[j]), "anchor");
    }
    EXPECT_FLOAT_EQ(host.state.trackers.at(tracker_euis[1]).battery, 0.8f);
    EXPECT_GT(host.uwb_receiver.messages_queued.load(), 3u * 10u);
    EXPECT_EQ(host.uwb_receiver.distances_queued.load() % 2, 0u);

    // What each anchor heard, in order.
    std::map<std::string, std::vector<std::string>> heard;
    std::map<std::string, std::vector<double>> range_now_times;
    for (const json& c : json::parse(test::read_file(record))) {
        heard[c["anchor"]].push_back(c["text"]);
        if (c["text"] == range_now_json()) range_now_times[c["anchor"]].push_back(c["t"]);
    }
    ASSERT_EQ(heard.size(), 3u);

    // The plan: clear, both trackers in the core's table order, then the slot table of
    // three anchors and two trackers.
    const std::vector<std::string>& first = heard["127.0.0.2"];
    ASSERT_GE(first.size(), 4u);
    // The tracker EUIs as the core added them.
    const bool as_listed = first[1].find(tracker_euis[0]) != std::string::npos;
    const std::vector<std::string> order{tracker_euis[as_listed ? 0 : 1], tracker_euis[as_listed ? 1 : 0]};
    const std::uint16_t t0 = *plan_mac16(order[0]), t1 = *plan_mac16(order[1]);
    const std::vector<ScheduleSlot> slots[3] = {{{t0, 0}, {t1, 12}}, {{t1, 0}, {t0, 24}}, {{t0, 12}, {t1, 24}}};
    for (int n = 0; n < 3; ++n) {
        const std::string address = "127.0.0." + std::to_string(n + 2);
        SCOPED_TRACE(address);
        const std::vector<std::string>& texts = heard[address];
        ASSERT_GE(texts.size(), 4u);
        EXPECT_EQ(texts[0], clear_trackers_json());
        EXPECT_EQ(texts[1], add_tracker_json(t0, order[0]));
        EXPECT_EQ(texts[2], add_tracker_json(t1, order[1]));
        EXPECT_EQ(texts[3], set_schedule_json(100, n, n == 0, slots[n]));
        // Then only range-now, once a cycle of 0.1 s: no more of them than the cycles the run
        // spanned. A loaded machine may hold the ticks back and then send the cycles it missed
        // close together, so the gap between two says nothing; one a tick (44 Hz) would be four
        // times too many.
        for (std::size_t i = 4; i < texts.size(); ++i) EXPECT_EQ(texts[i], range_now_json()) << i;
        const std::vector<double>& times = range_now_times[address];
        ASSERT_GE(times.size(), 8u);
        const double span = times.back() - times.front();
        EXPECT_LE(static_cast<double>(times.size() - 1), span / 0.1 + 2) << "over " << span << " s";
    }
    for (const char* other : {"127.0.0.3", "127.0.0.4"})
        EXPECT_NEAR(static_cast<double>(range_now_times[other].size()),
                    static_cast<double>(range_now_times["127.0.0.2"].size()), 2.0)
            << "every anchor is asked in the same cycles";

    // tshark's reading of the wire agrees, datagram for datagram; it listens a little longer
    // than the anchors, so it may add range-now commands at the end.
    const json wire_json = json::parse(test::read_file(capture));
    ASSERT_TRUE(wire_json.is_array()) << "tshark did not capture";
    std::map<std::string, std::vector<std::string>> wire;
    for (const json& c : wire_json) wire[c["anchor"]].push_back(c["text"]);
    ASSERT_EQ(wire.size(), heard.size());
    for (const auto& [address, texts] : heard) {
        SCOPED_TRACE(address);
        const std::vector<std::string>& on_wire = wire[address];
        ASSERT_GE(on_wire.size(), texts.size());
        EXPECT_TRUE(std::equal(texts.begin(), texts.end(), on_wire.begin()));
        for (std::size_t i = texts.size(); i < on_wire.size(); ++i) EXPECT_EQ(on_wire[i], range_now_json());
    }
}

// A UDP socket of one loopback address, on a port of the system's choice, sending to the core.
class AddressSocket {
public:
    explicit AddressSocket(const char* address) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &where.sin_addr);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    }
    ~AddressSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    AddressSocket(const AddressSocket&) = delete;
    AddressSocket& operator=(const AddressSocket&) = delete;
    bool bound() const { return bound_; }
    bool send(const std::string& text) const {
        sockaddr_in core{};
        core.sin_family = AF_INET;
        core.sin_port = htons(anchor_report_port);
        ::inet_pton(AF_INET, "127.0.0.1", &core.sin_addr);
        return ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&core), sizeof core) ==
               static_cast<ssize_t>(text.size());
    }

private:
    int fd_;
    bool bound_ = false;
};

// An anchor on 127.0.0.2 ranging, while another socket of that address leaves an object open
// with every datagram and a host elsewhere names the anchor with distances that are no number:
// every message of the anchor is read, and its commands stay where it is.
TEST(UwbNet, AnAnchorIsReadWhateverElseComesFromItsAddress) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    Host host;
    set_up(host);
    ASSERT_TRUE(host.open_transports());
    const AddressSocket anchor("127.0.0.2"), open_text("127.0.0.2"), stray("127.0.0.61");
    ASSERT_TRUE(anchor.bound() && open_text.bound() && stray.bound());
    const std::uint64_t before = core_log().latest_sequence();
    const std::string& eui = anchor_euis[0];
    const char* const no_distances[] = {R"(,"distance_mm":null)", "", R"(,"distance_mm":"unknown")"};
    constexpr int rounds = 60;
    for (int i = 0; i < rounds; ++i) {
        ASSERT_TRUE(anchor.send(R"({"eui":")" + eui + R"(","type":"anchor","distances":[{"target_eui":")" +
                                tracker_euis[0] + R"(","distance_mm":1500}]})"));
        ASSERT_TRUE(open_text.send(R"({"eui":")" + eui + R"(","type":"anchor","distances":[)"));
        ASSERT_TRUE(stray.send(R"({"eui":")" + eui + R"(","type":"anchor","distances":[{"target_eui":")" +
                               tracker_euis[0] + "\"" + no_distances[i % 3] + "}]}"));
        // The anchor's message and the stray one; the open object makes none.
        ASSERT_TRUE(test::wait_until(
            [&] { return host.uwb_receiver.messages_queued.load() >= 2u * static_cast<std::uint64_t>(i + 1); }, 5.0))
            << "round " << i << ": " << host.uwb_receiver.messages_queued.load() << " messages read";
        host.tick();
    }
    host.uwb_receiver.stop();
    EXPECT_EQ(host.uwb_receiver.messages_queued.load(), 2u * rounds);
    EXPECT_EQ(host.solver.last_distance.at(eui + "_" + tracker_euis[0]), 1500.0f) << "the anchor's range is taken";
    EXPECT_EQ(host.state.anchors.at(eui).address, "127.0.0.2");
    EXPECT_TRUE(core_lines(before, "now takes commands").empty());
}

// The receive thread queues while the harness ticks and another thread reads the core under
// the same mutex (the case for ThreadSanitizer).
TEST(UwbNet, ReceiverQueuesWhileTheCoreTicks) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    Host host;
    set_up(host);
    ASSERT_TRUE(host.open_transports());
    test::TickHarness harness(host);
    harness.start();

    // Sent in batches, each waited for, so a busy machine slows the test instead of losing
    // datagrams to a full receive buffer.
    constexpr int total = 2000, batch = 50;
    std::atomic<bool> sending{true};
    std::atomic<bool> caught_up{true};
    std::thread sender([&] {
        UdpTransport out(0, anchor_report_port);
        if (!out.open()) {
            sending = false;
            return;
        }
        for (int i = 0; i < total; ++i) {
            const std::string& eui = anchor_euis[static_cast<std::size_t>(i) % anchor_euis.size()];
            const std::string text = R"({"eui":")" + eui + R"(","type":"anchor","distances":[{"target_eui":")" +
                                     tracker_euis[0] + R"(","distance_mm":)" + std::to_string(1000 + i) + "}]}";
            // Split mid-object now and then, so framing across datagrams runs too.
            if (i % 7 == 0) {
                out.send("127.0.0.1", text.substr(0, 20));
                out.send("127.0.0.1", text.substr(20));
            } else {
                out.send("127.0.0.1", text);
            }
            if ((i + 1) % batch == 0 &&
                !test::wait_until([&] { return host.uwb_receiver.messages_queued.load() >= std::uint64_t(i + 1); }, 10.0))
                caught_up = false;
        }
        sending = false;
    });
    std::size_t seen = 0;
    const auto read_core = [&] {
        const std::lock_guard<std::mutex> lock(harness.mutex);
        seen = host.state.last_heard.size();
    };
    while (sending) {
        read_core();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    sender.join();
    // The sending may end before the tick has taken every anchor's first datagram (a quick
    // sender, or a tick held back on a busy machine): the reader goes on beside the tick.
    test::wait_until(
        [&] {
            read_core();
            return seen == anchor_euis.size();
        },
        10.0);
    EXPECT_TRUE(caught_up.load());
    EXPECT_EQ(host.uwb_receiver.messages_queued.load(), std::uint64_t(total));
    ASSERT_TRUE(test::wait_until(
        [&] {
            const std::lock_guard<std::mutex> lock(harness.mutex);
            return host.uwb_receiver.take_queue().empty();
        },
        5.0));
    harness.stop();
    host.uwb_receiver.stop();
    EXPECT_EQ(seen, anchor_euis.size());
    EXPECT_EQ(host.uwb_receiver.distances_queued.load(), host.uwb_receiver.messages_queued.load());
    for (const std::string& eui : anchor_euis) EXPECT_TRUE(host.state.anchors.at(eui).online) << eui;
    EXPECT_FALSE(host.uwb_receiver.running.load());
    EXPECT_EQ(host.uwb_receiver.transport, nullptr);
}

}  // namespace uwb_net_test
}  // namespace tindrel
