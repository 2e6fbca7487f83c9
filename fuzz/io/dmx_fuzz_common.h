// What the DMX input fuzz targets share: a matcher with triggers of every action on a few
// universes and channels (some outside 1..512, as a hand-edited show may have them), and the
// checks every fired action must pass.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/fired_action.h"
#include "io/input_matcher.h"

namespace vh::fuzz {

inline InputMatcher dmx_matcher(std::uint8_t kind) {
  InputsConfig config;
  std::uint8_t action = 0;
  for (const std::int32_t universe : {0, 1, 2, 258, 32767})
    for (const std::int32_t channel : {-3, 0, 1, 2, 12, 511, 512, 513, 100000}) {
      InputBinding b;
      b.kind = kind;
      b.universe = universe;
      b.channel = channel;
      b.action = action;
      b.cue = action % 2 ? "c1" : "";
      b.output = action;
      action = static_cast<std::uint8_t>((action + 1) % 12);
      config.bindings.push_back(b);
    }
  InputMatcher m;
  m.apply(config, {{"c1", "1"}});
  m.own_cid.fill(0x5A);
  m.has_own_cid = true;
  return m;
}

inline bool printable(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

inline void check_actions(const std::vector<FiredAction>& actions) {
  for (const FiredAction& a : actions) {
    if (a.action >= trigger_action_count) std::abort();
    if (!(a.value >= 0 && a.value <= 1)) std::abort();
    if (!printable(a.origin)) std::abort();
    if ((a.action == action_go_cue || a.action == action_load_cue) && a.cue.empty()) std::abort();
  }
}

}  // namespace vh::fuzz
