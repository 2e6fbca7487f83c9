// The console's sACN input under load: 64 and 256 universes sent at 44 frames a second (and
// faster, to find where packets start to be lost), received by tindrel::ConsoleInput (one
// socket per universe, a pass over all of them, 1 ms sleeps when idle) and, in the same run,
// by a bare peer: one socket bound to 5568, joined to every group, read with poll + recvmmsg.
// Reports packets received, loss and the receiver's CPU. One more run leaves IP_MULTICAST_ALL
// on for the input's sockets, so every socket hears every universe.
//
// Needs a network namespace of its own (root, or user namespaces): it makes one.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/clock.h"
#include "bench/bench_net.h"
#include "bench/bench_util.h"
#include "tracking/console_input.h"

namespace {

std::vector<std::uint8_t> datagram(int universe) {
    std::vector<std::uint8_t> d(638, 0);
    std::memcpy(&d[4], "ASC-E1.17", 9);
    d[21] = 4;
    d[43] = 2;
    std::memset(&d[22], 0x42, 16);
    d[108] = 100;
    d[113] = static_cast<std::uint8_t>(universe >> 8);
    d[114] = static_cast<std::uint8_t>(universe);
    d[117] = 2;
    d[123] = 0x02;
    d[124] = 0x01;
    std::memset(&d[126], universe & 0xFF, 512);
    return d;
}

using vh::bench::process_cpu_seconds;

// A console in a child process: from start() on, sends every universe once per frame for
// `seconds`; finish() gives the number of datagrams sent.
vh::bench::ChildSender console(int universes, double hz, double seconds) {
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<sockaddr_in> groups;
    for (int u = 1; u <= universes; ++u) {
        packets.push_back(datagram(u));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(5568);
        to.sin_addr.s_addr = inet_addr(tindrel::sacn_group_text(u).c_str());
        groups.push_back(to);
    }
    return vh::bench::ChildSender([&] {
        return [&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            int buffer = 4 << 20;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            const std::int64_t period = static_cast<std::int64_t>(1e9 / hz);
            const std::int64_t start = vh::steady_now_ns();
            const long frames = static_cast<long>(seconds * hz);
            long sent = 0;
            for (long f = 0; f < frames; ++f) {
                vh::sleep_until_ns(start + f * period);
                for (std::size_t i = 0; i < packets.size(); ++i)
                    if (::sendto(fd, packets[i].data(), packets[i].size(), 0,
                                 reinterpret_cast<sockaddr*>(&groups[i]), sizeof groups[i]) == 638)
                        ++sent;
            }
            return sent;
        };
    });
}

struct Result {
    long sent = 0;
    long received = 0;
    double cpu_percent = 0;
};

// Every socket of this process bound to 5568 hears every group joined on this computer.
void multicast_all_on() {
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        sockaddr_in a{};
        socklen_t n = sizeof a;
        if (fd <= 2 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0 || a.sin_family != AF_INET ||
            ntohs(a.sin_port) != 5568)
            continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &on, sizeof on);
    }
    ::closedir(dir);
}

Result run_console_input(int universes, double hz, double seconds, bool all_groups) {
    vh::bench::ChildSender sender = console(universes, hz, seconds);
    tindrel::ConsoleInput input;
    std::vector<int> list;
    for (int u = 1; u <= universes; ++u) list.push_back(u);
    input.start(tindrel::ReceiveMode::sacn, list, "", 200, nullptr);
    vh::sleep_until_ns(vh::steady_now_ns() + 3'200'000'000);  // past the rejoins of the first 3 s
    if (all_groups) multicast_all_on();  // after the rejoins, which turn it off again
    const double cpu0 = process_cpu_seconds();
    const std::int64_t t0 = vh::steady_now_ns();
    sender.start();
    Result r;
    r.sent = sender.finish();
    vh::sleep_until_ns(vh::steady_now_ns() + 300'000'000);  // let the input drain its buffers
    const double wall = double(vh::steady_now_ns() - t0) / 1e9;
    r.cpu_percent = 100.0 * (process_cpu_seconds() - cpu0) / wall;
    for (const auto& s : input.universe_status()) r.received += static_cast<long>(s.packets);
    input.stop();
    return r;
}

Result run_recvmmsg(int universes, double hz, double seconds) {
    vh::bench::ChildSender sender = console(universes, hz, seconds);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int on = 1, off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5568);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    int buffer = tindrel::ConsoleInput::receive_buffer_bytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    for (int u = 1; u <= universes; ++u) {
        ip_mreq m{};
        m.imr_multiaddr.s_addr = inet_addr(tindrel::sacn_group_text(u).c_str());
        m.imr_interface.s_addr = htonl(INADDR_ANY);
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
    }
    constexpr int batch = 64;
    std::vector<std::vector<std::uint8_t>> buffers(batch, std::vector<std::uint8_t>(1024));
    std::vector<iovec> iov(batch);
    std::vector<mmsghdr> msgs(batch);
    for (int i = 0; i < batch; ++i) {
        iov[i] = {buffers[i].data(), buffers[i].size()};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    vh::sleep_until_ns(vh::steady_now_ns() + 200'000'000);
    const double cpu0 = process_cpu_seconds();
    const std::int64_t t0 = vh::steady_now_ns();
    sender.start();
    Result r;
    const std::int64_t end = t0 + static_cast<std::int64_t>((seconds + 0.3) * 1e9);
    while (vh::steady_now_ns() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int n = ::recvmmsg(fd, msgs.data(), batch, 0, nullptr);
        for (int i = 0; i < n; ++i) {
            tindrel::SacnPacket packet;
            if (tindrel::read_sacn_datagram(buffers[i].data(), msgs[i].msg_len, packet)) ++r.received;
        }
    }
    const double wall = double(vh::steady_now_ns() - t0) / 1e9;
    r.cpu_percent = 100.0 * (process_cpu_seconds() - cpu0) / wall;
    r.sent = sender.finish();
    ::close(fd);
    return r;
}

void print(const char* who, int universes, double hz, double seconds, const Result& r, const Result* peer) {
    const double rate = double(r.sent) / seconds;
    std::printf("%-34s %4d univ %4.0f Hz %8.0f pkt/s  sent %7ld  received %7ld  lost %6.2f%%  cpu %5.1f%%", who,
                universes, hz, rate, r.sent, r.received,
                r.sent > 0 ? 100.0 * double(r.sent - std::min(r.sent, r.received)) / double(r.sent) : 0.0,
                r.cpu_percent);
    if (peer && peer->cpu_percent > 0) std::printf("  cpu ratio to recvmmsg %.2f", r.cpu_percent / peer->cpu_percent);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    if (!vh::bench::private_network("239.0.0.0", "255.0.0.0")) {
        std::fprintf(stderr, "needs a network namespace of its own (run as root)\n");
        return 1;
    }
    std::printf("sACN console input, %.0f s per run; peer: one socket on 5568 joined to every group, poll + recvmmsg\n",
                seconds);
    struct Load {
        int universes;
        double hz;
    };
    for (const Load l : {Load{64, 44}, Load{256, 44}, Load{256, 88}, Load{256, 176}, Load{256, 352}}) {
        const Result peer = run_recvmmsg(l.universes, l.hz, seconds);
        const Result ours = run_console_input(l.universes, l.hz, seconds, false);
        print("recvmmsg peer", l.universes, l.hz, seconds, peer, nullptr);
        print("ConsoleInput", l.universes, l.hz, seconds, ours, &peer);
    }
    const Result peer = run_recvmmsg(64, 44, seconds);
    const Result all = run_console_input(64, 44, seconds, true);
    print("recvmmsg peer", 64, 44, seconds, peer, nullptr);
    print("ConsoleInput, IP_MULTICAST_ALL on", 64, 44, seconds, all, &peer);
    std::printf("(with IP_MULTICAST_ALL on, each of the 64 sockets hears all 64 groups: 'received' counts data "
                "packets read, duplicates included)\n");
    return 0;
}
