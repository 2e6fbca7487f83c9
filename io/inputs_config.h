#pragma once
// A show's input settings and triggers: which inputs listen, on which ports and devices, and the
// triggers that each turn one input event into one action.
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

// Trigger kinds (InputBinding::kind).
inline constexpr std::uint8_t input_kind_osc = 0;
inline constexpr std::uint8_t input_kind_sacn = 1;
inline constexpr std::uint8_t input_kind_midi = 2;
inline constexpr std::uint8_t input_kind_timecode = 3;
inline constexpr std::uint8_t input_kind_string = 4;
inline constexpr std::uint8_t input_kind_artnet = 5;

// A PosiStageNet source's line-up on the stage, kept only while it has one.
struct PsnSource {
  std::string address;  // dotted IPv4 text, the key
  std::string name;
  double offset_x = 0;  // metres
  double offset_y = 0;
  double offset_z = 0;
  double turn = 0;  // degrees about the vertical, applied before the offset

  // Any offset or the turn is not 0 (a value that is not a number counts as not 0).
  bool has_alignment() const;
  bool operator==(const PsnSource&) const = default;
};

struct InputBinding {
  std::string id;
  std::uint8_t kind = input_kind_osc;
  std::string address;  // osc
  std::int32_t universe = 1;  // sacn 1..63999, artnet 0..32767
  std::int32_t channel = 1;   // sacn and artnet, 1..512
  std::int32_t midi_type = 0;  // 0 note, 1 controller, 2 program
  std::int32_t midi_channel = 0;  // 1..16, 0 any
  std::int32_t midi_number = 60;
  std::string timecode;  // "HH:MM:SS:FF"
  std::string text;      // string trigger
  std::uint8_t action = 0;  // trigger action code, 0 GO .. 11 Output blackout
  std::string cue;    // id of the cue the action aims at
  std::string layer;  // Devamp: the layer whose vamps end; empty: all
  std::string note;   // what an edit did to `cue`; never saved
  std::int32_t output = 1;  // Output blackout

  bool operator==(const InputBinding&) const = default;
};

struct InputsConfig {
  bool osc_on = false;
  std::uint32_t osc_port = 53000;
  bool sacn_on = false;
  bool artnet_on = false;
  bool psn_on = false;
  std::vector<PsnSource> psn_sources;
  bool midi_on = false;
  std::string midi_device;  // empty: every MIDI input
  std::int32_t msc_device = 127;  // 0..111, 127 all-call
  bool timecode_on = false;
  std::uint8_t timecode_source = 0;  // 0 LTC, 1 MIDI timecode
  std::string ltc_device;  // empty: the default sound input
  std::int32_t ltc_channel = 1;
  bool strings_on = false;
  std::uint32_t strings_port = 53100;
  std::vector<InputBinding> bindings;

  bool operator==(const InputsConfig&) const = default;
};

// The first source with exactly that address, or null.
const PsnSource* find_psn_source(const std::vector<PsnSource>& sources, const std::string& address);
PsnSource* find_psn_source(std::vector<PsnSource>& sources, const std::string& address);

// Store a source's line-up; all-zero numbers remove it. Returns whether the list changed.
bool set_psn_source(std::vector<PsnSource>& sources, const PsnSource& source);
// Give a listed source a new address (and a new name when one is given).
bool rename_psn_source(std::vector<PsnSource>& sources, const std::string& old_address,
                       const std::string& new_address, const std::string& new_name);

struct PsnPosition {
  double x = 0, y = 0, z = 0;
};
// Turn about the vertical, then offset, by the source's line-up; unchanged without one.
PsnPosition apply_psn_alignment(PsnPosition position, const std::vector<PsnSource>& sources,
                                const std::string& address);

// Without leading and trailing spaces and tabs.
std::string trim_blanks(const std::string& text);

}  // namespace vh
