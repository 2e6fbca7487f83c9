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
    if (!query || !suspend || !query(x11_display, &event_base, &error_base)) {
        reason = "the X server has no screen-saver extension";
        return false;
    }
    suspend(x11_display, 1);
    // The library stays loaded: the suspension lasts while this connection is open.
    return true;
}

}  // namespace vh
