#pragma once
// One action fired by an input event, on its way to the show controller.
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

// Trigger actions (InputBinding::action and the fired actions).
inline constexpr std::uint8_t action_go = 0;
inline constexpr std::uint8_t action_go_cue = 1;
inline constexpr std::uint8_t action_stop = 2;
inline constexpr std::uint8_t action_back = 3;
inline constexpr std::uint8_t action_pause = 4;
inline constexpr std::uint8_t action_resume = 5;
inline constexpr std::uint8_t action_fade_out_all = 6;
inline constexpr std::uint8_t action_panic = 7;
inline constexpr std::uint8_t action_devamp = 8;
inline constexpr std::uint8_t action_load_cue = 9;
inline constexpr std::uint8_t action_master = 10;
inline constexpr std::uint8_t action_output_blackout = 11;
inline constexpr int trigger_action_count = 12;

// The action's display name ("GO", "GO cue", ... "Output blackout"); outside 1..11: "GO".
const char* trigger_action_label(std::uint8_t code);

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
