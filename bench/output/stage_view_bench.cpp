// The 3D stage view's engine-thread cost in the real output renderer on the GPU in use (lavapipe
// here): 20,000 Tavik points, 200 items and three curved screens drawn at 800x600 and 1920x1080,
// while a 960x540 window output shows one of the screens at 60 Hz. Rounds with the view open
// alternate with rounds with it closed in the same run, so the closed rounds are the peer:
//  - time in draw_stage_view per engine frame and per frame that draws a picture (p50, p99);
//  - the whole render step, open against closed, in wall time and in the engine thread's CPU
//    time (which leaves out waiting for a core on a shared machine);
//  - dropped engine frames (steps that end past their 60 Hz deadline) and frames the output
//    skipped, open against closed.
// Without a display it runs itself under an X server of its own.
#include "bench/bench_gpu.h"
#include "engine/engine_commands.h"
#include "output/output_renderer.h"
#include "stage/orbit_camera.h"
#include "stage/screen_mesh.h"
#include "stage/stage.h"
#include "stage/stage_view_image.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using vh::bench::Clock;
using vh::bench::ms;

std::shared_ptr<const vh::VideoFrame> rgba_noise(int width, int height, uint64_t serial) {
    std::mt19937 rng(static_cast<unsigned>(serial));
    auto f = std::make_shared<vh::VideoFrame>();
    f->width = width;
    f->height = height;
    f->serial = serial;
    f->format = vh::PixelFormat::RGBA8;
    f->bytes.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (auto& b : f->bytes) b = static_cast<uint8_t>(rng());
    return f;
}

struct Round {
    std::vector<double> view_ms;      // draw_stage_view, every step
    std::vector<double> drawing_ms;   // draw_stage_view, steps that drew a picture
    std::vector<double> step_ms;      // service + render
    std::vector<double> step_cpu_ms;  // the same in this thread's CPU time
    uint64_t dropped = 0;             // steps that ended past their deadline
    uint64_t skipped = 0;             // frames the window output skipped
    uint64_t pictures = 0;
};

struct Rig {
    vh::OutputRenderer& renderer;
    std::vector<vh::OutputStatus>& statuses;
    vh::FrameInfo& frame;
    std::vector<std::uint8_t> taken;

    void step() {
        ++frame.frame;
        frame.time = static_cast<double>(frame.frame) / 60.0;
        renderer.service();
        renderer.render(frame, statuses);
        // Takes the picture as the interface's view does, giving back an emptied buffer.
        vh::StageViewImage& image = vh::StageViewImage::instance();
        std::lock_guard<std::mutex> lock(image.mutex);
        if (!image.pixels.empty()) {
            taken.swap(image.pixels);
            image.pixels.clear();
        }
    }

    // Engine frames paced at 60 Hz for `seconds`, `steps` at least.
    Round run(double seconds, int steps = 1) {
        Round r;
        const uint64_t skipped = statuses[0].skipped;
        const double period = 1000.0 / 60.0;
        const auto begin = Clock::now();
        auto next = begin;
        for (int i = 0; i < steps || vh::bench::seconds_since(begin) < seconds; ++i) {
            const uint64_t draws = renderer.stage_draws();
            const double cpu = vh::bench::thread_cpu_ms();
            const auto start = Clock::now();
            step();
            const auto end = Clock::now();
            r.step_cpu_ms.push_back(vh::bench::thread_cpu_ms() - cpu);
            r.step_ms.push_back(ms(end - start));
            r.view_ms.push_back(renderer.last_stage_view_ms());
            if (renderer.stage_draws() > draws) {
                r.drawing_ms.push_back(renderer.last_stage_view_ms());
                ++r.pictures;
            }
            next += std::chrono::microseconds(16667);
            if (ms(end - next) > 0) {
                // This frame's deadline has passed: the engine drops the frames it missed.
                r.dropped += 1 + static_cast<uint64_t>(ms(end - next) / period);
                next = end;
            } else {
                std::this_thread::sleep_until(next);
            }
        }
        r.skipped = statuses[0].skipped - skipped;
        return r;
    }
};

void add(Round& into, const Round& r) {
    into.view_ms.insert(into.view_ms.end(), r.view_ms.begin(), r.view_ms.end());
    into.drawing_ms.insert(into.drawing_ms.end(), r.drawing_ms.begin(), r.drawing_ms.end());
    into.step_ms.insert(into.step_ms.end(), r.step_ms.begin(), r.step_ms.end());
    into.step_cpu_ms.insert(into.step_cpu_ms.end(), r.step_cpu_ms.begin(), r.step_cpu_ms.end());
    into.dropped += r.dropped;
    into.skipped += r.skipped;
    into.pictures += r.pictures;
}

}  // namespace

int main(int argc, char** argv) {
    vh::bench::need_display(argc, argv, "1920x1080x24");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Seconds of each round (at least one step); three rounds open and three closed per size.
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5.0;
    const int rounds = 3;

    vh::bench::InterfaceWindow win;
    if (!win.open(320, 200, "interface", false)) return 1;
    vh::GpuContext& gpu = win.gpu;
    GLFWwindow* output = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!win.open_output(960, 540, "output", output, surface)) return 1;

    // Three curved screens side by side, each with a 960x540 picture of its own; the output shows the first whole.
    std::vector<vh::Screen> stage_screens;
    std::vector<vh::RenderScreen> screens;
    std::vector<vh::VideoLayer> layers;
    for (int i = 0; i < 3; ++i) {
        vh::Screen s(vh::ScreenShape::curved, "Cyc " + std::to_string(i + 1));
        s.id = "S" + std::to_string(i + 1);
        s.x = -7.0 + 7.0 * i;
        s.y = 5;
        stage_screens.push_back(s);
        vh::RenderScreen r;
        r.id = s.id;
        r.pixels_across = 960;
        r.pixels_down = 540;
        const vh::ScreenMesh mesh = vh::screen_render_mesh(s, 48);
        r.vertices = mesh.vertices;
        r.indices = mesh.indices;
        screens.push_back(std::move(r));
        vh::VideoLayer l;
        l.key = "layer " + std::to_string(i);
        l.placement.fit = 2;
        l.frame = rgba_noise(960, 540, 1000 + static_cast<uint64_t>(i));
        l.screens = {s.id};
        layers.push_back(std::move(l));
    }
    vh::RenderFeed feed;
    feed.output = 1;
    feed.screen = "S1";
    std::vector<vh::RenderFeed> feeds = {feed};

    // 20,000 Tavik points in a block over the stage and 200 items: markers of each kind and lines, half of them
    // glowing.
    vh::cmd::SetStageView request;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> across(-9, 9), deep(0, 8), up(0, 5);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t colour = (static_cast<uint32_t>(rng()) & 0xffffff00u) | (i % 2 ? 0xffu : 0u);
        request.points.push_back(vh::StagePoint{across(rng), deep(rng), up(rng), 0.03f, colour});
    }
    for (int i = 0; i < 200; ++i) {
        vh::StageItem item;
        item.kind = static_cast<uint8_t>(i % 5);
        item.a = {across(rng), deep(rng), up(rng)};
        item.b = {across(rng), deep(rng), 0};
        item.size = 0.25f;
        item.colour = (static_cast<uint32_t>(rng()) & 0xffffff00u) | 0xffu;
        item.glows = i % 2 == 0;
        item.id = "item " + std::to_string(i);
        request.items.push_back(std::move(item));
    }
    request.selected_screen = "S2";
    vh::OrbitCamera camera;
    std::vector<std::array<double, 3>> corners = {{-9, 0, 0}, {9, 8, 5}};
    vh::frame_camera(camera, stage_screens, corners);
    const vh::cmd::SetStageView closed;

    vh::OutputRenderer renderer(gpu);
    std::vector<vh::OutputStatus> statuses(1);
    statuses[0].number = 1;
    vh::FrameInfo frame;
    frame.layers = &layers;
    frame.screens = &screens;
    frame.feeds = &feeds;
    frame.rate = {60, 1};
    frame.stage_view = &closed;
    Rig rig{renderer, statuses, frame, {}};
    renderer.attach_window(1, surface, 960, 540, "Display 2 output");
    const auto t_ready = Clock::now();
    while (vh::bench::seconds_since(t_ready) < 30 && !(statuses[0].showing && renderer.screen_pictures().size() == 3))
        rig.run(0);
    rig.run(1);

    std::printf(
        "3D stage view on %s: 20,000 points, 200 items (100 glowing), 3 curved 960x540 screens, glow 0.4; a 960x540 "
        "window output showing one screen at 60 Hz; %d rounds of %.0f s open and closed alternating per size:\n",
        win.gpu_name(), rounds, seconds);
    for (auto [width, height] : {std::pair{800, 600}, std::pair{1920, 1080}}) {
        request.active = true;
        request.width = width;
        request.height = height;
        request.view_projection = camera.view_projection(static_cast<double>(width) / height);
        // The picture is built on the worker: wait for its first drawing before measuring.
        frame.stage_view = &request;
        const uint64_t before = renderer.stage_draws();
        const auto t_first = Clock::now();
        while (vh::bench::seconds_since(t_first) < 30 && renderer.stage_draws() < before + 4) rig.run(0);
        Round open, shut;
        for (int round = 0; round < rounds; ++round) {
            frame.stage_view = &request;
            rig.run(0.5);
            add(open, rig.run(seconds));
            frame.stage_view = &closed;
            rig.run(0.5);
            add(shut, rig.run(seconds));
        }
        const auto every = vh::bench::spread(open.view_ms), drawing = vh::bench::spread(open.drawing_ms);
        const auto step_open = vh::bench::spread(open.step_ms), step_shut = vh::bench::spread(shut.step_ms);
        std::printf("  %dx%d:\n", width, height);
        std::printf(
            "    draw_stage_view, frames that draw a picture (%lu): p50 %.3f ms, p99 %.3f ms, max %.3f ms (goal: p50 "
            "under 1 ms)\n",
            static_cast<unsigned long>(open.pictures), drawing.p50, drawing.p99, drawing.max);
        std::printf("    draw_stage_view, every engine frame (%zu): p50 %.3f ms, p99 %.3f ms\n", every.count, every.p50,
                    every.p99);
        std::printf(
            "    render step: open p50 %.2f ms, p99 %.2f ms; closed p50 %.2f ms, p99 %.2f ms; open/closed p50 %.2fx\n",
            step_open.p50, step_open.p99, step_shut.p50, step_shut.p99, step_open.p50 / std::max(1e-9, step_shut.p50));
        const auto cpu_open = vh::bench::spread(open.step_cpu_ms), cpu_shut = vh::bench::spread(shut.step_cpu_ms);
        std::printf(
            "    render step, engine-thread CPU time: open p50 %.2f ms, p99 %.2f ms; closed p50 %.2f ms, p99 %.2f ms; "
            "open - closed p50 %.2f ms\n",
            cpu_open.p50, cpu_open.p99, cpu_shut.p50, cpu_shut.p99, cpu_open.p50 - cpu_shut.p50);
        {
            // The peer: copying one picture's bytes, the read-back copy the copier thread now makes.
            std::vector<uint8_t> from(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 1), to(from.size());
            std::vector<double> copies;
            for (int i = 0; i < 30; ++i) {
                const auto t0 = Clock::now();
                std::memcpy(to.data(), from.data(), from.size());
                copies.push_back(ms(Clock::now() - t0));
                from[static_cast<size_t>(i)] = to[from.size() - 1 - static_cast<size_t>(i)];
            }
            const double copy = vh::bench::median(copies);
            std::printf("    memcpy of one %dx%d picture: %.3f ms; draw_stage_view p50 = %.2fx that\n", width, height,
                        copy, drawing.p50 / std::max(1e-9, copy));
        }
        std::printf(
            "    dropped engine frames: open %lu, closed %lu of %zu each (goal: no more open than closed); output "
            "frames skipped: open %lu, closed %lu\n",
            static_cast<unsigned long>(open.dropped), static_cast<unsigned long>(shut.dropped), open.step_ms.size(),
            static_cast<unsigned long>(open.skipped), static_cast<unsigned long>(shut.skipped));
    }

    frame.stage_view = &closed;
    rig.run(0, 2);
    renderer.shutdown();
    vkDeviceWaitIdle(gpu.device);
    vkDestroySurfaceKHR(gpu.instance, surface, nullptr);
    win.close_interface();
    glfwDestroyWindow(output);
    win.close();
    return 0;
}
