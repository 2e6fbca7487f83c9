// OSC packets as byte tables, the describe texts, and the matching of messages against the
// built-in addresses and the show's triggers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "io/input_matcher.h"
#include "io/osc_input.h"
#include "net_test_util.h"

namespace vh {
namespace {

using test::cue_action;
using test::osc_bundle;
using test::osc_message;
using test::OscBytes;
using test::value_action;
using Bytes = std::vector<std::uint8_t>;

// Hands the table's pointer and length to the parser. For the empty case the pointer may be null
// with length 0, so the length alone has to decide.
bool parse(const Bytes& b, std::vector<OscMessage>& out) { return parse_osc_packet(b.data(), b.size(), out); }

// Wraps the packet in `depth` bundles, one inside the other. Depth 0 returns it unchanged, so
// nested(8, go) has exactly eight bundles around one message, the deepest nesting the table below
// expects to be read.
Bytes nested(int depth, const Bytes& inner) {
  Bytes b = inner;
  for (int i = 0; i < depth; ++i) b = osc_bundle({b});
  return b;
}

TEST(OscPacket, ReadsEveryTagItKnows) {
  const Bytes packet = osc_message("/all", ",ifdhtsSTFNI", [](OscBytes& b) {
    b.i32(-7).f32(0.25f).f64(1.5).i64(-5000000000LL).i64(99).text("hi").text("there");
  });
  std::vector<OscMessage> m;
  ASSERT_TRUE(parse(packet, m));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].address, "/all");
  // The tags as stored, not as sent: S comes back as s, so later code has one string tag to look
  // for.
  const std::string tags = "ifdhtssTFNI";
  ASSERT_EQ(m[0].args.size(), tags.size());
  const double numbers[] = {-7, 0.25, 1.5, -5e9, 0, 0, 0, 1, 0, 0, 0};
  for (std::size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(m[0].args[i].tag, tags[i]) << i;
    EXPECT_EQ(m[0].args[i].number, numbers[i]) << i;
  }
  EXPECT_EQ(m[0].args[5].text, "hi");
  EXPECT_EQ(m[0].args[6].text, "there");
  EXPECT_EQ(m[0].describe(), "/all -7 0.25 1.5 -5000000000 0 \"hi\" \"there\" true false nil inf");
}

// The rows pin down where the parser is lenient and where it refuses the whole packet. Surplus
// bytes after the arguments and a blob are tolerated, while missing data, bad padding, an
// unterminated string or a wrong element size make the packet invalid.
TEST(OscPacket, ValidAndInvalidPackets) {
  const Bytes go = osc_message("/go");
  const struct {
    const char* name;
    Bytes bytes;
    int messages;  // -1: invalid
  } cases[] = {
      {"address only", go, 1},
      {"empty type tags", osc_message("/go", ","), 1},
      {"blob stops the arguments", osc_message("/x", ",ib", [](OscBytes& b) { b.i32(5).i32(4).i32(0); }), 1},
      {"bytes after the arguments", osc_message("/x", ",i", [](OscBytes& b) { b.i32(1).i32(2); }), 1},
      {"eight nested bundles", nested(8, go), 1},
      {"nine nested bundles", nested(9, go), -1},
      {"empty bundle", osc_bundle({}), 0},
      {"two messages in a bundle", osc_bundle({go, osc_message("/stop")}), 2},
      {"bundle element of size 0", [] {
         // An empty bundle is only its 16-byte head. The zero appended to it is the size field of
         // an element that has no content.
         Bytes b = osc_bundle({});
         OscBytes t{b};
         t.i32(0);
         return t.bytes;
       }(), -1},
      {"bundle element larger than the rest", [] {
         Bytes b = osc_bundle({osc_message("/go")});
         // The head takes bytes 0 to 15 and the element's big-endian size bytes 16 to 19, so this
         // sets its low byte. 12 is still a multiple of four, which leaves the missing data as the
         // reason for refusal.
         b[19] = 12;
         return b;
       }(), -1},
      {"6 bytes", Bytes{'/', 'g', 'o', 0, 0, 0}, -1},
      {"3 bytes", Bytes{'/', 'g', 0}, -1},
      {"empty", Bytes{}, -1},
      {"address without slash", osc_message("go"), -1},
      {"empty address", osc_message(""), -1},
      {"no zero in the address", Bytes{'/', 'a', 'b', 'c', 'd', 'e', 'f', 'g'}, -1},
      {"type tags without comma", osc_message("/go", "i", [](OscBytes& b) { b.i32(1); }), -1},
      {"type tags without zero", Bytes{'/', 'g', 'o', 0, ',', 'i', 'i', 'i'}, -1},
      {"bad padding: type tags right after the address's zero",
       Bytes{'/', 'a', 'b', 'c', 0, ',', 'i', 0, 0, 0, 0, 1}, -1},
      {"bad padding: tags padded short", Bytes{'/', 'a', 0, 0, ',', 'i', 0, 0, 0, 0, 0}, -1},
      {"int cut short", osc_message("/x", ",ii", [](OscBytes& b) { b.i32(1); }), -1},
      {"double cut short", osc_message("/x", ",d", [](OscBytes& b) { b.i32(1); }), -1},
      {"string without zero", Bytes{'/', 'x', 0, 0, ',', 's', 0, 0, 'a', 'b', 'c', 'd'}, -1},
  };
  for (const auto& c : cases) {
    // Starts with a leftover message so that the count also proves the parser replaces the list
    // instead of adding to it: the empty bundle must leave 0 messages, not 1.
    std::vector<OscMessage> m{OscMessage{"/old", {}}};
    const bool ok = parse(c.bytes, m);
    // 0 counts as valid, since an empty bundle is read successfully and merely holds nothing.
    EXPECT_EQ(ok, c.messages >= 0) << c.name;
    if (ok) {
      EXPECT_EQ(static_cast<int>(m.size()), c.messages) << c.name;
    }
  }
  // The table counts messages only, so the blob packet is read again for its arguments: the 5
  // ahead of the blob is kept, and the blob itself adds none.
  std::vector<OscMessage> m;
  ASSERT_TRUE(parse(osc_message("/x", ",ib", [](OscBytes& b) { b.i32(5).i32(4).i32(0); }), m));
  ASSERT_EQ(m[0].args.size(), 1u);
  EXPECT_EQ(m[0].args[0].number, 5);
}

// The message /d stands after a bundle that is itself two levels deep. It must come last, so an
// inner bundle is read to its end before its outer one goes on, rather than level by level.
TEST(OscPacket, MessagesOfNestedBundlesKeepTheirOrder) {
  const Bytes packet =
      osc_bundle({osc_message("/a"), osc_bundle({osc_message("/b"), osc_bundle({osc_message("/c")})}), osc_message("/d")});
  std::vector<OscMessage> m;
  ASSERT_TRUE(parse(packet, m));
  std::vector<std::string> order;
  for (const auto& x : m) order.push_back(x.address);
  EXPECT_EQ(order, (std::vector<std::string>{"/a", "/b", "/c", "/d"}));
}

// Builds a message directly, without the parser, so describe() and the dispatch can be given
// values no packet above contains.
OscMessage msg(const std::string& address, std::vector<OscArg> args = {}) { return OscMessage{address, std::move(args)}; }
OscArg num(char tag, double v) { return OscArg{static_cast<std::uint8_t>(tag), v, ""}; }
// The number stays 0, as the parser leaves it for strings. Code that wants a number therefore has
// to look at the tag, or "7" would pass for a 0.
OscArg str(const std::string& t) { return OscArg{'s', 0, t}; }

TEST(OscPacket, DescribeAndBuiltinAddresses) {
  EXPECT_EQ(msg("/go", {num('i', 0)}).describe(), "/go 0");
  // The tag chooses the wording: the same number 0 is written as 0 for i and as false for F.
  EXPECT_EQ(msg("/go", {num('F', 0)}).describe(), "/go false");
  EXPECT_EQ(msg("/master", {num('f', 1.5)}).describe(), "/master 1.5");
  EXPECT_EQ(msg("/x", {num('d', 1e300), num('f', std::nan(""))}).describe(), "/x 1e+300 nan");
  // Control characters are written as their codes in arguments and addresses alike, which keeps a
  // message on one line wherever its description is shown.
  EXPECT_EQ(msg("/say", {str("hi\n[Input] forged")}).describe(), "/say \"hi\\x0A[Input] forged\"");
  EXPECT_EQ(msg("/\x1b[2J").describe(), "/\\x1B[2J");

  // The match goes by shape, case and full length, not by whether the number makes sense.
  // /output/x/blackout counts as built in, which lets the dispatch answer it with a line. An empty
  // part is accepted for /cue//go but not for /output//blackout, and a cue part may not contain a
  // slash.
  const struct {
    const char* address;
    bool builtin;
  } cases[] = {
      {"/go", true},           {"/stop", true},          {"/back", true},           {"/pause", true},
      {"/resume", true},       {"/fade_out_all", true},  {"/panic", true},          {"/devamp", true},
      {"/master", true},       {"/output/2/blackout", true}, {"/output/x/blackout", true},
      {"/output//blackout", false}, {"/output/2/black", false}, {"/cue/5/start", true}, {"/cue/5/go", true},
      {"/cue/5/devamp", true}, {"/cue/5/stop", false},   {"/cue//go", true},        {"/cue/5", false},
      {"/cue/a/b/go", false},  {"/GO", false},           {"/go/", false},           {"/masterx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_builtin_osc_address(msg(c.address)), c.builtin) << c.address;
}

// The default output of 1 shows up in the dispatch table: a master trigger is expected with output
// 1, while the built-in /master gives 0.
InputBinding trigger(const std::string& address, std::uint8_t action, const std::string& cue = "",
                     std::int32_t output = 1, const std::string& layer = "") {
  InputBinding b;
  b.kind = input_kind_osc;
  b.address = address;
  b.action = action;
  b.cue = cue;
  b.output = output;
  b.layer = layer;
  return b;
}

InputMatcher show_matcher() {
  InputsConfig config;
  config.bindings = {
      trigger("/go", action_stop),                         // never fires: /go is built in
      trigger("/go", action_master),                       // a value trigger fires on every /go
      trigger("/fader", action_master),
      trigger("/light", action_output_blackout, "", 3),
      trigger("/scene", action_go_cue, "c2"),
      trigger("/scene", action_load_cue, ""),              // no cue: nothing
      trigger("/scene", action_devamp, "", 1, "L1"),
      trigger("/scene", action_panic),
      trigger("/Scene", action_back),                      // addresses are case-sensitive
  };
  InputMatcher m;
  // Each pair is a cue's id and its number. Triggers name a cue by id, OSC messages by number, and
  // numbers are compared by value: 7 and 7.000 both find c7, whose number is written 7.0.
  m.apply(config, {{"c7", "7.0"}, {"c2", "2"}, {"cx", ""}, {"c12b", "12.5"}});
  return m;
}

// Trigger actions come before the built-in's own, so /go gives the master value first and then the
// go. A numeric 0 or false is a release: it fires value triggers with 0 but no cue action. A
// message without a number counts as 1. Master values are clamped to 0 to 1, so 1.5 and infinity
// become 1, and blackout values become 0 or 1, with 0.4 giving 0 and 0.6 giving 1.
TEST(OscDispatch, BuiltinsTriggersAndRefusals) {
  const InputMatcher matcher = show_matcher();
  // Not a number never fires a value action in these rows. /master answers it with a line, while
  // the blackout and the triggers drop it silently.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    OscMessage message;
    // In firing order. The action codes are written as plain numbers, so renumbering the action
    // constants fails here: /scene, for example, expects 1, 8 and 7 for its go, devamp and panic
    // triggers.
    std::vector<FiredAction> actions;
    // Refusals to report. They can come together with actions: /go "99" still fires the master
    // trigger although there is no cue 99. Both lists empty means the message is ignored without a
    // word.
    std::vector<std::string> lines;
  } cases[] = {
      {msg("/go"), {value_action(10, 1, 1, "OSC /go"), cue_action(0, "", "OSC /go")}, {}},
      {msg("/go", {num('i', 1)}), {value_action(10, 1, 1, "OSC /go 1"), cue_action(0, "", "OSC /go 1")}, {}},
      // A release: only the value trigger, with its value.
      {msg("/go", {num('i', 0)}), {value_action(10, 0, 1, "OSC /go 0")}, {}},
      {msg("/go", {num('F', 0)}), {value_action(10, 0, 1, "OSC /go false")}, {}},
      {msg("/go", {str("7")}), {value_action(10, 1, 1, "OSC /go \"7\""), cue_action(1, "c7", "OSC /go \"7\"")}, {}},
      {msg("/go", {str("99")}), {value_action(10, 1, 1, "OSC /go \"99\"")}, {"OSC /go \"99\": there is no cue 99."}},
      {msg("/cue/7/start"), {cue_action(1, "c7", "OSC /cue/7/start")}, {}},
      {msg("/cue/7.000/go"), {cue_action(1, "c7", "OSC /cue/7.000/go")}, {}},
      {msg("/cue/12.5/devamp"), {cue_action(8, "c12b", "OSC /cue/12.5/devamp")}, {}},
      {msg("/cue/3/start"), {}, {"OSC /cue/3/start: there is no cue 3."}},
      {msg("/cue/7/start", {num('i', 0)}), {}, {}},  // a release of a built-in does nothing
      {msg("/stop"), {cue_action(2, "", "OSC /stop")}, {}},
      {msg("/back"), {cue_action(3, "", "OSC /back")}, {}},
      {msg("/pause"), {cue_action(4, "", "OSC /pause")}, {}},
      {msg("/resume"), {cue_action(5, "", "OSC /resume")}, {}},
      {msg("/fade_out_all"), {cue_action(6, "", "OSC /fade_out_all")}, {}},
      {msg("/panic"), {cue_action(7, "", "OSC /panic")}, {}},
      {msg("/devamp"), {cue_action(8, "", "OSC /devamp")}, {}},
      {msg("/devamp", {str("2")}), {cue_action(8, "c2", "OSC /devamp \"2\"")}, {}},
      {msg("/master", {num('f', 0)}), {value_action(10, 0, 0, "OSC /master 0")}, {}},
      {msg("/master", {num('f', 1.5)}), {value_action(10, 1, 0, "OSC /master 1.5")}, {}},
      {msg("/master", {str("x"), num('i', 1)}), {value_action(10, 1, 0, "OSC /master \"x\" 1")}, {}},
      {msg("/master", {str("half")}), {}, {"OSC /master \"half\": /master needs a number, 0 to 1."}},
      {msg("/master", {num('f', nan)}), {}, {"OSC /master nan: /master needs a number, 0 to 1."}},
      {msg("/master", {num('d', std::numeric_limits<double>::infinity())}), {value_action(10, 1, 0, "OSC /master inf")}, {}},
      {msg("/output/2/blackout", {num('f', 0.4f)}), {value_action(11, 0, 2, "OSC /output/2/blackout 0.4")}, {}},
      {msg("/output/2/blackout"), {value_action(11, 1, 2, "OSC /output/2/blackout")}, {}},
      {msg("/output/+2/blackout", {num('i', 0)}), {value_action(11, 0, 2, "OSC /output/+2/blackout 0")}, {}},
      {msg("/output/0/blackout"), {}, {"OSC /output/0/blackout: 0 is not an output number."}},
      {msg("/output/x/blackout"), {}, {"OSC /output/x/blackout: x is not an output number."}},
      {msg("/output/2x/blackout"), {}, {"OSC /output/2x/blackout: 2x is not an output number."}},
      {msg("/output/2147483647/blackout"), {value_action(11, 1, 2147483647, "OSC /output/2147483647/blackout")}, {}},
      {msg("/output/2147483648/blackout"), {}, {"OSC /output/2147483648/blackout: 2147483648 is not an output number."}},
      {msg("/output/99999999999999999999/blackout"), {},
       {"OSC /output/99999999999999999999/blackout: 99999999999999999999 is not an output number."}},
      {msg("/output/2/blackout", {num('f', nan)}), {}, {}},
      {msg("/fader", {num('f', 0.25)}), {value_action(10, 0.25, 1, "OSC /fader 0.25")}, {}},
      {msg("/fader", {num('i', 0)}), {value_action(10, 0, 1, "OSC /fader 0")}, {}},
      {msg("/fader", {num('f', nan)}), {}, {}},
      {msg("/light", {num('f', 0.6f)}), {value_action(11, 1, 3, "OSC /light 0.6")}, {}},
      {msg("/light", {num('f', 0.4f)}), {value_action(11, 0, 3, "OSC /light 0.4")}, {}},
      {msg("/scene"),
       {cue_action(1, "c2", "OSC /scene"), cue_action(8, "", "OSC /scene", "L1"), cue_action(7, "", "OSC /scene")},
       {}},
      {msg("/scene", {num('i', 0)}), {}, {}},
      {msg("/nothing"), {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<FiredAction> actions;
    std::vector<std::string> lines;
    dispatch_osc(matcher, c.message, actions, lines);
    const std::string what = c.message.describe();
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(actions.size(), c.actions.size()) << what;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      EXPECT_EQ(actions[i].action, c.actions[i].action) << what;
      EXPECT_EQ(actions[i].cue, c.actions[i].cue) << what;
      EXPECT_EQ(actions[i].layer, c.actions[i].layer) << what;
      EXPECT_EQ(actions[i].origin, c.actions[i].origin) << what;
      EXPECT_NEAR(actions[i].value, c.actions[i].value, 1e-6) << what;
      EXPECT_EQ(actions[i].output, c.actions[i].output) << what;
    }
    // Compared even where no line is expected, so an unwanted refusal fails as well as a missing
    // one.
    EXPECT_EQ(lines, c.lines) << what;
  }
}

}  // namespace
}  // namespace vh
