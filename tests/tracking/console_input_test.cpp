// The console's sACN input over real sockets, in the test program's own network namespace,
// fed by a Python console that crafts E1.31 byte by byte.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/on_exit.h"
#include "tracking/console_input.h"
#include "tracking_test_util.h"

namespace tindrel {
namespace {

using nlohmann::json;
using test::send_sacn;
using test::wait_until;

constexpr int ceiling = 150;

class ConsoleNet : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(test::private_network(why)) << why;
    }

    // Starts on the universes with the ceiling 150, any interface.
    void start(const std::vector<int>& universes, std::string* message = nullptr) {
        ASSERT_TRUE(input.start(ReceiveMode::sacn, universes, "", ceiling, message));
    }

    const ConsoleInput::UniverseStatus* status(int universe) {
        statuses = input.universe_status();
        for (const auto& s : statuses)
            if (s.universe == universe) return &s;
        return nullptr;
    }
    std::uint64_t packets(int universe) {
        const auto* s = status(universe);
        return s ? s->packets : 0;
    }
    bool wait_packets(int universe, std::uint64_t n) {
        return wait_until([&] { return packets(universe) >= n; }, 10);
    }
    // The levels held for a universe, empty when none.
    std::vector<std::uint8_t> levels(int universe) {
        auto all = input.copy_levels();
        auto it = all.find(universe);
        return it == all.end() ? std::vector<std::uint8_t>{} : it->second;
    }

    ConsoleInput input;
    std::vector<ConsoleInput::UniverseStatus> statuses;
};

json pkt(int to, json extra = json::object()) {
    extra["to"] = to;
    return extra;
}

std::string spec(std::initializer_list<json> packets) { return json(packets).dump(); }

TEST_F(ConsoleNet, DatagramChecksPrioritiesAndUniverses) {
    struct Row {
        const char* what;
        json packet;
        int universe;      // whose levels are looked at
        int level_at_1;    // the first level expected, -1: the universe holds nothing
        int level_at_100;  // level 100 (index 99)
    };
    std::vector<Row> rows = {
        {"513 values fill all 512 levels", pkt(1, {{"fill", 7}}), 1, 7, 7},
        {"125 bytes", pkt(2, {{"length", 125}, {"fill", 7}}), 2, -1, -1},
        {"126 bytes: count 1, the start code only", pkt(3, {{"count", 1}}), 3, -1, -1},
        {"126 bytes claiming a level", pkt(4, {{"count", 2}, {"length", 126}, {"fill", 9}}), 4, -1, -1},
        {"127 bytes: count 2, one level", pkt(18, {{"count", 2}, {"fill", 9}}), 18, 9, 0},
        {"count 100 fills levels 1 to 99", pkt(5, {{"count", 100}, {"fill", 4}}), 5, 4, 0},
        {"count past the datagram", pkt(6, {{"fill", 4}, {"length", 300}}), 6, -1, -1},
        {"the count's top four bits are ignored", pkt(7, {{"fill", 6}, {"count_raw", 0x7000 | 513}}), 7, 6, 6},
        {"root vector 3", pkt(8, {{"root_vector", 3}}), 8, -1, -1},
        {"framing vector 1", pkt(9, {{"framing_vector", 1}}), 9, -1, -1},
        {"DMP vector 1", pkt(10, {{"dmp_vector", 1}}), 10, -1, -1},
        {"start code 0xDD", pkt(11, {{"start_code", 0xDD}}), 11, -1, -1},
        {"priority 0", pkt(12, {{"priority", 0}, {"fill", 1}}), 12, -1, -1},
        {"priority 100 below the ceiling", pkt(13, {{"priority", 100}, {"fill", 1}}), 13, 1, 1},
        {"priority 150 at the ceiling", pkt(14, {{"priority", 150}, {"fill", 1}}), 14, -1, -1},
        {"priority 200 above it", pkt(15, {{"priority", 200}, {"fill", 1}}), 15, -1, -1},
        {"preview data", pkt(16, {{"options", 0x80}, {"fill", 1}}), 16, -1, -1},
        {"stream terminated", pkt(17, {{"options", 0x40}, {"fill", 1}}), 17, -1, -1},
        {"universe 40 sent to universe 41's group", pkt(41, {{"universe", 40}, {"fill", 3}}), 40, 3, 3},
        {"... stores nothing under 41", json(), 41, -1, -1},
    };
    // Each identifier byte ("ASC-E1.17" and three zero bytes) changed on its own.
    for (int i = 0; i < 12; ++i) rows.push_back({"identifier byte", pkt(20 + i, {{"flip", i}}), 20 + i, -1, -1});

    std::vector<int> universes;
    json datagrams = json::array();
    for (const Row& r : rows) {
        if (r.packet.is_null()) continue;
        universes.push_back(r.packet["to"].get<int>());
        datagrams.push_back(r.packet);
    }
    start(universes);
    ASSERT_EQ(send_sacn(datagrams.dump()), 0);
    for (const Row& r : rows) {
        if (r.level_at_1 < 0) continue;
        EXPECT_TRUE(wait_until([&] { return !levels(r.universe).empty(); }, 10)) << r.what;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // later passes change nothing
    for (const Row& r : rows) {
        const auto got = levels(r.universe);
        if (r.level_at_1 < 0) {
            EXPECT_TRUE(got.empty()) << r.what << " (universe " << r.universe << ")";
            continue;
        }
        ASSERT_EQ(got.size(), 512u) << r.what;
        EXPECT_EQ(got[0], r.level_at_1) << r.what;
        EXPECT_EQ(got[99], r.level_at_100) << r.what;
        EXPECT_EQ(got[511], r.level_at_100 == 0 ? 0 : r.level_at_1) << r.what;
    }
    EXPECT_EQ(input.priority_of(13), 100);
    EXPECT_EQ(input.priority_of(14), -1);
    // Counted as data packets read, but not used.
    EXPECT_EQ(packets(14), 1u);
    EXPECT_EQ(status(14)->accepted, 0u);
    EXPECT_EQ(status(14)->last_priority, 150);
}

TEST_F(ConsoleNet, HighestPriorityWinsAndNewestAmongEquals) {
    start({50});
    const std::string a = "aa" + std::string(30, '0'), b = "bb" + std::string(30, '0');
    // Both from one sender run: a loaded machine must not let the first source time out
    // before the second is heard.
    ASSERT_EQ(send_sacn(spec({pkt(50, {{"priority", 120}, {"fill", 1}, {"cid", a}}),
                              pkt(50, {{"priority", 100}, {"fill", 2}, {"cid", b}})})),
              0);
    ASSERT_TRUE(wait_packets(50, 2));
    EXPECT_EQ(levels(50).at(0), 1) << "a lower priority is not used while the higher source is heard";
    EXPECT_EQ(input.priority_of(50), 120);
    ASSERT_EQ(send_sacn(spec({pkt(50, {{"priority", 120}, {"fill", 3}, {"cid", b}})})), 0);
    ASSERT_TRUE(wait_packets(50, 3));
    EXPECT_EQ(levels(50).at(0), 3) << "an equal priority takes the newest packet";
    EXPECT_EQ(status(50)->accepted, 2u);
}

// A backup desk that sent once at 120 no longer shuts the main console out for good.
TEST_F(ConsoleNet, LowerSourceIsUsedAgainAfterTheHigherOneStops) {
    start({51});
    const std::string a = "aa" + std::string(30, '0'), b = "bb" + std::string(30, '0');
    // The main console at 100 for 8 s; a backup at 120 for its first second.
    auto main_desk = test::start_sacn(
        spec({pkt(51, {{"priority", 100}, {"fill", 2}, {"cid", b}, {"repeat", 352}, {"interval", 0.0227}})}));
    auto backup = test::start_sacn(
        spec({pkt(51, {{"priority", 120}, {"fill", 1}, {"cid", a}, {"repeat", 44}, {"interval", 0.0227}})}));
    ASSERT_TRUE(main_desk && backup);
    ASSERT_TRUE(wait_until([&] { return input.priority_of(51) == 120; }, 10));
    EXPECT_EQ(backup->wait(), 0);
    EXPECT_TRUE(wait_until([&] { return input.priority_of(51) == 100; }, 7))
        << "2.5 s after the backup's last packet the main console is used again";
    EXPECT_EQ(levels(51).at(0), 2);
    main_desk->kill();
}

TEST_F(ConsoleNet, PreviewPacketsChangeNothingAndTerminatedStreamsEndAtOnce) {
    start({52, 53});
    const std::string a = "aa" + std::string(30, '0'), b = "bb" + std::string(30, '0');
    ASSERT_EQ(send_sacn(spec({pkt(52, {{"priority", 120}, {"fill", 1}, {"cid", a}}),
                              pkt(52, {{"priority", 130}, {"fill", 9}, {"cid", b}, {"options", 0x80}}),
                              pkt(53, {{"priority", 120}, {"fill", 5}, {"cid", a}})})),
              0);
    ASSERT_TRUE(wait_packets(52, 2));
    EXPECT_EQ(levels(52).at(0), 1) << "a preview packet is not used, whatever its priority";
    EXPECT_EQ(input.priority_of(52), 120);

    // The 120 source ends its stream: the 100 source is used with its very next packet.
    ASSERT_EQ(send_sacn(spec({pkt(52, {{"priority", 100}, {"fill", 2}, {"cid", b}}),
                              pkt(52, {{"priority", 120}, {"cid", a}, {"options", 0x40}}),
                              pkt(53, {{"priority", 120}, {"cid", a}, {"options", 0x40}})})),
              0);
    ASSERT_TRUE(wait_packets(52, 4));
    ASSERT_TRUE(wait_packets(53, 2));
    EXPECT_EQ(levels(52).at(0), 2) << "the 100 source's levels, kept while the 120 source was heard";
    EXPECT_EQ(input.priority_of(52), 100);
    EXPECT_TRUE(levels(53).empty()) << "its only source ended: the universe holds nothing";
    EXPECT_EQ(input.priority_of(53), -1);
}

// On Linux IP_MULTICAST_LOOP acts on the sender: our own sACN output on this computer reaches
// the input, and only the priority ceiling keeps it out.
TEST_F(ConsoleNet, OwnOutputReachesTheInputAndTheCeilingDropsIt) {
    start({60});
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sacn_port);
    to.sin_addr.s_addr = inet_addr("239.255.0.60");
    // A datagram as the output service sends it, at the program's own priority.
    std::vector<std::uint8_t> d(638, 0);
    const char id[] = "ASC-E1.17";
    std::memcpy(&d[4], id, 9);
    d[21] = 4;
    d[43] = 2;
    d[108] = ceiling;
    d[114] = 60;
    d[117] = 2;
    d[123] = 0x02;
    d[124] = 0x01;  // 513
    std::fill(d.begin() + 126, d.end(), 200);
    ASSERT_EQ(::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 638);
    ASSERT_TRUE(wait_packets(60, 1)) << "the output is heard";
    EXPECT_EQ(status(60)->accepted, 0u);
    EXPECT_TRUE(levels(60).empty());
    d[108] = ceiling - 1;
    ASSERT_EQ(::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 638);
    ASSERT_TRUE(wait_packets(60, 2));
    EXPECT_EQ(levels(60).at(0), 200) << "a console below the ceiling is used";
    ::close(fd);
}

TEST_F(ConsoleNet, EachSocketHearsOnlyItsOwnGroup) {
    start({70, 71});
    ASSERT_EQ(send_sacn(spec({pkt(71, {{"fill", 8}})})), 0);
    ASSERT_TRUE(wait_packets(71, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(packets(70), 0u) << "IP_MULTICAST_ALL is off: universe 70's socket does not get 71's packets";
    EXPECT_EQ(packets(71), 1u);
}

TEST_F(ConsoleNet, JoinsAreReportedAndGroupsNamedByUniverse) {
    std::string message;
    start({1, 300}, &message);
    ASSERT_TRUE(status(1) && status(300));
    const ConsoleInput::UniverseStatus u1 = *status(1), u300 = *status(300);
    EXPECT_EQ(u300.group, "239.255.1.44");
    EXPECT_GT(u300.receive_buffer, 0) << "the size granted, whatever the system made of 256 KB";
    EXPECT_EQ(message, "sACN U1 joined 239.255.0.1 (rcvbuf " + std::to_string(u1.receive_buffer) +
                           "); sACN U300 joined 239.255.1.44 (rcvbuf " + std::to_string(u300.receive_buffer) + "); ");
    std::string maddr;
    ASSERT_EQ(test::run("/usr/sbin/ip", {"maddr", "show", "dev", "lo"}, &maddr), 0) << maddr;
    EXPECT_NE(maddr.find("239.255.1.44"), std::string::npos) << maddr;
    EXPECT_NE(maddr.find("239.255.0.1\n"), std::string::npos) << maddr;

    std::string again = "unchanged";
    EXPECT_TRUE(input.start(ReceiveMode::sacn, {2}, "", 100, &again)) << "already running";
    EXPECT_EQ(again, "unchanged");
    EXPECT_EQ(input.universe_status().size(), 2u);
}

TEST_F(ConsoleNet, WatchingAddsUniversesOnlyWhileRunning) {
    std::string message = "unchanged";
    input.watch_universes({5}, &message);
    EXPECT_EQ(message, "unchanged");
    EXPECT_TRUE(input.universe_status().empty()) << "not running: nothing opened";
    start({5});
    input.watch_universes({5, 6, 6, 7}, &message);
    EXPECT_EQ(message.find("sACN U5 "), std::string::npos);
    EXPECT_EQ(message.find("sACN U6 "), message.rfind("sACN U6 ")) << "a repeated universe opens once";
    EXPECT_NE(message.find("sACN U7 joined 239.255.0.7"), std::string::npos);
    input.watch_universes({6}, &message);
    EXPECT_EQ(message, "");
    EXPECT_EQ(input.universe_status().size(), 3u);

    ASSERT_EQ(send_sacn(spec({pkt(7, {{"fill", 4}})})), 0);
    ASSERT_TRUE(wait_until([&] { return !levels(7).empty(); }, 10));
    input.stop();
    EXPECT_FALSE(input.is_running());
    EXPECT_TRUE(input.universe_status().empty()) << "stop closes every socket";
    EXPECT_EQ(levels(7).at(0), 4) << "levels outlive a stop";
    input.stop();  // harmless when stopped
    start({7});
    EXPECT_EQ(input.universe_status().size(), 1u);
}

TEST_F(ConsoleNet, AnInterfaceTextThatIsNoAddressOpensNothing) {
    for (const char* bad : {"eth0", "10.0.0.300", "10.0.0.1 ", "any"}) {
        std::string message;
        EXPECT_FALSE(input.start(ReceiveMode::sacn, {1}, bad, 100, &message)) << bad;
        EXPECT_EQ(message, std::string("sACN is not received: the network interface \"") + bad +
                               "\" is not an IPv4 address.");
        EXPECT_FALSE(input.is_running());
        EXPECT_TRUE(input.universe_status().empty());
    }
    // An address that is no interface of this computer: the universe cannot be joined and is
    // left out, as any universe that fails to open.
    std::string message = "x";
    EXPECT_TRUE(input.start(ReceiveMode::sacn, {1}, "10.77.0.1", 100, &message));
    EXPECT_EQ(message, "");
    EXPECT_TRUE(input.universe_status().empty());
}

// A repeated IP_ADD_MEMBERSHIP on one Linux socket fails; the input leaves and joins again,
// so the membership goes out on the wire six times in a universe's first three seconds. The
// input's clock is the test's: each join is due exactly when the test moves the clock there,
// however late a busy machine wakes the receive thread.
TEST_F(ConsoleNet, SixJoinsGoOutInTheFirstThreeSeconds) {
    for (const char* command : {"link add v0 type veth peer name v1", "addr add 10.9.0.1/24 dev v0",
                                "addr add 10.9.0.2/24 dev v1", "link set v0 up", "link set v1 up"}) {
        std::vector<std::string> args;
        std::string word;
        for (const char* c = command;; ++c) {
            if (*c == ' ' || *c == 0) {
                args.push_back(word);
                word.clear();
                if (*c == 0) break;
            } else {
                word += *c;
            }
        }
        std::string out;
        ASSERT_EQ(test::run("/usr/sbin/ip", args, &out), 0) << command << ": " << out;
    }
    // IGMPv2 sends a report at once for a join and a leave message for a leave: countable. With
    // a robustness of 1 no report is repeated at a random time later.
    { std::ofstream("/proc/sys/net/ipv4/conf/v0/force_igmp_version") << "2"; }
    { std::ofstream("/proc/sys/net/ipv4/igmp_qrv") << "1"; }
    // Both ends live in this namespace: v0 must take datagrams from v1's (local) address.
    { std::ofstream("/proc/sys/net/ipv4/conf/v0/accept_local") << "1"; }
    const int capture = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    ASSERT_GE(capture, 0);
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_ALL);
    where.sll_ifindex = static_cast<int>(if_nametoindex("v1"));
    ASSERT_EQ(::bind(capture, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    timeval timeout{0, 100000};
    ::setsockopt(capture, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::atomic<int> reports{0}, leaves{0};
    std::atomic<bool> done{false};
    std::thread reader;
    // The reader stops before what it counts into goes, however the test ends.
    const auto stop_reader = [&] {
        done = true;
        if (reader.joinable()) reader.join();
    };
    const vh::test::OnExit reader_stops{[&] {
        stop_reader();
        ::close(capture);
    }};
    reader = std::thread([&] {
        std::uint8_t frame[2048];
        while (!done) {
            const ssize_t n = ::recv(capture, frame, sizeof frame, 0);
            if (n < 14 + 28) continue;
            const std::uint8_t* ip = frame + 14;
            const int header = (ip[0] & 15) * 4;
            if ((ip[0] >> 4) != 4 || ip[9] != 2 || n < 14 + header + 8) continue;  // IGMP only
            const std::uint8_t* igmp = ip + header;
            if (std::memcmp(igmp + 4, "\xEF\xFF\x00\x01", 4) != 0) continue;  // 239.255.0.1
            if (igmp[0] == 0x16) ++reports;
            if (igmp[0] == 0x17) ++leaves;
        }
    });

    constexpr std::int64_t ms = 1'000'000;
    const std::int64_t t0 = 1'000'000 * ms;
    // The input (the fixture's) runs on after this body: its clock owns what it reads.
    struct Clock {
        std::atomic<std::int64_t> now;
        std::atomic<int> reads{0};
    };
    const auto clock = std::make_shared<Clock>();
    clock->now = t0;
    input.set_clock([clock] {
        ++clock->reads;
        return clock->now.load();
    });
    // Moves the clock and waits until the receive thread has made two whole passes on it (a pass
    // reads the clock at most three times).
    const auto at = [&](std::int64_t since_t0) {
        clock->now.store(t0 + since_t0);
        const int seen = clock->reads.load();
        ASSERT_TRUE(wait_until([&] { return clock->reads.load() >= seen + 9; }, 10)) << "the receive thread stopped";
    };
    const auto rejoins = [&](int universe) { return status(universe) ? status(universe)->rejoins : -1; };

    ASSERT_TRUE(input.start(ReceiveMode::sacn, {1}, "10.9.0.1", ceiling, nullptr));
    at(0);
    EXPECT_EQ(rejoins(1), 0);
    // The system sends a join's report a moment later, and a leave only for a group it has
    // reported: each join is on the wire before the clock moves to the next.
    ASSERT_TRUE(wait_until([&] { return reports.load() == 1; }, 10)) << "the first join is not on the wire";
    // Half a second after the last join, each time: a nanosecond less is too soon.
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE("join " + std::to_string(k + 1));
        at(k * 500 * ms - 1);
        EXPECT_EQ(rejoins(1), k - 1);
        at(k * 500 * ms);
        EXPECT_EQ(rejoins(1), k);
        EXPECT_TRUE(wait_until([&] { return reports.load() == k + 1 && leaves.load() == k; }, 10))
            << reports.load() << " reports and " << leaves.load() << " leaves on the wire";
    }
    // Five repeats at most, however long the first three seconds still last.
    at(2999 * ms);
    at(3000 * ms);
    EXPECT_EQ(rejoins(1), 5);

    // A universe joined later whose repeats come late: none once its three seconds have passed,
    // even when the half second since the last one has.
    input.watch_universes({2}, nullptr);
    const std::int64_t t1 = 3000 * ms;
    at(t1 + 2400 * ms);
    EXPECT_EQ(rejoins(2), 1);
    at(t1 + 2999 * ms);
    EXPECT_EQ(rejoins(2), 2);
    at(t1 + 3600 * ms);
    EXPECT_EQ(rejoins(2), 2) << "no rejoin after the first three seconds";
    EXPECT_EQ(rejoins(1), 5);

    // Nothing else of universe 1 reaches the wire.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop_reader();
    EXPECT_EQ(reports.load(), 6) << "a join and five rejoins";
    EXPECT_EQ(leaves.load(), 5);
    // Still a member: a console on the other side of the link is heard.
    ASSERT_EQ(send_sacn(spec({pkt(1, {{"fill", 6}, {"interface", "10.9.0.2"}})})), 0);
    EXPECT_TRUE(wait_until([&] { return !levels(1).empty(); }, 10));
}

// Run once under ThreadSanitizer as well (see the closing note): the tracking tick adds
// universes while the receive thread reads them and the levels are copied.
TEST_F(ConsoleNet, UniversesAddedWhileReceiving) {
    start({1});
    json datagrams = json::array();
    for (int u = 1; u <= 64; ++u) datagrams.push_back(pkt(u, {{"fill", u}, {"repeat", 40}, {"interval", 0.0}}));
    auto console = test::start_sacn(datagrams.dump());
    ASSERT_TRUE(console);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            (void)input.copy_levels();
            (void)input.universe_status();
        }
    });
    std::vector<int> list;
    for (int u = 1; u <= 64; ++u) {
        list.push_back(u);
        input.watch_universes(list, nullptr);
        input.priority_ceiling = ceiling;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(console->wait(), 0);
    done = true;
    reader.join();
    EXPECT_EQ(input.universe_status().size(), 64u);
    // The last universes joined while the console was sending hear its final packets.
    ASSERT_EQ(send_sacn(spec({pkt(64, {{"fill", 99}})})), 0);
    EXPECT_TRUE(wait_until([&] { return !levels(64).empty() && levels(64)[0] == 99; }, 10));
    input.stop();
}

// The source rules at exact times, without sockets.
TEST(ConsoleSources, HeardForTwoAndAHalfSecondsAfterTheLastPacket) {
    ConsoleInput input;
    input.priority_ceiling = 150;
    auto packet = [](int priority, std::uint8_t cid, std::uint8_t level, std::uint8_t options = 0) {
        SacnPacket p;
        p.universe = 9;
        p.priority = priority;
        p.cid.fill(cid);
        p.levels.fill(level);
        p.preview = options & 0x80;
        p.terminated = options & 0x40;
        return p;
    };
    const std::int64_t s = 1'000'000'000;
    EXPECT_TRUE(input.take_packet(packet(120, 1, 10), 10 * s));
    EXPECT_FALSE(input.take_packet(packet(100, 2, 20), 11 * s));
    EXPECT_FALSE(input.take_packet(packet(100, 2, 20), 12 * s + s / 2)) << "2.5 s to the dot: still heard";
    EXPECT_EQ(input.priority_of(9), 120);
    EXPECT_TRUE(input.take_packet(packet(100, 2, 21), 12 * s + s / 2 + 1));
    EXPECT_EQ(input.priority_of(9), 100);
    EXPECT_EQ(input.copy_levels().at(9).at(0), 21);
    EXPECT_FALSE(input.take_packet(packet(110, 3, 30, 0x80), 13 * s)) << "preview";
    EXPECT_EQ(input.copy_levels().at(9).at(0), 21);
    input.expire_sources(15 * s);
    EXPECT_EQ(input.priority_of(9), 100);
    input.expire_sources(15 * s + s / 2 + 2);
    EXPECT_EQ(input.priority_of(9), -1) << "no source left: the universe is forgotten";
    EXPECT_TRUE(input.copy_levels().empty());

    // Two sources: when the better one ends its stream, the other's last levels come back.
    EXPECT_TRUE(input.take_packet(packet(100, 2, 40), 20 * s));
    EXPECT_TRUE(input.take_packet(packet(120, 1, 50), 20 * s + 1));
    EXPECT_FALSE(input.take_packet(packet(120, 1, 0, 0x40), 20 * s + 2));
    EXPECT_EQ(input.priority_of(9), 100);
    EXPECT_EQ(input.copy_levels().at(9).at(0), 40);
    EXPECT_FALSE(input.take_packet(packet(120, 7, 0, 0x40), 20 * s + 3)) << "an unknown source ends: nothing";
    EXPECT_EQ(input.priority_of(9), 100);
}

TEST(ConsoleSources, WhatASenderCanMakeTheInputHoldIsBounded) {
    ConsoleInput input;
    input.priority_ceiling = 200;
    SacnPacket p;
    p.priority = 100;
    p.universe = 1;
    for (std::size_t i = 0; i < ConsoleInput::max_sources_per_universe; ++i) {
        p.cid.fill(static_cast<std::uint8_t>(i + 1));
        EXPECT_TRUE(input.take_packet(p, 1000));
    }
    p.cid.fill(0xEE);
    EXPECT_FALSE(input.take_packet(p, 1000)) << "one source too many on a universe";
    for (int u = 2; u <= static_cast<int>(ConsoleInput::max_universes_held); ++u) {
        p.universe = u;
        ASSERT_TRUE(input.take_packet(p, 1000));
    }
    p.universe = 60000;
    EXPECT_FALSE(input.take_packet(p, 1000)) << "one universe too many";
    EXPECT_EQ(input.copy_levels().size(), ConsoleInput::max_universes_held);
    input.expire_sources(1000 + ConsoleInput::source_timeout_ns + 1);
    EXPECT_TRUE(input.copy_levels().empty());
    EXPECT_TRUE(input.take_packet(p, 1000 + ConsoleInput::source_timeout_ns + 2)) << "room again";
}

}  // namespace
}  // namespace tindrel
