// Compiling the 1,000-cue show into cue records, which the interface does after every edit,
// against a 60 Hz interface frame and against cue_times of the same list (which compiling runs
// once); and one sequencer tick with 64 running cues holding tracked layers against the engine's
// 60 Hz frame and against a bare pass that reads every run and layer once.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/show/show_builder.h"
#include "engine/cue_sequencer.h"
#include "engine/cue_spec.h"
#include "show/cue_times.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double frame_us = 1e6 / 60.0;

// Wall-clock and this thread's CPU time of one piece of work, in microseconds. On a shared
// machine the wall clock also counts time the thread waited for a core; the CPU time does not.
struct Sample {
    double wall = 0;
    double cpu = 0;
};

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct Timing {
    double median = 0;      // wall
    double best = 0;        // wall
    double cpu_median = 0;  // CPU
};

// Times f (repeated `per_run` times per sample) `runs` times.
template <class F>
Timing time_us(F f, int runs, int per_run = 1) {
    std::vector<double> wall, cpu;
    for (int r = 0; r < runs; ++r) {
        const double c0 = thread_cpu_us();
        const auto t0 = Clock::now();
        for (int k = 0; k < per_run; ++k) f();
        const auto t1 = Clock::now();
        const double c1 = thread_cpu_us();
        wall.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / per_run);
        cpu.push_back((c1 - c0) / per_run);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], wall.front(), cpu[cpu.size() / 2]};
}

// Keeps the best of several rounds of the same measurement.
void keep_best(Timing& kept, const Timing& t, int round) {
    if (round == 0 || t.best < kept.best) kept.best = t.best;
    if (round == 0 || t.median < kept.median) kept.median = t.median;
    if (round == 0 || t.cpu_median < kept.cpu_median) kept.cpu_median = t.cpu_median;
}

// The builder's show with the end rules a real show has: every third cue's first sound runs
// until stopped, every fifth cue's first video ends three cues on, every seventh replaces.
vh::CueList show_with_ends(int n) {
    vh::CueList l = vh::bench::make_show(n, 1234u + static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i) {
        vh::Cue& c = l.cues[static_cast<std::size_t>(i)];
        if (i % 3 == 0) c.sounds[0].end.kind = vh::end_until_stopped;
        if (i % 5 == 0 && i + 3 < n) {
            c.videos[0].end.kind = vh::end_at_cue;
            c.videos[0].end.cue = l.cues[static_cast<std::size_t>(i + 3)].id;
        }
        if (i % 7 == 0) c.sounds[1].replace = true;
    }
    return l;
}

// 64 cues that run at once (an auto-continue chain), each holding a tracked sound and a
// tracked video that waits for an end cue after the chain.
vh::CueList running_show() {
    vh::CueList l = vh::bench::make_show(80, 99u);
    vh::bench::chain_running(l, 0, 80, 79);
    // The chain is the first 64; the 16 after it are held the same way but wait for their GO.
    for (int i = 63; i < 80; ++i) l.cues[static_cast<std::size_t>(i)].follow = vh::follow_none;
    return l;
}

// What any tick must at least do: touch every run's clock and every layer's state once.
double floor_pass(std::vector<vh::RunningCue>& runs, double dt) {
    double sum = 0;
    for (vh::RunningCue& r : runs) {
        r.elapsed += dt;
        for (const vh::RunningLayer& l : r.layers) sum += l.fade_start + static_cast<double>(l.state);
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    // "compile" or "tick" runs that part alone (for a profiler).
    const std::string only = argc > 1 ? argv[1] : "";
    volatile double sink = 0;
    if (only != "tick") {
        const vh::CueList show = show_with_ends(1000);
        // Each list made is let go right after it is timed, and that is timed on its own: the
        // interface thread holds a list or two and lets the old one go once the engine has the
        // new one.
        vh::CueSpecList list;
        std::vector<Sample> made, freed;
        auto sample = [](auto&& f) {
            const double c0 = thread_cpu_us();
            const auto t0 = Clock::now();
            f();
            const auto t1 = Clock::now();
            return Sample{std::chrono::duration<double, std::micro>(t1 - t0).count(), thread_cpu_us() - c0};
        };
        Timing times{};
        for (int round = 0; round < 5; ++round) {
            for (int run = 0; run < 20; ++run) {
                if (list) freed.push_back(sample([&] { list.reset(); }));
                made.push_back(sample([&] {
                    list = vh::compile_cue_specs(show, "/show", 3.0, nullptr, 1.0, nullptr, nullptr);
                }));
            }
            keep_best(times, time_us([&] { sink = sink + vh::cue_times(show).total; }, 20), round);
        }
        auto summary = [](std::vector<Sample> v) {
            std::vector<double> wall, cpu;
            for (const Sample& x : v) {
                wall.push_back(x.wall);
                cpu.push_back(x.cpu);
            }
            std::sort(wall.begin(), wall.end());
            std::sort(cpu.begin(), cpu.end());
            return Timing{wall[wall.size() / 2], wall.front(), cpu[cpu.size() / 2]};
        };
        const Timing compile = summary(made);
        const Timing release = summary(freed);
        std::printf("compile_cue_specs, 1,000 cues: CPU median %.0f us = %.1f%% of a 60 Hz frame "
                    "(goal under 25%%); wall median %.0f us, best %.0f us\n",
                    compile.cpu_median, 100.0 * compile.cpu_median / frame_us, compile.median,
                    compile.best);
        std::printf("cue_times of the same list:    CPU median %.0f us; wall best %.0f us; compile / "
                    "cue_times = %.1f (CPU medians), %.1f (wall bests)\n",
                    times.cpu_median, times.best, compile.cpu_median / times.cpu_median,
                    compile.best / times.best);
        std::printf("letting a compiled list go:    CPU median %.0f us; wall best %.0f us\n",
                    release.cpu_median, release.best);
    }
    if (only == "compile") return sink == 0.123 ? 1 : 0;

    vh::CueSequencer seq;
    seq.reset(vh::compile_cue_specs(running_show(), "/show", 3.0, nullptr, 1.0, nullptr, nullptr));
    seq.go();
    const std::size_t running = seq.status().running.size();
    std::size_t layers = 0;
    for (const vh::RunningCue& r : seq.status().running) layers += r.layers.size();
    seq.tick(1.0 / 60);
    std::vector<vh::RunningCue> copy = seq.status().running;
    Timing tick{}, floor{};
    for (int round = 0; round < 5; ++round) {
        keep_best(tick, time_us([&] { seq.tick(1e-9); }, 200, 100), round);
        keep_best(floor, time_us([&] { sink = sink + floor_pass(copy, 1e-9); }, 200, 100), round);
    }
    std::printf("tick, %zu running cues, %zu tracked layers: CPU median %.2f us = %.3f%% of a 60 Hz "
                "frame (goal under 1%%); wall best %.2f us\n",
                running, layers, tick.cpu_median, 100.0 * tick.cpu_median / frame_us, tick.best);
    std::printf("bare pass over the same runs:  CPU median %.3f us; wall best %.3f us; tick / bare "
                "pass = %.0f (CPU medians)\n",
                floor.cpu_median, floor.best, tick.cpu_median / floor.cpu_median);
    return sink == 0.123 ? 1 : 0;
}
