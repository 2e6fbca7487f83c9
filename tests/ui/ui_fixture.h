// A headless interface for tests: a widget library context with the program's fonts and theme
// at a given UI scale, frames run by hand with the mouse, GLFW key codes and typed characters
// set per frame, and a clipboard of its own. MainWindowRig adds the services a main window is
// made with.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vh {
class MainWindow;
class ShowController;
class TavikService;
class TrackingService;
struct GpuSummary;
}

namespace vh::test {

// GLFW key codes, as the GLFW back end feeds them.
inline constexpr int key_tab = 258, key_enter = 257, key_escape = 256, key_backspace = 259, key_delete = 261,
                     key_left = 263, key_right = 262, key_up = 265, key_down = 264, key_home = 268, key_end = 269,
                     key_a = 65, key_c = 67, key_v = 86, key_x = 88, key_y = 89, key_z = 90, key_left_ctrl = 341,
                     key_left_shift = 340, key_f = 70, key_k = 75, key_m = 77, key_s = 83, key_u = 85;

class UiFixture {
public:
    explicit UiFixture(float scale = 1.0f, ImVec2 display = ImVec2(1600, 900));
    ~UiFixture();
    UiFixture(const UiFixture&) = delete;
    UiFixture& operator=(const UiFixture&) = delete;

    // One frame around `draw` (top level: the caller begins its own windows).
    void frame(const std::function<void()>& draw);
    // One frame with `draw` inside a plain window covering the top left (window_size when no
    // size is given).
    void frame_in_window(const std::function<void()>& draw, ImVec2 size = ImVec2(0, 0));
    ImVec2 window_size = ImVec2(600, 500);

    void move(ImVec2 at);
    // Press and release over two frames each, with `draw` run for every frame.
    void click(ImVec2 at, const std::function<void()>& draw, bool in_window = true);
    void press(int key, const std::function<void()>& draw, bool in_window = true);
    void type(const char* text, const std::function<void()>& draw, bool in_window = true);
    // Keys as an operator types them, each in frames of its own with a frame after it: '\b'
    // Backspace, '$' End, '\x1b' Esc, '\n' Return, any other byte that character.
    void keys(const char* keys, const std::function<void()>& draw, bool in_window = true);
    // A click of another button (1 right, 2 middle); a double click of the left button.
    void click_button(int button, ImVec2 at, const std::function<void()>& draw, bool in_window = true);
    void double_click(ImVec2 at, const std::function<void()>& draw, bool in_window = true);
    // Press at `from`, move to `to` over `steps` frames, release there.
    void drag(ImVec2 from, ImVec2 to, int steps, const std::function<void()>& draw, bool in_window = true);
    // One frame with the wheel turned (vertical and horizontal notches) over `at`.
    void wheel(ImVec2 at, float vertical, float horizontal, const std::function<void()>& draw, bool in_window = true);
    // Modifiers held for the frames that follow, until set again.
    void hold(bool ctrl, bool shift, bool alt = false);
    // Keys held down (GLFW codes) for the frames that follow, until released.
    void set_key(int key, bool down);
    // A "VH_MEDIA" payload of the paths from a drag source at `from` (a small window of its own,
    // to be outside the test window), carried to `to` and released there; `draw` runs inside the
    // test window.
    void drag_media(const std::string& paths, ImVec2 from, ImVec2 to, const std::function<void()>& draw);

    ImGuiIO& io() { return ImGui::GetIO(); }
    std::string clipboard;

private:
    ImGuiContext* context_ = nullptr;
};

// The services a main window is made with, none of them started.
struct MainWindowRig {
    MainWindowRig();
    ~MainWindowRig();
    std::unique_ptr<MainWindow> make_window();
    void draw(MainWindow& window);
    ShowController& controller();
    // The device service the window is made with (not started looking).
    TavikService& devices();
    TrackingService& tracking();

    struct Services;
    std::unique_ptr<Services> services;
    std::filesystem::path folder;
};

// The process log's messages added since `after`, one per line ("WARN  [UI] text").
std::string log_since(uint64_t after);
uint64_t log_mark();

}  // namespace vh::test
