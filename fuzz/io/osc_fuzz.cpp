// OSC datagrams come from anyone on the network: any bytes must parse or be refused, and
// whatever dispatch makes of them must be a sane action with text safe to show.
#include "fuzz/fuzz_target.h"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/input_matcher.h"
#include "io/osc_input.h"

namespace vh_fuzz_osc {

namespace {

// Built on the first call and then shared by each input. It is const, so no matching state carries
// over from one input to the next.
const vh::InputMatcher& matcher() {
  static const vh::InputMatcher m = [] {
    vh::InputsConfig config;
    const char* addresses[] = {"/go", "/fader", "/a", "/cue/1/start", "/x"};
    std::uint8_t action = 0;
    // Five addresses with three bindings each make 15, while the action wraps after 11: "/go" gets
    // 0, 1 and 2, "/cue/1/start" gets 9, 10 and 11, and "/x" gets 0, 1 and 2 again. Odd actions
    // name cue c1, even ones no cue.
    for (const char* address : addresses)
      for (int i = 0; i < 3; ++i) {
        vh::InputBinding b;
        b.address = address;
        b.action = action;
        b.cue = action % 2 ? "c1" : "";
        b.output = action;
        action = static_cast<std::uint8_t>((action + 1) % 12);
        config.bindings.push_back(b);
      }
    vh::InputMatcher out;
    out.apply(config, {{"c1", "1"}, {"c2", "2.5"}, {"c3", ""}});
    return out;
  }();
  return m;
}

bool safe_text(const std::string& text) {
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and fail the test below
    // 32; unsigned, it is 195 and passes.
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

}  // namespace

VH_FUZZ_TARGET(osc)(const std::uint8_t* data, std::size_t size) {
  std::vector<vh::OscMessage> messages;
  if (!vh::parse_osc_packet(data, size, messages)) return 0;
  for (const vh::OscMessage& m : messages) {
    if (m.address.empty() || m.address[0] != '/') std::abort();
    if (!safe_text(m.describe())) std::abort();
    std::vector<vh::FiredAction> actions;
    std::vector<std::string> lines;
    vh::dispatch_osc(matcher(), m, actions, lines);
    for (const vh::FiredAction& a : actions) {
      // NaN needs its own test, since both range comparisons are false for it.
      if (a.action > 11 || std::isnan(a.value) || a.value < 0 || a.value > 1) std::abort();
      if (a.action == vh::action_output_blackout && a.output < 0) std::abort();
      if (!safe_text(a.origin)) std::abort();
    }
    for (const std::string& line : lines)
      if (line.empty() || !safe_text(line)) std::abort();
  }
  return 0;
}

}  // namespace vh_fuzz_osc
