/*
 * Table tests for the texts of cue numbers and times. A cue number is held in thousandths as an
 * int64_t and written with up to three decimals; a time is a double in seconds, written to the
 * tenth. The parsers answer nullopt for text they refuse, which keeps a refusal apart from a real
 * zero, while the writers turn values they cannot show into "0" or "0:00".
 */
#include "app/cue_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vh {
namespace {

// Digits after the point are filled up to three: 2.05 gives 2 * 1000 + 50 = 2050. At the limit,
// 10000000009 passes because 1000000000 stood before its last digit, while 10000000010 had
// 1000000001 there and is refused.
TEST(CueNumbers, Parse) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"  12 ", 12000},  {"2.5", 2500},    {"2.05", 2050},  {"10.125", 10125}, {"007", 7000},
      {"5.", 5000},      {".5", 500},      {"\t1.001\r\n", 1001}, {"0", 0},    {"1.000", 1000},
      {"", std::nullopt},      {"   ", std::nullopt},   {".", std::nullopt},
      {"1.2.3", std::nullopt}, {"-1", std::nullopt},    {"+1", std::nullopt},
      {"1,5", std::nullopt},   {"1 5", std::nullopt},   {"1.0000", std::nullopt},
      {"1.2345", std::nullopt}, {"x", std::nullopt},    {"1x", std::nullopt},
      {"1e3", std::nullopt},
      // The whole part may grow while it is at most 1 000 000 000 before the next digit.
      {"10000000009", 10'000'000'009'000}, {"10000000009.999", 10'000'000'009'999},
      {"10000000010", std::nullopt}, {"99999999999", std::nullopt},
      {"000000000000000000000001", 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_cue_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(CueNumbers, Text) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {{0, "0"},         {-7, "0"},        {1000, "1"},      {1010, "1.01"},
               {2500, "2.5"},    {10125, "10.125"}, {1005, "1.005"}, {2050, "2.05"},
               {999, "0.999"},   {10'000'000'009'999, "10000000009.999"}};
  for (const Case& c : cases) EXPECT_EQ(cue_number_text(c.value), c.text) << c.value;
  // Every text written reads back as the same value.
  for (int64_t v : {1, 10, 100, 1001, 123456, 7'000'010}) {
    EXPECT_EQ(parse_cue_number(cue_number_text(v)), v);
  }
}

// A blank text passes here although parse_cue_number gives nullopt for it, so a caller can tell an
// empty field from a wrong one.
TEST(CueNumbers, OrBlank) {
  EXPECT_TRUE(is_cue_number_or_blank(""));
  EXPECT_TRUE(is_cue_number_or_blank("   "));
  EXPECT_TRUE(is_cue_number_or_blank(" 3.5 "));
  EXPECT_FALSE(is_cue_number_or_blank("x"));
  EXPECT_FALSE(is_cue_number_or_blank("-2"));
}

// The expected results fit taking the first multiple of a round step above the lower limit and
// below the upper one, coarse steps first: between 1000 and 1500, both 2000 and 1500 are too high,
// so 1100 is taken. Both limits are excluded, and a missing lower one counts as 0.
TEST(CueNumbers, Between) {
  using O = std::optional<int64_t>;
  struct Case {
    O after, before, result;
  } cases[] = {
      {1000, 2000, 1500},    {1000, 1500, 1100},   {1100, 1200, 1110},
      {2500, std::nullopt, 3000}, {std::nullopt, 1000, 500}, {std::nullopt, std::nullopt, 1000},
      {1001, 1002, std::nullopt}, {2000, 2000, std::nullopt}, {3000, 2000, std::nullopt},
      {1000, 1001, std::nullopt}, {1000, 1002, 1001},   {1999, 5000, 2000},
      {std::nullopt, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cue_number_between(c.after, c.before), c.result)
        << c.after.value_or(-1) << " .. " << c.before.value_or(-1);
  }
  // Nothing lies above the largest int64_t, and stepping up from it would overflow.
  EXPECT_EQ(cue_number_between(std::numeric_limits<int64_t>::max(), std::nullopt), std::nullopt);
}

// Seconds are rounded to tenths before they are split, so a carry runs through: 59.95 becomes 600
// tenths and reads 1:00, not 0:60. 9.2e17 seconds are 9.2e18 tenths, just under the int64_t
// maximum of about 9.22e18.
TEST(TimeTexts, Text) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0:00"},           {65.25, "1:05.3"},    {59.95, "1:00"},
      {3599.96, "1:00:00"},  {3723.4, "1:02:03.4"}, {0.05, "0:00.1"},
      {0.04, "0:00"},        {86399.99, "24:00:00"}, {750, "12:30"},
      {5, "0:05"},           {-3, "0:00"},          {std::nan(""), "0:00"},
      {std::numeric_limits<double>::infinity(), "0:00"}, {1e300, "0:00"},
      {9.2e17, "255555555555555:33:20"},
  };
  for (const Case& c : cases) EXPECT_EQ(time_text(c.seconds), c.text) << c.seconds;
}

// Only the first part may pass 59, so 90:00 is 5400 seconds and 1:60 is refused; only the last
// part may have a fraction.
TEST(TimeTexts, Parse) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"45", 45.0},        {"1:30", 90.0},       {"0:12.5", 12.5},    {"1:00:00", 3600.0},
      {"1:30s", 90.0},     {"1 : 30", 90.0},     {"90", 90.0},        {"90:00", 5400.0},
      {"5.", 5.0},         {".5", 0.5},          {"2S", 2.0},         {" 1:59.9 ", 119.9},
      {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000001", 0.0},
      {"2:75", std::nullopt},   {"1:60", std::nullopt},  {"1.5:00", std::nullopt},
      {"1:2:3:4", std::nullopt}, {"s", std::nullopt},    {".", std::nullopt},
      {"1e3", std::nullopt},    {"", std::nullopt},      {"  ", std::nullopt},
      {":30", std::nullopt},    {"1::2", std::nullopt},  {"1:", std::nullopt},
      {"-5", std::nullopt},     {"+5", std::nullopt},    {"1:30ss", std::nullopt},
      {"1:2.5.1", std::nullopt}, {"inf", std::nullopt},  {"nan", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_time_text(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(TimeTexts, HugeNumbersAreNoTime) {
  // About 1e400, past the largest double of about 1.8e308, so it must be refused rather than
  // become infinity.
  std::string big(400, '9');
  EXPECT_EQ(parse_time_text(big), std::nullopt);
  // 300 digits fit in a double, but times 3600 no longer do.
  EXPECT_EQ(parse_time_text(std::string(308, '9') + ":00:00"), std::nullopt);
  auto fits = parse_time_text(std::string(300, '9'));
  ASSERT_TRUE(fits.has_value());
  EXPECT_TRUE(std::isfinite(*fits));
}

}  // namespace
}  // namespace vh
