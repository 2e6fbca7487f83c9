// The interface's frame against the size of the show: the main thread's CPU time per frame of
// the whole interface at 1600x900 (the controller's frame step, MainWindow::draw, the widget
// library's render, recording, submitting and presenting) for shows of 20, 2,000 and 10,000 cues
// in groups of ten, each cue with a still picture and a sound of its own, in five states: idle
// (the Show screen as it opens, the Timeline in its Show view), the Show view following a running
// cue, the Edit view with a cue selected (its per-cue editor and the inspector's cue), and the
// Media panel's two pages ("In this show" and the library). Then the longest interface frame from
// Ctrl+S until the save is done, at each size, on the main thread's CPU clock (which leaves out
// the time a loaded machine keeps it waiting for a core) and on the wall clock. The sizes take
// turns in every round, so the 20-cue show's figures are the peer measured in the same run;
// ratios are against them.
//
// bench_show_size [frames per state] [rounds] [one size only, to profile it]
//   (without a display it runs under an X server of its own)
// bench_show_size --make-shows FOLDER   makes the three shows' folders there and ends
#include "bench/bench_gpu.h"
#include "bench/bench_peers.h"
#include "controller/show_controller.h"
#include "devices/tavik_service.h"
#include "engine/engine.h"
#include "media/audio_engine.h"
#include "media/library/media_panel.h"
#include "output/output_host.h"
#include "output/output_renderer.h"
#include "show/show.h"
#include "show/show_folder.h"
#include "tracking/service/tracking_service.h"
#include "ui/kit/panel.h"
#include "ui/main_window.h"
#include "ui/timeline/timeline_panel.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int sizes[] = {20, 2000, 10000};
constexpr int size_count = 3;
const char* const state_names[] = {"idle", "Show view", "Edit view", "Media: show", "Media: library"};
constexpr int state_count = 5;

// Two seconds of 8 kHz mono silence.
void write_wav(const fs::path& path) { vh::bench::write_wav_mono16(path, std::vector<std::int16_t>(16000, 0), 8000); }

// A 16x16 grey picture, 24 bits a pixel.
void write_bmp(const fs::path& path) {
    const std::uint32_t w = 16, h = 16, row = w * 3, data = row * h;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("BM", 2);
    u32(54 + data);
    u32(0);
    u32(54);
    u32(40);
    u32(w);
    u32(h);
    u16(1);
    u16(24);
    u32(0);
    u32(data);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    const std::vector<char> grey(data, static_cast<char>(0x80));
    out.write(grey.data(), static_cast<std::streamsize>(grey.size()));
}

// A saved show folder of n cues in groups of ten: each cue a still and a sound of its own (hard
// links of one file each), a length of its own, every fourth cue following the one before.
fs::path make_show_folder(const fs::path& root, int n) {
    const fs::path folder = root / ("show-" + std::to_string(n));
    // Beside the show's media folder, which the Media panel's library lists: its page then costs
    // the same at every size.
    const fs::path media = folder / "clips";
    fs::create_directories(media);
    write_wav(media / "tone.wav");
    write_bmp(media / "still.bmp");
    vh::Show show;
    vh::make_new_show(show);
    show.name = std::to_string(n) + " cues";
    vh::CueList& list = show.ensure_main_list();
    for (int i = 0; i < n; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%05d", i + 1);
        const std::string sound = "clips/sound " + std::string(number) + ".wav";
        const std::string still = "clips/still " + std::string(number) + ".bmp";
        std::error_code ec;
        fs::create_hard_link(media / "tone.wav", folder / sound, ec);
        fs::create_hard_link(media / "still.bmp", folder / still, ec);
        vh::Cue cue;
        cue.id = "cue" + std::to_string(i);
        cue.number = std::to_string(i + 1);
        cue.name = "Scene " + std::to_string(i / 10 + 1) + ", cue " + std::to_string(i % 10 + 1);
        cue.length_follows_files = false;
        cue.duration = 4 + i % 5;
        cue.follow = static_cast<decltype(cue.follow)>(i % 4 == 2 ? 2 : 0);
        if (i % 10 == 0) list.groups.push_back(vh::CueGroup{"group" + std::to_string(i / 10), "Scene " + std::to_string(i / 10 + 1)});
        cue.group = "group" + std::to_string(i / 10);
        vh::Video v;
        v.id = cue.id + "-v";
        v.file = still;
        cue.videos.push_back(v);
        vh::Sound s;
        s.id = cue.id + "-s";
        s.file = sound;
        s.file_length = 2;
        s.file_channels = 1;
        cue.sounds.push_back(s);
        list.cues.push_back(std::move(cue));
    }
    const vh::WriteResult written = vh::save_show_file(folder, {}, show);
    if (!written.ok) {
        std::fprintf(stderr, "%s\n", written.error.c_str());
        std::exit(1);
    }
    return folder;
}

struct Figures {
    std::vector<double> cpu[state_count];  // per frame, ms
    double wall[state_count] = {};         // frames a second, summed over rounds
    // Ctrl+S, the worst of the rounds, ms: the longest frame (main thread CPU, wall), the longest
    // wall frame of as many frames just before the key, and the key to the save's end.
    double save_cpu = 0, save_wall = 0, save_before_wall = 0, save_total = 0;
    double held_wall = 0;  // the frame of the same save made within it
};

}  // namespace

int main(int argc, char** argv) {
    // The shows alone, for runs of the program itself (tools/show-size-frame-rate.sh).
    if (argc == 3 && std::string(argv[1]) == "--make-shows") {
        for (const int n : sizes) std::printf("%s\n", make_show_folder(argv[2], n).string().c_str());
        return 0;
    }
    vh::bench::need_display(argc, argv, "1920x1080x24");
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const int only = argc > 3 ? std::atoi(argv[3]) : 0;
    const fs::path root = vh::bench::make_temp_folder("vh_show_size_");
    if (root.empty()) return 1;
    fs::path folders[size_count];
    for (int k = 0; k < size_count; ++k)
        if (only == 0 || only == sizes[k]) folders[k] = make_show_folder(root, sizes[k]);

    vh::bench::InterfaceWindow win;
    if (!win.open(1600, 900, "show size benchmark", true)) return 1;
    vh::GpuContext& gpu = win.gpu;
    vh::OutputRenderer output_renderer(gpu);
    vh::Engine engine(output_renderer);
    engine.start(vh::FrameRate{60, 1});
    vh::OutputHost host(gpu, engine, output_renderer, win.window);
    vh::AudioEngine audio(vh::bench::silent_audio());
    vh::ShowController controller(engine, host, audio, root / "settings");
    vh::TrackingService tracking;
    vh::TavikService devices(5353);
    auto main_window = std::make_unique<vh::MainWindow>(engine, host, controller, tracking, devices);
    const vh::GpuSummary summary{"llvmpipe", "Mesa", "1.3"};
    bool save_now = false, save_held = false;
    const auto draw = [&] {
        controller.update();
        if (save_now) {
            save_now = false;
            controller.save_in_background();  // what Ctrl+S does
        }
        if (save_held) {
            save_held = false;
            controller.save();  // the whole save within the frame
        }
        main_window->draw(summary);
    };
    const auto front = [&](vh::Panel* panel) { main_window->dock().select_tab(vh::window_id(panel->window_name())); };

    Figures figures[size_count];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < size_count; ++k) {
            const int n = sizes[k];
            if (folders[k].empty()) continue;
            controller.open_show_at(folders[k], false);
            // The media states come in on the services' threads: wait (drawing) until they rest.
            for (int f = 0; f < 600; ++f) {
                win.frame(draw);
                bool reading = false;
                for (const auto& [id, st] : controller.media_states)
                    if (st.status == vh::MediaStatus::reading) reading = true;
                if (f > 30 && !reading) break;
            }
            Figures& out = figures[k];
            for (int state = 0; state < state_count; ++state) {
                vh::TimelinePanel& timeline = *main_window->timeline;
                controller.stop_all();
                controller.clear_selection();
                front(&timeline);
                timeline.edit_view = 0;
                if (state == 1) {
                    const std::string middle = "cue" + std::to_string(n / 2);
                    controller.select_cue(middle);
                    controller.go_cue(middle);
                } else if (state == 2) {
                    timeline.edit_view = 1;
                    controller.select_cue("cue" + std::to_string(n / 2));
                } else if (state >= 3) {
                    front(main_window->media);
                    main_window->media->page = state == 3 ? 1 : 0;
                }
                const vh::bench::FrameTimes t = win.run(draw, frames);
                out.cpu[state].insert(out.cpu[state].end(), t.frames.begin(), t.frames.end());
                out.wall[state] += t.wall > 0 ? 1000.0 / t.wall / rounds : 0;
                main_window->media->page = 0;
            }
            controller.stop_all();
            controller.clear_selection();
            front(main_window->timeline);
            // Ctrl+S: every frame from the key until the save is done, on the main thread's CPU
            // clock and the wall clock, against the frames just before it.
            controller.edit_cue("cue1", "Cue name", [round](vh::Cue& c) { c.name = "Renamed " + std::to_string(round); });
            std::vector<double> before_wall;
            for (int f = 0; f < 60; ++f) {
                const double a = vh::bench::wall_ms();
                win.frame(draw);
                before_wall.push_back(vh::bench::wall_ms() - a);
            }
            save_now = true;
            const double t0 = vh::bench::wall_ms();
            double longest_cpu = 0, longest_wall = 0;
            int save_frames = 0;
            for (int f = 0; f < 2000; ++f) {
                ++save_frames;
                const double a = vh::bench::wall_ms(), c0 = vh::bench::thread_cpu_ms();
                win.frame(draw);
                longest_cpu = std::max(longest_cpu, vh::bench::thread_cpu_ms() - c0);
                longest_wall = std::max(longest_wall, vh::bench::wall_ms() - a);
                if (!controller.saving() && !controller.is_unsaved()) break;
            }
            const double total = vh::bench::wall_ms() - t0;
            if (controller.is_unsaved()) std::fprintf(stderr, "The %d-cue show did not save.\n", n);
            out.save_cpu = std::max(out.save_cpu, longest_cpu);
            out.save_wall = std::max(out.save_wall, longest_wall);
            // The peer: the longest of as many frames just before the key.
            const std::size_t last = std::min(before_wall.size(), static_cast<std::size_t>(save_frames));
            out.save_before_wall =
                std::max(out.save_before_wall,
                         *std::max_element(before_wall.end() - static_cast<std::ptrdiff_t>(last), before_wall.end()));
            out.save_total = std::max(out.save_total, total);
            // The peer: the same save made on the interface's frame, as Ctrl+S made it before.
            controller.edit_cue("cue1", "Cue name", [round](vh::Cue& c) { c.name = "Again " + std::to_string(round); });
            for (int f = 0; f < 5; ++f) win.frame(draw);
            save_held = true;
            const double h0 = vh::bench::wall_ms();
            win.frame(draw);
            out.held_wall = std::max(out.held_wall, vh::bench::wall_ms() - h0);
        }
    }

    std::printf("Interface frame against the show's size, %dx%d on %s, %d frames a state in each of %d rounds.\n",
                gpu.window.width, gpu.window.height, win.gpu_name(), frames, rounds);
    std::printf("Main thread CPU per frame (median), frames a second on the wall clock, and the CPU's ratio to the\n"
                "20-cue show's in the same state:\n");
    std::printf("  %-15s", "state");
    for (int k = 0; k < size_count; ++k) std::printf(" | %5d cues: ms    fps  ratio", sizes[k]);
    std::printf("\n");
    for (int state = 0; state < state_count; ++state) {
        std::printf("  %-15s", state_names[state]);
        const double peer = vh::bench::median(figures[0].cpu[state]);
        for (int k = 0; k < size_count; ++k) {
            const double m = vh::bench::median(figures[k].cpu[state]);
            std::printf(" |        %6.2f %6.1f %5.2fx", m, figures[k].wall[state], peer > 0 ? m / peer : 0.0);
        }
        std::printf("\n");
    }
    std::printf("Ctrl+S, the key to the save's end (the worst of the rounds): the longest frame on the main thread's\n"
                "CPU clock and on the wall clock, the longest wall frame of as many frames just before, the whole save:\n");
    for (int k = 0; k < size_count; ++k)
        std::printf("  %5d cues: longest frame %6.2f ms CPU, %7.1f ms wall (frames before %5.1f ms); save %7.1f ms;\n"
                    "             the same save within one frame holds it %7.1f ms\n",
                    sizes[k], figures[k].save_cpu, figures[k].save_wall, figures[k].save_before_wall,
                    figures[k].save_total, figures[k].held_wall);
    double worst2k = 0, worst10k = 0, fps_ratio = 1e9;
    for (int state = 0; state < state_count; ++state) {
        const double peer = vh::bench::median(figures[0].cpu[state]);
        worst2k = std::max(worst2k, vh::bench::median(figures[1].cpu[state]) / peer);
        worst10k = std::max(worst10k, vh::bench::median(figures[2].cpu[state]) / peer);
        fps_ratio = std::min(fps_ratio, figures[1].wall[state] / std::max(1e-9, figures[0].wall[state]));
    }
    const double two_periods = 2000.0 / 60.0;
    std::printf("Goals: 2,000 cues at most 1.3x the 20-cue frame: worst state %.2fx (%s); 10,000 at most 2x: %.2fx (%s);\n",
                worst2k, worst2k <= 1.3 ? "met" : "NOT met", worst10k, worst10k <= 2.0 ? "met" : "NOT met");
    std::printf("       a save's longest frame at 2,000 cues at most two 60 Hz periods (%.1f ms): %.2f ms CPU (%s);\n"
                "       the 2,000-cue frame rate at least 0.8x the 20-cue one: worst state %.2fx (%s)\n",
                two_periods, figures[1].save_cpu, figures[1].save_cpu <= two_periods ? "met" : "NOT met", fps_ratio,
                fps_ratio >= 0.8 ? "met" : "NOT met");

    vkDeviceWaitIdle(gpu.device);
    main_window.reset();
    controller.shutdown();
    engine.stop();
    win.close_interface();
    output_renderer.shutdown();
    win.close();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
