// The card of one screen of the stage: its name, shape, size, pixels, place, turn, curve, mesh
// file and removal. Every change is one labelled edit through the show controller.
#pragma once

#include "ui/kit/length_field.h"

#include <cstdint>
#include <string>

namespace vh {

class ShowController;
struct Screen;

// The pixels down that give the screen's shape to a picture `across` wide (never below 16).
std::int32_t matching_pixels_down(std::int32_t across, double width, double height);
// The picture's shape differs from the screen's by more than 2 %.
bool picture_shape_differs(const Screen& screen);
// The units combo's preview: a preset's name, or "%.6g m a unit".
std::string mesh_units_text(double metres_per_unit);

class ScreenSection {
public:
    explicit ScreenSection(ShowController& controller);
    void draw(const Screen& screen);

private:
    void draw_mesh(const Screen& screen);
    void length_row(const Screen& screen, const char* caption, const char* id, double value, float width,
                    double minimum, double maximum, double Screen::*field, const char* hint);
    void angle_row(const Screen& screen, const char* caption, const char* id, double value, float width,
                   double limit, double Screen::*field, const char* hint);

    ShowController& controller_;
    char rename_[128] = {};
    std::string shown_id_;
    ui::LengthFieldState lengths_;
};

}  // namespace vh
