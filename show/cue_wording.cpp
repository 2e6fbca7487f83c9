/*
 * Builds display strings from cues, selections and layer lists that it only reads, and keeps no
 * state between calls. Small phrases feed larger ones: the cue name phrase goes into labels and
 * layer phrases, and a label plus its contents becomes the delete question for a single cue. The
 * detail line of a cue row gathers its parts in a fixed order and joins them at the end, so a part
 * that does not apply leaves no stray separator. Whether a layer's end is valid, and which layers
 * end at a cue, is decided by the layer end functions and only put into words here.
 */
#include "show/cue_wording.h"

#include <algorithm>
#include <set>

#include "show/layer_ends.h"

namespace vh {

namespace {

const char* const middle_dot = " \u00b7 ";

std::string cue_name_phrase(const Cue& cue) {
  return cue.number.empty() ? std::string("an unnumbered cue") : "cue " + cue.number;
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += between;
    out += parts[k];
  }
  return out;
}

}  // namespace

std::string count_text(std::int32_t n, const std::string& singular, const std::string& plural) {
  if (n == 0) return "no " + plural;
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

std::string deleted_contents_text(const Cue& cue) {
  std::vector<std::string> parts;
  auto add = [&](std::size_t n, const char* one, const char* many) {
    // Zero counts are dropped here, so the "no videos" form of count_text does not appear in this
    // list.
    if (n != 0) parts.push_back(count_text(static_cast<std::int32_t>(n), one, many));
  };
  add(cue.videos.size(), "video", "videos");
  add(cue.sounds.size(), "sound", "sounds");
  add(cue.taviks.size(), "Tavik item", "Tavik items");
  add(cue.fades.size(), "fade", "fades");
  add(cue.devamps.size(), "devamp", "devamps");
  if (parts.empty()) return {};
  // The leading space lets the result follow a label directly, and an empty result leaves no
  // trailing space.
  return " (" + joined(parts, ", ") + ")";
}

std::string cue_label(const Cue& cue) {
  std::string out = cue_name_phrase(cue);
  if (!cue.name.empty()) out += middle_dot + cue.name;
  return out;
}

std::string delete_question_text(const std::vector<Cue>& cues, const CueIds& selected) {
  std::vector<const Cue*> chosen;
  // Walking the cues, not the selected ids, gives list order and ignores ids that no cue has.
  for (const Cue& c : cues)
    if (selected.count(c.id)) chosen.push_back(&c);
  if (chosen.empty()) return "nothing";
  if (chosen.size() == 1) return cue_label(*chosen[0]) + deleted_contents_text(*chosen[0]);
  const std::size_t n = chosen.size();
  const std::size_t shown = std::min<std::size_t>(n, 6);
  std::string out = std::to_string(n) + " cues: ";
  for (std::size_t k = 0; k < shown; ++k) {
    // "and" comes before the last number only when all are shown: 1, 2, 4 gives "1, 2 and 4". With
    // 8 cues, six are joined by commas and " and 2 more" follows.
    if (k > 0) out += (k + 1 == shown && shown == n) ? " and " : ", ";
    out += chosen[k]->number.empty() ? std::string("unnumbered") : chosen[k]->number;
  }
  if (n > 6) out += " and " + std::to_string(n - 6) + " more";
  return out;
}

std::string delete_title(const std::string& text) { return "Delete " + text + "?"; }

std::string layer_phrase(const std::string& kind, const std::string& name, const Cue& cue) {
  std::string out = "the " + kind;
  if (!name.empty()) out += " " + name;
  return out + " in " + cue_name_phrase(cue);
}

std::string outputs_text(const std::vector<std::int32_t>& outputs) {
  // An empty output list means every output, not none.
  if (outputs.empty()) return "every output";
  std::string out = outputs.size() == 1 ? "Output " : "Outputs ";
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    if (k > 0) out += ", ";
    out += std::to_string(outputs[k]);
  }
  return out;
}

LayerEndCount count_layer_ends(const CueList& list, int i) {
  LayerEndCount result;
  if (i < 0 || i >= static_cast<int>(list.cues.size())) return result;
  const Cue& cue = list.cues[static_cast<std::size_t>(i)];
  // Only four states matter: two count as carrying on past the cue, two mark the row invalid. Any
  // other state changes nothing.
  auto take = [&](const LayerEnd& end) {
    const int state = check_layer_end(list, i, end);
    if (state == end_state_at_later_cue || state == end_state_until_stopped) ++result.count;
    if (state == end_state_cue_missing || state == end_state_cue_not_later) result.invalid = true;
  };
  for (const Sound& s : cue.sounds)
    if (!s.file.empty()) take(s.end);
  for (const Video& v : cue.videos)
    if (!v.file.empty()) take(v.end);
  // Unlike sounds and videos, these are taken without a file check.
  for (const TavikItem& t : cue.taviks) take(t.end);
  return result;
}

std::string cue_row_details(const CueList& list, int i, bool* invalid) {
  // Cleared before the range check, so the caller's flag is set even when the index is out of
  // range.
  if (invalid) *invalid = false;
  if (i < 0 || i >= static_cast<int>(list.cues.size())) return {};
  const Cue& cue = list.cues[static_cast<std::size_t>(i)];
  std::vector<std::string> parts;

  const LayerEndCount ends = count_layer_ends(list, i);
  if (ends.count >= 1) parts.push_back("Tracks " + std::to_string(ends.count) + " on");

  const std::vector<UpLayer> ending = layers_ending_at(list, i);
  if (!ending.empty()) {
    std::vector<int> from;
    // Keeps each source cue once, in the order first met, while the total still counts layers: two
    // from cue 1 and one from cue 2 give "Ends 3 from cues 1, 2".
    for (const UpLayer& up : ending)
      if (std::find(from.begin(), from.end(), up.cue_index) == from.end()) from.push_back(up.cue_index);
    std::vector<std::string> numbers;
    for (int k : from) {
      const std::string& number = list.cues[static_cast<std::size_t>(k)].number;
      numbers.push_back(number.empty() ? "\u2014" : number);
    }
    parts.push_back("Ends " + std::to_string(ending.size()) + (from.size() == 1 ? " from cue " : " from cues ") +
                    joined(numbers, ", "));
  }

  bool every_output = false, any_replacing = false;
  std::set<std::int32_t> replaced;
  for (const Video& v : cue.videos) {
    if (!v.replace || v.file.empty()) continue;
    any_replacing = true;
    if (v.outputs.empty()) every_output = true;
    // The set sorts and removes repeats: videos on 3, 1 and on 1 give "Outputs 1, 3".
    replaced.insert(v.outputs.begin(), v.outputs.end());
  }
  // One replacing video without an output list covers them all, so numbers collected from other
  // videos are left out.
  if (every_output)
    parts.push_back("Replaces on every output");
  else if (any_replacing && !replaced.empty())
    parts.push_back("Replaces on " + outputs_text({replaced.begin(), replaced.end()}));

  if (std::any_of(cue.sounds.begin(), cue.sounds.end(),
                  [](const Sound& s) { return s.replace && !s.file.empty(); }))
    parts.push_back("Replaces sound");
  if (ends.invalid) parts.push_back("an end is not valid");

  if (invalid) *invalid = ends.invalid;
  return joined(parts, middle_dot);
}

}  // namespace vh
