// The missing-media scan of a show of 2,000 sound and video layers on the interface thread,
// against the 16.7 ms frame (goal: under 2 ms on a local disk), beside the same number of bare
// stat() calls on the same files in the same run: the scan's own cost is the difference.
#include "bench/bench_util.h"
#include "bench/controller/controller_services.h"
#include "bench/controller/media_bench_show.h"
#include "controller/show_controller.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vh::bench::Clock;
using vh::bench::ms_since;

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path root = vh::bench::make_temp_folder("vh_missing_media_bench_");
    if (root.empty()) return 1;
    fs::create_directories(root / "settings");

    constexpr int layers = vh::bench::media_bench_layers;

    vh::bench::ControllerServices services;
    int status = 0;
    {
        vh::ShowController c(services.engine, services.host, services.audio, root / "settings");
        if (!c.save_to(root / "show", false)) return 1;
        const std::vector<fs::path> resolved = vh::bench::load_media_show(c, root / "show");

        const int runs = 60;
        std::vector<double> scan, bare;
        std::uint64_t total = 0;
        for (int r = 0; r < runs; ++r) {
            auto t0 = Clock::now();
            c.scan_missing_media_now();
            scan.push_back(ms_since(t0));
            t0 = Clock::now();
            for (const fs::path& path : resolved) {
                struct stat st {};
                if (::stat(path.c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
            }
            bare.push_back(ms_since(t0));
        }
        if (c.missing_media.size() != static_cast<std::size_t>(layers / 20) ||
            c.media_sizes.size() != static_cast<std::size_t>(layers - layers / 20) || total == 0) {
            std::printf("The scan found %zu missing and %zu sizes; expected %d and %d.\n", c.missing_media.size(),
                        c.media_sizes.size(), layers / 20, layers - layers / 20);
            status = 1;
        }
        const vh::bench::Stats s = vh::bench::stats(scan);
        const double b = vh::bench::median(bare);
        std::printf("Missing-media scan of %d layers (%zu missing): median %.3f ms, best %.3f ms "
                    "(%.1f%% of a 16.7 ms frame; goal under 2 ms)\n",
                    layers, c.missing_media.size(), s.median, s.best, s.median / 16.7 * 100.0);
        std::printf("%d bare stat() calls on the same files (peer): median %.3f ms; scan / stat = %.2f\n", layers, b,
                    s.median / b);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}
