#pragma once
// What a push sends one Tavik: its desk patch, the canvases it is on and, when it has one, its
// own pixel block with the layout its pixel map is built from. Kept light (no JSON) because the
// device service, the panels and the controller all carry it.
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

struct TavikConfig {
  struct CanvasSlot {
    std::int32_t index = 0;  // the canvas's number in the project, from 1
    std::int32_t universe = 0;
    std::int32_t address = 0;
    bool pt_enabled = false;
    std::int32_t pt_universe = 0;
    std::int32_t pt_address = 0;
    std::int32_t matrix_w = 0;
    std::int32_t matrix_h = 0;
    float pt_x = 0, pt_y = 0, pt_w = 0, pt_h = 0;
    bool operator==(const CanvasSlot&) const = default;
  };
  struct Point {
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  struct Transform {
    float x = 0, y = 0, z = 0;
    float scale_x = 1, scale_y = 1;
    float rotation_deg = 0;
    bool operator==(const Transform&) const = default;
  };
  struct Override {
    std::int32_t index = 0;  // which pixel, 0 first
    float x = 0, y = 0, z = 0;
    bool operator==(const Override&) const = default;
  };

  std::string name;
  std::string show;
  std::int32_t control_universe = 1;
  std::int32_t control_address = 1;
  std::int32_t default_canvas = 0;  // canvas number; 0: none
  std::vector<CanvasSlot> canvases;

  // When set, set_config carries the pixel block below and the push sends the pixel map too.
  bool has_pixel_block = false;
  std::int32_t start_universe = 15;
  std::int32_t start_address = 1;
  std::int32_t cols = 0;
  std::int32_t rows = 0;
  bool serpentine = false;
  std::string protocol = "sk9822";
  std::string color_order = "native";
  std::string pt_target = "canvas";

  // The map layout: 0 grid, 1 strip, 2 points.
  std::int32_t layout_kind = 0;
  std::int32_t layout_cols = 0;
  std::int32_t layout_rows = 0;
  bool layout_serpentine = false;
  std::int32_t layout_count = 0;
  float layout_spacing = 0;
  std::vector<Point> layout_points;
  Transform transform;
  std::vector<Override> overrides;

  // Why there is no pixel block, for the push's log line; empty when there is one.
  std::string no_pixel_block;

  bool operator==(const TavikConfig&) const = default;
};

}  // namespace vh
