// The 3D view widget: each frame it builds the scene and the tracking items, asks the show
// controller for a picture of them at its size, and shows the latest picture the output
// renderer has finished. Both Stage panels hold one.
#pragma once

#include "stage/stage_scene.h"
#include "stage/tavik_colours.h"
#include "stage/tracking_items.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vh {

class ShowController;

class StageView {
public:
    explicit StageView(ShowController& controller);
    // Fills the available region of the current window.
    void draw();
    void draw_view(float width, float height);
    void refresh_pixel_points();

    // What the widget holds between frames; read by tests.
    int picture_slot = -1;
    std::uint64_t picture_generation = 0;
    std::int32_t taken_width = 0, taken_height = 0;
    std::vector<std::uint8_t> picture_pixels;
    std::int32_t picture_width = 0, picture_height = 0;
    bool not_drawn = false;
    StageTracking tracking;
    bool has_tracking = false;
    std::vector<StageItem> items;
    std::vector<StageLabel> labels;
    std::vector<TavikPoints> pixel_points;
    std::int64_t points_revision = -1;
    std::string points_show;
    StageScene scene;
    DmxUniverses sent_universes;
    std::uint64_t sent_generation = static_cast<std::uint64_t>(-1);
    TavikPixelColours colours;
    DmxUniverses desk_levels;

    // Takes a new picture from the renderer's hand-off, when there is one; true when it did.
    bool take_picture();

private:
    ShowController& controller_;
};

}  // namespace vh
