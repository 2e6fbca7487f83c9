#include "ui/key_queue.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>

#include <algorithm>

namespace vh {

bool is_modifier_key(int key) {
    switch (key) {
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT:
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL:
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT:
    case GLFW_KEY_LEFT_SUPER:
    case GLFW_KEY_RIGHT_SUPER: return true;
    default: return false;
    }
}

void KeyEventQueue::push(const KeyEvent& e) { events_.push_back(e); }

void KeyEventQueue::deliver(const std::function<void(const KeyEvent&)>& sink) {
    size_t n = 0;
    if (events_.size() > limit) {
        n = events_.size();
    } else {
        std::vector<int> changed;       // keys pressed or let go within this frame's share
        bool key_went_down = false;     // a key other than a modifier went down in it
        for (; n < events_.size(); ++n) {
            const KeyEvent& e = events_[n];
            // Repeats and text change no key.
            if (e.character != 0 || (e.action != GLFW_PRESS && e.action != GLFW_RELEASE)) continue;
            if (std::find(changed.begin(), changed.end(), e.key) != changed.end()) break;
            // The frame must see a key with the modifiers it went down with.
            if (key_went_down && is_modifier_key(e.key)) break;
            changed.push_back(e.key);
            if (e.action == GLFW_PRESS && !is_modifier_key(e.key)) key_went_down = true;
        }
    }
    // Taken out first: the sink may push more.
    std::vector<KeyEvent> now(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n));
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n));
    for (const KeyEvent& e : now) sink(e);
}

namespace {

KeyEventQueue g_window_keys;

void on_window_key(GLFWwindow*, int key, int scancode, int action, int mods) {
    g_window_keys.push({key, scancode, action, mods, 0});
}

void on_window_char(GLFWwindow*, unsigned int c) {
    if (c != 0) g_window_keys.push({0, 0, 0, 0, c});
}

}  // namespace

void install_key_queue(GLFWwindow* window) {
    glfwSetKeyCallback(window, on_window_key);
    glfwSetCharCallback(window, on_window_char);
}

bool key_events_waiting() { return g_window_keys.waiting() > 0; }

void deliver_key_events(GLFWwindow* window) {
    g_window_keys.deliver([window](const KeyEvent& e) {
        if (e.character != 0)
            ImGui_ImplGlfw_CharCallback(window, e.character);
        else
            ImGui_ImplGlfw_KeyCallback(window, e.key, e.scancode, e.action, e.mods);
    });
}

}  // namespace vh
