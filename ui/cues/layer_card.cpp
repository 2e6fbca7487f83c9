/*
 * Draws the frame, header and shared timing rows of an inspector layer card. The constructor
 * splits the draw list and opens a group, the caller adds its rows, and then either `end` or
 * `ask_remove` must close the card, since both undo the indent, the group and the split. The frame
 * is painted last because its height is known only once the rows are laid out. The timing
 * functions are templates over the layer type: they read a const layer and pass each change to the
 * caller's edit callback as a labelled function.
 */
#include "ui/cues/layer_card.h"

#include "app/cue_texts.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "show/cue.h"
#include "show/cue_wording.h"
#include "show/lengths.h"
#include "show/show.h"
#include "ui/cues/fields.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fields.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

namespace vh {

namespace {

// A fade time the layer rows give: 0 or more is typed, below 0 is the default (the time stays);
// either way the fade's key goes back to its place.
void set_typed_fade(double value, double& time, bool& typed, double& at, bool& moved) {
    // For example, 2.5 is stored as 2.5 with `typed` true, and a later -1 leaves the time at 2.5
    // with `typed` false. NaN fails this test too and so counts as the default.
    if (value >= 0) {
        time = value;
        typed = true;
    } else {
        typed = false;
    }
    at = 0;
    moved = false;
}

}  // namespace

// The width is read before the group and the indent begin, so the frame spans all the space that
// was left while the rows start 10 scaled px further in.
LayerCard::LayerCard()
    : draw_list_(ImGui::GetWindowDrawList()),
      width_(ImGui::GetContentRegionAvail().x),
      scale_(ui::ui_scale()) {
    // Channels are merged in index order, so what goes on channel 0 is painted beneath channel 1
    // even when it is added later. A draw list's channels cannot be split twice at once, so one
    // card must be closed before the next begins.
    draw_list_->ChannelsSplit(2);
    draw_list_->ChannelsSetCurrent(1);
    // Kept in screen coordinates, which is what the draw list takes; by the time the frame is
    // drawn the cursor has moved below the rows.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    left_ = p.x;
    top_ = p.y;
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 2 * scale_));
    ImGui::Indent(10 * scale_);
}

bool LayerCard::header(int index, const std::string& file, const std::string& name, const std::string& shown_name,
                       const std::string& layer_id, float name_width, std::string* new_name) {
    {
        const bool pushed = ui::push_font(ui::FontSlot::semibold, ImGui::GetFontSize());
        // A wrap position of 0 wraps at the right edge of the window, so a long name continues on
        // the next line instead of being cut off.
        ImGui::PushTextWrapPos(0);
        ui::text(std::to_string(index + 1) + ". " + (file.empty() ? "(no file)" : shown_name));
        ImGui::PopTextWrapPos();
        ui::pop_font(pushed);
    }
    if (!name.empty()) ui::text_wrapped_colored(ui::pal::muted, file_name_of(file));
    return layer_name_field(layer_id, name, file_name_of(file), name_width, new_name);
}

bool LayerCard::remove_button(const char* place, bool locked) {
    if (locked) ImGui::BeginDisabled();
    const bool remove = ui::icon_button("##remove", ui::icon_bin, false);
    ui::place_last_item(place);
    // A disabled item reports no hover by default; the flag keeps the tip available while the
    // button is locked.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui::tooltip("Remove from this cue (asks first; Shift+click does not).");
    if (locked) ImGui::EndDisabled();
    return remove;
}

// Takes the place of `end` for this frame. Calling both would end the group and merge the channels
// twice. The removal itself is only handed on as a callback.
void LayerCard::ask_remove(ShowController& controller, const Cue& cue, const char* kind, const std::string& name,
                           const std::string& file, std::function<void()> remove) {
    controller.ask_delete(layer_phrase(kind, name.empty() ? file_name_of(file) : name, cue), std::move(remove), true,
                          {});
    ImGui::Unindent(10 * scale_);
    ImGui::EndGroup();
    draw_list_->ChannelsMerge();
}

void LayerCard::end(std::uint32_t fill) {
    // Bottom padding, placed inside the group so that it counts towards the card's height.
    ImGui::Dummy(ImVec2(0, 4 * scale_));
    ImGui::Unindent(10 * scale_);
    ImGui::EndGroup();
    draw_list_->ChannelsSetCurrent(0);
    const ImVec2 p(left_, top_);
    // After EndGroup the whole group is the last item, so its rectangle gives the bottom of the
    // rows. The right edge comes from the saved width instead, because the rows may be narrower
    // than the card.
    const ImVec2 corner(left_ + width_, ImGui::GetItemRectMax().y);
    draw_list_->AddRectFilled(p, corner, fill, 14 * scale_);
    draw_list_->AddRect(p, corner, ui::rgba(0xFFFFFF, 0x12), 14 * scale_, 0, 1.0f);
    draw_list_->ChannelsMerge();
    ImGui::Dummy(ImVec2(0, 4 * scale_));
}

template <class Layer>
void draw_layer_timing(ShowController& controller, const Cue& cue, const Layer& layer, LayerEndView view,
                       LayerInEdit in, const char* kind, float width, ui::InheritTimeState& times,
                       const LayerEdit<Layer>& edit, const std::function<void()>& loop,
                       const std::function<void()>& hold) {
    // `view` and `in` are copies, filled in here and passed on. The pointers set in the view lead
    // into `layer`, which therefore has to outlive the call below.
    view.end = &layer.end;
    view.replace = layer.replace;
    view.can_replace = true;
    view.end_note = &layer.end_note;
    view.own_fade_out = layer.fade_out;
    view.start = layer.start;
    view.fade_keys = &layer.fade_keys;
    view.fade_in = layer.fade_in;
    view.fade_out = layer.fade_out;
    view.release_label = "Fade out";
    const std::string word = kind;
    // The outer callbacks capture by reference and hold only while this function runs. The inner
    // functions given to `edit` copy the value, so they don't depend on this frame's variables.
    in.on_start = [&](double v) { edit(word + " start", [v](Layer& x) { x.start = v; }); };
    in.on_fade_in = [&](double v) {
        edit(word + " fade in", [v](Layer& x) {
            set_typed_fade(v, x.fade_in, x.fade_keys.in_typed, x.fade_keys.in_at, x.fade_keys.in_moved);
        });
    };
    in.on_release = [&](double v) {
        edit(word + " fade out", [v](Layer& x) {
            set_typed_fade(v, x.fade_out, x.fade_keys.out_typed, x.fade_keys.out_at, x.fade_keys.out_moved);
        });
    };
    // The end rule, the replace flag and the note travel through one change function, so they are
    // altered together under a single label.
    const EndEdit end_edit = [&](const std::string& label, const EndChange& change) {
        edit(label, [change](Layer& x) { change(x.end, x.replace, x.end_note); });
    };
    draw_layer_end(controller, cue, view, layer.id, width, times, end_edit, loop, hold, in);
}

template <class Layer>
void draw_fade_out_all(ShowController& controller, const Cue& cue, const Layer& layer, const char* label,
                       const char* place, float width, ui::InheritTimeState& times, const LayerEdit<Layer>& edit) {
    ui::section_caption("On Fade out all");
    // Used only for the text that stands for the default; the layer's own time goes to the field
    // separately.
    const double cue_fade = fade_out_all_time(cue, controller.history.show().fade_out_all);
    double value = 0;
    if (ui::time_field_or_default((layer.id + "/fade_all").c_str(), layer.fade_out_all,
                                  "Cue (" + time_text(cue_fade) + ")", width, times, &value))
        edit(label, [value](Layer& x) { x.fade_out_all = value; });
    if (place) ui::place_last_item(place);
}

// The template bodies are in this source file only, so each layer type has to be instantiated
// here. Using the functions with another type would fail at link time without its own lines.
template void draw_layer_timing<Sound>(ShowController&, const Cue&, const Sound&, LayerEndView, LayerInEdit,
                                       const char*, float, ui::InheritTimeState&, const LayerEdit<Sound>&,
                                       const std::function<void()>&, const std::function<void()>&);
template void draw_layer_timing<Video>(ShowController&, const Cue&, const Video&, LayerEndView, LayerInEdit,
                                       const char*, float, ui::InheritTimeState&, const LayerEdit<Video>&,
                                       const std::function<void()>&, const std::function<void()>&);
template void draw_fade_out_all<Sound>(ShowController&, const Cue&, const Sound&, const char*, const char*, float,
                                       ui::InheritTimeState&, const LayerEdit<Sound>&);
template void draw_fade_out_all<Video>(ShowController&, const Cue&, const Video&, const char*, const char*, float,
                                       ui::InheritTimeState&, const LayerEdit<Video>&);

void side_by_side(const std::function<void()>& left, const std::function<void()>& right) {
    // Grouping makes the left column one item, so the right one is placed beside the whole of it,
    // not beside its last row.
    ImGui::BeginGroup();
    left();
    ImGui::EndGroup();
    ui::same_line_top(10 * ui::ui_scale());
    ImGui::BeginGroup();
    right();
    ImGui::EndGroup();
}

}  // namespace vh
