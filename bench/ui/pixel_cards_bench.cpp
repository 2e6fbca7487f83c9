// Four 512 x 512 pixel-output cards with their pictures, side by side in a 1600x900 frame: the
// main thread's CPU time to build the frame (the cards and the widget library's render) and to
// record, submit and present it, against the same frame with the cards showing no picture yet
// and against a frame that only clears and presents, all measured here in the same run on the
// same swapchain. Without a display it runs itself under xvfb-run.
#include "app/log.h"
#include "controller/show_controller.h"
#include "engine/engine.h"
#include "engine/engine_status.h"
#include "media/audio_engine.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"
#include "output/pixel_frame_store.h"
#include "output/ui_renderer.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/setup/canvas_card.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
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
    double total() const { return build + present; }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

Result run(vh::GpuContext& gpu, GLFWwindow* window, const std::function<void()>& draw, int frames) {
    const float clear[4] = {10 / 255.0f, 14 / 255.0f, 24 / 255.0f, 1.0f};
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
        if (draw) draw();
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

void add(Result& into, const Result& r) {
    into.build += r.build / 2;
    into.present += r.present / 2;
    into.frames.insert(into.frames.end(), r.frames.begin(), r.frames.end());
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
    GLFWwindow* window = glfwCreateWindow(1600, 900, "pixel cards benchmark", nullptr, nullptr);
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

    const auto folder = std::filesystem::temp_directory_path() / "vh_pixel_cards_bench";
    vh::OutputRenderer output_renderer(gpu);
    vh::Engine engine(output_renderer);
    vh::OutputHost host(gpu, engine, output_renderer, window);
    vh::AudioSettings audio_settings;
    audio_settings.open_devices = false;
    audio_settings.backend = "null";
    vh::AudioEngine audio(audio_settings);
    vh::ShowController controller(engine, host, audio, folder);

    std::vector<int32_t> numbers;
    for (int i = 0; i < 4; ++i) numbers.push_back(host.add_pixel_output(512, 512, "Wall " + std::to_string(i + 1), 0));
    vh::EngineStatus status;
    for (int32_t number : numbers) {
        vh::OutputStatus s;
        s.number = number;
        s.showing = true;
        status.outputs.push_back(s);
    }
    std::map<int32_t, vh::CanvasCardState> states;
    auto cards = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        if (ImGui::BeginTable("four", 4)) {
            for (int32_t number : numbers) {
                ImGui::TableNextColumn();
                vh::draw_canvas_card(engine, host, controller, nullptr, status, number, states[number]);
            }
            ImGui::EndTable();
        }
        ImGui::End();
    };
    auto store_pictures = [&] {
        for (int32_t number : numbers) {
            std::vector<uint8_t> cells(size_t(512) * 512 * 3);
            for (size_t i = 0; i < cells.size(); ++i) cells[i] = uint8_t((i * 37u + size_t(number) * 11u) & 0xFF);
            vh::PixelFrameStore::instance().put(number, 512, 512, cells, 1.0);
        }
    };
    auto forget_pictures = [&] {
        for (int32_t number : numbers) vh::PixelFrameStore::instance().erase(number);
    };

    Result pictures{}, none{}, empty{};
    for (int round = 0; round < 2; ++round) {
        store_pictures();
        add(pictures, run(gpu, window, cards, frames / 2));
        forget_pictures();
        add(none, run(gpu, window, cards, frames / 2));
        add(empty, run(gpu, window, nullptr, frames / 2));
    }
    const vh::GpuInfo& g = gpu.gpus[static_cast<size_t>(gpu.chosen_gpu)];
    const double frame_ms = 1000.0 / 60.0;
    std::printf("Four 512 x 512 pixel cards at %dx%d on %s, %d frames each (CPU time of the main thread):\n",
                gpu.window.width, gpu.window.height, g.name.c_str(), frames);
    auto line = [&](const char* what, const Result& r) {
        std::printf("  %-26s draw %.2f ms + record/submit/present %.2f ms = %.2f ms (median %.2f)\n", what, r.build,
                    r.present, r.total(), median(r.frames));
    };
    line("cards with pictures", pictures);
    line("cards, no picture yet", none);
    line("empty frame (peer)", empty);
    std::printf("  added by the four cards with pictures: %.2f ms (%.1f%% of a 60 Hz frame; goal under 2 ms); "
                "by the pictures alone: %.2f ms; ratio to the empty frame %.2fx\n",
                pictures.total() - empty.total(), 100.0 * (pictures.total() - empty.total()) / frame_ms,
                pictures.total() - none.total(), pictures.total() / std::max(1e-9, empty.total()));

    vkDeviceWaitIdle(gpu.device);
    controller.shutdown();
    renderer.shutdown();
    ImGui::DestroyContext();
    output_renderer.shutdown();
    gpu.shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
