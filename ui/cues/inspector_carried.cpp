// Layers of earlier cues still up at this cue, layers ending at it, "End it here", and the
// keyframe editor of carried layers selected for keying.
#include "app/cue_texts.h"
#include "app/log.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "show/layer_ends.h"
#include "show/references.h"
#include "show/show.h"
#include "ui/cues/fields.h"
#include "ui/cues/inspector_layer_end.h"
#include "ui/cues/inspector_panel.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>

namespace vh {

namespace {


}  // namespace

// Draws up to two groups: layers still up at this cue, each with a key editor when it is selected
// for keying, and layers that end here. Nothing is drawn, not even a caption, when all four lists
// are empty.
void InspectorPanel::draw_carried_in(const Cue& cue) {
    const CueList& list = controller_.history.show().main_list();
    const int index = controller_.list_facts.facts().index_of(cue.id);
    if (index < 0) return;
    // Copies: an edit made while drawing them works the carried layers out again.
    const ListFactsCache::CarriedIn carried = controller_.list_facts.carried_in(index);
    const std::vector<UpLayer>& up = carried.layers;
    const std::vector<UpLayer>& up_items = carried.items;
    const std::vector<UpLayer>& ending = carried.ending;
    const std::vector<UpLayer>& ending_items = carried.ending_items;
    if (up.empty() && up_items.empty() && ending.empty() && ending_items.empty()) return;

    if (!up.empty() || !up_items.empty()) {
        ui::section_caption("Carried in from earlier cues");
        for (const UpLayer& l : up_items) draw_carried_layer(l, false, list, index, cue);
        // The key editors need the playhead in this cue and at least one selected layer; each
        // layer must then be in key_layers itself. The items drawn just above get no editor.
        const bool keying = controller_.playhead_cue == cue.id && controller_.count_selected_layers(cue.id) > 0;
        for (const UpLayer& l : up) {
            draw_carried_layer(l, false, list, index, cue);
            if (!keying || !controller_.key_layers.count(l.id)) continue;
            ImGui::PushID(l.id.c_str());
            ImGui::Indent(ui::scaled(14));
            const double playhead = controller_.playhead_in(cue.id);
            ui::hint("Key in cue " + (cue.number.empty() ? std::string("\u2014") : cue.number) + " at " +
                     time_text(playhead) + " (this cue's keys on that layer).");
            const float full = ImGui::GetContentRegionAvail().x;
            if (l.is_video) {
                // Starts from the complete tracked values, so whatever the controls don't show is
                // passed back unchanged.
                LayerValues v = controller_.tracked_video_values(cue.id, l.id);
                // Opacity and scale are edited in percent and divided by 100 again below: 0.5
                // shows as 50 and goes back as 0.5.
                float op = static_cast<float>(v.opacity * 100), scale = static_cast<float>(v.scale * 100);
                float pos[2] = {static_cast<float>(v.x), static_cast<float>(v.y)};
                float rot = static_cast<float>(v.rotation), speed = static_cast<float>(v.speed);
                bool changed = false;
                ImGui::SetNextItemWidth(full);
                changed |= ImGui::SliderFloat("##op", &op, 0, 100, "Opacity %.0f%%");
                place("key_opacity/" + l.id);
                ImGui::SetNextItemWidth(full);
                changed |= ImGui::DragFloat2("##pos", pos, 0.005f, -2, 2, "%.3f");
                ImGui::SetNextItemWidth(full);
                changed |= ImGui::DragFloat("##scale", &scale, 0.5f, 1, 1000, "Scale %.0f%%");
                ImGui::SetNextItemWidth(full);
                changed |= ImGui::DragFloat("##rot", &rot, 0.5f, -360, 360, "Rotation %.1f\u00B0");
                ImGui::SetNextItemWidth(full);
                changed |= ImGui::DragFloat("##speed", &speed, 0.01f, 0.1f, 4, "Speed %.2fx");
                // Moving any one control sends the whole set as pending values. No keyframe is
                // requested until the button below is pressed.
                if (changed) {
                    v.opacity = op / 100.0;
                    v.x = pos[0];
                    v.y = pos[1];
                    v.scale = scale / 100.0;
                    v.rotation = rot;
                    v.speed = speed;
                    controller_.set_pending_video_values(cue.id, l.id, v);
                }
            } else if (!l.is_tavik) {
                // A sound has just its level to key, so one slider replaces the group of video
                // controls.
                float level = static_cast<float>(controller_.tracked_sound_level(cue.id, l.id));
                ImGui::SetNextItemWidth(full);
                if (ImGui::SliderFloat("##lvl", &level, -60, 12, "Level %.1f dB"))
                    controller_.set_pending_sound_level(cue.id, l.id, level);
            }
            // The press is kept in a variable so that the button is registered under its name
            // before the keyframes are set.
            const bool set = ui::button("Set keyframe in this cue", ui::button_primary);
            place("key_set/" + l.id);
            // Takes the cue and no layer id, so the call is not limited to the layer whose button
            // was pressed.
            if (set) controller_.set_keyframes(cue.id, false);
            ImGui::Unindent(ui::scaled(14));
            ImGui::PopID();
        }
    }
    if (!ending.empty() || !ending_items.empty()) {
        ui::section_caption("Ends here");
        for (const UpLayer& l : ending) draw_carried_layer(l, true, list, index, cue);
        for (const UpLayer& l : ending_items) draw_carried_layer(l, true, list, index, cue);
    }
}

// Writes one line for the layer and, if it is still up at this cue, a button that ends it here.
// The layer's settings live in the earlier cue it came from, so that cue is looked up first and is
// the one edited.
void InspectorPanel::draw_carried_layer(const UpLayer& layer, bool ends_here, const CueList& list, int index,
                                        const Cue& cue) {
    // The layer carries an index into the list; one outside it has no source cue to name or edit.
    if (layer.cue_index < 0 || layer.cue_index >= static_cast<int>(list.cues.size())) return;
    const Cue& source = list.cues[static_cast<std::size_t>(layer.cue_index)];
    // The file name is the starting point; a Tavik layer replaces it when its item is found in the
    // source cue.
    std::string name = file_name_of(layer.file);
    if (layer.is_tavik) {
        for (const TavikItem& t : source.taviks)
            if (t.id == layer.id) name = "Tavik \u203A " + tavik_item_name(controller_, t);
    }
    const std::string source_number = source.number.empty() ? std::string("\u2014") : source.number;
    std::string line = name + "  \u00B7  from cue " + source_number;
    if (ends_here) {
        // An end at the very start of the cue gets no time, so the line closes with the source
        // cue's number.
        if (layer.end.at > 0) line += ", " + time_text(layer.end.at) + " in";
    } else {
        line += ", plays until " + layer_end_when_text(list, layer.cue_index, layer.end);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::pal::dim));
    ImGui::Bullet();
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0);
    ui::text(line);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();

    // A layer already listed as ending needs no button, and neither does one that layer_up_at says
    // is not up at this cue.
    if (ends_here || !layer_up_at(list, layer.cue_index, layer.end, index)) return;
    // The button's label is the same on each line, so the layer's id is needed to tell them apart.
    ImGui::PushID((layer.id + "/endhere").c_str());
    ImGui::Indent(ui::scaled(14));
    const bool end_it = ui::button("End it here");
    place("endhere/" + layer.id);
    if (end_it) {
        const LayerEnd end = end_here(list, layer.cue_index, index);
        const std::string number = cue.number.empty() ? std::string("\u2014") : cue.number;
        Log::get().info("Cues", "End it here: " + name + " (from cue " + source_number + ") ends with cue " + number +
                                    ": " + layer_end_text(list, layer.cue_index, end));
        // A generic lambda, so the same change fits Tavik items, videos and sounds.
        auto apply = [end](auto& item) {
            // Only the moment of ending is to change, so the layer's own fade is put back: one
            // with a fade of 2 keeps 2 whatever end_here returned. The old note is cleared along
            // with the end it belonged to.
            const double fade = item.end.fade;
            item.end = end;
            item.end.fade = fade;
            item.end_note.clear();
        };
        // The source cue's id is passed, not that of the cue being inspected, because the layer is
        // stored there. The layer's kind picks the matching edit call.
        if (layer.is_tavik)
            controller_.edit_tavik(source.id, layer.id, "End it here", apply);
        else if (layer.is_video)
            controller_.edit_video(source.id, layer.id, "End it here", apply);
        else
            controller_.edit_sound(source.id, layer.id, "End it here", apply);
    }
    if (ImGui::IsItemHovered())
        ui::tooltip("It ends when the next GO after this cue is taken. Its Plays until is set on its own card, in its "
                    "own cue.");
    ImGui::Unindent(ui::scaled(14));
    ImGui::PopID();
}

}  // namespace vh
