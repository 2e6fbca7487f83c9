// The interface's one dark look: style sizes and palette, the UI scale, the backdrop with its
// two glows, and the card behind each docked panel.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace vh::ui {

// Palette, packed 0xAABBGGRR.
namespace pal {
inline constexpr uint32_t text = 0xFFFBF6F4;
inline constexpr uint32_t muted = 0xFFA6958C;
inline constexpr uint32_t dim = 0xFFCBBCB4;
inline constexpr uint32_t accent = 0xFF3AB0FF;
inline constexpr uint32_t accent_light = 0xFF6EC4FF;
inline constexpr uint32_t green = 0xFF8CD63D;
inline constexpr uint32_t green_light = 0xFFAAE66E;
inline constexpr uint32_t red = 0xFF6B6BFF;
inline constexpr uint32_t red_light = 0xFF8A8AFF;
inline constexpr uint32_t teal = 0xFFC4C940;
inline constexpr uint32_t ink = 0xFF180E0A;
inline constexpr uint32_t deep = 0xFF0C0705;
inline constexpr uint32_t veil_rest = 0x11FFFFFF;
inline constexpr uint32_t veil_divider = 0x12FFFFFF;
inline constexpr uint32_t veil_hover = 0x1AFFFFFF;
inline constexpr uint32_t veil_border = 0x21FFFFFF;
inline constexpr uint32_t accent_veil = 0x423AB0FF;  // #FFB03A/42
}  // namespace pal

// #RRGGBB with an alpha byte, as a packed word.
constexpr uint32_t rgba(uint32_t rrggbb, uint32_t alpha = 0xFF) {
    return (alpha << 24) | ((rrggbb & 0xFF) << 16) | (rrggbb & 0xFF00) | ((rrggbb >> 16) & 0xFF);
}

// The UI scale: the primary monitor's content scale, read once at start-up. Every pixel size
// of the interface is multiplied by it. Kept between 0.5 and 4: a monitor reporting 0 or NaN
// would zero every size (and make dashed lines loop forever).
float ui_scale();
// A length in interface pixels at the current scale.
inline float scaled(float px) { return px * ui_scale(); }
void set_ui_scale(float scale);
// The value set_ui_scale would store.
float clamp_ui_scale(float scale);

// Sets the whole style (sizes, then the palette), scaled by `scale`, which also becomes the UI
// scale; and how the widgets answer the mouse: a click on a number field (pressed and let go
// without moving) opens it for typing, as a double-click does.
void apply_theme(float scale);

// A packed colour as four floats, each byte / 255.
ImVec4 colour(uint32_t packed);
// A packed colour through the style's global alpha (faded inside a disabled block).
ImU32 faded(uint32_t packed);

// The main viewport's backdrop: the dark fill and a blue and an amber glow, on the background
// draw list.
void backdrop();
// One glow: a centre, a ring at 0.45 of the radius and an outer ring, 193 vertices.
void radial_glow(ImDrawList* draw_list, ImVec2 centre, float radius, uint32_t rgb, float alpha);
// The card behind a docked panel window; the first call for a dock node in a frame draws it.
void draw_window_card(ImGuiID dock_node);

// Base text size and the colours of the dock layer (the style of 1.86 has no slot for them).
inline constexpr float font_size_base = 14.0f;
inline constexpr float docking_separator_size = 10.0f;
inline constexpr uint32_t docking_preview = 0x593BB0FF;  // 1.0, 0.69, 0.23 at 0.35

}  // namespace vh::ui
