// One corner of a screen's drawing geometry: a stage position in metres and a point of the
// screen's picture. Header only, so the outputs carry screens without linking the stage.
#pragma once

namespace vh {

struct ScreenVertex {
    float x = 0, y = 0, z = 0;  // stage metres
    float u = 0, v = 0;         // picture coordinates, 0..1 from the top-left corner
};
// The stage view copies these straight into its 20-byte batch vertices.
static_assert(sizeof(ScreenVertex) == 20, "three position and two picture floats, packed");

}  // namespace vh
