/*
 * Draws the timeline's view switch, toolbar and shortcut keys, then hands the rest of the frame to
 * the running show, the per-cue editor or the whole-show editor. edit_view and whole_show together
 * pick between these three, and a view whose draw returns true sends the panel to the per-cue
 * editor. The toolbar works on a single cue looked up from the controller's selection, and its
 * selecting, splitting and keying go back through the controller. Folding lanes also drops state
 * that the panel itself keeps per layer.
 */
#include "ui/timeline/timeline_panel.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>

#include "app/cue_texts.h"
#include "app/log.h"
#include "controller/show_controller.h"
#include "show/cue_times.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

namespace {

// The panel's cue: the one selected cue, else none; its index in the main list or -1.
int toolbar_cue(const ShowController& controller) {
    // Several selected cues count as none. The test also guards begin(), which must not be
    // dereferenced when the selection is empty.
    if (controller.selection.size() != 1) return -1;
    return controller.list_facts.facts().index_of(*controller.selection.begin());
}

// Keys count while the panel (or a window inside it) has the keyboard and no text field does.
bool panel_has_keys() {
    return ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::GetIO().WantTextInput;
}

}  // namespace

ImVec2 TimelinePanel::item_centre() {
    // Reads the last item submitted to ImGui, so call it straight after that item; anything drawn
    // in between would give its own centre instead.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
}

TimelinePanel::TimelinePanel(ShowController& controller_ref)
    : controller(controller_ref), show_view(controller_ref), whole_show_view(controller_ref) {}

void TimelinePanel::draw_contents() {
    // 1. A layer to show: the Edit view, and the per-cue editor opens its lanes.
    if (!controller.timeline_reveal.empty()) {
        show_item_id = std::move(controller.timeline_reveal);
        // Makes the request run once: a moved-from string may still hold text, which would force
        // the Edit view again on the next frame.
        controller.timeline_reveal.clear();
        edit_view = 1;
    }
    // 2-3. The view switch.
    const float s = ui::ui_scale();
    static const char* const views[] = {"Show", "Edit"};
    // Taken after the reveal above, so only a change made on the switch itself is logged.
    const int before = edit_view;
    ImGui::SetNextItemWidth(140 * s);
    int chosen = edit_view;
    ui::segmented("tlview", views, 2, &chosen);
    {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const float y = (a.y + b.y) / 2;
        // The centres of the two halves: a switch from x = 100 to 240 gives 135 for Show and 205
        // for Edit.
        placed["Show"] = ImVec2(a.x + (b.x - a.x) * 0.25f, y);
        placed["Edit"] = ImVec2(a.x + (b.x - a.x) * 0.75f, y);
    }
    edit_view = chosen;
    if (edit_view != before) Log::get().info("Timeline", edit_view == 1 ? "Edit view." : "Show view: running only.");
    // 4.
    ImGui::SameLine(0, 14 * s);
    // 5-6.
    if (edit_view == 1) {
        // Runs before the choice below, so a new zoom setting picks the editor drawn in this same
        // frame.
        draw_toolbar();
        if (!whole_show) {
            draw_cue_view();
        } else if (whole_show_view.draw(false)) {
            whole_show = false;
        }
    } else if (show_view.draw(true)) {
        // Shows from the next frame on, as this frame's view is already drawn. Clearing whole_show
        // makes the Edit view open on the per-cue editor.
        edit_view = 1;
        whole_show = false;
    }
}

void TimelinePanel::draw_toolbar() {
    const float s = ui::ui_scale();
    const CueList& list = controller.history.show().main_list();
    const int i = toolbar_cue(controller);
    // Fixed for the whole call: after a click on an arrow button, the clocks and keys below still
    // use the cue that was selected before it.
    const Cue* cue = i >= 0 ? &list.cues[static_cast<size_t>(i)] : nullptr;
    const int n = static_cast<int>(list.cues.size());

    // 2. The zoom choice.
    const std::string fit = "Fit GO " + (cue == nullptr ? std::string("n") : cue->number.empty() ? std::string("\u2014") : cue->number);
    // The first label reads "Fit GO n" without a cue, "Fit GO 12" for cue number 12 and a dash for
    // a cue with no number. It points into fit, which must outlive the call below.
    const char* zooms[] = {fit.c_str(), "Whole show"};
    int zoom_index = whole_show ? 1 : 0;
    ImGui::SetNextItemWidth(200 * s);
    if (ui::segmented("tlzoom", zooms, 2, &zoom_index)) whole_show = zoom_index == 1;
    if (ImGui::IsItemHovered())
        ui::tooltip("Fit GO n: the selected cue's own editor. Whole show: every cue, end to end, with its editing.");

    // 3. The cue before and after.
    if (!whole_show) {
        ImGui::SameLine(0, 8 * s);
        // With five cues, i runs from 0 to 4, so this button is off at 0 and the next one at 4.
        // That keeps i - 1 and i + 1 inside the list.
        ImGui::BeginDisabled(cue == nullptr || i == 0);
        if (ui::button("\u2039##tlprev")) controller.select_cue(list.cues[static_cast<size_t>(i - 1)].id);
        ImGui::EndDisabled();
        // ImGui reports a disabled item as not hovered unless this flag is given, so the tip also
        // shows at the ends of the list.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip("The cue before (or Left arrow)");
        ImGui::SameLine(0, 4 * s);
        ImGui::BeginDisabled(cue == nullptr || i == n - 1);
        if (ui::button("\u203A##tlnext")) controller.select_cue(list.cues[static_cast<size_t>(i + 1)].id);
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip("The cue after (or Right arrow)");
    }

    // 4.
    ImGui::SameLine(0, 14 * s);
    ImGui::Checkbox("Snap", &snap);
    placed["Snap"] = item_centre();
    if (ImGui::IsItemHovered())
        ui::tooltip("Dragged times snap to cue starts, the playhead and other bars. Off: hold Shift to snap.");

    // 5. The clocks.
    // The show's timing table, kept with the show timeline's layout for this revision.
    const std::shared_ptr<const ShowTimelineLayout> times = controller.list_facts.layout();
    auto cue_clock = [&] { return cue == nullptr ? 0.0 : controller.playhead_in(cue->id); };
    auto show_clock = [&] {
        // A cue beyond the end of the timing table reads 0. Otherwise a content start of 12 s and
        // a playhead 3.5 s into the cue give 15.5 s.
        if (cue == nullptr || i >= static_cast<int>(times->times.size())) return 0.0;
        return times->times[static_cast<size_t>(i)].content_start + cue_clock();
    };
    // Whole show reads the clocks its view holds before that view draws this frame; the per-cue
    // editor works them out from the selected cue.
    const double cue_time = whole_show ? whole_show_view.cue_clock : cue_clock();
    const double show_time = whole_show ? whole_show_view.show_clock : show_clock();
    ImGui::SameLine(0, 14 * s);
    ImGui::AlignTextToFramePadding();
    ui::text_coloured(ui::pal::muted, "SHOW");
    ImGui::SameLine();
    ui::text(time_text(show_time));
    ImGui::SameLine(0, 10 * s);
    ui::text_coloured(ui::pal::muted, "CUE");
    ImGui::SameLine();
    ui::text(time_text(cue_time));
    // 6. Cut to the room the line leaves it.
    ImGui::SameLine(0, 14 * s);
    // The floor of 1 pixel keeps the width positive when the line is already full.
    ui::text_fitted("Split S \u00B7 + Key K \u00B7 Unfold U \u00B7 Alt+drag copies \u00B7 V+drag a vamp",
                    std::max(ImGui::GetContentRegionAvail().x, 1.0f), ui::pal::muted);

    // 7. Keys.
    if (cue != nullptr && panel_has_keys()) {
        const ImGuiIO& io = ImGui::GetIO();
        // The false argument turns key repeat off, so holding S splits once. Ctrl+S is left alone.
        if (ImGui::IsKeyPressed(GLFW_KEY_S, false) && !io.KeyCtrl) {
            // Uses the selected cue's playhead even in Whole show, where the clock shown above
            // comes from the view.
            const double split = show_clock();
            const int section = times->section_of(i);
            controller.timeline_split(section, split);
            Log::get().info("Timeline", "S: split at the playhead (" + time_text(split) + " show time).");
        }
        if (ImGui::IsKeyPressed(GLFW_KEY_K, false) && !io.KeyCtrl) {
            controller.set_keyframes(cue->id, false);
            Log::get().info("Timeline", "K: + Key at the playhead on the selected layers.");
        }
        // The index tests stop the arrows at the first and last cue; without them, i - 1 at the
        // first cue would wrap to a huge index.
        if (!whole_show && ImGui::IsKeyPressed(GLFW_KEY_LEFT, false) && i > 0)
            controller.select_cue(list.cues[static_cast<size_t>(i - 1)].id);
        else if (!whole_show && ImGui::IsKeyPressed(GLFW_KEY_RIGHT, false) && i < n - 1)
            controller.select_cue(list.cues[static_cast<size_t>(i + 1)].id);
    }
    // 8.
    ImGui::NewLine();
}

void TimelinePanel::set_layer_lanes_open(const std::string& cue_id, const std::vector<std::string>& layer_ids, bool open,
                                         const std::string& label) {
    if (layer_ids.empty()) return;
    // The action first: a save that fails warns after it, and nothing after the warning says
    // the choice was kept.
    const CueList& list = controller.history.show().main_list();
    const std::string where = list.index_of(cue_id) < 0 ? std::string("its cue") : cue_label_by_id(list, cue_id);
    // For one layer folded in a cue outside the main list, the text after the label is "1 layer's
    // lanes folded in its cue (kept on this computer)."
    Log::get().info("Timeline", label + ": " + std::to_string(layer_ids.size()) +
                                    (layer_ids.size() == 1 ? " layer's" : " layers'") + " lanes " +
                                    (open ? "open" : "folded") + " in " + where + " (kept on this computer).");
    controller.set_lanes_open(cue_id, layer_ids, open);
    // Folding also forgets the panel's own lane entries for these layers, so they don't come back
    // on reopening. Opening leaves both sets of entries alone, and erasing an id that has none
    // does nothing.
    if (!open)
        for (const std::string& id : layer_ids) {
            every_lane_layers.erase(id);
            extra_lanes.erase(id);
        }
}

}  // namespace vh
