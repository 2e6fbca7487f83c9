// A seeded random script of thousands of edits of every kind, run through the edit history.
// After every edit the cue lists must be tidy; every undo and redo must bring back exactly the
// show the history held at that step; undoing a whole block brings back the block's first show.
#include <algorithm>
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "show/cue_edits.h"
#include "show/edit_history.h"
#include "show/key_edits.h"
#include "show/layer_ends.h"
#include "show/references.h"

namespace vh {
namespace {

class Script {
 public:
  explicit Script(std::uint32_t seed) : rng_(seed) {
    history_.set_clock([this] { return now_; });
  }

  int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  double time_in(double hi) { return std::uniform_real_distribution<double>(0.0, hi)(rng_); }

  EditHistory& history() { return history_; }

  // One random step: mostly edits, sometimes an undo or a redo.
  void step() {
    now_ += static_cast<std::int64_t>(pick(3000)) * 1'000'000;  // 0 to 3 s
    const int r = pick(100);
    if (r < 8) {
      undo();
    } else if (r < 12) {
      redo();
    } else if (r < 14) {
      media_fact();
    } else {
      edit();
    }
  }

  void undo() {
    const bool had = !undo_.empty();
    ASSERT_EQ(history_.undo(), had);
    if (!had) return;
    last_key_.clear();  // an undo ends a merging run, as in the history
    redo_.push_back(std::move(current_));
    current_ = std::move(undo_.back());
    undo_.pop_back();
    ASSERT_TRUE(history_.show() == current_) << "undo brought back another show";
  }

  void redo() {
    const bool had = !redo_.empty();
    ASSERT_EQ(history_.redo(), had);
    if (!had) return;
    last_key_.clear();  // so does a redo
    undo_.push_back(std::move(current_));
    current_ = std::move(redo_.back());
    redo_.pop_back();
    ASSERT_TRUE(history_.show() == current_) << "redo brought back another show";
  }

  // A fact found about a media file reaches the show and every stored step, and is never undone.
  void media_fact() {
    const std::string file = this->file();
    const double length = 1.0 + pick(100);
    auto change = [file, length](Show& s) {
      for (CueList& l : s.cue_lists)
        for (Cue& c : l.cues)
          for (Sound& snd : c.sounds)
            if (snd.file == file) snd.file_length = length;
    };
    const auto revision = history_.revision();
    ASSERT_TRUE(history_.apply_to_all(change));
    ASSERT_NE(history_.revision(), revision);
    change(current_);
    for (Show& shown : undo_) change(shown);
    for (Show& shown : redo_) change(shown);
    change(first_);
    ASSERT_TRUE(history_.show() == current_);
  }

  // Starts a block: no steps, the current show as it is.
  void restart() {
    history_.reset(history_.show(), {}, false);
    current_ = history_.show();
    first_ = current_;
    undo_.clear();
    redo_.clear();
    last_key_.clear();
  }

  std::size_t steps() const { return undo_.size(); }
  std::size_t redo_count() const { return redo_.size(); }
  // The show the block began with, with the facts found since.
  const Show& first() const { return first_; }
  const Show& current() const { return current_; }

 private:
  void edit() {
    const int kind = pick(15);
    std::string key;
    if (kind == 14 && chance(80)) key = "drag";  // a slider being dragged
    const bool merges = !key.empty() && key == last_key_ && !undo_.empty() &&
                        now_ - last_time_ < EditHistory::merge_window_ns && redo_.empty();
    const auto revision = history_.revision();
    const Show before = history_.show();
    ASSERT_TRUE(history_.apply("Edit " + std::to_string(kind), [&](Show& s) { run(kind, s); }, key));
    ASSERT_NE(history_.revision(), revision);
    // The media list follows the layers as the rule says, worked out here from whole shows.
    Show check = history_.show();
    check.media = before.media;
    keep_media_of_removed_layers(check, layer_files(before));
    ASSERT_EQ(check.media, history_.show().media);
    if (!merges) {
      undo_.push_back(before);
      if (undo_.size() > EditHistory::max_steps) undo_.pop_front();
    }
    // The history merged exactly when the rule says so (also with a full list of steps).
    ASSERT_EQ(history_.undo_steps().size(), undo_.size());
    ASSERT_TRUE(history_.undo_steps().back().show() == undo_.back())
        << "the newest step holds another show";
    redo_.clear();
    current_ = history_.show();
    last_key_ = key;
    last_time_ = now_;
  }

  // Up to n distinct cue ids.
  CueIds some_cues(const CueList& l, int n) {
    CueIds ids;
    if (l.cues.empty()) return ids;
    const int count = 1 + pick(n);
    for (int k = 0; k < count; ++k) ids.insert(l.cues[static_cast<std::size_t>(pick(int(l.cues.size())))].id);
    return ids;
  }

  std::string file() {
    static const char* const files[] = {"media/a.wav", "media/b.wav", "media/c.mov", "media/d.mov", "/abs/e.png"};
    return files[pick(5)];
  }

  LayerEnd random_end(const CueList& l, int i) {
    LayerEnd e;
    const int n = static_cast<int>(l.cues.size());
    switch (pick(6)) {
      case 0:
        break;
      case 1:
        e.kind = end_until_stopped;
        break;
      case 2:
        e.group = true;
        break;
      case 3:
        e = end_here(l, i, pick(n));
        break;
      default:
        e.kind = end_at_cue;
        e.cue = n > 0 ? l.cues[static_cast<std::size_t>(pick(n))].id : "";
        e.at = chance(50) ? 0.0 : 1.5;
        break;
    }
    if (chance(30)) e.fade = 2.0;
    return e;
  }

  void run(int kind, Show& s) {
    CueList& l = s.ensure_main_list();
    const int n = static_cast<int>(l.cues.size());
    const int i = pick(n);
    EditMessages messages;
    switch (kind) {
      case 0:
        insert_new_cue(l, pick(n + 2) - 1, "Cue");
        break;
      case 1: {  // add a layer
        if (n == 0) return;
        Cue& c = l.cues[static_cast<std::size_t>(i)];
        const LayerEnd end = random_end(l, i);
        const int what = pick(3);
        if (what == 0) {
          Sound snd;
          snd.id = new_id();
          snd.file = file();
          snd.start = time_in(2);
          snd.end = end;
          snd.replace = chance(20);
          if (chance(30)) snd.routes = {{0, pick(4), 0}};
          c.sounds.push_back(snd);
        } else if (what == 1) {
          Video v;
          v.id = new_id();
          v.file = file();
          v.start = time_in(2);
          v.end = end;
          v.replace = chance(20);
          if (chance(50)) v.outputs = {1 + pick(3)};
          c.videos.push_back(v);
        } else {
          TavikItem t;
          t.id = new_id();
          t.fixture = chance(50) ? "canvas:x" : "tavik:y";
          t.set_level(1 + pick(3), pick(256));
          t.end = end;
          c.taviks.push_back(t);
        }
        break;
      }
      case 2: {  // delete cues, as the delete command does
        if (n < 4) return;
        const CueIds ids = some_cues(l, n > 30 ? 6 : 3);
        fix_references_after_delete(s, ids, &messages);
        const int removed = remove_cues(s.ensure_main_list(), ids, &messages);
        ASSERT_EQ(removed, static_cast<int>(ids.size()));
        break;
      }
      case 3:
        move_cues(l, some_cues(l, 3), pick(n + 1));
        messages = check_ends_after_move(l);
        break;
      case 4: {  // paste or duplicate
        if (n == 0 || n > 40) return;
        std::vector<Cue> copies;
        for (const std::string& id : some_cues(l, 3)) copies.push_back(l.cues[static_cast<std::size_t>(l.index_of(id))]);
        insert_pasted(l, pick(n + 1) - 1, std::move(copies), chance(70), &messages);
        break;
      }
      case 5:
        renumber(l, some_cues(l, 4), std::to_string(1 + pick(20)), chance(10) ? "0" : "0.5");
        break;
      case 6: {  // groups
        if (n == 0) return;
        if (chance(60)) {
          const std::string id = new_id();
          l.groups.push_back({id, "Group"});
          const int last = std::min(n - 1, i + pick(3));
          l.cues[static_cast<std::size_t>(i)].group = id;
          l.cues[static_cast<std::size_t>(last)].group = id;
        } else if (!l.groups.empty() && chance(50)) {
          l.cues[static_cast<std::size_t>(i)].group = l.groups[static_cast<std::size_t>(pick(int(l.groups.size())))].id;
        } else {
          l.cues[static_cast<std::size_t>(i)].group = chance(20) ? "ghost" : "";
        }
        break;
      }
      case 7:  // GO type
        if (n > 0) l.cues[static_cast<std::size_t>(i)].starts = static_cast<std::uint8_t>(pick(3));
        break;
      case 8: {  // keys on a cue's own layers
        if (n == 0) return;
        Cue& c = l.cues[static_cast<std::size_t>(i)];
        std::vector<std::string> layer_ids;
        for (const Video& v : c.videos) layer_ids.push_back(v.id);
        for (const Sound& x : c.sounds) layer_ids.push_back(x.id);
        for (const TavikItem& t : c.taviks) layer_ids.push_back(t.id);
        if (layer_ids.empty()) return;
        const std::string& id = layer_ids[static_cast<std::size_t>(pick(int(layer_ids.size())))];
        const double t = double(pick(6)) * 0.5;
        switch (pick(7)) {
          case 0: add_key(c, id, pick(33), t); break;
          case 1: delete_key(c, id, pick(4), t); break;
          case 2: move_key(c, id, pick(4), t, t + double(pick(5)) - 2); break;
          case 3: set_key_curve(c, id, t, static_cast<KeyCurve>(pick(2))); break;
          case 4: set_keys(c, t, chance(50) ? LayerFilter{} : [](LayerKind, const std::string&) { return true; }); break;
          case 5: delete_keys_at(c, t); break;
          default: move_key_at(c, id, t, t + 1); break;
        }
        break;
      }
      case 9: {  // layer keys on carried-in layers
        if (n == 0) return;
        Cue& c = l.cues[static_cast<std::size_t>(i)];
        const auto ups = up_layers(l, i);
        if (!ups.empty() && chance(70)) {
          const UpLayer& u = ups[static_cast<std::size_t>(pick(int(ups.size())))];
          LayerValues v;
          v.opacity = time_in(1);
          put_layer_key(c, u.id, u.is_video, double(pick(4)), v, time_in(40) - 30, static_cast<std::uint8_t>(pick(32)));
        } else {
          delete_layer_keys_at(c, double(pick(4)), chance(50) ? std::string() : "x");
        }
        break;
      }
      case 10: {  // fades, devamps and triggers aimed at cues
        if (n == 0) return;
        const std::string target = l.cues[static_cast<std::size_t>(pick(n))].id;
        const int what = pick(3);
        if (what == 0) {
          FadeAction f;
          f.id = new_id();
          f.cue = target;
          f.layer = "some-layer";
          l.cues[static_cast<std::size_t>(i)].fades.push_back(f);
        } else if (what == 1) {
          DevampAction d;
          d.id = new_id();
          d.cue = target;
          l.cues[static_cast<std::size_t>(i)].devamps.push_back(d);
        } else {
          InputBinding b;
          b.id = new_id();
          b.action = action_go_cue;
          b.cue = target;
          s.inputs.bindings.push_back(b);
        }
        break;
      }
      case 11: {  // remove a layer
        if (n == 0) return;
        Cue& c = l.cues[static_cast<std::size_t>(i)];
        if (!c.sounds.empty() && chance(50))
          c.sounds.erase(c.sounds.begin() + pick(int(c.sounds.size())));
        else if (!c.videos.empty())
          c.videos.erase(c.videos.begin() + pick(int(c.videos.size())));
        break;
      }
      case 12: {  // change an end
        if (n == 0) return;
        Cue& c = l.cues[static_cast<std::size_t>(i)];
        const LayerEnd end = random_end(l, i);
        if (!c.sounds.empty()) c.sounds[0].end = end;
        else if (!c.videos.empty()) c.videos[0].end = end;
        else if (!c.taviks.empty()) c.taviks[0].end = end;
        break;
      }
      case 13:  // a new cue at the end
        insert_new_cue(l, n, "Last");
        break;
      default:  // the level of a sound, or the show's name, as a drag sends it
        s.name = "Show " + std::to_string(pick(1000));
        if (n > 0 && !l.cues[static_cast<std::size_t>(i)].sounds.empty())
          l.cues[static_cast<std::size_t>(i)].sounds[0].level_db = -time_in(60);
        break;
    }
  }

  std::mt19937 rng_;
  std::int64_t now_ = 1'000'000'000'000;
  std::int64_t last_time_ = 0;
  std::string last_key_;
  EditHistory history_;
  // What the history should hold, step by step.
  Show current_;
  Show first_;
  std::deque<Show> undo_;
  std::deque<Show> redo_;
};

// The states no edit may leave behind.
void expect_tidy(const Show& show) {
  for (const CueList& l : show.cue_lists) {
    const int n = static_cast<int>(l.cues.size());
    CueIds ids;
    for (const Cue& c : l.cues) {
      ASSERT_FALSE(c.id.empty());
      ASSERT_TRUE(ids.insert(c.id).second) << "two cues share an id";
    }
    // Groups: known, unbroken, none empty.
    for (const CueGroup& g : l.groups) {
      const auto [first, last] = l.group_range(g.id);
      ASSERT_GE(first, 0) << "a group without cues";
      for (int k = first; k <= last; ++k) ASSERT_EQ(l.cues[static_cast<std::size_t>(k)].group, g.id);
    }
    for (const Cue& c : l.cues) {
      if (c.group.empty()) continue;
      bool known = false;
      for (const CueGroup& g : l.groups) known = known || g.id == c.group;
      ASSERT_TRUE(known) << "a cue in a group the list does not have";
    }
    // Follows in line with the next cue's start.
    if (n > 0) {
      ASSERT_EQ(l.cues[0].starts, follow_none);
    }
    for (int j = 1; j < n; ++j)
      ASSERT_EQ(l.cues[static_cast<std::size_t>(j - 1)].follow, l.cues[static_cast<std::size_t>(j)].starts);
    // Ends: group ends concrete, `after` ends aimed at the next GO after their cue.
    for (int i = 0; i < n; ++i) {
      const Cue& c = l.cues[static_cast<std::size_t>(i)];
      auto check = [&](const LayerEnd& e) {
        if (!e.after.empty()) {
          const int j = l.index_of(e.after);
          ASSERT_GE(j, 0) << "an end after a missing cue";
          ASSERT_GT(section_start(l, j), section_start(l, i));
          LayerEnd want = end_here(l, i, j);
          want.fade = e.fade;
          ASSERT_EQ(e, want);
          ASSERT_FALSE(e.group);
        } else if (e.group) {
          if (c.group.empty()) {
            ASSERT_EQ(e.kind, end_with_cue);
          } else {
            const int last = l.group_range(c.group).second;
            if (last + 1 < n) {
              ASSERT_EQ(e.kind, end_at_cue);
              ASSERT_EQ(e.cue, l.cues[static_cast<std::size_t>(last + 1)].id);
            } else {
              ASSERT_EQ(e.kind, end_until_stopped);
            }
          }
        }
      };
      for (const Sound& s : c.sounds) check(s.end);
      for (const Video& v : c.videos) check(v.end);
      for (const TavikItem& t : c.taviks) check(t.end);
    }
    // The passes have nothing left to do.
    CueList again = l;
    normalise_groups(again);
    sync_follows(again);
    resolve_layer_ends(again);
    ASSERT_TRUE(again == l) << "a tidying pass still changes the list";
  }
}

TEST(EditScript, ThousandsOfRandomEditsStayTidyAndUndoExactly) {
  Script script(20261217);
  for (int block = 0; block < 14; ++block) {
    script.restart();
    // Odd blocks run past the step limit; even ones stay inside it and undo to their start.
    const int length = block % 2 ? 320 : 180;
    std::size_t peak = 0;
    for (int k = 0; k < length; ++k) {
      script.step();
      if (HasFatalFailure()) return;
      peak = std::max(peak, script.history().undo_steps().size());
      expect_tidy(script.history().show());
      if (HasFatalFailure()) return;
      ASSERT_LE(script.history().undo_steps().size() + script.history().redo_steps().size(),
                EditHistory::max_steps);
    }
    // Redo to the newest step, undo to the oldest, and redo again: every step is checked
    // against what the history held there.
    auto redo_all = [&] {
      while (!script.history().redo_steps().empty()) script.redo();
    };
    redo_all();
    if (HasFatalFailure()) return;
    const Show newest = script.history().show();
    while (!script.history().undo_steps().empty()) {
      script.undo();
      if (HasFatalFailure()) return;
    }
    if (block % 2 == 0) {
      ASSERT_TRUE(script.history().show() == script.first()) << "block " << block;
    } else {
      // The oldest steps went at the limit: what is left is exactly what the script kept.
      ASSERT_EQ(script.history().redo_steps().size(), script.redo_count());
      ASSERT_EQ(peak, EditHistory::max_steps) << "block " << block << " never reached the limit";
    }
    redo_all();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(script.history().show() == newest) << "block " << block;
  }
  // The script made a real show, not an empty one.
  EXPECT_GT(script.history().show().main_list().cues.size(), 3u);
}

}  // namespace
}  // namespace vh
