#pragma once
// One action fired by an input event, on its way to the show controller.
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

struct FiredAction {
  std::uint8_t action = 0;  // trigger action code, 0 GO .. 11 Output blackout
  std::string cue;          // GO cue, Load cue, Devamp: the cue's id
  std::string layer;        // Devamp: the layer whose vamps end; empty: all
  std::string origin;       // what fired it, for the log and the engine
  double value = 0;         // Master level 0..1; Output blackout: black at 0.5 and above
  std::int32_t output = 0;  // Output blackout: the output's number
  bool operator==(const FiredAction&) const = default;
};

void add_cue_action(std::vector<FiredAction>& actions, std::uint8_t action, const std::string& cue,
                    const std::string& origin, const std::string& layer);
// The value is limited to 0..1; a value that is not a number counts as 0.
void add_value_action(std::vector<FiredAction>& actions, std::uint8_t action, double value,
                      std::int32_t output, const std::string& origin);

}  // namespace vh
