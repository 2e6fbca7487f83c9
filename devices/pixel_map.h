#pragma once
// A Tavik's pixel map: where each of its pixels sits on the canvas, in pixel order, built from
// its layout (grid, strip or points) and placement, named by a 32-bit id and cut into the
// set_map messages of a push. The 3D view draws the same points.
#include <cstdint>
#include <string>
#include <vector>

#include "devices/project/tavik_config.h"

namespace vh {

namespace lu {
struct Tavik;
}

// One pixel's place, canvas units.
struct PixelPoint {
  float x = 0, y = 0, z = 0;
  bool operator==(const PixelPoint&) const = default;
};

struct PixelMapLayout {
  struct Point {
    float x = 0, y = 0;
  };
  static constexpr std::uint32_t max_points = 65535;  // a map addresses pixels by 16 bits

  std::int32_t kind = 0;  // 0 grid, 1 strip, 2 points; any other gives no point
  std::uint16_t cols = 0, rows = 0;
  bool serpentine = false;  // odd grid rows run backwards
  std::uint16_t count = 0;  // strip
  float spacing = 0;        // strip, canvas units (0.01 at least)
  std::vector<Point> points;
};

struct PixelMapTransform {
  float x = 0, y = 0, z = 0;
  float scale_x = 1, scale_y = 1;
  float rotation_deg = 0;
};

// One pixel put by hand: its final place, without scale, rotation or translation.
struct PixelMapOverride {
  std::uint16_t index = 0;
  float x = 0, y = 0, z = 0;
};

// The layout's points, not placed (z 0); never more than max_points, however large the
// layout says it is.
std::vector<PixelPoint> pixel_layout_points(const PixelMapLayout& layout);
// The placed points, one per layout point in the same order: scale, rotation about the origin,
// translation, in single precision; the first override of a pixel replaces its point.
std::vector<PixelPoint> pixel_map_points(const PixelMapLayout& layout, const PixelMapTransform& transform,
                                         const std::vector<PixelMapOverride>& overrides);
// FNV-1a 32 over the points' little-endian float bytes, XOR the count; never 0.
std::uint32_t pixel_map_id(const std::vector<PixelPoint>& points);
// The set_map messages of a map, 256 points each, with request ids from first_id upward.
std::vector<std::string> tavik_msg_set_map(const std::vector<PixelPoint>& points, std::int32_t first_id);

// The pixel positions a configuration's push sends (its layout fields and placement).
std::vector<PixelPoint> tavik_config_points(const TavikConfig& config);
// The same for a device of the show's project; the 3D view draws its pixels with them.
std::vector<PixelPoint> tavik_pixel_points(const lu::Tavik& tavik);

}  // namespace vh
