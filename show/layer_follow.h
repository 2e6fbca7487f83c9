#pragma once
// How a video layer follows a tracked performer; copied whole with the layer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stage/screen_vertex.h"
#include "tracking/service/layer_follow_steps.h"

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

// Where a tracker stands on a screen: the picture coordinate under it and the offset from the
// picture's centre the follow uses.
struct ScreenHit {
  bool found = false;
  double u = 0.5, v = 0.5;
  double distance = 0;  // to the nearest point of the mesh; negative behind it
  double x = 0, y = 0;  // u - 0.5, 0.5 - v
  bool operator==(const ScreenHit&) const = default;
};

// A tracker's position in stage coordinates (x across, y upstage, z height).
struct StagePosition {
  double x = 0, y = 0, z = 0;
};

inline constexpr double follow_scale_limit = 10;
inline constexpr double follow_offset_limit = 4;

std::string follow_how_name(std::uint8_t how);
std::string follow_y_from_name(std::uint8_t y_from);
// The screen a through-a-screen follow uses among the layer's screens; empty when it has none.
std::string follow_screen_id(const LayerFollow& follow, const std::vector<std::string>& screens);
// Scale times position plus offset; what is not finite becomes 0.
FollowPoint follow_scale_offset(const LayerFollow& follow, const StagePosition& position);
// The nearest point of a screen's triangles to the position, as a picture coordinate.
ScreenHit follow_through_screen(const std::vector<ScreenVertex>& vertices,
                                const std::vector<std::uint32_t>& indices, const StagePosition& position);

// The layer follow step by scale and offset: the position (none when the tracker is not
// known) is mapped with follow_scale_offset first.
FollowStepResult layer_follow_step_scale_offset(LayerFollowState& state, const LayerFollow& follow,
                                                std::optional<StagePosition> position,
                                                double seconds_since_heard, bool live, double now);

}  // namespace vh
