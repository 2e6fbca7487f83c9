/*
 * Draws the settings with which one video layer follows a tracker, and a line telling what the
 * follow does now or would do. Each draw starts by emptying two public records, then writes its
 * text and control rectangles back into them, so they describe one frame. Changes go to the
 * controller as named edits on a cue id and a video id; the widgets themselves keep no settings.
 * The chosen way of following decides which half is drawn: a screen choice, or four percentage
 * fields with a source for Y. Both halves finish by combining the engine's status, if there is
 * one, with a preview worked out from the tracker picker's cached positions.
 */
#include "tracking/service/follow_section.h"

#include "app/log.h"
#include "controller/show_controller.h"
#include "show/layer_follow.h"
#include "show/screen_follow_cache.h"
#include "tracking/service/follow_lines.h"
#include "tracking/service/tracker_directory.h"
#include "tracking/service/tracker_picker_section.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace vh {
namespace {

// The muted case leaves the switch and shares the last return, so a value outside the four names
// also gets a colour.
std::uint32_t tone_colour(FollowTone tone) {
    switch (tone) {
    case FollowTone::dim: return ui::pal::dim;
    case FollowTone::orange: return ui::pal::accent;
    case FollowTone::green: return ui::pal::green;
    case FollowTone::muted: break;
    }
    return ui::pal::muted;
}

// The engine's follow of the playing layer, or none while it is not playing.
const FollowLive* live_of(const VideoLayerStatus* status, FollowLive& out) {
    // A null status leaves out untouched and gives null, which the line builders receive as "no
    // live follow". Otherwise the result points at the caller's own out, so that variable has to
    // live as long as the pointer is used.
    if (!status) return nullptr;
    out.phase = status->follow_state;
    out.x = status->follow_x;
    out.y = status->follow_y;
    out.seconds_since_heard = status->seconds_since_heard;
    out.on_screen = status->on_screen != 0;
    out.u = status->screen_u;
    out.v = status->screen_v;
    out.depth = status->screen_distance;
    return &out;
}

// Starts a log sentence: a video named Intro gives "Intro" in quotes, a nameless one gives A
// video.
std::string who_of(const Video& video) { return video.name.empty() ? std::string("A video") : "\"" + video.name + "\""; }

const char* const kFlattenedLine =
    "This cue is locked and flattened, which cannot follow a tracker: this layer is kept live (not flattened) so it "
    "follows.";

}  // namespace

FollowSection::FollowSection(ShowController& controller)
    : controller_(controller), preview_(std::make_unique<ScreenFollowCache>()) {}

// Defined here, where ScreenFollowCache is a complete type. The header only declares that class,
// and a unique_ptr cannot delete an incomplete type.
FollowSection::~FollowSection() = default;

// Draws and records in one step, so shown keeps the lines in the order they appear on screen. Text
// drawn in another way would be missing from it.
void FollowSection::line(const std::string& text, std::uint32_t colour) {
    ui::text_wrapped_colored(colour, text);
    shown.push_back({text, colour});
}

// Reads the rectangle of ImGui's last item, so it has to be called straight after the control it
// names, before another item is submitted.
void FollowSection::place(const char* name) {
    places[name] = Place{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

void FollowSection::draw(const Cue& cue, const Video& video, float width, float half, float gap) {
    // Controls that are not drawn this time, such as the screen choice for a layer on one screen,
    // then have no entry left from an earlier frame.
    shown.clear();
    places.clear();
    const LayerFollow& follow = video.follow;
    const std::string cue_id = cue.id, video_id = video.id;
    // The wrap position is kept to the right of the cursor even for a zero width. ImGui gives zero
    // and negative positions meanings of their own. Both ways out of this method have to pop it.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width, 1.0f));

    ui::section_caption("Follow tracker");
    TrackerRef picked;
    if (draw_tracker_picker(("##follow/" + video_id).c_str(), follow.tracker, width, picked, true)) {
        // Picking a tracker replaces only the tracker, so the way of following, scales and offsets
        // stay. Picking none puts the whole follow back to its defaults, so those settings do not
        // return when a tracker is picked later.
        if (picked.names_tracker()) {
            controller_.edit_video(cue_id, video_id, "Follow tracker",
                                   [picked](Video& v) { v.follow.tracker = picked; });
            Log::get().info("Video", who_of(video) + " in cue " + cue.number + " now follows " +
                                         tracker_label(picked, picker_tracker_name(picked)) + ".");
        } else {
            controller_.edit_video(cue_id, video_id, "Stop following", [](Video& v) { v.follow = LayerFollow{}; });
            Log::get().info("Video", who_of(video) + " in cue " + cue.number + " no longer follows a tracker.");
        }
    }
    place("picker");

    // Without a tracker the other settings have nothing to act on, so just the hint is drawn. The
    // wrap position is popped here because this return skips the pop at the end.
    if (!follow.tracker.names_tracker()) {
        line("Offsets its position by where a performer is: a Tindrel tracker, or a PSN tracker from Inputs.",
             ui::pal::muted);
        ImGui::PopTextWrapPos();
        return;
    }

    const Stage& stage = controller_.history.show().stage;
    std::vector<std::string> screens;
    // Ids the stage no longer has are dropped. The screen list below looks each id up again and
    // uses the result without a null check, which relies on this filter.
    for (const std::string& id : video.screens)
        if (stage.find_screen(id)) screens.push_back(id);
    const bool through = follow.how == follow_how_through_screen;

    ui::section_caption("How");
    static const char* const how_labels[] = {"Scale and offset", "Through a screen"};
    int how = through ? 1 : 0;
    // The second choice is offered when the layer is on a known screen. It also stays while it is
    // the stored choice, so a layer taken off its screens still shows how it is set and can be
    // switched back.
    const int offered = !screens.empty() || through ? 2 : 1;
    if (ui::segmented(("how/" + video_id).c_str(), how_labels, offered, &how)) {
        const std::uint8_t value = how == 1 ? follow_how_through_screen : follow_how_scale_offset;
        controller_.edit_video(cue_id, video_id, "Follow how", [value](Video& v) { v.follow.how = value; });
        Log::get().info("Video", "Follow: " + follow_how_name(value) + " for a video in cue " + cue.number + ".");
    }
    place("how");
    // The hint follows the stored setting, not the button just pressed. The middle case is the one
    // where the second choice is hidden, so it tells how to get it.
    if (through)
        line("The layer's centre goes where the tracker is nearest on the screen's picture; off its edge the layer "
             "slides off.",
             ui::pal::muted);
    else if (screens.empty())
        line("The tracker's metres, scaled, plus an offset, added to the layer's own position. Put the layer on a "
             "screen to follow through it.",
             ui::pal::muted);
    else
        line("The tracker's metres, scaled, plus an offset, added to the layer's own position.", ui::pal::muted);

    const std::string label = tracker_label_or(follow.tracker, picker_tracker_name(follow.tracker));
    if (through)
        draw_through_screen(cue, video, screens, label, width);
    else
        draw_scale_offset(cue, video, label, half, gap);

    if (cue.flatten) line(kFlattenedLine, ui::pal::accent);
    ImGui::PopTextWrapPos();
}

void FollowSection::draw_through_screen(const Cue& cue, const Video& video, const std::vector<std::string>& screens,
                                        const std::string& label, float width) {
    const Stage& stage = controller_.history.show().stage;
    // An empty id means there is no screen to follow through, and screen is then null. The combo's
    // preview allows for that, and the check below returns before the pointer is used.
    const std::string followed = follow_screen_id(video.follow, screens);
    const Screen* screen = followed.empty() ? nullptr : stage.find_screen(followed);
    // With fewer than two screens there is nothing to choose between, so the combo is left out.
    if (screens.size() >= 2) {
        ui::section_caption("Screen");
        ImGui::SetNextItemWidth(width);
        const std::string cue_id = cue.id, video_id = video.id;
        if (ImGui::BeginCombo(("##followscreen/" + video_id).c_str(), screen ? screen->name.c_str() : "")) {
            for (std::size_t k = 0; k < screens.size(); ++k) {
                const Screen* row = stage.find_screen(screens[k]);
                ImGui::PushID(static_cast<int>(k));
                // The name is drawn as it is: a "##" in it is no id here.
                const ImVec2 at = ImGui::GetCursorScreenPos();
                // The selectable has a hidden label and the name is painted over it at the
                // position saved before. The PushID of the row number keeps the identical labels
                // apart.
                const bool chosen = ImGui::Selectable("##screen", screens[k] == followed);
                ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), row->name.c_str());
                ImGui::PopID();
                // Clicking the screen already followed makes no edit, and so no undo step or log
                // line.
                if (chosen && screens[k] != followed) {
                    controller_.edit_video(cue_id, video_id, "Follow screen",
                                           [id = screens[k]](Video& v) { v.follow.screen = id; });
                    Log::get().info("Video", "Follow: through the screen \"" + row->name +
                                                 "\" for a video in cue " + cue.number + ".");
                }
            }
            ImGui::EndCombo();
        }
        place("screen");
    }
    if (!screen) {
        line("The layer is on no screen now, so it cannot follow through one: it holds. Put it on a screen, or use "
             "Scale and offset.",
             ui::pal::accent);
        return;
    }
    // Declared outside the call because now may point into it until the line has been built.
    FollowLive live;
    const FollowLive* now = live_of(controller_.video_status(cue.id, video.id), live);
    const TrackerRef& ref = video.follow.tracker;
    // Being a lambda, the tracker lookup and the mapping onto the screen run only if
    // follow_screen_line calls it. It captures by reference, so it must not be kept beyond that
    // call. No known tracker or no hit gives an empty result, not a point at zero.
    const auto preview = [&]() -> std::optional<FollowScreenPoint> {
        const KnownTracker* known = find_known_tracker(tracker_picker_cache().copy, ref);
        if (!known) return std::nullopt;
        const ScreenHit hit = preview_->map(*screen, screen->shape == ScreenShape::curved ? 48 : 1,
                                            {known->position[0], known->position[1], known->position[2]});
        if (!hit.found) return std::nullopt;
        return FollowScreenPoint{hit.u, hit.v, hit.distance};
    };
    const FollowLine l =
        follow_screen_line(now, label, screen->name, picker_tracker_heard(ref), preview, controller_.length_units);
    line(l.text, tone_colour(l.tone));
}

// One percentage field with its caption. The value comes in as a fraction, while limit is already
// in percent, which is why the callers multiply their limits by 100. A stored 0.125 is shown as
// 12.5, and follow_stored_fraction turns the edited number back before it is saved.
void FollowSection::drag_field(const Cue& cue, const Video& video, const char* caption, const char* key, double value,
                               double limit, const char* format, float half) {
    const std::string cue_id = cue.id, video_id = video.id;
    // The group makes caption and field one item, so the SameLine in draw_scale_offset puts the
    // next pair beside both.
    ImGui::BeginGroup();
    ui::section_caption(caption);
    double shown_value = value * 100.0;
    const double low = -limit, high = limit;
    ImGui::SetNextItemWidth(half);
    // AlwaysClamp holds typed numbers to the limits too; without it they would apply to dragging
    // only. The speed is 0.1 a pixel, so 50 pixels of dragging is about 5 percent.
    if (ImGui::DragScalar((std::string("##") + key + "/" + video_id).c_str(), ImGuiDataType_Double, &shown_value, 0.1f,
                          &low, &high, format, ImGuiSliderFlags_AlwaysClamp)) {
        const double stored = follow_stored_fraction(shown_value, limit);
        // A std::string, so that the comparisons in the edit compare text. Comparing two char
        // pointers would compare addresses.
        const std::string which = key;
        controller_.edit_video(
            cue_id, video_id, std::string("Follow ") + caption,
            [which, stored](Video& v) {
                // The last branch takes every key that is not one of the first three, so a new
                // field needs a branch of its own or it would write offset_y.
                if (which == "sx") v.follow.scale_x = stored;
                else if (which == "sy") v.follow.scale_y = stored;
                else if (which == "ox") v.follow.offset_x = stored;
                else v.follow.offset_y = stored;
            },
            "follow" + which + ":" + video_id);
    }
    place(key);
    // A drag makes an edit on each frame that changes the value, all under one merge key made of
    // the field and the video id. Letting go ends the merging, so the next drag of the same field
    // starts anew, and the log gets one line instead of one a frame.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        controller_.stop_merging_edits();
        Log::get().info("Video", std::string("Follow ") + caption + " set for a video in cue " + cue.number + ".");
    }
    // Asked before EndGroup, after which the last item would be the whole group and the caption
    // would show the tooltip as well.
    if (ImGui::IsItemHovered()) ui::tooltip("Drag, or click to type.");
    ImGui::EndGroup();
}

void FollowSection::draw_scale_offset(const Cue& cue, const Video& video, const std::string& label, float half,
                                      float gap) {
    const LayerFollow& f = video.follow;
    drag_field(cue, video, "Scale X", "sx", f.scale_x, follow_scale_limit * 100, "%.1f%% a metre", half);
    ImGui::SameLine(0, gap);
    drag_field(cue, video, "Scale Y", "sy", f.scale_y, follow_scale_limit * 100, "%.1f%% a metre", half);
    drag_field(cue, video, "Offset X", "ox", f.offset_x, follow_offset_limit * 100, "%.1f%%", half);
    ImGui::SameLine(0, gap);
    drag_field(cue, video, "Offset Y", "oy", f.offset_y, follow_offset_limit * 100, "%.1f%%", half);

    ui::section_caption("Y from");
    static const char* const from_labels[] = {"Upstage", "Height"};
    // Any stored value other than height counts as upstage, so one of the two segments is always
    // marked.
    int from = f.y_from == follow_y_from_height ? 1 : 0;
    const std::string cue_id = cue.id, video_id = video.id;
    if (ui::segmented(("yfrom/" + video_id).c_str(), from_labels, 2, &from)) {
        const std::uint8_t value = from == 1 ? follow_y_from_height : follow_y_from_upstage;
        controller_.edit_video(cue_id, video_id, "Follow Y from", [value](Video& v) { v.follow.y_from = value; });
        Log::get().info("Video", "Follow: Y from " + follow_y_from_name(value) + " for a video in cue " + cue.number + ".");
    }
    place("yfrom");
    line(f.y_from == follow_y_from_height ? "Up the picture as the performer rises (stage Z)."
                                          : "Up the picture as the performer walks upstage (stage Y).",
         ui::pal::muted);

    FollowLive live;
    const FollowLive* now = live_of(controller_.video_status(cue.id, video.id), live);
    // A tracker missing from the picker's cache leaves the preview point at 0, 0. The heard flag
    // goes to follow_scale_line separately, so a real zero can be told from no tracker.
    double x = 0, y = 0;
    if (const KnownTracker* known = find_known_tracker(tracker_picker_cache().copy, f.tracker)) {
        const FollowPoint p = follow_scale_offset(f, {known->position[0], known->position[1], known->position[2]});
        x = p.x;
        y = p.y;
    }
    const FollowLine l = follow_scale_line(now, label, picker_tracker_heard(f.tracker), x, y);
    line(l.text, tone_colour(l.tone));
}

}  // namespace vh
