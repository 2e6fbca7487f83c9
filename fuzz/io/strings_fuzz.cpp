// Text-strings senders are anyone on the network: however the bytes are cut into receives,
// the lines are the same, none is over-long or holds a line end, and dispatch stays sane.
#include "fuzz/fuzz_target.h"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/input_matcher.h"
#include "io/strings_input.h"

namespace vh_fuzz_strings {

namespace {

const vh::InputMatcher& matcher() {
  static const vh::InputMatcher m = [] {
    vh::InputsConfig config;
    const char* texts[] = {"go", "Stop", "house", " dim ", "GO 1"};
    std::uint8_t action = 0;
    // Each text is bound to three consecutive actions, so one line can match several bindings.
    // Fifteen bindings over 12 actions: "go" gets 0 to 2, " dim " gets 9 to 11 and "GO 1" starts
    // again at 0.
    for (const char* text : texts)
      for (int i = 0; i < 3; ++i) {
        vh::InputBinding b;
        b.kind = vh::input_kind_string;
        b.text = text;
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
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

}  // namespace

VH_FUZZ_TARGET(strings)(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // From 1 to 17, never 0, which would keep the loop below from advancing: a first byte of 16
  // gives 17, and 17 gives 1 again.
  const std::size_t piece = data[0] % 17 + 1;  // how the stream is cut into receives
  ++data;
  --size;

  // The reference result: the same bytes fed in one call, without the byte that chose the cut.
  vh::LineBuffer whole;
  std::vector<std::string> expected;
  bool overflow_whole = false;
  whole.feed(data, size, expected, overflow_whole);
  whole.flush(expected);

  vh::LineBuffer cut;
  std::vector<std::string> lines;
  bool overflow_cut = false;
  for (std::size_t at = 0; at < size; at += piece) {
    // The last piece may be shorter: 10 bytes with a piece of 4 go in as 4, 4 and 2.
    const std::size_t n = size - at < piece ? size - at : piece;
    cut.feed(data + at, n, lines, overflow_cut);
    // Tested after each receive, so a sender that never ends its line cannot make the buffer grow
    // without bound.
    if (cut.pending.size() > vh::max_text_line) std::abort();
  }
  cut.flush(lines);
  // One overflow flag goes through all the feeds, so an overflow in an early piece must still show
  // here.
  if (lines != expected || overflow_cut != overflow_whole) std::abort();

  for (const std::string& line : lines) {
    if (line.empty() || line.size() > vh::max_text_line) std::abort();
    // The explicit length of 3 keeps the NUL in the set; without it the string would stop after
    // the newline.
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
    if (line.front() == ' ' || line.front() == '\t' || line.back() == ' ' || line.back() == '\t') std::abort();
    std::vector<vh::FiredAction> actions;
    std::vector<std::string> out;
    vh::dispatch_strings(matcher(), line, "TCP 10.0.0.1", actions, out);
    // A line recognised as a command must leave a trace, either an action or a line of text.
    if (vh::is_strings_command(line) && actions.empty() && out.empty()) std::abort();
    for (const vh::FiredAction& a : actions) {
      if (a.action > 11 || std::isnan(a.value) || a.value < 0 || a.value > 1) std::abort();
      if (!safe_text(a.origin)) std::abort();
    }
    for (const std::string& text : out)
      if (!safe_text(text)) std::abort();
  }
  return 0;
}

}  // namespace vh_fuzz_strings
