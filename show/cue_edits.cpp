/*
 * Edits a cue list in place: inserting, pasting, removing, moving and renumbering cues, then
 * bringing derived state back in line. Positions are given as the index to insert after, -1
 * meaning the front, except in move_cues, which takes the index to insert before. Inserted cues
 * get fresh ids and a number fitted between the nearest numbered neighbours. sync_follows and
 * normalise_groups rework the whole list, the latter rewriting the layer ends that are tied to a
 * group.
 */
#include "show/cue_edits.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_set>

#include "app/cue_texts.h"
#include "show/new_id.h"

namespace vh {

namespace {

// -1 for an empty list, which the clamps and loops below rely on.
int last_index(const CueList& list) { return static_cast<int>(list.cues.size()) - 1; }

// The number for a cue placed at index after + 1, between its numbered neighbours.
std::string number_between(const CueList& list, int after) {
  const auto v = cue_number_between(previous_cue_number(list, after), next_cue_number(list, after + 1));
  return v ? cue_number_text(*v) : std::string();
}

}  // namespace

std::optional<std::int64_t> next_cue_number(const CueList& list, int i) {
  // Cues whose number does not parse are skipped; a negative index searches from the first cue,
  // one past the end finds nothing.
  for (int k = std::max(i, 0); k <= last_index(list); ++k)
    if (auto v = parse_cue_number(list.cues[static_cast<std::size_t>(k)].number)) return v;
  return std::nullopt;
}

std::optional<std::int64_t> previous_cue_number(const CueList& list, int i) {
  for (int k = std::min(i, last_index(list)); k >= 0; --k)
    if (auto v = parse_cue_number(list.cues[static_cast<std::size_t>(k)].number)) return v;
  return std::nullopt;
}

std::string insert_new_cue(CueList& list, int after, const std::string& name) {
  after = std::clamp(after, -1, last_index(list));
  Cue cue;
  cue.id = new_id();
  cue.name = name;
  cue.number = number_between(list, after);
  // Copied out first, because the cue is moved into the list before the return.
  std::string id = cue.id;
  list.cues.insert(list.cues.begin() + (after + 1), std::move(cue));
  return id;
}

// Layer ids named in layer_keys are left as they were; insert_pasted maps those itself.
void give_new_ids(Cue& cue) {
  cue.id = new_id();
  for (Sound& s : cue.sounds) {
    s.id = new_id();
    s.end_note.clear();
  }
  for (Video& v : cue.videos) {
    v.id = new_id();
    v.end_note.clear();
  }
  for (DevampAction& d : cue.devamps) d.id = new_id();
  for (FadeAction& f : cue.fades) f.id = new_id();
  for (TavikItem& t : cue.taviks) {
    t.id = new_id();
    t.end_note.clear();
  }
}

std::vector<std::string> insert_pasted(CueList& list, int after, std::vector<Cue> cues,
                                       bool same_show, EditMessages* messages) {
  after = std::clamp(after, -1, last_index(list));
  std::map<std::string, std::string> cue_ids, layer_ids;
  std::vector<std::string> result;
  std::vector<int> indexes;
  for (Cue& cue : cues) {
    const std::string old_id = cue.id;
    // Videos first, then sounds: the loops after give_new_ids walk in the same order, so n pairs
    // each old id with its new one.
    std::vector<std::string> old_layers;
    for (const Video& v : cue.videos) old_layers.push_back(v.id);
    for (const Sound& s : cue.sounds) old_layers.push_back(s.id);
    give_new_ids(cue);
    if (!old_id.empty()) cue_ids[old_id] = cue.id;
    std::size_t n = 0;
    for (const Video& v : cue.videos) layer_ids[old_layers[n++]] = v.id;
    for (const Sound& s : cue.sounds) layer_ids[old_layers[n++]] = s.id;
    cue.number.clear();
    // Earlier pasted cues are already in the list, so each one is numbered after the one before
    // it.
    cue.number = number_between(list, after);
    result.push_back(cue.id);
    list.cues.insert(list.cues.begin() + (after + 1), std::move(cue));
    indexes.push_back(after + 1);
    ++after;
  }
  // Runs once all the cues are in. They went in side by side at rising positions, so the collected
  // indexes still hold.
  fix_pasted_ends(list, indexes, cue_ids, same_show, messages);
  // Layer keys aimed at a pasted layer follow it to its new id; others keep the id they had.
  for (int index : indexes)
    for (LayerKeys& keys : list.cues[static_cast<std::size_t>(index)].layer_keys)
      if (const auto it = layer_ids.find(keys.layer); it != layer_ids.end()) keys.layer = it->second;
  return result;
}

int remove_cues(CueList& list, const CueIds& ids, EditMessages* messages) {
  // Must come before the erase, while the cues to be removed can still be looked up in the list.
  fix_ends_after_delete(list, ids, messages);
  const std::size_t before = list.cues.size();
  std::erase_if(list.cues, [&](const Cue& c) { return ids.count(c.id) > 0; });
  return static_cast<int>(before - list.cues.size());
}

void move_cues(CueList& list, const CueIds& ids, int to_index) {
  to_index = std::clamp(to_index, 0, static_cast<int>(list.cues.size()));
  std::vector<Cue> moving, others;
  int c = 0;
  for (std::size_t k = 0; k < list.cues.size(); ++k) {
    if (ids.count(list.cues[k].id)) {
      moving.push_back(std::move(list.cues[k]));
    } else {
      // to_index counts positions in the old list, so c turns it into a position among the cues
      // that stay. Moving B to 3 in A B C D: A and C lie before 3, c is 2, and the result is A C B
      // D.
      if (static_cast<int>(k) < to_index) ++c;
      others.push_back(std::move(list.cues[k]));
    }
  }
  if (!moving.empty())
    others.insert(others.begin() + c, std::make_move_iterator(moving.begin()),
                  std::make_move_iterator(moving.end()));
  // With nothing moving, `others` is the list as it was.
  list.cues = std::move(others);
}

bool renumber(CueList& list, const CueIds& ids, const std::string& start, const std::string& step) {
  const auto a0 = parse_cue_number(start);
  const auto s = parse_cue_number(step);
  // A zero step would give every chosen cue the same number.
  if (!a0 || !s || *s == 0) return false;
  std::int64_t a = *a0;
  // Numbers go out in list order, whatever the order of the selection: the third chosen cue gets
  // the start plus two steps.
  for (Cue& cue : list.cues) {
    if (!ids.count(cue.id)) continue;
    cue.number = cue_number_text(a);
    a += *s;
  }
  return true;
}

int last_selected_index(const CueList& list, const CueIds& ids) {
  for (int k = last_index(list); k >= 0; --k)
    if (ids.count(list.cues[static_cast<std::size_t>(k)].id)) return k;
  // With nothing selected the last cue counts, or -1 when the list is empty.
  return last_index(list);
}

std::set<std::string> duplicate_numbers(const CueList& list) {
  // Counted by parsed value, so different spellings of one number match. The result holds the text
  // made from the value, which may differ from what was typed.
  std::map<std::int64_t, int> counts;
  for (const Cue& cue : list.cues)
    if (auto v = parse_cue_number(cue.number)) ++counts[*v];
  std::set<std::string> out;
  for (const auto& [value, n] : counts)
    if (n >= 2) out.insert(cue_number_text(value));
  return out;
}

void sync_follows(CueList& list) {
  if (list.cues.empty()) return;
  list.cues.front().starts = follow_none;
  // Each cue's follow is taken from the next cue's starts; the last cue's follow stays as it is.
  for (std::size_t j = 1; j < list.cues.size(); ++j) list.cues[j - 1].follow = list.cues[j].starts;
}

namespace {

// True when every group id that cues carry forms one run; then pulling groups together changes
// nothing. Runs after every edit, so it saves the per-group walks in the usual case.
bool groups_unbroken(const CueList& list) {
  std::unordered_set<std::string_view> ended;
  std::string_view previous;
  for (const Cue& cue : list.cues) {
    const std::string_view g = cue.group;
    if (g == previous) continue;
    // A group is closed as soon as another id or a blank follows it. For a, a, blank, a the blank
    // closes a, and the last cue then returns false.
    if (!previous.empty()) ended.insert(previous);
    if (!g.empty() && ended.count(g)) return false;
    previous = g;
  }
  return true;
}

}  // namespace

void normalise_groups(CueList& list) {
  if (!groups_unbroken(list)) {
    for (const CueGroup& g : list.groups) {
      const auto [first, last] = list.group_range(g.id);
      if (first < 0) continue;
      // Overwrites the whole range, including cues in it that had another group or none. An
      // earlier group's changes are in place when the next range is looked up.
      for (int k = first; k <= last; ++k) list.cues[static_cast<std::size_t>(k)].group = g.id;
    }
  }
  std::set<std::string> known;
  for (const CueGroup& g : list.groups) known.insert(g.id);
  for (Cue& cue : list.cues)
    if (!cue.group.empty() && !known.count(cue.group)) cue.group.clear();
  // Holds views into the cues' group strings, which must not change until the erase below is done.
  std::set<std::string_view> present;
  for (const Cue& cue : list.cues)
    if (!cue.group.empty()) present.insert(cue.group);
  std::erase_if(list.groups, [&](const CueGroup& g) { return g.id.empty() || !present.count(g.id); });

  // Groups are unbroken runs now, so each one's last index is where its id last appears.
  const int n = static_cast<int>(list.cues.size());
  std::map<std::string, int> group_last;
  for (int i = 0; i < n; ++i) {
    const std::string& g = list.cues[static_cast<std::size_t>(i)].group;
    if (!g.empty()) group_last[g] = i;
  }
  for (int i = 0; i < n; ++i) {
    Cue& cue = list.cues[static_cast<std::size_t>(i)];
    // These stay empty and end_with_cue for a cue without a group, so a layer end still marked as
    // group falls back to ending with its cue.
    std::string next_id;
    std::uint8_t kind = end_with_cue;
    if (!cue.group.empty()) {
      const int last = group_last[cue.group];
      // With four cues and a group on indexes 1 and 2, last is 2 and its layers end at second 0 of
      // cue 3. A group that reaches the end of the list has no such cue and runs until stopped.
      if (last + 1 < n) {
        kind = end_at_cue;
        next_id = list.cues[static_cast<std::size_t>(last + 1)].id;
      } else {
        kind = end_until_stopped;
      }
    }
    auto follow_group = [&](LayerEnd& end) {
      if (!end.group) return;
      end.kind = kind;
      end.cue = next_id;
      if (kind == end_at_cue) end.at = 0;
    };
    for (Sound& s : cue.sounds) follow_group(s.end);
    for (Video& v : cue.videos) follow_group(v.end);
    for (TavikItem& t : cue.taviks) follow_group(t.end);
  }
}

}  // namespace vh
