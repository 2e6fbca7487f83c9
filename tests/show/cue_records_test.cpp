/*
 * Pins the starting values of the cue records and the small rules that live on them: splitting a
 * fixture text, keeping channel levels sorted, copying a video's base values in and out, and
 * deriving fades from two times. The records are built directly, without a list or a file. A
 * changed default shows up here first, though it would alter the meaning of each record that
 * leaves the field unset.
 */
#include <gtest/gtest.h>

#include "show/cue.h"

namespace vh {
namespace {

TEST(Cue, Defaults) {
  const Cue c;
  EXPECT_EQ(c.trigger, "go");
  EXPECT_TRUE(c.length_follows_files);
  EXPECT_FALSE(c.until_stopped);
  // These three start at -1, not 0, so a fade of zero seconds can be told from one that was never
  // set.
  EXPECT_EQ(c.fade_out_all, -1);
  EXPECT_EQ(c.crossfade_in, -1);
  EXPECT_EQ(c.crossfade_out, -1);
  EXPECT_EQ(c.flatten_picture, "auto");
  EXPECT_FALSE(c.flatten);
  EXPECT_FALSE(c.copies);
  EXPECT_EQ(c.starts, follow_none);
  EXPECT_EQ(c.follow, follow_none);
}

TEST(Layers, Defaults) {
  const Video v;
  EXPECT_EQ(v.speed, 1.0);
  EXPECT_EQ(v.opacity, 1.0);
  EXPECT_EQ(v.scale, 1.0);
  EXPECT_TRUE(v.on_outputs);
  EXPECT_TRUE(v.sound_on);
  EXPECT_EQ(v.audio_channels, -1);
  EXPECT_EQ(v.fade_out_all, -1);
  // A layer whose end is left alone is not carried into later cues.
  EXPECT_EQ(v.end.kind, end_with_cue);
  EXPECT_EQ(v.end.fade, -1);
  EXPECT_FALSE(v.follow.follows());
  EXPECT_EQ(v.follow.scale_x, 0.1);
  EXPECT_EQ(v.follow.scale_y, 0.1);
  EXPECT_EQ(v.follow.offset_x, 0);
  EXPECT_EQ(v.follow.how, follow_how_scale_offset);
  EXPECT_EQ(v.follow.y_from, follow_y_from_upstage);

  const Sound s;
  EXPECT_EQ(s.fade_shape, fade_shape_equal_power);
  EXPECT_EQ(s.fade_out_shape, fade_shape_linear);
  EXPECT_EQ(s.fade_out_all, -1);

  const TavikItem t;
  EXPECT_EQ(t.curve, curve_ease);
  EXPECT_EQ(t.fade_out_curve, curve_linear);
}

TEST(FadeAction, DefaultFadesToSilenceAndBlackOverThreeSecondsThenStops) {
  const FadeAction f;
  EXPECT_EQ(f.duration, 3.0);
  EXPECT_EQ(f.curve, curve_ease);
  EXPECT_EQ(f.level_db, -120.0);
  EXPECT_EQ(f.opacity, 0.0);
  EXPECT_TRUE(f.stop);
}

TEST(TavikItem, TargetIdAndKind) {
  // The target is what follows the first colon, so "a:b:c" gives "b:c", and a text without a colon
  // gives an empty target. The canvas test wants the exact lower-case prefix with its colon:
  // "canvas:" passes with an empty target, while "canvas" fails, and "Canvas:x" fails although its
  // target is still x.
  struct Case {
    const char* fixture;
    const char* target;
    bool canvas;
  };
  const Case cases[] = {
      {"tavik:tavik-0a1b2c3d", "tavik-0a1b2c3d", false},
      {"canvas:canvas-12345678", "canvas-12345678", true},
      {"canvas:", "", true},
      {"canvas", "", false},
      {"Canvas:x", "x", false},
      {"", "", false},
      {"nocolon", "", false},
      {"a:b:c", "b:c", false},
  };
  for (const Case& c : cases) {
    TavikItem t;
    t.fixture = c.fixture;
    EXPECT_EQ(t.target_id(), c.target) << c.fixture;
    EXPECT_EQ(t.is_canvas(), c.canvas) << c.fixture;
  }
}

TEST(TavikItem, SetLevelKeepsChannelsAscending) {
  TavikItem t;
  // Channels 1 and 4 leave room before, between and after. The cases work on copies, so one edit
  // doesn't show in the next: channel 3 goes in between, and channel 4 has its 9 replaced by 12
  // without a second entry.
  t.levels = {{1, 5}, {4, 9}};
  TavikItem insert = t;
  insert.set_level(3, 77);
  EXPECT_EQ(insert.levels, (std::vector<ChannelLevel>{{1, 5}, {3, 77}, {4, 9}}));
  TavikItem change = t;
  change.set_level(4, 12);
  EXPECT_EQ(change.levels, (std::vector<ChannelLevel>{{1, 5}, {4, 12}}));
  TavikItem append = t;
  append.set_level(7, 1);
  EXPECT_EQ(append.levels, (std::vector<ChannelLevel>{{1, 5}, {4, 9}, {7, 1}}));
  TavikItem front = t;
  front.set_level(0, 2);
  EXPECT_EQ(front.levels.front(), (ChannelLevel{0, 2}));
  TavikItem empty;
  empty.set_level(3, 3);
  EXPECT_EQ(empty.levels, (std::vector<ChannelLevel>{{3, 3}}));
}

TEST(Video, ValuesRoundTripThroughTheSixBaseMembers) {
  Video v;
  // The order is opacity, x, y, scale, rotation, speed. The six values all differ, so two swapped
  // members would fail, and binary floating point holds them exactly, so plain equality is enough.
  const LayerValues in{0.25, -3, 4.5, 2, 90, 0.5};
  v.set_values(in);
  EXPECT_EQ(v.opacity, 0.25);
  EXPECT_EQ(v.x, -3);
  EXPECT_EQ(v.y, 4.5);
  EXPECT_EQ(v.scale, 2);
  EXPECT_EQ(v.rotation, 90);
  EXPECT_EQ(v.speed, 0.5);
  EXPECT_EQ(v.values(), in);
}

TEST(LayerFades, ImpliedFormFollowsTheFadeTimes) {
  EXPECT_EQ(implied_fades(0, 0), LayerFades{});
  // Only a time above zero counts as a typed fade: 1.5 marks the fade in, while -1 leaves the fade
  // out unmarked just as 0 does.
  const LayerFades f = implied_fades(1.5, -1);
  EXPECT_TRUE(f.in_typed);
  EXPECT_FALSE(f.out_typed);
  EXPECT_EQ(f.in_at, 0);
  EXPECT_FALSE(f.in_moved);
  EXPECT_TRUE(implied_fades(0, 2).out_typed);
}

}  // namespace
}  // namespace vh
