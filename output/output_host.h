// The show's outputs and the computer's displays. A display output is shown full screen on one
// display through a window of its own that the output renderer draws into; a pixel output is a
// small offscreen picture whose cells go to the pixel DMX sender. The host decides which output
// sits on which display, waits for the operator's Go live before covering the interface's
// display, follows displays that move, notices displays that vanish and reopens outputs when
// they return. Everything here runs on the main thread.
#pragma once

#include "app/output_feed.h"
#include "output/display_system.h"

#include <volk.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct GLFWwindow;
struct GLFWmonitor;

namespace vh {

class GpuContext;
class Engine;
class OutputRenderer;
struct OutputConfig;

class OutputHost {
public:
    struct Display {
        int32_t number = 0;  // 1-based place in the monitor list at the last scan
        std::string name;    // "Display" when the system gives none
        std::string key;     // name@x,y
        int32_t x = 0, y = 0;
        int32_t width = 0, height = 0, refresh_hz = 0;  // 0 when the system reports no mode
        bool is_interface = false;
        GLFWmonitor* monitor = nullptr;
    };

    struct Output {
        int32_t number = 0;
        int32_t state = 0;  // 0 off, 1 waiting for Go live, 2 open, 3 display lost
        std::string display_key;    // open on (2) or waiting to get back (3)
        std::string display_label;  // "Display N · name", or the saved display's name
        std::string waiting_key;    // the interface's display it waits to go live on (1)
        GLFWwindow* window = nullptr;
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        double lost_at = 0;
        std::string lost_clock;
        double last_esc = -10.0;
        bool esc_twice = false;
        bool shows_show = true;
        uint8_t pattern = 0;  // 0 Grid, 1 Bars, 2 ID, 3 Solid, 4 Black
        int32_t grid_divisions = 10;
        std::array<float, 3> solid{0.5f, 0.5f, 0.5f};
        bool saved_display_absent = false;
        bool is_pixel = false;
        int32_t pixel_width = 32, pixel_height = 32;
        std::string pixel_name;
        bool send = false;
        int32_t universe = 1;
        int32_t address = 1;
        std::string follows;  // empty, a canvas id, or "tavik:" and a device id
        std::string saved_display_name;
        std::vector<OutputFeed> feeds;
        // The display it is set up on: open on, waiting to go live on, or waiting to get back;
        // empty while it is off.
        const std::string& placed_display() const { return state == 1 ? waiting_key : display_key; }
        // Whether one of its feeds takes that screen.
        bool shows_screen(const std::string& screen_id) const {
            for (const OutputFeed& f : feeds)
                if (f.screen == screen_id) return true;
            return false;
        }
    };

    // `system` null: GLFW, which the program has started. Scans the displays once.
    OutputHost(GpuContext& context, Engine& engine, OutputRenderer& renderer, GLFWwindow* interface_window,
               std::unique_ptr<DisplaySystem> system = nullptr);
    // Closes the windows still open, as close_all_windows does.
    ~OutputHost();
    OutputHost(const OutputHost&) = delete;
    OutputHost& operator=(const OutputHost&) = delete;

    // Gives every output window its icons; main hands in the interface's icon function.
    void set_icon_function(std::function<void(GLFWwindow*)> set_icon) { set_icon_ = std::move(set_icon); }

    // Displays.
    void scan_displays();
    static std::string display_key(const std::string& name, int x, int y);
    // By exact key, else by the name before "@" when exactly one display has it; -1.
    int find_display(const std::string& key) const;
    // The output open on that display or waiting to go live on it; -1.
    int32_t output_on_display(const std::string& key) const;

    // Outputs.
    int32_t add_output(int32_t requested);
    int32_t add_pixel_output(int32_t width, int32_t height, const std::string& name, int32_t requested);
    void place_on_display(int32_t number, const std::string& key);
    void confirm_go_live(int32_t number);
    void cancel_waiting(int32_t number);
    void take_off_display(int32_t number);
    void remove_output(int32_t number);
    void remove_all();

    void set_pattern(int32_t number, uint8_t kind);
    void set_shows_show(int32_t number, bool shows);
    void set_solid_colour(int32_t number, float red, float green, float blue);
    void set_grid_divisions(int32_t number, int32_t squares);

    void set_pixel_send(int32_t number, bool send, int32_t universe, int32_t address);
    void set_pixel_follows(int32_t number, const std::string& follows);
    void set_pixel_name(int32_t number, const std::string& name);
    void resize_pixel_output(int32_t number, int32_t width, int32_t height);

    void set_feeds(int32_t number, std::vector<OutputFeed> feeds);
    void set_feed(int32_t number, int32_t index, OutputFeed feed);
    void remove_feed(int32_t number, int32_t index);
    uint32_t remove_screen_feeds(const std::string& screen_id);

    // Saved form.
    std::vector<OutputConfig> configs() const;
    void apply_configs(const std::vector<OutputConfig>& list);
    std::string signature() const;

    // Windows and the tick.
    bool open_window(Output& output, const Display& display);
    void close_window(Output& output);
    void close_all_windows();
    // Destroys the windows and surfaces a late release kept alive; only once nothing presents
    // on them any more (the engine stopped and the renderer shut down), else a show that closed
    // while an output was slow to let go would leave them to the end of the process.
    void destroy_kept_windows();
    // Installed as every output window's key callback; finds the host through the user pointer.
    static void on_key(GLFWwindow* window, int key, int scancode, int action, int mods);
    // Escape presses on an output window (on_key, or a test's scripted system).
    void key_event(GLFWwindow* window, int key, int scancode, int action, int mods);
    void focus_interface_window();
    // Once per interface frame, after the window events were polled.
    void tick();
    // The live output windows (not iconified) that fill the display holding the whole interface
    // window; empty when none does or part of the interface is on another display. Whether one
    // of them is above the interface is the window system's to say (app/platform/stacking.h).
    std::vector<GLFWwindow*> windows_over_interface();

    // Read-only views for the interface.
    const std::vector<Display>& displays() const { return displays_; }
    const std::vector<Output>& outputs() const { return outputs_; }
    const Output* find_output(int32_t number) const;
    int32_t interface_display() const { return interface_display_; }
    int32_t next_number() const { return next_number_; }
    // The host's clock, the one an output's lost_at is taken on.
    double now() { return system_->now(); }

private:
    Output* find(int32_t number);
    void mark_lost(Output& output, double now);
    void post_settings(const Output& output);

    GpuContext& context_;
    Engine& engine_;
    OutputRenderer& renderer_;
    GLFWwindow* interface_window_;
    std::vector<Display> displays_;
    std::string display_signature_;
    int32_t interface_display_ = -1;
    double last_scan_ = -10.0;
    double last_reopen_ = -10.0;
    std::vector<Output> outputs_;
    // Windows whose release the engine did not take in time, with their surfaces.
    std::vector<std::pair<GLFWwindow*, VkSurfaceKHR>> kept_windows_;
    int32_t next_number_ = 1;

    std::unique_ptr<DisplaySystem> system_;
    std::function<void(GLFWwindow*)> set_icon_;
};

// "Display N · name · W×H @ R Hz".
std::string display_label(const OutputHost::Display& display);
// "W×H", and " @ R Hz" when the refresh rate is known.
std::string display_mode_text(const OutputHost::Display& display);
// The local wall-clock time as "HH:MM:SS".
std::string clock_text();

}  // namespace vh
