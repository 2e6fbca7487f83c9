#pragma once
// OSC 1.0 packets as the inputs service reads them, and the matching of one message against
// the built-in addresses and the show's OSC triggers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/fired_action.h"

namespace vh {

struct InputMatcher;

struct OscArg {
  std::uint8_t tag = 0;  // the type tag as received; 'S' is kept as 's'
  double number = 0;     // i f d h as a double, T 1; 0 for every other tag
  std::string text;      // s and S: the bytes as received
};

struct OscMessage {
  std::string address;  // begins with '/'
  std::vector<OscArg> args;

  // The message as text for labels and the recent list: the address and each argument
  // (" true", " false", " nil", " inf", " \"text\"", " 5", " 0.25"), made safe to show.
  std::string describe() const;
};

// Clears `messages` and reads one packet: a message or a bundle, nested at most 8 deep. False
// when any part of it breaks the rules; the caller then uses none of the messages.
bool parse_osc_packet(const std::uint8_t* data, std::size_t length, std::vector<OscMessage>& messages);

// One of the built-in addresses (/go, /stop, ..., /cue/N/start, /output/N/blackout).
bool is_builtin_osc_address(const OscMessage& message);

// Exactly one argument, numeric, equal to 0: a fader or button let go.
bool is_osc_release(const OscMessage& message);

// Matches one message: fired actions join `actions`, refusals join `lines` as sentences.
void dispatch_osc(const InputMatcher& matcher, const OscMessage& message, std::vector<FiredAction>& actions,
                  std::vector<std::string>& lines);

}  // namespace vh
