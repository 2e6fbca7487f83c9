#include "output/output_host.h"

#include "app/log.h"
#include "output/output_sink.h"
#include "show/show.h"

#include <GLFW/glfw3.h>

#include <algorithm>

namespace vh {

OutputHost::OutputHost(GpuContext& context, Engine& engine, OutputRenderer& renderer, GLFWwindow* interface_window)
    : context_(context), engine_(engine), renderer_(renderer), interface_window_(interface_window) {
    scan_displays();
}

OutputHost::~OutputHost() { close_all_windows(); }

std::string OutputHost::display_key(const std::string& name, int x, int y) {
    return name + "@" + std::to_string(x) + "," + std::to_string(y);
}

int OutputHost::find_display(const std::string& key) const {
    for (size_t i = 0; i < displays_.size(); ++i)
        if (displays_[i].key == key) return static_cast<int>(i);
    return -1;
}

void OutputHost::scan_displays() {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    std::vector<Display> found;
    std::string signature;
    for (int i = 0; i < count && monitors; ++i) {
        Display d;
        d.number = i + 1;
        const char* name = glfwGetMonitorName(monitors[i]);
        d.name = (name && *name) ? name : "Display";
        glfwGetMonitorPos(monitors[i], &d.x, &d.y);
        d.key = display_key(d.name, d.x, d.y);
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i])) {
            d.width = mode->width;
            d.height = mode->height;
            d.refresh_hz = mode->refreshRate;
        }
        d.monitor = monitors[i];
        signature += d.key + ";";
        found.push_back(d);
    }
    // The interface's display: the one holding the centre of the interface window.
    interface_display_ = found.empty() ? -1 : 0;
    if (interface_window_ && !found.empty()) {
        int wx = 0, wy = 0, ww = 0, wh = 0;
        glfwGetWindowPos(interface_window_, &wx, &wy);
        glfwGetWindowSize(interface_window_, &ww, &wh);
        int cx = wx + ww / 2, cy = wy + wh / 2;
        for (size_t i = 0; i < found.size(); ++i) {
            const Display& d = found[i];
            if (cx >= d.x && cy >= d.y && cx < d.x + d.width && cy < d.y + d.height) {
                interface_display_ = static_cast<int>(i);
                break;
            }
        }
    }
    if (interface_display_ >= 0) found[static_cast<size_t>(interface_display_)].is_interface = true;
    if (signature != display_signature_) {
        std::string text = std::to_string(found.size()) + (found.size() == 1 ? " display" : " displays");
        for (const Display& d : found)
            text += (&d == &found.front() ? ": " : ", ") + d.key + " (" + std::to_string(d.width) + "x" +
                    std::to_string(d.height) + ")";
        Log::get().info("Display", text + ".");
        display_signature_ = signature;
    }
    displays_ = std::move(found);
}

void OutputHost::tick() {
    double now = glfwGetTime();
    if (now - last_scan_ >= 0.5) {
        last_scan_ = now;
        scan_displays();
    }
}

OutputHost::Output* OutputHost::find(int32_t number) {
    for (Output& o : outputs_)
        if (o.number == number) return &o;
    return nullptr;
}

const OutputHost::Output* OutputHost::find_output(int32_t number) const {
    for (const Output& o : outputs_)
        if (o.number == number) return &o;
    return nullptr;
}

int32_t OutputHost::add_output(int32_t number) {
    if (number <= 0 || find(number)) number = next_number_;
    while (find(number)) ++number;
    Output o;
    o.number = number;
    outputs_.push_back(o);
    std::sort(outputs_.begin(), outputs_.end(), [](const Output& a, const Output& b) { return a.number < b.number; });
    next_number_ = std::max(next_number_, number + 1);
    Log::get().info("Output", output_label(number) + " added.");
    return number;
}

void OutputHost::set_shows_show(int32_t number, bool shows) {
    if (Output* o = find(number)) o->shows_show = shows;
}

void OutputHost::set_pattern(int32_t number, uint8_t pattern) {
    if (Output* o = find(number)) o->pattern = pattern;
}

void OutputHost::set_feeds(int32_t number, const std::vector<OutputFeed>& feeds) {
    Output* o = find(number);
    if (!o) return;
    o->feeds = feeds;
    for (OutputFeed& f : o->feeds) {
        for (int32_t* v : {&f.region.x, &f.region.y, &f.region.width, &f.region.height, &f.place.x, &f.place.y,
                           &f.place.width, &f.place.height})
            *v = std::max(*v, 0);
    }
}

void OutputHost::place_on_display(int32_t number, const std::string& key) {
    Output* o = find(number);
    int d = find_display(key);
    if (!o || d < 0) return;
    for (Output& other : outputs_)
        if (&other != o && (other.display_key == key || other.waiting_key == key)) {
            other.state = 0;
            other.display_key.clear();
            other.waiting_key.clear();
        }
    const Display& disp = displays_[static_cast<size_t>(d)];
    if (disp.is_interface) {
        o->state = 1;
        o->waiting_key = key;
        o->display_key.clear();
        return;
    }
    o->state = 2;
    o->display_key = key;
    o->display_label = "Display " + std::to_string(disp.number) + " \u00b7 " + disp.name;
    Log::get().warn("Output", output_label(number) + ": placed on " + o->display_label +
                                  "; output windows are not opened in this version.");
}

void OutputHost::confirm_go_live(int32_t number) {
    Output* o = find(number);
    if (!o || o->state != 1) return;
    int d = find_display(o->waiting_key);
    if (d < 0) return;
    const Display& disp = displays_[static_cast<size_t>(d)];
    o->state = 2;
    o->display_key = o->waiting_key;
    o->waiting_key.clear();
    o->display_label = "Display " + std::to_string(disp.number) + " \u00b7 " + disp.name;
    Log::get().warn("Output", output_label(number) + ": live on " + o->display_label +
                                  "; output windows are not opened in this version.");
}

void OutputHost::close_all_windows() {
    // No output window is opened yet, so there is nothing to close.
    (void)context_;
    (void)engine_;
    (void)renderer_;
}

std::vector<OutputConfig> OutputHost::configs() const {
    std::vector<OutputConfig> list;
    list.reserve(outputs_.size());
    for (const Output& o : outputs_) {
        OutputConfig c;
        c.id = o.number;
        c.display_key = !o.display_key.empty() ? o.display_key : o.waiting_key;
        c.display_name = o.display_label;
        c.shows_show = o.shows_show;
        c.pattern = o.pattern;
        c.feeds = o.feeds;
        list.push_back(std::move(c));
    }
    return list;
}

void OutputHost::apply_configs(const std::vector<OutputConfig>& configs) {
    outputs_.clear();
    for (const OutputConfig& c : configs) {
        if (c.id <= 0 || find(c.id)) continue;
        Output o;
        o.number = c.id;
        o.shows_show = c.shows_show;
        o.pattern = c.pattern;
        o.feeds = c.feeds;
        // Windows are not opened yet: the output waits for its display.
        o.waiting_key = c.display_key;
        o.state = c.display_key.empty() ? 0 : 1;
        outputs_.push_back(std::move(o));
        next_number_ = std::max(next_number_, c.id + 1);
    }
    std::sort(outputs_.begin(), outputs_.end(), [](const Output& a, const Output& b) { return a.number < b.number; });
}

}  // namespace vh
