#pragma once
// Small codes of the show model with their words in the show file and their labels.
// Words are compared byte for byte; a failed parse leaves the code alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/fired_action.h"

namespace vh {

struct CueList;

// The trigger action codes and their labels live with the fired actions (io/fired_action.h).

// Cue colours (Cue::colour).
inline constexpr std::uint8_t colour_none = 0;
inline constexpr std::uint8_t colour_red = 1;
inline constexpr std::uint8_t colour_orange = 2;
inline constexpr std::uint8_t colour_yellow = 3;
inline constexpr std::uint8_t colour_green = 4;
inline constexpr std::uint8_t colour_blue = 5;
inline constexpr std::uint8_t colour_purple = 6;
inline constexpr int colour_count = 7;

// Follow codes (Cue::follow: what the next cue does; Cue::starts: how a cue starts).
inline constexpr std::uint8_t follow_none = 0;
inline constexpr std::uint8_t follow_auto_continue = 1;  // the next starts with it
inline constexpr std::uint8_t follow_auto_follow = 2;    // the next starts after it

// Curves of keys and fades; ease moves along x*x*(3 - 2x).
using KeyCurve = std::uint8_t;
inline constexpr KeyCurve curve_linear = 0;
inline constexpr KeyCurve curve_ease = 1;

const char* trigger_action_key(std::uint8_t code);    // outside 1..11: "go"
bool parse_trigger_action(const std::string& word, std::uint8_t& code);

const char* colour_key(std::uint8_t code);  // outside 1..6: "none"
bool parse_colour(const std::string& word, std::uint8_t& code);

const char* follow_key(std::uint8_t code);    // other than 1 and 2: "none"
const char* follow_label(std::uint8_t code);  // other than 1 and 2: "None"
bool parse_follow(const std::string& word, std::uint8_t& code);

// Layer codes of cue.h and the test patterns of show.h: outside the list, the first word.
const char* key_curve_key(std::uint8_t code);   // "linear", "ease"
const char* fade_shape_key(std::uint8_t code);  // "equal_power", "linear", "ease"
const char* at_end_key(std::uint8_t code);      // "stop", "loop", "ping_pong", "hold"
const char* fit_key(std::uint8_t code);         // "fit", "fill", "stretch"
const char* blend_key(std::uint8_t code);       // "normal", "add", "multiply", "screen"
const char* test_pattern_key(int pattern);      // "grid", "bars", "id", "solid", "black"
bool parse_at_end(const std::string& word, std::uint8_t& code);
bool parse_fit(const std::string& word, std::uint8_t& code);
bool parse_blend(const std::string& word, std::uint8_t& code);
std::optional<std::uint8_t> parse_key_curve(std::string_view text);
std::optional<std::uint8_t> parse_fade_shape(std::string_view text);
std::optional<std::uint8_t> parse_test_pattern(std::string_view text);

// After reading: each cue's `starts` becomes the previous cue's `follow` (the first cue: 0).
void derive_starts(CueList& list);

}  // namespace vh
