/*
 * Draws the Machine window afresh on each frame from what the show controller holds, and turns
 * clicks into calls on it. Three sections follow one another: this computer with its drive
 * measurement, the show machine's profile, and the cues whose cost found a problem. One function
 * describes both machines. Nothing is measured or costed here, so a click shows its effect once
 * the controller or its probe has changed state. The map of item centres is emptied and refilled
 * by each draw.
 */
#include "machine/machine_panel.h"

#include "app/folders.h"
#include "app/size_text.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "machine/cue_costing.h"
#include "machine/machine_profile.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

namespace vh {

namespace {

constexpr std::size_t line_bytes = 320;
constexpr uint32_t orange = ui::pal::accent;

// The pointer may lead into `text` itself, so it holds only while that string lives unchanged: use
// it within the same statement.
const char* or_default(const std::string& text, const char* fallback) {
    return text.empty() ? fallback : text.c_str();
}

// Buttons that stay hoverable while disabled, so a tooltip can say what they would do.
bool hovered_even_disabled() { return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled); }

// Reads the rectangle of the item submitted last, so call it straight after that item. Corners
// (10, 20) and (110, 40) give (60, 30).
ImVec2 last_item_centre() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

}  // namespace

// Keeps a reference, so the controller must outlive the panel.
MachinePanel::MachinePanel(ShowController& controller) : controller_(controller) {}

// 0 has its own sentence; 1 gives "1 cue may ask too much", 3 gives "3 cues may ask too much".
std::string cues_pill_text(int over_budget) {
    if (over_budget == 0) return "No cue over budget";
    return format_line(line_bytes, "%d cue%s may ask too much", over_budget, over_budget == 1 ? "" : "s");
}

void machine_summary(const MachineProfile& p, bool live) {
    ui::text(format_line(line_bytes, "%s · %s", or_default(p.name, "(no name)"), p.os.c_str()));
    ui::text_coloured(ui::pal::dim, format_line(line_bytes, "%s · %d cores · %s memory", or_default(p.cpu_name, "CPU"),
                                                int(p.cpu_cores), size_text(double(p.memory_bytes)).c_str()));
    for (const MachineProfile::Gpu& g : p.gpus)
        ui::text_coloured(g.used ? ui::pal::dim : ui::pal::muted,
                          format_line(line_bytes, "%s %s (%s, %s, %s)", g.used ? "GPU in use:" : "GPU:", g.name.c_str(),
                                      g.vendor.c_str(), g.type.c_str(), size_text(double(g.memory_bytes)).c_str()));
    // A display that tells no refresh rate gives 0.
    for (const MachineProfile::Display& d : p.displays)
        ui::text_coloured(ui::pal::muted,
                          d.refresh_hz > 0 ? format_line(line_bytes, "Display: %s, %dx%d at %d Hz", d.name.c_str(),
                                                         int(d.width), int(d.height), int(d.refresh_hz))
                                           : format_line(line_bytes, "Display: %s, %dx%d, rate unknown",
                                                         d.name.c_str(), int(d.width), int(d.height)));
    // A rate of 0 means there is no figure. Only the live computer then gets a line, since a
    // loaded profile has no measurement under way.
    if (p.unpack_bytes_per_s_core > 0)
        ui::text_coloured(ui::pal::dim, format_line(line_bytes, "HAP unpacking: %s on one core (measured)",
                                                    rate_text(p.unpack_bytes_per_s_core).c_str()));
    else if (live)
        ui::text_coloured(ui::pal::muted, "HAP unpacking: measuring\u2026");
    // The drive line is drawn for both machines even without a figure, because a missing one
    // changes what the cue costs can judge.
    if (p.drive_bytes_per_s > 0)
        ui::text_coloured(ui::pal::dim,
                          format_line(line_bytes, "Media drive: %s, measured %s reading %s in %s",
                                      rate_text(p.drive_bytes_per_s).c_str(), p.drive_when.c_str(),
                                      size_text(double(p.drive_measured_bytes)).c_str(), p.drive_path.c_str()));
    else
        ui::text_coloured(orange, "Media drive: not measured, so disk reading is not judged.");
}

void MachinePanel::draw_contents() {
    ShowController& c = controller_;
    // Emptied first, so a button or cue row that is not drawn on this frame leaves no old position
    // behind.
    centres.clear();
    // A button that notes where it stood.
    const auto button = [this](const char* label) {
        const bool pressed = ui::button(label);
        centres[label] = last_item_centre();
        return pressed;
    };
    // One snapshot serves the whole frame, so the buttons, the bar and the text agree even if the
    // worker finishes meanwhile. Without a probe the default status stands in.
    const MachineProbe::DriveStatus drive = c.machine_probe ? c.machine_probe->drive_status() : MachineProbe::DriveStatus{};
    const bool has_folder = !c.show_folder().empty();

    ui::section_caption("This computer");
    machine_summary(c.this_machine, true);
    ui::text_coloured(ui::pal::muted,
                      format_line(line_bytes,
                                  "Engine: frame %llu, %llu dropped, %llu late wake-ups (over %d%% of a frame), last "
                                  "frame %.1f ms of work.",
                                  static_cast<unsigned long long>(c.status.frame),
                                  static_cast<unsigned long long>(c.status.dropped_frames),
                                  static_cast<unsigned long long>(c.status.late_wakeups), 25, c.status.render_time));

    // Worked out once, so BeginDisabled and EndDisabled stay paired even when a click between them
    // starts a measurement. `measuring` is already true while a request waits for the worker.
    const bool can_measure = has_folder && !drive.measuring;
    if (!can_measure) ImGui::BeginDisabled();
    if (button("Measure drive")) c.measure_drive(false);
    ImGui::SameLine();
    if (button("Measure with a test file")) c.measure_drive(true);
    if (!can_measure) ImGui::EndDisabled();
    // Asks about the last item, so the tooltip belongs to the test file button alone.
    if (hovered_even_disabled())
        ui::tooltip("Writes 512 MB in the show's media folder, reads it back past the system's cache, and deletes it.");
    if (drive.measuring) {
        ImGui::SameLine();
        ImGui::ProgressBar(float(drive.progress), ImVec2(ui::scaled(120), 0), "measuring");
        ImGui::SameLine();
        // This only asks: a measurement under way looks at the flag between blocks, so the bar can
        // stay for some frames after the click.
        if (button("Stop") && c.machine_probe) c.machine_probe->cancel_measurement();
    }
    if (has_folder) {
        const std::filesystem::path folder = c.drive_to_measure();
        if (!folder.empty())
            ui::text_coloured(ui::pal::muted, format_line(line_bytes, "Measures %s.",
                                                          path_to_utf8(folder).c_str()));
    } else {
        ui::text_coloured(ui::pal::muted, "The drive is measured where the show is saved: save the show first.");
    }
    if (!drive.text.empty()) ui::text_wrapped_colored(ui::pal::muted, drive.text);
    if (button("Save this computer's profile\u2026")) c.pick_machine_profile_save();

    ui::divider();
    ui::section_caption("Show machine");
    // Read before the control below can change it. On the frame of a click, the text under Cues
    // still names the former choice.
    const bool on_show_machine = c.costs_on_show_machine();
    if (c.show_machine_ok) {
        machine_summary(c.show_machine, false);
        ImGui::AlignTextToFramePadding();
        ui::text("Cost cues against");
        ImGui::SameLine();
        // The order matters: index 0 is the show machine in both the selection and the test on the
        // click.
        static const char* const labels[] = {"Show machine", "This computer"};
        int selected = on_show_machine ? 0 : 1;
        if (ui::segmented("##coston", labels, 2, &selected)) c.set_cost_on_show_machine(selected == 0);
        if (button("Load another\u2026")) c.pick_show_machine_profile();
        ImGui::SameLine();
        if (button("Use this computer")) c.use_this_machine_as_show_machine();
        ImGui::SameLine();
        // The callback refers to the controller, not to a local of this function, so it can run
        // after this frame has ended.
        if (button("Remove"))
            c.ask_delete("the show machine's profile from the show (costing goes back to this computer)",
                         [&c] { c.remove_show_machine(); }, true, "");
    } else {
        // Two cases end here: the show holds no profile text, or it holds text that did not become
        // a usable profile.
        ui::text_wrapped_colored(
            ui::pal::muted,
            c.history.show().machine_profile.empty()
                ? "None: cues are costed against this computer. Programming on a laptop? Save the show computer's "
                  "profile there and load it here."
                : "The show's machine profile could not be read: cues are costed against this computer.");
        if (button("Use this computer")) c.use_this_machine_as_show_machine();
        ImGui::SameLine();
        if (button("Load a profile\u2026")) c.pick_show_machine_profile();
    }

    ui::divider();
    ui::section_caption("Cues");
    ui::pill(cues_pill_text(c.over_budget_cues), c.over_budget_cues == 0 ? ui::pill_green : ui::pill_orange, true);
    ui::text_wrapped_colored(
        ui::pal::muted,
        format_line(line_bytes,
                    "Costed against %s. Each cue at its busiest moment, with what earlier cues may still be playing. "
                    "Drive and unpacking use measured figures; upload, GPU memory headroom and drawing use placeholder "
                    "figures until bench measurement (Q-005). Cues over budget still save and run.",
                    on_show_machine ? "the show machine" : "this computer"));
    for (const Cue& cue : c.history.show().main_list().cues) {
        // A cue may have no cost, and one without problems is left out. Both are skipped before
        // PushID, which keeps it matched with PopID.
        const CueCost* cost = c.cue_cost(cue.id);
        if (!cost || cost->problems.empty()) continue;
        // ImGui tells items apart by label and ID stack; without the cue id, two cues of the same
        // number and name would clash.
        ImGui::PushID(cue.id.c_str());
        const std::string row =
            format_line(line_bytes, "%s  %s", cue.number.empty() ? "\u2014" : cue.number.c_str(), cue.name.c_str());
        if (ImGui::Selectable(row.c_str(), c.is_selected(cue.id))) c.select_cue(cue.id);
        // Cue ids share this map with the button labels.
        centres[cue.id] = last_item_centre();
        ImGui::Indent();
        for (const CueCost::Problem& p : cost->problems)
            ui::text_wrapped_colored(orange, format_line(line_bytes, "%s: %s", budget_name(p.budget), p.text.c_str()));
        ImGui::Unindent();
        ImGui::PopID();
    }
}

}  // namespace vh
