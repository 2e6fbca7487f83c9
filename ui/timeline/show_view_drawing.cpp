// What the whole-show timeline draws, in order: cue groups, sections with their waits, the
// rulers, the lanes of bars (or the cue blocks), the playheads and the label column. Only what
// falls inside the window's visible range is drawn, so a long show costs what shows.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cue_texts.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "engine/cue_spec.h"
#include "media/peaks.h"
#include "show/cue_times.h"
#include "show/layer_ends.h"
#include "show/lengths.h"
#include "ui/cues/cue_list_cells.h"
#include "ui/cues/fields.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/timeline/ruler.h"
#include "ui/timeline/show_timeline_view.h"
#include "ui/timeline/show_view_frame.h"
#include "ui/timeline/waveform.h"

namespace vh {

using namespace showtl;

namespace {

// The wrap width of 0 keeps the text on one line, and the 1e9 limit means it is not cut while
// being measured. The end pointer comes from the string's size, so the whole string is measured
// without relying on a terminator.
ImVec2 text_size(ImFont* font, float size, const std::string& text) {
    return font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
}

// The index is not checked. Callers pass indices that come from the layout, from the facts after a
// test for a negative result, or from loops bounded by the list.
const Cue& showtl_cue(const CueList& list, int i) { return list.cues[static_cast<size_t>(i)]; }

}  // namespace

// Videos are searched first, then sounds, then taviks, and the first match wins. An id that none
// of them has gives a default LayerEnd, so callers look up its cue with index_of and handle a
// negative result.
LayerEnd showtl::layer_end_of(const Cue& cue, const std::string& id) {
    for (const Video& v : cue.videos)
        if (v.id == id) return v.end;
    for (const Sound& s : cue.sounds)
        if (s.id == id) return s.end;
    for (const TavikItem& t : cue.taviks)
        if (t.id == id) return t.end;
    return LayerEnd{};
}

// The search runs in the same order as in layer_end_of. A bar whose layer_id matches nothing in
// the cue still gets a label, taken from its file.
std::string showtl::layer_label(const ShowController& controller, const Cue& cue, const ShowTimelineLayout::Bar& bar) {
    for (const Video& v : cue.videos)
        if (v.id == bar.layer_id) return layer_shown_name(v);
    for (const Sound& s : cue.sounds)
        if (s.id == bar.layer_id) return layer_shown_name(s);
    for (const TavikItem& t : cue.taviks)
        if (t.id == bar.layer_id) return tavik_item_name(controller, t);
    return file_name_of(bar.file);
}

// Works out once what the draw methods would otherwise repeat each frame: how far sections and
// blocks of bars reach, which sections a group covers, which cues hold layer keys, and the rows of
// the cue blocks. The result is reused while the layout pointer, zoom, scale and lanes flag all
// stay the same. The list and the facts are not compared, so a change in them takes effect here
// only when it comes with a new layout object.
std::shared_ptr<const ShowTimelineView::Placing> ShowTimelineView::place(
    const CueList& list, const CueListFacts& facts, std::shared_ptr<const ShowTimelineLayout> layout, float at_zoom,
    float scale, bool lanes) {
    if (placing_ && placing_->layout == layout && placing_->zoom == at_zoom && placing_->scale == scale &&
        placing_->lanes == lanes)
        return placing_;
    // Dividing by the zoom turns 56 scaled pixels into axis units, so the width stays the same on
    // screen at any zoom; at zoom 28 and scale 1 it is 2 units. The layout parameter is moved from
    // here, so everything below must read it through p->layout.
    auto p = std::make_shared<Placing>(std::move(layout), 56.0 * scale / at_zoom);
    p->zoom = at_zoom;
    p->scale = scale;
    p->lanes = lanes;
    const ShowTimelineLayout& l = *p->layout;
    const TimelineAxis& axis = p->axis;
    const std::size_t ns = l.sections.size();
    const auto lefts = axis.lefts();
    // Sections: how far right each one, or any before it, reaches.
    p->section_reach.resize(ns);
    // Starts below any real position, so the first section's own reach replaces it.
    double reach = -1e300;
    for (std::size_t j = 0; j < ns; ++j) {
        const double x1 = axis.section_time_to_x(static_cast<int>(j), l.sections[j].end);
        // The last section has no next start, so its own end stands in for it.
        const double next = j + 1 < ns ? lefts[j + 1] : x1;
        // The running maximum keeps section_reach from ever decreasing, which the binary search in
        // first_section_reaching depends on. Own reaches of 10, 25 and 18 are stored as 10, 25 and
        // 25.
        reach = std::max({reach, x1, next});
        p->section_reach[j] = reach;
    }
    // Bars: each block's span, from the same ends the drawing works out.
    const std::size_t blocks = (l.bars.size() + Placing::bar_block - 1) / Placing::bar_block;
    // The number of blocks is rounded up so that a last, partly filled block counts too: 10 bars
    // in blocks of 4 would make 3. Each span starts inside out, so the first bar's min and max set
    // both ends.
    p->block_from.assign(blocks, 1e300);
    p->block_to.assign(blocks, -1e300);
    for (std::size_t i = 0; i < l.bars.size(); ++i) {
        const ShowTimelineLayout::Bar& bar = l.bars[i];
        const int section = l.times[static_cast<size_t>(bar.cue)].section;
        const double x0 = axis.section_time_to_x(section, bar.start);
        double x1 = 0;
        // The end of such a bar lies in the section of the cue it ends at, so it is placed on that
        // section rather than on the bar's own. If that cue is not in the list, the plain show
        // time decides.
        if (bar.end_check == end_state_at_later_cue) {
            const int k = facts.index_of(layer_end_of(showtl_cue(list, bar.cue), bar.layer_id).cue);
            x1 = k >= 0 ? axis.section_time_to_x(l.times[static_cast<size_t>(k)].section, bar.end)
                        : axis.time_to_x(bar.end, false);
        } else {
            // This must stay the same rule as in draw_bar. If the two differed, a block could be
            // passed over while one of its bars still reached into view.
            x1 = bar.open ? axis.time_to_x(bar.end, false)
                          : std::min(axis.section_time_to_x(section, bar.end), axis.time_to_x(bar.end, false));
        }
        const std::size_t b = i / Placing::bar_block;
        p->block_from[b] = std::min(p->block_from[b], x0);
        // x0 is included as well, so a bar whose end comes out left of its start still lies inside
        // its block's span. The 4 px minimum width that draw_bar adds is not in here; the margin
        // in draw_lanes covers it.
        p->block_to[b] = std::max({p->block_to[b], x0, x1});
    }
    // Groups: sections hold consecutive cues in list order, so the first one reaching the group's
    // first cue and the last one starting at or before its last cue are found by halving.
    p->group_sections.assign(list.groups.size(), {-1, -1});
    // Groups without a usable range keep the pair {-1, -1}, which draw_groups skips. The results
    // are stored by the group's index in the list.
    for (std::size_t g = 0; g < list.groups.size(); ++g) {
        const std::pair<int, int> range = facts.group_range(list.groups[g].id);
        const int first = range.first, last_cue = range.second;
        if (first < 0) continue;
        // With sections holding cues 0-2, 3-5 and 6-9 and a group of cues 4-7, only the first
        // section ends before cue 4, so a is 1. All three start at or before cue 7, so past is 3
        // and b is 2, and the group covers sections 1 and 2.
        const auto reach_it = std::partition_point(l.sections.begin(), l.sections.end(),
                                                   [&](const CueSection& sec) { return sec.last < first; });
        const auto past = std::partition_point(l.sections.begin(), l.sections.end(),
                                               [&](const CueSection& sec) { return sec.first <= last_cue; });
        const int a = reach_it == l.sections.end() ? -1 : static_cast<int>(reach_it - l.sections.begin());
        // When no section starts at or before the last cue, this gives -1 and the test below
        // rejects the pair.
        const int b = static_cast<int>(past - l.sections.begin()) - 1;
        if (a >= 0 && b >= 0 && a <= b) p->group_sections[g] = {a, b};
    }
    // The indices are collected in rising order, and draw_bar relies on that when it searches them
    // with upper_bound.
    for (std::size_t k = 0; k < list.cues.size(); ++k)
        if (!list.cues[k].layer_keys.empty()) p->keyed_cues.push_back(static_cast<int>(k));
    // Lanes hidden: every cue's block takes the first row free at its start.
    if (!lanes) {
        // For each row, the time at which its latest block ends and the row is free again.
        std::vector<double> row_end;
        p->block_row.assign(list.cues.size(), 0);
        for (size_t i = 0; i < l.times.size() && i < p->block_row.size(); ++i) {
            const CueTime& ct = l.times[i];
            // A block takes at least 120 scaled pixels on screen, so a short cue keeps its row for
            // that long in time: at zoom 10 and scale 1 that is 12 seconds, even for a cue of 1
            // second.
            const double a = ct.content_start, b = std::max(ct.content_start + 120 * scale / at_zoom, ct.end);
            // Rows are tried from the top, and the small tolerance lets a cue start on the row of
            // one that ends at the same moment despite rounding. With row 0 taken until 20 and row
            // 1 until 17, a cue starting at 18 goes to row 1.
            size_t row = 0;
            while (row < row_end.size() && !(row_end[row] <= a + 0.000001)) ++row;
            // No row was free, so a new one is opened; row then already points at it.
            if (row == row_end.size()) row_end.push_back(b);
            row_end[row] = b;
            p->block_row[i] = static_cast<int>(row);
        }
        p->block_rows = static_cast<int>(row_end.size());
    }
    // The stored placing is replaced and not changed in place, so a holder of the earlier shared
    // pointer can go on reading it.
    placing_ = p;
    return p;
}

// The first section whose drawing can reach x (in px) or further right.
int ShowTimelineView::first_section_reaching(const Frame& f, float x) {
    const std::vector<double>& reach = f.placing->section_reach;
    // Undoes the drawing's mapping, which is origin plus zoom times axis position.
    const double axis_x = (x - f.origin) / f.zoom;
    // When nothing reaches that far, the result is the number of sections. Loops that run while j
    // < ns then do nothing, and draw_cue_blocks tests for it before using it as an index. With
    // reaches 10, 25, 25 and 40, an axis position of 20 gives section 1.
    return static_cast<int>(std::lower_bound(reach.begin(), reach.end(), axis_x) - reach.begin());
}

// Draws a thin strip over the sections of each group, with the group's name below it. The section
// pairs come ready from place, so only the pixel positions are worked out here.
void ShowTimelineView::draw_groups(Frame& f) {
    const CueList& list = f.list;
    if (list.groups.empty()) return;
    const auto& sections = f.layout.sections;
    const int ns = static_cast<int>(sections.size());
    const float s = f.s;
    for (size_t g = 0; g < list.groups.size() && g < f.placing->group_sections.size(); ++g) {
        const CueGroup& group = list.groups[g];
        const auto [a, b] = f.placing->group_sections[g];
        if (a < 0 || b < 0 || a > b) continue;
        const float gx0 = f.xs(a, sections[static_cast<size_t>(a)].start);
        // The strip runs across the wait after the group's last section and stops 4 px before the
        // next section, which keeps neighbouring groups apart. A group that reaches the last
        // section stops at that section's end.
        const float gx1 = b + 1 < ns ? f.xs(b + 1, sections[static_cast<size_t>(b + 1)].start) - 4 * s
                                     : f.xs(b, sections[static_cast<size_t>(b)].end);
        if (!f.visible(gx0, std::max(gx1, gx0 + 2 * s))) continue;
        f.dl->AddRectFilled(ImVec2(gx0, f.y0 - s), ImVec2(std::max(gx1, gx0 + 2 * s), f.y0 + 5 * s), col(orange_c, 0x6E), 2 * s);
        const float size = 0.9f * f.F;
        const ImVec2 name = text_size(f.condensed, size, group.name);
        // The name and its backing are cut at the group's right edge, so a long name does not run
        // into the next group. The added 1 keeps the clip rectangle from turning inside out when
        // the group has no width. The push needs the matching pop below, or everything drawn later
        // would be clipped too.
        f.dl->PushClipRect(ImVec2(gx0, f.y0 - s), ImVec2(std::max(gx1, gx0 + 1), f.y0 + f.H), true);
        f.dl->AddRectFilled(ImVec2(gx0, f.y0 + 6 * s), ImVec2(gx0 + name.x + 8 * s, f.y0 + 6 * s + name.y + 2 * s),
                            col(orange_c, 0x28), 2 * s);
        f.dl->AddText(f.condensed, size, ImVec2(gx0 + 4 * s, f.y0 + 7 * s), col(orange_c), group.name.c_str());
        f.dl->PopClipRect();
    }
}

void ShowTimelineView::draw_sections(Frame& f) {
    const std::vector<CueSection>& sections = f.layout.sections;
    const int ns = static_cast<int>(sections.size());
    // Only the sections in view are visited, and the one whose wait is being dragged. Sections
    // start further right one after the other, so the first past the view's right edge ends it.
    const int dragged = drag == 3 ? drag_section - 1 : -1;
    // The 20 px margin matches draw_section, which counts a section as visible up to 20 px past
    // its end.
    const int from = first_section_reaching(f, f.vis_min - 20 * f.s);
    // The dragged section is drawn either here, in the loop, or after it, and not twice. It must
    // be drawn even out of view because draw_section is what calls wait_block for the wait being
    // dragged.
    if (dragged >= 0 && dragged < from) draw_section(f, dragged);
    int j = from;
    for (; j < ns; ++j) {
        if (f.xs(j, sections[static_cast<size_t>(j)].start) > f.vis_max) break;
        draw_section(f, j);
    }
    // After the loop, j is the first section not drawn, so this catches a dragged one lying beyond
    // the right edge.
    if (dragged >= j && dragged < ns) draw_section(f, dragged);
}

// Draws one section with the wait that follows it: background, start line, title, tracking note,
// head and the marks of its further cues. The wait is drawn in one of two ways. The show view gets
// a plain block and returns, while the edit view gets a zigzag column and a call to wait_block.
void ShowTimelineView::draw_section(Frame& f, int j) {
    const CueList& list = f.list;
    const ShowTimelineLayout& layout = f.layout;
    const int ns = static_cast<int>(layout.sections.size());
    const float s = f.s;
    const CueSection& sec = layout.sections[static_cast<size_t>(j)];
    const float x0 = f.xs(j, sec.start), x1 = f.xs(j, sec.end);
    const bool has_next = j + 1 < ns;
    // For the last section next_x is its own end, so the visibility test below needs no special
    // case.
    const float next_x = has_next ? f.xs(j + 1, layout.sections[static_cast<size_t>(j + 1)].start) : x1;
    // Everything of this section (its head, its wait) lies between x0 and the next start.
    const bool wait_dragged = drag == 3 && drag_section == j + 1;
    if (!f.visible(x0, std::max({next_x, x1 + 20 * s, x0 + 20 * s})) && !wait_dragged) return;
    // The band is at least 2 px wide, so a section of no length can still be seen. Odd and even
    // sections differ slightly in brightness.
    f.dl->AddRectFilled(ImVec2(x0, f.y_lanes), ImVec2(std::max(x1, x0 + 2 * s), f.y_bottom),
                        col(white_c, j % 2 == 1 ? 0x06 : 0x0a));
    f.dl->AddLine(ImVec2(x0, f.y_bottom), ImVec2(x0, f.y0 + 4 * s), col(orange_c, 0x6E), 1.5f * s);
    // The right limit for the title and the tracking note: 4 px before the next section or, for
    // the last section, the right side of the view.
    const float xc = has_next ? next_x - 4 * s : f.child_x + f.content_w;
    // With groups in the list, the title moves down from 3 to 16 px to leave room for the group
    // strip and its name.
    const float title_y = f.y0 + (list.groups.empty() ? 3 : 16) * s;
    // A title too long for its section is drawn smaller, down to the rulers' size, before it is
    // cut: "GO 101.5" is not to read as "GO 10…".
    const std::string title = section_title(list, layout, j);
    const float title_room = std::max(xc, x0 + 1) - (x0 + 5 * s);
    // The sizes go in and come back unscaled, hence the division by s here and the multiplication
    // by s where the size is used. The title may shrink to 85% of its normal size, and whatever is
    // still too long is cut by the clip rectangle.
    const float title_px = ui::size_to_fit(ui::FontSlot::semibold, f.F / s, 0.85f * f.F / s, title, title_room);
    // A special font is fetched only when the title really shrank. If none comes back, the normal
    // semibold font is drawn at the smaller size.
    ImFont* title_font = title_px < f.F / s ? ui::font_at(ui::FontSlot::semibold, title_px) : nullptr;
    if (!title_font) title_font = f.semibold;
    clipped_text(f.dl, title_font, title_px * s, ImVec2(x0 + 5 * s, title_y), col(text_c), title, ImVec2(x0, f.y0),
                 ImVec2(std::max(xc, x0 + 1), f.y0 + f.H));
    // The right edge of the title as it shows, not as it measures: text 90 px wide in a room of 60
    // counts as 60. The wait block below uses it to decide whether it must start lower.
    const float title_right = x0 + 5 * s + std::min(text_size(title_font, title_px * s, title).x, title_room);
    const float title_bottom = title_y + title_px * s;
    if (f.show_view) last.title_boxes.push_back({x0 + 5 * s, title_y, title_right, title_bottom});
    // A section for which tracking_in has no entry counts as having nothing tracking in.
    const int tracking = j < static_cast<int>(layout.tracking_in.size()) ? layout.tracking_in[static_cast<size_t>(j)] : 0;
    if (j > 0 && tracking > 0) {
        char note[48];
        std::snprintf(note, sizeof note, "\u2192 %d tracking in", tracking);
        clipped_text(f.dl, f.regular, f.F, ImVec2(x0 + 5 * s, title_y + 14 * s), col(green_c), note, ImVec2(x0, f.y0),
                     ImVec2(std::max(xc, x0 + 1), f.y0 + f.H));
    }
    section_head(f, j, x0, x1);
    // Starts at the section's second cue, because the first one already has the section's start
    // line and title.
    for (int k = sec.first + 1; k <= sec.last && k < static_cast<int>(layout.times.size()); ++k) {
        const float x = f.xs(j, layout.times[static_cast<size_t>(k)].content_start);
        // The 40 px allow for the number written to the right of the line, so it does not vanish
        // as soon as the line itself leaves the view on the left.
        if (!f.visible(x - 2, x + 40 * s)) continue;
        f.dl->AddLine(ImVec2(x, f.y_bottom), ImVec2(x, f.y_lanes - f.R), col(blue_c, 0x78), s);
        const std::string number = number_or_dash(showtl_cue(list, k));
        f.dl->AddText(f.regular, f.F, ImVec2(x + 3 * s, f.y_lanes - f.R + s), col(blue_c, 0xE6), number.c_str());
    }
    if (!has_next) return;
    // A planned_wait below 0 means that no wait is drawn before the next section. Zero still
    // counts as a wait.
    const CueSection& next = layout.sections[static_cast<size_t>(j + 1)];
    // A wait dragged below 0 keeps its block until the drag ends.
    if (!(next.planned_wait >= 0) && !wait_dragged) return;
    // At least 4 px wide, so a wait that takes no room on the axis still shows.
    const float xa = f.xs(j, sec.end), xb = std::max(next_x, xa + 4 * s);
    if (f.show_view) {
        // Under a title that runs on into the wait (a cue of no length), the block starts below
        // it, never over it; its word shows where it has the height.
        const float top = title_right > xa + 2 * s ? title_bottom + 2 * s : f.y0 + s;
        // The block normally ends 33 px below the top of the view. When a title pushes its start
        // lower than that, it keeps a height of one scaled pixel and does not turn upside down.
        const ImVec2 a(xa + 2 * s, top), b(xb - 2 * s, std::max(f.y0 + 33 * s, top + s));
        // The corner radius is held to half the block's height, which matters when a title has
        // squeezed the block flat.
        f.dl->AddRectFilled(a, b, col(orange_c, 0x1C), std::min(4 * s, (b.y - a.y) * 0.5f));
        f.dl->AddRect(a, b, col(orange_c, 0x96), std::min(4 * s, (b.y - a.y) * 0.5f), 0, 1.0f);
        const ImVec2 size = text_size(f.condensed, f.F, "WAIT");
        if (size.y <= b.y - a.y)
            f.dl->AddText(f.condensed, f.F, ImVec2((a.x + b.x - size.x) / 2, (a.y + b.y - size.y) / 2), col(orange_c), "WAIT");
        // Records the box as drawn, after any shift below the title.
        last.wait_boxes.push_back({a.x, a.y, b.x, b.y});
        // The show view stops here, so it gets neither the zigzag nor the call to wait_block.
        return;
    }
    f.dl->AddRectFilled(ImVec2(xa, f.y_lanes - f.R), ImVec2(xb, f.y_bottom), col(dark_c, 0xAA));
    const float c = (xa + xb) / 2;
    // Each pass draws one stroke to the right and one back, each 4 px high, so passes 8 px apart
    // join into one unbroken zigzag.
    for (float y = f.y_lanes - f.R; y < f.y_bottom; y += 8 * s) {
        f.dl->AddLine(ImVec2(c - 5 * s, y), ImVec2(c + 5 * s, y + 4 * s), col(orange_c), 1.5f * s);
        f.dl->AddLine(ImVec2(c + 5 * s, y + 4 * s), ImVec2(c - 5 * s, y + 8 * s), col(orange_c), 1.5f * s);
    }
    const Cue& go = showtl_cue(list, next.first);
    // The time is read from the cue that opens the next section and shown without its sign. A cue
    // with no planned wait gets the word alone.
    const std::string label = go.has_planned_wait ? "wait " + time_text(std::fabs(go.planned_wait)) : "wait";
    last.wait_labels.push_back(label);
    f.dl->AddText(f.condensed, f.F, ImVec2(xa + 3 * s, f.y_lanes - f.R + s), col(orange_c), label.c_str());
    // The wait is passed under the number of the section it leads into, the same numbering
    // drag_section uses.
    wait_block(f, j + 1, xa, xb);
}

void ShowTimelineView::draw_show_ruler(Frame& f) {
    const float s = f.s;
    const float ys = f.y0 + 34 * s;
    static const int steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    // Stands when even the longest candidate would put the labels closer than 64 px.
    int step = 3600;
    // The first candidate with at least 64 px between labels wins, so the list must stay in rising
    // order. At zoom 5 and scale 1, a step of 10 gives 50 px and is refused, while 15 gives 75 px
    // and is taken.
    for (int candidate : steps)
        if (f.zoom * static_cast<float>(candidate) >= 64 * s) {
            step = candidate;
            break;
        }
    // The marks for single seconds are drawn only when they lie at least 4 px apart.
    const bool minor = f.zoom >= 4 * s;
    // Only the seconds whose x can show: start from the time at the window's left edge.
    const double from = std::max(1.0, std::floor(f.time_at(f.vis_min)) - 1.0);
    // The start is a whole number of at least 1, so there is no mark at 0. The small tolerance
    // keeps the mark that falls exactly on the show's end.
    for (double t = from; t <= f.layout.end + 0.000001; t += 1.0) {
        const float x = f.x(t);
        if (x > f.vis_max) break;
        // t stays a whole number, so the remainder is exact: with a step of 15, 45 leaves 0 and is
        // a major mark, while 50 leaves 5 and is not.
        const bool major = std::fmod(t, step) < 0.000001;
        if (!major && !minor) continue;
        if (major) {
            f.dl->AddLine(ImVec2(x, ys + 8 * s), ImVec2(x, ys + 16 * s), col(dim_c), s);
            const std::string label = time_text(t);
            f.dl->AddText(f.regular, 0.85f * f.F, ImVec2(x + 2 * s, ys - s), col(dim_c), label.c_str());
        } else {
            f.dl->AddLine(ImVec2(x, ys + 11 * s), ImVec2(x, ys + 16 * s), col(white_c, 0x21), s);
        }
    }
    // These two captions are placed from the left side of the view and not from a time, unlike the
    // marks above.
    const float label_x = f.child_x + 4 * s;
    f.dl->AddText(f.condensed, 0.85f * f.F, ImVec2(label_x, ys + s), col(muted_c), "SHOW");
    f.dl->AddText(f.condensed, 0.85f * f.F, ImVec2(label_x, f.y0 + f.H + 2 * s), col(muted_c), "CUE");
}

// One base line runs the length of the whole show, and each section in view then gets its own
// ruler, counted from that section's start. The loop ends at the first section that starts beyond
// the right edge.
void ShowTimelineView::draw_rulers(Frame& f) {
    const float extent = f.zoom * static_cast<float>(f.axis.time_to_x(f.layout.end, false));
    f.dl->AddLine(ImVec2(f.origin, f.y_lanes), ImVec2(f.origin + extent, f.y_lanes), col(white_c, 0x21), 1.0f);
    const int ns = static_cast<int>(f.layout.sections.size());
    for (int j = first_section_reaching(f, f.vis_min); j < ns; ++j) {
        if (f.xs(j, f.layout.sections[static_cast<size_t>(j)].start) > f.vis_max) break;
        draw_ruler(f, j);
    }
    ruler_button(f);
}

void ShowTimelineView::draw_ruler(Frame& f, int j) {
    const CueSection& sec = f.layout.sections[static_cast<size_t>(j)];
    const float x0 = f.xs(j, sec.start), x1 = f.xs(j, sec.end);
    if (!f.visible(x0, x1)) return;
    const RulerSteps steps = ruler_steps(f.zoom, controller.history.show().frame_rate);
    const FrameRate rate = controller.history.show().frame_rate;
    const double length = sec.end - sec.start;
    // No mark is drawn in the last 0.6 of a major step, so a label does not end up squeezed
    // against the section's end. With a length of 10 and a major step of 5 the limit is 7: the
    // mark at 5 is drawn, the one at 10 is not. The tiny addition allows for rounding at the limit
    // itself.
    const double last_o = length - 0.6 * steps.major + 0.000000001;
    const float s = f.s;
    // With no height below the rulers there is nothing to carry the grid lines down into.
    const bool grid = f.y_bottom > f.y_lanes;
    // The section times whose x can show.
    const double lo = std::max(0.0, static_cast<double>((f.vis_min - x0) / f.zoom));
    const double hi = std::min(last_o, static_cast<double>((f.vis_max - x0) / f.zoom));
    // A step of 0 means there are no minor marks, and the test also keeps it out of the division
    // below.
    if (steps.minor > 0) {
        // Each position is a count times the step rather than a running sum, so rounding errors do
        // not add up along a long section.
        for (double m = std::floor(lo / steps.minor); m * steps.minor <= hi; m += 1) {
            const double o = m * steps.minor;
            const double r = std::fmod(o, steps.major);
            // Leaves out minor marks that coincide with a major one. The remainder can come out
            // just under a full step through rounding, so both sides are tested: with a major step
            // of 1, a remainder of 0.99999999 is as close as 0.00000001.
            if (std::min(r, steps.major - r) < 0.01 * steps.minor) continue;
            const float x = f.xs(j, sec.start + o);
            f.dl->AddLine(ImVec2(x, f.y_lanes - 3 * s), ImVec2(x, f.y_lanes), col(white_c, 0x28), 1.0f);
            if (grid) f.dl->AddLine(ImVec2(x, f.y_lanes), ImVec2(x, f.y_bottom), col(white_c, 0x08), 1.0f);
        }
    }
    for (double m = std::floor(lo / steps.major); m * steps.major <= hi; m += 1) {
        const double o = m * steps.major;
        const float x = f.xs(j, sec.start + o);
        f.dl->AddLine(ImVec2(x, f.y_lanes - 6 * s), ImVec2(x, f.y_lanes), col(white_c, 0x5A), 1.0f);
        if (grid) f.dl->AddLine(ImVec2(x, f.y_lanes), ImVec2(x, f.y_bottom), col(white_c, 0x12), 1.0f);
        // True from the first full major step on, so the mark at the section's very start has no
        // label.
        if (o >= 0.5 * steps.major - 0.000000001) {
            const std::string label = fine_time_text(o, steps, rate);
            f.dl->AddText(f.regular, 0.9f * f.F, ImVec2(x + 2 * s, f.y_lanes - 6 * s - 0.9f * f.F - s), col(muted_c),
                          label.c_str());
        }
    }
}

// Sets the top of each lane and then draws the bars block by block, using the spans worked out in
// place.
void ShowTimelineView::draw_lanes(Frame& f) {
    const float s = f.s;
    // Refilled on each call. draw_bar and, with the lanes showing, draw_label_column read it, so
    // this method has to run before them.
    f.lane_top.clear();
    float y = f.y_lanes;
    for (const ShowTimelineLayout::Lane& lane : f.layout.lanes) {
        f.lane_top.push_back(y);
        f.dl->AddLine(ImVec2(f.child_x, y), ImVec2(f.child_x + f.content_w, y), col(white_c, 0x12), 1.0f);
        // Each row takes 24 px, plus 16 px per lane above its first row: two rows at scale 1 make
        // a lane 64 px high.
        y += lane.rows * 24 * s + 16 * s;
    }
    // Blocks of bars wholly out of view are passed over, all but a bar being dragged.
    const Placing& p = *f.placing;
    const int bars = static_cast<int>(f.layout.bars.size());
    // Drag 5 names its bar in key_bar, the other drags use drag_bar, and with no drag there is
    // none.
    const int dragged = drag == 0 ? -1 : drag == 5 ? key_bar : drag_bar;
    // Bars can be drawn a little wider than the spans stored in place, at least 4 px for instance,
    // so a block counts as in view slightly beyond its edges.
    const float margin = 16 * s;
    for (std::size_t b = 0; b < p.block_from.size(); ++b) {
        const int first = static_cast<int>(b) * Placing::bar_block, end = std::min(first + Placing::bar_block, bars);
        const bool shows = f.origin + f.zoom * static_cast<float>(p.block_to[b]) + margin >= f.vis_min &&
                           f.origin + f.zoom * static_cast<float>(p.block_from[b]) - margin <= f.vis_max;
        if (shows) {
            // The block as a whole may show while some of its bars do not; draw_bar tests each one
            // again.
            for (int i = first; i < end; ++i) draw_bar(f, i);
        } else if (dragged >= first && dragged < end) {
            draw_bar(f, dragged);
        }
    }
}

// Draws one bar from the back to the front, in the numbered order. Later steps paint over earlier
// ones, so changing the order changes what stays visible.
void ShowTimelineView::draw_bar(Frame& f, int index) {
    const ShowTimelineLayout::Bar& bar = f.layout.bars[static_cast<size_t>(index)];
    const CueList& list = f.list;
    const float s = f.s;
    const int section = f.layout.times[static_cast<size_t>(bar.cue)].section;
    // 1. Geometry; a bar outside the visible range is left out before anything else is worked out.
    const float x0 = f.xs(section, bar.start);
    // A bar in a drag keeps its handles even when scrolled out of sight, so the drag can end.
    const bool in_drag = drag != 0 && (drag == 5 ? key_bar == index : drag_bar == index);
    if (x0 > f.vis_max && !in_drag) return;
    const Cue& cue = showtl_cue(list, bar.cue);
    float x1 = 0;
    LayerEnd end;
    // The end follows the same rule as in place. The LayerEnd found here is also needed further
    // down, for the name of the end cue in the label.
    if (bar.end_check == end_state_at_later_cue) {
        end = layer_end_of(cue, bar.layer_id);
        const int k = f.facts->index_of(end.cue);
        x1 = k >= 0 ? f.xs(f.layout.times[static_cast<size_t>(k)].section, bar.end) : f.x(bar.end);
    } else {
        // A bar cut at the next GO ends where that section starts, not past the WAIT block.
        x1 = bar.open ? f.x(bar.end) : std::min(f.xs(section, bar.end), f.x(bar.end));
    }
    // Keeps a very short bar at least 4 px wide. The test against the left edge has to come after
    // this, since it uses the widened end.
    const float xe = std::max(x1, x0 + 4 * s);
    if (xe < f.vis_min && !in_drag) return;
    ++last.bars_drawn;
    // A negative runs_out means that the media does not run out before the bar's end, so the
    // filled part then covers the whole bar.
    const float xr = bar.runs_out >= 0 ? f.x_end(bar.runs_out) : xe;
    // These lists grow by one entry per bar drawn, so a position in them is not the bar's index in
    // the layout.
    last.bar_x0.push_back(x0);
    last.bar_xe.push_back(xe);
    last.bar_xr.push_back(xr);
    const float lane_y = bar.lane < static_cast<int>(f.lane_top.size()) ? f.lane_top[static_cast<size_t>(bar.lane)] : f.y_lanes;
    // At scale 1, row 1 of a lane starts 42 px below the lane's top: 16 for the heading, 24 for
    // row 0 and a gap of 2. The bar is 20 high in a row of 24, which leaves 2 px free on both
    // sides.
    const float top = lane_y + 16 * s + static_cast<float>(bar.row) * 24 * s + 2 * s;
    const float bottom = top + 20 * s;
    const float mid = (top + bottom) / 2;
    ImDrawList* dl = f.dl;
    // 2-3.
    const std::uint32_t c = bar.is_item ? amber_c : bar.is_video ? purple_c : green_c;
    // Only the part up to xr is filled; from there to the bar's end the run-out hatching takes
    // over.
    dl->AddRectFilled(ImVec2(x0, top), ImVec2(xr, bottom), col(c, 0x46), 6 * s);
    // 4. Waveform.
    if (!bar.is_item && controller.waveforms) {
        const Sound* snd = nullptr;
        const Video* video = nullptr;
        for (const Sound& a : cue.sounds)
            if (a.id == bar.layer_id) snd = &a;
        if (snd == nullptr)
            for (const Video& v : cue.videos)
                if (v.id == bar.layer_id) video = &v;
        std::string path = snd != nullptr ? snd->file : video != nullptr ? video->file : bar.file;
        // A video gets a waveform only if its sound is on and its channel count is not 0. Sounds
        // pass without a further test.
        const bool sounding = video == nullptr || (video->sound_on && video->audio_channels != 0);
        if (!path.empty() && sounding && (snd != nullptr || video != nullptr)) {
            // When no peaks come back, the bar is simply drawn without its waveform.
            if (auto peaks = controller.waveforms->peaks(resolve_path(path, controller.show_folder()))) {
                ui::WaveformSpan span;
                if (snd != nullptr) {
                    span.start = snd->in;
                    span.end = snd->in + media_span(*snd);
                    span.loops = snd->loop;
                    span.vamps = vamp_spans(vamp_plays(*snd), snd->in);
                } else {
                    span.start = video->in;
                    span.end = video->in + media_span(*video);
                    // A speed of 0 or less is taken as normal speed, so the waveform is not given
                    // a span it could not lay out.
                    span.speed = video->speed > 0 ? video->speed : 1.0;
                    span.loops = video->at_end == at_end_loop;
                    span.vamps = vamp_spans(vamp_plays(*video), video->in);
                }
                // The clip also stops at the window's visible range, while draw_waveform still
                // gets the bar's full width, so the picture keeps its place when the view scrolls.
                dl->PushClipRect(ImVec2(std::max(x0 + s, f.vis_min), top), ImVec2(std::min(xr - s, f.vis_max), bottom), true);
                // A sound's waveform fills nearly the whole height of the bar. A video's is a
                // strip 5 px high along the bottom.
                ui::draw_waveform(dl, *peaks, x0 + 2 * s, xr - 2 * s, snd != nullptr ? top + 3 * s : bottom - 8 * s,
                                  bottom - 3 * s, span, 1.0f, snd != nullptr ? col(c, 0x96) : col(white_c, 0x50), f.zoom);
                dl->PopClipRect();
            }
        }
    }
    // 5. Outline.
    if (controller.key_layers.count(bar.layer_id) != 0)
        dl->AddRect(ImVec2(x0, top), ImVec2(xe, bottom), col(orange_c), 6 * s, 0, 2 * s);
    else
        dl->AddRect(ImVec2(x0, top), ImVec2(xe, bottom), col(c, 0xBE), 6 * s, 0, s);
    // 6. Open end.
    if (bar.open)
        for (float x = xe - 30 * s; x < xe; x += 8 * s) dl->AddLine(ImVec2(x, mid), ImVec2(x + 4 * s, mid), col(c), 2 * s);
    // 7. Run-out tail.
    if (bar.runs_out >= 0) {
        // The hatching lines start and end outside the tail, so it needs this clip to get straight
        // edges.
        dl->PushClipRect(ImVec2(xr, top), ImVec2(xe, bottom), true);
        // The bar's height is also each line's run to the right, which gives a slope of 45
        // degrees.
        const float h = bottom - top;
        // Starts one line's run further left, so that the top left corner of the tail is hatched
        // too.
        for (float x = std::max(xr - h, f.vis_min - h); x < std::min(xe, f.vis_max); x += 6 * s)
            dl->AddLine(ImVec2(x, bottom), ImVec2(x + h, top), col(orange_c, 0xA0), s);
        dl->PopClipRect();
        dl->AddRect(ImVec2(xr, top), ImVec2(xe, bottom), col(orange_c), 4 * s, 0, 1.0f);
    }
    // 8-9. Fades; the fade-in where it plays, as the cue's own editor draws it.
    const double in_from = std::min(bar.start + bar.fade_in.at, bar.end);
    const bool fades_in = bar.fade_in.length > 0 && bar.start + bar.fade_in.end() > in_from;
    if (fades_in) {
        // A fade-in longer than the bar is cut at the bar's end. For a bar from 10 to 12 with the
        // fade at 1 and its end() at 3, the line runs from 11 to 12 and not to 13.
        const double in_to = std::min(bar.start + bar.fade_in.end(), bar.end);
        const ImVec2 from(f.xs(section, in_from), bottom), to(f.x(in_to), top);
        dl->AddLine(from, to, col(text_c), 1.2f * s);
        // Here the bar's index is stored too, since only some bars have a fade-in.
        last.fade_ins.push_back({index, from.x, to.x});
    }
    // An open bar has no fixed end from which a fade-out could be counted back. A fade-out longer
    // than the bar starts at the bar's start.
    if (bar.fade_out > 0 && !bar.open)
        dl->AddLine(ImVec2(f.x(std::max(bar.end - bar.fade_out, bar.start)), top), ImVec2(xe, bottom), col(text_c), 1.2f * s);
    // 10. Keys, with their buttons in the edit view.
    bar_keys(f, index, mid, top, bottom);
    // 11. Keys of this layer kept in later cues.
    const std::vector<int>& keyed = f.placing->keyed_cues;
    // Begins with the first keyed cue after the bar's own, because upper_bound leaves out an equal
    // index.
    for (auto it = std::upper_bound(keyed.begin(), keyed.end(), bar.cue); it != keyed.end(); ++it) {
        const int k = *it;
        const Cue& later = showtl_cue(list, k);
        const CueTime& lt = f.layout.times[static_cast<size_t>(k)];
        // Cues further on start further right, so the first one past the bar's end or the view's
        // edge ends the search.
        if (f.xs(lt.section, lt.content_start) > std::min(xe, f.vis_max) + 5 * s) break;
        for (const LayerKeys& entry : later.layer_keys) {
            if (entry.layer != bar.layer_id) continue;
            // The key's time counts from the start of the later cue that holds it, not from the
            // start of the bar.
            auto diamond = [&](double t) {
                const float x = f.xs(lt.section, lt.content_start + t), h = 4.5f * s;
                const ImVec2 p[4] = {ImVec2(x, mid - h), ImVec2(x + h, mid), ImVec2(x, mid + h), ImVec2(x - h, mid)};
                dl->AddConvexPolyFilled(p, 4, col(blue_c));
                dl->AddPolyline(p, 4, col(dark_c, 0xDC), ImDrawFlags_Closed, s);
            };
            for (const VideoKey& key : entry.keys) diamond(key.t);
            for (const SoundKey& key : entry.level_keys) diamond(key.t);
        }
    }
    // 12. Label.
    std::string label = layer_label(controller, cue, bar);
    // end was filled in above under the same condition, so its cue can be named here.
    if (bar.end_check == end_state_at_later_cue) label += "  \u2192 " + cue_label_by_id(list, end.cue);
    const bool invalid = bar.end_check == end_state_cue_missing || bar.end_check == end_state_cue_not_later;
    if (invalid) label += "  (end not valid)";
    // With a fade-in, the text moves 6 px further right to make room for the fade line.
    clipped_text(dl, f.regular, f.F, ImVec2(x0 + 5 * s + (fades_in ? 6 * s : 0), top + 3 * s),
                 col(invalid ? orange_c : text_c), label, ImVec2(x0, top), ImVec2(xe, bottom));
    // 13. Handles.
    if (!f.show_view) bar_handles(f, index, x0, xe, xr, top, bottom);
}

// Draws one block per cue in place of the lanes. It needs a placing made with lanes off, since
// block_row is filled only then.
void ShowTimelineView::draw_cue_blocks(Frame& f) {
    const CueList& list = f.list;
    const ShowTimelineLayout& layout = f.layout;
    const auto& playback = controller.status.playback;
    const float s = f.s;
    const float t_row = f.y_lanes + 16 * s;
    const int ns = static_cast<int>(layout.sections.size());
    // A cue's block reaches at most 120 past its section's end: start at the first section that can show one.
    const int from = first_section_reaching(f, f.vis_min - 144 * s);
    // When no section reaches the view, the first cue is set past the end of the list and the loop
    // does not run.
    const int first_cue = from < ns ? layout.sections[static_cast<size_t>(from)].first : static_cast<int>(list.cues.size());
    for (int j = std::max(first_cue, 0); j < static_cast<int>(list.cues.size()); ++j) {
        const Cue& cue = showtl_cue(list, j);
        const CueTime& ct = layout.times[static_cast<size_t>(j)];
        const CueSection& sec = layout.sections[static_cast<size_t>(ct.section)];
        // 1.
        const float xa = f.xs(ct.section, ct.content_start);
        // Cues start further right one after the other, so no later one can show. A block that
        // ends left of the view is only skipped, because a later one may still reach it.
        if (xa > f.vis_max) break;
        const float xb = f.xs(ct.section, std::min(ct.end, sec.end));
        // Three limits in turn, and the last one wins. At scale 1 with xa 100 and xb 130, the
        // block first reaches 220. A next section at 180 cuts it to 176; one at 110 would cut it
        // to 106, and the minimum of 24 px brings that back to 124.
        float r = std::max(xa + 120 * s, xb);
        if (ct.section + 1 < ns) r = std::min(r, f.xs(ct.section + 1, layout.sections[static_cast<size_t>(ct.section + 1)].start) - 4 * s);
        r = std::max(r, xa + 24 * s);
        if (r < f.vis_min) continue;
        const float top = t_row + static_cast<float>(f.placing->block_row[static_cast<size_t>(j)]) * 40 * s + 2 * s;
        const float bottom = top + 36 * s;
        // 2. State.
        const RunningCue* run = find_running_cue(playback, cue.id);
        // A cue that is not running is neither live nor done. One that is stopping counts as done
        // although it is still in the playback's list.
        const bool live = run != nullptr && !run->stopping;
        const bool done = run != nullptr && run->stopping;
        const bool standing_by = playback.standing_by == cue.id;
        const bool selected = controller.is_selected(cue.id);
        // 3. Colours.
        std::uint32_t k = 0;
        bool has_colour = true;
        switch (cue.colour) {
            case colour_red: k = red_c; break;
            case colour_orange: k = orange2_c; break;
            case colour_yellow: k = yellow_c; break;
            case colour_green: k = green_c; break;
            case colour_blue: k = blue_c; break;
            case colour_purple: k = purple_c; break;
            default: has_colour = false;
        }
        // How a cue starts is stored in the cue before it, as that cue's follow. The first cue has
        // none before it and counts as started by GO.
        const std::uint8_t starts = j == 0 ? follow_none : showtl_cue(list, j - 1).follow;
        const std::uint32_t side = starts == follow_auto_continue ? 0x6FC8FF : starts == follow_auto_follow ? 0xF078C8 : 0xA6F2CB;
        ImDrawList* dl = f.dl;
        // 4.
        if (standing_by)
            for (int n = 3; n >= 1; --n) {
                // The rings are drawn from the outermost inwards with strengths 30, 45 and 90,
                // which makes a glow that fades outwards.
                const float g = 1.5f * static_cast<float>(n) * s;
                dl->AddRect(ImVec2(xa - g, top - g), ImVec2(r + g, bottom + g), col(orange_c, static_cast<std::uint32_t>(90 / n)),
                            g + 6 * s, 0, 1.5f * s);
            }
        // 5-6.
        const ImU32 fill = has_colour ? col(k, live ? 0x46 : done ? 0x16 : 0x28) : col(white_c, live ? 0x18 : 0x0c);
        dl->AddRectFilled(ImVec2(xa, top), ImVec2(r, bottom), fill, 6 * s);
        dl->AddRectFilled(ImVec2(xa, top), ImVec2(xa + 5 * s, bottom), col(side, done ? 0x78 : 0xFF), 6 * s,
                          ImDrawFlags_RoundCornersLeft);
        // 7. Progress.
        const double length = ct.end - ct.content_start;
        // The length test keeps the division below from a length of zero, and an open cue has no
        // end to measure progress against.
        if (live && length > 0.000001 && !ct.open) {
            // The clamp holds the bar inside the block when the elapsed time runs past the planned
            // length.
            const float p = static_cast<float>(std::clamp(run->elapsed / length, 0.0, 1.0));
            dl->AddRectFilled(ImVec2(xa + 5 * s, bottom - 3 * s), ImVec2(xa + 5 * s + (r - xa - 5 * s) * p, bottom), col(green_c));
        }
        // 8. Outline.
        if (standing_by)
            dl->AddRect(ImVec2(xa, top), ImVec2(r, bottom), col(orange_c), 6 * s, 0, 2 * s);
        else if (selected)
            dl->AddRect(ImVec2(xa, top), ImVec2(r, bottom), col(text_c), 6 * s, 0, 2 * s);
        else
            dl->AddRect(ImVec2(xa, top), ImVec2(r, bottom), has_colour ? col(k) : col(white_c, 0x21), 6 * s, 0, s);
        // 9. Texts.
        std::string status = j == 0 || starts == follow_none ? std::string("GO")
                             : (starts == follow_auto_continue ? "With " : "After ") + number_or_dash(showtl_cue(list, j - 1));
        status += " \u00B7 ";
        // Such a cue has no length worth showing, so words replace the time.
        status += cue.until_stopped || ct.open ? std::string("until stopped") : time_text(length);
        std::uint32_t status_colour = muted_c;
        // The running state comes before standing by, so a cue that is both says that it is
        // running, while its outline stays orange.
        if (live) {
            status += ct.open ? std::string(" \u00B7 running")
                              : " \u00B7 running, " + time_text(std::max(length - run->elapsed, 0.0)) + " left";
            status_colour = green_c;
        } else if (standing_by) {
            status += " \u00B7 standing by, Space";
            status_colour = orange_c;
        } else if (done) {
            status += " \u00B7 done";
        }
        const ImVec2 clip_a(xa + 5 * s, top), clip_b(r - 4 * s, bottom);
        const std::string number = number_or_dash(cue);
        const float big = 1.1f * f.F;
        clipped_text(dl, f.semibold, big, ImVec2(xa + 11 * s, top + 3 * s), col(standing_by ? orange_c : text_c), number,
                     clip_a, clip_b);
        // The name follows the number directly, so it starts further right after a longer number.
        const float number_w = text_size(f.semibold, big, number).x;
        clipped_text(dl, f.semibold, big, ImVec2(xa + 11 * s + number_w + 7 * s, top + 3 * s), col(done ? dim_c : text_c),
                     cue.name, clip_a, clip_b);
        clipped_text(dl, f.regular, 0.95f * f.F, ImVec2(xa + 11 * s, top + 3 * s + 1.25f * f.F), col(status_colour), status,
                     clip_a, clip_b);
        // 10.
        cue_block_button(f, j, xa, r, top, bottom, status);
    }
}

void ShowTimelineView::draw_edit_playhead(Frame& f) {
    const float s = f.s;
    const float x = f.x(edit_playhead);
    if (!f.visible(x - 6 * s, x + 6 * s)) return;
    f.dl->AddTriangleFilled(ImVec2(x - 6 * s, f.y0 + f.H + 2 * s), ImVec2(x + 6 * s, f.y0 + f.H + 2 * s),
                            ImVec2(x, f.y0 + f.H + 10 * s), col(orange_c));
    // Dashes of 4 px with gaps of 3 px, unlike the solid lines of the running playheads.
    for (float y = f.y0 + f.H; y < f.y_bottom; y += 7 * s)
        f.dl->AddLine(ImVec2(x, y), ImVec2(x, y + 4 * s), col(orange_c), 1.5f * s);
}

void ShowTimelineView::draw_playheads(Frame& f) {
    const CueList& list = f.list;
    const ShowTimelineLayout& layout = f.layout;
    const auto& running = controller.status.playback.running;
    const float s = f.s;
    // Counts only the playheads really drawn, so the tags keep alternating when running cues are
    // skipped.
    int tags = 0;
    for (size_t k = 0; k < running.size(); ++k) {
        const RunningCue& r = running[k];
        const int i = f.facts->index_of(r.cue_id);
        // A running cue that is not in this list has no place on the timeline.
        if (i < 0) continue;
        // A stopping cue keeps its playhead for as long as some of its layers still play.
        if (r.stopping && count_playing_layers(r) == 0) continue;
        // The show view draws a single playhead. f.live is a position in the running list, not a
        // cue index.
        if (f.show_view && static_cast<int>(k) != f.live) continue;
        const Cue& cue = showtl_cue(list, i);
        // 1-2.
        bool limited = false;
        // show_time also sets limited, which decides below whether the waiting text appears.
        const double t = layout.show_time(i, r.state != run_running, r.elapsed, &limited);
        const float x = f.x(t);
        const ImU32 colour = col(playhead_colour(cue.colour, r.paused));
        // 3.
        f.dl->AddLine(ImVec2(x, f.y_bottom), ImVec2(x, f.y0 + f.H), colour, r.stopping ? s : 2 * s);
        // 4. Tags at two heights in turn.
        const std::string tag = number_or_dash(cue);
        const ImVec2 size = text_size(f.semibold, f.F, tag);
        // Every second tag sits lower by its text height plus 6 px, so two playheads close
        // together do not cover each other's numbers.
        const float yt = f.y0 + f.H + 12 * s + (6 * s + size.y) * static_cast<float>(tags % 2);
        ++tags;
        last.tags.push_back(tag);
        last.tag_ys.push_back(yt);
        f.dl->AddRectFilled(ImVec2(x, yt), ImVec2(x + size.x + 8 * s, yt + size.y + 4 * s), colour, 3 * s);
        f.dl->AddText(f.semibold, f.F, ImVec2(x + 4 * s, yt + 2 * s), col(dark_c), tag.c_str());
        // 5. The show waits for the next GO.
        if (limited && !r.paused) {
            std::string waiting = "Waiting for GO";
            const int section = layout.times[static_cast<size_t>(i)].section;
            // After the last section there is no further GO to name, so the text stays without a
            // number. The same goes for a next cue whose number is empty.
            if (section + 1 < static_cast<int>(layout.sections.size())) {
                const Cue& next = showtl_cue(list, layout.sections[static_cast<size_t>(section + 1)].first);
                if (!next.number.empty()) waiting += " " + next.number;
            }
            last.waiting_text = waiting;
            // The strength swings between 0.1 and 1.0, about once every two seconds, and is then
            // dimmed by the style's own alpha.
            const float alpha = (0.55f + 0.45f * std::sin(3.0f * static_cast<float>(ImGui::GetTime()))) * ImGui::GetStyle().Alpha;
            const ImU32 pulse = col(white_c, static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
            f.dl->AddText(f.semibold, f.F, ImVec2(x + size.x + 14 * s, yt + 2 * s), pulse, waiting.c_str());
        }
    }
}

void ShowTimelineView::draw_label_column(Frame& f) {
    const float s = f.s;
    // ImGui paints in the order of the calls, so this backing hides only what was drawn before it.
    // The column therefore has to come after the bars or blocks that scroll beneath it.
    f.dl->AddRectFilled(ImVec2(f.wx, f.y_lanes), ImVec2(f.wx + f.L - 6 * s, f.y_bottom), col(0x101521, 0xEB));
    if (f.lanes) {
        // Both sizes are tested because lane_top is filled by draw_lanes and not here.
        for (size_t i = 0; i < f.layout.lanes.size() && i < f.lane_top.size(); ++i)
            f.dl->AddText(f.condensed, f.F, ImVec2(f.wx + 6 * s, f.lane_top[i] + 2 * s), col(muted_c),
                          f.layout.lanes[i].name.c_str());
        return;
    }
    // With the lanes folded away, the column shows one row with a triangle and the number of bars.
    // unfold_row comes first because its result picks the colour for both.
    const bool hovered = unfold_row(f);
    const ImU32 c = col(hovered ? orange_c : dim_c);
    const float cx = f.wx + 10 * s, cy = f.y_lanes + 8 * s;
    f.dl->AddTriangleFilled(ImVec2(cx - 2.1f * s, cy + 3.5f * s), ImVec2(cx + 2.8f * s, cy), ImVec2(cx - 2.1f * s, cy - 3.5f * s), c);
    char text[48];
    std::snprintf(text, sizeof text, "Layers (%zu)", f.layout.bars.size());
    f.dl->AddText(f.regular, f.F, ImVec2(f.wx + 18 * s, f.y_lanes + s), c, text);
    f.dl->AddText(f.condensed, f.F, ImVec2(f.wx + 6 * s, f.y_lanes + 20 * s), col(muted_c), "CUES");
}

}  // namespace vh
