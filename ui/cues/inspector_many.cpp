// The inspector's views that are not about one cue: several cues, and the show's settings.
#include "app/cue_texts.h"
#include "app/folders.h"
#include "app/frame_rate.h"
#include "controller/show_controller.h"
#include "show/show.h"
#include "ui/cues/inspector_panel.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fields.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace vh {

// Reads the selected cues to find what they have in common, then makes changes through the
// controller's calls for the selection, so no ids are passed along.
void InspectorPanel::draw_many() {
    const CueList& list = controller_.history.show().main_list();
    const std::set<std::string> selection = controller_.selection;
    ui::section_caption("Selection");
    {
        // push_font reports whether it pushed a font, and pop_font needs that answer to keep the
        // font stack balanced.
        const bool pushed = ui::push_font(ui::FontSlot::semibold, 18);
        ui::text(std::to_string(selection.size()) + " cues");
        ui::pop_font(pushed);
    }
    ui::hint("Changes here apply to every selected cue.");
    ImGui::Spacing();

    // -1 means that no selected cue has been met yet.
    int colour = -1, starts = -1;
    bool colour_mixed = false, starts_mixed = false;
    // The walk follows the list rather than the selection, because the index is needed for the
    // first cue's rule and the set is ordered by id.
    for (std::size_t k = 0; k < list.cues.size(); ++k) {
        const Cue& c = list.cues[k];
        if (!selection.count(c.id)) continue;
        // The first cue of the list always starts by GO, whatever it stores.
        const int s = k == 0 ? 0 : c.starts;
        if (colour < 0) {
            colour = c.colour;
            starts = s;
        } else {
            // Comparing each cue with the first selected one is enough: colours 2, 2 and 5 turn
            // the flag on at the third cue, and it stays on.
            colour_mixed |= c.colour != colour;
            starts_mixed |= s != starts;
        }
    }
    ui::section_caption(colour_mixed ? "Colour (mixed)" : "Colour");
    // Starts at the first selected cue's colour; the value is used only if the picker reports a
    // choice.
    int chosen = colour;
    if (colour_picker(colour, colour_mixed, &chosen)) {
        const auto value = static_cast<std::uint8_t>(chosen);
        controller_.edit_selected("Cue colour", [value](Cue& c) { c.colour = value; });
    }
    ui::section_caption(starts_mixed ? "GO type (mixed)" : "GO type");
    static const char* const types[] = {"GO", "Go With the cue before", "Go After the cue before"};
    // -1 leaves all three segments unselected when the types differ, and the type >= 0 test below
    // keeps it from being cast to 255. The clamp keeps the index within the three labels, so a
    // stored 7 would show as the last one.
    int type = starts_mixed ? -1 : std::clamp(starts, 0, 2);
    if (ui::segmented("starts_many", types, 3, &type) && type >= 0)
        controller_.set_starts_selected(static_cast<std::uint8_t>(type));

    ui::divider();
    if (ui::button("Renumber\u2026")) request_renumber();
    ImGui::SameLine();
    if (ui::button("Duplicate")) controller_.duplicate_selected();
    ImGui::SameLine();
    // Nothing after this reads list. Code added below should fetch the cues again, since this
    // button and Duplicate change them.
    if (ui::button("Delete", ui::button_danger)) controller_.delete_selected(true);
}

// Draws the settings of the whole show. Each control works on a local copy of the value and hands
// a change to the controller, because the show itself is read only here.
void InspectorPanel::draw_show_settings() {
    // No cue is shown in this view, so the id that other parts of the panel act on is emptied.
    shown_cue_.clear();
    const Show& show = controller_.history.show();
    const float full = ImGui::GetContentRegionAvail().x;

    ui::section_caption("Show");
    {
        const bool pushed = ui::push_font(ui::FontSlot::semibold, 18);
        ui::text_fitted(show.name);
        ui::pop_font(pushed);
    }
    // A show without changes that has no folder yet gets neither pill.
    if (controller_.is_unsaved())
        ui::pill("Unsaved changes", ui::pill_orange);
    else if (!controller_.show_folder().empty())
        ui::pill("Saved", ui::pill_faint);
    ImGui::Spacing();

    ui::section_caption("Name");
    const std::string name = show.name;
    // A name that does not fit the buffer with its terminating zero would be cut, and the next
    // keystroke would store the cut name. It is therefore shown as plain text. A name that grows
    // while being typed keeps its field.
    if (editing_ != "show_name" && name.size() >= sizeof show_name_) {
        ImGui::PushTextWrapPos(0);
        ui::text(name);
        ImGui::PopTextWrapPos();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("Too long to edit here (%zu characters).", name.size());
        ImGui::PopStyleColor();
    } else {
        // The buffer follows the show while nobody is typing, so a name changed elsewhere appears
        // at once. Refilling it during an edit would overwrite the user's text.
        if (editing_ != "show_name") ui::fill_buffer(show_name_, sizeof show_name_, name);
        ImGui::SetNextItemWidth(full);
        const bool renamed = ImGui::InputText("##show_name", show_name_, sizeof show_name_);
        place("show_name");
        if (ImGui::IsItemActive()) start_editing("show_name");
        // Each change of the text goes to the show immediately, not on leaving the field;
        // visit_edited_ records that this visit changed something.
        if (renamed) {
            controller_.set_show_name(show_name_);
            visit_edited_ = true;
        }
        // The visit ends only if this field was the one being edited and ui::field_comes_back()
        // does not say otherwise.
        if (!ImGui::IsItemActive() && editing_ == "show_name" && !ui::field_comes_back()) end_visit();
    }

    ui::section_caption("Frame rate");
    ImGui::SetNextItemWidth(full);
    // The preview is made from the show's own rate, so a rate that is not among the six in the
    // list is still displayed.
    if (ImGui::BeginCombo("##rate", frame_rate_text(show.frame_rate).c_str())) {
        const int current = standard_frame_rate_index(show.frame_rate);
        for (int k = 0; k < 6; ++k) {
            const FrameRate rate = standard_frame_rate(k);
            if (ImGui::Selectable(frame_rate_text(rate).c_str(), k == current)) controller_.set_frame_rate(rate);
        }
        ImGui::EndCombo();
    }

    double value = 0;
    ui::section_caption("Fade out all");
    // A negative value stands for the default. The 3.0 must stay equal to the "3 s" shown as the
    // default text.
    if (ui::time_field_or_default("show_fade", show.fade_out_all, "3 s", full, times_, &value))
        controller_.set_fade_out_all(value < 0 ? 3.0 : value);
    place("show_fade");
    ui::hint("How long the Fade button takes. A cue or a sound can set its own.");

    ui::section_caption("Crossfade");
    // Here the default is no crossfade, so a negative value is stored as 0.
    if (ui::time_field_or_default("show_xf", show.crossfade, "None", full, times_, &value))
        controller_.set_show_crossfade(std::max(0.0, value));
    place("show_xf");
    ui::hint("Each cue's crossfade in, unless it has its own; a cue's out is the next cue's in unless typed.");

    ui::section_caption("Saved in");
    if (controller_.show_folder().empty()) {
        ui::hint("Not saved yet. File > Save makes a show folder.");
    } else {
        ui::text_wrapped_colored(ui::pal::dim, path_to_utf8(controller_.show_folder()));
    }
    ImGui::Spacing();
    char count[32];
    std::snprintf(count, sizeof count, "%zu", show.main_list().cues.size());
    ui::caption_value("Cues", count);
    ImGui::Spacing();
    ui::divider();

    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(1, 1, 1, 0.05f));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(1, 1, 1, 0.10f));
    // The result is kept so that both header colours are popped whether or not the section is
    // open.
    const bool rules_open = ImGui::CollapsingHeader("Playback rules");
    ImGui::PopStyleColor(2);
    place("rules");
    if (rules_open) {
        ImGui::Indent(6.0f * ui::ui_scale());
        ui::section_caption("When GO takes the next cue");
        static const char* const goends[] = {"Previous cue fades out", "Previous cue keeps playing"};
        // The segments run opposite to the flag: index 0 means that GO ends the previous cue. The
        // pause setting further down maps the straight way, with 1 for true.
        int ge = show.go_ends_previous ? 0 : 1;
        if (ui::segmented("goends", goends, 2, &ge)) controller_.set_go_ends_previous(ge == 0);
        place("goends");
        ui::hint(show.go_ends_previous
                     ? "Everything in the cue before fades out over the new cue's crossfade, unless a layer is set to "
                       "keep going (until a later cue, or until stopped)."
                     : "The cue before plays to its own length; GO only adds the next cue on top.");
        bool jump = show.jump_tracking;
        if (ImGui::Checkbox("Jumps bring the tracked state", &jump)) controller_.set_jump_tracking(jump);
        place("jumps");
        ui::hint(show.jump_tracking ? "A GO of a cue out of order shows the stage as it looks in that cue: layers "
                                      "tracking there are brought in, layers ended by then end."
                                    : "A GO of a cue out of order starts only that cue (a jump past a layer's end cue "
                                      "still ends it).");
        ui::section_caption("When paused, fades");
        static const char* const pause[] = {"Freeze", "Keep going"};
        int pk = show.pause_keeps_fading ? 1 : 0;
        if (ui::segmented("pausefades", pause, 2, &pk)) controller_.set_pause_keeps_fading(pk == 1);
        place("pausefades");
        ui::hint(show.pause_keeps_fading ? "A layer fading out (a tracked layer ending, a crossfade) keeps fading in "
                                           "real time while its cue is paused."
                                         : "A layer fading out holds where it is while its cue is paused, and carries "
                                           "on when it resumes.");
        // Must undo exactly the Indent above, or everything below would be shifted.
        ImGui::Unindent(6.0f * ui::ui_scale());
    }

    // While a copy runs, its progress replaces the count of outside files, and no counting is
    // done.
    const ShowController::CopyProgress copy = controller_.copy_into_media_progress();
    if (copy.running) {
        ImGui::Spacing();
        // A total of 0 gives an empty bar instead of a division by zero. The cast to double keeps
        // the fraction: 50 of 200 bytes gives 0.25, shown as 25%.
        const float fraction =
            copy.bytes_total ? static_cast<float>(static_cast<double>(copy.bytes_done) / copy.bytes_total) : 0.0f;
        char overlay[160];
        std::snprintf(overlay, sizeof overlay, "%s\u2026 %.0f%%", copy.label.c_str(), fraction * 100.0);
        ImGui::ProgressBar(fraction, ImVec2(full, 0), overlay);
    } else {
        // Counting looks at the files on disk: once per revision of the show, not every frame.
        const std::string folder = path_to_utf8(controller_.show_folder());
        // The folder is compared as well as the revision, because the count depends on both. A
        // file moved on disk changes neither, so the old number stays until one of them does.
        if (outside_revision_ != controller_.history.revision() || outside_folder_ != folder) {
            outside_revision_ = controller_.history.revision();
            outside_folder_ = folder;
            outside_count_ = controller_.count_media_outside_folder();
        }
        const int outside = outside_count_;
        if (outside > 0) {
            ImGui::Spacing();
            char line[96];
            // The ending carries the verb too: 1 gives "1 media file is outside", 3 gives "3 media
            // files are outside".
            std::snprintf(line, sizeof line, "%d media file%s outside the show folder.", outside,
                          outside == 1 ? " is" : "s are");
            ui::warning(line);
            ui::hint("Copy them in so the show folder has everything it needs when copied to the show machine.");
            // Without a show folder there is nowhere to copy to, so the button is not drawn,
            // though the warning still is.
            if (!controller_.show_folder().empty() && ui::button("Copy all into show"))
                controller_.copy_media_into_show();
        }
    }
    ImGui::Spacing();
    ui::hint("Select a cue to edit it.");
}

}  // namespace vh
