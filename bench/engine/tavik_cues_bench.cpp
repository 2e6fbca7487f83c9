// The Tavik cues' tick with 50 universes of fixtures, as a share of a 60 Hz frame: canvases
// (six 84-channel fixtures per universe) and devices (170 three-channel fixtures per
// universe), every channel fading, then standing still once the fade is done. Beside it, the
// peer: a bare copy of the same 50 universes' levels (what the store's publish and the sender's
// take each move), and the DMX refresh limit of about 44 full frames a second.
//
//   bench_tavik_cues [--frames N]
#include "bench/bench_util.h"
#include "engine/tavik_cues.h"
#include "engine/tavik_values.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using vh::bench::seconds_since;

vh::CueSpecList fixtures_cue(bool canvas, int universes, int per_universe, int channels) {
    vh::CueSpec cue;
    cue.id = "c1";
    cue.number = "1";
    cue.until_stopped = true;
    for (int u = 1; u <= universes; ++u)
        for (int f = 0; f < per_universe; ++f) {
            vh::TavikSpec t;
            t.id = "t" + std::to_string(u) + "-" + std::to_string(f);
            t.name = t.id;
            t.is_canvas = canvas;
            t.universe = std::uint32_t(u);
            t.address = std::uint32_t(1 + f * channels);
            for (int ch = 1; ch <= channels; ++ch) t.levels.push_back({ch, ch % 2 ? 10 : 200});
            t.fade = 100;  // still fading for the whole timed run
            t.curve = vh::curve_linear;
            cue.taviks.push_back(std::move(t));
        }
    return std::make_shared<const std::vector<vh::CueSpec>>(std::vector<vh::CueSpec>{cue});
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 600;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--frames") frames = std::max(10, std::atoi(argv[i + 1]));
    const double frame_us = 1e6 / 60;

    struct Case {
        const char* name;
        bool canvas;
        int per_universe;
        int channels;
    };
    const Case cases[] = {{"canvases", true, 6, 84}, {"devices", false, 170, 3}};
    std::printf("Tavik tick, 50 universes, %d frames each\n", frames);
    std::printf("%9s %6s %14s %12s %14s %12s %14s %10s\n", "fixtures", "items", "fading us/tick", "frame share",
                "still us/tick", "frame share", "bare copy us", "fading/copy");
    for (const Case& c : cases) {
        vh::TavikCueValues store;
        vh::TavikCues tavik;
        tavik.use_store(store);
        tavik.set_cues(fixtures_cue(c.canvas, 50, c.per_universe, c.channels));
        vh::PlaybackStatus playback;
        vh::RunningCue run;
        run.cue_id = "c1";
        run.state = vh::run_running;
        run.until_stopped = true;
        run.run_serial = 1;
        run.go_serial = 1;
        playback.running.push_back(run);
        vh::TavikLevels taken;

        double now = 10;
        // The first tick starts the runs and announces them: not timed.
        tavik.tick(playback, now);
        tavik.take_messages();
        auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            now += 1.0 / 60;
            playback.running[0].elapsed += 1.0 / 60;
            tavik.tick(playback, now);
            store.take_if_changed(taken);  // as the sender would, so each tick publishes
        }
        const double fading_us = seconds_since(t0) * 1e6 / frames;

        // The fade done: nothing changes, nothing is published.
        playback.running[0].elapsed += 200;
        now += 200;
        tavik.tick(playback, now);
        store.take_if_changed(taken);
        t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            now += 1.0 / 60;
            playback.running[0].elapsed += 1.0 / 60;
            tavik.tick(playback, now);
        }
        const double still_us = seconds_since(t0) * 1e6 / frames;

        // The peer: copying the 50 universes' levels once.
        vh::TavikLevels copy;
        const int reps = 2000;
        t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; ++r) {
            taken.universes.begin()->second.levels[0] = std::int16_t(r & 255);
            copy = taken;
        }
        const double copy_us = seconds_since(t0) * 1e6 / reps;
        std::printf("%9s %6d %14.1f %11.2f%% %14.1f %11.2f%% %14.2f %10.1f\n", c.name, 50 * c.per_universe, fading_us,
                    100 * fading_us / frame_us, still_us, 100 * still_us / frame_us, copy_us, fading_us / copy_us);
        std::fflush(stdout);
    }
    std::printf("DMX refresh limit: about 44 full frames a second (22.7 ms); a 60 Hz frame is 16.7 ms\n");
    return 0;
}
