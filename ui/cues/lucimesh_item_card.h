// The inspector's card of a selected Lucimesh canvas or device: a canvas's size, millimetres a
// unit, its Taviks and where it stands on the stage; a device's patch, layout and binding, with
// a way to the Lucimesh screen. Every change is one labelled edit through the show controller.
#pragma once

#include "ui/kit/length_field.h"

#include <cstdint>
#include <string>

namespace vh {

class ShowController;
namespace lu {
struct Canvas;
struct Tavik;
}

// A count with a comma between groups of three digits ("1,200", "-45,000").
std::string count_with_separators(std::int64_t n);
// "1 Tavik, 1 pixel", "2 Taviks, 1,200 pixels".
std::string taviks_on_canvas_text(std::int64_t taviks, std::int64_t pixels);
// A device's layout: "64 (grid 8 x 8, serpentine)", "150 (strip)", "3 (points)".
std::string tavik_pixels_text(const lu::Tavik& tavik);
// A typed millimetres a unit made safe to store: not finite gives 0, else within 0..10000.
float safe_mm_per_unit(double typed);

class LucimeshItemCard {
public:
    explicit LucimeshItemCard(ShowController& controller);
    // True when the id names a canvas ("lu.canvas:") or device ("lu.tavik:") of the project and
    // a card was drawn; any other id is left to the next view.
    bool draw(const std::string& stage_id);
    bool draw_canvas(const std::string& canvas_id);
    bool draw_tavik(const std::string& tavik_id);

private:
    void draw_placement(const lu::Canvas& canvas);

    ShowController& controller_;
    ui::LengthFieldState lengths_;
};

}  // namespace vh
