#include "show/edit_history.h"

#include <algorithm>
#include <exception>
#include <set>

#include "app/log.h"
#include "app/platform/clock.h"
#include "show/cue_edits.h"
#include "show/layer_ends.h"

namespace vh {

LayerFiles layer_files(const Show& show) {
  LayerFiles files;
  for (const CueList& list : show.cue_lists)
    for (const Cue& cue : list.cues) {
      for (const Sound& s : cue.sounds)
        if (!s.file.empty()) files[s.id] = s.file;
      for (const Video& v : cue.videos)
        if (!v.file.empty()) files[v.id] = v.file;
    }
  return files;
}

void keep_media_of_removed_layers(Show& show, const LayerFiles& before) {
  const LayerFiles after = layer_files(show);
  std::set<std::string> in_use;
  for (const auto& [id, file] : after) in_use.insert(file);
  std::erase_if(show.media, [&](const std::string& f) { return in_use.count(f) > 0; });
  for (const auto& [id, file] : before) {
    if (after.count(id) || in_use.count(file)) continue;
    if (std::find(show.media.begin(), show.media.end(), file) != show.media.end()) continue;
    show.media.push_back(file);
  }
}

void tidy_after_edit(Show& show, const LayerFiles& before) {
  keep_media_of_removed_layers(show, before);
  for (CueList& list : show.cue_lists) {
    normalise_groups(list);
    sync_follows(list);
    resolve_layer_ends(list);
  }
}

EditHistory::EditHistory() : clock_(steady_now_ns) { make_new_show(show_); }

bool EditHistory::apply(const std::string& label, const Edit& edit, const std::string& merge_key) {
  const std::int64_t now = clock_();
  const bool merges = !merge_key.empty() && merge_key == merge_key_ && !undo_.empty() &&
                      now - last_edit_time_ < merge_window_ns && redo_.empty();

  // The edit and the passes run on a copy, so an edit that throws leaves the show, the steps
  // and the revision exactly as they were.
  Show work = show_;
  try {
    const LayerFiles before = layer_files(work);
    edit(work);
    tidy_after_edit(work, before);
  } catch (const std::exception& e) {
    Log::get().error("Show", "The edit \"" + label + "\" failed (" + e.what() +
                                 "); the show is unchanged.");
    return false;
  } catch (...) {
    Log::get().error("Show", "The edit \"" + label + "\" failed; the show is unchanged.");
    return false;
  }

  if (merges) {
    undo_.back().label = label;
  } else {
    undo_.push_back(Entry{label, std::move(show_), revision_});
    if (undo_.size() > max_steps) undo_.pop_front();
  }
  redo_.clear();
  show_ = std::move(work);
  revision_ = take_revision();
  merge_key_ = merge_key;
  last_edit_time_ = now;
  return true;
}

bool EditHistory::undo() {
  if (undo_.empty()) return false;
  Entry step = std::move(undo_.back());
  undo_.pop_back();
  redo_.push_back(Entry{step.label, std::move(show_), revision_});
  show_ = std::move(step.show);
  revision_ = step.revision;
  merge_key_.clear();
  return true;
}

bool EditHistory::redo() {
  if (redo_.empty()) return false;
  Entry step = std::move(redo_.back());
  redo_.pop_back();
  undo_.push_back(Entry{step.label, std::move(show_), revision_});
  show_ = std::move(step.show);
  revision_ = step.revision;
  merge_key_.clear();
  return true;
}

void EditHistory::reset(Show show, const std::filesystem::path& path, bool from_autosave) {
  show_ = std::move(show);
  show_.ensure_main_list();
  path_ = path;
  undo_.clear();
  redo_.clear();
  revision_ = take_revision();
  saved_revision_ = from_autosave ? 0 : revision_;
  merge_key_.clear();
}

void EditHistory::mark_saved(const std::filesystem::path& path) {
  path_ = path;
  saved_revision_ = revision_;
}

bool EditHistory::apply_to_all(const Edit& change) {
  Show work = show_;
  try {
    change(work);
  } catch (const std::exception& e) {
    Log::get().error("Show", std::string("A change to every step failed (") + e.what() +
                                 "); the show is unchanged.");
    return false;
  }
  show_ = std::move(work);
  revision_ = take_revision();
  // Stored steps are changed in place: copying 200 shows for a media fact would stall the
  // interface. A step the change fails on is reported; it stays as the change left it.
  int failed = 0;
  for (std::deque<Entry>* steps : {&undo_, &redo_})
    for (Entry& e : *steps) {
      try {
        change(e.show);
      } catch (...) {
        ++failed;
      }
    }
  if (failed > 0)
    Log::get().warn("Show", "A change to every step failed on " + std::to_string(failed) +
                                " undo or redo steps; undoing past them may bring back the old values.");
  return true;
}

std::string EditHistory::undo_label() const { return undo_.empty() ? std::string() : undo_.back().label; }
std::string EditHistory::redo_label() const { return redo_.empty() ? std::string() : redo_.back().label; }

}  // namespace vh
