// Interface frame cost at 1600x900: the main thread's CPU time to build the widget frame and
// to record, submit and present it, against a frame that only clears and presents, both
// measured here in the same run on the same swapchain.
// Without a display it runs itself under xvfb-run.
#include "app/log.h"
#include "output/gpu_context.h"
#include "output/ui_renderer.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double wall_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A busy interface: the widget library's demo window and a 300-row table like a cue list.
void build_interface() {
    ImGui::ShowDemoWindow();
    ImGui::SetNextWindowPos(ImVec2(700, 40), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(860, 800), ImGuiCond_Always);
    ImGui::Begin("Cue list");
    if (ImGui::BeginTable("cues", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY)) {
        ImGui::TableSetupColumn("Number");
        ImGui::TableSetupColumn("Name");
        ImGui::TableSetupColumn("Pre-wait");
        ImGui::TableSetupColumn("Length");
        ImGui::TableSetupColumn("State");
        ImGui::TableHeadersRow();
        for (int i = 0; i < 300; ++i) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::Text("%d", i + 1);
            ImGui::TableNextColumn();
            ImGui::Text("Cue %d: video and sound", i + 1);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("0:00");
            ImGui::TableNextColumn();
            ImGui::Text("%d:%02d.%d", i / 60, i % 60, i % 10);
            ImGui::TableNextColumn();
            ImGui::ProgressBar(static_cast<float>(i % 100) / 100.0f, ImVec2(-1, 0));
        }
        ImGui::EndTable();
    }
    ImGui::End();
}

struct Result {
    double cpu_build = 0, cpu_draw = 0, wall = 0;
    std::vector<double> cpu_frames;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

Result run(vh::GpuContext& gpu, GLFWwindow* window, bool with_interface, int frames) {
    const float clear[4] = {10 / 255.0f, 14 / 255.0f, 24 / 255.0f, 1.0f};
    Result r;
    for (int i = 0; i < frames + 30; ++i) {
        bool counted = i >= 30;
        double c0 = thread_cpu_ms(), w0 = wall_ms();
        glfwPollEvents();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        gpu.resize_ui_swapchain(w, h);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        if (with_interface) build_interface();
        ImGui::Render();
        double c1 = thread_cpu_ms();
        gpu.draw_ui_frame(ImGui::GetDrawData(), clear);
        double c2 = thread_cpu_ms(), w2 = wall_ms();
        if (counted) {
            r.cpu_build += c1 - c0;
            r.cpu_draw += c2 - c1;
            r.wall += w2 - w0;
            r.cpu_frames.push_back(c2 - c0);
        }
    }
    r.cpu_build /= frames;
    r.cpu_draw /= frames;
    r.wall /= frames;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        if (std::getenv("VH_BENCH_UNDER_XVFB")) {
            std::fprintf(stderr, "xvfb-run gave no display\n");
            return 1;
        }
        setenv("VH_BENCH_UNDER_XVFB", "1", 1);
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                   const_cast<char*>("-screen 0 1920x1080x24"), argv[0]};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return 1;
    }
    int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;

    if (!vh::GpuContext::check_loader() || !glfwInit()) return 1;
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(1600, 900, "interface frame benchmark", nullptr, nullptr);
    uint32_t n = 0;
    const char** names = glfwGetRequiredInstanceExtensions(&n);
    vh::GpuContext gpu;
    if (!window || !gpu.init_for_window(window, std::vector<const char*>(names, names + n))) {
        vh::flush_log();
        return 1;
    }
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    vh::UiRendererInit init;
    gpu.init_imgui(init);
    vh::UiRenderer renderer;
    if (!renderer.init(init)) return 1;
    gpu.ui_renderer = &renderer;

    // Alternate the two loads so drift on a shared machine hits both alike.
    Result ui{}, empty{};
    for (int round = 0; round < 2; ++round) {
        Result u = run(gpu, window, true, frames / 2);
        Result e = run(gpu, window, false, frames / 2);
        ui.cpu_build += u.cpu_build / 2;
        ui.cpu_draw += u.cpu_draw / 2;
        ui.wall += u.wall / 2;
        ui.cpu_frames.insert(ui.cpu_frames.end(), u.cpu_frames.begin(), u.cpu_frames.end());
        empty.cpu_build += e.cpu_build / 2;
        empty.cpu_draw += e.cpu_draw / 2;
        empty.wall += e.wall / 2;
        empty.cpu_frames.insert(empty.cpu_frames.end(), e.cpu_frames.begin(), e.cpu_frames.end());
    }
    const vh::GpuInfo& g = gpu.gpus[static_cast<size_t>(gpu.chosen_gpu)];
    std::printf("Interface frame at %dx%d on %s, %d frames each:\n", gpu.window.width, gpu.window.height,
                g.name.c_str(), frames);
    std::printf("  busy interface  CPU %.2f ms (widgets %.2f + record/submit/present %.2f), median %.2f, wall %.2f ms\n",
                ui.cpu_build + ui.cpu_draw, ui.cpu_build, ui.cpu_draw, median(ui.cpu_frames), ui.wall);
    std::printf("  clear + present CPU %.2f ms, median %.2f, wall %.2f ms\n", empty.cpu_build + empty.cpu_draw,
                median(empty.cpu_frames), empty.wall);
    std::printf("  ratio busy / clear-only CPU: %.2f; interface CPU per frame is %.0f%% of a 60 Hz frame\n",
                (ui.cpu_build + ui.cpu_draw) / std::max(1e-9, empty.cpu_build + empty.cpu_draw),
                100.0 * (ui.cpu_build + ui.cpu_draw) / (1000.0 / 60.0));

    vkDeviceWaitIdle(gpu.device);
    renderer.shutdown();
    ImGui::DestroyContext();
    gpu.shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
