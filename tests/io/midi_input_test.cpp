// MIDI bytes into messages, MIDI Show Control decoding and routing, and the MIDI trigger
// matcher with its controller memory: tables of byte streams and what they must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/midi_in.h"
#include "io/midi_input.h"
#include "net_test_util.h"

namespace vh {

// GoogleTest prints both sides of a failed comparison with this. It must stand in vh, the
// namespace of MidiMessage, and not in the unnamed one below, where argument-dependent lookup
// would not find it. The kind is cast to int because a uint8_t would print as a character.
inline std::ostream& operator<<(std::ostream& out, const MidiMessage& m) {
  out << "{kind " << int(m.kind) << " ch " << m.channel << " n " << m.number << " v " << m.value;
  if (!m.bytes.empty()) out << " " << m.bytes.size() << " bytes";
  return out << "}";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// The parser tables give kinds as plain numbers: 0 note on, 1 note off, 2 controller, 3 program
// change, 5 quarter frame. Channels count from 1, so status 0x92 is channel 3; a quarter frame has
// channel 0 and its data byte as the value.
MidiMessage msg(std::uint8_t kind, int channel, int number, int value) {
  MidiMessage m;
  m.kind = kind;
  m.channel = channel;
  m.number = number;
  m.value = value;
  return m;
}
// The bytes include the opening 0xF0 and the closing 0xF7, as the parser keeps them.
MidiMessage sysex(Bytes bytes) {
  MidiMessage m;
  m.kind = midi_sysex;
  m.bytes = std::move(bytes);
  return m;
}

// Each call has a new parser, so no running status or half message passes from one row to the
// next.
std::vector<MidiMessage> parse(const Bytes& bytes) {
  MidiParser p;
  std::vector<MidiMessage> out;
  p.feed(bytes.data(), bytes.size(), out);
  return out;
}

// Under running status a channel status byte holds for the data after it until another status
// replaces it: 90 3C 64 3E 64 is two note-ons. Real-time bytes such as 0xF8 may fall anywhere
// without breaking it, while system common bytes such as 0xF1 and 0xF6 clear it. Aftertouch and
// pitch bend give no message, but their data bytes still have to be taken in.
TEST(MidiParser, ByteStreamsGiveTheirMessages) {
  const struct {
    const char* what;
    Bytes bytes;
    std::vector<MidiMessage> want;
  } cases[] = {
      {"running status", {0x90, 0x3C, 0x64, 0x3E, 0x64}, {msg(0, 1, 60, 100), msg(0, 1, 62, 100)}},
      {"note-on of velocity 0 is a note off", {0x90, 0x3C, 0x00}, {msg(1, 1, 60, 0)}},
      {"note off on channel 16", {0x8F, 0x40, 0x12}, {msg(1, 16, 64, 18)}},
      {"clock between data bytes", {0x92, 0x3C, 0xF8, 0x64}, {msg(0, 3, 60, 100)}},
      {"active sensing and start inside running status", {0xB0, 0x07, 0xFE, 0x64, 0xFA, 0x07, 0x10},
       {msg(2, 1, 7, 100), msg(2, 1, 7, 16)}},
      {"program change, then running status", {0xC4, 0x05, 0x06}, {msg(3, 5, 5, 0), msg(3, 5, 6, 0)}},
      {"aftertouch and pitch bend give nothing, keep in step", {0xA0, 1, 2, 0xD0, 3, 0xE0, 4, 5, 0x90, 60, 1},
       {msg(0, 1, 60, 1)}},
      {"data bytes without a status are ignored", {0x3C, 0x64, 0x90, 0x3C, 0x64}, {msg(0, 1, 60, 100)}},
      {"a status cuts a half message", {0x90, 0x3C, 0xB0, 0x07, 0x20}, {msg(2, 1, 7, 32)}},
      {"quarter frame, no running status after it", {0xF1, 0x23, 0x45}, {msg(5, 0, 0, 0x23)}},
      {"song position and select leave no status", {0xF2, 1, 2, 0xF3, 4, 5}, {}},
      {"tune request and stray end clear the status", {0x90, 0xF6, 0x3C, 0x64, 0xF7, 0x3C, 0x64}, {}},
      {"system exclusive", {0xF0, 0x7D, 0x01, 0xF7}, {sysex({0xF0, 0x7D, 0x01, 0xF7})}},
      {"real-time inside system exclusive", {0xF0, 0x7D, 0xF8, 0x01, 0xF7}, {sysex({0xF0, 0x7D, 0x01, 0xF7})}},
      {"a status inside system exclusive abandons it", {0xF0, 0x7D, 0x01, 0x90, 0x3C, 0x64, 0xF7},
       {msg(0, 1, 60, 100)}},
      {"running status survives a system exclusive", {0x90, 0xF0, 0x01, 0xF7, 0x3C, 0x64},
       {sysex({0xF0, 0x01, 0xF7}), msg(0, 1, 60, 100)}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.bytes), c.want) << c.what;
}

TEST(MidiParser, MessagesCarryAcrossFeedsAndSysexStopsAt4096Bytes) {
  // Byte by byte, running status and half messages wait for the next feed.
  MidiParser p;
  std::vector<MidiMessage> out;
  // 0x91 0x30 0x7F is a full note-on, while 0x31 is half of the next one and relies on running
  // status. The 0x01 fed below completes it as note 49, velocity 1.
  for (std::uint8_t b : Bytes{0x91, 0x30, 0x7F, 0x31}) p.feed(&b, 1, out);
  EXPECT_EQ(out, (std::vector<MidiMessage>{msg(0, 2, 48, 127)}));
  std::uint8_t last = 0x01;
  p.feed(&last, 1, out);
  EXPECT_EQ(out.back(), msg(0, 2, 49, 1));

  // 5000 data bytes: the first 4096 bytes (0xF0 included) and the closing 0xF7 are kept.
  Bytes big{0xF0};
  // The mask keeps every byte below 0x80; a higher one would be a status and could abandon the
  // message.
  for (int i = 0; i < 5000; ++i) big.push_back(static_cast<std::uint8_t>(i & 0x7F));
  big.push_back(0xF7);
  out.clear();
  MidiParser q;
  q.feed(big.data(), 2000, out);  // arrives in pieces, as long messages do
  q.feed(big.data() + 2000, big.size() - 2000, out);
  ASSERT_EQ(out.size(), 1u);
  // The closing byte comes on top of the limit, so a cut message still ends in 0xF7, the end that
  // decode_msc insists on.
  ASSERT_EQ(out[0].bytes.size(), midi_sysex_limit + 1);
  EXPECT_EQ(Bytes(out[0].bytes.begin(), out[0].bytes.end() - 1), Bytes(big.begin(), big.begin() + 4096));
  EXPECT_EQ(out[0].bytes.back(), 0xF7);
}

TEST(MidiParser, DataByteCounts) {
  EXPECT_EQ(midi_data_bytes(0xC3), 1);
  EXPECT_EQ(midi_data_bytes(0xD0), 1);
  for (std::uint8_t s : {0x80, 0x9F, 0xA1, 0xB2, 0xE3, 0xF2}) EXPECT_EQ(midi_data_bytes(s), 2) << int(s);
  EXPECT_EQ(midi_data_bytes(0xF1), 1);
  EXPECT_EQ(midi_data_bytes(0xF3), 1);
  // 0 covers statuses without data, the start of a system exclusive, whose length is open, and a
  // plain data byte such as 0x00, so the result does not tell these apart.
  for (std::uint8_t s : {0xF0, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xFF, 0x00}) EXPECT_EQ(midi_data_bytes(s), 0) << int(s);
}

// ALSA's port names end in " client:port" numbers that change between boots; a saved name
// matches without them, or by the port's id.
TEST(MidiNames, AlsaNumbersAreLeftOutAndNamesMatchWithOrWithoutThem) {
  const struct {
    std::string system, shown;
  } names[] = {
      {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
      {"UM-ONE:UM-ONE MIDI 1 20:0", "UM-ONE:UM-ONE MIDI 1"},
      {"Console:out", "Console:out"},                      // JACK: kept whole
      {"a2j:Desk [20] (capture): Desk MIDI 1", "a2j:Desk [20] (capture): Desk MIDI 1"},
      {"Port 14:0", "Port"},
      {"14:0", "14:0"},                                    // nothing left before the numbers
      {"Name 14:", "Name 14:"},
      {"Name :0", "Name :0"},
      {"Name x14:0", "Name x14:0"},
      {"", ""},
  };
  // A space, digits, a colon and digits are cut at the very end, and only when a name remains:
  // 14:0 alone stays, and so does x14:0, where a letter touches the number.
  for (const auto& n : names) EXPECT_EQ(midi_port_name(n.system), n.shown) << n.system;

  const MidiInputInfo um{"3", "UM-ONE:UM-ONE MIDI 1"};
  EXPECT_TRUE(midi_name_matches("UM-ONE:UM-ONE MIDI 1", um));
  // The numbers are left out of the saved name too, so one saved with 24:0 still finds the port.
  EXPECT_TRUE(midi_name_matches("UM-ONE:UM-ONE MIDI 1 24:0", um));  // saved on another boot
  EXPECT_TRUE(midi_name_matches("3", um));
  EXPECT_FALSE(midi_name_matches("UM-ONE", um));
  EXPECT_FALSE(midi_name_matches("4", um));
  EXPECT_FALSE(midi_name_matches("um-one:um-one midi 1", um));  // exact, as the device says it
}

// ---------------------------------------------------------------------------------------------
// MIDI Show Control

const Bytes go_12_5{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0x31, 0x32, 0x2E, 0x35, 0xF7};

// One MscMessage serves all the decodes here, so each success has to replace old fields, also with
// empty ones: the Q number 7 must be gone after the short TIMED_GO.
TEST(Msc, DecodeFieldsCommandsAndRefusals) {
  MscMessage m;
  ASSERT_TRUE(decode_msc(go_12_5, m));
  EXPECT_EQ(m.device, 1);
  EXPECT_EQ(m.format, 1);
  EXPECT_EQ(m.command, 1);
  EXPECT_EQ(m.q_number, "12.5");
  EXPECT_EQ(m.q_list, "");

  // Three fields, a fourth ignored; only digits and the point are kept ("1 2" reads as 12).
  ASSERT_TRUE(decode_msc({0xF0, 0x7F, 0x05, 0x02, 0x10, 0x01, '1', ' ', '2', 0, '3', 'x', 0, '4', 0, '9', 0xF7}, m));
  EXPECT_EQ(m.q_number, "12");
  EXPECT_EQ(m.q_list, "3");
  EXPECT_EQ(m.q_path, "4");
  EXPECT_EQ(m.format, 0x10);

  // TIMED_GO: five time bytes, then the Q number from byte 11.
  ASSERT_TRUE(decode_msc({0xF0, 0x7F, 0x01, 0x02, 0x01, 0x04, '9', '9', '9', '9', '9', '7', 0xF7}, m));
  EXPECT_EQ(m.command, 4);
  // The time bytes are digits too, so reading the number from too early a byte would show as 97 or
  // 999997.
  EXPECT_EQ(m.q_number, "7");
  ASSERT_TRUE(decode_msc({0xF0, 0x7F, 0x01, 0x02, 0x01, 0x04, 0x01, 0x02, 0xF7}, m));
  EXPECT_EQ(m.q_number, "");  // too short for its time: no Q number

  ASSERT_TRUE(decode_msc({0xF0, 0x7F, 0x01, 0x02, 0x01, 0x00, 0xF7}, m));
  // Commands outside 1 to 11 still decode, as msc_unknown, so that dispatch_msc can report them.
  EXPECT_EQ(m.command, msc_unknown);
  ASSERT_TRUE(decode_msc({0xF0, 0x7F, 0x01, 0x02, 0x01, 0x0C, 0xF7}, m));
  EXPECT_EQ(m.command, msc_unknown);

  // Seven bytes are the least that decodes. The first and last byte must be right, and so must
  // 0x7F for real-time and 0x02 in the fourth place for show control.
  for (const Bytes& b : {Bytes{0xF0, 0x7F, 0x01, 0x02, 0x01, 0xF7},                  // 6 bytes
                         Bytes{0xF0, 0x7E, 0x01, 0x02, 0x01, 0x01, 0xF7},            // not real-time
                         Bytes{0xF0, 0x7F, 0x01, 0x01, 0x01, 0x01, 0xF7},            // MIDI timecode
                         Bytes{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0x31, 0x00},      // no end
                         Bytes{0x90, 0x7F, 0x01, 0x02, 0x01, 0x01, 0x31, 0xF7}}) {   // no start
    EXPECT_FALSE(decode_msc(b, m));
  }
  EXPECT_STREQ(msc_command_name(1), "GO");
  EXPECT_STREQ(msc_command_name(4), "TIMED_GO");
  EXPECT_STREQ(msc_command_name(8), "ALL_OFF");
  EXPECT_STREQ(msc_command_name(11), "GO_OFF");
  EXPECT_STREQ(msc_command_name(0), "unknown");
  EXPECT_STREQ(msc_command_name(msc_unknown), "unknown");
}

TEST(Msc, DeviceTest) {
  MscMessage m;
  ASSERT_TRUE(decode_msc(go_12_5, m));
  // A message is taken when its device equals the set one or when either side is 127: as a setting
  // 127 hears all devices, in a message it calls all of them.
  EXPECT_TRUE(msc_for_us(m, 1));
  EXPECT_TRUE(msc_for_us(m, 127));
  EXPECT_FALSE(msc_for_us(m, 2));
  EXPECT_FALSE(msc_for_us(m, 112));  // group ids mean nothing of their own
  m.device = 127;                    // all-call
  EXPECT_TRUE(msc_for_us(m, 2));
  EXPECT_TRUE(msc_for_us(m, 0));
}

TEST(Msc, DispatchFiresOrExplains) {
  InputMatcher matcher;
  matcher.cues = {{"c1", "1"}, {"c12", "12.50"}, {"c3", "3"}};
  const struct {
    std::uint8_t command;
    std::string q;
    std::vector<FiredAction> fired;
    std::vector<std::string> texts;
  } cases[] = {
      {1, "", {test::cue_action(action_go, "", "MSC GO")}, {}},
      {1, "12.5", {test::cue_action(action_go_cue, "c12", "MSC GO 12.5")}, {}},
      {1, "4", {}, {"MSC GO 4: there is no cue 4."}},
      {4, "3", {test::cue_action(action_go_cue, "c3", "MSC TIMED_GO 3")}, {}},
      {4, "", {test::cue_action(action_go, "", "MSC TIMED_GO")}, {}},
      {2, "", {test::cue_action(action_stop, "", "MSC STOP")}, {}},
      {8, "", {test::cue_action(action_stop, "", "MSC ALL_OFF")}, {}},
      {10, "", {test::cue_action(action_stop, "", "MSC RESET")}, {}},
      {3, "1", {test::cue_action(action_resume, "", "MSC RESUME 1")}, {}},
      {5, "1", {test::cue_action(action_load_cue, "c1", "MSC LOAD 1")}, {}},
      {5, "", {}, {"MSC LOAD: LOAD names no cue; ignored."}},
      {5, "9", {}, {"MSC LOAD 9: there is no cue 9."}},
      {6, "", {}, {"MSC SET: not used by Cuevane; ignored."}},
      {7, "1", {}, {"MSC FIRE 1: not used by Cuevane; ignored."}},
      {9, "", {}, {"MSC RESTORE: not used by Cuevane; ignored."}},
      {11, "", {}, {"MSC GO_OFF: not used by Cuevane; ignored."}},
      {msc_unknown, "", {}, {"MSC unknown: not used by Cuevane; ignored."}},
  };
  for (const auto& c : cases) {
    MscMessage m;
    m.command = c.command;
    m.q_number = c.q;
    std::vector<FiredAction> fired;
    std::vector<std::string> texts;
    dispatch_msc(matcher, m, fired, texts);
    EXPECT_EQ(fired, c.fired) << int(c.command) << " " << c.q;
    EXPECT_EQ(texts, c.texts) << int(c.command) << " " << c.q;
  }
}

// ---------------------------------------------------------------------------------------------
// MIDI triggers

InputBinding midi_trigger(int type, int channel, int number, std::uint8_t action, std::string cue = "",
                          std::int32_t output = 1) {
  InputBinding b;
  b.kind = input_kind_midi;
  // Trigger types are numbered apart from message kinds: here 1 is a controller and 2 a program,
  // while a message has 2 for a controller and 3 for a program.
  b.midi_type = type;
  // 0 takes any channel.
  b.midi_channel = channel;
  b.midi_number = number;
  b.action = action;
  b.cue = std::move(cue);
  b.output = output;
  return b;
}

InputMatcher matcher_with(std::vector<InputBinding> bindings) {
  InputsConfig c;
  c.bindings = std::move(bindings);
  InputMatcher m;
  m.apply(c, {});
  return m;
}

TEST(MidiTriggers, NotesAndProgramsMatchTypeNumberAndChannel) {
  InputMatcher m = matcher_with({
      midi_trigger(0, 0, 60, action_go),             // note 60 on any channel
      midi_trigger(0, 2, 60, action_panic),          // note 60 on channel 2 only
      midi_trigger(2, 0, 60, action_back),           // program 60
      midi_trigger(0, 0, 61, action_go_cue),         // GO cue without a cue: never fires
      midi_trigger(0, 0, 62, action_devamp, "c9"),   // with its cue
      midi_trigger(0, 0, 63, action_master),         // value actions work only from controllers
  });
  // Index 4 is the devamp trigger, so the rows above must keep their order. The layer is set after
  // apply and still reaches the fired action, so dispatch_midi reads it from config when the
  // message comes.
  m.config.bindings[4].layer = "L";
  auto run = [&](const MidiMessage& message, const std::string& input = "") {
    std::vector<FiredAction> out;
    dispatch_midi(m, message, input, out);
    return out;
  };
  EXPECT_EQ(run(msg(midi_note_on, 1, 60, 100)), std::vector<FiredAction>{test::cue_action(action_go, "", "MIDI ch 1 note 60")});
  // Both triggers that fit fire, in the order of the bindings, and a velocity of 1 is enough. A
  // device name, when given, leads the origin text.
  EXPECT_EQ(run(msg(midi_note_on, 2, 60, 1), "Desk"),
            (std::vector<FiredAction>{test::cue_action(action_go, "", "Desk MIDI ch 2 note 60"),
                                      test::cue_action(action_panic, "", "Desk MIDI ch 2 note 60")}));
  EXPECT_EQ(run(msg(midi_program, 16, 60, 0)),
            std::vector<FiredAction>{test::cue_action(action_back, "", "MIDI ch 16 program 60")});
  EXPECT_TRUE(run(msg(midi_note_off, 1, 60, 0)).empty());
  EXPECT_TRUE(run(msg(midi_note_on, 1, 61, 100)).empty());
  EXPECT_EQ(run(msg(midi_note_on, 1, 62, 100)),
            std::vector<FiredAction>{test::cue_action(action_devamp, "c9", "MIDI ch 1 note 62", "L")});
  EXPECT_TRUE(run(msg(midi_note_on, 1, 63, 100)).empty());
  EXPECT_TRUE(run(msg(midi_control, 1, 60, 127)).empty());  // a controller is not a note
  EXPECT_TRUE(run(msg(midi_quarter_frame, 0, 0, 60)).empty());
  // A device name that holds control bytes is shown escaped.
  EXPECT_EQ(run(msg(midi_program, 1, 60, 0), "Bad\nName")[0].origin, "Bad\\x0AName MIDI ch 1 program 60");
}

// The master gets value / 127, so 100 gives about 0.787. The blackout gives 1 from 64 up and 0
// below, and fires only when the side changes; GO fires on the way up alone. Value actions come
// out before the cue action, though the GO trigger stands first in the list.
TEST(MidiTriggers, ControllersFireOnTheRiseThrough64AndValueActionsFollow) {
  InputMatcher m = matcher_with({
      midi_trigger(1, 1, 7, action_go),
      midi_trigger(1, 0, 7, action_master),
      midi_trigger(1, 1, 7, action_output_blackout, "", 3),
  });
  const std::string origin = "MIDI ch 1 controller 7";
  // The rows are one run of a single controller, each judged against the value before it: 0 to 100
  // passes 64 and fires, 100 to 110 does not, 110 to 20 goes down and 20 to 80 rises again. Moving
  // a row changes what the later ones must give.
  const struct {
    int value;
    std::vector<FiredAction> fired;
  } steps[] = {
      // The first value of a controller moves the master, even 0.
      {0, {test::value_action(action_master, 0, 0, origin)}},
      {100, {test::value_action(action_master, 100 / 127.0, 0, origin), test::value_action(action_output_blackout, 1, 3, origin),
             test::cue_action(action_go, "", origin)}},
      {110, {test::value_action(action_master, 110 / 127.0, 0, origin)}},
      {110, {}},  // no change: nothing at all
      {20, {test::value_action(action_master, 20 / 127.0, 0, origin), test::value_action(action_output_blackout, 0, 3, origin)}},
      {80, {test::value_action(action_master, 80 / 127.0, 0, origin), test::value_action(action_output_blackout, 1, 3, origin),
            test::cue_action(action_go, "", origin)}},
      {64, {test::value_action(action_master, 64 / 127.0, 0, origin)}},  // still on the high side
  };
  for (const auto& s : steps) {
    std::vector<FiredAction> out;
    dispatch_midi(m, msg(midi_control, 1, 7, s.value), "", out);
    EXPECT_EQ(out, s.fired) << "value " << s.value;
  }
  // The memory is per channel and controller: channel 2 starts afresh.
  std::vector<FiredAction> out;
  // Only the master trigger takes any channel; the other two ask for channel 1.
  dispatch_midi(m, msg(midi_control, 2, 7, 80), "", out);
  EXPECT_EQ(out, (std::vector<FiredAction>{test::value_action(action_master, 80 / 127.0, 0, "MIDI ch 2 controller 7")}));
}

TEST(MidiTriggers, AGoTriggerOnAControllerFiresOn100And80Only) {
  InputMatcher m = matcher_with({midi_trigger(1, 0, 7, action_go_cue, "c2")});
  std::vector<int> fired_on;
  // 0 to 100 and 20 to 80 rise through 64. 110 stays above it, 20 goes down, and the first 0 is on
  // the low side.
  for (int v : {0, 100, 110, 20, 80}) {
    std::vector<FiredAction> out;
    dispatch_midi(m, msg(midi_control, 1, 7, v), "", out);
    if (!out.empty()) fired_on.push_back(v);
  }
  EXPECT_EQ(fired_on, (std::vector<int>{100, 80}));
  // Remembered for the life of the matcher, whatever the settings do next.
  m.apply(m.config, {});
  std::vector<FiredAction> out;
  // The last value before apply was 80, already on the high side, so 90 is no rise and applying
  // the settings again does not make GO fire.
  dispatch_midi(m, msg(midi_control, 1, 7, 90), "", out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vh
