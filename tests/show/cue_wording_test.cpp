/*
 * Checks the exact English that the show's cue wording functions build for cues, deletions and cue
 * rows. The first tests feed single cues, output lists and id sets to the text functions. The
 * later ones build a numbered cue list, hang layers with chosen ends on it and read the row text
 * and its invalid flag back. Strings are compared whole, so a changed separator, plural or order
 * of parts fails a test.
 */
#include "show/cue_wording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vh {
namespace {

Cue cue(const std::string& id, const std::string& number, const std::string& name = "") {
  Cue c;
  c.id = id;
  c.number = number;
  c.name = name;
  return c;
}

TEST(CueWording, CountsAndContents) {
  const struct {
    std::int32_t n;
    const char* text;
  } rows[] = {{0, "no fades"}, {1, "1 fade"}, {12, "12 fades"}, {-2, "-2 fades"}};
  // Only exactly 1 takes the singular; 0 becomes "no", and a negative count keeps its sign with
  // the plural.
  for (const auto& r : rows) EXPECT_EQ(count_text(r.n, "fade", "fades"), r.text);

  Cue c;
  EXPECT_EQ(deleted_contents_text(c), "");
  c.videos.resize(1);
  c.sounds.resize(2);
  c.devamps.resize(1);
  EXPECT_EQ(deleted_contents_text(c), " (1 video, 2 sounds, 1 devamp)");
  // Tavik items and fades are added after the devamp yet appear before it: the text has a fixed
  // order of kinds and leaves out those with no entries.
  c.taviks.resize(3);
  c.fades.resize(1);
  EXPECT_EQ(deleted_contents_text(c), " (1 video, 2 sounds, 3 Tavik items, 1 fade, 1 devamp)");
}

TEST(CueWording, LabelsPhrasesAndOutputs) {
  EXPECT_EQ(cue_label(cue("a", "", "Preset")), "an unnumbered cue \u00b7 Preset");
  EXPECT_EQ(cue_label(cue("a", "12")), "cue 12");
  EXPECT_EQ(cue_label(cue("a", "4", "Intro")), "cue 4 \u00b7 Intro");

  EXPECT_EQ(layer_phrase("sound", "", cue("a", "3")), "the sound in cue 3");
  EXPECT_EQ(layer_phrase("video", "clip", cue("a", "4")), "the video clip in cue 4");
  // The layer's name is appended as given, even when it repeats the kind.
  EXPECT_EQ(layer_phrase("Tavik item", "Tavik item Wash", cue("a", "")),
            "the Tavik item Tavik item Wash in an unnumbered cue");

  EXPECT_EQ(outputs_text({}), "every output");
  EXPECT_EQ(outputs_text({3}), "Output 3");
  EXPECT_EQ(outputs_text({1, 3}), "Outputs 1, 3");
  EXPECT_EQ(outputs_text({3, -1}), "Outputs 3, -1");
}

TEST(CueWording, DeleteQuestion) {
  std::vector<Cue> cues;
  for (int k = 1; k <= 9; ++k) cues.push_back(cue("c" + std::to_string(k), std::to_string(k)));
  // The id stays "c2", so the rows below can still select this cue while its number reads
  // "unnumbered".
  cues[1].number = "";
  Cue intro = cue("i", "4", "Intro");
  intro.videos.resize(2);
  intro.sounds.resize(1);
  cues.push_back(intro);

  // Unknown ids are dropped. One cue gets its full label and contents; several get numbers only,
  // at most six. Seven ids therefore give six numbers and "1 more", nine give "3 more".
  const struct {
    CueIds ids;
    const char* text;
  } rows[] = {
      {{}, "nothing"},
      {{"nope"}, "nothing"},
      {{"i"}, "cue 4 \u00b7 Intro (2 videos, 1 sound)"},
      {{"c3", "c4"}, "2 cues: 3 and 4"},
      {{"c1", "c2", "c7"}, "3 cues: 1, unnumbered and 7"},
      {{"c1", "c2", "c3", "c4", "c5", "c6"}, "6 cues: 1, unnumbered, 3, 4, 5 and 6"},
      {{"c1", "c3", "c4", "c5", "c6", "c7", "c8"}, "7 cues: 1, 3, 4, 5, 6, 7 and 1 more"},
      {{"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"},
       "9 cues: 1, unnumbered, 3, 4, 5, 6 and 3 more"},
  };
  for (const auto& r : rows) EXPECT_EQ(delete_question_text(cues, r.ids), r.text);
  EXPECT_EQ(delete_title(delete_question_text(cues, {})), "Delete nothing?");
}

// Ids and numbers count from 1 but indexes from 0, so "c3" is l.cues[2].
CueList numbered(int n) {
  CueList l;
  for (int k = 1; k <= n; ++k) l.cues.push_back(cue("c" + std::to_string(k), std::to_string(k)));
  return l;
}

LayerEnd ends_at(const std::string& id) {
  LayerEnd e;
  e.kind = end_at_cue;
  e.cue = id;
  return e;
}

Sound sound_to(const std::string& file, const LayerEnd& end) {
  Sound s;
  s.file = file;
  s.end = end;
  return s;
}

TEST(CueRowDetails, TracksEndsAndReplaces) {
  CueList l = numbered(5);
  // Cue 3: two layers end at later cues; one of cue 1 and two of cue 2 end at it.
  l.cues[0].sounds = {sound_to("a.wav", ends_at("c3"))};
  l.cues[1].sounds = {sound_to("b.wav", ends_at("c3"))};
  Video v;
  v.file = "v.mov";
  v.end = ends_at("c3");
  l.cues[1].videos = {v};
  // This reference points into l.cues, so no cue may be added to the list while it is in use.
  Cue& c = l.cues[2];
  c.sounds = {sound_to("c.wav", ends_at("c5"))};
  Video r1, r2;
  r1.file = r2.file = "r.mov";
  r1.replace = r2.replace = true;
  r1.outputs = {3, 1};
  r2.outputs = {3};
  r1.end.kind = end_until_stopped;
  c.videos = {r1, r2};
  // Without a file this sound adds nothing, so the expected text has no "Replaces sound".
  Sound no_file;
  no_file.replace = true;
  c.sounds.push_back(no_file);
  // Starts as true to prove that the call itself clears it.
  bool invalid = true;
  // Tracks counts c.wav and r1, which runs until stopped; r2 keeps the default end and is left
  // out. Cue 2 supplies two of the three ends but is named once. Outputs {3, 1} and {3} merge into
  // a sorted list without repeats.
  EXPECT_EQ(cue_row_details(l, 2, &invalid),
            "Tracks 2 on \u00b7 Ends 3 from cues 1, 2 \u00b7 Replaces on Outputs 1, 3");
  EXPECT_FALSE(invalid);

  // A replacing video on every output beside one on output 2; a replacing sound.
  Video every;
  every.file = "e.mov";
  every.replace = true;
  Video two = every;
  two.outputs = {2};
  Sound rs = sound_to("r.wav", {});
  rs.replace = true;
  l.cues[3].videos = {two, every};
  l.cues[3].sounds = {rs};
  // A video on every output absorbs the one limited to output 2, whichever comes first.
  EXPECT_EQ(cue_row_details(l, 3), "Replaces on every output \u00b7 Replaces sound");

  EXPECT_EQ(cue_row_details(l, 4), "");
  // Index 5 is one past the last of five cues: it gives empty text and no invalid flag.
  EXPECT_EQ(cue_row_details(l, 5, &invalid), "");
  EXPECT_FALSE(invalid);
}

TEST(CueRowDetails, BrokenEndsAreFlagged) {
  // One target does not exist; the other, "c1", comes before the cue at index 1 that holds the
  // layer.
  for (const char* target : {"missing", "c1"}) {
    CueList l = numbered(3);
    l.cues[1].sounds = {sound_to("a.wav", ends_at(target))};
    bool invalid = false;
    EXPECT_EQ(cue_row_details(l, 1, &invalid), "an end is not valid") << target;
    EXPECT_TRUE(invalid);
    const LayerEndCount count = count_layer_ends(l, 1);
    EXPECT_EQ(count.count, 0);
    EXPECT_TRUE(count.invalid);
  }
  // Layers without a file are not counted; Tavik items are, file or not.
  CueList l = numbered(3);
  // Its missing target would set the invalid flag if the empty file name did not exclude it.
  l.cues[0].sounds = {sound_to("", ends_at("missing"))};
  TavikItem t;
  t.end.kind = end_until_stopped;
  l.cues[0].taviks = {t};
  const LayerEndCount count = count_layer_ends(l, 0);
  EXPECT_EQ(count.count, 1);
  EXPECT_FALSE(count.invalid);
}

TEST(CueRowDetails, EndsFromUnnumberedCues) {
  CueList l = numbered(3);
  l.cues[0].number = "";
  l.cues[0].sounds = {sound_to("a.wav", ends_at("c3"))};
  EXPECT_EQ(cue_row_details(l, 2), "Ends 1 from cue \u2014");
}

}  // namespace
}  // namespace vh
