// The output host through a scripted windowing system: displays that appear, vanish, move,
// share a name or report no video mode, windows and surfaces that cannot be made, and a clock
// the test sets. The engine runs for real (its output statuses must follow the host) on a
// renderer without a GPU device, which answers releases at once; the renderer's request hook
// shows what the host asked of it.
#include "app/log.h"
#include "engine/engine.h"
#include "output/display_system.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"
#include "show/show.h"
#include "show/show_file.h"

#include "renderer_rig.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace vh::output_host_test {

// A window made by the scripted system.
struct FakeWindow {
    // The spec is what the host passed to create_window. The position and most flags are written
    // by the FakeDisplays calls, while close_requested and iconified are set by a test to play the
    // window system's part.
    OutputWindowSpec spec;
    int x = 0, y = 0;
    // The flags record that a call happened and are not undone by its opposite: hiding a window
    // sets hidden and leaves shown as it was.
    bool shown = false, hidden = false, cursor_hidden = false, destroyed = false, close_requested = false;
    bool iconified = false;
    int icons_set = 0;
    // Not owned. set_key_handler stores the host here and press() sends keys to it.
    OutputHost* user = nullptr;
};

// Window handles are the addresses of FakeWindow entries cast to GLFWwindow*, so a test can turn a
// handle back into its record. Tests change the public fields directly, and the host learns of new
// displays at its next scan or tick.
class FakeDisplays final : public DisplaySystem {
public:
    // Seconds, as returned by now(). Time stands still unless a test moves it, so limits such as
    // the 0.5 s between scans can be met exactly without sleeping.
    double clock = 100.0;
    std::vector<MonitorInfo> monitors_now;
    int interface_x = 100, interface_y = 100, interface_w = 800, interface_h = 600;
    bool fail_windows = false;
    bool fail_surfaces = false;
    int framebuffer_w = 0, framebuffer_h = 0;  // 0: the window's mode
    // A deque, because adding at its end leaves existing elements where they are and their
    // addresses are the handles given out; a growing vector would move them. Destroyed windows
    // stay in the list so tests can still inspect them.
    std::deque<FakeWindow> windows;
    // Handles created and not yet destroyed. destroy_surface must find its handle here, which
    // exposes a second destroy of the same surface.
    std::set<uint64_t> live_surfaces;
    // Counts up, so a surface made later never shares a handle with an earlier one and cannot be
    // mistaken for it.
    uint64_t next_surface = 0x5000;
    int focus_calls = 0, attention_calls = 0;
    std::vector<std::string> events;  // destroy and hide calls, in order

    // The address of a char, good for comparing only. Handing it to window() would read that char
    // as a FakeWindow.
    GLFWwindow* interface_window() { return reinterpret_cast<GLFWwindow*>(&interface_marker); }
    // The slot must be 0 to 15. The handle depends on the slot alone, so a display removed and
    // added again under the same slot comes back with the same handle, even at another position.
    static GLFWmonitor* monitor_handle(int i) { return reinterpret_cast<GLFWmonitor*>(&monitor_ids[i]); }

    // A monitor in slot `id` (its handle); mode 0 x 0: the system reports no mode.
    void add(int id, const std::string& name, int x, int y, int w = 1920, int h = 1080, int hz = 60) {
        MonitorInfo m;
        m.monitor = monitor_handle(id);
        m.name = name;
        m.x = x;
        m.y = y;
        // With a zero size the mode stays unset, which is how the host gets to see a connected
        // display that it cannot open a window on.
        if (w > 0 && h > 0) m.mode = MonitorVideoMode{w, h, 8, 8, 8, hz};
        monitors_now.push_back(m);
    }
    void remove(int id) {
        std::erase_if(monitors_now, [&](const MonitorInfo& m) { return m.monitor == monitor_handle(id); });
    }
    // The handle must come from create_window, since the cast is unchecked.
    FakeWindow& window(GLFWwindow* w) { return *reinterpret_cast<FakeWindow*>(w); }
    void press(GLFWwindow* w, int key, int action) {
        FakeWindow& fw = window(w);
        // Goes to the host at once, like a GLFW key callback, with scancode and modifiers 0. A
        // window without a handler swallows the key.
        if (fw.user) fw.user->key_event(w, key, 0, action, 0);
    }
    int open_windows() const {
        int n = 0;
        // A window that was hidden but not destroyed still counts as open.
        for (const FakeWindow& w : windows) n += w.destroyed ? 0 : 1;
        return n;
    }

    double now() override { return clock; }
    std::vector<MonitorInfo> monitors() override { return monitors_now; }
    std::optional<MonitorVideoMode> video_mode(GLFWmonitor* monitor) override {
        for (const MonitorInfo& m : monitors_now)
            if (m.monitor == monitor) return m.mode;
        return std::nullopt;
    }
    void window_rect(GLFWwindow* w, int& x, int& y, int& width, int& height) override {
        // The fake has a rectangle for the interface alone, so a request for another window's is a
        // failure.
        EXPECT_EQ(w, interface_window());
        x = interface_x;
        y = interface_y;
        width = interface_w;
        height = interface_h;
    }
    GLFWwindow* create_window(const OutputWindowSpec& spec) override {
        // Fails before anything is recorded, so windows.size() counts the windows really made and
        // not the attempts.
        if (fail_windows) return nullptr;
        windows.emplace_back();
        windows.back().spec = spec;
        return reinterpret_cast<GLFWwindow*>(&windows.back());
    }
    void move_window(GLFWwindow* w, int x, int y) override {
        window(w).x = x;
        window(w).y = y;
    }
    void show_window(GLFWwindow* w) override { window(w).shown = true; }
    void hide_window(GLFWwindow* w) override {
        window(w).hidden = true;
        events.push_back("hide window");
    }
    void destroy_window(GLFWwindow* w) override {
        EXPECT_FALSE(window(w).destroyed);
        window(w).destroyed = true;
        events.push_back("destroy window");
    }
    void hide_cursor(GLFWwindow* w) override { window(w).cursor_hidden = true; }
    void set_key_handler(GLFWwindow* w, OutputHost* host) override { window(w).user = host; }
    void framebuffer_size(GLFWwindow* w, int& width, int& height) override {
        // Unless a test sets a size, the framebuffer matches the mode the window was created with,
        // width and height separately.
        width = framebuffer_w ? framebuffer_w : window(w).spec.mode.width;
        height = framebuffer_h ? framebuffer_h : window(w).spec.mode.height;
    }
    bool close_requested(GLFWwindow* w) override { return window(w).close_requested; }
    bool iconified(GLFWwindow* w) override { return window(w).iconified; }
    void focus(GLFWwindow* w) override {
        EXPECT_EQ(w, interface_window());
        ++focus_calls;
    }
    void request_attention(GLFWwindow* w) override {
        EXPECT_EQ(w, interface_window());
        ++attention_calls;
    }
    VkResult create_surface(VkInstance, GLFWwindow*, VkSurfaceKHR* surface) override {
        // A failed call takes no handle and leaves *surface unwritten, so the host has to go by
        // the result code.
        if (fail_surfaces) return VK_ERROR_INITIALIZATION_FAILED;
        const uint64_t id = next_surface++;
        live_surfaces.insert(id);
        *surface = reinterpret_cast<VkSurfaceKHR>(id);
        return VK_SUCCESS;
    }
    void destroy_surface(VkInstance, VkSurfaceKHR surface) override {
        const auto id = reinterpret_cast<uint64_t>(surface);
        // erase returns the number of handles removed: 1 for a live surface, 0 for one already
        // destroyed or never created.
        EXPECT_EQ(live_surfaces.erase(id), 1u) << "a surface destroyed twice or never made";
        events.push_back("destroy surface");
    }

private:
    char interface_marker = 0;
    // Static, so a test can name an expected monitor without an instance. Only the addresses
    // matter; the contents are not read.
    static inline char monitor_ids[16] = {};
};

// What the host asked of the renderer, as text ("window 1 1920x1080 Display 2 Projector").
struct SeenRequests {
    // Held while recording and while taking, so a request that arrives from another thread cannot
    // change the list in the middle of a read.
    std::mutex mutex;
    std::vector<std::string> list;
    // Surface handles of the window requests, as numbers. take() does not empty this list, so it
    // grows over the whole test.
    std::vector<uint64_t> window_surfaces;
    void add(const OutputRenderer::Request& r, int32_t deadline_ms) {
        std::lock_guard<std::mutex> lock(mutex);
        switch (r.kind) {
        case OutputRenderer::RequestKind::window:
            list.push_back("window " + std::to_string(r.number) + " " + std::to_string(r.width) + "x" +
                           std::to_string(r.height) + " " + r.name);
            window_surfaces.push_back(reinterpret_cast<uint64_t>(r.surface));
            break;
        case OutputRenderer::RequestKind::pixel:
            list.push_back("pixel " + std::to_string(r.number) + " " + std::to_string(r.width) + "x" +
                           std::to_string(r.height) + " " + r.name);
            break;
        case OutputRenderer::RequestKind::release:
            // The deadline is part of the text, so an expected "release 1 1000" also checks that
            // the host allows 1000 ms.
            list.push_back("release " + std::to_string(r.number) + " " + std::to_string(deadline_ms));
            break;
        default:
            list.push_back("other");
        }
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        // Returns the list and leaves it empty under one lock, so no request can slip in between
        // reading and clearing and be lost. Each call therefore sees just what came since the
        // previous one.
        return std::exchange(list, {});
    }
};

// Tests add displays to the fake first and then call make_host, because the host scans as it is
// built. After that they change the fake, tick or call the host, and compare its outputs, its log
// lines, the renderer's requests and the engine's statuses.
class OutputHostSeam : public ::testing::Test {
protected:
    void SetUp() override {
        // A value inherited from the shell, or left by a test that stopped early, would change the
        // kind of window the host opens.
        unsetenv("VH_OUTPUT_WINDOW");
        // Installed before the engine starts, so no request made during the test can miss it.
        renderer.request_observer = [this](const OutputRenderer::Request& r, int32_t deadline) {
            seen.add(r, deadline);
        };
        engine.start(FrameRate{60, 1});
        auto system = std::make_unique<FakeDisplays>();
        // The raw pointer is taken before ownership moves on. It stays usable while pending_system
        // or, later, the host holds the system, and dangles once the host is reset.
        fake = system.get();
        pending_system = std::move(system);
    }
    void TearDown() override {
        // The host goes while the engine still runs, so a release asked for on the way out can be
        // answered instead of being waited for until its deadline.
        host.reset();
        engine.stop();
        unsetenv("VH_OUTPUT_WINDOW");
    }

    // Makes the host over the displays the test has added so far; the first scan's line is
    // kept for lines() only when asked for.
    OutputHost& make_host(bool keep_scan_line = false) {
        // Taken before the host is built, because the constructor's first scan already logs. With
        // keep_scan_line that line is then the first that lines() returns.
        mark = latest_log_sequence();
        // This hands over pending_system, which is empty afterwards, so a test can make one host.
        host = std::make_unique<OutputHost>(gpu, engine, renderer, fake->interface_window(), std::move(pending_system));
        host->set_icon_function([this](GLFWwindow* w) { ++fake->window(w).icons_set; });
        if (!keep_scan_line) lines();
        return *host;
    }

    // The host's lines (categories Output and Display) since the last call, oldest first.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const LogEntry& e : test::log_since(mark)) {
            // Moved on before the filters, so skipped entries are not looked at again by the next
            // call.
            mark = e.sequence;
            if (e.category != "Output" && e.category != "Display") continue;
            // gpu has no device here, so this message says nothing about the behaviour tested and
            // would disturb the exact lists.
            if (e.message == "Outputs cannot be drawn: there is no GPU device.") continue;
            // The level becomes a prefix, "I ", "W " or "E ", so an expected line checks its
            // severity together with its text.
            const char* level = e.level == 0 ? "I " : e.level == 1 ? "W " : "E ";
            out.push_back(level + e.message);
        }
        return out;
    }

    // Moves the clock on and ticks, as the main loop would a little later.
    void tick_at(double seconds_later) {
        fake->clock += seconds_later;
        host->tick();
    }

    // A missing number records a failure and yields a default output, so the test goes on without
    // a null dereference. Tests call this again after a step instead of keeping the reference,
    // because an output can be removed.
    const OutputHost::Output& out(int32_t number) {
        const OutputHost::Output* o = host->find_output(number);
        EXPECT_NE(o, nullptr) << "no output " << number;
        static const OutputHost::Output none;
        return o ? *o : none;
    }

    // The engine's published statuses, once they hold exactly these numbers (or the last seen).
    std::vector<OutputStatus> engine_outputs(const std::vector<int32_t>& numbers) {
        // The engine takes up posted commands in its own time, so the statuses are polled. Order
        // counts in the comparison: outputs added as 5, 6, 2 are awaited as {2, 5, 6}. After 20 s
        // the last list seen is returned, and the caller's check then fails with real values
        // instead of hanging.
        std::vector<OutputStatus> last;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < give_up) {
            last = engine.status().outputs;
            std::vector<int32_t> have;
            for (const OutputStatus& s : last) have.push_back(s.number);
            if (have == numbers) return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return last;
    }

    void set_engine_rate(FrameRate rate) {
        // Posting returns before the rate is in force, and the refresh warning compares with the
        // rate the engine has, so the helper waits until the status shows it.
        engine.post(cmd::SetFrameRate{rate});
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < give_up && !(engine.status().frame_rate == rate))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // ASSERT in a helper leaves the helper and not the test, so the caller carries on after a
        // failure here.
        ASSERT_TRUE(engine.status().frame_rate == rate);
    }

    // Checks the invariants that hold after every operation.
    void expect_invariants() {
        // Starting from 0 makes the first comparison demand a positive number. The later ones
        // demand a strict rise, which covers both sorting and repeats.
        int32_t previous = 0;
        for (const OutputHost::Output& o : host->outputs()) {
            EXPECT_GT(o.number, previous) << "outputs unsorted or numbers repeated";
            previous = o.number;
            EXPECT_LT(o.number, host->next_number());
            // The states used in these tests are 0 off, 1 waiting for Go live, 2 open and 3 lost.
            // A pixel output has no display to lose or wait for, so it stays at 2.
            if (o.is_pixel) {
                EXPECT_EQ(o.state, 2) << output_label(o.number);
                EXPECT_EQ(o.window, nullptr);
            }
            // Comparing the two truth values checks both directions: an open display output must
            // have a window, and an output in another state, or a pixel output, must not have one.
            EXPECT_EQ(o.window != nullptr, !o.is_pixel && o.state == 2) << output_label(o.number);
            EXPECT_EQ(o.surface != VK_NULL_HANDLE, o.window != nullptr);
            // A waiting key left behind would go on naming a display the output no longer waits
            // for.
            if (o.state != 1) {
                EXPECT_TRUE(o.waiting_key.empty()) << output_label(o.number);
            }
            // The ranges are checked for display outputs too, because they carry the same fields
            // with default values, such as a pixel width of 32.
            EXPECT_GE(o.pixel_width, 1);
            EXPECT_LE(o.pixel_width, 512);
            EXPECT_GE(o.pixel_height, 1);
            EXPECT_LE(o.pixel_height, 512);
            EXPECT_GE(o.universe, 1);
            EXPECT_LE(o.universe, 63999);
            EXPECT_GE(o.address, 1);
            EXPECT_LE(o.address, 510);
            EXPECT_GE(o.grid_divisions, 2);
            EXPECT_LE(o.grid_divisions, 64);
            for (const OutputFeed& f : o.feeds)
                for (int32_t v : {f.region.x, f.region.y, f.region.width, f.region.height, f.place.x, f.place.y,
                                  f.place.width, f.place.height})
                    EXPECT_GE(v, 0);
        }
    }

    GpuContext gpu;  // no device: the renderer answers releases at once and draws nothing
    // The declaration order matters. The renderer refers to gpu and the engine to the renderer, so
    // they are built in this order, and members are destroyed in reverse, with the host before all
    // three.
    OutputRenderer renderer{gpu};
    Engine engine{renderer};
    SeenRequests seen;
    FakeDisplays* fake = nullptr;
    // Holds the fake between SetUp and make_host, so that a test can add displays before the first
    // scan.
    std::unique_ptr<DisplaySystem> pending_system;
    std::unique_ptr<OutputHost> host;
    // Sequence of the last log entry already looked at; lines() reads from there on.
    uint64_t mark = 0;
};

using Lines = std::vector<std::string>;

TEST_F(OutputHostSeam, NumbersAreHandedOutInOrderAndRemoveAllStartsAgain) {
    make_host();
    EXPECT_EQ(host->add_output(5), 5);
    EXPECT_EQ(host->next_number(), 6);
    EXPECT_EQ(host->add_output(0), 6);
    EXPECT_EQ(host->add_output(5), 5);  // already there: nothing added
    // A number below the highest one fills its place and leaves the counter alone: after 5, 6 and
    // 2 the next free number is still 7, which the check further down relies on.
    EXPECT_EQ(host->add_output(2), 2);
    ASSERT_EQ(host->outputs().size(), 3u);
    EXPECT_EQ(engine_outputs({2, 5, 6}).size(), 3u);
    // A pixel output asking for a display output's number gets it back and changes nothing.
    EXPECT_EQ(host->add_pixel_output(8, 8, "Wall", 5), 5);
    EXPECT_FALSE(out(5).is_pixel);
    EXPECT_EQ(lines(), (Lines{"I Output 5 added.", "I Output 6 added.", "I Output 2 added."}));
    expect_invariants();

    host->remove_output(6);
    host->remove_output(5);
    // Output 2 is the only one left here, yet the next number is 7 and not 3, so the number of a
    // removed output is not handed out again until remove_all resets the counter.
    EXPECT_EQ(host->next_number(), 7) << "removing one by one keeps the numbering";
    EXPECT_EQ(host->add_output(0), 7);
    host->remove_all();
    EXPECT_TRUE(host->outputs().empty());
    EXPECT_EQ(host->next_number(), 1);
    // remove_all takes the outputs in ascending order, hence 2 before 7.
    EXPECT_EQ(lines(), (Lines{"I Output 6 removed.", "I Output 5 removed.", "I Output 7 added.",
                              "I Output 2 removed.", "I Output 7 removed."}));
    EXPECT_TRUE(engine_outputs({}).empty());
    host->remove_all();  // nothing there: still 1
    EXPECT_EQ(host->add_output(0), 1);
}

TEST_F(OutputHostSeam, PixelOutputsAreClampedAndAskTheRendererForTheirTarget) {
    make_host();
    seen.take();
    // Each side is clamped to 1 to 512, so 0x1000 becomes 1x512. With an empty name the renderer
    // gets "Output 1" instead, and the log line leaves out the quoted name.
    EXPECT_EQ(host->add_pixel_output(0, 1000, "", 0), 1);
    EXPECT_EQ(host->add_pixel_output(16, 8, "Wall", 0), 2);
    EXPECT_EQ(out(1).pixel_width, 1);
    EXPECT_EQ(out(1).pixel_height, 512);
    EXPECT_EQ(out(1).state, 2);
    EXPECT_EQ(seen.take(), (Lines{"pixel 1 1x512 Output 1", "pixel 2 16x8 Wall"}));
    EXPECT_EQ(lines(), (Lines{"I Output 1 added.", "I Output 1 is a pixel output of 1x512 pixels.",
                              "I Output 2 added.", "I Output 2 is a pixel output of 16x8 pixels (\"Wall\")."}));

    // Resizing: the same size is nothing; a new one is asked for under the name.
    host->resize_pixel_output(2, 16, 8);
    // 600 is cut to 512 and -3 raised to 1. The request and the log line both carry the clamped
    // size.
    host->resize_pixel_output(2, 600, -3);
    EXPECT_EQ(seen.take(), (Lines{"pixel 2 512x1 Wall"}));
    EXPECT_EQ(lines(), (Lines{"I Output 2: pixel output now 512x1 pixels."}));

    // A pixel output is never placed or taken off; removing it releases it first.
    fake->add(0, "Desk", 0, 0);
    host->scan_displays();
    // Desk holds the interface, where a display output would start to wait with state 1. State 2
    // afterwards shows that the call was ignored.
    host->place_on_display(2, host->displays()[0].key);
    host->take_off_display(2);
    EXPECT_EQ(out(2).state, 2);
    EXPECT_EQ(fake->windows.size(), 0u);
    host->remove_output(2);
    EXPECT_EQ(seen.take(), (Lines{"release 2 1000"}));
    expect_invariants();
    EXPECT_EQ(engine_outputs({1}).size(), 1u);
}

TEST_F(OutputHostSeam, SettingsAreClampedStoredAndReachTheEngine) {
    make_host();
    const int32_t d = host->add_output(0);
    const int32_t p = host->add_pixel_output(4, 4, "P", 0);
    struct GridCase {
        int32_t asked, stored;
    };
    // Clamped to 2 to 64. The case already in range comes last, so 12 is what the engine is
    // expected to report further down.
    for (GridCase c : {GridCase{1, 2}, GridCase{100, 64}, GridCase{-7, 2}, GridCase{12, 12}}) {
        host->set_grid_divisions(d, c.asked);
        EXPECT_EQ(out(d).grid_divisions, c.stored) << c.asked;
    }
    host->set_pattern(d, 9);  // no range test
    // Colours are stored as given, even outside 0 to 1.
    host->set_solid_colour(d, 2.0f, -1.0f, 0.25f);
    host->set_shows_show(d, false);
    EXPECT_EQ(out(d).pattern, 9);
    EXPECT_EQ(out(d).solid[0], 2.0f);
    engine_outputs({d, p});
    // The engine applies commands in order; wait for the last one to land.
    std::vector<OutputStatus> now;
    // shows_show was the last setting sent, so once it reads false the grid, pattern and colour
    // sent before it have arrived too. Waits about 10 s at most. now[0] is the display output,
    // because statuses come in number order and it was added first.
    for (int i = 0; i < 2000; ++i) {
        now = engine.status().outputs;
        if (!now.empty() && !now[0].shows_show) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].grid_divisions, 12);
    EXPECT_EQ(now[0].pattern, 9);
    EXPECT_EQ(now[0].solid[2], 0.25f);
    EXPECT_FALSE(now[0].shows_show);

    // Pixel settings: clamped on pixel outputs, ignored on display outputs.
    host->set_pixel_send(p, true, 70000, 0);
    EXPECT_TRUE(out(p).send);
    // The universe is kept within 1 to 63999 and the address within 1 to 510. Each call here goes
    // over one limit and under the other, and the next call swaps them.
    EXPECT_EQ(out(p).universe, 63999);
    EXPECT_EQ(out(p).address, 1);
    host->set_pixel_send(p, true, 0, 600);
    EXPECT_EQ(out(p).universe, 1);
    EXPECT_EQ(out(p).address, 510);
    host->set_pixel_send(d, true, 5, 5);
    host->set_pixel_follows(d, "tavik:7");
    host->set_pixel_name(d, "x");
    host->resize_pixel_output(d, 8, 8);
    EXPECT_FALSE(out(d).send);
    EXPECT_TRUE(out(d).follows.empty());
    EXPECT_TRUE(out(d).pixel_name.empty());
    // Still the default width, so the resize to 8x8 did not touch a display output.
    EXPECT_EQ(out(d).pixel_width, 32);
    host->set_pixel_follows(p, "tavik:7");
    EXPECT_EQ(out(p).follows, "tavik:7");

    // Feeds: negative values raised to 0; indexes out of range ignored; removal by screen.
    host->set_feeds(d, {OutputFeed{"S1", {-5, -5, 100, 100}, {0, 0, 0, 0}}, OutputFeed{"S2", {}, {}}});
    // Only the negative members change. The rectangle is not shortened to make up for the move:
    // -5, -5, 100, 100 becomes 0, 0, 100, 100.
    EXPECT_EQ(out(d).feeds[0].region, (FeedRect{0, 0, 100, 100}));
    host->set_feed(d, 1, OutputFeed{"S1", {1, 2, 3, 4}, {-1, 5, -6, 7}});
    EXPECT_EQ(out(d).feeds[1].place, (FeedRect{0, 5, 0, 7}));
    host->set_feed(d, 2, OutputFeed{"S9", {}, {}});
    host->set_feed(d, -1, OutputFeed{"S9", {}, {}});
    host->remove_feed(d, 5);
    host->set_feeds(p, {OutputFeed{"S1", {}, {}}, OutputFeed{"S3", {}, {}}});
    host->set_feeds(99, {OutputFeed{"S1", {}, {}}});  // no such output: dropped
    // Three feeds showed S1: both of the display output's, since its second was replaced with an
    // S1 feed above, and the first of the pixel output's. The count runs over all outputs.
    EXPECT_EQ(host->remove_screen_feeds("S1"), 3u);
    ASSERT_EQ(out(p).feeds.size(), 1u);
    EXPECT_EQ(out(p).feeds[0].screen, "S3");
    EXPECT_TRUE(out(d).feeds.empty());
    host->set_feeds(d, {OutputFeed{"A", {}, {}}, OutputFeed{"B", {}, {}}, OutputFeed{"C", {}, {}}});
    host->remove_feed(d, 1);
    ASSERT_EQ(out(d).feeds.size(), 2u);
    EXPECT_EQ(out(d).feeds[1].screen, "C");
    expect_invariants();
}

TEST_F(OutputHostSeam, TheScanNamesTheDisplaysAndFindsTheInterface) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Projector", 1920, 0, 1280, 720, 50);
    fake->add(2, "", -800, 0, 0, 0);  // no name, no video mode
    // The interface's centre decides: 100 + 800 / 2 = 500 across and 100 + 600 / 2 = 400 down,
    // which lies on Desk.
    fake->interface_x = 100;
    make_host(true);
    EXPECT_EQ(lines(), (Lines{"I 3 displays found: Desk (interface), Projector, Display."}));
    ASSERT_EQ(host->displays().size(), 3u);
    const OutputHost::Display& none = host->displays()[2];
    // A key is the name, "@" and the position. An empty name is replaced by "Display", so the key
    // keeps a name part.
    EXPECT_EQ(none.key, "Display@-800,0");
    EXPECT_EQ(none.number, 3);
    EXPECT_EQ(none.width + none.height + none.refresh_hz, 0);
    EXPECT_EQ(display_label(host->displays()[1]), "Display 2 \u00b7 Projector \u00b7 1280\u00d7720 @ 50 Hz");
    EXPECT_EQ(display_mode_text(none), "0\u00d70");

    // The interface moves onto the projector: found, but the same keys log nothing.
    fake->interface_x = 2500;
    host->scan_displays();
    EXPECT_EQ(host->interface_display(), 1);
    EXPECT_TRUE(host->displays()[1].is_interface);
    EXPECT_FALSE(host->displays()[0].is_interface);
    // Its centre on the display without a mode (which holds nothing): the first display.
    fake->interface_x = -700;
    host->scan_displays();
    EXPECT_EQ(host->interface_display(), 0);
    EXPECT_EQ(lines(), Lines{});

    fake->remove(1);
    tick_at(1.0);
    EXPECT_EQ(lines(), (Lines{"I 2 displays found: Desk (interface), Display."}));
    fake->monitors_now.clear();
    host->scan_displays();
    EXPECT_EQ(host->interface_display(), -1);
    // With no displays the scan still logs, because the set of keys changed. The interface's index
    // is then -1 and not a stale 0.
    EXPECT_EQ(lines(), (Lines{"I 0 displays found: ."}));
    fake->add(0, "Desk", 0, 0);
    host->scan_displays();
    EXPECT_EQ(lines(), (Lines{"I 1 display found: Desk (interface)."}));
}

TEST_F(OutputHostSeam, FindingADisplayByKeyThenByAUniqueName) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Proj", 1920, 0);
    fake->add(2, "Proj", 3840, 0);
    fake->add(3, "Side", 5760, 0);
    make_host();
    struct Case {
        const char* key;
        int index;
    };
    // An exact key wins. Otherwise the part before "@" must belong to exactly one display:
    // "Desk@999,5" finds the one Desk, while "Proj@5000,0" fits two and gives -1. A bare name
    // follows the same rule, and an empty name finds nothing.
    for (Case c : {Case{"Desk@0,0", 0}, Case{"Desk@999,5", 0}, Case{"Proj@3840,0", 2}, Case{"Proj@1920,0", 1},
                   Case{"Proj@5000,0", -1}, Case{"Side", 3}, Case{"Proj", -1}, Case{"Gone@0,0", -1}, Case{"", -1},
                   Case{"@1,1", -1}}) {
        EXPECT_EQ(host->find_display(c.key), c.index) << c.key;
    }
}

TEST_F(OutputHostSeam, TheInterfaceDisplayWaitsForGoLive) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Projector", 1920, 0, 1920, 1080, 60);
    make_host();
    const int32_t n = host->add_output(0);
    lines();
    seen.take();

    // Open on the projector first.
    host->place_on_display(n, "Projector@1920,0");
    EXPECT_EQ(out(n).state, 2);
    ASSERT_EQ(fake->windows.size(), 1u);
    // The reference outlives later windows, because the deque does not move its elements.
    const FakeWindow& w = fake->windows[0];
    EXPECT_EQ(w.spec.title, "Cuevane - Output 1");
    EXPECT_FALSE(w.spec.borderless);
    EXPECT_EQ(w.spec.monitor, FakeDisplays::monitor_handle(1));
    EXPECT_EQ(w.spec.mode.width, 1920);
    EXPECT_EQ(w.spec.mode.refresh_hz, 60);
    EXPECT_TRUE(w.cursor_hidden);
    EXPECT_EQ(w.icons_set, 1);
    EXPECT_EQ(w.user, host.get());
    EXPECT_EQ(out(n).display_label, "Display 2 \u00b7 Projector");
    EXPECT_EQ(seen.take(), (Lines{"window 1 1920x1080 Display 2 Projector"}));
    ASSERT_EQ(seen.window_surfaces.size(), 1u);
    // The surface sent to the renderer is the one the output records, so a later release and
    // destroy concern the same handle.
    EXPECT_EQ(seen.window_surfaces[0], reinterpret_cast<uint64_t>(out(n).surface));
    EXPECT_EQ(lines(), (Lines{"I Output 1 opened full screen on Display 2 \u00b7 Projector \u00b7 1920\u00d71080 @ 60 Hz."}));
    // Placing it where it is already open does nothing.
    host->place_on_display(n, "Projector@1920,0");
    EXPECT_EQ(fake->windows.size(), 1u);

    // Onto the interface's display: its window closes (released first) and it waits.
    host->place_on_display(n, "Desk@0,0");
    // The choice moves from display_key to waiting_key, so the output no longer claims an open
    // display while it waits for the operator.
    EXPECT_EQ(out(n).state, 1);
    EXPECT_EQ(out(n).waiting_key, "Desk@0,0");
    EXPECT_TRUE(out(n).display_key.empty());
    EXPECT_EQ(out(n).window, nullptr);
    EXPECT_EQ(seen.take(), (Lines{"release 1 1000"}));
    // The surface goes before its window, as Vulkan requires, and both go after the renderer has
    // been asked to release them.
    EXPECT_EQ(fake->events, (Lines{"destroy surface", "destroy window"}));
    EXPECT_EQ(lines(), (Lines{"W Output 1: Desk shows the interface. Going live covers it; waiting for Go live anyway."}));
    // A waiting output counts as the one on its display, although it has no window there.
    EXPECT_EQ(host->output_on_display("Desk@0,0"), n);
    // The saved form keeps the interface's display, so the show asks again when opened.
    EXPECT_EQ(host->configs()[0].display_key, "Desk@0,0");
    EXPECT_EQ(host->configs()[0].display_name, "Desk");

    // No output covers the interface yet: focusing does nothing.
    host->focus_interface_window();
    EXPECT_EQ(fake->focus_calls, 0);

    host->confirm_go_live(n);
    EXPECT_EQ(out(n).state, 2);
    EXPECT_EQ(out(n).display_key, "Desk@0,0");
    EXPECT_TRUE(out(n).waiting_key.empty());
    EXPECT_EQ(lines(), (Lines{"I Output 1: going live on the interface's display (operator confirmed).",
                              "I Output 1 opened full screen on Display 1 \u00b7 Desk \u00b7 1920\u00d71080 @ 60 Hz."}));
    // Now that an output covers the interface, the call both raises the window and requests
    // attention, once each.
    host->focus_interface_window();
    EXPECT_EQ(fake->focus_calls, 1);
    EXPECT_EQ(fake->attention_calls, 1);

    // Cancelling applies only to a waiting output.
    host->cancel_waiting(n);
    EXPECT_EQ(out(n).state, 2);
    const int32_t m = host->add_output(0);
    // Output n stays live on Desk while m merely waits for it. An output is not pushed off until
    // another one really opens there.
    host->place_on_display(m, "Desk@0,0");
    EXPECT_EQ(out(m).state, 1);
    host->cancel_waiting(m);
    EXPECT_EQ(out(m).state, 0);
    EXPECT_TRUE(out(m).waiting_key.empty());
    host->confirm_go_live(m);  // not waiting any more
    EXPECT_EQ(out(m).state, 0);
    expect_invariants();
}

TEST_F(OutputHostSeam, OnlyALiveOutputOnTheDisplayHoldingTheWholeInterfaceIsOverIt) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Projector", 1920, 0);
    make_host();
    EXPECT_TRUE(host->windows_over_interface().empty());
    const int32_t n = host->add_output(0);
    host->place_on_display(n, "Projector@1920,0");
    EXPECT_TRUE(host->windows_over_interface().empty()) << "live on another display";
    host->place_on_display(n, "Desk@0,0");
    EXPECT_TRUE(host->windows_over_interface().empty()) << "waiting for Go live";
    host->confirm_go_live(n);
    ASSERT_EQ(out(n).state, 2);
    // The interface spans 100 to 900 across and 100 to 700 down, wholly inside Desk, so the live
    // window there covers it.
    EXPECT_EQ(host->windows_over_interface(), std::vector<GLFWwindow*>{out(n).window});
    const int32_t strip = host->add_pixel_output(8, 8, "Strip", 0);
    EXPECT_EQ(out(strip).state, 2);
    EXPECT_EQ(host->windows_over_interface().size(), 1u) << "a pixel output has no window";

    // Iconified, or with part of the interface on the next display, it hides nothing (all).
    fake->window(out(n).window).iconified = true;
    // Read from the window at the time of the call, so no scan or tick is needed between changing
    // the flag and asking.
    EXPECT_TRUE(host->windows_over_interface().empty());
    fake->window(out(n).window).iconified = false;
    fake->interface_x = 1500;  // 1500 + 800 reaches onto the projector
    EXPECT_TRUE(host->windows_over_interface().empty());
    fake->interface_x = 100;
    EXPECT_EQ(host->windows_over_interface().size(), 1u);

    host->take_off_display(n);
    EXPECT_TRUE(host->windows_over_interface().empty());
    lines();
}

TEST_F(OutputHostSeam, PlacingOverAnotherOutputTakesItOffFirst) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Projector", 1920, 0);
    fake->add(2, "Side", 3840, 0);
    make_host();
    host->add_output(0);
    host->add_output(0);
    host->place_on_display(1, "Projector@1920,0");
    lines();
    host->place_on_display(2, "Projector@1920,0");
    // The order of the lines shows that the first output's window is closed before the second's
    // opens, so the display does not carry two windows at once.
    EXPECT_EQ(lines(), (Lines{"I Output 1 taken off its display.",
                              "W Output 1 moved off Projector to make room for Output 2.",
                              "I Output 2 opened full screen on Display 2 \u00b7 Projector \u00b7 1920\u00d71080 @ 60 Hz."}));
    EXPECT_EQ(out(1).state, 0);
    EXPECT_EQ(out(2).state, 2);
    EXPECT_EQ(host->output_on_display("Projector@1920,0"), 2);
    EXPECT_EQ(fake->open_windows(), 1);

    // Taking off an output that is already off says nothing.
    host->take_off_display(1);
    EXPECT_EQ(lines(), Lines{});
    // A display that is gone by the time it is chosen.
    host->place_on_display(1, "Gone@0,0");
    // An unknown key is a warning and leaves the output off. It is not marked lost, so it will not
    // open by itself later.
    EXPECT_EQ(lines(), (Lines{"W Output 1: that display is no longer connected."}));
    EXPECT_EQ(out(1).state, 0);
    expect_invariants();
}

TEST_F(OutputHostSeam, ALostDisplayIsNoticedAndItsOutputReopensWhenItReturns) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Projector", 1920, 0);
    make_host();
    host->add_output(0);
    host->tick();  // the first tick scans and runs the reopen pass at once
    host->place_on_display(1, "Projector@1920,0");
    const std::string before = host->signature();
    lines();
    seen.take();

    fake->remove(1);
    tick_at(0.25);
    // The first tick, at 100.0, scanned. At 100.25 no scan is due yet and at 100.5 it is. Quarters
    // add up exactly in binary, so the limit is met without rounding.
    EXPECT_EQ(out(1).state, 2) << "not scanned again within 0.5 s";
    tick_at(0.25);
    EXPECT_EQ(out(1).state, 3);
    EXPECT_EQ(out(1).window, nullptr);
    EXPECT_EQ(out(1).lost_at, fake->clock);
    // The time text cannot be predicted, so its length is checked here and the text itself is used
    // to build the expected log line.
    EXPECT_EQ(out(1).lost_clock.size(), 8u);
    EXPECT_EQ(seen.take(), (Lines{"release 1 1000"}));
    EXPECT_EQ(fake->events, (Lines{"destroy surface", "destroy window"}));
    EXPECT_EQ(lines(), (Lines{"I 1 display found: Desk (interface).",
                              "E Output 1: Display 2 \u00b7 Projector disconnected at " + out(1).lost_clock +
                                  ". Rendering continues; it will reopen when the display returns."}));
    EXPECT_EQ(host->signature(), before) << "losing a display is no unsaved change";
    EXPECT_EQ(host->configs()[0].display_name, "") << "the name of a lost display made in this run";
    EXPECT_EQ(host->output_on_display("Projector@1920,0"), -1);

    // Back at another position, the only display of its name: the output follows it.
    tick_at(0.25);
    EXPECT_EQ(out(1).state, 3);
    fake->add(1, "Projector", 2560, 0);
    // The clock reaches 101.0, a full second after the first tick's reopen pass and half a second
    // after the last scan, so this tick both sees the display and reopens the output.
    tick_at(0.25);
    EXPECT_EQ(out(1).state, 2);
    // The output takes over the key of the new position. The key is part of the signature, so this
    // does count as a change to the show, unlike losing the display.
    EXPECT_EQ(out(1).display_key, "Projector@2560,0");
    EXPECT_NE(host->signature(), before);
    EXPECT_EQ(lines(), (Lines{"I 2 displays found: Desk (interface), Projector.",
                              "I Output 1 opened full screen on Display 2 \u00b7 Projector \u00b7 1920\u00d71080 @ 60 Hz.",
                              "I Output 1: Projector is back; output reopened."}));
    expect_invariants();
}

TEST_F(OutputHostSeam, ANameSharedByTwoDisplaysFindsNeither) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Proj", 1920, 0);
    make_host();
    host->add_output(0);
    host->place_on_display(1, "Proj@1920,0");
    // The output's display is swapped for two of the same name at other positions, so its key
    // matches none and its name matches both.
    fake->remove(1);
    fake->add(1, "Proj", 2000, 0);
    fake->add(2, "Proj", 4000, 0);
    tick_at(0.5);
    EXPECT_EQ(out(1).state, 3);
    tick_at(1.0);
    tick_at(1.0);
    EXPECT_EQ(out(1).state, 3) << "an ambiguous name is never chosen";
    EXPECT_EQ(out(1).display_key, "Proj@1920,0");
    // The display comes back where it was: found by its key again.
    fake->remove(1);
    fake->add(1, "Proj", 1920, 0);
    tick_at(1.0);
    EXPECT_EQ(out(1).state, 2);
}

TEST_F(OutputHostSeam, WindowsThatCannotBeMadeLeaveTheOutputLostAndRetried) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "NoMode", 1920, 0, 0, 0);
    fake->add(2, "Projector", 3840, 0);
    make_host();
    host->add_output(0);
    host->add_output(0);
    host->add_output(0);
    // Runs the first scan and reopen pass now, so that each step of one second below brings
    // exactly one retry.
    host->tick();
    lines();

    // No video mode: fails with no message, lost, retried each second without a message.
    host->place_on_display(1, "NoMode@1920,0");
    EXPECT_EQ(out(1).state, 3);
    EXPECT_EQ(out(1).lost_at, fake->clock);
    tick_at(1.0);
    EXPECT_EQ(out(1).state, 3);
    EXPECT_EQ(lines(), Lines{});

    // The window cannot be made: one error per try.
    fake->fail_windows = true;
    host->place_on_display(2, "Projector@3840,0");
    EXPECT_EQ(out(2).state, 3);
    tick_at(1.0);
    // One line comes from placing the output and one from the retry in the tick. Output 1 is
    // retried in the same pass and adds nothing.
    EXPECT_EQ(lines(), (Lines{"E Output 2: could not open a full-screen window on Projector.",
                              "E Output 2: could not open a full-screen window on Projector."}));

    // The surface cannot be made: the window is destroyed again.
    fake->fail_windows = false;
    fake->fail_surfaces = true;
    host->place_on_display(3, "Projector@3840,0");
    EXPECT_EQ(out(3).state, 3);
    // The earlier failures recorded no window, so the single entry is the one made before the
    // surface failed. It must be destroyed, or a black full-screen window without an owner would
    // remain.
    ASSERT_EQ(fake->windows.size(), 1u);
    EXPECT_TRUE(fake->windows[0].destroyed);
    EXPECT_EQ(lines(), (Lines{"E Output 3: could not create a Vulkan surface on Projector."}));

    // The display works again: the next reopen pass opens both outputs that wait for it, in
    // number order, so the later one ends up on it, as when a show is opened.
    fake->fail_surfaces = false;
    tick_at(1.0);
    // Output 2 does open in this pass, and placing output 3 then takes it off. Being off and no
    // longer lost, it is not tried again, so the two do not displace each other every second.
    EXPECT_EQ(out(2).state, 0);
    EXPECT_EQ(out(3).state, 2);
    EXPECT_EQ(fake->open_windows(), 1);
    EXPECT_EQ(lines(), (Lines{"I Output 2 opened full screen on Display 3 \u00b7 Projector \u00b7 1920\u00d71080 @ 60 Hz.",
                              "I Output 2: Projector is back; output reopened.",
                              "I Output 2 taken off its display.",
                              "W Output 2 moved off Projector to make room for Output 3.",
                              "I Output 3 opened full screen on Display 3 \u00b7 Projector \u00b7 1920\u00d71080 @ 60 Hz.",
                              "I Output 3: Projector is back; output reopened."}));
    expect_invariants();
}

TEST_F(OutputHostSeam, SavedDisplaysOpenWhenTheyConnect) {
    fake->add(0, "Desk", 0, 0);
    make_host();
    OutputConfig second;
    second.id = 1;
    second.display_key = "Projector@1920,0";
    second.display_name = "Projector";
    OutputConfig unnamed;
    unnamed.id = 2;
    unnamed.display_key = "Wall@0,1080";
    OutputConfig interface_later;
    interface_later.id = 3;
    interface_later.display_key = "Stage@0,0";
    interface_later.display_name = "Stage";
    // Records are applied in list order, which is also the order of the log lines. An absent
    // display leaves its output in state 3, the same state as a lost one, so the same reopen pass
    // serves both.
    host->apply_configs({second, unnamed, interface_later});
    EXPECT_EQ(lines(), (Lines{"I Output 1 added.",
                              "W Output 1: saved for Projector, which is not connected. It opens when that display appears.",
                              "I Output 2 added.",
                              "W Output 2: saved for its display, which is not connected. It opens when that display appears.",
                              "I Output 3 added.",
                              "W Output 3: saved for Stage, which is not connected. It opens when that display appears."}));
    for (int32_t n : {1, 2, 3}) {
        EXPECT_EQ(out(n).state, 3);
        EXPECT_TRUE(out(n).saved_display_absent);
    }
    EXPECT_EQ(out(1).display_label, "Projector");
    // With no saved name the label becomes "its display", which also fits the sentence in the log.
    EXPECT_EQ(out(2).display_label, "its display");
    // Saved again at once, on this computer: the same keys and names.
    const std::vector<OutputConfig> again = host->configs();
    // The key and name of an absent display are kept, so saving while it is unplugged does not
    // lose the choice.
    EXPECT_EQ(again[0].display_key, "Projector@1920,0");
    EXPECT_EQ(again[0].display_name, "Projector");
    EXPECT_EQ(again[2].display_name, "Stage");

    // The projector is plugged in; the stage display replaces the desk and shows the interface.
    fake->add(1, "Projector", 1920, 0);
    // Removes Desk, the first entry. The projector moves up to index 0, which is why the log calls
    // it Display 1.
    fake->monitors_now.erase(fake->monitors_now.begin());
    fake->add(2, "Stage", 0, 0);
    // The clock has not moved. This is the host's first tick, which scans and reopens at once.
    host->tick();
    EXPECT_EQ(out(1).state, 2);
    EXPECT_FALSE(out(1).saved_display_absent);
    // Stage now holds the interface, so the output waits for Go live instead of covering it
    // unasked. That change writes no log line, as the list below shows.
    EXPECT_EQ(out(3).state, 1);
    EXPECT_EQ(out(3).waiting_key, "Stage@0,0");
    EXPECT_FALSE(out(3).saved_display_absent);
    EXPECT_EQ(out(2).state, 3);
    EXPECT_EQ(lines(), (Lines{"I 2 displays found: Projector, Stage (interface).",
                              "I Output 1 opened full screen on Display 1 \u00b7 Projector \u00b7 1920\u00d71080 @ 60 Hz.",
                              "I Output 1: Projector connected; output opened."}));
    host->confirm_go_live(3);
    EXPECT_EQ(out(3).state, 2);
    expect_invariants();
}

TEST_F(OutputHostSeam, TheRefreshWarningComparesWithTheShowClock) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "P59", 1920, 0, 1920, 1080, 59);
    fake->add(2, "P50", 3840, 0, 1920, 1080, 50);
    fake->add(3, "P60", 5760, 0, 1920, 1080, 60);
    fake->add(4, "P0", 7680, 0, 1920, 1080, 0);
    make_host();
    struct Case {
        FrameRate rate;
        const char* display;
        const char* warning;  // empty: none
    };
    // 59 against 60 Hz, and 60 against 59.94, count as equal; 50 against 60 does not. A display
    // that reports 0 Hz gives no warning, since there is nothing to compare. The fractional clock
    // is written with two decimals: 30000 / 1001 is 29.97.
    const Case cases[] = {
        {{60, 1}, "P59@1920,0", ""},
        {{60, 1}, "P50@3840,0", "W P50 refreshes at 50 Hz but the show clock is 60 Hz: expect repeated or skipped frames on Output 1."},
        {{60000, 1001}, "P60@5760,0", ""},
        {{60000, 1001}, "P0@7680,0", ""},
        {{25, 1}, "P60@5760,0", "W P60 refreshes at 60 Hz but the show clock is 25 Hz: expect repeated or skipped frames on Output 1."},
        {{30000, 1001}, "P60@5760,0", "W P60 refreshes at 60 Hz but the show clock is 29.97 Hz: expect repeated or skipped frames on Output 1."},
    };
    host->add_output(0);
    for (const Case& c : cases) {
        set_engine_rate(c.rate);
        // Placing an output where it is already open does nothing, so it has to come off first for
        // the warning to be judged against the new rate.
        host->take_off_display(1);
        lines();
        host->place_on_display(1, c.display);
        Lines got = lines();
        ASSERT_GE(got.size(), 1u);
        EXPECT_EQ(got[0].rfind("I Output 1 opened full screen on ", 0), 0u) << got[0];
        // Tests the first character of the text, so an empty string means that the opening line
        // must stand alone.
        if (*c.warning)
            EXPECT_EQ(got, (Lines{got[0], c.warning})) << c.display;
        else
            EXPECT_EQ(got.size(), 1u) << c.display << ": " << got.back();
    }
}

TEST_F(OutputHostSeam, OnlyTheExactWordBorderlessGivesABorderlessWindow) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Projector", 1920, 0);
    make_host();
    host->add_output(0);
    struct Case {
        const char* value;  // null: unset
        bool borderless;
    };
    for (Case c : {Case{"borderless", true}, Case{"Borderless", false}, Case{"borderless ", false},
                   Case{"", false}, Case{nullptr, false}}) {
        if (c.value)
            setenv("VH_OUTPUT_WINDOW", c.value, 1);
        else
            unsetenv("VH_OUTPUT_WINDOW");
        // The variable takes effect when a window is made, so the output comes off first to get a
        // new window for each value.
        host->take_off_display(1);
        lines();
        host->place_on_display(1, "Projector@1920,0");
        const FakeWindow& w = fake->windows.back();
        EXPECT_EQ(w.spec.borderless, c.borderless) << (c.value ? c.value : "(unset)");
        if (c.borderless) {
            // Without a monitor in the spec the window is not placed by full-screen mode, so the
            // host must move it to the display's position and show it itself. The full-screen case
            // below does neither.
            EXPECT_EQ(w.spec.monitor, nullptr);
            EXPECT_EQ(w.x, 1920);
            EXPECT_TRUE(w.shown);
            EXPECT_EQ(lines(), (Lines{"I Output 1: borderless window (VH_OUTPUT_WINDOW).",
                                      "I Output 1 opened full screen on Display 2 \u00b7 Projector \u00b7 1920\u00d71080 @ 60 Hz."}));
        } else {
            EXPECT_EQ(w.spec.monitor, FakeDisplays::monitor_handle(1));
            EXPECT_FALSE(w.shown);
            EXPECT_EQ(lines().size(), 1u);
        }
    }
}

TEST_F(OutputHostSeam, EscapeTwiceWithinASecondTakesTheOutputOff) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Left", 1920, 0);
    fake->add(2, "Right", 3840, 0);
    make_host();
    host->add_output(0);
    host->add_output(0);
    // Spends the tick that scans and reopens at once, so the later ticks deal with the keys under
    // ordinary timing.
    host->tick();
    host->place_on_display(1, "Left@1920,0");
    host->place_on_display(2, "Right@3840,0");
    GLFWwindow* left = host->find_output(1)->window;
    GLFWwindow* right = host->find_output(2)->window;
    lines();

    // 1.2 s apart, a held key's repeats, releases, other keys: nothing.
    fake->press(left, GLFW_KEY_ESCAPE, GLFW_PRESS);
    tick_at(1.2);
    // Too late to pair with the first press, but it becomes a new first press itself. The repeat,
    // the release and the Q that follow at the same moment must not complete the pair.
    fake->press(left, GLFW_KEY_ESCAPE, GLFW_PRESS);
    fake->press(left, GLFW_KEY_ESCAPE, GLFW_REPEAT);
    fake->press(left, GLFW_KEY_ESCAPE, GLFW_RELEASE);
    fake->press(left, GLFW_KEY_Q, GLFW_PRESS);
    tick_at(0.05);
    EXPECT_EQ(out(1).state, 2);
    EXPECT_FALSE(out(1).esc_twice);
    // A first press on the other window does not pair with this one's.
    fake->press(right, GLFW_KEY_ESCAPE, GLFW_PRESS);
    tick_at(0.05);
    EXPECT_EQ(out(2).state, 2);

    // 0.8 s apart: off at the next tick, the other output stays.
    tick_at(1.5);
    fake->press(left, GLFW_KEY_ESCAPE, GLFW_PRESS);
    // Moves the clock without a tick, so both presses arrive before the host acts and the flag can
    // be seen apart from its effect.
    fake->clock += 0.8;
    fake->press(left, GLFW_KEY_ESCAPE, GLFW_PRESS);
    // Closing the window inside its own key callback would destroy it while GLFW is still handling
    // it, so the work is left to tick().
    EXPECT_EQ(out(1).state, 2) << "the key callback only sets the flag";
    host->tick();
    EXPECT_EQ(out(1).state, 0);
    EXPECT_EQ(out(2).state, 2);
    EXPECT_EQ(lines(), (Lines{"I Output 1: Esc pressed twice on its display; taking it off.",
                              "I Output 1 taken off its display."}));

    // A close request from the window system does the same.
    fake->window(right).close_requested = true;
    host->tick();
    EXPECT_EQ(out(2).state, 0);
    EXPECT_EQ(lines(), (Lines{"I Output 2: Esc pressed twice on its display; taking it off.",
                              "I Output 2 taken off its display."}));
    EXPECT_EQ(fake->open_windows(), 0);
    expect_invariants();
}

TEST_F(OutputHostSeam, AReleaseThatTimesOutKeepsTheWindowAndSurface) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Projector", 1920, 0);
    make_host();
    host->add_output(0);
    setenv("VH_OUTPUT_WINDOW", "borderless", 1);
    host->place_on_display(1, "Projector@1920,0");
    unsetenv("VH_OUTPUT_WINDOW");
    const uint64_t surface = reinterpret_cast<uint64_t>(out(1).surface);
    lines();
    engine.stop();  // nobody answers the release now

    const auto start = std::chrono::steady_clock::now();
    host->take_off_display(1);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The release is given 1000 ms and nobody answers, so the call blocks for about that long. The
    // bound of 0.9 s leaves room for timer inaccuracy.
    EXPECT_GE(waited, 0.9);
    EXPECT_EQ(out(1).state, 0);
    EXPECT_EQ(out(1).window, nullptr);
    // Hiding is the one step taken: the picture leaves the display, while the window and surface
    // stay valid for a renderer that has not let go of them. The output itself forgets its window
    // and can be used again.
    EXPECT_EQ(fake->events, (Lines{"hide window"}));
    EXPECT_TRUE(fake->windows[0].hidden);
    EXPECT_FALSE(fake->windows[0].destroyed);
    EXPECT_EQ(fake->live_surfaces.count(surface), 1u) << "a surface the renderer may still use is kept";
    EXPECT_EQ(lines(), (Lines{"E Output 1: the engine did not release its display in time.",
                              "I Output 1 taken off its display."}));

    // Once nothing presents any more (the program's closing, after the engine and the renderer),
    // the kept window and surface go, once.
    host->destroy_kept_windows();
    EXPECT_TRUE(fake->windows[0].destroyed);
    EXPECT_EQ(fake->live_surfaces.count(surface), 0u);
    // A second call finds nothing kept, so the event list gains no entries and no surface is
    // destroyed twice.
    host->destroy_kept_windows();
    EXPECT_EQ(fake->events, (Lines{"hide window", "destroy surface", "destroy window"}));
}

TEST_F(OutputHostSeam, TheSignatureReadsAsWritten) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Projector", 1920, 0);
    make_host();
    host->add_output(0);
    host->place_on_display(1, "Projector@1920,0");
    // The fourth field is the default grid of 10 and the last one before ";" is the display key.
    // The whole text is compared, because a change of form would make an unchanged show look
    // edited.
    EXPECT_EQ(host->signature(), "1|1|0|10|0.5000,0.5000,0.5000|Projector@1920,0;");

    host->remove_all();
    host->add_output(0);
    host->add_pixel_output(32, 32, "Wall", 0);
    host->set_pixel_send(2, true, 5, 1);
    host->set_feeds(2, {OutputFeed{"S1", {}, {}}});
    host->remove_output(1);
    // For a pixel output the display field is empty and a canvas part follows with size, name and
    // the sending settings as 1/5/1: on, universe 5, address 1. Each feed is written as its
    // region, ">" and its place.
    EXPECT_EQ(host->signature(), "2|1|0|10|0.5000,0.5000,0.5000|;canvas 32x32 Wall lu 1/5/1 ;feed S1 0,0,0,0>0,0,0,0;");

    // Written in the C locale's form whatever the process's locale.
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    host->set_solid_colour(2, 0.25f, 1.0f, 0.0f);
    const std::string text = host->signature();
    if (german) std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(text.substr(0, 34), "2|1|0|10|0.2500,1.0000,0.0000|;can");
    // The largest colour values print in full (the settings part stays within its 159
    // characters for every number an output can hold).
    host->set_solid_colour(2, std::numeric_limits<float>::lowest(), 0.0f, 0.0f);
    // The lowest float has 39 digits before the point. With the 9 leading characters, the minus
    // sign, the point with four decimals and the comma, that makes 55.
    EXPECT_EQ(host->signature().substr(0, 55), "2|1|0|10|-340282346638528859811704183484516925440.0000,");
}

TEST_F(OutputHostSeam, SignatureChangesWithSavedSettingsOnly) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Projector", 1920, 0);
    fake->add(2, "Side", 3840, 0);
    make_host();
    host->add_output(0);
    host->add_output(0);
    host->place_on_display(1, "Projector@1920,0");
    const std::string base = host->signature();
    struct Case {
        const char* what;
        std::function<void(OutputHost&)> change;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"grid 10 to 11", [](OutputHost& h) { h.set_grid_divisions(2, 11); }, true},
        {"a feed added", [](OutputHost& h) { h.set_feeds(2, {OutputFeed{"S", {}, {}}}); }, true},
        {"moved to another display", [](OutputHost& h) { h.place_on_display(1, "Side@3840,0"); }, true},
        {"taken off", [](OutputHost& h) { h.take_off_display(1); }, true},
        {"waiting for Go live", [](OutputHost& h) { h.place_on_display(1, "Desk@0,0"); }, true},
        {"the interface window moved", [this](OutputHost& h) {
             fake->interface_x = 2500;
             h.scan_displays();
         }, false},
        {"the display renamed nowhere, re-scanned", [](OutputHost& h) { h.scan_displays(); }, false},
    };
    // Each case starts from the same two outputs, built anew, and the ASSERT on base proves it, so
    // a different signature can come from the change alone.
    for (const Case& c : cases) {
        host->remove_all();
        // Put back before the scan, because an earlier case moved the interface onto the
        // projector. Placed there, output 1 would wait for Go live instead of opening, and the
        // signature would not equal base.
        fake->interface_x = 100;
        host->scan_displays();
        host->add_output(0);
        host->add_output(0);
        host->place_on_display(1, "Projector@1920,0");
        ASSERT_EQ(host->signature(), base);
        c.change(*host);
        EXPECT_EQ(host->signature() != base, c.changes) << c.what;
    }
}

TEST_F(OutputHostSeam, SavedListsComeBackUnchangedAlsoThroughTheShowFile) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Projector", 1920, 0);
    make_host();
    // The numbers are added as 3, 7 and 4, so the saved list also shows that the order follows the
    // numbers and not the time of adding.
    host->add_output(3);
    host->place_on_display(3, "Projector@1920,0");
    host->set_pattern(3, 2);
    host->set_solid_colour(3, 0.1f, 0.2f, 0.3f);
    host->set_grid_divisions(3, 16);
    host->set_shows_show(3, false);
    host->set_feeds(3, {OutputFeed{"S1", {0, 0, 960, 540}, {10, 10, 100, 100}}, OutputFeed{"S2", {}, {}}});
    host->add_pixel_output(64, 8, "Strip", 7);
    host->set_pixel_send(7, true, 12, 100);
    host->set_pixel_follows(7, "tavik:abc");
    host->add_output(4);
    host->place_on_display(4, "Desk@0,0");  // waits for Go live
    OutputConfig absent;
    absent.id = 9;
    absent.display_key = "Far@9000,0";
    absent.display_name = "Far";
    std::vector<OutputConfig> saved = host->configs();
    // The highest id goes last, so the list stays in number order and can be compared whole with
    // what configs() returns.
    saved.push_back(absent);
    host->apply_configs(saved);
    const std::vector<OutputConfig> first = host->configs();
    const std::string first_signature = host->signature();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first, saved);

    // Applied a second time, a list the host wrote itself must change nothing. The states come
    // back by the ordinary rules: 4 waits on the interface's display, 3 is open and 9 has no
    // display.
    host->apply_configs(first);
    EXPECT_EQ(host->configs(), first);
    EXPECT_EQ(host->signature(), first_signature);
    EXPECT_EQ(out(4).state, 1);
    EXPECT_EQ(out(3).state, 2);
    EXPECT_EQ(out(9).state, 3);

    Show show;
    show.outputs = first;
    // Goes through the text form, so a setting that is dropped or rounded on the way to the file
    // or back would show as a difference from first.
    const OpenShowResult read = show_from_json_text(show_to_json_text(show));
    ASSERT_TRUE(read.ok) << read.error;
    host->apply_configs(read.show.outputs);
    EXPECT_EQ(host->configs(), first);
    EXPECT_EQ(host->signature(), first_signature);
    EXPECT_EQ(engine_outputs({3, 4, 7, 9}).size(), 4u);
    expect_invariants();

    // An empty list removes the outputs and resets the numbering, as remove_all does.
    host->apply_configs({});
    EXPECT_TRUE(host->outputs().empty());
    EXPECT_EQ(host->next_number(), 1);
}

TEST_F(OutputHostSeam, SavedRecordsAreClampedAndWarnedAbout) {
    fake->add(0, "Desk", 0, 0);
    make_host();
    // The other three records are copies of this one, so each carries the same out-of-range values
    // and differs only in its id, what it follows and whether it sends.
    OutputConfig pixel;
    pixel.id = 1;
    pixel.is_pixel = true;
    pixel.pixel_width = 1000;
    pixel.pixel_height = 0;
    pixel.universe = 70000;
    pixel.address = 0;
    pixel.grid_divisions = 0;
    pixel.display_key = "Desk@0,0";  // never placed: a pixel output has no display
    OutputConfig tavik = pixel;
    tavik.id = 2;
    tavik.follows = "tavik:42";
    OutputConfig canvas = pixel;
    canvas.id = 3;
    canvas.follows = "c1";
    OutputConfig sending = canvas;
    sending.id = 4;
    sending.send = true;
    seen.take();
    host->apply_configs({pixel, tavik, canvas, sending});
    EXPECT_EQ(out(1).pixel_width, 512);
    EXPECT_EQ(out(1).pixel_height, 1);
    EXPECT_EQ(out(1).universe, 63999);
    EXPECT_EQ(out(1).address, 1);
    EXPECT_EQ(out(1).grid_divisions, 2);
    EXPECT_EQ(out(1).state, 2);
    EXPECT_EQ(fake->windows.size(), 0u);
    EXPECT_EQ(host->configs()[0].display_key, "");
    // The warning needs an output that follows something and does not send. Output 1 follows
    // nothing and output 4 sends, so 2 and 3 remain, and the prefix of follows decides the
    // wording.
    int warned = 0;
    for (const std::string& line : lines()) {
        if (line.find(" pixels but is not sending") == std::string::npos) continue;
        ++warned;
        if (line.rfind("W Output 2", 0) == 0)
            EXPECT_EQ(line, "W Output 2 follows a Tavik's pixels but is not sending to Lucimesh (Send these cells to Lucimesh is off).");
        else
            EXPECT_EQ(line, "W Output 3 follows a canvas's pixels but is not sending to Lucimesh (Send these cells to Lucimesh is off).");
    }
    EXPECT_EQ(warned, 2);
    const Lines requests = seen.take();
    // Found once with the size 512x1, so the record was clamped before the renderer was asked and
    // the target was not requested twice.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "pixel 1 512x1 Output 1"), 1);

    // The engine receives each output's commands in the order the show holds them.
    const std::vector<OutputStatus> statuses = engine_outputs({1, 2, 3, 4});
    ASSERT_EQ(statuses.size(), 4u);
}

TEST_F(OutputHostSeam, ARepeatedIdKeepsTheFirstRecord) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Projector", 1920, 0);
    make_host();
    OutputConfig pixel;
    pixel.id = 2;
    pixel.is_pixel = true;
    pixel.pixel_name = "Wall";
    OutputConfig display;
    display.id = 2;
    display.display_key = "Projector@1920,0";
    display.grid_divisions = 30;
    OutputConfig other;
    other.id = 5;
    other.display_key = "Projector@1920,0";
    // The first two records share id 2 but differ in kind, and the last two are identical. Both
    // repeats are dropped with a warning, so even an exact copy counts.
    host->apply_configs({pixel, display, other, other});
    ASSERT_EQ(host->outputs().size(), 2u);
    EXPECT_TRUE(out(2).is_pixel);
    EXPECT_EQ(out(2).state, 2);
    EXPECT_EQ(out(2).window, nullptr);
    // The default, not the 30 of the second record: a dropped record leaves none of its settings
    // behind.
    EXPECT_EQ(out(2).grid_divisions, 10);
    EXPECT_EQ(out(5).state, 2);
    int repeated = 0;
    for (const std::string& line : lines())
        if (line.find("appears twice in the show's outputs; the later entry is ignored.") != std::string::npos)
            ++repeated;
    EXPECT_EQ(repeated, 2);
    expect_invariants();
}

// Random saved lists, with repeated ids, values out of range, pixel and display records mixed,
// displays present and absent: the invariants hold after every list and every tick, and the
// engine's statuses follow the host's outputs.
TEST_F(OutputHostSeam, RandomSavedListsKeepTheInvariants) {
    fake->add(0, "Desk", 0, 0);
    fake->add(1, "Projector", 1920, 0);
    fake->add(2, "Proj", 3840, 0);
    fake->add(3, "Proj", 5760, 0);
    make_host();
    // The seed is fixed, so a failing round comes back on the next run. The distribution is left
    // to the standard library, so another library may produce other lists.
    std::mt19937 random(20261217);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // One key for each way of looking up: none, the interface's display, an exact match, a moved
    // display found by name, an exact match among shared names, a shared name that fits two, an
    // absent display, a bare name and an empty name.
    const std::vector<std::string> keys = {"", "Desk@0,0", "Projector@1920,0", "Projector@1,1", "Proj@3840,0",
                                           "Proj@1,1", "Gone@0,0", "Projector", "@"};
    for (int round = 0; round < 60; ++round) {
        std::vector<OutputConfig> list;
        const int count = pick(0, 6);
        for (int i = 0; i < count; ++i) {
            OutputConfig c;
            // The eight possible ids for up to six records make repeats common, and -1 and 0 ask
            // for a free number.
            c.id = pick(-1, 6);
            c.is_pixel = pick(0, 2) == 0;
            c.display_key = keys[static_cast<size_t>(pick(0, static_cast<int>(keys.size()) - 1))];
            c.display_name = pick(0, 1) ? "Name" : "";
            c.grid_divisions = pick(-100, 200);
            c.pixel_width = pick(-10, 2000);
            c.pixel_height = pick(-10, 2000);
            c.universe = pick(-5, 100000);
            c.address = pick(-5, 1000);
            c.send = pick(0, 1) == 1;
            c.follows = pick(0, 1) ? "tavik:1" : "";
            c.pattern = static_cast<uint8_t>(pick(0, 255));
            if (pick(0, 1)) c.feeds.push_back(OutputFeed{"S", {pick(-9, 9), pick(-9, 9), pick(-9, 9), 0}, {-1, 0, 0, 0}});
            list.push_back(c);
        }
        host->apply_configs(list);
        expect_invariants();
        // Each number belongs to the first record that took it (ids of 0 or less take the next
        // free number); a later record of that number changes nothing, so pixel stays pixel.
        std::map<int32_t, bool> first_kind;
        // Mirrors the host's numbering. For the ids 4, 0, 4 the first takes 4 and makes 5 next,
        // the second takes 5, and the third is skipped before next is touched.
        int32_t next = 1;
        for (const OutputConfig& c : list) {
            const int32_t number = c.id > 0 ? c.id : next;
            if (first_kind.count(number)) continue;
            first_kind[number] = c.is_pixel;
            next = std::max(next, number + 1);
        }
        EXPECT_EQ(host->outputs().size(), first_kind.size());
        for (const auto& [id, is_pixel] : first_kind) {
            const OutputHost::Output* o = host->find_output(id);
            ASSERT_NE(o, nullptr) << id;
            EXPECT_EQ(o->is_pixel, is_pixel) << id;
        }
        // A few ticks with displays coming and going.
        if (pick(0, 1)) fake->remove(1);
        else if (host->find_display("Projector@1920,0") < 0) fake->add(1, "Projector", 1920, 0);
        // Both steps are longer than the 0.5 s between scans, and together they pass the one
        // second between reopen passes, so a display removed or added just now is noticed.
        tick_at(0.75);
        tick_at(1.25);
        expect_invariants();
        // The saved form made from the result gives the same list back.
        const std::vector<OutputConfig> saved = host->configs();
        const std::string signature = host->signature();
        // Applying what the host saved must reproduce it, whatever mixture of open, waiting, lost
        // and pixel outputs the round has ended in.
        host->apply_configs(saved);
        EXPECT_EQ(host->configs(), saved);
        EXPECT_EQ(host->signature(), signature);
        std::vector<int32_t> numbers;
        for (const OutputHost::Output& o : host->outputs()) numbers.push_back(o.number);
        std::vector<int32_t> engine_numbers;
        // engine_outputs waits for this exact list and gives up with the last one seen, so a
        // mismatch is reported with the numbers the engine really had.
        for (const OutputStatus& s : engine_outputs(numbers)) engine_numbers.push_back(s.number);
        EXPECT_EQ(engine_numbers, numbers) << "round " << round;
        // The host carries on from round to round, so one failure could repeat in the rounds after
        // it. Stopping here keeps the first one readable.
        if (HasFailure()) break;
    }
}

}  // namespace vh::output_host_test
