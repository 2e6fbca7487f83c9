#include "show/named_values.h"


namespace vh {

namespace {

const char* const kActionKeys[trigger_action_count] = {
    "go", "go_cue", "stop", "back", "pause", "resume", "fade_out_all", "panic", "devamp", "load_cue", "master",
    "output_blackout"};
const char* const kActionLabels[trigger_action_count] = {
    "GO",    "GO cue", "Stop all", "Back",      "Pause all",    "Resume all", "Fade out all",
    "Panic", "Devamp", "Load cue", "Master level", "Output blackout"};
const char* const kColourKeys[colour_count] = {"none", "red", "orange", "yellow", "green", "blue", "purple"};
const char* const kFollowKeys[3] = {"none", "auto_continue", "auto_follow"};
const char* const kFollowLabels[3] = {"None", "Next starts with it", "Next starts after it"};

template <std::size_t N>
bool parse_word(const char* const (&words)[N], const std::string& word, std::uint8_t& code) {
  for (std::size_t i = 0; i < N; ++i) {
    if (word == words[i]) {
      code = static_cast<std::uint8_t>(i);
      return true;
    }
  }
  return false;
}

}  // namespace

const char* trigger_action_key(std::uint8_t code) {
  return code < trigger_action_count ? kActionKeys[code] : kActionKeys[0];
}

const char* trigger_action_label(std::uint8_t code) {
  return code < trigger_action_count ? kActionLabels[code] : kActionLabels[0];
}

bool parse_trigger_action(const std::string& word, std::uint8_t& code) { return parse_word(kActionKeys, word, code); }

const char* colour_key(std::uint8_t code) { return code < colour_count ? kColourKeys[code] : kColourKeys[0]; }

bool parse_colour(const std::string& word, std::uint8_t& code) { return parse_word(kColourKeys, word, code); }

const char* follow_key(std::uint8_t code) { return code <= 2 ? kFollowKeys[code] : kFollowKeys[0]; }

const char* follow_label(std::uint8_t code) { return code <= 2 ? kFollowLabels[code] : kFollowLabels[0]; }

bool parse_follow(const std::string& word, std::uint8_t& code) { return parse_word(kFollowKeys, word, code); }

}  // namespace vh
