/*
 * Translates small codes of the show model to words and back, using one constant table per kind in
 * which a word's position is its code. Code to word goes through word_of, which falls back to the
 * first word. Word to code goes through code_of, either directly with an empty optional for an
 * unknown word, or by way of parse_word, which reports success as a bool.
 */
#include "show/named_values.h"

namespace vh {

namespace {

// Order matters: moving a word gives it another code. The array size is fixed by the count, so a
// count raised without a new word would leave a null pointer that code_of then compares.
const char* const kActionKeys[trigger_action_count] = {
    "go", "go_cue", "stop", "back", "pause", "resume", "fade_out_all", "panic", "devamp", "load_cue", "master",
    "output_blackout"};
const char* const kColourKeys[colour_count] = {"none", "red", "orange", "yellow", "green", "blue", "purple"};
// The positions must match follow_none, follow_auto_continue and follow_auto_follow, and the
// labels below need the same order.
const char* const kFollowKeys[3] = {"none", "auto_continue", "auto_follow"};
const char* const kFollowLabels[3] = {"None", "Next starts with it", "Next starts after it"};
const char* const kCurveKeys[] = {"linear", "ease"};
// "linear" is 1 here but 0 in kCurveKeys, so fade shape codes and key curve codes cannot be
// swapped.
const char* const kFadeShapeKeys[] = {"equal_power", "linear", "ease"};
const char* const kAtEndKeys[] = {"stop", "loop", "ping_pong", "hold"};
const char* const kFitKeys[] = {"fit", "fill", "stretch"};
const char* const kBlendKeys[] = {"normal", "add", "multiply", "screen"};
const char* const kPatternKeys[] = {"grid", "bars", "id", "solid", "black"};

// N comes from the table itself, so the range check follows when a word is added. Code 7 in
// kFitKeys gives "fit", as does a negative code.
template <std::size_t N>
const char* word_of(const char* const (&words)[N], int code) {
  return code >= 0 && static_cast<std::size_t>(code) < N ? words[code] : words[0];
}

// "multiply" in kBlendKeys gives 2; "Multiply" gives nothing, as case counts.
template <std::size_t N>
std::optional<std::uint8_t> code_of(const char* const (&words)[N], std::string_view word) {
  for (std::size_t i = 0; i < N; ++i)
    if (word == words[i]) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

template <std::size_t N>
bool parse_word(const char* const (&words)[N], std::string_view word, std::uint8_t& code) {
  auto found = code_of(words, word);
  // Written only on success, so a caller can set a default first and keep it when the word is
  // unknown.
  if (found) code = *found;
  return found.has_value();
}

}  // namespace

const char* trigger_action_key(std::uint8_t code) { return word_of(kActionKeys, code); }

bool parse_trigger_action(const std::string& word, std::uint8_t& code) { return parse_word(kActionKeys, word, code); }

const char* colour_key(std::uint8_t code) { return word_of(kColourKeys, code); }

bool parse_colour(const std::string& word, std::uint8_t& code) { return parse_word(kColourKeys, word, code); }

const char* follow_key(std::uint8_t code) { return word_of(kFollowKeys, code); }

const char* follow_label(std::uint8_t code) { return word_of(kFollowLabels, code); }

bool parse_follow(const std::string& word, std::uint8_t& code) { return parse_word(kFollowKeys, word, code); }

const char* key_curve_key(std::uint8_t code) { return word_of(kCurveKeys, code); }
const char* fade_shape_key(std::uint8_t code) { return word_of(kFadeShapeKeys, code); }
const char* at_end_key(std::uint8_t code) { return word_of(kAtEndKeys, code); }
const char* fit_key(std::uint8_t code) { return word_of(kFitKeys, code); }
const char* blend_key(std::uint8_t code) { return word_of(kBlendKeys, code); }
const char* test_pattern_key(int pattern) { return word_of(kPatternKeys, pattern); }

bool parse_at_end(const std::string& word, std::uint8_t& code) { return parse_word(kAtEndKeys, word, code); }
bool parse_fit(const std::string& word, std::uint8_t& code) { return parse_word(kFitKeys, word, code); }
bool parse_blend(const std::string& word, std::uint8_t& code) { return parse_word(kBlendKeys, word, code); }

std::optional<std::uint8_t> parse_key_curve(std::string_view text) { return code_of(kCurveKeys, text); }
std::optional<std::uint8_t> parse_fade_shape(std::string_view text) { return code_of(kFadeShapeKeys, text); }
std::optional<std::uint8_t> parse_test_pattern(std::string_view text) { return code_of(kPatternKeys, text); }

}  // namespace vh
