#pragma once
// The triggers in force inside the inputs service, with the memory the decoders keep between
// inputs, and what the OSC and text-strings matchers carry while they dispatch one message.
// Only the inputs loop touches a matcher, so it takes no lock.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "io/dmx_input.h"
#include "io/fired_action.h"
#include "io/inputs_config.h"

namespace vh {

// One cue of the show as the inputs see it: its id and its number text (may be empty).
struct InputCue {
  std::string id;
  std::string number;
  bool operator==(const InputCue&) const = default;
};

struct InputMatcher {
  InputsConfig config;
  std::array<std::uint8_t, 16> own_cid{};  // this computer's sACN identity
  bool has_own_cid = false;
  std::map<std::int32_t, std::uint8_t> midi_levels;  // (channel << 7 | controller) -> last value
  bool timecode_has_last = false;
  double timecode_last = 0;  // seconds
  std::vector<InputCue> cues;
  DmxInUniverses sacn_levels;    // universes some sACN trigger uses
  DmxInUniverses artnet_levels;  // the same for Art-Net

  // Takes over the settings and the cues; forgets the DMX levels of universes no trigger uses
  // any more. MIDI controller values and the timecode position stay.
  void apply(const InputsConfig& settings, std::vector<InputCue> show_cues);
  // The distinct universes of the sacn triggers (1..63999), ascending.
  std::vector<std::int32_t> sacn_universes() const;
  // The id of the first cue whose number reads as the same number as the text (5, 5.0 and
  // 5.000 alike); empty when the text is no number or no cue has it.
  std::string cue_id_for_number(const std::string& number) const;
};

// One dispatch of an OSC message or a text line.
struct DispatchContext {
  const InputMatcher& matcher;
  std::vector<std::string>& lines;  // sentences for the operator
  const std::string& origin;
  std::vector<FiredAction>& actions;

  // GO cue of the cue with that number, or the line "<origin>: there is no cue <number>.".
  void go_cue_number(const std::string& number);
  void cue_number_action(const std::string& number, std::uint8_t action);
};

}  // namespace vh
