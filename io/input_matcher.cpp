/*
 * Holds the triggers and cues in force and answers questions about them: which sACN universes need
 * listening to, and which cue a number means. Taking over new settings replaces triggers and cues
 * together and prunes the stored DMX levels. A dispatch sees the matcher as const and appends its
 * result to the caller's vectors, either an action or a sentence for the operator.
 */
#include "io/input_matcher.h"

#include <algorithm>
#include <set>

#include "app/cue_texts.h"
#include "io/input_texts.h"

namespace vh {

void InputMatcher::apply(const InputsConfig& settings, std::vector<InputCue> show_cues) {
  config = settings;
  cues = std::move(show_cues);
  std::set<std::int32_t> sacn_used, artnet_used;
  for (const InputBinding& b : config.bindings) {
    if (b.kind == input_kind_sacn) sacn_used.insert(b.universe);
    if (b.kind == input_kind_artnet) artnet_used.insert(b.universe);
  }
  // Universes still in use keep their levels across a settings change; one that is dropped and
  // used again later starts with no memory.
  std::erase_if(sacn_levels, [&](const auto& e) { return !sacn_used.count(e.first); });
  std::erase_if(artnet_levels, [&](const auto& e) { return !artnet_used.count(e.first); });
}

std::vector<std::int32_t> InputMatcher::sacn_universes() const {
  std::vector<std::int32_t> out;
  for (const InputBinding& b : config.bindings)
    // A universe outside sACN's range names no multicast group; such a trigger never fires.
    if (b.kind == input_kind_sacn && b.universe >= 1 && b.universe <= 63999) out.push_back(b.universe);
  // unique drops only neighbouring repeats, so the sort comes first: 7, 3, 7 becomes 3, 7.
  // open_sockets also needs the ascending order for its binary searches.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string InputMatcher::cue_id_for_number(const std::string& number) const {
  const auto wanted = parse_cue_number(number);
  if (!wanted) return {};
  for (const InputCue& cue : cues) {
    const auto n = parse_cue_number(cue.number);
    // A cue whose number does not parse is passed over, so it can't match by accident.
    if (n && *n == *wanted) return cue.id;
  }
  return {};
}

void DispatchContext::go_cue_number(const std::string& number) { cue_number_action(number, action_go_cue); }

void DispatchContext::cue_number_action(const std::string& number, std::uint8_t action) {
  const std::string id = matcher.cue_id_for_number(number);
  // An empty id covers both a text that is no number and a number that no cue has.
  if (id.empty()) {
    lines.push_back(origin + ": there is no cue " + escape_text(number) + ".");
    return;
  }
  add_cue_action(actions, action, id, origin, "");
}

}  // namespace vh
