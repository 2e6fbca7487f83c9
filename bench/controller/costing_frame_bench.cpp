// The interface thread's cost per frame of keeping the cue costs up to date on a saved 1,000-cue
// show: update_costing at rest (the costing key unchanged, so only the key is built) and during
// a drag (an edit every frame, so every frame hands the costing worker a new job), beside
// cost_cues alone on the same list and inputs in the same run (which the costing worker runs off
// the interface thread), as shares of a 16.7 ms frame (goal: under 2 ms during a drag). The
// costs the worker ends with must be those of the show as the drag left it.
#include "bench/bench_util.h"
#include "bench/controller/controller_services.h"
#include "controller/show_controller.h"
#include "machine/cue_costing.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <string>
#include <vector>

namespace {

// Every cue: a 1080p HAP Q background that runs until the next cue on its output replaces it,
// a 4K HAP clip and a 1080p HAP Q Alpha clip on a screen, and a sound.
vh::Show make_show(int n, std::map<std::string, std::uint64_t>& sizes) {
    std::mt19937 rng(11);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    int next_id = 0;
    auto new_id = [&] { return "id" + std::to_string(next_id++); };
    vh::Show show;
    vh::make_new_show(show);
    vh::CueList& list = show.ensure_main_list();
    for (int i = 0; i < n; ++i) {
        vh::Cue c;
        c.id = new_id();
        c.number = std::to_string(i + 1);
        c.follow = static_cast<std::uint8_t>(i % 4 == 3 ? vh::follow_auto_follow : vh::follow_none);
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
        bg.replace = true;
        c.videos.push_back(bg);
        sizes[bg.id] = static_cast<std::uint64_t>(bg.file_length * 50e6);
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
            c.videos.push_back(v);
            sizes[v.id] = static_cast<std::uint64_t>(v.file_length * 40e6);
        }
        vh::Sound s;
        s.id = new_id();
        s.file = "media/sound" + std::to_string(i % 30) + ".wav";
        s.file_length = real(10, 60);
        c.sounds.push_back(s);
        sizes[s.id] = static_cast<std::uint64_t>(s.file_length * 288000);
        list.cues.push_back(std::move(c));
    }
    return show;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path root = vh::bench::make_temp_folder("vh_costing_frame_bench_");
    if (root.empty()) return 1;
    fs::create_directories(root / "settings");
    fs::create_directories(root / "show" / "media");
    constexpr int cues = 1000;
    constexpr int frames = 200;
    constexpr double frame_ms = 1000.0 / 60.0;

    vh::bench::ControllerServices services;
    int status = 0;
    {
        vh::ShowController c(services.engine, services.host, services.audio, root / "settings");
        std::map<std::string, std::uint64_t> sizes;
        c.history.reset(make_show(cues, sizes), root / "show", false);
        // The idle drive measurement is looked for every frame, as in the program, but not made.
        c.drive_request = [](const fs::path&, const std::vector<fs::path>&, bool) {};
        c.media_sizes = sizes;
        ++c.media_generation;
        // Every video plays its own HAP file, as the media checks find it.
        for (const vh::Cue& cue : c.history.show().main_list().cues)
            for (const vh::Video& v : cue.videos) {
                vh::MediaState& state = c.media_states[v.id];
                state.status = vh::MediaStatus::ready;
                state.path = state.play_path = root / "show" / v.file;
                state.codec = v.codec;
                state.width = v.width;
                state.height = v.height;
                state.fps = v.fps;
                state.bytes = std::int64_t(sizes[v.id]);
            }
        ++c.media_state_generation;
        // The probe's start-up unpack measurement first: while it runs the idle step is skipped.
        while (c.machine_probe && c.machine_probe->drive_status().unpack_measuring)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        c.update_costing();
        c.finish_costing();

        std::vector<double> rest_ms, drag_ms, alone_ms;
        for (int f = 0; f < frames; ++f) {
            const auto t0 = vh::bench::Clock::now();
            c.update_costing();
            rest_ms.push_back(vh::bench::ms_since(t0));
        }
        const std::string dragged = c.history.show().main_list().cues[cues / 2].id;
        for (int f = 0; f < frames; ++f) {
            // A fade-in dragged on one cue: one merged step, a new revision every frame.
            c.history.apply("Fade in", [&](vh::Show& show) {
                for (vh::Cue& cue : show.ensure_main_list().cues)
                    if (cue.id == dragged) cue.videos[0].fade_in = 0.5 + 0.01 * f;
            }, "fade_in/" + dragged);
            const auto t0 = vh::bench::Clock::now();
            c.update_costing();
            drag_ms.push_back(vh::bench::ms_since(t0));
        }
        // The worker's last job, then cost_cues alone on the same list and inputs.
        const auto wait0 = vh::bench::Clock::now();
        c.finish_costing();
        const double last_wait = vh::bench::ms_since(wait0);
        const vh::CostInputs inputs = c.costing_inputs();
        const vh::CueList& list = c.history.show().main_list();
        const vh::CostModel model;
        std::size_t costed = 0;
        for (int f = 0; f < frames; ++f) {
            const auto t0 = vh::bench::Clock::now();
            costed += vh::cost_cues(list, c.costing_profile(), inputs, model).size();
            alone_ms.push_back(vh::bench::ms_since(t0));
        }
        if (costed != std::size_t(cues) * frames || c.cue_costs.size() != std::size_t(cues)) status = 1;
        const std::vector<vh::CueCost> last = vh::cost_cues(list, c.costing_profile(), inputs, model);
        for (std::size_t i = 0; i < last.size() && i < c.cue_costs.size(); ++i)
            if (last[i].summary() != c.cue_costs[i].summary() || last[i].busiest_at != c.cue_costs[i].busiest_at) {
                std::printf("the worker's costs of cue %zu are not those of the show as the drag left it\n", i);
                status = 1;
                break;
            }

        const vh::bench::Spread rest = vh::bench::spread(rest_ms);
        const vh::bench::Spread drag = vh::bench::spread(drag_ms);
        const vh::bench::Spread alone = vh::bench::spread(alone_ms);
        std::printf("update_costing on %d cues, %d frames each (p50 / p99 ms, p50 share of a 16.7 ms frame):\n", cues,
                    frames);
        std::printf("  at rest (key unchanged)   %8.4f / %8.4f ms  %6.2f %%\n", rest.p50, rest.p99,
                    100.0 * rest.p50 / frame_ms);
        std::printf("  during a drag (new job)   %8.4f / %8.4f ms  %6.2f %%\n", drag.p50, drag.p99,
                    100.0 * drag.p50 / frame_ms);
        std::printf("  cost_cues alone           %8.4f / %8.4f ms  %6.2f %%\n", alone.p50, alone.p99,
                    100.0 * alone.p50 / frame_ms);
        std::printf("  (cost_cues runs on the costing worker; the last drag frame's costs were in %.3f ms later)\n",
                    last_wait);
        std::printf("  drag / cost_cues alone: %.2f; goal during a drag: under 2 ms (%s)\n", drag.p50 / alone.p50,
                    drag.p50 < 2.0 ? "met" : "NOT met");
    }
    fs::remove_all(root);
    return status;
}
