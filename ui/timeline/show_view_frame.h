// One frame of the whole-show timeline: the layout built for it, the metrics, the mappings of
// show time to x, the live cue and the colours; shared by the view's drawing and gesture files.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "controller/timeline.h"
#include "ui/timeline/show_timeline_view.h"

namespace vh {

struct RunningCue;

namespace showtl {

constexpr std::uint32_t text_c = 0xF4F6FB, muted_c = 0x8C95A6, dim_c = 0xB4BCCB, dark_c = 0x0A0E18,
                        orange_c = 0xFFB03A, green_c = 0x3DD68C, blue_c = 0x4F8DF7, purple_c = 0xB07CF2,
                        amber_c = 0xF7B44F, red_c = 0xFF6B6B, orange2_c = 0xFF9646, yellow_c = 0xF2D650,
                        white_c = 0xFFFFFF;

// #RRGGBB with an alpha, packed for the widget library.
constexpr ImU32 col(std::uint32_t rrggbb, std::uint32_t alpha = 0xFF) {
    return (alpha << 24) | ((rrggbb & 0xFF) << 16) | (rrggbb & 0xFF00) | ((rrggbb >> 16) & 0xFF);
}

// Text through a clip rectangle, cut at its right edge with "…" when it is wider.
void clipped_text(ImDrawList* dl, ImFont* font, float size, ImVec2 at, ImU32 colour, const std::string& text,
                  ImVec2 clip_min, ImVec2 clip_max);

// The end rule of the cue's video, sound or device item with that id; the default rule when none.
LayerEnd layer_end_of(const Cue& cue, const std::string& id);
// A bar's layer as the operator knows it.
std::string layer_label(const ShowController& controller, const Cue& cue, const ShowTimelineLayout::Bar& bar);

}  // namespace showtl

struct ShowTimelineView::Frame {
    Frame(const CueList& l, ShowTimelineLayout&& built, double wait_seconds)
        : list(l), layout(std::move(built)), axis(layout, wait_seconds), W(wait_seconds) {}

    const CueList& list;
    ShowTimelineLayout layout;
    TimelineAxis axis;
    double W;  // the wait width in compressed seconds
    bool show_view = false;
    bool lanes = true;
    float s = 1, F = 13, L = 110, H = 34, R = 18;
    float y0 = 0, y_lanes = 0, y_bottom = 0;
    float origin = 0;    // x of compressed time 0
    float child_x = 0;   // the left edge of the scrolled content
    float wx = 0;        // the window's left edge
    float win_w = 0;
    float content_w = 0;
    float lanes_h = 0;
    float vis_min = 0, vis_max = 0;  // the visible x range, for leaving out what cannot show
    float zoom = 24;
    ImDrawList* dl = nullptr;
    ImFont* regular = nullptr;
    ImFont* semibold = nullptr;
    ImFont* condensed = nullptr;
    // The section and wait of the editing playhead.
    int play_section = -1;
    bool play_in_wait = false;
    // The live cue: index into the playback status's running cues, or -1.
    int live = -1;
    double live_time = 0;
    bool live_limited = false;
    // Lanes hidden: each cue's row of blocks.
    std::vector<int> block_row;
    int block_rows = 0;
    std::vector<float> lane_top;
    std::optional<std::vector<double>> points;  // snap points, made when first asked for
    bool result = false;
    // The tag of a bar or end being dragged, drawn over the lanes.
    float overlay_x = -1;
    std::string overlay_text;
    // Popups asked for this frame, opened outside every item's id scope.
    bool open_wait_menu = false, open_tail_menu = false, open_key_menu = false;

    float x(double t) const { return origin + zoom * static_cast<float>(axis.time_to_x(t, false)); }
    float x_end(double t) const { return origin + zoom * static_cast<float>(axis.time_to_x(t, true)); }
    float xs(int j, double t) const { return origin + zoom * static_cast<float>(axis.section_time_to_x(j, t)); }
    double time_at(float px) const { return axis.x_to_time((px - origin) / zoom); }
    // The show time at x, where a point inside a WAIT block is a time inside that wait (the
    // axis gives the next section's start there): a drop on a wait means a new cue.
    double drop_time_at(float px) const {
        const double xc = (px - origin) / zoom;
        const auto& lefts = axis.lefts();
        const auto& sections = layout.sections;
        for (size_t k = 0; k + 1 < sections.size(); ++k) {
            const double wait_x = lefts[k] + (sections[k].end - sections[k].start);
            if (xc < wait_x || sections[k + 1].planned_wait < 0 || xc >= lefts[k + 1]) continue;
            const double gap = sections[k + 1].start - sections[k].end;
            const double part = std::clamp((xc - wait_x) / W, 0.01, 0.99);
            if (gap > 0.00001) return sections[k].end + part * gap;
        }
        return time_at(px);
    }
    bool visible(float a, float b) const { return b >= vis_min && a <= vis_max; }
};

}  // namespace vh
