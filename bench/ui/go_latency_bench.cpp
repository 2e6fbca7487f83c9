// GO latency: from Space going down on the X server (XTest, as a keyboard does) to the engine
// publishing the GO it took, through the program's own path: GLFW's events, the key queue, the
// widget library's frame with the main window's shortcuts, the controller's command and the
// engine's next frame. Against one interface frame plus one engine frame, both measured in the
// same run. Each press is a quick tap (down and up sent together), at a random moment of the
// interface's frame. Without a display it runs itself under an X server of its own.
#include "app/frame_rate.h"
#include "app/log.h"
#include "bench/bench_util.h"
#include "controller/show_controller.h"
#include "devices/tavik_service.h"
#include "engine/engine.h"
#include "media/audio_engine.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"
#include "output/ui_renderer.h"
#include "show/show.h"
#include "tracking/service/tracking_service.h"
#include "ui/key_queue.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/main_window.h"

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

using vh::bench::share_of;
using vh::bench::median;

// Presses Space `presses` times from its own X connection, each once the engine stands a cue
// by, and times each until the engine has published that GO.
struct Presser {
    // Shared with the interface thread, which runs the window while this one polls the engine's
    // status.
    vh::Engine& engine;
    int presses;
    // Written by the press thread without a lock, so main reads it only after the join. The two
    // atomics below are what the threads may look at while both run.
    std::vector<double> latencies;
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};

    // Body of the press thread. Every way out sets done, because main's frame loop ends on that
    // flag alone; a failure sets failed first, and the latencies gathered so far stay in the list.
    void run() {
        Display* x = XOpenDisplay(nullptr);
        if (!x) {
            std::fprintf(stderr, "The presser could not open the display.\n");
            failed = true;
            done = true;
            return;
        }
        const KeyCode space = XKeysymToKeycode(x, XK_space);
        // A fixed seed, so runs of the same build draw the same sequence of delays.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> phase_us(0, 40000);
        vh::EngineStatus st;
        // Refreshes st before each test, so when it returns true st holds the very status that
        // passed, and the caller reads standing_by from it. The 50 microsecond sleep between polls
        // sets how finely a latency can be told.
        auto wait_for = [&](auto ready, double limit_ms) {
            const auto t0 = Clock::now();
            while (ms_between(t0, Clock::now()) < limit_ms) {
                engine.status(st);
                if (ready()) return true;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            return false;
        };
        for (int i = 0; i < presses && !failed; ++i) {
            if (!wait_for([&] { return !st.playback.standing_by.empty(); }, 10000)) {
                std::fprintf(stderr, "Press %d: no cue stood by.\n", i + 1);
                failed = true;
                break;
            }
            const std::string before = st.playback.standing_by;
            // Waits 60 to 100 ms; the random part of up to 40 ms spreads the presses over the
            // interface's frame, so they don't fall into step with it.
            std::this_thread::sleep_for(std::chrono::microseconds(60000 + phase_us(random)));
            XTestFakeKeyEvent(x, space, True, CurrentTime);
            XTestFakeKeyEvent(x, space, False, CurrentTime);
            // Xlib buffers requests, so without the flush the tap could sit in this process while
            // the clock runs. The clock starts once both events have been sent off.
            XFlush(x);
            const auto t0 = Clock::now();
            // A GO moves the standby on, so the first status with another standing_by, or an empty
            // one, counts as the GO published.
            if (!wait_for([&] { return st.playback.standing_by != before; }, 5000)) {
                std::fprintf(stderr, "Press %d: the engine took no GO within 5 s.\n", i + 1);
                failed = true;
                break;
            }
            latencies.push_back(ms_between(t0, Clock::now()));
        }
        XCloseDisplay(x);
        done = true;
    }
};

}  // namespace

// Sets up the program's parts around a real window, runs interface frames on this thread while the
// presser taps Space from another, then reports and takes everything down in order.
int main(int argc, char** argv) {
    vh::bench::need_display(argc, argv, "1920x1080x24");
    // At least 5 presses; text that is not a number reads as 0 and so gives 5 as well.
    const int presses = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    // Xlib is used from two threads here, GLFW's on this one and the presser's own connection on
    // the other, so it is told before GLFW opens the display.
    XInitThreads();
    if (!vh::GpuContext::check_loader() || !glfwInit()) return 1;
    // Vulkan draws into the window, so GLFW must not make an OpenGL context for it.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(1600, 900, "GO latency benchmark", nullptr, nullptr);
    uint32_t n = 0;
    const char** names = glfwGetRequiredInstanceExtensions(&n);
    vh::GpuContext gpu;
    if (!window || !gpu.init_for_window(window, std::vector<const char*>(names, names + n))) {
        vh::flush_log();
        return 1;
    }
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    vh::ui::set_ui_scale(1.0f);
    vh::ui::load_fonts();
    vh::ui::apply_theme(1.0f);
    ImGui_ImplGlfw_InitForVulkan(window, true);
    vh::install_key_queue(window);
    vh::UiRendererInit init;
    gpu.init_imgui(init);
    vh::UiRenderer renderer;
    if (!renderer.init(init)) return 1;
    gpu.ui_renderer = &renderer;

    // The process id keeps the folders of two runs at once apart.
    const auto folder = std::filesystem::temp_directory_path() / ("vh_go_latency_bench_" + std::to_string(getpid()));
    vh::OutputRenderer output_renderer(gpu);
    vh::Engine engine(output_renderer);
    engine.start(vh::standard_frame_rate(0));
    vh::OutputHost host(gpu, engine, output_renderer, window);
    vh::AudioSettings audio_settings;
    // No sound device is opened, so the run needs no audio hardware.
    audio_settings.open_devices = false;
    audio_settings.backend = "null";
    vh::AudioEngine audio(audio_settings);
    vh::ShowController controller(engine, host, audio, folder);
    vh::TrackingService tracking;
    vh::TavikService devices(5353);
    auto main_window = std::make_unique<vh::MainWindow>(engine, host, controller, tracking, devices);
    // The sink keeps a bare pointer to the window, so it has to be cleared before main_window is
    // reset at the end.
    vh::set_transport_key_sink([w = main_window.get()](const auto& press) { w->press_transport_key(press); });
    // One cue for each press and one to spare, so a cue always stands by.
    for (int i = 0; i <= presses; ++i) controller.add_cue();

    const float clear[4] = {10 / 255.0f, 14 / 255.0f, 24 / 255.0f, 1.0f};
    // Fixed text handed to the window to draw; the report below takes the GPU's name from the
    // context instead.
    const vh::GpuSummary summary{"llvmpipe", "Mesa", "1.3"};
    Presser presser{engine, presses, {}};
    std::thread press_thread;
    std::vector<double> ui_frames;
    vh::EngineStatus st;
    uint64_t engine_frame0 = 0;
    Clock::time_point engine_t0, last;
    // The presser is started inside the loop, at frame 30, so the loop runs at least that far;
    // after that it goes on until the presser is done.
    for (int frame = 0; !presser.done; ++frame) {
        glfwPollEvents();
        host.tick();
        controller.update();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        gpu.resize_ui_swapchain(w, h);
        ImGui_ImplGlfw_NewFrame();
        // Between the backend's new frame and ImGui::NewFrame, which takes in the input queued so
        // far; keys handed over after it would wait for the next frame and lengthen the latency.
        vh::deliver_key_events(window);
        ImGui::NewFrame();
        main_window->draw(summary);
        ImGui::Render();
        gpu.draw_ui_frame(ImGui::GetDrawData(), clear);
        vh::flush_log();
        const auto now = Clock::now();
        if (frame == 30) {
            // The window is up and drawn: it takes the keyboard, and the presses begin.
            glfwFocusWindow(window);
            engine.status(st);
            // The engine's frame count and the time are noted together, as the start of the
            // stretch its mean frame time is taken over.
            engine_frame0 = st.frame;
            engine_t0 = now;
            press_thread = std::thread([&presser] { presser.run(); });
        } else if (frame > 30) {
            // The time from the end of one frame to the end of the next, so it includes any wait
            // to present. Frame 30 sets last, and the first value kept is frame 31's.
            ui_frames.push_back(ms_between(last, now));
        }
        last = now;
    }
    // After the join the latencies belong to this thread alone.
    press_thread.join();
    engine.status(st);
    // A mean over the whole run of presses: 6,000 ms in which the engine counted 360 frames gives
    // 16.67 ms. The floor of 1 keeps a stalled engine from dividing by zero.
    const double engine_frame_ms =
        ms_between(engine_t0, Clock::now()) / static_cast<double>(std::max<uint64_t>(1, st.frame - engine_frame0));

    const bool ok = !presser.failed && !presser.latencies.empty();
    if (ok) {
        const std::vector<double>& l = presser.latencies;
        const double med = median(l);
        const double best = *std::min_element(l.begin(), l.end());
        const double worst = *std::max_element(l.begin(), l.end());
        const double ui_ms = median(ui_frames);
        // The yardstick for the ratios: an interface frame of 16.7 ms and an engine frame of 16.7
        // ms make 33.4 ms, so a median of 50 ms prints as 1.50x.
        const double peer = ui_ms + engine_frame_ms;
        const vh::GpuInfo& g = gpu.gpus[static_cast<size_t>(gpu.chosen_gpu)];
        std::printf("GO latency, Space tapped on the X server to the engine's published GO (%zu presses, %s):\n",
                    l.size(), g.name.c_str());
        std::printf("  median %.2f ms, best %.2f ms, 90th percentile %.2f ms, worst %.2f ms\n", med, best,
                    share_of(l, 0.9), worst);
        std::printf("  one interface frame %.2f ms (median of %zu; longest %.2f ms) + one engine frame %.2f ms = %.2f ms\n",
                    ui_ms, ui_frames.size(), *std::max_element(ui_frames.begin(), ui_frames.end()), engine_frame_ms,
                    peer);
        std::printf("  ratio to one interface + one engine frame: median %.2fx, best %.2fx, worst %.2fx\n",
                    med / peer, best / peer, worst / peer);
    }

    // The GPU may still be working on the last frame, and what it uses must not be destroyed under
    // it.
    vkDeviceWaitIdle(gpu.device);
    vh::set_transport_key_sink(nullptr);
    // The window holds references to the controller, host and engine, so it goes first. The rest
    // is shut down by hand because the locals' destructors run when main returns, after the GPU
    // context and GLFW are gone.
    main_window.reset();
    controller.shutdown();
    host.close_all_windows();
    engine.stop();
    renderer.shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    output_renderer.shutdown();
    gpu.shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
    std::error_code ec;
    // With an error code, a folder that can't be removed doesn't throw or change the exit status.
    std::filesystem::remove_all(folder, ec);
    return ok ? 0 : 1;
}
