// The interface thread's cost per frame of the media steps of the engine synchronisation on a
// show of 2,000 sound and video layers: the missing-media scan handed to its worker every frame
// (its clock moved 3 s each frame), the media-state refresh due every frame (its clock moved
// 2 s each frame: its file checks handed to their worker, its answers taken and applied), each
// against frames where nothing is due; and the worker's own time for one check of every layer. Peers in the same run: 2,000 bare stat() calls on the same files and
// the 16.7 ms frame (goal: under 0.2 ms for the scan, well under 1 ms for a refresh).
#include "bench/bench_util.h"
#include "bench/controller/controller_services.h"
#include "bench/controller/media_bench_show.h"
#include "controller/media_checks.h"
#include "controller/show_controller.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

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

        constexpr int frames = 300;
        auto run = [&](double scan_step, double media_step) {
            std::vector<double> ms;
            for (int f = 0; f < frames; ++f) {
                scan_now += scan_step;
                media_now += media_step;
                const auto t0 = vh::bench::Clock::now();
                c.sync_engine();
                ms.push_back(vh::bench::ms_since(t0));
                std::this_thread::sleep_for(std::chrono::microseconds(500));  // the worker's turn
            }
            return vh::bench::spread(ms);
        };
        const vh::bench::Spread idle = run(0.0, 0.0);
        const vh::bench::Spread scan = run(3.1, 0.0);
        const std::uint64_t posts_before = c.media_checks->sequence;
        const vh::bench::Spread refresh = run(0.0, 2.1);
        const std::uint64_t refresh_posts = c.media_checks->sequence - posts_before;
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
            if (result.facts.size() != static_cast<std::size_t>(layers / 2)) status = 1;
        }
        settle();
        if (c.missing_media.size() != static_cast<std::size_t>(layers / 20) ||
            c.media_sizes.size() != static_cast<std::size_t>(layers - layers / 20)) {
            std::printf("The scan found %zu missing and %zu sizes; expected %d and %d.\n", c.missing_media.size(),
                        c.media_sizes.size(), layers / 20, layers - layers / 20);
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
        auto line = [&](const char* what, const vh::bench::Spread& s) {
            std::printf("%-44s median %.3f ms, p99 %.3f ms, worst %.3f ms (%.2f%% of a 16.7 ms frame)\n", what, s.p50,
                        s.p99, s.max, s.p50 / 16.7 * 100.0);
        };
        std::printf("Engine sync frames on %d layers (%d frames each):\n", layers, frames);
        line("nothing due:", idle);
        line("missing-media scan handed over each frame:", scan);
        line("media-state refresh due each frame:", refresh);
        std::printf("Main-thread cost over an idle frame: scan %.3f ms (goal: under 0.2 ms), refresh %.3f ms "
                    "(goal: well under 1 ms)\n",
                    scan.p50 - idle.p50, refresh.p50 - idle.p50);
        std::printf("Media checks handed over in the refresh run: %llu; one check of every layer on the worker: "
                    "median %.3f ms\n",
                    static_cast<unsigned long long>(refresh_posts), vh::bench::median(worker_ms));
        std::printf("%d bare stat() calls on the same files (peer): median %.3f ms (total %llu bytes)\n", layers, b,
                    static_cast<unsigned long long>(total));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}
