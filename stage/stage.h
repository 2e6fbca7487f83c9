#pragma once
// The stage of a show: screens that video layers are drawn on and the placements of the pixel
// project's canvases. Metres and degrees; x across (+ stage left), y upstage, z up.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vh {

enum class ScreenShape : std::uint8_t { plane = 0, curved = 1, mesh = 2 };

// A mesh screen's triangles as the mesh reader makes them; shared read-only.
struct LoadedMesh {
  std::vector<std::array<double, 3>> positions;  // stage axes, metres, about the screen's centre
  std::vector<float> uvs;                        // u, v per vertex, or empty
  std::vector<std::uint32_t> indices;            // three per triangle
  std::array<double, 3> min{0, 0, 0};
  std::array<double, 3> max{0, 0, 0};
  bool has_uvs = false;
  bool ok = false;
  std::string message;  // why it could not be read; empty when ok
};

struct Screen {
  std::string id;
  std::string name;
  ScreenShape shape = ScreenShape::plane;
  double width = 4.0;  // along the curve for a curved screen
  double height = 2.25;
  std::int32_t pixels_across = 1920;
  std::int32_t pixels_down = 1080;
  double x = 0.0;
  double y = 3.0;
  double z = 1.125;  // half the default height: it stands on the floor
  double turn = 0.0;
  double tilt = 0.0;
  double roll = 0.0;
  double curve = 0.0;
  std::string mesh_path;  // relative to the show folder with '/' when inside it
  double mesh_units = 1.0;
  bool mesh_y_up = true;
  // Run-time only, never saved; copies of the show share it.
  std::shared_ptr<const LoadedMesh> loaded_mesh;

  Screen() = default;
  // A new screen of the given shape; a curved one starts bent by 60 degrees.
  Screen(ScreenShape new_shape, std::string new_name);

  bool operator==(const Screen&) const = default;
};

struct CanvasPlace {
  std::string canvas;  // id of a canvas of the pixel project
  double x = 0.0;
  double y = 3.0;
  double z = 1.28;
  double turn = 0.0;
  double tilt = 0.0;
  double roll = 0.0;
  bool operator==(const CanvasPlace&) const = default;
};

struct Stage {
  std::vector<Screen> screens;
  std::vector<CanvasPlace> canvas_places;

  const Screen* find_screen(const std::string& id) const;
  Screen* find_screen(const std::string& id);
  const CanvasPlace* find_canvas_place(const std::string& canvas_id) const;
  CanvasPlace* find_canvas_place(const std::string& canvas_id);

  bool operator==(const Stage&) const = default;
};

// "plane", "curved", "mesh"; anything else gives "plane".
const char* screen_shape_key(ScreenShape shape);
// "Plane", "Curved", "Mesh"; anything else gives "Plane".
const char* screen_shape_label(ScreenShape shape);
// Exact, case-sensitive; leaves the shape alone on failure.
bool parse_screen_shape(const std::string& text, ScreenShape& shape);

// Bring every number into its range, one sentence per changed value appended to messages
// (which may be null: the values are still mended).
void clamp_screen(Screen& screen, std::vector<std::string>* messages = nullptr);
void clamp_canvas_place(CanvasPlace& place, std::vector<std::string>* messages = nullptr);

}  // namespace vh
