// Keys on the per-cue editor's rows and the value lanes under a video or Tavik item: diamonds
// that are clicked (playhead and key editor), dragged (snapping) and right-clicked, double-click
// to add a key, the fold arrows, the lanes with their value lines, and the lane menu.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/cue_texts.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "devices/project/fixtures.h"
#include "show/cue_times.h"
#include "show/key_edits.h"
#include "show/layer_values.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/timeline/cue_frame.h"
#include "ui/timeline/lane_texts.h"
#include "ui/timeline/timeline_panel.h"

namespace vh {

namespace {

using ui::rgba;
constexpr uint32_t kl_orange = 0xFFB03A, kl_text = 0xF4F6FB, kl_muted = 0x8C95A6, kl_dark = 0x0A0E18, kl_white = 0xFFFFFF;

// Describes one value lane of a video: its bit in a key's mask, its name, the range its line is
// drawn in, and how to read it from a set of layer values. The range scales the drawing and does
// not limit the value itself.
struct VideoLaneKind {
    int bit;
    const char* name;
    double lo, hi;
    double (*get)(const LayerValues&);
};
// The bits must agree with the mask bits of VideoKey. Position is drawn from x alone, so a key
// that changes just y leaves the line flat. A scale of 3 lies above the range and runs along the
// lane's top edge. The lambdas capture nothing, which lets them become plain function pointers in
// a constexpr table.
constexpr VideoLaneKind video_lane_kinds[] = {
    {1, "Opacity", 0, 1, [](const LayerValues& v) { return v.opacity; }},
    {2, "Position", -1, 1, [](const LayerValues& v) { return v.x; }},
    {4, "Scale", 0, 2, [](const LayerValues& v) { return v.scale; }},
    {8, "Rotation", -180, 180, [](const LayerValues& v) { return v.rotation; }},
    {16, "Speed", 0, 2, [](const LayerValues& v) { return v.speed; }},
};

// Shows both clocks: with a start of 10 and a key at 2.5 the first time is 12.5 and the second
// 2.5. An empty key_text drops its line break as well, and snprintf cuts a text that outgrows the
// buffer.
std::string key_tooltip(const std::string& key_text, double start, double t, KeyCurve curve, bool lane) {
    char tip[1024];
    std::snprintf(tip, sizeof tip,
                  "%s%sKey at %s (%s from the layer's start), %s to the next.\n%s\nClick: playhead here. Drag: move (Shift "
                  "snaps). Right-click: curve, delete.",
                  key_text.c_str(), key_text.empty() ? "" : "\n", time_text(start + t).c_str(), time_text(t).c_str(),
                  curve == curve_ease ? "Ease" : "Linear",
                  lane ? "This value's key: moving it leaves the others." : "Every value keyed here moves together.");
    return tip;
}

}  // namespace

// Builds a lane for each of the five values, keyed or not, and leaves it to draw_key_lanes to skip
// some. The callbacks keep a pointer to the video's keys, so the lanes must be used up before the
// video changes or goes away.
std::vector<TimelinePanel::ValueLane> TimelinePanel::video_lanes(const Video& video) {
    std::vector<ValueLane> lanes;
    const std::vector<VideoKey>* keys = &video.keys;
    const LayerValues base = video.values();
    for (const VideoLaneKind& kind : video_lane_kinds) {
        ValueLane lane;
        lane.id = kind.bit;
        lane.name = kind.name;
        lane.lo = kind.lo;
        lane.hi = kind.hi;
        // Runs parallel to lane.keys, so an index counts this lane's keys and not all of the
        // video's. With video keys at 1, 3 and 6 seconds and opacity keyed at 1 and 6, index 1
        // means the key at 6.
        std::vector<double> times;
        for (const VideoKey& k : video.keys)
            if (k.mask & kind.bit) {
                lane.keys.push_back({k.t, k.curve});
                times.push_back(k.t);
            }
        auto get = kind.get;
        lane.values_along = [keys, base, get](const std::vector<double>& ts) {
            std::vector<double> out;
            out.reserve(ts.size());
            for (const LayerValues& v : values_along(*keys, ts, base)) out.push_back(get(v));
            return out;
        };
        const int bit = kind.bit;
        const std::string name = kind.name;
        lane.key_text = [keys, base, bit, name, times](int i) {
            if (i < 0 || i >= static_cast<int>(times.size())) return std::string();
            // The change is told from the lane's previous key, or from the layer's own values for
            // the first one. In the example of keys at 1 and 6, index 1 compares the value at 1
            // with the value at 6.
            const LayerValues from = i > 0 ? values_at(*keys, times[static_cast<size_t>(i) - 1], base) : base;
            const LayerValues to = values_at(*keys, times[static_cast<size_t>(i)], base);
            return value_change_text(name, layer_value_text(bit, from), layer_value_text(bit, to));
        };
        lanes.push_back(std::move(lane));
    }
    return lanes;
}

// Makes one lane for each channel in the item's own levels; a channel that appears just in a key
// gets none. As with the video lanes, the callbacks point at the item's keys and must not outlive
// them.
std::vector<TimelinePanel::ValueLane> TimelinePanel::tavik_lanes(const TavikItem& item) {
    std::vector<ValueLane> lanes;
    const bool canvas = item.is_canvas();
    const std::vector<TavikKey>* keys = &item.keys;
    const int curve = item.curve;
    for (const ChannelLevel& level : item.levels) {
        const int c = level.channel;
        const tavikfix::Channel* f = tavikfix::channel(canvas, c);
        ValueLane lane;
        lane.id = c;
        lane.name = tavik_channel_label(canvas, c);
        lane.lo = 0;
        // Wide channels span 0 to 65535. The others, unknown ones included, span 0 to 255.
        lane.hi = f != nullptr && f->wide ? 65535 : 255;
        if (f != nullptr && !f->live) lane.suffix = "  \u00B7  not read yet";
        std::vector<double> times;
        for (const TavikKey& k : item.keys)
            for (const ChannelLevel& l : k.levels)
                if (l.channel == c) {
                    lane.keys.push_back({k.t, k.curve});
                    times.push_back(k.t);
                    // One mark per key is enough, even if a key lists the channel twice; a second
                    // mark would also put a duplicate time into the index.
                    break;
                }
        const bool hold = f != nullptr && f->snaps;
        const int base = level.value;
        lane.values_along = [keys, c, base, hold, curve](const std::vector<double>& ts) {
            return tavik_channel_along(*keys, c, base, hold, ts, curve);
        };
        const std::string name = lane.name;
        lane.key_text = [keys, c, base, hold, curve, canvas, name, times](int i) {
            if (i < 0 || i >= static_cast<int>(times.size())) return std::string();
            // The first key has nothing before it in this lane, so its change is told from the
            // item's own level.
            const double from = i > 0 ? tavik_channel_at(*keys, c, base, hold, times[static_cast<size_t>(i) - 1], curve) : base;
            const double to = tavik_channel_at(*keys, c, base, hold, times[static_cast<size_t>(i)], curve);
            return value_change_text(name, tavik_value_text(canvas, c, from), tavik_value_text(canvas, c, to));
        };
        lanes.push_back(std::move(lane));
    }
    return lanes;
}

// Draws one row's diamonds and handles its mouse input. Where invisible buttons overlap, ImGui
// gives the pointer to the one submitted first, so the order matters: diamonds, then the bar's
// zones and the label, then the button over the whole row. Lane 0 is the layer's own row, a
// positive lane is a value's row, and -1 is the hint row without keys. Key times count from the
// layer's start, and a height of 0 means the usual 30 units.
void TimelinePanel::draw_key_marks(Frame& f, const std::string& id, float y, double start,
                                   const std::vector<KeyMark>& keys, const BarInfo* bar, std::int32_t lane, float height,
                                   const KeyText& key_text, bool lane_menu) {
    const float s = f.s;
    ImDrawList* dl = f.dl;
    const ImGuiIO& io = ImGui::GetIO();
    const float h = height > 0 ? height : 30 * s;
    const float r = lane == 0 ? 6 * s : 5 * s;
    const float cy = y + h / 2;
    const std::string cue_id = f.cue_id;
    const bool selected = controller.playhead_cue == cue_id && controller.key_layers.count(id) > 0;
    const double P = controller.playhead_in(cue_id);
    ImGui::PushID(id.c_str());
    ImGui::PushID(lane);
    for (size_t i = 0; i < keys.size(); ++i) {
        const KeyMark& key = keys[i];
        const float kx0 = f.x(start + key.time);
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetCursorScreenPos(ImVec2(kx0 - r, cy - r));
        ImGui::InvisibleButton("##key", ImVec2(2 * r, 2 * r));
        placed["key:" + id + ":" + std::to_string(lane) + ":" + std::to_string(i)] = ImVec2(kx0, cy);
        // A drag remembers the layer, the lane and the key's time at the press. The show is left
        // alone until release, so the key can be found by that time, within a millisecond, on each
        // frame of the drag.
        if (ImGui::IsItemActivated()) key_drag = {id, lane, key.time, io.MousePos.x, true};
        const bool dragged = key_drag.active && key_drag.layer == id && key_drag.lane == lane &&
                             std::abs(key_drag.time - key.time) < 0.001;
        float dx = 0;
        double new_time = key.time;
        if (dragged) {
            dx = io.MousePos.x - key_drag.press_x;
            // Less than 3 scaled pixels of travel still counts as a click. Beyond that, pixels
            // become seconds: on a track 1000 pixels wide showing 20 seconds, 50 pixels are one
            // second.
            if (std::abs(dx) >= 3 * s) {
                new_time = std::max(key.time + dx / f.W * f.T, 0.0);
                // Snapping works in cue time, so the start is added first and taken off
                // afterwards. The second clamp is needed because a snap may land before the
                // layer's start. dx is then worked out again, so the diamond is drawn where the
                // key will land and not under the pointer.
                double t = snap_time(new_time + start, {});
                new_time = std::max(t - start, 0.0);
                t = new_time + start;
                dx = f.x(t) - kx0;
            } else {
                dx = 0;
            }
        }
        const float kx = kx0 + dx;
        if (dragged && ImGui::IsItemDeactivated()) {
            key_drag.active = false;
            const double key_time = key.time;
            // No travel means a click: the playhead goes to the key and the editor opens beside
            // it. A drag that snaps back to the key's own place also ends here, so it makes no
            // edit.
            if (dx == 0) {
                controller.set_edit_playhead(cue_id, start + key_time);
                if (!selected) controller.select_layer(cue_id, id, io.KeyCtrl);
                editor_layer = id;
                editor_value = lane;
                editor_state = key_time;
                editor_pos = ImVec2(kx0 + r + 8 * s, cy - 14 * s);
                editor_open = true;
            } else {
                const double to = new_time;
                // Deferred because the rest of this frame still reads the keys, and the lane
                // callbacks point into the cue that the move changes. All is captured by value, as
                // these locals are gone by then. The move takes times from the layer's start, the
                // playhead takes cue time.
                defer([this, cue_id, id, key_time, to, lane, start] {
                    controller.move_keyframe(cue_id, id, key_time, to, lane);
                    controller.set_edit_playhead(cue_id, to + start);
                });
            }
        }
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            key_layer = id;
            key_value = lane;
            key_time = key.time;
            opening_popup_ = "##keymenu";
        }
        // A key's text reads the keys before it: only the key under the pointer asks for it.
        const bool hovered = ImGui::IsItemHovered() && !key_drag.active;
        const std::string text = key_text && (hovered || dragged) ? key_text(static_cast<int>(i)) : std::string();
        if (hovered) ui::tooltip(key_tooltip(text, start, key.time, key.curve, lane != 0));
        const bool hot = ImGui::IsItemHovered() || dragged;
        // Orange marks the key under the playhead, to within a millisecond, and wins over the
        // selected colour.
        const ImU32 fill = std::abs(start + key.time - P) < 0.001 ? rgba(kl_orange)
                           : selected                             ? rgba(kl_text)
                                                                  : rgba(0xDCE2F0, 190);
        const ImVec2 pts[4] = {ImVec2(kx, cy - r), ImVec2(kx + r, cy), ImVec2(kx, cy + r), ImVec2(kx - r, cy)};
        dl->AddConvexPolyFilled(pts, 4, fill);
        dl->AddPolyline(pts, 4, hot ? rgba(kl_orange) : rgba(kl_dark, 220), ImDrawFlags_Closed, 1.5f * s);
        // A dot in the middle tells an ease key from a linear one.
        if (key.curve == curve_ease) dl->AddCircleFilled(ImVec2(kx, cy), 1.8f * s, rgba(kl_dark, 230));
        last.marks.push_back("key:" + id + ":" + std::to_string(lane));
        if (dragged) {
            const std::string label = (text.empty() ? std::string() : text + "  \u00B7  ") + time_text(new_time + start);
            const ImVec2 ts = f.regular->CalcTextSizeA(f.font13, 1e9f, 0, label.c_str());
            const ImVec2 at(kx + r + 6 * s, cy - ts.y / 2);
            dl->AddRectFilled(ImVec2(at.x - 5 * s, at.y - 3 * s), ImVec2(at.x + ts.x + 5 * s, at.y + ts.y + 3 * s),
                              rgba(0x101521, 240), 5 * s);
            dl->AddRect(ImVec2(at.x - 5 * s, at.y - 3 * s), ImVec2(at.x + ts.x + 5 * s, at.y + ts.y + 3 * s), rgba(kl_orange),
                        5 * s, 0, 1.0f);
            dl->AddText(f.regular, f.font13, at, rgba(kl_text), label.c_str());
        }
        ImGui::PopID();
    }
    // The lanes pass no bar, so this part is left to rows that have one. It has to stay ahead of
    // the row button, which would otherwise take the pointer from the zones and the label.
    if (bar != nullptr) {
        draw_bar_zones(f, *bar);
        if (!bar->tavik) {
            ImGui::SetCursorScreenPos(ImVec2(f.win_pos.x, y));
            ImGui::InvisibleButton("##label", ImVec2(f.label_w - 6 * s, 30 * s));
            if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) controller.select_layer(cue_id, id, io.KeyCtrl);
            if (ImGui::IsItemHovered()) {
                ui::tooltip("Click: select. Double-click: rename.");
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                    rename_layer_id = id;
                    std::string name;  // its name, else its file's
                    // The first match wins, with videos looked at before sounds. If neither holds
                    // the id, the rename box starts empty.
                    bool found = false;
                    for (const Video& v : f.cue->videos)
                        if (!found && v.id == id) {
                            name = v.name.empty() ? file_name_of(v.file) : v.name;
                            found = true;
                        }
                    for (const Sound& a : f.cue->sounds)
                        if (!found && a.id == id) {
                            name = a.name.empty() ? file_name_of(a.file) : a.name;
                            found = true;
                        }
                    ui::fill_buffer(rename_text, sizeof rename_text, name);
                    focus_text = true;
                    open_rename_popup_ = true;
                }
            }
        }
    }
    // The row button.
    ImGui::SetCursorScreenPos(ImVec2(f.origin.x, y));
    // Submitted last, so it gets just the clicks that no diamond, bar zone or label has claimed.
    ImGui::InvisibleButton("##lane", ImVec2(f.label_w + f.W, h), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) controller.select_layer(cue_id, id, io.KeyCtrl);
    if (lane_menu && ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        // A right-click on a selected layer leaves the selection alone, so a selection of several
        // layers survives opening the menu.
        if (!selected) controller.select_layer(cue_id, id, false);
        lane_menu_layer = id;
        // The rows numbered 0 and -1 stand for no single value, and the menu then offers no lane
        // to hide.
        lane_menu_value = lane >= 1 ? lane : 0;
        opening_popup_ = "##lanemenu";
    }
    // Double-click: a key here.
    const ImVec2 m = io.MousePos;
    // Tested against the row's rectangle instead of through an item, since the press has usually
    // made some button active already; the hover flag lets that pass. A lane of -1 takes no
    // double-click, as it has no value to key.
    if (lane >= 0 && !double_click_taken_ && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && m.y >= y && m.y < y + h &&
        m.x >= f.track_left && m.x <= f.track_left + f.W) {
        // A double-click within the diamond's radius plus one pixel belongs to the key that is
        // there, and adds no second one beside it.
        bool near = false;
        for (const KeyMark& key : keys) near |= std::abs(f.x(start + key.time) - m.x) <= r + 1;
        if (!near) {
            // Held at the layer's start, so snapping cannot put a key before it. Unlike
            // move_keyframe, add_keyframe is given cue time here.
            const double t = std::max(snap_time(f.t(m.x), {}), start);
            defer([this, cue_id, id, lane, t] {
                // The playhead moves only when a key was really added.
                if (controller.add_keyframe(cue_id, id, lane, t)) controller.set_edit_playhead(cue_id, t);
            });
        }
    }
    if (lane == 0 && selected)
        dl->AddRect(ImVec2(f.track_left - 2 * s, y - s), ImVec2(f.track_left + f.W + 2 * s, y + h + s), rgba(kl_orange), 9 * s, 0,
                    1.5f * s);
    ImGui::PopID();
    ImGui::PopID();
}

// Handles the arrow that folds a layer's lanes. A plain click folds or unfolds. Alt+click on a
// folded layer opens it with every lane, and on an open one it switches between every lane and the
// keyed ones without folding. The keyed count affects just the tooltip and the colour.
void TimelinePanel::draw_fold_header(Frame& f, const std::string& id, float y, int keyed) {
    const float s = f.s;
    const std::string cue_id = f.cue_id;
    const bool open = controller.lanes_open(cue_id, id);
    const ImVec2 at(f.win_pos.x + f.label_w - 22 * s, y + 4 * s);
    ImGui::PushID(("fold/" + id).c_str());
    ImGui::SetCursorScreenPos(at);
    ImGui::InvisibleButton("##fold", ImVec2(16 * s, 16 * s));
    placed["fold:" + id] = ImVec2(at.x + 8 * s, at.y + 8 * s);
    const bool hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
        if (!ImGui::GetIO().KeyAlt) {
            set_layer_lanes_open(cue_id, {id}, !open, open ? "Fold" : "Unfold");
        } else if (!open) {
            every_lane_layers.insert(id);
            set_layer_lanes_open(cue_id, {id}, true, "Every lane");
            Log::get().info("Timeline", "Every lane shown for one layer.");
        } else if (every_lane_layers.count(id)) {
            every_lane_layers.erase(id);
            Log::get().info("Timeline", "Only the keyed lanes shown for one layer.");
        } else {
            every_lane_layers.insert(id);
            Log::get().info("Timeline", "Every lane shown for one layer.");
        }
    }
    if (hovered) {
        char tip[256];
        if (open)
            std::snprintf(tip, sizeof tip, "Fold its lanes away. Alt+click: %s.",
                          every_lane_layers.count(id) ? "only the keyed lanes" : "every lane, keyed or not");
        else
            std::snprintf(tip, sizeof tip,
                          "Its lanes: the values with keys (%d), each dragged on its own. Alt+click: every lane, keyed or not.",
                          keyed);
        ui::tooltip(tip);
    }
    const ImU32 colour = hovered ? rgba(kl_orange) : keyed > 0 ? rgba(kl_text) : rgba(kl_muted);
    // The state is asked again instead of reusing open, which was read before the click, so the
    // arrow can turn in the same frame.
    fold_arrows_.push_back({at.x, at.y, controller.lanes_open(cue_id, id), colour});
    ImGui::PopID();
}

// Draws the chosen lanes downwards from f.y and leaves f.y below them, where the next row starts.
// Each lane takes 22 units and a gap of 2, with 4 more after the last: three lanes at a scale of 1
// move f.y on by 76.
void TimelinePanel::draw_key_lanes(Frame& f, const std::string& id, double start, double end,
                                   const std::vector<ValueLane>& lanes, ImU32 colour) {
    const float s = f.s;
    ImDrawList* dl = f.dl;
    const float h = 22 * s;
    const float x0 = f.track_left;
    // Begins 36 units above the first lane, so the tint drawn at the end takes in the layer's own
    // row of 30 as well and ties the two together.
    const float y_first = f.y - 30 * s - 6 * s;
    const bool every = every_lane_layers.count(id) > 0;
    const auto extra = extra_lanes.find(id);
    int drawn = 0;
    const ImVec2 clip_min = dl->GetClipRectMin(), clip_max = dl->GetClipRectMax();
    for (const ValueLane& lane : lanes) {
        // A lane without keys appears only when every lane is asked for or when it was added
        // through + Value.
        if (lane.keys.empty() && !every && !(extra != extra_lanes.end() && extra->second.count(lane.id))) continue;
        const float y = f.y;
        ++drawn;
        dl->AddRectFilled(ImVec2(x0, y), ImVec2(x0 + f.W, y + h), rgba(kl_white, 4), 5 * s);
        const std::string label = lane.name + (lane.keys.empty() ? "  \u00B7  no keys" : "") + lane.suffix;
        name_labels_.push_back({f.win_pos.x + 6 * s, y + 3 * s, label, colour});
        last.marks.push_back("lane:" + id + ":" + label);
        last.lane_tops.emplace_back(id + "/" + std::to_string(lane.id), y);
        // The check that hi is above lo also keeps the division below from dividing by zero.
        if (!lane.keys.empty() && lane.hi > lane.lo && lane.values_along) {
            // Only what lies on the track and in view: the cost follows the drawn width.
            const float from = std::max({x0, f.x(start), clip_min.x});
            const float to = std::min({x0 + f.W, f.x(end), clip_max.x});
            // The samples go in time order, so the lane walks its keys once beside them.
            std::vector<double>& times = lane_times_;
            times.clear();
            for (float x = from; x <= to; x += 4 * s) times.push_back(f.t(x) - start);
            const std::vector<double> values = lane.values_along(times);
            std::vector<ImVec2>& points = lane_points_;
            points.clear();
            float x = from;
            // x starts and steps exactly as in the sampling loop, so each value lands at the place
            // it was sampled. The second bound covers a callback that gives back fewer values than
            // times.
            for (size_t i = 0; i < times.size() && i < values.size(); ++i, x += 4 * s) {
                // Scales the value into 0 to 1 and draws it with 3 units of margin at top and
                // bottom. A rotation of 90 in the range -180 to 180 gives 0.75, which in a lane 22
                // high is 19 - 12 = 7 units below the top.
                const double q = std::clamp((values[i] - lane.lo) / (lane.hi - lane.lo), 0.0, 1.0);
                points.emplace_back(x, y + h - 3 * s - static_cast<float>(q) * (h - 6 * s));
            }
            if (points.size() >= 2)
                dl->AddPolyline(points.data(), static_cast<int>(points.size()), rgba(kl_white, 70), 0, 1.2f * s);
        }
        // Comes after the line, so the diamonds lie on top of it and stay clear to see.
        draw_key_marks(f, id, y, start, lane.keys, nullptr, lane.id, h, lane.key_text, true);
        f.y += h + 2 * s;
    }
    if (drawn > 0) {
        // The height is known only once the lanes are drawn, so the tint goes over them. It swaps
        // the colour's alpha for 20 of 255, faint enough for the lanes to show through.
        dl->AddRectFilled(ImVec2(x0 - 4 * s, y_first), ImVec2(x0 + f.W, f.y), (colour & 0x00FFFFFFu) | (20u << 24), 8 * s);
        f.y += 4 * s;
        return;
    }
    const float y = f.y;
    // No lane qualified, so a hint row takes their place and an unfolded layer is not left blank.
    // Adding the scroll offset keeps the hint in view when the track is scrolled sideways.
    name_labels_.push_back({f.win_pos.x + 6 * s, y + 3 * s, "No keyed values", colour});
    dl->AddText(f.regular, f.font13, ImVec2(x0 + 8 * s + std::max(ImGui::GetScrollX(), 0.0f), y + 3 * s), rgba(kl_muted),
                "Double-click its bar for a key of every value; right-click here for + Value; Alt+click its arrow shows every lane.");
    // With no keys and a lane of -1 the row ignores double-clicks, but it still selects the layer
    // and opens the lane menu.
    draw_key_marks(f, id, y, start, {}, nullptr, -1, h, {}, true);
    f.y += h + 2 * s + 4 * s;
}

// Adds the lane entries to a popup that is already open. The cue and layer are looked up by id on
// each call, so the menu comes out empty when either is gone. That holds for a sound too, as only
// videos and Tavik items supply choices.
void TimelinePanel::draw_lane_menu(const std::string& cue_id, const std::string& layer_id) {
    const Cue* cue = nullptr;
    // The last cue with this id wins, as no break ends the search.
    for (const Cue& c : controller.history.show().main_list().cues)
        if (c.id == cue_id) cue = &c;
    if (cue == nullptr) return;
    struct Choice {
        int id;
        std::string name;
        bool keyed;
    };
    std::vector<Choice> choices;
    for (const Video& v : cue->videos)
        if (v.id == layer_id) {
            const auto keyed = keyed_values(v);
            for (int bit = 1; bit <= 16; bit <<= 1) {
                bool k = false;
                for (const auto& [b, n] : keyed) k |= b == bit && n > 0;
                choices.push_back({bit, layer_value_label(static_cast<std::uint8_t>(bit)), k});
            }
        }
    for (const TavikItem& t : cue->taviks)
        if (t.id == layer_id) {
            const auto keyed = keyed_channels(t);
            for (const ChannelLevel& level : t.levels) {
                bool k = false;
                for (const auto& [c, n] : keyed) k |= c == level.channel && n > 0;
                choices.push_back({level.channel, tavik_channel_label(t.is_canvas(), level.channel), k});
            }
        }
    if (choices.empty()) return;
    const bool every = every_lane_layers.count(layer_id) > 0;
    const auto found_extra = extra_lanes.find(layer_id);
    // A copy, since choosing an entry below inserts into extra_lanes while the loop still reads
    // this set. Using find also avoids creating an empty entry for a layer that has none.
    const std::set<std::int32_t> extra = found_extra != extra_lanes.end() ? found_extra->second : std::set<std::int32_t>{};
    if (ImGui::BeginMenu("+ Value")) {
        int listed = 0;
        // With every lane shown there is nothing to add: the list is skipped, listed stays 0 and
        // the greyed line says why.
        if (!every)
            for (const Choice& c : choices) {
                if (c.keyed || extra.count(c.id)) continue;
                ++listed;
                if (ImGui::MenuItem(c.name.c_str())) {
                    extra_lanes[layer_id].insert(c.id);
                    // Also unfolds the layer, since the added lane would stay hidden in a folded
                    // one.
                    set_layer_lanes_open(cue_id, {layer_id}, true, "+ Value " + c.name);
                }
            }
        if (listed == 0) {
            ImGui::BeginDisabled();
            ui::text(every ? "Every lane is shown." : "Every value has a lane.");
            ImGui::EndDisabled();
        }
        ImGui::EndMenu();
    }
    if (ImGui::IsItemHovered()) ui::tooltip("A lane for a value with no keys yet, to double-click a key into.");
    const char* every_text = every ? "Only the keyed lanes" : "Every lane";
    if (ImGui::MenuItem(every_text, "Alt+click arrow")) {
        // Both directions unfold the lanes below, so the effect of the choice can be seen at once.
        // The flag and the text were read before this change and still name the action chosen.
        if (every) every_lane_layers.erase(layer_id);
        else every_lane_layers.insert(layer_id);
        set_layer_lanes_open(cue_id, {layer_id}, true, every_text);
    }
    // Hiding is offered for a lane that was added by hand and has no keys. A keyed lane is drawn
    // regardless of extra_lanes, as are all lanes when every lane is on, so removing the entry
    // there would change nothing on screen.
    if (lane_menu_value >= 1 && !every) {
        bool keyed = false;
        for (const Choice& c : choices) keyed |= c.id == lane_menu_value && c.keyed;
        // Looked up again, because choosing a + Value entry above may have created this layer's
        // set after the first lookup.
        const auto found = extra_lanes.find(layer_id);
        if (!keyed && found != extra_lanes.end() && found->second.count(lane_menu_value) && ImGui::MenuItem("Hide this lane"))
            found->second.erase(lane_menu_value);
    }
    const bool open = controller.lanes_open(cue_id, layer_id);
    if (ImGui::MenuItem(open ? "Fold its lanes" : "Unfold its lanes", "U"))
        set_layer_lanes_open(cue_id, {layer_id}, !open, open ? "Fold" : "Unfold");
}

}  // namespace vh
