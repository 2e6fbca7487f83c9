// vanehost: brings the program up in a fixed order, runs the interface loop once per drawn
// frame until the show controller lets it go, and takes it down in logged closing stages.
#include "app/closing.h"
#include "app/command_line.h"
#include "app/folders.h"
#include "app/frame_rate.h"
#include "app/log.h"
#include "app/platform/button_times.h"
#include "app/platform/clock.h"
#include "app/platform/instance_lock.h"
#include "app/platform/keep_awake.h"
#include "app/platform/stacking.h"
#include "app/version.h"
#include "controller/flatten_state.h"
#include "controller/show_controller.h"
#include "devices/tavik_service.h"
#include "engine/engine.h"
#include "media/audio_engine.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"
#include "output/ui_renderer.h"
#include "tracking/service/tracking_service.h"
#include "ui/images.h"
#include "ui/key_queue.h"
#include "ui/kit/fields.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/layout_file.h"
#include "ui/main_window.h"
#include "update/updater.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vh {
namespace {

// A stop asked for from outside (a service manager's SIGTERM, Ctrl+C in a terminal): the main
// loop ends as after --frames, so the engine, outputs and sound close in order and unsaved
// changes are kept for the next start. A second signal ends the program at once.
std::atomic<int> g_stop_signal{0};

extern "C" void on_stop_signal(int sig) {
    if (g_stop_signal.exchange(sig) != 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

void catch_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// The show controller that the file-drop callback hands drops to.
ShowController* g_drop_controller = nullptr;
// Where the last drop landed, until the next frame has begun: the GLFW back end rewrites the
// mouse position at the start of each frame (to nowhere when the window has no focus).
bool g_drop_pending = false;
ImVec2 g_drop_position;

void hold_drop_position(double x, double y) {
    g_drop_position = ImVec2(static_cast<float>(x), static_cast<float>(y));
    g_drop_pending = true;
    ImGui::GetIO().MousePos = g_drop_position;
}

void on_glfw_error(int code, const char* description) {
    Log::get().error("GLFW", "Error " + std::to_string(code) + ": " + (description ? description : ""));
}

void on_files_dropped(GLFWwindow* window, int count, const char** paths) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i)
        if (paths[i]) list.emplace_back(paths[i]);
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    // The drop lands on whatever lies under the cursor.
    hold_drop_position(x, y);
    Log::get().info("Drop", describe_drop(list, x, y));
    if (g_drop_controller) g_drop_controller->take_dropped_files(std::move(list));
}

void fail_start() { flush_log(); }

// A test seam: VH_INTERFACE_FRAME_MS=250 holds the interface to one frame every 250 ms, as a
// loaded machine would, and prints "interface frame N" on standard error as each frame begins,
// and "read in interface frame N: K Space or Esc press(es)" when that frame read some, so that a
// run can count the frames between an input and what it did. 0 when not set.
int64_t held_frame_ns() {
    static const int64_t held = [] {
        const char* text = std::getenv("VH_INTERFACE_FRAME_MS");
        const long ms = text ? std::strtol(text, nullptr, 10) : 0;
        if (ms <= 0) return int64_t{0};
        Log::get().warn("App", "Interface frames held to one every " + std::to_string(std::min(ms, 2000L)) +
                                   " ms (VH_INTERFACE_FRAME_MS).");
        return std::min<int64_t>(ms, 2000) * 1'000'000;
    }();
    return held;
}

// A test seam: VH_CUT_TEXTS=1 prints each text the interface cut to fit, once, on standard error
// ("cut text "Interval music" as "Interval m…""), so that a run can tell what did not read whole.
void print_cut_texts() {
    static const bool on = [] {
        const char* text = std::getenv("VH_CUT_TEXTS");
        return text && *text && std::string_view(text) != "0";
    }();
    if (!on) return;
    static ui::CutTextLog told;
    for (const std::string& line : told.lines(ui::cut_texts())) std::fprintf(stderr, "%s\n", line.c_str());
}

// The interface draws at most at its monitor's refresh rate. A presentation that waits for the
// display paces it already; one that does not (a software GPU on a virtual display) would
// draw as fast as the CPU goes and take the cores the outputs' drawing needs.
void pace_interface(GLFWwindow* window, int64_t& next_ns) {
    GLFWmonitor* monitor = glfwGetWindowMonitor(window);
    if (!monitor) monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    const int hz = mode && mode->refreshRate > 0 ? mode->refreshRate : 60;
    const int64_t period = std::max<int64_t>(1'000'000'000 / hz, held_frame_ns());
    const int64_t now = steady_now_ns();
    next_ns += period;  // when this frame is due to end
    if (next_ns <= now) {
        next_ns = now;  // late (or the first frame): go on at once and count from here, no catching up
        return;
    }
    // Waiting for events, not sleeping: input that comes meanwhile is taken (and timed) as it
    // comes, so two clicks between two slow frames keep their own times.
    for (int64_t left = next_ns - now; left > 0; left = next_ns - steady_now_ns())
        glfwWaitEventsTimeout(static_cast<double>(left) / 1e9);
}

// Whether this interface frame may go unbuilt and undrawn: a live output window stands over the
// whole interface window, so nothing of it can be seen. The X server is asked at most four times
// a second (a few round trips); in between the last answer holds. Half a second after its last
// drawing ended a covered interface is drawn all the same, so that it shows a recent picture the
// moment it is raised, and at once when input waits for it (keys typed into it, a drop).
class InterfaceCover {
public:
    bool skip(GLFWwindow* window, vh::OutputHost& host, bool input_waiting) {
        const int64_t now = steady_now_ns();
        return !input_waiting && covered(window, host, now) && now - drawn_ns_ < 500'000'000;
    }
    // The frame was drawn: counted from its end, so that a slow drawing (a loaded software GPU)
    // still leaves the half second to the outputs.
    void drawn() { drawn_ns_ = steady_now_ns(); }

private:
    bool covered(GLFWwindow* window, vh::OutputHost& host, int64_t now) {
        std::vector<GLFWwindow*> over = host.windows_over_interface();
        if (over.empty()) return covered_ = false;
        if (now < next_ns_) return covered_;
        next_ns_ = now + 250'000'000;
        std::vector<unsigned long> ids;
        for (GLFWwindow* w : over) ids.push_back(glfwGetX11Window(w));
        return covered_ = vh::x11_window_below(glfwGetX11Display(), glfwGetX11Window(window), ids);
    }

    bool covered_ = false;
    int64_t next_ns_ = 0, drawn_ns_ = 0;
};

// When the process starts without a usable standard output, lines go to the null device
// instead of failing writes.
void ensure_standard_streams() {
    for (int fd : {1, 2}) {
        if (fcntl(fd, F_GETFD) == -1) {
            int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null_fd >= 0 && null_fd != fd) {
                dup2(null_fd, fd);
                close(null_fd);
            }
        }
    }
}

std::vector<MachineProbe::GpuRow> gpu_rows(const GpuContext& gpu) {
    std::vector<MachineProbe::GpuRow> rows;
    for (size_t i = 0; i < gpu.gpus.size(); ++i) {
        const GpuInfo& g = gpu.gpus[i];
        rows.push_back({g.name, gpu_vendor_name(g.vendor_id), gpu_type_name(g.device_type), g.device_memory,
                        static_cast<int>(i) == gpu.chosen_gpu});
    }
    return rows;
}

int run(int argc, char** argv) {
    ensure_standard_streams();

    CommandLine cl = CommandLine::parse(argc, argv);
    if (cl.stops_with_usage()) {
        std::fputs(command_line_usage(argc > 0 ? argv[0] : "vanehost").c_str(), stdout);
        std::fflush(stdout);
        return cl.usage_exit_code();
    }

    Log::get().info("App", std::string(product_name) + " " + product_version + " starting on Linux.");

    if (!GpuContext::check_loader()) {
        fail_start();
        return 1;
    }

    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) {
        Log::get().error("App", "Could not start the windowing system (glfwInit failed).");
        fail_start();
        return 1;
    }
    Log::get().info("App", std::string("GLFW ") + glfwGetVersionString());
    if (!glfwVulkanSupported()) {
        Log::get().error("App", "The windowing system reports no Vulkan support on this display.");
        glfwTerminate();
        fail_start();
        return 1;
    }

    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    float scale = 1.0f;
    if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) {
        float sy = 1.0f;
        glfwGetMonitorContentScale(primary, &scale, &sy);
    }
    // A monitor that reports no usable scale gets 1; the interface keeps between 0.5 and 4.
    scale = ui::clamp_ui_scale(scale);
    ui::set_ui_scale(scale);
    {
        char line[96];
        std::snprintf(line, sizeof line, "Interface scale %g (the primary monitor's content scale).",
                      static_cast<double>(scale));
        Log::get().info("UI", line);
    }
    // 1600 x 900 times the scale, but never larger than the screen's work area: on a smaller
    // screen the window fills it, so that nothing (GO, Panic) is off the screen.
    int window_w = static_cast<int>(scale * 1600.0f), window_h = static_cast<int>(scale * 900.0f);
    int area_x = 0, area_y = 0, area_w = 0, area_h = 0;
    if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) glfwGetMonitorWorkarea(primary, &area_x, &area_y, &area_w, &area_h);
    const bool fitted = area_w > 0 && area_h > 0 && (window_w > area_w || window_h > area_h);
    if (fitted) {
        char line[160];
        std::snprintf(line, sizeof line, "Interface window %d x %d: the screen's work area (%d x %d would not fit).",
                      std::min(window_w, area_w), std::min(window_h, area_h), window_w, window_h);
        Log::get().info("UI", line);
        window_w = std::min(window_w, area_w);
        window_h = std::min(window_h, area_h);
    }
    GLFWwindow* window = glfwCreateWindow(window_w, window_h, product_name, nullptr, nullptr);
    if (!window) {
        Log::get().error("App", "Could not create the main window.");
        glfwTerminate();
        fail_start();
        return 1;
    }
    if (fitted) {
        // Inside the work area, and inside it with the window manager's frame when there is one.
        int left = 0, top = 0, right = 0, bottom = 0;
        glfwGetWindowFrameSize(window, &left, &top, &right, &bottom);
        if (left + right + top + bottom > 0)
            glfwSetWindowSize(window, std::max(window_w - left - right, 1), std::max(window_h - top - bottom, 1));
        glfwSetWindowPos(window, area_x + left, area_y + top);
    }
    set_window_icon(window);

    uint32_t ext_count = 0;
    const char** ext_names = glfwGetRequiredInstanceExtensions(&ext_count);
    std::vector<const char*> extensions(ext_names, ext_names + (ext_names ? ext_count : 0));
    auto gpu = std::make_unique<GpuContext>();
    bool gpu_ok = gpu->init_for_window(window, extensions);
    flush_log();
    if (!gpu_ok) {
        gpu->shutdown();
        glfwDestroyWindow(window);
        glfwTerminate();
        return 1;
    }
    auto gpu_info = std::make_unique<GpuSummary>();
    {
        const GpuInfo& g = gpu->gpus[static_cast<size_t>(gpu->chosen_gpu)];
        *gpu_info = {g.name, gpu_vendor_name(g.vendor_id), vulkan_version_text(gpu->api_version)};
    }

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();

    auto settings = std::make_unique<std::filesystem::path>(settings_folder());
    std::filesystem::path log_path = open_log_file(*settings);
    if (!log_path.empty())
        Log::get().info("App", "This run's log is also written to " + path_to_utf8(log_path) + ".");
    // The widget library writes no file itself: the layout file is read and written whole
    // through a temporary file (ui/layout_file).
    io.IniFilename = nullptr;
    auto layout_path = std::make_unique<std::filesystem::path>();
    if (!settings->empty()) {
        *layout_path = *settings / "layout-2.ini";
        Log::get().info("UI", "Layout file: " + path_to_utf8(*layout_path));
    }

    ui::load_fonts();
    ui::apply_theme(scale);

    ImGui_ImplGlfw_InitForVulkan(window, true);
    install_key_queue(window);
    // A double click is judged by when its presses were made, not by when a busy frame read them.
    if (!watch_x11_button_times(glfwGetX11Display(), glfwGetX11Window(window)))
        Log::get().warn("UI", "Mouse presses are timed as the program reads them: a double click made while the "
                              "interface is busy may be taken for two clicks.");
    auto ui_init = std::make_unique<UiRendererInit>();
    gpu->init_imgui(*ui_init);
    auto ui_renderer = std::make_unique<UiRenderer>();
    if (!ui_renderer->init(*ui_init)) {
        Log::get().error("App", "Could not start the interface renderer on this GPU.");
        ui_renderer->shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        gpu->shutdown();
        glfwDestroyWindow(window);
        glfwTerminate();
        fail_start();
        return 1;
    }
    gpu->ui_renderer = ui_renderer.get();
    UiImages::instance().init(gpu->physical_device, gpu->device);
    UiImages::instance().attach_renderer(ui_renderer.get());

    auto renderer = std::make_unique<OutputRenderer>(*gpu);

    auto audio_settings = std::make_unique<AudioSettings>();
    if (const char* backend = std::getenv("VH_AUDIO_BACKEND")) audio_settings->backend = backend;
    auto audio = std::make_unique<AudioEngine>(*audio_settings);
    audio->start();

    auto engine = std::make_unique<Engine>(*renderer);
    engine->attach_audio(audio.get());
    engine->start(standard_frame_rate(0));

    auto host = std::make_unique<OutputHost>(*gpu, *engine, *renderer, window);
    host->set_icon_function([](GLFWwindow* w) { set_window_icon(w); });
    auto controller = std::make_unique<ShowController>(*engine, *host, *audio, *settings);

    if (gpu->has_bc) {
        Log::get().info("Vulkan", gpu->has_flatten_queue ? "Flattening uses its own GPU queue."
                                                         : "Flattening shares the outputs' GPU queue.");
        FlattenGpu fg;
        fg.physical_device = gpu->physical_device;
        fg.device = gpu->device;
        fg.queue_family = gpu->queue_family;
        fg.queue = gpu->flatten_queue;
        fg.queue_mutex = gpu->has_flatten_queue ? &gpu->flatten_queue_mutex : &gpu->output_queue_mutex;
        // The running program's tests turn the renderers' timing off: it takes every core for
        // seconds in each run, and those tests are not about flattening.
        const char* timing = std::getenv("VH_FLATTEN_TIMING");
        start_flatten_renderers(*controller, fg, !(timing && std::string_view(timing) == "off"));
        // Their test of a GO before the pictures are found ready holds the finding until then,
        // which on its own is a race with the GO.
        const char* find = std::getenv("VH_FLATTEN_FIND_AFTER_GO");
        controller->flatten_state->find_after_first_run = find && std::string_view(find) == "1";
    }
    controller->machine_probe->set_gpus(gpu_rows(*gpu));

    if (!cl.open_folder.empty()) controller->open_folder(path_from_utf8(cl.open_folder));

    g_drop_controller = controller.get();
    glfwSetDropCallback(window, on_files_dropped);
    if (running_as_administrator()) Log::get().warn("Drop", administrator_drop_warning());

    if (cl.test_output_display >= 1)
        controller->add_test_output(cl.test_output_display, cl.test_shows_show, cl.test_pattern, cl.test_screens);

    auto tracking = std::make_unique<TrackingService>();
    controller->attach_tracking(tracking.get());
    auto devices = std::make_unique<TavikService>(5353);
    controller->devices = devices.get();
    controller->devices_applied = std::string(1, '\x01');

    // A second running copy is told: two copies saving one show folder could damage it.
    static InstanceLock instance_lock;
    switch (instance_lock.acquire(instance_lock_folder(*settings), "Brackenfold.vanehost.app")) {
    case InstanceLock::Result::held: break;
    case InstanceLock::Result::other_copy_running:
        Log::get().warn("App", "Another copy of Cuevane is already running for this user. Do not open the same show "
                               "in both: their saves would overwrite each other.");
        break;
    case InstanceLock::Result::failed:
        Log::get().warn("App", "Could not check for another running copy of Cuevane (" + instance_lock.error() +
                                   "); carrying on.");
        break;
    }

    std::string awake_reason, sleep_reason;
    const bool screen_awake = keep_screen_awake(glfwGetX11Display(), awake_reason);
    static SleepInhibitor sleep_inhibitor;
    const bool sleep_held = sleep_inhibitor.acquire(sleep_reason);
    Log::get().add(screen_awake && sleep_held ? 0 : 1, "App",
                   keep_awake_text(screen_awake, awake_reason, sleep_held, sleep_reason));

    auto main_window = std::make_unique<MainWindow>(*engine, *host, *controller, *tracking, *devices);
    set_transport_key_sink([w = main_window.get()](const auto& press) { w->press_transport_key(press); });
    load_layout_file(*layout_path);
    auto updater = std::make_unique<update::Updater>();
    updater->init(exe_folder(), product_version, *settings);
    main_window->updates_window.updater = updater.get();
    updater->check_at_startup();

    const int64_t start_ns = steady_now_ns();
    const float clear_colour[4] = {10.0f / 255.0f, 14.0f / 255.0f, 24.0f / 255.0f, 1.0f};
    Log::get().info("App", "Ready.");

    // The main loop.
    int32_t frames_drawn = 0;
    int32_t frames_built = 0;  // of them, the frames the widget library built and drew
    InterfaceCover cover;
    int64_t next_ui_frame_ns = 0;
    int32_t go_left = cl.go;
    int32_t go_ready = 0;
    bool test_drop_done = false;
    std::string last_title;
    bool frame_limit_reached = false;
    std::string stop_signal_name;
    // The window's close acts on the show as the input before it left it: it waits until that
    // input is handed over, then, while a field has the keyboard, for a frame that leaves the
    // field, so that what the field shows is in the show the quit asks about.
    bool close_waiting = false;
    bool quit_after_leaving_field = false;
    size_t presses_read = 0;
    catch_stop_signals();
    while (!controller->may_quit()) {
        if (gpu->failed) break;
        if (const int sig = g_stop_signal.load()) {
            stop_signal_name = sig == SIGTERM ? "SIGTERM" : "SIGINT";
            Log::get().info("App", "Asked to stop (" + stop_signal_name + "); closing.");
            break;
        }
        if (held_frame_ns() > 0) std::fprintf(stderr, "interface frame %d\n", frames_drawn);
        glfwPollEvents();
        if (held_frame_ns() > 0 && transport_presses_read() != presses_read) {
            std::fprintf(stderr, "read in interface frame %d: %zu Space or Esc press(es)\n", frames_drawn,
                         transport_presses_read() - presses_read);
            presses_read = transport_presses_read();
        }

        // The test drop is made once, even when the window is minimised on its frame.
        if (!cl.drop_paths.empty() && !test_drop_done && frames_drawn == cl.drop_frame) {
            test_drop_done = true;
            hold_drop_position(cl.drop_x, cl.drop_y);
            Log::get().info("Drop", "--test-drop: " + describe_drop(cl.drop_paths, cl.drop_x, cl.drop_y));
            controller->take_dropped_files(cl.drop_paths);
        }
        if (glfwWindowShouldClose(window)) {
            glfwSetWindowShouldClose(window, GLFW_FALSE);
            close_waiting = !quit_after_leaving_field;
        }
        if (close_waiting && !key_events_waiting()) {
            close_waiting = false;
            if (keyboard_focus().text) {
                ui::leave_field_in_next_frame();
                quit_after_leaving_field = true;
            } else {
                controller->request_quit();
            }
        }
        host->tick();
        controller->update();
        updater->tick(static_cast<double>(steady_now_ns() - start_ns) / 1e9);
        std::string title = controller->window_title();
        if (title != last_title) {
            glfwSetWindowTitle(window, title.c_str());
            last_title = title;
        }

        int fb_width = 0, fb_height = 0;
        glfwGetFramebufferSize(window, &fb_width, &fb_height);
        if (fb_width < 1 || fb_height < 1) {
            // Minimised: nothing is handed over or drawn, so a close waiting for that acts now.
            if (close_waiting || quit_after_leaving_field) {
                close_waiting = quit_after_leaving_field = false;
                controller->request_quit();
            }
            glfwWaitEventsTimeout(0.1);
            // Minimised: still print the log, or a long stretch would lose lines from the ring.
            flush_log();
            continue;
        }
        gpu->resize_ui_swapchain(fb_width, fb_height);
        // Under a live output nothing of the interface can be seen: the frame counts (--frames,
        // --go, --test-drop) and the controller's step ran, but the widget frame is built only
        // when it is drawn, at most twice a second, leaving the CPU (a software GPU's drawing)
        // and the X connection to the outputs. The pacing keeps the rate.
        const bool input_waiting = key_events_waiting() || g_drop_pending || !controller->dropped_files.empty() ||
                                   close_waiting || quit_after_leaving_field;
        if (!cover.skip(window, *host, input_waiting)) {
            ImGui_ImplGlfw_NewFrame();
            deliver_key_events(window);
            if (g_drop_pending) {
                io.MousePos = g_drop_position;
                g_drop_pending = false;
            }
            ImGui::NewFrame();
            main_window->draw(*gpu_info);
            print_cut_texts();
            ImGui::Render();
            save_layout_file(*layout_path, false);
            gpu->draw_ui_frame(ImGui::GetDrawData(), clear_colour);
            cover.drawn();
            ++frames_built;
            if (quit_after_leaving_field) {
                quit_after_leaving_field = false;
                controller->request_quit();
            }
        }
        flush_log();
        ++frames_drawn;
        pace_interface(window, next_ui_frame_ns);

        // --go presses GO on what the run set up: the opened show and the test drop's cues.
        if (go_left > 0 && frames_drawn >= 3 && !controller->has_open_question() &&
            (cl.open_folder.empty() || !controller->show_folder().empty()) &&
            (cl.drop_paths.empty() || test_drop_done)) {
            if (++go_ready == 2) {
                for (int32_t i = 0; i < go_left; ++i) controller->go();
                Log::get().info("App", "--go: pressed GO " + std::to_string(go_left) + " time(s).");
                go_left = 0;
            }
        }
        if (cl.frames > 0 && frames_drawn >= cl.frames) {
            if (frames_built < frames_drawn)
                Log::get().info("App", "The interface was drawn in " + std::to_string(frames_built) + " of its " +
                                           std::to_string(frames_drawn) + " frames: a live output covered it.");
            Log::get().info("App", "Ran " + std::to_string(frames_drawn) + " frames (--frames); exiting.");
            frame_limit_reached = true;
            break;
        }
    }

    int exit_code = gpu->failed ? 1 : (main_window->updates_window.restart_requested ? 42 : 0);
    // The loop ended without the quit action (a GPU failure or --frames): unsaved changes are
    // not thrown away silently.
    if (gpu->failed || frame_limit_reached || !stop_signal_name.empty())
        controller->rescue_unsaved_changes(gpu->failed           ? gpu->failure_reason
                                           : frame_limit_reached ? "the --frames limit was reached"
                                                                 : "the program was asked to stop (" + stop_signal_name + ")");

    // Shutdown.
    std::atexit(on_process_exit);
    start_closing_watchdog(exit_code);

    set_closing_stage(closing_stages::show_workers);
    controller->shutdown();
    controller->attach_tracking(nullptr);
    controller->devices = nullptr;
    controller->devices_applied = std::string(1, '\x01');
    mark_show_handled();

    set_closing_stage(closing_stages::tracking);
    tracking->stop_tracking();
    set_closing_stage(closing_stages::outputs);
    host->close_all_windows();
    set_closing_stage(closing_stages::engine);
    engine->stop();
    set_closing_stage(closing_stages::sound);
    audio->stop();
    set_closing_stage(closing_stages::renderer);
    renderer->shutdown();
    // Nothing presents any more: windows an output was slow to let go of can go now.
    host->destroy_kept_windows();

    if (exit_code == 42) Log::get().info("App", "Restarting into the installed update.");
    if (gpu->failed) Log::get().error("App", "Closing: " + gpu->failure_reason);
    Log::get().info("App", "Shutting down.");
    flush_log();

    set_closing_stage(closing_stages::graphics_device);
    if (gpu->device) {
        lock_both(gpu->output_queue_mutex, gpu->flatten_queue_mutex);
        vkDeviceWaitIdle(gpu->device);
        gpu->output_queue_mutex.unlock();
        gpu->flatten_queue_mutex.unlock();
    }
    UiImages::instance().destroy_all();
    gpu->ui_renderer = nullptr;
    ui_renderer->shutdown();
    ImGui_ImplGlfw_Shutdown();
    save_layout_file(*layout_path, true);
    set_transport_key_sink(nullptr);
    main_window.reset();
    ImGui::DestroyContext();
    gpu->shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();

    set_closing_stage(closing_stages::remaining);
    g_drop_controller = nullptr;
    updater.reset();
    main_window.reset();
    devices.reset();
    tracking.reset();
    // The controller owns the inputs service, whose loop thread posts fired actions into the
    // engine: it must be destroyed (its thread joined) before the engine object goes.
    controller.reset();
    host.reset();
    engine.reset();
    audio.reset();
    audio_settings.reset();
    renderer.reset();
    ui_renderer.reset();
    ui_init.reset();
    settings.reset();
    layout_path.reset();
    gpu_info.reset();
    gpu.reset();
    return exit_code;
}

}  // namespace
}  // namespace vh

int main(int argc, char** argv) { return vh::run(argc, argv); }
