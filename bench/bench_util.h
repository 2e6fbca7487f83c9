// What the benchmarks share: clocks, the median and spread of a set of times, timing and rate
// loops, a folder of their own, and running a benchmark that needs a display under an X server of its
// own when there is none. Header-only: a benchmark is one program of one source file.
#pragma once

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vh::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double ms_since(Clock::time_point t0) { return ms(Clock::now() - t0); }

inline double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// This thread's CPU time: on a shared machine it leaves out the time spent waiting for a core.
inline double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline double thread_cpu_ms() { return thread_cpu_seconds() * 1e3; }

inline double wall_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Another thread's CPU time in seconds (0 when its clock cannot be read).
inline double thread_cpu_seconds(pthread_t thread) {
    clockid_t id;
    if (::pthread_getcpuclockid(thread, &id) != 0) return 0;
    timespec t{};
    ::clock_gettime(id, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// User and system CPU time of the whole process, every thread.
inline double process_cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The value `share` (0 to 1) of the way up the sorted set; 0 for none.
inline double share_of(std::vector<double> v, double share) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(share * static_cast<double>(v.size())))];
}

// The upper middle of an even count; 0 for none.
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Stats {
    double median = 0, best = 0;
};

inline Stats stats(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front()};
}

// `runs` timings of `f` in microseconds: their median and best.
template <class F>
Stats time_us(F&& f, int runs) {
    std::vector<double> us;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        f();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return stats(std::move(us));
}

// How many `units` a second calls of `fn` get through, calling it (after one call to warm up)
// until `budget` seconds have passed; `units` is what one call does.
template <class Fn>
double rate(double budget, double units, Fn&& fn) {
    fn();
    int calls = 0;
    const auto t0 = Clock::now();
    do {
        fn();
        ++calls;
    } while (seconds_since(t0) < budget);
    return units * calls / seconds_since(t0);
}

// The machine's load averages as /proc/loadavg gives them ("8.12 6.40 5.01"), and a newline;
// "unknown" when it cannot be read. Benchmarks print it beside figures taken on a shared machine.
inline std::string load_text() {
    std::string text = "unknown";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char a[32] = {}, b[32] = {}, c[32] = {};
        if (std::fscanf(f, "%31s %31s %31s", a, b, c) == 3) text = std::string(a) + " " + b + " " + c;
        std::fclose(f);
    }
    return text + "\n";
}

// Median, 99th percentile and worst of a set of latencies or gaps, and how many there were.
struct Spread {
    double p50 = 0, p99 = 0, max = 0;
    std::size_t count = 0;
};

inline Spread spread(std::vector<double> v) {
    Spread s;
    s.count = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.p50 = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    s.max = v.back();
    return s;
}

// A new folder of its own under the system's temporary folder, named `prefix` and six random
// characters; empty when it cannot be made.
inline std::filesystem::path make_temp_folder(const std::string& prefix) {
    std::string name = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(name.data())) return {};
    return name;
}

// Without a display, runs this program again under an X server of its own with a screen of
// `screen` (as "WxHxD"; tools/with-xvfb.sh, which picks a free display itself) and does not
// return; with one, returns. A second run that still finds no display ends the program.
inline void need_display(int argc, char** argv, const char* screen) {
    if (std::getenv("DISPLAY")) return;
    if (std::getenv("VH_BENCH_UNDER_XVFB")) {
        std::fprintf(stderr, "the X server gave no display\n");
        std::exit(1);
    }
    setenv("VH_BENCH_UNDER_XVFB", "1", 1);
    // Appended, not added: GCC 12 warns falsely of an out-of-bounds copy on the sum.
    std::string with_xvfb = VH_SOURCE_DIR;
    with_xvfb.append("/tools/with-xvfb.sh");
    const std::string server_args = std::string("-screen 0 ") + screen;
    std::vector<char*> args = {const_cast<char*>(with_xvfb.c_str()), const_cast<char*>(server_args.c_str()), argv[0]};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(with_xvfb.c_str(), args.data());
    std::perror(with_xvfb.c_str());
    std::exit(1);
}

}  // namespace vh::bench
