/*
 * Runs the cue-list edits on small lists and compares the resulting order, numbers, groups and
 * layer ends with expected values. The helpers build a list from number texts alone, giving the
 * cues the ids c0, c1 and so on by position, and flatten a list back to its ids or numbers so that
 * one expectation covers the whole order. An edit changes the list in place, so a table row starts
 * from a fresh one. Some steps depend on order: follows are synced after a move, and groups are
 * normalised again when membership changes.
 */
#include "show/cue_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vh {
namespace {

Cue numbered(const std::string& id, const std::string& number) {
  Cue c;
  c.id = id;
  c.number = number;
  return c;
}

CueList list_of(const std::vector<std::string>& numbers) {
  CueList l;
  // The id records the starting position: list_of({"1", "2"}) gives c0 numbered 1 and c1 numbered
  // 2. The tests name cues by these ids, so an id still tells where its cue stood after an edit
  // has moved it.
  for (std::size_t k = 0; k < numbers.size(); ++k) l.cues.push_back(numbered("c" + std::to_string(k), numbers[k]));
  return l;
}

std::vector<std::string> numbers_of(const CueList& l) {
  std::vector<std::string> out;
  for (const Cue& c : l.cues) out.push_back(c.number);
  return out;
}

std::vector<std::string> ids_of(const CueList& l) {
  std::vector<std::string> out;
  for (const Cue& c : l.cues) out.push_back(c.id);
  return out;
}

TEST(InsertNewCue, NumbersBetweenNumberedNeighbours) {
  // The index `after` names the cue to insert behind, and `lands_at` is where the new cue must
  // then be found. With numbers 1 and 2 and after 0, the cue lands at 1 and is numbered 1.5.
  // Between 1.001 and 1.002 no number is free at three decimals, so the cue stays unnumbered
  // rather than repeating a neighbour's number.
  struct Row {
    std::vector<std::string> numbers;
    int after;
    int lands_at;
    std::string number;
  } rows[] = {
      {{"1", "2"}, 0, 1, "1.5"},
      {{"7"}, 0, 1, "8"},
      {{}, 0, 0, "1"},
      {{"1.001", "1.002"}, 0, 1, ""},
      {{"1", "2"}, 99, 2, "3"},          // beyond the end: at the end
      {{"1", "2"}, -5, 0, "0.5"},        // at the top, below the first
      {{"0.5"}, -1, 0, "0.1"},
      {{"1", "", "", "2"}, 1, 2, "1.5"},  // unnumbered neighbours are skipped
  };
  for (const Row& r : rows) {
    CueList l = list_of(r.numbers);
    const std::string id = insert_new_cue(l, r.after, "New");
    // This has to stop the test on failure: lands_at may equal the old size, so without the added
    // cue the next line would read past the end of the vector.
    ASSERT_EQ(l.cues.size(), r.numbers.size() + 1);
    const Cue& c = l.cues[static_cast<std::size_t>(r.lands_at)];
    EXPECT_EQ(c.id, id);
    EXPECT_EQ(c.id.size(), 16u);
    EXPECT_EQ(c.name, "New");
    EXPECT_EQ(c.number, r.number) << "after " << r.after;
  }
}

TEST(NeighbourNumbers, WalkPastUnnumberedAndOutOfRange) {
  const CueList l = list_of({"", "2", "", "4.5", ""});
  // Numbers come back in thousandths, so "2" is 2000 and "4.5" is 4500. An index before the list
  // searches from its first cue, and one past the end searches back from its last.
  EXPECT_EQ(next_cue_number(l, -3), 2000);
  EXPECT_EQ(next_cue_number(l, 2), 4500);
  // Only an unnumbered cue is left at the end, so there is no number to give and the result is
  // empty, which is distinct from a number of zero.
  EXPECT_FALSE(next_cue_number(l, 4));
  EXPECT_EQ(previous_cue_number(l, 99), 4500);
  EXPECT_EQ(previous_cue_number(l, 2), 2000);
  EXPECT_FALSE(previous_cue_number(l, 0));
  EXPECT_FALSE(previous_cue_number(l, -1));
}

TEST(InsertPasted, NewIdsNumbersAndLayerKeysFollowThePaste) {
  CueList l = list_of({"1", "2"});
  Cue a = numbered("old-a", "9");
  Video v;
  v.id = "old-video";
  v.file = "a.mov";
  // A note about how the original layer ended doesn't belong to the copy, so the paste must clear
  // it.
  v.end_note = "stale";
  a.videos.push_back(v);
  Sound s;
  s.id = "old-sound";
  s.file = "a.wav";
  a.sounds.push_back(s);
  Cue b = numbered("old-b", "10");
  // These keys sit in b but name a video in a. The old-to-new id mapping must therefore span the
  // whole paste; renewing the cues one at a time would leave the keys pointing at the original
  // video.
  b.layer_keys.push_back(LayerKeys{"old-video", 31, {}, {}});
  b.layer_keys.push_back(LayerKeys{"not-pasted", 1, {}, {}});
  Cue c = numbered("old-c", "");

  EditMessages messages;
  const auto ids = insert_pasted(l, 0, {a, b, c}, true, &messages);
  ASSERT_EQ(ids.size(), 3u);
  // The pasted cues came with the numbers 9, 10 and none, and all three are numbered afresh to fit
  // between 1 and 2. The order of the list and of its numbers thus stays the same.
  EXPECT_EQ(numbers_of(l), (std::vector<std::string>{"1", "1.5", "1.6", "1.7", "2"}));
  // The returned ids are in paste order, so ids[0] belongs to the cue at index 1 and ids[2] to the
  // one at index 3.
  EXPECT_EQ(ids_of(l)[1], ids[0]);
  EXPECT_EQ(ids_of(l)[3], ids[2]);
  const Cue& pa = l.cues[1];
  EXPECT_NE(pa.id, "old-a");
  EXPECT_NE(pa.videos[0].id, "old-video");
  EXPECT_NE(pa.sounds[0].id, "old-sound");
  EXPECT_TRUE(pa.videos[0].end_note.empty());
  // Keys on a pasted layer follow its new id; keys on other layers keep theirs.
  EXPECT_EQ(l.cues[2].layer_keys[0].layer, pa.videos[0].id);
  EXPECT_EQ(l.cues[2].layer_keys[1].layer, "not-pasted");
  EXPECT_TRUE(messages.empty());
}

TEST(InsertPasted, IntoAnEmptyListNumbersOneTwoThree) {
  CueList l;
  // The index lies past the end of an empty list, and the null pointer shows that a caller need
  // not collect messages.
  insert_pasted(l, 5, {Cue{}, Cue{}, Cue{}}, false, nullptr);
  EXPECT_EQ(numbers_of(l), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(GiveNewIds, RenewsEveryIdButLeavesLayerKeys) {
  Cue c;
  c.id = "x";
  // Neither sound is given an id here, so the later inequality shows that ids are made per layer
  // and not once per cue.
  c.sounds.resize(2);
  c.videos.resize(1);
  c.devamps.resize(1);
  c.fades.resize(1);
  c.taviks.resize(1);
  c.taviks[0].end_note = "n";
  c.layer_keys.push_back(LayerKeys{"keep", 1, {}, {}});
  give_new_ids(c);
  EXPECT_EQ(c.id.size(), 16u);
  EXPECT_NE(c.sounds[0].id, c.sounds[1].id);
  for (const std::string& id : {c.videos[0].id, c.devamps[0].id, c.fades[0].id, c.taviks[0].id})
    EXPECT_EQ(id.size(), 16u);
  EXPECT_TRUE(c.taviks[0].end_note.empty());
  // The keys may name a layer of another cue, which this single-cue call can't see. Following
  // renamed layers is left to insert_pasted.
  EXPECT_EQ(c.layer_keys[0].layer, "keep");
}

TEST(RemoveCues, RemovesOnlyTheNamedCues) {
  CueList l = list_of({"1", "2", "3"});
  EXPECT_EQ(remove_cues(l, {"nope"}, nullptr), 0);
  EXPECT_EQ(l.cues.size(), 3u);
  // The result counts the cues removed, not the ids asked for: three ids go in, one is unknown,
  // and 2 comes back.
  EXPECT_EQ(remove_cues(l, {"c0", "c2", "nope"}, nullptr), 2);
  EXPECT_EQ(ids_of(l), (std::vector<std::string>{"c1"}));
}

TEST(MoveCues, BlockLandsBeforeTheCueAtTheIndex) {
  // `to` is an index into the list as it stands before the move. For c0 and c3 with to 2, the cue
  // there is c2, so the block lands in front of it and gives c1, c0, c3, c2, c4. Counting after
  // the block was taken out would put it in front of c4 instead.
  struct Row {
    CueIds ids;
    int to;
    std::vector<std::string> order;
  } rows[] = {
      {{"c0", "c1"}, 5, {"c2", "c3", "c4", "c0", "c1"}},
      {{"c3", "c4"}, 0, {"c3", "c4", "c0", "c1", "c2"}},
      {{"c2"}, 2, {"c0", "c1", "c2", "c3", "c4"}},  // onto its own place
      {{"c2"}, 3, {"c0", "c1", "c2", "c3", "c4"}},
      {{"c0", "c3"}, 2, {"c1", "c0", "c3", "c2", "c4"}},
      {{"c4"}, -7, {"c4", "c0", "c1", "c2", "c3"}},
      {{"c0"}, 99, {"c1", "c2", "c3", "c4", "c0"}},
      {{"none"}, 1, {"c0", "c1", "c2", "c3", "c4"}},
  };
  for (const Row& r : rows) {
    CueList l = list_of({"1", "2", "3", "4", "5"});
    move_cues(l, r.ids, r.to);
    EXPECT_EQ(ids_of(l), r.order) << "to " << r.to;
  }
}

TEST(Renumber, StartAndStepMustBeNumbers) {
  CueList l = list_of({"1", "2", "3", "4"});
  // c2 is left out on purpose: it keeps its number 3 and uses up no step, so the others become 10,
  // 10.5 and 11.
  const CueIds all3{"c0", "c1", "c3"};
  EXPECT_FALSE(renumber(l, all3, "10", "0"));
  EXPECT_FALSE(renumber(l, all3, "ten", "1"));
  EXPECT_FALSE(renumber(l, all3, "10", "-1"));
  // The refused calls must leave the numbers untouched, which means both texts are checked before
  // the first cue is changed.
  EXPECT_EQ(numbers_of(l), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_TRUE(renumber(l, all3, "10", "0.5"));
  EXPECT_EQ(numbers_of(l), (std::vector<std::string>{"10", "10.5", "3", "11"}));
}

TEST(LastSelectedIndex, LastInListOrderElseTheEnd) {
  const CueList l = list_of({"1", "2", "3"});
  EXPECT_EQ(last_selected_index(l, {"c2", "c0"}), 2);
  EXPECT_EQ(last_selected_index(l, {"c1"}), 1);
  // With nothing selected the answer is the last cue, so an insert after it appends. An empty list
  // gives -1, which insert_new_cue takes as the top.
  EXPECT_EQ(last_selected_index(l, {}), 2);
  EXPECT_EQ(last_selected_index(CueList{}, {"c1"}), -1);
}

TEST(DuplicateNumbers, CanonicalTextsOfSharedValues) {
  // Numbers are compared by value, so "2" and "2.0" clash and are reported once in their shortest
  // form. Cues without a number don't clash with one another, and in the next case neither do the
  // two "x" texts, which are not numbers.
  EXPECT_EQ(duplicate_numbers(list_of({"1", "2", "2.0", "3", ""})), (std::set<std::string>{"2"}));
  EXPECT_EQ(duplicate_numbers(list_of({"2.50", "2.5", "x", "x", "", ""})), (std::set<std::string>{"2.5"}));
  EXPECT_TRUE(duplicate_numbers(list_of({"1", "2"})).empty());
}

TEST(SyncFollows, FollowComesFromTheNextCuesStartAndTheFirstIsGo) {
  CueList l = list_of({"1", "2", "3"});
  l.cues[0].starts = follow_auto_follow;
  l.cues[1].starts = follow_auto_continue;
  l.cues[2].starts = follow_none;
  l.cues[2].follow = follow_auto_follow;  // the last cue's follow is left alone
  // Data runs backwards here: cue 0 takes its follow from the start of cue 1, and cue 1 from that
  // of cue 2. The first cue has no predecessor, so its own start is reset.
  sync_follows(l);
  EXPECT_EQ(l.cues[0].starts, follow_none);
  EXPECT_EQ(l.cues[0].follow, follow_auto_continue);
  EXPECT_EQ(l.cues[1].follow, follow_none);
  EXPECT_EQ(l.cues[2].follow, follow_auto_follow);

  // A cue that started after the previous, moved to the top, starts by GO.
  CueList m = list_of({"1", "2"});
  m.cues[1].starts = follow_auto_follow;
  move_cues(m, {"c1"}, 0);
  sync_follows(m);
  EXPECT_EQ(m.cues[0].id, "c1");
  EXPECT_EQ(m.cues[0].starts, follow_none);
}

TEST(NormaliseGroups, RunsUnbrokenUnknownClearedEmptyRemoved) {
  CueList l = list_of({"1", "2", "3", "4", "5", "6"});
  l.groups = {{"g", "Group"}, {"empty", "Nothing"}};
  // Cues 1 and 4 are in the group and the two between them are not. The run is mended by pulling
  // cues 2 and 3 in, not by splitting the group.
  l.cues[1].group = "g";
  l.cues[4].group = "g";
  l.cues[5].group = "ghost";
  normalise_groups(l);
  std::vector<std::string> groups;
  for (const Cue& c : l.cues) groups.push_back(c.group);
  EXPECT_EQ(groups, (std::vector<std::string>{"", "g", "g", "g", "g", ""}));
  ASSERT_EQ(l.groups.size(), 1u);
  EXPECT_EQ(l.groups[0].id, "g");
}

TEST(NormaliseGroups, GroupEndsBecomeConcrete) {
  CueList l = list_of({"1", "2", "3", "4"});
  l.groups = {{"g", ""}};
  l.cues[1].group = l.cues[2].group = "g";
  auto grouped_end = [] {
    LayerEnd e;
    e.group = true;
    // The fade must survive normalising, while the offset of 3 seconds must be reset to 0, so both
    // start from values other than their defaults.
    e.fade = 2.0;
    e.at = 3.0;
    return e;
  };
  l.cues[1].sounds.resize(1);
  l.cues[1].sounds[0].end = grouped_end();
  l.cues[2].videos.resize(1);
  l.cues[2].videos[0].end = grouped_end();
  l.cues[0].taviks.resize(1);
  l.cues[0].taviks[0].end = grouped_end();
  // This end already names a cue, yet its group flag is set and cue 0 is in no group. The flag
  // decides, so the named cue is dropped as well.
  l.cues[0].taviks[0].end.kind = end_at_cue;
  l.cues[0].taviks[0].end.cue = "c3";
  normalise_groups(l);
  // Ends as the cue after the group starts; the fade and the group flag stay.
  const LayerEnd& s = l.cues[1].sounds[0].end;
  EXPECT_EQ(s.kind, end_at_cue);
  EXPECT_EQ(s.cue, "c3");
  EXPECT_EQ(s.at, 0);
  EXPECT_EQ(s.fade, 2.0);
  EXPECT_TRUE(s.group);
  EXPECT_EQ(l.cues[2].videos[0].end.cue, "c3");
  // Not in a group: ends with its cue.
  EXPECT_EQ(l.cues[0].taviks[0].end.kind, end_with_cue);
  EXPECT_EQ(l.cues[0].taviks[0].end.cue, "");

  // The group at the end of the list: until stopped.
  l.cues[3].group = "g";
  // The same list is normalised a second time. Because the group flag was kept, the ends can be
  // worked out again: with c3 now inside the group no cue follows it, and the end at c3 has to go.
  normalise_groups(l);
  EXPECT_EQ(l.cues[1].sounds[0].end.kind, end_until_stopped);
  EXPECT_EQ(l.cues[1].sounds[0].end.cue, "");
}

}  // namespace
}  // namespace vh
