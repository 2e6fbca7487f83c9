#include "show/edit_history.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

namespace {

// Calls f(id, file) for every sound, then video, with a file, of every cue the lists give.
template <typename Lists, typename GetCue, typename F>
void each_layer_file(const Lists& lists, GetCue&& get, F&& f) {
  for (const auto& list : lists)
    for (const auto& item : list) {
      const Cue& cue = get(item);
      for (const Sound& s : cue.sounds)
        if (!s.file.empty()) f(s.id, s.file);
      for (const Video& v : cue.videos)
        if (!v.file.empty()) f(v.id, v.file);
    }
}

// The media-list rule with `before` given as (id, file) pairs in layer order (a later layer with
// an id overwrites an earlier one, as in layer_files). Uses views, so it allocates little: it
// runs after every edit.
template <typename ForEachBefore>
void keep_media(Show& show, ForEachBefore&& for_each_before) {
  std::unordered_set<std::string_view> after_ids, in_use;
  for (const CueList& list : show.cue_lists)
    for (const Cue& cue : list.cues) {
      for (const Sound& s : cue.sounds)
        if (!s.file.empty()) after_ids.insert(s.id), in_use.insert(s.file);
      for (const Video& v : cue.videos)
        if (!v.file.empty()) after_ids.insert(v.id), in_use.insert(v.file);
    }
  std::erase_if(show.media, [&](const std::string& f) { return in_use.count(f) > 0; });
  std::map<std::string_view, std::string_view> gone;  // ordered by id
  for_each_before([&](std::string_view id, std::string_view file) {
    if (!after_ids.count(id)) gone[id] = file;
  });
  for (const auto& [id, file] : gone) {
    if (in_use.count(file)) continue;
    if (std::find(show.media.begin(), show.media.end(), file) != show.media.end()) continue;
    show.media.emplace_back(file);
  }
}

void tidy_lists(Show& show) {
  for (CueList& list : show.cue_lists) {
    normalise_groups(list);
    sync_follows(list);
    resolve_layer_ends(list);
  }
}

// Takes every cue list's cues out of the show for a moment, so that the rest can be compared
// or copied on its own.
class CuesSetAside {
 public:
  explicit CuesSetAside(Show& show) : show_(show) {
    for (CueList& list : show_.cue_lists) held_.push_back(std::move(list.cues));
    for (CueList& list : show_.cue_lists) list.cues.clear();
  }
  ~CuesSetAside() {
    for (std::size_t k = 0; k < held_.size() && k < show_.cue_lists.size(); ++k)
      show_.cue_lists[k].cues = std::move(held_[k]);
  }
  CuesSetAside(const CuesSetAside&) = delete;
  CuesSetAside& operator=(const CuesSetAside&) = delete;

 private:
  Show& show_;
  std::vector<std::vector<Cue>> held_;
};

// The rest of a snapshot: the one of `previous` when the show outside its cues is the same.
std::shared_ptr<const Show> snapshot_rest(Show& show, const ShowSnapshot* previous) {
  CuesSetAside aside(show);
  if (previous && previous->rest && *previous->rest == show) return previous->rest;
  return std::make_shared<const Show>(show);
}

// The cues of a snapshot, sharing every cue equal to the one `previous` holds with its id.
std::vector<std::vector<std::shared_ptr<const Cue>>> snapshot_cues(const Show& show,
                                                                   const ShowSnapshot* previous) {
  std::unordered_map<std::string_view, const std::shared_ptr<const Cue>*> by_id;
  bool indexed = false;
  auto find_by_id = [&](const std::string& id) -> const std::shared_ptr<const Cue>* {
    if (!indexed) {
      indexed = true;
      for (const auto& list : previous->cues)
        for (const auto& p : list) by_id.emplace(p->id, &p);
    }
    const auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : it->second;
  };
  std::vector<std::vector<std::shared_ptr<const Cue>>> lists(show.cue_lists.size());
  for (std::size_t k = 0; k < show.cue_lists.size(); ++k) {
    const std::vector<Cue>& cues = show.cue_lists[k].cues;
    auto& out = lists[k];
    out.reserve(cues.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
      const Cue& cue = cues[i];
      const std::shared_ptr<const Cue>* candidate = nullptr;
      if (previous) {
        if (k < previous->cues.size() && i < previous->cues[k].size() && previous->cues[k][i]->id == cue.id)
          candidate = &previous->cues[k][i];
        else
          candidate = find_by_id(cue.id);
      }
      if (candidate && **candidate == cue)
        out.push_back(*candidate);
      else
        out.push_back(std::make_shared<const Cue>(cue));
    }
  }
  return lists;
}

ShowSnapshot snapshot_of(Show& show, const ShowSnapshot* previous) {
  ShowSnapshot snap;
  snap.rest = snapshot_rest(show, previous);
  snap.cues = snapshot_cues(show, previous);
  return snap;
}

// The media rule after an edit. With an empty media list there is only something to do when
// a layer id left the show; ids can only leave through cues the edit changed, so the
// whole-show pass runs only when one of those lost an id that no changed cue has now.
void keep_media_after_edit(Show& show, const ShowSnapshot& before,
                           const std::vector<std::vector<std::shared_ptr<const Cue>>>& after) {
  if (show.media.empty()) {
    std::unordered_set<const Cue*> in_before, in_after;
    for (const auto& list : before.cues)
      for (const auto& p : list) in_before.insert(p.get());
    for (const auto& list : after)
      for (const auto& p : list) in_after.insert(p.get());
    std::unordered_set<std::string_view> new_ids;
    auto collect = [&](std::string_view id, std::string_view) { new_ids.insert(id); };
    for (const auto& list : after)
      for (const auto& p : list)
        if (!in_before.count(p.get())) {
          for (const Sound& s : p->sounds)
            if (!s.file.empty()) collect(s.id, s.file);
          for (const Video& v : p->videos)
            if (!v.file.empty()) collect(v.id, v.file);
        }
    bool id_left = false;
    for (const auto& list : before.cues)
      for (const auto& p : list) {
        if (id_left || in_after.count(p.get())) continue;
        for (const Sound& s : p->sounds)
          if (!s.file.empty() && !new_ids.count(s.id)) id_left = true;
        for (const Video& v : p->videos)
          if (!v.file.empty() && !new_ids.count(v.id)) id_left = true;
      }
    if (!id_left) return;
  }
  keep_media(show, [&](auto&& f) {
    each_layer_file(before.cues, [](const std::shared_ptr<const Cue>& p) -> const Cue& { return *p; }, f);
  });
}

// Makes `show` hold the target. Cue objects of `show` are moved into place instead of copied
// where `held` (which holds exactly `show`) shares them with the target.
void materialise(const ShowSnapshot& target, Show& show, const ShowSnapshot* held) {
  std::unordered_map<const Cue*, Cue*> reusable;
  if (held)
    for (std::size_t k = 0; k < held->cues.size() && k < show.cue_lists.size(); ++k)
      for (std::size_t i = 0; i < held->cues[k].size() && i < show.cue_lists[k].cues.size(); ++i)
        reusable.emplace(held->cues[k][i].get(), &show.cue_lists[k].cues[i]);
  std::vector<std::vector<Cue>> lists(target.cues.size());
  for (std::size_t k = 0; k < target.cues.size(); ++k) {
    lists[k].reserve(target.cues[k].size());
    for (const std::shared_ptr<const Cue>& p : target.cues[k]) {
      const auto it = reusable.find(p.get());
      if (it != reusable.end() && it->second) {
        lists[k].push_back(std::move(*it->second));
        it->second = nullptr;  // the same cue twice: the second is a copy
      } else {
        lists[k].push_back(*p);
      }
    }
  }
  show = *target.rest;
  for (std::size_t k = 0; k < lists.size() && k < show.cue_lists.size(); ++k)
    show.cue_lists[k].cues = std::move(lists[k]);
}

}  // namespace

void keep_media_of_removed_layers(Show& show, const LayerFiles& before) {
  keep_media(show, [&](auto&& f) {
    for (const auto& [id, file] : before) f(id, file);
  });
}

void tidy_after_edit(Show& show, const LayerFiles& before) {
  keep_media_of_removed_layers(show, before);
  tidy_lists(show);
}

Show ShowSnapshot::show() const {
  Show out;
  if (rest) materialise(*this, out, nullptr);
  return out;
}

EditHistory::EditHistory() : clock_(steady_now_ns) {
  make_new_show(show_);
  current_ = snapshot_of(show_, nullptr);
}

namespace {

bool same_show(const ShowSnapshot& a, const ShowSnapshot& b) {
  if (a.cues.size() != b.cues.size()) return false;
  for (std::size_t k = 0; k < a.cues.size(); ++k) {
    if (a.cues[k].size() != b.cues[k].size()) return false;
    for (std::size_t i = 0; i < a.cues[k].size(); ++i)
      if (a.cues[k][i] != b.cues[k][i] && !(*a.cues[k][i] == *b.cues[k][i])) return false;
  }
  return a.rest == b.rest || (a.rest && b.rest && *a.rest == *b.rest);
}

}  // namespace

bool EditHistory::apply(const std::string& label, const Edit& edit, const std::string& merge_key) {
  const std::int64_t now = clock_();
  const bool merges = merge_key == merge_key_ && !undo_.empty() && redo_.empty() &&
                      (step_held_ || (!merge_key.empty() && now - last_edit_time_ < merge_window_ns));

  ShowSnapshot next;
  try {
    edit(show_);
    // The list passes and the media rule touch different members, so the media rule can run
    // last, once the changed cues are known. The show before the edit is in current_.
    tidy_lists(show_);
    next.cues = snapshot_cues(show_, &current_);
    keep_media_after_edit(show_, current_, next.cues);
    next.rest = snapshot_rest(show_, &current_);
  } catch (const std::exception& e) {
    materialise(current_, show_, nullptr);
    Log::get().error("Show", "The edit \"" + label + "\" failed (" + e.what() + "); the show is unchanged.");
    return false;
  } catch (...) {
    materialise(current_, show_, nullptr);
    Log::get().error("Show", "The edit \"" + label + "\" failed; the show is unchanged.");
    return false;
  }

  if (merges) {
    undo_.back().label = label;
  } else {
    undo_.push_back(Entry{label, std::move(current_), revision_});
    if (undo_.size() > max_steps) undo_.pop_front();
  }
  redo_.clear();
  current_ = std::move(next);
  revision_ = take_revision();
  merge_key_ = merge_key;
  step_held_ = step_held_ && merges;
  last_edit_time_ = now;
  return true;
}

void EditHistory::hold_step(bool made_now) {
  if (undo_.empty() || !redo_.empty()) return;
  if (made_now || (!merge_key_.empty() && clock_() - last_edit_time_ < merge_window_ns)) step_held_ = true;
}

bool EditHistory::drop_empty_step() {
  if (undo_.empty() || !redo_.empty() || !same_show(current_, undo_.back().snapshot)) return false;
  current_ = std::move(undo_.back().snapshot);
  revision_ = undo_.back().revision;
  undo_.pop_back();
  merge_key_.clear();
  step_held_ = false;
  return true;
}

void EditHistory::bring_back(ShowSnapshot target) {
  materialise(target, show_, &current_);
  current_ = std::move(target);
}

bool EditHistory::undo() {
  if (undo_.empty()) return false;
  Entry step = std::move(undo_.back());
  undo_.pop_back();
  const std::uint64_t revision = revision_;
  ShowSnapshot now_held = current_;  // shares everything; current_ is replaced below
  bring_back(std::move(step.snapshot));
  redo_.push_back(Entry{std::move(step.label), std::move(now_held), revision});
  revision_ = step.revision;
  merge_key_.clear();
  step_held_ = false;
  return true;
}

bool EditHistory::redo() {
  if (redo_.empty()) return false;
  Entry step = std::move(redo_.back());
  redo_.pop_back();
  const std::uint64_t revision = revision_;
  ShowSnapshot now_held = current_;
  bring_back(std::move(step.snapshot));
  undo_.push_back(Entry{std::move(step.label), std::move(now_held), revision});
  revision_ = step.revision;
  merge_key_.clear();
  step_held_ = false;
  return true;
}

void EditHistory::reset(Show show, const std::filesystem::path& path, bool from_autosave) {
  show_ = std::move(show);
  show_.ensure_main_list();
  current_ = snapshot_of(show_, nullptr);
  path_ = path;
  undo_.clear();
  redo_.clear();
  revision_ = take_revision();
  saved_revision_ = from_autosave ? 0 : revision_;
  merge_key_.clear();
  step_held_ = false;
}

void EditHistory::mark_saved(const std::filesystem::path& path) {
  path_ = path;
  saved_revision_ = revision_;
}

void EditHistory::mark_saved(const std::filesystem::path& path, std::uint64_t revision) {
  path_ = path;
  saved_revision_ = revision;
}

bool EditHistory::holds_everywhere(const std::function<bool(const Show&)>& test) const {
  if (!current_.rest || !test(*current_.rest)) return false;
  for (const std::deque<Entry>* steps : {&undo_, &redo_})
    for (const Entry& e : *steps)
      if (!e.snapshot.rest || !test(*e.snapshot.rest)) return false;
  return true;
}

void EditHistory::set_run_time(const Edit& change) {
  change(show_);
  current_ = snapshot_of(show_, &current_);
}

bool EditHistory::apply_to_all(const Edit& change) {
  try {
    change(show_);
  } catch (const std::exception& e) {
    materialise(current_, show_, nullptr);
    Log::get().error("Show", std::string("A change to every step failed (") + e.what() +
                                 "); the show is unchanged.");
    return false;
  }
  current_ = snapshot_of(show_, &current_);
  revision_ = take_revision();

  // Each stored step is brought out into one scratch show, changed and stored again. Steps
  // share most cues, so bringing out the next one copies only what differs; a cue the change
  // turns into the same new cue in several steps stays shared.
  Show scratch;
  ShowSnapshot scratch_held;
  bool have_scratch = false;
  std::unordered_map<const Cue*, std::shared_ptr<const Cue>> changed;
  int failed = 0;
  for (std::deque<Entry>* steps : {&undo_, &redo_})
    for (Entry& e : *steps) {
      materialise(e.snapshot, scratch, have_scratch ? &scratch_held : nullptr);
      try {
        change(scratch);
      } catch (...) {
        ++failed;
        materialise(e.snapshot, scratch, nullptr);
        scratch_held = e.snapshot;
        have_scratch = true;
        continue;
      }
      ShowSnapshot next = snapshot_of(scratch, &e.snapshot);
      for (std::size_t k = 0; k < next.cues.size(); ++k)
        for (std::size_t i = 0; i < next.cues[k].size(); ++i) {
          if (k < e.snapshot.cues.size() && i < e.snapshot.cues[k].size() &&
              next.cues[k][i] == e.snapshot.cues[k][i])
            continue;
          // A new cue: share one made for another step when it is the same.
          const Cue* old = k < e.snapshot.cues.size() && i < e.snapshot.cues[k].size() ? e.snapshot.cues[k][i].get() : nullptr;
          if (!old) continue;
          const auto it = changed.find(old);
          if (it != changed.end() && *it->second == *next.cues[k][i])
            next.cues[k][i] = it->second;
          else
            changed[old] = next.cues[k][i];
        }
      e.snapshot = next;
      scratch_held = std::move(next);
      have_scratch = true;
    }
  if (failed > 0)
    Log::get().warn("Show", "A change to every step failed on " + std::to_string(failed) +
                                " undo or redo steps; undoing to them may bring back the old values.");
  return true;
}

std::string EditHistory::undo_label() const { return undo_.empty() ? std::string() : undo_.back().label; }
std::string EditHistory::redo_label() const { return redo_.empty() ? std::string() : redo_.back().label; }

}  // namespace vh
