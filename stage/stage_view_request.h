// What the 3D stage view asks the renderer to draw in one engine frame: picture size, camera,
// the markers and lines of the scene, the Tavik points and the view's options. The show
// controller posts it to the engine, the engine keeps the latest and hands it to the sink.
// Header only, so the engine and the outputs carry it without linking the stage.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

// One marker or line. Colours are 0xRRGGBBAA; an item's low byte is not used.
struct StageItem {
    std::uint8_t kind = 0;  // 0 diamond, 1 post, 2 cube, 3 flat diamond, 4 line
    std::array<float, 3> a{};
    std::array<float, 3> b{};
    float size = 0;
    std::uint32_t colour = 0;
    std::string id;  // the stage id it belongs to; empty when it cannot be picked
    bool glows = false;
    bool operator==(const StageItem&) const = default;
};

// One Tavik pixel; uploaded as it is. The colour's low byte is its glow.
struct StagePoint {
    float x = 0, y = 0, z = 0;
    float size = 0;
    std::uint32_t colour = 0;
    bool operator==(const StagePoint&) const = default;
};
static_assert(sizeof(StagePoint) == 20, "four floats and a colour, packed");

// This computer's view settings as the renderer needs them.
struct StageViewOptions {
    bool floor_grid = true;
    bool screens = true;
    bool screen_outlines = true;
    std::vector<std::string> hidden_screens;  // plain screen ids
    float glow = 0.4f;
    bool operator==(const StageViewOptions&) const = default;
};

// The default value is the inactive request: nothing is drawn.
struct StageViewRequest {
    bool active = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::array<float, 16> view_projection{};  // column by column; depth 0 near, 1 far
    std::string selected_screen;
    std::vector<StageItem> items;
    std::vector<StagePoint> points;
    StageViewOptions options;
    bool operator==(const StageViewRequest&) const = default;
};

}  // namespace vh
