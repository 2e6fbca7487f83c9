// Cutting text into lines, the built-in commands and the string triggers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/input_matcher.h"
#include "io/strings_input.h"
#include "net_test_util.h"

namespace vh {
namespace {

using test::cue_action;
using test::value_action;

// Checks how received bytes are cut into lines, which lines count as built-in commands, and which
// actions or refusals a line leads to. The feeding helper returns only the lines completed by that
// one call, while the buffer keeps the unfinished tail, so a test that reuses a buffer depends on
// the order of its calls. Recognition needs only the text of a line. Dispatch also needs a matcher
// that has already been given its bindings and cue numbers.
std::vector<std::string> feed(LineBuffer& buffer, const std::string& bytes, bool* overflow = nullptr) {
  std::vector<std::string> lines;
  bool over = false;
  buffer.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), lines, over);
  // The flag is for this call alone: it is overwritten each time, so an earlier overflow does not
  // linger in the caller's variable.
  if (overflow) *overflow = over;
  return lines;
}

TEST(LineBuffer, CutsTrimsAndDropsOverlongLines) {
  using Lines = std::vector<std::string>;
  // The limit is 1024 bytes: a line of exactly 1024 is kept, one of 1025 is dropped whole and
  // reported. The next line still comes through, so dropping stops at the line end.
  const struct {
    // A std::string with an explicit length, because one input holds a zero byte. Zero, CR and LF
    // each end a line there, which leaves "D" pending.
    std::string bytes;
    Lines lines;
    bool overflow;
    std::string pending;
  } cases[] = {
      {"GO\r\n", {"GO"}, false, ""},
      {"  STOP \t\n", {"STOP"}, false, ""},
      {"\n\r\n \t \n", {}, false, ""},
      {std::string("A\0B\rC\nD", 7), {"A", "B", "C"}, false, "D"},
      {std::string(1024, 'x') + "\n", {std::string(1024, 'x')}, false, ""},
      {std::string(1025, 'x') + "\nGO\n", {"GO"}, true, ""},
      {"GO 1\n" + std::string(3000, 'y') + "\r\nGO 2", {"GO 1"}, true, "GO 2"},
  };
  for (const auto& c : cases) {
    // A new buffer for each case, so no tail or dropping state carries over from the row before.
    LineBuffer b;
    bool overflow = false;
    EXPECT_EQ(feed(b, c.bytes, &overflow), c.lines) << c.bytes.substr(0, 20);
    EXPECT_EQ(overflow, c.overflow) << c.bytes.substr(0, 20);
    EXPECT_EQ(b.pending, c.pending);
  }
}

TEST(LineBuffer, PartsOfALineWaitForItsEnd) {
  LineBuffer b;
  EXPECT_TRUE(feed(b, "G").empty());
  // The CR completes the line at once. The LF opening the next piece then ends an empty line,
  // which is discarded, so a CRLF split between pieces gives one line.
  EXPECT_EQ(feed(b, "O\r"), std::vector<std::string>{"GO"});
  EXPECT_TRUE(feed(b, "\nSTO").empty());
  std::vector<std::string> last;
  // Flushing hands over the unfinished tail as a line and empties the buffer.
  b.flush(last);
  EXPECT_EQ(last, std::vector<std::string>{"STO"});
  EXPECT_TRUE(b.pending.empty());

  // A line over the limit spread over several pieces is still dropped whole, flush included.
  bool overflow = false;
  EXPECT_TRUE(feed(b, std::string(1000, 'a'), &overflow).empty());
  EXPECT_FALSE(overflow);
  // 1000 + 100 bytes pass the limit of 1024, so the overflow is reported before any line end has
  // arrived.
  EXPECT_TRUE(feed(b, std::string(100, 'a'), &overflow).empty());
  EXPECT_TRUE(overflow);
  // The vector still holds "STO" from the first flush, which would hide what the second one gives.
  last.clear();
  b.flush(last);
  EXPECT_TRUE(last.empty());
  // If dropping outlived the flush, the "GO" below would be swallowed as the rest of the long
  // line.
  EXPECT_FALSE(b.dropping);
  EXPECT_EQ(feed(b, "GO\n"), std::vector<std::string>{"GO"});
}

// Only the form counts, not whether the argument makes sense: "MASTER fifty" is a command and is
// refused later, while "LOAD" without an argument is none and is left to the string triggers.
// Commands are upper case only.
TEST(StringsCommands, FormsOfTheBuiltinCommands) {
  const struct {
    const char* line;
    bool command;
  } cases[] = {
      {"GO", true},          {"GO 5", true},        {"GO 5 6", false},      {"go", false},
      {"STOP", true},        {"STOP ALL", false},   {"BACK", true},         {"PAUSE", true},
      {"RESUME", true},      {"FADE", true},        {"FADE OUT ALL", true}, {"FADE OUT", false},
      {"PANIC", true},       {"DEVAMP", true},      {"DEVAMP 3", true},     {"LOAD", false},
      {"LOAD 3", true},      {"MASTER", false},     {"MASTER fifty", true}, {"BLACKOUT", false},
      {"BLACKOUT x", true},  {"BLACKOUT 3 OFF", true}, {"BLACKOUT 3 ON", true}, {"BLACKOUT 3 MAYBE", false},
      {"  GO\t 2 ", true},   {"Stop", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_strings_command(c.line), c.command) << c.line;
}

InputBinding string_trigger(const std::string& text, std::uint8_t action, const std::string& cue = "",
                            std::int32_t output = 1) {
  InputBinding b;
  b.kind = input_kind_string;
  b.text = text;
  b.action = action;
  b.cue = cue;
  b.output = output;
  return b;
}

TEST(StringsDispatch, CommandsTriggersAndRefusals) {
  InputsConfig config;
  // The "GO" trigger shows that commands come first: the line "GO" gives action 0, and only "go"
  // reaches the trigger and panics. The spaces in " Stop " show that trigger text is trimmed.
  config.bindings = {string_trigger("GO", action_panic), string_trigger(" Stop ", action_go_cue, "c2"),
                     string_trigger("house", action_output_blackout, "", 4), string_trigger("dim", action_master),
                     string_trigger("stop", action_load_cue, "")};
  InputMatcher matcher;
  // Pairs of cue id and cue number. Numbers match by value, so "GO 7" and "LOAD 7.00" both find
  // "7.0".
  matcher.apply(config, {{"c7", "7.0"}, {"c2", "2"}});
  const std::string t = "TCP 10.0.0.5";
  auto label = [&](const std::string& line) { return t + " \"" + line + "\""; };
  const struct {
    std::string line;
    // Percentages become fractions held within 0 to 1: 50 gives 0.5, 150 and inf give 1, -5 gives
    // 0, but nan is refused. Output numbers must be whole, at least 1 and fit 32 signed bits, so
    // 2.0 passes and 2147483648 does not.
    std::vector<FiredAction> actions;
    // Refusals to be shown to the user; control characters in the line are escaped, as the last
    // row shows. A line that matches nothing gives neither an action nor a message.
    std::vector<std::string> lines;
  } cases[] = {
      {"GO", {cue_action(0, "", label("GO"))}, {}},
      {"  STOP\t", {cue_action(2, "", label("STOP"))}, {}},
      {"GO 7", {cue_action(1, "c7", label("GO 7"))}, {}},
      {"GO 12", {}, {label("GO 12") + ": there is no cue 12."}},
      {"BACK", {cue_action(3, "", label("BACK"))}, {}},
      {"PAUSE", {cue_action(4, "", label("PAUSE"))}, {}},
      {"RESUME", {cue_action(5, "", label("RESUME"))}, {}},
      {"FADE", {cue_action(6, "", label("FADE"))}, {}},
      {"FADE OUT ALL", {cue_action(6, "", label("FADE OUT ALL"))}, {}},
      {"PANIC", {cue_action(7, "", label("PANIC"))}, {}},
      {"DEVAMP", {cue_action(8, "", label("DEVAMP"))}, {}},
      {"DEVAMP 2", {cue_action(8, "c2", label("DEVAMP 2"))}, {}},
      {"LOAD 7.00", {cue_action(9, "c7", label("LOAD 7.00"))}, {}},
      {"LOAD 8", {}, {label("LOAD 8") + ": there is no cue 8."}},
      {"MASTER 50", {value_action(10, 0.5, 0, label("MASTER 50"))}, {}},
      {"MASTER 150", {value_action(10, 1, 0, label("MASTER 150"))}, {}},
      {"MASTER -5", {value_action(10, 0, 0, label("MASTER -5"))}, {}},
      {"MASTER fifty", {}, {label("MASTER fifty") + ": MASTER needs a percentage, 0 to 100."}},
      {"MASTER nan", {}, {label("MASTER nan") + ": MASTER needs a percentage, 0 to 100."}},
      {"MASTER inf", {value_action(10, 1, 0, label("MASTER inf"))}, {}},
      {"BLACKOUT 3 OFF", {value_action(11, 0, 3, label("BLACKOUT 3 OFF"))}, {}},
      {"BLACKOUT 3 ON", {value_action(11, 1, 3, label("BLACKOUT 3 ON"))}, {}},
      {"BLACKOUT 2.0", {value_action(11, 1, 2, label("BLACKOUT 2.0"))}, {}},
      {"BLACKOUT 2147483647", {value_action(11, 1, 2147483647, label("BLACKOUT 2147483647"))}, {}},
      {"BLACKOUT 0", {}, {label("BLACKOUT 0") + ": BLACKOUT needs an output number."}},
      {"BLACKOUT 2.5", {}, {label("BLACKOUT 2.5") + ": BLACKOUT needs an output number."}},
      {"BLACKOUT x", {}, {label("BLACKOUT x") + ": BLACKOUT needs an output number."}},
      {"BLACKOUT inf", {}, {label("BLACKOUT inf") + ": BLACKOUT needs an output number."}},
      {"BLACKOUT nan", {}, {label("BLACKOUT nan") + ": BLACKOUT needs an output number."}},
      {"BLACKOUT 1e300", {}, {label("BLACKOUT 1e300") + ": BLACKOUT needs an output number."}},
      {"BLACKOUT 2147483648", {}, {label("BLACKOUT 2147483648") + ": BLACKOUT needs an output number."}},
      {"BLACKOUT -1", {}, {label("BLACKOUT -1") + ": BLACKOUT needs an output number."}},
      // Not commands: the string triggers, case-insensitive, in list order.
      {"go", {cue_action(7, "", label("go"))}, {}},
      {"Go", {cue_action(7, "", label("Go"))}, {}},
      {"stop", {cue_action(1, "c2", label("stop"))}, {}},  // the Load cue trigger has no cue
      {"HOUSE", {value_action(11, 1, 4, label("HOUSE"))}, {}},
      {"Dim", {value_action(10, 1, 1, label("Dim"))}, {}},
      {"STOP ALL", {}, {}},
      {"BLACKOUT 3 MAYBE", {}, {}},
      {"   ", {}, {}},
      {"GO 1\x1b[2J", {}, {label("GO 1\\x1B[2J") + ": there is no cue 1\\x1B[2J."}},
  };
  for (const auto& c : cases) {
    std::vector<FiredAction> actions;
    std::vector<std::string> lines;
    dispatch_strings(matcher, c.line, t, actions, lines);
    // The loop indexes both vectors with one counter, so a difference in size has to end the test
    // here.
    ASSERT_EQ(actions.size(), c.actions.size()) << c.line;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      EXPECT_EQ(actions[i].action, c.actions[i].action) << c.line;
      EXPECT_EQ(actions[i].cue, c.actions[i].cue) << c.line;
      EXPECT_EQ(actions[i].origin, c.actions[i].origin) << c.line;
      EXPECT_NEAR(actions[i].value, c.actions[i].value, 1e-9) << c.line;
      EXPECT_EQ(actions[i].output, c.actions[i].output) << c.line;
    }
    EXPECT_EQ(lines, c.lines) << c.line;
  }
}

}  // namespace
}  // namespace vh
