/*
 * Checks the input settings and the small steps behind them: defaults, the list of PSN sources and
 * its alignment, blank trimming, timecode text and the builders of fired actions. The list tests
 * also check the returned bool, which tells whether anything changed. A shared NaN and a builder
 * of sources serve more than one test, but no state passes between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "io/dmx_out_config.h"
#include "io/fired_action.h"
#include "io/inputs_config.h"
#include "io/timecode.h"

namespace vh {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(InputsConfig, DefaultListensToNothing) {
  const InputsConfig c;
  EXPECT_FALSE(c.osc_on || c.sacn_on || c.artnet_on || c.psn_on || c.midi_on || c.timecode_on || c.strings_on);
  EXPECT_EQ(c.osc_port, 53000u);
  EXPECT_EQ(c.strings_port, 53100u);
  EXPECT_EQ(c.msc_device, 127);
  EXPECT_EQ(c.ltc_channel, 1);
  EXPECT_EQ(c.timecode_source, 0);
  EXPECT_TRUE(c.bindings.empty());
  EXPECT_TRUE(c.psn_sources.empty());

  const InputBinding b;
  EXPECT_EQ(b.kind, input_kind_osc);
  EXPECT_TRUE(b.address.empty());
  EXPECT_EQ(b.action, 0);
  EXPECT_EQ(b.universe, 1);
  EXPECT_EQ(b.channel, 1);
  EXPECT_EQ(b.midi_type, 0);
  // Channel 0 stands for any channel, so a new MIDI trigger is not tied to one.
  EXPECT_EQ(b.midi_channel, 0);
  EXPECT_EQ(b.midi_number, 60);
  EXPECT_EQ(b.output, 1);

  const DmxOutConfig d;
  EXPECT_FALSE(d.on);
  EXPECT_EQ(d.priority, 150);
  EXPECT_TRUE(d.iface.empty());
}

TEST(PsnSource, AlignmentCountsNaNAsSet) {
  PsnSource s;
  EXPECT_FALSE(s.has_alignment());
  // -0.0 compares equal to 0, so a negative zero still counts as not set.
  s.offset_y = -0.0;
  EXPECT_FALSE(s.has_alignment());
  for (double PsnSource::*member : {&PsnSource::offset_x, &PsnSource::offset_y, &PsnSource::offset_z, &PsnSource::turn}) {
    PsnSource t;
    t.*member = 0.5;
    EXPECT_TRUE(t.has_alignment());
    t.*member = kNaN;
    EXPECT_TRUE(t.has_alignment());
  }
}

PsnSource source(const char* address, const char* name, double x, double turn = 0) {
  PsnSource s;
  s.address = address;
  s.name = name;
  s.offset_x = x;
  s.turn = turn;
  return s;
}

// The steps work on one list, so their order matters. An entry is found by its whole address: a
// longer address that begins with a stored one finds nothing.
TEST(PsnSources, FindSetAndRename) {
  std::vector<PsnSource> list;
  EXPECT_FALSE(set_psn_source(list, source("", "x", 1)));  // no address: nothing
  EXPECT_TRUE(set_psn_source(list, source("10.0.0.5", "Lead", 1)));
  EXPECT_TRUE(set_psn_source(list, source("10.0.0.6", "", 2)));
  EXPECT_FALSE(set_psn_source(list, source("10.0.0.5", "Lead", 1)));  // unchanged
  EXPECT_TRUE(set_psn_source(list, source("10.0.0.5", "Lead", 3)));
  ASSERT_NE(find_psn_source(list, "10.0.0.5"), nullptr);
  EXPECT_EQ(find_psn_source(list, "10.0.0.5")->offset_x, 3);
  EXPECT_EQ(find_psn_source(list, "10.0.0.50"), nullptr);
  // All-zero numbers remove the entry, whatever the name.
  EXPECT_TRUE(set_psn_source(list, source("10.0.0.6", "other", 0)));
  // The call before removed the entry, so there is no change left to report.
  EXPECT_FALSE(set_psn_source(list, source("10.0.0.6", "", 0)));
  ASSERT_EQ(list.size(), 1u);

  list.push_back(source("10.0.0.7", "B", 1));
  // A rename is refused for an empty new address, the address the entry already has, one that
  // another entry holds, or an old address that is not in the list. The name N is dropped with it,
  // as the check for Lead shows.
  EXPECT_FALSE(rename_psn_source(list, "10.0.0.5", "", "N"));
  EXPECT_FALSE(rename_psn_source(list, "10.0.0.5", "10.0.0.5", "N"));
  EXPECT_FALSE(rename_psn_source(list, "10.0.0.5", "10.0.0.7", "N"));  // taken
  EXPECT_FALSE(rename_psn_source(list, "10.0.0.9", "10.0.0.8", "N"));  // absent
  // An empty new name keeps the old one; a name that is given replaces it.
  EXPECT_TRUE(rename_psn_source(list, "10.0.0.5", "10.0.0.8", ""));
  EXPECT_EQ(list[0].address, "10.0.0.8");
  EXPECT_EQ(list[0].name, "Lead");
  EXPECT_TRUE(rename_psn_source(list, "10.0.0.8", "10.0.0.9", "New"));
  EXPECT_EQ(list[0].name, "New");
}

TEST(PsnSources, AlignmentTurnsThenOffsets) {
  std::vector<PsnSource> list{source("1.2.3.4", "", 10, 90)};
  list[0].offset_y = 20;
  list[0].offset_z = 1;
  // The turn is in degrees about z and comes first: (1, 0) turned by 90 is (0, 1), and the offsets
  // 10 and 20 then give (10, 21). Offsets first would give (-20, 11).
  const PsnPosition p = apply_psn_alignment({1, 0, 2}, list, "1.2.3.4");
  EXPECT_NEAR(p.x, 10, 1e-12);
  EXPECT_NEAR(p.y, 21, 1e-12);
  EXPECT_NEAR(p.z, 3, 1e-12);
  const PsnPosition same = apply_psn_alignment({1, 2, 3}, list, "9.9.9.9");
  EXPECT_EQ(same.x, 1);
  EXPECT_EQ(same.y, 2);
  EXPECT_EQ(same.z, 3);
}

TEST(TrimBlanks, OnlySpacesAndTabsAtTheEnds) {
  EXPECT_EQ(trim_blanks("  \tGO 1\t "), "GO 1");
  EXPECT_EQ(trim_blanks(" \t \t"), "");
  EXPECT_EQ(trim_blanks(""), "");
  EXPECT_EQ(trim_blanks("\nx\r"), "\nx\r");
  EXPECT_EQ(trim_blanks("a  b"), "a  b");
}

TEST(Timecode, ParseAcceptsAndRefuses) {
  struct Accept {
    const char* text;
    Timecode expected;
  };
  // Fields may have one digit, and a leading blank is allowed. The semicolon before the frames
  // marks drop-frame and gives rate 29; with a colon or a point the rate is 25.
  const Accept accepted[] = {
      {"01:02:03:04", {1, 2, 3, 4, 25}},
      {"1:2:3:4", {1, 2, 3, 4, 25}},
      {"01:02:03.04", {1, 2, 3, 4, 25}},
      {"01:02:03;04", {1, 2, 3, 4, 29}},
      {"23:59:59:29", {23, 59, 59, 29, 25}},
      {" 7:08:09:10", {7, 8, 9, 10, 25}},
  };
  for (const Accept& a : accepted) {
    Timecode tc{9, 9, 9, 9, 25};
    EXPECT_TRUE(parse_timecode(a.text, tc)) << a.text;
    EXPECT_EQ(tc, a.expected) << a.text;
  }
  for (const char* text : {"24:00:00:00", "00:60:00:00", "00:00:60:00", "00:00:00:30", "01:02:03", "", "-1:00:00:00",
                           "00:00:00,10", "aa:bb:cc:dd", "99999999999999999999:00:00:00", "00:00:00:-1"}) {
    Timecode tc{9, 9, 9, 9, 25};
    EXPECT_FALSE(parse_timecode(text, tc)) << text;
    // A refused text must leave the whole timecode as it was, even when only its last field is
    // bad, as in 00:00:00:30.
    EXPECT_EQ(tc, (Timecode{9, 9, 9, 9, 25})) << text;
  }
}

TEST(Timecode, TextAndSeconds) {
  EXPECT_EQ(timecode_text({1, 0, 0, 0, 29}), "01:00:00;00");
  EXPECT_EQ(timecode_text({1, 2, 3, 4, 25}), "01:02:03:04");
  EXPECT_DOUBLE_EQ(timecode_seconds({0, 1, 2, 15, 30}), 62.5);
  EXPECT_DOUBLE_EQ(timecode_seconds({0, 0, 1, 12, 24}), 1.5);
  // Drop-frame: one minute holds 1798 frame numbers; ten minutes hold 17982.
  EXPECT_NEAR(timecode_seconds({0, 10, 0, 0, 29}), 17982 / (30000.0 / 1001.0), 1e-9);
  // Minute 0 uses frames 0 to 1799 and minute 1 skips the numbers 00 and 01, so 00:01:00;02 is
  // frame 1800. In ten minutes nine skip two each: 18000 - 18 = 17982.
  EXPECT_NEAR(timecode_seconds({0, 1, 0, 2, 29}), 1800 / (30000.0 / 1001.0), 1e-9);
}

TEST(FiredAction, BuildersFillTheirFields) {
  std::vector<FiredAction> actions;
  add_cue_action(actions, 8, "cue1", "/devamp", "layer1");
  add_value_action(actions, 10, 1.7, 0, "sACN 1/5");
  add_value_action(actions, 11, -2, 3, "osc");
  add_value_action(actions, 10, kNaN, 0, "osc");
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(actions[0], (FiredAction{8, "cue1", "layer1", "/devamp", 0, 0}));
  // Values are held to 0..1: 1.7 becomes 1 and -2 becomes 0. NaN becomes 0 as well, as the last
  // check shows.
  EXPECT_EQ(actions[1], (FiredAction{10, "", "", "sACN 1/5", 1.0, 0}));
  EXPECT_EQ(actions[2], (FiredAction{11, "", "", "osc", 0.0, 3}));
  EXPECT_EQ(actions[3].value, 0.0);
}

}  // namespace
}  // namespace vh
