// Tavik cue value store: the engine publishes a changed set every 60 Hz frame while the
// device-value sender copies every 4 ms, for 1, 8 and 64 universes. Prints the share of
// try_publish calls that found the lock busy, the most frames in a row one change waited, and
// the time each side holds the lock beside a bare copy of the same map in a warm cache (the
// memory floor; the store's copies also move the data between cores).
//
//   bench_tavik_values [--seconds S]
#include "app/platform/clock.h"
#include "engine/frame_wait.h"
#include "engine/tavik_values.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace {

vh::TavikLevels levels_of(int universes, int16_t stamp) {
    vh::TavikLevels l;
    for (int u = 1; u <= universes; ++u) {
        l.universes[u].levels.fill(stamp);
        l.universes[u].idle.fill(int16_t(255 - stamp));
    }
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--seconds") seconds = std::max(1.0, std::atof(argv[i + 1]));

    std::printf("60 Hz publisher (every frame changed) against a copier every 4 ms, %.0f s each\n", seconds);
    std::printf("%9s %8s %8s %10s %12s %8s %12s %12s %12s %9s\n", "universes", "frames", "missed", "miss share",
                "most waited", "passes", "publish us", "take us", "bare copy us", "publish/copy");
    for (int universes : {1, 8, 64}) {
        vh::TavikCueValues store;
        std::atomic<bool> stop{false};
        std::atomic<int64_t> take_ns{0}, takes{0};
        // As the device-value sender does: a pass, then 4 ms of sleep, so its phase drifts
        // against the engine's frames.
        std::thread copier([&] {
            vh::TavikLevels got;
            while (!stop.load()) {
                const int64_t t0 = vh::steady_now_ns();
                store.take_if_changed(got);
                take_ns += vh::steady_now_ns() - t0;
                ++takes;
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        });

        const int frames = int(seconds * 60);
        int missed = 0, run = 0, most_waited = 0;
        int64_t publish_ns = 0, published = 0;
        vh::TavikLevels mine = levels_of(universes, 0);
        int64_t due = vh::steady_now_ns();
        for (int f = 0; f < frames; ++f) {
            due += 16'666'667;
            vh::wait_until(due);
            // A changed value every frame: the worst case for the store.
            for (auto& [n, u] : mine.universes) u.levels[size_t(f % 512)] = int16_t(f & 255);
            const int64_t t0 = vh::steady_now_ns();
            const bool ok = store.try_publish(mine);
            if (ok) {
                publish_ns += vh::steady_now_ns() - t0;
                ++published;
                run = 0;
            } else {
                ++missed;
                most_waited = std::max(most_waited, ++run);
            }
        }
        stop = true;
        copier.join();

        // The memory floor: copying the same map with nobody else about.
        std::map<int32_t, vh::TavikUniverse> copy = mine.universes;
        const int reps = 2000;
        const int64_t c0 = vh::steady_now_ns();
        for (int r = 0; r < reps; ++r) {
            mine.universes.begin()->second.levels[0] = int16_t(r & 255);
            copy = mine.universes;
        }
        const double bare_us = double(vh::steady_now_ns() - c0) / reps / 1e3;
        const double publish_us = published ? double(publish_ns) / double(published) / 1e3 : 0;
        const double take_us = takes ? double(take_ns.load()) / double(takes.load()) / 1e3 : 0;
        std::printf("%9d %8d %8d %9.4f%% %12d %8lld %12.2f %12.2f %12.2f %9.2f\n", universes, frames, missed,
                    100.0 * missed / frames, most_waited, static_cast<long long>(takes.load()), publish_us, take_us,
                    bare_us, publish_us / bare_us);
        std::fflush(stdout);
    }
    return 0;
}
