/*
 * Keeps the list of outputs, puts each on a display and carries it through its life: off (0),
 * waiting for the operator's consent (1), open (2) or lost (3). Settings are stored here for
 * saving, and those the engine needs are posted to it as commands; windows and surfaces are handed
 * to the renderer and must be released by it before they are destroyed. tick drives what happens
 * over time: rescanning displays, acting on Esc, noticing lost displays and reopening their
 * outputs. configs and apply_configs turn the list into its saved form and back, and signature
 * condenses that form into a text that can be compared.
 */
#include "output/output_host.h"

#include "app/frame_rate.h"
#include "app/log.h"
#include "engine/engine.h"
#include "output/gpu_context.h"
#include "output/output_renderer.h"
#include "output/output_sink.h"
#include "show/show.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace vh {
namespace {

constexpr int32_t release_wait_ms = 1000;
constexpr const char* middle_dot = " \u00b7 ";

// Leaves out the mode. Outputs keep this text, so messages can still name a display after it has
// been disconnected.
std::string short_display_label(const OutputHost::Display& d) {
    return "Display " + std::to_string(d.number) + middle_dot + d.name;
}

// Negative values become 0, so a place at -5 moves to the edge. A size of 0 is let through on
// purpose of the drawing side, where a size below 1 stands for the whole area.
void clamp_feed(OutputFeed& f) {
    for (int32_t* v : {&f.region.x, &f.region.y, &f.region.width, &f.region.height, &f.place.x, &f.place.y,
                       &f.place.width, &f.place.height})
        *v = std::max(*v, 0);
}

// "%.4f" as the C locale writes it, whatever the process's locale says.
void append_fixed4(std::string& out, float value) {
    // Large enough for any float: the greatest has 39 digits before the point, which makes 45
    // characters with sign, point and four decimals.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                   std::chars_format::fixed, 4);
    if (ec == std::errc()) out.append(buffer, end);
}

}  // namespace

// Gives, for example, 1920×1080 @ 60 Hz; the rate is left out when it is unknown.
std::string display_mode_text(const OutputHost::Display& d) {
    std::string text = std::to_string(d.width) + "\u00d7" + std::to_string(d.height);
    if (d.refresh_hz > 0) text += " @ " + std::to_string(d.refresh_hz) + " Hz";
    return text;
}

std::string display_label(const OutputHost::Display& d) { return short_display_label(d) + middle_dot + display_mode_text(d); }

std::string clock_text() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // The variant with a caller's buffer is used because the plain localtime shares one static
    // result between threads.
    localtime_r(&now, &local);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

// Scans the displays at once, so outputs can be placed before the first tick. Without a display
// system of the caller's, the GLFW one is used.
OutputHost::OutputHost(GpuContext& context, Engine& engine, OutputRenderer& renderer, GLFWwindow* interface_window,
                       std::unique_ptr<DisplaySystem> system)
    : context_(context),
      engine_(engine),
      renderer_(renderer),
      interface_window_(interface_window),
      system_(system ? std::move(system) : glfw_display_system()) {
    scan_displays();
}

OutputHost::~OutputHost() { close_all_windows(); }

// ---- Displays ----

std::string OutputHost::display_key(const std::string& name, int x, int y) {
    // The position tells two displays with the same name apart, for example Beamer@0,0 and
    // Beamer@1920,0. It also means the key changes when a display is moved on the desktop;
    // find_display makes up for that.
    return name + "@" + std::to_string(x) + "," + std::to_string(y);
}

// Rebuilds displays_ from nothing, so indices and references into it hold only until the next
// scan. Numbers follow the system's order from 1 and can shift when a display comes or goes, which
// is why outputs remember keys instead.
void OutputHost::scan_displays() {
    std::vector<Display> found;
    std::string signature;
    const std::vector<MonitorInfo> monitors = system_->monitors();
    for (size_t i = 0; i < monitors.size(); ++i) {
        const MonitorInfo& m = monitors[i];
        Display d;
        d.number = static_cast<int32_t>(i + 1);
        d.name = m.name.empty() ? "Display" : m.name;
        d.x = m.x;
        d.y = m.y;
        // A monitor without a mode stays in the list with its size unset by this block;
        // open_window asks for the mode again before it uses the display.
        if (m.mode) {
            d.width = m.mode->width;
            d.height = m.mode->height;
            d.refresh_hz = m.mode->refresh_hz;
        }
        d.key = display_key(d.name, d.x, d.y);
        d.monitor = m.monitor;
        signature += d.key + ";";
        found.push_back(std::move(d));
    }

    // The interface's display holds the centre of the interface window; else the first one.
    int32_t interface_index = found.empty() ? -1 : 0;
    if (interface_window_ && !found.empty()) {
        int x = 0, y = 0, w = 0, h = 0;
        system_->window_rect(interface_window_, x, y, w, h);
        // A window at 100,100 of 1600x900 has its centre at 900,550, so a window that hangs over
        // an edge still belongs to exactly one display.
        const int cx = x + w / 2, cy = y + h / 2;
        for (size_t i = 0; i < found.size(); ++i) {
            const Display& d = found[i];
            // The right and lower edges are excluded: with two displays side by side, x = 1920
            // belongs to the second one only.
            if (d.x <= cx && cx < d.x + d.width && d.y <= cy && cy < d.y + d.height) {
                interface_index = static_cast<int32_t>(i);
                break;
            }
        }
    }
    if (interface_index >= 0) found[static_cast<size_t>(interface_index)].is_interface = true;
    interface_display_ = interface_index;

    // The signature holds names and positions, so the list is logged when displays come, go or
    // move, not at every scan. A change of mode alone is not reported.
    if (signature != display_signature_) {
        std::string text = std::to_string(found.size()) + (found.size() == 1 ? " display found: " : " displays found: ");
        for (size_t i = 0; i < found.size(); ++i) {
            if (i > 0) text += ", ";
            text += found[i].name;
            if (found[i].is_interface) text += " (interface)";
        }
        Log::get().info("Display", text + ".");
        display_signature_ = std::move(signature);
    }
    displays_ = std::move(found);
}

// Returns an index into displays_, or -1. A saved Beamer@1920,0 is still found when the display
// now sits at 0,1080, but with two displays named Beamer neither is taken, as the choice would be
// a guess.
int OutputHost::find_display(const std::string& key) const {
    for (size_t i = 0; i < displays_.size(); ++i)
        if (displays_[i].key == key) return static_cast<int>(i);
    // Moved on the desktop: found by its name, but only when no other display shares it.
    const std::string name = key.substr(0, key.find('@'));
    int found = -1;
    for (size_t i = 0; i < displays_.size(); ++i) {
        if (displays_[i].name != name) continue;
        if (found >= 0) return -1;
        found = static_cast<int>(i);
    }
    return found;
}

// Finds the output that holds or waits for a display, by exact key. Off and lost outputs do not
// occupy one, so a display that a lost output hopes for can be given to another.
int32_t OutputHost::output_on_display(const std::string& key) const {
    for (const Output& o : outputs_) {
        if (o.state == 2 && o.display_key == key) return o.number;
        if (o.state == 1 && o.waiting_key == key) return o.number;
    }
    return -1;
}

// ---- Outputs ----

OutputHost::Output* OutputHost::find(int32_t number) {
    // The pointer leads into the vector, so it is good only until an output is added or removed.
    for (Output& o : outputs_)
        if (o.number == number) return &o;
    return nullptr;
}

const OutputHost::Output* OutputHost::find_output(int32_t number) const {
    for (const Output& o : outputs_)
        if (o.number == number) return &o;
    return nullptr;
}

// An existing number is returned as it is, with no new output and no command. A request of 0 or
// less takes the next free number. Numbers of removed outputs are not handed out again: after 1,
// 2, 3 and the removal of 3, the next is 4. Only remove_all starts over.
int32_t OutputHost::add_output(int32_t requested) {
    if (requested > 0 && find(requested)) return requested;
    const int32_t number = requested > 0 ? requested : next_number_;
    // A number at the top of the range leaves next_number where it is rather than overflowing.
    if (number < INT32_MAX) next_number_ = std::max(next_number_, number + 1);
    Output o;
    o.number = number;
    outputs_.push_back(std::move(o));
    // Sorted by number, so that searches, saving and the signature follow the same order however
    // outputs were added. Adding and sorting both invalidate pointers to outputs.
    std::sort(outputs_.begin(), outputs_.end(), [](const Output& a, const Output& b) { return a.number < b.number; });
    engine_.post(cmd::AddOutput{number});
    Log::get().info("Output", output_label(number) + " added.");
    return number;
}

// If the number is taken, the existing output is returned unchanged, whatever its kind and size.
int32_t OutputHost::add_pixel_output(int32_t width, int32_t height, const std::string& name, int32_t requested) {
    if (requested > 0 && find(requested)) return requested;
    const int32_t number = add_output(requested);
    // Looked up only after add_output, which may have moved the whole vector.
    Output& o = *find(number);
    o.is_pixel = true;
    // Counted in cells. As a pixel output is drawn at four times its cells, the upper limit of 512
    // means a picture 2048 pixels wide.
    o.pixel_width = std::clamp(width, 1, 512);
    o.pixel_height = std::clamp(height, 1, 512);
    o.pixel_name = name;
    // Counts as open right away: a pixel output has no window and never waits for or loses a
    // display.
    o.state = 2;
    renderer_.set_pixel_output(number, o.pixel_width, o.pixel_height, name.empty() ? output_label(number) : name);
    std::string name_part = name.empty() ? "" : " (\"" + name + "\")";
    Log::get().info("Output", output_label(number) + " is a pixel output of " + std::to_string(o.pixel_width) + "x" +
                                  std::to_string(o.pixel_height) + " pixels" + name_part + ".");
    return number;
}

// Leaves display_key alone, because tick searches by it for the display's return.
void OutputHost::mark_lost(Output& o, double now) {
    o.state = 3;
    o.lost_at = now;
    o.lost_clock = clock_text();
}

// Opens the output full screen on a display, replacing whatever it had. The interface's display
// takes two calls: the first only sets the output waiting, the second, made through
// confirm_go_live, opens it. An unknown display changes nothing.
void OutputHost::place_on_display(int32_t number, const std::string& key_in) {
    Output* o = find(number);
    if (!o || o->is_pixel) return;
    const std::string key = key_in;  // the caller's text may live in the output itself
    const int index = find_display(key);
    if (index < 0) {
        Log::get().warn("Output", output_label(number) + ": that display is no longer connected.");
        return;
    }
    const Display display = displays_[static_cast<size_t>(index)];
    // Already open there: returning early avoids closing and reopening the window, which would
    // show as a gap.
    if (o->state == 2 && o->display_key == display.key) return;

    // A waiting key equal to this display's key is the mark of consent. If it is missing or names
    // another display, the output gives up its current window and waits.
    if (display.is_interface && o->waiting_key != display.key) {
        close_window(*o);
        o->state = 1;
        o->waiting_key = display.key;
        o->display_key.clear();
        Log::get().warn("Output", output_label(number) + ": " + display.name +
                                      " shows the interface. Going live covers it; waiting for Go live anyway.");
        return;
    }

    // One output per display. The other one is switched off rather than marked lost, so tick will
    // not bring it back. take_off_display does not change the vector, so `o` stays valid.
    const int32_t other = output_on_display(display.key);
    if (other >= 0 && other != number) {
        take_off_display(other);
        Log::get().warn("Output", output_label(other) + " moved off " + display.name + " to make room for " +
                                      output_label(number) + ".");
    }
    close_window(*o);
    o->waiting_key.clear();
    o->display_key = display.key;
    o->display_label = short_display_label(display);
    // Placed by hand now: no longer waiting for a display a show named.
    o->saved_display_absent = false;
    // A failed opening is treated like a lost display, so tick tries again about once a second.
    if (open_window(*o, display))
        o->state = 2;
    else
        mark_lost(*o, system_->now());
}

// Leaves waiting_key in place, because place_on_display recognises the consent by it. Should the
// interface's display have moved since, its key no longer matches and the output waits once more.
void OutputHost::confirm_go_live(int32_t number) {
    Output* o = find(number);
    if (!o || o->state != 1) return;
    Log::get().info("Output", output_label(number) + ": going live on the interface's display (operator confirmed).");
    const std::string key = o->waiting_key;
    place_on_display(number, key);
}

// There is no window to close here: place_on_display closed it before it set the output waiting.
void OutputHost::cancel_waiting(int32_t number) {
    Output* o = find(number);
    if (!o || o->state != 1) return;
    o->state = 0;
    o->waiting_key.clear();
}

// Clears both keys and sets the output off, so tick does not reopen it and no display is saved for
// it. Pixel outputs have no display and are left alone.
void OutputHost::take_off_display(int32_t number) {
    Output* o = find(number);
    if (!o || o->is_pixel) return;
    close_window(*o);
    if (o->state != 0) Log::get().info("Output", output_label(number) + " taken off its display.");
    o->state = 0;
    o->saved_display_absent = false;
    o->display_key.clear();
    o->waiting_key.clear();
}

// The renderer lets go of the output first, then the engine is told, then the entry is erased. `o`
// must not be used after the erase.
void OutputHost::remove_output(int32_t number) {
    Output* o = find(number);
    if (!o) return;
    // A pixel output has no window, so close_window would return early without releasing it.
    if (o->is_pixel) renderer_.release_output(number, release_wait_ms);
    close_window(*o);
    engine_.post(cmd::RemoveOutput{number});
    outputs_.erase(std::find_if(outputs_.begin(), outputs_.end(), [&](const Output& x) { return x.number == number; }));
    Log::get().info("Output", output_label(number) + " removed.");
}

void OutputHost::remove_all() {
    while (!outputs_.empty()) remove_output(outputs_.front().number);
    // Numbering starts over, so a freshly loaded show does not continue from the numbers of the
    // last one.
    next_number_ = 1;
}

// ---- Settings ----

void OutputHost::set_pattern(int32_t number, uint8_t kind) {
    // The setters here share one pattern: an unknown number is ignored and nothing is posted;
    // otherwise the value is stored for saving and sent to the engine.
    Output* o = find(number);
    if (!o) return;
    o->pattern = kind;
    engine_.post(cmd::SetTestPattern{number, kind});
}

void OutputHost::set_shows_show(int32_t number, bool shows) {
    Output* o = find(number);
    if (!o) return;
    o->shows_show = shows;
    engine_.post(cmd::SetShowMode{number, shows});
}

void OutputHost::set_solid_colour(int32_t number, float red, float green, float blue) {
    Output* o = find(number);
    if (!o) return;
    o->solid = {red, green, blue};
    engine_.post(cmd::SetTestColour{number, red, green, blue});
}

void OutputHost::set_grid_divisions(int32_t number, int32_t squares) {
    Output* o = find(number);
    if (!o) return;
    // The stored and the posted value are both the limited one: 1 becomes 2 and 100 becomes 64.
    o->grid_divisions = std::clamp(squares, 2, 64);
    engine_.post(cmd::SetGridSquares{number, o->grid_divisions});
}

void OutputHost::set_pixel_send(int32_t number, bool send, int32_t universe, int32_t address) {
    Output* o = find(number);
    if (!o || !o->is_pixel) return;
    // These settings are only stored in the output; no command is posted here. The limits are the
    // same as in apply_configs, which writes the fields directly, so a change to one has to be
    // made in both.
    o->send = send;
    o->universe = std::clamp(universe, 1, 63999);
    o->address = std::clamp(address, 1, 510);
}

void OutputHost::set_pixel_follows(int32_t number, const std::string& follows) {
    Output* o = find(number);
    if (o && o->is_pixel) o->follows = follows;
}

void OutputHost::set_pixel_name(int32_t number, const std::string& name) {
    Output* o = find(number);
    if (o && o->is_pixel) o->pixel_name = name;
}

void OutputHost::resize_pixel_output(int32_t number, int32_t width, int32_t height) {
    Output* o = find(number);
    if (!o || !o->is_pixel) return;
    // Limited before the comparison: asking for 600 when the width is already 512 changes nothing,
    // and the renderer is not asked for a new target.
    width = std::clamp(width, 1, 512);
    height = std::clamp(height, 1, 512);
    if (width == o->pixel_width && height == o->pixel_height) return;
    o->pixel_width = width;
    o->pixel_height = height;
    renderer_.set_pixel_output(number, width, height, o->pixel_name.empty() ? output_label(number) : o->pixel_name);
    Log::get().info("Output", output_label(number) + ": pixel output now " + std::to_string(width) + "x" +
                                  std::to_string(height) + " pixels.");
}

// ---- Feeds ----

void OutputHost::set_feeds(int32_t number, std::vector<OutputFeed> feeds) {
    // Replaces the whole list; every feed goes through clamp_feed first, as in set_feed, so no
    // negative numbers are ever stored.
    Output* o = find(number);
    if (!o) return;
    for (OutputFeed& f : feeds) clamp_feed(f);
    o->feeds = std::move(feeds);
}

void OutputHost::set_feed(int32_t number, int32_t index, OutputFeed feed) {
    Output* o = find(number);
    if (!o || index < 0 || static_cast<size_t>(index) >= o->feeds.size()) return;
    clamp_feed(feed);
    o->feeds[static_cast<size_t>(index)] = std::move(feed);
}

// Later feeds move up by one: after removing index 1 of three, the former index 2 is index 1.
// Callers that keep an index have to allow for that.
void OutputHost::remove_feed(int32_t number, int32_t index) {
    Output* o = find(number);
    if (!o || index < 0 || static_cast<size_t>(index) >= o->feeds.size()) return;
    o->feeds.erase(o->feeds.begin() + index);
}

// Goes through all outputs and returns how many feeds were dropped. If two outputs show the
// screen, one of them twice, the result is 3.
uint32_t OutputHost::remove_screen_feeds(const std::string& screen_id) {
    uint32_t removed = 0;
    for (Output& o : outputs_) {
        const size_t before = o.feeds.size();
        std::erase_if(o.feeds, [&](const OutputFeed& f) { return f.screen == screen_id; });
        removed += static_cast<uint32_t>(before - o.feeds.size());
    }
    return removed;
}

// ---- Saved form ----

std::vector<OutputConfig> OutputHost::configs() const {
    std::vector<OutputConfig> list;
    list.reserve(outputs_.size());
    for (const Output& o : outputs_) {
        OutputConfig c;
        c.id = o.number;
        // The saved display depends on the state: a waiting output saves the display it waits for,
        // an open or lost one its own, and one that is off saves none. Saving while a projector is
        // unplugged therefore does not lose its place.
        if (o.state == 1)
            c.display_key = o.waiting_key;
        else if (o.state == 2 || o.state == 3)
            c.display_key = o.display_key;
        const int index = c.display_key.empty() ? -1 : find_display(c.display_key);
        // The current name is preferred; when the display cannot be found, the name that came with
        // the loaded show is kept.
        c.display_name = index >= 0 ? displays_[static_cast<size_t>(index)].name : o.saved_display_name;
        c.shows_show = o.shows_show;
        c.pattern = o.pattern;
        c.grid_divisions = o.grid_divisions;
        c.solid = o.solid;
        c.is_pixel = o.is_pixel;
        c.pixel_width = o.pixel_width;
        c.pixel_height = o.pixel_height;
        c.pixel_name = o.pixel_name;
        c.send = o.send;
        c.universe = o.universe;
        c.address = o.address;
        c.follows = o.follows;
        c.feeds = o.feeds;
        // A pixel output is always open and thus passes through the branch above, but it has no
        // display, so the display fields are emptied.
        if (c.is_pixel) {
            c.display_key.clear();
            c.display_name.clear();
        }
        list.push_back(std::move(c));
    }
    return list;
}

// Replaces all outputs with the saved ones. Settings go through the setters, so that the limits
// apply and the engine hears of them; displays come last, when the output is complete.
void OutputHost::apply_configs(const std::vector<OutputConfig>& list) {
    remove_all();
    for (const OutputConfig& c : list) {
        // A list that names one output twice is not one configs makes: the first record wins, so
        // a pixel output can never be turned into a display output by a later one.
        if (c.id > 0 && find(c.id)) {
            Log::get().warn("Output", output_label(c.id) +
                                          " appears twice in the show's outputs; the later entry is ignored.");
            continue;
        }
        // Used from here on instead of c.id: a saved id of 0 or less receives the next free
        // number, so the two can differ.
        int32_t number = 0;
        if (c.is_pixel) {
            number = add_pixel_output(c.pixel_width, c.pixel_height, c.pixel_name, c.id);
            Output& o = *find(number);
            o.send = c.send;
            o.universe = std::clamp(c.universe, 1, 63999);
            o.address = std::clamp(c.address, 1, 510);
            o.follows = c.follows;
            if (!c.send && !c.follows.empty())
                Log::get().warn("Output", output_label(number) + " follows " +
                                              (c.follows.starts_with("tavik:") ? "a Tavik's" : "a canvas's") +
                                              " pixels but is not sending to Lucimesh (Send these cells to "
                                              "Lucimesh is off).");
        } else {
            number = add_output(c.id);
        }
        set_shows_show(number, c.shows_show);
        set_pattern(number, c.pattern);
        set_grid_divisions(number, c.grid_divisions);
        set_solid_colour(number, c.solid[0], c.solid[1], c.solid[2]);
        set_feeds(number, c.feeds);
        find(number)->saved_display_name = c.display_name;

        if (c.is_pixel || c.display_key.empty()) continue;
        // The display is absent: the output starts out lost, with a flag saying that the show
        // named it. tick then opens it on arrival, or asks first if it turns out to be the
        // interface's display.
        if (find_display(c.display_key) < 0) {
            Output& o = *find(number);
            o.saved_display_absent = true;
            o.display_key = c.display_key;
            o.display_label = c.display_name.empty() ? "its display" : c.display_name;
            mark_lost(o, system_->now());
            Log::get().warn("Output", output_label(number) + ": saved for " + o.display_label +
                                          ", which is not connected. It opens when that display appears.");
        } else {
            // If this is the interface's display, the output only waits for consent, so loading a
            // show does not cover the interface by itself.
            place_on_display(number, c.display_key);
        }
    }
}

// Puts everything that is saved, except the display's name, into one text. An output 1 that shows
// the show, with pattern 0, 10 squares and white, begins 1|1|0|10|1.0000,1.0000,1.0000| followed
// by its display key.
std::string OutputHost::signature() const {
    std::string text;
    for (const OutputConfig& c : configs()) {
        std::string head = std::to_string(c.id) + "|" + (c.shows_show ? "1" : "0") + "|" + std::to_string(c.pattern) +
                           "|" + std::to_string(c.grid_divisions) + "|";
        append_fixed4(head, c.solid[0]);
        head += ",";
        append_fixed4(head, c.solid[1]);
        head += ",";
        append_fixed4(head, c.solid[2]);
        head += "|";
        // Cut before the display key is added, so the key itself is never shortened.
        if (head.size() > 159) head.resize(159);  // the settings part is at most 159 characters
        text += head + c.display_key + ";";
        if (c.is_pixel)
            text += "canvas " + std::to_string(c.pixel_width) + "x" + std::to_string(c.pixel_height) + " " +
                    c.pixel_name + " lu " + (c.send ? "1" : "0") + "/" + std::to_string(c.universe) + "/" +
                    std::to_string(c.address) + " " + c.follows + ";";
        for (const OutputFeed& f : c.feeds)
            text += "feed " + f.screen + " " + std::to_string(f.region.x) + "," + std::to_string(f.region.y) + "," +
                    std::to_string(f.region.width) + "," + std::to_string(f.region.height) + ">" +
                    std::to_string(f.place.x) + "," + std::to_string(f.place.y) + "," +
                    std::to_string(f.place.width) + "," + std::to_string(f.place.height) + ";";
    }
    return text;
}

// ---- Windows ----

bool OutputHost::open_window(Output& o, const Display& display) {
    // The mode is asked for afresh, since the monitor may have gone since the last scan. On any
    // failure the output's window fields stay untouched and the caller sets the state.
    const std::optional<MonitorVideoMode> mode = system_->video_mode(display.monitor);
    if (!mode) return false;
    const std::string label = output_label(o.number);

    OutputWindowSpec spec;
    spec.title = "Cuevane - " + label;
    spec.mode = *mode;
    const char* env = std::getenv("VH_OUTPUT_WINDOW");
    spec.borderless = env && std::string(env) == "borderless";
    spec.monitor = spec.borderless ? nullptr : display.monitor;
    GLFWwindow* window = system_->create_window(spec);
    if (!window) {
        Log::get().error("Output", label + ": could not open a full-screen window on " + display.name + ".");
        return false;
    }
    // Without a monitor to fill, the window is moved to the display first and then shown, so that
    // it does not appear elsewhere.
    if (spec.borderless) {
        system_->move_window(window, display.x, display.y);
        system_->show_window(window);
        Log::get().info("Output", label + ": borderless window (VH_OUTPUT_WINDOW).");
    }

    if (set_icon_) set_icon_(window);
    system_->hide_cursor(window);
    system_->set_key_handler(window, this);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (system_->create_surface(context_.instance, window, &surface) != VK_SUCCESS || !surface) {
        Log::get().error("Output", label + ": could not create a Vulkan surface on " + display.name + ".");
        // The output does not own the window yet, so close_window would not find it; it has to be
        // destroyed here.
        system_->destroy_window(window);
        return false;
    }
    int width = 0, height = 0;
    system_->framebuffer_size(window, width, height);
    // Stored only once both exist. A window that is not null therefore always comes with a
    // surface, which close_window relies on.
    o.window = window;
    o.surface = surface;
    renderer_.attach_window(o.number, surface, width, height,
                            "Display " + std::to_string(display.number) + " " + display.name);
    Log::get().info("Output", label + " opened full screen on " + display_label(display) + ".");

    const FrameRate rate = engine_.status().frame_rate;
    if (display.refresh_hz > 0 && rate.den != 0) {
        const double clock_hz = static_cast<double>(rate.num) / static_cast<double>(rate.den);
        // Small differences are accepted: 60 Hz against a clock of 60000/1001, about 59.94, is
        // 0.06 apart and gives no warning, while 60 against 50 does. The window is opened either
        // way.
        if (std::fabs(static_cast<double>(display.refresh_hz) - clock_hz) > 1.0)
            Log::get().warn("Output", display.name + " refreshes at " + std::to_string(display.refresh_hz) +
                                          " Hz but the show clock is " + frame_rate_text(rate) +
                                          ": expect repeated or skipped frames on " + label + ".");
    }
    return true;
}

// Does nothing without a window, so callers need not check. The output's state is left to them.
void OutputHost::close_window(Output& o) {
    if (!o.window) return;
    // True means the renderer has let go within the waiting time. The surface is then destroyed
    // before its window, the order that Vulkan surfaces need.
    if (renderer_.release_output(o.number, release_wait_ms)) {
        system_->destroy_surface(context_.instance, o.surface);
        system_->destroy_window(o.window);
    } else {
        // The engine thread may still present on them: keep both alive, out of sight where the
        // system allows (a full-screen window stays on its display).
        system_->hide_window(o.window);
        kept_windows_.emplace_back(o.window, o.surface);
    }
    // Cleared in both cases: a window that had to be kept now belongs to kept_windows_, and the
    // output can open a new one.
    o.window = nullptr;
    o.surface = VK_NULL_HANDLE;
}

void OutputHost::close_all_windows() {
    for (Output& o : outputs_)
        if (o.window) close_window(o);
}

// To be called only when the engine thread can no longer present on these windows, for that is why
// they were kept.
void OutputHost::destroy_kept_windows() {
    for (const auto& [window, surface] : kept_windows_) {
        if (surface != VK_NULL_HANDLE) system_->destroy_surface(context_.instance, surface);
        system_->destroy_window(window);
    }
    kept_windows_.clear();
}

void OutputHost::key_event(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
    if (key != GLFW_KEY_ESCAPE || action != GLFW_PRESS) return;
    for (Output& o : outputs_) {
        if (o.window != window) continue;
        const double now = system_->now();
        if (now - o.last_esc <= 1.0) o.esc_twice = true;
        o.last_esc = now;
    }
}

// Calls the interface to the front only when an open output lies on its display; elsewhere nothing
// covers it and the focus is left as it is.
void OutputHost::focus_interface_window() {
    if (!interface_window_) return;
    for (const Output& o : outputs_) {
        if (o.state != 2 || !o.window) continue;
        const int index = find_display(o.display_key);
        if (index >= 0 && displays_[static_cast<size_t>(index)].is_interface) {
            system_->focus(interface_window_);
            system_->request_attention(interface_window_);
            return;
        }
    }
}

// Lists the open output windows that cover the interface, going by the latest scan. Minimised ones
// are left out.
std::vector<GLFWwindow*> OutputHost::windows_over_interface() {
    std::vector<GLFWwindow*> over;
    if (!interface_window_ || interface_display_ < 0 || static_cast<size_t>(interface_display_) >= displays_.size())
        return over;
    const Display& d = displays_[static_cast<size_t>(interface_display_)];
    int x = 0, y = 0, w = 0, h = 0;
    system_->window_rect(interface_window_, x, y, w, h);
    // The interface must lie wholly within its display. On one 1920 wide, a window at x = 400 that
    // is 1600 wide reaches 2000, so part of it lies outside and the list stays empty.
    if (d.width <= 0 || d.height <= 0 || x < d.x || y < d.y || x + w > d.x + d.width || y + h > d.y + d.height)
        return over;
    for (const Output& o : outputs_)
        if (o.state == 2 && !o.is_pixel && o.window && o.display_key == d.key && !system_->iconified(o.window))
            over.push_back(o.window);
    return over;
}

// Meant to be called again and again. The order matters: displays are rescanned first, then
// outputs are closed or marked lost against the new list, and only then are lost ones reopened.
void OutputHost::tick() {
    const double now = system_->now();
    if (now - last_scan_ >= 0.5) {
        scan_displays();
        last_scan_ = now;
    }

    for (Output& o : outputs_) {
        if (o.is_pixel) continue;
        if (o.window && (o.esc_twice || system_->close_requested(o.window))) {
            // Reset before the output is taken off, so the request does not close the next window
            // it opens.
            o.esc_twice = false;
            Log::get().info("Output", output_label(o.number) + ": Esc pressed twice on its display; taking it off.");
            take_off_display(o.number);
            continue;
        }
        if (o.state == 2 && find_display(o.display_key) < 0) {
            close_window(o);
            // This output was really open on the display, so when it returns it may reopen without
            // asking, even if the interface has moved there.
            o.saved_display_absent = false;
            mark_lost(o, now);
            Log::get().error("Output", output_label(o.number) + ": " + o.display_label + " disconnected at " +
                                           o.lost_clock +
                                           ". Rendering continues; it will reopen when the display returns.");
        }
    }

    // Limits reopening to one round a second, so a display that refuses a window does not cause an
    // attempt and an error at every tick.
    if (now - last_reopen_ < 1.0) return;
    last_reopen_ = now;
    for (Output& o : outputs_) {
        if (o.state != 3 || o.is_pixel) continue;
        const int index = find_display(o.display_key);
        if (index < 0) continue;
        const Display display = displays_[static_cast<size_t>(index)];
        // The display may have come back at another position and been found by name alone; the new
        // key makes later exact comparisons match.
        o.display_key = display.key;
        o.display_label = short_display_label(display);
        // Consent is asked for only when the display shows the interface and the output has never
        // been open there since the show was loaded. All other lost outputs reopen by themselves.
        if (!display.is_interface || !o.saved_display_absent) {
            // One output per display, as when placing: two lost outputs of one display (or one
            // placed there meanwhile) would otherwise both open on it, one hiding the other.
            const int32_t other = output_on_display(display.key);
            if (other >= 0 && other != o.number) {
                take_off_display(other);
                Log::get().warn("Output", output_label(other) + " moved off " + display.name + " to make room for " +
                                              output_label(o.number) + ".");
            }
            if (!open_window(o, display)) continue;  // still lost; tried again a second later
            Log::get().info("Output", output_label(o.number) + ": " + display.name +
                                          (o.saved_display_absent ? " connected; output opened."
                                                                  : " is back; output reopened."));
            // Set after the message, which still needs saved_display_absent to choose its wording.
            o.state = 2;
            o.saved_display_absent = false;
        } else {
            // A show named the interface's own display: it asks for Go live first.
            o.state = 1;
            o.waiting_key = display.key;
            o.display_key.clear();
            o.saved_display_absent = false;
        }
    }
}

}  // namespace vh
