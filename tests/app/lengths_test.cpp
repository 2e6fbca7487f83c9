#include "app/lengths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vh {
namespace {

constexpr LengthUnits metric = LengthUnits::metric;
constexpr LengthUnits imperial = LengthUnits::imperial;

TEST(LengthText, BothUnits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double metres;
    const char* imperial;
    const char* metric;
  } cases[] = {
      {0, "0' 0\"", "0.00 m"},
      {0.3048, "1' 0\"", "0.305 m"},
      {3.8227, "12' 6 1/2\"", "3.823 m"},
      {0.0127, "0' 1/2\"", "0.013 m"},
      {-0.0001, "0' 0\"", "0.00 m"},  // rounds to nothing: no sign in either
      {0.3016, "0' 11 7/8\"", "0.302 m"},
      {-0.5, "-1' 7 11/16\"", "-0.50 m"},
      {0.0005, "0' 0\"", "0.001 m"},  // half a millimetre rounds away from zero
      {2, "6' 6 3/4\"", "2.00 m"},
      {1.5, "4' 11 1/16\"", "1.50 m"},
      {1.234, "4' 9/16\"", "1.234 m"},
      {1.05, "3' 5 5/16\"", "1.05 m"},
      {-0.001, "-0' 1/16\"", "-0.001 m"},
      {0.0254 / 8, "0' 1/8\"", "0.003 m"},
      {0.0254 * 5 / 16, "0' 5/16\"", "0.008 m"},
      {nan, "?", "?"},
      {inf, "?", "?"},
      {-inf, "?", "?"},
  };
  // So large that the count of sixteenths of an inch overflows.
  EXPECT_EQ(length_text(1.7e308, imperial), "?");
  EXPECT_EQ(length_text(-1.7e308, imperial), "?");
  for (const Case& c : cases) {
    EXPECT_EQ(length_text(c.metres, imperial), c.imperial) << c.metres;
    EXPECT_EQ(length_text(c.metres, metric), c.metric) << c.metres;
  }
  // Any value other than imperial is shown in metres.
  EXPECT_EQ(length_text(1.5, static_cast<LengthUnits>(7)), "1.50 m");
  // Huge values print in full rather than wrapping.
  const std::string huge = length_text(1e20, metric);
  EXPECT_GE(huge.size(), 25u) << huge;
  EXPECT_EQ(huge.substr(huge.size() - 2), " m");
  EXPECT_EQ(length_text(-1e20, imperial).substr(0, 4), "-328");
}

TEST(LengthText, ReadsBackAsTheSameLength) {
  // What the field shows on a click is typed text: reading it back must land on the
  // shown value (to the millimetre, or the sixteenth of an inch).
  for (double m = -3.0; m <= 3.0; m += 0.0371) {
    for (LengthUnits u : {metric, imperial}) {
      double back = 1e9;
      std::string error;
      ASSERT_TRUE(parse_length(length_text(m, u), u, back, error)) << length_text(m, u) << ": " << error;
      const double step = u == metric ? 0.0005 : 0.0254 / 32;
      EXPECT_NEAR(back, m, step + 1e-12) << length_text(m, u);
    }
  }
}

TEST(ParseLength, Accepted) {
  struct Case {
    const char* typed;
    double metric;    // result with metric units
    double imperial;  // result with imperial units
  } cases[] = {
      {"4.5 m", 4.5, 4.5},
      {"450 cm", 4.5, 4.5},
      {"4500mm", 4.5, 4.5},
      {"4.5", 4.5, 4.5 * 0.3048},
      {"6", 6, 1.8288},
      {"12'-6\"", 3.81, 3.81},
      {"12' 6", 3.81, 3.81},  // the bare 6 follows a feet term: inches
      {"12 ft 6", 3.81, 3.81},
      {"12' 6 1/2\"", 3.8227, 3.8227},
      {"12 ft 6.5 in", 3.8227, 3.8227},
      {"12 feet 6 1/2 inches", 3.8227, 3.8227},
      {"12 Foot 6 1/2 INCH", 3.8227, 3.8227},
      {"12\xE2\x80\xB2 6 1/2\xE2\x80\xB3", 3.8227, 3.8227},  // primes
      {"12\xE2\x80\x99 6\xE2\x80\x9D", 3.81, 3.81},          // curly quotation marks
      {"12\xE2\x80\x98-6\xE2\x80\x9C", 3.81, 3.81},
      {"\xE2\x88\x92" "1 m", -1, -1},  // the minus sign
      {"1 m 10 cm", 1.1, 1.1},
      {"1,5 m", 1.5, 1.5},
      {"-1/2\"", -0.0127, -0.0127},
      {"1/2 m", 0.5, 0.5},
      {"+2 metres", 2, 2},
      {"  - 3 meter ", -3, -3},
      {".5m", 0.5, 0.5},
      {"5.m", 5, 5},
      {"3 in", 0.0762, 0.0762},
      {"3 inches", 0.0762, 0.0762},
      {"1 metre 5mm", 1.005, 1.005},
      {"12 6", 18, 3.81},  // imperial: the bare 12 is feet, so the 6 after it is inches
      {"0", 0, 0},
      {"-0 m", 0, 0},
  };
  for (const Case& c : cases) {
    for (LengthUnits u : {metric, imperial}) {
      const double want = u == metric ? c.metric : c.imperial;
      double got = 1e9;
      std::string error;
      ASSERT_TRUE(parse_length(c.typed, u, got, error)) << '"' << c.typed << "\": " << error;
      EXPECT_NEAR(got, want, 1e-9) << '"' << c.typed << "\" " << length_units_name(u);
    }
  }
  // A zero result is +0, whatever the sign typed.
  double zero = 1;
  std::string error;
  ASSERT_TRUE(parse_length("-0", metric, zero, error));
  EXPECT_FALSE(std::signbit(zero));
}

TEST(ParseLength, Refused) {
  const std::string not_a_length = "\" is not a length (try 12' 6 1/2\" or 4.5 m)";
  const std::string mixes = "\" mixes feet or inches with metres";
  struct Case {
    std::string typed;
    std::string error;
  } cases[] = {
      {"", "nothing typed"},
      {"   \t", "nothing typed"},
      {"-", "nothing typed"},
      {" + ", "nothing typed"},
      {"1/0", "\"1/0" + not_a_length},
      {".", "\"." + not_a_length},
      {",", "\"," + not_a_length},
      {"12 ftx", "\"12 ftx" + not_a_length},
      {"4.5 km", "\"4.5 km" + not_a_length},
      {"12'-", "\"12'-" + not_a_length},  // a dash after feet still needs the inches
      {"12-6", "\"12-6" + not_a_length},  // no feet before the dash (metric: 12 m)
      {"--5", "\"--5" + not_a_length},
      {"5 /", "\"5 /" + not_a_length},
      {"abc", "\"abc" + not_a_length},
      {"1 m 2 in", "\"1 m 2 in" + mixes},
      {"1 M 2 IN", "\"1 M 2 IN" + mixes},  // the message holds the text as typed
      {"12\xE2\x80\xB2 1 m", "\"12\xE2\x80\xB2 1 m" + mixes},
      {"12\xE2\x80", "\"12\xE2\x80" + not_a_length},  // a cut-off mark
      {std::string(400, '9'), "\"" + std::string(400, '9') + not_a_length},
  };
  for (const Case& c : cases) {
    double metres = 42;
    std::string error;
    EXPECT_FALSE(parse_length(c.typed, metric, metres, error)) << '"' << c.typed << '"';
    EXPECT_EQ(error, c.error) << '"' << c.typed << '"';
    EXPECT_EQ(metres, 42) << "a refused text leaves the length alone";
  }
  // A bare number is feet in imperial units, so there "12-6" is twelve feet six inches.
  double metres = 0;
  std::string error;
  EXPECT_TRUE(parse_length("12-6", imperial, metres, error));
  EXPECT_NEAR(metres, 3.81, 1e-9);
}

TEST(LengthUnitsNames, RoundTripAndExactness) {
  EXPECT_STREQ(length_units_name(metric), "metric");
  EXPECT_STREQ(length_units_name(imperial), "imperial");
  EXPECT_STREQ(length_units_name(static_cast<LengthUnits>(5)), "metric");
  LengthUnits u = metric;
  EXPECT_TRUE(parse_length_units("imperial", u));
  EXPECT_EQ(u, imperial);
  EXPECT_TRUE(parse_length_units("metric", u));
  EXPECT_EQ(u, metric);
  for (const char* bad : {"Metric", "imperial ", "", "feet"}) {
    u = imperial;
    EXPECT_FALSE(parse_length_units(bad, u)) << bad;
    EXPECT_EQ(u, imperial);
  }
}

}  // namespace
}  // namespace vh
