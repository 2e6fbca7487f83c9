/*
 * Checks which layers of earlier cues are still up at a later cue, and how ends, fades, devamps
 * and triggers are repaired when cues are pasted or deleted. The small builders make numbered cues
 * and layers, and each test then sets only the links it is about. Cues are asked for by index from
 * 0 while ids and numbers start at 1, so index 3 is cue "c4". Several tests change one list step
 * by step, so their later checks depend on the earlier assignments. Messages are compared word for
 * word and in order, because they are part of what the functions return.
 */
#include "show/references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show/cue_edits.h"

namespace vh {
namespace {

// Cues numbered "1" to "n" with ids "c1" to "cn", all started by GO.
CueList cues(int n) {
  // The list counts from 0 and the ids from 1: cues(5) puts "c1" at index 0 and "c5" at index 4.
  CueList l;
  for (int k = 1; k <= n; ++k) {
    Cue c;
    c.id = "c" + std::to_string(k);
    c.number = std::to_string(k);
    l.cues.push_back(c);
  }
  return l;
}

// Gives an end aimed at a cue's id, not its number; `at` is how long after that cue's start the
// layer still runs.
LayerEnd ends_at_cue(const std::string& cue, double at = 0) {
  LayerEnd e;
  e.kind = end_at_cue;
  e.cue = cue;
  e.at = at;
  // A fixed fade lets the delete test see that aiming an end at another cue leaves the fade alone.
  e.fade = 1.5;
  return e;
}

LayerEnd ends_when_stopped() {
  LayerEnd e;
  e.kind = end_until_stopped;
  return e;
}

Sound sound(const std::string& id, const std::string& file, LayerEnd end = {}) {
  Sound s;
  s.id = id;
  s.file = file;
  s.end = end;
  return s;
}

// An empty `outputs` stands for every output, so a video built without it meets a video on any
// output. An empty `file` gives a layer that never carries and replaces nothing.
Video video(const std::string& id, const std::string& file, std::vector<std::int32_t> outputs = {},
            bool replace = false) {
  Video v;
  v.id = id;
  v.file = file;
  v.outputs = std::move(outputs);
  v.replace = replace;
  return v;
}

// Keeps the order of the result, so comparing ids checks the order of the layers as well as which
// ones are there.
std::vector<std::string> ids(const std::vector<UpLayer>& ups) {
  std::vector<std::string> out;
  for (const UpLayer& u : ups) out.push_back(u.id);
  return out;
}

TEST(OutputChannels, RoutesElseTheFilesChannels) {
  Sound s;
  const struct {
    std::int32_t channels;
    std::vector<std::int32_t> outputs;
  } rows[] = {{1, {0, 1}}, {0, {0, 1}}, {-3, {0, 1}}, {2, {0, 1}}, {6, {0, 1, 2, 3, 4, 5}}};
  // Without routes the file's channel count decides, but at least two channels come out: 1, 0 and
  // -3 give {0, 1} just as 2 does, and 6 gives 0 to 5.
  for (const auto& r : rows) {
    s.file_channels = r.channels;
    EXPECT_EQ(output_channels(s), r.outputs) << r.channels;
  }
  // Here file_channels is still 6 from the last row, yet only the routes count. Their destinations
  // are 2, 2 and 3, and each is listed once, giving {2, 3}.
  s.routes = {{0, 2, 0}, {1, 2, 0}, {0, 3, 0}};
  EXPECT_EQ(output_channels(s), (std::vector<std::int32_t>{2, 3}));
}

TEST(ReplacedBetween, SameKindSharedOutputsWithAFile) {
  // The two indexes are the cue that started the layer and the cue asked about. The flag says
  // whether that layer is a video, and the last list holds the outputs it uses.
  CueList l = cues(4);
  EXPECT_FALSE(replaced_between(l, 0, 1, true, {}));  // neighbours: nothing between

  l.cues[1].videos = {video("r", "r.mov", {}, true)};
  EXPECT_TRUE(replaced_between(l, 0, 3, true, {1, 3}));  // no outputs replaces everything
  EXPECT_FALSE(replaced_between(l, 0, 3, false, {0, 1}));  // a video never replaces a sound

  // With the replacing video on output 2 alone, a layer on 1 and 3 stays, while one on 2, or on
  // every output, is replaced.
  l.cues[1].videos = {video("r", "r.mov", {2}, true)};
  EXPECT_FALSE(replaced_between(l, 0, 3, true, {1, 3}));
  EXPECT_TRUE(replaced_between(l, 0, 3, true, {}));  // an earlier video on every output
  EXPECT_TRUE(replaced_between(l, 0, 3, true, {2}));
  EXPECT_FALSE(replaced_between(l, 1, 3, true, {2}));  // the replacing cue must lie strictly between

  l.cues[1].videos = {video("r", "", {}, true)};  // no file: replaces nothing
  EXPECT_FALSE(replaced_between(l, 0, 3, true, {}));

  // This sound replaces through its routes, on channels 0 and 1. The plain sound asked about has
  // no routes and so uses at least 0 and 1 too, which makes the two meet; channels 4 and 5 do not.
  Sound rs = sound("rs", "r.wav");
  rs.replace = true;
  rs.routes = {{0, 0, 0}, {1, 1, 0}};
  l.cues[2].sounds = {rs};
  EXPECT_TRUE(replaced_between(l, 0, 3, false, output_channels(sound("s", "s.wav"))));
  EXPECT_FALSE(replaced_between(l, 0, 3, false, {}));  // for sounds an empty list never matches
  EXPECT_FALSE(replaced_between(l, 0, 3, false, {4, 5}));
}

TEST(UpLayers, EndAtACueCarriesUntilThatCueStarts) {
  CueList l = cues(5);
  // c4 is index 3 and `at` is 0, so the layer ends the moment that cue starts: it is up at indexes
  // 1 and 2 and no longer at 3. layers_ending_at still names it at 3, the cue that ends it.
  l.cues[0].sounds = {sound("s", "a.wav", ends_at_cue("c4"))};
  const std::vector<std::string> s{"s"}, none;
  EXPECT_EQ(ids(up_layers(l, 1)), s);
  EXPECT_EQ(ids(up_layers(l, 2)), s);
  EXPECT_EQ(ids(up_layers(l, 3)), none);
  EXPECT_EQ(ids(layers_ending_at(l, 3)), s);

  // Now the layer runs on for 1.5 after c4 starts. At index 3 it is therefore both still up and
  // ending, and it is gone at index 4.
  l.cues[0].sounds[0].end.at = 1.5;
  EXPECT_EQ(ids(up_layers(l, 3)), s);
  EXPECT_EQ(ids(layers_ending_at(l, 3)), s);
  EXPECT_EQ(ids(up_layers(l, 4)), none);

  // cue_index tells where the layer was started, which is 0 here, not index 2 that was asked
  // about.
  const UpLayer u = up_layers(l, 2)[0];
  EXPECT_EQ(u.cue_index, 0);
  EXPECT_FALSE(u.is_video);
  EXPECT_FALSE(u.is_tavik);
  EXPECT_EQ(u.file, "a.wav");
  EXPECT_EQ(u.end, l.cues[0].sounds[0].end);

  // The first cue has nothing before it. Index 5 is one past the last of five cues and -1 is below
  // the first; both give an empty list.
  EXPECT_TRUE(up_layers(l, 0).empty());
  EXPECT_TRUE(layers_ending_at(l, 5).empty());
  EXPECT_TRUE(layers_ending_at(l, -1).empty());
}

TEST(UpLayers, UntilStoppedCarriesUpToTheReplacingCue) {
  CueList l = cues(5);
  l.cues[0].sounds = {sound("s", "a.wav", ends_when_stopped())};
  Sound rs = sound("rs", "r.wav");
  rs.replace = true;
  l.cues[2].sounds = {rs};
  // The replacing sound is at index 2, and "s" is still listed there because only cues strictly
  // between the start and the cue asked about can replace it. From index 3 on, the replacing cue
  // lies between and "s" is gone.
  EXPECT_EQ(ids(up_layers(l, 1)), std::vector<std::string>{"s"});
  EXPECT_EQ(ids(up_layers(l, 2)), std::vector<std::string>{"s"});
  EXPECT_TRUE(up_layers(l, 3).empty());
  EXPECT_TRUE(up_layers(l, 4).empty());
}

TEST(UpLayers, InvalidEndsAndEmptyFilesNeverCarry) {
  CueList l = cues(4);
  // None of these three may carry: "gone" is not in the list, c1 comes before the cue at index 1,
  // and the last has an end that would carry but no file to play.
  l.cues[1].sounds = {sound("missing", "a.wav", ends_at_cue("gone")), sound("back", "b.wav", ends_at_cue("c1")),
                      sound("nofile", "", ends_when_stopped())};
  l.cues[1].videos = {video("v", "v.mov")};
  l.cues[1].videos[0].end = ends_when_stopped();
  // Sounds of a cue come before its videos.
  l.cues[0].videos = {video("v0", "v0.mov")};
  // c4 is index 3, so without the 1.0 this video would already be gone at the index checked below.
  l.cues[0].videos[0].end = ends_at_cue("c4", 1.0);
  // The result follows cue order, not the order of setting up: "v0" from index 0 comes before "v"
  // from index 1.
  EXPECT_EQ(ids(up_layers(l, 3)), (std::vector<std::string>{"v0", "v"}));
  const auto ups = up_layers(l, 3);
  EXPECT_TRUE(ups[0].is_video);
}

TEST(UpLayers, TavikItemsCarryWithoutFileOrReplacement) {
  CueList l = cues(4);
  TavikItem t;
  t.id = "t";
  t.fixture = "tavik:d1";
  // c3 is index 2 and `at` is 0, so the item is up at index 1 and is listed as ending, but no
  // longer up, at index 2.
  t.end = ends_at_cue("c3");
  l.cues[0].taviks = {t};
  Video rv = video("rv", "r.mov", {}, true);
  l.cues[1].videos = {rv};
  EXPECT_EQ(ids(up_tavik_items(l, 1)), std::vector<std::string>{"t"});
  EXPECT_TRUE(up_tavik_items(l, 2).empty());
  EXPECT_EQ(ids(tavik_items_ending_at(l, 2)), std::vector<std::string>{"t"});
  const UpLayer u = up_tavik_items(l, 1)[0];
  EXPECT_TRUE(u.is_tavik);
  // For a Tavik item `file` holds the fixture id in place of a media file.
  EXPECT_EQ(u.file, "tavik:d1");
  EXPECT_TRUE(up_layers(l, 1).empty());  // items are not layers
}

TEST(CheckEndsAfterMove, ReportsMissingAndEarlierEndCues) {
  CueList l = cues(4);
  // The folder is dropped in the message: "media/intro.wav" is reported as intro.wav.
  l.cues[2].sounds = {sound("s", "media/intro.wav", ends_at_cue("gone"))};
  // Without a file the video has no name to show, so the message calls it "a layer".
  l.cues[2].videos = {video("v", "")};
  l.cues[2].videos[0].end = ends_at_cue("c2");
  TavikItem t;
  t.end = ends_at_cue("c4");  // valid: not reported
  l.cues[2].taviks = {t};
  // With its number cleared, this cue is called "an unnumbered cue" both as the place of the item
  // and as the end it aims at.
  l.cues[3].number = "";
  TavikItem u;
  u.name = "Wash";
  // The item aims at the very cue it is in. A cue is not after itself, so this is reported just
  // like an end at an earlier cue.
  u.end = ends_at_cue("c4");
  l.cues[3].taviks = {u};
  const EditMessages m = check_ends_after_move(l);
  EXPECT_EQ(m, (EditMessages{
                   "cue 3: intro.wav ends at a cue that is not in the list; it ends with its cue.",
                   "cue 3: a layer ends at cue 2, which is not after it; it ends with its cue until that is fixed.",
                   "an unnumbered cue: Tavik item Wash ends at an unnumbered cue, which is not after it; it "
                   "ends with its cue until that is fixed.",
               }));
}

TEST(FixPastedEnds, FromAnotherShow) {
  // Cues 3 and 4 of another show: cue 3's video ends at cue 4, cue 4's sound at cue 9.
  CueList l = cues(2);
  Cue c3;
  c3.id = "o3";
  Video v = video("v", "v.mov");
  v.end = ends_at_cue("o4", 2.0);
  c3.videos = {v};
  Cue c4;
  c4.id = "o4";
  c4.sounds = {sound("s", "a.wav", ends_at_cue("o9"))};
  EditMessages m;
  // Pastes after index 1, so the new cues land at indexes 2 and 3. The false says they come from
  // another show, where an id says nothing about the cues of this list.
  insert_pasted(l, 1, {c3, c4}, false, &m);
  ASSERT_EQ(l.cues.size(), 4u);
  // o4 was pasted along with o3, so the end follows it. The expected value is read from the list
  // because the pasted cue may not keep the id "o4".
  EXPECT_EQ(l.cues[2].videos[0].end.cue, l.cues[3].id);
  EXPECT_EQ(l.cues[2].videos[0].end.at, 2.0);
  // o9 was not among the pasted cues, so the whole end goes back to the default, and the reason is
  // left on the layer as well as in the messages.
  EXPECT_EQ(l.cues[3].sounds[0].end, LayerEnd{});
  EXPECT_EQ(l.cues[3].sounds[0].end_note, "Pasted where it was pasted from another show; it now ends with its cue.");
  EXPECT_EQ(m, EditMessages{"cue 4: a.wav was pasted where it was pasted from another show; it now ends with its cue."});
}

TEST(FixPastedEnds, WithinTheSameShow) {
  CueList l = cues(5);
  // Within the same show the old ids still mean something, so each pasted end is judged by where
  // its cue now lies: after the pasted cue, before it, or nowhere.
  Cue later, earlier, missing;
  later.sounds = {sound("a", "a.wav", ends_at_cue("c5"))};
  earlier.sounds = {sound("b", "b.wav", ends_at_cue("c1"))};
  missing.sounds = {sound("c", "c.wav", ends_at_cue("zz"))};
  EditMessages m;
  // Pasted after cue 2: they take the numbers 2.5, 2.6 and 2.7.
  insert_pasted(l, 1, {later, earlier, missing}, true, &m);
  EXPECT_EQ(l.cues[2].sounds[0].end.cue, "c5");  // still after it: kept
  // This cue landed at index 3 while c1 is at index 0, and the next one aims at "zz", which no cue
  // has. Both ends are reset, but the messages differ: only the first can name its end cue by
  // number.
  EXPECT_EQ(l.cues[3].sounds[0].end, LayerEnd{});
  EXPECT_EQ(l.cues[4].sounds[0].end, LayerEnd{});
  EXPECT_EQ(m, (EditMessages{
                   "cue 2.6: b.wav was pasted where its end cue (cue 1) is not after it; it now ends with its cue.",
                   "cue 2.7: c.wav was pasted where its end cue is not in this show; it now ends with its cue.",
               }));
  // Indexes out of range are skipped and counted as nothing.
  EXPECT_EQ(fix_pasted_ends(l, {-1, 99}, {}, true, nullptr), 0);
}

TEST(FixEndsAfterDelete, ReaimedAtTheNextCueThatStays) {
  CueList l = cues(5);
  l.cues[1].sounds = {sound("s", "media/a.wav", ends_at_cue("c4", 1.0))};
  l.cues[1].videos = {video("v", "v.mov")};
  l.cues[1].videos[0].end = ends_at_cue("c5");
  EditMessages m;
  // Returns how many cues were removed and repairs the ends itself, so a caller does not have to
  // call fix_ends_after_delete as well.
  EXPECT_EQ(remove_cues(l, {"c4", "c5"}, &m), 2);
  // c4 and c5 both go: nothing follows either of them.
  const Sound& s = l.cues[1].sounds[0];
  EXPECT_EQ(s.end, LayerEnd{});
  EXPECT_EQ(s.end_note, "Its end cue (cue 4) was deleted and no cue follows; it now ends with its cue.");
  EXPECT_EQ(l.cues[1].videos[0].end_note,
            "Its end cue (cue 5) was deleted and no cue follows; it now ends with its cue.");
  // The messages name the deleted cues by the numbers they had, which no longer stand anywhere in
  // the list.
  EXPECT_EQ(m, (EditMessages{"cue 2: a.wav ended at cue 4, which was deleted; it now ends with its cue.",
                             "cue 2: v.mov ended at cue 5, which was deleted; it now ends with its cue."}));

  CueList k = cues(5);
  k.cues[1].sounds = {sound("s", "a.wav", ends_at_cue("c4", 1.0))};
  m.clear();
  // c3 and c4 are still in the list during this call, which is how it can find that c5 follows c4
  // and name both by number. The result counts changed layers, not deleted cues: 1 here.
  EXPECT_EQ(fix_ends_after_delete(k, {"c3", "c4"}, &m), 1);
  EXPECT_EQ(k.cues[1].sounds[0].end.cue, "c5");
  EXPECT_EQ(k.cues[1].sounds[0].end.at, 1.0);  // `at` and `fade` stay
  EXPECT_EQ(k.cues[1].sounds[0].end.fade, 1.5);
  EXPECT_EQ(k.cues[1].sounds[0].end_note, "Its end cue (cue 4) was deleted; it now ends at cue 5, in its place.");
  EXPECT_EQ(m, EditMessages{"cue 2: a.wav ended at cue 4, which was deleted; it now ends at cue 5."});
  EXPECT_EQ(fix_ends_after_delete(k, {}, &m), 0);
}

TEST(FixReferencesAfterDelete, FadesDevampsAndTriggersAreReaimedWithNotes) {
  Show show;
  show.cue_lists = {cues(5)};
  // This refers into show.cue_lists, so repairs made through `show` are visible here. Adding
  // another list to the show could move the cues and leave it dangling.
  CueList& l = show.cue_lists[0];
  FadeAction f;
  f.cue = "c4";
  // A layer id belongs to the cue aimed at. Once the fade aims at c5 the id would name nothing
  // there, so it is expected to be cleared.
  f.layer = "some-layer";
  l.cues[1].fades = {f};
  DevampAction d;
  d.cue = "c4";
  d.layer = "v";
  l.cues[0].devamps = {d};
  FadeAction own;  // aims at its own cue: not a reference to a deleted cue
  l.cues[2].fades = {own};
  InputBinding trigger;
  trigger.cue = "c4";
  show.inputs.bindings = {trigger};

  EditMessages m;
  // The three are the fade, the devamp and the trigger; the fade that names no cue is neither
  // counted nor given a note.
  EXPECT_EQ(fix_references_after_delete(show, {"c4"}, &m), 3);
  const FadeAction& fa = l.cues[1].fades[0];
  EXPECT_EQ(fa.cue, "c5");
  EXPECT_EQ(fa.layer, "");
  EXPECT_EQ(fa.note, "It aimed at cue 4, which was deleted; it now aims at cue 5, in its place. Check it.");
  EXPECT_EQ(l.cues[0].devamps[0].cue, "c5");
  EXPECT_EQ(l.cues[0].devamps[0].layer, "");
  EXPECT_EQ(show.inputs.bindings[0].cue, "c5");
  EXPECT_FALSE(show.inputs.bindings[0].note.empty());
  EXPECT_TRUE(l.cues[2].fades[0].note.empty());
  // Messages follow cue order, so the devamp of cue 1 comes before the fade of cue 2 although the
  // fade was set up first. The trigger belongs to no cue and comes last.
  EXPECT_EQ(m, (EditMessages{"cue 1: a devamp aimed at cue 4, which was deleted; it now aims at cue 5.",
                             "cue 2: a fade aimed at cue 4, which was deleted; it now aims at cue 5.",
                             "A trigger aimed at cue 4, which was deleted; it now aims at cue 5."}));
}

TEST(FixReferencesAfterDelete, FallsBackToTheCueBeforeThenToNothing) {
  Show show;
  show.cue_lists = {cues(5)};
  FadeAction f;
  f.cue = "c5";
  show.cue_lists[0].cues[1].fades = {f};
  EditMessages m;
  // The fade aims at c5, and nothing follows it. Going back, c4 is being deleted too, so the
  // nearest cue that stays is c3.
  fix_references_after_delete(show, {"c4", "c5"}, &m);
  EXPECT_EQ(show.cue_lists[0].cues[1].fades[0].cue, "c3");
  EXPECT_EQ(m, EditMessages{"cue 2: a fade aimed at cue 5, which was deleted; it now aims at cue 3."});

  Show all;
  all.cue_lists = {cues(2)};
  InputBinding trigger;
  trigger.cue = "c1";
  trigger.layer = "v";
  all.inputs.bindings = {trigger};
  m.clear();
  // No cue stays in either direction, so both the cue and the layer are emptied. That still counts
  // as one changed reference.
  EXPECT_EQ(fix_references_after_delete(all, {"c1", "c2"}, &m), 1);
  EXPECT_EQ(all.inputs.bindings[0].cue, "");
  EXPECT_EQ(all.inputs.bindings[0].layer, "");
  EXPECT_EQ(all.inputs.bindings[0].note,
            "It aimed at cue 1, which was deleted, and no cue is left; it does nothing until you choose one.");
  EXPECT_EQ(m, EditMessages{"A trigger aimed at cue 1, which was deleted; no cue is left for it."});
  EXPECT_EQ(fix_references_after_delete(all, {}, &m), 0);

  // A show without lists gets its main list and changes nothing else.
  Show bare;
  EXPECT_EQ(fix_references_after_delete(bare, {"x"}, nullptr), 0);
  EXPECT_EQ(bare.cue_lists.size(), 1u);
}

TEST(DisplayNames, FileNamesAndTavikItems) {
  // The name starts after the last slash, backslash or drive colon, whichever comes latest. An
  // empty path gives "a layer", but a path that ends in a slash gives an empty name.
  const struct {
    const char* path;
    const char* name;
  } rows[] = {
      {"", "a layer"},
      {"C:\\shows\\a\\clip.mov", "clip.mov"},
      {"media/clip.mov", "clip.mov"},
      {"clip.mov", "clip.mov"},
      {"C:clip.mov", "clip.mov"},
      {"/abs/dir/", ""},
      {"mixed\\dir/x.wav", "x.wav"},
  };
  for (const auto& r : rows) EXPECT_EQ(layer_display_name(r.path), r.name) << r.path;
  TavikItem t;
  // An item without a name still gets readable text, so messages have something to call it.
  EXPECT_EQ(display_name(t), "Tavik item (unnamed)");
  t.name = "Wash";
  EXPECT_EQ(display_name(t), "Tavik item Wash");
}

}  // namespace
}  // namespace vh
