// Compiling the 1,000-cue show into cue records, which the interface does after every edit,
// against a 60 Hz interface frame and against cue_times of the same list (which compiling runs
// once); and one sequencer tick with 64 running cues holding tracked layers against the engine's
// 60 Hz frame and against a bare pass that reads every run and layer once.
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

struct Timing {
    double median = 0;
    double best = 0;
};

// Median and best of alternating rounds, so that a busy machine skews both sides alike.
template <class F>
Timing time_us(F f, int runs, int per_run = 1) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(runs));
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        for (int k = 0; k < per_run; ++k) f();
        const auto t1 = Clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / per_run);
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.front()};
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
    for (int i = 0; i < 80; ++i) {
        vh::Cue& c = l.cues[static_cast<std::size_t>(i)];
        c.follow = i < 63 ? vh::follow_auto_continue : vh::follow_none;
        c.prewait = 0;
        c.length_follows_files = false;
        c.duration = 3600;
        c.sounds[0].end.kind = vh::end_until_stopped;
        c.sounds[0].loop = true;
        c.videos[0].end.kind = vh::end_at_cue;
        c.videos[0].end.cue = l.cues[79].id;
    }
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
        // The list made is let go after it is timed, on its own clock: the interface thread
        // holds the last list or two, and lets the old one go once the engine has the new one.
        Timing compile{}, times{}, release{};
        for (int round = 0; round < 5; ++round) {
            std::vector<double> build_us, release_us;
            for (int run = 0; run < 20; ++run) {
                const auto t0 = Clock::now();
                vh::CueSpecList list = vh::compile_cue_specs(show, "/show", 3.0, nullptr, 1.0, nullptr, nullptr);
                const auto t1 = Clock::now();
                sink = sink + static_cast<double>(list->size());
                list.reset();
                const auto t2 = Clock::now();
                build_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                release_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
            }
            std::sort(build_us.begin(), build_us.end());
            std::sort(release_us.begin(), release_us.end());
            const Timing c{build_us[build_us.size() / 2], build_us.front()};
            const Timing r{release_us[release_us.size() / 2], release_us.front()};
            const Timing t = time_us([&] { sink = sink + vh::cue_times(show).total; }, 20);
            if (round == 0 || c.best < compile.best) compile = c;
            if (round == 0 || t.best < times.best) times = t;
            if (round == 0 || r.best < release.best) release = r;
        }
        std::printf("compile_cue_specs, 1,000 cues: median %.0f us, best %.0f us, %.1f%% of a 60 Hz "
                    "frame (goal under 25%%)\n",
                    compile.median, compile.best, 100.0 * compile.median / frame_us);
        std::printf("cue_times of the same list:    median %.0f us, best %.0f us; compile / cue_times "
                    "= %.2f (median), %.2f (best)\n",
                    times.median, times.best, compile.median / times.median, compile.best / times.best);
        std::printf("letting a compiled list go:    median %.0f us, best %.0f us\n", release.median,
                    release.best);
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
        const Timing k = time_us([&] { seq.tick(1e-9); }, 200, 100);
        const Timing f = time_us([&] { sink = sink + floor_pass(copy, 1e-9); }, 200, 100);
        if (round == 0 || k.best < tick.best) tick = k;
        if (round == 0 || f.best < floor.best) floor = f;
    }
    std::printf("tick, %zu running cues, %zu tracked layers: median %.2f us, best %.2f us, "
                "%.3f%% of a 60 Hz frame (goal under 1%%)\n",
                running, layers, tick.median, tick.best, 100.0 * tick.median / frame_us);
    std::printf("bare pass over the same runs:  median %.3f us, best %.3f us; tick / bare pass "
                "= %.1f (median)\n",
                floor.median, floor.best, tick.median / floor.median);
    return sink == 0.123 ? 1 : 0;
}
