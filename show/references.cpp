/*
 * Works out which layers of earlier cues reach a given cue, and repairs references between cues
 * after edits. The queries walk the cues before the given index and combine two tests: whether the
 * layer's end rule carries it that far, and whether a cue in between replaces it; Tavik items skip
 * the second. The repairs change end rules and targets in place, using positions and labels from
 * the list as it stands. The two delete repairs must therefore run while the deleted cues are
 * still in it, and the paste repair once the pasted cues are in.
 */
#include "show/references.h"

#include <algorithm>

#include "show/cue_id_index.h"
#include "show/cue_times.h"
#include "show/layer_ends.h"

namespace vh {

namespace {

bool shares_value(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) {
  for (std::int32_t x : a)
    if (std::find(b.begin(), b.end(), x) != b.end()) return true;
  return false;
}

int cue_count(const CueList& list) { return static_cast<int>(list.cues.size()); }

// Index of the end cue when the end carries the layer past cue a: kind 1 at a later cue.
// -1 otherwise (kind 0, kind 2, a missing cue or one that is not later). `cues` is the list or
// an index of its ids.
template <class Cues>
int later_end_cue(const Cues& cues, int a, const LayerEnd& end) {
  if (end.kind != end_at_cue) return -1;
  const int j = cues.index_of(end.cue);
  // An end at cue a itself or earlier counts as no end cue, as does the -1 for a missing id.
  return j > a ? j : -1;
}

// Whether an end of a layer of cue a keeps it up at cue i (steps 2 and 3 of the carried rule).
bool end_carries_to(const CueIdIndex& cues, int a, const LayerEnd& end, int i) {
  if (end.kind == end_until_stopped) return true;
  const int j = later_end_cue(cues, a, end);
  if (j < 0) return false;
  // With a = 2 and i = 5, an end at cue 7 carries the layer; an end at cue 5 does so only with
  // end.at above 0.
  return j > i || (j == i && end.at > 0);
}

UpLayer up_layer_of(int a, const Sound& s) { return UpLayer{a, s.id, false, false, s.file, s.end}; }
UpLayer up_layer_of(int a, const Video& v) { return UpLayer{a, v.id, true, false, v.file, v.end}; }
UpLayer up_layer_of(int a, const TavikItem& t) {
  return UpLayer{a, t.id, false, true, t.fixture, t.end};
}

std::string name_of(const Sound& s) { return layer_display_name(s.file); }
std::string name_of(const Video& v) { return layer_display_name(v.file); }
std::string name_of(const TavikItem& t) { return layer_display_name(display_name(t)); }

// Calls f(layer) for every sound, then video, then Tavik item of the cue.
template <typename Cue_, typename F>
void for_each_layer(Cue_& cue, F&& f) {
  for (auto& s : cue.sounds) f(s);
  for (auto& v : cue.videos) f(v);
  for (auto& t : cue.taviks) f(t);
}

}  // namespace

// The result is never empty, so a sound always has outputs to compare in replaced_between. Routes
// give their distinct targets in order of first use; without routes, 6 file channels give 0 to 5.
std::vector<std::int32_t> output_channels(const Sound& sound) {
  std::vector<std::int32_t> out;
  if (!sound.routes.empty()) {
    for (const SoundRoute& r : sound.routes)
      if (std::find(out.begin(), out.end(), r.to) == out.end()) out.push_back(r.to);
    return out;
  }
  std::int32_t c = sound.file_channels <= 0 ? 2 : sound.file_channels;
  if (c == 1) c = 2;  // a mono file plays on the first two outputs
  for (std::int32_t k = 0; k < c; ++k) out.push_back(k);
  return out;
}

bool replaced_between(const CueList& list, int a, int b, bool video,
                      const std::vector<std::int32_t>& outputs) {
  if (!(a + 1 < b)) return false;
  // Cues a and b themselves do not count: a = 2 and b = 5 look at cues 3 and 4. The limits also
  // let a be below 0 and b lie past the end of the list.
  for (int k = std::max(a + 1, 0); k < b && k < cue_count(list); ++k) {
    const Cue& cue = list.cues[static_cast<std::size_t>(k)];
    if (video) {
      for (const Video& v : cue.videos) {
        // A replacing layer without a file replaces nothing.
        if (!v.replace || v.file.empty()) continue;
        // Empty lists are tested apart because shares_value finds nothing in them, while for
        // videos empty stands for every output.
        if (v.outputs.empty() || outputs.empty() || shares_value(v.outputs, outputs)) return true;
      }
    } else {
      for (const Sound& s : cue.sounds) {
        if (!s.replace || s.file.empty()) continue;
        if (shares_value(output_channels(s), outputs)) return true;
      }
    }
  }
  return false;
}

namespace {

// The sounds and videos of earlier cues still up at cue i, in up_layers' order; only those with
// that id when `only` is given. f(a, layer) returns false to stop.
template <class F>
void visit_up_layers(const CueList& list, int i, const std::string* only, F&& f) {
  if (i <= 0) return;
  // Every carried layer looks its end cue up: index the ids once rather than scan per layer.
  const CueIdIndex cues(list);
  for (int a = 0; a < i && a < cue_count(list); ++a) {
    const Cue& cue = list.cues[static_cast<std::size_t>(a)];
    for (const Sound& s : cue.sounds) {
      // Tests run from cheap to costly: the id and file first, then the end rule, and the scan of
      // the cues in between last.
      if ((only && s.id != *only) || s.file.empty() || !end_carries_to(cues, a, s.end, i)) continue;
      if (replaced_between(list, a, i, false, output_channels(s))) continue;
      if (!f(a, s)) return;
    }
    for (const Video& v : cue.videos) {
      if ((only && v.id != *only) || v.file.empty() || !end_carries_to(cues, a, v.end, i)) continue;
      if (replaced_between(list, a, i, true, v.outputs)) continue;
      if (!f(a, v)) return;
    }
  }
}

}  // namespace

std::vector<UpLayer> up_layers(const CueList& list, int i) {
  std::vector<UpLayer> out;
  visit_up_layers(list, i, nullptr, [&](int a, const auto& layer) {
    out.push_back(up_layer_of(a, layer));
    return true;
  });
  return out;
}

bool is_up_layer(const CueList& list, int i, const std::string& layer_id) {
  bool found = false;
  // Searching by id lets the visit skip other layers before their end rules are looked up, and
  // returning false stops it at the first match.
  visit_up_layers(list, i, &layer_id, [&](int, const auto&) {
    found = true;
    return false;
  });
  return found;
}

// A layer whose end has at above 0 can be in this list and in up_layers for the same cue: it is
// carried into cue i and also ends by it.
std::vector<UpLayer> layers_ending_at(const CueList& list, int i) {
  std::vector<UpLayer> out;
  if (i < 0 || i >= cue_count(list)) return out;
  const std::string& id = list.cues[static_cast<std::size_t>(i)].id;
  for (int a = 0; a < i; ++a) {
    const Cue& cue = list.cues[static_cast<std::size_t>(a)];
    // The cheap test of the id first: the look-up of the end cue scans the list.
    auto ends_here = [&](const LayerEnd& end) {
      // The id alone is not enough: later_end_cue also checks the kind, since an end of another
      // kind may still hold a cue id.
      return end.cue == id && later_end_cue(list, a, end) >= 0;
    };
    for (const Sound& s : cue.sounds) {
      if (s.file.empty() || !ends_here(s.end)) continue;
      if (replaced_between(list, a, i, false, output_channels(s))) continue;
      out.push_back(up_layer_of(a, s));
    }
    for (const Video& v : cue.videos) {
      if (v.file.empty() || !ends_here(v.end)) continue;
      if (replaced_between(list, a, i, true, v.outputs)) continue;
      out.push_back(up_layer_of(a, v));
    }
  }
  return out;
}

std::vector<UpLayer> up_tavik_items(const CueList& list, int i) {
  std::vector<UpLayer> out;
  if (i <= 0) return out;
  const CueIdIndex cues(list);
  // No replacement test here, and no file test: a Tavik item stays up until its own end rule takes
  // it down.
  for (int a = 0; a < i && a < cue_count(list); ++a)
    for (const TavikItem& t : list.cues[static_cast<std::size_t>(a)].taviks)
      if (end_carries_to(cues, a, t.end, i)) out.push_back(up_layer_of(a, t));
  return out;
}

std::vector<UpLayer> tavik_items_ending_at(const CueList& list, int i) {
  std::vector<UpLayer> out;
  if (i < 0 || i >= cue_count(list)) return out;
  const std::string& id = list.cues[static_cast<std::size_t>(i)].id;
  for (int a = 0; a < i; ++a)
    for (const TavikItem& t : list.cues[static_cast<std::size_t>(a)].taviks)
      if (t.end.cue == id && later_end_cue(list, a, t.end) >= 0) out.push_back(up_layer_of(a, t));
  return out;
}

EditMessages check_ends_after_move(const CueList& list) {
  EditMessages out;
  for (int i = 0; i < cue_count(list); ++i) {
    for_each_layer(list.cues[static_cast<std::size_t>(i)], [&](const auto& layer) {
      const int state = check_layer_end(list, i, layer.end);
      if (state == end_state_cue_missing)
        out.push_back(cue_label(list, i) + ": " + name_of(layer) +
                      " ends at a cue that is not in the list; it ends with its cue.");
      else if (state == end_state_cue_not_later)
        out.push_back(cue_label(list, i) + ": " + name_of(layer) + " ends at " +
                      cue_label(list, list.index_of(layer.end.cue)) +
                      ", which is not after it; it ends with its cue until that is fixed.");
    });
  }
  return out;
}

int fix_pasted_ends(CueList& list, const std::vector<int>& pasted,
                    const std::map<std::string, std::string>& id_map, bool same_show,
                    EditMessages* messages) {
  int count = 0;
  for (int index : pasted) {
    if (index < 0 || index >= cue_count(list)) continue;
    const std::string label = cue_label(list, index);
    for_each_layer(list.cues[static_cast<std::size_t>(index)], [&](auto& layer) {
      LayerEnd& end = layer.end;
      if (end.kind != end_at_cue) return;
      // id_map goes from the copied cue's id to that of its pasted copy. This comes before the
      // look-up in the list, or a copy would stay tied to the original's end cue. A remapped end
      // is neither counted nor noted.
      if (const auto it = id_map.find(end.cue); it != id_map.end()) {
        end.cue = it->second;
        return;
      }
      // For another show j is forced to -1, as an equal id in this list would not be the same cue.
      const int j = same_show ? list.index_of(end.cue) : -1;
      // Pasted at index 4, an end at 6 stays; one at 4 or 3 is reset.
      if (index < j) return;
      std::string reason;
      if (!same_show)
        reason = "it was pasted from another show";
      else if (j < 0)
        reason = "its end cue is not in this show";
      else
        reason = "its end cue (" + cue_label(list, j) + ") is not after it";
      end = LayerEnd{};
      layer.end_note = "Pasted where " + reason + "; it now ends with its cue.";
      if (messages)
        messages->push_back(label + ": " + name_of(layer) + " was pasted where " + reason +
                            "; it now ends with its cue.");
      ++count;
    });
  }
  return count;
}

int fix_ends_after_delete(CueList& list, const CueIds& deleted, EditMessages* messages) {
  if (deleted.empty()) return 0;
  const int n = cue_count(list);
  // Labels are those of the list before the deletion; compute them before anything changes.
  auto first_kept_after = [&](int j) {
    for (int k = j + 1; k < n; ++k)
      if (!deleted.count(list.cues[static_cast<std::size_t>(k)].id)) return k;
    return -1;
  };
  int count = 0;
  for (int i = 0; i < n; ++i) {
    Cue& cue = list.cues[static_cast<std::size_t>(i)];
    if (deleted.count(cue.id)) continue;
    const std::string label = cue_label(list, i);
    for_each_layer(cue, [&](auto& layer) {
      LayerEnd& end = layer.end;
      if (end.kind != end_at_cue || !deleted.count(end.cue)) return;
      const int j = list.index_of(end.cue);
      const std::string old = cue_label(list, j);
      const int k = first_kept_after(j);
      std::string message = label + ": " + name_of(layer) + " ended at " + old + ", which was deleted; ";
      // If a layer of cue 1 ends at cue 4, deleting 4 and 5 moves the end to 6. The test i < k
      // matters when the end already pointed back: from cue 5 to deleted cue 2, the next kept cue
      // may be 3, which cannot end a layer of cue 5.
      if (k >= 0 && i < k) {
        const std::string now = cue_label(list, k);
        // Only the cue changes; the end keeps its kind and at value.
        end.cue = list.cues[static_cast<std::size_t>(k)].id;
        layer.end_note = "Its end cue (" + old + ") was deleted; it now ends at " + now + ", in its place.";
        message += "it now ends at " + now + ".";
      } else {
        end = LayerEnd{};
        layer.end_note = "Its end cue (" + old + ") was deleted and no cue follows; it now ends with its cue.";
        message += "it now ends with its cue.";
      }
      if (messages) messages->push_back(std::move(message));
      ++count;
    });
  }
  return count;
}

int fix_references_after_delete(Show& show, const CueIds& deleted, EditMessages* messages) {
  if (deleted.empty()) return 0;
  const CueList& list = show.ensure_main_list();
  const int n = cue_count(list);
  // Re-aims one target; returns the short text for the message.
  auto reaim = [&](std::string& target, std::string& layer, std::string& note) {
    // Position and label are taken before target is overwritten, since target refers to the
    // record's own id.
    const int j = list.index_of(target);
    const std::string old = cue_label(list, j);
    int k = -1;
    // The next kept cue wins; only without one does the search turn back. With cues 0 to 4 and a
    // target of 3, deleting 3 gives 4, and deleting 3 and 4 gives 2. Unlike an end rule, the new
    // target may be the cue holding the reference or an earlier one.
    for (int x = j + 1; x < n && k < 0; ++x)
      if (!deleted.count(list.cues[static_cast<std::size_t>(x)].id)) k = x;
    for (int x = j - 1; x >= 0 && k < 0; --x)
      if (!deleted.count(list.cues[static_cast<std::size_t>(x)].id)) k = x;
    std::string short_text;
    if (k >= 0) {
      const std::string now = cue_label(list, k);
      target = list.cues[static_cast<std::size_t>(k)].id;
      note = "It aimed at " + old + ", which was deleted; it now aims at " + now + ", in its place. Check it.";
      short_text = "aimed at " + old + ", which was deleted; it now aims at " + now + ".";
    } else {
      // This happens only when every cue is deleted, so only triggers get here: the fades and
      // devamps of deleted cues are skipped below.
      target.clear();
      note = "It aimed at " + old + ", which was deleted, and no cue is left; it does nothing until you choose one.";
      short_text = "aimed at " + old + ", which was deleted; no cue is left for it.";
    }
    // The layer was named within the deleted cue, so its id cannot go along to the new target.
    layer.clear();
    return short_text;
  };
  // The list's cues are only read from here on, so the references can be changed in place.
  CueList& edit = show.cue_lists.front();
  int count = 0;
  for (int i = 0; i < n; ++i) {
    Cue& cue = edit.cues[static_cast<std::size_t>(i)];
    if (deleted.count(cue.id)) continue;
    const std::string label = cue_label(list, i);
    for (FadeAction& f : cue.fades) {
      if (f.cue.empty() || !deleted.count(f.cue)) continue;
      const std::string s = reaim(f.cue, f.layer, f.note);
      if (messages) messages->push_back(label + ": a fade " + s);
      ++count;
    }
    for (DevampAction& d : cue.devamps) {
      if (d.cue.empty() || !deleted.count(d.cue)) continue;
      const std::string s = reaim(d.cue, d.layer, d.note);
      if (messages) messages->push_back(label + ": a devamp " + s);
      ++count;
    }
  }
  // Triggers belong to the show and not to a cue, so each is looked at whatever cues are deleted.
  for (InputBinding& b : show.inputs.bindings) {
    if (b.cue.empty() || !deleted.count(b.cue)) continue;
    const std::string s = reaim(b.cue, b.layer, b.note);
    if (messages) messages->push_back("A trigger " + s);
    ++count;
  }
  return count;
}

std::string layer_display_name(std::string_view path) {
  if (path.empty()) return "a layer";
  std::size_t from = 0;
  // A drive name ("C:") is not part of the file name even without a separator after it.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    from = 2;
  // Both separators count on every platform, so "D:\media\a.mov" gives "a.mov"; "C:song.wav" has
  // none and gives "song.wav" through the drive test.
  const std::size_t sep = path.find_last_of("/\\");
  if (sep != std::string_view::npos && sep + 1 > from) from = sep + 1;
  return std::string(path.substr(from));
}

std::string display_name(const TavikItem& item) {
  return "Tavik item " + (item.name.empty() ? std::string("(unnamed)") : item.name);
}

}  // namespace vh
