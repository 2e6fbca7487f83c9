/*
 * Builds the interface's own controls on ImGui. Most of them reserve their place with an invisible
 * button or a dummy item, which also takes the mouse, and then paint shape and label on the
 * window's draw list. Text too wide for its room goes through fit_text, and the drawing functions
 * note the cut in a list that lasts one frame, which cut_texts returns and CutTextLog turns into
 * log lines. Open folds sit on a shared stack that begin_section pushes, end_section pops and
 * text_wrapped_colored reads for its wrap edge. Fonts are pushed before measuring, because both
 * text widths and the frame height depend on them.
 */
#include "ui/kit/widgets.h"

#include "app/log.h"
#include "app/texts.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace vh::ui {

namespace {

float sc(float px) { return px * ui_scale(); }

// The base size of the current font, for pushing another face at the same size.
float current_px() { return ImGui::GetFontSize() / ui_scale(); }

// The look of one button kind, in packed colours. A fill counts only when its has_ flag is set,
// and the hover colours only when `reacts` is true.
struct ButtonStyle {
    FontSlot font;
    uint32_t fill, fill_hover, border, border_hover, label;
    bool has_fill, has_hover_fill, reacts;
};

// Unknown kinds get the default look, which does not change under the mouse because `reacts` is
// false.
ButtonStyle button_style(int kind) {
    switch (kind) {
    case button_plain:
        return {FontSlot::regular, rgba(0xFFFFFF, 0x11), rgba(0xFFFFFF, 0x1A), rgba(0xFFFFFF, 0x21),
                rgba(0xFFFFFF, 0x21), pal::text, true, true, true};
    case button_primary:
        return {FontSlot::semibold, pal::accent, pal::accent_light, pal::accent, pal::accent, pal::ink, true, true, true};
    case button_go:
        return {FontSlot::bold, pal::green, pal::green_light, pal::green, pal::green_light, rgba(0x06231A), true, true,
                true};
    // Outline and label only at rest; the red veil appears on hover.
    case button_danger:
        return {FontSlot::semibold, 0, rgba(0xFF6B6B, 0x2E), pal::red, pal::red, pal::red, false, true, true};
    case button_dark:
        return {FontSlot::semibold, pal::deep, pal::deep, rgba(0xFFFFFF, 0x48), rgba(0xFFFFFF, 0x8C), pal::text, true,
                true, true};
    case button_subtle:
        return {FontSlot::regular, 0, rgba(0xFFFFFF, 0x11), rgba(0xFFFFFF, 0x21), rgba(0xFFFFFF, 0x21), pal::text, false,
                true, true};
    default:
        return {FontSlot::semibold, rgba(0xFFFFFF, 0x11), rgba(0xFFFFFF, 0x11), rgba(0xFFFFFF, 0x21),
                rgba(0xFFFFFF, 0x21), pal::text, true, true, false};
    }
}

// `dot` and `outline` are read only when their flags are set, so a 0 there is a filler, not a
// colour to draw.
struct PillStyle {
    uint32_t text, fill, dot, outline;
    bool has_dot, has_outline;
};

PillStyle pill_style(int kind) {
    switch (kind) {
    case pill_green: return {pal::green, rgba(0x3DD68C, 0x29), pal::green, 0, true, false};
    case pill_orange: return {pal::accent, rgba(0xFFB03A, 0x42), pal::accent, 0, true, false};
    case pill_dark: return {pal::text, pal::deep, 0, rgba(0xFFFFFF, 0x73), false, true};
    case pill_red: return {pal::red_light, rgba(0xFF6B6B, 0x2E), pal::red, 0, true, false};
    case pill_faint: return {pal::text, rgba(0xFFFFFF, 0x11), 0, 0, false, false};
    default: return {pal::dim, rgba(0xFFFFFF, 0x1A), 0, 0, false, false};
    }
}

// Where a fold's header began, in screen coordinates, and how wide it was. end_section needs both,
// since the outline can be drawn only once the height of the body is known.
struct OpenSection {
    ImVec2 top_left;
    float width;
};
// The innermost open fold is last.
std::vector<OpenSection> g_sections;

// The texts cut in the frame of `g_cut_frame`.
std::vector<CutText> g_cut;
int g_cut_frame = -1;

// Called by the writer and by the reader of the list, so a frame in which nothing was cut reads as
// empty instead of repeating the cuts of an earlier one.
void forget_older_cuts() {
    if (g_cut_frame == ImGui::GetFrameCount()) return;
    g_cut.clear();
    g_cut_frame = ImGui::GetFrameCount();
}

// Copies the text, because the list outlives the caller's view of it.
void record_cut(std::string_view text, std::string shown, ImVec2 min, ImVec2 max, float width) {
    forget_older_cuts();
    g_cut.push_back({std::string(text), std::move(shown), min, max, width});
}

// Looks at the flags in force now, not at those of the last item, so it must be asked within the
// same disabled block as the widget.
bool item_enabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

// The end pointer is passed because a string_view need not end in a zero byte.
void draw_text(ImDrawList* dl, ImVec2 at, ImU32 col, std::string_view s) {
    dl->AddText(at, col, s.data(), s.data() + s.size());
}

ImVec2 text_size(std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()); }

// The whole of a cut text, in the tooltips' own face whatever face the text was drawn in.
void whole_text_tooltip(std::string_view s) {
    const bool pushed = push_font(FontSlot::regular, 14);
    tooltip(s);
    pop_font(pushed);
}

// Segments wider together than the room: the widest give up width first, down to one width
// they share, so short labels stay whole; never below `least` (a segment stays clickable).
void fit_segments(std::vector<float>& widths, float room, float least) {
    float total = 0;
    for (float w : widths) total += w;
    if (widths.empty() || total <= room) return;
    // A sorted copy, so that the segments themselves keep their order.
    std::vector<float> sorted = widths;
    std::sort(sorted.begin(), sorted.end());
    float left = room, cap = 0;
    // From the narrowest up, each width is compared with an equal share of what is left. Widths
    // 40, 100 and 160 in a room of 240: 40 is under 80 and stays, 100 equals its share of 100 and
    // stays, and 160 exceeds the remaining 100, so the cap is 100 and the row fills 240.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const float share = left / static_cast<float>(sorted.size() - i);
        if (sorted[i] > share) {
            cap = share;
            break;
        }
        left -= sorted[i];
    }
    // The floor wins over the room, so a row of many segments can still end up wider than `room`.
    cap = std::max(cap, least);
    for (float& w : widths) w = std::min(w, cap);
}

}  // namespace

// Cuts at the first "##", which covers "###" as well: "Save##2" shows as "Save", and a label that
// starts with "##" shows nothing.
std::string_view visible_label(std::string_view label) {
    const size_t cut = label.find("##");
    return cut == std::string_view::npos ? label : label.substr(0, cut);
}

// Returns whether the whole text went in. One byte is kept for the closing zero, so a buffer of 8
// takes at most 7 bytes of text. With a size of 0 nothing is written, not even the zero, and only
// an empty text counts as complete.
bool fill_buffer(char* buffer, std::size_t size, std::string_view text) {
    if (size == 0) return text.empty();
    const std::size_t n = utf8_prefix(text, size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n == text.size();
}

// Returns the text unchanged when it fits, else its longest fitting start with "…" added. `px` is
// the final size in pixels, already scaled. A null font means the current one.
std::string fit_text(ImFont* font, float px, std::string_view text, float width) {
    if (!font) font = ImGui::GetFont();
    const auto measure = [&](std::string_view s) { return font->CalcTextSizeA(px, FLT_MAX, 0, s.data(), s.data() + s.size()).x; };
    if (measure(text) <= width) return std::string(text);
    static constexpr std::string_view ellipsis = "\u2026";
    // The ellipsis is paid for first: with a width of 100 and an ellipsis of 12, the characters
    // get 88.
    const float room = width - measure(ellipsis);
    // Not even the ellipsis fits, so the result is empty; callers see this as a cut too, since it
    // differs from the text.
    if (room < 0) return {};
    // Whole characters while they fit (text widths only grow as characters are added).
    std::size_t n = 0;
    while (n < text.size()) {
        // Steps over UTF-8 continuation bytes (10xxxxxx), so a cut falls between characters: for
        // the two bytes C3 A9, `next` moves on by 2.
        std::size_t next = n + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        if (measure(text.substr(0, next)) > room) break;
        n = next;
    }
    // No space before the "…".
    while (n > 0 && text[n - 1] == ' ') --n;
    return std::string(text.substr(0, n)) + std::string(ellipsis);
}

// Holds only what has been cut so far in this frame, so read it after the widgets are drawn. The
// reference is to the shared list, which changes with the next cut and empties in the next frame.
const std::vector<CutText>& cut_texts() {
    forget_older_cuts();
    return g_cut;
}

// Tells each text once over the life of the log, whatever it was shortened to. The size is tested
// before the insert, so after 10000 texts the set stops growing and new ones go unreported.
std::vector<std::string> CutTextLog::lines(const std::vector<CutText>& cut) {
    std::vector<std::string> out;
    for (const CutText& c : cut)
        if (told_.size() < 10000 && told_.insert(c.text).second)
            out.push_back("cut text \"" + c.text + "\" as \"" + c.shown + "\"");
    return out;
}

// Tries the wanted size, then the baked sizes strictly between the two limits, and falls back to
// `min_px` without measuring it. The text may therefore still be too wide, and the caller has to
// be ready to cut it.
float size_to_fit(FontSlot slot, float px, float min_px, std::string_view text, float width) {
    const auto fits = [&](float size) {
        // Sizes are compared unscaled, as the bakes list them; only the measuring uses real
        // pixels.
        ImFont* font = font_at(slot, size);
        if (!font) font = ImGui::GetFont();
        return font->CalcTextSizeA(size * ui_scale(), FLT_MAX, 0, text.data(), text.data() + text.size()).x <= width;
    };
    if (fits(px)) return px;
    const std::vector<FontBake>& bakes = fonts().bakes[static_cast<int>(slot)];
    // Walked from the back, so the first fit is the largest one as long as the bakes are listed in
    // ascending size.
    for (auto it = bakes.rbegin(); it != bakes.rend(); ++it)
        if (it->px < px && it->px > min_px && fits(it->px)) return it->px;
    return min_px;
}

// Paints straight onto the draw list and adds no item, so the layout does not move and hovering
// has to be tested by rectangle. Returns true when the text was cut.
bool draw_fitted_text(ImDrawList* dl, ImFont* font, float px, ImVec2 at, ImU32 colour, std::string_view text,
                      float width, bool tip) {
    // The size has to change along with the face, since `px` was meant for the font that is
    // missing.
    if (!font) {
        font = ImGui::GetFont();
        px = ImGui::GetFontSize();
    }
    std::string shown = fit_text(font, px, text, width);
    dl->AddText(font, px, at, colour, shown.data(), shown.data() + shown.size());
    if (shown == text) return false;  // not by length: "…" in place of three bytes is a cut
    // The tooltip answers over the whole room given to the text, at least one pixel wide, even
    // where the cut text ends sooner.
    const ImVec2 end(at.x + std::max(width, 1.0f), at.y + px);
    // The window test keeps the tooltip away when another window covers this one; the flag still
    // lets it show while a mouse button holds an item.
    if (tip && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
        ImGui::IsMouseHoveringRect(at, end))
        whole_text_tooltip(text);
    // Measured before `shown` is moved into the record.
    const float drawn = font->CalcTextSizeA(px, FLT_MAX, 0, shown.data(), shown.data() + shown.size()).x;
    record_cut(text, std::move(shown), at, ImVec2(at.x + drawn, at.y + px), width);
    return true;
}

// Unlike draw_fitted_text this adds a real text item, so the calls about the last item work after
// it. A width of zero or less means all the room left on the line, and a colour of 0 keeps the
// current text colour.
bool text_fitted(std::string_view text, float width, uint32_t packed_colour) {
    if (width <= 0) width = ImGui::GetContentRegionAvail().x;
    std::string shown = fit_text(ImGui::GetFont(), ImGui::GetFontSize(), text, width);
    if (packed_colour) ImGui::PushStyleColor(ImGuiCol_Text, colour(packed_colour));
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    if (packed_colour) ImGui::PopStyleColor();
    if (shown == text) return false;  // not by length, as above
    if (ImGui::IsItemHovered()) whole_text_tooltip(text);
    record_cut(text, std::move(shown), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), width);
    return true;
}

// Gives the library an empty preview and paints the text itself, so that a long value ends in "…"
// instead of being clipped. As with BeginCombo, the caller calls EndCombo only when this returns
// true.
bool begin_combo_fitted(const char* id, std::string_view preview, ImGuiComboFlags flags) {
    // Taken before the combo: once open, the current window is its list.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // BeginCombo uses up a pending SetNextItemWidth, so the width has to be read before it.
    const float width = ImGui::CalcItemWidth();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // A combo so narrow that its arrow would leave no room for two characters and "…" gives
    // its whole face to the text: an empty face would read as no value.
    if (width - ImGui::GetFrameHeight() - 2 * pad.x < text_size("00\u2026").x) flags |= ImGuiComboFlags_NoArrowButton;
    // The arrow is a square as high as the frame. A width of 200 with a frame height of 30 and a
    // padding of 14 leaves 200 - 30 - 28 = 142 for the text.
    const float arrow = (flags & ImGuiComboFlags_NoArrowButton) ? 0.0f : ImGui::GetFrameHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const float px = ImGui::GetFontSize();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    const bool open = ImGui::BeginCombo(id, "", flags);
    // The widget library's padding on both sides of the text.
    const float room = std::max(width - arrow - 2 * pad.x, 0.0f);
    // No tooltip while the list is open, where it would get in the way of the choices.
    draw_fitted_text(dl, font, px, ImVec2(at.x + pad.x, at.y + pad.y), colour, preview, room, !open);
    return open;
}

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

void text_coloured(uint32_t packed, std::string_view s) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(packed));
    text(s);
    ImGui::PopStyleColor();
}

void text_wrapped_colored(uint32_t packed, std::string_view s) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(packed));
    // Inside an open fold the text wraps within its outline, not at the window's edge.
    float wrap = 0.0f;
    if (!g_sections.empty()) {
        const OpenSection& fold = g_sections.back();
        const float window_x = ImGui::GetWindowPos().x;
        // The nearer of the fold's edge, less 16 pixels, and the window's content edge, both in
        // screen coordinates.
        const float right = std::min(fold.top_left.x + fold.width - sc(16),
                                     window_x + ImGui::GetWindowContentRegionMax().x);
        // The wrap position is local to the window and moves with its scrolling. With the window
        // at 100 and the edge at 504, unscrolled, it is 404. If the edge is not right of the
        // cursor, `wrap` stays 0, which wraps at the window's edge.
        if (right > ImGui::GetCursorScreenPos().x + 1.0f) wrap = right - window_x + ImGui::GetScrollX();
    }
    ImGui::PushTextWrapPos(wrap);
    text(s);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void tooltip(std::string_view s) {
    ImGui::BeginTooltip();
    // Long tips wrap at 35 times the font size, which is 490 pixels for a size of 14.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    text(s);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Repeats the sizing that button uses when no width or height is given, in the kind's own face;
// the two must change together or button_fitted will misjudge the room.
float button_width(const char* label, int kind) {
    const bool pushed = push_font(button_style(kind).font, current_px());
    const float w = text_size(visible_label(label)).x + ImGui::GetFrameHeight() + sc(6);
    pop_font(pushed);
    return w;
}

// The full label, "##" part included, is the id, and only the part before it is drawn. A width or
// height of 0 means the natural size. Returns true on the frame of the click.
bool button(const char* label, int kind, float width, float height) {
    const ButtonStyle st = button_style(kind);
    const bool pushed = push_font(st.font, current_px());
    const std::string_view shown = visible_label(label);
    const ImVec2 ts = text_size(shown);
    const float h = height > 0 ? height : ImGui::GetFrameHeight() + sc(6);
    // Half the height on each side of the text leaves room for the round ends: a label of 50 in a
    // button 36 high gives 86.
    const float w = width > 0 ? width : ts.x + h;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(label, ImVec2(w, h));
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + w, p.y + h);
    const float r = h * 0.5f;
    // A soft halo 4 pixels beyond the edge, painted first so that the button covers its middle.
    if (kind == button_go) dl->AddRectFilled(ImVec2(p.x - 4, p.y - 4), ImVec2(q.x + 4, q.y + 4), faded(rgba(0x3DD68C, 0x29)), r + 4);
    const bool hot = hovered && st.reacts;
    if (hot ? st.has_hover_fill : st.has_fill) dl->AddRectFilled(p, q, faded(hot ? st.fill_hover : st.fill), r);
    // The pressed look goes away when the mouse slides off the button, just as letting go there
    // does not click.
    if (kind == button_plain && held && hovered) dl->AddRectFilled(p, q, faded(pal::accent_veil), r);
    dl->AddRect(p, q, faded(hot ? st.border_hover : st.border), r, 0, 1.0f);
    // A label wider than the button it was given is cut to it, never drawn over its edges.
    const float room = w - sc(12);
    if (ts.x > room && width > 0)
        draw_fitted_text(dl, ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + sc(6), p.y + (h - ts.y) * 0.5f),
                         faded(st.label), shown, room);
    else
        draw_text(dl, ImVec2(p.x + (w - ts.x) * 0.5f, p.y + (h - ts.y) * 0.5f), faded(st.label), shown);
    pop_font(pushed);
    return clicked;
}

bool button_fitted(const char* label, int kind) {
    const float room = ImGui::GetContentRegionAvail().x;
    // A width of 0 asks for the natural size, so when space is short the room is kept at 1 or
    // more; passing 0 would bring the full width back.
    return button(label, kind, button_width(label, kind) > room ? std::max(room, 1.0f) : 0.0f);
}

// The circle and the label are two items. The id comes from the whole label, so equal visible
// texts can be told apart by their "##" part.
bool radio_button(const char* label, bool active) {
    ImGui::PushID(label);
    bool pressed = ImGui::RadioButton("##radio", active);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    // At least 1, because text_fitted takes zero as "all the room left".
    text_fitted(visible_label(label), std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    // A press on the text counts as well. It acts as the mouse button goes down, while the circle
    // acts on release.
    if (ImGui::IsItemClicked()) pressed = true;
    ImGui::PopID();
    return pressed;
}

// Paints a pill and reserves its place, but takes no clicks. `outlined` draws a ring in the text
// colour instead of the kind's own outline.
void draw_pill(std::string_view s, int kind, bool dot, bool chevron, bool outlined) {
    const PillStyle st = pill_style(kind);
    const bool pushed = push_font(FontSlot::semibold, 13);
    const ImVec2 ts = text_size(s);
    const float h = ts.y + sc(6);
    const float pad = sc(10);
    // Asking for a dot has no effect on a kind without one, and no room is kept for it.
    const bool show_dot = dot && st.has_dot;
    const float dot_room = show_dot ? sc(13) : 0;
    const std::string_view chev = " \u203A";
    const float chev_room = chevron ? text_size(chev).x : 0;
    // At scale 1 a text of 40 with a dot and no chevron gives 10 + 13 + 40 + 10 = 73.
    const float w = pad + dot_room + ts.x + chev_room + pad;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + w, p.y + h);
    dl->AddRectFilled(p, q, faded(st.fill), h * 0.5f);
    if (outlined)
        dl->AddRect(p, q, faded(st.text), h * 0.5f, 0, ui_scale());
    else if (st.has_outline)
        dl->AddRect(p, q, faded(st.outline), h * 0.5f, 0, 1.0f);
    if (show_dot) dl->AddCircleFilled(ImVec2(p.x + pad + sc(3.5f), p.y + h * 0.5f), sc(3.5f), faded(st.dot));
    const ImVec2 at(p.x + pad + dot_room, p.y + sc(3));
    draw_text(dl, at, faded(st.text), s);
    if (chevron) draw_text(dl, ImVec2(at.x + ts.x, at.y), faded(st.text), chev);
    pop_font(pushed);
}

void pill(std::string_view s, int kind, bool dot) { draw_pill(s, kind, dot, false, false); }

// The pill is painted first, since its size is known only afterwards; the group's rectangle then
// sizes the invisible button.
bool pill_button(const char* label, int kind, std::string_view tooltip_text) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::PushID(label);
    ImGui::BeginGroup();
    draw_pill(visible_label(label), kind, true, true, false);
    ImGui::EndGroup();
    const ImVec2 size = ImGui::GetItemRectSize();
    // Back to where the pill began, so that the button lies exactly over it.
    ImGui::SetCursorScreenPos(start);
    const bool clicked = ImGui::InvisibleButton("##pill", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), rgba(0xFFFFFF, 0x78),
                                            size.y * 0.5f, 0, ui_scale());
        if (!tooltip_text.empty()) tooltip(tooltip_text);
    }
    ImGui::PopID();
    return clicked;
}

// Returns true when the body is to be drawn, and only then must end_section be called. With a null
// `open` the fold stays closed and clicks change nothing.
bool begin_section(const char* id, std::string_view title, std::string_view summary, bool* open,
                   uint32_t summary_colour) {
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float h = ImGui::GetFrameHeight() + sc(18);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::PushID(id);
    // The flag flips before it is read below, so the fold opens or closes on the very frame of the
    // click.
    if (ImGui::InvisibleButton("##fold", ImVec2(w, h)) && open) *open = !*open;
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const bool is_open = open && *open;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + w, p.y + h);
    const float r = sc(14);
    dl->AddRectFilled(p, q, faded(rgba(0xFFFFFF, hovered ? 0x0E : 0x08)), r,
                      is_open ? ImDrawFlags_RoundCornersTop : ImDrawFlags_RoundCornersAll);
    // A closed fold gets its outline here; an open one gets it from end_section, around header and
    // body together.
    if (!is_open) dl->AddRect(p, q, faded(pal::veil_divider), r, 0, 1.0f);

    const float x = p.x + sc(22), mid = p.y + h * 0.5f, u = sc(4.5f);
    const ImU32 chev = faded(hovered ? pal::accent : pal::dim);
    if (is_open)
        dl->AddTriangleFilled(ImVec2(x - u, mid - 0.6f * u), ImVec2(x + u, mid - 0.6f * u), ImVec2(x, mid + 0.8f * u), chev);
    else
        dl->AddTriangleFilled(ImVec2(x + 0.8f * u, mid), ImVec2(x - 0.6f * u, mid + u), ImVec2(x - 0.6f * u, mid - u), chev);

    const bool pushed = push_font(FontSlot::semibold, current_px());
    const float title_h = text_size(title).y;
    draw_text(dl, ImVec2(p.x + sc(40), mid - title_h * 0.5f), faded(pal::text), title);
    pop_font(pushed);

    if (!summary.empty()) {
        // Summaries start at a shared column: 22% of the width, but at least 150 scaled pixels,
        // past the title's start. At scale 1 a width of 1000 puts it at 40 + 220 and a width of
        // 500 at 40 + 150.
        const float sx = p.x + sc(40) + std::max(0.22f * w, sc(150));
        const float room = std::max(q.x - sc(12) - sx, 0.0f);
        const float y = mid - text_size(summary).y * 0.5f;
        // The whole header shows the whole summary, not only the text's own place.
        if (draw_fitted_text(dl, ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(sx, y),
                             faded(summary_colour ? summary_colour : pal::muted), summary, room, false) &&
            hovered)
            whole_text_tooltip(summary);
    }
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    if (!is_open) {
        ImGui::Dummy(ImVec2(0, sc(2)));
        return false;
    }
    // The indent and the group opened here are closed in reverse order by end_section.
    g_sections.push_back({p, w});
    ImGui::Indent(sc(40));
    ImGui::BeginGroup();
    return true;
}

// Closes the innermost fold. With no fold on the stack it returns at once and touches neither
// group nor indent.
void end_section() {
    if (g_sections.empty()) return;
    const OpenSection s = g_sections.back();
    g_sections.pop_back();
    ImGui::EndGroup();
    ImGui::Unindent(sc(40));
    // Room under the body; the lower edge of this item is also the lower edge of the outline.
    ImGui::Dummy(ImVec2(0, sc(10)));
    const float bottom = ImGui::GetItemRectMax().y;
    ImGui::GetWindowDrawList()->AddRect(s.top_left, ImVec2(s.top_left.x + s.width, bottom), faded(pal::veil_divider),
                                        sc(14), 0, 1.0f);
    ImGui::Dummy(ImVec2(0, sc(2)));
}

std::size_t open_section_count() { return g_sections.size(); }

// Forgets the folds above `keep`, a number taken earlier from open_section_count, when their
// end_section will not be reached. It changes this stack only: the groups and indents those folds
// opened in ImGui must be closed by other means.
void drop_open_sections(std::size_t keep) {
    if (g_sections.size() > keep) g_sections.resize(keep);
}

void heading(std::string_view s) {
    const bool pushed = push_font(FontSlot::semibold, 17);
    text_coloured(pal::text, s);
    pop_font(pushed);
}

void section_caption(std::string_view label) {
    std::string upper(label);
    // Only the letters a to z change. The bytes of other UTF-8 characters lie outside that range
    // and pass through whole.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // After a framed widget on the same line ImGui lowers text to match the widget's label;
    // clearing the offset keeps the caption at the top of the line.
    ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0;
    const bool pushed = push_font(FontSlot::condensed, 13);
    text_coloured(pal::muted, upper);
    pop_font(pushed);
}

void caption_value(std::string_view caption, std::string_view value) {
    // Grouped, so that a following SameLine goes beside the pair and not beside the value alone.
    ImGui::BeginGroup();
    section_caption(caption);
    const bool pushed = push_font(FontSlot::semibold, 15);
    text(value);
    pop_font(pushed);
    ImGui::EndGroup();
}

// A round button whose glyph is made of lines. While `on` is set the accent colours win and
// hovering changes nothing; otherwise the remove and bin glyphs turn red under the mouse.
bool icon_button(const char* id, int icon, bool on) {
    const float s = ImGui::GetFrameHeight() + sc(6);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(s, s));
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && item_enabled();
    uint32_t fill, ring, glyph;
    if (on) {
        fill = pal::accent_veil;
        ring = pal::accent;
        glyph = pal::accent;
    } else {
        fill = hovered ? pal::veil_hover : pal::veil_rest;
        ring = pal::veil_border;
        glyph = (icon == icon_remove || icon == icon_bin) && hovered ? pal::red : pal::dim;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cx = p.x + s * 0.5f, cy = p.y + s * 0.5f;
    dl->AddCircleFilled(ImVec2(cx, cy), s * 0.5f, faded(fill));
    dl->AddCircle(ImVec2(cx, cy), s * 0.5f - 0.5f, faded(ring), 0, 1.0f);
    // The glyphs are laid out in `u`, a fraction of the button's size, so they grow with it: a
    // button of 36 gives a `u` of 6.48 and a half width `o` of 8.1.
    const float t = sc(1.6f), u = 0.18f * s, o = 1.25f * u;
    const ImU32 g = faded(glyph);
    switch (icon) {
    case icon_lock:
    case icon_unlock: {
        const float body_top = cy - 0.15f * u;
        dl->AddRectFilled(ImVec2(cx - o, body_top), ImVec2(cx + o, cy + 1.45f * u), g, sc(2));
        const float rr = 0.8f * u;
        // The open lock has the same shackle, raised by 0.6 of a unit.
        const float ay = body_top - 0.55f * u - (icon == icon_unlock ? 0.6f * u : 0.0f);
        // From pi to 2 pi is the upper half of the circle, as y grows downwards on the screen.
        dl->PathArcTo(ImVec2(cx, ay), rr, IM_PI, 2.0f * IM_PI, 10);
        dl->PathStroke(g, 0, t);
        dl->AddLine(ImVec2(cx + rr, ay), ImVec2(cx + rr, body_top), g, t);
        // Closed, the left leg reaches the body; open, it ends just under the arc and hangs free.
        dl->AddLine(ImVec2(cx - rr, ay), ImVec2(cx - rr, icon == icon_lock ? body_top : ay + 0.3f * u), g, t);
        break;
    }
    case icon_remove:
        dl->AddLine(ImVec2(cx - u, cy - u), ImVec2(cx + u, cy + u), g, t);
        dl->AddLine(ImVec2(cx - u, cy + u), ImVec2(cx + u, cy - u), g, t);
        break;
    case icon_bin: {
        dl->AddLine(ImVec2(cx - 1.15f * o, cy - 0.9f * u), ImVec2(cx + 1.15f * o, cy - 0.9f * u), g, t);
        dl->AddLine(ImVec2(cx - 0.45f * u, cy - 1.3f * u), ImVec2(cx + 0.45f * u, cy - 1.3f * u), g, t);
        // The body narrows to 0.8 of its upper width at the bottom.
        const ImVec2 body[4] = {ImVec2(cx - o, cy - 0.6f * u), ImVec2(cx + o, cy - 0.6f * u),
                                ImVec2(cx + 0.8f * o, cy + 1.5f * u), ImVec2(cx - 0.8f * o, cy + 1.5f * u)};
        dl->AddPolyline(body, 4, g, ImDrawFlags_Closed, t);
        dl->AddLine(ImVec2(cx, cy - 0.2f * u), ImVec2(cx, cy + 1.1f * u), g, 0.8f * t);
        break;
    }
    // An unknown icon leaves a bare disc that still takes clicks.
    default: break;
    }
    return clicked;
}

// Returns true only when the choice changed, so a click on the segment already chosen gives false.
// With a null `selected` nothing is highlighted and nothing can change.
bool segmented(const char* id, const char* const* labels, int count, int* selected) {
    ImGui::PushID(id);
    const float h = ImGui::GetFrameHeight() + sc(4);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const int current = selected ? *selected : -1;
    std::vector<float> widths(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        // Each label is measured in the face it will be drawn in, as the chosen one is semibold.
        const bool pushed = push_font(i == current ? FontSlot::semibold : FontSlot::regular, current_px());
        widths[static_cast<size_t>(i)] = text_size(visible_label(labels[i])).x + sc(24);
        pop_font(pushed);
    }
    // The least width is the side padding plus one "…", so that even the narrowest segment can
    // show that its label was cut.
    fit_segments(widths, ImGui::GetContentRegionAvail().x, sc(24) + text_size("\u2026").x);
    bool changed = false;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 line = faded(pal::veil_border);
    float x = start.x;
    for (int i = 0; i < count; ++i) {
        const float w = widths[static_cast<size_t>(i)];
        ImGui::SetCursorScreenPos(ImVec2(x, start.y));
        ImGui::PushID(i);
        const bool clicked = ImGui::InvisibleButton("seg", ImVec2(std::max(w, 1.0f), h));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        if (clicked && i != current && selected) {
            *selected = i;
            changed = true;
        }
        // Read again after the click, so the highlight moves in the same frame.
        const bool is_sel = selected && *selected == i;
        // Only the outer ends of the row are round. The explicit "none" is needed because ImGui
        // takes flags of 0 as all corners.
        ImDrawFlags corners = ImDrawFlags_RoundCornersNone;
        if (count == 1) corners = ImDrawFlags_RoundCornersAll;
        else if (i == 0) corners = ImDrawFlags_RoundCornersLeft;
        else if (i == count - 1) corners = ImDrawFlags_RoundCornersRight;
        const ImVec2 a(x, start.y), b(x + w, start.y + h);
        if (is_sel) dl->AddRectFilled(a, b, faded(pal::accent_veil), h * 0.5f, corners);
        else if (hovered) dl->AddRectFilled(a, b, faded(pal::veil_divider), h * 0.5f, corners);
        if (i > 0) dl->AddLine(ImVec2(x, start.y), ImVec2(x, start.y + h), line, 1.0f);
        const bool pushed = push_font(is_sel ? FontSlot::semibold : FontSlot::regular, current_px());
        const std::string_view shown = visible_label(labels[i]);
        const ImVec2 ts = text_size(shown);
        const ImU32 label_colour = faded(is_sel ? pal::accent : pal::dim);
        // On the frame of a click the new label is drawn semibold in a width measured for the
        // regular face, so the fit is tested again here.
        if (ts.x > w - sc(24))
            draw_fitted_text(dl, ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(x + sc(12), start.y + (h - ts.y) * 0.5f),
                             label_colour, shown, std::max(w - sc(24), 0.0f));
        else
            draw_text(dl, ImVec2(x + (w - ts.x) * 0.5f, start.y + (h - ts.y) * 0.5f), label_colour, shown);
        pop_font(pushed);
        x += w;
    }
    dl->AddRect(start, ImVec2(x, start.y + h), line, h * 0.5f, 0, 1.0f);
    // The segments were placed by hand; one dummy over the whole row makes it a single item for
    // the layout and for calls about the last item.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(x - start.x, 1.0f), h));
    ImGui::PopID();
    return changed;
}

// Stays on the line if the last item, the usual spacing and `width` end within the content region.
// The half pixel absorbs rounding: with the edge at 500, the last item ending at 380 and a spacing
// of 10, a width of 110 still fits.
void same_line_if_fits(float width) {
    const float right = ImGui::GetContentRegionMaxAbs().x;
    const float last = ImGui::GetItemRectMax().x;
    if (right + 0.5f >= last + ImGui::GetStyle().ItemSpacing.x + width) ImGui::SameLine();
}

// The same test with a spacing of the caller's choice, which is also handed to SameLine so that
// test and placement agree.
void same_line_if_fits(float width, float spacing) {
    if (ImGui::GetContentRegionMaxAbs().x + 0.5f >= ImGui::GetItemRectMax().x + spacing + width)
        ImGui::SameLine(0, spacing);
}

void divider() {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + w, p.y), faded(pal::veil_divider), 1.0f);
    ImGui::Dummy(ImVec2(w, 1));
}

// `dash` is unscaled and is multiplied here. Dashes and gaps have the same length, and an empty,
// reversed or non-finite rectangle may draw nothing.
void dashed_rect(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, float dash) {
    float d = dash * ui_scale();
    // A dash too short (or not a number) would never get round the rectangle.
    if (!(d >= 0.5f)) d = 0.5f;
    // Written as a negated comparison so that NaN corners fail it too.
    if (!(a.x <= b.x && a.y <= b.y) || !std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
        !std::isfinite(b.y))
        return;
    // Keep the count of dashes bounded on huge rectangles.
    d = std::max(d, std::max(b.x - a.x, b.y - a.y) / 20000.0f);
    const float t = ui_scale();
    for (float x = a.x; x < b.x; x += 2 * d) {
        // The last dash is clipped to the corner: with a side of 50 and a dash of 8 it runs from
        // 48 to 50.
        const float e = std::min(x + d, b.x);
        dl->AddLine(ImVec2(x, a.y), ImVec2(e, a.y), col, t);
        dl->AddLine(ImVec2(x, b.y), ImVec2(e, b.y), col, t);
    }
    for (float y = a.y; y < b.y; y += 2 * d) {
        const float e = std::min(y + d, b.y);
        dl->AddLine(ImVec2(a.x, y), ImVec2(a.x, e), col, t);
        dl->AddLine(ImVec2(b.x, y), ImVec2(b.x, e), col, t);
    }
}

// Works on the last item's rectangle, so it has to follow the widget directly. The dashes sit one
// pixel inside the edge.
void dash_last_item() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    dashed_rect(ImGui::GetWindowDrawList(), ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), rgba(0x40C9C4, 0xB0), 4);
}

void value_legend() {
    text_coloured(pal::muted, "White: typed in this cue \u00B7");
    ImGui::SameLine(0, 4);
    text_coloured(pal::teal, "Teal");
    ImGui::SameLine(0, 4);
    // A wrap position of 0 wraps the long last part at the window's edge.
    ImGui::PushTextWrapPos(0);
    text_coloured(pal::muted, ": a default or worked out (type over it to make it this cue's)");
    ImGui::PopTextWrapPos();
}

void hint(std::string_view s) {
    ImGui::PushTextWrapPos(0);
    text_coloured(pal::muted, s);
    ImGui::PopTextWrapPos();
}

// Edits three floats from 0 to 1 through preset buttons and sliders from 0 to 255. `rgb` is
// written only when the user changes something, and the return value tells whether that happened.
bool colour_edit(const char* id, float rgb[3]) {
    ImGui::PushID(id);
    bool changed = false;
    const float fh = ImGui::GetFrameHeight();
    ImGui::ColorButton("##swatch", ImVec4(rgb[0], rgb[1], rgb[2], 1.0f),
                       ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoTooltip, ImVec2(2 * fh, fh));
    struct Preset {
        const char* name;
        float r, g, b;
    };
    const Preset presets[4] = {{"Red", 1, 0, 0}, {"Green", 0, 1, 0}, {"Blue", 0, 0, 1}, {"White", 1, 1, 1}};
    for (const Preset& p : presets) {
        same_line_if_fits(ImGui::CalcTextSize(p.name).x + sc(24));
        if (button(p.name, button_plain)) {
            rgb[0] = p.r;
            rgb[1] = p.g;
            rgb[2] = p.b;
            changed = true;
        }
    }
    const char* names[3] = {"Red", "Green", "Blue"};
    const uint32_t grabs[3] = {rgba(0xE64646), rgba(0x46C85A), rgba(0x5082F0)};
    for (int i = 0; i < 3; ++i) {
        // NaN and values out of range are tamed for display only; the stored number stays as it is
        // until its slider moves.
        const float c = std::isnan(rgb[i]) ? 0.0f : std::clamp(rgb[i], 0.0f, 1.0f);
        // Rounding makes 0.5 show as 128, and storing that would give about 0.502. This is why
        // drawing alone must not write the value back.
        int v = static_cast<int>(std::lround(c * 255.0f));
        char format[32];
        // The doubled percent sign leaves "Red %d", in which the slider puts its number.
        ImFormatString(format, sizeof format, "%s %%d", names[i]);
        // The three sliders share the name "##c", so the index keeps their ids apart.
        ImGui::PushID(i);
        ImGui::PushStyleColor(ImGuiCol_SliderGrab, colour(grabs[i]));
        ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, colour(grabs[i]));
        // A tiny negative width stretches the slider to the right edge.
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::SliderInt("##c", &v, 0, 255, format, ImGuiSliderFlags_AlwaysClamp)) {
            rgb[i] = static_cast<float>(v) / 255.0f;
            changed = true;
        }
        ImGui::PopStyleColor(2);
        ImGui::PopID();
    }
    ImGui::PopID();
    return changed;
}

}  // namespace vh::ui
