// A show file's outputs applied to the output host, as opening the show does: whatever the
// file holds (repeated ids, values out of range, displays present or not), the host keeps its
// invariants, and saving what it made and applying that again changes nothing.
#include "fuzz/fuzz_target.h"
#include "engine/engine.h"
#include "output/display_system.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"
#include "show/show_file.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

namespace vh_fuzz_output_configs {

namespace {

// Two displays, the interface on the first; windows and surfaces are tokens.
class ScriptedDisplays final : public vh::DisplaySystem {
public:
    double clock = 10.0;
    double now() override { return clock; }
    std::vector<vh::MonitorInfo> monitors() override {
        std::vector<vh::MonitorInfo> list(2);
        list[0].monitor = reinterpret_cast<GLFWmonitor*>(&ids_[0]);
        list[0].name = "Desk";
        list[0].mode = vh::MonitorVideoMode{1920, 1080, 8, 8, 8, 60};
        list[1].monitor = reinterpret_cast<GLFWmonitor*>(&ids_[1]);
        list[1].name = "Projector";
        list[1].x = 1920;
        list[1].mode = vh::MonitorVideoMode{1280, 720, 8, 8, 8, 50};
        return list;
    }
    std::optional<vh::MonitorVideoMode> video_mode(GLFWmonitor* m) override {
        for (const vh::MonitorInfo& info : monitors())
            if (info.monitor == m) return info.mode;
        return std::nullopt;
    }
    void window_rect(GLFWwindow*, int& x, int& y, int& w, int& h) override { x = y = 0, w = 800, h = 600; }
    GLFWwindow* create_window(const vh::OutputWindowSpec&) override {
        windows_.emplace_back(0);
        return reinterpret_cast<GLFWwindow*>(&windows_.back());
    }
    void move_window(GLFWwindow*, int, int) override {}
    void show_window(GLFWwindow*) override {}
    void hide_window(GLFWwindow*) override {}
    void destroy_window(GLFWwindow*) override {}
    void hide_cursor(GLFWwindow*) override {}
    void set_key_handler(GLFWwindow*, vh::OutputHost*) override {}
    void framebuffer_size(GLFWwindow*, int& w, int& h) override { w = 1280, h = 720; }
    bool close_requested(GLFWwindow*) override { return false; }
    void focus(GLFWwindow*) override {}
    void request_attention(GLFWwindow*) override {}
    VkResult create_surface(VkInstance, GLFWwindow*, VkSurfaceKHR* s) override {
        *s = reinterpret_cast<VkSurfaceKHR>(uintptr_t{0x1000});
        return VK_SUCCESS;
    }
    void destroy_surface(VkInstance, VkSurfaceKHR) override {}

private:
    char ids_[2] = {};
    std::deque<char> windows_;
};

void check(const vh::OutputHost& host) {
    int32_t previous = 0;
    for (const vh::OutputHost::Output& o : host.outputs()) {
        if (o.number <= previous || o.number >= host.next_number()) std::abort();
        previous = o.number;
        if (o.is_pixel && (o.state != 2 || o.window)) std::abort();
        if ((o.window != nullptr) != (!o.is_pixel && o.state == 2)) std::abort();
        if (o.state != 1 && !o.waiting_key.empty()) std::abort();
        if (o.pixel_width < 1 || o.pixel_width > 512 || o.pixel_height < 1 || o.pixel_height > 512) std::abort();
        if (o.universe < 1 || o.universe > 63999 || o.address < 1 || o.address > 510) std::abort();
        if (o.grid_divisions < 2 || o.grid_divisions > 64) std::abort();
    }
}

}  // namespace

VH_FUZZ_TARGET(output_configs)(const uint8_t* data, size_t size) {
    // No GPU device and a renderer already shut down: every release is done at once.
    static vh::GpuContext gpu;
    static vh::OutputRenderer* renderer = [] {
        auto* r = new vh::OutputRenderer(gpu);
        r->shutdown();
        return r;
    }();

    const vh::OpenShowResult read = vh::show_from_json_text(std::string(reinterpret_cast<const char*>(data), size));
    if (!read.ok) return 0;
    vh::Engine engine(*renderer);  // not started: the commands only queue
    vh::OutputHost host(gpu, engine, *renderer, reinterpret_cast<GLFWwindow*>(&gpu), std::make_unique<ScriptedDisplays>());
    host.apply_configs(read.show.outputs);
    check(host);
    const std::vector<vh::OutputConfig> saved = host.configs();
    const std::string signature = host.signature();
    host.apply_configs(saved);
    check(host);
    if (host.configs() != saved || host.signature() != signature) std::abort();
    return 0;
}

}  // namespace vh_fuzz_output_configs
