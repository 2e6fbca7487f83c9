// The output renderer's cost on the GPU in use (lavapipe here), each figure against a peer
// measured in the same run:
//  1. the render step (service + render on the engine thread) for a 1920x1080 window output fed
//     whole by a 1920x1080 screen, under 1, 2 and 4 1080p HAP Q layers with a new frame every
//     step, alone and while the interface draws on the main thread (the same GPU queue), against
//     the floor (floor.h): the least the same picture needs, in alternating rounds; the step's
//     median against the floor's frame, the output's presented frames per second against the
//     floor's, and the phases of each;
//  2. uploading one new 1080p HAP Q frame (the upload phase) against memcpy of its bytes;
//  3. average_cells over a 2048x2048 read-back against memcpy of the same 16 MiB.
// Without a display it runs itself under xvfb-run.
#include "bench/bench_gpu.h"
#include "bench/output/floor.h"
#include "bench/output/hap_frames.h"
#include "output/output_renderer.h"
#include "output/pixel_frame_store.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using vh::bench::Clock;
using vh::bench::median;
using vh::bench::ms;

using vh::bench::hap_q_frames;

struct Scene {
    std::vector<vh::VideoLayer> layers;
    std::vector<vh::RenderScreen> screens;
    std::vector<vh::RenderFeed> feeds;
    std::vector<vh::OutputStatus> statuses;
    vh::FrameInfo frame;
};

struct EngineRun {
    std::vector<double> step_ms;     // service + render, each step
    double presented_per_second = 0;  // the window output's
    uint64_t skipped = 0;
    std::string timing;               // the renderer's longest phases over the run
};

// Runs `steps` engine frames at 60 Hz on this thread, each layer i showing movie i's frames in turn.
EngineRun run_engine(vh::OutputRenderer& renderer, Scene& scene,
                     const std::vector<std::vector<std::shared_ptr<const vh::VideoFrame>>>& movies, int steps) {
    EngineRun r;
    const uint64_t presented = scene.statuses[0].presented, skipped = scene.statuses[0].skipped;
    const auto begin = Clock::now();
    auto next = begin;
    for (int i = 0; i < steps; ++i) {
        for (size_t l = 0; l < scene.layers.size(); ++l) {
            const auto& m = movies[l % movies.size()];
            scene.layers[l].frame = m[static_cast<size_t>(scene.frame.frame) % m.size()];
        }
        ++scene.frame.frame;
        scene.frame.time = static_cast<double>(scene.frame.frame) / 60.0;
        const auto start = Clock::now();
        renderer.service();
        renderer.render(scene.frame, scene.statuses);
        r.step_ms.push_back(ms(Clock::now() - start));
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        if (Clock::now() > next + std::chrono::milliseconds(100)) next = Clock::now();
    }
    const double seconds = ms(Clock::now() - begin) / 1000.0;
    r.presented_per_second = static_cast<double>(scene.statuses[0].presented - presented) / std::max(1e-9, seconds);
    r.skipped = scene.statuses[0].skipped - skipped;
    r.timing = renderer.timing_text();
    return r;
}

// The interface's frames on this thread at 60 Hz at most, as the program paces them, until `stop`.
void interface_until(vh::bench::InterfaceWindow& win, const std::atomic<bool>& stop) {
    auto next = Clock::now();
    while (!stop) {
        win.frame([] { ImGui::ShowDemoWindow(); });
        next += std::chrono::microseconds(16667);
        const auto now = Clock::now();
        if (next <= now)
            next = now;
        else
            std::this_thread::sleep_until(next);
    }
}

// Runs `work` on a thread of its own while the interface draws on this one, or alone here.
void beside_interface(vh::bench::InterfaceWindow& win, bool with_ui, const std::function<void()>& work) {
    if (!with_ui) {
        work();
        return;
    }
    std::atomic<bool> stop{false};
    std::thread t([&] {
        work();
        stop = true;
    });
    interface_until(win, stop);
    t.join();
}

// `floor SECONDS W H TEX_W TEX_H [ui]`: the floor alone for a window of W x H showing one layer
// of TEX_W x TEX_H, with the interface drawing when "ui" follows; prints its frames per second
// and phases. Run on the display of a running program (the demo) to pair the program's output
// rate with what the same display and machine give, taken just before and after.
int floor_alone(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: bench_output_renderer floor SECONDS W H TEX_W TEX_H [ui]\n");
        return 2;
    }
    const double seconds = std::max(1.0, std::atof(argv[2]));
    const auto number = [&](int i) { return static_cast<uint32_t>(std::max(16, std::atoi(argv[i]))); };
    const uint32_t w = number(3), h = number(4), tw = number(5), th = number(6);
    const bool with_ui = argc > 7 && std::string(argv[7]) == "ui";
    vh::bench::InterfaceWindow win;
    if (!win.open(1280, 720, "interface", false)) return 1;
    GLFWwindow* window = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!win.open_output(static_cast<int>(w), static_cast<int>(h), "floor", window, surface)) return 1;
    auto frames = hap_q_frames(4, 1);
    for (auto& f : frames) {  // the movie's own size
        auto resized = std::make_shared<vh::VideoFrame>(*f);
        resized->width = static_cast<int32_t>(tw);
        resized->height = static_cast<int32_t>(th);
        resized->bytes.resize(vh::frame_bytes(resized->format, resized->width, resized->height));
        f = resized;
    }
    std::vector<const uint8_t*> pictures;
    for (auto& f : frames) pictures.push_back(f->bytes.data());
    std::vector<double> frame_ms;
    vh::bench::FloorProgram::Phases sum;
    double fps = 0;
    {
        vh::bench::FloorProgram floor(win.gpu, surface);
        if (!floor.init(w, h, 1, tw, th)) {
            std::printf("the floor could not be made on this GPU\n");
            return 1;
        }
        auto loop = [&] {
            for (int i = 0; i < 4; ++i) floor.frame(pictures);  // warm up
            const double s0 = vh::bench::wall_ms();
            size_t i = 0;
            while (vh::bench::wall_ms() - s0 < seconds * 1000.0) {
                const auto p = floor.frame({pictures[i++ % pictures.size()]});
                frame_ms.push_back(p.frame);
                sum += p;
            }
            fps = static_cast<double>(frame_ms.size()) / ((vh::bench::wall_ms() - s0) / 1000.0);
        };
        beside_interface(win, with_ui, loop);
    }
    vkDestroySurfaceKHR(win.gpu.instance, surface, nullptr);
    glfwDestroyWindow(window);
    const double n = std::max<double>(1, static_cast<double>(frame_ms.size()));
    std::printf("floor %ux%u window, one %ux%u HAP Q layer%s, %.0f s: %.1f frames/s, median frame %.2f ms (upload "
                "%.2f, wait %.2f, acquire %.2f, submit %.2f, drawn %.2f, present %.2f ms per frame)\n",
                w, h, tw, th, with_ui ? ", interface drawing" : "", seconds, fps, median(frame_ms), sum.upload / n,
                sum.wait / n, sum.acquire / n, sum.submit / n, sum.drawn / n, sum.present / n);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vh::bench::need_display(argc, argv, "3200x1080x24");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes: a run can be long
    if (argc > 1 && std::string(argv[1]) == "floor") return floor_alone(argc, argv);
    // Seconds of each floor run and each render step run (two rounds of each per case).
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 4.0;

    // 3. average_cells against memcpy of the same 16 MiB (no GPU needed).
    {
        std::vector<uint8_t> picture(2048u * 2048u * 4), copy(picture.size()), cells;
        std::mt19937 rng(1);
        for (auto& b : picture) b = static_cast<uint8_t>(rng());
        std::vector<double> average_times, copy_times;
        for (int round = 0; round < 30; ++round) {
            auto t0 = Clock::now();
            vh::average_cells(picture.data(), 2048 * 4, 512, 512, 4, false, cells);
            auto t1 = Clock::now();
            std::memcpy(copy.data(), picture.data(), picture.size());
            auto t2 = Clock::now();
            average_times.push_back(ms(t1 - t0));
            copy_times.push_back(ms(t2 - t1));
        }
        const double a = median(average_times), c = median(copy_times);
        std::printf("average_cells 2048x2048 -> 512x512: %.2f ms; memcpy of the same 16 MiB: %.2f ms; ratio %.2fx "
                    "(goal: within 3x)\n",
                    a, c, a / std::max(1e-9, c));
    }

    vh::bench::InterfaceWindow win;
    if (!win.open(1280, 720, "interface", false)) return 1;
    vh::GpuContext& gpu = win.gpu;
    glfwSetWindowPos(win.window, 1920, 0);

    // The output and the floor each have a 1920x1080 window of their own at the same place (a
    // surface holds one swapchain at a time).
    GLFWwindow *output = nullptr, *floor_window = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE, floor_surface = VK_NULL_HANDLE;
    if (!win.open_output(1920, 1080, "output", output, surface) ||
        !win.open_output(1920, 1080, "floor", floor_window, floor_surface))
        return 1;

    vh::OutputRenderer renderer(gpu);
    Scene scene;
    scene.statuses.resize(1);
    scene.statuses[0].number = 1;
    // As a new show has it: one 1920x1080 screen fed whole to the output.
    vh::RenderScreen screen;
    screen.id = "S";
    screen.pixels_across = 1920;
    screen.pixels_down = 1080;
    scene.screens = {screen};
    vh::RenderFeed feed;
    feed.output = 1;
    feed.screen = "S";
    scene.feeds = {feed};
    scene.frame.layers = &scene.layers;
    scene.frame.screens = &scene.screens;
    scene.frame.feeds = &scene.feeds;
    scene.frame.rate = {60, 1};
    std::vector<std::vector<std::shared_ptr<const vh::VideoFrame>>> movies;
    for (int i = 0; i < 4; ++i) movies.push_back(hap_q_frames(4, (uint64_t{1} << 20) * static_cast<uint64_t>(i + 1)));
    auto set_layers = [&](int count) {
        scene.layers.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            vh::VideoLayer& l = scene.layers[static_cast<size_t>(i)];
            l.key = "layer " + std::to_string(i);
            l.screens = {"S"};
            l.opacity = i == 0 ? 1.0f : 0.5f;
        }
    };
    set_layers(1);

    renderer.attach_window(1, surface, 1920, 1080, "Display 2 output");
    // (The screen's picture is made but not drawn: the output, its only viewer, draws its layers.)
    for (int i = 0; i < 2000 && !(scene.statuses[0].showing && renderer.screen_pictures().count("S") == 1); ++i)
        run_engine(renderer, scene, movies, 1);
    run_engine(renderer, scene, movies, 30);  // warm up
    renderer.timing_text();

    std::printf("Render step on %s, 1920x1080 window output fed whole by one 1920x1080 screen, 1080p HAP Q layers "
                "with a new frame every step, against the floor (one BC3 upload and one full-window draw per layer, "
                "FIFO) in the same run:\n",
                win.gpu_name());
    const double period = 1000.0 / 60.0;
    for (int layers : {1, 2, 4}) {
        set_layers(layers);
        for (bool with_ui : {false, true}) {
            std::vector<double> floor_frames, steps_ms;
            vh::bench::FloorProgram::Phases floor_phases;
            double floor_fps = 0, output_fps = 0;
            EngineRun engine;
            const int rounds = 2;
            for (int round = 0; round < rounds; ++round) {
                // The floor: as many frames as it can in `seconds`.
                {
                    vh::bench::FloorProgram floor(gpu, floor_surface);
                    if (!floor.init(1920, 1080, layers, 1920, 1080)) {
                        std::printf("  the floor could not be made on this GPU\n");
                        return 1;
                    }
                    std::vector<const uint8_t*> pictures;
                    for (auto& m : movies)
                        for (auto& f : m) pictures.push_back(f->bytes.data());
                    int frames = 0;
                    auto floor_loop = [&] {
                        for (int i = 0; i < 4; ++i) floor.frame(pictures);  // warm up
                        const double s0 = vh::bench::wall_ms();
                        while (vh::bench::wall_ms() - s0 < seconds * 1000.0) {
                            std::vector<const uint8_t*> now;
                            for (size_t l = 0; l < static_cast<size_t>(layers); ++l)
                                now.push_back(pictures[(static_cast<size_t>(frames) + l * 4) % pictures.size()]);
                            const auto p = floor.frame(now);
                            floor_frames.push_back(p.frame);
                            floor_phases += p;
                            ++frames;
                        }
                        floor_fps += frames / ((vh::bench::wall_ms() - s0) / 1000.0) / rounds;
                    };
                    beside_interface(win, with_ui, floor_loop);
                }
                // The render step at 60 Hz for as long.
                const int steps = static_cast<int>(seconds * 60);
                EngineRun r;
                beside_interface(win, with_ui, [&] { r = run_engine(renderer, scene, movies, steps); });
                steps_ms.insert(steps_ms.end(), r.step_ms.begin(), r.step_ms.end());
                output_fps += r.presented_per_second / rounds;
                engine.timing = r.timing;
                engine.skipped += r.skipped;
            }
            const double n = static_cast<double>(floor_frames.size());
            const double floor_ms = median(floor_frames), step_ms = median(steps_ms);
            std::printf("  %d layer%s, %s:\n", layers, layers > 1 ? "s" : "", with_ui ? "interface drawing" : "alone");
            std::printf("    floor: %.1f frames/s, frame %.2f ms (upload %.2f, wait %.2f, acquire %.2f, submit %.2f, "
                        "drawn %.2f, present %.2f ms per frame)\n",
                        floor_fps, floor_ms, floor_phases.upload / n, floor_phases.wait / n, floor_phases.acquire / n,
                        floor_phases.submit / n, floor_phases.drawn / n, floor_phases.present / n);
            std::printf("    render step: median %.2f ms = %.2fx the floor's frame = %.2f of the 60 Hz period; longest "
                        "phases of the last 5 s: %s\n",
                        step_ms, step_ms / std::max(1e-9, floor_ms), step_ms / period, engine.timing.c_str());
            std::printf("    output: %.1f frames/s presented = %.2fx the floor's (goal 0.8x); %lu skipped; holds 60 Hz: "
                        "%s, 30 Hz: %s\n",
                        output_fps, output_fps / std::max(1e-9, floor_fps), static_cast<unsigned long>(engine.skipped),
                        output_fps >= 57 ? "yes" : "no", output_fps >= 28.5 ? "yes" : "no");
        }
    }

    std::printf("(1 layer = %.1f MiB of BC3 per frame)\n",
                static_cast<double>(movies[0][0]->bytes.size()) / (1024.0 * 1024.0));

    // 2. One new 1080p HAP Q frame's upload phase against memcpy of its bytes.
    {
        Scene one;
        one.statuses = scene.statuses;
        one.layers = {scene.layers[0]};
        one.frame.layers = &one.layers;
        std::vector<double> upload_times, copy_times;
        const auto& a = movies[0];
        std::vector<uint8_t> copy(a[0]->bytes.size());
        for (int i = 0; i < 60; ++i) {
            one.layers[0].frame = a[static_cast<size_t>(i) % a.size()];
            ++one.frame.frame;
            renderer.service();
            renderer.render(one.frame, one.statuses);
            // The upload phase's time of this step alone (timing_text starts a new period).
            double v[7] = {};
            const std::string t = renderer.timing_text();
            std::sscanf(t.c_str(), "service %lf, upload %lf", &v[0], &v[1]);
            upload_times.push_back(v[1]);
            const auto t0 = Clock::now();
            std::memcpy(copy.data(), a[static_cast<size_t>(i) % a.size()]->bytes.data(), copy.size());
            copy_times.push_back(ms(Clock::now() - t0));
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        const double u = median(upload_times), c = median(copy_times);
        std::printf("Upload of a new 1080p HAP Q frame (%zu bytes): %.2f ms; memcpy of the same bytes: %.2f ms; "
                    "upload rate / memcpy rate %.2f (goal: 0.5 or better)\n",
                    copy.size(), u, c, c / std::max(1e-9, u));
    }

    renderer.shutdown();
    vkDeviceWaitIdle(gpu.device);
    vkDestroySurfaceKHR(gpu.instance, surface, nullptr);
    win.close_interface();
    vkDestroySurfaceKHR(gpu.instance, floor_surface, nullptr);
    glfwDestroyWindow(floor_window);
    glfwDestroyWindow(output);
    win.close();
    return 0;
}
