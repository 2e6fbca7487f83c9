// The program's window's mouse buttons as an X server reports them, through the window's own
// input handling into the main window. Runs under Xvfb (ui_window_input_xvfb); the server's
// events are sent by a second connection with the times they were made, and GLFW's clock is
// set by the test, so that it says when the program read them.
#include "app/platform/button_times.h"
#include "controller/show_controller.h"
#include "show/show.h"
#include "ui/cues/cue_list_panel.h"
#include "ui/key_queue.h"
#include "ui/main_window.h"

#include "ui_fixture.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>

namespace vh {
namespace {

// A second client of the test's X server, sending the window pointer moves and button events
// as a server makes them, each with its time in milliseconds.
struct Sender {
    Display* display = XOpenDisplay(nullptr);
    Window to = 0;

    ~Sender() {
        if (display) XCloseDisplay(display);
    }
    void send(XEvent& e, long mask) {
        e.xany.display = display;
        e.xany.window = to;
        XSendEvent(display, to, False, mask, &e);
    }
    void move(ImVec2 at, uint32_t ms) {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.root = DefaultRootWindow(display);
        e.xmotion.time = ms;
        e.xmotion.x = e.xmotion.x_root = static_cast<int>(at.x);
        e.xmotion.y = e.xmotion.y_root = static_cast<int>(at.y);
        e.xmotion.same_screen = True;
        send(e, PointerMotionMask);
    }
    void button(bool press, ImVec2 at, uint32_t ms) {
        XEvent e{};
        e.xbutton.type = press ? ButtonPress : ButtonRelease;
        e.xbutton.root = DefaultRootWindow(display);
        e.xbutton.time = ms;
        e.xbutton.x = e.xbutton.x_root = static_cast<int>(at.x);
        e.xbutton.y = e.xbutton.y_root = static_cast<int>(at.y);
        e.xbutton.state = press ? 0 : Button1Mask;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        send(e, press ? ButtonPressMask : ButtonReleaseMask);
    }
    // A click: pressed at `ms`, let go 30 ms later.
    void click(ImVec2 at, uint32_t ms) {
        button(true, at, ms);
        button(false, at, ms + 30);
        XSync(display, False);
    }
};

struct InputWindow {
    GLFWwindow* window = nullptr;
    InputWindow() {
        if (!glfwInit()) return;
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window = glfwCreateWindow(1600, 900, "input", nullptr, nullptr);
    }
    ~InputWindow() {
        if (window) glfwDestroyWindow(window);
        glfwTerminate();
    }
};

// Cue 3's name cell double-clicked: the two presses made `apart` ms from each other, the
// second read by the program either with the first, or `read_late` seconds after it (a frame
// that long between them, as on a busy computer). Whether they make a double click is told
// by when they were made: the cell's field opens and has the keyboard, or the cue is only
// selected.
TEST(WindowInputX11, ADoubleClickIsJudgedByWhenItsPressesWereMade) {
    struct Case {
        const char* name;
        uint32_t apart;    // ms between the presses as made
        double read_late;  // s between the program's reading of the first click and the second; 0: read together
        bool opens;
    };
    const Case cases[] = {
        {"80 ms apart, the second read 0.6 s after the first", 80, 0.6, true},
        {"80 ms apart, the second read 2 s after the first", 80, 2.0, true},
        {"80 ms apart, read together", 80, 0, true},
        {"600 ms apart, read together after a long frame", 600, 0, false},
        {"600 ms apart, read as made", 600, 0.6, false},
    };
    InputWindow w;
    ASSERT_NE(w.window, nullptr) << "no X display";
    install_key_queue(w.window);
    ASSERT_TRUE(watch_x11_button_times(glfwGetX11Display(), glfwGetX11Window(w.window)));
    Sender sender;
    ASSERT_NE(sender.display, nullptr);
    sender.to = glfwGetX11Window(w.window);

    double base = 100;  // each case far from the last on both clocks: the window's buttons stay as they were
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base += 100;
        test::UiFixture fx;
        test::MainWindowRig rig;
        std::unique_ptr<MainWindow> window = rig.make_window();
        ShowController& controller = rig.controller();
        for (int i = 0; i < 5; ++i) controller.add_cue();
        auto frame = [&] {
            deliver_key_events(w.window);
            fx.frame([&] { rig.draw(*window); });
        };
        for (int i = 0; i < 4; ++i) frame();
        ASSERT_GT(window->cue_list->row_places().size(), 2u);
        const CueListPanel::RowPlace& row = window->cue_list->row_places()[2];
        const ImVec2 at(row.card_left + 170, row.min.y + 20);
        ASSERT_FALSE(ImGui::GetIO().WantTextInput);

        // Everything sent is read before the frames that follow: the server has it, and the
        // program waits for it to come as the main loop's waits do.
        auto read = [&] {
            for (int i = 0; i < 200 && !key_events_waiting(); ++i) glfwWaitEventsTimeout(0.05);
            ASSERT_TRUE(key_events_waiting()) << "the server's events did not come";
            for (int i = 0; i < 40 && key_events_waiting(); ++i) frame();
            ASSERT_FALSE(key_events_waiting());
        };
        const auto made = static_cast<uint32_t>(base * 1000);
        glfwSetTime(base);
        sender.move(at, made - 100);
        sender.click(at, made);
        if (c.read_late > 0) {
            read();
            glfwSetTime(base + c.read_late);
        }
        sender.click(at, made + c.apart);
        read();
        for (int i = 0; i < 3; ++i) frame();

        EXPECT_EQ(ImGui::GetIO().WantTextInput, c.opens);
        const std::string cue3 = controller.history.show().main_list().cues.at(2).id;
        EXPECT_EQ(controller.focus_cue, cue3) << "the clicks reached cue 3";
    }
}

}  // namespace
}  // namespace vh
