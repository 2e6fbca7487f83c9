// The drawn widgets that give the interface its look: pill buttons, status pills, foldable
// section cards, captions, round icon buttons, a segmented switch, a colour editor and the
// dashed teal mark of a value that is a default or worked out.
//
// Every text shown is drawn as it is: a show's texts are never a format or an id. Only labels
// given as ids ("Text##suffix") are cut at "##" for showing.
#pragma once

#include "ui/kit/fonts.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vh::ui {

enum ButtonKind { button_plain = 0, button_primary = 1, button_go = 2, button_danger = 3, button_dark = 4,
                  button_subtle = 5 };
enum PillKind { pill_plain = 0, pill_green = 1, pill_orange = 2, pill_dark = 3, pill_red = 4, pill_faint = 5 };
enum IconKind { icon_lock = 0, icon_unlock = 1, icon_remove = 2, icon_bin = 3 };

// The part of a label that is shown: up to its first "##".
std::string_view visible_label(std::string_view label);

// Copies text into a fixed buffer of `size` bytes (NUL included), cutting only at a UTF-8
// character boundary. False when the text did not fit whole: the buffer then holds a cut copy
// that must not be written back unless the operator edits it.
bool fill_buffer(char* buffer, std::size_t size, std::string_view text);

// The text as drawn in `width` with the font at `px`: whole when it fits, else its longest
// whole-character prefix that fits with "…" after it ("…" alone, or nothing, when the room is
// that small). A bare cut would read as another value.
std::string fit_text(ImFont* font, float px, std::string_view text, float width);
// Every text the interface cuts to fit goes through these: fit_text, and while the mouse is over
// a text that was cut, the whole text as a tooltip in the regular face, whatever face the text
// was drawn in (unless the caller shows its own: `tip` false). They return whether the text was
// cut.
// At a point of a draw list, in `width` (a null font: the current one at its size).
bool draw_fitted_text(ImDrawList* draw_list, ImFont* font, float px, ImVec2 at, ImU32 colour, std::string_view text,
                      float width, bool tip = true);
// As an item at the cursor (a table cell, a line), in `width` or, when that is 0 or less, the
// available width; in the current font and text colour unless a colour is given.
bool text_fitted(std::string_view text, float width = 0, uint32_t packed_colour = 0);
// A combo (as wide as the widget library makes it: SetNextItemWidth) whose closed face shows
// `preview` as given (the library's own preview hides what follows "##"), cut to the room
// before its arrow by the same rules; as BeginCombo, true while it is open, and then EndCombo
// must follow.
bool begin_combo_fitted(const char* id, std::string_view preview, ImGuiComboFlags flags = 0);
// A text the three above cut this frame (a button's or a segment's label and a fold's summary
// too): the whole text, what was drawn, the rectangle it was drawn in and the room it was given.
// How tests and the program's cut-text log tell a text cut with "…" from one cut by the edge of
// its window, which never shows here.
struct CutText {
    std::string text, shown;
    ImVec2 min, max;
    float width = 0;
};
// The texts cut in the current frame, in drawing order.
const std::vector<CutText>& cut_texts();
// What the program's cut-text log (VH_CUT_TEXTS) prints of each frame's cut texts: a line
// ("cut text "Interval music" as "Interval m…"") for each text not told before, once however
// many widths its room gives it as panels and lines change.
class CutTextLog {
public:
    std::vector<std::string> lines(const std::vector<CutText>& cut);

private:
    std::set<std::string> told_;
};

// The size, from `px` down to `min_px` (base sizes, as push_font takes them), that a text is
// drawn at in a face when it is to stay whole in `width`: `px` when it fits, else the largest
// size the face is baked at between the two at which it fits, else `min_px` (where it is then
// cut). Numbers read wrong when cut, so they get smaller first.
float size_to_fit(FontSlot slot, float px, float min_px, std::string_view text, float width);

// Text drawn as given (no format).
void text(std::string_view s);
void text_coloured(uint32_t packed, std::string_view s);
// Text in a colour, wrapped at the window's edge: the help and warning lines of the panels.
void text_wrapped_colored(uint32_t packed, std::string_view s);
// A tooltip showing the text as given.
void tooltip(std::string_view s);

bool button(const char* label, int kind = button_plain, float width = 0, float height = 0);
float button_width(const char* label, int kind = button_plain);
// A button of automatic width that stays inside the room left on its line: where that room is
// narrower than the button, the button takes the room and cuts its label.
bool button_fitted(const char* label, int kind = button_plain);
// A radio button whose label (up to any "##") is cut to the room left on its line; the label
// selects too.
bool radio_button(const char* label, bool active);

void pill(std::string_view text, int kind, bool dot = false);
void draw_pill(std::string_view text, int kind, bool dot, bool chevron, bool outlined);
bool pill_button(const char* label, int kind, std::string_view tooltip_text = {});

// A foldable section card; when it returns true, end_section must follow in the same window.
bool begin_section(const char* id, std::string_view title, std::string_view summary, bool* open,
                   uint32_t summary_colour = 0);
void end_section();
// Sections begun and not yet ended (for unwinding after a failed panel body).
std::size_t open_section_count();
void drop_open_sections(std::size_t keep);

void heading(std::string_view text);
void section_caption(std::string_view label);
void caption_value(std::string_view caption, std::string_view value);

bool icon_button(const char* id, int icon, bool on);
// Segments as wide as their labels; where together they are wider than the room left on the
// line, the widest give up width first and cut their labels.
bool segmented(const char* id, const char* const* labels, int count, int* selected);
void same_line_if_fits(float width);
// The same with the given spacing before the next item.
void same_line_if_fits(float width, float spacing);
void divider();
void dash_last_item();
void dashed_rect(ImDrawList* draw_list, ImVec2 min, ImVec2 max, ImU32 colour, float dash);
void value_legend();
bool colour_edit(const char* id, float rgb[3]);
void hint(std::string_view text);

}  // namespace vh::ui
