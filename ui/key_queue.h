// Key events and typed text from the windowing system, handed to the widget library a frame at
// a time. This version of the widget library reads key states once a frame, not events: a key
// pressed and let go between two frames would never be seen down, and a modifier pressed or let
// go in the same gap would be seen with the wrong key. So each frame takes the waiting events in
// order only as far as they still describe one real moment in which every key pressed since the
// last frame is down with the modifiers it went down with; the rest wait for the next frame.
// Typed text waits in the same line, so it keeps its place among the keys (a Backspace deletes
// what was typed before it, not after).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

struct GLFWwindow;

namespace vh {

// As GLFW reports it (action: 0 released, 1 pressed, 2 repeated); or, when `character` is not
// 0, a typed character and nothing else.
struct KeyEvent {
    int key = 0;
    int scancode = 0;
    int action = 0;
    int mods = 0;
    unsigned int character = 0;
};

// Shift, Ctrl, Alt and Super, left and right.
bool is_modifier_key(int key);

class KeyEventQueue {
public:
    void push(const KeyEvent& e);
    // Hands `sink` this frame's share of the waiting events, in order, and keeps the rest.
    // At least one event goes each call, so nothing waits for ever; past `limit` waiting
    // events (a stalled interface) everything goes at once.
    void deliver(const std::function<void(const KeyEvent&)>& sink);
    size_t waiting() const { return events_.size(); }

    static constexpr size_t limit = 256;

private:
    std::vector<KeyEvent> events_;
};

// The program's window: its key events go through one queue to the widget library's GLFW
// back end. Install after the back end; deliver once per frame, right before the back end's
// new frame.
void install_key_queue(GLFWwindow* window);
void deliver_key_events(GLFWwindow* window);
// Whether the program's window has key events or typed text not yet handed over.
bool key_events_waiting();

}  // namespace vh
