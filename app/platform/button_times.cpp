#include "app/platform/button_times.h"

// Kept out of the library's shared compile units: Xlib's macros (None, Bool, Status…) would
// reach the files compiled with it.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdint>
#include <deque>

namespace vh {
namespace {

// Xlib's hook that turns an event off the wire into its XEvent, one per event type (the wire
// form is passed on untouched). Taken from the libX11 the windowing library brought into the
// process; nothing here links against it.
using WireToEventFn = int (*)(Display*, XEvent*, void*);
using SetWireToEventFn = WireToEventFn (*)(Display*, int, WireToEventFn);

struct Noted {
    unsigned int button = 0;
    bool press = false;
    uint32_t ms = 0;  // the server's time, in milliseconds; it wraps after 49 days
};

// Only the main thread reads the windowing library's display, so no lock.
struct Watch {
    Display* display = nullptr;
    Window window = 0;
    WireToEventFn press_before = nullptr, release_before = nullptr;
    std::deque<Noted> noted;
    bool started = false;
    uint32_t last_ms = 0;
    int64_t since_first_ms = 0;
    double first = 0;
};
Watch g_watch;

// Events the windowing library has not asked for yet stay noted; past this many, the oldest go.
constexpr std::size_t noted_limit = 64;

int note(Display* display, XEvent* event, void* wire, WireToEventFn convert) {
    if (!convert) return 0;
    const int kept = convert(display, event, wire);
    Watch& w = g_watch;
    if (!kept || display != w.display || event->xbutton.window != w.window) return kept;
    const unsigned int button = event->xbutton.button;
    if (button >= 4 && button <= 7) return kept;  // the wheel
    w.noted.push_back({button, event->type == ButtonPress, static_cast<uint32_t>(event->xbutton.time)});
    if (w.noted.size() > noted_limit) w.noted.pop_front();
    return kept;
}
int note_press(Display* display, XEvent* event, void* wire) { return note(display, event, wire, g_watch.press_before); }
int note_release(Display* display, XEvent* event, void* wire) {
    return note(display, event, wire, g_watch.release_before);
}

}  // namespace

bool watch_x11_button_times(void* x11_display, unsigned long window) {
    if (!x11_display || !window) return false;
    static const auto set_wire_to_event = reinterpret_cast<SetWireToEventFn>(dlsym(RTLD_DEFAULT, "XESetWireToEvent"));
    if (!set_wire_to_event) return false;
    auto* display = static_cast<Display*>(x11_display);
    Watch& w = g_watch;
    WireToEventFn press = set_wire_to_event(display, ButtonPress, note_press);
    WireToEventFn release = set_wire_to_event(display, ButtonRelease, note_release);
    // Watched already: what was there before the first watch stays what the events go through.
    if (press == note_press) press = w.press_before;
    if (release == note_release) release = w.release_before;
    w = Watch{};
    w.display = display;
    w.window = window;
    w.press_before = press;
    w.release_before = release;
    return true;
}

std::optional<double> take_x11_button_time(int x_button, bool press, double now) {
    Watch& w = g_watch;
    while (!w.noted.empty()) {
        const Noted n = w.noted.front();
        w.noted.pop_front();
        if (static_cast<int>(n.button) != x_button || n.press != press) continue;
        if (!w.started) {
            w.started = true;
            w.first = now;
        } else {
            w.since_first_ms += static_cast<int32_t>(n.ms - w.last_ms);
        }
        w.last_ms = n.ms;
        return w.first + static_cast<double>(w.since_first_ms) / 1000.0;
    }
    return std::nullopt;
}

}  // namespace vh
