// The status bar along the bottom of the main window and the transport in the menu bar.
#include "ui/main_window.h"

#include "controller/show_controller.h"
#include "engine/engine_status.h"
#include "show/show.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vh {

namespace {


}  // namespace

// Looks the id up in the list and builds the text from the cue's own number and name. An id that
// is empty or not found leaves the pointer null, which gives one of the two fallback texts below.
// A cue numbered 12 and named Storm reads "GO", a dot, then "12  Storm".
std::string menu_go_label(const CueList& list, const std::string& standing_by) {
    const Cue* cue = nullptr;
    if (!standing_by.empty())
        for (const Cue& c : list.cues)
            if (c.id == standing_by) {
                cue = &c;
                break;
            }
    // A list with cues but no match reads as its end, so a stale id gives the same text as an
    // empty one.
    if (!cue) return list.cues.empty() ? "GO  \u00B7  no cues" : "GO  \u00B7  end of list";
    // An unnumbered cue shows a dash in place of its number, so a name never directly follows the
    // dot.
    std::string label = "GO  \u00B7  " + (cue->number.empty() ? std::string("\u2014") : cue->number);
    if (!cue->name.empty()) label += "  " + cue->name;
    return label;
}

// Turns one engine status into finished strings without drawing anything, so the wording and the
// thresholds stay apart from the ImGui code. One buffer serves every figure, which is why each
// text is copied out before the next one is printed.
StatusBarTexts status_bar_texts(const EngineStatus& st) {
    StatusBarTexts t;
    char text[64];
    // The rate is a fraction, so 60000/1001 prints as 59.940 Hz. A zero denominator prints 0.000
    // Hz instead of dividing by zero.
    const double rate = st.frame_rate.den != 0 ? static_cast<double>(st.frame_rate.num) / st.frame_rate.den : 0.0;
    std::snprintf(text, sizeof text, "%.3f Hz", rate);
    t.clock = text;
    std::snprintf(text, sizeof text, "%zu running", st.playback.running.size());
    t.cues = text;
    int live = 0;
    for (const OutputStatus& o : st.outputs) live += o.showing ? 1 : 0;
    std::snprintf(text, sizeof text, "%d live", live);
    t.outputs = text;
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(st.dropped_frames));
    t.dropped = text;
    t.dropped_colour = st.dropped_frames > 0 ? ui::pal::accent : ui::pal::text;
    // Not-a-number counts as full level, so a broken figure never shows as a dimmed output.
    t.show_master = st.master < 0.995f;
    // The limit matches the rounding below: 0.994 gives 99%, while 0.995 would round to 100%. The
    // field therefore never reads 100%, and its text is filled in only when it is shown.
    if (t.show_master) {
        std::snprintf(text, sizeof text, "%d%%", static_cast<int>(std::lround(static_cast<double>(st.master) * 100.0)));
        t.master = text;
    }
    return t;
}

// Draws from left to right on one line: engine state, the figures, the optional blackout and
// master entries, the updates entry, then the frame rate and GPU name pushed to the right.
void MainWindow::draw_status_bar(const GpuSummary& gpu) {
    const EngineStatus& st = controller_.status;
    const StatusBarTexts t = status_bar_texts(st);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui::scaled(22), ui::scaled(4)));
    const float height = ImGui::GetFrameHeight() + ui::scaled(12);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::BeginViewportSideBar("##status_bar", ImGui::GetMainViewport(), ImGuiDir_Down, height, flags)) {
        ImGui::AlignTextToFramePadding();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float fh = ImGui::GetFrameHeight();
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + ui::scaled(4), p.y + fh * 0.5f), ui::scaled(4),
                                                    ui::faded(st.running ? ui::pal::green : ui::pal::red));
        ImGui::Dummy(ImVec2(ui::scaled(12), fh));
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ui::text(st.running ? "Engine running" : "Engine stopped");
        // Each pair continues the current line, so the order of the calls is the order on screen.
        auto pair = [](const char* caption, const std::string& value, uint32_t colour) {
            ImGui::SameLine(0, ui::scaled(20));
            ui::section_caption(caption);
            ImGui::SameLine(0, ui::scaled(6));
            ui::text_coloured(colour, value);
        };
        pair("Clock", t.clock, ui::pal::text);
        pair("Cues", t.cues, ui::pal::text);
        pair("Outputs", t.outputs, ui::pal::text);
        pair("Dropped", t.dropped, t.dropped_colour);
        if (st.blackout_all) {
            ImGui::SameLine(0, ui::scaled(20));
            ui::pill("Blackout all", ui::pill_dark, false);
        }
        if (t.show_master) {
            pair("Master", t.master, ui::pal::accent);
            // This asks about the item submitted last, so it has to stay directly after the master
            // pair.
            if (ImGui::IsItemHovered())
                ui::tooltip("Every output's video is at this level, set by a console (Inputs: Master level, or OSC "
                            "/master).");
        }
        updates_window.draw_status();

        std::string gpu_text = gpu.name.substr(0, 255);
        char fps[32];
        std::snprintf(fps, sizeof fps, "%.0f fps", static_cast<double>(ImGui::GetIO().Framerate));
        const float room = ImGui::CalcTextSize(gpu_text.c_str(), nullptr, true).x + ImGui::CalcTextSize(fps).x + ui::scaled(90);
        ImGui::SameLine();
        // The right-hand group starts at the window width less its estimated room, but never
        // nearer than 20 scaled units to what is already drawn. In a narrow window it runs off the
        // right edge instead of covering the figures.
        const float here = ImGui::GetCursorPosX() + ui::scaled(20);
        ImGui::SameLine(std::max(ImGui::GetWindowWidth() - room, here));
        ui::section_caption("UI");
        ImGui::SameLine();
        ui::text(fps);
        ImGui::SameLine(0, ui::scaled(18));
        ui::section_caption("GPU");
        ImGui::SameLine();
        ui::text(gpu_text);
    }
    // ImGui needs End even when the side bar reports that nothing is visible, so it stands outside
    // the if, as does the pop that balances the padding pushed above.
    ImGui::End();
    ImGui::PopStyleVar();
}

void MainWindow::draw_menu_transport() {
    const ShowController& c = controller_;
    const CueList& list = c.history.show().main_list();
    const std::string label = menu_go_label(list, c.status.playback.standing_by);
    // GO is enabled only when the standing-by id is really in the main list, the same condition
    // under which the label names a cue.
    bool stands_by = false;
    for (const Cue& cue : list.cues) stands_by = stands_by || (!c.status.playback.standing_by.empty() &&
                                                                cue.id == c.status.playback.standing_by);
    // Buttons are 8 units lower than a frame and start 4 units down, which centres them in the
    // menu bar. SameLine goes back to the line's own height, so the offset is set again before
    // each button.
    const float h = ImGui::GetFrameHeight() - ui::scaled(8);
    ImGui::SameLine(0, ui::scaled(18));
    const float y0 = ImGui::GetCursorPosY();
    const float y = y0 + ui::scaled(4);
    ImGui::SetCursorPosY(y);
    ImGui::BeginDisabled(!stands_by);
    // The cue's texts are shown, never taken as an id.
    if (ui::button((label + "###menu_go").c_str(), ui::button_primary, 0, h)) controller_.go();
    ImGui::EndDisabled();
    // A disabled item normally reports no hover; the flag keeps the shortcut hint available while
    // GO is greyed out.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip("GO (Space)");
    ImGui::SameLine(0, ui::scaled(8));
    ImGui::SetCursorPosY(y);
    ImGui::BeginDisabled(c.status.playback.running.empty());
    if (ui::button("Stop###menu_stop", ui::button_plain, 0, h)) controller_.stop_all();
    ImGui::EndDisabled();
    ImGui::SameLine(0, ui::scaled(8));
    ImGui::SetCursorPosY(y);
    if (ui::button("Panic###menu_panic", ui::button_danger, 0, h)) controller_.panic();
    // Puts the cursor back at the height it had on entry, so whatever follows in the menu bar is
    // not shifted down.
    ImGui::SetCursorPosY(y0);
}

}  // namespace vh
