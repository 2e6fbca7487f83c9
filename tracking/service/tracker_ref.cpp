/*
 * Makes the labels trackers are shown by, and searches, converts and hands out the follow values
 * that tie a console channel to a row of the show's table.
 */
#include "tracking/service/tracker_ref.h"

#include <algorithm>
#include <cmath>

namespace vh {

namespace {
const char* const kSeparator = " \xE2\x80\xBA ";  // " › "
}

std::string tracker_label(const TrackerRef& ref, const std::string& name) {
  switch (ref.kind) {
    case TrackerKind::tindrel:
      // A name replaces the id here, while a PSN label keeps its source and id and adds the name
      // after them.
      return std::string("Tindrel") + kSeparator + (name.empty() ? std::to_string(ref.id) : name);
    case TrackerKind::psn: {
      std::string text = ref.source + kSeparator + std::to_string(ref.id);
      if (!name.empty()) text += " " + name;
      return text;
    }
    case TrackerKind::none:
      break;
  }
  return "None";
}

std::string tracker_label_or(const TrackerRef& ref, const std::string& name) {
  return name.empty() ? tracker_label(ref, std::string()) : name;
}

const FollowTargetRow* find_follow_target(const std::vector<FollowTargetRow>& rows, std::int32_t value) {
  if (value <= 0) return nullptr;
  for (const FollowTargetRow& row : rows)
    if (row.value == value) return &row;
  return nullptr;
}

int follow_value_to_dmx(std::int32_t value) {
  const long v = std::clamp<std::int32_t>(value, 0, 100);
  int lowest = -1, highest = -1;
  // The search uses the reading formula itself, so the result reads back as the same value. For
  // 50, levels 127 (49.8) and 128 (50.2) match, and their middle, 255 / 2, gives 127.
  for (int level = 0; level <= 255; ++level) {
    if (std::lround(level / 255.0 * 100.0) != v) continue;
    if (lowest < 0) lowest = level;
    highest = level;
  }
  return lowest < 0 ? 0 : (lowest + highest) / 2;
}

std::int32_t first_free_follow_value(const std::vector<FollowTargetRow>& rows,
                                     const std::vector<std::int32_t>& taken) {
  // Counting upwards fills gaps first: with rows 1, 2 and 4 and 3 taken, the answer is 5.
  for (std::int32_t v = 1; v <= 100; ++v) {
    const bool in_rows = std::any_of(rows.begin(), rows.end(),
                                     [v](const FollowTargetRow& r) { return r.value == v; });
    if (in_rows) continue;
    if (std::find(taken.begin(), taken.end(), v) != taken.end()) continue;
    return v;
  }
  return 0;
}

}  // namespace vh
