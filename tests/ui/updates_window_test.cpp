// The Updates window headless: what it says in each state, the download bar's label, the
// status-bar notice, and the buttons it holds back (Install until the run is proven, Restart
// while cues run or the show is unsaved).
#include <gtest/gtest.h>
#include <imgui_internal.h>

// The writer's body comes with another test file of this program.
#ifndef INCLUDE_STB_IMAGE_WRITE_H
#include <stb/stb_image_write.h>
#endif

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <string>

#include "headless_gpu.h"
#include "output/ui_renderer.h"
#include "ui_fixture.h"
#include "ui_render_target.h"
#include "update/updates_window.h"

namespace vh_updates_window_test {

using vh::UpdatesWindow;
using vh::update::UpdaterStatus;
using vh::update::UpdateState;
using Action = UpdatesWindow::Action;

// Drives the Updates window without a network: a test writes an UpdaterStatus, draws a frame and
// checks the logged text, the place of a button or the Action that a click produced. WindowRig
// keeps one window body, draw(), and its helpers hand it to the fixture; each frame leaves its
// text in seen and may leave an action in last. Nothing in the rig carries an action out, so
// status changes when the test changes it. A later test draws an UpdatesWindow with an Updater to
// check where it opens, and the last one renders each state to a PNG.
struct WindowRig {
    vh::test::UiFixture fx;
    UpdaterStatus status;
    bool cues_running = false;
    bool unsaved = false;
    // Holds the latest action other than none. A click takes more than one frame, and a later
    // frame that reports none must not wipe the result; click() resets it before each press.
    Action last = Action::none;
    std::string seen;

    WindowRig() {
        status.running_version = "0.1.8";
        status.latest_version = "0.1.9";
        // With installed false, the downloaded state explains that a copy in a build folder cannot
        // install, so the rig starts with true to reach the Install button.
        status.installed = true;
    }
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        // A width of 440 is fixed while height 0 leaves that axis to auto-resize, so the window is
        // as tall as its state needs.
        ImGui::SetNextWindowSize(ImVec2(440, 0));
        // ImGui makes the window's ID from the part starting at ###, so the title before it could
        // change without losing the window. locate() looks it up by the same name.
        ImGui::Begin("Updates###updates", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::LogToBuffer();
        const Action a = UpdatesWindow::draw_contents(status, cues_running, unsaved);
        // The text has to be copied before LogFinish, which empties ImGui's log buffer.
        seen = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        if (a != Action::none) last = a;
        ImGui::End();
    }
    std::string texts() {
        fx.frame([this] { draw(); });
        return seen;
    }
    // Where the window's button of that label can be hovered; (-1, -1) when it cannot (absent
    // or disabled).
    ImVec2 locate(const char* label) {
        // Drawn once before the lookup, so that the window exists and w is not null even if
        // locate() is the first call on a new rig.
        fx.frame([this] { draw(); });
        ImGuiWindow* w = ImGui::FindWindowByName("Updates###updates");
        // Repeats ImGui's own ID calculation for an item placed directly in the window: the label
        // hashed with the window's ID as seed. A button drawn inside a PushID scope or a child
        // window would have another ID and would not be found.
        const ImGuiID id = ImHashStr(label, 0, w->ID);
        // Sweeps the window with the mouse, one or more frames per point. At 440 px wide a row has
        // 37 points (4, 16, up to 436), so a label that is not there costs the whole grid. A
        // button narrower than 12 px or lower than 6 px could slip between points.
        for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y; y += 6)
            for (float x = w->Pos.x + 4; x < w->Pos.x + w->Size.x; x += 12) {
                fx.move(ImVec2(x, y));
                fx.frame([this] { draw(); });
                if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id) return ImVec2(x, y);
            }
        return ImVec2(-1, -1);
    }
    Action click(ImVec2 at) {
        // Cleared first, so that a result of none means this click did nothing, not that an older
        // action was left over.
        last = Action::none;
        fx.click(at, [this] { draw(); }, false);
        // Parks the mouse far outside the 440 px window, so no button stays hovered in the frames
        // that follow.
        fx.move(ImVec2(1500, 800));
        return last;
    }
};

// Plain substring search: "1.5 MB" would also be found inside "11.5 MB", and an empty string is
// found in every text.
bool has(const std::string& texts, const std::string& what) { return texts.find(what) != std::string::npos; }

TEST(UpdatesWindow, SaysWhatEachStateMeans) {
    WindowRig rig;
    struct Row {
        UpdateState state;
        std::vector<std::string> shown;
    } rows[] = {
        {UpdateState::idle, {"This is Cuevane 0.1.8.", "Get test releases on this computer", "Not checked yet."}},
        {UpdateState::checking, {" for a newer version\xE2\x80\xA6"}},
        {UpdateState::up_to_date, {"Cuevane is up to date."}},
        {UpdateState::failed, {"Something went wrong:", "Could not reach", "The running version is unaffected."}},
        {UpdateState::available, {"Version 0.1.9", "Fixes.", "Downloading does not touch the running show."}},
        {UpdateState::downloaded, {"Downloaded and checked. Installing puts it beside this version"}},
        {UpdateState::installing, {"Installing\xE2\x80\xA6"}},
        {UpdateState::installed, {"Installed. It runs the next time Cuevane starts. If it will not start, this version comes back by itself."}},
    };
    rig.status.notes = "Fixes.";
    rig.status.message = "Could not reach the update server: no answer.";
    // Written without a full stop: the window puts "Last update note: " in front and "." behind.
    // The loop expects that line in each of its eight states.
    rig.status.launcher_note = "Staged 0.1.9 into slot b";
    for (const Row& r : rows) {
        rig.status.state = r.state;
        const std::string t = rig.texts();
        for (const std::string& s : r.shown) EXPECT_TRUE(has(t, s)) << s << "\n---\n" << t;
        EXPECT_TRUE(has(t, "Last update note: Staged 0.1.9 into slot b.")) << t;
    }

    // The one next step of each state (buttons are drawn, not logged: found by hovering).
    const std::pair<UpdateState, const char*> steps[] = {{UpdateState::idle, "Check now"},
                                                         {UpdateState::failed, "Try again"},
                                                         {UpdateState::available, "Download"}};
    // locate() gives x = -1 for a button it cannot find, while real points start at x = 4, so the
    // sign of x tells the two apart.
    for (const auto& [state, label] : steps) {
        rig.status.state = state;
        EXPECT_GE(rig.locate(label).x, 0) << label;
    }
    rig.status.state = UpdateState::installing;
    EXPECT_LT(rig.locate("Later").x, 0) << "no button while installing";

    rig.status.state = UpdateState::unavailable;
    rig.status.unavailable_reason = "Updates are off in this build.";
    std::string t = rig.texts();
    EXPECT_TRUE(has(t, "Updates are off in this build.")) << t;
    // The tick box for test releases goes away when updates are unavailable, although the idle
    // state shows it.
    EXPECT_FALSE(has(t, "Get test releases")) << t;

    rig.status.state = UpdateState::available;
    // The flag changes the wording from "Version 0.1.9" to "Test release 0.1.9" and adds the
    // reason for the offer. It stays set for the block below.
    rig.status.offered_is_test = true;
    t = rig.texts();
    EXPECT_TRUE(has(t, "Test release 0.1.9")) << t;
    EXPECT_TRUE(has(t, "Not published yet: offered because this computer takes test releases.")) << t;

    rig.status.state = UpdateState::downloaded;
    rig.status.installed = false;
    t = rig.texts();
    EXPECT_TRUE(has(t, "This copy runs from a build folder, so it cannot install it")) << t;
    EXPECT_FALSE(has(t, "Install\n")) << t;
}

TEST(UpdatesWindow, DownloadBarInMebibytes) {
    // The unit is 1024 x 1024 bytes although the label says MB: 47185920 / 1048576 = 45.0.
    // Dividing by a million would give 47.2.
    EXPECT_EQ(UpdatesWindow::megabytes(47185920), "45.0 MB");
    EXPECT_EQ(UpdatesWindow::megabytes(0), "0.0 MB");
    WindowRig rig;
    rig.status.state = UpdateState::downloading;
    rig.status.bytes_received = 1572864;
    rig.status.bytes_expected = 47185920;
    std::string t = rig.texts();
    EXPECT_TRUE(has(t, "1.5 MB of 45.0 MB")) << t;
    // No Content-Length: only what arrived.
    rig.status.bytes_expected = 0;
    t = rig.texts();
    EXPECT_TRUE(has(t, "1.5 MB")) << t;
    // Looks at the whole window's text, so a new sentence with " of " in the downloading state
    // would fail this check too.
    EXPECT_FALSE(has(t, " of ")) << t;
}

TEST(UpdatesWindow, NoticeByStateAndDismissal) {
    UpdaterStatus s;
    s.latest_version = "0.1.9";
    int kind = -1;
    s.state = UpdateState::idle;
    EXPECT_EQ(UpdatesWindow::notice_text(s, kind), "");
    s.state = UpdateState::available;
    EXPECT_EQ(UpdatesWindow::notice_text(s, kind), "Update 0.1.9 available");
    EXPECT_EQ(kind, 5);
    s.state = UpdateState::downloading;
    EXPECT_EQ(UpdatesWindow::notice_text(s, kind), "Downloading 0.1.9");
    s.state = UpdateState::downloaded;
    EXPECT_EQ(UpdatesWindow::notice_text(s, kind), "Update 0.1.9 downloaded");
    s.dismissed = true;
    // The state is still downloaded, so the empty text comes from the dismissed flag alone.
    EXPECT_EQ(UpdatesWindow::notice_text(s, kind), "") << "Later puts the notice off";
    // After "When I next start" an installed update still shows, in orange.
    s.state = UpdateState::installed;
    // The dismissed flag is still true from the step above, so this text also shows that dismissal
    // does not silence an installed update.
    EXPECT_EQ(UpdatesWindow::notice_text(s, kind), "0.1.9 ready: restart");
    EXPECT_EQ(kind, 2);
}

TEST(UpdatesWindow, InstallWaitsForTheGoodRun) {
    WindowRig rig;
    rig.status.state = UpdateState::downloaded;
    rig.status.proven = true;
    // The point is found while Install works and then reused with proven set to false. The last
    // click at the same point returns install, which shows that the none in between came from the
    // held-back button and not from a click beside it.
    const ImVec2 at = rig.locate("Install");
    ASSERT_GE(at.x, 0) << "Install is offered once the run is proven";
    rig.status.proven = false;
    EXPECT_EQ(rig.click(at), Action::none);
    rig.status.proven = true;
    EXPECT_EQ(rig.click(at), Action::install);
    const ImVec2 later = rig.locate("Later");
    ASSERT_GE(later.x, 0);
    EXPECT_EQ(rig.click(later), Action::later);
}

TEST(UpdatesWindow, RestartWaitsForTheShow) {
    WindowRig rig;
    rig.status.state = UpdateState::installed;
    // One point serves for all the clicks on Restart now. The final click there returns restart,
    // so the refusals before it did not come from missing the button.
    const ImVec2 at = rig.locate("Restart now");
    ASSERT_GE(at.x, 0);

    rig.cues_running = true;
    std::string t = rig.texts();
    EXPECT_TRUE(has(t, "Cues are running: restart after the show.")) << t;
    EXPECT_EQ(rig.click(at), Action::none);

    rig.cues_running = false;
    rig.unsaved = true;
    t = rig.texts();
    EXPECT_TRUE(has(t, "The show has unsaved changes: save it first.")) << t;
    EXPECT_EQ(rig.click(at), Action::none);
    const ImVec2 save = rig.locate("Save");
    ASSERT_GE(save.x, 0);
    EXPECT_EQ(rig.click(save), Action::save);

    // Saved (or the cues stopped): enabled on the next frame.
    rig.unsaved = false;
    EXPECT_EQ(rig.click(at), Action::restart);
    const ImVec2 next = rig.locate("When I next start");
    ASSERT_GE(next.x, 0);
    // Putting off the restart reports the same action as the Later button of a downloaded update.
    EXPECT_EQ(rig.click(next), Action::later);
}

// The window as the program draws it: it opens centred at its full size, so it does not appear
// somewhere and then grow; once the operator drags it away it stays where it was put.
TEST(UpdatesWindow, OpensCentredAtItsSize) {
    vh::test::UiFixture fx(1.0f, ImVec2(1600, 900));
    vh::test::MainWindowRig rig;
    // Declared before the window that gets a pointer to it, so it is destroyed after that window.
    vh::update::Updater updater;  // not started: idle, and a check fails at once
    UpdatesWindow window(rig.controller());
    window.updater = &updater;
    const auto draw = [&] { window.draw(); };
    // The first pass ends by dragging the window away and closing it. The second pass therefore
    // checks that reopening centres it again instead of returning to the dragged place.
    for (int reopen = 0; reopen < 2; ++reopen) {
        window.open = true;
        ImRect first;
        int shown = 0;
        for (int i = 0; i < 8; ++i) {
            fx.frame(draw);
            ImGuiWindow* w = ImGui::FindWindowByName("Updates###updates");
            ASSERT_NE(w, nullptr);
            // ImGui keeps an auto-resizing window hidden while it first measures the contents.
            // Those frames are skipped; of the eight, at least six must be visible.
            if (!w->Active || w->Hidden) continue;
            const ImRect r = w->Rect();
            if (shown++ == 0) first = r;
            EXPECT_NEAR(r.GetCenter().x, 800.0f, 1.0f) << "frame " << i;
            EXPECT_NEAR(r.GetCenter().y, 450.0f, 1.0f) << "frame " << i;
            EXPECT_NEAR(r.GetHeight(), first.GetHeight(), 0.5f) << "frame " << i << ": the window grew after it was shown";
            EXPECT_GT(r.GetHeight(), 60.0f);
        }
        EXPECT_GE(shown, 6);
        if (reopen == 0) {
            // A check changes what it says (idle, checking, then this build's failure): the
            // window stays centred as its height changes.
            updater.check_now();
            // Draws at least four frames even if the check has finished before busy() is first
            // asked, and stops after 400, which is at least 4 seconds of sleeping.
            for (int i = 0; i < 400 && (updater.busy() || i < 4); ++i) {
                fx.frame(draw);
                const ImGuiWindow* checking = ImGui::FindWindowByName("Updates###updates");
                EXPECT_NEAR(checking->Rect().GetCenter().y, 450.0f, 1.0f) << "frame " << i << " of the check";
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            for (int i = 0; i < 3; ++i) fx.frame(draw);
            const ImGuiWindow* checked = ImGui::FindWindowByName("Updates###updates");
            EXPECT_NEAR(checked->Rect().GetCenter().y, 450.0f, 1.0f) << "after the check";
            // Guards the centring checks above: had the height not changed, they would have passed
            // without testing anything.
            EXPECT_GT(std::fabs(checked->Size.y - first.GetHeight()), 4.0f) << "the check did not change what the window says";

            // Dragged by its title bar, it stays there.
            ImGuiWindow* w = ImGui::FindWindowByName("Updates###updates");
            // The grip lies 60 px right of the window's left edge, in the middle of the title bar.
            // Moved 300 px left, it leaves that edge at grip.x - 360, the value checked below.
            const ImVec2 grip(w->Pos.x + 60.0f, w->Pos.y + ImGui::GetFrameHeight() * 0.5f);
            fx.drag(grip, ImVec2(grip.x - 300.0f, grip.y - 100.0f), 6, draw, false);
            for (int i = 0; i < 3; ++i) fx.frame(draw);
            EXPECT_NEAR(w->Pos.x, grip.x - 360.0f, 2.0f);
            window.open = false;
            fx.frame(draw);
        }
    }
}

}  // namespace vh_updates_window_test

namespace vh_updates_window_shots {

using vh::UpdatesWindow;
using vh::update::UpdaterStatus;
using vh::update::UpdateState;

// The window in each state as the operator sees it, drawn by the interface renderer on
// lavapipe; the pictures are left in tests/ui/screenshots/updates-<state>.png.
TEST(UpdatesWindowView, RenderedInEachState) {
    vh::test::HeadlessGpu gpu;
    std::string reason;
    ASSERT_TRUE(gpu.init(reason)) << "no Vulkan device: " << reason;
    constexpr std::uint32_t w = 480, h = 360;
    // The fixture's display has the same size as the picture, so one interface pixel is one
    // picture pixel.
    vh::test::UiFixture fx(1.0f, ImVec2(w, h));
    vh::test::UiRenderTarget target(gpu, w, h);
    vh::UiRenderer renderer;
    ASSERT_TRUE(target.init_renderer(renderer));
    const std::filesystem::path folder = std::filesystem::path(VH_BINARY_DIR) / "tests/ui/screenshots";
    std::filesystem::create_directories(folder);

    // Filled once with the data of every state; each state shows the part it needs. The download
    // stands at 20 of 45 MB.
    UpdaterStatus s;
    s.running_version = "0.1.8";
    s.latest_version = "0.1.9";
    s.notes = "Faster media loading and a fixed fade curve.";
    s.installed = true;
    s.message = "Could not reach the update server: Couldn't resolve host name.";
    s.unavailable_reason =
        "Updates are off in this build: it was configured without an update server (the CMake settings "
        "VH_UPDATE_HOST and VH_UPDATE_PUBLIC_KEY).";
    s.bytes_received = 20971520;
    s.bytes_expected = 47185920;
    const std::pair<UpdateState, const char*> states[] = {
        {UpdateState::unavailable, "unavailable"}, {UpdateState::idle, "idle"},
        {UpdateState::checking, "checking"},       {UpdateState::up_to_date, "up_to_date"},
        {UpdateState::available, "available"},     {UpdateState::downloading, "downloading"},
        {UpdateState::downloaded, "downloaded"},   {UpdateState::installing, "installing"},
        {UpdateState::installed, "installed"},     {UpdateState::failed, "failed"},
    };
    std::uint32_t slot = 0;
    for (const auto& [state, name] : states) {
        s.state = state;
        // Several frames per state, because an auto-resizing window takes its size from contents
        // measured earlier. The picture saved below is the one from the last frame.
        for (int i = 0; i < 4; ++i) {
            fx.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(w * 0.5f, h * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
                ImGui::SetNextWindowSize(ImVec2(440, 0));
                ImVec4 background = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg);
                // Made opaque and pushed before Begin, which is where ImGui draws the window's
                // background; popped at once so the contents keep their own colours.
                background.w = 1.0f;
                ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
                bool open = true;
                ImGui::Begin("Updates###updates", &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
                ImGui::PopStyleColor();
                (void)UpdatesWindow::draw_contents(s, false, s.state == UpdateState::installed);
                ImGui::End();
            });
            // Alternates between slots 0 and 1. With four frames per state, each state starts at
            // slot 0 again.
            target.draw(renderer, slot++ % 2);
        }
        const std::string file = (folder / (std::string("updates-") + name + ".png")).string();
        ASSERT_NE(stbi_write_png(file.c_str(), int(w), int(h), 4, target.pixels.data(), int(w * 4)), 0);
        // Text was drawn: bright pixels inside the window.
        int bright = 0;
        // A pixel counts when its channels add up to more than 600 of 765, so on average above 200
        // each.
        for (float y = 0; y < h; y += 1)
            for (float x = 0; x < w; x += 1) bright += target.at(x, y).sum() > 600;
        EXPECT_GT(bright, 50) << file;
    }
    // Shut down here, while the device and the picture it drew into still exist.
    renderer.shutdown();
}

}  // namespace vh_updates_window_shots
