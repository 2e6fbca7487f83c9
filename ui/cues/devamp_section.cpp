/*
 * Draws one row per devamp of a cue in the inspector, and works out what a row needs: a label for
 * its target, the reason it would do nothing, and where a new one aims. An empty target id means
 * the cue that holds the devamp, and an empty layer id means all the target's vamps. Changes go
 * through the controller's edit_cue with a function that finds the devamp again by id, and a
 * removal passes through ask_delete first. The cue labels made here also serve the fade rows.
 */
#include "ui/cues/devamp_section.h"

#include "app/cue_texts.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "show/cue_wording.h"
#include "show/lengths.h"
#include "show/new_id.h"
#include "show/show.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>

namespace vh {

namespace {

// Empty gives the holding cue without a search. An id that is no longer in the list gives null,
// which is how a deleted target shows up, so callers must test for it. The pointer leads into
// list.cues and holds only while that vector is unchanged.
const Cue* target_of(const CueList& list, const Cue& cue, const std::string& target) {
    if (target.empty()) return &cue;
    const int k = list.index_of(target);
    return k < 0 ? nullptr : &list.cues[static_cast<std::size_t>(k)];
}

// An id that matches no file also gives false, so one test covers a file that lost its vamp and a
// file removed from the cue.
bool file_vamps(const Cue& cue, const std::string& layer) {
    for (const Video& v : cue.videos)
        if (v.id == layer) return !vamp_plays(v).empty();
    for (const Sound& s : cue.sounds)
        if (s.id == layer) return !vamp_plays(s).empty();
    return false;
}

// The text in `all` is also the fallback for a null cue and for an id that matches no file. The
// label then looks like a whole-cue choice, and it is devamp_warning that tells the two apart.
std::string layer_choice_text(const Cue* cue, const std::string& layer, const char* all) {
    if (cue && !layer.empty()) {
        for (const Video& v : cue->videos)
            if (v.id == layer) return "Video \u00B7 " + file_name_of(v.file);
        for (const Sound& s : cue->sounds)
            if (s.id == layer) return "Sound \u00B7 " + file_name_of(s.file);
    }
    return all;
}

}  // namespace

// Number "12" and name "Storm" give "12 · Storm"; with no number it reads "(no number) · Storm",
// and with no name just "12".
std::string cue_picker_label(const Cue& cue) {
    std::string label = cue.number.empty() ? std::string("(no number)") : cue.number;
    if (!cue.name.empty()) label += " \u00B7 " + cue.name;
    return label;
}

// The tests build on each other: the target must exist before its vamps are looked at, and it must
// vamp at all before a single file is checked.
std::string devamp_warning(const CueList& list, int i, const DevampAction& devamp) {
    if (i < 0 || i >= static_cast<int>(list.cues.size())) return {};
    const Cue& cue = list.cues[static_cast<std::size_t>(i)];
    const Cue* target = target_of(list, cue, devamp.cue);
    if (!target) return "The cue it aimed at was deleted, so this does nothing.";
    if (!has_vamp_until_devamp(*target)) return "That cue has no vamp, so this does nothing.";
    if (!devamp.layer.empty() && !file_vamps(*target, devamp.layer))
        return "That file no longer vamps, so this does nothing.";
    // Position matters only for a named target. From index 2, a target at index 5 gets this text
    // and one at index 0 does not.
    if (!devamp.cue.empty() && list.index_of(devamp.cue) > i)
        return "That cue comes later in the list: it only devamps if that cue is already running when this one gets "
               "here.";
    return {};
}

// With i = 4 and vamping cues at 1 and 3, the walk down from 3 returns the id of cue 3. Empty
// comes back for a bad index and for a fruitless walk too, and a devamp stored with it aims at its
// own cue.
std::string new_devamp_target(const CueList& list, int i) {
    if (i < 0 || i >= static_cast<int>(list.cues.size())) return {};
    if (has_vamp_until_devamp(list.cues[static_cast<std::size_t>(i)])) return {};
    for (int k = i - 1; k >= 0; --k)
        if (has_vamp_until_devamp(list.cues[static_cast<std::size_t>(k)])) return list.cues[static_cast<std::size_t>(k)].id;
    return {};
}

DevampSection::DevampSection(ShowController& controller) : controller_(controller) {}

// The lambda holds its arguments by reference, so it relies on edit_cue running it before
// returning.
void DevampSection::edit(const Cue& cue, const std::string& devamp_id, const std::string& label,
                         const std::function<void(DevampAction&)>& change) {
    controller_.edit_cue(cue.id, label, [&](Cue& c) {
        for (DevampAction& d : c.devamps)
            if (d.id == devamp_id) {
                change(d);
                return;
            }
    });
}

void DevampSection::draw(const Cue& cue) {
    const float s = ui::ui_scale();
    const CueList& list = controller_.history.show().main_list();
    const int ci = controller_.list_facts.facts().index_of(cue.id);
    // The index is needed for the warnings and for a new devamp's target, so a cue the list facts
    // don't know gets no section.
    if (ci < 0) return;
    const float w = ImGui::GetContentRegionAvail().x;

    ui::divider();
    ui::section_caption("Devamps");
    if (cue.devamps.empty())
        ui::text_wrapped_colored(ui::pal::muted,
                                 "None. A devamp at a set time lets a vamping cue play on when this cue reaches it: "
                                 "this cue, or an earlier one still running. A cue with only a devamp at 0:00 is a "
                                 "Devamp cue.");

    int remove = -1;
    for (std::size_t n = 0; n < cue.devamps.size(); ++n) {
        const DevampAction& d = cue.devamps[n];
        // Rows reuse labels such as "##cue"; the devamp's id on the stack keeps their ImGui state
        // apart.
        ImGui::PushID(d.id.c_str());
        ImGui::AlignTextToFramePadding();
        ui::text("At");
        ImGui::SameLine();
        double at = 0;
        if (ui::time_field((d.id + "/at").c_str(), d.at, "0:00", 90.0f * s, times, &at))
            edit(cue, d.id, "Devamp time", [at](DevampAction& x) { x.at = at; });

        ImGui::SameLine();
        const Cue* target = target_of(list, cue, d.cue);
        std::string text = d.cue.empty() ? std::string("This cue")
                                         : (target ? "Cue " + cue_picker_label(*target) : std::string("A deleted cue"));
        ImGui::SetNextItemWidth(std::max(120.0f * s, 0.45f * w));
        if (ImGui::BeginCombo("##cue", text.c_str())) {
            // The choice is drawn first and compared second, so picking the current target again
            // makes no edit.
            if (ui::choice_with_detail("This cue", {}, d.cue.empty(), "this") && !d.cue.empty())
                edit(cue, d.id, "Devamp which cue", [](DevampAction& x) {
                    x.cue.clear();
                    // A layer id names a file of the old target. Kept, it would match nothing in
                    // the new one and the devamp would be reported as doing nothing.
                    x.layer.clear();
                    x.note.clear();
                });
            for (std::size_t k = 0; k < list.cues.size(); ++k) {
                const Cue& other = list.cues[k];
                // Later cues are offered as well; devamp_warning explains the catch once one is
                // chosen.
                if (other.id == cue.id || !has_vamp_until_devamp(other)) continue;
                ImGui::PushID(static_cast<int>(k));
                const bool current = other.id == d.cue;
                if (ui::choice_with_detail("Cue " + cue_picker_label(other), {}, current, "c") && !current)
                    edit(cue, d.id, "Devamp which cue", [id = other.id](DevampAction& x) {
                        x.cue = id;
                        x.layer.clear();
                        x.note.clear();
                    });
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        if (!d.note.empty()) ui::warning(d.note);
        ImGui::SameLine();
        if (ImGui::SmallButton("\u00D7")) remove = static_cast<int>(n);
        ui::place_last_item("devamp_remove/" + d.id);
        if (ImGui::IsItemHovered()) ui::tooltip("Remove this devamp");
        // The ID must be popped before leaving the loop, or the stack stays unbalanced. The rows
        // below are skipped for this frame.
        if (remove >= 0) {
            ImGui::PopID();
            break;
        }

        if (target) {
            ImGui::SetNextItemWidth(w);
            const std::string layer_text = layer_choice_text(target, d.layer, "All its vamps");
            if (ImGui::BeginCombo("##layer", layer_text.c_str())) {
                if (ui::choice_with_detail("All its vamps", {}, d.layer.empty(), "all") && !d.layer.empty())
                    edit(cue, d.id, "Devamp which file", [](DevampAction& x) { x.layer.clear(); });
                // One counter runs over both loops: with two videos, the first sound gets ID 2.
                int k = 0;
                for (const Video& v : target->videos) {
                    ImGui::PushID(k++);
                    if (!vamp_plays(v).empty() &&
                        ui::choice_with_detail("Video \u00B7 " + file_name_of(v.file), {}, v.id == d.layer, "v") &&
                        v.id != d.layer)
                        edit(cue, d.id, "Devamp which file", [id = v.id](DevampAction& x) { x.layer = id; });
                    ImGui::PopID();
                }
                for (const Sound& snd : target->sounds) {
                    ImGui::PushID(k++);
                    if (!vamp_plays(snd).empty() &&
                        ui::choice_with_detail("Sound \u00B7 " + file_name_of(snd.file), {}, snd.id == d.layer, "s") &&
                        snd.id != d.layer)
                        edit(cue, d.id, "Devamp which file", [id = snd.id](DevampAction& x) { x.layer = id; });
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
        // Worked out on each draw, unlike the stored note above, so it follows changes made to the
        // target cue.
        const std::string warn = devamp_warning(list, ci, d);
        if (!warn.empty()) ui::warning(warn);
        ImGui::Dummy(ImVec2(0, 4.0f * s));
        ImGui::PopID();
    }

    if (remove >= 0) {
        const std::string devamp_id = cue.devamps[static_cast<std::size_t>(remove)].id;
        const std::string cue_id = cue.id;
        // The callback gets the controller and copies of the ids, not this section or the cue, so
        // it needs neither when it runs. Matching by id also removes the right devamp if the order
        // has changed.
        ShowController& controller = controller_;
        controller_.ask_delete("devamp " + std::to_string(remove + 1) + " of " + cue_label(cue),
                               [&controller, cue_id, devamp_id] {
                                   controller.edit_cue(cue_id, "Remove devamp", [&](Cue& c) {
                                       std::erase_if(c.devamps,
                                                     [&](const DevampAction& x) { return x.id == devamp_id; });
                                   });
                               },
                               true, {});
    }

    const bool add = ui::button("+ Devamp", ui::button_subtle);
    ui::place_last_item("+devamp");
    // Handled after the button is registered; nothing is drawn in between, so the hover test below
    // still refers to the button.
    if (add) {
        DevampAction d;
        d.id = new_id();
        d.cue = new_devamp_target(list, ci);
        controller_.edit_cue(cue.id, "Add devamp", [&](Cue& c) { c.devamps.push_back(d); });
    }
    if (ImGui::IsItemHovered())
        ui::tooltip("A devamp at a set time in this cue, aimed at this cue or an earlier vamping one");
}

}  // namespace vh
