/*
 * Shows a copy of the updater's status as a menu item, a status-bar notice and a window. The menu
 * item and the notice set `open`, and draw() shows the window while it is set. In draw() one
 * status copy goes through draw_contents(), which returns the operator's choice as an Action, and
 * then apply() turns that into a call on the updater or the show controller. The result of started
 * work is seen when a later frame copies the status again. Without an updater, none of the three
 * draws anything.
 */
#include "update/updates_window.h"

#include <cstdio>

#include "app/log.h"
#include "controller/show_controller.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "update/update_server.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace vh {

using update::UpdaterStatus;
using update::UpdateState;

namespace {

constexpr const char* product = "Cuevane";
constexpr std::uint32_t muted = ui::rgba(0x8C95A6);
constexpr std::uint32_t warning = ui::rgba(0xFFB03A);

void muted_text(const std::string& s) { ui::text_wrapped_colored(muted, s); }
void warning_text(const std::string& s) { ui::text_wrapped_colored(warning, s); }

// A wrap position of 0 makes ImGui wrap at the window's right edge. The push must be matched by
// the pop, or later text would wrap too.
void wrapped(const std::string& s) {
    ImGui::PushTextWrapPos(0.0f);
    ui::text(s);
    ImGui::PopTextWrapPos();
}

}  // namespace

// Divides by 1048576, so 1572864 bytes read "1.5 MB". Even the largest 64-bit count fits the
// buffer.
std::string UpdatesWindow::megabytes(std::uint64_t bytes) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return buffer;
}

// Sets `pill_kind` on every path, also when the text is empty. A failed check gives no text here;
// its message appears in the window.
std::string UpdatesWindow::notice_text(const UpdaterStatus& s, int& pill_kind) {
    pill_kind = ui::pill_faint;
    // Put off by "Later", but an installed update is never hidden.
    if (s.dismissed && s.state != UpdateState::installed) return {};
    switch (s.state) {
    case UpdateState::available: return "Update " + s.latest_version + " available";
    case UpdateState::downloading: return "Downloading " + s.latest_version;
    case UpdateState::downloaded: return "Update " + s.latest_version + " downloaded";
    case UpdateState::installing: return "Installing " + s.latest_version;
    case UpdateState::installed: pill_kind = ui::pill_orange; return s.latest_version + " ready: restart";
    default: return {};
    }
}

void UpdatesWindow::draw_menu_item() {
    if (!updater) return;
    const UpdaterStatus s = updater->status();
    const bool unavailable = s.state == UpdateState::unavailable;
    if (ImGui::MenuItem("Check for Updates", nullptr, false, !unavailable && !updater->busy())) {
        updater->check_now();
        open = true;
    }
    // ImGui does not report a disabled item as hovered without this flag, and the reason is needed
    // just when the item is disabled.
    if (unavailable && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip(s.unavailable_reason);
}

void UpdatesWindow::draw_status() {
    if (!updater) return;
    const UpdaterStatus s = updater->status();
    int kind = 0;
    const std::string text = notice_text(s, kind);
    if (text.empty()) return;
    // Comes after the empty check, so a status without a notice leaves the bar's layout untouched.
    ImGui::SameLine(0.0f, ui::scaled(20.0f));
    if (ui::pill_button((text + "##update notice").c_str(), kind, "Open the update window")) open = true;
}

// Works from its arguments alone and calls neither the updater nor the controller, so any status
// can be drawn. Returns Action::none when nothing was pressed.
UpdatesWindow::Action UpdatesWindow::draw_contents(const UpdaterStatus& s, bool cues_running, bool unsaved) {
    Action action = Action::none;
    char line[256];
    std::snprintf(line, sizeof line, "This is %s %s.", product, s.running_version.c_str());
    muted_text(line);
    if (!s.launcher_note.empty()) muted_text("Last update note: " + s.launcher_note + ".");
    if (s.state != UpdateState::unavailable) {
        // The checkbox flips this local copy. The real switch changes through the returned action,
        // and the next frame's status shows the outcome.
        bool test = s.test_releases;
        if (ImGui::Checkbox("Get test releases on this computer", &test))
            action = test ? Action::test_on : Action::test_off;
        if (ImGui::IsItemHovered())
            ui::tooltip("Also offers versions that are still being checked before they are published.\n"
                        "Leave this off on a show computer.");
    }
    ui::divider();
    switch (s.state) {
    case UpdateState::unavailable: wrapped(s.unavailable_reason); break;
    case UpdateState::idle:
        ui::text("Not checked yet.");
        if (ui::button("Check now", ui::button_primary)) action = Action::check_now;
        break;
    case UpdateState::checking:
        wrapped("Checking " + update::update_host() + " for a newer version\xE2\x80\xA6");
        break;
    case UpdateState::up_to_date:
        std::snprintf(line, sizeof line, "%s is up to date.", product);
        ui::text(line);
        break;
    case UpdateState::failed:
        warning_text("Something went wrong:");
        wrapped(s.message);
        muted_text("The running version is unaffected.");
        if (ui::button("Try again", ui::button_primary)) action = Action::check_now;
        break;
    // The five states with an offered version, from available to installed, share the heading and
    // notes; the inner switch adds the step that fits.
    default: {
        ui::heading((s.offered_is_test ? "Test release " : "Version ") + s.latest_version);
        if (s.offered_is_test) warning_text("Not published yet: offered because this computer takes test releases.");
        if (!s.notes.empty()) wrapped(s.notes);
        ImGui::Spacing();
        bool later = false;
        switch (s.state) {
        case UpdateState::available:
            muted_text("Downloading does not touch the running show.");
            if (ui::button("Download", ui::button_primary)) action = Action::download;
            later = true;
            break;
        case UpdateState::downloading: {
            // The zero check avoids dividing by an unknown length; the bar then stays empty while
            // the label still counts up. With 5242880 of 20971520 bytes the fraction is 0.25 and
            // the label "5.0 MB of 20.0 MB".
            const float fraction =
                s.bytes_expected == 0 ? 0.0f
                                      : static_cast<float>(static_cast<double>(s.bytes_received) /
                                                           static_cast<double>(s.bytes_expected));
            std::string label = megabytes(s.bytes_received);
            if (s.bytes_expected != 0) label += " of " + megabytes(s.bytes_expected);
            ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), label.c_str());
            break;
        }
        case UpdateState::downloaded:
            // `installed` here tells whether this copy runs from an install, unlike
            // UpdateState::installed, which means the update is staged. The break skips `later`,
            // so this case has no buttons.
            if (!s.installed) {
                wrapped("Downloaded and checked. This copy runs from a build folder, so it cannot install it: install "
                        "Cuevane with vanehost-launcher --make-install to get updates.");
                break;
            }
            wrapped("Downloaded and checked. Installing puts it beside this version; this one keeps running until "
                    "you restart.");
            ImGui::BeginDisabled(!s.proven);
            if (ui::button("Install", ui::button_primary)) action = Action::install;
            ImGui::EndDisabled();
            // Asks about the last item drawn, so it must stay ahead of any further widget, or the
            // tooltip would belong to that one.
            if (!s.proven && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                std::snprintf(line, sizeof line, "In a moment: %s has just started.", product);
                ui::tooltip(line);
            }
            later = true;
            break;
        case UpdateState::installing: ui::text("Installing\xE2\x80\xA6"); break;
        case UpdateState::installed: {
            std::snprintf(line, sizeof line,
                          "Installed. It runs the next time %s starts. If it will not start, this version comes back "
                          "by itself.",
                          product);
            wrapped(line);
            ImGui::Spacing();
            ImGui::BeginDisabled(cues_running || unsaved);
            if (ui::button("Restart now", ui::button_go)) action = Action::restart;
            ImGui::EndDisabled();
            ImGui::SameLine();
            // Shares the action of "Later", but the status-bar notice stays, because notice_text()
            // ignores `dismissed` once the update is installed.
            if (ui::button("When I next start")) action = Action::later;
            // Running cues come first: with unsaved changes as well, only this warning shows, and
            // Save is offered once the cues have ended.
            if (cues_running) {
                warning_text("Cues are running: restart after the show.");
            } else if (unsaved) {
                warning_text("The show has unsaved changes: save it first.");
                if (ui::button("Save")) action = Action::save;
            }
            break;
        }
        default: break;
        }
        // Runs straight after the state's main button, so SameLine() puts "Later" beside it.
        if (later) {
            ImGui::SameLine();
            if (ui::button("Later")) action = Action::later;
        }
        break;
    }
    }
    return action;
}

void UpdatesWindow::draw() {
    if (!updater || !open) return;
    // A fixed width and the height of what it says. It is kept centred, as its text settles on
    // opening and changes with the state, until the operator moves it; each opening centres it.
    const int frame = ImGui::GetFrameCount();
    // A gap in the frame numbers means the window was closed in between: last drawn in frame 100
    // and reopened in 250, 250 is not 101, so it is centred again. The starting value of -10 makes
    // the first drawing count as an opening.
    if (frame != drawn_frame_ + 1) moved_ = false;
    drawn_frame_ = frame;
    ImGui::SetNextWindowSize(ImVec2(ui::scaled(440.0f), 0.0f), ImGuiCond_Always);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Set every frame, with the pivot at the window's middle, so it stays centred as its height
    // changes. It has to stop after a drag, or the window would jump back.
    if (!moved_) ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImVec4 background = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg);
    // Full opacity keeps the panels behind from showing through the text.
    background.w = 1.0f;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
    // ImGui takes the window's identity from the part after ###, so the title can change without
    // making it a new window. Its close button clears `open`.
    const bool shown = ImGui::Begin("Updates###updates", &open,
                                    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
    ImGui::PopStyleColor();
    // Must run between Begin and End, while this window is the current one. MovingWindow comes
    // from ImGui's internal header.
    if (ImGui::GetCurrentContext()->MovingWindow == ImGui::GetCurrentWindow()) moved_ = true;
    if (shown) {
        const UpdaterStatus s = updater->status();
        // Without a controller both conditions are false, and neither holds the restart back.
        const bool cues_running = controller && !controller->status.playback.running.empty();
        const bool unsaved = controller && controller->is_unsaved();
        apply(draw_contents(s, cues_running, unsaved), s);
    }
    // ImGui requires End() even when Begin() returned false, so it stays outside the condition.
    ImGui::End();
}

// Uses `updater` unchecked, relying on draw() having returned early when it is null. `s` is the
// copy the operator saw, so the log names the version that was on screen.
void UpdatesWindow::apply(Action action, const UpdaterStatus& s) {
    switch (action) {
    case Action::none: break;
    case Action::check_now: updater->check_now(); break;
    case Action::test_on: updater->set_test_releases(true); break;
    case Action::test_off: updater->set_test_releases(false); break;
    case Action::download: updater->download(); break;
    case Action::install: updater->install(); break;
    case Action::later:
        updater->dismiss_notice();
        open = false;
        break;
    case Action::save:
        if (controller) controller->save();
        break;
    case Action::restart:
        // Raised before request_quit(), so it is already set when the controller is asked to quit.
        restart_requested = true;
        Log::get().info("Update", "Restarting into " + s.latest_version + " (asked from the update window).");
        if (controller) controller->request_quit();
        break;
    }
}

}  // namespace vh
