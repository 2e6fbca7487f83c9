// The per-cue editor: one cue against time, its rows and lanes, the ruler and the playheads.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/cue_texts.h"
#include "app/log.h"
#include "app/paths.h"
#include "media/library/media_payload.h"
#include "controller/show_controller.h"
#include "engine/cue_spec.h"
#include "machine/cue_costing.h"
#include "media/peaks.h"
#include "show/cue_times.h"
#include "show/lengths.h"
#include "show/references.h"
#include "show/layer_ends.h"
#include "show/key_edits.h"
#include "ui/cues/cue_list_cells.h"
#include "ui/cues/fields.h"
#include "ui/cues/inspector_layer_end.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/timeline/lane_texts.h"
#include "ui/timeline/ruler.h"
#include "ui/timeline/cue_frame.h"
#include "ui/timeline/timeline_panel.h"
#include "ui/timeline/waveform.h"

namespace vh {

namespace {

using ui::rgba;
// Colours by role: purple for videos, green for sounds, amber for Taviks, blue for the cue's own
// bar and its fades. Orange marks the editing playhead, devamps and missing files. The alpha is
// passed to rgba separately, so one colour serves for both a faint fill and a strong outline.
constexpr uint32_t tl_text = 0xF4F6FB, tl_muted = 0x8C95A6, tl_dim = 0xB4BCCB, tl_orange = 0xFFB03A,
                   tl_green = 0x3DD68C, tl_purple = 0xB07CF2, tl_amber = 0xF7B44F, tl_blue = 0x4F8DF7,
                   tl_dark = 0x0A0E18, tl_white = 0xFFFFFF;
// The end of a cue that runs on. It is far beyond any view, so min(view_end, E) gives the view's
// end, yet it is finite, so sums such as E + 1e9 still work as plain numbers.
constexpr double no_end = 1e18;


// One holding layer of any of the three kinds is enough to keep the cue going past its own length.
// draw_cue_view uses this to set runs_on, and draw_cue_row uses it to word the length text, so the
// two agree.
bool cue_held_by_layer(const Cue& c) { return held_by_video(c) || held_by_loop(c) || held_by_tavik_item(c); }

// Gives null when no item has the id, and the first one if several do. The pointer goes into the
// caller's vector, so it holds until that vector changes.
template <typename T>
const T* by_id(const std::vector<T>& items, const std::string& id) {
    for (const T& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

// The cue the editor shows: the one selected, else the last running one; its index or -1.
int shown_cue(const ShowController& controller) {
    std::string id;
    // Two or more selected cues count as no choice, so a running cue is shown instead. If none
    // runs either, the id stays empty and the caller gets -1, which it words as "Several cues
    // selected."
    if (controller.selection.size() == 1)
        id = *controller.selection.begin();
    else if (!controller.status.playback.running.empty())
        id = controller.status.playback.running.back().cue_id;
    return id.empty() ? -1 : controller.list_facts.facts().index_of(id);
}

// The text may start anywhere inside the clip box, for instance after a fade-in, and is cut at the
// box's edges. The box is also cut by the clip already in force, so text cannot spill out of the
// panel. Font and size are passed in, so a pushed font has no effect here.
void draw_text_clipped(ImDrawList* dl, ImFont* font, float size, ImVec2 at, ImU32 colour, const std::string& text,
                       ImVec2 clip_min, ImVec2 clip_max) {
    dl->PushClipRect(clip_min, clip_max, true);
    dl->AddText(font, size, at, colour, text.data(), text.data() + text.size());
    dl->PopClipRect();
}

}  // namespace


// Draws one frame of the editor. The Frame is filled first and handed to each drawing method; the
// lanes move f.y down as they go, and where it stops becomes the content bottom that the grid, the
// playheads and the drop zone need. Edits can happen in the header, in run_deferred and in the
// popups, so refresh follows each of these before the cue is read again. What was drawn is noted
// in last along the way.
void TimelinePanel::draw_cue_view() {
    Frame f;
    f.s = ui::ui_scale();
    const float s = f.s;
    f.list = &controller.history.show().main_list();
    const CueList& list = *f.list;

    // 1. The cue shown.
    f.index = shown_cue(controller);
    if (f.index < 0) {
        // Emptied so that no lanes or positions of the cue shown before remain in it. This way out
        // comes before BeginChild, so there is nothing to close.
        last = LastFrame{};
        ui::text_coloured(rgba(tl_muted), controller.selection.size() > 1 ? "Several cues selected." : "No cue selected.");
        ImGui::Spacing();
        ui::text_wrapped_colored(rgba(tl_muted), "Select a cue to see its timing, its videos and its sounds here.");
        return;
    }
    f.cue = &list.cues[static_cast<size_t>(f.index)];
    f.cue_id = f.cue->id;
    // A request to bring one layer into view. Taviks and videos are looked through because they
    // are the layers with lanes to open; any other id matches nothing and is simply dropped below.
    if (!show_item_id.empty()) {
        const Cue& cue = *f.cue;
        std::vector<std::string> ids;
        for (const TavikItem& item : cue.taviks)
            if (item.id == show_item_id) {
                if (item.keys.empty()) every_lane_layers.insert(item.id);
                ids.push_back(item.id);
            }
        for (const Video& video : cue.videos)
            if (video.id == show_item_id) ids.push_back(video.id);
        if (!ids.empty()) {
            set_layer_lanes_open(cue.id, ids, true, "Show on the Timeline");
            // The lane's position is not known until the lanes have been laid out, so the
            // scrolling waits until the end of this frame, where last.lane_tops is filled.
            reveal_layer_ = show_item_id;
        }
        // Cleared whether or not the layer was found, so a request acts once and does not reopen
        // lanes the user folds afterwards.
        show_item_id.clear();
    }
    f.run = find_running_cue(controller.status.playback, f.cue_id);
    f.P = controller.playhead_in(f.cue_id);
    f.L = std::max(0.0, cue_length(*f.cue));
    // Any of the three reasons lets the cue outlast its length. L stays the plain length for the
    // bar and the text, while E is the end that cuts the layers: a 12 s cue has L = 12 and E = 12,
    // but with until_stopped L is still 12 and E is no_end.
    f.runs_on = f.cue->until_stopped || cue_held_by_layer(*f.cue) || cue_waits_for_devamp(*f.cue);
    f.E = f.runs_on ? no_end : f.L;
    const ui::Fonts& fonts = ui::fonts();
    // Each font falls back to the one before it, and regular falls back to ImGui's current font.
    // The lanes call CalcTextSizeA through f.condensed, so it must not be null.
    f.regular = fonts.regular != nullptr ? fonts.regular : ImGui::GetFont();
    f.semibold = fonts.semibold != nullptr ? fonts.semibold : f.regular;
    f.condensed = fonts.condensed != nullptr ? fonts.condensed : f.regular;
    f.font13 = 13 * s;

    draw_header(f);
    // The header's buttons may have edited the show.
    if (!refresh(f)) return;
    const Cue& cue = *f.cue;

    // 3. The region, zoom and scroll.
    double span0 = std::max(std::max(cue_length(cue), 0.0), content_length(cue)) + cue.prewait;
    // The span covers the longer of the cue and its content plus the pre-wait, is at least 10 s,
    // and gets 4% of room at the right. A 20 s cue with 25 s of content and a 2 s pre-wait gives
    // 27 * 1.04 = 28.08 s; an empty cue gives 10.4 s.
    span0 = std::max(span0, 10.0) * 1.04;
    // The span is frozen while a bar or a vamp is dragged. Otherwise, dragging a bar past the end
    // would lengthen the content, change the scale and move the bar away under the pointer. The
    // last test covers a drag that starts before any span has been stored.
    if ((bar_drag.zone == zone_none && vamp_drag.kind == vamp_none) || !(drag_span > 0)) drag_span = span0;
    f.T = drag_span;
    // Time 0 is where the cue proper starts, so the pre-wait lies at negative times: with a 2 s
    // pre-wait the track's left edge is -2.
    f.view_start = -cue.prewait;
    f.view_end = f.view_start + f.T;
    ImGui::BeginChild("##cuetl", ImVec2(0, 0), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Set by the wheel in an earlier frame. The zoom changes after that frame's track width has
    // been fixed, so the matching scroll waits for the frame that uses the new width. -1 means no
    // request.
    if (scroll_request >= 0) {
        ImGui::SetScrollX(scroll_request);
        scroll_request = -1;
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    f.dl = ImGui::GetWindowDrawList();
    // The origin moves with the scroll while win_pos stays put. Bars are placed from the origin
    // and labels from win_pos.x, which keeps the label column in place when the track is scrolled
    // sideways.
    f.origin = ImGui::GetCursorScreenPos();
    f.win_pos = ImGui::GetWindowPos();
    f.win_w = ImGui::GetWindowWidth();
    const float scrollbar = window->ScrollbarY ? ImGui::GetStyle().ScrollbarSize : 0.0f;
    f.label_w = 120 * s;
    f.track_left = f.origin.x + f.label_w;
    // The track width at zoom 1. The floor of 50 px keeps W and pps above zero in a very narrow
    // panel, as Frame::t divides by W. A 1000 px window at scale 1 without a scrollbar gives 1000
    // - 120 - 10 = 870 px.
    f.fit_w = std::max(f.win_w - scrollbar - f.label_w - 10 * s, 50.0f);
    f.W = f.fit_w * zoom;
    f.track_right = f.track_left + f.W;
    f.pps = static_cast<float>(f.W / f.T);
    f.R = 22 * s;
    f.y0 = f.origin.y + f.R + 10 * s;
    // Tells ImGui how wide the zoomed content is, so the horizontal scrollbar covers all of it.
    // The cursor then goes back to the origin for the real drawing.
    ImGui::Dummy(ImVec2(f.W + f.label_w + 10 * s, 1));
    ImGui::SetCursorScreenPos(f.origin);

    // Wheel: Ctrl zooms about the pointer, Shift and the horizontal wheel pan, a plain wheel scrolls.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        // The hover test lets an active item through, so the wheel still zooms and scrolls while a
        // bar is being dragged.
        const ImGuiIO& io = ImGui::GetIO();
        ui_wheel_.wheel = io.MouseWheel;
        ui_wheel_.wheel_h = io.MouseWheelH;
        ui_wheel_.ctrl = io.KeyCtrl;
        ui_wheel_.shift = io.KeyShift;
        ui_wheel_.pointer_x = io.MousePos.x;
        ui_wheel_.scale = s;
        float p = f.pps;
        const float fit_pps = static_cast<float>(f.fit_w / f.T);
        if (wheel_zoom(p, fit_pps, 2000.0f, f.x(0), f.track_left, ImGui::GetScrollX(), ui_wheel_,
                       [this](float x) { scroll_request = x; })) {
            // Zoom is kept as a ratio to the scale that fits the panel, so it survives a resize or
            // a longer cue. With 80 px per second fitting and a wheel result of 120, zoom becomes
            // 1.5; below 1 it is held at 1, so the track does not get narrower than the panel.
            zoom = std::max(1.0f, p / fit_pps);
        } else if (io.MouseWheel != 0 && !io.KeyCtrl && !io.KeyShift) {
            // The child window is opened with NoScrollWithMouse, so ImGui does not scroll it by
            // itself. A plain wheel moves it five text lines a notch, held within the scroll
            // range.
            ImGui::SetScrollY(std::clamp(ImGui::GetScrollY() - io.MouseWheel * 5 * ImGui::GetTextLineHeightWithSpacing(),
                                         0.0f, ImGui::GetScrollMaxY()));
        }
    }
    // Channel 1 takes the lanes, and channel 0 is kept for the grid. The grid needs the content
    // bottom, so it is drawn last, yet it must lie behind the bars; merging puts channel 0
    // underneath. Every way out from here on has to merge the channels and end the child.
    f.dl->ChannelsSplit(2);
    f.dl->ChannelsSetCurrent(1);

    // 4. Ruler and editing playhead.
    draw_ruler(f, true, false);
    last.ruler_labels = ruler_labels_;
    f.dl->AddLine(ImVec2(f.track_left, f.origin.y + f.R), ImVec2(f.track_right, f.origin.y + f.R), rgba(tl_white, 0x21));
    {
        // Key times are stored from their layer's start, so the start is added to get cue time: a
        // key at 3 s in a video that starts at 2 s sits at 5 s on the ruler.
        std::vector<double> keys;
        for (const Video& v : cue.videos)
            for (const VideoKey& k : v.keys) keys.push_back(k.t + v.start);
        for (const Sound& a : cue.sounds)
            for (const SoundKey& k : a.keys) keys.push_back(k.t + a.start);
        ImGui::SetCursorScreenPos(ImVec2(f.track_left, f.origin.y));
        ImGui::InvisibleButton("##ruler", ImVec2(f.W, f.R + 4 * s));
        if (ImGui::IsItemHovered()) ui::tooltip("Click or drag: the editing playhead (keys are set here)");
        if (ImGui::IsItemActive()) {
            // Holding the pointer inside the track lets a drag go past either end and leave the
            // playhead at that end.
            float px = std::clamp(ImGui::GetIO().MousePos.x, f.track_left, f.track_right);
            double t = f.t(px);
            // A key near the pointer takes the playhead exactly (a later key can take over).
            for (const double key : keys)
                if (std::abs(f.x(key) - px) < 5 * s) {
                    // px moves along with t, so the next key is measured from this one and not
                    // from the pointer. At scale 1, with keys at 100 and 104 px and the pointer at
                    // 97, the first key takes px to 100 and the second, now 4 px away, takes it on
                    // to 104.
                    px = f.x(key);
                    t = key;
                }
            // The pre-wait shows on the ruler but the playhead cannot enter it, so negative times
            // become 0. The position is read back from the controller so the rest of this frame
            // draws the one it actually holds.
            controller.set_edit_playhead(cue.id, std::max(0.0, t));
            f.P = controller.playhead_in(cue.id);
        }
    }

    // 5. Snap targets.
    build_snap_targets(f);
    // -1 means no guide. A snap made while the lanes are handled sets it again, and draw_playheads
    // draws it later in the same frame, so the guide goes away as soon as nothing snaps.
    snap_guide = -1;

    // 6. Rows and lanes.
    kind_labels_.clear();
    name_labels_.clear();
    fold_arrows_.clear();
    last.kind_labels.clear();
    last.name_labels.clear();
    last.bar_texts.clear();
    last.lane_tops.clear();
    last.waveforms = 0;
    last.marks.clear();
    last.lines.clear();
    last.copy_preview = false;
    double_click_taken_ = false;
    // The tops found in the last frame stay complete in video_tops_ while this frame's are
    // gathered in video_tops_next_. The list is cleared after the move because a moved-from vector
    // has no promised content.
    video_tops_ = std::move(video_tops_next_);
    video_tops_next_.clear();
    draw_cue_row(f);
    // The cue row takes 40 px and a gap of 8. Each plain lane then adds 30 + 6, so at scale 1
    // three lanes without open key lanes end at y0 + 48 + 108 = y0 + 156.
    f.y = f.y0 + 40 * s + 8 * s;
    draw_carried_lanes(f);
    // Videos go from last to first because the last one is in front of the others: its lane is the
    // uppermost and gets the TOP label.
    for (int i = static_cast<int>(cue.videos.size()) - 1; i >= 0; --i) draw_video_lane(f, i);
    for (int i = 0; i < static_cast<int>(cue.sounds.size()); ++i) draw_sound_lane(f, i);
    for (int i = 0; i < static_cast<int>(cue.taviks.size()); ++i) draw_tavik_lane(f, i);
    f.B = f.y;
    // Held back until here because the lane methods keep references to the cue's layers while they
    // draw. The cue may have changed or gone afterwards, hence the refresh that follows.
    run_deferred();
    if (!refresh(f)) {
        // The split channels and the child window have to be closed on this early way out too, or
        // ImGui's begin and end calls no longer match.
        f.dl->ChannelsMerge();
        ImGui::EndChild();
        return;
    }

    // 7. Cost warnings.
    if (const CueCost* cost = controller.cue_cost(cue.id)) draw_cost_warnings(f, *cost);

    // 8. Playheads and guides.
    draw_playheads(f);

    // 9. Menus and popups.
    draw_popups(f);
    run_deferred();
    // This comes after the lanes and the popups, so it does not end a key drag before they have
    // handled the frame in which the button goes up.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) key_drag.active = false;
    // The popups can delete the cue. From here on, steps that read it are guarded by still_there,
    // while the ruler, the labels and the closing numbers need just the Frame's geometry and the
    // lists already gathered.
    const bool still_there = refresh(f);

    // 11. Media drop.
    if (still_there) take_drop(f);

    // 12. Closing the frame.
    f.dl->ChannelsSetCurrent(0);
    // The second ruler pass goes into the back channel, now that f.B says how far down the grid
    // lines reach. The label column is drawn after the merge so that it covers bars scrolled
    // beneath it.
    draw_ruler(f, false, true);
    f.dl->ChannelsMerge();
    draw_label_column(f);
    if (!reveal_layer_.empty()) {
        for (const auto& [id, top] : last.lane_tops)
            if (id == reveal_layer_) ImGui::SetScrollY(std::max(0.0f, ImGui::GetScrollY() + top - f.origin.y - f.R - 10 * s));
        reveal_layer_.clear();
    }
    // Puts the cursor below the last lane. The lanes are placed by hand, so this and the Dummy
    // below are what give the child its full scroll height.
    ImGui::SetCursorScreenPos(ImVec2(f.origin.x, f.B));
    const float width = f.win_w - scrollbar;
    ImGui::Dummy(ImVec2(width, 8 * s));
    if (still_there && (!f.cue->videos.empty() || !f.cue->sounds.empty())) {
        // Wraps the help text at the visible width. Without this it would follow the content
        // width, which at a high zoom is far wider than the panel.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 8 * s);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(rgba(tl_muted)));
        ImGui::TextUnformatted(
            "Drag a bar to move it, its ends to trim or stretch it (hold Shift to snap); right-click for Fill the cue "
            "(F) and Fill to media length (M). Click a bar to select it (Ctrl+click for more). Click the ruler to move "
            "the editing playhead; diamonds are keys: drag to move, right-click for Linear, Ease or Delete. "
            "Ctrl+wheel zooms, Shift+wheel pans.");
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
    if (still_there) editor_keys(f);
    last.cue_id = f.cue_id;
    // Together these turn a time into a screen position in the same way as Frame::x: track_left +
    // (t - view_start) * pixels_per_second.
    last.view_start = f.view_start;
    last.span = f.T;
    last.track_left = f.track_left;
    last.track_width = f.W;
    last.origin_y = f.origin.y;
    last.ruler_height = f.R;
    last.content_bottom = f.B;
    last.pixels_per_second = f.pps;
    ImGui::EndChild();

    // The media is added last, after the child is closed, because it changes the show and would
    // leave f.cue pointing at old data. f.cue_id is the Frame's own copy, so it can still be used.
    // The paths are moved out and the list is cleared first, so one drop is added once.
    if (!pending_drop.empty()) {
        std::vector<std::string> paths = std::move(pending_drop);
        pending_drop.clear();
        controller.add_media_to_cue(paths, f.cue_id, pending_drop_time);
    }
}

// Finds the cue again by its id, since an edit can move it to another index or replace the list it
// lives in. On false f.cue is null and must not be read. The Frame's geometry is not touched;
// times such as L and E also keep the values they had.
bool TimelinePanel::refresh(Frame& f) {
    f.list = &controller.history.show().main_list();
    f.index = controller.list_facts.facts().index_of(f.cue_id);
    f.cue = f.index < 0 ? nullptr : &f.list->cues[static_cast<size_t>(f.index)];
    return f.cue != nullptr;
}

void TimelinePanel::draw_header(Frame& f) {
    const float s = f.s;
    const Cue& cue = *f.cue;
    // 1. Title.
    ImGui::AlignTextToFramePadding();
    ImGui::PushFont(f.semibold);
    ui::text("Cue " + (cue.number.empty() ? std::string("\u2014") : cue.number) + " \u00B7 " +
             (cue.name.empty() ? std::string("Untitled cue") : cue.name));
    ImGui::PopFont();
    ImGui::SameLine(0, 12 * s);
    // 2. Status pill.
    if (f.run != nullptr) {
        // Waiting is tested first, as a cue in its pre-wait has no elapsed time to show. A vamping
        // or devamped cue gets no total because its end is open. Otherwise the run's own end time
        // is used when it has one, else the cue's length: 3 s into a 12 s cue without an end time
        // shows 3 s of 12 s.
        const RunningCue& run = *f.run;
        const char* live = run.paused ? "Paused" : "Live";
        std::string text;
        if (run.state == run_waiting)
            text = "Pre-wait " + time_text(run.wait_left);
        else if (run.vamping || run.devamped)
            text = std::string(live) + " " + time_text(run.elapsed) + " \u00B7 " +
                   (run.devamped ? "devamped, playing out" : "vamping");
        else
            text = std::string(live) + " " + time_text(run.elapsed) + " / " + time_text(run.end_time > 0 ? run.end_time : f.L);
        ui::pill(text, run.paused ? ui::pill_orange : ui::pill_green, true);
        ImGui::SameLine(0, 18 * s);
    } else if (controller.status.playback.standing_by == cue.id) {
        ui::pill("Standing by", ui::pill_orange, true);
        ImGui::SameLine(0, 18 * s);
    } else {
        // With nothing drawn since the SameLine after the title, this call sets the gap anew: 6 px
        // in place of 12, not added to it.
        ImGui::SameLine(0, 6 * s);
    }
    // 3. The editing playhead.
    ImGui::AlignTextToFramePadding();
    ui::text_coloured(rgba(tl_orange), "Edit " + time_text(f.P));
    // 4. Counts.
    const bool mine = controller.playhead_cue == cue.id;
    int selected = 0;
    int keys_here = 0;
    for (const Video& v : cue.videos) selected += mine && controller.key_layers.count(v.id) ? 1 : 0;
    for (const Sound& a : cue.sounds) selected += mine && controller.key_layers.count(a.id) ? 1 : 0;
    const int carried = controller.count_selected_layers(cue.id);
    selected += carried;
    const bool has_layers = !cue.videos.empty() || !cue.sounds.empty();
    const bool none_selected = selected == 0;
    // Counts layers that have a key within 1 ms of the playhead, not the keys themselves, which is
    // why each layer stops at its first hit. With nothing selected every video and sound is looked
    // at. Playhead 5 s, video start 2 s, key at 3 s: 3 - (5 - 2) = 0, so it counts.
    for (const Video& v : cue.videos) {
        if (!none_selected && !(mine && controller.key_layers.count(v.id))) continue;
        for (const VideoKey& k : v.keys)
            if (std::abs(k.t - (f.P - v.start)) < 0.001) {
                ++keys_here;
                break;
            }
    }
    for (const Sound& a : cue.sounds) {
        if (!none_selected && !(mine && controller.key_layers.count(a.id))) continue;
        for (const SoundKey& k : a.keys)
            if (std::abs(k.t - (f.P - a.start)) < 0.001) {
                ++keys_here;
                break;
            }
    }
    // The rest of the row goes on below where the panel has no room left for the next item.
    // 5-7. Keys.
    ImGui::SameLine(0, 10 * s);
    std::string set_label = "Set keyframe";
    char buffer[96];
    // This comes before the layer count: when the controller reports selected layers for this cue,
    // the label names the cue the keys will be set in, however many layers there are.
    if (carried > 0) {
        set_label = "Set keyframe (in cue " + (cue.number.empty() ? std::string("\u2014") : cue.number) + ")";
    } else if (selected >= 2) {
        std::snprintf(buffer, sizeof buffer, "Set keyframe (%d layers)", selected);
        set_label = buffer;
    }
    // The hover test after the button allows disabled items, as ImGui otherwise reports no hover
    // for them and the hint on how to enable the button would not show.
    ImGui::BeginDisabled(none_selected);
    if (ui::button((set_label + "##setkey").c_str(), ui::button_primary)) controller.set_keyframes(f.cue_id, false);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui::tooltip(none_selected ? "Select a layer first: click its lane (Ctrl+click for more)"
                                  : "Key the selected layers' values (as the Inspector shows them) at the editing playhead");
    ui::same_line_if_fits(ui::button_width("Key whole cue"));
    ImGui::BeginDisabled(!has_layers);
    if (ui::button("Key whole cue")) controller.set_keyframes(f.cue_id, true);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui::tooltip("Set keyframe on every layer of this cue at the editing playhead");
    ui::same_line_if_fits(ui::button_width("Delete key"));
    ImGui::BeginDisabled(keys_here == 0);
    if (ui::button("Delete key")) {
        // The text and none_selected are fixed at the click. The deletion is handed over as a
        // callback that can outlive this frame, so it captures the controller's address and a copy
        // of the id, not the cue or the Frame.
        const std::string what = std::string(none_selected ? "every layer's keys" : "the selected layers' keys") +
                                 " at " + time_text(f.P) + " in " + cue_label(*f.list, f.index);
        ShowController* c = &controller;
        const std::string id = cue.id;
        controller.ask_delete(what, [c, id, none_selected] { c->delete_keyframes(id, none_selected); }, true, {});
    }
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui::tooltip(none_selected ? "Delete every layer's keys at the editing playhead"
                                  : "Delete the selected layers' keys at the editing playhead");
    // 8. Folding.
    std::vector<std::string> foldable;
    int open = 0;
    // Sounds are left out because their lane has no key lanes to open. With three foldable layers
    // of which two are open, both buttons work; Unfold all is disabled when all are open or there
    // are none, and Fold all when none is open.
    for (const Video& v : cue.videos) foldable.push_back(v.id);
    for (const TavikItem& t : cue.taviks) foldable.push_back(t.id);
    for (const std::string& id : foldable) open += controller.lanes_open(cue.id, id) ? 1 : 0;
    ui::same_line_if_fits(ui::button_width("Unfold all"), 14 * s);
    ImGui::BeginDisabled(foldable.empty() || open == static_cast<int>(foldable.size()));
    if (ui::button("Unfold all")) set_layer_lanes_open(cue.id, foldable, true, "Unfold all");
    ImGui::EndDisabled();
    placed["Unfold all"] = item_centre();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui::tooltip("Open every video's and Tavik item's lanes (the values with keys). U opens only the selected layers'.");
    ui::same_line_if_fits(ui::button_width("Fold all"));
    ImGui::BeginDisabled(open == 0);
    if (ui::button("Fold all")) set_layer_lanes_open(cue.id, foldable, false, "Fold all");
    ImGui::EndDisabled();
    placed["Fold all"] = item_centre();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip("Fold every layer's lanes away.");
    // 9. Preview.
    ui::same_line_if_fits(
        ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize("Preview on outputs").x,
        14 * s);
    // A running cue blocks turning the preview on but not turning it off. The checkbox changes a
    // local copy and the controller decides, so the pill below reads the controller's own state
    // again.
    const bool running = !controller.status.playback.running.empty();
    bool preview = controller.preview_on;
    ImGui::BeginDisabled(running && !preview);
    if (ImGui::Checkbox("Preview on outputs", &preview)) controller.set_playhead_preview(preview);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui::tooltip(!running ? "Shows this cue at the editing playhead on the outputs, while no cue runs.\nA cue starting turns it off."
                             : "Not while a cue is running: the outputs are live.");
    if (controller.preview_on) {
        ImGui::SameLine();
        ui::pill(controller.status.preview_drawn ? "PREVIEW on outputs" : "Preview: nothing to show here", ui::pill_orange);
    }
    // 10.
    ImGui::Spacing();
}

// Called twice a frame: first with labels for the front channel, then with the grid for the back
// one. The label list is cleared just in the labelled pass, so the second call leaves it as it
// was.
void TimelinePanel::draw_ruler(Frame& f, bool labels, bool grid) {
    const float s = f.s;
    const RulerSteps steps = ruler_steps(f.pps, controller.history.show().frame_rate);
    const FrameRate rate = controller.history.show().frame_rate;
    const float baseline = f.origin.y + f.R;
    // Only the visible part: a long cue zoomed in has tens of thousands of ticks.
    const ImVec2 clip_min = f.dl->GetClipRectMin();
    const ImVec2 clip_max = f.dl->GetClipRectMax();
    // One major step is added on each side so that a label whose tick is just out of sight on the
    // left still shows its visible part.
    const double from = std::max(f.view_start, f.t(clip_min.x) - steps.major);
    const double to = std::min(f.view_end, f.t(clip_max.x) + steps.major);
    if (labels) ruler_labels_.clear();
    auto walk = [&](double step, bool major) {
        // A step of zero would keep the loop below at the same time forever; written this way the
        // test also stops a step that is not a number.
        if (!(step > 0)) return;
        // Starts on a whole multiple of the step, so ticks stay tied to time 0 however the view is
        // scrolled. From 3.2 s with a step of 0.5, floor(6.4) = 6 gives 3.0 s. The small offset
        // can start one step early, which costs one extra tick at most.
        const double first = std::floor(from / step - 1e-9) * step;
        for (long k = 0;; ++k) {
            // Each time is worked out from k and not by adding the step again and again, so
            // rounding errors do not pile up along a long ruler.
            const double t = first + static_cast<double>(k) * step;
            if (t > to + 1e-9) break;
            if (t < f.view_start - 1e-9) continue;
            if (!major) {
                // Skips minor ticks that fall on a major one. Both ends of the remainder are
                // tested because rounding can land on either side: with a major step of 1, a tick
                // near 3 may leave 0.0000001 or 0.9999999.
                const double r = std::fmod(std::abs(t), steps.major);
                if (r < step / 100 || steps.major - r < step / 100) continue;
            }
            const float x = f.x(t);
            f.dl->AddLine(ImVec2(x, baseline - (major ? 6 : 3) * s), ImVec2(x, baseline),
                          rgba(tl_white, major ? 0x5A : 0x28));
            if (grid) f.dl->AddLine(ImVec2(x, baseline), ImVec2(x, f.B), rgba(tl_white, major ? 0x12 : 0x08));
            if (major && labels) {
                const std::string text = fine_time_text(t, steps, rate);
                f.dl->AddText(f.regular, f.font13, ImVec2(x + 2 * s, baseline - 6 * s - 13 * s - s), rgba(tl_muted),
                              text.c_str());
                ruler_labels_.emplace_back(x, text);
            }
        }
    };
    walk(steps.minor, false);
    walk(steps.major, true);
}

// Lists the times a drag or a drop can snap to, in cue seconds, each with the layer it belongs to.
// The cue's start, its end and the playhead have no owner, so they hold for every layer. This must
// run before anything calls snap_time in the frame.
void TimelinePanel::build_snap_targets(Frame& f) {
    const Cue& cue = *f.cue;
    snap_targets_.clear();
    snap_targets_.push_back({0.0, {}});
    if (f.L > 0) snap_targets_.push_back({f.L, {}});
    snap_targets_.push_back({f.P, {}});
    for (const Video& v : cue.videos) {
        // A set length wins over the played length. A video at 2 s with length 6 and a fade-out of
        // 1 s gives targets at 2, 8 and 7. A layer without any length gives no end target, which
        // would just repeat its start.
        const double end = v.start + (v.length > 0 ? v.length : cue_length(v));
        snap_targets_.push_back({v.start, v.id});
        if (end > v.start) snap_targets_.push_back({end, v.id});
        if (v.fade_in > 0) snap_targets_.push_back({v.start + v.fade_in, v.id});
        if (v.fade_out > 0 && end > v.start) snap_targets_.push_back({end - v.fade_out, v.id});
        for (const VideoKey& k : v.keys) snap_targets_.push_back({k.t + v.start, v.id});
    }
    for (const Sound& a : cue.sounds) {
        const double end = a.start + (a.length > 0 ? a.length : play_length(a));
        snap_targets_.push_back({a.start, a.id});
        if (end > a.start) snap_targets_.push_back({end, a.id});
        if (a.fade_in > 0) snap_targets_.push_back({a.start + a.fade_in, a.id});
        if (a.fade_out > 0 && end > a.start) snap_targets_.push_back({end - a.fade_out, a.id});
        for (const SoundKey& k : a.keys) snap_targets_.push_back({k.t + a.start, a.id});
    }
    // Kept for snap_time, which gets no Frame and needs the scale to turn pixels into seconds.
    snap_pps_ = f.pps;
}

// Gives the nearest target within reach, or t itself. Targets owned by own_id are passed over so
// that a dragged layer does not stick to its own edges; an empty id passes over none. When
// snapping is off, distance is not written, so the caller has to give it a starting value.
double TimelinePanel::snap_time(double t, const std::string& own_id, double* distance) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!(io.KeyShift || snap) || !(snap_pps_ > 0)) return t;
    // The reach is 8 px on screen at any zoom: at 80 px per second and scale 1 that is 0.1 s. best
    // then shrinks with every hit, so the nearest target wins and the first one keeps a tie.
    double best = 8 * ui::ui_scale() / snap_pps_;
    double result = t;
    for (const SnapTarget& target : snap_targets_) {
        if (!target.owner.empty() && target.owner == own_id) continue;
        if (std::abs(target.time - t) < best) {
            best = std::abs(target.time - t);
            result = target.time;
        }
    }
    // Whole seconds compete on the same terms but must be strictly nearer. With t = 4.97 and a
    // target at 4.95, the distance of 0.02 beats the 0.03 to 5.0, so 4.95 stays.
    const double r = std::round(t);
    if (std::abs(r - t) < best) result = r;
    if (result != t) snap_guide = result;
    if (distance != nullptr) *distance = result - t;
    return result;
}

void TimelinePanel::draw_cue_row(Frame& f) {
    const float s = f.s;
    const Cue& cue = *f.cue;
    ImDrawList* dl = f.dl;
    const float y0 = f.y0;
    dl->AddRectFilled(ImVec2(f.track_left, y0), ImVec2(f.track_right, y0 + 40 * s), rgba(tl_white, 0x06), 10 * s);
    kind_labels_.push_back({f.win_pos.x, y0 + 4 * s, "CUE", 0});
    name_labels_.push_back({f.win_pos.x, y0 + 20 * s, cue.follow != 0 ? follow_label(cue.follow) : "Waits for GO after", 0});
    if (cue.prewait > 0) {
        dl->AddRectFilled(ImVec2(f.x(-cue.prewait), y0 + 8 * s), ImVec2(f.x(0), y0 + 32 * s), rgba(tl_white, 0x0E), 8 * s);
        dl->AddRect(ImVec2(f.x(-cue.prewait), y0 + 8 * s), ImVec2(f.x(0), y0 + 32 * s), rgba(tl_white, 0x21), 8 * s);
        dl->AddText(f.regular, f.font13, ImVec2(f.x(-cue.prewait) + 8 * s, y0 + 13 * s), rgba(tl_muted), "Pre-wait");
    }
    // A cue without length still gets a bar 3 px wide, so an instant cue can be seen.
    const float body_end = f.L > 0 ? f.x(f.L) : f.x(0) + 3 * s;
    dl->AddRectFilled(ImVec2(f.x(0), y0 + 4 * s), ImVec2(body_end, y0 + 36 * s), rgba(tl_blue, 0x38), 10 * s);
    dl->AddRect(ImVec2(f.x(0), y0 + 4 * s), ImVec2(body_end, y0 + 36 * s), rgba(tl_blue, 0xA0), 10 * s);
    std::string length;
    const bool held = cue_held_by_layer(cue);
    // Being held or running until stopped takes precedence over waiting for a devamp, because a
    // devamp alone would not end such a cue's text with a known finish. The last case is a plain
    // length, or "Instant" for none.
    if (!cue.until_stopped && !held) {
        if (cue_waits_for_devamp(cue))
            length = "Length " + time_text(f.L) + " once through \u00B7 runs until devamped";
        else
            length = f.L > 0 ? "Length " + time_text(f.L) : std::string("Instant");
    } else {
        length = f.L > 0 ? "Length " + time_text(f.L) + " \u00B7 runs until stopped" : std::string("Runs until stopped");
    }
    dl->AddText(f.semibold, f.font13, ImVec2(f.x(0) + 10 * s, y0 + 12 * s), rgba(tl_text), length.c_str());
    last.bar_texts.push_back(length);
    // Dashes from the end of the bar to the right edge show that the cue goes on: 5 px drawn, 5 px
    // free.
    if (f.runs_on)
        for (float x = body_end + 6 * s; x < f.track_right - 4 * s; x += 10 * s)
            dl->AddLine(ImVec2(x, y0 + 20 * s), ImVec2(x + 5 * s, y0 + 20 * s), rgba(tl_blue, 0xA0), 2 * s);
    // An empty id stands for the cue itself. An id that is no longer in the list is named as
    // deleted, so the index is not used when it is negative.
    auto target_text = [&](const std::string& cue_id) {
        if (cue_id.empty()) return std::string("this cue");
        return f.list->index_of(cue_id) < 0 ? std::string("a deleted cue") : "cue " + f.list->cues[static_cast<size_t>(f.list->index_of(cue_id))].number;
    };
    for (const DevampAction& d : cue.devamps) {
        const float x = f.x(d.at);
        dl->AddLine(ImVec2(x, y0 + 2 * s), ImVec2(x, y0 + 38 * s), rgba(tl_orange), 2 * s);
        const std::string label = "DEVAMP " + target_text(d.cue) + (d.layer.empty() ? "" : " (one file)");
        // The huge width limit and the wrap width of 0 keep the label on one line, and the box
        // behind it adds 5 px on each side.
        const float w = f.condensed->CalcTextSizeA(f.font13, 1e9f, 0, label.c_str()).x;
        dl->AddRectFilled(ImVec2(x, y0 + 24 * s), ImVec2(x + w + 10 * s, y0 + 38 * s), rgba(tl_orange), 4 * s);
        dl->AddText(f.condensed, f.font13, ImVec2(x + 5 * s, y0 + 25 * s), rgba(tl_dark), label.c_str());
    }
    for (const FadeAction& d : cue.fades) {
        const float a = f.x(d.at);
        // A fade with no duration would be a shape without width, so it is drawn at least 2 px
        // wide.
        const float b = std::max(f.x(d.at + d.duration), a + 2 * s);
        dl->AddTriangleFilled(ImVec2(a, y0 + 3 * s), ImVec2(b, y0 + 37 * s), ImVec2(a, y0 + 37 * s), rgba(tl_blue, 0x46));
        dl->AddLine(ImVec2(a, y0 + 3 * s), ImVec2(b, y0 + 37 * s), rgba(tl_blue), 2 * s);
        // " + STOP" is added when the fade aims at a whole cue; a fade on one layer says "(one
        // file)" instead.
        const std::string label = "FADE " + target_text(d.cue) + (d.layer.empty() ? (d.stop ? " + STOP" : "") : " (one file)");
        const float w = f.condensed->CalcTextSizeA(f.font13, 1e9f, 0, label.c_str()).x;
        dl->AddRectFilled(ImVec2(a, y0 + 24 * s), ImVec2(a + w + 10 * s, y0 + 38 * s), rgba(tl_blue), 4 * s);
        dl->AddText(f.condensed, f.font13, ImVec2(a + 5 * s, y0 + 25 * s), rgba(tl_text), label.c_str());
    }
}

// Draws the layers that an earlier cue started and that are still up in this one. They are shown,
// not edited, here: a click selects the layer in the cue it belongs to. Their lanes come before
// the cue's own and move f.y down by the same 36 px each.
void TimelinePanel::draw_carried_lanes(Frame& f) {
    const float s = f.s;
    ImDrawList* dl = f.dl;
    const ListFactsCache::CarriedIn& carried = controller.list_facts.carried_in(f.index);
    std::vector<UpLayer> ups = carried.layers;
    ups.insert(ups.end(), carried.items.begin(), carried.items.end());
    for (const UpLayer& up : ups) {
        const float y = f.y;
        const Cue& from = f.list->cues[static_cast<size_t>(up.cue_index)];
        // The file name is a fallback. The layer is looked up by id in its own cue among videos,
        // sounds and Taviks, and the first match gives its shown name.
        std::string name = file_name_of(up.file);
        if (const Video* v = by_id(from.videos, up.id)) name = layer_shown_name(*v);
        else if (const Sound* a = by_id(from.sounds, up.id)) name = layer_shown_name(*a);
        else if (const TavikItem* t = by_id(from.taviks, up.id)) name = tavik_item_name(controller, *t);
        const uint32_t colour = up.is_tavik ? tl_amber : up.is_video ? tl_purple : tl_green;
        kind_labels_.push_back({f.win_pos.x, y + 2 * s, up.is_tavik ? "TAVIK" : up.is_video ? "VIDEO" : "SOUND", 0});
        name_labels_.push_back({f.win_pos.x, y + 15 * s, name, 0});
        // The bar reaches the right edge if the layer is still up at the next cue or if this cue's
        // end lies beyond the view. Otherwise it stops at E, but stays at least 10 px wide so that
        // it can be clicked.
        const bool to_end = layer_up_at(*f.list, up.cue_index, up.end, f.index + 1) || f.E > f.view_end;
        const float end_x = std::max(to_end ? f.track_right : f.x(f.E), f.track_left + 10 * s);
        dl->AddRectFilled(ImVec2(f.track_left, y + 3 * s), ImVec2(end_x, y + 27 * s), rgba(colour, 0x28), 7 * s);
        // The dashed left edge shows that the layer did not start here: 3 px drawn, 3 px free,
        // with the last dash held inside the bar.
        for (float dy = y + 3 * s; dy < y + 27 * s; dy += 6 * s)
            dl->AddLine(ImVec2(f.track_left, dy), ImVec2(f.track_left, std::min(dy + 3 * s, y + 27 * s)), rgba(colour), 1.5f * s);
        dl->AddRect(ImVec2(f.track_left, y + 3 * s), ImVec2(end_x, y + 27 * s), rgba(colour, 0x90), 7 * s);
        const std::string number = from.number.empty() ? std::string("\u2014") : from.number;
        const std::string text = "\u2192 from GO " + number + " \u00B7 " + name + " \u00B7 plays until " +
                                 layer_end_when_text(*f.list, up.cue_index, up.end);
        draw_text_clipped(dl, f.regular, f.font13, ImVec2(f.track_left + 8 * s, y + 8 * s), rgba(tl_text), text,
                          ImVec2(f.track_left, y), ImVec2(end_x, y + 30 * s));
        last.bar_texts.push_back(text);
        last.lane_tops.emplace_back(up.id, y);
        ImGui::PushID(("carried/" + up.id).c_str());
        ImGui::SetCursorScreenPos(ImVec2(f.track_left, y + 3 * s));
        ImGui::InvisibleButton("##carried", ImVec2(std::max(end_x - f.track_left, 1.0f), 24 * s));
        if (ImGui::IsItemHovered()) {
            char tip[512];
            std::snprintf(tip, sizeof tip,
                          "%s: carried in from cue %s. Its Plays until is set on its card in its own cue; End it here is on "
                          "this cue's card.",
                          name.c_str(), number.c_str());
            ui::tooltip(tip);
        }
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) controller.select_layer(from.id, up.id, false);
        ImGui::PopID();
        f.y += 30 * s + 6 * s;
    }
}

// Draws one video as a bar: the coloured part that plays, a grey part cut off by the cue's end,
// and a faint tail while it holds its last frame. Then come the waveform, the fades, the text and
// the controls, and below them the key lanes if they are open.
void TimelinePanel::draw_video_lane(Frame& f, int i) {
    const float s = f.s;
    ImDrawList* dl = f.dl;
    const Cue& cue = *f.cue;
    const Video& v = cue.videos[static_cast<size_t>(i)];
    const float y = f.y;
    const int n = static_cast<int>(cue.videos.size());
    if (n >= 2) kind_labels_.push_back({f.win_pos.x + 44 * s, y + 2 * s, i == n - 1 ? "TOP" : i == 0 ? "BOTTOM" : "", 0});
    kind_labels_.push_back({f.win_pos.x, y + 2 * s, "VIDEO", 0});
    name_labels_.push_back({f.win_pos.x, y + 15 * s, layer_shown_name(v), 0});
    last.lane_tops.emplace_back(v.id, y);
    video_tops_next_.emplace_back(i, y);
    dl->AddRectFilled(ImVec2(f.track_left, y), ImVec2(f.track_right, y + 30 * s), rgba(tl_white, 0x05), 8 * s);

    const bool still = is_still(v);
    const double S = v.start;
    // The end of the bar. A set length decides first; a loop, a ping-pong or a still fills the
    // lane up to the cue's end or the view's end; anything else plays its own length. A loop at 4
    // s in a view to 15.6 s ends at 12 if the cue ends at 12, and at 15.6 if the cue runs on.
    double F;
    if (v.length > 0)
        F = S + v.length;
    else if (v.at_end == at_end_loop || v.at_end == at_end_ping_pong || still)
        F = S + std::max(0.0, std::min(f.view_end, f.E) - S);
    else
        F = S + cue_length(v);
    // A bar without length gets half a second, so there is something to see and to take hold of.
    const double Fp = S >= F ? S + 0.5 : F;
    double H = -1;
    // The end of the hold tail, or -1 for none. A set length already includes the holding, so the
    // tail is drawn just when no length is set.
    if (v.at_end == at_end_hold && play_length(v) > 0 && v.length <= 0) H = std::min(f.view_end, f.E);
    const bool missing = controller.layer_file_missing(v.id);
    const float a = f.x(S);
    // Splits the bar at the cue's end. A video from 2 to 14 s in a 10 s cue is coloured from 2 to
    // 10 and grey from 10 to 14, which shows what will not be played. The extra pixel in the test
    // for the grey part keeps rounding from leaving a sliver.
    const double drawn_end = std::min(f.E, Fp);
    const float b = f.x(drawn_end);
    const float c = f.x(Fp);
    if (a < b) {
        dl->AddRectFilled(ImVec2(a, y + 3 * s), ImVec2(b, y + 27 * s), missing ? rgba(tl_orange, 0x28) : rgba(tl_purple, 0x32), 7 * s);
        dl->AddRect(ImVec2(a, y + 3 * s), ImVec2(b, y + 27 * s), missing ? rgba(tl_orange) : rgba(tl_purple, 0xAA), 7 * s);
    }
    if (c > b + 1) {
        dl->AddRectFilled(ImVec2(b, y + 3 * s), ImVec2(c, y + 27 * s), rgba(tl_white, 0x08), 7 * s);
        dl->AddRect(ImVec2(b, y + 3 * s), ImVec2(c, y + 27 * s), rgba(tl_white, 0x28), 7 * s);
    }
    float text_end = c;
    if (H > Fp) {
        dl->AddRectFilled(ImVec2(c, y + 3 * s), ImVec2(f.x(H), y + 27 * s), rgba(tl_purple, 0x14), 7 * s);
        dl->AddRect(ImVec2(c, y + 3 * s), ImVec2(f.x(H), y + 27 * s), rgba(tl_purple, 0x50), 7 * s);
        text_end = std::max(text_end, f.x(H));
    }
    if (!missing && v.sound_on && v.audio_channels != 0 && a < b && controller.waveforms) {
        if (auto peaks = controller.waveforms->peaks(resolve_path(v.file, controller.show_folder()))) {
            ui::WaveformSpan span;
            span.start = v.in;
            span.end = v.in + media_span(v);
            span.speed = v.speed > 0 ? v.speed : 1.0;
            span.loops = v.at_end == at_end_loop;
            span.vamps = vamp_spans(vamp_plays(v), v.in);
            dl->PushClipRect(ImVec2(a + 2 * s, y + 3 * s), ImVec2(b - 2 * s, y + 26 * s), true);
            ui::draw_waveform(dl, *peaks, a + 2 * s, b - 2 * s, y + 17 * s, y + 26 * s, span, 1.0f, rgba(tl_white, 0x5A), f.pps);
            dl->PopClipRect();
            ++last.waveforms;
        }
    }
    // A fade-out can be drawn when the end is known: with a set length, or when the video stops at
    // its media's end. A loop or a hold without a length ends when something stops it, so its
    // fade-out has no place in time here.
    const bool fade_out_end = v.length > 0 || (v.at_end == at_end_stop && play_length(v) > 0);
    const double fade_in_end = draw_fade_lines(f, v.id, y, S, played_fade_in(v, cue_crossfade_in(f)), drawn_end,
                                               fade_out_end ? v.fade_out : 0, S + (v.length > 0 ? v.length : cue_length(v)));
    // The bar's text.
    std::string details;
    char part[96];
    if (v.speed != 1.0) {
        std::snprintf(part, sizeof part, " \u00B7 %.2fx", v.speed);
        details += part;
    }
    // One solo video silences the others, so the whole cue has to be looked at first. In the text,
    // mute goes before both solo notes.
    bool any_solo = false;
    for (const Video& other : cue.videos) any_solo |= other.solo;
    if (v.mute) details += " \u00B7 muted";
    else if (any_solo && !v.solo) details += " \u00B7 solo off";
    else if (v.solo) details += " \u00B7 solo";
    if (!v.keys.empty()) details += " \u00B7 keyed";
    if (loop_crossfade(v) > 0) details += " \u00B7 crossfade " + time_text(loop_crossfade(v));
    const Stage& stage = controller.history.show().stage;
    bool placed = !v.outputs.empty();
    for (const std::string& id : v.screens) placed |= stage.find_screen(id) != nullptr;
    if (placed) details += " \u00B7 " + placement_text(v, stage);
    const char* mode = still ? " \u00B7 still"
                       : v.at_end == at_end_loop      ? " \u00B7 loop"
                       : v.at_end == at_end_ping_pong ? " \u00B7 ping-pong"
                       : v.at_end == at_end_hold      ? " \u00B7 hold"
                                                      : "";
    char text[192];
    std::snprintf(text, sizeof text, "%s%.0f%%%s%s", missing ? "Missing file \u00B7 " : "", v.opacity * 100, mode, details.c_str());
    // The text starts after the drawn fade-in so that the slanted line does not run through it;
    // without a fade it starts 8 px into the bar.
    const float tx = fade_in_end >= 0 ? f.x(fade_in_end) + 6 * s : a + 8 * s;
    // The local flag placed hides the member of the same name, so this-> is needed to reach the
    // map of positions.
    this->placed["bartext:" + v.id] = ImVec2(tx, y + 8 * s);
    draw_text_clipped(dl, f.regular, f.font13, ImVec2(tx, y + 8 * s), missing ? rgba(tl_orange) : rgba(tl_text), text,
                      ImVec2(a, y), ImVec2(text_end, y + 30 * s));
    last.bar_texts.emplace_back(text);
    if (!missing) {
        if (!still && v.at_end != at_end_ping_pong)
            draw_vamp_lane(f, y, v.id, true, S, v.in, v.speed > 0 ? v.speed : 1.0, media_span(v), v.vamps, vamp_plays(v), drawn_end);
        BarControls controls;
        controls.video = true;
        controls.id = v.id;
        controls.start = S;
        // The drawn length, cut at the cue's end, not the video's own: the level line covers the
        // coloured part just as a and b do.
        controls.length = drawn_end - S;
        controls.fade_in = v.fade_in;
        controls.fade_out = v.fade_out;
        controls.fixed_end = (v.at_end == at_end_stop && !still) || v.length > 0;
        controls.value = v.opacity;
        controls.end = v.end;
        draw_level_line(f, y, a, b, controls);
    }
    BarInfo bar;
    bar.video = true;
    bar.id = v.id;
    bar.index = i;
    bar.start = S;
    bar.end = std::max(Fp, H);
    bar.in = v.in;
    bar.out = v.out;
    bar.speed = v.speed > 0 ? v.speed : 1.0;
    bar.file_length = v.file_length;
    bar.length = v.length;
    const std::vector<Vamp> plays = vamp_plays(v);
    // -1 stands for no vamp. The speed above likewise falls back to 1 when it is zero or less, as
    // a rate of zero would not give a usable scale between media time and cue time.
    bar.first_vamp_from = video_has_vamps(v) && !plays.empty() ? plays.front().from : -1.0;
    bar.loops = v.at_end == at_end_loop || v.at_end == at_end_ping_pong;
    bar.holds = v.at_end == at_end_hold || still;
    bar.still = still;
    bar.at_end = v.at_end;
    bar.y = y;
    std::vector<KeyMark> keys;
    for (const VideoKey& k : v.keys) keys.push_back({k.t, k.curve});
    draw_fold_header(f, v.id, y, static_cast<int>(keyed_values(v).size()));
    draw_key_marks(f, v.id, y, S, keys, !missing && v.keys.empty() ? &bar : nullptr, 0, 0,
                   [&v](int k) { return video_key_text(v, k); }, true);
    // Moved on before the key lanes are drawn, because they go below the bar. f.B is taken from
    // the same f.y, so the content bottom counts what is added to it.
    f.y += 30 * s + 6 * s;
    if (controller.lanes_open(cue.id, v.id)) draw_key_lanes(f, v.id, S, std::max(Fp, H), video_lanes(v), rgba(0xC8A8FA));
}

// All three kinds of lane pass this to played_fade_in, so the drawn fade-in takes account of the
// crossfade into this cue as well as the layer's own setting.
double TimelinePanel::cue_crossfade_in(const Frame& f) const {
    return crossfade_in(*f.list, f.index, controller.history.show().crossfade);
}

// The layer's fades as straight lines where they play, drawn however narrow the bar is (the fade
// keys' ramps are not drawn on a bar 24 px wide or less). Gives the time the drawn fade-in ends,
// or -1 when none is drawn.
double TimelinePanel::draw_fade_lines(Frame& f, const std::string& id, float y, double start, const PlayedFadeIn& in,
                                      double drawn_end, double fade_out, double end) {
    const float s = f.s;
    double in_end = -1;
    // Both ends of the line are held at drawn_end. A 3 s fade-in on a bar from 2 to 4 s is drawn
    // from 2 to 4, and 4 is returned, so the bar's text starts there and not at 5.
    const double in_from = std::min(start + in.at, drawn_end);
    if (in.length > 0 && start + in.end() > in_from) {
        in_end = std::min(start + in.end(), drawn_end);
        const ImVec2 from(f.x(in_from), y + 26 * s), to(f.x(in_end), y + 4 * s);
        f.dl->AddLine(from, to, rgba(tl_text), 1.5f * s);
        last.lines.push_back({"fade in:" + id, from, to});
    }
    if (fade_out > 0) {
        // A fade-out longer than the layer starts at the layer's start: from 2 to 5 s with a 4 s
        // fade, the line begins at 2 and not at 1.
        const ImVec2 from(f.x(std::max(end - fade_out, start)), y + 4 * s), to(f.x(end), y + 26 * s);
        f.dl->AddLine(from, to, rgba(tl_text), 1.5f * s);
        last.lines.push_back({"fade out:" + id, from, to});
    }
    return in_end;
}

// The same bar as a video's, but without stills, holding or key lanes, and with the waveform over
// the bar's full height because there is no picture to share it with.
void TimelinePanel::draw_sound_lane(Frame& f, int i) {
    const float s = f.s;
    ImDrawList* dl = f.dl;
    const Cue& cue = *f.cue;
    const Sound& snd = cue.sounds[static_cast<size_t>(i)];
    const float y = f.y;
    kind_labels_.push_back({f.win_pos.x, y + 2 * s, "SOUND", 0});
    name_labels_.push_back({f.win_pos.x, y + 15 * s, layer_shown_name(snd), 0});
    last.lane_tops.emplace_back(snd.id, y);
    dl->AddRectFilled(ImVec2(f.track_left, y), ImVec2(f.track_right, y + 30 * s), rgba(tl_white, 0x05), 8 * s);
    const double S = snd.start;
    // A set length goes first, then a loop fills up to the cue's or the view's end, then the
    // played length counts. A loop that starts after that end gives F before S, which the next
    // line turns into a half-second bar.
    const double F = snd.length > 0 ? S + snd.length : snd.loop ? std::min(f.view_end, f.E) : S + play_length(snd);
    const double Fp = S >= F ? S + 0.5 : F;
    const bool missing = controller.layer_file_missing(snd.id);
    const double drawn_end = std::min(f.E, Fp);
    const float a = f.x(S), b = f.x(drawn_end), c = f.x(Fp);
    if (a < b) {
        dl->AddRectFilled(ImVec2(a, y + 3 * s), ImVec2(b, y + 27 * s), missing ? rgba(tl_orange, 0x28) : rgba(tl_green, 0x2E), 7 * s);
        dl->AddRect(ImVec2(a, y + 3 * s), ImVec2(b, y + 27 * s), missing ? rgba(tl_orange) : rgba(tl_green, 0x96), 7 * s);
        if (!missing && controller.waveforms) {
            if (auto peaks = controller.waveforms->peaks(resolve_path(snd.file, controller.show_folder()))) {
                ui::WaveformSpan span;
                span.start = snd.in;
                span.end = snd.in + media_span(snd);
                span.loops = snd.loop;
                span.vamps = vamp_spans(vamp_plays(snd), snd.in);
                dl->PushClipRect(ImVec2(a + 2 * s, y + 4 * s), ImVec2(b - 2 * s, y + 26 * s), true);
                ui::draw_waveform(dl, *peaks, a + 2 * s, b - 2 * s, y + 5 * s, y + 25 * s, span, 1.0f, rgba(tl_green, 0x8C), f.pps);
                dl->PopClipRect();
                ++last.waveforms;
            }
        }
    }
    if (c > b + 1) {
        dl->AddRectFilled(ImVec2(b, y + 3 * s), ImVec2(c, y + 27 * s), rgba(tl_white, 0x08), 7 * s);
        dl->AddRect(ImVec2(b, y + 3 * s), ImVec2(c, y + 27 * s), rgba(tl_white, 0x28), 7 * s);
    }
    const bool fade_out_end = snd.length > 0 || (!snd.loop && play_length(snd) > 0);
    const double fade_in_end = draw_fade_lines(f, snd.id, y, S, played_fade_in(snd, cue_crossfade_in(f)), drawn_end,
                                               fade_out_end ? snd.fade_out : 0, S + (snd.length > 0 ? snd.length : play_length(snd)));
    std::string text;
    if (missing) {
        text = "Missing file";
    } else {
        text = db_text(snd.level_db);
        if (snd.loop) text += " \u00B7 loop";
        if (!snd.keys.empty()) text += " \u00B7 level keyed";
        if (loop_crossfade(snd) > 0) text += " \u00B7 crossfade " + time_text(loop_crossfade(snd));
    }
    const float tx = fade_in_end >= 0 ? f.x(fade_in_end) + 6 * s : a + 8 * s;
    this->placed["bartext:" + snd.id] = ImVec2(tx, y + 8 * s);
    draw_text_clipped(dl, f.regular, f.font13, ImVec2(tx, y + 8 * s), missing ? rgba(tl_orange) : rgba(tl_text), text,
                      ImVec2(a, y), ImVec2(std::max(c, a), y + 30 * s));
    last.bar_texts.push_back(text);
    if (!missing) {
        draw_vamp_lane(f, y, snd.id, false, S, snd.in, 1.0, media_span(snd), snd.vamps, vamp_plays(snd), drawn_end);
        BarControls controls;
        controls.id = snd.id;
        controls.start = S;
        controls.length = drawn_end - S;
        controls.fade_in = snd.fade_in;
        controls.fade_out = snd.fade_out;
        controls.fixed_end = !snd.loop || snd.length > 0;
        // A level in decibels, where the video lane passes an opacity that is shown as a
        // percentage.
        controls.value = snd.level_db;
        controls.end = snd.end;
        draw_level_line(f, y, a, b, controls);
    }
    BarInfo bar;
    bar.id = snd.id;
    bar.start = S;
    bar.end = Fp;
    bar.in = snd.in;
    bar.out = snd.out;
    bar.file_length = snd.file_length;
    bar.length = snd.length;
    const std::vector<Vamp> plays = vamp_plays(snd);
    bar.first_vamp_from = has_vamp_plays(snd) && !plays.empty() ? plays.front().from : -1.0;
    bar.loops = snd.loop;
    bar.sound_loop = snd.loop;
    bar.y = y;
    std::vector<KeyMark> keys;
    for (const SoundKey& k : snd.keys) keys.push_back({k.t, k.curve});
    // The three lanes differ in when they hand over the bar's details: a sound does so unless its
    // file is missing, a video also needs to have no keys, and a Tavik does so in every case. The
    // details are a local, so the pointer holds for the length of the call.
    draw_key_marks(f, snd.id, y, S, keys, missing ? nullptr : &bar, 0, 0, [&snd](int k) { return sound_key_text(snd, k); },
                   false);
    f.y += 30 * s + 6 * s;
}

// A Tavik has no length of its own, so its bar ends with the cue or runs on, depending on how its
// end is set. The steps are otherwise those of the other lanes, with key lanes below when open.
void TimelinePanel::draw_tavik_lane(Frame& f, int i) {
    const float s = f.s;
    ImDrawList* dl = f.dl;
    const Cue& cue = *f.cue;
    const TavikItem& item = cue.taviks[static_cast<size_t>(i)];
    const float y = f.y;
    kind_labels_.push_back({f.win_pos.x, y + 2 * s, "TAVIK", 0});
    name_labels_.push_back({f.win_pos.x, y + 15 * s, tavik_item_name(controller, item), 0});
    last.lane_tops.emplace_back(item.id, y);
    dl->AddRectFilled(ImVec2(f.track_left, y), ImVec2(f.track_right, y + 30 * s), rgba(tl_white, 0x05), 8 * s);
    const double S = item.start;
    const PlayedFadeIn fade_in = played_fade_in(item, cue_crossfade_in(f));
    // An item that ends with its cue stops at E; any other reaches the view's end or E, whichever
    // is later. In a view to 15.6 s with a cue ending at 12, the first gives 12 and the second
    // 15.6. On a cue that runs on this is no_end, so drawing caps it at view_end.
    double Wt = item.end.kind == end_with_cue ? f.E : std::max(std::min(f.view_end, f.E + 1e9), f.E);
    // An item that starts at or after that end still gets a bar as long as its fade-in, and at
    // least half a second.
    if (!(Wt > S + 1e-9)) Wt = S + std::max(fade_in.end(), 0.5);
    const lu::Project& project = controller.history.show().lucimesh;
    const bool missing = tavik_target_missing(project, item);
    const float a = f.x(S), b = f.x(std::min(f.view_end, Wt));
    if (b > a) {
        dl->AddRectFilled(ImVec2(a, y + 3 * s), ImVec2(b, y + 27 * s), missing ? rgba(tl_orange, 0x28) : rgba(tl_amber, 0x2E), 7 * s);
        dl->AddRect(ImVec2(a, y + 3 * s), ImVec2(b, y + 27 * s), missing ? rgba(tl_orange) : rgba(tl_amber, 0x96), 7 * s);
        // The ellipsis shows that the item goes on past what can be seen. It is left out for items
        // that end with the cue and for bars that stop short of the right edge.
        if (item.end.kind != end_with_cue && b >= f.track_right - 1)
            dl->AddText(f.regular, f.font13, ImVec2(b - 14 * s, y + 8 * s), rgba(tl_muted), "\u2026");
    }
    draw_fade_keys(f, 2, item.id, y, 30 * s, S, Wt < f.view_end - 1e-6 ? Wt : S, false);
    std::string text;
    if (missing) {
        text = "Not in the Lucimesh project";
    } else {
        text = tavik_levels_text(item);
        if (item.end.kind == end_until_stopped) text += " \u00B7 until stopped";
        else if (item.end.kind != end_with_cue) text += " \u00B7 tracks";
    }
    const float tx = fade_in.length > 0 ? f.x(std::min(Wt, S + fade_in.end())) + 6 * s : a + 8 * s;
    this->placed["bartext:" + item.id] = ImVec2(tx, y + 8 * s);
    draw_text_clipped(dl, f.regular, f.font13, ImVec2(tx, y + 8 * s), missing ? rgba(tl_orange) : rgba(tl_text), text,
                      ImVec2(a, y), ImVec2(std::max(b, a), y + 30 * s));
    last.bar_texts.push_back(text);
    draw_fold_header(f, item.id, y, static_cast<int>(keyed_channels(item).size()));
    BarInfo bar;
    bar.id = item.id;
    bar.start = S;
    bar.end = std::min(f.view_end, Wt);
    bar.tavik = true;
    bar.y = y;
    std::vector<KeyMark> keys;
    for (const TavikKey& k : item.keys) keys.push_back({k.t, k.curve});
    draw_key_marks(f, item.id, y, S, keys, &bar, 0, 0, [&item](int k) { return tavik_key_text(item, k); }, true);
    f.y += 30 * s + 6 * s;
    if (controller.lanes_open(cue.id, item.id)) draw_key_lanes(f, item.id, S, Wt, tavik_lanes(item), rgba(0xFACA80));
}

void TimelinePanel::draw_cost_warnings(Frame& f, const CueCost& cost) {
    if (cost.problems.empty()) return;
    const float s = f.s;
    // Problems at exactly the same time share one mark: two at 4.0 s give one triangle with a
    // two-line tip. Separate marks would lie on top of each other and show a tip each.
    std::map<double, std::string> grouped;
    for (const CueCost::Problem& p : cost.problems) {
        std::string& text = grouped[p.at];
        if (!text.empty()) text += "\n";
        text += std::string(budget_name(p.budget)) + ": " + p.text;
    }
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    for (const auto& [t, text] : grouped) {
        // Times beyond the view are drawn at the right edge, so no warning is lost.
        const float x = std::min(f.track_right, f.x(t));
        const float top = f.origin.y + f.R + s;
        f.dl->AddLine(ImVec2(x, std::max(f.B - 4 * s, f.y0 + 40 * s + 6 * s)), ImVec2(x, top), rgba(tl_orange, 0x8C), 1.5f * s);
        f.dl->AddTriangleFilled(ImVec2(x - 7 * s, top + s + 11.2f * s), ImVec2(x + 7 * s, top + s + 11.2f * s),
                                ImVec2(x, top + s), rgba(tl_orange));
        f.dl->AddText(f.condensed, f.font13, ImVec2(x - 2.5f * s, top + 3.5f * s), rgba(0x05070C), "!");
        // The mark is drawn straight into the draw list and is no ImGui item, so the pointer is
        // tested by hand against a box of 14 by 14 px around the triangle.
        if (ImGui::IsWindowHovered() && mouse.x > x - 7 * s && mouse.x < x + 7 * s && mouse.y > top && mouse.y < top + 14 * s) {
            char tip[2048];
            std::snprintf(tip, sizeof tip, "At %s this cue may ask too much of %s:\n%s\n\nIt still saves and runs.",
                          time_text(t).c_str(), controller.costs_on_show_machine() ? "the show machine" : "this computer",
                          text.c_str());
            ui::tooltip(tip);
        }
    }
}

void TimelinePanel::draw_playheads(Frame& f) {
    const float s = f.s;
    ImDrawList* dl = f.dl;
    const float bottom = std::max(f.B - 4 * s, f.y0 + 46 * s);
    if (f.run != nullptr) {
        // A waiting cue is shown in the pre-wait: with 1.5 s left it stands at -1.5, reaches 0 as
        // the wait ends and goes on from there with the elapsed time.
        const double t = f.run->state == run_waiting ? -f.run->wait_left : f.run->elapsed;
        // A cue that runs past the view keeps its playhead at the right edge instead of leaving
        // the track.
        const float x = std::min(f.track_right, f.x(t));
        const ImU32 colour = f.run->paused ? rgba(tl_orange) : rgba(tl_green);
        dl->AddRectFilled(ImVec2(x - 5 * s, f.origin.y + f.R - 6 * s), ImVec2(x + 5 * s, f.origin.y + f.R + 4 * s), colour, 2 * s);
        dl->AddLine(ImVec2(x, bottom), ImVec2(x, f.origin.y + f.R), colour, 2 * s);
    }
    const float x = std::min(f.track_right, f.x(f.P));
    dl->AddTriangleFilled(ImVec2(x - 6 * s, f.origin.y + f.R - 9 * s), ImVec2(x + 6 * s, f.origin.y + f.R - 9 * s),
                          ImVec2(x, f.origin.y + f.R), rgba(tl_orange));
    for (float y = f.origin.y + f.R; y < bottom; y += 7 * s)
        dl->AddLine(ImVec2(x, y), ImVec2(x, y + 4 * s), rgba(tl_orange), 1.5f * s);
    if (snap_guide >= 0)
        dl->AddLine(ImVec2(f.x(snap_guide), f.B), ImVec2(f.x(snap_guide), f.origin.y + f.R), rgba(tl_blue, 0xE6), 1.5f * s);
    // Where a video dragged up or down will land: above the target's lane when it goes in front,
    // below it when it goes behind.
    const BarDrag& d = bar_drag;
    if (d.zone == zone_body && d.video && d.target_index >= 0 && d.target_index != d.index) {
        // The tops gathered in this frame are used, since by now every video lane has been drawn.
        // That keeps the line in place when the view scrolls or lanes open during the drag.
        for (const auto& [index, top] : video_tops_next_) {
            if (index != d.target_index) continue;
            // A higher index is further in front and drawn further up. Dragging video 0 onto video
            // 2 puts the line above that lane; dragging 2 onto 0 puts it below. Either way it lies
            // 3 px outside the bar's lane, halfway across the 6 px gap.
            const bool in_front = d.index < d.target_index;
            const float y = in_front ? top - 3 * s : top + 30 * s + 3 * s;
            const ImVec2 from(f.track_left, y), to(f.track_right, y);
            dl->AddLine(from, to, rgba(tl_orange), 2.5f * s);
            last.lines.push_back({"reorder", from, to});
            const char* tip = in_front ? "In front of this video" : "Behind this video";
            ui::tooltip(tip);
            last.marks.push_back(std::string("reorder tip:") + tip);
        }
    }
}

// Takes media from two sources: a drag inside the program, which comes as an ImGui payload, and
// files dropped onto the window, which the controller holds. Both just fill pending_drop and its
// time; draw_cue_view adds them to the cue once the child window is closed.
void TimelinePanel::take_drop(Frame& f) {
    const float s = f.s;
    // The zone reaches at least 80 px below the top of the cue row, so a cue without any layers
    // still has room to drop onto.
    const ImRect zone(ImVec2(f.track_left, f.origin.y), ImVec2(f.track_right, std::max(f.y0 + 80 * s, f.B)));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // A drop in the pre-wait lands at 0. The empty id lets every target count. This may set
    // snap_guide, but the guides are drawn by now and it is reset before the next lanes, so no
    // guide stays behind.
    const double at = std::max(0.0, snap_time(f.t(mouse.x), {}));
    last.drop_zone_hovered = false;
    if (ImGui::GetDragDropPayload() != nullptr && ImGui::BeginDragDropTargetCustom(zone, ImGui::GetID("##lanedrop"))) {
        last.drop_zone_hovered = true;
        f.dl->AddLine(ImVec2(f.x(at), zone.Max.y), ImVec2(f.x(at), f.origin.y + f.R), rgba(tl_orange), 2 * s);
        ui::tooltip("Add to cue " + f.cue->number + " at " + time_text(at));
        // The payload is handed over when the button is released; until then this gives null and
        // just the line and the tip are shown. The flag turns off ImGui's own frame around the
        // zone, as the orange line marks the spot. The data belongs to ImGui, so it is decoded at
        // once.
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("VH_MEDIA", ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
            pending_drop = decode_media_payload(payload->Data, payload->DataSize);
            pending_drop_time = at;
        }
        ImGui::EndDragDropTarget();
    }
    // Files dropped outside the zone are not claimed and stay with the controller.
    if (!controller.dropped_files.empty() && zone.Contains(mouse)) {
        pending_drop = controller.claim_dropped_files();
        pending_drop_time = at;
    }
}

// Draws the labels the lanes have gathered, at the window's fixed left edge, so they stay in sight
// when the track scrolls sideways. The nearly opaque background hides the bars that pass
// underneath, which is why this runs after the channels are merged.
void TimelinePanel::draw_label_column(Frame& f) {
    const float s = f.s;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float wx = f.win_pos.x;
    dl->AddRectFilled(ImVec2(wx, f.origin.y), ImVec2(wx + f.label_w - 6 * s, f.B), rgba(0x101521, 0xEB));
    for (const LaneLabel& label : kind_labels_) {
        // A colour of 0 means the label has none of its own and takes the column's default.
        dl->AddText(f.condensed, f.font13, ImVec2(label.x + 8 * s, label.y), label.colour != 0 ? label.colour : rgba(tl_muted),
                    label.text.c_str());
        last.kind_labels.push_back(label.text);
    }
    // Long names are cut 24 px before the column's end, so they do not run into the track. The
    // kind labels are short and are drawn without this clip.
    dl->PushClipRect(ImVec2(wx, f.origin.y), ImVec2(wx + f.label_w - 24 * s, f.B), true);
    for (const LaneLabel& label : name_labels_) {
        dl->AddText(f.regular, f.font13, ImVec2(label.x + 8 * s, label.y), label.colour != 0 ? label.colour : rgba(tl_dim),
                    label.text.c_str());
        last.name_labels.push_back(label.text);
    }
    dl->PopClipRect();
    // Drawn after the names, outside their clip. The triangle points down when the layer's lanes
    // are open and to the right when they are folded.
    for (const FoldArrow& arrow : fold_arrows_) {
        const float d = 4.5f * s, cx = arrow.x + 8 * s, cy = arrow.y + 8 * s;
        if (arrow.open)
            dl->AddTriangleFilled(ImVec2(cx - d, cy - 0.6f * d), ImVec2(cx + d, cy - 0.6f * d), ImVec2(cx, cy + 0.8f * d), arrow.colour);
        else
            dl->AddTriangleFilled(ImVec2(cx - 0.6f * d, cy - d), ImVec2(cx + 0.8f * d, cy), ImVec2(cx - 0.6f * d, cy + d), arrow.colour);
    }
}

}  // namespace vh
