// The network benchmarks' ground: a network namespace of their own, its loopback up, and a
// sender in a child process that starts on a signal and reports how much it sent. Header-only.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vh::bench {

// Moves this process into a network namespace of its own (root, or user namespaces) with its
// loopback up. With `group_net` and `group_mask` ("239.0.0.0", "255.0.0.0") the loopback also
// carries multicast: a route for those groups, and room for one socket to join 4096 of them
// (Linux allows 20 by default).
inline bool private_network(const char* group_net = nullptr, const char* group_mask = nullptr) {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq r{};
    std::strcpy(r.ifr_name, "lo");
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &r) == 0;
    if (ok) {
        r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP | (group_net ? IFF_MULTICAST : 0));
        ok = ::ioctl(fd, SIOCSIFFLAGS, &r) == 0;
    }
    if (ok && group_net) {
        rtentry route{};
        auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
        dst->sin_family = AF_INET;
        dst->sin_addr.s_addr = inet_addr(group_net);
        auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
        mask->sin_family = AF_INET;
        mask->sin_addr.s_addr = inet_addr(group_mask);
        route.rt_flags = RTF_UP;
        char device[] = "lo";
        route.rt_dev = device;
        ok = ::ioctl(fd, SIOCADDRT, &route) == 0;
    }
    ::close(fd);
    if (!ok || !group_net) return ok;
    FILE* limit = std::fopen("/proc/sys/net/ipv4/igmp_max_memberships", "w");
    if (!limit) return false;
    std::fprintf(limit, "4096\n");
    std::fclose(limit);
    return true;
}

// A sender in a child process, so that its work is not counted in this process's CPU time.
// `prepare` runs in the child at once and returns the sending itself, a callable that returns
// how many it sent; that waits for start() and its count comes back through finish().
class ChildSender {
public:
    template <class Prepare>
    explicit ChildSender(Prepare prepare) {
        int go_pipe[2], done_pipe[2];
        if (::pipe(go_pipe) != 0 || ::pipe(done_pipe) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go_pipe[1]);
            ::close(done_pipe[0]);
            auto send = prepare();
            char c;
            if (::read(go_pipe[0], &c, 1) != 1) ::_exit(1);
            const long sent = send();
            if (::write(done_pipe[1], &sent, sizeof sent) != sizeof sent) ::_exit(1);
            ::_exit(0);
        }
        ::close(go_pipe[0]);
        ::close(done_pipe[1]);
        go_ = go_pipe[1];
        done_ = done_pipe[0];
    }
    ChildSender(const ChildSender&) = delete;
    ChildSender& operator=(const ChildSender&) = delete;

    void start() {
        if (::write(go_, "g", 1) != 1) std::abort();
    }

    // Waits for the child; what it sent, or -1 when it said nothing.
    long finish() {
        long sent = 0;
        if (::read(done_, &sent, sizeof sent) != sizeof sent) sent = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(go_);
        ::close(done_);
        return sent;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1, done_ = -1;
};

}  // namespace vh::bench
