// Firing, the recent list and learn capture, driven straight through the service's inside
// (no thread, no sockets), so every text can be checked exactly.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "io/input_service.h"
#include "io/input_service_impl.h"
#include "net_test_util.h"

namespace vh {
namespace {

using test::osc_message;
using test::OscBytes;
using Bytes = std::vector<std::uint8_t>;

// Calls the Impl directly on the test's own thread, so the effects of a packet are there when
// osc() returns and no waiting is needed. The sink is declared before impl because impl is built
// from it and must be destroyed first.
struct FireFixture : ::testing::Test {
  test::RecordingSink sink;
  InputService::Impl impl{sink.sink()};
  std::uint64_t mark = latest_log_sequence();

  void SetUp() override {
    InputsConfig config;
    InputBinding unnumbered;
    unnumbered.address = "/unnumbered";
    unnumbered.action = action_go_cue;
    unnumbered.cue = "cx";
    InputBinding scene = unnumbered;
    scene.address = "/scene";
    scene.action = action_stop;
    InputBinding scene2 = scene;
    scene2.action = action_panic;
    config.bindings = {unnumbered, scene, scene2};
    // The cue "cx" has an empty number on purpose: it is what produces the "(unnumbered)" text.
    // "c7" is found by the 7 in an address although its number is written "7.0".
    std::vector<InputCue> cues = {{"c7", "7.0"}, {"cx", ""}};
    impl.cues = cues;
    impl.matcher.apply(config, cues);
  }
  void osc(const Bytes& b) { impl.on_osc(b.data(), b.size(), "10.0.0.1"); }
  // Returns a copy made under the lock, so callers can inspect it freely. It must not be called
  // while the test itself holds impl.mutex.
  InputService::Status status() {
    std::lock_guard lock(impl.mutex);
    return impl.status;
  }
  // Folds the fired flag into the text so that one string comparison checks both.
  std::string last_recent() {
    auto s = status();
    return s.recent.empty() ? "" : s.recent.back().text + (s.recent.back().fired ? " [fired]" : "");
  }
};

TEST_F(FireFixture, LogLinesRecentTextsAndTheSink) {
  // The order matters: the checks after the loop index the fired actions by position, and the
  // refused cases come last. The values sit on either side of a boundary: 0.504 is shown as 50%
  // and 0.506 as 51%, while 0.5 blacks the output out and 0.49 releases it.
  const struct {
    Bytes packet;
    std::string recent;
    bool logged;  // the recent text is also the log line (info for fired, warning for refused)
  } cases[] = {
      {osc_message("/cue/7/start"), "OSC /cue/7/start \u2192 GO cue 7.0 [fired]", true},
      {osc_message("/unnumbered"), "OSC /unnumbered \u2192 GO cue (unnumbered) [fired]", true},
      {osc_message("/master", ",f", [](OscBytes& b) { b.f32(0.504f); }), "OSC /master 0.504 \u2192 Master level 50% [fired]",
       false},
      {osc_message("/master", ",f", [](OscBytes& b) { b.f32(0.506f); }), "OSC /master 0.506 \u2192 Master level 51% [fired]",
       false},
      {osc_message("/output/2/blackout", ",f", [](OscBytes& b) { b.f32(0.5f); }),
       "OSC /output/2/blackout 0.5 \u2192 Output 2 blackout [fired]", true},
      {osc_message("/output/2/blackout", ",f", [](OscBytes& b) { b.f32(0.49f); }),
       "OSC /output/2/blackout 0.49 \u2192 Output 2 blackout released [fired]", true},
      {osc_message("/cue/3/start"), "OSC /cue/3/start: there is no cue 3.", true},
      {osc_message("/nothing", ",s", [](OscBytes& b) { b.text("a\nb"); }), "OSC /nothing \"a\\x0Ab\" (no trigger)", false},
      {osc_message("/go", ",i", [](OscBytes& b) { b.i32(0); }), "OSC /go 0 (no trigger)", false},
      {Bytes{'/', 'g', 'o', 0, 0, 0}, "OSC from 10.0.0.1: not a valid OSC packet", false},
  };
  std::size_t fired = 0;
  for (const auto& c : cases) {
    // A fresh mark per case, so lines logged by earlier packets are not counted against this one.
    const std::uint64_t before = latest_log_sequence();
    osc(c.packet);
    EXPECT_EQ(last_recent(), c.recent);
    const auto log = test::input_log_texts(before);
    // Without the suffix find gives npos and substr keeps the whole text, so refused cases need no
    // branch of their own.
    const std::string plain = c.recent.substr(0, c.recent.find(" [fired]"));
    if (c.logged)
      EXPECT_EQ(log, std::vector<std::string>{plain});
    else
      EXPECT_TRUE(log.empty()) << c.recent;
    if (c.recent.find("[fired]") != std::string::npos) ++fired;
    EXPECT_EQ(sink.count(), fired) << c.recent;
  }
  // Every datagram counts, including the refused, the unmatched and the undecodable ones.
  EXPECT_EQ(status().osc_count, std::size(cases));
  EXPECT_GT(status().osc_last, 0);
  const auto actions = sink.actions();
  EXPECT_EQ(actions[0].cue, "c7");
  EXPECT_EQ(actions[1].cue, "cx");
  // The value travelled as a 32-bit float, and 0.504 has no exact form there, hence the tolerance.
  EXPECT_NEAR(actions[2].value, 0.504, 1e-6);
  EXPECT_EQ(actions[4].output, 2);
}

TEST_F(FireFixture, RecentListKeepsTheNewest20) {
  // Texts "0" to "24" go in; the oldest five drop out, leaving "5" to "24". Even numbers are
  // marked as fired, so the last one is.
  for (int i = 0; i < 25; ++i) impl.record_input(std::to_string(i), i % 2 == 0);
  const auto recent = status().recent;
  ASSERT_EQ(recent.size(), InputService::max_recent);
  EXPECT_EQ(recent.front().text, "5");
  EXPECT_EQ(recent.back().text, "24");
  EXPECT_TRUE(recent.back().fired);
  for (std::size_t i = 1; i < recent.size(); ++i) EXPECT_LE(recent[i - 1].time, recent[i].time);
}

// Two bindings share one address and would both fire. The exception leaves on_osc for its caller,
// and the second action is never tried.
TEST(FireSink, AThrowingSinkAbandonsTheRestOfTheList) {
  int calls = 0;
  InputService::Impl impl([&](const FiredAction&) {
    ++calls;
    throw std::runtime_error("engine queue full");
  });
  InputsConfig config;
  InputBinding a;
  a.address = "/scene";
  a.action = action_stop;
  InputBinding b = a;
  b.action = action_panic;
  config.bindings = {a, b};
  impl.matcher.apply(config, {});
  const Bytes packet = osc_message("/scene");
  EXPECT_THROW(impl.on_osc(packet.data(), packet.size(), "10.0.0.1"), std::runtime_error);
  EXPECT_EQ(calls, 1);
}

TEST_F(FireFixture, StringsLinesCountLearnAndRecord) {
  {
    // Arms learning by hand, under the lock that guards these fields. The status flag is set too
    // because the checks below read it.
    std::lock_guard lock(impl.mutex);
    impl.learn_armed = true;
    impl.learn_kind = input_kind_string;
    impl.status.learning = true;
  }
  impl.on_strings_line("GO 7", "UDP 10.0.0.9");  // a command is never learned, and fires
  EXPECT_EQ(last_recent(), "UDP 10.0.0.9 \"GO 7\" \u2192 GO cue 7.0 [fired]");
  EXPECT_TRUE(status().learning);
  // The hex escape ends at the "l", which is no hex digit, so this is one control byte followed by
  // "lights". The recent text shows it escaped.
  impl.on_strings_line("house\x07lights", "TCP 10.0.0.9");
  EXPECT_EQ(last_recent(), "TCP 10.0.0.9 \"house\\x07lights\" (no trigger)");
  const auto s = status();
  EXPECT_FALSE(s.learning);
  EXPECT_EQ(s.strings_count, 2u);
  // Taken only after the last status() call, since that helper locks the same mutex.
  std::lock_guard lock(impl.mutex);
  EXPECT_TRUE(impl.learned);
  EXPECT_EQ(impl.learned_binding.kind, input_kind_string);
  EXPECT_EQ(impl.learned_binding.text, "house\x07lights");  // raw bytes, as matching sees them
}

TEST_F(FireFixture, OscLearnSkipsReleasesAndStillDispatches) {
  {
    std::lock_guard lock(impl.mutex);
    impl.learn_armed = true;
    impl.learn_kind = input_kind_osc;
  }
  // A zero argument and the OSC false tag both mean a release. Neither may be learned, or letting
  // go of a button would be captured instead of the press.
  osc(osc_message("/fader", ",f", [](OscBytes& b) { b.f32(0.0f); }));
  osc(osc_message("/go", ",F"));
  {
    std::lock_guard lock(impl.mutex);
    EXPECT_FALSE(impl.learned);
    EXPECT_TRUE(impl.learn_armed);
  }
  // The press does two things at once: it completes the learning and still fires. A count of 1
  // also shows that the earlier "/go" with false fired nothing.
  osc(osc_message("/go", ",i", [](OscBytes& b) { b.i32(1); }));
  EXPECT_EQ(sink.count(), 1u);  // learning did not swallow the GO
  std::lock_guard lock(impl.mutex);
  EXPECT_TRUE(impl.learned);
  EXPECT_FALSE(impl.learn_armed);
  EXPECT_EQ(impl.learned_binding.address, "/go");
  EXPECT_EQ(impl.learned_binding.kind, input_kind_osc);
  EXPECT_EQ(impl.learned_binding.action, action_go);
}

// The limits depend on the kind: Art-Net runs from 0 to 32767, sACN starts at 1, and the OSC case
// shows a cap of 63999. Arming again simply replaces the previous request.
TEST(LearnMode, ArmingClampsTheUniverseAndTakingIsOnce) {
  InputService service(nullptr);
  service.learn(input_kind_artnet, 40000);
  auto s = service.status();
  EXPECT_TRUE(s.learning);
  EXPECT_EQ(s.learn_kind, input_kind_artnet);
  EXPECT_EQ(s.learn_universe, 32767);
  service.learn(input_kind_artnet, -3);
  EXPECT_EQ(service.status().learn_universe, 0);
  service.learn(input_kind_sacn, 0);
  EXPECT_EQ(service.status().learn_universe, 1);
  service.learn(input_kind_osc, 70000);
  EXPECT_EQ(service.status().learn_universe, 63999);
  service.cancel_learn();
  EXPECT_FALSE(service.status().learning);
  // With nothing learned, the call returns false and leaves the caller's binding as it was.
  InputBinding untouched;
  untouched.text = "kept";
  EXPECT_FALSE(service.take_learned(untouched));
  EXPECT_EQ(untouched.text, "kept");
}

}  // namespace
}  // namespace vh
