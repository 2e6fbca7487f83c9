// Pushes to a fake Tavik (tests/devices/peers/fake_tavik.js, npm ws) on the loopback of a
// network namespace of its own, and the Taviks loop watching 50 fakes.
//   push of N pixels: its time as a ratio to its floor, the map's chunks times the loop's 20 ms
//                     pass (each message waits for its answer, one goes out a pass)
//   watching 50:      the process's CPU time over the wall time, as a share of one core (the
//                     fakes run in their own process)
// Usage: bench_tavik_push [SOURCE_DIR]
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "../bench_net.h"
#include "devices/tavik_service.h"

namespace {

using vh::TavikService;
using Clock = std::chrono::steady_clock;

pid_t start_fake(const std::string& source, const std::string& options) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        const std::string script = source + "/tests/devices/peers/fake_tavik.js";
        ::execlp("node", "node", script.c_str(), options.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void stop_fake(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

template <class F>
bool wait_for(F done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string source = argc > 1 ? argv[1] : VH_SOURCE_DIR;
    if (!vh::bench::private_network()) {
        std::fprintf(stderr, "no network namespace of our own (run as root, or with user namespaces)\n");
        return 1;
    }
    const pid_t one = start_fake(source, R"({"port":9000})");
    TavikService service(5353);
    service.set_finding(true);
    service.set_controlled("Bench", {"aa:bb:cc:00:00:01"});
    service.add_address("127.0.0.1", 9000);
    if (!wait_for([&] {
            const TavikService::Status s = service.status();
            return s.taviks.size() == 1 && s.taviks[0].controller;
        }, 30)) {
        std::fprintf(stderr, "the fake Tavik was not taken under control\n");
        stop_fake(one);
        return 1;
    }
    for (int pixels : {10000, 65535}) {
        vh::TavikConfig c;
        c.has_pixel_block = true;
        c.layout_kind = 1;  // a strip of that many pixels
        c.layout_count = pixels;
        c.layout_spacing = 1;
        const auto start = Clock::now();
        const uint64_t id = service.push("aa:bb:cc:00:00:01", c);
        const bool ok = wait_for([&] {
            const TavikService::Status s = service.status();
            return s.taviks.size() == 1 && s.taviks[0].push_id == id && s.taviks[0].push_state >= TavikService::saved;
        }, 60);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const int chunks = (pixels + 255) / 256;
        const double floor = chunks * 0.020;
        std::printf("push %5d pixels (%3d chunks): %.3f s, floor %.3f s, ratio %.2f%s\n", pixels, chunks, seconds, floor,
                    seconds / floor, ok ? "" : " (not saved)");
    }
    stop_fake(one);

    {
        const pid_t many = start_fake(source, R"({"port":9100,"count":50})");
        TavikService watcher(5353);
        watcher.set_finding(true);
        for (int i = 0; i < 50; ++i) watcher.add_address("127.0.0.1", 9100 + i);
        const bool all = wait_for([&] {
            const TavikService::Status s = watcher.status();
            int connected = 0;
            for (const auto& t : s.taviks) connected += t.link == TavikService::connected;
            return connected == 50;
        }, 60);
        const double cpu0 = cpu_seconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = cpu_seconds() - cpu0;
        std::printf("watching 50 fakes%s: loop CPU %.3f s in %.3f s, share of one core %.3f\n",
                    all ? "" : " (not all connected)", cpu, wall, cpu / wall);
        stop_fake(many);
    }
    return 0;
}
