#pragma once
// Who a follow points at: a tracker of the built-in tracking system or a PosiStageNet tracker,
// and the show's table that maps a console's follow values to trackers.
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

enum class TrackerKind : std::uint8_t { none = 0, tindrel = 1, psn = 2 };

struct TrackerRef {
  TrackerKind kind = TrackerKind::none;
  std::int32_t id = 0;
  std::string source;  // the PosiStageNet sender's address; empty for none and tindrel

  void assign(TrackerRef&& other) { *this = std::move(other); }
  bool names_tracker() const { return kind != TrackerKind::none; }
  bool operator==(const TrackerRef&) const = default;
};

struct FollowTargetRow {
  std::int32_t value = 1;  // 1 to 100: percent of 255 on a fixture's follow channel
  TrackerRef tracker;
  bool operator==(const FollowTargetRow&) const = default;
};

// "Tindrel › 12", "10.0.0.5 › 3 Lead", "None".
std::string tracker_label(const TrackerRef& ref, const std::string& name);
// The name itself when it is not empty, else the label without a name.
std::string tracker_label_or(const TrackerRef& ref, const std::string& name);

// First row holding the value; none for values of 0 or below.
const FollowTargetRow* find_follow_target(const std::vector<FollowTargetRow>& rows, std::int32_t value);
// Middle of the band of DMX levels that read back as the value (value clamped to 0..100).
int follow_value_to_dmx(std::int32_t value);
// Lowest value in 1..100 that no row holds and that is not taken; 0 when all are used.
std::int32_t first_free_follow_value(const std::vector<FollowTargetRow>& rows,
                                     const std::vector<std::int32_t>& taken);

}  // namespace vh
