/*
 * Answers the output host's requests through GLFW and Vulkan, turning GLFW's C structs into values
 * the host can keep. create_window sets hints, makes the window and resets the hints, because
 * GLFW's hints are global. Key events travel the other way: set_key_handler stores the host in the
 * window, and on_key fetches it from there. GLFW has to be initialised before its functions are
 * called here.
 */
#include "output/display_system.h"

#include "output/output_host.h"

#include <GLFW/glfw3.h>

namespace vh {
namespace {

class GlfwDisplaySystem final : public DisplaySystem {
public:
    double now() override { return glfwGetTime(); }

    std::vector<MonitorInfo> monitors() override {
        std::vector<MonitorInfo> list;
        int count = 0;
        GLFWmonitor** monitors = glfwGetMonitors(&count);
        // GLFW returns null when there are no monitors or on an error, and the list then stays
        // empty. The array belongs to GLFW, so names are copied; a monitor pointer is good until
        // that monitor is disconnected.
        for (int i = 0; monitors && i < count; ++i) {
            MonitorInfo m;
            m.monitor = monitors[i];
            if (const char* name = glfwGetMonitorName(monitors[i])) m.name = name;
            glfwGetMonitorPos(monitors[i], &m.x, &m.y);
            m.mode = video_mode(monitors[i]);
            list.push_back(std::move(m));
        }
        return list;
    }

    std::optional<MonitorVideoMode> video_mode(GLFWmonitor* monitor) override {
        // A null monitor, or a mode GLFW cannot read, gives an empty optional instead of a mode of
        // size zero.
        const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
        if (!mode) return std::nullopt;
        MonitorVideoMode m;
        m.width = mode->width;
        m.height = mode->height;
        m.red_bits = mode->redBits;
        m.green_bits = mode->greenBits;
        m.blue_bits = mode->blueBits;
        m.refresh_hz = mode->refreshRate;
        return m;
    }

    bool iconified(GLFWwindow* window) override { return glfwGetWindowAttrib(window, GLFW_ICONIFIED) != 0; }

    void window_rect(GLFWwindow* window, int& x, int& y, int& width, int& height) override {
        // Both calls describe the content area without the window frame, in screen coordinates.
        // framebuffer_size reports pixels, which can differ on scaled displays.
        glfwGetWindowPos(window, &x, &y);
        glfwGetWindowSize(window, &width, &height);
    }

    GLFWwindow* create_window(const OutputWindowSpec& spec) override {
        // Hints left by whoever made the last window must not leak into this one.
        glfwDefaultWindowHints();
        // The window is drawn through a Vulkan surface, which GLFW refuses to make for a window
        // that has an OpenGL context.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        // By default GLFW minimises a full-screen window that loses focus, which would take the
        // output off its display.
        glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
        glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
        glfwWindowHint(GLFW_CENTER_CURSOR, GLFW_FALSE);
        glfwWindowHint(GLFW_RED_BITS, spec.mode.red_bits);
        glfwWindowHint(GLFW_GREEN_BITS, spec.mode.green_bits);
        glfwWindowHint(GLFW_BLUE_BITS, spec.mode.blue_bits);
        glfwWindowHint(GLFW_REFRESH_RATE, spec.mode.refresh_hz);
        GLFWwindow* window = nullptr;
        if (spec.borderless) {
            glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
            glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
            glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
            glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
            window = glfwCreateWindow(spec.mode.width, spec.mode.height, spec.title.c_str(), nullptr, nullptr);
        } else {
            // Giving a monitor makes the window full screen; GLFW then picks the video mode
            // closest to the size, colour bits and refresh rate asked for.
            window = glfwCreateWindow(spec.mode.width, spec.mode.height, spec.title.c_str(), spec.monitor, nullptr);
        }
        glfwDefaultWindowHints();
        return window;
    }

    void move_window(GLFWwindow* window, int x, int y) override { glfwSetWindowPos(window, x, y); }
    void show_window(GLFWwindow* window) override { glfwShowWindow(window); }
    void hide_window(GLFWwindow* window) override { glfwHideWindow(window); }
    void destroy_window(GLFWwindow* window) override { glfwDestroyWindow(window); }
    void hide_cursor(GLFWwindow* window) override { glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN); }

    void set_key_handler(GLFWwindow* window, OutputHost* host) override {
        // The window does not own the host, so the host must outlive the window's last key event.
        glfwSetWindowUserPointer(window, host);
        glfwSetKeyCallback(window, &OutputHost::on_key);
    }

    void framebuffer_size(GLFWwindow* window, int& width, int& height) override {
        glfwGetFramebufferSize(window, &width, &height);
    }
    bool close_requested(GLFWwindow* window) override { return glfwWindowShouldClose(window) == GLFW_TRUE; }
    void focus(GLFWwindow* window) override { glfwFocusWindow(window); }
    void request_attention(GLFWwindow* window) override { glfwRequestWindowAttention(window); }

    VkResult create_surface(VkInstance instance, GLFWwindow* window, VkSurfaceKHR* surface) override {
        // Returns before surface is written, so the caller must go by the result.
        if (!instance) return VK_ERROR_INITIALIZATION_FAILED;
        return glfwCreateWindowSurface(instance, window, nullptr, surface);
    }
    void destroy_surface(VkInstance instance, VkSurfaceKHR surface) override {
        if (instance && surface) vkDestroySurfaceKHR(instance, surface, nullptr);
    }
};

}  // namespace

std::unique_ptr<DisplaySystem> glfw_display_system() { return std::make_unique<GlfwDisplaySystem>(); }

// GLFW calls this from inside the main loop's event polling.
void OutputHost::on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    auto* host = static_cast<OutputHost*>(glfwGetWindowUserPointer(window));
    if (host) host->key_event(window, key, scancode, action, mods);
}

}  // namespace vh
