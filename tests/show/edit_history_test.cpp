#include "show/edit_history.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/log.h"
#include "show/cue_edits.h"

namespace vh {
namespace {

constexpr std::int64_t second = 1'000'000'000;

// A history whose clock the test moves by hand.
struct Clocked {
  std::int64_t now = 100 * second;
  EditHistory h;
  Clocked() {
    h.set_clock([this] { return now; });
  }
  void rename(const std::string& name, const std::string& key = {}) {
    h.apply("Rename", [name](Show& s) { s.name = name; }, key);
  }
};

TEST(EditHistory, StartsWithANewShowAndNothingUnsaved) {
  EditHistory h;
  EXPECT_EQ(h.show().cue_lists.size(), 1u);
  EXPECT_EQ(h.show().cue_lists[0].name, "Main");
  EXPECT_EQ(h.show().crossfade, 1.0);
  EXPECT_EQ(h.revision(), 0u);
  EXPECT_FALSE(h.has_unsaved_changes());
  EXPECT_EQ(h.undo_label(), "");
  EXPECT_EQ(h.redo_label(), "");
}

TEST(EditHistory, MergeKeyWithinTwoSecondsMakesOneStep) {
  const struct {
    std::string first_key, second_key;
    std::int64_t gap;
    std::size_t steps;
  } rows[] = {
      {"level", "level", 1'500'000'000, 1},
      {"level", "level", 1'999'999'999, 1},
      {"level", "level", 2'000'000'000, 2},
      {"level", "level", 5 * second, 2},
      {"", "", 1, 2},  // empty keys never merge
      {"level", "name", 1, 2},
  };
  for (const auto& r : rows) {
    Clocked c;
    c.h.apply("First", [](Show& s) { s.name = "one"; }, r.first_key);
    c.now += r.gap;
    c.h.apply("Second", [](Show& s) { s.name = "two"; }, r.second_key);
    EXPECT_EQ(c.h.undo_steps().size(), r.steps) << r.gap;
    EXPECT_EQ(c.h.undo_label(), "Second");
    ASSERT_TRUE(c.h.undo());
    EXPECT_EQ(c.h.show().name, r.steps == 1 ? "Untitled show" : "one");
  }
}

TEST(EditHistory, ADragThatKeepsSendingStaysOneStep) {
  Clocked c;
  for (int k = 0; k < 20; ++k) {
    c.rename("drag " + std::to_string(k), "drag");
    c.now += 1'900'000'000;
  }
  EXPECT_EQ(c.h.undo_steps().size(), 1u);
  c.h.undo();
  EXPECT_EQ(c.h.show().name, "Untitled show");
}

// Typing that a field takes back (Esc restores its text) merges back to where its step began:
// that step can be dropped, leaving the undo list and the saved state as they were. A step that
// changed the show stays.
TEST(EditHistory, AStepThatCameBackToItsStartCanBeDropped) {
  Clocked c;
  c.rename("Opening");
  c.h.mark_saved("/shows/a");
  const std::uint64_t saved = c.h.revision();
  c.rename("Op", "name:1");
  c.now += second;
  c.rename("Opera", "name:1");
  EXPECT_FALSE(c.h.drop_empty_step()) << "it changed the show";
  EXPECT_EQ(c.h.undo_steps().size(), 2u);
  c.rename("Opening", "name:1");
  EXPECT_EQ(c.h.undo_steps().size(), 2u) << "merged: one step that changes nothing";
  EXPECT_TRUE(c.h.drop_empty_step());
  EXPECT_EQ(c.h.undo_steps().size(), 1u);
  EXPECT_EQ(c.h.undo_label(), "Rename");
  EXPECT_EQ(c.h.revision(), saved);
  EXPECT_FALSE(c.h.has_unsaved_changes());
  EXPECT_FALSE(c.h.drop_empty_step()) << "the step before changed the show";
  // The next edit with the key starts a step of its own.
  c.rename("Close", "name:1");
  ASSERT_EQ(c.h.undo_steps().size(), 2u);
  c.h.undo();
  EXPECT_EQ(c.h.show().name, "Opening");
  EXPECT_FALSE(c.h.drop_empty_step()) << "a redo step waits";
}

// A field left for a save goes on with its visit: the step it holds open takes the field's later
// edits with the same key, an empty one too, however long after; an edit with another key, or
// stop_merging, ends it. Nothing is held when the last edit was not the field's.
TEST(EditHistory, AHeldStepTakesTheEditsOfItsKeyUntilTheVisitEnds) {
  struct Row {
    const char* what;
    std::string key;
    bool made_now;
    std::int64_t gap_before_hold, gap_after;
    std::string then_key;  // of the edit after the hold
    std::size_t steps;      // after it
  };
  const Row rows[] = {
      {"a commit as the field was left, typed on a minute later", "", true, 0, 60 * second, "", 1},
      {"typing merged key by key, typed on a minute later", "name:1", false, 1, 60 * second, "name:1", 1},
      {"typing whose merge had ended before the save", "name:1", false, 3 * second, 1, "name:1", 2},
      {"a commit of another field after it", "", true, 0, 1, "other", 2},
      {"nothing held: the last edit was not the field's", "", false, 0, 1, "", 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Clocked c;
    c.rename("one", r.key);
    c.now += r.gap_before_hold;
    c.h.hold_step(r.made_now);
    c.now += r.gap_after;
    c.rename("two", r.then_key);
    EXPECT_EQ(c.h.undo_steps().size(), r.steps);
  }
  // Until stop_merging: the next edit is a step of its own.
  Clocked c;
  c.rename("one");
  c.h.hold_step(true);
  c.rename("two");
  c.h.stop_merging();
  c.rename("three");
  EXPECT_EQ(c.h.undo_steps().size(), 2u);
  c.h.undo();
  c.h.undo();
  EXPECT_EQ(c.h.show().name, "Untitled show");
}

TEST(EditHistory, UndoClearsTheMergeKeyAndAnEditClearsRedo) {
  Clocked c;
  c.rename("a", "k");
  c.h.undo();
  ASSERT_EQ(c.h.redo_steps().size(), 1u);
  c.now += 1;
  c.rename("b", "k");
  EXPECT_EQ(c.h.undo_steps().size(), 1u);
  EXPECT_TRUE(c.h.redo_steps().empty());
  // And a redo too: an edit after it never merges into the redone step.
  c.rename("c", "k");  // merges into "b"
  EXPECT_EQ(c.h.undo_steps().size(), 1u);
  c.h.undo();
  c.h.redo();
  c.rename("d", "k");
  EXPECT_EQ(c.h.undo_steps().size(), 2u);
}

TEST(EditHistory, KeepsAtMostTwoHundredSteps) {
  Clocked c;
  for (int k = 1; k <= 201; ++k) c.rename(std::to_string(k));
  EXPECT_EQ(c.h.undo_steps().size(), 200u);
  int undone = 0;
  while (c.h.undo()) ++undone;
  EXPECT_EQ(undone, 200);
  EXPECT_EQ(c.h.show().name, "1");  // the show after the first edit
  EXPECT_EQ(c.h.redo_steps().size(), 200u);
  while (c.h.redo()) {
  }
  EXPECT_EQ(c.h.show().name, "201");
  EXPECT_EQ(c.h.undo_steps().size() + c.h.redo_steps().size(), 200u);
}

TEST(EditHistory, UndoAndRedoOnEmptyListsChangeNothing) {
  Clocked c;
  c.rename("a");
  c.h.undo();
  const Show before = c.h.show();
  const auto revision = c.h.revision();
  EXPECT_FALSE(c.h.undo());
  EXPECT_EQ(c.h.show(), before);
  EXPECT_EQ(c.h.revision(), revision);
  EXPECT_EQ(c.h.redo_steps().size(), 1u);
  EXPECT_TRUE(c.h.redo());
  EXPECT_FALSE(c.h.redo());
  EXPECT_EQ(c.h.show().name, "a");
  EXPECT_EQ(c.h.undo_label(), "Rename");
}

TEST(EditHistory, RevisionsAndTheSavedState) {
  Clocked c;
  c.rename("a");
  const auto r1 = c.h.revision();
  EXPECT_TRUE(c.h.has_unsaved_changes());
  c.h.mark_saved("/shows/a");
  EXPECT_EQ(c.h.path(), "/shows/a");
  EXPECT_FALSE(c.h.has_unsaved_changes());
  c.rename("b");
  EXPECT_GT(c.h.revision(), r1);
  EXPECT_TRUE(c.h.has_unsaved_changes());
  c.h.undo();
  EXPECT_EQ(c.h.revision(), r1);
  EXPECT_FALSE(c.h.has_unsaved_changes());
  c.h.redo();
  EXPECT_TRUE(c.h.has_unsaved_changes());
  // Revisions are never handed out twice, even after undo.
  c.h.undo();
  c.rename("c");
  EXPECT_GT(c.h.revision(), r1 + 1);
}

TEST(EditHistory, ResetFromAFileOrTheAutosave) {
  Clocked c;
  c.rename("a");
  Show bare;  // no cue lists
  bare.name = "Opened";
  c.h.reset(bare, "/shows/opened", false);
  EXPECT_EQ(c.h.show().name, "Opened");
  ASSERT_EQ(c.h.show().cue_lists.size(), 1u);
  EXPECT_EQ(c.h.show().cue_lists[0].name, "Main");
  EXPECT_TRUE(c.h.undo_steps().empty());
  EXPECT_FALSE(c.h.has_unsaved_changes());
  EXPECT_EQ(c.h.path(), "/shows/opened");

  c.h.reset(bare, "/shows/opened", true);
  EXPECT_TRUE(c.h.has_unsaved_changes());
  EXPECT_EQ(c.h.saved_revision(), 0u);
}

TEST(EditHistory, ApplyToAllReachesEveryStoredStep) {
  Clocked c;
  c.rename("a");
  c.rename("b");
  c.h.undo();
  const auto revision = c.h.revision();
  c.h.apply_to_all([](Show& s) { s.audio_device = "Interface"; });
  EXPECT_NE(c.h.revision(), revision);
  EXPECT_EQ(c.h.undo_steps().size(), 1u);
  EXPECT_EQ(c.h.redo_steps().size(), 1u);
  EXPECT_EQ(c.h.show().audio_device, "Interface");
  EXPECT_EQ(c.h.undo_steps()[0].show().audio_device, "Interface");
  EXPECT_EQ(c.h.redo_steps()[0].show().audio_device, "Interface");
  c.h.undo();
  EXPECT_EQ(c.h.show().audio_device, "Interface");
}

TEST(EditHistory, ATidyingPassRunsAfterEveryEdit) {
  Clocked c;
  c.h.apply("Add cues", [](Show& s) {
    CueList& l = s.ensure_main_list();
    insert_new_cue(l, -1, "A");
    insert_new_cue(l, 0, "B");
    insert_new_cue(l, 1, "C");
    l.cues[0].starts = follow_auto_follow;  // the first cue is forced back to GO
    l.cues[1].starts = follow_auto_continue;
    l.groups = {{"g", "G"}};
    l.cues[0].group = l.cues[2].group = "g";
  });
  const CueList& l = c.h.show().cue_lists[0];
  EXPECT_EQ(l.cues[0].starts, follow_none);
  EXPECT_EQ(l.cues[0].follow, follow_auto_continue);
  EXPECT_EQ(l.cues[1].group, "g");
}

TEST(EditHistory, MediaOfRemovedLayersIsKept) {
  Clocked c;
  auto add_sound = [](const std::string& id, const std::string& file) {
    return [=](Show& s) {
      Cue cue;
      cue.id = "cue-" + id;
      Sound snd;
      snd.id = id;
      snd.file = file;
      cue.sounds.push_back(snd);
      s.ensure_main_list().cues.push_back(cue);
    };
  };
  auto remove_cue = [](const std::string& id) {
    return [=](Show& s) { remove_cues(s.ensure_main_list(), {"cue-" + id}, nullptr); };
  };
  c.h.apply("Add", add_sound("s1", "media/a.wav"));
  c.h.apply("Add", add_sound("s2", "media/a.wav"));
  c.h.apply("Delete", remove_cue("s1"));  // one of two users gone: nothing kept
  EXPECT_TRUE(c.h.show().media.empty());
  c.h.apply("Delete", remove_cue("s2"));
  EXPECT_EQ(c.h.show().media, std::vector<std::string>{"media/a.wav"});
  c.h.apply("Add", add_sound("s3", "media/a.wav"));  // used again: leaves the list
  EXPECT_TRUE(c.h.show().media.empty());
  c.h.apply("Keep", [](Show& s) { s.media.push_back("media/a.wav"); });
  c.h.apply("Delete", remove_cue("s3"));
  EXPECT_EQ(c.h.show().media, std::vector<std::string>{"media/a.wav"});  // never twice

  // A changed file keeps its layer id, so the old file is not kept.
  c.h.apply("Add", add_sound("s4", "media/b.wav"));
  c.h.apply("Change file", [](Show& s) { s.ensure_main_list().cues.back().sounds[0].file = "media/c.wav"; });
  EXPECT_EQ(c.h.show().media, std::vector<std::string>{"media/a.wav"});
}

TEST(LayerFiles, SoundsThenVideosByIdLaterOverwrites) {
  Show s;
  CueList& l = s.ensure_main_list();
  Cue a;
  a.sounds.resize(1);
  a.sounds[0].id = "x";
  a.sounds[0].file = "s.wav";
  a.videos.resize(2);
  a.videos[0].id = "x";
  a.videos[0].file = "v.mov";
  a.videos[1].id = "empty";
  a.taviks.resize(1);
  a.taviks[0].id = "t";
  l.cues.push_back(a);
  EXPECT_EQ(layer_files(s), (LayerFiles{{"x", "v.mov"}}));
}

TEST(EditHistory, AThrowingEditLeavesTheShowAndItsStepsUntouched) {
  Clocked c;
  c.rename("a");
  c.h.undo();  // one redo step to lose if the failure cleared it
  c.now += 1;
  c.rename("a", "k");
  c.h.undo();
  const Show before = c.h.show();
  const auto revision = c.h.revision();
  const auto undo_count = c.h.undo_steps().size();
  const auto redo_count = c.h.redo_steps().size();

  const bool applied = c.h.apply(
      "Half done",
      [](Show& s) {
        s.name = "half";
        s.ensure_main_list().cues.emplace_back();
        throw std::runtime_error("disk on fire");
      },
      "k");
  EXPECT_FALSE(applied);
  EXPECT_EQ(c.h.show(), before);
  EXPECT_EQ(c.h.revision(), revision);
  EXPECT_EQ(c.h.undo_steps().size(), undo_count);
  EXPECT_EQ(c.h.redo_steps().size(), redo_count);

  std::vector<LogEntry> entries;
  Log::get().snapshot(entries);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().category, "Show");
  EXPECT_EQ(entries.back().message, "The edit \"Half done\" failed (disk on fire); the show is unchanged.");

  // Nothing was merged into: the next edit with the key is a step of its own.
  c.rename("b", "k");
  EXPECT_EQ(c.h.undo_steps().size(), undo_count + 1);
}

TEST(EditHistory, AThrowingChangeToEveryStepLeavesTheShow) {
  Clocked c;
  c.rename("a");
  const auto revision = c.h.revision();
  EXPECT_FALSE(c.h.apply_to_all([](Show& s) {
    s.name = "half";
    throw std::runtime_error("bad");
  }));
  EXPECT_EQ(c.h.show().name, "a");
  EXPECT_EQ(c.h.revision(), revision);
}

}  // namespace
}  // namespace vh
