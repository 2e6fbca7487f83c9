#include "show/show.h"

namespace vh {

int CueList::index_of(const std::string& cue_id) const {
  for (std::size_t i = 0; i < cues.size(); ++i)
    if (cues[i].id == cue_id) return static_cast<int>(i);
  return -1;
}

std::pair<int, int> CueList::group_range(const std::string& group_id) const {
  if (group_id.empty()) return {-1, -1};
  int first = -1, last = -1;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    if (cues[i].group != group_id) continue;
    if (first < 0) first = static_cast<int>(i);
    last = static_cast<int>(i);
  }
  return {first, last};
}

CueList& Show::ensure_main_list() {
  if (cue_lists.empty()) {
    CueList list;
    list.id = new_id();
    list.name = "Main";
    cue_lists.push_back(std::move(list));
  }
  return cue_lists.front();
}

const CueList& Show::main_list() const {
  static const CueList empty_list;
  return cue_lists.empty() ? empty_list : cue_lists.front();
}

void derive_starts(CueList& list) {
  std::vector<Cue>& cues = list.cues;
  for (std::size_t i = 0; i < cues.size(); ++i) cues[i].starts = i == 0 ? follow_none : cues[i - 1].follow;
  // Step two of the rule (each cue but the last takes the next cue's `starts` as its `follow`)
  // gives back the value just read, so `follow` stays as it is.
}

void make_new_show(Show& show) {
  show = Show();
  show.id = new_id();
  show.crossfade = 1.0;
  show.ensure_main_list();
}

}  // namespace vh
