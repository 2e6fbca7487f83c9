/*
 * Appends filled-in action records to a caller's list, either for a cue and layer or for a level
 * and output, and turns action codes into display labels.
 */
#include "io/fired_action.h"

#include <cmath>

namespace vh {

namespace {
const char* const kActionLabels[trigger_action_count] = {
    "GO",    "GO cue", "Stop all", "Back",      "Pause all",    "Resume all", "Fade out all",
    "Panic", "Devamp", "Load cue", "Master level", "Output blackout"};
}  // namespace

const char* trigger_action_label(std::uint8_t code) {
  // A code beyond the table gets the label of code 0 instead of reading past the end.
  return code < trigger_action_count ? kActionLabels[code] : kActionLabels[0];
}

void add_cue_action(std::vector<FiredAction>& actions, std::uint8_t action, const std::string& cue,
                    const std::string& origin, const std::string& layer) {
  FiredAction a;
  a.action = action;
  a.cue = cue;
  a.layer = layer;
  a.origin = origin;
  actions.push_back(std::move(a));
}

void add_value_action(std::vector<FiredAction>& actions, std::uint8_t action, double value,
                      std::int32_t output, const std::string& origin) {
  FiredAction a;
  // Levels are limited to 0..1: 1.7 is stored as 1.0 and -0.2 as 0.0.
  a.action = action;
  // A NaN level must never reach the engine's master.
  a.value = std::isnan(value) ? 0.0 : std::fmin(1.0, std::fmax(0.0, value));
  a.output = output;
  a.origin = origin;
  actions.push_back(std::move(a));
}

}  // namespace vh
