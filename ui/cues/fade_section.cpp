/*
 * Draws the rows of a cue's fades and converts between the stored fade and what its controls show.
 * An empty cue id means the cue that holds the fade, and an empty layer id means all of the
 * target's sound and video. For each row, fade_reach decides which of the sound and video sliders
 * appear and which warning is shown. Edits go through the controller's edit_cue and find the fade
 * by id; the two sliders add a merge key and call stop_merging_edits when they are left.
 */
#include "ui/cues/fade_section.h"

#include "app/paths.h"
#include "controller/show_controller.h"
#include "show/cue_wording.h"
#include "show/new_id.h"
#include "show/show.h"
#include "ui/cues/devamp_section.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vh {

namespace {

// Decides both which cues the target list offers and which one a new fade picks. A video counts
// even when its sound is off.
bool has_media(const Cue& cue) { return !cue.sounds.empty() || !cue.videos.empty(); }

// Null means the id is set but its cue is gone, which differs from an empty id. The pointer leads
// into list.cues, so it holds only while that vector is unchanged.
const Cue* fade_target(const CueList& list, const Cue& cue, const std::string& target) {
    if (target.empty()) return &cue;
    const int k = list.index_of(target);
    return k < 0 ? nullptr : &list.cues[static_cast<std::size_t>(k)];
}

}  // namespace

// Walks the target's files once, gathering what the fade touches and whether the chosen file still
// exists. A bad index returns the defaults: no reach and no warning.
FadeReach fade_reach(const CueList& list, int i, const FadeAction& fade) {
    FadeReach r;
    if (i < 0 || i >= static_cast<int>(list.cues.size())) return r;
    const Cue* target = fade_target(list, list.cues[static_cast<std::size_t>(i)], fade.cue);
    if (!target) {
        // With no target to inspect, both count as reached, so draw keeps both sliders and their
        // values on view.
        r.sound = r.video = true;
        r.warning = "The cue it aimed at was deleted, so this does nothing.";
        return r;
    }
    // A whole-cue fade has no file to look for, so it starts as found; otherwise only a matching
    // id sets this.
    bool found = fade.layer.empty();
    for (const Video& v : target->videos) {
        if (!fade.layer.empty() && v.id != fade.layer) continue;
        found = true;
        r.video = true;
        // A video whose sound is on is reached by both parts. A fade of just that video therefore
        // shows the level slider as well as the opacity slider.
        if (v.sound_on) r.sound = true;
    }
    for (const Sound& s : target->sounds) {
        if (!fade.layer.empty() && s.id != fade.layer) continue;
        found = true;
        r.sound = true;
    }
    // The order matters: a target without media also fails the search for a chosen file, and the
    // broader reason should win. The position test comes last because the fade can still act in
    // that case.
    if (!has_media(*target))
        r.warning = "That cue has no sound or video, so this does nothing.";
    else if (!found)
        r.warning = "That file was removed, so this does nothing.";
    else if (!fade.cue.empty() && list.index_of(fade.cue) > i)
        r.warning = "That cue comes later in the list: it only fades if that cue is already running when this one "
                    "gets here.";
    return r;
}

// -120 gives "−inf dB", -6.3 gives "−6.3 dB" and 3 gives "3.0 dB".
std::string fade_level_text(double level_db) {
    char text[32];
    // Written as a negated test so that NaN, which fails every comparison, also reads as silent.
    if (!(level_db > -60.0)) return "\u2212inf dB";
    if (level_db < -0.05) {
        // The sign is in the text itself, so the number is negated to keep printf from adding a
        // hyphen of its own.
        std::snprintf(text, sizeof text, "\u2212%.1f dB", -level_db);
        return text;
    }
    // Tiny values are replaced by plain zero: -0.03 would otherwise print as "-0.0 dB".
    std::snprintf(text, sizeof text, "%.1f dB", std::fabs(level_db) < 0.05 ? 0.0 : level_db);
    return text;
}

double fade_level_from_slider(double value) {
    if (!(value > -59.95)) return -120.0;
    return std::round(value * 10.0) / 10.0;
}

// The walk starts below i, so the cue itself is not considered even when it has media. With i = 3
// and media in cues 0 and 2, cue 2 is taken. An empty result, once stored, aims the fade at its
// own cue.
std::string new_fade_target(const CueList& list, int i) {
    // Capping i at the list's size keeps a too large index inside the vector; zero or less skips
    // the loop.
    for (int k = std::min(i, static_cast<int>(list.cues.size())) - 1; k >= 0; --k)
        if (has_media(list.cues[static_cast<std::size_t>(k)])) return list.cues[static_cast<std::size_t>(k)].id;
    return {};
}

FadeSection::FadeSection(ShowController& controller) : controller_(controller) {}

// A fade id that is no longer in the cue changes nothing. The lambda captures by reference, so
// edit_cue has to run it before returning.
void FadeSection::edit(const Cue& cue, const std::string& fade_id, const std::string& label,
                       const std::function<void(FadeAction&)>& change, const std::string& merge_key) {
    controller_.edit_cue(
        cue.id, label,
        [&](Cue& c) {
            for (FadeAction& f : c.fades)
                if (f.id == fade_id) {
                    change(f);
                    return;
                }
        },
        merge_key);
}

void FadeSection::draw(const Cue& cue) {
    const float s = ui::ui_scale();
    const CueList& list = controller_.history.show().main_list();
    const int ci = controller_.list_facts.facts().index_of(cue.id);
    // Without an index there is no way to judge a target's position or to pick one for a new fade.
    if (ci < 0) return;
    const float w = ImGui::GetContentRegionAvail().x;
    const float slider_w = std::max(120.0f * s, w / 2.0f);

    ui::divider();
    ui::section_caption("Fades");
    if (cue.fades.empty())
        ui::text_wrapped_colored(ui::pal::muted,
                                 "None. A fade at a set time takes a running cue's sound level and video opacity to "
                                 "new values over a time, and can stop it when done. A cue with only a fade at 0:00 "
                                 "is a Fade cue.");

    int remove = -1;
    for (std::size_t n = 0; n < cue.fades.size(); ++n) {
        const FadeAction& f = cue.fades[n];
        // The same labels occur in each row, so the fade's id has to be on the ImGui stack until
        // the row ends.
        ImGui::PushID(f.id.c_str());
        ImGui::AlignTextToFramePadding();
        ui::text("At");
        ImGui::SameLine();
        double value = 0;
        if (ui::time_field((f.id + "/at").c_str(), f.at, "0:00", 90.0f * s, times, &value))
            edit(cue, f.id, "Fade time", [value](FadeAction& x) { x.at = value; });

        ImGui::SameLine();
        const Cue* target = fade_target(list, cue, f.cue);
        const std::string text = f.cue.empty() ? std::string("This cue")
                                               : (target ? "Cue " + cue_picker_label(*target) : std::string("A deleted cue"));
        ImGui::SetNextItemWidth(std::max(120.0f * s, 0.45f * w));
        if (ImGui::BeginCombo("##cue", text.c_str())) {
            if (ui::choice_with_detail("This cue", {}, f.cue.empty(), "this"))
                edit(cue, f.id, "Fade which cue", [](FadeAction& x) {
                    x.cue.clear();
                    // The layer id belongs to a file of the previous target and would match
                    // nothing in the new one. The note is dropped with it.
                    x.layer.clear();
                    x.note.clear();
                });
            for (std::size_t k = 0; k < list.cues.size(); ++k) {
                const Cue& other = list.cues[k];
                // The holding cue has its own entry above, and cues without media would give a
                // fade nothing to act on.
                if (other.id == cue.id || !has_media(other)) continue;
                ImGui::PushID(static_cast<int>(k));
                if (ui::choice_with_detail("Cue " + cue_picker_label(other), {}, other.id == f.cue, "c"))
                    edit(cue, f.id, "Fade which cue", [id = other.id](FadeAction& x) {
                        x.cue = id;
                        x.layer.clear();
                        x.note.clear();
                    });
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        if (!f.note.empty()) ui::warning(f.note);
        ImGui::SameLine();
        if (ImGui::SmallButton("\u00D7")) remove = static_cast<int>(n);
        ui::place_last_item("fade_remove/" + f.id);
        if (ImGui::IsItemHovered()) ui::tooltip("Remove this fade");
        // Leaves the loop with the ID stack balanced. The question is asked after the loop, and
        // the remaining rows are not drawn in this frame.
        if (remove >= 0) {
            ImGui::PopID();
            break;
        }

        const FadeReach reach = fade_reach(list, ci, f);
        // A deleted target has no files to choose from, so the row goes without this list and
        // shows its warning.
        if (target) {
            std::string layer_text = "All its sound and video";
            for (const Video& v : target->videos)
                if (!f.layer.empty() && v.id == f.layer) layer_text = "Video \u00B7 " + file_name_of(v.file);
            for (const Sound& snd : target->sounds)
                if (!f.layer.empty() && snd.id == f.layer) layer_text = "Sound \u00B7 " + file_name_of(snd.file);
            ImGui::SetNextItemWidth(w);
            if (ImGui::BeginCombo("##layer", layer_text.c_str())) {
                if (ui::choice_with_detail("All its sound and video", {}, f.layer.empty(), "all"))
                    edit(cue, f.id, "Fade which file", [](FadeAction& x) { x.layer.clear(); });
                // Counts on from videos to sounds, so that no two entries share an ID.
                int k = 0;
                for (const Video& v : target->videos) {
                    ImGui::PushID(k++);
                    if (ui::choice_with_detail("Video \u00B7 " + file_name_of(v.file), {}, v.id == f.layer, "v"))
                        edit(cue, f.id, "Fade which file", [id = v.id](FadeAction& x) { x.layer = id; });
                    ImGui::PopID();
                }
                for (const Sound& snd : target->sounds) {
                    ImGui::PushID(k++);
                    if (ui::choice_with_detail("Sound \u00B7 " + file_name_of(snd.file), {}, snd.id == f.layer, "s"))
                        edit(cue, f.id, "Fade which file", [id = snd.id](FadeAction& x) { x.layer = id; });
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
        if (!reach.warning.empty()) ui::warning(reach.warning);

        ImGui::AlignTextToFramePadding();
        ui::text("Over");
        ImGui::SameLine();
        if (ui::time_field((f.id + "/dur").c_str(), f.duration, "0:03", 90.0f * s, times, &value)) {
            // Keeps the length between zero and one hour: a typed 2:00:00, or 7200 seconds, is
            // stored as 3600.
            const double length = std::clamp(value, 0.0, 3600.0);
            edit(cue, f.id, "Fade length", [length](FadeAction& x) { x.duration = length; });
        }
        ImGui::SameLine();
        ImGui::SetNextItemWidth(100.0f * s);
        // Any curve value other than curve_ease is shown as Linear.
        if (ImGui::BeginCombo("##curve", f.curve == curve_ease ? "Ease" : "Linear")) {
            if (ImGui::Selectable("Ease", f.curve == curve_ease))
                edit(cue, f.id, "Fade curve", [](FadeAction& x) { x.curve = curve_ease; });
            if (ImGui::Selectable("Linear", f.curve != curve_ease))
                edit(cue, f.id, "Fade curve", [](FadeAction& x) { x.curve = curve_linear; });
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered())
            ui::tooltip("Ease starts and ends gently; Linear moves evenly. Sound moves evenly in loudness.");

        if (reach.sound) {
            ImGui::AlignTextToFramePadding();
            ui::text("Sound to");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(slider_w);
            // The slider ends at -60, so a stored -120 sits at its far left.
            float level = static_cast<float>(std::max(f.level_db, -60.0));
            // std::max passes a NaN first argument through, since comparing with it is false, so
            // it has to be caught here.
            if (!std::isfinite(level)) level = -60.0f;
            // The text is drawn as the slider's format: a '%' in it would be read as one.
            const std::string shown = fade_level_text(f.level_db);
            if (ImGui::SliderFloat("##level", &level, -60.0f, 12.0f, shown.c_str())) {
                const double stored = fade_level_from_slider(level);
                // A drag sends an edit for each change. They share this key, which holds the
                // fade's id so that two rows don't merge with each other.
                edit(cue, f.id, "Fade level", [stored](FadeAction& x) { x.level_db = stored; }, "fadelevel:" + f.id);
            }
            ui::place_last_item("fadelevel/" + f.id);
            // Ends the run of merged edits, so the next drag starts one of its own.
            if (ui::left_after_edit()) controller_.stop_merging_edits();
            if (ImGui::IsItemHovered()) ui::tooltip("Drag, or Ctrl+click to type. Far left is silent.");
        }
        if (reach.video) {
            ImGui::AlignTextToFramePadding();
            ui::text("Video to");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(slider_w);
            float percent = static_cast<float>(f.opacity * 100.0);
            if (!std::isfinite(percent)) percent = 0.0f;
            if (ImGui::SliderFloat("##opacity", &percent, 0.0f, 100.0f, "%.0f%%")) {
                // Ctrl+click can type past the slider's ends, so the value is clamped before it is
                // stored in whole percents: 130 becomes 1.0 and 33.4 becomes 0.33.
                const double opacity = std::round(std::clamp(static_cast<double>(percent), 0.0, 100.0)) / 100.0;
                edit(cue, f.id, "Fade opacity", [opacity](FadeAction& x) { x.opacity = opacity; }, "fadeop:" + f.id);
            }
            ui::place_last_item("fadeop/" + f.id);
            if (ui::left_after_edit()) controller_.stop_merging_edits();
        }
        // Stopping is offered only for a fade of the whole cue. Choosing a file hides the box but
        // leaves the stored flag as it was.
        if (!f.layer.empty()) {
            ui::text_wrapped_colored(ui::pal::muted, "A fade of one file leaves it at its new level; the cue runs on.");
        } else {
            bool stop = f.stop;
            if (ImGui::Checkbox("Stop that cue when done", &stop))
                edit(cue, f.id, stop ? "Fade stops its cue" : "Fade leaves its cue running",
                     [stop](FadeAction& x) { x.stop = stop; });
        }
        ImGui::Dummy(ImVec2(0, 4.0f * s));
        ImGui::PopID();
    }

    if (remove >= 0) {
        const std::string fade_id = cue.fades[static_cast<std::size_t>(remove)].id;
        const std::string cue_id = cue.id;
        // The callback keeps the controller and copied ids, so it depends neither on this section
        // nor on the cue reference still being there when the question is answered.
        ShowController& controller = controller_;
        controller_.ask_delete("fade " + std::to_string(remove + 1) + " of " + cue_label(cue),
                               [&controller, cue_id, fade_id] {
                                   controller.edit_cue(cue_id, "Remove fade", [&](Cue& c) {
                                       std::erase_if(c.fades, [&](const FadeAction& x) { return x.id == fade_id; });
                                   });
                               },
                               true, {});
    }

    const bool add = ui::button("+ Fade", ui::button_subtle);
    ui::place_last_item("+fade");
    // The id must be set before the fade is stored, since edits, ImGui IDs and removal all find it
    // that way.
    if (add) {
        FadeAction f;
        f.id = new_id();
        f.cue = new_fade_target(list, ci);
        controller_.edit_cue(cue.id, "Add fade", [&](Cue& c) { c.fades.push_back(f); });
    }
    if (ImGui::IsItemHovered())
        ui::tooltip("A fade at a set time in this cue: out and stop, by default, the nearest earlier cue with sound or "
                    "video");
}

}  // namespace vh
