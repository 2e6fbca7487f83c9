/*
 * Pins down the plain data records of a show: their default values, the ids they get, and the
 * small lookups on a cue list. It keeps two starting points apart, the bare Show that a reader
 * fills in and the one that make_new_show prepares for the user. Other tests check that the main
 * list is created only on request, that copies share nothing, and that derive_starts works out how
 * a cue starts from the cue before it. No files are touched, and each test builds its own records.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "show/show.h"

namespace vh {
namespace {

// Checks only the form: exactly 16 characters, digits or lower-case a to f. An upper-case digit
// fails.
bool looks_like_id(const std::string& s) {
  if (s.size() != 16) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

TEST(NewId, SixteenLowerHexDigitsAndNoRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = new_id();
    EXPECT_TRUE(looks_like_id(id)) << id;
    seen.insert(id);
  }
  // The set drops repeats, so a single duplicate among the thousand ids would leave 999 here.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Show, NewShowHasOneMainListAndItsDefaults) {
  Show show;
  show.name = "leftover";
  // Starts from a used show, so that make_new_show is seen to replace the old name and the three
  // lists rather than add to them.
  show.cue_lists.resize(3);
  make_new_show(show);
  EXPECT_TRUE(looks_like_id(show.id));
  EXPECT_EQ(show.name, "Untitled show");
  EXPECT_EQ(show.frame_rate.num, 60);
  EXPECT_EQ(show.frame_rate.den, 1);
  EXPECT_EQ(show.crossfade, 1.0);
  EXPECT_EQ(show.fade_out_all, 3.0);
  EXPECT_EQ(show.audio_buffer_ms, 10.0);
  EXPECT_TRUE(show.jump_tracking);
  EXPECT_TRUE(show.go_ends_previous);
  EXPECT_FALSE(show.pause_keeps_fading);
  EXPECT_TRUE(show.machine_cost_against);
  EXPECT_EQ(show.lucimesh.version, 2);
  EXPECT_TRUE(show.lucimesh.empty());
  ASSERT_EQ(show.cue_lists.size(), 1u);
  EXPECT_EQ(show.cue_lists[0].name, "Main");
  EXPECT_TRUE(looks_like_id(show.cue_lists[0].id));
  // The show and its list must not share one id.
  EXPECT_NE(show.cue_lists[0].id, show.id);
  EXPECT_TRUE(show.cue_lists[0].cues.empty());
  EXPECT_TRUE(show.cue_lists[0].groups.empty());
}

TEST(Show, DefaultShowIsWhatTheReaderStartsFrom) {
  Show show;
  EXPECT_TRUE(show.id.empty());
  // Differs on purpose from make_new_show, which sets 1.0 here and adds a list.
  EXPECT_EQ(show.crossfade, 0.0);
  EXPECT_TRUE(show.cue_lists.empty());
  EXPECT_FALSE(show.inputs.osc_on);
  EXPECT_EQ(show.inputs.osc_port, 53000u);
  EXPECT_EQ(show.dmx_out.priority, 150);
  EXPECT_FALSE(show.dmx_out.on);
}

TEST(Show, MainListOfAShowWithoutListsLeavesItAlone) {
  const Show show;
  // The show is const, so the call cannot add a list. It gives back an empty list named "Main"
  // without an id, and the show still has none.
  const CueList& list = show.main_list();
  EXPECT_TRUE(list.id.empty());
  EXPECT_EQ(list.name, "Main");
  EXPECT_TRUE(list.cues.empty());
  EXPECT_TRUE(show.cue_lists.empty());
}

TEST(Show, EnsureMainListMakesOneListOnceAndMainListSeesIt) {
  Show show;
  CueList& made = show.ensure_main_list();
  made.cues.push_back(Cue{});
  // Copied as a string, so the comparison below does not go through the first reference after the
  // second call.
  const std::string id = made.id;
  EXPECT_TRUE(looks_like_id(id));
  CueList& again = show.ensure_main_list();
  EXPECT_EQ(&again, &show.cue_lists[0]);
  EXPECT_EQ(again.id, id);
  EXPECT_EQ(show.cue_lists.size(), 1u);
  EXPECT_EQ(show.main_list().cues.size(), 1u);
}

// Builds a list from pairs of cue id and group id; the other cue fields keep their defaults.
CueList list_of(std::initializer_list<std::pair<const char*, const char*>> cues) {
  CueList list;
  for (const auto& [id, group] : cues) {
    Cue c;
    c.id = id;
    c.group = group;
    list.cues.push_back(c);
  }
  return list;
}

TEST(CueList, IndexOfFindsTheFirstMatchByExactId) {
  const CueList list = list_of({{"a", ""}, {"", ""}, {"b", ""}, {"a", ""}});
  // "a" occurs at 0 and 3, and the first one wins.
  EXPECT_EQ(list.index_of("a"), 0);
  EXPECT_EQ(list.index_of("b"), 2);
  EXPECT_EQ(list.index_of(""), 1);
  EXPECT_EQ(list.index_of("A"), -1);
  EXPECT_EQ(list.index_of("zz"), -1);
  EXPECT_EQ(CueList{}.index_of(""), -1);
}

TEST(CueList, GroupRangeSpansFirstToLastMember) {
  const CueList list = list_of({{"1", ""}, {"2", "g"}, {"3", ""}, {"4", "g"}, {"5", "h"}});
  // Both ends are included, and the range runs over cues outside the group: cue "3" at index 2
  // lies within 1 to 3 though it has no group.
  EXPECT_EQ(list.group_range("g"), std::make_pair(1, 3));
  EXPECT_EQ(list.group_range("h"), std::make_pair(4, 4));
  EXPECT_EQ(list.group_range("x"), std::make_pair(-1, -1));
  // Cues with no group must not form a group of the empty id.
  EXPECT_EQ(list.group_range(""), std::make_pair(-1, -1));
}

TEST(Show, CopiesAreDeepAndCompareByValue) {
  Show a;
  make_new_show(a);
  Cue cue;
  cue.id = new_id();
  Video v;
  v.keys.push_back(VideoKey{});
  cue.videos.push_back(v);
  a.ensure_main_list().cues.push_back(cue);
  a.stage.screens.push_back(Screen(ScreenShape::curved, "S"));
  Show b = a;
  EXPECT_EQ(a, b);
  // The change is made deep inside nested vectors, where a shallow copy would also alter a.
  b.cue_lists[0].cues[0].videos[0].keys[0].values.opacity = 0.5;
  EXPECT_NE(a, b);
  EXPECT_EQ(a.cue_lists[0].cues[0].videos[0].keys[0].values.opacity, 1.0);
  // Makes the two equal again, so the next difference can come only from the added output.
  b = a;
  b.outputs.push_back(OutputConfig{});
  EXPECT_NE(a, b);
}

TEST(OutputConfig, Defaults) {
  const OutputConfig o;
  EXPECT_EQ(o.id, 0);
  EXPECT_TRUE(o.shows_show);
  EXPECT_EQ(o.pattern, pattern_grid);
  EXPECT_EQ(o.grid_divisions, 10);
  EXPECT_EQ(o.solid, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
  EXPECT_FALSE(o.is_pixel);
  EXPECT_EQ(o.pixel_width, 32);
  EXPECT_EQ(o.pixel_height, 32);
  EXPECT_FALSE(o.send);
  EXPECT_EQ(o.universe, 1);
  EXPECT_EQ(o.address, 1);
  EXPECT_TRUE(o.feeds.empty());
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

TEST(DeriveStarts, EachCueStartsAsThePreviousOneFollows) {
  CueList list;
  for (std::uint8_t f : {follow_auto_follow, follow_none, follow_auto_continue}) {
    Cue c;
    c.follow = f;
    // No cue below may keep this value, so a cue that was skipped would show up.
    c.starts = 7;  // stale value: must be replaced
    list.cues.push_back(c);
  }
  derive_starts(list);
  // The follow value moves down by one cue: follows of auto_follow, none, auto_continue give
  // starts of none, auto_follow, none. The first cue has no predecessor, and the last cue's follow
  // reaches no other cue.
  EXPECT_EQ(list.cues[0].starts, follow_none);
  EXPECT_EQ(list.cues[1].starts, follow_auto_follow);
  EXPECT_EQ(list.cues[2].starts, follow_none);
  EXPECT_EQ(list.cues[0].follow, follow_auto_follow);
  EXPECT_EQ(list.cues[1].follow, follow_none);
  EXPECT_EQ(list.cues[2].follow, follow_auto_continue);

  CueList empty;
  derive_starts(empty);
  EXPECT_TRUE(empty.cues.empty());
}

}  // namespace
}  // namespace vh
