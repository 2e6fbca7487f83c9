// The video card's last four folds: Look (opacity, speed, the key note and blend), Position and
// size (eight value fields and a reset), Follow a tracker, and Its sound.
#include "ui/cues/video_section.h"

#include "app/cue_texts.h"
#include "controller/show_controller.h"
#include "show/cue.h"
#include "show/layer_values.h"
#include "show/lengths.h"
#include "show/named_values.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace vh {

namespace {

// The stored blend number indexes this list, and blend_texts in draw_look follows the same order.
// A fifth name also needs a higher upper bound in video_look_blend_of and a higher count in the
// call to ui::segmented.
const char* const video_look_blend_names[] = {"Normal", "Add", "Multiply", "Screen"};

// Makes a blend number usable as an index into the names: 7 reads as 3 (Screen), -1 as 0 (Normal).
int video_look_blend_of(int blend) { return std::clamp(blend, 0, 3); }

// Value bits in the order the key note lists them, with their names.
struct VideoLookValueName {
    std::uint8_t bit;
    const char* name;
};
// Both texts about keys walk this list, and a mask bit without an entry here is left out of them.
const VideoLookValueName video_look_value_names[] = {{value_opacity, "Opacity"},
                                                     {value_position, "Position"},
                                                     {value_scale, "Scale"},
                                                     {value_rotation, "Rotation"},
                                                     {value_speed, "Speed"}};

// The exact comparisons work because the reset in draw_place writes these same numbers. The
// layer's own fields are read, not the values at the playhead, so what the keys do to the picture
// does not count here.
bool video_look_placed_at_defaults(const Video& v) {
    return v.x == 0 && v.y == 0 && v.scale == 1 && v.rotation == 0 && v.crop_left == 0 && v.crop_right == 0 &&
           v.crop_top == 0 && v.crop_bottom == 0;
}

}  // namespace

// Keeps whole percents, as the slider shows them: 49.6 becomes 50 and is stored as 0.5.
double opacity_from_percent(double percent) { return std::round(percent) / 100.0; }

// Keeps hundredths within the slider's range: 1.237 gives 1.24. The clamp is needed because a
// typed slider value can lie outside the range, so 9 gives 4. NaN would pass through both round
// and clamp, hence the test before them.
double speed_from_slider(double shown) {
    if (!std::isfinite(shown)) return 1.0;
    return std::clamp(std::round(shown * 100.0) / 100.0, 0.1, 4.0);
}

// Rounds in the units on the screen first and only then goes back to stored units: 12.34 shown
// with factor 100 becomes 12.3 and is stored as 0.123. The factor must not be 0.
double placement_from_shown(double shown, double factor) { return std::round(shown * 10.0) / 10.0 / factor; }

// Opacity 0.5, blend 1 and speed 1.25 give "50% · Add · 1.25×"; a still picture has no speed, so
// its text stops after the blend.
std::string look_summary(const LayerValues& values, int blend, bool still) {
    char text[96];
    if (still)
        std::snprintf(text, sizeof text, "%.0f%% \u00B7 %s", values.opacity * 100.0,
                      video_look_blend_names[video_look_blend_of(blend)]);
    else
        std::snprintf(text, sizeof text, "%.0f%% \u00B7 %s \u00B7 %.3g\u00D7", values.opacity * 100.0,
                      video_look_blend_names[video_look_blend_of(blend)], values.speed);
    return text;
}

// Position, scale and rotation come from the values passed in, which may be those at the playhead,
// but the crop comes from the video, since it is not edited through LayerValues. A moved picture
// at scale 0.5 with a crop reads "moved · 50% · cropped".
std::string placement_summary(const LayerValues& values, const Video& video) {
    char text[96];
    const bool cropped =
        video.crop_left != 0 || video.crop_right != 0 || video.crop_top != 0 || video.crop_bottom != 0;
    std::snprintf(text, sizeof text, "%s \u00B7 %.0f%%%s%s", values.x != 0 || values.y != 0 ? "moved" : "centred",
                  values.scale * 100.0, values.rotation != 0 ? " \u00B7 turned" : "", cropped ? " \u00B7 cropped" : "");
    return text;
}

// A key counts once for each value it holds, so the numbers can add up to more than the keys. One
// key with opacity and another with opacity and scale give "Opacity 2 · Scale 1".
std::string keyed_values_text(const std::vector<VideoKey>& keys) {
    std::string out;
    for (const VideoLookValueName& v : video_look_value_names) {
        const auto n = std::count_if(keys.begin(), keys.end(), [&](const VideoKey& k) { return (k.mask & v.bit) != 0; });
        if (n == 0) continue;
        out += (out.empty() ? "" : " \u00B7 ") + std::string(v.name) + " " + std::to_string(n);
    }
    return out;
}

std::string key_values_names(std::uint8_t mask) {
    std::string out;
    for (const VideoLookValueName& v : video_look_value_names)
        if (mask & v.bit) out += (out.empty() ? "" : ", ") + std::string(v.name);
    return out;
}

std::string its_sound_channels_text(int channels) {
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels") + ", to outputs " +
           (channels == 1 ? "1 and 2" : "1 onwards in order") + ". The picture follows the sound.";
}

// The controls start from the values at the playhead, so they follow the keys as it moves. Changes
// to opacity and speed go back through edit_video_values, while blend, which has no keys, goes
// through edit_video.
void VideoSection::draw_look(const Cue& cue, const Video& video, float width) {
    const float s = ui::ui_scale();
    // Two columns with a gap of 10 scaled pixels: a width of 410 at scale 1 gives 200 each.
    const float half = (width - 10 * s) / 2;
    const std::string cue_id = cue.id, id = video.id;
    const bool still = is_still(video);
    const LayerValues v = controller_.video_values_at_playhead(cue_id, video);
    if (!ui::begin_section("look", "Look", look_summary(v, video.blend, still), &fold_open(folds, "look", false)))
        return;

    ImGui::BeginGroup();
    ui::section_caption("Opacity");
    float percent = static_cast<float>(v.opacity * 100.0);
    ImGui::SetNextItemWidth(half);
    if (ImGui::SliderFloat("##opacity", &percent, 0.0f, 100.0f, "%.0f%%")) {
        const double p = percent;
        // The last argument is a merge key made of the control and the layer, so the many small
        // changes of one drag join into one undo step without mixing with another control or
        // layer.
        controller_.edit_video_values(cue_id, id, "Video opacity",
                                      [p](LayerValues& x) { x.opacity = opacity_from_percent(p); }, "opacity:" + id);
    }
    ui::place_last_item("video/opacity");
    // Ends the merging once the slider is let go; without it the next drag would join the same
    // undo step.
    if (ui::left_after_edit()) controller_.stop_merging_edits();
    ImGui::EndGroup();

    if (!still) {
        // Caption and slider form one group so that same_line_top can set the next group beside
        // both of them and not just beside the slider.
        ImGui::BeginGroup();
        ui::section_caption("Speed");
        float speed = static_cast<float>(v.speed);
        ImGui::SetNextItemWidth(half);
        // The logarithmic scale gives slow speeds room: 1x sits about 62% along the way from 0.1
        // to 4, where a linear slider would have it at about 23%.
        if (ImGui::SliderFloat("##speed", &speed, 0.1f, 4.0f, "%.2fx", ImGuiSliderFlags_Logarithmic)) {
            const double shown = speed;
            controller_.edit_video_values(cue_id, id, "Video speed",
                                          [shown](LayerValues& x) { x.speed = speed_from_slider(shown); },
                                          "speed:" + id);
        }
        ui::place_last_item("video/speed");
        if (ui::left_after_edit()) controller_.stop_merging_edits();
        if (ImGui::IsItemHovered()) ui::tooltip("Ctrl+click to type a speed.");
        ImGui::EndGroup();
        ui::same_line_top(10 * s);
        ImGui::BeginGroup();
        ui::section_caption("On the cue");
        ImGui::AlignTextToFramePadding();
        ui::text(play_length(video) > 0 ? time_text(cue_length(video)) : std::string("Length not known"));
        // An exact test is enough for a speed set here, since speed_from_slider turns 100
        // hundredths into exactly 1.0.
        if (v.speed != 1.0) {
            ImGui::SameLine();
            if (ui::button("1x"))
                controller_.edit_video_values(cue_id, id, "Video speed", [](LayerValues& x) { x.speed = 1; });
            ui::place_last_item("video/speed_1x");
        }
        ImGui::EndGroup();
    }

    // How the values stand against the layer's keys at the playhead.
    const double playhead = controller_.playhead_in(cue_id);
    // A pending change is told first and replaces the key note, because the values on the card are
    // then not the ones the keys hold.
    if (controller_.pending.videos.count(id)) {
        ui::text_wrapped_colored(ui::pal::accent, "Changed at " + time_text(playhead) +
                                                      ", not keyed yet: Set keyframe in the Timeline keeps it (moving "
                                                      "the playhead drops it).");
        ui::place_last_item("video/pending_note");
    } else if (!video.keys.empty()) {
        std::string at;
        // Key times count from the layer's start and the playhead from the cue's: with a start of
        // 10, a playhead at 12 looks for a key at 2. A negative result means there is no key
        // there.
        const int k = find_video_key(video.keys, playhead - video.start);
        if (k >= 0) {
            const VideoKey& key = video.keys[static_cast<std::size_t>(k)];
            at = " At a key (" + time_text(playhead) + "): " + key_values_names(key.mask) + ", " +
                 (key.curve == curve_ease ? "Ease" : "Linear") + " to the next.";
        } else {
            at = " Shown at the playhead (" + time_text(playhead) + ").";
        }
        ui::text_wrapped_colored(ui::pal::dim, "Keyed: " + keyed_values_text(video.keys) + "." + at +
                                                   " On the Timeline, \u25B8 on its bar opens a lane per value.");
        ui::place_last_item("video/key_note");
    }

    ui::section_caption("Blend");
    const int blend = video_look_blend_of(video.blend);
    int chosen = blend;
    // Clicking the blend that is already set makes no edit, so it leaves no empty undo step.
    if (ui::segmented("blend", video_look_blend_names, 4, &chosen) && chosen != blend)
        controller_.edit_video(cue_id, id, "Video blend",
                               [chosen](Video& x) { x.blend = static_cast<std::uint8_t>(chosen); });
    ui::place_last_item("video/blend");
    static const char* const blend_texts[] = {"Covers what is under it, by its opacity.",
                                              "Adds its light to what is under it.",
                                              "Darkens what is under it: white leaves it, black blacks it out.",
                                              "Lightens what is under it, never past white."};
    ui::text_wrapped_colored(ui::pal::muted, blend_texts[blend]);
    ui::end_section();
}

// Draws one captioned drag field. The value comes in stored units and factor turns it into shown
// ones (0.25 times 100 shows 25%), while lower and upper are in shown units. The caption also
// makes the undo label, id also names the merge key and the layout place, and kind picks the field
// that is written.
void VideoSection::value_field(const Cue& cue, const Video& video, const char* caption, const char* id, double value,
                               double factor, float lower, float upper, const char* format, float speed,
                               ValueKind kind, float width) {
    const std::string cue_id = cue.id, layer = video.id;
    ImGui::BeginGroup();
    ui::section_caption(caption);
    float shown = static_cast<float>(value * factor);
    ImGui::SetNextItemWidth(width);
    if (ImGui::DragFloat((std::string("##") + id).c_str(), &shown, speed, lower, upper, format,
                         ImGuiSliderFlags_AlwaysClamp)) {
        // The limits apply before the conversion, so a scale typed as 0 becomes 1% and is stored
        // as 0.01, never 0.
        const double x = placement_from_shown(std::clamp(shown, lower, upper), factor);
        const std::string label = std::string("Video ") + caption;
        const std::string key = std::string(id) + ":" + layer;
        // The first four kinds can be keyed and so are changed as values at the playhead; the
        // crops are plain fields of the video. A new kind that can be keyed needs its own case and
        // a branch in the chain below, or it would be written as crop_bottom.
        switch (kind) {
        case ValueKind::x:
        case ValueKind::y:
        case ValueKind::scale:
        case ValueKind::rotation:
            controller_.edit_video_values(
                cue_id, layer, label,
                [kind, x](LayerValues& v) {
                    if (kind == ValueKind::x) v.x = x;
                    else if (kind == ValueKind::y) v.y = x;
                    else if (kind == ValueKind::scale) v.scale = x;
                    else v.rotation = x;
                },
                key);
            break;
        default:
            controller_.edit_video(
                cue_id, layer, label,
                [kind, x](Video& v) {
                    if (kind == ValueKind::crop_left) v.crop_left = x;
                    else if (kind == ValueKind::crop_right) v.crop_right = x;
                    else if (kind == ValueKind::crop_top) v.crop_top = x;
                    else v.crop_bottom = x;
                },
                key);
            break;
        }
    }
    ui::place_last_item(std::string("video/") + id);
    if (ui::left_after_edit()) controller_.stop_merging_edits();
    if (ImGui::IsItemHovered()) ui::tooltip("Drag, or click to type.");
    ImGui::EndGroup();
}

void VideoSection::draw_place(const Cue& cue, const Video& video, float width) {
    const float s = ui::ui_scale();
    const float half = (width - 10 * s) / 2;
    const LayerValues v = controller_.video_values_at_playhead(cue.id, video);
    if (!ui::begin_section("place", "Position and size", placement_summary(v, video), &fold_open(folds, "place", false)))
        return;
    value_field(cue, video, "Position X", "posx", v.x, 100, -200, 200, "%.1f%%", 0.25f, ValueKind::x, half);
    ui::same_line_top(10 * s);
    value_field(cue, video, "Position Y", "posy", v.y, 100, -200, 200, "%.1f%%", 0.25f, ValueKind::y, half);
    value_field(cue, video, "Scale", "scale", v.scale, 100, 1, 1000, "%.1f%%", 0.5f, ValueKind::scale, half);
    ui::same_line_top(10 * s);
    value_field(cue, video, "Rotation", "rot", v.rotation, 1, -360, 360, "%.1f\u00B0", 0.25f, ValueKind::rotation,
                half);
    value_field(cue, video, "Crop left", "cropl", video.crop_left, 100, 0, 100, "%.1f%%", 0.25f, ValueKind::crop_left,
                half);
    ui::same_line_top(10 * s);
    value_field(cue, video, "Crop right", "cropr", video.crop_right, 100, 0, 100, "%.1f%%", 0.25f,
                ValueKind::crop_right, half);
    value_field(cue, video, "Crop top", "cropt", video.crop_top, 100, 0, 100, "%.1f%%", 0.25f, ValueKind::crop_top,
                half);
    ui::same_line_top(10 * s);
    value_field(cue, video, "Crop bottom", "cropb", video.crop_bottom, 100, 0, 100, "%.1f%%", 0.25f,
                ValueKind::crop_bottom, half);

    // Crops are fractions of the picture, so 0.6 from the left and 0.4 from the right add up to 1
    // and leave nothing between them.
    if (video.crop_left + video.crop_right >= 1 || video.crop_top + video.crop_bottom >= 1)
        ui::text_wrapped_colored(ui::pal::accent, "The crop cuts away the whole picture, so nothing is seen.");
    // Half the picture plus half the output is the distance at which the two no longer overlap:
    // 1.0 at scale 1, 0.75 at scale 0.5. Rotation and crop are not counted, so the text only says
    // "may".
    if (std::fabs(video.x) >= video.scale / 2 + 0.5 || std::fabs(video.y) >= video.scale / 2 + 0.5)
        ui::text_wrapped_colored(ui::pal::accent, "The picture may be off the output: check its position.");
    if (!video_look_placed_at_defaults(video)) {
        if (ui::button("Reset position, size and crop"))
            controller_.edit_video(cue.id, video.id, "Video placement reset", [](Video& x) {
                x.x = 0;
                x.y = 0;
                x.scale = 1;
                x.rotation = 0;
                x.crop_left = x.crop_right = x.crop_top = x.crop_bottom = 0;
            });
        ui::place_last_item("video/reset_place");
    }
    ui::end_section();
}

void VideoSection::draw_follow(const Cue& cue, const Video& video, float width) {
    const float s = ui::ui_scale();
    const bool following = video.follow.follows();
    // Read before begin_section moves the cursor, and recorded before the early return, so the
    // header has a place even when the fold is closed.
    const ImVec2 head = ImGui::GetCursorScreenPos();
    const bool open = ui::begin_section("follow", "Follow a tracker", following ? "following" : "off",
                                        &fold_open(folds, "follow", false), following ? ui::pal::green : 0);
    // A box inside the fold's header, and the section's controls, by name for the layout probe.
    ui::place_item("video/follow", head, ImVec2(head.x + width, head.y + ImGui::GetFrameHeight()));
    if (!open) return;
    follow.draw(cue, video, width, (width - 10 * s) / 2, 10 * s);
    for (const auto& [name, place] : follow.places) ui::place_item("follow/" + name, place.min, place.max);
    ui::end_section();
}

void VideoSection::draw_its_sound(const Cue& cue, const Video& video, float width) {
    // Only a count of exactly 0 hides the fold; a negative count still shows it, but without the
    // sentence about channels.
    if (video.audio_channels == 0) return;
    const float s = ui::ui_scale();
    const std::string cue_id = cue.id, id = video.id;
    char summary[48];
    if (video.sound_on)
        std::snprintf(summary, sizeof summary, "plays \u00B7 %.1f dB", video.sound_db);
    else
        std::snprintf(summary, sizeof summary, "off");
    if (!ui::begin_section("sound", "Its sound", summary, &fold_open(folds, "sound", false))) return;

    ui::section_caption("Its sound");
    const bool on = video.sound_on;
    // ImGui takes the id from the part after "###", so the button stays the same one while its
    // visible text changes.
    const char* label = on ? "Plays###sound_on" : "Off###sound_on";
    const float button_w = ui::button_width(label, on ? ui::button_primary : ui::button_plain);
    if (ui::button(label, on ? ui::button_primary : ui::button_plain))
        controller_.edit_video(cue_id, id, on ? "Video sound off" : "Video sound on",
                               [on](Video& x) { x.sound_on = !on; });
    ui::place_last_item("video/sound_on");
    ImGui::SameLine();
    // Uses the copy taken before the button was drawn, so BeginDisabled and EndDisabled stay
    // paired even if the click has just changed the video.
    if (!on) ImGui::BeginDisabled();
    float db = static_cast<float>(video.sound_db);
    // The slider takes what the button and the gap leave of the line, but at least 80 scaled
    // pixels: 400 wide with a button of 90 leaves 300.
    ImGui::SetNextItemWidth(std::max(width - button_w - 10 * s, 80 * s));
    if (ImGui::SliderFloat("##sounddb", &db, -60.0f, 12.0f, "%.1f dB")) {
        const double level = std::round(static_cast<double>(db) * 10.0) / 10.0;
        controller_.edit_video(cue_id, id, "Video sound level", [level](Video& x) { x.sound_db = level; },
                               "sounddb:" + id);
    }
    ui::place_last_item("video/sound_db");
    if (ui::left_after_edit()) controller_.stop_merging_edits();
    if (!on) ImGui::EndDisabled();

    if (video.audio_channels > 0) ui::text_wrapped_colored(ui::pal::muted, its_sound_channels_text(video.audio_channels));
    if (on) {
        // Without keys the layer's one speed decides, with a small tolerance for rounding. With
        // keys that speed is not looked at, only whether has_speed_keys finds any.
        const bool off_speed =
            (video.keys.empty() && std::fabs(video.speed - 1.0) > 1e-9) || has_speed_keys(video.keys);
        if (off_speed)
            ui::text_wrapped_colored(ui::pal::accent, "Its sound is not played at speeds other than 1x.");
        else if (video.at_end == at_end_ping_pong)
            ui::text_wrapped_colored(ui::pal::muted, "Its sound plays once, forwards.");
    }
    if (const VideoLayerStatus* st = controller_.video_status(cue_id, id); st && st->follows_sound) {
        char line[96];
        // The plus flag prints the sign both ways, so 12.4 reads "+12 ms".
        std::snprintf(line, sizeof line, "Following its sound (%+.0f ms from the cue's clock).", st->sound_offset_ms);
        ui::text_wrapped_colored(ui::pal::muted, line);
    }
    ui::end_section();
}

}  // namespace vh
