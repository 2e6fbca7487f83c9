// The vamp lane over a video's or sound's bar: passes, until-devamp hatching, badges, the
// crossfade ring, vamps that do not play (in red, with why), their drag handles, V-drawing a new
// vamp and the vamp-times popup. Edits go through the controller, one undo step per gesture.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/cue_texts.h"
#include "app/log.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "show/cue_times.h"
#include "show/lengths.h"
#include "ui/cues/vamp_table.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/timeline/cue_frame.h"
#include "ui/timeline/timeline_panel.h"

namespace vh {

namespace {

using ui::rgba;
constexpr uint32_t vl_orange = 0xFFB03A, vl_red = 0xFF6B6B, vl_dark = 0x0A0E18;

// The result is cut at 511 characters. The arguments go through C varargs, so strings are passed
// as c_str(), and a temporary string lives until the whole calling expression has ended.
std::string format(const char* fmt, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// Play time of a file time: what the vamps whose loop point lies at or before it add.
double media_to_play_time(const std::vector<VampSpan>& spans, double in, double f) {
    // Example without a crossfade: a vamp ends at 14 in the file, with loop_at 14 and end_at 22.
    // With in 0, file time 20 then plays at 20 + 8 = 28, while 12 stays at 12.
    double t = f - in;
    // The small tolerance lets a file time equal to a loop point count as having reached it
    // despite rounding.
    for (const VampSpan& p : spans)
        if (p.to - crossfade_limit(p.crossfade, p.to - p.from) <= f + 1e-9) t += p.end_at - p.loop_at;
    return t;
}

// The bounds can cross here, which std::clamp does not allow: an invalid vamp may end before the
// in point. The upper bound is tested first, so with lo 5 and hi 3 a value of 4 gives 3 and a
// value of 2 gives 5.
double clamp_hi_first(double v, double lo, double hi) { return v > hi ? hi : std::max(v, lo); }

}  // namespace

// Notes at the press what later frames need to work out the drag. from_time and to_time are the
// drawn edges in cue time, while lo, hi and the vamp itself are in file time. draw_vamp_lane then
// moves the vamp for as long as the button stays down.
void TimelinePanel::begin_vamp_drag(Frame& f, std::int32_t kind, const std::string& id, bool video, std::int32_t index,
                                    const Vamp& vamp, double from_time, double to_time, double lo, double hi) {
    VampDrag d;
    d.id = id;
    d.video = video;
    d.index = index;
    d.kind = kind;
    d.grab_time = f.t(ImGui::GetIO().MousePos.x);
    d.press_x = ImGui::GetIO().MousePos.x;
    // vamp_at_press stays fixed as the base for the movement. vamp_now follows the last edit and
    // is how the entry is found again in the list.
    d.vamp_at_press = d.vamp_now = vamp;
    d.from_time = from_time;
    d.to_time = to_time;
    d.lo = lo;
    d.hi = hi;
    // The serial goes into the merge key, so two drags on the same layer do not share one.
    d.serial = ++drag_serial;
    vamp_drag = d;
    // A layer already selected in this cue is left as it is, so pressing a handle does not select
    // it anew.
    if (!(controller.playhead_cue == f.cue_id && controller.key_layers.count(id))) controller.select_layer(f.cue_id, id, false);
}

// The deferred call can run after the Frame and the caller's strings are gone, so it holds copies
// of them. For the same reason change must not refer to locals of the drawing code.
void TimelinePanel::edit_vamps(Frame& f, const std::string& id, bool video, const std::string& label,
                               const std::function<void(std::vector<Vamp>&)>& change, const std::string& merge_key) {
    const std::string cue_id = f.cue_id;
    defer([this, cue_id, id, video, label, change, merge_key] {
        if (video)
            controller.edit_video(cue_id, id, label, [&](Video& v) { change(v.vamps); }, merge_key);
        else
            controller.edit_sound(cue_id, id, label, [&](Sound& a) { change(a.vamps); }, merge_key);
    });
}

// start and bar_end are cue times, in is a file time, and span is the length of file played, 0 or
// less when no end is known. Vamps are laid out in play time, which counts from the in point with
// repeats included: with start 2 and speed 2, play time 6 falls at cue time 5. The spans are
// matched to plays by position.
void TimelinePanel::draw_vamp_lane(Frame& f, float y, const std::string& id, bool video, double start, double in,
                                   double speed, double span, const std::vector<Vamp>& vamps,
                                   const std::vector<Vamp>& plays, double bar_end) {
    const float s = f.s;
    ImDrawList* dl = f.dl;
    const ImGuiIO& io = ImGui::GetIO();
    // Written this way the test catches NaN as well as zero and negative speeds; the speed divides
    // below.
    if (!(speed > 0)) speed = 1.0;
    const float h = 30 * s;
    const float d = y + s, e = y + h - s;
    const float fs = ImGui::GetFontSize();
    const std::vector<VampSpan> spans = vamp_spans(plays, in);
    // Read before the handles run, so a drag begun in this frame first moves its vamp in the next
    // one.
    const bool ours = vamp_drag.id == id && vamp_drag.kind >= 1;
    auto cx = [&](double play) { return f.x(start + play / speed); };
    // The menu is requested with a flag because ImGui hashes a popup's name with the pushed ids:
    // an OpenPopup inside this scope would not match a BeginPopup outside it.
    auto open_menu = [&](int index) {
        if (!(controller.playhead_cue == f.cue_id && controller.key_layers.count(id))) controller.select_layer(f.cue_id, id, false);
        menu_layer_id = id;
        menu_time = f.t(io.MousePos.x);
        menu_vamp = index;
        open_bar_menu_ = true;
    };
    ImGui::PushID(("vamps/" + id).c_str());

    // 2. The vamps that play.
    for (size_t j = 0; j < spans.size(); ++j) {
        const VampSpan& p = spans[j];
        const Vamp& vamp = plays[j];
        // The vamp's place in the stored list is found by value, and of equal vamps the first is
        // taken. The badge number, the menu and the drags use that place, not the position in
        // plays.
        int index = -1;
        for (size_t k = 0; k < vamps.size(); ++k)
            if (vamps[k] == vamp) {
                index = static_cast<int>(k);
                break;
            }
        const double L = p.loop_length;
        // m and o are the ends of the first pass as drawn, and r is the loop point where the
        // repeats begin. The max keeps a reversed vamp from getting a negative width.
        const float m = cx(p.start_at), o = cx(p.start_at + std::max(0.0, vamp.to - vamp.from)), r = cx(p.loop_at);
        if (vamp.times >= 2 && L > 0) {
            // The first pass is the solid box further down, so this draws one box fewer than
            // times. With times 3, loop_at 14 and a loop of 4, the boxes run from 14 to 18 and
            // from 18 to 22, numbered 2 and 3.
            for (int i = 1; i <= vamp.times - 1; ++i) {
                const float a = cx(p.loop_at + (i - 1) * L), b = cx(p.loop_at + i * L);
                // Repeats narrower than two pixels are left out, together with their marks.
                if (b - a < 2) continue;
                dl->AddRectFilled(ImVec2(a, y + 2 * s), ImVec2(b, y + h - 2 * s), rgba(vl_orange, 16), 5 * s);
                ui::dashed_rect(dl, ImVec2(a, d), ImVec2(b, e), rgba(vl_orange, 150), 4);
                const std::string n = std::to_string(i + 1);
                dl->AddText(f.regular, fs, ImVec2(a + 4 * s, e - fs - 3 * s), rgba(vl_orange, 170), n.c_str());
                last.marks.push_back("pass:" + n);
            }
        }
        // A count below 1 means until devamped. The number of repeats is open, so a single loop
        // length is hatched after the loop point.
        if (vamp.times < 1 && L > 0) {
            const float b = cx(p.loop_at + L);
            dl->PushClipRect(ImVec2(r, d), ImVec2(b, e), true);
            dl->AddRectFilled(ImVec2(r, d), ImVec2(b, e), rgba(vl_orange, 14));
            // The strokes lean right by the height of the box, so the first one starts that far to
            // its left to fill the corner. The clip rectangle trims what sticks out.
            for (float v = r - (e - d); v < b; v += 9 * s)
                dl->AddLine(ImVec2(v, e), ImVec2(v + (e - d), d), rgba(vl_orange, 46), s);
            dl->AddText(f.regular, fs, ImVec2(r + 5 * s, e - fs - 3 * s), rgba(vl_orange, 200), "until devamp");
            dl->PopClipRect();
            ui::dashed_rect(dl, ImVec2(r, d), ImVec2(b, e), rgba(vl_orange, 150), 4);
        }
        // Relies on the order of the drag kinds: edges, body and ring come up to vamp_ring, and
        // vamp_draw lies after it.
        const bool dragged = ours && vamp_drag.kind <= vamp_ring && vamp_drag.index == index;
        dl->AddRectFilled(ImVec2(m, d), ImVec2(o, e), rgba(vl_orange, 40), 5 * s);
        dl->AddRect(ImVec2(m, d), ImVec2(o, e), rgba(vl_orange), 5 * s, 0, dragged ? 2.5f * s : 2 * s);
        const std::string badge = format("VAMP %d \u00B7 %s", index + 1, vamp_count_text(vamp.times).c_str());
        const ImVec2 ts = f.regular->CalcTextSizeA(fs, 1e9f, 0, badge.c_str());
        const ImVec2 b0(m + 4 * s, d + 3 * s), b1(m + 4 * s + ts.x + 10 * s, d + 3 * s + ts.y + 2 * s);
        dl->AddRectFilled(b0, b1, rgba(vl_orange), 99);
        dl->AddText(f.regular, fs, ImVec2(m + 9 * s, d + 4 * s), rgba(0x2A1A00), badge.c_str());
        last.marks.push_back(badge);
        // Without a place in the stored list there is nothing to edit, so the vamp gets no
        // handles. This has to come before PushID, or the matching PopID would be skipped.
        if (index < 0) continue;
        ImGui::PushID(index);
        const double from_time = start + p.start_at / speed;
        const double to_time = start + (p.start_at + std::max(0.0, vamp.to - vamp.from)) / speed;
        // A playing vamp can move as far as its neighbours, or the in and out points where it has
        // none. Of 4 to 6, 10 to 14 and 20 to 22, the middle one stays between 6 and 20. This
        // needs plays in time order; 1e9 stands in when no end is known.
        const double lo = j > 0 ? plays[j - 1].to : in;
        const double hi = j + 1 < plays.size() ? plays[j + 1].from : span > 0 ? in + span : 1e9;
        auto begin = [&](std::int32_t kind) { begin_vamp_drag(f, kind, id, video, index, vamp, from_time, to_time, lo, hi); };
        // Badge.
        ImGui::SetCursorScreenPos(b0);
        // Where items overlap, ImGui gives the pointer to the one submitted first, so the badge
        // and the ring come before the edges and the body.
        ImGui::InvisibleButton("##badge", ImVec2(b1.x - b0.x, b1.y - b0.y));
        if (ImGui::IsItemHovered())
            ui::tooltip(format("Vamp %d: %s to %s, %s.\nDouble-click: its times, or until devamped.", index + 1,
                               time_text(vamp.from).c_str(), time_text(vamp.to).c_str(),
                               vamp.times < 1 ? "until devamped" : (std::to_string(vamp.times) + " times").c_str()));
        // The press that completes a double click also activates the button. Testing for it first
        // keeps that press from starting a slide.
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            double_click_taken_ = true;
            vamp_times_layer = id;
            vamp_times_video = video;
            vamp_times_index = index;
            // Empty text stands for until devamped, and draw_vamp_times_popup reads it that way.
            std::snprintf(vamp_times_text, sizeof vamp_times_text, "%s", vamp.times < 1 ? "" : std::to_string(vamp.times).c_str());
            focus_text = true;
            opening_popup_ = "##vamptimes";
            vamp_drag = VampDrag{};
        } else if (ImGui::IsItemActivated()) {
            begin(vamp_slide);
        }
        placed["badge:" + id + ":" + std::to_string(index)] = ImVec2((b0.x + b1.x) / 2, (b0.y + b1.y) / 2);
        // The crossfade ring.
        const float rr = 5.5f * s;
        // The hit square reaches 2 * s beyond the drawn ring on each side.
        ImGui::SetCursorScreenPos(ImVec2(r - rr - 2 * s, e - rr - 2 * s));
        ImGui::InvisibleButton("##ring", ImVec2(2 * (rr + 2 * s), 2 * (rr + 2 * s)),
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        placed["ring:" + id + ":" + std::to_string(index)] = ImVec2(r, e);
        const bool ring_dragged = ours && vamp_drag.kind == vamp_ring && vamp_drag.index == index;
        const bool ring_hot = ImGui::IsItemHovered() || ring_dragged;
        // A right press activates this button too, so a drag begins only with the left one down.
        if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) begin(vamp_ring);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) open_menu(index);
        if (ring_hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        const double c = crossfade_limit(vamp.crossfade, vamp.to - vamp.from);
        if (ImGui::IsItemHovered() && !ImGui::IsItemActive())
            ui::tooltip(format("Vamp %d's crossfade: %s. Drag left to lengthen it, right to shorten it.", index + 1,
                               vamp.crossfade > 0 ? time_text(c).c_str() : "none (a cut)"));
        dl->AddCircleFilled(ImVec2(r, e), rr, rgba(vl_dark));
        dl->AddCircle(ImVec2(r, e), rr, rgba(vl_orange), 0, ring_hot ? 2.5f * s : 2 * s);
        // The line climbs over the length of the crossfade and reaches the top at the loop point.
        // A crossfade of 2 seconds at speed 1 and 50 pixels a second starts 100 pixels to the left
        // of it.
        if (c > 0)
            dl->AddLine(ImVec2(r - static_cast<float>(c / speed) * f.pps, e - s), ImVec2(r, d + s), rgba(vl_orange, 200), 1.5f * s);
        // Edges and body.
        const float hw = std::min((o - m) / 4, 6 * s);
        const float u = (d + e) / 2, a = (e - d) / 2;
        auto zone = [&](const char* zid, float xa, float xb, float ya, float yb, std::int32_t kind, int cursor, const char* tip) {
            // ImGui asserts on an InvisibleButton of zero size and reads a negative size as a
            // distance from the far edge, so zones that come out empty are skipped.
            if (xb - xa < 1 || yb - ya < 1) return;
            ImGui::SetCursorScreenPos(ImVec2(xa, ya));
            ImGui::InvisibleButton(zid, ImVec2(xb - xa, yb - ya), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
            if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) begin(kind);
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) open_menu(index);
            // Keeps the cursor's shape when the pointer runs out of the zone during the drag.
            const bool by_it = ours && vamp_drag.kind == kind && vamp_drag.index == index;
            if (ImGui::IsItemHovered() || by_it) ImGui::SetMouseCursor(cursor);
            if (ImGui::IsItemHovered() && !ImGui::IsItemActive()) ui::tooltip(tip);
        };
        zone("##from", m - 4 * s, m + hw, u - 0.6f * a, u + 0.6f * a, vamp_from, ImGuiMouseCursor_ResizeEW,
             "Drag: where the vamp starts. Shift snaps.");
        zone("##to", o - hw, o + 4 * s, u - 0.6f * a, u + 0.6f * a, vamp_to, ImGuiMouseCursor_ResizeEW,
             "Drag: where the vamp ends. Shift snaps.");
        zone("##mid", m + hw, o - hw, b1.y, e - rr - s, vamp_slide, ImGuiMouseCursor_ResizeAll,
             "Drag: slide the vamp. Right-click: Delete vamp, Vamp here.");
        placed["vfrom:" + id + ":" + std::to_string(index)] = ImVec2(m, u);
        placed["vto:" + id + ":" + std::to_string(index)] = ImVec2(o, u);
        dl->AddRectFilled(ImVec2(m - 2 * s, u - 0.5f * a), ImVec2(m + 2 * s, u + 0.5f * a), rgba(vl_orange), 1.5f * s);
        dl->AddRectFilled(ImVec2(o - 2 * s, u - 0.5f * a), ImVec2(o + 2 * s, u + 0.5f * a), rgba(vl_orange), 1.5f * s);
        ImGui::PopID();
    }

    // 3. The vamps that do not play.
    for (size_t k = 0; k < vamps.size(); ++k) {
        const Vamp& vamp = vamps[k];
        if (std::find(plays.begin(), plays.end(), vamp) != plays.end()) continue;
        // The start is moved on by the time that playing vamps before it add, so the box lines up
        // with its part of the file.
        const double q = media_to_play_time(spans, in, vamp.from);
        // The box is at least 0.05 seconds wide, so an empty or reversed vamp, such as 8 to 5, can
        // still be seen and grabbed.
        const float D = cx(q), W = cx(q + std::max(vamp.to - vamp.from, 0.05));
        const int index = static_cast<int>(k);
        const bool dragged = ours && vamp_drag.kind <= vamp_ring && vamp_drag.index == index;
        dl->AddRectFilled(ImVec2(D, d), ImVec2(W, e), rgba(vl_red, 22), 5 * s);
        ui::dashed_rect(dl, ImVec2(D, d), ImVec2(W, e), dragged ? rgba(vl_red) : rgba(vl_red, 190), 4);
        const std::string badge = format("VAMP %d \u00B7 not valid", index + 1);
        const ImVec2 ts = f.regular->CalcTextSizeA(fs, 1e9f, 0, badge.c_str());
        // This badge sits at the foot of the lane and those of playing vamps at the top, which
        // helps to tell them apart where the boxes overlap.
        const ImVec2 b0(D + 4 * s, e - ts.y - 4 * s), b1(D + 4 * s + ts.x + 10 * s, e - 2 * s);
        dl->AddRectFilled(b0, b1, rgba(0x280E0E, 235), 99);
        dl->AddRect(b0, b1, rgba(vl_red), 99, 0, s);
        dl->AddText(f.regular, fs, ImVec2(D + 9 * s, e - ts.y - 3 * s), rgba(vl_red), badge.c_str());
        // The lane's short reason, tested in the card's order; the card's own text covers the rest
        // (a vamp past the sixteen that play).
        std::string reason;
        // With in 5 and span 20, a vamp from 3 to 8 fails the second test and one from 22 to 26
        // the third. The tolerances let a vamp lie exactly on the in or out point despite
        // rounding.
        if (vamp.to <= vamp.from) reason = "it must start before it ends";
        else if (vamp.from < in - 1e-9) reason = "it starts before the in point";
        else if (span > 0 && vamp.to > in + span + 1e-9) reason = "it ends after the out point";
        else if (plays.size() < most_vamp_plays) reason = "it overlaps the vamp before it";
        else reason = check_vamp(vamps, k, plays, in, span);
        last.marks.push_back(badge);
        last.marks.push_back(reason);
        const double from_time = start + q / speed;
        const double to_time = start + (q + std::max(0.0, vamp.to - vamp.from)) / speed;
        // The in and out points alone bound this drag, not the neighbours, so the vamp can be
        // pulled across them to a free place.
        const double hi = span > 0 ? in + span : 1e9;
        const std::string tip = format(
            "Vamp %d does not play: %s (%s to %s).\nDrag it clear: its edges, or its badge to slide it. Right-click: Delete vamp %d.",
            index + 1, reason.c_str(), time_text(vamp.from).c_str(), time_text(vamp.to).c_str(), index + 1);
        const float w2 = std::min(6 * s, std::max(1.0f, (W - D) / 4));
        ImGui::PushID(index + 1000);
        auto dead_zone = [&](const char* zid, ImVec2 a, ImVec2 b, std::int32_t kind, int cursor) {
            if (b.x - a.x < 1) return;
            ImGui::SetCursorScreenPos(a);
            ImGui::InvisibleButton(zid, ImVec2(b.x - a.x, std::max(b.y - a.y, 1.0f)),
                                   ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
            if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left))
                begin_vamp_drag(f, kind, id, video, index, vamp, from_time, to_time, in, hi);
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) open_menu(index);
            if (ImGui::IsItemHovered()) {
                ImGui::SetMouseCursor(cursor);
                if (!ImGui::IsItemActive()) ui::tooltip(tip);
            }
        };
        // The badge goes first so that it still slides the vamp where the edge strips, which take
        // the full height, overlap it.
        dead_zone("##nb", b0, b1, vamp_slide, ImGuiMouseCursor_ResizeAll);
        dead_zone("##nfrom", ImVec2(D - 4 * s, d), ImVec2(D + w2, e), vamp_from, ImGuiMouseCursor_ResizeEW);
        dead_zone("##nto", ImVec2(W - w2, d), ImVec2(W + 4 * s, e), vamp_to, ImGuiMouseCursor_ResizeEW);
        placed["nfrom:" + id + ":" + std::to_string(index)] = ImVec2(D, (d + e) / 2);
        ImGui::PopID();
    }

    // 4. Dragging an edge, a body or a ring.
    if (ours && vamp_drag.kind < vamp_draw && vamp_drag.index >= 0 && vamp_drag.index < static_cast<int>(vamps.size())) {
        VampDrag& g = vamp_drag;
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            // A press that travels no more than 3 * s makes no edit. Once set, moved stays set, so
            // the vamp can also be brought back to where it began.
            if (std::abs(io.MousePos.x - g.press_x) > 3 * s) g.moved = true;
            if (g.moved) {
                // Measured from the press and not from the last frame, so the effects of snapping
                // and clamping do not add up.
                const double D = f.t(io.MousePos.x) - g.grab_time;
                const Vamp& v0 = g.vamp_at_press;
                Vamp next = g.vamp_now;
                const char* label = "Move vamp";
                if (g.kind == vamp_from) {
                    label = "Vamp from";
                    // The edge snaps in cue time, and the difference times the speed is the change
                    // in the file. With from_time 5 and speed 2, a snap to 6 moves a start of 8 to
                    // 10. The 0.05 keeps the start that far before the end.
                    next.from = clamp_hi_first((snap_time(g.from_time + D, {}) - g.from_time) * speed + v0.from, g.lo, v0.to - 0.05);
                } else if (g.kind == vamp_to) {
                    label = "Vamp to";
                    next.to = clamp_hi_first((snap_time(g.to_time + D, {}) - g.to_time) * speed + v0.to, v0.from + 0.05, g.hi);
                } else if (g.kind == vamp_slide) {
                    double da = 0, db = 0;
                    // The start gets the first try at snapping, and the end is tried when the
                    // start did not snap. With neither, the vamp follows the pointer. A nonzero da
                    // or db marks a snap.
                    const double a = snap_time(g.from_time + D, {}, &da);
                    double shift = D;
                    if (da != 0) shift = a - g.from_time;
                    else {
                        const double b = snap_time(g.to_time + D, {}, &db);
                        if (db != 0) shift = b - g.to_time;
                    }
                    // One shift, bounded for both ends, keeps the length: a vamp from 10 to 14
                    // between 6 and 20 can move by -4 to +6.
                    shift = clamp_hi_first(shift * speed, g.lo - v0.from, g.hi - v0.to);
                    next.from = v0.from + shift;
                    next.to = v0.to + shift;
                } else {
                    label = "Vamp crossfade";
                    // Take a vamp of 4 seconds with a crossfade of 0.5: 100 pixels to the left at
                    // 100 pixels a second and speed 1 give 1.5. Half the vamp, here 2, is the
                    // ceiling unless longest_crossfade is lower.
                    double xf = clamp_hi_first(v0.crossfade + (g.press_x - io.MousePos.x) / f.pps * speed, 0,
                                               std::min(std::max((v0.to - v0.from) / 2, 0.0), longest_crossfade));
                    if (xf < 0.01) xf = 0;
                    next.crossfade = xf;
                }
                // The entry is found by its last value and not by index, so the edit still reaches
                // it if the order changes. If no entry equals it, the list stays as it is. The
                // edits of one gesture share a merge key through the serial.
                const Vamp previous = g.vamp_now;
                edit_vamps(f, id, video, label,
                           [previous, next](std::vector<Vamp>& list) {
                               for (Vamp& v : list)
                                   if (v == previous) {
                                       v = next;
                                       return;
                                   }
                           },
                           "vamp:" + id + ":" + std::to_string(g.serial));
                // Without this the next frame would search for a value that has already been
                // replaced.
                g.vamp_now = next;
                if (g.kind == vamp_ring)
                    ui::tooltip("Crossfade " + (next.crossfade > 0 ? time_text(next.crossfade) : std::string("none (a cut)")));
                else
                    ui::tooltip("Vamp " + time_text(next.from) + " to " + time_text(next.to));
            }
        } else {
            if (g.moved)
                Log::get().info("Timeline", "Vamp " + std::to_string(g.index + 1) + " of " + id + " set (" +
                                                cue_label_by_id(*f.list, f.cue_id) + ").");
            vamp_drag = VampDrag{};
        }
    }

    // 5. The file's end and the V-draw.
    double F = bar_end;
    // The file's end in cue time includes the time the vamps add: a span of 20 with 8 seconds
    // added ends 28 after start at speed 1. With no known span the whole bar counts.
    if (span > 0) F = std::min(start + media_to_play_time(spans, in, in + span) / speed, bar_end);
    const float U = f.x(start), X = f.x(F);
    const bool drawing = vamp_drag.id == id && vamp_drag.kind == vamp_draw;
    // Ctrl is ruled out so that Ctrl+V does not arm it. Once a draw has begun V may be let go:
    // drawing keeps the button submitted until the mouse is released.
    const bool armed = (ImGui::IsKeyDown(GLFW_KEY_V) && !io.WantTextInput && !io.KeyCtrl) || drawing;
    if (armed && X > U + 4 * s) {
        if (F < bar_end - 1e-6) {
            dl->AddRectFilled(ImVec2(X, y + s), ImVec2(f.x(bar_end), y + h - s), rgba(vl_dark, 150), 5 * s);
            dl->AddLine(ImVec2(X, y - 2 * s), ImVec2(X, y + h + 2 * s), rgba(vl_orange), 2 * s);
            dl->AddText(f.regular, fs, ImVec2(X + 5 * s, y + 3 * s), rgba(vl_orange), "end of the file: vamps go before here");
        }
        ImGui::SetCursorScreenPos(ImVec2(U, y + s));
        // Submitted after the vamps' own handles, which therefore take a press that lands on them.
        ImGui::InvisibleButton("##vdraw", ImVec2(X - U, h - 2 * s));
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
            if (!ImGui::IsItemActive()) ui::tooltip("V held: drag across the bar to make a vamp");
        }
        if (ImGui::IsItemActivated()) {
            VampDrag g;
            g.id = id;
            g.video = video;
            g.index = -1;
            g.kind = vamp_draw;
            g.grab_time = snap_time(f.t(io.MousePos.x), {});
            g.press_x = io.MousePos.x;
            g.serial = ++drag_serial;
            vamp_drag = g;
        }
    }

    // 6. Drawing a new vamp.
    if (vamp_drag.id == id && vamp_drag.kind == vamp_draw) {
        VampDrag& g = vamp_drag;
        // max(F, start) keeps the bounds in order, as std::clamp requires. Both ends are clamped
        // again below, since snapping may carry them past the file's end, and taking their min and
        // max lets the drag run either way.
        g.draw_end = snap_time(std::clamp(f.t(io.MousePos.x), start, std::max(F, start)), {});
        const double a = std::clamp(std::min(g.grab_time, g.draw_end), start, std::max(F, start));
        const double b = std::clamp(std::max(g.grab_time, g.draw_end), start, std::max(F, start));
        dl->AddRectFilled(ImVec2(f.x(a), y), ImVec2(f.x(b), y + h), rgba(vl_orange, 26), 5 * s);
        ui::dashed_rect(dl, ImVec2(f.x(a), y), ImVec2(f.x(b), y + h), rgba(vl_orange), 5);
        // Goes back from cue time to file time, taking out the time that vamps add: after a vamp
        // that adds 8 seconds, play time 28 is file time 20 when in is 0.
        const double from = media_time_at(spans, in, std::max(0.0, (a - start) * speed));
        const double to = media_time_at(spans, in, std::max(0.0, (b - start) * speed));
        ui::tooltip("New vamp \u00B7 " + time_text(from) + " \u2013 " + time_text(to));
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            // A drag that is too short makes no vamp, nor does one whose ends map to file times in
            // reverse order.
            if (to - from >= 0.05) {
                // A new vamp plays twice, has no crossfade and goes to the end of the list.
                edit_vamps(f, id, video, "Add vamp", [from, to](std::vector<Vamp>& list) { list.push_back(Vamp{from, to, 2, 0}); }, {});
                Log::get().info("Timeline", "Vamp made: " + time_text(from) + " to " + time_text(to) + ", twice (" +
                                                cue_label_by_id(*f.list, f.cue_id) + ").");
            }
            vamp_drag = VampDrag{};
        }
    }
    ImGui::PopID();
}

// A times of 0 stores until devamped. The edit is made at once and not deferred, and an index that
// no longer fits the list changes nothing.
void TimelinePanel::set_vamp_times(Frame& f, std::int32_t times) {
    const std::string cue_id = f.cue_id;
    const std::string id = vamp_times_layer;
    const int index = vamp_times_index;
    auto change = [index, times](std::vector<Vamp>& list) {
        if (index >= 0 && index < static_cast<int>(list.size())) list[static_cast<size_t>(index)].times = times;
    };
    if (vamp_times_video)
        controller.edit_video(cue_id, id, "Vamp times", [&](Video& v) { change(v.vamps); });
    else
        controller.edit_sound(cue_id, id, "Vamp times", [&](Sound& a) { change(a.vamps); });
}

void TimelinePanel::draw_vamp_times_popup(Frame& f) {
    // ImGui expects EndPopup only after a BeginPopup that returned true, so this leaves before it.
    if (!ImGui::BeginPopup("##vamptimes", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) return;
    const float s = f.s;
    ui::text("Vamp " + std::to_string(vamp_times_index + 1));
    // The tick box is derived from the text, so the two cannot disagree. Changing it applies at
    // once: ticked stores 0, unticked stores 2 passes.
    bool until = vamp_times_text[0] == '\0';
    if (ImGui::Checkbox("Until devamped", &until)) {
        if (until) {
            vamp_times_text[0] = '\0';
            set_vamp_times(f, 0);
        } else {
            std::snprintf(vamp_times_text, sizeof vamp_times_text, "2");
            set_vamp_times(f, 2);
        }
    }
    if (!until) {
        // Focus is asked for once, because asking in each frame would keep it from leaving the
        // field.
        if (focus_text) {
            ImGui::SetKeyboardFocusHere();
            focus_text = false;
        }
        ImGui::SetNextItemWidth(70 * s);
        const bool enter = ImGui::InputText("##vt", vamp_times_text, sizeof vamp_times_text,
                                            ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_EnterReturnsTrue |
                                                ImGuiInputTextFlags_AutoSelectAll);
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ui::text("times");
        ImGui::SameLine();
        const bool set = ui::button("Set");
        if (enter || set) {
            // Text that vamp_times_entry does not accept leaves the popup open and the vamp
            // unchanged.
            if (const std::optional<std::int32_t> n = vamp_times_entry(vamp_times_text)) {
                set_vamp_times(f, *n);
                ImGui::CloseCurrentPopup();
            }
        }
    } else {
        // With no field on show, a pending focus request is dropped.
        focus_text = false;
    }
    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) ImGui::CloseCurrentPopup();
    ui::text_coloured(rgba(0x8C95A6), "Passes of the vamp, or tick Until devamped.");
    ImGui::EndPopup();
}

}  // namespace vh
