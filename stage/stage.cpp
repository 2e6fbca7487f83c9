/*
 * Holds the stage model's lookups, the text forms of screen shapes, and the range checks for
 * screens and canvas placements. The lookups are linear, return the first match and give null when
 * there is none. The range checks funnel every number through two small helpers that change the
 * value in place and, when given a list, add a sentence for each change.
 */
#include "stage/stage.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace vh {

Screen::Screen(ScreenShape new_shape, std::string new_name)
    : name(std::move(new_name)), shape(new_shape), curve(new_shape == ScreenShape::curved ? 60.0 : 0.0) {}

const Screen* Stage::find_screen(const std::string& id) const {
  for (const Screen& s : screens)
    if (s.id == id) return &s;
  return nullptr;
}

// Reuses the const search. Casting const away is well defined here because this overload is called
// on a non-const Stage. The pointer goes into the vector, so adding or removing screens can
// invalidate it.
Screen* Stage::find_screen(const std::string& id) {
  return const_cast<Screen*>(std::as_const(*this).find_screen(id));
}

const CanvasPlace* Stage::find_canvas_place(const std::string& canvas_id) const {
  for (const CanvasPlace& p : canvas_places)
    if (p.canvas == canvas_id) return &p;
  return nullptr;
}

CanvasPlace* Stage::find_canvas_place(const std::string& canvas_id) {
  return const_cast<CanvasPlace*>(std::as_const(*this).find_canvas_place(canvas_id));
}

// These are the words parse_screen_shape reads back, so the two must change together; the labels
// below are for display and "Curved" would not parse.
const char* screen_shape_key(ScreenShape shape) {
  switch (shape) {
    case ScreenShape::curved: return "curved";
    case ScreenShape::mesh: return "mesh";
    default: return "plane";
  }
}

const char* screen_shape_label(ScreenShape shape) {
  switch (shape) {
    case ScreenShape::curved: return "Curved";
    case ScreenShape::mesh: return "Mesh";
    default: return "Plane";
  }
}

bool parse_screen_shape(const std::string& text, ScreenShape& shape) {
  if (text == "plane") shape = ScreenShape::plane;
  else if (text == "curved") shape = ScreenShape::curved;
  else if (text == "mesh") shape = ScreenShape::mesh;
  else return false;
  return true;
}

namespace {

// %g keeps six significant digits and drops trailing zeros: 2.25 stays 2.25 and 0.000001 becomes
// 1e-06.
std::string g_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

void clamp_real(double& value, const char* label, double lo, double hi, double replacement,
                std::vector<std::string>* messages) {
  // This test comes first because NaN fails both comparisons below and would pass unchanged.
  // Infinities also end here, so they get the replacement, not the nearest limit.
  if (!std::isfinite(value)) {
    value = replacement;
    if (messages) messages->push_back(std::string(label) + " was not a number; reset to " + g_text(replacement) + ".");
    return;
  }
  const double old = value;
  if (value < lo) value = lo;
  else if (value > hi) value = hi;
  else return;
  // A width of 500 gives "Width 500 limited to 200."; a value already in range has returned
  // without a message.
  if (messages) messages->push_back(std::string(label) + " " + g_text(old) + " limited to " + g_text(value) + ".");
}

void clamp_int(std::int32_t& value, const char* label, std::int32_t lo, std::int32_t hi,
               std::vector<std::string>* messages) {
  const std::int32_t old = value;
  if (value < lo) value = lo;
  else if (value > hi) value = hi;
  else return;
  if (messages)
    messages->push_back(std::string(label) + " " + std::to_string(old) + " limited to " + std::to_string(value) + ".");
}

void clamp_place(double& x, double& y, double& z, double& turn, double& tilt, double& roll,
                 std::vector<std::string>* messages) {
  clamp_real(x, "Position across", -1000, 1000, 0, messages);
  clamp_real(y, "Position up/downstage", -1000, 1000, 0, messages);
  clamp_real(z, "Height above the floor", -1000, 1000, 0, messages);
  clamp_real(turn, "Turn", -360, 360, 0, messages);
  clamp_real(tilt, "Tilt", -360, 360, 0, messages);
  clamp_real(roll, "Roll", -360, 360, 0, messages);
}

}  // namespace

void clamp_screen(Screen& s, std::vector<std::string>* messages) {
  clamp_real(s.width, "Width", 0.01, 200, 4, messages);
  clamp_real(s.height, "Height", 0.01, 200, 2.25, messages);
  clamp_int(s.pixels_across, "Pixels across", 16, 16384, messages);
  clamp_int(s.pixels_down, "Pixels down", 16, 16384, messages);
  clamp_place(s.x, s.y, s.z, s.turn, s.tilt, s.roll, messages);
  // Staying short of 360 either way keeps a curved screen's arc from closing on itself. The limits
  // apply whatever the shape, so a plane's unused curve is checked too.
  clamp_real(s.curve, "Curve", -350, 350, 0, messages);
  clamp_real(s.mesh_units, "Mesh units", 0.000001, 1000, 1, messages);
}

void clamp_canvas_place(CanvasPlace& p, std::vector<std::string>* messages) {
  clamp_place(p.x, p.y, p.z, p.turn, p.tilt, p.roll, messages);
}

}  // namespace vh
