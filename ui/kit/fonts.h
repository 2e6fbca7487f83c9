// The interface fonts: Figtree Regular, SemiBold and Bold and Barlow Semi Condensed Medium,
// built into the program and baked into the widget library's atlas at every size the
// interface draws text at, times the UI scale.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ImFont;

namespace vh::ui {

enum class FontSlot { regular = 0, semibold = 1, bold = 2, condensed = 3 };

// One face at one size in the atlas.
struct FontBake {
    float px = 0;  // base size at UI scale 1
    ImFont* font = nullptr;
};

// The four faces; each may be absent (then widgets asking for it push no font). The named
// handles are the 14 px bakes; `bakes` holds every size of a slot, smallest first.
struct Fonts {
    ImFont* regular = nullptr;
    ImFont* semibold = nullptr;
    ImFont* bold = nullptr;
    ImFont* condensed = nullptr;
    std::vector<FontBake> bakes[4];
    std::string log_line;  // what load_fonts logged about the faces
};

Fonts& fonts();

// The base sizes every face is baked at.
const std::vector<float>& font_sizes();

// The characters the interface draws beyond Latin-1, which every face must hold:
// — – … • ‹ › → − ▸ (· and × are in Latin-1).
const std::vector<unsigned>& interface_marks();

// Loads the four faces into the current context's atlas at the current UI scale (set it with
// set_ui_scale first) and fills fonts(). Glyphs a face lacks come from DejaVu Sans merged in;
// a face that was not built in is replaced by DejaVu Sans, and the log line says so.
void load_fonts();

// Adds one built-in face to the atlas at 14 px and every other size; none (with a warning)
// when the data is not a font FreeType can open. The name is the font configuration's.
ImFont* load_font(const unsigned char* data, std::size_t size, const char* name);

// Pushes the bake of a slot nearest to px (base size, scaled by the UI scale); false, pushing
// nothing, when the slot is empty.
bool push_font(FontSlot slot, float px);
// Pops what push_font pushed.
void pop_font(bool pushed);
// The bake push_font would push, or null.
ImFont* font_at(FontSlot slot, float px);

}  // namespace vh::ui
