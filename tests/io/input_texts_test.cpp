/*
 * Checks how raw input bytes become printable text, numbers, word lists and upper case. Two tests
 * run tables of inputs and expected results, so a new case there is a new row; the last calls its
 * helpers directly. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/input_texts.h"

namespace vh {
namespace {

// The limit of 120 counts bytes of output, not characters: 118 letters and a four-byte character
// make 122, so the x after them gives way to the ellipsis. An escape that starts below the limit
// goes out whole, as 119 letters and \x0A make 123.
TEST(InputTexts, EscapeTextShowsControlAndBrokenBytesAndCutsLongTextBetweenCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"GO 5", "GO 5"},
      {"a\tb", "a\\x09b"},
      {std::string("x\0y", 3), "x\\x00y"},
      {"\x1b[31mred\n", "\\x1B[31mred\\x0A"},
      {"\x7f", "\\x7F"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // valid UTF-8 is copied
      {"\xf0\x9f\x8e\xad \xe2\x80\xba", "\xf0\x9f\x8e\xad \xe2\x80\xba"},
      // Bytes that are no part of valid UTF-8 are shown as their codes, one by one.
      {"caf\xe9", "caf\\xE9"},
      {"end \xc3", "end \\xC3"},
      {"\xe2\x80 cut", "\\xE2\\x80 cut"},
      {"\x80\xbf", "\\x80\\xBF"},
      {"\xc0\xaf overlong", "\\xC0\\xAF overlong"},
      {"\xed\xa0\x80 surrogate", "\\xED\\xA0\\x80 surrogate"},
      {"\xf4\x90\x80\x80 too high", "\\xF4\\x90\\x80\\x80 too high"},
      {"\xff\xfe", "\\xFF\\xFE"},
      {std::string(120, 'a'), std::string(120, 'a')},
      {std::string(121, 'a'), std::string(120, 'a') + "\u2026"},
      {std::string(119, 'a') + "\n\n", std::string(119, 'a') + "\\x0A\u2026"},
      // The cut comes between characters, never inside one.
      {std::string(119, 'a') + "\xc3\xa9" "b", std::string(119, 'a') + "\xc3\xa9\u2026"},
      {std::string(118, 'a') + "\xf0\x9f\x8e\xadx", std::string(118, 'a') + "\xf0\x9f\x8e\xad\u2026"},
      {std::string(120, 'a') + "\xc3\xa9", std::string(120, 'a') + "\u2026"},
      {std::string(119, 'a') + "\xe9\xe9", std::string(119, 'a') + "\\xE9\u2026"},
      {std::string(5000, '\r'), [] {
         // Each carriage return shows as four bytes, so 30 of them fill the 120.
         std::string s;
         for (int i = 0; i < 30; ++i) s += "\\x0D";
         return s + "\u2026";
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_text(c.in), c.out) << c.in.size();
}

TEST(InputTexts, ParseNumberTakesWholeWordsOnly) {
  const struct {
    std::string word;
    bool ok;
    double value;
  } cases[] = {
      {"50", true, 50},     {"-2.5", true, -2.5}, {"1e3", true, 1000}, {"0x10", true, 16}, {"2.0", true, 2},
      {"", false, 0},       {"5x", false, 0},     {"fifty", false, 0}, {"5 ", false, 0},
      {std::string("5\0" "1", 3), false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -99 as a value, so a refused word such as 5x must leave it in v untouched.
    double v = -99;
    EXPECT_EQ(parse_number(c.word, v), c.ok) << c.word;
    EXPECT_EQ(v, c.ok ? c.value : -99) << c.word;
  }
  double v = 0;
  EXPECT_TRUE(parse_number("inf", v));
  EXPECT_TRUE(std::isinf(v));
  // NaN equals nothing, itself included, so a table row compared with EXPECT_EQ could not check
  // it.
  EXPECT_TRUE(parse_number("nan", v));
  EXPECT_TRUE(std::isnan(v));
}

TEST(InputTexts, WordsAndUpperCase) {
  EXPECT_EQ(split_words("  GO \t 2 "), (std::vector<std::string>{"GO", "2"}));
  EXPECT_EQ(split_words(" \t "), std::vector<std::string>{});
  // Only ASCII letters change; the two bytes of the accented letter pass through.
  EXPECT_EQ(upper_copy("Fade out \xc3\xa9!"), "FADE OUT \xc3\xa9!");
}

}  // namespace
}  // namespace vh
