/*
 * Pins the code-to-word tables in both directions: the key and label functions turn a small
 * integer code into fixed text, and the parsers turn text back into the code. The table tests feed
 * the word they just checked to its parser and expect the starting code again. The two directions
 * fail differently: a code past the table yields the first entry's text, while an unknown word is
 * refused and leaves the caller's variable alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show/named_values.h"

namespace vh {
namespace {

TEST(TriggerActions, WordsAndLabelsBothWays) {
  struct Row {
    std::uint8_t code;
    const char* word;
    const char* label;
  };
  const Row rows[] = {
      {0, "go", "GO"},           {1, "go_cue", "GO cue"},          {2, "stop", "Stop all"},
      {3, "back", "Back"},       {4, "pause", "Pause all"},        {5, "resume", "Resume all"},
      {6, "fade_out_all", "Fade out all"}, {7, "panic", "Panic"}, {8, "devamp", "Devamp"},
      {9, "load_cue", "Load cue"}, {10, "master", "Master level"}, {11, "output_blackout", "Output blackout"},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(trigger_action_key(r.code), r.word);
    EXPECT_STREQ(trigger_action_label(r.code), r.label);
    // 200 is no code in the table, so a parser that returned true without storing anything would
    // fail the next check.
    std::uint8_t code = 200;
    EXPECT_TRUE(parse_trigger_action(r.word, code)) << r.word;
    EXPECT_EQ(code, r.code);
  }
  // 12 is the first code past the last row and 255 the largest a uint8_t holds; both fall back to
  // code 0.
  for (int code : {12, 100, 255}) {
    EXPECT_STREQ(trigger_action_key(static_cast<std::uint8_t>(code)), "go");
    EXPECT_STREQ(trigger_action_label(static_cast<std::uint8_t>(code)), "GO");
  }
}

TEST(NamedValues, ParsersRefuseAnythingButTheExactWordAndKeepTheCode) {
  // Near misses show that the parser neither trims nor folds case, and that a space does not stand
  // for an underscore.
  for (const char* word : {"GO", "go ", " go", "", "Go_cue", "output blackout", "fade_out_all\n"}) {
    std::uint8_t code = 42;
    EXPECT_FALSE(parse_trigger_action(word, code)) << '"' << word << '"';
    EXPECT_EQ(code, 42);
  }
  for (const char* word : {"Red", "", "purple ", "grey"}) {
    std::uint8_t code = 42;
    EXPECT_FALSE(parse_colour(word, code)) << '"' << word << '"';
    EXPECT_EQ(code, 42);
  }
  for (const char* word : {"None", "auto", "auto-follow", ""}) {
    std::uint8_t code = 42;
    EXPECT_FALSE(parse_follow(word, code)) << '"' << word << '"';
    EXPECT_EQ(code, 42);
  }
  // Length counts: a word with an embedded NUL is not the word before it.
  std::uint8_t code = 42;
  // The explicit length 4 keeps the NUL in the string; built from the literal alone it would end
  // at "red" and be accepted.
  EXPECT_FALSE(parse_colour(std::string("red\0", 4), code));
  EXPECT_EQ(code, 42);
}

TEST(Colours, WordsBothWays) {
  const char* words[] = {"none", "red", "orange", "yellow", "green", "blue", "purple"};
  for (std::uint8_t i = 0; i < 7; ++i) {
    EXPECT_STREQ(colour_key(i), words[i]);
    std::uint8_t code = 99;
    EXPECT_TRUE(parse_colour(words[i], code));
    EXPECT_EQ(code, i);
  }
  EXPECT_STREQ(colour_key(7), "none");
  EXPECT_STREQ(colour_key(255), "none");
}

TEST(Follow, WordsAndLabelsBothWays) {
  const char* words[] = {"none", "auto_continue", "auto_follow"};
  const char* labels[] = {"None", "Next starts with it", "Next starts after it"};
  for (std::uint8_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(follow_key(i), words[i]);
    EXPECT_STREQ(follow_label(i), labels[i]);
    std::uint8_t code = 99;
    EXPECT_TRUE(parse_follow(words[i], code));
    EXPECT_EQ(code, i);
  }
  EXPECT_STREQ(follow_key(3), "none");
  EXPECT_STREQ(follow_label(200), "None");
}

// The layer words the show file stores, against the codes of cue.h.
TEST(LayerCodes, WordsBothWaysAndFirstWordOutsideTheList) {
  using Key = const char* (*)(std::uint8_t);
  using Parse = bool (*)(const std::string&, std::uint8_t&);
  struct Row {
    Key key;
    Parse parse;
    // A word's position is its expected code, so the order matters: "ping_pong" at index 2 must
    // parse to 2.
    std::vector<const char*> words;
  };
  const Row rows[] = {
      {at_end_key, parse_at_end, {"stop", "loop", "ping_pong", "hold"}},
      {fit_key, parse_fit, {"fit", "fill", "stretch"}},
      {blend_key, parse_blend, {"normal", "add", "multiply", "screen"}},
  };
  for (const Row& r : rows) {
    for (std::size_t i = 0; i < r.words.size(); ++i) {
      EXPECT_STREQ(r.key(static_cast<std::uint8_t>(i)), r.words[i]);
      std::uint8_t code = 99;
      EXPECT_TRUE(r.parse(r.words[i], code)) << r.words[i];
      EXPECT_EQ(code, i);
    }
    EXPECT_STREQ(r.key(static_cast<std::uint8_t>(r.words.size())), r.words[0]);
    std::uint8_t code = 99;
    // Differs from the at-end word "stop" only in case and is no fit or blend word, so one text
    // suits all three parsers.
    EXPECT_FALSE(r.parse("Stop", code));
    EXPECT_EQ(code, 99);
  }
  EXPECT_STREQ(fade_shape_key(0), "equal_power");
  EXPECT_STREQ(fade_shape_key(2), "ease");
  EXPECT_STREQ(fade_shape_key(3), "equal_power");
  // This parser returns its result directly instead of through a reference.
  EXPECT_EQ(parse_fade_shape("linear"), 1);
  EXPECT_STREQ(key_curve_key(1), "ease");
  EXPECT_STREQ(key_curve_key(2), "linear");
  EXPECT_EQ(parse_key_curve("ease"), 1);
  EXPECT_FALSE(parse_key_curve("Ease"));
}

}  // namespace
}  // namespace vh
