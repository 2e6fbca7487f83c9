/*
 * Moves the whole test program into a network namespace of its own and gives the tests helpers for
 * child programs, waiting and files. The namespace is made by the constructor of a global object;
 * its outcome stays in that object, and private_network() hands it to the tests, which ask before
 * they open sockets. send_sacn() and start_sacn() run the same Python script, the first to its end
 * through run(), the second as a process the caller owns.
 */
#include "tracking_test_util.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace tindrel::test {

namespace {

bool write_proc(const char* path, const std::string& text) {
    std::ofstream f(path);
    f << text;
    // The flush comes before the result is read: a write the kernel refuses shows only when the
    // buffered text reaches it.
    return static_cast<bool>(f.flush());
}

// Made before main, while the process has one thread, so every thread and child (the Python
// console, zip) shares the namespace.
struct PrivateNetwork {
    // Stays false on each early return of the constructor, with the reason in `why`.
    bool ready = false;
    std::string why;

    PrivateNetwork() {
        if (::unshare(CLONE_NEWNET) != 0) {
            // Read before the unshare below: in a new user namespace with no map yet, both calls
            // would give the overflow id instead of the caller's.
            const uid_t uid = ::getuid();
            const gid_t gid = ::getgid();
            // Without the privilege for a network namespace, a user namespace made in the same
            // call supplies it.
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
                why = std::string("no private network namespace: ") + std::strerror(errno);
                return;
            }
            // The kernel lets an unprivileged process write gid_map only after setgroups is
            // denied, so this comes first.
            write_proc("/proc/self/setgroups", "deny");
            // Id 0 inside stands for the caller's id outside, for a range of one: uid 1000 writes
            // "0 1000 1".
            write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
            why = std::string("loopback not found: ") + std::strerror(errno);
            if (fd >= 0) ::close(fd);
            return;
        }
        // Added to the flags just read, so those already set on the interface stay.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_MULTICAST);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
            why = std::string("loopback not brought up: ") + std::strerror(errno);
            ::close(fd);
            return;
        }
        // sACN's groups (239.255.x.y) go through loopback.
        rtentry route{};
        auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
        dst->sin_family = AF_INET;
        dst->sin_addr.s_addr = inet_addr("239.0.0.0");
        auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
        mask->sin_family = AF_INET;
        mask->sin_addr.s_addr = inet_addr("255.0.0.0");
        route.rt_flags = RTF_UP;
        char device[] = "lo";
        route.rt_dev = device;
        if (::ioctl(fd, SIOCADDRT, &route) != 0) {
            why = std::string("no multicast route: ") + std::strerror(errno);
            ::close(fd);
            return;
        }
        ::close(fd);
        ready = true;
    }
};

PrivateNetwork g_network;

std::string sender_script() { return std::string(VH_SOURCE_DIR) + "/tests/tracking/sacn_send.py"; }

}  // namespace

bool private_network(std::string& why) {
    why = g_network.why;
    return g_network.ready;
}

int run(const std::string& program, const std::vector<std::string>& args, std::string* output) {
    std::string out, error;
    int code = -1;
    if (!vh::run_and_capture(program, args, out, code, error)) {
        if (output) *output = error;
        return -1;
    }
    if (output) *output = out;
    return code;
}

int send_sacn(const std::string& spec) {
    std::string out;
    const int code = run("/usr/bin/python3", {sender_script(), spec}, &out);
    if (code != 0) std::fprintf(stderr, "sacn_send.py failed (%d): %s\n", code, out.c_str());
    return code;
}

std::unique_ptr<vh::Subprocess> start_sacn(const std::string& spec) {
    auto process = std::make_unique<vh::Subprocess>();
    std::string error;
    if (!process->start("/usr/bin/python3", {sender_script(), spec}, error)) return nullptr;
    return process;
}

// The condition is asked before the clock, so it is tried at least once even with 0 seconds, and
// once more after the last sleep.
bool wait_until(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vh-tracking-XXXXXX").string();
    // mkdtemp() replaces the X's in the string's own buffer, so `pattern` then holds the real
    // name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which in a destructor would
    // end the program.
    std::filesystem::remove_all(path, ec);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace tindrel::test
