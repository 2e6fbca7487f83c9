// The show's outputs and the computer's displays. This build keeps the display list and each
// output's settings; output windows are not opened yet (placing an output logs that).
#pragma once

#include "app/command_line.h"  // OutputFeed

#include <cstdint>
#include <string>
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
        int32_t number = 0;  // 1-based place in the monitor list
        std::string name;
        std::string key;  // name@x,y
        int32_t x = 0, y = 0;
        int32_t width = 0, height = 0, refresh_hz = 0;
        bool is_interface = false;
        GLFWmonitor* monitor = nullptr;
    };
    struct Output {
        int32_t number = 0;
        int32_t state = 0;  // 0 off, 1 waiting for Go live, 2 open, 3 display lost
        std::string display_key;
        std::string display_label;
        std::string waiting_key;
        bool shows_show = true;
        uint8_t pattern = 0;
        std::vector<OutputFeed> feeds;
    };

    OutputHost(GpuContext& context, Engine& engine, OutputRenderer& renderer, GLFWwindow* interface_window);
    ~OutputHost();
    OutputHost(const OutputHost&) = delete;
    OutputHost& operator=(const OutputHost&) = delete;

    void scan_displays();
    static std::string display_key(const std::string& name, int x, int y);
    int find_display(const std::string& key) const;

    // Per interface frame: rescans the displays every 0.5 s.
    void tick();
    int32_t add_output(int32_t number);
    void set_shows_show(int32_t number, bool shows);
    void set_pattern(int32_t number, uint8_t pattern);
    void set_feeds(int32_t number, const std::vector<OutputFeed>& feeds);
    void place_on_display(int32_t number, const std::string& key);
    void confirm_go_live(int32_t number);
    void close_all_windows();
    // The outputs in their saved form, in the host's order, as written into the show.
    std::vector<OutputConfig> configs() const;
    // Rebuilds every output from a show's saved list; one saved for an absent display waits for it.
    void apply_configs(const std::vector<OutputConfig>& configs);

    const std::vector<Display>& displays() const { return displays_; }
    const std::vector<Output>& outputs() const { return outputs_; }
    const Output* find_output(int32_t number) const;

private:
    Output* find(int32_t number);

    GpuContext& context_;
    Engine& engine_;
    OutputRenderer& renderer_;
    GLFWwindow* interface_window_;
    std::vector<Display> displays_;
    std::string display_signature_;
    int interface_display_ = -1;
    double last_scan_ = -10.0;
    std::vector<Output> outputs_;
    int32_t next_number_ = 1;
};

}  // namespace vh
