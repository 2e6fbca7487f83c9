/*
 * Asks the X server to suspend its screen saver and logind to hold off sleep and idling, then
 * words both outcomes as one sentence. Both libraries are loaded at run time, so a missing one
 * ends in a reason text for the user. The two requests are independent: either can succeed while
 * the other fails.
 */
#include "app/platform/keep_awake.h"

#include <dlfcn.h>

namespace vh {

bool keep_screen_awake(void* x11_display, std::string& reason) {
    reason.clear();
    if (!x11_display) {
        reason = "the window is not on an X11 display";
        return false;
    }
    // Loaded at run time so that a machine without libXss still starts.
    void* lib = dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        reason = "the X screen-saver library (libXss) is not installed";
        return false;
    }
    using QueryFn = int (*)(void*, int*, int*);
    using SuspendFn = void (*)(void*, int);
    auto query = reinterpret_cast<QueryFn>(dlsym(lib, "XScreenSaverQueryExtension"));
    auto suspend = reinterpret_cast<SuspendFn>(dlsym(lib, "XScreenSaverSuspend"));
    int event_base = 0, error_base = 0;
    // The extension is queried only once both functions are found, and suspend is called only
    // after the server says it has it. The two base numbers are outputs the query needs; nothing
    // reads them later.
    if (!query || !suspend || !query(x11_display, &event_base, &error_base)) {
        reason = "the X server has no screen-saver extension";
        return false;
    }
    suspend(x11_display, 1);
    // The library stays loaded: the suspension lasts while this connection is open.
    return true;
}

}  // namespace vh

#include <fcntl.h>
#include <unistd.h>

namespace vh {
namespace {

// The parts of sd-bus used here, as libsystemd declares them.
struct BusError {
    // The fields must keep the order and types of the library's sd_bus_error, which it fills
    // through a pointer. All zero is the unset state the call expects on entry.
    const char* name = nullptr;
    const char* message = nullptr;
    int need_free = 0;
};
using OpenFn = int (*)(void**);
using CallFn = int (*)(void*, const char*, const char*, const char*, const char*, BusError*, void**, const char*, ...);
using ReadFn = int (*)(void*, const char*, ...);
using UnrefFn = void* (*)(void*);
using ErrorFreeFn = void (*)(BusError*);

}  // namespace

// logind keeps the inhibitor while a copy of this descriptor is open, so closing it lets the
// computer sleep again.
SleepInhibitor::~SleepInhibitor() {
    if (fd_ >= 0) ::close(fd_);
}

bool SleepInhibitor::acquire(std::string& reason) {
    reason.clear();
    // A repeated call keeps the inhibitor already held; taking another would overwrite fd_ and
    // leave the first one open with no way to close it.
    if (fd_ >= 0) return true;
    void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        reason = "libsystemd is not installed";
        return false;
    }
    auto open = reinterpret_cast<OpenFn>(dlsym(lib, "sd_bus_open_system"));
    auto call = reinterpret_cast<CallFn>(dlsym(lib, "sd_bus_call_method"));
    auto read = reinterpret_cast<ReadFn>(dlsym(lib, "sd_bus_message_read"));
    auto unref_message = reinterpret_cast<UnrefFn>(dlsym(lib, "sd_bus_message_unref"));
    auto unref_bus = reinterpret_cast<UnrefFn>(dlsym(lib, "sd_bus_flush_close_unref"));
    auto error_free = reinterpret_cast<ErrorFreeFn>(dlsym(lib, "sd_bus_error_free"));
    // Checked together before the bus is opened, so every later path can call its release
    // functions without testing them.
    if (!open || !call || !read || !unref_message || !unref_bus || !error_free) {
        reason = "libsystemd has no D-Bus calls";
        return false;
    }
    void* bus = nullptr;
    if (open(&bus) < 0 || !bus) {
        reason = "there is no system D-Bus";
        return false;
    }
    BusError error;
    void* reply = nullptr;
    // "ssss" announces the four strings after it: what to inhibit, who asks, why, and the mode.
    // The compiler cannot check them against the signature, so the two must change together.
    const int r = call(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                       "Inhibit", &error, &reply, "ssss", "sleep:idle", "Cuevane", "A show is open", "block");
    if (r < 0) {
        // The message is owned by the error, so it is copied into the reason before error_free
        // releases it.
        reason = std::string("logind did not grant it") + (error.message ? std::string(" (") + error.message + ")" : "");
        error_free(&error);
        unref_bus(bus);
        return false;
    }
    // Stays -1 when the reply cannot be read, which leaves fd_ at -1 and makes the call fail
    // below. The copy gets a number of 3 or more, clear of the standard streams.
    int fd = -1;
    // The descriptor belongs to the reply: keep a copy of our own.
    if (read(reply, "h", &fd) >= 0 && fd >= 0) fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // Releasing the reply closes its own descriptor, so this has to come after the copy.
    unref_message(reply);
    unref_bus(bus);
    if (fd_ < 0) reason = "logind's answer held no inhibitor";
    return fd_ >= 0;
}

// A reason is used only when its flag is false: with screen true and sleep false, the text quotes
// sleep_reason and ignores screen_reason.
std::string keep_awake_text(bool screen, const std::string& screen_reason, bool sleep, const std::string& sleep_reason) {
    const std::string displays = screen ? "the X screen saver is suspended"
                                        : "the displays may blank (the X screen saver could not be suspended: " +
                                              screen_reason + ")";
    const std::string computer = sleep ? "the computer is kept from sleeping and idling (logind inhibitor)"
                                       : "the computer may sleep or idle (no logind inhibitor: " + sleep_reason + ")";
    std::string text = "While Cuevane runs, " + displays + "; " + computer + ".";
    return text;
}

}  // namespace vh
