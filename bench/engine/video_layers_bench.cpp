// The engine's video layers, driven tick by tick at 60 Hz on the real clock with real players:
//
// 1. GO to the first drawn frame, in frames, with a prepared player and with a cold open of a
//    1080p HAP Q movie.
// 2. Late frames per minute with 1, 2, 4 and 8 such layers playing at 60 fps, beside the
//    decoder's own rate on the same file measured in the same run (n x 60 as a share of it).
// 3. The tick's own cost with 50 playing layers (small movies, so the readers cost little), as a
//    share of a 60 Hz frame.
//
// Needs ffmpeg on the PATH. Usage: bench_video_layers [seconds per late-frame run, default 10]
// [tick: only part 3]
#include "bench/bench_util.h"
#include "engine/video_layers.h"
#include "media/decoder_factory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace {

using vh::bench::Clock;
using vh::bench::seconds_since;
// This thread's CPU seconds: the tick's own work, without the time the readers' threads take
// the core from it on a busy machine.
using vh::bench::thread_cpu_seconds;

constexpr double kFrame = 1.0 / 60.0;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

vh::VideoSpec layer(const std::string& key, const std::string& path, double play_length) {
    vh::VideoSpec v;
    v.key = key;
    v.path = path;
    v.play_length = play_length;
    v.at_end = vh::at_end_loop;
    return v;
}

vh::CueSpec cue(const std::string& id, std::vector<vh::VideoSpec> videos) {
    vh::CueSpec c;
    c.id = id;
    c.number = id;
    c.videos = std::move(videos);
    return c;
}

vh::RunningCue running(const std::string& id, std::int32_t serial) {
    vh::RunningCue r;
    r.cue_id = id;
    r.run_serial = serial;
    r.go_serial = serial;
    r.state = vh::run_running;
    r.until_stopped = true;
    return r;
}

// Ticks at 60 Hz on the real clock, moving every run's clock on by the time that passed.
struct Driver {
    vh::VideoLayers layers;
    vh::PlaybackStatus playback;
    Clock::time_point start = Clock::now();
    Clock::time_point next = Clock::now();
    double last = 0;
    double tick_seconds = 0;  // the tick's wall time, summed
    double tick_cpu = 0;      // its CPU time on this thread, summed
    long ticks = 0;

    void install(std::vector<vh::CueSpec> cues) {
        layers.set_cues(std::make_shared<const std::vector<vh::CueSpec>>(std::move(cues)));
    }
    void tick() {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        const double now = seconds_since(start);
        for (vh::RunningCue& r : playback.running) r.elapsed += now - last;
        last = now;
        const auto t0 = Clock::now();
        const double c0 = thread_cpu_seconds();
        layers.tick(playback, now, nullptr);
        tick_cpu += thread_cpu_seconds() - c0;
        tick_seconds += seconds_since(t0);
        ++ticks;
        layers.take_messages();
    }
};

// Frames from GO (the tick that starts the run is frame 0) to the first frame drawn.
int frames_to_first_draw(const std::string& path, bool prepared) {
    Driver d;
    d.install({cue("c1", {layer("v", path, 10)})});
    if (prepared) {
        d.playback.standing_by = "c1";
        for (int k = 0; k < 60; ++k) d.tick();  // a second standing by
        d.playback.standing_by.clear();
    } else {
        for (int k = 0; k < 60; ++k) d.tick();
    }
    d.playback.running.push_back(running("c1", 1));
    for (int frame = 0; frame < 600; ++frame) {
        d.tick();
        if (!d.layers.frame_list().empty()) return frame;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    const bool tick_only = argc > 2 && std::string(argv[2]) == "tick";
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vh-video-layers-bench";
    std::filesystem::create_directories(dir);
    const std::string big = (dir / "hapq1080.mov").string();
    const std::string small = (dir / "small.mov").string();
    if (!run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"testsrc2=size=1920x1080:rate=60,noise=alls=6:allf=t\" "
             "-frames:v 600 -c:v hap -format hap_q -chunks 8 -compressor snappy \"" + big + "\"") ||
        !run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"testsrc2=size=64x64:rate=60\" -frames:v 600 "
             "-c:v hap \"" + small + "\"")) {
        std::fprintf(stderr, "Could not make the test movies with ffmpeg.\n");
        return 1;
    }

    // The decoder's own rate on the same file: one reader, every frame, as fast as it goes.
    double decoder_fps = 0;
    if (!tick_only) {
        auto decoder = vh::make_video_decoder(big);
        std::string error;
        if (!decoder->open(big, error)) {
            std::fprintf(stderr, "%s: %s\n", big.c_str(), error.c_str());
            return 1;
        }
        vh::VideoFrame frame;
        long frames = 0;
        const auto t0 = Clock::now();
        while (seconds_since(t0) < 3.0) {
            if (!decoder->read(frame)) {
                decoder->seek(0);
                continue;
            }
            ++frames;
        }
        decoder_fps = double(frames) / seconds_since(t0);
    }
    std::printf("1080p HAP Q decoder, one reader: %.0f frames/s\n\n", decoder_fps);

    if (!tick_only) std::printf("GO to first drawn frame (frame 0 is the GO frame), 1080p HAP Q:\n");
    for (bool prepared : {true, false}) {
        if (tick_only) break;
        std::vector<int> runs;
        for (int k = 0; k < 5; ++k) runs.push_back(frames_to_first_draw(big, prepared));
        std::sort(runs.begin(), runs.end());
        std::printf("  %-9s median %d, worst %d frames\n", prepared ? "prepared:" : "cold:", runs[2], runs.back());
    }

    if (!tick_only) std::printf("\nLate frames with n 1080p HAP Q layers at 60 fps (%.0f s each):\n", seconds);
    for (int n : {1, 2, 4, 8}) {
        if (tick_only) break;
        Driver d;
        std::vector<vh::VideoSpec> videos;
        for (int k = 0; k < n; ++k) videos.push_back(layer("v" + std::to_string(k), big, 10));
        d.install({cue("c1", videos)});
        d.playback.standing_by = "c1";
        for (int k = 0; k < 60; ++k) d.tick();
        d.playback.standing_by.clear();
        d.playback.running.push_back(running("c1", 1));
        const long frames = long(seconds * 60);
        for (long k = 0; k < frames; ++k) d.tick();
        std::vector<vh::VideoLayerStatus> status;
        d.layers.statuses(status);
        std::uint64_t late = 0;
        for (const vh::VideoLayerStatus& s : status) late += s.frames_late;
        std::printf("  n=%d: %llu late frames (%.1f per minute); n x 60 = %.0f%% of the decoder's rate\n", n,
                    static_cast<unsigned long long>(late), double(late) * 60.0 / seconds,
                    100.0 * n * 60.0 / decoder_fps);
    }

    std::printf("\nThe tick with 50 playing layers:\n");
    {
        Driver d;
        std::vector<vh::CueSpec> cues;
        for (int c = 0; c < 10; ++c) {
            std::vector<vh::VideoSpec> videos;
            for (int k = 0; k < 5; ++k) videos.push_back(layer("v" + std::to_string(k), small, 10));
            cues.push_back(cue("c" + std::to_string(c), videos));
        }
        d.install(cues);
        for (int c = 0; c < 10; ++c) d.playback.running.push_back(running("c" + std::to_string(c), c + 1));
        for (int k = 0; k < 120; ++k) d.tick();  // the players open
        d.tick_seconds = 0;
        d.tick_cpu = 0;
        d.ticks = 0;
        for (int k = 0; k < 600; ++k) d.tick();
        const double mean = d.tick_seconds / double(d.ticks);
        const double cpu = d.tick_cpu / double(d.ticks);
        std::printf("  CPU %.1f us a tick, %.2f%% of a 60 Hz frame (wall %.1f us, %.2f%%); %zu records drawn\n",
                    cpu * 1e6, 100.0 * cpu / kFrame, mean * 1e6, 100.0 * mean / kFrame, d.layers.frame_list().size());
    }
    std::filesystem::remove_all(dir);
    return 0;
}
