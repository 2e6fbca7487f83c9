// What the mouse does on the whole-show timeline: section heads and cue blocks select and open
// cues, WAIT blocks are dragged or typed, the ruler scrubs the editing playhead, bars move to
// other cues and their ends track past waits, keys move, layers that run out loop or hold, and
// media dropped here goes into the show. Edits go through the view's one deferred edit.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/cue_texts.h"
#include "app/log.h"
#include "controller/show_controller.h"
#include "show/cue_times.h"
#include "show/layer_ends.h"
#include "media/library/media_payload.h"
#include "ui/cues/cue_list_cells.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/timeline/show_timeline_view.h"
#include "ui/timeline/show_view_frame.h"

namespace vh {

using namespace showtl;

namespace {

// To the nearest tenth, halves away from zero.
double to_tenth(double v) { return std::round(v * 10.0) / 10.0; }

// Puts an invisible hit area at a screen position. Sizes are raised to 1 pixel because the widget
// library refuses an empty button. The left mouse button is always accepted, and flags can add
// others. Callers ignore the return value and ask the IsItem… functions instead, so those
// questions must come before the next item is placed.
bool place_button(const char* id, ImVec2 at, ImVec2 size, ImGuiButtonFlags flags = 0) {
    ImGui::SetCursorScreenPos(at);
    return ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)),
                                  flags | ImGuiButtonFlags_MouseButtonLeft);
}

// Speaks of the item placed last. It is true on the second press, not on its release.
bool double_clicked() { return ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left); }

// No range check: i must be a valid index into the list's cues.
const Cue& gesture_cue(const CueList& list, int i) { return list.cues[static_cast<size_t>(i)]; }

}  // namespace

// A section's head answers a single click only in the show view; a double-click works in both
// views and also sets f.result.
void ShowTimelineView::section_head(Frame& f, int j, float x0, float x1) {
    const float s = f.s;
    const CueList& list = f.list;
    ImGui::PushID(j);
    // The hit area is at least 20 scaled pixels wide, so a very short section can still be hit:
    // with s = 1, a head from 100 to 105 takes the pointer from 100 to 120.
    place_button("##head", ImVec2(x0, f.y0), ImVec2(std::max(std::max(x1, x0 + 2 * s) - x0, 20 * s), f.H));
    const int first = f.layout.sections[static_cast<size_t>(j)].first;
    if (ImGui::IsItemHovered()) {
        // tracking_in may hold fewer entries than there are sections; a section without one counts
        // as 0.
        const int tracking = j < static_cast<int>(f.layout.tracking_in.size()) ? f.layout.tracking_in[static_cast<size_t>(j)] : 0;
        std::string tip = section_title(list, f.layout, j);
        if (j > 0 && tracking > 0) tip += "\n" + std::to_string(tracking) + " layer(s) tracking in from earlier cues";
        ui::tooltip(tip + "\nDouble-click: select this cue and zoom to it");
    }
    // A copy, so the id stays good whatever selecting does to the cue list.
    const std::string id = gesture_cue(list, first).id;
    if (double_clicked()) {
        controller.select_cue(id);
        seen_selection = id;
        f.result = true;
    } else if (f.show_view && ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
        controller.select_cue(id);
        seen_selection = id;
    }
    ImGui::PopID();
}

// The wait in front of section n. Its value belongs to the first cue of that section, so dragging
// and typing both address n, while the item id uses n - 1.
void ShowTimelineView::wait_block(Frame& f, int n, float xa, float xb) {
    const float s = f.s;
    const Cue& go = gesture_cue(f.list, f.layout.sections[static_cast<size_t>(n)].first);
    // A cue without a planned wait is shown, and dragged from, as 0.
    const double planned = go.has_planned_wait ? go.planned_wait : 0.0;
    ImGui::PushID(n - 1);
    // The area reaches one ruler height above the lanes, and is at least 4 pixels wide so that a
    // wait of almost no width can still be grabbed.
    place_button("##wait", ImVec2(xa, f.y_lanes - f.R), ImVec2(std::max(xb - xa, 4.0f), f.y_bottom - (f.y_lanes - f.R)));
    if (ImGui::IsItemHovered() && drag == 0)
        ui::tooltip("Waits for " + section_title(f.list, f.layout, n) + ".\nPlanned: " + time_text(planned) +
                    " (for the editing playhead, preview and costing; never for playback).\nDrag sideways to change it; "
                    "right-click to type it or add a GO cue here. Drop files here for a new cue.");
    const float mx = ImGui::GetIO().MousePos.x;
    // The press stores the pointer and the wait as they were. Each later frame works from these
    // two, so the steps of a drag don't add up their rounding.
    if (ImGui::IsItemActivated()) {
        drag = 3;
        drag_section = n;
        drag_start_x = mx;
        drag_start_wait = planned;
    }
    // The first 2 scaled pixels are ignored, so a plain click does not change the wait.
    if (ImGui::IsItemActive() && drag == 3 && drag_section == n && std::fabs(mx - drag_start_x) > 2 * s) {
        // Pixels become seconds through the zoom: at zoom 24, a wait of 2.0 dragged 60 pixels
        // right gives 60 / 24 + 2.0 = 4.5. Dragged 72 pixels left it gives -1.0, which is allowed:
        // a wait below 0 means the GO lands early.
        const double v = to_tenth((mx - drag_start_x) / f.zoom + drag_start_wait);
        // A wait that is no number is never sent.
        if (std::isfinite(v))
            defer(f, "dragging the wait before " + section_title(f.list, f.layout, n), [this, n, v] {
                // An edit goes out on each frame of the drag, under one key per section, until the
                // release calls stop_merging_edits.
                controller.set_section_wait(n, v, "wait-drag-" + std::to_string(n));
            });
    }
    if (ImGui::IsItemDeactivated() && drag == 3 && drag_section == n) {
        drag = 0;
        controller.stop_merging_edits();
    }
    // The button itself takes only the left mouse button; this test looks at hover and the right
    // press, so it needs no extra flag. The value is copied for the menu's input field to edit.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        menu_wait = n;
        menu_wait_value = planned;
        f.open_wait_menu = true;
    }
    ImGui::PopID();
}

// Scrubbing runs on every frame while the ruler is held, and also when the pointer leaves it. The
// show view has no ruler to drag.
void ShowTimelineView::ruler_button(Frame& f) {
    if (f.show_view) return;
    const float extent = f.zoom * static_cast<float>(f.axis.time_to_x(f.layout.end, false));
    place_button("##ruler", ImVec2(f.origin, f.y0 + f.H), ImVec2(std::max(extent, 10.0f), f.R));
    if (!ImGui::IsItemActive()) return;
    const double t = snap(f, std::max(f.time_at(ImGui::GetIO().MousePos.x), 0.0));
    // The view's own playhead follows the pointer everywhere, even into a wait. The controller's
    // playhead is set only where a cue is found, so over a wait it stays at its last place.
    edit_playhead = t;
    bool in_wait = false;
    const int section = section_at(f.layout, t, &in_wait);
    if (section < 0 || in_wait) return;
    const int k = cue_at(f.layout, section, t);
    if (k < 0) return;
    // The controller counts from the cue's content start: with content starting at 12, a show time
    // of 15.5 is sent as 3.5. Times before the content start become 0.
    controller.set_edit_playhead(gesture_cue(f.list, k).id,
                                 std::max(t - f.layout.times[static_cast<size_t>(k)].content_start, 0.0));
}

// Draws a bar's keys as diamonds and, outside the show view, handles their clicks, drags and menu.
// Three time bases meet here: k is show time, d counts from the layer's start and k -
// content_start from the cue's. Keyframe edits take d, the playhead takes the cue's.
void ShowTimelineView::bar_keys(Frame& f, int index, float mid, float top, float bottom) {
    (void)top;
    (void)bottom;
    const ShowTimelineLayout::Bar& bar = f.layout.bars[static_cast<size_t>(index)];
    const float s = f.s;
    const float mx = ImGui::GetIO().MousePos.x;
    for (size_t ki = 0; ki < bar.keys.size(); ++ki) {
        const double k = bar.keys[ki];
        const double d = k - bar.start;
        const float xk = f.x(k);
        // The dragged key is recognised by its time, within a millisecond, and not by its place in
        // the list. This is read before the button is placed, so it still holds on the release
        // frame.
        const bool dragged = drag == 5 && key_bar == index && std::fabs(key_time - d) <= 0.001;
        float o = 0;
        if (dragged) {
            const float dx = mx - drag_start_x;
            // From 3 scaled pixels on, the diamond jumps to the snapped time it would land on;
            // below that it just follows the pointer.
            o = std::fabs(dx) >= 3 * s ? f.x(snap(f, f.time_at(xk + dx))) - xk : dx;
        }
        bool hovered = false;
        if (!f.show_view) {
            // The offset keeps these id scopes apart from those of the bar handles and cue blocks,
            // which use other offsets.
            ImGui::PushID(index + 500000);
            ImGui::PushID(static_cast<int>(ki));
            place_button("##key", ImVec2(xk - 5.5f * s, mid - 5.5f * s), ImVec2(11 * s, 11 * s), ImGuiButtonFlags_MouseButtonRight);
            hovered = ImGui::IsItemHovered();
            // The button also accepts the right mouse button, so being activated is not enough:
            // without the check of the left button a right-click would begin a drag.
            if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
                drag = 5;
                key_bar = index;
                key_time = d;
                drag_start_x = mx;
            }
            // Deferred edits run after this code has moved on, so they capture copies of ids and
            // times, never references into the frame's layout.
            const std::string cue_id = gesture_cue(f.list, bar.cue).id;
            const std::string layer = bar.layer_id;
            const double content_start = f.layout.times[static_cast<size_t>(bar.cue)].content_start;
            if (ImGui::IsItemDeactivated() && dragged) {
                // Less than 3 scaled pixels of offset counts as a click: it selects and moves the
                // playhead, and the key stays.
                if (std::fabs(o) < 3 * s) {
                    defer(f, "a click on a key", [this, cue_id, layer, k, content_start] {
                        controller.select_cue(cue_id);
                        seen_selection = cue_id;
                        controller.set_edit_playhead(cue_id, k - content_start);
                        controller.select_layer(cue_id, layer, false);
                        edit_playhead = k;
                    });
                } else {
                    const double t = snap(f, f.time_at(xk + o));
                    // A key can't go before its layer's start: with the bar starting at 10, a drop
                    // at 13.5 gives 3.5 and a drop at 8 gives 0.
                    const double to = std::max(t - bar.start, 0.0);
                    defer(f, "moving a key", [this, cue_id, layer, d, to] { controller.move_keyframe(cue_id, layer, d, to, 0); });
                }
                drag = 0;
            }
            // key_bar and key_time are all the key menu has to go by when popups() builds it.
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
                key_bar = index;
                key_time = d;
                f.open_key_menu = true;
            }
            if (hovered && drag == 0)
                ui::tooltip("Key at " + time_text(k - content_start) + " into cue " + number_or_dash(gesture_cue(f.list, bar.cue)) +
                            " (" + time_text(d) + " from the layer's start).\nClick: playhead here. Drag: move (Shift snaps). "
                            "Right-click: curve, delete.");
            ImGui::PopID();
            ImGui::PopID();
        }
        const float x = xk + o, h = 4.5f * s;
        // Top, right, bottom, left: the clockwise order that the library's smoothed filling needs.
        const ImVec2 p[4] = {ImVec2(x, mid - h), ImVec2(x + h, mid), ImVec2(x, mid + h), ImVec2(x - h, mid)};
        f.dl->AddConvexPolyFilled(p, 4, hovered || dragged ? col(orange_c) : col(0xDCE2F0, 0xDC));
        f.dl->AddPolyline(p, 4, col(dark_c, 0xC8), ImDrawFlags_Closed, s);
    }
}

// Places a bar's hit areas from left to right and top to bottom: fade dot, tail, body, end. Where
// areas overlap, the one placed first gets the pointer. The drag member tells which gesture is
// running: 0 none, 1 end, 2 body, 3 wait, 4 fade, 5 key; drag_bar says on which bar.
void ShowTimelineView::bar_handles(Frame& f, int index, float x0, float xe, float xr, float top, float bottom) {
    const ShowTimelineLayout::Bar& bar = f.layout.bars[static_cast<size_t>(index)];
    const CueList& list = f.list;
    const Cue& cue = gesture_cue(list, bar.cue);
    const std::string cue_id = cue.id;
    const std::string layer = bar.layer_id;
    const float s = f.s;
    const float mx = ImGui::GetIO().MousePos.x;
    const double content_start = f.layout.times[static_cast<size_t>(bar.cue)].content_start;
    const LayerEnd rule = layer_end_of(cue, layer);
    ImGui::PushID(index + 1000);
    // Fade out: first, so that it takes the pointer over the bar's top edge.
    if ((bar.end_check == end_state_at_later_cue || bar.end_check == end_state_until_stopped) && !bar.open) {
        // The dot sits where the fade begins: a bar ending at 20 with a fade of 3 has it at 17. A
        // fade longer than the bar is shown at the bar's start.
        const float xf = f.x(std::max(bar.end - bar.fade_out, bar.start));
        f.dl->AddCircleFilled(ImVec2(xf, top + s), 3.5f * s, col(text_c));
        place_button("##fade", ImVec2(xf - 5 * s, top - 4 * s), ImVec2(10 * s, 9 * s));
        if (ImGui::IsItemHovered() && drag == 0) ui::tooltip("Its fade out: " + time_text(bar.fade_out) + ". Drag to change.");
        if (ImGui::IsItemActivated()) {
            drag = 4;
            drag_bar = index;
        }
        if (ImGui::IsItemDeactivated() && drag == 4 && drag_bar == index) {
            // The fade is the distance from the pointer to the bar's end, so a release at 16.5 on
            // a bar ending at 20 gives 3.5, and one past the end gives 0.
            const double fade = std::clamp(to_tenth(bar.end - f.time_at(mx)), 0.0, 600.0);
            // Starts from the present rule so that only the fade changes.
            LayerEnd end = rule;
            end.fade = fade;
            defer(f, "dragging a fade", [this, cue_id, layer, end] { controller.set_layer_end(cue_id, layer, end, 0); });
            drag = 0;
        }
    }
    // Tail.
    if (bar.runs_out >= 0) {
        // The stretch after the layer's own material runs out, up to the end handle's 8 scaled
        // pixels. It only opens the menu; it can't be dragged.
        place_button("##tail", ImVec2(xr, top), ImVec2(std::max(xe - xr - 8 * s, 4.0f), bottom - top));
        if (ImGui::IsItemHovered()) ui::tooltip("May run out before " + cue_label_by_id(list, rule.cue) + ". Click for Loop or Hold.");
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
            menu_tail_bar = index;
            f.open_tail_menu = true;
        }
    }
    // Body.
    place_button("##bar", ImVec2(x0, top), ImVec2(std::max(std::min(xe - 8 * s, xr) - x0, 4.0f), bottom - top));
    if (ImGui::IsItemActivated()) {
        drag = 2;
        drag_bar = index;
        drag_start_x = mx;
    }
    if (ImGui::IsItemHovered() && drag == 0)
        ui::tooltip(layer_label(controller, cue, bar) + " \u00B7 cue " + number_or_dash(cue) + " \u00B7 " + end_text(list, rule) +
                    "\nDrag to another section to move it there; drag its right edge to set where it ends.\nDouble-click: a key "
                    "here, holding its values there.");
    if (double_clicked()) {
        const double t = snap(f, f.time_at(mx));
        const double at = std::max(t - content_start, 0.0);
        // If no key could be added, selection and playhead stay untouched. Setting edit_playhead
        // matters for the release that follows: it is handled below as a click, which reads that
        // time.
        defer(f, "a double-click on a bar", [this, cue_id, layer, at, t] {
            if (!controller.add_keyframe(cue_id, layer, 0, at)) return;
            controller.select_cue(cue_id);
            seen_selection = cue_id;
            controller.set_edit_playhead(cue_id, at);
            controller.select_layer(cue_id, layer, false);
            edit_playhead = t;
        });
    }
    // Kept in a local because the release code below still needs it on the frame that ends the
    // drag.
    const bool moving = drag == 2 && drag_bar == index;
    // The bar's start moves by the pointer's travel, so the place where it was grabbed doesn't
    // matter: a bar starting at x 200, grabbed at 230 and pulled to 290, lands at the time of x
    // 260. The start is what snaps, not the pointer.
    const double move_to = snap(f, std::max(f.time_at(f.x(bar.start) + (mx - drag_start_x)), 0.0));
    if (moving && ImGui::IsItemActive() && std::fabs(mx - drag_start_x) >= 3 * s) {
        bool in_wait = false;
        int n = section_at(f.layout, move_to, &in_wait);
        if (n < 0) n = 0;
        // Inside a wait there is no cue at that time, so the label names the cue at the section's
        // start.
        const int c = cue_at(f.layout, n, in_wait ? f.layout.sections[static_cast<size_t>(n)].start : move_to);
        f.overlay_x = f.x(move_to);
        f.overlay_text = "into " + cue_label(list, c);
    }
    if (ImGui::IsItemDeactivated() && moving) {
        if (std::fabs(mx - drag_start_x) < 3 * s) {
            // A click: select the layer where the editing playhead is, in the later cue it tracks into.
            const double t = edit_playhead;
            std::string target = cue_id;
            double at = std::max(t - content_start, 0.0);
            bool in_wait = false;
            const int n = section_at(f.layout, t, &in_wait);
            if (n >= 0 && !in_wait && t >= bar.start && t <= bar.end + 0.000001) {
                const int k = cue_at(f.layout, n, t);
                // Only a later cue can take over as target, and only if the layer is among those
                // coming up into it. With the playhead at 42 and such a cue's content starting at
                // 40, that cue is selected at 2.0; otherwise the bar's own cue is used.
                if (k > bar.cue)
                    for (const UpLayer& up : up_layers(list, k))
                        if (up.id == layer) {
                            target = gesture_cue(list, k).id;
                            at = std::max(t - f.layout.times[static_cast<size_t>(k)].content_start, 0.0);
                        }
            }
            defer(f, "a click on a bar", [this, target, layer, at] {
                controller.select_cue(target);
                seen_selection = target;
                controller.set_edit_playhead(target, at);
                controller.select_layer(target, layer, false);
            });
        } else {
            defer(f, "moving a layer", [this, cue_id, layer, move_to] { controller.move_layer_to(cue_id, layer, move_to); });
        }
        drag = 0;
    }
    // End.
    place_button("##end", ImVec2(xe - 8 * s, top), ImVec2(10 * s, bottom - top));
    const bool ending = drag == 1 && drag_bar == index;
    if (ImGui::IsItemHovered() || ending) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActivated()) {
        drag = 1;
        drag_bar = index;
    }
    // On the release frame the item is no longer active, so both states are asked; otherwise the
    // final position would never be sent.
    if (ending && (ImGui::IsItemActive() || ImGui::IsItemDeactivated())) {
        const double t = snap(f, std::max(f.time_at(mx), bar.start));
        double out_point = 0;
        // The same calculation feeds the label during the drag and the edit on release, so the
        // rule that is read is the rule that is set. out_point stays 0 unless the move changes it.
        const LayerEnd end = preview_move(list, f.layout, bar.cue, layer, t, &out_point);
        if (ImGui::IsItemDeactivated()) {
            defer(f, "dragging a layer's end", [this, cue_id, layer, end, out_point] {
                controller.set_layer_end(cue_id, layer, end, out_point);
            });
            drag = 0;
        } else {
            f.overlay_x = f.x(t);
            f.overlay_text = end_text(list, end) + (out_point > 0 ? " (its out point moves)" : "");
        }
    }
    ImGui::PopID();
}

// Must run after bar_handles(), which fills in the overlay, and after the lanes, or they would
// cover it. A negative overlay_x means there is nothing to show.
void ShowTimelineView::drag_overlays(Frame& f) {
    if (f.overlay_x < 0) return;
    const float s = f.s;
    const float x = f.overlay_x;
    f.dl->AddLine(ImVec2(x, f.y_bottom), ImVec2(x, f.y_lanes - f.R), col(orange_c), 2 * s);
    // The huge width limit means the text is measured whole, on one line.
    const float w = f.semibold->CalcTextSizeA(f.F, 1e9f, 0, f.overlay_text.c_str()).x;
    f.dl->AddRectFilled(ImVec2(x + 2 * s, f.y_lanes + s), ImVec2(x + 10 * s + w, f.y_lanes + 17 * s), col(dark_c, 0xE6), 4 * s);
    f.dl->AddText(f.semibold, f.F, ImVec2(x + 5 * s, f.y_lanes + 2 * s), col(orange_c), f.overlay_text.c_str());
}

// The first click of a double-click already selects the cue; the second selects it again and sets
// f.result.
void ShowTimelineView::cue_block_button(Frame& f, int j, float xa, float r, float top, float bottom, const std::string& status) {
    const Cue& cue = gesture_cue(f.list, j);
    ImGui::PushID(j + 2000000);
    place_button("##cueblock", ImVec2(xa, top), ImVec2(r - xa, bottom - top));
    if (ImGui::IsItemHovered())
        ui::tooltip(number_or_dash(cue) + " " + cue.name + "\n" + status + "\nClick: select it. Double-click: open it in the Edit view.");
    if (double_clicked()) {
        controller.select_cue(cue.id);
        seen_selection = cue.id;
        f.result = true;
    } else if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
        controller.select_cue(cue.id);
        seen_selection = cue.id;
    }
    ImGui::PopID();
}

// Measured from the window's edge and not from the scrolled content, so the row stays in the label
// column. Returns the hover state for the caller's drawing.
bool ShowTimelineView::unfold_row(Frame& f) {
    const float s = f.s;
    place_button("##unfoldlanes", ImVec2(f.wx + 4 * s, f.y_lanes + s), ImVec2(f.L - 14 * s, 14 * s));
    const bool hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) lanes_hidden = false;
    if (hovered) ui::tooltip("Show the layers' lanes again");
    return hovered;
}

void ShowTimelineView::popups(Frame& f) {
    const float s = f.s;
    const CueList& list = f.list;
    // A popup's id depends on the id scope it is opened in. Opening here, in the same scope as the
    // BeginPopup calls, makes the two match; inside a bar's or wait's scope they would not.
    if (f.open_wait_menu) ImGui::OpenPopup("##waitmenu");
    if (f.open_tail_menu) ImGui::OpenPopup("##tailmenu");
    if (f.open_key_menu) ImGui::OpenPopup("##showkeymenu");
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::BeginPopup("##waitmenu", flags)) {
        ui::text("Planned wait (seconds; below 0 = the GO lands early)");
        ImGui::SetNextItemWidth(120 * s);
        // The input writes straight into menu_wait_value, so the old number is kept to put back if
        // the text gives infinity or no number.
        const double before = menu_wait_value;
        const bool entered = ImGui::InputDouble("##pw", &menu_wait_value, 0.5, 5.0, "%.1f", ImGuiInputTextFlags_EnterReturnsTrue);
        const bool left = ImGui::IsItemDeactivatedAfterEdit();
        if (!std::isfinite(menu_wait_value)) {
            // The field keeps its value; a wait that is no number is never sent.
            menu_wait_value = before;
            if (entered || left) Log::get().warn("Timeline", "A planned wait is a number of seconds; the wait stays as it was.");
        } else if (entered || left) {
            const int n = menu_wait;
            const double v = menu_wait_value;
            defer(f, "typing a planned wait", [this, n, v] { controller.set_section_wait(n, v, {}); });
        }
        if (ImGui::MenuItem("+ GO cue here")) {
            const int n = menu_wait;
            defer(f, "+ GO cue here", [this, n] { controller.timeline_add_go_cue(n); });
        }
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopup("##tailmenu", flags)) {
        // The index was stored when the menu opened, while the layout is built anew for each frame
        // and may now hold fewer bars.
        if (menu_tail_bar >= 0 && menu_tail_bar < static_cast<int>(f.layout.bars.size())) {
            const ShowTimelineLayout::Bar& bar = f.layout.bars[static_cast<size_t>(menu_tail_bar)];
            const Cue& cue = gesture_cue(list, bar.cue);
            const std::string cue_id = cue.id, layer = bar.layer_id;
            ui::text("May run out before " + cue_label_by_id(list, layer_end_of(cue, layer).cue) + ".");
            if (ui::button("Loop##tailloop")) {
                // Videos loop through their end mode, anything else here through the sound's loop
                // flag. Only a video has a last frame to hold, so Hold is offered for videos
                // alone.
                if (bar.is_video)
                    defer(f, "Loop", [this, cue_id, layer] {
                        controller.edit_video(cue_id, layer, "Video loops", [](Video& v) { v.at_end = at_end_loop; });
                    });
                else
                    defer(f, "Loop", [this, cue_id, layer] {
                        controller.edit_sound(cue_id, layer, "Loop", [](Sound& a) { a.loop = true; });
                    });
                // A plain button leaves the popup open, unlike a menu item, so it is closed by
                // hand.
                ImGui::CloseCurrentPopup();
            }
            if (bar.is_video) {
                ImGui::SameLine();
                if (ui::button("Hold##tailhold")) {
                    defer(f, "Hold", [this, cue_id, layer] {
                        controller.edit_video(cue_id, layer, "Video holds last frame", [](Video& v) { v.at_end = at_end_hold; });
                    });
                    ImGui::CloseCurrentPopup();
                }
            }
        }
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopup("##showkeymenu", flags)) {
        if (key_bar >= 0 && key_bar < static_cast<int>(f.layout.bars.size())) {
            const ShowTimelineLayout::Bar& bar = f.layout.bars[static_cast<size_t>(key_bar)];
            const Cue& cue = gesture_cue(list, bar.cue);
            const std::string cue_id = cue.id, layer = bar.layer_id;
            // The key is named by its time from the layer's start, as the keyframe edits expect.
            const double at = key_time;
            if (ImGui::MenuItem("Linear to the next key"))
                defer(f, "a key's curve", [this, cue_id, layer, at] { controller.set_keyframe_curve(cue_id, layer, at, curve_linear); });
            if (ImGui::MenuItem("Ease to the next key"))
                defer(f, "a key's curve", [this, cue_id, layer, at] { controller.set_keyframe_curve(cue_id, layer, at, curve_ease); });
            ImGui::Separator();
            if (ImGui::MenuItem("Delete key\u2026")) {
                const std::string what =
                    "the key at " + time_text(at) + " (from the layer's start) in cue " + number_or_dash(cue);
                defer(f, "Delete key", [this, cue_id, layer, at, what] {
                    // The deletion itself sits in the callback handed to ask_delete. It holds the
                    // controller's address instead of the view, so it doesn't depend on the view
                    // still being there when it is called.
                    ShowController* c = &controller;
                    controller.ask_delete(what, [c, cue_id, layer, at] { c->delete_keyframe(cue_id, layer, at, 0); }, true, "");
                });
            }
        }
        ImGui::EndPopup();
    }
    // Ends a key drag whose button was not placed on the release frame and so never saw the
    // release. This has to come after bar_keys(): earlier, it would clear the drag before the move
    // is sent.
    if (drag == 5 && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) drag = 0;
}

void ShowTimelineView::drops(Frame& f) {
    const float s = f.s;
    const float mx = ImGui::GetIO().MousePos.x;
    // Files from the desktop, dropped on the main window while the pointer is over the view.
    if (!controller.dropped_files.empty() &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        // Unlike time_at, this gives a time inside a wait: between a section ending at 10 and one
        // starting at 14, the middle of the WAIT block is 12.
        const double t = std::max(f.drop_time_at(mx), 0.0);
        std::vector<std::string> paths = controller.claim_dropped_files();
        defer(f, "dropping files", [this, paths, t] { controller.drop_files_at(paths, t); });
    }
    // Media dragged from the library or the cue list.
    const ImRect rect(ImVec2(f.origin, f.y_lanes), ImVec2(f.origin + std::max(f.win_w, 10.0f), f.y_bottom));
    if (ImGui::BeginDragDropTargetCustom(rect, ImGui::GetID("##showdrop"))) {
        // Taken to 0 or later first, then snapped; files from the desktop are not snapped.
        const double t = snap(f, std::max(f.drop_time_at(mx), 0.0));
        // Looks at the payload without accepting it, so the line and the time show while the media
        // is still being carried.
        const ImGuiPayload* hovering = ImGui::GetDragDropPayload();
        if (hovering != nullptr && hovering->IsDataType("VH_MEDIA")) {
            f.dl->AddLine(ImVec2(mx, f.y_bottom), ImVec2(mx, f.y_lanes), col(orange_c), 2 * s);
            ui::tooltip("Add at " + time_text(t) + " (on a wait: a new cue)");
        }
        // Gives the payload only once the mouse button is released. The library's own frame is
        // switched off because the line above marks the place.
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("VH_MEDIA", ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
            // The payload's memory belongs to the widget library, so the paths are decoded into
            // strings of their own before the edit is deferred.
            std::vector<std::string> paths = decode_media_payload(payload->Data, payload->DataSize);
            defer(f, "dropping media", [this, paths, t] { controller.drop_files_at(paths, t); });
        }
        // Allowed only when BeginDragDropTargetCustom returned true, hence inside the block.
        ImGui::EndDragDropTarget();
    }
}

}  // namespace vh
