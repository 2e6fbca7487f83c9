// What the output host asks of the windowing system: the monitor list, output windows and
// their Vulkan surfaces, and its clock. The program uses GLFW (glfw_display_system); tests give
// the host a scripted system whose displays appear, vanish, move or share a name.
#pragma once

#include <volk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct GLFWwindow;
struct GLFWmonitor;

namespace vh {

class OutputHost;

struct MonitorVideoMode {
    int width = 0, height = 0;
    int red_bits = 8, green_bits = 8, blue_bits = 8;
    int refresh_hz = 0;
};

// One monitor as the windowing system lists it.
struct MonitorInfo {
    GLFWmonitor* monitor = nullptr;
    std::string name;  // empty when the system gives none
    int x = 0, y = 0;
    std::optional<MonitorVideoMode> mode;
};

// The window the host asks for. The system resets every window hint before applying these.
struct OutputWindowSpec {
    std::string title;
    MonitorVideoMode mode;
    // Borderless: an undecorated, fixed-size, always-on-top plain window, made hidden (the host
    // moves it onto its display and shows it). Otherwise full screen on `monitor` at `mode`.
    bool borderless = false;
    GLFWmonitor* monitor = nullptr;
};

class DisplaySystem {
public:
    virtual ~DisplaySystem() = default;

    // Seconds on the windowing system's clock.
    virtual double now() = 0;
    virtual std::vector<MonitorInfo> monitors() = 0;
    // The monitor's current video mode, none when the system reports none.
    virtual std::optional<MonitorVideoMode> video_mode(GLFWmonitor* monitor) = 0;
    // A window's position and size in screen coordinates.
    virtual void window_rect(GLFWwindow* window, int& x, int& y, int& width, int& height) = 0;

    virtual GLFWwindow* create_window(const OutputWindowSpec& spec) = 0;
    virtual void move_window(GLFWwindow* window, int x, int y) = 0;
    virtual void show_window(GLFWwindow* window) = 0;
    virtual void hide_window(GLFWwindow* window) = 0;
    virtual void destroy_window(GLFWwindow* window) = 0;
    virtual void hide_cursor(GLFWwindow* window) = 0;
    // Makes the host the window's user pointer and installs OutputHost::on_key on it.
    virtual void set_key_handler(GLFWwindow* window, OutputHost* host) = 0;
    virtual void framebuffer_size(GLFWwindow* window, int& width, int& height) = 0;
    virtual bool close_requested(GLFWwindow* window) = 0;
    virtual void focus(GLFWwindow* window) = 0;
    virtual void request_attention(GLFWwindow* window) = 0;
    // Whether the window is iconified (false when the system cannot tell).
    virtual bool iconified(GLFWwindow*) { return false; }

    virtual VkResult create_surface(VkInstance instance, GLFWwindow* window, VkSurfaceKHR* surface) = 0;
    virtual void destroy_surface(VkInstance instance, VkSurfaceKHR surface) = 0;
};

// The windowing system through GLFW (started by the program before the host is made).
std::unique_ptr<DisplaySystem> glfw_display_system();

}  // namespace vh
