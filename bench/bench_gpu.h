// The interface benchmarks' window: a GLFW window, the GPU on it and the widget library's
// renderer, and a loop of frames timed on the main thread's CPU clock (building the frame, then
// recording, submitting and presenting it). Header-only, for programs that link vh_output.
#pragma once

#include "app/log.h"
#include "bench/bench_util.h"
#include "output/gpu_context.h"
#include "output/ui_renderer.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace vh::bench {

// The CPU time of a run of frames, each an average per frame, and every frame's own total.
struct FrameTimes {
    double build = 0;    // NewFrame, the drawing and Render
    double present = 0;  // record, submit and present
    double wall = 0;     // the whole frame on the wall clock
    std::vector<double> frames;
    double total() const { return build + present; }
};

// Adds `r` as one of `rounds` equal rounds of `into` (the rounds alternate the loads compared, so
// drift on a shared machine hits them alike).
inline void add_round(FrameTimes& into, const FrameTimes& r, int rounds) {
    into.build += r.build / rounds;
    into.present += r.present / rounds;
    into.wall += r.wall / rounds;
    into.frames.insert(into.frames.end(), r.frames.begin(), r.frames.end());
}

struct FrameLoop {
    int warm_up = 20;  // frames run before the counted ones
    // Whether the build time also counts polling the window's events and fitting the swapchain
    // to its size, the frame's first steps.
    bool time_events = false;
};

class InterfaceWindow {
public:
    GpuContext gpu;
    GLFWwindow* window = nullptr;
    UiRenderer ui;

    // Opens the window, the GPU on it, a widget context and its renderer; with `program_look`
    // also the program's fonts and theme at scale 1. False (the log flushed) when any fails.
    bool open(int width, int height, const char* title, bool program_look) {
        if (!GpuContext::check_loader() || !glfwInit()) return false;
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window = glfwCreateWindow(width, height, title, nullptr, nullptr);
        uint32_t n = 0;
        const char** names = glfwGetRequiredInstanceExtensions(&n);
        if (!window || !gpu.init_for_window(window, std::vector<const char*>(names, names + n))) {
            flush_log();
            return false;
        }
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        if (program_look) {
            ui::set_ui_scale(1.0f);
            ui::load_fonts();
            ui::apply_theme(1.0f);
        }
        UiRendererInit init;
        gpu.init_imgui(init);
        if (!ui.init(init)) return false;
        gpu.ui_renderer = &ui;
        return true;
    }

    // An undecorated window at the top left with a Vulkan surface on this GPU, for an output or a
    // floor to present to. False when either cannot be made.
    bool open_output(int width, int height, const char* title, GLFWwindow*& out, VkSurfaceKHR& surface) {
        glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
        out = glfwCreateWindow(width, height, title, nullptr, nullptr);
        surface = VK_NULL_HANDLE;
        if (!out || glfwCreateWindowSurface(gpu.instance, out, nullptr, &surface) != VK_SUCCESS) return false;
        glfwSetWindowPos(out, 0, 0);
        return true;
    }

    const char* gpu_name() const { return gpu.gpus[static_cast<size_t>(gpu.chosen_gpu)].name.c_str(); }

    // `frames` counted frames of `draw` (nothing but clearing and presenting when empty).
    FrameTimes run(const std::function<void()>& draw, int frames, const FrameLoop& loop = {}) {
        FrameTimes r;
        for (int i = 0; i < frames + loop.warm_up; ++i) {
            const double w0 = wall_ms();
            double c0 = thread_cpu_ms();
            begin_frame();
            if (!loop.time_events) c0 = thread_cpu_ms();
            ImGui::NewFrame();
            if (draw) draw();
            ImGui::Render();
            const double c1 = thread_cpu_ms();
            present();
            const double c2 = thread_cpu_ms(), w2 = wall_ms();
            if (i >= loop.warm_up) {
                r.build += (c1 - c0) / frames;
                r.present += (c2 - c1) / frames;
                r.wall += (w2 - w0) / frames;
                r.frames.push_back(c2 - c0);
            }
        }
        return r;
    }

    // One frame of `draw`, untimed.
    void frame(const std::function<void()>& draw) {
        begin_frame();
        ImGui::NewFrame();
        if (draw) draw();
        ImGui::Render();
        present();
    }

    // Waits for the GPU, then lets the widget renderer and context go; the GPU stays up.
    void close_interface() {
        vkDeviceWaitIdle(gpu.device);
        ui.shutdown();
        ImGui::DestroyContext();
    }

    // The GPU, the window and GLFW; after close_interface.
    void close() {
        gpu.shutdown();
        glfwDestroyWindow(window);
        glfwTerminate();
    }

private:
    void begin_frame() {
        glfwPollEvents();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        gpu.resize_ui_swapchain(w, h);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
        io.DeltaTime = 1.0f / 60.0f;
    }

    void present() {
        const float clear[4] = {10 / 255.0f, 14 / 255.0f, 24 / 255.0f, 1.0f};
        gpu.draw_ui_frame(ImGui::GetDrawData(), clear);
    }
};

}  // namespace vh::bench
