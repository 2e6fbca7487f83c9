#pragma once
// Which desk fixtures a pixel output's test pattern holds open: while an output that follows a
// canvas or a device and sends to the devices shows its pattern, the fixtures gating those
// pixels are held at full above the Tavik cue items and the desk.
#include <cstdint>
#include <string>
#include <vector>

#include "devices/project/project.h"
#include "devices/project/test_hold.h"

namespace vh::lu {

struct PatternOutput {
  std::int32_t number = 0;
  std::string name;  // empty: "Output " and the number
  bool showing_pattern = false;
  bool sending = false;
  std::string follows;  // "canvas:" + id, "tavik:" + id, or empty
};

// The holds of every output that shows its pattern, sends and follows something, in output order,
// each fixture once (the first asker's label stays).
std::vector<TestHold> test_pattern_holds(const std::vector<PatternOutput>& outputs, const Project& project);
// Local intensity at full, Mode Normal.
TestHold tavik_hold(const Tavik& tavik, const std::string& label);
// Appends the hold unless it is unpatched or its fixture is already held.
void add_hold(std::vector<TestHold>& holds, const TestHold& hold);
// The log line of a new hold.
std::string test_hold_text(const TestHold& hold);

// The log line of a hold that ended.
std::string test_hold_release_text(const TestHold& hold);
// Whether a new list must be posted: another count, or a hold at another patch, of another kind
// or with other values (names and labels alone do not count).
bool test_holds_differ(const std::vector<TestHold>& before, const std::vector<TestHold>& now);
// What a change logs: the text of each hold not held before, then the release of each hold no
// longer listed. A fixture is the same hold when its universe, address and kind are.
std::vector<std::string> test_hold_change_lines(const std::vector<TestHold>& before, const std::vector<TestHold>& now);

}  // namespace vh::lu
