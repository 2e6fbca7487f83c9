#include "app/platform/stacking.h"

#include <dlfcn.h>

namespace vh {
namespace {

// libX11's functions, from the library the windowing library already brought into the process
// (nothing here links against libX11 itself).
using QueryTreeFn = int (*)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*);
using XFreeFn = int (*)(void*);
using XErrorHandlerFn = int (*)(void*, void*);
using SetErrorHandlerFn = XErrorHandlerFn (*)(XErrorHandlerFn);

struct StackingX11 {
    QueryTreeFn query_tree = nullptr;
    XFreeFn free = nullptr;
    void* display = nullptr;
};

// A window that went meanwhile (a window manager's frame) answers with an error, for which
// Xlib's own handler would end the process: it is noted instead. Only the main thread calls Xlib.
bool stacking_x_error = false;
int note_stacking_x_error(void*, void*) {
    stacking_x_error = true;
    return 0;
}

struct StackingTree {
    unsigned long root = 0, parent = 0;
    unsigned long* children = nullptr;
    unsigned int count = 0;
};

bool query_stacking_tree(const StackingX11& x, unsigned long window, StackingTree& t) {
    return x.query_tree(x.display, window, &t.root, &t.parent, &t.children, &t.count) != 0 && !stacking_x_error;
}

// The child of the root that holds `window`: the window itself, or a window manager's frame.
unsigned long top_level_window(const StackingX11& x, unsigned long window) {
    for (int depth = 0; depth < 16 && window; ++depth) {
        StackingTree t;
        if (!query_stacking_tree(x, window, t)) return 0;
        if (t.children) x.free(t.children);
        if (t.parent == t.root) return window;
        window = t.parent;
    }
    return 0;
}

bool stacked_below(const StackingX11& x, unsigned long window, const std::vector<unsigned long>& over) {
    const unsigned long mine = top_level_window(x, window);
    if (!mine) return false;
    std::vector<unsigned long> others;
    for (unsigned long w : over)
        if (const unsigned long top = top_level_window(x, w); top && top != mine) others.push_back(top);
    if (others.empty()) return false;
    StackingTree of_window;
    if (!query_stacking_tree(x, window, of_window)) return false;
    if (of_window.children) x.free(of_window.children);
    StackingTree stack;  // the root's children, lowest first
    if (!query_stacking_tree(x, of_window.root, stack)) return false;
    bool below = false, seen_mine = false;
    for (unsigned int i = 0; i < stack.count; ++i) {
        if (stack.children[i] == mine)
            seen_mine = true;
        else if (seen_mine)
            for (unsigned long o : others) below = below || stack.children[i] == o;
    }
    if (stack.children) x.free(stack.children);
    return below;
}

}  // namespace

bool x11_window_below(void* x11_display, unsigned long window, const std::vector<unsigned long>& over) {
    if (!x11_display || !window || over.empty()) return false;
    static const auto query_tree = reinterpret_cast<QueryTreeFn>(dlsym(RTLD_DEFAULT, "XQueryTree"));
    static const auto xfree = reinterpret_cast<XFreeFn>(dlsym(RTLD_DEFAULT, "XFree"));
    static const auto set_handler = reinterpret_cast<SetErrorHandlerFn>(dlsym(RTLD_DEFAULT, "XSetErrorHandler"));
    if (!query_tree || !xfree || !set_handler) return false;
    stacking_x_error = false;
    const XErrorHandlerFn previous = set_handler(note_stacking_x_error);
    const bool below = stacked_below({query_tree, xfree, x11_display}, window, over);
    set_handler(previous);
    return below && !stacking_x_error;
}

}  // namespace vh
