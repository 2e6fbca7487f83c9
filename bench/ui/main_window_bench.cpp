// The main window's frame at 1600x900: the main thread's CPU time to build it (MainWindow::draw
// and the widget library's render) and to record, submit and present it, against a frame that
// only clears and presents, both measured here in the same run on the same swapchain, with the
// program's fonts and theme. Without a display it runs itself under xvfb-run.
#include "app/log.h"
#include "controller/show_controller.h"
#include "devices/tavik_service.h"
#include "engine/engine.h"
#include "media/audio_engine.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"
#include "output/ui_renderer.h"
#include "tracking/service/tracking_service.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/main_window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Result {
    double build = 0, present = 0;
    std::vector<double> frames;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

Result run(vh::GpuContext& gpu, GLFWwindow* window, vh::MainWindow* main_window, int frames) {
    const float clear[4] = {10 / 255.0f, 14 / 255.0f, 24 / 255.0f, 1.0f};
    const vh::GpuSummary summary{"llvmpipe", "Mesa", "1.3"};
    Result r;
    for (int i = 0; i < frames + 20; ++i) {
        glfwPollEvents();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        gpu.resize_ui_swapchain(w, h);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
        io.DeltaTime = 1.0f / 60.0f;
        const double c0 = thread_cpu_ms();
        ImGui::NewFrame();
        if (main_window) main_window->draw(summary);
        ImGui::Render();
        const double c1 = thread_cpu_ms();
        gpu.draw_ui_frame(ImGui::GetDrawData(), clear);
        const double c2 = thread_cpu_ms();
        if (i >= 20) {
            r.build += (c1 - c0) / frames;
            r.present += (c2 - c1) / frames;
            r.frames.push_back(c2 - c0);
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        if (std::getenv("VH_BENCH_UNDER_XVFB")) return 1;
        setenv("VH_BENCH_UNDER_XVFB", "1", 1);
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                   const_cast<char*>("-screen 0 1920x1080x24"), argv[0]};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return 1;
    }
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    if (!vh::GpuContext::check_loader() || !glfwInit()) return 1;
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(1600, 900, "main window benchmark", nullptr, nullptr);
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
    vh::UiRendererInit init;
    gpu.init_imgui(init);
    vh::UiRenderer renderer;
    if (!renderer.init(init)) return 1;
    gpu.ui_renderer = &renderer;

    const auto folder = std::filesystem::temp_directory_path() / "vh_main_window_bench";
    vh::OutputRenderer output_renderer(gpu);
    vh::Engine engine(output_renderer);
    vh::OutputHost host(gpu, engine, output_renderer, window);
    vh::AudioSettings audio_settings;
    audio_settings.open_devices = false;
    audio_settings.backend = "null";
    vh::AudioEngine audio(audio_settings);
    vh::ShowController controller(engine, host, audio, folder);
    vh::TrackingService tracking;
    vh::TavikService devices(5353);
    auto main_window = std::make_unique<vh::MainWindow>(engine, host, controller, tracking, devices);

    Result ui{}, empty{};
    for (int round = 0; round < 2; ++round) {
        Result u = run(gpu, window, main_window.get(), frames / 2);
        Result e = run(gpu, window, nullptr, frames / 2);
        ui.build += u.build / 2;
        ui.present += u.present / 2;
        ui.frames.insert(ui.frames.end(), u.frames.begin(), u.frames.end());
        empty.build += e.build / 2;
        empty.present += e.present / 2;
        empty.frames.insert(empty.frames.end(), e.frames.begin(), e.frames.end());
    }
    const vh::GpuInfo& g = gpu.gpus[static_cast<size_t>(gpu.chosen_gpu)];
    std::printf("Main window frame at %dx%d on %s, %d frames each (CPU time of the main thread):\n",
                gpu.window.width, gpu.window.height, g.name.c_str(), frames);
    std::printf("  main window   draw %.2f ms + record/submit/present %.2f ms = %.2f ms (median %.2f)\n", ui.build,
                ui.present, ui.build + ui.present, median(ui.frames));
    std::printf("  empty frame   draw %.2f ms + record/submit/present %.2f ms = %.2f ms (median %.2f)\n", empty.build,
                empty.present, empty.build + empty.present, median(empty.frames));
    std::printf("  ratio main window / empty: draw-and-present %.2fx; present alone %.2fx; %.0f%% of a 60 Hz frame\n",
                (ui.build + ui.present) / std::max(1e-9, empty.build + empty.present),
                ui.present / std::max(1e-9, empty.present), 100.0 * (ui.build + ui.present) / (1000.0 / 60.0));

    vkDeviceWaitIdle(gpu.device);
    main_window.reset();
    controller.shutdown();
    renderer.shutdown();
    ImGui::DestroyContext();
    output_renderer.shutdown();
    gpu.shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
