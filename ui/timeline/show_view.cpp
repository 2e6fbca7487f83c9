// The whole-show timeline's frame: the layout built afresh, the header rows of its two forms,
// following the running show, the wheel, and the one edit a frame that runs after drawing.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cue_texts.h"
#include "app/log.h"
#include "controller/show_controller.h"
#include "engine/cue_spec.h"
#include "show/cue_times.h"
#include "show/lengths.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/timeline/ruler.h"
#include "ui/timeline/show_timeline_view.h"
#include "ui/timeline/show_view_frame.h"

namespace vh {

using namespace showtl;

// The clip rectangle is intersected with the one already in force. The room for the text runs from
// its own start to the right clip edge, so a text starting left of clip_min keeps its full measure
// and merely loses its hidden part.
void showtl::clipped_text(ImDrawList* dl, ImFont* font, float size, ImVec2 at, ImU32 colour, const std::string& text,
                          ImVec2 clip_min, ImVec2 clip_max) {
    dl->PushClipRect(clip_min, clip_max, true);
    // Cut at the clip's right edge with "…" (whole in the tooltip): a bare cut reads as another text.
    ui::draw_fitted_text(dl, font, size, at, colour, text, clip_max.x - at.x);
    dl->PopClipRect();
}

std::string ShowTimelineView::number_or_dash(const Cue& cue) { return cue.number.empty() ? "\u2014" : cue.number; }

// An index outside the layout gives an empty text, while a section whose first cue is not in the
// list gives just its prefix. A GO section starting at cue 5 named Rain reads "GO 5 · Rain".
std::string ShowTimelineView::section_title(const CueList& list, const ShowTimelineLayout& layout, int section) {
    if (section < 0 || section >= static_cast<int>(layout.sections.size())) return {};
    const CueSection& sec = layout.sections[static_cast<size_t>(section)];
    std::string title = sec.kind == section_after_open     ? "after stop \u00B7 "
                        : sec.kind == section_after_devamp ? "after devamp \u00B7 "
                                                           : "GO ";
    if (sec.first < 0 || sec.first >= static_cast<int>(list.cues.size())) return title;
    const Cue& cue = list.cues[static_cast<size_t>(sec.first)];
    title += number_or_dash(cue);
    if (!cue.name.empty()) title += " \u00B7 " + cue.name;
    return title;
}

// The offset is added only when it is above zero, so a layer ending exactly where the cue starts
// reads without a "+".
std::string ShowTimelineView::end_text(const CueList& list, const LayerEnd& end) {
    if (end.kind == end_until_stopped) return "until stopped";
    if (end.kind != end_at_cue) return "ends with its cue";
    std::string text = "ends at " + cue_label_by_id(list, end.cue);
    if (end.at > 0) text += " +" + time_text(end.at);
    return text;
}

// Pausing wins over the cue's own colour. A cue colour without a case here gets green.
std::uint32_t ShowTimelineView::playhead_colour(std::uint8_t cue_colour, bool paused) {
    if (paused) return orange_c;
    switch (cue_colour) {
        case colour_red: return red_c;
        case colour_orange: return orange2_c;
        case colour_yellow: return yellow_c;
        case colour_blue: return blue_c;
        case colour_purple: return purple_c;
        default: return green_c;
    }
}

// Keeps the first edit of the frame; draw() runs it once the child window is closed, because until
// then the drawing still reads the list and the layout. The caller has returned by that time, so
// an edit must capture its values (section, time, id) by copy and not refer to locals.
void ShowTimelineView::defer(Frame& f, const std::string& what, Edit edit) {
    (void)f;
    if (pending_) {
        Log::get().warn("Timeline", "Two edits in one frame: " + what + " was not made (" + pending_what_ +
                                        " was). Try it again.");
        return;
    }
    pending_ = std::move(edit);
    pending_what_ = what;
}

// Without Shift the time comes back unchanged. The reach is 8 scaled pixels turned into seconds:
// at 24 pixels per second and scale 1 that is a third of a second. The editing playhead is tried
// first, so it wins over a nearer layout point. The layout's points are collected on the first
// need and kept for the rest of the frame.
double ShowTimelineView::snap(Frame& f, double t) {
    if (!ImGui::GetIO().KeyShift) return t;
    const double tolerance = 8 * f.s / f.zoom;
    if (std::fabs(edit_playhead - t) <= tolerance) return edit_playhead;
    if (!f.points) f.points = f.layout.snap_points();
    return ShowTimelineLayout::snap(*f.points, t, tolerance);
}

// Runs one frame in a fixed order: find the live cue and the clocks, draw the header, open the
// child window, settle the scroll, draw, then run the pending edit. The header may change zoom,
// follow and held, but the geometry below goes by f.zoom, which is copied before the header and
// stays the same for the whole frame.
bool ShowTimelineView::draw(bool show_view) {
    last = LastFrame{};
    pending_ = nullptr;
    pending_what_.clear();
    const CueList& list = controller.history.show().main_list();
    // 1.
    if (list.cues.empty()) {
        ui::text_coloured(ui::rgba(muted_c), "No cues yet. Drop media files here to make cues.");
        return false;
    }
    const float s = ui::ui_scale();
    // std::clamp would let a NaN through, so a zoom that is not finite goes back to 24 first. The
    // lower limit also keeps the divisions by the zoom away from zero.
    zoom = std::clamp(std::isfinite(zoom) ? zoom : 24.0f, 4.0f, 2000.0f);
    // 2.
    const CueListFacts& facts = controller.list_facts.facts();
    Frame f(list, place(list, facts, controller.list_facts.layout(), zoom, s, !(show_view && lanes_hidden)));
    f.facts = &facts;
    f.show_view = show_view;
    f.s = s;
    f.F = 13 * s;
    f.L = 110 * s;
    f.H = (show_view ? 50 : 34) * s;
    f.R = 18 * s;
    f.zoom = zoom;
    const ui::Fonts& fonts = ui::fonts();
    f.regular = fonts.regular != nullptr ? fonts.regular : ImGui::GetFont();
    f.semibold = fonts.semibold != nullptr ? fonts.semibold : f.regular;
    f.condensed = fonts.condensed != nullptr ? fonts.condensed : f.regular;
    const ShowTimelineLayout& layout = f.layout;

    // 3. The playhead's section and the live cue.
    f.play_section = section_at(layout, edit_playhead, &f.play_in_wait);
    const auto& running = controller.status.playback.running;
    {
        bool any_live = false;
        // A cue that is stopping counts as live only when no other listed cue is still running, so
        // a long fade out does not hold the view after the next GO. Running cues that are not in
        // this list are passed over.
        for (const RunningCue& r : running)
            if (!r.stopping && f.facts->index_of(r.cue_id) >= 0) any_live = true;
        int serial = 0;
        for (size_t k = 0; k < running.size(); ++k) {
            const RunningCue& r = running[k];
            const int i = f.facts->index_of(r.cue_id);
            if (i < 0 || (any_live && r.stopping)) continue;
            bool limited = false;
            const double t = layout.show_time(i, r.state != run_running, r.elapsed, &limited);
            // The highest run serial wins, and within one serial the latest show time. Serial 4 at
            // 5 s beats serial 3 at 12 s, and of two cues with serial 4 at 5 s and 8 s the second
            // is taken. The test on f.live accepts the first candidate whatever its serial.
            if (f.live < 0 || r.run_serial > serial || (r.run_serial == serial && t > f.live_time)) {
                f.live = static_cast<int>(k);
                serial = r.run_serial;
                f.live_time = t;
                f.live_limited = limited;
            }
        }
    }
    // 4. Clocks.
    if (f.live >= 0) {
        const RunningCue& r = running[static_cast<size_t>(f.live)];
        show_clock = f.live_time;
        // The cue clock shows 0 in any state but run_running, while the show clock still follows
        // the cue's place in the show.
        cue_clock = r.state == run_running ? r.elapsed : 0.0;
    } else {
        // With nothing live both clocks read from the editing playhead. Inside a wait there is no
        // cue to measure from, so the cue clock is 0; it is also held at 0 when the playhead lies
        // before the cue's content start.
        show_clock = edit_playhead;
        const int k = f.play_in_wait ? -1 : cue_at(layout, f.play_section, edit_playhead);
        cue_clock = k < 0 ? 0.0 : std::max(edit_playhead - layout.times[static_cast<size_t>(k)].content_start, 0.0);
    }

    if (show_view)
        header_show(f);
    else
        header_edit(f);

    // Timeline child window. 1. Metrics and, with lanes hidden, the rows of cue blocks.
    f.lanes = !(show_view && lanes_hidden);
    if (f.lanes) {
        f.lanes_h = 0;
        // Each lane takes 24 scaled pixels a row and 16 more. Lanes of 1 and 3 rows come to 40 +
        // 88 = 128 pixels at scale 1.
        for (const ShowTimelineLayout::Lane& lane : layout.lanes) f.lanes_h += lane.rows * 24 * s + 16 * s;
    } else {
        // Counting at least one row keeps the area 56 pixels high at scale 1 even when the placing
        // has no block rows.
        f.lanes_h = static_cast<float>(std::max(f.placing->block_rows, 1)) * 40 * s + 16 * s;
    }
    // The axis gives positions for a zoom of 1, so every use of it here is multiplied by f.zoom to
    // get pixels.
    const float extent_x = static_cast<float>(f.axis.time_to_x(layout.end, false));
    f.content_w = f.zoom * extent_x + f.L + 40 * s;
    const float child_h = 10 * s + f.R + f.H + f.lanes_h + ImGui::GetStyle().ScrollbarSize;

    // 2.
    ImGui::BeginChild("##showtl", ImVec2(0, child_h), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // ImGui applies SetScrollX when the window next begins, so this is the scroll the present
    // frame is laid out with, even if a new one is requested further down.
    const float scroll_x = ImGui::GetScrollX();
    // 3. Hand scrolling.
    if (!scrolled_by_view && last_scroll_x >= 0 && f.live >= 0 && std::fabs(scroll_x - last_scroll_x) > 1.5f) held = true;
    // The view's own scroll shows up a frame after it was set. The flag covers that one frame, so
    // the jump is not taken for a scroll by hand, and is cleared here so that the next change
    // counts again.
    scrolled_by_view = false;
    f.wx = ImGui::GetWindowPos().x;
    f.win_w = ImGui::GetWindowWidth();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    f.child_x = cursor.x;
    f.origin = cursor.x + f.L;
    f.y0 = cursor.y;
    f.y_lanes = f.y0 + f.H + f.R;
    f.y_bottom = f.y_lanes + f.lanes_h;
    f.vis_min = f.wx;
    f.vis_max = f.wx + f.win_w;
    f.dl = ImGui::GetWindowDrawList();
    // 4. A selection made elsewhere.
    if (controller.selection.size() == 1 && *controller.selection.begin() != seen_selection) {
        // Remembered before the lookup, so a selection is acted on once even if its cue is not in
        // this list. Otherwise the view would be pulled back on each frame while the cue stays
        // selected.
        seen_selection = *controller.selection.begin();
        const int i = f.facts->index_of(seen_selection);
        if (i >= 0) {
            const CueTime& ct = layout.times[static_cast<size_t>(i)];
            const CueSection& sec = layout.sections[static_cast<size_t>(ct.section)];
            // Held at 0: a request below 0 would count as none, and the first section must scroll back too.
            scroll_request = std::max(f.zoom * static_cast<float>(f.axis.section_time_to_x(ct.section, sec.start)) - 20 * s, 0.0f);
            edit_playhead = ct.content_start;
            // The section found at the start belonged to the old playhead position, and the
            // drawing below needs the one for the new position.
            f.play_section = section_at(layout, edit_playhead, &f.play_in_wait);
            if (f.live >= 0) held = true;
        }
    }
    // 5-6. Following the live cue.
    follow_and_scroll(f);
    // 7.
    if (scroll_request >= 0) {
        // A request below 0 stands for none, so it is set back to -1 once used. This comes after
        // the selection and the following, and a request from the latter replaces one from the
        // former.
        ImGui::SetScrollX(std::max(scroll_request, 0.0f));
        scroll_request = -1;
        scrolled_by_view = true;
    }
    // 8.
    ImGui::Dummy(ImVec2(f.content_w, child_h - ImGui::GetStyle().ScrollbarSize));
    // 9. The wheel.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        const ImGuiIO& io = ImGui::GetIO();
        WheelInput input;
        input.wheel = io.MouseWheel;
        input.wheel_h = io.MouseWheelH;
        input.ctrl = io.KeyCtrl;
        input.shift = io.KeyShift;
        input.pointer_x = io.MousePos.x;
        input.scale = s;
        float copy = f.zoom;
        float wanted = -1;
        // The origin is passed twice because this view starts at time 0, with nothing shown before
        // it. The zoom goes through a copy, since f.zoom must not change halfway through a frame.
        if (wheel_zoom(copy, 4.0f, 2000.0f, f.origin, f.origin, scroll_x, input, [&](float x) { wanted = x; })) {
            zoom = copy;
            // Step 7 is already past, so the request waits for the next draw, which also starts
            // with the new zoom.
            if (wanted >= 0) scroll_request = wanted;
            if (f.live >= 0) held = true;
        }
    }
    // 10. Draw and react, in drawing order.
    last.drawn = true;
    last.origin = f.origin;
    last.label_right = f.wx + f.L;
    last.y0 = f.y0;
    last.y_lanes = f.y_lanes;
    last.y_bottom = f.y_bottom;
    last.scroll_x = scroll_x;
    last.visible_width = f.win_w - f.L;
    // Later calls paint over earlier ones, so changing this order changes what covers what: the
    // playheads come after the bars, and the label column after both.
    draw_groups(f);
    draw_sections(f);
    if (show_view) draw_show_ruler(f);
    draw_rulers(f);
    if (f.lanes)
        draw_lanes(f);
    else
        draw_cue_blocks(f);
    drag_overlays(f);
    if (!show_view) {
        draw_edit_playhead(f);
        drops(f);
    }
    draw_playheads(f);
    draw_label_column(f);
    popups(f);
    // Cleared only after the drawing, so that on the frame where the button is released the
    // drawing methods can still see which drag was under way.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) drag = 0;
    // 11.
    last_scroll_x = ImGui::GetScrollX();
    ImGui::EndChild();
    if (pending_) {
        // The edit is moved out and the member emptied before the call. The edit may change the
        // cue list that f refers to, so nothing but f.result is read from f afterwards.
        Edit edit = std::move(pending_);
        pending_ = nullptr;
        edit();
    }
    return f.result;
}

// Lays out one line: status, next cue, clocks, boxes and zoom. The texts are composed first and
// measured against the room left by the fixed items, and drawn only then.
void ShowTimelineView::header_show(Frame& f) {
    const float s = f.s;
    const CueList& list = f.list;
    const auto& playback = controller.status.playback;
    // 1. Status.
    std::uint32_t status_colour = muted_c;
    if (f.live < 0) {
        last.status = "Stopped";
    } else {
        const RunningCue& r = playback.running[static_cast<size_t>(f.live)];
        // The index needs no check, because draw() picks a live cue only among those found in the
        // list.
        const Cue& cue = list.cues[static_cast<size_t>(f.facts->index_of(r.cue_id))];
        std::string g = "GO " + number_or_dash(cue);
        if (!cue.name.empty()) g += " " + cue.name;
        status_colour = orange_c;
        // A cue held at its section's end is done, unless the engine still runs it because it
        // does not end by itself (until stopped, a vamp, a held layer): then it is running, as
        // the cue list says.
        if (f.live_limited && (r.stopping || !(r.until_stopped || cue.until_stopped || cue_is_open(cue)))) {
            last.status = "Done \u00B7 " + g + " \u00B7 waiting for the next GO";
        } else {
            last.status = std::string(r.paused ? "Paused" : "Running") + " \u00B7 " + g + " \u00B7 " + time_text(cue_clock);
            const double length = cue_length(cue);
            // The length is left out when it is not above zero or when the cue runs until stopped,
            // so such a cue shows its elapsed time alone.
            if (length > 0 && !cue.until_stopped) last.status += " of " + time_text(length);
            status_colour = r.paused ? orange_c : green_c;
        }
    }
    // 2. The cue standing by.
    const int next = playback.standing_by.empty() ? -1 : f.facts->index_of(playback.standing_by);
    std::string next_text = "Next: the end of the list";
    std::string next_whole = next_text;  // the part of it that reads whole before the status is cut
    std::uint32_t next_colour = muted_c;
    if (next >= 0) {
        const Cue& cue = list.cues[static_cast<size_t>(next)];
        next_whole = "Next: GO " + number_or_dash(cue);
        next_text = next_whole + (cue.name.empty() ? "" : " ") + cue.name;
        next_colour = dim_c;
    }
    // The line keeps its clocks, boxes and zoom whole: the two texts share what room is left, cut
    // with "…" where they do not fit (the status first keeps its own).
    const ImGuiStyle& style = ImGui::GetStyle();
    const auto width = [](const std::string& t) { return ImGui::CalcTextSize(t.c_str()).x; };
    const auto box = [&](const char* label) {
        return ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(label).x;
    };
    // These terms repeat the gaps and items drawn below, in their order. A changed gap, label or
    // slider width there has to be changed here too, or the texts are cut too early or push the
    // slider off the line.
    const float fixed = 18 * s + width("SHOW") + style.ItemSpacing.x + width(time_text(show_clock)) + 10 * s +
                        width("CUE") + style.ItemSpacing.x + width(time_text(cue_clock)) + 18 * s +
                        box("Follow the show") + 14 * s + box("Lanes") + 14 * s + 120 * s;
    const float texts = std::max(ImGui::GetContentRegionAvail().x - fixed - 18 * s, 0.0f);
    const float status_w = width(last.status), next_w = width(next_text);
    float status_room = status_w, next_room = next_w;
    if (status_w + next_w > texts) {
        // A cut number reads as another cue: the next cue's number stays whole while it can.
        const float next_keep = next_w > width(next_whole) ? width(next_whole + "\u2026") : next_w;
        // With 400 pixels for texts 300 and 200 wide and 80 needed for the next number, the status
        // gets min(300, 240, 320) = 240 and the next cue 160. With only 100 pixels the last term
        // rules: the status gets 20 and the number keeps its 80.
        status_room = std::min({status_w, std::max(texts * 0.6f, texts - next_w), std::max(texts - next_keep, 0.0f)});
        next_room = texts - status_room;
    }
    ImGui::AlignTextToFramePadding();
    ui::text_fitted(last.status, std::max(status_room, 1.0f), ui::rgba(status_colour));
    ImGui::SameLine(0, 18 * s);
    ui::text_fitted(next_text, std::max(next_room, 1.0f), ui::rgba(next_colour));
    // 3. Clocks.
    ImGui::SameLine(0, 18 * s);
    ui::text_coloured(ui::rgba(muted_c), "SHOW");
    ImGui::SameLine();
    ui::text_coloured(ui::rgba(text_c), time_text(show_clock));
    ImGui::SameLine(0, 10 * s);
    ui::text_coloured(ui::rgba(muted_c), "CUE");
    ImGui::SameLine();
    ui::text_coloured(ui::rgba(text_c), time_text(cue_clock));
    // 4.
    ImGui::SameLine(0, 18 * s);
    // Ticking or unticking drops a hold, so following starts afresh when it is switched on.
    if (ImGui::Checkbox("Follow the show", &follow)) held = false;
    if (ImGui::IsItemHovered()) ui::tooltip("Each GO scrolls to the cue it starts, and the view keeps the playhead in sight.");
    // 5.
    ImGui::SameLine(0, 14 * s);
    bool lanes = !lanes_hidden;
    if (ImGui::Checkbox("Lanes", &lanes)) lanes_hidden = !lanes;
    if (ImGui::IsItemHovered())
        ui::tooltip("The layer lanes under the cues. Off: only the cues, the waits and the playhead.");
    // 6. On the line's end, wide enough for its text; on the next line in a panel too narrow
    // for the line even with its texts cut.
    ui::same_line_if_fits(120 * s, 14 * s);
    ImGui::SetNextItemWidth(120 * s);
    ImGui::SliderFloat("##zoom", &zoom, 4.0f, 2000.0f, "%.0f px/s", ImGuiSliderFlags_Logarithmic);
    // A value typed into the slider with Ctrl+click can lie outside its limits, so it is clamped
    // again.
    zoom = std::clamp(zoom, 4.0f, 2000.0f);
}

// Draws the title and the editing tools. Buttons that change the show hand their edit to defer(),
// while the two check boxes and the zoom slider act at once.
void ShowTimelineView::header_edit(Frame& f) {
    const float s = f.s;
    const CueList& list = f.list;
    const ShowTimelineLayout& layout = f.layout;
    // 1. Title.
    std::string title = "Edit ";
    if (f.play_section >= 0) {
        if (f.play_in_wait) {
            title += "wait before " + section_title(list, layout, f.play_section);
        } else {
            const double start = layout.sections[static_cast<size_t>(f.play_section)].start;
            // With the playhead at 12 s in a section starting at 10 s, the title ends in "+0:02".
            title += section_title(list, layout, f.play_section) + " +" + time_text(std::max(edit_playhead - start, 0.0));
        }
    }
    last.title = title;
    ImGui::AlignTextToFramePadding();
    ui::text_coloured(ui::rgba(orange_c), title);
    // 2. + Cue.
    const int section = std::max(f.play_section, 0);
    const double at = edit_playhead;
    ImGui::SameLine(0, 12 * s);
    // In a wait, or without a section, there is no running cue to continue from, so the button
    // adds a GO cue; inside a section it adds an auto-continue cue at the playhead's time.
    if (f.play_in_wait || f.play_section < 0) {
        if (ui::button("+ Cue##showaddcue"))
            defer(f, "+ Cue", [this, section] { controller.timeline_add_go_cue(section); });
        if (ImGui::IsItemHovered()) ui::tooltip("A new GO cue at the editing playhead.");
    } else {
        if (ui::button("+ Cue##showaddcue"))
            defer(f, "+ Cue", [this, section, at] { controller.timeline_add_cue_here(section, at); });
        if (ImGui::IsItemHovered())
            ui::tooltip("A new auto-continue cue starting at the editing playhead; the section plays as before.");
    }
    // 3. Split.
    ImGui::SameLine();
    if (ui::button("Split##showsplit")) defer(f, "Split", [this, section, at] { controller.timeline_split(section, at); });
    if (ImGui::IsItemHovered()) ui::tooltip("Split the section's last cue at the editing playhead into a new GO cue.");
    // 4. The keyframe button.
    ImGui::SameLine(0, 14 * s);
    {
        const Cue* cue = nullptr;
        if (controller.selection.size() == 1) {
            const int i = f.facts->index_of(*controller.selection.begin());
            if (i >= 0) cue = &list.cues[static_cast<size_t>(i)];
        }
        int a = 0, b = 0;
        if (cue != nullptr) {
            // Layers in key_layers count only while playhead_cue is this very cue. Selected layers
            // are counted separately in b, which also decides the label and the tooltip. The
            // button works when either count is above zero.
            const bool mine = controller.playhead_cue == cue->id;
            for (const Video& v : cue->videos) a += mine && controller.key_layers.count(v.id) ? 1 : 0;
            for (const Sound& snd : cue->sounds) a += mine && controller.key_layers.count(snd.id) ? 1 : 0;
            b = controller.count_selected_layers(cue->id);
        }
        const std::string label =
            (b > 0 && cue != nullptr ? "Set keyframe (in cue " + number_or_dash(*cue) + ")" : std::string("Set keyframe")) +
            "##showsetkey";
        last.keyframe_enabled = a + b > 0;
        ImGui::BeginDisabled(a + b == 0);
        if (ui::button(label.c_str(), ui::button_primary) && cue != nullptr) {
            // The id is copied because cue points into the list, and the edit runs later.
            const std::string id = cue->id;
            defer(f, "Set keyframe", [this, id] { controller.set_keyframes(id, false); });
        }
        ImGui::EndDisabled();
        // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip
        // is most useful while the button is disabled.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ui::tooltip(b > 0 ? "Key the selected layer here. It belongs to an earlier cue, so the key goes in this cue (a cue key)."
                              : "Click a bar to select it, set its values in the Inspector, then key them at the editing playhead.");
    }
    // 5. Learn waits, at once.
    ImGui::SameLine(0, 14 * s);
    bool learn = controller.learning;
    if (ImGui::Checkbox("Learn waits", &learn)) controller.set_learn_waits(learn);
    if (ImGui::IsItemHovered())
        ui::tooltip("Records the real waits between GOs in the next run, to use as planned waits (for the editing playhead, "
                    "preview and costing).");
    // 6. Learned waits.
    if (!controller.learned_waits.empty()) {
        const size_t n = controller.learned_waits.size();
        ImGui::SameLine();
        const std::string label = "Use " + std::to_string(n) + " learned wait" + (n == 1 ? "" : "s") + "##showuselearned";
        if (ui::button(label.c_str(), ui::button_primary))
            defer(f, "Use learned waits", [this] { controller.use_learned_waits(); });
        if (ImGui::IsItemHovered()) {
            std::string tip;
            // The sign is written apart and time_text gets the absolute value, so a wait of -2 s
            // reads "-0:02".
            for (const ShowController::LearnedWait& w : controller.learned_waits)
                tip += cue_label_by_id(list, w.cue_id) + ": " + (w.wait < 0 ? "-" : "") + time_text(std::fabs(w.wait)) + "\n";
            ui::tooltip(tip + "One undo step.");
        }
    }
    // 7. Follow live.
    ImGui::SameLine(0, 14 * s);
    if (ImGui::Checkbox("Follow live", &follow)) held = false;
    if (ImGui::IsItemHovered())
        ui::tooltip("Each GO scrolls to the cue it starts, and the view keeps its playhead in sight.\nScrolling or selecting a "
                    "cue by hand while it plays holds this until the next GO.");
    if (follow && held && f.live >= 0) {
        ImGui::SameLine();
        ui::text_coloured(ui::rgba(orange_c), "held until the next GO");
    }
    // 8. Zoom, wide enough for its text: on the next line where the panel has no room for it.
    ui::same_line_if_fits(140 * s, 14 * s);
    ImGui::SetNextItemWidth(140 * s);
    // The frame keeps the zoom it began with; a new one shows from the next frame.
    ImGui::SliderFloat("##zoom", &zoom, 4.0f, 2000.0f, "%.0f px/s", ImGuiSliderFlags_Logarithmic);
    zoom = std::clamp(zoom, 4.0f, 2000.0f);
    if (ImGui::IsItemHovered()) ui::tooltip("Zoom. Ctrl+wheel over the timeline zooms at the cursor; Shift+wheel pans.");
    // 9. Hint, cut to the room the line leaves it.
    ImGui::SameLine(0, 14 * s);
    ui::text_fitted("Drag a bar's end past a wait to track it; hold Shift to snap.",
                    std::max(ImGui::GetContentRegionAvail().x, 1.0f), ui::rgba(muted_c));
}

// Decides whether the view must move and leaves the wish in scroll_request, which draw() applies
// right after this call.
void ShowTimelineView::follow_and_scroll(Frame& f) {
    if (f.live < 0) {
        // 6. Nothing runs.
        last_go.clear();
        held = false;
        return;
    }
    // last_go is not updated while following is off, so switching it on after another GO scrolls
    // to the live cue at once.
    if (!follow) return;
    const RunningCue& r = controller.status.playback.running[static_cast<size_t>(f.live)];
    if (f.live_time < 0) return;
    // Pixels from time 0, the same measure as the scroll position, so the two can be compared
    // directly. The label column covers part of the window and is taken off the visible width.
    const float p = f.zoom * static_cast<float>(f.axis.time_to_x(f.live_time, false));
    const float visible = f.win_w - f.L;
    const float sx = ImGui::GetScrollX();
    const std::string serial = std::to_string(r.run_serial);
    if (serial != last_go) {
        // A new GO ends any hold, including one set by a selection earlier in the same frame.
        held = false;
        last_go = serial;
        last_go_serial = r.run_serial;
        // Puts the playhead 40 scaled pixels right of the label column: at 1000 pixels and scale 1
        // the scroll becomes 960.
        scroll_request = std::max(p - 40 * f.s, 0.0f);
    } else if (!held && (p > sx + visible - 30 * f.s || p < sx)) {
        // Reached without a new GO, when the playhead has left the view or come within 30 scaled
        // pixels of its right edge. With 800 visible pixels and no scroll, the view jumps once the
        // playhead passes 770, so it moves in pages, not on each frame.
        scroll_request = std::max(p - 40 * f.s, 0.0f);
    }
}

}  // namespace vh
