/*
 * Draws the outputs panel in immediate mode: the show's frame rate, a card for each of the host's
 * outputs, buttons that add outputs, and the displays of the machine. A card joins two sources,
 * the host's settings for the output and the engine's last reported status, and turns them into a
 * look, a preview and controls that depend on the output's state. Clicks go out to the host, the
 * controller or the engine, and most of the card keeps showing the values it started the frame
 * with. The free functions work out looks, texts, tags and grids from their arguments alone, so
 * the drawing code only places their results. GrowingCard frames a card by scope: content is drawn
 * between its constructor and destructor, and the frame is painted at the end, when the height is
 * known.
 */
#include "ui/setup/outputs_panel.h"

#include "app/frame_rate.h"
#include "app/log.h"
#include "controller/show_controller.h"
#include "engine/engine.h"
#include "engine/engine_status.h"
#include "show/show.h"
#include "stage/stage.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/setup/output_feeds.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vh {

namespace {

constexpr uint32_t warning_text = ui::rgba(0xFFE1AE);
constexpr uint32_t orange = ui::rgba(0xFFB03A);
constexpr uint32_t live_green = ui::rgba(0x3DD68C);
constexpr uint32_t muted = ui::rgba(0x8C95A6);
constexpr uint32_t veil = ui::rgba(0xFFFFFF, 0x0C);
constexpr uint32_t veil_border = ui::rgba(0xFFFFFF, 0x21);

// Screen rectangle of the card closed last. Each GrowingCard destructor overwrites it, so
// last_rect() has to be read before another card closes.
std::pair<ImVec2, ImVec2> last_card_rect;

// Turns a design size into pixels at the current interface scale: px(16) is 24 at a scale of 1.5.
float px(float v) { return v * ui::ui_scale(); }

// The label's first part, up to its first " · ".
std::string first_part(const std::string& label) {
    const size_t at = label.find(" \u00b7 ");
    // A label without the separator comes back whole.
    return at == std::string::npos ? label : label.substr(0, at);
}

// Draws the four straight sides as dashes and the four corners as solid quarter arcs. Dash lengths
// are plain pixels and don't follow the interface scale.
void dashed_outline(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, uint32_t colour) {
    // The rectangle moves in by half a pixel so that 1-pixel lines run through pixel centres. The
    // radius shrinks by the same half, which keeps the arcs concentric with the filled card's
    // corners.
    const float r = rounding - 0.5f;
    min = ImVec2(min.x + 0.5f, min.y + 0.5f);
    max = ImVec2(max.x - 0.5f, max.y - 0.5f);
    auto dashes = [&](ImVec2 a, ImVec2 b) {
        const float length = std::hypot(b.x - a.x, b.y - a.y);
        // Two equal points have no direction, and dividing by their distance would give NaN
        // coordinates.
        if (!(length > 0)) return;
        const ImVec2 d((b.x - a.x) / length, (b.y - a.y) / length);
        // Seven pixels drawn, five left open. A side 30 long gets 0 to 7, 12 to 19 and 24 to 30;
        // the last dash is cut at the side's end.
        for (float t = 0; t < length; t += 12.0f) {
            const float e = std::min(t + 7.0f, length);
            dl->AddLine(ImVec2(a.x + d.x * t, a.y + d.y * t), ImVec2(a.x + d.x * e, a.y + d.y * e), colour, 1.0f);
        }
    };
    // Each side stops one radius short of its corners, where the arcs below take over.
    dashes(ImVec2(min.x + r, min.y), ImVec2(max.x - r, min.y));
    dashes(ImVec2(min.x + r, max.y), ImVec2(max.x - r, max.y));
    dashes(ImVec2(min.x, min.y + r), ImVec2(min.x, max.y - r));
    dashes(ImVec2(max.x, min.y + r), ImVec2(max.x, max.y - r));
    const float pi = IM_PI;
    const ImVec2 corners[4] = {ImVec2(min.x + r, min.y + r), ImVec2(max.x - r, min.y + r), ImVec2(max.x - r, max.y - r),
                               ImVec2(min.x + r, max.y - r)};
    // Start angles in the order of `corners`. With y pointing down, angles grow clockwise: pi is
    // left and 1.5 pi is up, so the top-left arc runs from its left end to its top end.
    const float starts[4] = {pi, 1.5f * pi, 0.0f, 0.5f * pi};
    for (int i = 0; i < 4; ++i) {
        dl->PathArcTo(corners[i], r, starts[i], starts[i] + 0.5f * pi, 8);
        // PathStroke also empties the path, so each corner is stroked on its own and no line joins
        // one arc to the next.
        dl->PathStroke(colour, 0, 1.0f);
    }
}

// The right-aligned status pill of a card.
void right_pill(const std::string& text, int kind, bool dot) {
    ui::push_font(ui::FontSlot::semibold, 13);
    // The width has to be known before the pill is drawn, so it is measured in the pill's own
    // font: 20 units for the sides, the text, and 13 more for a dot. It must follow any change to
    // the pill's padding.
    const float width = px(20) + ImGui::CalcTextSize(text.c_str()).x + (dot ? px(13) : 0);
    ui::pop_font(true);
    // In a narrow card the pill stays where the cursor is, just after the word, and doesn't slide
    // left over it.
    const float x = std::max(ImGui::GetWindowContentRegionMax().x - width, ImGui::GetCursorPosX());
    ImGui::SetCursorPosX(x);
    const bool pushed = ui::push_font(ui::FontSlot::semibold, 13);
    ui::pill(text, kind, dot);
    ui::pop_font(pushed);
    // While ImGui's text log is running, the pill's text is also written there in brackets.
    if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogText(" [%s]", text.c_str());
}

}  // namespace

// ---- Looks and texts ----

OutputCardLook output_card_look(const OutputHost::Output& output, const OutputStatus& status, bool blackout_all) {
    // Starts from a neutral card, then the host's state picks the case. Only the default case, the
    // open output, also looks at what the engine reports.
    OutputCardLook look;
    look.background = veil;
    look.border = veil_border;
    switch (output.state) {
    case 0:
        // A border of 0 makes GrowingCard skip the solid line; the dashed outline takes its place.
        look.border = 0;
        look.dashed = true;
        look.word = "No display";
        look.pill = "Off";
        look.pill_kind = ui::pill_plain;
        break;
    case 1:
        look.border = orange;
        look.word = "Ready";
        look.pill = "Check";
        look.pill_kind = ui::pill_orange;
        break;
    case 3:
        // State 3 covers two situations: a display named by the show that is absent, in amber, and
        // one that went away, in red with a dot. draw_card splits its texts on the same flag.
        if (output.saved_display_absent) {
            look.border = ui::rgba(0xFFB03A, 0x8C);
            look.word = "Waiting for its display";
            look.pill = "Waiting";
            look.pill_kind = ui::pill_orange;
        } else {
            look.background = ui::rgba(0xFF6B6B, 0x12);
            look.border = ui::rgba(0xFF6B6B, 0x96);
            look.word = "Display lost";
            look.pill = "Lost";
            look.pill_kind = ui::pill_red;
            look.dot = true;
        }
        break;
    default: {
        // Blackout is decided first and leaves the switch at once. An output that is identifying
        // under blackout therefore still reads "Sending black", and the preview gives black the
        // same priority.
        const bool black = status.blackout || blackout_all;
        if (black) {
            look.word = "Sending black";
            look.pill = "Blackout";
            look.pill_kind = ui::pill_dark;
            break;
        }
        look.background = ui::rgba(0xB0CEFF, 0x16);
        if (!status.showing) {
            look.word = "Opening";
            look.pill = "Opening";
            look.pill_kind = ui::pill_orange;
        } else {
            look.word = output.shows_show ? std::string("Show")
                                          : std::string("Test pattern \u00b7 ") + test_pattern_name(output.pattern);
            look.pill = "Live";
            look.pill_kind = ui::pill_green;
            look.dot = true;
        }
        // Replaces only the word. The pill stays "Live" or "Opening", so the card still tells
        // whether a picture is being shown.
        if (status.identify) look.word = "Identifying";
        break;
    }
    }
    return look;
}

// Number 2 with the label "Left · 1920 × 1080" gives "Output 2 · Left". In state 0 the label is
// left out even when the output still carries one.
std::string output_card_title(const OutputHost::Output& output) {
    std::string title = "Output " + std::to_string(output.number);
    if (!output.display_label.empty() && output.state != 0) title += " \u00b7 " + first_part(output.display_label);
    return title;
}

// Looks for feeds that enlarge a whole screen noticeably and offers the size at which it would
// land unscaled. A 1280 × 720 screen filling a 1920 × 1080 output has a factor of 1.5 and gets the
// suggestion 1920 × 1080.
std::vector<StretchSuggestion> stretch_suggestions(const OutputHost::Output& output, const Stage& stage,
                                                   int32_t output_w, int32_t output_h,
                                                   const std::set<std::string>& dismissed) {
    std::vector<StretchSuggestion> out;
    for (const OutputFeed& feed : output.feeds) {
        const Screen* screen = stage.find_screen(feed.screen);
        // With a cropped region the landing size belongs to a part of the screen, so it would be
        // the wrong size to suggest for the whole. Feeds whose screen no longer exists are passed
        // over too.
        if (!screen || !feed.region_is_whole()) continue;
        const bool whole_place = feed.place_is_whole();
        const int32_t lw = whole_place ? output_w : feed.place.width;
        const int32_t lh = whole_place ? output_h : feed.place.height;
        const int32_t sw = screen->pixels_across, sh = screen->pixels_down;
        // An output without a known size arrives as 0 × 0. The check also protects the divisions
        // that follow.
        if (lw <= 0 || lh <= 0 || sw <= 0 || sh <= 0) continue;
        // The worse of the two axes counts: 1920 × 540 shown at 1920 × 1080 gives 2.0 although the
        // width fits. Below 1.15 nothing is said, so 1920 shown at 2048, about 1.07, passes
        // quietly.
        const double factor = std::max(double(lh) / sh, double(lw) / sw);
        if (factor < 1.15) continue;
        StretchSuggestion s;
        // Both sizes are part of the key, as in "1/main/1280x720/1920x1080". A dismissed
        // suggestion therefore returns by itself once either size changes.
        s.key = std::to_string(output.number) + "/" + screen->id + "/" + std::to_string(sw) + "x" + std::to_string(sh) +
                "/" + std::to_string(lw) + "x" + std::to_string(lh);
        if (dismissed.count(s.key)) continue;
        char text[300];
        // A very long screen name cuts the text short at the buffer's end instead of overrunning
        // it.
        std::snprintf(text, sizeof text,
                      "%s is %d \u00d7 %d: stretched %.1f\u00d7 to fill %s, so it looks soft. Make the screen %d \u00d7 %d?",
                      screen->name.c_str(), sw, sh, factor, whole_place ? "this display" : "its part of this display", lw,
                      lh);
        s.text = text;
        s.screen_id = screen->id;
        s.width = lw;
        s.height = lh;
        out.push_back(std::move(s));
    }
    return out;
}

// The first matching reason wins: an output already on the display, then a differing rate, then
// whether the interface is on it. An interface display with the wrong rate is thus tagged "Rate
// differs".
DisplayTag display_tag(const OutputHost::Display& display, int32_t output_on_it, const FrameRate& show_rate) {
    if (output_on_it > 0) return {"Output " + std::to_string(output_on_it), live_green};
    // A denominator of 0 counts as rate 0 and is not divided by.
    const double rate = show_rate.den > 0 ? double(show_rate.num) / double(show_rate.den) : 0.0;
    // The tolerance of 1 Hz lets 60 Hz pass for a show at 60000/1001, about 59.94, while 50 Hz is
    // flagged. A refresh rate of 0 is not judged.
    if (display.refresh_hz > 0 && std::fabs(double(display.refresh_hz) - rate) > 1.0) return {"Rate differs", orange};
    return {display.is_interface ? "Interface" : "Free", muted};
}

// Works out line positions for the grid pattern. An area from 0,0 to 320,180 with 4 divisions has
// a step of 80: vertical lines at 0, 80, 160, 240 and 320, horizontal ones at 10, 90 and 170.
PreviewGrid preview_grid(ImVec2 min, ImVec2 max, int32_t divisions) {
    PreviewGrid grid;
    const float w = max.x - min.x;
    grid.centre = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    // An empty or inverted area gets no lines, but its centre is already filled in. Without this
    // return a step of 0 would keep the loops below from ending.
    if (!(w > 0) || !(max.y > min.y)) return grid;
    // One step taken from the width serves both directions, which makes the cells square. Fewer
    // than 2 divisions are treated as 2, so 0 can't reach the division.
    const float step = w / float(std::max(divisions, 2));
    // Out from the centre both ways, so the lines are symmetric and the cross lies on the middle ones.
    for (int k = 0;; ++k) {
        const float a = grid.centre.x - k * step, b = grid.centre.x + k * step;
        // Ends only when both sides have left the area; a line exactly on an edge is still kept.
        if (a < min.x && b > max.x) break;
        if (a >= min.x) grid.xs.push_back(a);
        // At k = 0 both positions are the centre, so the second is skipped to avoid a double line.
        if (k > 0 && b <= max.x) grid.xs.push_back(b);
    }
    for (int k = 0;; ++k) {
        const float a = grid.centre.y - k * step, b = grid.centre.y + k * step;
        if (a < min.y && b > max.y) break;
        if (a >= min.y) grid.ys.push_back(a);
        if (k > 0 && b <= max.y) grid.ys.push_back(b);
    }
    // The loops add lines alternately left and right of the centre; sorting puts them in ascending
    // order.
    std::sort(grid.xs.begin(), grid.xs.end());
    std::sort(grid.ys.begin(), grid.ys.end());
    return grid;
}

// Colours are packed as red, green, blue from the high byte down, the order in which
// draw_output_preview takes them apart. An index outside 0 to 6 gives the nearest end bar.
uint32_t preview_bar_colour(int index) {
    static const uint32_t bars[7] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF};
    return bars[std::clamp(index, 0, 6)];
}

// Eleven steps, 0 to 10, spread over the full byte range: step 0 is 0, step 1 is 25.5 rounded to
// 26, and step 10 is 255.
int preview_step_grey(int step) { return int(std::lround(step * 255.0 / 10.0)); }

// Paints black first, then at most one picture on top: the blackout caption, the number, or the
// pattern. Any pattern without a branch here, such as black, simply leaves the black fill.
void draw_output_preview(ImDrawList* dl, ImVec2 min, ImVec2 max, const OutputStatus& status, bool sending_black,
                         bool identifying) {
    const float w = max.x - min.x, h = max.y - min.y;
    const float rounding = px(10);
    dl->AddRectFilled(min, max, IM_COL32(0, 0, 0, 255), rounding);
    dl->PushClipRect(min, max, true);
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    if (sending_black) {
        ImFont* font = ui::font_at(ui::FontSlot::condensed, 12);
        dl->AddText(font, font ? font->FontSize : ImGui::GetFontSize(), ImVec2(min.x + px(8), min.y + px(6)), muted,
                    "SENDING BLACK");
    } else if (identifying || status.pattern == pattern_id) {
        // The frame is 1.2 % of the height but at least 2 pixels. Moving it in by half its
        // thickness keeps the whole stroke inside the clip rectangle.
        const float thick = std::max(0.012f * h, 2.0f);
        dl->AddRect(ImVec2(min.x + thick / 2, min.y + thick / 2), ImVec2(max.x - thick / 2, max.y - thick / 2), white,
                    0, 0, thick);
        ImFont* font = ui::font_at(ui::FontSlot::bold, 30);
        if (!font) font = ImGui::GetFont();
        const float size = 0.5f * h;
        const std::string number = std::to_string(status.number);
        const ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, 0, number.c_str());
        // The number is half the preview's height. Lifting it by 0.55 of its text height, not 0.5,
        // sets it slightly above the exact middle.
        dl->AddText(font, size, ImVec2(min.x + (w - text.x) / 2, min.y + h / 2 - 0.55f * text.y), white, number.c_str());
    } else if (status.pattern == pattern_bars) {
        for (int i = 0; i < 7; ++i) {
            const uint32_t c = preview_bar_colour(i);
            // The seven bars fill the upper three quarters and the grey steps the rest. Each bar's
            // right edge uses the same formula as the next one's left edge, so no gap opens
            // between them.
            dl->AddRectFilled(ImVec2(min.x + i * w / 7, min.y), ImVec2(min.x + (i + 1) * w / 7, min.y + 0.75f * h),
                              IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255));
        }
        for (int c = 0; c <= 10; ++c) {
            const int g = preview_step_grey(c);
            dl->AddRectFilled(ImVec2(min.x + c * w / 11, min.y + 0.75f * h), ImVec2(min.x + (c + 1) * w / 11, max.y),
                              IM_COL32(g, g, g, 255));
        }
    } else if (status.pattern == pattern_solid) {
        // Clamps before scaling, so a component outside 0 to 1 can't spill into a neighbouring
        // byte of the packed colour.
        auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        dl->AddRectFilled(min, max, IM_COL32(byte(status.solid[0]), byte(status.solid[1]), byte(status.solid[2]), 255));
    } else if (status.pattern == pattern_grid) {
        const PreviewGrid grid = preview_grid(min, max, status.grid_divisions);
        const ImU32 line = IM_COL32(0x4A, 0x4A, 0x4A, 255);
        for (float x : grid.xs) dl->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), line, 1.0f);
        for (float y : grid.ys) dl->AddLine(ImVec2(min.x, y), ImVec2(max.x, y), line, 1.0f);
        dl->AddLine(ImVec2(grid.centre.x, min.y), ImVec2(grid.centre.x, max.y), white, 1.0f);
        dl->AddLine(ImVec2(min.x, grid.centre.y), ImVec2(max.x, grid.centre.y), white, 1.0f);
        dl->AddCircle(grid.centre, 0.4f * h, white, 64, 1.0f);
        // The corner circles sit 3 % of the height in from the edges. At a height of 200 the
        // radius is 16 and the centre lies 22 in, which leaves 6 pixels free.
        const float r = 0.08f * h, in = 0.03f * h + r;
        dl->AddCircle(ImVec2(min.x + in, min.y + in), r, white, 32, 1.0f);
        dl->AddCircle(ImVec2(max.x - in, min.y + in), r, white, 32, 1.0f);
        dl->AddCircle(ImVec2(min.x + in, max.y - in), r, white, 32, 1.0f);
        dl->AddCircle(ImVec2(max.x - in, max.y - in), r, white, 32, 1.0f);
        dl->AddRect(min, max, white, 0, 0, 1.0f);
    }
    dl->PopClipRect();
    // Drawn after the clip is popped so the outline isn't cut at the edges, and last so that no
    // pattern covers it.
    dl->AddRect(min, max, ui::rgba(0xB0CEFF, 0x38), rounding, 0, 1.0f);
}

// ---- Card frame ----

GrowingCard::GrowingCard(const char* id, uint32_t background, uint32_t border, bool dashed)
    : background_(background), border_(border), dashed_(dashed) {
    ImGui::PushID(id);
    draw_list_ = ImGui::GetWindowDrawList();
    // The background must lie under the content, but its height is unknown until the content is
    // drawn. Content therefore goes to channel 1 now, and the destructor paints channel 0 and
    // merges the two.
    splitter_.Split(draw_list_, 2);
    splitter_.SetCurrentChannel(draw_list_, 1);
    start_ = ImGui::GetCursorScreenPos();
    outer_width_ = ImGui::GetContentRegionAvail().x;
    const ImVec2 pad(px(16), px(12));
    // In a very narrow window the padding could use up the whole width; item widths must stay
    // positive here, as negative ones mean something else to ImGui.
    inner_width_ = std::max(outer_width_ - 2 * pad.x, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(start_.x + pad.x, start_.y + pad.y));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(inner_width_);
    // Wrapped texts and right-aligned items keep to the card's inner edge.
    ImGui::GetCurrentWindow()->WorkRect.Max.x = start_.x + pad.x + inner_width_;
    // right_pill and the Remove button take their right edge from the window's content region, so
    // it has to be narrowed along with the work rectangle. The destructor widens both again.
    ImGui::GetCurrentWindow()->ContentRegionRect.Max.x = start_.x + pad.x + inner_width_;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner_width_);
}

GrowingCard::~GrowingCard() {
    // Undoes the constructor's pushes, ending the group before its rectangle is read: EndGroup
    // makes the whole content the last item, and its lower edge gives the card's height.
    ImGui::PopTextWrapPos();
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    const ImVec2 pad(px(16), px(12));
    const float bottom = ImGui::GetItemRectMax().y + pad.y;
    const ImVec2 max(start_.x + outer_width_, bottom);
    ImGui::GetCurrentWindow()->WorkRect.Max.x = max.x;
    ImGui::GetCurrentWindow()->ContentRegionRect.Max.x = max.x;
    // Everything from here to the merge lands beneath the content already drawn.
    splitter_.SetCurrentChannel(draw_list_, 0);
    const float rounding = px(18);
    draw_list_->AddRectFilled(start_, max, background_, rounding);
    if (border_) draw_list_->AddRect(start_, max, border_, rounding, 0, 1.0f);
    // The dashed outline has its own fixed colour and doesn't depend on the border, which is 0 for
    // a card without a display.
    if (dashed_) dashed_outline(draw_list_, start_, max, rounding, veil_border);
    splitter_.Merge(draw_list_);
    last_card_rect = {start_, max};
    // Goes back to the card's corner and reserves its full size, padding included. The next item
    // then starts below the frame and not just below the content.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(ImVec2(outer_width_, max.y - start_.y));
    ImGui::PopID();
}

std::pair<ImVec2, ImVec2> GrowingCard::last_rect() { return last_card_rect; }

// ---- The panel ----

OutputsPanel::OutputsPanel(Engine& engine, OutputHost& host, ShowController& controller)
    : engine_(engine), host_(host), controller_(controller), status_(&controller.status) {}

const std::vector<OutputHost::Display>& OutputsPanel::displays() const {
    // A filled override replaces the host's list completely; an empty one means the host's list is
    // used. The result is a reference, so it must not be held across calls that may change the
    // displays.
    return displays_override.empty() ? host_.displays() : displays_override;
}

OutputStatus OutputsPanel::status_of(int32_t number) const {
    for (const OutputStatus& s : status_->outputs)
        if (s.number == number) return s;
    // An output the engine hasn't reported gets a default status with its number filled in, so the
    // card can still be drawn and the preview can still show the number.
    OutputStatus none;
    none.number = number;
    return none;
}

void OutputsPanel::draw_contents() {
    draw_frame_rate_row();
    ImGui::Spacing();
    // Numbers are copied first because a card's controls can add or remove outputs, which could
    // invalidate an iteration over the host's own list.
    std::vector<std::pair<int32_t, bool>> outputs;
    for (const OutputHost::Output& o : host_.outputs()) outputs.emplace_back(o.number, o.is_pixel);
    for (const auto& [number, pixel] : outputs) {
        if (pixel)
            draw_canvas_card(engine_, host_, controller_, devices, *status_, number, canvas_states_[number]);
        else
            draw_card(number);
        ImGui::Spacing();
    }
    // Two buttons and the gap between them fill the row: 408 wide with a gap of 8 gives 200 each.
    const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    if (ui::button("+ Add output", ui::button_subtle, half)) host_.add_output(0);
    ImGui::SameLine();
    if (ui::button("+ Pixel output (to Taviks)", ui::button_subtle, half)) host_.add_pixel_output(32, 32, "", 0);
    if (ImGui::IsItemHovered())
        ui::tooltip("An output with no display: a grid of pixels sent to Lucimeshes over sACN.\n"
                    "Videos reach it by ticking it among their outputs.\n"
                    "A Tavik's or a canvas's own button on the Lucimesh screen makes one already patched to it.");
    ImGui::Spacing();
    draw_displays();
}

void OutputsPanel::draw_frame_rate_row() {
    const FrameRate rate = controller_.history.show().frame_rate;
    ImGui::BeginGroup();
    ui::section_caption("Show frame rate");
    // Keeps 170 units free for the blackout button beside the box, unless that would make the box
    // narrower than 140.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - px(170), px(140)));
    const std::string preview = frame_rate_text(rate);
    if (ImGui::BeginCombo("##rate", preview.c_str())) {
        const int32_t current = standard_frame_rate_index(rate);
        for (int32_t i = 0; i < 6; ++i) {
            const FrameRate r = standard_frame_rate(i);
            // The part after "##" is not shown; it keeps the entries' ids apart even if two rates
            // had the same text.
            const std::string label = frame_rate_text(r) + "##" + std::to_string(i);
            if (ImGui::Selectable(label.c_str(), i == current))
                controller_.set_frame_rate(r);
        }
        ImGui::EndCombo();
    }
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    // An empty line as high as the caption on the left brings the button down level with the box.
    ImGui::Dummy(ImVec2(1, ImGui::GetFontSize()));
    // The button follows the reported status, not the click, so it changes over once the status
    // says the blackout is on or off.
    if (status_->blackout_all) {
        if (ui::button("Release blackout", ui::button_primary)) controller_.set_blackout_all(false);
    } else if (ui::button("Blackout all", ui::button_dark)) {
        controller_.set_blackout_all(true);
    }
    ImGui::EndGroup();
}

// Draws one display output from a snapshot of its settings and status. Looks and previews come
// from the helpers above; the body is chosen by the state, with the last branch serving the open
// output.
void OutputsPanel::draw_card(int32_t number) {
    const OutputHost::Output* found = host_.find_output(number);
    // The number comes from a list made before the cards were drawn, so an earlier card may have
    // removed this output meanwhile.
    if (!found) return;
    const OutputHost::Output output = *found;  // a control below may change the host's list
    const OutputStatus status = status_of(number);
    const bool open = output.state == 2;
    // Blackout matters only while the output is open. With "Blackout all" on, an output without a
    // display is still described as having none.
    const bool sending_black = open && (status.blackout || status_->blackout_all);
    const OutputCardLook look = output_card_look(output, status, status_->blackout_all);
    const Stage& stage = controller_.history.show().stage;

    // The cards use the same widget labels, such as "##display" and "Remove"; the output's number
    // keeps their ids apart.
    ImGui::PushID(number);
    {
        // The inner block sets the card's lifetime: its destructor paints the frame and pops its
        // own id, which must happen before the outer PopID.
        GrowingCard card("card", look.background, look.border, look.dashed);
        ui::section_caption(output_card_title(output));
        ImGui::BeginGroup();
        const bool pushed = ui::push_font(ui::FontSlot::semibold, 16);
        ui::text(look.word);
        ui::pop_font(pushed);
        ImGui::SameLine();
        right_pill(look.pill, look.pill_kind, look.dot);
        ImGui::EndGroup();
        ui::divider();

        if (output.state == 0) {
            ui::text_wrapped_colored(muted, "Pick a display to open this output full screen. Its content keeps "
                                            "rendering either way.");
            ui::section_caption("Display");
            draw_display_choice(number, "Choose a display\u2026");
            draw_output_screens(host_, stage, number);
        } else if (output.state == 1) {
            // Stays 0 when the display being waited for is not in the current list.
            int display_number = 0;
            for (const OutputHost::Display& d : displays())
                if (d.key == output.waiting_key) display_number = d.number;
            ui::text_wrapped_colored(warning_text, "Display " + std::to_string(display_number) +
                                                       " shows the interface. Going live covers it. Press Esc twice on "
                                                       "that screen to bring the interface back.");
            if (ui::button("Go live anyway", ui::button_primary)) host_.confirm_go_live(number);
            ImGui::SameLine();
            if (ui::button("Choose another")) host_.cancel_waiting(number);
        } else if (output.state == 3) {
            if (output.saved_display_absent) {
                ui::text_wrapped_colored(warning_text, "This show puts Output " + std::to_string(number) + " on " +
                                                           output.display_label +
                                                           ", which is not connected to this computer. It opens there "
                                                           "as soon as that display appears.");
                ui::section_caption("Use another display");
                draw_display_choice(number, output.display_label);
                draw_output_screens(host_, stage, number);
            } else {
                // Both times come from the host's clock. A negative age is shown as 0, and whole
                // seconds are cut off, not rounded: 12.9 becomes 12.
                const double age = std::max(0.0, host_.now() - output.lost_at);
                char text[320];
                std::snprintf(text, sizeof text,
                              "%s disconnected at %s, %d s ago. Rendering continues; this output reopens on its own "
                              "when the display returns.",
                              output.display_label.c_str(), output.lost_clock.c_str(), int(age));
                ui::text_wrapped_colored(ui::rgba(0xFFD0D0), text);
                ui::caption_value("Retrying", "Every 1 s");
                ui::section_caption("Move to another display");
                draw_display_choice(number, output.display_label);
            }
        } else {
            // Preview.
            const float w = ImGui::GetContentRegionAvail().x;
            const ImVec2 min = ImGui::GetCursorScreenPos();
            // The preview is 16:9 whatever the output's real shape, so 320 wide gives 180 high.
            // Feeds are scaled separately on each axis to fit it.
            const ImVec2 max(min.x + w, min.y + w * 9.0f / 16.0f);
            // Pattern settings come from the host and the rest from the engine's report, so a
            // changed setting shows in the preview without waiting for the next report.
            OutputStatus shown = status;
            shown.pattern = output.pattern;
            shown.grid_divisions = output.grid_divisions;
            std::copy(output.solid.begin(), output.solid.end(), shown.solid);
            // In Show mode the black pattern leaves a plain background for the caption and feed
            // outlines. Identify still takes precedence inside draw_output_preview.
            if (output.shows_show) shown.pattern = pattern_black;
            ImDrawList* dl = ImGui::GetWindowDrawList();
            draw_output_preview(dl, min, max, shown, sending_black, status.identify);
            if (output.shows_show && !sending_black && !status.identify) {
                bool playing = false;
                for (const VideoLayerStatus& v : status_->video_layers)
                    if ((v.state == 2 || v.state == 3) && !v.hidden) playing = true;
                const char* caption = playing ? "Show \u00b7 video playing" : "Show \u00b7 black until a cue plays";
                const ImVec2 size = ImGui::CalcTextSize(caption);
                dl->AddText(ImVec2((min.x + max.x - size.x) / 2, (min.y + max.y - size.y) / 2), muted, caption);
            }
            if (output.shows_show && !output.feeds.empty()) {
                const auto [W, H] = output_size(host_, number);
                for (const OutputFeed& f : output.feeds) {
                    ImVec2 a = min, b = max;
                    // On a 1920-wide output with a 320-wide preview, a feed at x 960 with width
                    // 960 is outlined from 160 to 320. A whole place, or an output of unknown
                    // size, keeps the full preview rectangle and avoids dividing by 0.
                    if (!f.place_is_whole() && W > 0 && H > 0) {
                        a = ImVec2(min.x + f.place.x * w / W, min.y + f.place.y * (max.y - min.y) / H);
                        b = ImVec2(min.x + (f.place.x + f.place.width) * w / W,
                                   min.y + (f.place.y + f.place.height) * (max.y - min.y) / H);
                    }
                    const Screen* s = stage.find_screen(f.screen);
                    // A feed whose screen has been deleted stays visible, in orange and marked
                    // "(gone)".
                    const uint32_t colour = s ? ui::rgba(0xB07CF2, 0xDC) : orange;
                    // One pixel in on each side keeps the outlines of adjoining feeds apart.
                    a = ImVec2(a.x + 1, a.y + 1);
                    b = ImVec2(b.x - 1, b.y - 1);
                    dl->AddRect(a, b, colour, 3, 0, 1.5f);
                    // A long screen name is cut at its own feed's outline and doesn't run into the
                    // next one.
                    dl->PushClipRect(a, b, true);
                    dl->AddText(ImVec2(a.x + px(6), a.y + px(4)), colour, s ? s->name.c_str() : "(gone)");
                    dl->PopClipRect();
                }
            }
            // Draw-list calls take no layout space. This item reserves the preview's area and is
            // what the hover test below refers to.
            ImGui::Dummy(ImVec2(w, max.y - min.y));
            if (ImGui::IsItemHovered())
                ui::tooltip("Drawn by the interface from this output's settings; outlined: where each screen lands.");

            ui::section_caption("Display");
            draw_display_choice(number, output.display_label);
            ui::section_caption("Shows");
            static const char* const modes[] = {"Show", "Test pattern"};
            int mode = output.shows_show ? 0 : 1;
            // The local copy keeps the old mode, so the controls below change over in the next
            // frame.
            if (ui::segmented("mode", modes, 2, &mode)) host_.set_shows_show(number, mode == 0);
            if (!output.shows_show) {
                ui::text_wrapped_colored(warning_text, "Test pattern: the cues' video is not shown on this output until "
                                                       "it is back in Show.");
                ui::section_caption("Test pattern");
                static const char* const patterns[] = {"Grid", "Bars", "ID", "Solid", "Black"};
                // The segments' order must match the pattern constants, since the index is stored
                // as the pattern itself. Values above 4 are shown as the last segment, because
                // there are only five names.
                int kind = std::min<int>(output.pattern, 4);
                if (ui::segmented("pattern", patterns, 5, &kind)) host_.set_pattern(number, uint8_t(kind));
                // Tests the segment just chosen, not the stored pattern, so the matching controls
                // appear in the same frame as the click.
                if (kind == pattern_grid) {
                    int squares = output.grid_divisions;
                    ImGui::SetNextItemWidth(-FLT_MIN);
                    if (ImGui::SliderInt("##grid", &squares, 2, 64, "%d squares across"))
                        host_.set_grid_divisions(number, std::clamp(squares, 2, 64));
                } else if (kind == pattern_solid) {
                    float rgb[3] = {output.solid[0], output.solid[1], output.solid[2]};
                    if (ui::colour_edit("solid", rgb)) host_.set_solid_colour(number, rgb[0], rgb[1], rgb[2]);
                }
            } else {
                draw_output_screens(host_, stage, number);
                const auto [W, H] = output_size(host_, number);
                // The list is complete before the first button is drawn, so an edit or a dismissal
                // inside the loop doesn't disturb it and takes effect in the next frame.
                for (const StretchSuggestion& s : stretch_suggestions(output, stage, W, H, dismissed_)) {
                    ui::text_wrapped_colored(orange, s.text);
                    ImGui::PushID(s.key.c_str());
                    if (ui::button("Match the screen", ui::button_primary)) {
                        const int32_t lw = s.width, lh = s.height;
                        // Changes the screen itself, not this feed. With the sizes equal both
                        // ratios become 1, below the 1.15 limit, so the suggestion goes away.
                        controller_.edit_screen(s.screen_id, "Screen pixels (match output)", [lw, lh](Screen& screen) {
                            screen.pixels_across = lw;
                            screen.pixels_down = lh;
                        });
                        // Looked up again after the edit, with the id standing in for the name if
                        // the screen can't be found.
                        const Screen* screen = controller_.history.show().stage.find_screen(s.screen_id);
                        Log::get().info("Outputs", (screen ? screen->name : s.screen_id) + " made " +
                                                       std::to_string(lw) + " x " + std::to_string(lh) +
                                                       " pixels, to match Output " + std::to_string(number) + ".");
                    }
                    if (ImGui::IsItemHovered())
                        ui::tooltip("The screen's picture becomes the size it lands at here, so nothing is stretched.");
                    ImGui::SameLine();
                    if (ui::button("Leave it")) dismissed_.insert(s.key);
                    if (ImGui::IsItemHovered())
                        ui::tooltip("Stop saying so for this screen and output (until either size changes, or "
                                    "Cuevane restarts).");
                    ImGui::PopID();
                }
            }
            if (ImGui::BeginTable("timing", 4, ImGuiTableFlags_SizingStretchSame)) {
                char value[64];
                ImGui::TableNextColumn();
                // The cast matches the %llu format whatever integer type the counter has.
                std::snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(status.presented));
                ui::caption_value("Frames", value);
                ImGui::TableNextColumn();
                std::snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(status.skipped));
                ui::caption_value("Skipped", value);
                ImGui::TableNextColumn();
                std::snprintf(value, sizeof value, "%.2f ms", status.last_frame_time);
                ui::caption_value("Render", value);
                ImGui::TableNextColumn();
                ui::caption_value("Mode", status.present_mode.empty() ? std::string("-") : status.present_mode);
                ImGui::EndTable();
            }
            if (ui::button("Identify")) engine_.post(cmd::IdentifyOutput{number, 5.0});
            ImGui::SameLine();
            // This button deals only with the output's own blackout. Releasing it leaves "Blackout
            // all" in force, which is why the note beside it appears.
            if (status.blackout) {
                if (ui::button("Release", ui::button_primary)) engine_.post(cmd::BlackoutOutput{number, false});
            } else if (ui::button("Blackout", ui::button_dark)) {
                engine_.post(cmd::BlackoutOutput{number, true});
            }
            if (status_->blackout_all) {
                ImGui::SameLine();
                ImGui::AlignTextToFramePadding();
                ui::text_coloured(muted, "Blackout all is on");
            }
        }

        // Remove, right-aligned on its own line.
        const float width = ImGui::CalcTextSize("Remove").x + ImGui::GetFrameHeight() + px(6);
        // The button's width is estimated from its text and frame height. In a narrow card it
        // starts at the cursor and not left of it.
        ImGui::SetCursorPosX(std::max(ImGui::GetWindowContentRegionMax().x - width, ImGui::GetCursorPosX()));
        if (ui::button("Remove", ui::button_danger)) {
            OutputHost* host = &host_;
            // The callback carries only the host's address and the number, nothing from this
            // frame, so it can run after the card is gone. The host must still exist then.
            controller_.ask_delete("Output " + std::to_string(number), [host, number] { host->remove_output(number); },
                                   false, "");
        }
    }
    ImGui::PopID();
}

// The box shows the given preview text, and no entry is marked as selected. Choosing one acts on
// the host at once.
void OutputsPanel::draw_display_choice(int32_t number, const std::string& preview) {
    ImGui::SetNextItemWidth(-FLT_MIN);
    // EndCombo may be called only when BeginCombo returned true, hence the early return while the
    // list is closed.
    if (!ImGui::BeginCombo("##display", preview.c_str())) return;
    if (ImGui::Selectable("No display", false)) host_.take_off_display(number);
    int index = 0;
    for (const OutputHost::Display& d : displays()) {
        std::string label = display_label(d);
        if (d.is_interface) label += " \u00b7 interface";
        const int32_t other = host_.output_on_display(d.key);
        // Names the output that already occupies a display, except this one. An entry can end in "
        // · interface · Output 2".
        if (other > 0 && other != number) label += " \u00b7 Output " + std::to_string(other);
        // The running index keeps entries apart when two displays have the same label.
        label += "##d" + std::to_string(index++);
        if (ImGui::Selectable(label.c_str(), false)) {
            // Placing the output may rebuild the display list that `d` refers to. The key is
            // copied first and the loop is left right after, so the old entry isn't touched again.
            const std::string key = d.key;
            host_.place_on_display(number, key);
            break;
        }
    }
    ImGui::EndCombo();
}

void OutputsPanel::draw_displays() {
    ui::section_caption("Displays on this machine");
    if (displays().empty()) {
        ui::text_wrapped_colored(muted, "No displays reported by the system.");
        return;
    }
    // Tags compare with the frame rate in the engine's status, while the box at the top shows the
    // rate stored in the show.
    const FrameRate rate = status_->frame_rate;
    for (const OutputHost::Display& d : displays()) {
        const float w = ImGui::GetContentRegionAvail().x;
        const float h = ImGui::GetFrameHeight() + px(8);
        const ImVec2 min = ImGui::GetCursorScreenPos(), max(min.x + w, min.y + h);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(min, max, veil, px(14));
        dl->AddRect(min, max, ui::rgba(0xFFFFFF, 0x12), px(14), 0, 1.0f);
        ImFont* semibold = ui::font_at(ui::FontSlot::semibold, 14);
        if (!semibold) semibold = ImGui::GetFont();
        const std::string n = std::to_string(d.number);
        const float fs = semibold->FontSize;
        // Texts are centred by hand: the row's height less the font size, halved, since the draw
        // list does no alignment.
        dl->AddText(semibold, fs, ImVec2(min.x + px(14), min.y + (h - fs) / 2), muted, n.c_str());
        const std::string line = d.name + " \u00b7 " + display_mode_text(d);
        const float ts = ImGui::GetFontSize();
        // The name and mode are clipped 36 units from the left and 110 from the right, which
        // leaves room for the number and the tag.
        dl->PushClipRect(ImVec2(min.x + px(36), min.y), ImVec2(max.x - px(110), max.y), true);
        dl->AddText(ImVec2(min.x + px(36), min.y + (h - ts) / 2), ui::pal::text, line.c_str());
        dl->PopClipRect();
        const DisplayTag tag = display_tag(d, host_.output_on_display(d.key), rate);
        const ImVec2 tag_size = ImGui::CalcTextSize(tag.text.c_str());
        dl->AddText(ImVec2(max.x - px(14) - tag_size.x, min.y + (h - ts) / 2), tag.colour, tag.text.c_str());
        // The row's words reach the widget library's log (copying the panel's text, and tests).
        if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogText("%s %s %s", n.c_str(), line.c_str(), tag.text.c_str());
        ImGui::PushID(d.key.c_str());
        // Gives the drawn row its place in the layout and something to hover. The tooltip then
        // carries the full label that the clip may have cut.
        ImGui::Dummy(ImVec2(w, h));
        ImGui::PopID();
        if (ImGui::IsItemHovered()) ui::tooltip(display_label(d));
    }
}

}  // namespace vh
