// Where a layer's picture sits on a target, and the affine map the GPU samples it through.
// Pure functions on values: the renderer, flattening and costing call them on their own threads.
#pragma once

#include <cstdint>

namespace vh {

// Where and how a picture sits in the rectangle it is drawn into.
struct LayerPlacement {
    uint8_t fit = 0;  // 0 fit, 1 fill, 2 stretch
    double x = 0;     // centre offset, fraction of the target width
    double y = 0;     // fraction of the target height; positive moves up
    double scale = 1;
    double rotation = 0;  // degrees
    double crop_left = 0;
    double crop_right = 0;
    double crop_top = 0;
    double crop_bottom = 0;

    bool operator==(const LayerPlacement&) const = default;
};

// A target point (px, py) samples the picture at u = m00 px + m01 py + m02,
// v = m10 px + m11 py + m12; only cl <= u < cr and ct <= v < cb belong to the layer (the right
// and bottom edges are left out, so two crops that meet never both draw a pixel).
// The twelve floats are the first 48 bytes of the layer shader's push block, as they stand.
struct UvTransform {
    float m00 = 0, m01 = 0, m02 = 0, unused0 = 0;
    float m10 = 0, m11 = 0, m12 = 0, unused1 = 0;
    float cl = 0, ct = 0, cr = 0, cb = 0;

    bool operator==(const UvTransform&) const = default;
};
static_assert(sizeof(UvTransform) == 48, "the shader reads twelve packed floats");

// Places a picture of picture_width x picture_height pixels on a target by its placement.
UvTransform layer_uv_transform(float target_width, float target_height, int32_t picture_width,
                               int32_t picture_height, const LayerPlacement& placement);

// Maps the source rectangle of a picture (picture pixels) onto a place of the target (target
// units). A source without size is the whole picture, a place without size the whole target;
// a target or picture without size gives all zeros.
UvTransform map_rect(float target_width, float target_height, int32_t picture_width,
                     int32_t picture_height, int32_t source_x, int32_t source_y,
                     int32_t source_width, int32_t source_height, int32_t place_x,
                     int32_t place_y, int32_t place_width, int32_t place_height);

}  // namespace vh
