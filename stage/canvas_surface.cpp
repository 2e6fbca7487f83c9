/*
 * Turns a canvas of the pixel project into a flat screen on the stage, so the screens' geometry
 * code can serve it. Sizes in metres come from the canvas's units and scale; canvas_shape joins
 * them with a place, and canvas_surface and canvas_place_bounds build on that.
 * default_canvas_place uses the same bounds to find room for a new canvas.
 */
#include "stage/canvas_surface.h"

#include "stage/screen_mesh.h"

#include <cmath>

namespace vh {
namespace {

// NaN, infinity, zero and negatives all give `otherwise`, so a size stays above zero. 200 units at
// 10 mm make 2 m.
double counted(float value, double otherwise) {
    return std::isfinite(value) && value > 0 ? static_cast<double>(value) : otherwise;
}

}  // namespace

double canvas_width_m(const lu::Canvas& canvas) {
    return counted(canvas.mm_per_unit, 10.0) / 1000.0 * counted(canvas.width, 1.0);
}

double canvas_height_m(const lu::Canvas& canvas) {
    return counted(canvas.mm_per_unit, 10.0) / 1000.0 * counted(canvas.height, 1.0);
}

bool canvas_has_mm_per_unit(const lu::Canvas& canvas) {
    return std::isfinite(canvas.mm_per_unit) && canvas.mm_per_unit > 0;
}

std::string canvas_stage_id(const lu::Canvas& canvas) { return "lu.canvas:" + canvas.id; }

Screen canvas_surface(const lu::Canvas& canvas, const CanvasPlace& place) {
    Screen s = canvas_shape(canvas, place);
    s.id = canvas_stage_id(canvas);
    s.name = canvas.name;
    return s;
}

Screen canvas_shape(const lu::Canvas& canvas, const CanvasPlace& place) {
    Screen s;
    s.shape = ScreenShape::plane;
    s.width = canvas_width_m(canvas);
    s.height = canvas_height_m(canvas);
    s.x = place.x;
    s.y = place.y;
    s.z = place.z;
    s.turn = place.turn;
    s.tilt = place.tilt;
    s.roll = place.roll;
    return s;
}

void canvas_place_bounds(const lu::Canvas& canvas, const CanvasPlace& place, std::array<double, 3>& low,
                         std::array<double, 3>& high) {
    screen_bounds(canvas_shape(canvas, place), low, high);
}

CanvasPlace default_canvas_place(const lu::Canvas& canvas, const Stage& stage, const lu::Project& project) {
    CanvasPlace place;
    place.canvas = canvas.id;
    place.x = 0.0;
    place.y = 3.0;
    place.z = canvas_height_m(canvas) / 2.0;
    bool found = false;
    double right = 0.0, depth = 0.0;
    auto consider = [&](double edge, double y) {
        // `found` lets a first edge left of 0 count. On a tie the earlier thing keeps its depth.
        if (!found || edge > right) {
            right = edge;
            depth = y;
            found = true;
        }
    };
    for (const Screen& s : stage.screens) {
        std::array<double, 3> low{}, high{};
        consider(screen_bounds(s, low, high) ? high[0] : s.x, s.y);
    }
    for (const CanvasPlace& other : stage.canvas_places) {
        if (other.canvas == canvas.id) continue;
        const lu::Canvas* c = project.find_canvas(other.canvas);
        if (!c) continue;
        std::array<double, 3> low{}, high{};
        canvas_place_bounds(*c, other, low, high);
        consider(high[0], other.y);
    }
    if (found) {
        // With the right edge at 4 and a canvas 2 m wide, the centre goes to 5.5 and the left edge
        // to 4.5.
        place.x = right + 0.5 + canvas_width_m(canvas) / 2.0;
        place.y = depth;
    }
    clamp_canvas_place(place);
    return place;
}

}  // namespace vh
