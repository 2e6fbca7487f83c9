/*
 * Drives ImGui by hand, with no window on screen, and builds the services a main window needs. A
 * UiFixture owns a context on a font atlas cached per scale; its input methods write mouse, key
 * and text state into ImGuiIO and run frames around the caller's draw function, so a widget meets
 * each change in a frame of its own. ImGui's current context is global, so let one fixture go
 * before making the next. MainWindowRig stands apart: it makes the services in order of
 * dependency, waits for start-up work that logs, and destroys them before deleting its temporary
 * folder.
 */
#include "ui_fixture.h"

#include "app/log.h"
#include "controller/show_controller.h"
#include "devices/tavik_service.h"
#include "engine/engine.h"
#include "media/library/media_payload.h"
#include "media/audio_engine.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"
#include "../machine/probe_start.h"
#include "../media/library/ffmpeg_look.h"
#include "tracking/service/tracking_service.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/main_window.h"

#include <chrono>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vh::test {

namespace {

// One atlas per scale, built once for the whole test program: the bakes take a while.
struct Baked {
    // Shared by the contexts made on it and owned by none of them, so destroying a context leaves
    // it intact.
    std::unique_ptr<ImFontAtlas> atlas;
    ui::Fonts fonts;
};

// The key is the exact float, so a scale computed slightly differently bakes again. The reference
// stays good for the whole run, because a std::map does not move its elements when others are
// added.
Baked& baked(float scale) {
    static std::map<float, Baked> atlases;
    auto it = atlases.find(scale);
    if (it != atlases.end()) return it->second;
    Baked b;
    b.atlas = std::make_unique<ImFontAtlas>();
    // Loading fonts needs a current context, so a temporary one is made around the new atlas. It
    // must be gone before the fixture makes its own, since CreateContext leaves an already current
    // context in place.
    ImGuiContext* ctx = ImGui::CreateContext(b.atlas.get());
    ui::set_ui_scale(scale);
    ui::load_fonts();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels is what builds the atlas; the pointer and sizes themselves are not
    // used.
    b.atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    b.fonts = ui::fonts();
    ImGui::DestroyContext(ctx);
    return atlases.emplace(scale, std::move(b)).first->second;
}

// The pointer is into the fixture's string and holds only until the clipboard next changes.
const char* get_clipboard(void* user) { return static_cast<UiFixture*>(user)->clipboard.c_str(); }
void set_clipboard(void* user, const char* text) { static_cast<UiFixture*>(user)->clipboard = text ? text : ""; }

}  // namespace

UiFixture::UiFixture(float scale, ImVec2 display) {
    Baked& b = baked(scale);
    context_ = ImGui::CreateContext(b.atlas.get());
    // The program's font table is global and may still hold the fonts of another scale, so it is
    // set again for each fixture, including when the atlas came from the cache.
    ui::fonts() = b.fonts;
    ImGuiIO& io = ImGui::GetIO();
    if (b.fonts.regular) io.FontDefault = b.fonts.regular;
    // With no file name ImGui neither reads nor writes its settings file, so window positions
    // cannot leak from one test into another.
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    // Time in the interface advances by a fixed 1/60 s per frame, however slowly the test runs;
    // delays and double clicks are therefore counted in frames.
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    const std::pair<int, int> keys[] = {
        {ImGuiKey_Tab, key_tab},       {ImGuiKey_LeftArrow, key_left}, {ImGuiKey_RightArrow, key_right},
        {ImGuiKey_UpArrow, key_up},    {ImGuiKey_DownArrow, key_down}, {ImGuiKey_Home, key_home},
        {ImGuiKey_End, key_end},       {ImGuiKey_Delete, key_delete},  {ImGuiKey_Backspace, key_backspace},
        {ImGuiKey_Enter, key_enter},   {ImGuiKey_Escape, key_escape},  {ImGuiKey_A, key_a},
        {ImGuiKey_C, key_c},           {ImGuiKey_V, key_v},            {ImGuiKey_X, key_x},
        {ImGuiKey_Y, key_y},           {ImGuiKey_Z, key_z}};
    // KeysDown is indexed by GLFW code, and this table tells ImGui which index is which of its own
    // keys. A key left out here can still be held, but only code that asks for its GLFW code sees
    // it.
    for (auto [k, code] : keys) io.KeyMap[k] = code;
    io.GetClipboardTextFn = get_clipboard;
    io.SetClipboardTextFn = set_clipboard;
    // The callbacks get the fixture's address, which stays valid because the fixture cannot be
    // copied.
    io.ClipboardUserData = this;
    ui::apply_theme(scale);
}

UiFixture::~UiFixture() { ImGui::DestroyContext(context_); }

// Render closes the frame and leaves its draw data in the context, where a renderer can fetch it
// until the next NewFrame. Nothing is drawn to a surface here.
void UiFixture::frame(const std::function<void()>& draw) {
    ImGui::NewFrame();
    draw();
    ImGui::Render();
}

void UiFixture::frame_in_window(const std::function<void()>& draw, ImVec2 size) {
    // One side at zero or below is enough to drop the given size: (800, 0) becomes window_size,
    // not 800 wide.
    if (size.x <= 0 || size.y <= 0) size = window_size;
    frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("test window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        draw();
        ImGui::End();
    });
}

void UiFixture::move(ImVec2 at) { io().MousePos = at; }

// Runs three frames: pointer moved, button down, button up. The first lets ImGui find what is
// under the pointer before the press; an ordinary button reports its click in the third.
void UiFixture::click(ImVec2 at, const std::function<void()>& draw, bool in_window) {
    auto run = [&] { in_window ? frame_in_window(draw) : frame(draw); };
    io().MousePos = at;
    run();
    io().MouseDown[0] = true;
    run();
    io().MouseDown[0] = false;
    run();
}

// A key needs no frame beforehand, so this runs two: the first sees the key go down, the second
// sees it released. Without the second, a repeated press would look like one long hold.
void UiFixture::press(int key, const std::function<void()>& draw, bool in_window) {
    auto run = [&] { in_window ? frame_in_window(draw) : frame(draw); };
    io().KeysDown[key] = true;
    run();
    io().KeysDown[key] = false;
    run();
}

void UiFixture::click_button(int button, ImVec2 at, const std::function<void()>& draw, bool in_window) {
    auto run = [&] { in_window ? frame_in_window(draw) : frame(draw); };
    io().MousePos = at;
    run();
    io().MouseDown[button] = true;
    run();
    io().MouseDown[button] = false;
    run();
}

// The two presses are two frames apart, about 33 ms, well inside ImGui's default double-click time
// of 0.30 s, and at the same point.
void UiFixture::double_click(ImVec2 at, const std::function<void()>& draw, bool in_window) {
    auto run = [&] { in_window ? frame_in_window(draw) : frame(draw); };
    io().MousePos = at;
    run();
    for (int i = 0; i < 2; ++i) {
        io().MouseDown[0] = true;
        run();
        io().MouseDown[0] = false;
        run();
    }
}

void UiFixture::drag(ImVec2 from, ImVec2 to, int steps, const std::function<void()>& draw, bool in_window) {
    auto run = [&] { in_window ? frame_in_window(draw) : frame(draw); };
    io().MousePos = from;
    run();
    io().MouseDown[0] = true;
    run();
    // Counting from 1 skips the start, already pressed, and ends on the target: x from 100 to 200
    // in 4 steps gives 125, 150, 175, 200. The release then has a frame of its own there. With 0
    // steps the button is released at the start.
    for (int i = 1; i <= steps; ++i) {
        const float k = static_cast<float>(i) / static_cast<float>(steps);
        io().MousePos = ImVec2(from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k);
        run();
    }
    io().MouseDown[0] = false;
    run();
}

void UiFixture::wheel(ImVec2 at, float vertical, float horizontal, const std::function<void()>& draw, bool in_window) {
    io().MousePos = at;
    in_window ? frame_in_window(draw) : frame(draw);
    // No reset is needed afterwards: ImGui clears the wheel at the end of each frame.
    io().MouseWheel = vertical;
    io().MouseWheelH = horizontal;
    in_window ? frame_in_window(draw) : frame(draw);
}

// Shortcuts may look at the modifier flags or at the keys themselves, so Ctrl and Shift set both;
// Alt sets its flag only.
void UiFixture::hold(bool ctrl, bool shift, bool alt) {
    io().KeyCtrl = ctrl;
    io().KeyShift = shift;
    io().KeyAlt = alt;
    io().KeysDown[key_left_ctrl] = ctrl;
    io().KeysDown[key_left_shift] = shift;
}

void UiFixture::set_key(int key, bool down) { io().KeysDown[key] = down; }

void UiFixture::drag_media(const std::string& paths, ImVec2 from, ImVec2 to, const std::function<void()>& draw) {
    // The source is a small window of its own at `from` (keep it outside the test window).
    auto run = [&] {
        frame([&] {
            // The 20-pixel window and its 16-pixel button are centred on the start point: for x =
            // 700 the button spans 692 to 708, so the press lands on it.
            ImGui::SetNextWindowPos(ImVec2(from.x - 10, from.y - 10));
            ImGui::SetNextWindowSize(ImVec2(20, 20));
            ImGui::Begin("##test_media_source", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            ImGui::SetCursorScreenPos(ImVec2(from.x - 8, from.y - 8));
            ImGui::InvisibleButton("##source", ImVec2(16, 16));
            if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
                // Rebuilt in each frame of the drag; ImGui keeps its own copy of the bytes, so the
                // string may go at the end of the block.
                const std::string payload = make_media_payload(decode_media_payload(paths.c_str(), int(paths.size())));
                ImGui::SetDragDropPayload(media_payload_type, payload.data(), payload.size());
                ImGui::EndDragDropSource();
            }
            ImGui::End();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(window_size);
            ImGui::Begin("test window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
            draw();
            ImGui::End();
        });
    };
    io().MousePos = from;
    run();
    io().MouseDown[0] = true;
    run();
    for (int i = 1; i <= 4; ++i) {
        const float k = static_cast<float>(i) / 4.0f;
        io().MousePos = ImVec2(from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k);
        run();
    }
    // ImGui delivers a payload on release only to a target that accepted it the frame before,
    // which the last move step provides. The second frame below lets the draw function run once
    // more after the drop.
    io().MouseDown[0] = false;
    run();
    run();
}

void UiFixture::type(const char* text, const std::function<void()>& draw, bool in_window) {
    // The characters last for one frame, so the text field must already be active or they are
    // lost.
    io().AddInputCharactersUTF8(text);
    in_window ? frame_in_window(draw) : frame(draw);
}

void UiFixture::keys(const char* keys, const std::function<void()>& draw, bool in_window) {
    for (const char* key = keys; *key; ++key) {
        switch (*key) {
            case '\b': press(key_backspace, draw, in_window); break;
            case '$': press(key_end, draw, in_window); break;
            case '\x1b': press(key_escape, draw, in_window); break;
            case '\n': press(key_enter, draw, in_window); break;
            default: {
                // Each byte is passed on by itself, so this suits ASCII; longer UTF-8 characters
                // go through type(). "5\n" takes four frames, two for the digit and two for
                // Return.
                const char one[2] = {*key, 0};
                type(one, draw, in_window);
                in_window ? frame_in_window(draw) : frame(draw);
            }
        }
    }
}

// Members are destroyed from last to first, so each service goes before the ones it was
// constructed with. Keep this order when adding one.
struct MainWindowRig::Services {
    GpuContext gpu;
    std::unique_ptr<OutputRenderer> renderer;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<OutputHost> host;
    std::unique_ptr<AudioEngine> audio;
    std::unique_ptr<ShowController> controller;
    std::unique_ptr<TrackingService> tracking;
    std::unique_ptr<TavikService> devices;
};

MainWindowRig::MainWindowRig() : services(std::make_unique<Services>()) {
    std::random_device rd;
    // A random name keeps test programs running side by side out of each other's folder.
    folder = std::filesystem::temp_directory_path() / ("vh_ui_test_" + std::to_string(rd()));
    std::filesystem::create_directories(folder);
    Services& s = *services;
    s.renderer = std::make_unique<OutputRenderer>(s.gpu);
    s.engine = std::make_unique<Engine>(*s.renderer);
    s.host = std::make_unique<OutputHost>(s.gpu, *s.engine, *s.renderer, nullptr);
    AudioSettings audio;
    audio.open_devices = false;
    audio.backend = "null";
    s.audio = std::make_unique<AudioEngine>(audio);
    s.controller = std::make_unique<ShowController>(*s.engine, *s.host, *s.audio, folder);
    s.tracking = std::make_unique<TrackingService>();
    s.devices = std::make_unique<TavikService>(5353);
    // The fixture library loads on a thread of its own; its line (no library is shipped beside a
    // test program) must come before a test's log mark, not after it on a slow machine.
    for (int i = 0; i < 1000 && s.controller->fixture_library().loading(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // So does the machine probe's start-up measurement, and with it this computer's profile.
    if (!wait_for_first_profile(*s.controller->machine_probe, folder))
        throw std::runtime_error("the machine probe did not finish its start-up measurement");
    // And the converter's look for FFmpeg, which logs what it found.
    if (!wait_for_ffmpeg_look(*s.controller->converter)) throw std::runtime_error("the converter did not finish looking for FFmpeg");
}

MainWindowRig::~MainWindowRig() {
    // As the program does before its services go: the controller, which goes after the tracking
    // service, lets go of it (a test that attached it and ended early never did).
    services->controller->attach_tracking(nullptr);
    // Done by hand so that the services are gone before their folder is deleted.
    services.reset();
    std::error_code ec;
    // The error code form does not throw on a failed delete, which matters inside a destructor.
    std::filesystem::remove_all(folder, ec);
}

// The window works on the rig's own services, so the rig has to outlive it.
std::unique_ptr<MainWindow> MainWindowRig::make_window() {
    Services& s = *services;
    return std::make_unique<MainWindow>(*s.engine, *s.host, *s.controller, *s.tracking, *s.devices);
}

TavikService& MainWindowRig::devices() { return *services->devices; }

void MainWindowRig::draw(MainWindow& window) {
    // Fixed texts, so what the window is told about the GPU is the same on every machine.
    GpuSummary gpu{"llvmpipe", "Mesa", "1.3.0"};
    window.draw(gpu);
}

ShowController& MainWindowRig::controller() { return *services->controller; }
TrackingService& MainWindowRig::tracking() { return *services->tracking; }

// Take the mark before the action under test and hand it to log_since afterwards; entries up to
// the mark are left out.
uint64_t log_mark() { return latest_log_sequence(); }

std::string log_since(uint64_t after) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(after, entries);
    std::string out;
    for (const LogEntry& e : entries)
        out += std::string(log_level_word(e.level)) + " [" + e.category + "] " + e.message + "\n";
    return out;
}

}  // namespace vh::test
