// A placed canvas of the pixel project stands on the stage as a flat rectangle: a plane screen
// made for it, so everything that needs its place uses the screens' geometry.
#pragma once

#include "devices/project/project.h"
#include "stage/stage.h"

#include <array>
#include <string>

namespace vh {

double canvas_width_m(const lu::Canvas& canvas);
double canvas_height_m(const lu::Canvas& canvas);
bool canvas_has_mm_per_unit(const lu::Canvas& canvas);
// "lu.canvas:" + the canvas's id.
std::string canvas_stage_id(const lu::Canvas& canvas);
Screen canvas_surface(const lu::Canvas& canvas, const CanvasPlace& place);
// Its size and place alone, with no id or name: for working out where its points lie.
Screen canvas_shape(const lu::Canvas& canvas, const CanvasPlace& place);
void canvas_place_bounds(const lu::Canvas& canvas, const CanvasPlace& place, std::array<double, 3>& low,
                         std::array<double, 3>& high);
// Where a canvas placed for the first time goes: 0.5 m right of the right-most thing on the stage,
// at its depth, its lower edge on the floor.
CanvasPlace default_canvas_place(const lu::Canvas& canvas, const Stage& stage, const lu::Project& project);

}  // namespace vh
