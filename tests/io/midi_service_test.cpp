// MIDI, MIDI Show Control and MIDI timecode through the inputs service: first driven through
// its inside with bytes queued as the driver would queue them (exact texts and times), then
// over a real JACK server with python3-mido as the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/input_service.h"
#include "io/input_service_impl.h"
#include "midi_peer.h"
#include "net_test_util.h"

namespace vh {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes msc_go_12_5{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0x31, 0x32, 0x2E, 0x35, 0xF7};

InputBinding trigger(std::uint8_t kind, std::uint8_t action, const std::string& cue = "") {
  InputBinding b;
  b.kind = kind;
  b.action = action;
  b.cue = cue;
  return b;
}

// The service's inside with one open MIDI input whose bytes the test queues.
struct MidiFixture : ::testing::Test {
  test::RecordingSink sink;
  InputService::Impl impl{sink.sink()};
  std::uint64_t mark = latest_log_sequence();
  InputsConfig config;
  std::vector<InputCue> cues = {{"c1", "1"}, {"c12", "12.5"}, {"c2", "2"}};

  void SetUp() override {
    config.midi_on = true;
    InputBinding note = trigger(input_kind_midi, action_go);
    note.midi_number = 60;
    InputBinding at = trigger(input_kind_timecode, action_go_cue, "c2");
    at.timecode = "01:00:01:00";
    config.bindings = {note, at};
    apply();
    impl.midi_parsers.resize(1);
  }
  void apply() {
    impl.cues = cues;
    impl.matcher.apply(config, cues);
  }
  void bytes(const Bytes& b, double now = 1.0) {
    impl.midi.queue_packet(0, b.data(), b.size());
    impl.on_midi(config, now);
  }
  InputService::Status status() {
    std::lock_guard lock(impl.mutex);
    return impl.status;
  }
  std::vector<std::string> recent() {
    std::vector<std::string> out;
    for (const RecentInput& r : status().recent) out.push_back(r.text + (r.fired ? " [fired]" : ""));
    return out;
  }
};

TEST_F(MidiFixture, MscGoesToOurDeviceOnly) {
  const struct {
    std::int32_t msc_device;
    Bytes message;
    std::vector<FiredAction> fired;
    std::string recent;
    std::string log;  // the line logged, if any
  } cases[] = {
      {1, msc_go_12_5, {test::cue_action(action_go_cue, "c12", "MSC GO 12.5")}, "MSC GO 12.5 \u2192 GO cue 12.5 [fired]",
       "MSC GO 12.5 \u2192 GO cue 12.5"},
      {127, msc_go_12_5, {test::cue_action(action_go_cue, "c12", "MSC GO 12.5")}, "MSC GO 12.5 \u2192 GO cue 12.5 [fired]",
       "MSC GO 12.5 \u2192 GO cue 12.5"},
      {2, msc_go_12_5, {}, "MSC GO for device 1 (ours is 2): ignored", ""},
      // All-call reaches every device.
      {2, {0xF0, 0x7F, 0x7F, 0x02, 0x01, 0x02, 0xF7}, {test::cue_action(action_stop, "", "MSC STOP")},
       "MSC STOP \u2192 Stop all [fired]", "MSC STOP \u2192 Stop all"},
      {127, {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '9', 0xF7}, {}, "MSC GO 9: there is no cue 9.",
       "MSC GO 9: there is no cue 9."},
      {127, {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x05, 0xF7}, {}, "MSC LOAD: LOAD names no cue; ignored.",
       "MSC LOAD: LOAD names no cue; ignored."},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    config.msc_device = c.msc_device;
    const std::uint64_t before = latest_log_sequence();
    const std::size_t fired_before = sink.count();
    bytes(c.message);
    ++sent;
    const auto all = sink.actions();
    EXPECT_EQ(std::vector<FiredAction>(all.begin() + static_cast<long>(fired_before), all.end()), c.fired)
        << c.recent;
    EXPECT_EQ(recent().back(), c.recent);
    const auto lines = test::input_log_since(before);
    if (c.log.empty()) {
      EXPECT_TRUE(lines.empty()) << c.recent;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.recent;
      EXPECT_EQ(lines[0].message, c.log);
      EXPECT_EQ(lines[0].level, c.fired.empty() ? 1 : 0) << "problems are warnings";
    }
  }
  EXPECT_EQ(status().midi_count, sent);
  EXPECT_GT(status().midi_last, 0);
}

TEST_F(MidiFixture, MidiOffLeavesMtcRunningAndFiresNothingElse) {
  config.midi_on = false;
  config.timecode_on = true;
  config.timecode_source = 1;
  apply();
  bytes(msc_go_12_5);
  bytes({0x90, 60, 100});
  EXPECT_EQ(sink.count(), 0u);
  EXPECT_EQ(status().midi_count, 2u);  // counted all the same

  // A full frame places the position: the running line, and nothing fired.
  bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x00, 0x00, 0x18, 0xF7}, 2.0);  // 01:00:00:24
  EXPECT_TRUE(test::count_log(mark, "Timecode: MTC running from 01:00:00:24.") == 1);
  EXPECT_EQ(status().timecode_text, "01:00:00:24");
  EXPECT_TRUE(status().timecode_running);
  EXPECT_EQ(status().timecode_rate, 25);
  // Quarter frames carrying 01:00:00:23 give 01:00:00:25 = 01:00:01:00: the trigger fires once.
  Bytes quarters;
  const int v[8] = {7, 1, 0, 0, 0, 0, 1, 1 << 1};
  for (int n = 0; n < 8; ++n) quarters.insert(quarters.end(), {0xF1, static_cast<std::uint8_t>(n << 4 | v[n])});
  bytes(quarters, 2.1);
  EXPECT_EQ(sink.actions(), std::vector<FiredAction>{test::cue_action(action_go_cue, "c2", "Timecode 01:00:01:00")});
  EXPECT_EQ(test::count_log(mark, "Timecode 01:00:01:00 \u2192 GO cue 2"), 1);
  EXPECT_EQ(status().timecode_text, "01:00:01:00");

  // Half a second without timecode: stopped, and the next value starts afresh.
  impl.on_midi(config, 2.5);
  EXPECT_EQ(test::count_log(mark, "Timecode stopped."), 0);
  impl.on_midi(config, 2.7);
  EXPECT_EQ(test::count_log(mark, "Timecode stopped."), 1);
  EXPECT_FALSE(status().timecode_running);
  EXPECT_EQ(status().timecode_text, "01:00:01:00");  // the last one stays shown
  EXPECT_FALSE(impl.matcher.timecode_has_last);
}

TEST_F(MidiFixture, JumpsAreSaidAtMostEveryTwoSeconds) {
  config.timecode_on = true;
  config.timecode_source = 1;
  apply();
  auto full = [&](int hours, double now) {
    bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, static_cast<std::uint8_t>(0x20 | hours), 0, 0, 0, 0xF7}, now);
  };
  // Full frames place silently; a quarter-frame run far from them is a jump.
  auto quarter_run = [&](int hours, double now) {
    Bytes q;
    const int v[8] = {0, 0, 0, 0, 0, 0, hours & 15, (hours >> 4) | (1 << 1)};
    for (int n = 0; n < 8; ++n) q.insert(q.end(), {0xF1, static_cast<std::uint8_t>(n << 4 | v[n])});
    bytes(q, now);
  };
  full(1, 10.0);
  full(5, 10.1);
  quarter_run(2, 10.2);  // jump, said
  quarter_run(3, 10.3);  // jump within 2 s: not said
  quarter_run(4, 12.4);  // said again
  const auto lines = test::input_log_texts(mark);
  EXPECT_EQ(lines, (std::vector<std::string>{"Timecode: MTC running from 01:00:00:00.",
                                             "Timecode jumped to 02:00:00:02; triggers in between were not fired.",
                                             "Timecode jumped to 04:00:00:02; triggers in between were not fired."}));
  EXPECT_EQ(sink.count(), 0u);
}

TEST_F(MidiFixture, LearningTakesTheFirstNoteProgramOrRisingControllerAndStillFires) {
  {
    std::lock_guard lock(impl.mutex);
    impl.learn_armed = true;
    impl.learn_kind = input_kind_midi;
    impl.status.learning = true;
  }
  bytes({0x80, 60, 10});   // note off: never
  bytes({0xB2, 7, 63});    // controller below 64: never
  bytes({0xF1, 0x00});     // quarter frame: never
  bytes({0xF0, 0x01, 0xF7});
  {
    std::lock_guard lock(impl.mutex);
    EXPECT_FALSE(impl.learned);
  }
  bytes({0x90, 60, 1});  // note on, channel 1: captured, and fires its trigger too
  InputBinding want;
  want.kind = input_kind_midi;
  want.midi_type = 0;
  want.midi_channel = 1;
  want.midi_number = 60;
  {
    std::lock_guard lock(impl.mutex);
    EXPECT_TRUE(impl.learned);
    EXPECT_FALSE(impl.learn_armed);
    EXPECT_FALSE(impl.status.learning);
    EXPECT_EQ(impl.learned_binding, want);
  }
  EXPECT_EQ(sink.actions(), std::vector<FiredAction>{test::cue_action(action_go, "", "MIDI ch 1 note 60")});

  const struct {
    Bytes message;
    int type, channel, number;
  } more[] = {{{0xB2, 7, 64}, 1, 3, 7}, {{0xCF, 9}, 2, 16, 9}};
  for (const auto& m : more) {
    {
      std::lock_guard lock(impl.mutex);
      impl.learn_armed = true;
      impl.learned = false;
    }
    bytes(m.message);
    std::lock_guard lock(impl.mutex);
    ASSERT_TRUE(impl.learned);
    EXPECT_EQ(impl.learned_binding.midi_type, m.type);
    EXPECT_EQ(impl.learned_binding.midi_channel, m.channel);
    EXPECT_EQ(impl.learned_binding.midi_number, m.number);
  }
}

TEST(MidiQueue, KeepsArrivalOrderUpTo4096Packets) {
  MidiIn midi;
  for (int i = 0; i < 5000; ++i) {
    const std::uint8_t b[3] = {0x90, static_cast<std::uint8_t>(i & 0x7F), static_cast<std::uint8_t>((i >> 7) & 0x7F)};
    midi.queue_packet(i % 3, b, sizeof b);
  }
  std::vector<MidiPacket> out{MidiPacket{9, {1}}};
  midi.take_packets(out);
  ASSERT_EQ(out.size(), 1 + MidiIn::queue_limit);
  EXPECT_EQ(out[0].input, 9);  // appended after what the list held
  for (std::size_t i = 0; i < MidiIn::queue_limit; ++i) {
    EXPECT_EQ(out[i + 1].input, static_cast<int>(i % 3));
    EXPECT_EQ(out[i + 1].bytes, (Bytes{0x90, static_cast<std::uint8_t>(i & 0x7F), static_cast<std::uint8_t>((i >> 7) & 0x7F)}));
  }
  out.clear();
  midi.take_packets(out);
  EXPECT_TRUE(out.empty());
  // Room again once taken; closing empties the queue.
  const std::uint8_t clock = 0xF8;
  midi.queue_packet(0, &clock, 1);
  midi.close();
  midi.take_packets(out);
  EXPECT_TRUE(out.empty());
}

// The driver's threads queue while the loop takes: nothing lost below the limit, nothing
// out of order within one input (ThreadSanitizer watches the lock).
TEST(MidiQueue, DriverThreadsAndTheLoopShareIt) {
  MidiIn midi;
  constexpr int per_thread = 20000;
  std::vector<std::thread> drivers;
  for (int t = 0; t < 2; ++t)
    drivers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        const std::uint8_t b[4] = {0xF0, static_cast<std::uint8_t>(i & 0x7F), static_cast<std::uint8_t>((i >> 7) & 0x7F),
                                   static_cast<std::uint8_t>(i >> 14)};
        midi.queue_packet(t, b, sizeof b);
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  std::vector<MidiPacket> taken;
  int last[2] = {-1, -1};
  std::size_t count = 0;
  bool in_order = true;
  auto drain = [&] {
    taken.clear();
    midi.take_packets(taken);
    for (const MidiPacket& p : taken) {
      const int value = p.bytes[1] | (p.bytes[2] << 7) | (p.bytes[3] << 14);
      if (value <= last[p.input]) in_order = false;
      last[p.input] = value;
      ++count;
    }
  };
  for (int round = 0; round < 2000 && (last[0] < per_thread - 1 || last[1] < per_thread - 1); ++round) {
    drain();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (auto& d : drivers) d.join();
  drain();
  EXPECT_TRUE(in_order);
  EXPECT_LE(count, static_cast<std::size_t>(2 * per_thread));
  EXPECT_GT(count, 0u);
}

// ---------------------------------------------------------------------------------------------
// Real drivers: JACK's dummy server (or ALSA's sequencer) with mido as the console

struct MidiOverJack : ::testing::Test {
  std::unique_ptr<test::JackServer> jack;
  test::RecordingSink sink;
  std::uint64_t mark = latest_log_sequence();
  std::unique_ptr<test::MidoPeer> peer;
  std::unique_ptr<InputService> service;

  void SetUp() override {
    jack = std::make_unique<test::JackServer>();
    ASSERT_TRUE(jack->ready()) << jack->why();
    peer = std::make_unique<test::MidoPeer>();
    ASSERT_TRUE(peer->running());
    service = std::make_unique<InputService>(sink.sink());
  }
  void TearDown() override {
    service.reset();
    peer.reset();
    jack.reset();
  }
  bool wait_status(const std::function<bool(const InputService::Status&)>& ok, double seconds = 10) {
    return test::wait_until([&] { return ok(service->status()); }, seconds);
  }
  // A new connection takes effect at one of JACK's next cycles: messages sent the moment it
  // is made may go nowhere. Sends a message no trigger uses until one is counted.
  bool flowing(const std::string& client) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      const std::uint64_t before = service->status().midi_count;
      if (!peer->send(client, {0xBF, 119, 0})) return false;
      if (wait_status([&](const auto& st) { return st.midi_count > before; }, 1)) return true;
    }
    return false;
  }
};

TEST_F(MidiOverJack, MscNotesAndControllersReachTheSink) {
  ASSERT_TRUE(peer->open("Console", "out")) << peer->last_answer();
  InputsConfig c;
  c.midi_on = true;
  c.midi_device = "Console:out";
  InputBinding note = trigger(input_kind_midi, action_go);
  note.midi_number = 60;
  InputBinding fader = trigger(input_kind_midi, action_master);
  fader.midi_type = 1;
  fader.midi_number = 7;
  c.bindings = {note, fader};
  service->configure(c, {{"c1", "1"}, {"c12", "12.5"}, {"c2", "2"}}, "");
  ASSERT_TRUE(test::wait_for_log(mark, "MIDI: listening to Console:out.", 10)) << ::testing::PrintToString(test::input_log_texts(mark));
  EXPECT_EQ(service->status().midi_inputs, std::vector<std::string>{"Console:out"});
  ASSERT_TRUE(flowing("Console"));

  ASSERT_TRUE(peer->send("Console", msc_go_12_5)) << peer->last_answer();
  ASSERT_TRUE(sink.wait_for(1, 5));
  ASSERT_TRUE(peer->send("Console", {0x90, 60, 100}));
  ASSERT_TRUE(sink.wait_for(2, 5));
  ASSERT_TRUE(peer->send("Console", {0xB0, 7, 127}));
  ASSERT_TRUE(sink.wait_for(3, 5));
  EXPECT_EQ(sink.actions(), (std::vector<FiredAction>{test::cue_action(action_go_cue, "c12", "MSC GO 12.5"),
                                                      test::cue_action(action_go, "", "Console:out MIDI ch 1 note 60"),
                                                      test::value_action(action_master, 1, 0, "Console:out MIDI ch 1 controller 7")}));
  EXPECT_TRUE(test::wait_for_log(mark, "MSC GO 12.5 \u2192 GO cue 12.5", 1));
  EXPECT_EQ(sink.count(), 3u);
  EXPECT_GE(service->status().midi_count, 3u);

  // Off: closed, once.
  c.midi_on = false;
  c.timecode_on = false;
  service->configure(c, {}, "");
  ASSERT_TRUE(test::wait_for_log(mark, "MIDI: closed.", 5));
  EXPECT_TRUE(wait_status([](const auto& st) { return st.midi_inputs.empty() && !st.midi_on; }));
}

TEST_F(MidiOverJack, LearningFromMidi) {
  ASSERT_TRUE(peer->open("Pads", "out")) << peer->last_answer();
  InputsConfig c;
  c.midi_on = true;
  c.midi_device = "Pads:out";
  service->configure(c, {}, "");
  ASSERT_TRUE(test::wait_for_log(mark, "MIDI: listening to Pads:out.", 10));
  ASSERT_TRUE(flowing("Pads"));
  service->learn(input_kind_midi, 1);
  ASSERT_TRUE(peer->send("Pads", {0x82, 40, 0}));   // note off
  ASSERT_TRUE(peer->send("Pads", {0xB2, 1, 20}));   // controller below 64
  ASSERT_TRUE(peer->send("Pads", {0x92, 40, 90}));  // note on, channel 3
  InputBinding learned;
  ASSERT_TRUE(test::wait_until([&] { return service->take_learned(learned); }, 5));
  EXPECT_EQ(learned.kind, input_kind_midi);
  EXPECT_EQ(learned.midi_type, 0);
  EXPECT_EQ(learned.midi_channel, 3);
  EXPECT_EQ(learned.midi_number, 40);
  EXPECT_FALSE(service->status().learning);
  EXPECT_GE(service->status().midi_count, 3u);
}

TEST_F(MidiOverJack, TwoSendersOfTheSameNoteFireTwice) {
  ASSERT_TRUE(peer->open("DeskA", "out")) << peer->last_answer();
  ASSERT_TRUE(peer->open("DeskB", "out")) << peer->last_answer();
  InputsConfig c;
  c.midi_on = true;
  // No device named: every input is opened, both desks among them.
  InputBinding note = trigger(input_kind_midi, action_back);
  note.midi_number = 61;
  note.midi_channel = 5;
  c.bindings = {note};
  service->configure(c, {}, "");
  ASSERT_TRUE(wait_status([](const auto& s) {
    const auto& in = s.midi_inputs;
    return std::count(in.begin(), in.end(), "DeskA:out") == 1 && std::count(in.begin(), in.end(), "DeskB:out") == 1;
  })) << ::testing::PrintToString(service->status().midi_inputs);
  ASSERT_TRUE(flowing("DeskA"));
  ASSERT_TRUE(flowing("DeskB"));
  const auto count_before = service->status().midi_count;
  ASSERT_TRUE(peer->send("DeskA", {0x94, 61, 100}));
  ASSERT_TRUE(sink.wait_for(1, 5)) << "counted " << service->status().midi_count - count_before;
  const auto count_between = service->status().midi_count;
  ASSERT_TRUE(peer->send("DeskB", {0x94, 61, 100}));
  ASSERT_TRUE(sink.wait_for(2, 5)) << "counted " << service->status().midi_count - count_between << " "
                                   << ::testing::PrintToString(sink.actions());
  EXPECT_EQ(sink.actions(), (std::vector<FiredAction>{test::cue_action(action_back, "", "DeskA:out MIDI ch 5 note 61"),
                                                      test::cue_action(action_back, "", "DeskB:out MIDI ch 5 note 61")}));
}

// ---------------------------------------------------------------------------------------------
// A device that goes away and comes back: the service's inside on a real JACK server with mido
// as the device, its passes run by the test on a clock the test moves. The machine's own time
// only bounds the waits for MIDI to cross the real server.

struct MidiDeviceWatch : ::testing::Test {
  std::unique_ptr<test::JackServer> jack;
  std::unique_ptr<test::MidoPeer> peer;
  test::RecordingSink sink;
  std::int64_t clock_ns = 0;
  std::unique_ptr<InputService::Impl> impl;
  std::uint64_t mark = 0;
  const std::vector<InputCue> cues = {{"c1", "1"}, {"c2", "2"}};

  void SetUp() override {
    jack = std::make_unique<test::JackServer>();
    ASSERT_TRUE(jack->ready()) << jack->why();
    peer = std::make_unique<test::MidoPeer>();
    ASSERT_TRUE(peer->running());
    impl = std::make_unique<InputService::Impl>(sink.sink(), [this] { return clock_ns; });
    mark = latest_log_sequence();
  }
  void TearDown() override {
    impl.reset();
    peer.reset();
    jack.reset();
  }
  // MIDI on (or off), the note 60 firing cue 2.
  void configure(const std::string& device, bool on = true) {
    InputsConfig c;
    c.midi_on = on;
    c.midi_device = device;
    InputBinding note = trigger(input_kind_midi, action_go_cue, "c2");
    note.midi_number = 60;
    c.bindings = {note};
    std::lock_guard lock(impl->mutex);
    impl->config = c;
    impl->cues = cues;
    impl->config_changed = true;
  }
  // One pass of the inputs loop at `seconds` on the service's clock.
  void pass_at(double seconds) {
    clock_ns = static_cast<std::int64_t>(seconds * 1e9);
    impl->poll();
  }
  InputService::Status status() {
    std::lock_guard lock(impl->mutex);
    return impl->status;
  }
  // Passes at `seconds` until `done` (MIDI from the peer has arrived).
  bool passes_until(double seconds, const std::function<bool()>& done) {
    return test::wait_until(
        [&] {
          pass_at(seconds);
          return done();
        },
        10);
  }
  // The clock moved on from `from` in quarter seconds, a pass at each, until `done`: the time
  // it first held, or -1 when it did not within `limit` seconds.
  double first_time(double from, double limit, const std::function<bool()>& done) {
    for (double t = from; t <= from + limit + 1e-9; t += 0.25) {
      pass_at(t);
      if (done()) return t;
    }
    return -1;
  }
  // A new connection takes effect at one of JACK's next cycles: sends a message no trigger
  // uses until one is counted.
  bool flowing(const std::string& client, double seconds) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      const std::uint64_t before = status().midi_count;
      if (!peer->send(client, {0xBF, 119, 0})) return false;
      if (passes_until(seconds, [&] { return status().midi_count > before; })) return true;
    }
    return false;
  }
  bool note_fires(const std::string& client, double seconds) {
    const std::size_t before = sink.count();
    return flowing(client, seconds) && peer->send(client, {0x90, 60, 100}) &&
           passes_until(seconds, [&] { return sink.count() > before; });
  }
};

TEST_F(MidiDeviceWatch, AMissingOrVanishedDeviceIsSaidOnceAndFiresAgainOnceBack) {
  configure("Console:out");
  pass_at(0);
  const std::string not_found = "MIDI: MIDI input \"Console:out\" was not found.";
  EXPECT_EQ(test::count_log(mark, not_found), 1) << ::testing::PrintToString(test::input_log_texts(mark));

  // Missing at start: looked for every 5 s, and taken once it is there.
  ASSERT_TRUE(peer->open("Console", "out")) << peer->last_answer();
  const auto listening = [&] { return status().midi_inputs == std::vector<std::string>{"Console:out"}; };
  const double found_at = first_time(2, 6, listening);
  ASSERT_GE(found_at, 0) << "found within 6 s of its arrival";
  EXPECT_GE(found_at, 5) << "at the retry";
  EXPECT_TRUE(status().midi_problem.empty());
  ASSERT_TRUE(note_fires("Console", found_at));

  // The port closes while the show runs.
  ASSERT_TRUE(peer->close("Console"));
  const double closed_at = found_at + 1;
  const double gone_at = first_time(closed_at, 6, [&] { return !status().midi_gone.empty(); });
  ASSERT_GE(gone_at, 0) << "noticed within 6 s";
  const std::string gone_text = "Console:out is gone; listening again when it is back.";
  auto s = status();
  EXPECT_TRUE(s.midi_inputs.empty());
  EXPECT_EQ(s.midi_gone, std::vector<std::string>{"Console:out"});
  EXPECT_EQ(s.midi_problem, gone_text);
  // Looked for again every 5 s, without a word more.
  for (double t = gone_at; t < gone_at + 12; t += 0.5) pass_at(t);
  EXPECT_EQ(status().midi_problem, gone_text);

  // It comes back under the same name: opened at the next look, and its note fires again.
  ASSERT_TRUE(peer->open("Console", "out")) << peer->last_answer();
  const double returned_at = gone_at + 12;
  const double back_at = first_time(returned_at, 6, listening);
  ASSERT_GE(back_at, 0) << "back within 6 s of its return";
  s = status();
  EXPECT_TRUE(s.midi_gone.empty());
  EXPECT_TRUE(s.midi_problem.empty());
  ASSERT_TRUE(note_fires("Console", back_at));
  EXPECT_EQ(sink.actions(), (std::vector<FiredAction>{test::cue_action(action_go_cue, "c2", "Console:out MIDI ch 1 note 60"),
                                                      test::cue_action(action_go_cue, "c2", "Console:out MIDI ch 1 note 60")}));

  // One line for each thing that happened, the warnings as warnings.
  const std::string fired = "Console:out MIDI ch 1 note 60 \u2192 GO cue 2";
  EXPECT_EQ(test::input_log_texts(mark),
            (std::vector<std::string>{not_found, "MIDI: listening to Console:out.", fired, "MIDI: " + gone_text,
                                      "MIDI: listening to Console:out.", fired}));
  for (const LogEntry& e : test::input_log_since(mark))
    EXPECT_EQ(e.level, e.message == not_found || e.message == "MIDI: " + gone_text ? 1 : 0) << e.message;
}

// A sender that is not there when its name is set is found at the next 5 s retry, and the
// retry that fails the same way meanwhile says nothing new; switching MIDI off and on opens it
// again at once.
TEST_F(MidiDeviceWatch, ASenderMissingAtFirstIsFoundAtTheRetry) {
  if (!test::alsa_sequencer_present()) {  // ALSA always has its "Midi Through" port
    configure("");
    pass_at(0);
    EXPECT_EQ(test::count_log(mark, "MIDI: No MIDI inputs found; looking again every 5 s."), 1);
  }
  configure("Late:out");
  pass_at(0);
  const std::string missing = "MIDI: MIDI input \"Late:out\" was not found.";
  EXPECT_EQ(test::count_log(mark, missing), 1);
  EXPECT_EQ(status().midi_problem, "MIDI input \"Late:out\" was not found.");

  ASSERT_TRUE(peer->open("Late", "out")) << peer->last_answer();
  const auto listening = [&] { return status().midi_inputs == std::vector<std::string>{"Late:out"}; };
  const double found_at = first_time(0.25, 6, listening);
  ASSERT_GE(found_at, 0) << "found within 6 s of its arrival";
  EXPECT_GE(found_at, 5) << "at the retry";
  EXPECT_EQ(test::count_log(mark, "MIDI: listening to Late:out."), 1);
  EXPECT_EQ(test::count_log(mark, missing), 1) << "a retry that fails the same way says nothing new";
  EXPECT_TRUE(status().midi_problem.empty());
  ASSERT_TRUE(note_fires("Late", found_at));

  const double later = found_at + 1;
  configure("Late:out", false);
  pass_at(later);
  EXPECT_EQ(test::count_log(mark, "MIDI: closed."), 1);
  EXPECT_TRUE(status().midi_inputs.empty());
  configure("Late:out");
  pass_at(later);
  EXPECT_TRUE(listening()) << "opened again in the same pass, not at a retry";
  EXPECT_EQ(test::count_log(mark, "MIDI: listening to Late:out."), 2);
  ASSERT_TRUE(note_fires("Late", later));
  EXPECT_EQ(sink.count(), 2u);
}

// Two seconds of MTC quarter frames from 01:00:00:00 at 25 while the service's clock stands
// still, however slowly they cross the server: the trigger at 01:00:01:00 fires once, running
// is said once, and the timecode stops once the clock is more than 0.5 s past the last one.
TEST_F(MidiDeviceWatch, QuarterFramesFireTheirTriggerOnceAndStopHalfASecondAfterTheLast) {
  ASSERT_TRUE(peer->open("Console", "out")) << peer->last_answer();
  InputsConfig c;
  c.midi_on = true;
  c.midi_device = "Console:out";
  c.timecode_on = true;
  c.timecode_source = 1;
  InputBinding at = trigger(input_kind_timecode, action_go_cue, "c2");
  at.timecode = "01:00:01:00";
  c.bindings = {at};
  {
    std::lock_guard lock(impl->mutex);
    impl->config = c;
    impl->cues = cues;
    impl->config_changed = true;
  }
  pass_at(0);
  ASSERT_EQ(status().midi_inputs, std::vector<std::string>{"Console:out"});
  ASSERT_TRUE(flowing("Console", 0));
  const std::uint64_t before = status().midi_count;

  std::atomic<bool> sent{false};
  bool sent_ok = false;
  std::thread sender([&] {
    sent_ok = peer->mtc("Console", 1, 0, 0, 0, 25, 2.0);
    sent = true;
  });
  test::wait_until(
      [&] {
        pass_at(0);
        return sent.load();
      },
      60);
  sender.join();
  ASSERT_TRUE(sent_ok) << peer->last_answer();
  ASSERT_TRUE(passes_until(0, [&] { return status().midi_count >= before + 2 * 25 * 4 - 8; }))
      << status().midi_count - before << " quarter frames counted";
  EXPECT_EQ(sink.actions(), (std::vector<FiredAction>{test::cue_action(action_go_cue, "c2", "Timecode 01:00:01:00")}));
  EXPECT_TRUE(status().timecode_running);
  EXPECT_EQ(status().timecode_rate, 25);

  pass_at(0.5);
  EXPECT_TRUE(status().timecode_running) << "0.5 s since the last quarter frame";
  pass_at(0.75);
  EXPECT_FALSE(status().timecode_running);
  const auto log = test::input_log_texts(mark);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Timecode stopped."), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Timecode 01:00:01:00 \u2192 GO cue 2"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Timecode: MTC running from 01:00:00:02."), 1)
      << ::testing::PrintToString(log);
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Timecode jumped", 0) == 0; }));
  EXPECT_EQ(sink.count(), 1u);
}

TEST_F(MidiDeviceWatch, OneOfTwoGoesAndTheOtherKeepsFiring) {
  ASSERT_TRUE(peer->open("DeskA", "out")) << peer->last_answer();
  ASSERT_TRUE(peer->open("DeskB", "out")) << peer->last_answer();
  configure("");  // every input
  pass_at(0);
  const auto has = [](const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  ASSERT_TRUE(has(status().midi_inputs, "DeskA:out") && has(status().midi_inputs, "DeskB:out"))
      << ::testing::PrintToString(status().midi_inputs);
  ASSERT_TRUE(note_fires("DeskA", 0));
  ASSERT_TRUE(note_fires("DeskB", 0));

  ASSERT_TRUE(peer->close("DeskB"));
  const double gone_at = first_time(0.25, 6, [&] { return !status().midi_gone.empty(); });
  ASSERT_GE(gone_at, 0);
  auto s = status();
  EXPECT_EQ(s.midi_gone, std::vector<std::string>{"DeskB:out"});
  EXPECT_TRUE(has(s.midi_inputs, "DeskA:out") && !has(s.midi_inputs, "DeskB:out"));
  EXPECT_EQ(s.midi_problem, "DeskB:out is gone; listening again when it is back.");
  // The other desk is not touched meanwhile.
  ASSERT_TRUE(note_fires("DeskA", gone_at + 1));

  ASSERT_TRUE(peer->open("DeskB", "out"));
  const double back_at = first_time(gone_at + 1, 6, [&] { return status().midi_gone.empty(); });
  ASSERT_GE(back_at, 0) << "back within 6 s";
  ASSERT_TRUE(note_fires("DeskB", back_at));
  ASSERT_TRUE(note_fires("DeskA", back_at));
  const auto a = sink.actions();
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[2].origin, "DeskA:out MIDI ch 1 note 60");
  EXPECT_EQ(a[3].origin, "DeskB:out MIDI ch 1 note 60");
  EXPECT_EQ(test::count_log(mark, "MIDI: DeskB:out is gone; listening again when it is back."), 1);

  // An input whose driver reports an error is closed as a gone one, and opened again at the
  // next look since its port is still there.
  const auto& inputs = impl->midi.inputs();
  const auto b = std::find_if(inputs.begin(), inputs.end(), [](const MidiInputInfo& i) { return i.name == "DeskB:out"; });
  ASSERT_NE(b, inputs.end());
  impl->midi.driver_error(static_cast<std::int32_t>(b - inputs.begin()), "MidiInJack: the port failed");
  const double failed_at = first_time(back_at, 2, [&] { return !status().midi_gone.empty(); });
  ASSERT_GE(failed_at, 0);
  EXPECT_EQ(status().midi_gone, std::vector<std::string>{"DeskB:out"});
  const double again_at = first_time(failed_at, 6, [&] { return status().midi_gone.empty(); });
  ASSERT_GE(again_at, 0);
  ASSERT_TRUE(note_fires("DeskB", again_at));
  EXPECT_EQ(test::count_log(mark, "MIDI: DeskB:out is gone; listening again when it is back."), 2);
}

}  // namespace
}  // namespace vh
