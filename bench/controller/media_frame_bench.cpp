// The interface thread's cost per frame of the media steps of the engine synchronisation on a
// show of 2,000 sound and video layers, half the videos HAP movies that play their own file
// (their sound channel count not yet known) and half movies that play their playback copy,
// made beforehand in the show's copy folder:
//   - frames where nothing is due;
//   - the missing-media scan handed to its worker every frame (its clock moved 3 s a frame);
//   - the media-state refresh due every frame (its clock moved 2 s a frame): its file checks
//     handed to their worker, its answers taken and applied;
//   - the same with one HAP movie's file taken away or put back before each frame, so that
//     every answer changes what plays and the cue list is compiled again.
// Each gives the median and p99 of every frame and of the frames that apply an answer, in wall
// time and in the thread's own CPU time (which leaves out waiting for a core). Peers in the same
// run: 2,000 bare stat() calls on the same files and the 16.7 ms frame (goal: under 0.2 ms on the
// interface thread). Last, the worker's own time for one check of every layer.
#include "app/content_hash.h"
#include "bench/bench_util.h"
#include "bench/controller/controller_services.h"
#include "bench/controller/media_bench_show.h"
#include "controller/media_checks.h"
#include "controller/show_controller.h"
#include "engine/cue_spec.h"
#include "media/library/media_cache.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace {

struct Frames {
    std::vector<double> wall, cpu, applied_wall, applied_cpu;
    std::size_t compiles = 0;
};

void print(const char* what, const Frames& f) {
    const vh::bench::Spread w = vh::bench::spread(f.wall), c = vh::bench::spread(f.cpu);
    std::printf("%s\n", what);
    std::printf("  every frame (%zu):        median %.3f ms, p99 %.3f ms, worst %.3f ms; CPU median %.3f, p99 %.3f ms\n",
                w.count, w.p50, w.p99, w.max, c.p50, c.p99);
    if (f.applied_wall.empty()) return;
    const vh::bench::Spread aw = vh::bench::spread(f.applied_wall), ac = vh::bench::spread(f.applied_cpu);
    std::printf("  applying an answer (%zu): median %.3f ms, p99 %.3f ms, worst %.3f ms; CPU median %.3f, p99 %.3f ms"
                " (%zu compiles)\n",
                aw.count, aw.p50, aw.p99, aw.max, ac.p50, ac.p99, f.compiles);
}

// A full-size HAP Q copy of the file as the copy folder records one; nothing for a missing file.
bool make_copy(const std::filesystem::path& copy_folder, const std::filesystem::path& source) {
    std::error_code ec;
    if (!std::filesystem::exists(source, ec)) return true;
    vh::media::CacheEntry entry;
    std::string message;
    if (!vh::fingerprint_file(source, entry.key, message) ||
        !vh::media::ensure_cache_folder(copy_folder, entry.key, message))
        return false;
    entry.recipe = "hapq-1";
    entry.path = vh::media::cached_copy_path(copy_folder, entry.key) / (source.stem().string() + "-hapq.mov");
    if (!std::filesystem::exists(entry.path, ec)) std::ofstream(entry.path) << std::string(4096, 'h');
    entry.codec = "HAP Q";
    entry.width = 640;
    entry.height = 360;
    entry.fps = 30;
    entry.duration = 10;
    entry.audio_channels = 2;
    entry.source_name = source.filename().string();
    return vh::media::check_cached_copy(copy_folder, entry, message);
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path root = vh::bench::make_temp_folder("vh_media_frame_bench_");
    if (root.empty()) return 1;
    fs::create_directories(root / "settings");
    constexpr int layers = vh::bench::media_bench_layers;

    vh::bench::ControllerServices services;
    int status = 0;
    {
        vh::ShowController c(services.engine, services.host, services.audio, root / "settings");
        if (!c.save_to(root / "show", false)) return 1;
        const std::vector<fs::path> resolved = vh::bench::load_media_show(c, root / "show");
        // Every other video is a HAP movie: it plays its own file. The others' copies are there.
        std::vector<fs::path> hap_files;
        c.history.apply("HAP", [&](vh::Show& show) {
            for (vh::Cue& cue : show.ensure_main_list().cues) {
                vh::Video& v = cue.videos.front();
                v.codec = "HAP Q";
                hap_files.push_back(vh::resolve_path(v.file, root / "show"));
                if (!make_copy(c.playback_folder(), vh::resolve_path(cue.videos.back().file, root / "show"))) status = 1;
            }
        });
        double scan_now = 1000.0, media_now = 1000.0;
        c.missing_scan_clock = [&] { return scan_now; };
        c.media_clock = [&] { return media_now; };
        auto settle = [&] {
            for (int i = 0; i < 4000; ++i) {
                c.sync_engine();
                if (!c.missing_scan_pending() && !c.media_checks->worker.busy()) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        settle();
        settle();  // the refresh may learn facts, which is an edit of its own

        // 1,000 frames a run, each followed by 2 ms for the workers (a 60 Hz frame leaves them more).
        constexpr int frames = 1000;
        auto run = [&](double scan_step, double media_step, const std::function<void(int)>& before = {}) {
            Frames f;
            for (int i = 0; i < frames; ++i) {
                scan_now += scan_step;
                media_now += media_step;
                if (before) before(i);
                const std::uint64_t applied = c.media_checks->applied;
                const std::uint64_t compiles = c.sync_counts.compiles;
                const double cpu0 = vh::bench::thread_cpu_ms();
                const auto t0 = vh::bench::Clock::now();
                c.sync_engine();
                const double wall = vh::bench::ms_since(t0), cpu = vh::bench::thread_cpu_ms() - cpu0;
                f.wall.push_back(wall);
                f.cpu.push_back(cpu);
                if (c.media_checks->applied != applied) {
                    f.applied_wall.push_back(wall);
                    f.applied_cpu.push_back(cpu);
                }
                f.compiles += c.sync_counts.compiles - compiles;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return f;
        };
        const Frames idle = run(0.0, 0.0);
        const Frames scan = run(3.1, 0.0);
        const std::uint64_t posts_before = c.media_checks->sequence;
        const std::uint64_t applied_before = c.media_checks->applied, skipped_before = c.media_checks->skipped;
        const Frames refresh = run(0.0, 2.1);
        const std::uint64_t refresh_posts = c.media_checks->sequence - posts_before;
        const std::uint64_t refresh_applied = c.media_checks->applied - applied_before;
        const std::uint64_t refresh_skipped = c.media_checks->skipped - skipped_before;
        // One HAP movie goes, and comes back once an answer has seen it gone: each answer changes
        // what plays.
        const fs::path toggled = hap_files.at(1);
        std::uint64_t seen = c.media_checks->applied;
        bool gone = false;
        const std::uint64_t kept_before = c.media_checks->kept;
        const Frames changing = run(0.0, 2.1, [&](int) {
            if (c.media_checks->applied == seen) return;
            seen = c.media_checks->applied;
            std::error_code ec;
            if (!gone)
                fs::remove(toggled, ec);
            else
                std::ofstream(toggled) << "x";
            gone = !gone;
        });
        const std::uint64_t changing_kept = c.media_checks->kept - kept_before;
        std::ofstream(toggled) << "x";
        scan_now += 3.1;
        // The worker's own time for one check of every layer, off the interface thread.
        std::vector<double> worker_ms;
        for (int r = 0; r < 10; ++r) {
            vh::MediaCheckJob job;
            job.copy_folder = c.copy_folder;
            job.index = c.media_index.get();
            job.layers = c.media_checks->layers;
            const auto t0 = vh::bench::Clock::now();
            const vh::MediaCheckResult result = vh::check_media_files(job);
            worker_ms.push_back(vh::bench::ms_since(t0));
            if (!result.facts || result.facts->size() != static_cast<std::size_t>(layers / 2)) status = 1;
        }
        settle();
        if (c.missing_media.size() != static_cast<std::size_t>(layers / 20) ||
            c.media_sizes.size() != static_cast<std::size_t>(layers - layers / 20)) {
            std::printf("The scan found %zu missing and %zu sizes; expected %d and %d.\n", c.missing_media.size(),
                        c.media_sizes.size(), layers / 20, layers - layers / 20);
            status = 1;
        }
        if (changing.compiles * 2 < changing.applied_wall.size()) {
            std::printf("Only %zu compiles while a movie came and went.\n", changing.compiles);
            status = 1;
        }

        std::vector<double> bare;
        std::uint64_t total = 0;
        for (int r = 0; r < 60; ++r) {
            const auto t0 = vh::bench::Clock::now();
            for (const fs::path& path : resolved) {
                struct stat st {};
                if (::stat(path.c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
            }
            bare.push_back(vh::bench::ms_since(t0));
        }
        const double b = vh::bench::median(bare);
        std::printf("Engine sync frames on %d layers (%d frames each):\n", layers, frames);
        print("nothing due:", idle);
        print("missing-media scan handed over each frame:", scan);
        print("media-state refresh due each frame:", refresh);
        std::printf("  answers that found what the one before did, taken without working the states out again: "
                    "%llu of %llu\n",
                    static_cast<unsigned long long>(refresh_skipped), static_cast<unsigned long long>(refresh_applied));
        print("refresh due each frame, one movie coming and going:", changing);
        std::printf("  layer states kept, their facts unchanged: %llu in %zu answers (%d video layers)\n",
                    static_cast<unsigned long long>(changing_kept), changing.applied_wall.size(), layers / 2);
        const double idle_p50 = vh::bench::spread(idle.wall).p50;
        std::printf("Main-thread cost over an idle frame (medians): scan %.3f ms, refresh %.3f ms, refresh with "
                    "changes %.3f ms (goal: under 0.2 ms)\n",
                    vh::bench::spread(scan.wall).p50 - idle_p50, vh::bench::spread(refresh.wall).p50 - idle_p50,
                    vh::bench::spread(changing.wall).p50 - idle_p50);
        std::printf("Media checks handed over in the refresh run: %llu; one check of every layer on the worker: "
                    "median %.3f ms\n",
                    static_cast<unsigned long long>(refresh_posts), vh::bench::median(worker_ms));
        std::printf("%d bare stat() calls on the same files (peer): median %.3f ms (total %llu bytes); the frame: "
                    "16.7 ms\n",
                    layers, b, static_cast<unsigned long long>(total));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}
