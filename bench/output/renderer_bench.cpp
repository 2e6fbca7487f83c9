// The output renderer's cost on the GPU in use (lavapipe here), each figure against a peer
// measured in the same run:
//  1. the render step (service + render on the engine thread) for a 1280x720 window output,
//     a 64x64 pixel output and a 1920x1080 screen picture fed to the window, under two 1080p
//     HAP Q layers with a new frame every step: as a fraction of the 60 Hz period, alone and
//     while the interface draws on the main thread (the same GPU queue);
//  2. uploading one new 1080p HAP Q frame (the upload phase) against memcpy of its bytes;
//  3. average_cells over a 2048x2048 read-back against memcpy of the same 16 MiB.
// Without a display it runs itself under xvfb-run.
#include "bench/bench_gpu.h"
#include "output/output_renderer.h"
#include "output/pixel_frame_store.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using vh::bench::Clock;
using vh::bench::median;
using vh::bench::ms;

// 1080p HAP Q frames of noise (the cost of drawing does not depend on the picture).
std::vector<std::shared_ptr<const vh::VideoFrame>> hap_q_frames(int count, uint64_t first_serial) {
    std::mt19937 rng(5);
    std::vector<std::shared_ptr<const vh::VideoFrame>> frames;
    for (int i = 0; i < count; ++i) {
        auto f = std::make_shared<vh::VideoFrame>();
        f->width = 1920;
        f->height = 1080;
        f->format = vh::PixelFormat::BC3_YCoCg;
        f->serial = first_serial + static_cast<uint64_t>(i);
        f->bytes.resize(vh::frame_bytes(f->format, f->width, f->height));
        for (auto& b : f->bytes) b = static_cast<uint8_t>(rng());
        frames.push_back(f);
    }
    return frames;
}

struct Scene {
    std::vector<vh::VideoLayer> layers;
    std::vector<vh::RenderScreen> screens;
    std::vector<vh::RenderFeed> feeds;
    std::vector<vh::OutputStatus> statuses;
    vh::FrameInfo frame;
};

// Runs `steps` engine frames at 60 Hz on this thread; the median step time in ms.
double run_engine(vh::OutputRenderer& renderer, Scene& scene, const std::vector<std::shared_ptr<const vh::VideoFrame>>& a,
                  const std::vector<std::shared_ptr<const vh::VideoFrame>>& b, int steps) {
    std::vector<double> times;
    auto next = Clock::now();
    for (int i = 0; i < steps; ++i) {
        scene.layers[0].frame = a[static_cast<size_t>(i) % a.size()];
        scene.layers[1].frame = b[static_cast<size_t>(i) % b.size()];
        ++scene.frame.frame;
        scene.frame.time = static_cast<double>(scene.frame.frame) / 60.0;
        const auto start = Clock::now();
        renderer.service();
        renderer.render(scene.frame, scene.statuses);
        times.push_back(ms(Clock::now() - start));
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        if (Clock::now() > next + std::chrono::milliseconds(100)) next = Clock::now();
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    vh::bench::need_display(argc, argv, "2560x1440x24");
    const int steps = argc > 1 ? std::max(20, std::atoi(argv[1])) : 240;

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

    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    GLFWwindow* output = glfwCreateWindow(1280, 720, "output", nullptr, nullptr);
    glfwSetWindowPos(output, 1280, 0);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!output || glfwCreateWindowSurface(gpu.instance, output, nullptr, &surface) != VK_SUCCESS) return 1;

    vh::OutputRenderer renderer(gpu);
    Scene scene;
    scene.statuses.resize(2);
    scene.statuses[0].number = 1;
    scene.statuses[1].number = 2;
    vh::RenderScreen screen;
    screen.id = "S";
    screen.pixels_across = 1920;
    screen.pixels_down = 1080;
    scene.screens = {screen};
    vh::RenderFeed feed;
    feed.output = 1;
    feed.screen = "S";
    scene.feeds = {feed};
    scene.layers.resize(2);
    for (int i = 0; i < 2; ++i) {
        scene.layers[static_cast<size_t>(i)].key = "layer " + std::to_string(i);
        scene.layers[static_cast<size_t>(i)].screens = {"S"};
        scene.layers[static_cast<size_t>(i)].on_outputs = i == 1;  // one through the feed, one also direct
        scene.layers[static_cast<size_t>(i)].opacity = 0.5f;
    }
    scene.frame.layers = &scene.layers;
    scene.frame.screens = &scene.screens;
    scene.frame.feeds = &scene.feeds;
    const auto a = hap_q_frames(8, 1u << 20), b = hap_q_frames(8, 1u << 21);

    renderer.attach_window(1, surface, 1280, 720, "Display 2 output");
    renderer.set_pixel_output(2, 64, 64, "Pixels");
    // Until every target and the screen picture are built.
    for (int i = 0; i < 2000 && !(scene.statuses[0].showing && scene.statuses[1].showing &&
                                   renderer.screen_picture("S") != VK_NULL_HANDLE);
         ++i)
        run_engine(renderer, scene, a, b, 1);
    run_engine(renderer, scene, a, b, 30);  // warm up
    renderer.timing_text();

    // 1. Alone, then while the main thread draws the interface.
    const double alone = run_engine(renderer, scene, a, b, steps);
    const std::string alone_timing = renderer.timing_text();
    std::atomic<bool> stop{false};
    std::atomic<int> interface_frames{0};
    double with_interface = 0;
    std::thread engine([&] {
        with_interface = run_engine(renderer, scene, a, b, steps);
        stop = true;
    });
    while (!stop) {
        win.frame([] { ImGui::ShowDemoWindow(); });
        ++interface_frames;
    }
    engine.join();
    const std::string busy_timing = renderer.timing_text();
    const double period = 1000.0 / 60.0;
    std::printf("Render step on %s: 1280x720 window + 64x64 pixel output + 1920x1080 screen picture fed to the "
                "window, two 1080p HAP Q layers with a new frame each step, %d steps:\n",
                win.gpu_name(), steps);
    std::printf("  alone:                  median %.2f ms = %.2f of the 60 Hz period (%s)\n", alone, alone / period,
                alone_timing.c_str());
    std::printf("  while the interface draws (%d interface frames): median %.2f ms = %.2f of the period (%s)\n",
                interface_frames.load(), with_interface, with_interface / period, busy_timing.c_str());
    std::printf("  ratio with interface / alone: %.2f\n", with_interface / std::max(1e-9, alone));
    std::printf("  window presented %lu, skipped %lu; pixel output presented %lu, skipped %lu\n",
                static_cast<unsigned long>(scene.statuses[0].presented),
                static_cast<unsigned long>(scene.statuses[0].skipped),
                static_cast<unsigned long>(scene.statuses[1].presented),
                static_cast<unsigned long>(scene.statuses[1].skipped));

    // 2. One new 1080p HAP Q frame's upload phase against memcpy of its bytes.
    {
        Scene one;
        one.statuses = scene.statuses;
        one.layers = {scene.layers[0]};
        one.frame.layers = &one.layers;
        std::vector<double> upload_times, copy_times;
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
    glfwDestroyWindow(output);
    win.close();
    return 0;
}
