#pragma once
// How a video layer follows a tracked performer; copied whole with the layer.
#include <cstdint>
#include <string>

#include "tracking/service/tracker_ref.h"

namespace vh {

inline constexpr std::uint8_t follow_how_scale_offset = 0;
inline constexpr std::uint8_t follow_how_through_screen = 1;
inline constexpr std::uint8_t follow_y_from_upstage = 0;
inline constexpr std::uint8_t follow_y_from_height = 1;

struct LayerFollow {
  TrackerRef tracker;  // none: the layer follows nothing
  std::uint8_t how = follow_how_scale_offset;
  double scale_x = 0.1;  // fraction of the picture per metre
  double scale_y = 0.1;
  double offset_x = 0;  // fraction of the picture
  double offset_y = 0;
  std::uint8_t y_from = follow_y_from_upstage;
  std::string screen;  // empty: the layer's first screen

  bool follows() const { return tracker.names_tracker(); }
  bool operator==(const LayerFollow&) const = default;
};

}  // namespace vh
