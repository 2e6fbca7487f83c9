// Time of costing every cue (cost_cues), which the main thread runs whenever the show changes,
// for shows of 200, 1,000 and 3,000 cues: HAP layers, sounds, and layers that run until stopped
// piling up from cue to cue. Printed as a share of a 16.7 ms frame and beside laying out the same
// list (cue_times), which the costing itself does once and the interface does every frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "machine/cue_costing.h"
#include "show/cue_times.h"

namespace {

using vh::bench::Clock;

// Every cue starts a 1080p HAP Q layer that runs until stopped on one of eight outputs. With
// `replaced`, the next cue on that output replaces it (a usual show); otherwise every one of them
// stays up (the worst case: each cue's window holds all earlier layers).
vh::CueList make_show(int n, bool replaced, unsigned seed, vh::CostInputs& in) {
    std::mt19937 rng(seed);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    // Ids as the show makes them: 16 random hex digits.
    auto new_id = [&] {
        static const char hex[] = "0123456789abcdef";
        std::string id(16, '0');
        for (char& ch : id) ch = hex[rng() % 16];
        return id;
    };
    vh::CueList l;
    l.cues.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        vh::Cue c;
        c.id = new_id();
        c.number = std::to_string(i + 1);
        c.follow = static_cast<uint8_t>(i % 4 == 3 ? vh::follow_auto_follow : (i % 7 == 5 ? vh::follow_auto_continue : vh::follow_none));
        if (i % 5 == 0) {
            c.has_planned_wait = true;
            c.planned_wait = real(-2, 5);
        }
        vh::Video bg;
        bg.id = new_id();
        bg.file = "media/bg" + std::to_string(i % 40) + ".mov";
        bg.codec = "HAP Q";
        bg.width = 1920;
        bg.height = 1080;
        bg.fps = 30;
        bg.file_length = real(20, 120);
        bg.at_end = vh::at_end_loop;
        bg.end.kind = vh::end_until_stopped;
        bg.outputs = {1 + i % 8};
        bg.replace = replaced;
        bg.fade_in = 1;
        bg.fade_out = 2;
        c.videos.push_back(bg);
        for (int k = 0; k < 2; ++k) {
            vh::Video v;
            v.id = new_id();
            v.file = "media/clip" + std::to_string((i + k) % 60) + ".mov";
            v.codec = k == 0 ? "HAP" : "HAP Q Alpha";
            v.width = k == 0 ? 3840 : 1920;
            v.height = k == 0 ? 2160 : 1080;
            v.fps = 25;
            v.start = real(0, 3);
            v.file_length = real(5, 30);
            v.screens = {"wall"};
            c.videos.push_back(v);
            in.file_bytes[v.id] = static_cast<uint64_t>(v.file_length * 40e6);
        }
        vh::Sound s;
        s.id = new_id();
        s.file = "media/sound" + std::to_string(i % 30) + ".wav";
        s.start = real(0, 2);
        s.file_length = real(10, 60);
        c.sounds.push_back(s);
        in.file_bytes[s.id] = static_cast<uint64_t>(s.file_length * 288000);
        in.file_bytes[bg.id] = static_cast<uint64_t>(bg.file_length * 50e6);
        l.cues.push_back(std::move(c));
    }
    return l;
}

using Timing = vh::bench::Stats;
using vh::bench::time_us;

}  // namespace

// With an argument "replaced" or "piling", only that kind of show is measured.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    vh::MachineProfile machine;
    machine.cpu_cores = 8;
    machine.unpack_bytes_per_s_core = 1.5e9;
    machine.drive_bytes_per_s = 1.2e9;
    machine.gpus = {{"GPU", "Vendor", "discrete", 8000000000ull, true}};
    volatile size_t sink = 0;
    std::printf("%-9s %6s %11s %9s %9s %13s %12s %9s\n", "layers", "cues", "median us", "best us", "% frame",
                "cue_times us", "x cue_times", "window");
    for (bool replaced : {true, false}) {
        if (!only.empty() && only != (replaced ? "replaced" : "piling")) continue;
        for (int n : {200, 1000, 3000}) {
            vh::CostInputs in;
            in.outputs.clear();
            for (int o = 1; o <= 8; ++o) in.outputs.push_back({o, 1920, 1080, 60, {}, 0});
            in.screens = {{"wall", 3840, 2160}};
            in.frame_rate = 30;
            const vh::CueList l = make_show(n, replaced, 77u + static_cast<unsigned>(n), in);
            const int runs = n <= 1000 ? 60 : 15;
            // The previous result is let go outside the timed part.
            std::vector<vh::CueCost> costs;
            std::vector<double> us;
            for (int r = 0; r < runs; ++r) {
                costs.clear();
                costs.shrink_to_fit();
                const auto t0 = Clock::now();
                costs = vh::cost_cues(l, machine, in, vh::CostModel{});
                us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
            const Timing t = vh::bench::stats(us);
            const Timing layout = time_us([&] { sink = sink + vh::cue_times(l).times.size(); }, runs * 4);
            size_t rows = 0;
            for (const vh::CueCost& c : costs) rows += c.rows.size();
            std::printf("%-9s %6d %11.0f %9.0f %9.2f %13.1f %12.1f %9.1f\n", replaced ? "replaced" : "piling", n,
                        t.median, t.best, 100.0 * t.median / 16667.0, layout.best, t.best / layout.best,
                        double(rows) / n);
        }
    }
    std::printf("window: layers playing at each cue's busiest moment, on average\n");
    return sink == 1 ? 1 : 0;
}
