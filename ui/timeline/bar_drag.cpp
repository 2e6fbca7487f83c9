// Bar gestures of the per-cue editor: each bar's start, end and body zones move, trim, stretch,
// copy (Alt) and reorder (vertically) the layer, live on every frame of the drag; one gesture is
// one undo step through its merge key.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cue_texts.h"
#include "app/log.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "show/cue_times.h"
#include "show/new_id.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/timeline/cue_frame.h"
#include "ui/timeline/timeline_panel.h"

namespace vh {

namespace {

using ui::rgba;
constexpr uint32_t bz_orange = 0xFFB03A, bz_text = 0xF4F6FB, bz_dim = 0xB4BCCB, bz_dark = 0x0A0E18;

// Puts a duplicate with a new id directly after the original, so the two are neighbours in the
// stacking order. An id that is not found changes nothing.
template <typename T>
void copy_layer(std::vector<T>& items, const std::string& id, double start) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == id) {
            // The copy is made before the insert, which may reallocate the vector and invalidate
            // references into it. For the same reason the loop ends right after inserting.
            T copy = items[i];
            copy.id = new_id();
            copy.start = start;
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(copy));
            return;
        }
}

}  // namespace

// Splits a bar into up to three hit zones and hands each to bar_zone. The bar's position is
// recorded first, so even a bar too narrow to grab has an entry in placed.
void TimelinePanel::draw_bar_zones(Frame& f, const BarInfo& bar) {
    const float s = f.s;
    const float x0 = f.x(bar.start);
    const float x1 = std::min(f.x(bar.end), f.track_right);
    placed["bar:" + bar.id] = ImVec2(std::clamp((x0 + x1) / 2, f.track_left, f.track_right - 4 * s), bar.y + 15 * s);
    if (x1 <= x0 + 4 * s) return;
    // A handle reaches at most a quarter of the width inwards, so the body keeps at least half. At
    // scale 1 a bar 20 wide has handles of 5 and a body of 10; one 100 wide has 7 and 86. The
    // handles also stick out 3 units on the outside.
    const float g = std::min((x1 - x0) / 4, 7 * s);
    // The zone names repeat for every bar, so the bar's id on the stack is what keeps the buttons
    // apart.
    ImGui::PushID(("edit/" + bar.id).c_str());
    // These items offer only the body, so the trim branches of drag_bar deal with videos and
    // sounds alone.
    if (bar.tavik) {
        bar_zone(f, bar, "##bbody", x0, x1, zone_body, ImGuiMouseCursor_ResizeAll);
    } else {
        bar_zone(f, bar, "##bstart", x0 - 3 * s, x0 + g, zone_start, ImGuiMouseCursor_ResizeEW);
        bar_zone(f, bar, "##bend", x1 - g, x1 + 3 * s, zone_end, ImGuiMouseCursor_ResizeEW);
        bar_zone(f, bar, "##bbody", x0 + g, x1 - g, zone_body, ImGuiMouseCursor_ResizeAll);
    }
    ImGui::PopID();
}

// Handles one zone for one frame: press, drag, release, menu, then drawing. The gesture lives in
// bar_drag, which all zones share; a zone acts on it only when both the bar id and the zone match.
void TimelinePanel::bar_zone(Frame& f, const BarInfo& bar, const char* id, float xa, float xb, BarZone zone,
                             int cursor) {
    // ImGui does not accept an invisible button without width.
    if (xa >= xb) return;
    const float s = f.s;
    const float h = 30 * s;
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetCursorScreenPos(ImVec2(xa, bar.y + 3 * s));
    ImGui::InvisibleButton(id, ImVec2(xb - xa, h - 6 * s), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    // Copied because the deferred edits below capture it by value and must not depend on the
    // frame.
    const std::string cue_id = f.cue_id;
    const Cue& cue = *f.cue;
    auto selected = [&] { return controller.playhead_cue == cue_id && controller.key_layers.count(bar.id) > 0; };

    // Press.
    if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // Takes a snapshot of the bar at the press. The edits change the bar while it is being
        // dragged, so every later frame computes from these values; starting from the live bar
        // would add the pointer's offset again each frame.
        BarDrag d;
        d.id = bar.id;
        d.zone = zone;
        d.video = bar.video;
        d.index = d.target_index = bar.index;
        d.grab_time = f.t(io.MousePos.x);
        d.press_x = io.MousePos.x;
        d.press_y = io.MousePos.y;
        d.start = bar.start;
        d.end = bar.end;
        d.in = bar.in;
        d.out = bar.out;
        // The trims divide by the speed, so zero or a negative value becomes 1.
        d.speed = bar.speed > 0 ? bar.speed : 1.0;
        d.file_length = bar.file_length;
        d.length = bar.length;
        d.first_vamp_from = bar.first_vamp_from;
        d.loops = bar.loops;
        d.holds = bar.holds;
        d.sound_loop = bar.sound_loop;
        d.still = bar.still;
        d.tavik = bar.tavik;
        d.at_end = bar.at_end;
        // The number goes into the merge key, so two drags of the same bar stay two undo steps.
        d.serial = ++drag_serial;
        bar_drag = d;
        // A bar that is already selected leaves the selection alone here, and a Ctrl click waits
        // too; both are settled on release, once it is known whether this was a click or a drag.
        if (!io.KeyCtrl && !selected()) controller.select_layer(cue_id, bar.id, false);
    }
    const bool mine = bar_drag.id == bar.id && bar_drag.zone == zone;

    // Drag.
    if (active && mine) {
        // The pointer must travel more than 3 scaled units before anything changes. The flag then
        // stays set, so returning to the press point does not turn the drag back into a click.
        if (std::abs(io.MousePos.x - bar_drag.press_x) > 3 * s || std::abs(io.MousePos.y - bar_drag.press_y) > 3 * s)
            bar_drag.moved = true;
        if (bar_drag.moved) {
            // A nearly vertical drag only reorders and leaves the time alone. Once the bar has
            // left its old start this no longer applies, so it can still be dragged back to where
            // it began.
            const bool vertical_only = zone == zone_body && std::abs(io.MousePos.x - bar_drag.press_x) <= 3 * s &&
                                       bar.start == bar_drag.start;
            if (!vertical_only) drag_bar(f, zone);
            if (zone == zone_body && bar.video && cue.videos.size() > 1) {
                int best = -1;
                float best_d = 0;
                for (const auto& [index, top] : video_tops_) {
                    const float d = std::abs(io.MousePos.y - (top + h / 2));
                    if (best < 0 || d < best_d) {
                        best = index;
                        best_d = d;
                    }
                }
                // The nearest row centre wins, if it is less than one bar height away; otherwise
                // the video keeps its place. At scale 1, with rows at 100 and 140 and the pointer
                // at 150, the distances are 35 and 5, so the second row is chosen.
                bar_drag.target_index = best >= 0 && best_d < h ? best : bar_drag.index;
            }
        }
    }

    // Release.
    if (ImGui::IsItemDeactivated() && mine) {
        const BarDrag d = bar_drag;
        const double now_start = bar.start;
        // Alt counts at the moment of release: pressing it late still copies, and letting go of it
        // early leaves a plain move. A bar that is back at its old start makes no copy.
        if (zone == zone_body && d.moved && io.KeyAlt && now_start != d.start) {
            const char* what = d.tavik ? "Tavik item" : d.video ? "video" : "sound";
            const std::string label = std::string("Copy ") + what + " (Alt+drag)";
            // Must equal the key built in drag_bar, so that the copy joins the moves of the same
            // gesture.
            const std::string key = "bar:" + d.id + ":" + std::to_string(d.serial);
            const int kind = d.tavik ? 2 : d.video ? 0 : 1;
            defer([this, cue_id, label, key, kind, d] {
                controller.edit_cue(
                    cue_id, label,
                    [&](Cue& c) {
                        // The dragged layer has already moved and keeps its id, so the new layer
                        // goes to the old start and takes the new id.
                        if (kind == 2) copy_layer(c.taviks, d.id, d.start);
                        else if (kind == 0) copy_layer(c.videos, d.id, d.start);
                        else copy_layer(c.sounds, d.id, d.start);
                    },
                    key);
            });
            Log::get().info("Timeline", std::string("Alt+drag: ") + (d.tavik ? "a Tavik item" : d.video ? "a video" : "a sound") +
                                            " copied to " + time_text(now_start) + ", the one it was copied from left at " +
                                            time_text(d.start) + " (" + cue_label_by_id(*f.list, cue_id) + "); one undo step.");
        }
        if (d.moved) {
            // Stacking changes only on release; during the drag just the target index is updated.
            if (zone == zone_body && d.video && d.target_index >= 0 && d.target_index != d.index) {
                const int from = d.index, to = d.target_index;
                defer([this, cue_id, from, to] { restack(cue_id, from, to); });
            }
        } else if (io.KeyCtrl) {
            controller.select_layer(cue_id, bar.id, true);
        } else {
            // A plain click on one of several selected layers reduces the selection to that layer.
            // With fewer than two selected the press has already done this.
            const size_t count = controller.playhead_cue == cue_id ? controller.key_layers.size() : 0;
            if (count >= 2) controller.select_layer(cue_id, bar.id, false);
        }
        bar_drag = BarDrag{};
    }

    // Right click: the bar menu.
    if (!bar.tavik && ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        // A right click inside a selection keeps it, so the menu opens with all of its layers
        // still selected.
        if (!selected()) controller.select_layer(cue_id, bar.id, false);
        menu_layer_id = bar.id;
        menu_time = f.t(io.MousePos.x);
        menu_vamp = -1;
        open_bar_menu_ = true;
    }

    const bool dragged = active && mine;
    // The cursor shape stays during a drag even when the pointer has left the zone.
    if (hovered || dragged) ImGui::SetMouseCursor(cursor);
    ImDrawList* dl = f.dl;
    const float x0 = f.x(bar.start);
    const float x1 = std::min(f.x(bar.end), f.track_right);
    if ((zone == zone_start || zone == zone_end) && (hovered || dragged)) {
        const float a = zone == zone_start ? x0 : x1 - 3 * s;
        dl->AddRectFilled(ImVec2(a, bar.y + 5 * s), ImVec2(a + 3 * s, bar.y + h - 5 * s), rgba(bz_orange), 1.5f * s);
    }
    if (zone == zone_body && io.KeyAlt && (hovered || (dragged && bar_drag.moved))) {
        // The foreground list lies above all windows, so the plus badge beside the pointer is not
        // clipped by the track.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImVec2 c(io.MousePos.x + 18 * s, io.MousePos.y + 18 * s);
        fg->AddCircleFilled(c, 8 * s, rgba(bz_orange));
        fg->AddLine(ImVec2(c.x - 4 * s, c.y), ImVec2(c.x + 4 * s, c.y), rgba(bz_dark), 2 * s);
        fg->AddLine(ImVec2(c.x, c.y - 4 * s), ImVec2(c.x, c.y + 4 * s), rgba(bz_dark), 2 * s);
    }
    if (zone == zone_body && dragged && bar_drag.moved && io.KeyAlt && bar.start != bar_drag.start) {
        float top = bar.y;
        // The outline belongs on the row where the drag began, found by the index from the press.
        if (bar.video)
            for (const auto& [index, row_top] : video_tops_)
                if (index == bar_drag.index) top = row_top;
        const ImVec2 a(f.x(bar_drag.start), top + 3 * s), b(f.x(bar_drag.end), top + h - 3 * s);
        dl->AddRectFilled(a, b, rgba(bz_text, 18), 6 * s);
        ui::dashed_rect(dl, a, b, rgba(bz_text, 170), 5);
        const float fs = ImGui::GetFontSize() * 0.9f;
        dl->PushClipRect(a, b, true);
        dl->AddText(f.regular, fs, ImVec2(a.x + 6 * s, top + h - 6 * s - fs), rgba(bz_dim), "stays here");
        dl->PopClipRect();
        last.copy_preview = true;
    }

    // Tooltips.
    if (hovered && !active) {
        // The same three conditions choose the length branch in drag_bar, so the hint matches what
        // the drag will do.
        if (zone == zone_end) {
            ui::tooltip(bar.loops || bar.holds || bar.length > 0
                            ? "Drag: how long it plays. Shift snaps."
                            : "Drag: trim the end; past the file's end it loops to fill. Shift snaps.");
        } else if (zone == zone_start) {
            ui::tooltip("Drag: trim the start (the file's in point follows). Shift snaps.");
        } else if (bar.tavik) {
            ui::tooltip("Drag: move. Hold Shift to snap; hold Alt to copy.");
        } else {
            const bool several = bar.video && cue.videos.size() > 1;
            char tip[320];
            std::snprintf(tip, sizeof tip,
                          "Drag: move%s. Hold Shift to snap; hold Alt to copy. Right-click: Fill the cue, Fill to media length%s.",
                          several ? " (up or down: in front of or behind the other videos)" : "", several ? ", order" : "");
            ui::tooltip(tip);
        }
    } else if (dragged && bar_drag.moved) {
        if (zone == zone_body && io.KeyAlt)
            ui::tooltip("The copy starts at " + time_text(bar.start) + " \u00B7 release to copy");
        else
            ui::tooltip(std::string(zone == zone_end ? "Ends at " : "Starts at ") +
                        time_text(zone == zone_end ? bar.end : bar.start));
    }
}

// Applies the pointer's distance in time to the snapshot and hands over the resulting edit.
// Lambdas given to defer capture by value, so they hold no reference to the frame or to this
// call's variables.
void TimelinePanel::drag_bar(Frame& f, BarZone zone) {
    const BarDrag d = bar_drag;
    const double t = f.t(ImGui::GetIO().MousePos.x) - d.grab_time;
    const std::string cue_id = f.cue_id;
    const std::string key = "bar:" + d.id + ":" + std::to_string(d.serial);
    if (zone == zone_body) {
        const double start = std::max(0.0, d.start + t);
        const double len = d.end - d.start;
        double da = 0, db = 0;
        // Both ends are tried for a snap, and the smaller shift wins, the start on a tie. If the
        // start would shift by 0.1 and the end by 0.05, the end snaps and the start follows from
        // the unchanged length.
        const double a = snap_time(start, d.id, &da);
        const double b = snap_time(start + len, d.id, &db);
        double now;
        if (a != start && (b == start + len || std::abs(db) >= std::abs(da))) {
            now = a;
            snap_guide = a;
        } else if (b != start + len) {
            now = std::max(0.0, b - len);
            snap_guide = b;
        } else {
            now = start;
            // The guide holds the time that was snapped to, or -1 when neither end snapped.
            snap_guide = -1;
        }
        if (d.tavik)
            defer([=, this] { controller.edit_tavik(cue_id, d.id, "Move Tavik item", [now](TavikItem& i) { i.start = now; }, key); });
        else if (d.video)
            defer([=, this] { controller.edit_video(cue_id, d.id, "Move video", [now](Video& v) { v.start = now; }, key); });
        else
            defer([=, this] { controller.edit_sound(cue_id, d.id, "Move sound", [now](Sound& a) { a.start = now; }, key); });
        return;
    }
    if (zone == zone_start) {
        const double c = snap_time(d.start + t, d.id);
        // The earliest start is where the in point reaches the beginning of the file. With start
        // 10, in 4 and speed 2 that is 8. A still has no file time to run out of, so its limit is
        // 0.
        const double lo = d.still ? 0.0 : std::max(0.0, d.start - d.in / d.speed);
        const double hi = d.end - 0.05;
        double start = c > hi ? hi : std::max(c, lo);
        // The start may not pass the first vamp, whose position is in file time: at 6, with the
        // numbers above, the limit is 10 + (6 - 4) / 2 = 11. A negative value means there is no
        // such limit.
        if (d.first_vamp_from >= 0) start = std::min(start, d.start + (d.first_vamp_from - d.in) / d.speed);
        // The in point moves with the start, so the picture or sound under the rest of the bar
        // stays in place: a start of 11 gives in 6.
        const double in = d.still ? 0.0 : std::max(0.0, (start - d.start) * d.speed + d.in);
        // A set length shrinks by what the start gained, which keeps the end where it was; 0 means
        // no set length and stays 0.
        const double length = d.length > 0 ? std::max(0.05, d.length - (start - d.start)) : 0.0;
        if (d.video)
            defer([=, this] {
                controller.edit_video(cue_id, d.id, "Trim video start", [=](Video& v) {
                    v.start = start;
                    v.in = in;
                    v.length = length;
                }, key);
            });
        else
            defer([=, this] {
                controller.edit_sound(cue_id, d.id, "Trim sound start", [=](Sound& a) {
                    a.start = start;
                    a.in = in;
                    a.length = length;
                }, key);
            });
        return;
    }
    // The end.
    const double e = std::max(snap_time(d.end + t, d.id), d.start + 0.05);
    const double L = e - d.start;
    // The time at which the file runs out: start 10, in 4, file length 24 and speed 2 give 20. An
    // unknown file length puts it out of reach, so the bar is then trimmed and never stretched.
    const double file_end = d.file_length > 0 ? d.start + (d.file_length - d.in) / d.speed : 1e18;
    // The choice rests on the snapshot, not on the live bar. A stretch sets a length and a loop,
    // and reading those back would switch the drag to this branch midway.
    if (d.loops || d.holds || d.length > 0) {
        if (d.video)
            defer([=, this] { controller.edit_video(cue_id, d.id, "Video length", [L](Video& v) { v.length = L; }, key); });
        else
            defer([=, this] { controller.edit_sound(cue_id, d.id, "Sound length", [L](Sound& a) { a.length = L; }, key); });
    } else if (e <= file_end + 0.001) {
        double out = L * d.speed + d.in;
        // An out point of 0 stands for the end of the file. With the numbers above, a bar of 8
        // gives out 20, while one of 10 reaches 24 and is stored as 0.
        if (d.file_length > 0 && out >= d.file_length - 0.001) out = 0;
        if (d.video)
            defer([=, this] {
                // The length and end behaviour are written back as well, because an earlier frame
                // of this drag may have gone past the file's end and set it looping.
                controller.edit_video(cue_id, d.id, "Trim video end", [=](Video& v) {
                    v.out = out;
                    v.length = 0;
                    v.at_end = d.at_end;
                }, key);
            });
        else
            defer([=, this] {
                controller.edit_sound(cue_id, d.id, "Trim sound end", [=](Sound& a) {
                    a.out = out;
                    a.length = 0;
                    a.loop = d.sound_loop;
                }, key);
            });
    } else {
        // Past the file's end the layer loops to fill the length. The out point returns to its
        // value at the press, undoing any trim from earlier in the same drag.
        if (d.video)
            defer([=, this] {
                controller.edit_video(cue_id, d.id, "Stretch video (loops)", [=](Video& v) {
                    v.out = d.out;
                    v.at_end = at_end_loop;
                    v.length = L;
                }, key);
            });
        else
            defer([=, this] {
                controller.edit_sound(cue_id, d.id, "Stretch sound (loops)", [=](Sound& a) {
                    a.out = d.out;
                    a.loop = true;
                    a.length = L;
                }, key);
            });
    }
}

}  // namespace vh
