// The one-cue view's layer list and the combined editor of several selected layers.
#include "app/cue_texts.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "show/lengths.h"
#include "show/show.h"
#include "ui/cues/fields.h"
#include "ui/cues/inspector_panel.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fields.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vh {

namespace {


// The values index kind_colours and kind_words in draw_layer_row, so a new kind needs an entry at
// the same position in both arrays.
enum LayerKind { kind_sound = 0, kind_video = 1, kind_tavik = 2 };

// The layer's own name wins; an empty one falls back to the file's name. Tavik items do not come
// through here, they are named by tavik_item_name.
std::string shown_name(const std::string& name, const std::string& file) {
    return name.empty() ? file_name_of(file) : name;
}

// missing_media is looked up by layer id, not by file path, so two layers that play the same file
// are each looked up on their own.
bool is_missing(const ShowController& controller, const std::string& id) {
    return controller.missing_media.count(id) > 0;
}

// Paints straight into the draw list, so the text takes no layout space and cannot be hovered.
// Both ends of the text are passed, so the view needs no terminating zero.
void draw_text_font(ImDrawList* dl, ui::FontSlot slot, float px, ImVec2 at, uint32_t colour, std::string_view text,
                    const ImVec4& clip) {
    ImFont* font = ui::font_at(slot, px);
    // The size is read before the fallback replaces a null font. With no font in the slot, the
    // current font is drawn at the current size and px has no effect.
    const float size = font ? font->FontSize : ImGui::GetFontSize();
    if (!font) font = ImGui::GetFont();
    dl->AddText(font, size, at, ui::faded(colour), text.data(), text.data() + text.size(), 0.0f, &clip);
}

// Chooses font and size exactly as draw_text_font does. Keep the two in step, or text that is
// right-aligned with this width will sit off its mark.
float text_width(ui::FontSlot slot, float px, std::string_view text) {
    ImFont* font = ui::font_at(slot, px);
    const float size = font ? font->FontSize : ImGui::GetFontSize();
    if (!font) font = ImGui::GetFont();
    return font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, text.data(), text.data() + text.size()).x;
}

}  // namespace

// Lists videos, then sounds, then Tavik items. Each loop works out the end time, the tag and the
// missing mark for its kind of layer and leaves the drawing to draw_layer_row.
void InspectorPanel::draw_layer_list(const Cue& cue) {
    ui::section_caption("In this cue");
    if (cue.videos.empty() && cue.sounds.empty() && cue.taviks.empty())
        ui::hint("No layers yet. Add a video or a sound, or drag a file from the Media panel onto this cue.");

    // Videos are listed in reverse, so the last one stored in the cue is the top row. Sounds and
    // Tavik items keep their stored order.
    for (auto it = cue.videos.rbegin(); it != cue.videos.rend(); ++it) {
        const Video& v = *it;
        // Loop and ping-pong are tested first; the >= test then gives "hold" to at_end_hold and to
        // every larger value that is left.
        const char* tag = v.at_end == at_end_loop ? "loop" : v.at_end == at_end_ping_pong ? "ping-pong"
                          : v.at_end >= at_end_hold ? "hold" : "";
        // A length of 0 or less means none was set, and cue_length supplies one instead.
        const double length = v.length > 0 ? v.length : cue_length(v);
        // Only a video without a set length that does not stop at its end is open. A looping video
        // with start 2 and length 5 still shows an end at 7 s; with length 0 it shows "its end".
        const bool open_end = v.length <= 0 && v.at_end != at_end_stop;
        draw_layer_row(v.id, kind_video, shown_name(v.name, v.file), v.start, length, tag, is_missing(controller_, v.id),
                       open_end);
    }
    for (const Sound& s : cue.sounds) {
        const double length = s.length > 0 ? s.length : play_length(s);
        // The same rule as for videos: a loop counts as open only while the sound has no set
        // length.
        draw_layer_row(s.id, kind_sound, shown_name(s.name, s.file), s.start, length, s.loop ? "loop" : "",
                       is_missing(controller_, s.id), s.length <= 0 && s.loop);
    }
    for (const TavikItem& t : cue.taviks) {
        const char* tag = t.end.kind == end_until_stopped ? "until stopped" : t.end.kind == end_at_cue ? "tracks" : "";
        // A Tavik row is passed length 0 and open_end true, so it always reads "its end", and it
        // is never marked as missing.
        draw_layer_row(t.id, kind_tavik, tavik_item_name(controller_, t), t.start, 0, tag, false, true);
    }

    ImGui::Spacing();
    if (ui::button("+ Video\u2026", ui::button_subtle)) controller_.choose_video_to_add(cue.id);
    place("+video");
    if (ImGui::IsItemHovered())
        ui::tooltip("Choose a video file to show in this cue. HAP plays as it is; for any other file this computer "
                    "makes a HAP copy to play.");
    ImGui::SameLine();
    if (ui::button("+ Sound\u2026", ui::button_subtle)) controller_.choose_sound_to_add(cue.id);
    place("+sound");
    if (ImGui::IsItemHovered()) ui::tooltip("Choose a WAV, AIFF, FLAC or MP3 file to play in this cue");
    // The Tavik button is offered only when the show's lucimesh list has entries.
    if (!controller_.history.show().lucimesh.empty()) {
        ui::same_line_if_fits(ui::button_width("+ Tavik item", ui::button_subtle));
        if (ui::button("+ Tavik item", ui::button_subtle)) controller_.add_tavik(cue.id);
        place("+tavik");
        if (ImGui::IsItemHovered())
            ui::tooltip("A Tavik item: this cue sets a Tavik's or a canvas's fixture channels (intensity, mode, "
                        "master...) over sACN, with a fade, held until it ends.");
    }
    video_section_.draw_copies(cue);
}

// One invisible button takes the layout space, the click and the hover; everything visible is then
// painted over it at fixed offsets from its top left corner. The kind must be 0 to 2, because it
// indexes the two arrays below unchecked.
void InspectorPanel::draw_layer_row(const std::string& layer_id, int kind, const std::string& name, double start,
                                    double length, const std::string& tag, bool missing, bool open_end) {
    static constexpr uint32_t kind_colours[] = {0x3DD68C, 0xB07CF2, 0xF7B44F};
    static constexpr const char* kind_words[] = {"SOUND", "VIDEO", "TAVIK"};
    // Inside the Layers card, clear of its right edge.
    const float width = std::max(ImGui::GetContentRegionAvail().x - ui::scaled(16), ui::scaled(60));
    const float height = ui::scaled(34);
    // Every row's button is called "##layer", so the layer id on the ID stack is what keeps their
    // clicks apart.
    ImGui::PushID(layer_id.c_str());
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The row is not given its cue and selects in shown_cue_, so that must be the cue whose layers
    // are being listed. Ctrl is passed on for picking several layers.
    if (ImGui::InvisibleButton("##layer", ImVec2(width, height)))
        controller_.select_layer(shown_cue_, layer_id, ImGui::GetIO().KeyCtrl);
    place("layer/" + layer_id);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ui::tooltip("Click: edit this layer here (Ctrl+click for more).");
    ImGui::PopID();

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + width, p.y + height);
    dl->AddRectFilled(p, q, ui::faded(ui::rgba(0xFFFFFF, hovered ? 16 : 7)), ui::scaled(10));
    const uint32_t colour = ui::rgba(kind_colours[kind]);
    // The bar runs from 9 to 25 in a row 34 high, which leaves 9 above and 9 below.
    dl->AddRectFilled(ImVec2(p.x + ui::scaled(8), p.y + ui::scaled(9)), ImVec2(p.x + ui::scaled(11), p.y + ui::scaled(25)), ui::faded(colour), ui::scaled(2));
    // Text stops 8 short of the right edge, so a long name is cut off inside the row.
    const ImVec4 clip(p.x, p.y, q.x - ui::scaled(8), q.y);
    draw_text_font(dl, ui::FontSlot::condensed, 0.85f * 13, ImVec2(p.x + ui::scaled(18), p.y + ui::scaled(4)), colour, kind_words[kind],
                   clip);
    draw_text_font(dl, ui::FontSlot::semibold, 13, ImVec2(p.x + ui::scaled(18), p.y + ui::scaled(16)),
                   missing ? ui::pal::accent : ui::pal::text, missing ? name + "  (missing)" : name, clip);
    std::string timing = time_text(start) + " \u2013 ";
    // A length of 0 or less also reads "its end", because there is nothing to add to the start.
    // With start 3 and length 4.5 the second time is that of 7.5 s.
    timing += open_end || length <= 0 ? std::string("its end") : time_text(start + length);
    if (!tag.empty()) timing += "  \u00B7  " + tag;
    // The width is measured first so that the timing can end 24 before the right edge, clear of
    // the arrow that starts at 16. It shares the top line with the kind word, and the name has the
    // line below.
    const float tw = text_width(ui::FontSlot::regular, 13, timing);
    draw_text_font(dl, ui::FontSlot::regular, 13, ImVec2(q.x - ui::scaled(24) - tw, p.y + ui::scaled(4)), ui::pal::muted, timing, clip);
    draw_text_font(dl, ui::FontSlot::semibold, 1.3f * 13, ImVec2(q.x - ui::scaled(16), p.y + ui::scaled(7)),
                   hovered ? ui::pal::accent : ui::pal::muted, "\u203A", ImVec4(p.x, p.y, q.x, q.y));
}

// Draws one captioned drag field for a value shared by several layers. NaN means that the layers
// differ. It returns true, and writes to out, only in a frame where the user changed the value, so
// callers may read out only then.
bool InspectorPanel::drag_many(const char* id, const char* caption, double value, float speed, double min, double max,
                               const char* format, float width, double* out) {
    ImGui::BeginGroup();
    ui::section_caption(caption);
    ImGui::PushID(id);
    const bool mixed = std::isnan(value);
    // Mixed values show a dash and drag from min: with fade-ins of 1 s and 3 s, the first drag
    // starts at 0 and gives both the same time. Clamping affects only what is shown; a stored
    // value outside the range stays until someone edits it.
    float v = mixed ? static_cast<float>(min) : static_cast<float>(std::clamp(value, min, max));
    ImGui::SetNextItemWidth(width);
    const bool changed = ImGui::DragFloat("##d", &v, speed, static_cast<float>(min), static_cast<float>(max),
                                          mixed ? "\u2014" : format, ImGuiSliderFlags_AlwaysClamp);
    place(std::string("multi/") + id);
    if (ImGui::IsItemHovered())
        ui::tooltip(mixed ? "They differ. Drag or Ctrl+click to type: sets them all."
                          : "Drag or Ctrl+click to type: sets them all.");
    // The edits of one drag carry the same key. Ending the merge when the field is left keeps the
    // next drag from joining them.
    if (ui::left_after_edit()) controller_.stop_merging_edits();
    ImGui::PopID();
    // Grouping makes caption and field a single item, so the caller can place the next pair beside
    // both.
    ImGui::EndGroup();
    if (changed) *out = static_cast<double>(v);
    return changed;
}

// Gathers the selected videos and sounds afresh on each call, shows each field's common value and
// writes a change to all of them. Tavik items among the ids are ignored; if nothing else is
// selected, only the closing hint appears.
void InspectorPanel::draw_layers_combined(const Cue& cue, const std::vector<std::string>& ids) {
    auto selected = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    std::vector<const Video*> videos;
    std::vector<const Sound*> sounds;
    for (const Video& v : cue.videos)
        if (selected(v.id)) videos.push_back(&v);
    for (const Sound& s : cue.sounds)
        if (selected(s.id)) sounds.push_back(&s);
    std::string names;
    for (const Video* v : videos) names += (names.empty() ? "" : ", ") + shown_name(v->name, v->file);
    for (const Sound* s : sounds) names += (names.empty() ? "" : ", ") + shown_name(s->name, s->file);
    if (!names.empty()) ui::hint(names);

    // The counter rises whenever another cue is shown, and it is part of every edit key below.
    // Going from cue A to B and back to A gives three different prefixes, so edits from separate
    // stays never share a key.
    if (combined_cue_ != cue.id) {
        combined_cue_ = cue.id;
        ++combined_counter_;
    }
    const std::string prefix = "multi:" + std::to_string(combined_counter_) + ":";
    const float gap = ui::scaled(8);
    // Two fields share a row: a width of 308 at scale 1 gives (308 - 8) / 2 = 150 each. The
    // minimum of 40 keeps the width positive in a very narrow panel.
    const float half = std::max(ui::scaled(40), (ImGui::GetContentRegionAvail().x - gap) / 2.0f);

    if (!videos.empty() || !sounds.empty()) {
        std::vector<double> starts, lengths, fins, fouts;
        for (const Video* v : videos) {
            starts.push_back(v->start);
            lengths.push_back(v->length);
            fins.push_back(v->fade_in);
            fouts.push_back(v->fade_out);
        }
        for (const Sound* s : sounds) {
            starts.push_back(s->start);
            lengths.push_back(s->length);
            fins.push_back(s->fade_in);
            fouts.push_back(s->fade_out);
        }
        // "own length" may stand in the field only when no selected layer has a set length. With
        // lengths 0 and 4 the values differ, and drag_many shows its dash instead.
        const bool all_own_length_zero =
            std::all_of(lengths.begin(), lengths.end(), [](double l) { return l <= 0; });
        // One edit of the cue sets the field on every selected video and sound.
        auto set_all = [&](const char* label, const char* key, auto field) {
            const std::vector<std::string> chosen = ids;
            // The layers are found again by id in the cue that is handed in, since the pointers
            // gathered above are const. The field callback takes auto&, so one lambda serves both
            // Video and Sound.
            controller_.edit_cue(
                cue.id, label,
                [&](Cue& c) {
                    for (Video& v : c.videos)
                        if (std::find(chosen.begin(), chosen.end(), v.id) != chosen.end()) field(v);
                    for (Sound& s : c.sounds)
                        if (std::find(chosen.begin(), chosen.end(), s.id) != chosen.end()) field(s);
                },
                prefix + key);
        };
        double value = 0;
        if (drag_many("start", "Starts at", common_value(starts), 0.02f, 0, 36000, "%.2f s", half, &value))
            set_all("Layers start", "start", [value](auto& l) { l.start = value; });
        ui::same_line_top(gap);
        // Dragging back to 0 returns the layers to their own length.
        if (drag_many("length", "Plays for", common_value(lengths), 0.05f, 0, 36000,
                      all_own_length_zero ? "own length" : "%.2f s", half, &value))
            set_all("Layers play for", "length", [value](auto& l) { l.length = value; });
        if (drag_many("fade_in", "Fade in", common_value(fins), 0.02f, 0, 600, "%.2f s", half, &value))
            set_all("Layers fade in", "fade_in", [value](auto& l) {
                // Writing the seconds alone would leave in_at and in_moved from an earlier change,
                // so they are reset together. in_typed is set even when the value is 0, so 0 here
                // is a typed fade.
                l.fade_in = value;
                l.fade_keys.in_typed = true;
                l.fade_keys.in_at = 0;
                l.fade_keys.in_moved = false;
            });
        ui::same_line_top(gap);
        if (drag_many("fade_out", "Fade out", common_value(fouts), 0.02f, 0, 600, "%.2f s", half, &value))
            set_all("Layers fade out", "fade_out", [value](auto& l) {
                // The same reset as for the fade in, on the out side.
                l.fade_out = value;
                l.fade_keys.out_typed = true;
                l.fade_keys.out_at = 0;
                l.fade_keys.out_moved = false;
            });
    }

    if (!videos.empty()) {
        ui::divider();
        ui::section_caption(videos.size() == 1 ? "The video" : "The videos");
        std::vector<double> op, scale, x, y, rot, fit;
        for (const Video* v : videos) {
            // These fields show the values at the playhead, not fixed ones. Opacity and size are
            // shown in percent, so 0.75 appears as 75 and is divided by 100 again when written.
            // The fit comes from the video itself.
            const LayerValues lv = controller_.video_values_at_playhead(cue.id, *v);
            op.push_back(lv.opacity * 100);
            scale.push_back(lv.scale * 100);
            x.push_back(lv.x);
            y.push_back(lv.y);
            rot.push_back(lv.rotation);
            fit.push_back(v->fit);
        }
        // Unlike set_all, this makes one controller call per video. All the calls for a field
        // carry the same key.
        auto set_values = [&](const char* label, const char* key, const std::function<void(LayerValues&)>& change) {
            for (const Video* v : videos) controller_.edit_video_values(cue.id, v->id, label, change, prefix + key);
        };
        double value = 0;
        if (drag_many("opacity", "Opacity", common_value(op), 0.5f, 0, 100, "%.0f%%", half, &value))
            set_values("Videos opacity", "opacity", [value](LayerValues& lv) { lv.opacity = value / 100; });
        ui::same_line_top(gap);
        // The minimum of 1 percent means the scale cannot be set below 0.01 here.
        if (drag_many("scale", "Size", common_value(scale), 0.5f, 1, 1000, "%.0f%%", half, &value))
            set_values("Videos size", "scale", [value](LayerValues& lv) { lv.scale = value / 100; });
        if (drag_many("pos_x", "Position across", common_value(x), 0.005f, -2, 2, "%.3f", half, &value))
            set_values("Videos position", "pos_x", [value](LayerValues& lv) { lv.x = value; });
        ui::same_line_top(gap);
        // Both position fields use the same label but different keys, so the two directions stay
        // apart.
        if (drag_many("pos_y", "Position up", common_value(y), 0.005f, -2, 2, "%.3f", half, &value))
            set_values("Videos position", "pos_y", [value](LayerValues& lv) { lv.y = value; });
        if (drag_many("rotation", "Rotation", common_value(rot), 0.5f, -360, 360, "%.1f\u00B0", half, &value))
            set_values("Videos rotation", "rotation", [value](LayerValues& lv) { lv.rotation = value; });

        ui::section_caption("Fit");
        static const char* const fits[] = {"Fit", "Fill", "Stretch"};
        const double common_fit = common_value(fit);
        // The stored fit is the index into fits. When the videos differ, -1 selects no segment,
        // and the chosen >= 0 test keeps it from being cast to 255.
        int chosen = std::isnan(common_fit) ? -1 : static_cast<int>(common_fit);
        if (ui::segmented("fit_all", fits, 3, &chosen) && chosen >= 0) {
            const auto value_fit = static_cast<std::uint8_t>(chosen);
            const std::vector<std::string> chosen_ids = ids;
            controller_.edit_cue(
                cue.id, "Videos fit",
                [&](Cue& c) {
                    for (Video& v : c.videos)
                        if (std::find(chosen_ids.begin(), chosen_ids.end(), v.id) != chosen_ids.end()) v.fit = value_fit;
                },
                prefix);
        }
        if (ImGui::IsItemHovered()) ui::tooltip("How each picture sits on its output before size and position.");
    }

    if (!sounds.empty()) {
        ui::divider();
        ui::section_caption(sounds.size() == 1 ? "The sound" : "The sounds");
        std::vector<double> levels;
        for (const Sound* s : sounds) levels.push_back(controller_.sound_level_at_playhead(cue.id, *s));
        double value = 0;
        if (drag_many("level", "Level", common_value(levels), 0.1f, -60, 12, "%.1f dB", half, &value)) {
            // The field shows one decimal, so anything from -59.95 down reads as -60.0 dB and is
            // stored as -120. A stored -120 is clamped to -60 for display, so the bottom of the
            // range stays consistent.
            const double level = value <= -59.95 ? -120.0 : value;
            for (const Sound* s : sounds) controller_.edit_sound_level(cue.id, s->id, level, prefix + "level");
        }
    }
    ui::hint("Each layer's other settings show when it is selected alone.");
}

}  // namespace vh
