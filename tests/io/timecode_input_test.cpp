// MIDI timecode assembly, full-frame messages, the timecode trigger matcher, and the LTC
// decoder against libltc's encoder and decoder on the same sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "io/timecode_input.h"
#include "ltc_audio.h"
#include "net_test_util.h"

namespace vh {

inline std::ostream& operator<<(std::ostream& out, const Timecode& t) {
  return out << timecode_text(t) << "@" << t.rate;
}

namespace {

// The eight quarter frames that carry a time (piece 7 holds the hours' high bit and the rate).
std::vector<std::uint8_t> quarter_frames(Timecode t) {
  const int code = t.rate == 24 ? 0 : t.rate == 25 ? 1 : t.rate == 29 ? 2 : 3;
  const int values[8] = {t.frames & 0x0F,  t.frames >> 4,  t.seconds & 0x0F, t.seconds >> 4,
                         t.minutes & 0x0F, t.minutes >> 4, t.hours & 0x0F,   (t.hours >> 4) | (code << 1)};
  std::vector<std::uint8_t> out;
  for (int n = 0; n < 8; ++n) out.push_back(static_cast<std::uint8_t>((n << 4) | values[n]));
  return out;
}

// Every time the assembler gives for the bytes.
std::vector<Timecode> assemble(MtcAssembler& a, const std::vector<std::uint8_t>& bytes) {
  std::vector<Timecode> out;
  for (std::uint8_t b : bytes) {
    Timecode t;
    if (a.add(b, t)) out.push_back(t);
  }
  return out;
}

TEST(Mtc, QuarterFramesGiveTheTimeTwoFramesOn) {
  const struct {
    Timecode carried, produced;
  } cases[] = {
      {{1, 0, 0, 0, 25}, {1, 0, 0, 2, 25}},
      {{23, 59, 59, 28, 30}, {0, 0, 0, 0, 30}},
      {{0, 0, 59, 28, 29}, {0, 1, 0, 2, 29}},   // frames 0 and 1 are skipped at the minute
      {{0, 9, 59, 28, 29}, {0, 10, 0, 0, 29}},  // but not at each tenth minute
      {{10, 20, 30, 22, 24}, {10, 20, 31, 0, 24}},
      {{0, 1, 0, 2, 29}, {0, 1, 0, 4, 29}},
  };
  for (const auto& c : cases) {
    MtcAssembler a;
    EXPECT_EQ(assemble(a, quarter_frames(c.carried)), std::vector<Timecode>{c.produced}) << c.carried;
  }
}

TEST(Mtc, OnlyAWholeRunInOrderGivesATime) {
  const auto run = quarter_frames({1, 2, 3, 4, 25});
  MtcAssembler a;
  // Starting at piece 4: nothing until the next piece 0 has come round to 7.
  std::vector<std::uint8_t> late(run.begin() + 4, run.end());
  EXPECT_TRUE(assemble(a, late).empty());
  EXPECT_EQ(assemble(a, run), (std::vector<Timecode>{Timecode{1, 2, 3, 6, 25}}));
  // Backwards: 7, 6, ..., 0 gives nothing, and neither does the forward run it interrupts.
  std::vector<std::uint8_t> back(run.rbegin(), run.rend());
  EXPECT_TRUE(assemble(a, back).empty());
  // A missing piece spoils the run; the next whole run gives a time again.
  std::vector<std::uint8_t> gap = run;
  gap.erase(gap.begin() + 3);
  EXPECT_TRUE(assemble(a, gap).empty());
  // Each time needs eight new pieces: 16 pieces in a row give two times, not nine.
  std::vector<std::uint8_t> two = run;
  two.insert(two.end(), run.begin(), run.end());
  EXPECT_EQ(assemble(a, two).size(), 2u);
}

TEST(Mtc, FullFrameMessage) {
  Timecode t;
  ASSERT_TRUE(decode_mtc_full_frame({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x00, 0x00, 0x00, 0xF7}, t));
  EXPECT_EQ(t, (Timecode{1, 0, 0, 0, 25}));
  ASSERT_TRUE(decode_mtc_full_frame({0xF0, 0x7F, 0x05, 0x01, 0x01, 0x57, 0x3B, 0x3A, 0x1D, 0xF7}, t));
  EXPECT_EQ(t, (Timecode{23, 59, 58, 29, 29}));
  ASSERT_TRUE(decode_mtc_full_frame({0xF0, 0x7F, 0x05, 0x01, 0x01, 0x60, 0x00, 0x00, 0x00, 0xF7}, t));
  EXPECT_EQ(t.rate, 30);
  for (const std::vector<std::uint8_t>& b :
       {std::vector<std::uint8_t>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x00, 0x00, 0xF7},
        std::vector<std::uint8_t>{0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x21, 0x00, 0x00, 0x00, 0xF7},
        std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F, 0x01, 0x01, 0x21, 0x00, 0x00, 0x00, 0xF7},
        std::vector<std::uint8_t>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x00, 0x00, 0x00, 0x00}})
    EXPECT_FALSE(decode_mtc_full_frame(b, t));
}

// ---------------------------------------------------------------------------------------------
// Timecode triggers

InputMatcher timecode_matcher() {
  InputsConfig c;
  auto add = [&](const std::string& at, std::uint8_t action, const std::string& cue) {
    InputBinding b;
    b.kind = input_kind_timecode;
    b.timecode = at;
    b.action = action;
    b.cue = cue;
    c.bindings.push_back(b);
  };
  add("01:00:00:00", action_go_cue, "c1");
  add("01:00:00;12", action_go_cue, "c2");  // typed drop-frame: read at the incoming rate
  add("01:00:00:00", action_go_cue, "");     // no cue: never fires
  add("01:00:00:00", action_master, "");     // value actions: never from timecode
  add("not a time", action_go, "");
  InputMatcher m;
  m.apply(c, {});
  return m;
}

TEST(TimecodeTriggers, MovesFireWhatTheyPass) {
  auto at = [](int h, int m, int s, int f) { return timecode_seconds({h, m, s, f, 25}); };
  const FiredAction c1 = test::cue_action(action_go_cue, "c1", "Timecode 01:00:00:00");
  const FiredAction c2 = test::cue_action(action_go_cue, "c2", "Timecode 01:00:00;12");
  const struct {
    const char* what;
    std::vector<double> positions;  // the last one is checked
    bool continuous;
    std::vector<FiredAction> fired;
  } cases[] = {
      {"the first value fires nothing", {at(1, 0, 0, 0)}, true, {}},
      {"one frame onto the trigger", {at(0, 59, 59, 24), at(1, 0, 0, 0)}, true, {c1}},
      {"under a second past it", {at(0, 59, 59, 10), at(1, 0, 0, 5)}, true, {c1}},
      {"past two triggers at once", {at(0, 59, 59, 20), at(1, 0, 0, 12)}, true, {c1, c2}},
      {"ten seconds: a jump", {at(0, 59, 50, 0), at(1, 0, 0, 5)}, false, {}},
      {"the same value again", {at(0, 59, 59, 24), at(0, 59, 59, 24)}, true, {}},
      {"one frame back: a jump", {at(1, 0, 0, 1), at(1, 0, 0, 0)}, false, {}},
      {"starting on it, then on", {at(1, 0, 0, 0), at(1, 0, 0, 1)}, true, {}},
      {"exactly one second on", {at(0, 59, 59, 12), at(1, 0, 0, 12)}, true, {c1, c2}},
  };
  for (const auto& c : cases) {
    InputMatcher m = timecode_matcher();
    std::vector<FiredAction> fired;
    bool continuous = true;
    for (double p : c.positions) {
      fired.clear();
      continuous = dispatch_timecode(m, p, 25, fired);
    }
    EXPECT_EQ(continuous, c.continuous) << c.what;
    EXPECT_EQ(fired, c.fired) << c.what;
    EXPECT_TRUE(m.timecode_has_last);
    EXPECT_DOUBLE_EQ(m.timecode_last, c.positions.back()) << c.what;
  }
}

TEST(TimecodeTriggers, DropFrameTriggersCountAtTheIncomingRate) {
  // At 29.97 drop-frame the trigger's frames are read as drop-frame numbers.
  InputMatcher m = timecode_matcher();
  std::vector<FiredAction> fired;
  dispatch_timecode(m, timecode_seconds({1, 0, 0, 11, 29}), 29, fired);
  dispatch_timecode(m, timecode_seconds({1, 0, 0, 12, 29}), 29, fired);
  EXPECT_EQ(fired, std::vector<FiredAction>{test::cue_action(action_go_cue, "c2", "Timecode 01:00:00;12")});
}

// ---------------------------------------------------------------------------------------------
// LTC

std::vector<Timecode> decode(const std::vector<float>& samples, std::size_t piece = 200) {
  LtcDecoder d(48000);
  std::vector<Timecode> out;
  for (std::size_t at = 0; at < samples.size(); at += piece)
    d.feed(samples.data() + at, std::min(piece, samples.size() - at), out);
  return out;
}

// The frames LTC sound must give: from the second frame (the first is spent learning the
// bit length over 40 edges, then 80 bits), one per frame whose sync word has been followed
// by an edge, so all but the last.
std::vector<Timecode> expected_frames(const test::LtcAudio& audio) {
  return std::vector<Timecode>(audio.encoded.begin() + 1, audio.encoded.end() - 1);
}

std::vector<Timecode> without_rate(std::vector<Timecode> frames) {
  for (Timecode& t : frames) t.rate = 30;
  return frames;
}

TEST(Ltc, EveryRateDecodesAsLibltcReadsIt) {
  const struct {
    double fps;
    Timecode start;
  } cases[] = {
      {24, {10, 0, 0, 0, 24}},
      {25, {0, 59, 58, 0, 25}},
      {29.97, {0, 0, 59, 0, 29}},  // through the dropped frames at minute 1
      {30, {23, 59, 59, 0, 30}},   // through midnight
  };
  for (const auto& c : cases) {
    const test::LtcAudio audio = test::make_ltc(c.fps, 75, c.start);
    const std::vector<Timecode> ours = decode(audio.samples);
    EXPECT_EQ(ours, expected_frames(audio)) << c.fps;
    // libltc reads the same frames from the same sound (it may read the first one too).
    const std::vector<Timecode> theirs = test::libltc_decode(audio.samples, c.fps);
    ASSERT_GE(theirs.size(), ours.size()) << c.fps;
    EXPECT_EQ(without_rate(ours), std::vector<Timecode>(theirs.end() - static_cast<long>(ours.size()), theirs.end()))
        << c.fps;
  }
}

TEST(Ltc, TheFirstFrameComesAfterLearningAndEightyBits) {
  const test::LtcAudio audio = test::make_ltc(25, 4, {1, 0, 0, 0, 25});
  LtcDecoder d(48000);
  std::vector<Timecode> out;
  // Sample by sample: the bit length is set on the 40th interval, and no frame comes
  // before 80 bits have followed it.
  std::size_t learned_at = 0, first_at = 0;
  for (std::size_t i = 0; i < audio.samples.size() && first_at == 0; ++i) {
    d.feed(&audio.samples[i], 1, out);
    if (learned_at == 0 && d.bit_length() > 0) learned_at = i;
    if (!out.empty()) first_at = i;
  }
  ASSERT_GT(learned_at, 0u);
  ASSERT_GT(first_at, 0u);
  const double samples_per_bit = 48000.0 / 25 / 80;
  EXPECT_NEAR(d.bit_length(), samples_per_bit, 0.5);
  EXPECT_GE(first_at - learned_at, static_cast<std::size_t>(80 * samples_per_bit - samples_per_bit));
  EXPECT_EQ(out.front(), (Timecode{1, 0, 0, 1, 25}));
  // It ends the second frame's sync word, at the end of that frame.
  EXPECT_NEAR(static_cast<double>(first_at), 2 * 1920.0, samples_per_bit);
}

// LTC bits laid out by hand (BCD fields least significant bit first, the sync word at bits
// 64..79) as a clean biphase square wave: the same frames, whoever encodes them.
TEST(Ltc, HandMadeBitsDecode) {
  auto frame_bits = [](int h, int m, int s, int f) {
    std::vector<int> bits(80, 0);
    auto put = [&](int first, int width, int v) {
      for (int i = 0; i < width; ++i) bits[static_cast<std::size_t>(first + i)] = (v >> i) & 1;
    };
    put(0, 4, f % 10);
    put(8, 2, f / 10);
    put(16, 4, s % 10);
    put(24, 3, s / 10);
    put(32, 4, m % 10);
    put(40, 3, m / 10);
    put(48, 4, h % 10);
    put(56, 2, h / 10);
    const int sync[16] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1};
    for (int i = 0; i < 16; ++i) bits[static_cast<std::size_t>(64 + i)] = sync[i];
    return bits;
  };
  std::vector<float> samples;
  float level = 0.6f;
  auto run = [&](int n) {
    samples.insert(samples.end(), static_cast<std::size_t>(n), level);
    level = -level;
  };
  for (int f = 0; f < 4; ++f)
    for (int b : frame_bits(12, 34, 56, 20 + f)) {
      if (b) {
        run(12);
        run(12);
      } else {
        run(24);  // 24 samples a bit: 25 frames at 48 kHz
      }
    }
  run(24);
  EXPECT_EQ(decode(samples), (std::vector<Timecode>{{12, 34, 56, 21, 25}, {12, 34, 56, 22, 25}, {12, 34, 56, 23, 25}}));
}

TEST(Ltc, TheDropFrameFlagMeans29WhateverTheSpeed) {
  const test::LtcAudio audio = test::make_ltc(25, 10, {1, 0, 0, 0, 25}, true);
  const std::vector<Timecode> ours = decode(audio.samples);
  ASSERT_FALSE(ours.empty());
  for (const Timecode& t : ours) EXPECT_EQ(t.rate, 29);
}

TEST(Ltc, BadSoundGivesNoFramesAndNothingWorse) {
  std::mt19937 random(37);
  std::uniform_real_distribution<float> noise(-1, 1);
  const test::LtcAudio audio = test::make_ltc(25, 30, {1, 0, 0, 0, 25});
  const std::size_t n = audio.samples.size();

  std::vector<float> white(n), silence(n, 0.0f), faint(n), reversed(audio.samples.rbegin(), audio.samples.rend());
  for (float& x : white) x = noise(random);
  for (std::size_t i = 0; i < n; ++i) faint[i] = audio.samples[i] * 0.009f;  // below 0.01 of full scale
  // Half and three times the speed: edges too far apart, or half bits too short.
  std::vector<float> slow, fast;
  for (std::size_t i = 0; i < n; ++i) {
    slow.push_back(audio.samples[i]);
    slow.push_back(audio.samples[i]);
    if (i % 3 == 0) fast.push_back(audio.samples[i]);
  }
  for (const auto& [what, samples] : {std::pair{"noise", &white}, std::pair{"silence", &silence},
                                      std::pair{"too faint", &faint}, std::pair{"reversed", &reversed},
                                      std::pair{"half speed", &slow}, std::pair{"three times the speed", &fast}})
    EXPECT_TRUE(decode(*samples).empty()) << what;
}

TEST(Ltc, ADcOffsetAndClippingStillDecode) {
  const test::LtcAudio audio = test::make_ltc(30, 40, {2, 0, 0, 0, 30});
  std::vector<float> offset = audio.samples, clipped = audio.samples, quiet = audio.samples;
  for (float& x : offset) x = x * 0.7f + 0.25f;
  for (float& x : clipped) x = std::clamp(x * 20.0f, -1.0f, 1.0f);
  for (float& x : quiet) x *= 0.05f;
  for (const auto& [what, samples] :
       {std::pair{"offset", &offset}, std::pair{"clipped", &clipped}, std::pair{"quiet", &quiet}})
    EXPECT_EQ(decode(*samples), expected_frames(audio)) << what;
}

TEST(Ltc, AGapMakesItLearnAgainAndANonNumberIsSilence) {
  const test::LtcAudio before = test::make_ltc(25, 10, {1, 0, 0, 0, 25});
  const test::LtcAudio after = test::make_ltc(30, 10, {5, 0, 0, 0, 30});
  std::vector<float> samples = before.samples;
  samples.insert(samples.end(), 4800, 0.0f);  // 100 ms of silence, far past 4 of the longest edges
  samples.insert(samples.end(), after.samples.begin(), after.samples.end());
  // Each part gives all its frames but its first and last: after the gap the decoder
  // learns the new speed afresh (30 frames, where it had learned 25).
  std::vector<Timecode> want = expected_frames(before);
  const auto again = expected_frames(after);
  want.insert(want.end(), again.begin(), again.end());
  EXPECT_EQ(decode(samples), want);

  // Not-a-number and infinite samples are silence: one of them does not deafen the decoder.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    std::vector<float> spoiled = samples;
    for (std::size_t i = 0; i < 5; ++i) spoiled[1000 + i * 300] = bad;  // inside the first frame
    EXPECT_EQ(decode(spoiled), want) << bad;
  }
}

}  // namespace
}  // namespace vh
