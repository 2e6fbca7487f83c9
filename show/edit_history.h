#pragma once
// The one way the show changes: every edit is a labelled callable applied here, kept for undo
// and redo (at most 200 steps), with quick repeats of one kind of edit (a drag, typing) merged
// into one step, and the same tidying passes run after every edit so that no edit leaves the
// cue lists in a state the rest of the program does not expect. Main thread only.
//
// Each step holds the whole show as it was, but cues that did not change between steps are
// shared, read-only, between them: a step costs what the edit changed, not a copy of the show.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "show/show.h"

namespace vh {

// Layer id to media file, ordered by id: every sound, then every video, of every cue.
using LayerFiles = std::map<std::string, std::string>;

LayerFiles layer_files(const Show& show);

// Keeps the media list in step with the layers: files that layers use again leave it, files
// whose last layer was removed join it.
void keep_media_of_removed_layers(Show& show, const LayerFiles& before);

// The passes run after every edit, over every cue list, in this order: media of removed layers
// kept, groups made consecutive, follows synced, layer ends resolved.
void tidy_after_edit(Show& show, const LayerFiles& before);

// A whole show held for undo: everything but the cues, and each cue list's cues, shared with
// the steps beside it where they are equal.
struct ShowSnapshot {
  std::shared_ptr<const Show> rest;  // the show with every cue list's cues left out
  std::vector<std::vector<std::shared_ptr<const Cue>>> cues;  // per cue list

  // The show it holds, as a copy of its own.
  Show show() const;
};

class EditHistory {
 public:
  static constexpr std::size_t max_steps = 200;
  // Edits with one merge key closer together than this become one step.
  static constexpr std::int64_t merge_window_ns = 2'000'000'000;

  struct Entry {
    std::string label;
    ShowSnapshot snapshot;
    std::uint64_t revision = 0;

    Show show() const { return snapshot.show(); }
  };

  using Edit = std::function<void(Show&)>;

  EditHistory();

  // An edit that throws changes nothing: the show is brought back as it was, no step is added,
  // the redo list and the revision stay; the failure is logged under "Show" and false returned.
  bool apply(const std::string& label, const Edit& edit, const std::string& merge_key = {});
  // The next edit starts a new step whatever its merge key (a field was left, a drag released).
  void stop_merging() {
    merge_key_.clear();
    step_held_ = false;
  }
  // The step open now stays open, however long after, to edits with the last edit's merge key
  // (also an empty one), until an edit with another key or stop_merging: a field left for a save
  // goes on with the same visit. With `made_now` the last edit opened it (the field gave its text
  // for the save); otherwise only a step that would still merge is held.
  void hold_step(bool made_now);
  bool undo();
  bool redo();
  // A last step whose edits came back to where it began (a field's typing that Esc took back)
  // is no step: it goes, and the show is at its revision from before it, as unsaved as it was.
  // False, changing nothing, when the last step changed the show (or redo steps wait).
  bool drop_empty_step();
  void reset(Show show, const std::filesystem::path& path, bool from_autosave);
  void mark_saved(const std::filesystem::path& path);
  // The show at `path` holds the state of that revision (a save of it ended after later edits):
  // the current state is saved only when it is that revision.
  void mark_saved(const std::filesystem::path& path, std::uint64_t revision);
  // A fact about the computer or the media: reaches the show and every stored step, so undo
  // never takes it back. No step, no tidying. False (logged) when it throws on the current
  // show, which then stays as it was.
  bool apply_to_all(const Edit& change);
  // Whether the show and every stored step pass the test, which sees each without its cues.
  bool holds_everywhere(const std::function<bool(const Show&)>& test) const;

  // Run-time state that is never saved nor undone (the screens' loaded meshes): changes the
  // current show only, with no step and no new revision.
  void set_run_time(const Edit& change);

  const Show& show() const { return show_; }
  // The current show as shared, read-only pieces: copying it is cheap, and a copy stays valid
  // and unchanged on any thread while later edits go on (the autosave writes one).
  const ShowSnapshot& snapshot() const { return current_; }
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t revision() const { return revision_; }
  std::uint64_t saved_revision() const { return saved_revision_; }
  bool has_unsaved_changes() const { return revision_ != saved_revision_; }
  const std::deque<Entry>& undo_steps() const { return undo_; }
  const std::deque<Entry>& redo_steps() const { return redo_; }
  // What Undo and Redo would take back or bring again; empty when there is nothing.
  std::string undo_label() const;
  std::string redo_label() const;

  // Tests replace the monotonic clock (nanoseconds) to place edits in time.
  void set_clock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

 private:
  std::uint64_t take_revision() { return next_revision_++; }
  void bring_back(ShowSnapshot target);

  Show show_;
  ShowSnapshot current_;  // always holds exactly show_
  std::filesystem::path path_;
  std::deque<Entry> undo_;
  std::deque<Entry> redo_;
  std::uint64_t revision_ = 0;
  std::uint64_t next_revision_ = 1;
  std::uint64_t saved_revision_ = 0;
  std::string merge_key_;
  bool step_held_ = false;
  std::int64_t last_edit_time_ = 0;
  std::function<std::int64_t()> clock_;
};

}  // namespace vh
