/*
 * Draws the contents of the popup for one key of a video, a sound or a Tavik item, frame by frame.
 * The key is looked up afresh by layer id and time on each call, the widgets work on copies of its
 * values, and every change goes through the ShowController. Value edits find the key once more by
 * its time inside the callback, so nothing here holds on to a key between frames. The edits of one
 * drag share a merge string, and stop_merging_edits closes that run when the widget is let go.
 * After a move the new time is written back through key_time, because the next lookup depends on
 * it.
 */
#include "ui/timeline/key_editor.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cue_texts.h"
#include "app/log.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "devices/project/fixtures.h"
#include "show/cue_times.h"
#include "show/layer_values.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/timeline/lane_texts.h"

namespace vh {

namespace {

using ui::rgba;

// The time field's edit state, shared by every key the editor shows.
ui::InheritTimeState key_time_state;

// Runs to the end of the list instead of stopping at the first match, so with duplicate ids the
// last one wins. Gives null when nothing matches. The pointer leads into the vector itself and is
// good only until that vector changes.
template <typename T>
const T* last_with_id(const std::vector<T>& items, const std::string& id) {
    const T* found = nullptr;
    for (const T& item : items)
        if (item.id == id) found = &item;
    return found;
}

// Leaves the cursor in the field column and sets a width that ImGui applies to the next item
// alone, so the row's widget must follow directly.
void row_label(const char* label, float s) {
    ImGui::AlignTextToFramePadding();
    ui::text(label);
    ImGui::SameLine(96 * s);
    ImGui::SetNextItemWidth(110 * s);
}

// The hint becomes ImGui's last item. Whatever asks about the widget before it, such as its
// rectangle or whether its edit has ended, must run before this call.
void row_hint(const char* hint) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui::text_coloured(rgba(0x8C95A6), hint);
}

// A drag ends or a typed value is left: the next change is a step of its own.
void end_of_change(ShowController& controller) {
    if (ImGui::IsItemDeactivatedAfterEdit()) controller.stop_merging_edits();
}

}  // namespace

// A lane of 0 shows all the values keyed here. Otherwise it is the value's mask bit for a video or
// the channel number for a Tavik item, and a sound, having one level, ignores it.
bool draw_key_editor(ShowController& controller, const Cue& cue, const std::string& layer_id, int lane, double& key_time,
                     std::map<std::string, ImVec2>* placed) {
    // Records the centre of the item drawn last, so it has to come right after the widget it
    // names. Without a map it does nothing.
    auto place = [placed](const std::string& id) {
        if (placed != nullptr)
            (*placed)[id] = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                   (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    };
    const float s = ui::ui_scale();
    // At most one of these three pointers is set, with videos looked at first, then sounds, then
    // Tavik items. The code below tells the kinds apart by testing them for null.
    const Video* video = last_with_id(cue.videos, layer_id);
    const Sound* sound = video == nullptr ? last_with_id(cue.sounds, layer_id) : nullptr;
    const TavikItem* item = video == nullptr && sound == nullptr ? last_with_id(cue.taviks, layer_id) : nullptr;
    if (video == nullptr && sound == nullptr && item == nullptr) return false;
    // The key is identified by its time, not by an index kept from an earlier frame. A negative
    // result means no key is there any more, and the popup closes.
    const int k = video != nullptr ? find_video_key(video->keys, key_time)
                  : sound != nullptr ? find_sound_key(sound->keys, key_time)
                                     : find_tavik_key(item->keys, key_time);
    if (k < 0) return false;
    const size_t ki = static_cast<size_t>(k);
    const double start = video != nullptr ? video->start : sound != nullptr ? sound->start : item->start;
    const KeyCurve curve = video != nullptr ? video->keys[ki].curve : sound != nullptr ? sound->keys[ki].curve : item->keys[ki].curve;
    // Copies: an edit below may change the cue these point into.
    const std::string cue_id = cue.id;
    // key_time belongs to the caller and is rewritten by a move, while the edit callbacks need the
    // time the key had when this frame began.
    const double t = key_time;

    // Title and Delete.
    ImGui::AlignTextToFramePadding();
    ui::text_coloured(rgba(0xFFB03A), "Key \u00B7 " + time_text(start + t));
    ImGui::SameLine(200 * s);
    const bool deleted = ui::button("Delete", ui::button_danger);
    place("Delete");
    if (deleted) {
        controller.delete_keyframe(cue_id, layer_id, t, lane);
        Log::get().info("Timeline", "Key at " + time_text(start + t) + " deleted (" +
                                        cue_label_by_id(controller.history.show().main_list(), cue_id) + ").");
        return false;
    }
    ImGui::Separator();

    // Time.
    row_label("Time", s);
    // The field shows time within the cue, while keys store time from the layer's start. With a
    // start of 10 and a key at 2.5 it shows 12.5; typing 14 moves the key to 4, and typing 8 gives
    // -2, which is held at 0.
    double typed = 0;
    const bool timed = ui::time_field(("##keytime" + layer_id).c_str(), start + t, "0:00", 110 * s, key_time_state, &typed);
    place("##keytime");
    if (timed) {
        const double to = std::max(typed - start, 0.0);
        controller.move_keyframe(cue_id, layer_id, t, to, lane);
        // Without this the next frame would look for the key at its old time, find none and close
        // the popup. Returning at once also keeps the rows below from reading pointers and an
        // index taken before the move.
        key_time = to;
        return true;
    }

    // Values.
    if (video != nullptr) {
        // A copy, because edit_video runs inside the loop and the later rows still read this key.
        const VideoKey key = video->keys[ki];
        // Walks the mask bits 1, 2, 4, 8 and 16: opacity, position, scale, rotation and speed.
        // With a mask of 5, lane 0 draws opacity and scale, and lane 4 draws scale alone.
        for (int bit = 1; bit <= 16; bit <<= 1) {
            if (!(key.mask & bit) || (lane != 0 && lane != bit)) continue;
            ImGui::PushID(bit);
            const std::string name = layer_value_label(static_cast<std::uint8_t>(bit));
            row_label(name.c_str(), s);
            LayerValues v = key.values;
            bool changed = false;
            const char* label = "Key opacity";
            switch (bit) {
                case 1: {
                    float shown = static_cast<float>(v.opacity * 100);
                    if (ImGui::DragFloat("##o", &shown, 0.5f, 0, 100, "%.0f %%")) {
                        v.opacity = shown / 100.0;
                        // The field also takes typed text, so a value that is not finite is
                        // dropped here before it can reach the clamping or the show.
                        changed = std::isfinite(shown);
                    }
                    break;
                }
                case 2: {
                    float xy[2] = {static_cast<float>(v.x), static_cast<float>(v.y)};
                    label = "Key position";
                    if (ImGui::DragFloat2("##p", xy, 0.005f, -2, 2, "%.3f")) {
                        v.x = xy[0];
                        v.y = xy[1];
                        changed = std::isfinite(xy[0]) && std::isfinite(xy[1]);
                    }
                    break;
                }
                case 4: {
                    float shown = static_cast<float>(v.scale * 100);
                    label = "Key scale";
                    if (ImGui::DragFloat("##s", &shown, 0.5f, 1, 1000, "%.0f %%")) {
                        v.scale = shown / 100.0;
                        changed = std::isfinite(shown);
                    }
                    break;
                }
                case 8: {
                    float shown = static_cast<float>(v.rotation);
                    label = "Key rotation";
                    if (ImGui::DragFloat("##r", &shown, 0.5f, -360, 360, "%.0f\u00B0")) {
                        v.rotation = shown;
                        changed = std::isfinite(shown);
                    }
                    break;
                }
                default: {
                    float shown = static_cast<float>(v.speed);
                    label = "Key speed";
                    if (ImGui::DragFloat("##sp", &shown, 0.01f, 0.1f, 4, "%.2fx")) {
                        v.speed = shown;
                        changed = std::isfinite(shown);
                    }
                    break;
                }
            }
            // Asked now, while the drag field is still the last item, but acted on after the edit
            // below, so that the closing change still merges with the rest of its drag.
            const bool done = ImGui::IsItemDeactivatedAfterEdit();
            place(bit == 1 ? "##o" : bit == 2 ? "##p" : bit == 4 ? "##s" : bit == 8 ? "##r" : "##sp");
            if (changed) {
                // The model's ranges hold whatever was typed (a speed of 0 would stop the clock).
                clamp_values(v);
                // The merge string ends in the value's label, so dragging opacity and then scale
                // on one layer does not run together into a single step.
                controller.edit_video(
                    cue_id, layer_id, label,
                    [t, bit, v](Video& target) {
                        // Finds the key in the target by time and copies over just the value that
                        // was dragged. Writing all of v would put back this frame's copies of the
                        // other values too.
                        const int i = find_video_key(target.keys, t);
                        if (i < 0) return;
                        VideoKey& key = target.keys[static_cast<size_t>(i)];
                        switch (bit) {
                            case 1: key.values.opacity = v.opacity; break;
                            case 2: key.values.x = v.x; key.values.y = v.y; break;
                            case 4: key.values.scale = v.scale; break;
                            case 8: key.values.rotation = v.rotation; break;
                            default: key.values.speed = v.speed; break;
                        }
                    },
                    "keyval:" + layer_id + label);
            }
            if (done) controller.stop_merging_edits();
            row_hint("fades");
            ImGui::PopID();
        }
    } else if (sound != nullptr) {
        const double level = sound->keys[ki].level_db;
        row_label("Level", s);
        // The slider stops at -60, yet the text comes from the real level. A level of -120
        // therefore sits at the left end and still reads as what it is.
        float shown = static_cast<float>(std::max(level, -60.0));
        const std::string text = db_text(level);
        if (ImGui::DragFloat("##lv", &shown, 0.1f, -60, 12, text.c_str())) {
            if (std::isfinite(shown)) {
                // Typed past the range: silence below, and never louder than +12 dB.
                const double db = shown <= -59.95f ? -120.0 : std::min(std::round(shown * 10.0) / 10.0, 12.0);
                controller.edit_sound(
                    cue_id, layer_id, "Key level",
                    [t, db](Sound& target) {
                        const int i = find_sound_key(target.keys, t);
                        if (i >= 0) target.keys[static_cast<size_t>(i)].level_db = db;
                    },
                    "keyval:" + layer_id);
            }
        }
        place("##lv");
        end_of_change(controller);
        row_hint("fades");
    } else {
        const bool canvas = item->is_canvas();
        // Copied for the same reason as the video key: edit_tavik may change the item while this
        // loop still walks the levels.
        const TavikKey key = item->keys[ki];
        for (const ChannelLevel& level : key.levels) {
            const int c = level.channel;
            if (lane != 0 && lane != c) continue;
            ImGui::PushID(c);
            // Null for a channel the fixture table does not know. Such a channel gets a numbered
            // name and a plain integer field.
            const tavikfix::Channel* f = tavikfix::channel(canvas, c);
            const std::string name = f != nullptr ? f->name : "Channel " + std::to_string(c);
            row_label(name.c_str(), s);
            int value = level.value;
            bool changed = false;
            // Known channels that fade and are not wide are edited in per cent, the rest as raw
            // numbers. A stored 128 shows as 50 %, and 50 % gives 127.5, which rounds back to 128.
            // The stored number is rewritten only when the field reports a change.
            if (f != nullptr && !f->snaps && !f->wide) {
                float shown = static_cast<float>(level.value * 100.0 / 255.0);
                if (ImGui::DragFloat("##pc", &shown, 0.5f, 0, 100, "%.0f %%") && std::isfinite(shown)) {
                    value = static_cast<int>(std::lround(std::clamp(shown, 0.0f, 100.0f) * 255.0 / 100.0));
                    changed = true;
                }
            } else {
                const int most = tavikfix::max_value(canvas, c);
                if (ImGui::DragInt("##v", &value, 1.0f, 0, most, "%d")) {
                    value = std::clamp(value, 0, most);
                    changed = true;
                }
            }
            if (changed)
                controller.edit_tavik(
                    cue_id, layer_id, "Key value",
                    [t, c, value](TavikItem& target) {
                        const int i = find_tavik_key(target.keys, t);
                        if (i < 0) return;
                        TavikKey& key = target.keys[static_cast<size_t>(i)];
                        for (ChannelLevel& l : key.levels)
                            if (l.channel == c) {
                                l.value = value;
                                return;
                            }
                        // The key held no level for this channel. Sorting after the insertion
                        // leaves the levels in channel order.
                        key.levels.push_back({c, value});
                        std::sort(key.levels.begin(), key.levels.end(),
                                  [](const ChannelLevel& a, const ChannelLevel& b) { return a.channel < b.channel; });
                    },
                    "keyval:" + layer_id + ":" + std::to_string(c));
            place(f != nullptr && !f->snaps && !f->wide ? "##pc" : "##v");
            end_of_change(controller);
            const char* hint = f != nullptr && f->snaps ? "snaps" : "fades";
            row_hint(hint);
            // The last item is now the hint, so this records the hint's centre and not the
            // field's.
            place(std::string("hint:") + hint);
            ImGui::PopID();
        }
    }

    // Curve.
    row_label("Curve", s);
    // The index must match the order of the names below. Any curve other than ease shows as
    // Linear.
    int chosen = curve == curve_ease ? 1 : 0;
    const char* curves[] = {"Linear", "Ease"};
    if (ImGui::Combo("##curve", &chosen, curves, 2))
        controller.set_keyframe_curve(cue_id, layer_id, t, chosen == 1 ? curve_ease : curve_linear);
    // The item is only tested for null here, not read, since an edit above may have changed the
    // cue it points into.
    if (item != nullptr) ui::text_coloured(rgba(0x8C95A6), "+ Channel (on the item's card) adds a lane to this item.");
    return true;
}

}  // namespace vh
