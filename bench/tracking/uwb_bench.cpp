// The tracking core's network work under load, each against a bare peer measured in the same
// run:
//  1. The UWB receive thread: 64 anchors (127.0.0.2 to .65) each sending one report with 8
//     distances 44 times a second, as a share of a core. Peer: one thread reading the same
//     socket with poll + recvmmsg and parsing each datagram with the same JSON library, without
//     framing, messages or the queue.
//  2. drive_ranging with 16 anchors and 32 trackers, as a share of the 22.7 ms tick, commands
//     going out through the real UDP transport to sinks on 7779. Peer: sendto of the same
//     datagrams, prebuilt.
//
// Needs a network namespace of its own (root, or user namespaces): it makes one.
// Usage: bench_uwb [seconds per receive run, default 5]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/clock.h"
#include "bench/bench_net.h"
#include "bench/bench_util.h"
#include "tracking/host.h"
#include "tracking/udp_transport.h"
#include "tracking/uwb_messages.h"

namespace {

constexpr int anchors_sending = 64;
constexpr int distances_each = 8;
constexpr double tick_hz = 44.0;
constexpr std::int64_t tick_ns = 22'727'000;

using vh::bench::process_cpu_seconds;

std::string eui(int group, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "00:00:00:00:00:00:%02X:%02X", group, n);
    return text;
}

std::string report(int anchor, int frame) {
    std::string text = R"({"eui":")" + eui(0x0A, anchor) + R"(","type":"anchor","distances":[)";
    for (int d = 0; d < distances_each; ++d) {
        if (d) text += ',';
        text += R"({"target_eui":")" + eui(0x0B, d) + R"(","distance_mm":)" +
                std::to_string(1000.0 + anchor * 10 + d + (frame % 7) * 0.5) + "}";
    }
    return text + "]}";
}

// The anchors in a child process: from start() on, sends every anchor's report once a tick for
// `seconds`; finish() gives the number sent.
vh::bench::ChildSender anchors_sending_for(double seconds) {
    return vh::bench::ChildSender([seconds] {
        std::vector<int> sockets;
        for (int a = 0; a < anchors_sending; ++a) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = inet_addr(("127.0.0." + std::to_string(a + 2)).c_str());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) ::_exit(2);
            sockets.push_back(fd);
        }
        return [sockets, seconds] {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(7778);
            to.sin_addr.s_addr = inet_addr("127.0.0.1");
            const std::int64_t start = vh::steady_now_ns();
            const long frames = static_cast<long>(seconds * tick_hz);
            long sent = 0;
            for (long f = 0; f < frames; ++f) {
                vh::sleep_until_ns(start + f * tick_ns);
                for (int a = 0; a < anchors_sending; ++a) {
                    const std::string text = report(a, static_cast<int>(f));
                    if (::sendto(sockets[static_cast<std::size_t>(a)], text.data(), text.size(), 0,
                                 reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0)
                        ++sent;
                }
            }
            return sent;
        };
    });
}

struct Result {
    long sent = 0;
    long received = 0;
    double cpu_share = 0.0;  // of one core
};

// The core's receiver: its own thread, and a tick-like drain of the queue every 22.7 ms.
Result run_receiver(double seconds) {
    vh::bench::ChildSender anchors = anchors_sending_for(seconds);
    tindrel::UwbReceiver receiver;
    receiver.owned_transport = std::make_unique<tindrel::UdpTransport>(7778, 0);
    receiver.transport = receiver.owned_transport.get();
    if (!receiver.transport->open()) std::abort();
    receiver.start();
    long received = 0;
    const double cpu0 = process_cpu_seconds();
    const std::int64_t t0 = vh::steady_now_ns();
    anchors.start();
    const std::int64_t end = t0 + static_cast<std::int64_t>((seconds + 0.3) * 1e9);
    for (std::int64_t next = t0; next < end; next += tick_ns) {
        vh::sleep_until_ns(next);
        received += static_cast<long>(receiver.take_queue().size());
    }
    Result r;
    r.sent = anchors.finish();
    r.cpu_share = (process_cpu_seconds() - cpu0) / (double(vh::steady_now_ns() - t0) / 1e9);
    receiver.stop();
    r.received = received;
    return r;
}

// The peer: poll + recvmmsg on the same port, one JSON parse a datagram.
Result run_peer(double seconds) {
    vh::bench::ChildSender anchors = anchors_sending_for(seconds);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(7778);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) std::abort();
    std::atomic<bool> stop{false};
    std::atomic<long> parsed{0};
    std::thread reader([&] {
        constexpr int batch = 64;
        static char buffers[batch][4096];
        mmsghdr messages[batch];
        iovec vectors[batch];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1) <= 0) continue;
            std::memset(messages, 0, sizeof messages);
            for (int i = 0; i < batch; ++i) {
                vectors[i] = {buffers[i], sizeof buffers[i]};
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::recvmmsg(fd, messages, batch, MSG_DONTWAIT, nullptr);
            for (int i = 0; i < n; ++i) {
                const auto doc = nlohmann::json::parse(buffers[i], buffers[i] + messages[i].msg_len, nullptr, false);
                if (doc.is_object()) ++parsed;
            }
        }
    });
    const double cpu0 = process_cpu_seconds();
    const std::int64_t t0 = vh::steady_now_ns();
    anchors.start();
    vh::sleep_until_ns(t0 + static_cast<std::int64_t>((seconds + 0.3) * 1e9));
    Result r;
    r.sent = anchors.finish();
    r.cpu_share = (process_cpu_seconds() - cpu0) / (double(vh::steady_now_ns() - t0) / 1e9);
    stop = true;
    reader.join();
    ::close(fd);
    r.received = parsed.load();
    return r;
}

struct RangingResult {
    double mean_us = 0.0;
    double worst_us = 0.0;
    long datagrams = 0;
};

void ranging_bench(int ticks) {
    constexpr int anchors = 16, trackers = 32;
    std::vector<int> sinks;
    std::vector<std::string> addresses;
    for (int a = 0; a < anchors; ++a) {
        addresses.push_back("127.0.1." + std::to_string(a + 1));
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(7779);
        at.sin_addr.s_addr = inet_addr(addresses.back().c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) std::abort();
        sinks.push_back(fd);
    }
    tindrel::Host host;
    host.transport = std::make_unique<tindrel::UdpTransport>(0, 7779);
    if (!host.transport->open()) std::abort();
    host.transport_in_use = host.transport.get();
    for (int a = 0; a < anchors; ++a) {
        tindrel::Anchor& anchor = host.state.anchors[eui(0x0A, a)];
        anchor.eui = eui(0x0A, a);
        anchor.online = true;
        anchor.address = addresses[static_cast<std::size_t>(a)];
        anchor.ranging_slots = {a, a};
    }
    for (int t = 0; t < trackers; ++t) host.state.trackers[eui(0x0B, t)].eui = eui(0x0B, t);

    // The core, tick after tick of steady time (the plans at the first tick and every 30 s).
    double now = 1000.0;
    double total_ns = 0.0, worst_ns = 0.0, first_ns = 0.0;
    for (int i = 0; i < ticks; ++i, now += 1.0 / tick_hz) {
        const std::int64_t a = vh::steady_now_ns();
        host.drive_ranging(now);
        const double took = double(vh::steady_now_ns() - a);
        if (i == 0) first_ns = took;
        else {
            total_ns += took;
            if (took > worst_ns) worst_ns = took;
        }
    }
    const double mean_ns = total_ns / (ticks - 1);

    // The peer: the range-now datagrams of the same ticks, prebuilt, through sendto.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    std::vector<sockaddr_in> to(anchors);
    for (int a = 0; a < anchors; ++a) {
        to[static_cast<std::size_t>(a)].sin_family = AF_INET;
        to[static_cast<std::size_t>(a)].sin_port = htons(7779);
        to[static_cast<std::size_t>(a)].sin_addr.s_addr = inet_addr(addresses[static_cast<std::size_t>(a)].c_str());
    }
    const std::string range_now = tindrel::range_now_json();
    double peer_ns = 0.0;
    double last_due = 1000.0;
    now = 1000.0 + 1.0 / tick_hz;
    for (int i = 1; i < ticks; ++i, now += 1.0 / tick_hz) {
        const std::int64_t a = vh::steady_now_ns();
        if (now - last_due >= 0.1) {
            last_due = now;
            for (const sockaddr_in& where : to)
                ::sendto(fd, range_now.data(), range_now.size(), 0, reinterpret_cast<const sockaddr*>(&where),
                         sizeof where);
        }
        peer_ns += double(vh::steady_now_ns() - a);
    }
    const double peer_mean_ns = peer_ns / (ticks - 1);

    // The peer of a plan tick: the same 544 command texts, prebuilt, through sendto.
    std::vector<tindrel::AnchorPlanInfo> infos;
    for (int a = 0; a < anchors; ++a) {
        tindrel::AnchorPlanInfo info;
        info.eui = eui(0x0A, a);
        info.online = info.has_address = info.needs_plan = true;
        info.plan_number = a;
        infos.push_back(info);
    }
    std::vector<std::string> tracker_euis;
    for (const auto& entry : host.state.trackers) tracker_euis.push_back(entry.first);
    const tindrel::RangingPlan plan =
        tindrel::Host::plan_schedule(infos, tracker_euis, host.ranging.config, tindrel::plan_mac16, false);
    // Empty sinks, as the core's first tick had: a datagram to a full buffer costs less.
    char scrap[4096];
    for (int sink : sinks)
        while (::recv(sink, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
        }
    const std::int64_t plan_start = vh::steady_now_ns();
    for (const auto& [anchor_eui, text] : plan.commands) {
        const auto& where = to[static_cast<std::size_t>(std::stoi(anchor_eui.substr(21), nullptr, 16))];
        ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&where), sizeof where);
    }
    const double plan_peer_ns = double(vh::steady_now_ns() - plan_start);
    ::close(fd);
    for (int s : sinks) ::close(s);

    std::printf("\ndrive_ranging, 16 anchors and 32 trackers, %d ticks (%.0f s of tracking):\n", ticks, ticks / tick_hz);
    std::printf("  first tick (16 full plans, %zu datagrams): %.0f us = %.2f %% of the tick; peer (the same texts "
                "prebuilt, sendto) %.0f us; ratio %.2f\n",
                plan.commands.size(), first_ns / 1e3, first_ns / 1e3 / 22727.0 * 100.0, plan_peer_ns / 1e3,
                first_ns / plan_peer_ns);
    std::printf("  later ticks: mean %.1f us = %.3f %% of the 22.7 ms tick, worst %.0f us (the 30 s resend)\n",
                mean_ns / 1e3, mean_ns / 22727e3 * 100.0, worst_ns / 1e3);
    std::printf("  peer (prebuilt range-now datagrams through sendto): mean %.1f us; ratio %.2f\n", peer_mean_ns / 1e3,
                mean_ns / peer_mean_ns);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (!vh::bench::private_network()) {
        std::fprintf(stderr, "bench_uwb needs a network namespace of its own (root or user namespaces)\n");
        return 1;
    }
    std::printf("UWB receive: %d anchors x %d distances at 44 Hz = %.0f datagrams/s, %.0f s a run\n", anchors_sending,
                distances_each, anchors_sending * tick_hz, seconds);
    std::printf("  sample datagram: %zu bytes\n", report(0, 0).size());
    const Result peer = run_peer(seconds);
    const Result core = run_receiver(seconds);
    std::printf("  peer (poll + recvmmsg + parse): received %ld of %ld, CPU %.2f %% of a core\n", peer.received,
                peer.sent, peer.cpu_share * 100.0);
    std::printf("  UwbReceiver (thread, framing, messages, queue, 22.7 ms drain): received %ld of %ld, CPU %.2f %% of a core\n",
                core.received, core.sent, core.cpu_share * 100.0);
    std::printf("  ratio %.2f\n", core.cpu_share / peer.cpu_share);
    ranging_bench(44 * 60);
    return 0;
}
