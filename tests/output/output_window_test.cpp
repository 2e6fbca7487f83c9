// Display outputs drawn by the renderer into windows of their own under Xvfb (registered as
// output_renderer_window): the swapchain line, a screenshot of the display showing the
// pattern, the present mode from the environment, 600 frames with a resize, a feed, a screen
// picture and a release, and a swapchain whose image objects cannot be made.
#include "app/log.h"
#include "engine/engine_commands.h"
#include "output/gpu_context.h"
#include "output/output_renderer.h"

#include "../media/video_corpus.h"
#include "renderer_rig.h"
#include "screenshot.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace vh {
namespace {

// Draws with OutputRenderer into real swapchains without an Engine: the test thread takes the
// engine's part, and a step() calls service() and then render(). Tests change the show by
// assigning to the fixture's layer, screen and feed vectors, which frame_ points to, and read
// results from statuses_, the log, the picture counters and screenshots. The fixture owns the
// windows and surfaces; the renderer uses a surface from attach_window on, so it must be shut down
// before the surfaces are destroyed. Because a release is served by step(), release_output has to
// wait on another thread meanwhile.
class OutputWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY")) glfw_ = glfwInit() == GLFW_TRUE;
    }
    static void TearDownTestSuite() {
        if (glfw_) glfwTerminate();
        glfw_ = false;
    }

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (test output_renderer_window)";
        ASSERT_TRUE(glfw_);
        ASSERT_TRUE(GpuContext::check_loader());
        setenv("VH_VULKAN_VALIDATION", "1", 1);
        // Cleared so that a value from the caller's shell cannot change the fifo mode the first
        // test expects.
        unsetenv("VH_PRESENT_MODE");
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        interface_ = glfwCreateWindow(320, 240, "Interface", nullptr, nullptr);
        ASSERT_NE(interface_, nullptr);
        uint32_t n = 0;
        const char** names = glfwGetRequiredInstanceExtensions(&n);
        std::vector<const char*> extensions(names, names + n);
        mark_ = latest_log_sequence();
        ASSERT_TRUE(gpu_.init_for_window(interface_, extensions));
        renderer_ = std::make_unique<OutputRenderer>(gpu_);
        // Pointers, not copies: assigning a new list to one of these vectors keeps its address, so
        // the next step() sees the change without touching frame_.
        frame_.layers = &layers_;
        frame_.screens = &screens_;
        frame_.feeds = &feeds_;
    }

    void TearDown() override {
        // Vulkan wants a swapchain destroyed before its surface, and a surface before its
        // instance. So the renderer goes first, then the surfaces with their windows, then the GPU
        // context.
        if (renderer_) renderer_->shutdown();
        renderer_.reset();
        for (auto& [window, surface] : outputs_) {
            if (surface) vkDestroySurfaceKHR(gpu_.instance, surface, nullptr);
            glfwDestroyWindow(window);
        }
        gpu_.shutdown();
        if (interface_) glfwDestroyWindow(interface_);
        unsetenv("VH_PRESENT_MODE");
        const std::string validation = test::validation_lines(test::log_since(mark_));
        EXPECT_TRUE(validation.empty()) << "validation:\n" << validation;
    }

    // An output window at (x, y) on the display and its surface.
    std::pair<GLFWwindow*, VkSurfaceKHR> open_output(int x, int y, int width, int height) {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
        GLFWwindow* window = glfwCreateWindow(width, height, "Output", nullptr, nullptr);
        // Keeps the undecorated hint from reaching windows made later. It resets the client API as
        // well, which is why that hint is set again on each call.
        glfwDefaultWindowHints();
        EXPECT_NE(window, nullptr);
        glfwSetWindowPos(window, x, y);
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        EXPECT_EQ(glfwCreateWindowSurface(gpu_.instance, window, nullptr, &surface), VK_SUCCESS);
        // Stored even when making the surface failed, so that TearDown still destroys the window;
        // it skips a null surface.
        outputs_.push_back({window, surface});
        return {window, surface};
    }

    // Finds the entry or adds one with default values. The reference points into a vector, so
    // adding another number may leave it dangling; the tests call this again instead of keeping
    // it.
    OutputStatus& status(int32_t number) {
        for (OutputStatus& s : statuses_)
            if (s.number == number) return s;
        statuses_.push_back(OutputStatus{});
        statuses_.back().number = number;
        return statuses_.back();
    }

    // One engine frame, with the window system's events.
    void step() {
        glfwPollEvents();
        ++frame_.frame;
        // Time follows the frame count and not the clock: frame 90 is at 1.5 s however slowly the
        // machine runs.
        frame_.time = static_cast<double>(frame_.frame) / 60.0;
        // Attach and release requests are taken up here, ahead of drawing, so a frame is drawn
        // with the targets as they stand after them.
        renderer_->service();
        renderer_->render(frame_, statuses_);
        // Gives the renderer's worker thread, which builds the targets, a chance to run between
        // frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The condition is tested before the first step, so nothing is drawn if it already holds, and
    // once more after the time limit, so the last step still counts.
    bool step_until(const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            if (done()) return true;
            step();
        }
        return done();
    }

    static inline bool glfw_ = false;
    GLFWwindow* interface_ = nullptr;
    GpuContext gpu_;
    std::unique_ptr<OutputRenderer> renderer_;
    std::vector<std::pair<GLFWwindow*, VkSurfaceKHR>> outputs_;
    uint64_t mark_ = 0;
    FrameInfo frame_;
    std::vector<VideoLayer> layers_;
    std::vector<RenderScreen> screens_;
    std::vector<RenderFeed> feeds_;
    std::vector<OutputStatus> statuses_;
};

TEST_F(OutputWindow, DrawsPatternLayersAndFeedsResizesAndIsReleased) {
    auto [window, surface] = open_output(400, 100, 280, 160);
    int fw = 0, fh = 0;
    // Swapchain sizes are in pixels, which the framebuffer size gives; the window size is in
    // screen coordinates and may differ.
    glfwGetFramebufferSize(window, &fw, &fh);
    status(2).shows_show = false;
    status(2).pattern = 1;  // bars
    renderer_->attach_window(2, surface, fw, fh, "Display 1 Test");
    ASSERT_TRUE(step_until([&] { return status(2).showing && status(2).presented >= 10; }));
    auto entries = test::log_since(mark_);
    EXPECT_EQ(test::count_logged(entries, "Output", "Output 2 ready (made in "), 1);
    bool ready_line = false, swapchain_line = false;
    // The build time and the number of swapchain images vary between machines, so these lines are
    // matched by their fixed beginning and end.
    for (const LogEntry& e : entries) {
        ready_line = ready_line || test::is_number_between(e.message, "Output 2 ready (made in ", " ms, off the engine thread).");
        swapchain_line = swapchain_line || (e.message.rfind("Output 2: 280x160, ", 0) == 0 &&
                                            e.message.find(" images, present mode fifo.") != std::string::npos);
    }
    EXPECT_TRUE(ready_line);
    EXPECT_TRUE(swapchain_line);
    EXPECT_EQ(status(2).present_mode, "fifo");
    EXPECT_EQ(status(2).width, 280u);

    // A screenshot of the display: the output's window shows the bars.
    const auto folder = std::filesystem::path(VH_BINARY_DIR) / "test-output" / "outputs";
    std::filesystem::create_directories(folder);
    const auto shot = folder / "output-window-bars.png";
    ASSERT_TRUE(test::take_screenshot(shot));
    const test::RgbImage image(shot);
    ASSERT_FALSE(image.empty());
    int wx = 0, wy = 0;
    // The screenshot covers the whole display, so window coordinates need the window's position
    // added.
    glfwGetWindowPos(window, &wx, &wy);
    auto pixel = [&](int x, int y) { return image.pixel(x, y); };
    // Bar i of seven across the upper three quarters, the grey ramp below.
    const std::array<std::array<int, 3>, 7> bars = {{{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                                     {191, 0, 191}, {191, 0, 0}, {0, 0, 191}}};
    for (int i = 0; i < 7; ++i) {
        // Samples the middle of each bar. The bars are 280 / 7 = 40 pixels wide, so bar 0 is read
        // at x = 20 and bar 6 at x = 13 * 280 / 14 = 260. Row 50 lies well inside the upper three
        // quarters, which end at 120 of 160.
        const auto p = pixel(wx + (2 * i + 1) * 280 / 14, wy + 50);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[static_cast<size_t>(c)], bars[static_cast<size_t>(i)][static_cast<size_t>(c)], 2) << "bar " << i;
    }
    EXPECT_NEAR(pixel(wx + 275, wy + 150)[0], 255, 2);  // the ramp's last step is white

    // The show with a layer on a screen whose picture is fed to the output, and a layer
    // drawn directly.
    RenderScreen screen;
    screen.id = "Wall";
    screen.pixels_across = 64;
    screen.pixels_down = 48;
    screens_ = {screen};
    VideoLayer on_screen = test::layer_of("wall", test::flat_frame(32, 24, 0, 200, 0));
    on_screen.screens = {"Wall"};
    // Not drawn on outputs directly, so this layer can reach the window only through the feed of
    // its screen.
    on_screen.on_outputs = false;
    VideoLayer direct = test::layer_of("direct", test::flat_frame(16, 16, 200, 0, 0));
    direct.placement.scale = 0.25;
    layers_ = {on_screen, direct};
    RenderFeed feed;
    feed.output = 2;
    feed.screen = "Wall";
    feed.place_x = 20;
    feed.place_y = 20;
    // The 64x48 picture is enlarged to 100x75, a factor of 1.5625 both ways. A scaled feed needs
    // the screen's own picture, which is why its counter is expected to rise below.
    feed.place_width = 100;
    feed.place_height = 75;
    feeds_ = {feed};
    status(2).shows_show = true;

    // VH_PRESENT_MODE is read at the next build: a resize.
    setenv("VH_PRESENT_MODE", "Mailbox", 1);
    const uint64_t before = latest_log_sequence();
    for (int i = 0; i < 600; ++i) {
        // Resized in the middle of the run, so that frames are drawn before, during and after the
        // rebuild at the new size.
        if (i == 150) glfwSetWindowSize(window, 200, 120);
        step();
    }
    entries = test::log_since(before);
    // The names are matched with their exact case: "Mailbox" is refused with a warning and the
    // output stays on fifo.
    EXPECT_TRUE(test::logged(entries, 1, "Output",
                             "VH_PRESENT_MODE=Mailbox is not a present mode (fifo, mailbox, immediate, relaxed)."));
    EXPECT_EQ(status(2).present_mode, "fifo");
    EXPECT_EQ(status(2).width, 200u);
    EXPECT_EQ(status(2).height, 120u);
    EXPECT_TRUE(status(2).showing);
    // A loose bound for 600 steps, since a step may skip its frame and how many do depends on the
    // machine.
    EXPECT_GT(status(2).presented, 30u);
    EXPECT_NE(renderer_->screen_picture("Wall"), VK_NULL_HANDLE);
    EXPECT_GT(renderer_->screen_pictures().at("Wall")->presented, 30u);
    const std::string timing = renderer_->timing_text();
    // This is the text before anything was measured, so any difference shows that times were
    // recorded.
    EXPECT_NE(timing, "service 0.0, upload 0.0, gc 0.0, acquire 0.0, record 0.0, submit 0.0, present 0.0 ms");
    std::printf("[ figures  ] 600 frames: presented %lu, skipped %lu; %s\n",
                static_cast<unsigned long>(status(2).presented), static_cast<unsigned long>(status(2).skipped),
                timing.c_str());
    ASSERT_TRUE(test::take_screenshot(folder / "output-window-show.png"));

    // Released from the main thread while the engine thread draws on.
    auto released = std::async(std::launch::async, [&] { return renderer_->release_output(2, 5000); });
    // release_output waits for a service step, which only this thread makes; called from here it
    // would wait out its 5000 ms. Polling the future with a zero timeout lets the steps go on
    // meanwhile.
    ASSERT_TRUE(step_until([&] { return released.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(released.get());
    EXPECT_TRUE(renderer_->targets().empty());
    // The status is brought up to date by drawing, so one more step is needed before it says that
    // the output is gone.
    step();
    EXPECT_FALSE(status(2).showing);
}

TEST_F(OutputWindow, ASwapchainWhoseImageObjectsFailFailsItsOutputAlone) {
    auto [window, surface] = open_output(100, 400, 96, 64);
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(window, &fw, &fh);
    // A single fault, used up by the first build, so that the second attach below can succeed.
    renderer_->faults.image_objects = 1;
    // Called only to add the entry, so that the renderer has a status for output 3 to fill in.
    status(3);
    renderer_->attach_window(3, surface, fw, fh, "Display 1 Test");
    // Waits for the target and not for showing: a target whose swapchain failed is still
    // installed, but it never shows.
    ASSERT_TRUE(step_until([&] { return renderer_->targets().count(3) == 1; }));
    for (int i = 0; i < 5; ++i) step();
    EXPECT_TRUE(test::logged(test::log_since(mark_), 2, "Output", "Output 3: could not create its swapchain."));
    EXPECT_FALSE(status(3).showing);
    EXPECT_EQ(status(3).presented, 0u);

    // A new attach makes it again.
    renderer_->attach_window(3, surface, fw, fh, "Display 1 Test");
    // The surface is the same one, and Vulkan allows a surface only one live swapchain. Success
    // here therefore also shows that the failed attempt did not keep hold of it.
    ASSERT_TRUE(step_until([&] { return status(3).showing && status(3).presented > 2; }));
    auto released = std::async(std::launch::async, [&] { return renderer_->release_output(3, 5000); });
    ASSERT_TRUE(step_until([&] { return released.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(released.get());
}

// An output whose one feed shows a screen's whole picture at its own size draws the screen's
// layers itself: the picture is not drawn while nothing else looks at it, and the window shows
// the same pixels as through the picture (a layer of another screen drawn directly stays hidden
// under it). Another feed of the screen, a scaled feed or the stage view bring the picture back.
TEST_F(OutputWindow, AScreenShownWholeAndUnscaledIsDrawnOnceOnItsOutput) {
    auto [window, surface] = open_output(400, 100, 120, 80);
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(window, &fw, &fh);
    // The rest of the test needs the window to have exactly the screen's 120x80 pixels; at any
    // other size the feed would not be unscaled.
    ASSERT_EQ(fw, 120);
    status(4).shows_show = true;
    renderer_->attach_window(4, surface, fw, fh, "Display 1 Direct");
    RenderScreen screen;
    screen.id = "Main";
    screen.pixels_across = 120;
    screen.pixels_down = 80;
    screens_ = {screen};
    VideoLayer half = test::layer_of("half", test::flat_frame(8, 8, 0, 0, 250));
    half.screens = {"Main"};
    half.on_outputs = false;
    half.opacity = 0.5f;  // over the black base: (0, 0, 125)
    VideoLayer other = test::layer_of("other", test::flat_frame(8, 8, 250, 0, 0));
    // Belongs to a screen that is not fed here, but is still drawn on outputs directly. If the fed
    // screen failed to cover it, its red would show in the samples below.
    other.screens = {"Elsewhere"};
    layers_ = {half, other};
    // No place is set, which means the whole picture at its own size, the case in which the output
    // draws the screen's layers itself.
    RenderFeed feed;
    feed.output = 4;
    feed.screen = "Main";
    feeds_ = {feed};
    ASSERT_TRUE(step_until([&] {
        return status(4).showing && status(4).presented >= 5 && renderer_->screen_pictures().count("Main") == 1;
    }));
    // The picture may still be drawn while things start up, so its counter is read only after some
    // steps have let it settle.
    for (int i = 0; i < 10; ++i) step();
    const uint64_t drawn = renderer_->screen_pictures().at("Main")->presented;
    const uint64_t presented = status(4).presented;
    for (int i = 0; i < 20; ++i) step();
    EXPECT_EQ(renderer_->screen_pictures().at("Main")->presented, drawn) << "no second pass for the picture";
    // Shows that the picture's counter stood still because the picture was not needed, and not
    // because drawing had stopped.
    EXPECT_GT(status(4).presented, presented);
    {
        // Vulkan requires that a queue is used by one thread at a time, hence the lock. The wait
        // lets the submitted frames finish before the screenshot is taken.
        std::lock_guard<std::mutex> lock(gpu_.output_queue_mutex);
        vkQueueWaitIdle(gpu_.output_queue);
    }
    const auto folder = std::filesystem::path(VH_BINARY_DIR) / "test-output" / "outputs";
    std::filesystem::create_directories(folder);
    const auto shot = folder / "output-window-direct.png";
    ASSERT_TRUE(test::take_screenshot(shot));
    const test::RgbImage image(shot);
    ASSERT_FALSE(image.empty());
    int wx = 0, wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    // Near one corner, in the middle and near the opposite corner: the colour is flat, so equal
    // values show that the screen covers the whole window.
    for (auto [x, y] : {std::pair{5, 5}, std::pair{60, 40}, std::pair{115, 75}}) {
        const auto p = image.pixel(wx + x, wy + y);
        EXPECT_NEAR(p[0], 0, 2) << x << "," << y;
        EXPECT_NEAR(p[1], 0, 2) << x << "," << y;
        EXPECT_NEAR(p[2], 125, 3) << x << "," << y;
    }

    // Each of these needs the picture itself again.
    RenderFeed second = feed;
    // No window is attached as output 5; the feed alone has to count as another use of the
    // picture.
    second.output = 5;
    cmd::SetStageView stage_view;
    const std::vector<std::function<void()>> uses = {
        [&] { feeds_ = {feed, second}; },
        [&] {
            feeds_ = {feed};
            // Half of 120x80, so the feed is scaled and can no longer be drawn directly.
            feeds_[0].place_width = 60;
            feeds_[0].place_height = 40;
        },
        [&] {
            feeds_ = {feed};
            frame_.stage_view = &stage_view;
        },
    };
    for (size_t i = 0; i < uses.size(); ++i) {
        // Goes back to the single unscaled feed before each use, so that each one has to bring the
        // picture back by itself.
        feeds_ = {feed};
        frame_.stage_view = nullptr;
        uses[i]();
        // Read after the change and before any step, so the more than three draws waited for below
        // all come from this use.
        const uint64_t before = renderer_->screen_pictures().at("Main")->presented;
        ASSERT_TRUE(step_until([&] { return renderer_->screen_pictures().at("Main")->presented > before + 3; }))
            << "use " << i;
    }
    // The stage view is a local of this test, so frame_ must not go on pointing to it.
    frame_.stage_view = nullptr;
}

}  // namespace
}  // namespace vh
