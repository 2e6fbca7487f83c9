// Frame wait: how late each wait wakes after its frame's due time (p50, p99, max) and how much
// of a core the waiting thread burns, at 60, 50 and 24 Hz, on an idle machine and with every
// core of the process's CPU set busy. wait_until runs side by side with its peers, each on a
// thread of its own: a plain clock_nanosleep to the deadline (the kernel timer's floor), a pure
// busy spin (the best lateness, at a whole core) and wait_until forced onto its millisecond
// fallback.
//
//   bench_frame_wait [--frames N] [--rates 60,50,24] [--load idle|busy|both]
#include "app/frame_rate.h"
#include "app/platform/clock.h"
#include "engine/frame_wait.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

int64_t thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void nanosleep_until(int64_t deadline) {
    timespec ts{};
    ts.tv_sec = time_t(deadline / 1'000'000'000);
    ts.tv_nsec = long(deadline % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void spin_until(int64_t deadline) {
    while (vh::steady_now_ns() < deadline) {
    }
}

struct Method {
    const char* name;
    std::function<void(int64_t)> wait;
    bool fallback = false;
};

struct Result {
    double p50_us = 0, p99_us = 0, max_us = 0;
    double cpu_per_s = 0;  // share of one core
    uint64_t dropped = 0;
};

Result measure(const Method& m, vh::FrameRate rate, int frames) {
    vh::frame_wait::force_fallback_on_this_thread(m.fallback);
    std::vector<int64_t> late;
    late.reserve(size_t(frames));
    vh::FrameClock clock;
    clock.start(rate, vh::steady_now_ns() + 20'000'000);
    Result r;
    const int64_t wall0 = vh::steady_now_ns(), cpu0 = thread_cpu_ns();
    for (int i = 0; i < frames; ++i) {
        const int64_t due = clock.next_due();
        m.wait(due);
        const int64_t now = vh::steady_now_ns();
        late.push_back(now - due);
        r.dropped += clock.tick(now).skipped;
    }
    const double wall = double(vh::steady_now_ns() - wall0), cpu = double(thread_cpu_ns() - cpu0);
    std::sort(late.begin(), late.end());
    auto pct = [&](double q) { return double(late[std::min(late.size() - 1, size_t(q * double(late.size())))]) / 1e3; };
    r.p50_us = pct(0.50);
    r.p99_us = pct(0.99);
    r.max_us = double(late.back()) / 1e3;
    r.cpu_per_s = cpu / wall;
    return r;
}

// Keeps every CPU the process may use busy at normal priority until stopped.
class Load {
public:
    void start() {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        const int n = CPU_COUNT(&set);
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                volatile uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
            });
    }
    void stop() {
        stop_ = true;
        for (auto& t : threads_) t.join();
        threads_.clear();
        stop_ = false;
    }
    size_t size() const { return threads_.size(); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace

int main(int argc, char** argv) {
    int frames = 10'000;
    std::vector<int> rates = {60, 50, 24};
    std::string load_mode = "both";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--frames") {
            frames = std::max(10, std::atoi(argv[i + 1]));
        } else if (a == "--rates") {
            rates.clear();
            for (char* s = std::strtok(argv[i + 1], ","); s; s = std::strtok(nullptr, ",")) rates.push_back(std::atoi(s));
        } else if (a == "--load") {
            load_mode = argv[i + 1];
        }
    }

    const std::vector<Method> methods = {
        {"wait_until", [](int64_t d) { vh::wait_until(d); }},
        {"clock_nanosleep", nanosleep_until},
        {"busy spin", spin_until},
        {"wait_until, ms fallback", [](int64_t d) { vh::wait_until(d); }, true},
    };

    std::vector<bool> loads;
    if (load_mode != "busy") loads.push_back(false);
    if (load_mode != "idle") loads.push_back(true);

    std::printf("%d frames per wait; the waits run side by side, one thread each\n", frames);
    for (bool busy : loads) {
        Load load;
        if (busy) load.start();
        for (int hz : rates) {
            const vh::FrameRate rate{hz, 1};
            std::vector<Result> results(methods.size());
            std::vector<std::thread> threads;
            for (size_t m = 0; m < methods.size(); ++m)
                threads.emplace_back([&, m] { results[m] = measure(methods[m], rate, frames); });
            for (auto& t : threads) t.join();

            const double window_share = 1.5e-3 * hz;  // the spin window's share of a frame
            const Result& spin = results[2];
            std::printf("\n%d Hz, %s:\n", hz, busy ? ("every core busy (" + std::to_string(load.size()) + " spinning threads)").c_str() : "idle");
            std::printf("  %-24s %10s %10s %10s %9s %8s %12s\n", "wait", "p50 us", "p99 us", "max us", "CPU/s", "dropped", "p99 / spin's");
            for (size_t m = 0; m < methods.size(); ++m) {
                const Result& r = results[m];
                std::printf("  %-24s %10.2f %10.2f %10.1f %9.3f %8llu %12.2f\n", methods[m].name, r.p50_us, r.p99_us,
                            r.max_us, r.cpu_per_s, static_cast<unsigned long long>(r.dropped),
                            spin.p99_us > 0 ? r.p99_us / spin.p99_us : 0.0);
            }
            std::printf("  wait_until CPU %.3f against the window's share %.3f + 0.02 = %.3f (x%.2f)\n",
                        results[0].cpu_per_s, window_share, window_share + 0.02,
                        results[0].cpu_per_s / (window_share + 0.02));
            std::fflush(stdout);
        }
        if (busy) load.stop();
    }
    return 0;
}
