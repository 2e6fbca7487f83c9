// The sACN output under load: 64 and 512 universes sent 44 times a second by the output
// service's own loop (mode "over console, else alone": a listening socket per universe, sent
// alone over the producer's levels while no console is heard), and in the same run by a bare
// peer: one thread that builds the same packets and sends them with sendto on the same absolute
// clock_nanosleep schedule, nothing else. A receiver joined to every group reads both with
// kernel time stamps.
//
// Reports the sending thread's CPU per pass as a share of the 22.73 ms period (and of a core),
// and the gap between two packets of one universe as the receiver saw them (p50/p99/max).
// One more run leaves IP_MULTICAST_ALL on for the service's listening sockets, so each of them
// also hears every other universe's packets, ours included.
//
// Needs a network namespace of its own (root, or user namespaces): it makes one.
// Usage: bench_sacn_output [seconds per run, default 10]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

#include "app/platform/clock.h"
#include "bench/bench_net.h"
#include "bench/bench_util.h"
#include "io/dmx_out_service_impl.h"
#include "io/sacn_packets.h"

namespace {

using Levels = vh::DmxOutService::Levels;
constexpr std::int64_t period_ns = vh::DmxOutService::period_ns;

using vh::bench::thread_cpu_seconds;

// One socket on 5568 joined to universes 1..n; records, per universe, the kernel's arrival
// time of every data packet from `cid` while recording is on.
class Receiver {
public:
    Receiver(int universes, const vh::SacnCid& cid) : cid_(cid), times_(static_cast<std::size_t>(universes) + 1) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        const int on = 1, off = 0;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(vh::sacn_port);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
        const int buffer = 16 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
        ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        for (int u = 1; u <= universes; ++u) {
            ip_mreq m{};
            m.imr_multiaddr.s_addr = htonl(vh::sacn_multicast_group(u));
            m.imr_interface.s_addr = htonl(INADDR_ANY);
            if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) std::abort();
        }
        for (auto& t : times_) t.reserve(1024);
        thread_ = std::thread([this] { loop(); });
    }
    ~Receiver() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    void record(bool on) { recording_ = on; }
    // Gaps between successive packets of each universe, in ms; how many packets were recorded.
    std::vector<double> gaps(std::size_t& packets) const {
        std::vector<double> out;
        packets = 0;
        for (const auto& t : times_) {
            packets += t.size();
            for (std::size_t i = 1; i < t.size(); ++i) out.push_back(double(t[i] - t[i - 1]) / 1e6);
        }
        return out;
    }

private:
    void loop() {
        constexpr int batch = 64;
        std::vector<std::array<std::uint8_t, 700>> buffers(batch);
        std::vector<std::array<char, 64>> controls(batch);
        std::vector<iovec> iov(batch);
        std::vector<mmsghdr> msgs(batch);
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            for (int i = 0; i < batch; ++i) {
                iov[i] = {buffers[i].data(), buffers[i].size()};
                msgs[i] = {};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
                msgs[i].msg_hdr.msg_control = controls[i].data();
                msgs[i].msg_hdr.msg_controllen = controls[i].size();
            }
            const int n = ::recvmmsg(fd_, msgs.data(), batch, 0, nullptr);
            if (n <= 0 || !recording_) continue;
            for (int i = 0; i < n; ++i) {
                vh::SacnDmxPacket packet;
                if (!vh::parse_sacn_packet(buffers[i].data(), msgs[i].msg_len, packet) || packet.cid != cid_ ||
                    packet.universe < 1 || packet.universe >= static_cast<std::int32_t>(times_.size()))
                    continue;
                std::int64_t at = vh::steady_now_ns();
                for (cmsghdr* c = CMSG_FIRSTHDR(&msgs[i].msg_hdr); c; c = CMSG_NXTHDR(&msgs[i].msg_hdr, c))
                    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                        timespec ts;
                        std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                        at = std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
                    }
                times_[static_cast<std::size_t>(packet.universe)].push_back(at);
            }
        }
    }

    int fd_ = -1;
    vh::SacnCid cid_;
    std::vector<std::vector<std::int64_t>> times_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> recording_{false};
    std::thread thread_;
};

struct Result {
    double cpu_per_pass_ms = 0;
    double core_share = 0;  // CPU seconds per second
    double passes = 0;
    std::size_t packets = 0;
    double p50 = 0, p99 = 0, max = 0;
};

void gap_figures(const Receiver& receiver, Result& r) {
    const vh::bench::Spread gaps = vh::bench::spread(receiver.gaps(r.packets));
    r.p50 = gaps.p50;
    r.p99 = gaps.p99;
    r.max = gaps.max;
}

vh::SacnCid cid_of(std::uint8_t byte) {
    vh::SacnCid c{};
    c.fill(byte);
    return c;
}

Levels levels_of(int universe) {
    Levels l;
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = static_cast<std::int16_t>((universe + int(i)) & 0xFF);
    return l;
}

// The bare peer: the same packets on the same schedule, built and sent, nothing else.
Result run_peer(int universes, double seconds) {
    const vh::SacnCid cid = cid_of(0x11);
    Receiver receiver(universes, cid);
    std::atomic<bool> stop{false};
    std::atomic<long> passes{0};
    std::thread sender([&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int ttl = 16, loop = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        std::vector<std::array<std::uint8_t, 512>> levels(static_cast<std::size_t>(universes));
        for (int u = 1; u <= universes; ++u) {
            const Levels l = levels_of(u);
            for (std::size_t i = 0; i < 512; ++i) levels[static_cast<std::size_t>(u - 1)][i] = static_cast<std::uint8_t>(l[i]);
        }
        std::vector<std::uint8_t> packet;
        std::uint8_t sequence = 0;
        std::int64_t deadline = vh::steady_now_ns();
        while (!stop) {
            for (int u = 1; u <= universes; ++u) {
                vh::build_sacn_data_packet(packet, u, levels[static_cast<std::size_t>(u - 1)].data(), 512, 150, cid,
                                           "Vanehost", sequence, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(vh::sacn_port);
                to.sin_addr.s_addr = htonl(vh::sacn_multicast_group(u));
                (void)::sendto(fd, packet.data(), packet.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                               sizeof to);
            }
            ++sequence;
            ++passes;
            deadline += period_ns;
            const std::int64_t now = vh::steady_now_ns();
            if (deadline < now - period_ns) deadline = now;
            vh::sleep_until_ns(deadline);
        }
        ::close(fd);
    });
    vh::sleep_until_ns(vh::steady_now_ns() + 1'000'000'000);
    Result r;
    receiver.record(true);
    const double cpu0 = thread_cpu_seconds(sender.native_handle());
    const long passes0 = passes;
    const std::int64_t t0 = vh::steady_now_ns();
    vh::sleep_until_ns(t0 + static_cast<std::int64_t>(seconds * 1e9));
    const double cpu = thread_cpu_seconds(sender.native_handle()) - cpu0;
    r.passes = double(passes - passes0);
    const double wall = double(vh::steady_now_ns() - t0) / 1e9;
    receiver.record(false);
    stop = true;
    sender.join();
    r.cpu_per_pass_ms = r.passes > 0 ? 1e3 * cpu / r.passes : 0;
    r.core_share = cpu / wall;
    gap_figures(receiver, r);
    return r;
}

// The output service's own loop, every universe driven by one producer in mode 2.
Result run_service(int universes, double seconds, bool hear_every_group) {
    const vh::SacnCid cid = cid_of(0x22);
    Receiver receiver(universes, cid);
    vh::DmxOutService::Impl service(cid);
    service.hear_only_joined_groups = !hear_every_group;
    vh::DmxOutService::Settings on;
    on.on = true;
    service.configure(on);
    for (int u = 1; u <= universes; ++u) {
        const Levels l = levels_of(u);
        service.set_levels("Bench", u, 2, l, &l);
    }
    service.thread = std::thread([&] { service.run(); });
    vh::sleep_until_ns(vh::steady_now_ns() + 1'500'000'000);  // every listener open, sending
    Result r;
    receiver.record(true);
    const double cpu0 = thread_cpu_seconds(service.thread.native_handle());
    const std::uint64_t packets0 = service.status().packets;
    const std::int64_t t0 = vh::steady_now_ns();
    vh::sleep_until_ns(t0 + static_cast<std::int64_t>(seconds * 1e9));
    const double cpu = thread_cpu_seconds(service.thread.native_handle()) - cpu0;
    r.passes = double(service.status().packets - packets0) / universes;
    const double wall = double(vh::steady_now_ns() - t0) / 1e9;
    receiver.record(false);
    service.stop = true;
    service.thread.join();
    r.cpu_per_pass_ms = r.passes > 0 ? 1e3 * cpu / r.passes : 0;
    r.core_share = cpu / wall;
    gap_figures(receiver, r);
    return r;
}

void print(const char* who, int universes, double seconds, const Result& r, const Result* peer) {
    const double expected = seconds * 1e9 / double(period_ns) * universes;
    std::printf("%-30s %4d univ  passes %6.0f  cpu/pass %7.3f ms = %5.2f%% of the period  %5.2f%% of a core  "
                "heard %6.1f%%  gap p50 %6.2f  p99 %6.2f  max %7.2f ms",
                who, universes, r.passes, r.cpu_per_pass_ms, 100.0 * r.cpu_per_pass_ms / (double(period_ns) / 1e6),
                100.0 * r.core_share, 100.0 * double(r.packets) / expected, r.p50, r.p99, r.max);
    if (peer && peer->cpu_per_pass_ms > 0)
        std::printf("  cpu ratio to peer %.2f, p99 gap ratio %.3f", r.cpu_per_pass_ms / peer->cpu_per_pass_ms,
                    peer->p99 > 0 ? r.p99 / peer->p99 : 0.0);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!vh::bench::private_network("224.0.0.0", "240.0.0.0")) {
        std::fprintf(stderr, "needs a network namespace of its own (run as root)\n");
        return 1;
    }
    std::printf("sACN output, %.0f s per run, period %.3f ms; peer: build + sendto on the same schedule\n", seconds,
                double(period_ns) / 1e6);
    for (const int universes : {64, 512}) {
        const Result peer = run_peer(universes, seconds);
        const Result ours = run_service(universes, seconds, false);
        print("bare sender (peer)", universes, seconds, peer, nullptr);
        print("DmxOutService loop", universes, seconds, ours, &peer);
    }
    const Result peer = run_peer(64, seconds);
    const Result all = run_service(64, seconds, true);
    print("bare sender (peer)", 64, seconds, peer, nullptr);
    print("DmxOutService, MULTICAST_ALL on", 64, seconds, all, &peer);
    std::printf("(with IP_MULTICAST_ALL on, each listening socket also hears the other universes' packets)\n");
    return 0;
}
