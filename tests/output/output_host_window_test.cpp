// The output host on GLFW under Xvfb (registered as output_host_window): the real windows it
// makes, full screen on the monitor or borderless over it, each drawn by the engine's renderer
// on lavapipe with the validation layer on, and released before its surface goes.
#include "app/log.h"
#include "engine/engine.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"

#include "renderer_rig.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace vh {
namespace {

// Drives a real OutputHost, with a started engine and renderer behind it, against the X display.
// GLFW is initialised once for the suite; the interface window, GPU context, renderer, engine and
// host are made anew for a test. The test plays the main loop: it calls the host directly, or
// polls GLFW and ticks the host while the engine draws on its own thread. Results are read from
// the host's outputs, from what GLFW reports about the window, and from the log since mark_.
// TearDown also fails the test on a validation message.
class OutputHostWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY")) glfw_ = glfwInit() == GLFW_TRUE;
    }
    static void TearDownTestSuite() {
        if (glfw_) glfwTerminate();
        glfw_ = false;
    }

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (test output_host_window)";
        ASSERT_TRUE(glfw_);
        ASSERT_TRUE(GpuContext::check_loader());
        setenv("VH_VULKAN_VALIDATION", "1", 1);
        unsetenv("VH_OUTPUT_WINDOW");
        // GLFW hints stay set from one window to the next, so they are reset first. A window made
        // with a GL context cannot be given a Vulkan surface, hence GLFW_NO_API.
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        interface_ = glfwCreateWindow(320, 240, "Interface", nullptr, nullptr);
        ASSERT_NE(interface_, nullptr);
        uint32_t n = 0;
        const char** names = glfwGetRequiredInstanceExtensions(&n);
        std::vector<const char*> extensions(names, names + n);
        // Taken before the GPU context is made, so validation messages from its creation count in
        // TearDown too.
        mark_ = latest_log_sequence();
        ASSERT_TRUE(gpu_.init_for_window(interface_, extensions));
        renderer_ = std::make_unique<OutputRenderer>(gpu_);
        engine_ = std::make_unique<Engine>(*renderer_);
        engine_->start(FrameRate{60, 1});
        host_ = std::make_unique<OutputHost>(gpu_, *engine_, *renderer_, interface_);
        host_->set_icon_function([this](GLFWwindow*) { ++icons_; });
    }

    void TearDown() override {
        // The windows close while the engine still runs, because a release is carried out on the
        // engine's thread. Only then is the engine stopped and the renderer shut down. The null
        // checks matter when an ASSERT ended SetUp early.
        if (host_) host_->close_all_windows();
        if (engine_) engine_->stop();
        if (renderer_) renderer_->shutdown();
        host_.reset();
        engine_.reset();
        renderer_.reset();
        gpu_.shutdown();
        if (interface_) glfwDestroyWindow(interface_);
        unsetenv("VH_OUTPUT_WINDOW");
        // Read after gpu_.shutdown(), so that complaints about objects left alive at the end are
        // caught as well.
        const std::string validation = test::validation_lines(test::log_since(mark_));
        EXPECT_TRUE(validation.empty()) << "validation:\n" << validation;
    }

    // Polls the window system and ticks the host, as the main loop does, until done.
    bool loop_until(const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            glfwPollEvents();
            host_->tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Three presented frames show that drawing goes on after the first. A number missing from the
    // status counts as not showing.
    bool engine_shows(int32_t number) {
        for (const OutputStatus& s : engine_->status().outputs)
            if (s.number == number) return s.showing && s.presented >= 3;
        return false;
    }

    static inline bool glfw_ = false;
    GLFWwindow* interface_ = nullptr;
    GpuContext gpu_;
    std::unique_ptr<OutputRenderer> renderer_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<OutputHost> host_;
    uint64_t mark_ = 0;
    int icons_ = 0;
};

TEST_F(OutputHostWindow, FullScreenThenBorderlessOnTheInterfacesDisplay) {
    ASSERT_EQ(host_->displays().size(), 1u) << "Xvfb has one screen";
    const OutputHost::Display display = host_->displays()[0];
    EXPECT_TRUE(display.is_interface);
    EXPECT_GT(display.width, 0);
    const int32_t n = host_->add_output(0);
    host_->set_shows_show(n, false);

    // Full screen: the interface's display waits for Go live first.
    host_->place_on_display(n, display.key);
    // The states met in this test are 0 for off the display, 1 for waiting for the confirmation
    // and 2 for open on the display.
    ASSERT_EQ(host_->find_output(n)->state, 1);
    host_->confirm_go_live(n);
    const OutputHost::Output* o = host_->find_output(n);
    ASSERT_EQ(o->state, 2);
    GLFWwindow* window = o->window;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(glfwGetWindowMonitor(window), display.monitor);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    // GLFW hands a key callback the window alone, so this pointer is how the static on_key gets
    // back to its host.
    EXPECT_EQ(glfwGetWindowUserPointer(window), host_.get());
    EXPECT_EQ(icons_, 1);
    ASSERT_TRUE(loop_until([&] { return engine_shows(n); })) << "the renderer never drew the output";

    // The installed key callback finds the host through the window: Escape twice takes it off.
    GLFWkeyfun installed = glfwSetKeyCallback(window, nullptr);
    // GLFW has no getter for a callback; setting one returns the one before it. It is therefore
    // swapped for null, compared, and put back.
    EXPECT_EQ(installed, &OutputHost::on_key);
    glfwSetKeyCallback(window, installed);
    OutputHost::on_key(window, GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
    OutputHost::on_key(window, GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
    // GLFW forbids destroying a window inside its own callback, so the result is looked for after
    // a tick and not straight after the key presses.
    host_->tick();
    EXPECT_EQ(host_->find_output(n)->state, 0);
    EXPECT_EQ(host_->find_output(n)->window, nullptr);
    auto entries = test::log_since(mark_);
    EXPECT_TRUE(test::logged(entries, 0, "Output", "Output 1: Esc pressed twice on its display; taking it off."));
    EXPECT_TRUE(test::logged(entries, 0, "Output", "Output 1 taken off its display."));
    EXPECT_EQ(test::count_logged(entries, "Output", "Output 1: the engine did not release"), 0);

    // Borderless, with a stray hint left by someone else that must not reach the window.
    setenv("VH_OUTPUT_WINDOW", "borderless", 1);
    // Both values are also GLFW's defaults, so resetting the hints would not be enough: the host
    // has to turn them off itself for the checks below to hold.
    glfwWindowHint(GLFW_DECORATED, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    host_->place_on_display(n, display.key);
    host_->confirm_go_live(n);
    // The first window was destroyed, so the output and its new window handle are fetched again.
    o = host_->find_output(n);
    ASSERT_EQ(o->state, 2);
    window = o->window;
    ASSERT_NE(window, nullptr);
    // No monitor means an ordinary window; the size checks below show that it still covers the
    // whole display.
    EXPECT_EQ(glfwGetWindowMonitor(window), nullptr);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_DECORATED), GLFW_FALSE);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_RESIZABLE), GLFW_FALSE);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_FLOATING), GLFW_TRUE);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_VISIBLE), GLFW_TRUE);
    int w = 0, h = 0;
    glfwGetWindowSize(window, &w, &h);
    EXPECT_EQ(w, display.width);
    EXPECT_EQ(h, display.height);
    entries = test::log_since(mark_);
    EXPECT_TRUE(test::logged(entries, 0, "Output", "Output 1: borderless window (VH_OUTPUT_WINDOW)."));
    ASSERT_TRUE(loop_until([&] { return engine_shows(n); }));

    // Removing it releases it from the renderer before its surface and window go.
    host_->remove_output(n);
    EXPECT_TRUE(host_->outputs().empty());
    entries = test::log_since(mark_);
    EXPECT_EQ(test::count_logged(entries, "Output", "Output 1: the engine did not release"), 0);
    // Both placements write this line, the borderless one included, and mark_ reaches back to
    // before the first.
    EXPECT_EQ(test::count_logged(entries, "Output", "Output 1 opened full screen on Display 1 \u00b7 "), 2);
}

}  // namespace
}  // namespace vh
