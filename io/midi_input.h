#pragma once
// MIDI 1.0 bytes into messages, MIDI Show Control, and the matching of notes, controllers and
// program changes against the show's MIDI triggers. Runs on the inputs loop only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/fired_action.h"
#include "io/input_matcher.h"

namespace vh {

// MidiMessage::kind
inline constexpr std::uint8_t midi_note_on = 0;  // velocity above 0
inline constexpr std::uint8_t midi_note_off = 1;  // 0x8n, or 0x9n with velocity 0
inline constexpr std::uint8_t midi_control = 2;
inline constexpr std::uint8_t midi_program = 3;
inline constexpr std::uint8_t midi_sysex = 4;
inline constexpr std::uint8_t midi_quarter_frame = 5;

// System-exclusive messages keep at most this many bytes before their closing 0xF7.
inline constexpr std::size_t midi_sysex_limit = 4096;

struct MidiMessage {
  std::uint8_t kind = 0;
  std::int32_t channel = 0;  // 1..16; 0 for a quarter frame and system exclusive
  std::int32_t number = 0;   // note, controller or program
  std::int32_t value = 0;    // velocity, controller value, or a quarter frame's data byte
  std::vector<std::uint8_t> bytes;  // system exclusive only: 0xF0 .. 0xF7
  bool operator==(const MidiMessage&) const = default;
};

// The byte stream of one MIDI input: running status and half-received messages of two
// devices never mix, so each input has its own.
struct MidiParser {
  std::uint8_t status = 0;  // running status; 0 none
  std::array<std::uint8_t, 2> data{};
  std::int32_t count = 0;
  bool in_sysex = false;
  std::vector<std::uint8_t> sysex;

  // Appends every message the bytes complete; partial state waits for the next call.
  void feed(const std::uint8_t* bytes, std::size_t count, std::vector<MidiMessage>& messages);
};

// Data bytes that follow a status byte (0 for real-time and unknown bytes).
int midi_data_bytes(std::uint8_t status);

// MscMessage::command outside 1..11
inline constexpr std::uint8_t msc_unknown = 255;

struct MscMessage {
  std::int32_t device = 0;  // 0..127; 127 all-call
  std::int32_t format = 0;
  std::uint8_t command = msc_unknown;  // 1 GO .. 11 GO_OFF, else 255
  std::string q_number;
  std::string q_list;
  std::string q_path;
};

// A system-exclusive message read as MIDI Show Control; false when it is none.
bool decode_msc(const std::vector<std::uint8_t>& bytes, MscMessage& out);
// "GO", "STOP", ... "GO_OFF"; "unknown" for any other byte.
const char* msc_command_name(std::uint8_t command);

// Note-on, control change and program change against the MIDI triggers. `input_name` names
// the device in the origin ("<name> MIDI ch 1 note 60"); controller values are remembered in
// the matcher for Master level, Output blackout and the rise through 64.
void dispatch_midi(InputMatcher& matcher, const MidiMessage& message, const std::string& input_name,
                   std::vector<FiredAction>& actions);
// GO, STOP, RESUME and LOAD of a message for this computer; problems go to `texts`.
void dispatch_msc(const InputMatcher& matcher, const MscMessage& message, std::vector<FiredAction>& actions,
                  std::vector<std::string>& texts);
// Whether an MSC message is for this computer's device id (127 takes every message).
bool msc_for_us(const MscMessage& message, std::int32_t msc_device);

}  // namespace vh
