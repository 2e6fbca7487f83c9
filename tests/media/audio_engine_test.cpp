// The voice life cycle, the mixer and the decode-ahead, driven by hand: no device and no
// service thread, so every frame is deterministic. Files are written at test time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/audio_engine.h"
#include "tests/media/audio_test_util.h"

namespace vh {
namespace {

using namespace audio_test;

// A power of two keeps each index below 2^24 exact in a float. Frame 48000 is stored as
// 0.732421875 and frame 72000 as about 1.0986, so the codes pass full scale and need float files
// and a mix that does not clip.
constexpr float kCodeStep = 1.0f / 65536.0f;

// Each frame holds its own index times 2^-16 (exact in float), so the recording tells
// which frame of the file was played at every moment.
std::vector<float> position_code(size_t frames, uint32_t channels = 1) {
  std::vector<float> s(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < channels; ++c) s[i * channels + c] = static_cast<float>(i) * kCodeStep;
  return s;
}

// Turns a recorded sample back into a frame index. Rounding absorbs errors under half a step, so
// it only works on sound at unity gain. Silence reads as 0, the same as frame 0, which is why the
// tests check for silence with peak or a plain comparison.
int64_t code_of(float v) { return std::lround(static_cast<double>(v) / kCodeStep); }

// A constant signal makes each output sample equal to the gain times the value, so ramps, fades
// and routes can be read off single samples.
std::vector<float> dc(size_t frames, uint32_t channels, float value) {
  return std::vector<float>(frames * channels, value);
}

// An engine with its devices switched off, plus a recording of everything it mixed. Its start
// method is never called, so voices are opened and read ahead only when pump or a test runs
// service_voices, and time moves only when pump mixes.
struct Rig {
  explicit Rig(uint32_t outputs = 8, double read_ahead = 1.0)
      : engine(AudioSettings{false, "", 10.0, read_ahead}), channels(outputs) {}

  // One service pass and one device callback per block, as the running engine does them.
  void pump(size_t frames, uint32_t block = 480, bool service = true) {
    // Whole blocks are mixed, so a count that is no multiple of the block is rounded up:
    // pump(150000) records 313 blocks, 150240 frames. Service runs before the mix, so a voice just
    // started can be opened and heard in the same block. Passing service as false lets the
    // read-ahead run dry.
    std::vector<float> buf(static_cast<size_t>(block) * channels);
    for (size_t done = 0; done < frames; done += block) {
      if (service) engine.service_voices();
      engine.mix(buf.data(), block, channels);
      out.insert(out.end(), buf.begin(), buf.end());
    }
  }
  // Copies one output out of the whole recording. Index 0 is the first frame the rig ever mixed,
  // and a copy taken earlier does not grow, so tests fetch it again after more pumping.
  std::vector<float> ch(uint32_t c) const { return channel(out, channels, c); }
  // The play request is made while the voice is still opening, so the engine has to remember it
  // until a service pass has opened the file. With play false the voice stops at state 2, open and
  // waiting.
  uint64_t start(VoiceRequest rq, bool play = true) {
    uint64_t h = engine.start_voice(rq);
    if (play) engine.play_voice(h);
    return h;
  }

  AudioEngine engine;
  uint32_t channels;
  // Interleaved samples, so its size divided by channels is the number of frames mixed so far.
  std::vector<float> out;
};

class AudioEngineTest : public ::testing::Test {
protected:
  // A claim other than 0 is the frame count written in the header in place of the real one, which
  // lets a test make a file that is shorter than it says.
  std::string wav(const std::string& name, const std::vector<float>& s, uint32_t channels = 1,
                  uint32_t rate = 48000, uint64_t claim = 0) {
    std::string p = dir.file(name);
    write_float_wav(p, rate, channels, s, claim);
    return p;
  }
  static VoiceRequest request(const std::string& path) {
    VoiceRequest rq;
    rq.path = path;
    return rq;
  }
  // A fixture member, so it outlives the Rig objects, which are locals of the test bodies; the
  // files are still there while an engine has them open.
  TempDir dir;
};

// The low 32 bits of a handle are the slot and the high 32 bits count the claims of that slot.
// There are 64 slots, and a start that finds none free returns a low half of -1.
TEST_F(AudioEngineTest, HandlesNameOneClaimOfOneSlot) {
  Rig rig;
  std::vector<uint64_t> handles;
  for (int i = 0; i < 64; ++i) handles.push_back(rig.engine.start_voice(request("/none.wav")));
  uint64_t full = rig.engine.start_voice(request("/none.wav"));
  EXPECT_EQ(static_cast<int32_t>(full & 0xffffffffu), -1);

  rig.engine.service_voices();  // every open fails: all end
  // A voice that has ended still holds its slot. It takes a stop and then a service pass to free
  // it, after which its handle reads as state 0.
  EXPECT_EQ(rig.engine.voice_state(handles[5]), 4);
  rig.engine.stop_voice(handles[5]);
  rig.engine.service_voices();
  EXPECT_EQ(rig.engine.voice_state(handles[5]), 0);
  // The other 63 slots are still held by ended voices, so this start can only get slot 5's place
  // back, with a claim count one higher.
  uint64_t again = rig.engine.start_voice(request("/none.wav"));
  EXPECT_EQ(again & 0xffffffffu, handles[5] & 0xffffffffu);
  EXPECT_EQ(again >> 32, (handles[5] >> 32) + 1);
  // The old handle no longer reaches the slot's new voice.
  rig.engine.stop_voice(handles[5]);
  // State 1 is still opening: the stop sent through the old handle had no effect on the new voice.
  EXPECT_EQ(rig.engine.voice_state(again), 1);
  // This handle names a real slot, 5, with a claim that does not match; the next one, 99, names a
  // slot past the last. Both must read as free without touching a voice.
  EXPECT_EQ(rig.engine.voice_state(0xdead00000005ull), 0);
  EXPECT_EQ(rig.engine.voice_state(99), 0);
}

TEST_F(AudioEngineTest, OpenFailureCarriesTheReason) {
  Rig rig;
  std::string bad = dir.file("text.wav");
  { std::ofstream(bad) << "this is not a sound\n"; }
  uint64_t missing = rig.start(request(dir.file("missing.wav")));
  uint64_t text = rig.start(request(bad));
  // An empty name gives the path of the folder itself, which exists but cannot be played.
  uint64_t folder = rig.start(request(dir.file("")));
  rig.pump(480);
  EXPECT_EQ(rig.engine.voice_state(missing), 4);
  EXPECT_EQ(rig.engine.voice_error(missing), "Can't open missing.wav (No such file or directory)");
  // The reason in brackets comes from the decoder, so only the prefix is fixed; the size check
  // after it makes sure the brackets are not empty.
  EXPECT_EQ(rig.engine.voice_error(text).rfind("Can't open text.wav (", 0), 0u);
  EXPECT_GT(rig.engine.voice_error(text).size(), std::string("Can't open text.wav ()").size());
  EXPECT_EQ(rig.engine.voice_error(folder).rfind("Can't open ", 0), 0u);
  EXPECT_NE(rig.engine.voice_error(folder).find("not a regular file"), std::string::npos);
}

TEST_F(AudioEngineTest, PlaysEveryFrameInOrderAndEndsAtTheFilesEnd) {
  Rig rig;
  // 30000 frames are 62.5 blocks, so the sound ends in the middle of a block and the rest of that
  // block must be silent.
  uint64_t h = rig.start(request(wav("code.wav", position_code(30000))));
  rig.pump(480);
  EXPECT_EQ(rig.engine.voice_state(h), 3);
  EXPECT_DOUBLE_EQ(rig.engine.voice_length(h), 30000 / 48000.0);
  rig.pump(48000);
  auto left = rig.ch(0), right = rig.ch(1);
  for (size_t i = 0; i < 30000; ++i) {
    ASSERT_EQ(code_of(left[i]), static_cast<int64_t>(i)) << "frame " << i;
    ASSERT_EQ(left[i], right[i]);
  }
  EXPECT_EQ(peak(left, 30000), 0.0);
  EXPECT_EQ(rig.engine.voice_state(h), 4);
  EXPECT_EQ(rig.engine.voice_error(h), "");
  AudioStatus st;
  rig.engine.status(st);
  EXPECT_EQ(st.late_frames, 0u);  // reaching the true end is not lateness
}

TEST_F(AudioEngineTest, InAndOutPoints) {
  Rig rig;
  std::string p = wav("code.wav", position_code(144000));
  VoiceRequest part = request(p);
  part.in = 0.5;
  part.out = 1.0;
  uint64_t a = rig.start(part);
  rig.pump(96000);
  auto oa = rig.ch(0);
  // In is the first frame played and out is the first frame not played: 0.5 s to 1.0 s is frames
  // 24000 to 47999, and 24000 is silent in the recording.
  EXPECT_EQ(code_of(oa[0]), 24000);
  EXPECT_EQ(code_of(oa[23999]), 47999);
  EXPECT_EQ(oa[24000], 0.0f);
  EXPECT_DOUBLE_EQ(rig.engine.voice_length(a), 0.5);
}

// Nothing between the in and out points: no frame of the file is played, however the voice is
// set up, and the voice ends on the first block it is played (not before it is played).
TEST_F(AudioEngineTest, NothingBetweenInAndOutPlaysNothing) {
  struct Case {
    const char* what;
    double in, out;
    bool loop;
    std::vector<Vamp> vamps;
    double start_offset;
  };
  // An out of 0 means no out point, so the third case fails only because its in point of 4 s lies
  // past the 3 s file. Both looping cases also get the 0.2 s crossfade set below.
  const Case cases[] = {
      {"out before in", 2.0, 1.0, false, {}, 0},
      {"out at in", 1.0, 1.0, false, {}, 0},
      {"in past the file's end", 4.0, 0, false, {}, 0},
      {"looping, out before in", 2.0, 1.0, true, {}, 0},
      {"with a vamp after the in point", 2.0, 1.0, false, {{2.1, 2.5, 0, 0.0}}, 0},
      {"looping with a crossfade, from an offset", 2.0, 1.0, true, {}, 0.5},
  };
  std::string p = wav("code.wav", position_code(144000));  // 3 s
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    VoiceRequest rq = request(p);
    rq.in = c.in;
    rq.out = c.out;
    rq.loop = c.loop;
    rq.loop_crossfade = c.loop ? 0.2 : 0;
    rq.vamps = c.vamps;
    rq.start_offset = c.start_offset;
    // Not played yet: ten blocks of service and mixing must leave it at state 2, so that a cue
    // with nothing to play still waits for its play request.
    uint64_t h = rig.start(rq, false);
    rig.pump(4800);
    EXPECT_EQ(rig.engine.voice_state(h), 2) << "opened, waiting to be played";
    rig.engine.play_voice(h);
    rig.pump(480);
    EXPECT_EQ(rig.engine.voice_state(h), 4);
    EXPECT_EQ(rig.engine.voice_error(h), "");
    EXPECT_DOUBLE_EQ(rig.engine.voice_length(h), 0.0);
    rig.pump(48000);
    // Looks at the interleaved recording as a whole, so a stray sample on any output fails it.
    EXPECT_EQ(peak(rig.out, 0), 0.0);
  }
}

TEST_F(AudioEngineTest, VampRepeatsItsRegionTheAskedNumberOfTimes) {
  Rig rig;
  VoiceRequest rq = request(wav("code.wav", position_code(96000)));
  // The third value is the total number of passes, the first included. Three passes give 48000 + 2
  // x 24000 + 48000 = 144000 frames, and the pump runs past that so the silence after the end can
  // be checked.
  rq.vamps = {{0.5, 1.0, 3, 0.0}};
  uint64_t h = rig.start(rq);
  rig.pump(150000);
  auto o = rig.ch(0);
  // 0 .. 1 s, then 0.5 .. 1 s twice more, then on to the end: no frame lost or doubled.
  std::vector<int64_t> expected;
  for (int64_t i = 0; i < 48000; ++i) expected.push_back(i);
  for (int r = 0; r < 2; ++r)
    for (int64_t i = 24000; i < 48000; ++i) expected.push_back(i);
  for (int64_t i = 48000; i < 96000; ++i) expected.push_back(i);
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(code_of(o[i]), expected[i]) << "frame " << i;
  EXPECT_EQ(o[expected.size()], 0.0f);
  VampStatus vs = rig.engine.voice_vamp_status(h);
  EXPECT_TRUE(vs.has_vamps);
  EXPECT_TRUE(vs.past_vamps);
  // Counts the jumps back, not the passes heard, so three passes read as 2. An index equal to the
  // vamp count means the last vamp is behind.
  EXPECT_EQ(vs.passes, 2);
  EXPECT_EQ(vs.vamp_count, 1);
  EXPECT_EQ(vs.vamp_index, 1);
  EXPECT_EQ(rig.engine.voice_state(h), 4);
}

TEST_F(AudioEngineTest, VampOfOnePlaysOnceAndUntilDevampRepeatsUntilAsked) {
  Rig rig;
  std::string p = wav("code.wav", position_code(96000));
  VoiceRequest once = request(p);
  // A count of 1 is a single pass with no jump, while the 0 below repeats until devamp_voice is
  // called.
  once.vamps = {{0.5, 1.0, 1, 0.0}};
  VoiceRequest forever = request(p);
  forever.vamps = {{0.5, 1.0, 0, 0.0}};
  forever.routes = {{0, 2, 0.0}};
  uint64_t a = rig.start(once);
  uint64_t b = rig.start(forever);
  rig.pump(48000 * 4);
  auto oa = rig.ch(0);
  for (size_t i = 0; i < 96000; ++i) ASSERT_EQ(code_of(oa[i]), static_cast<int64_t>(i));
  EXPECT_EQ(rig.engine.voice_vamp_status(a).passes, 0);
  VampStatus before = rig.engine.voice_vamp_status(b);
  EXPECT_FALSE(before.past_vamps);
  // The jumps back fall at 1.0, 1.5, 2.0, 2.5, 3.0 and 3.5 s, six before the 4 s mark, so five
  // leaves room for one.
  EXPECT_GE(before.passes, 5);  // 4 s of a 0.5 s vamp after its first pass
  EXPECT_EQ(rig.engine.voice_state(b), 3);

  const size_t asked_at = rig.out.size() / rig.channels;
  rig.engine.devamp_voice(b);
  EXPECT_TRUE(rig.engine.voice_vamp_status(b).devamp_asked);
  rig.pump(48000 * 2);
  auto ob = rig.ch(2);
  // The sound leaves the vamp at its next end (within the 0.25 s decision lead plus one
  // pass) and plays straight on past it, then ends.
  size_t left_at = SIZE_MAX;
  // Inside the vamp, frame 47999 is followed by 24000; only on the way out is it followed by
  // 48000. A jump may already be decided when the devamp is asked, so the nearest end can be
  // missed and one more pass heard.
  for (size_t i = asked_at; i + 1 < ob.size(); ++i)
    if (code_of(ob[i]) == 47999 && code_of(ob[i + 1]) == 48000) {
      left_at = i;
      break;
    }
  ASSERT_NE(left_at, SIZE_MAX);
  EXPECT_LT(left_at - asked_at, 12000u + 24000u);
  // Starting at code 47999, 48000 single steps reach 95999, the file's last frame, so the rest of
  // the file is covered exactly.
  for (size_t i = left_at; i < left_at + 48000; ++i)
    ASSERT_EQ(code_of(ob[i + 1]) - code_of(ob[i]), 1);
  VampStatus after = rig.engine.voice_vamp_status(b);
  EXPECT_TRUE(after.past_vamps);
  EXPECT_FALSE(after.devamp_pending);
  EXPECT_EQ(rig.engine.voice_state(b), 4);
}

TEST_F(AudioEngineTest, VampsOutsideThePartAreDroppedWithOneWarning) {
  Rig rig;
  VoiceRequest rq = request(wav("drums.wav", position_code(48000 * 4)));
  // The second vamp starts at 1.5 s, inside the first, so it is dropped and the first one stays.
  rq.vamps = {{1.0, 2.0, 2, 0.0}, {1.5, 3.0, 2, 0.0}};
  uint64_t h = rig.start(rq);
  rig.pump(480);
  EXPECT_TRUE(logged(1, "Audio",
                     "drums.wav: 1 vamp is not inside the part that plays, or overlap the one "
                     "before; it plays without them."));
  EXPECT_EQ(rig.engine.voice_vamp_status(h).vamp_count, 1);

  VoiceRequest many = request(dir.file("drums.wav"));
  many.out = 2.0;
  // Neither survives: the first ends before it starts, and the second runs to 3.0 s, past the out
  // point at 2.0 s. The warning counts both in one line.
  many.vamps = {{0.5, 0.2, 2, 0.0}, {1.0, 3.0, 2, 0.0}};
  uint64_t g = rig.start(many);
  rig.pump(480);
  EXPECT_TRUE(logged(1, "Audio",
                     "drums.wav: 2 vamps are not inside the part that plays, or overlap the one "
                     "before; it plays without them."));
  EXPECT_FALSE(rig.engine.voice_vamp_status(g).has_vamps);
}

TEST_F(AudioEngineTest, LoopCrossfadeIsAtMostHalfTheLoop) {
  Rig rig;
  VoiceRequest rq = request(wav("tone.wav", sine(48000, 1, 2.0, 500, 0.5)));
  rq.loop = true;
  // The loop is 2 s long, so the 5 s asked for is cut to 1 s and the jump comes at 1 s.
  rq.loop_crossfade = 5.0;
  uint64_t h = rig.start(rq);
  rig.pump(60000);
  // The first pass ends 1 s early at the jump point; the crossfade runs over 1 s.
  VoicePosition p = rig.engine.voice_position(h);
  // 60000 frames in, the second pass is 12000 frames old (0.25 s) while the tail of the first has
  // reached 1.25 s, a quarter of the way through the 1 s crossfade.
  EXPECT_EQ(p.segment, 1);
  EXPECT_NEAR(p.position, 12000 / 48000.0, 1e-9);
  EXPECT_NEAR(p.crossfade_position, 60000 / 48000.0, 1e-9);
  EXPECT_NEAR(p.crossfade_fraction, 0.25f, 1e-6);
  rig.pump(48000 * 3);
  // Equal power over the crossfade: a tone crossfaded into itself in phase keeps a level
  // within the equal-power bulge (at most +3 dB), never a dip or a gap.
  auto o = rig.ch(0);
  // 480 frames hold five whole periods of 500 Hz, so the window's level does not depend on where
  // it starts. Two in-phase copies at equal power peak at a gain of sqrt(2), about 3.01 dB, hence
  // the 3.1 limit.
  for (size_t w = 0; w + 480 <= o.size(); w += 480) {
    double r = rms(o, w, w + 480);
    ASSERT_GT(db(r / (0.5 / std::sqrt(2.0))), -0.5) << "window at " << w;
    ASSERT_LT(db(r / (0.5 / std::sqrt(2.0))), 3.1) << "window at " << w;
  }
  EXPECT_EQ(rig.engine.voice_state(h), 3);
}

TEST_F(AudioEngineTest, ShortLoopsOutrunTheSegmentLogWithoutLosingAFrame) {
  Rig rig;
  // The file is exactly one block long. With 1 s read ahead, about 100 passes are decoded beyond
  // the one being heard, and the reported position must still belong to the heard one.
  VoiceRequest rq = request(wav("code.wav", position_code(480)));
  rq.loop = true;
  uint64_t h = rig.start(rq);
  for (int i = 0; i < 300; ++i) {
    rig.pump(480);
    VoicePosition p = rig.engine.voice_position(h);
    ASSERT_NEAR(p.position, 0.0, 1e-9) << "block " << i;  // every block is one whole loop
  }
  auto o = rig.ch(0);
  for (size_t i = 0; i < o.size(); ++i) ASSERT_EQ(code_of(o[i]), static_cast<int64_t>(i % 480));
  // Half a block stops in the middle of a pass, so a position stuck at 0 would show here.
  rig.pump(240, 240);
  EXPECT_NEAR(rig.engine.voice_position(h).position, 240 / 48000.0, 1e-9);
}

TEST_F(AudioEngineTest, StartOffset) {
  Rig rig;
  std::string p = wav("code.wav", position_code(144000));
  VoiceRequest looped = request(p);
  looped.loop = true;
  looped.start_offset = 7.0;
  VoiceRequest plain = request(p);
  plain.start_offset = 7.0;
  plain.routes = {{0, 2, 0.0}};
  VoiceRequest inside = request(p);
  inside.start_offset = 1.5;
  inside.routes = {{0, 3, 0.0}};
  // The voices a and c are held back so that their positions can be read after opening and before
  // any frame is mixed.
  uint64_t a = rig.start(looped, false);
  uint64_t b = rig.start(plain);
  uint64_t c = rig.start(inside, false);
  rig.engine.service_voices();
  EXPECT_EQ(rig.engine.voice_state(a), 2);
  EXPECT_NEAR(rig.engine.voice_position(a).position, 1.0, 1e-9);
  EXPECT_EQ(rig.engine.voice_position(a).segment, 0);
  // An offset of 7 s lies past the end of the 3 s file and there is no loop to wrap it, so the
  // voice ends as soon as it is opened, without an error.
  EXPECT_EQ(rig.engine.voice_state(b), 4);
  EXPECT_EQ(rig.engine.voice_error(b), "");
  EXPECT_NEAR(rig.engine.voice_position(c).position, 1.5, 1e-9);
  rig.engine.play_voice(a);
  rig.engine.play_voice(c);
  rig.pump(480);
  EXPECT_EQ(code_of(rig.ch(0)[0]), 48000);   // 7 s into a 3 s loop: 1 s in
  EXPECT_EQ(code_of(rig.ch(3)[0]), 72000);
  EXPECT_EQ(peak(rig.ch(2)), 0.0);
}

TEST_F(AudioEngineTest, ResampledAndWideFiles) {
  Rig rig;
  VoiceRequest cd = request(wav("cd.wav", sine(44100, 1, 1.0, 1000, 0.5), 1, 44100));
  VoiceRequest wide = request(wav("ten.wav", sine(48000, 10, 0.5, 100, 0.25, true), 10));
  // The first voice takes outputs 0 and 1 by default, so output 2 carries this file alone.
  wide.routes = {{7, 2, 0.0}};
  uint64_t a = rig.start(cd);
  uint64_t b = rig.start(wide);
  rig.pump(48000);
  EXPECT_DOUBLE_EQ(rig.engine.voice_length(a), 1.0);  // 44,100 frames are 48,000 here
  auto o = rig.ch(0);
  // Leaves out 1000 frames at each end so the edges of the resampled tone do not disturb the
  // measurement.
  EXPECT_NEAR(frequency(std::vector<float>(o.begin() + 1000, o.begin() + 47000), 48000), 1000.0,
              0.5);
  EXPECT_NEAR(db(rms(o, 1000, 47000) * std::sqrt(2.0) / 0.5), 0.0, 0.1);
  // A 10-channel file plays as 8: its eighth channel (800 Hz) is there to route.
  auto w = rig.ch(2);
  EXPECT_NEAR(frequency(std::vector<float>(w.begin(), w.begin() + 23000), 48000), 800.0, 1.0);
  EXPECT_GT(rig.engine.voice_length(b), 0.0);
}

// A file of more than 8 channels is mixed down to 8: channel k joins channel k modulo 8, so
// channels 9 and 10 are heard with 1 and 2 instead of being dropped.
TEST_F(AudioEngineTest, WideFilesAreMixedDownNotCut) {
  Rig rig(8);
  std::vector<float> levels(48000 * 10);
  for (size_t i = 0; i < 48000; ++i)
    for (uint32_t c = 0; c < 10; ++c) levels[i * 10 + c] = static_cast<float>(c + 1) / 64.0f;
  VoiceRequest rq = request(wav("ten-dc.wav", levels, 10));
  for (int32_t c = 0; c < 8; ++c) rq.routes.push_back({c, c, 0.0});
  rig.start(rq);
  rig.pump(9600);
  const size_t at = 4800;  // past the start, well before the end
  // Folded channels are added without scaling: output 0 holds (1 + 9) / 64 and output 1 holds (2 +
  // 10) / 64. Sixty-fourths are exact in float and keep the sums below full scale.
  const float want[8] = {1 + 9, 2 + 10, 3, 4, 5, 6, 7, 8};
  for (uint32_t c = 0; c < 8; ++c) EXPECT_FLOAT_EQ(rig.ch(c)[at], want[c] / 64.0f) << c;
}

TEST_F(AudioEngineTest, ShortFileLoopsAtItsRealEnd) {
  Rig rig;
  // The header claims 2 s; only 0.5 s are there.
  std::string p = wav("cut.wav", position_code(24000), 1, 48000, 96000);
  // The loop must wrap at frame 24000, where the data runs out, and not at the claimed 96000.
  // Three whole passes fit into the 72000 frames pumped.
  VoiceRequest looped = request(p);
  looped.loop = true;
  VoiceRequest plain = request(p);
  plain.routes = {{0, 2, 0.0}};
  uint64_t a = rig.start(looped);
  uint64_t b = rig.start(plain);
  rig.pump(72000);
  auto o = rig.ch(0);
  for (size_t i = 0; i < 72000; ++i) ASSERT_EQ(code_of(o[i]), static_cast<int64_t>(i % 24000));
  auto q = rig.ch(2);
  EXPECT_EQ(code_of(q[23999]), 23999);
  EXPECT_EQ(peak(q, 24000), 0.0);
  // The lengths follow the frames that were found, not the 2 s in the header.
  EXPECT_DOUBLE_EQ(rig.engine.voice_length(a), 0.5);
  EXPECT_DOUBLE_EQ(rig.engine.voice_length(b), 0.5);
  EXPECT_EQ(rig.engine.voice_state(b), 4);
}

TEST_F(AudioEngineTest, Routes) {
  struct Case {
    const char* what;
    uint32_t file_channels;
    std::vector<SoundRoute> routes;
    uint32_t outputs;
    std::vector<float> expected;  // per output, for file channel c holding (c + 1) / 16
  };
  const float u = 1.0f / 16;
  // An empty route list means the default: mono goes to outputs 0 and 1, other files channel to
  // channel. File channels run 0 to 7 and outputs 0 to 63, so only {1, 2} remains of the bad ones.
  // A route at -120 dB is silent, +20 dB is a factor of 10 (2/16 becomes 1.25, not clipped), and
  // -6.0206 dB is one half.
  const std::vector<Case> cases = {
      {"mono default", 1, {}, 4, {u, u, 0, 0}},
      {"six channels default", 6, {}, 8, {u, 2 * u, 3 * u, 4 * u, 5 * u, 6 * u, 0, 0}},
      {"bad channels ignored", 2, {{8, 0, 0.0}, {0, 64, 0.0}, {-1, 1, 0.0}, {1, 2, 0.0}}, 4,
       {0, 0, 2 * u, 0}},
      {"silent and loud routes", 2, {{0, 0, -120.0}, {1, 1, 20.0}}, 2, {0, 2 * u * 10}},
      {"later route replaces", 1, {{0, 1, 0.0}, {0, 1, -6.0206}}, 2, {0, u / 2}},
      {"output the device lacks", 2, {{0, 5, 0.0}, {1, 5, 0.0}}, 2, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.outputs);
    std::vector<float> s(4800 * c.file_channels);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<float>(i % c.file_channels + 1) * u;
    VoiceRequest rq = request(wav("routes.wav", s, c.file_channels));
    rq.routes = c.routes;
    rig.start(rq);
    rig.pump(960);
    for (uint32_t o = 0; o < c.outputs; ++o)
      EXPECT_NEAR(rig.ch(o)[500], c.expected[o], 1e-4) << "output " << o;
  }
}

TEST_F(AudioEngineTest, AtMostSixtyFourRoutesAreMixed) {
  Rig rig(9);
  std::vector<float> s(4800 * 8);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(i % 8 + 1) / 64;
  VoiceRequest rq = request(wav("eight.wav", s, 8));
  // 8 x 9 makes 72 routes, eight over the limit. Channels 0 to 6 use 63 and channel 7 gets one, so
  // output 0 sums 1 to 8 (36) and the others 1 to 7 (28).
  for (int k = 0; k < 8; ++k)
    for (int l = 0; l < 9; ++l) rq.routes.push_back({k, l, 0.0});
  rig.start(rq);
  rig.pump(960);
  // Taken source by source, output by output: the 64th is channel 7 to output 0.
  EXPECT_NEAR(rig.ch(0)[500], 36.0 / 64, 1e-5);
  for (uint32_t o = 1; o < 9; ++o) EXPECT_NEAR(rig.ch(o)[500], 28.0 / 64, 1e-5) << o;
}

TEST_F(AudioEngineTest, RoutesChangedWhileOpeningAreKept) {
  Rig rig(4);
  uint64_t h = rig.start(request(wav("dc.wav", dc(4800, 1, 0.25f))));
  // No service pass has run yet. Opening must not put the request's empty list, the default
  // outputs 0 and 1, over these routes.
  rig.engine.set_voice_routes(h, {{0, 3, 0.0}});  // still opening
  rig.pump(960);
  EXPECT_EQ(peak(rig.ch(0)), 0.0);
  EXPECT_EQ(peak(rig.ch(1)), 0.0);
  EXPECT_NEAR(rig.ch(3)[100], 0.25, 1e-6);
  rig.engine.set_voice_routes(h, {});  // back to the default, once it plays
  rig.pump(480);
  // Frame 1000 is only 40 frames into the first block after the change, so new routes are heard
  // without the block-long ramp that a level change gets.
  EXPECT_NEAR(rig.ch(0)[1000], 0.25, 1e-6);
  EXPECT_EQ(rig.ch(3)[1000], 0.0f);
}

TEST_F(AudioEngineTest, LevelChangesRampOverOneBlock) {
  Rig rig(2);
  std::string p = wav("dc.wav", dc(48000, 1, 0.5f));
  uint64_t h = rig.start(request(p));
  rig.pump(960);
  rig.engine.set_voice_level(h, -120.0);
  rig.pump(960);
  auto o = rig.ch(0);
  EXPECT_FLOAT_EQ(o[959], 0.5f);
  // The ramp moves on its first frame and lands on its target on its last: j = 239 gives 0.25 and
  // j = 479 gives exactly 0.
  for (size_t j = 0; j < 480; ++j)
    ASSERT_NEAR(o[960 + j], 0.5 * (1.0 - (j + 1) / 480.0), 1e-6) << j;
  EXPECT_EQ(peak(o, 1440), 0.0);

  rig.engine.set_voice_level(h, 20.0);  // clamped to +12 dB
  rig.pump(960);
  // +12 dB is a factor of about 3.98, so the sample is near 1.99. The second block of each pump is
  // past the ramp, which makes the last sample the settled level.
  EXPECT_NEAR(rig.ch(0).back(), 0.5 * std::pow(10.0, 12.0 / 20), 1e-5);
  rig.engine.set_voice_level(h, -200.0);
  rig.pump(960);
  EXPECT_EQ(rig.ch(0).back(), 0.0f);
}

TEST_F(AudioEngineTest, PauseRampsDownKeepsItsPlaceAndRampsBack) {
  Rig rig(2);
  uint64_t h = rig.start(request(wav("code.wav", position_code(96000))));
  rig.pump(4800);
  rig.engine.set_voice_paused(h, true);
  rig.pump(4800);
  // The pause fades over 240 frames, but the voice takes the whole 480-frame block from its file,
  // so it is held at frame 5280 and not 5040.
  auto o = rig.ch(0);
  EXPECT_GT(o[4800 + 230], 0.0f);
  EXPECT_EQ(o[4800 + 240], 0.0f);  // silent after 240 frames
  EXPECT_EQ(peak(o, 4800 + 240, 9600), 0.0);
  EXPECT_EQ(rig.engine.voice_state(h), 3);
  const double held = rig.engine.voice_position(h).position;
  rig.pump(4800);
  EXPECT_DOUBLE_EQ(rig.engine.voice_position(h).position, held);
  rig.engine.set_voice_paused(h, false);
  rig.pump(480);
  o = rig.ch(0);
  // It goes on from the frame after the last one it took.
  EXPECT_EQ(code_of(o[14400 + 240]), 5280 + 240);
  AudioStatus st;
  rig.engine.status(st);
  EXPECT_EQ(st.late_frames, 0u);
}

TEST_F(AudioEngineTest, StoppingAPausedVoice) {
  Rig rig(2);
  std::string p = wav("dc.wav", dc(96000, 1, 0.5f));
  uint64_t a = rig.start(request(p));
  uint64_t b = rig.start(request(p));
  rig.pump(960);
  rig.engine.set_voice_paused(a, true);
  rig.engine.set_voice_paused(b, true);
  rig.pump(960);
  // A paused voice is already silent, so a stop has nothing to fade and ends it, while a
  // fade_voice is kept until the voice is resumed.
  rig.engine.stop_voice(a);
  rig.engine.fade_voice(b, 3.0, 1);
  rig.pump(480);
  EXPECT_EQ(rig.engine.voice_state(a), 4);  // ends at once
  EXPECT_EQ(rig.engine.voice_state(b), 3);  // waits for its resume to fade
  rig.engine.set_voice_paused(b, false);
  // 3 s and two blocks outlast both the fade and what is left of the 2 s file.
  rig.pump(48000 * 3 + 960);
  EXPECT_EQ(rig.engine.voice_state(b), 4);
}

TEST_F(AudioEngineTest, FadesFollowTheirShapes) {
  Rig rig(6);
  std::string p = wav("dc.wav", dc(48000 * 4, 1, 0.5f));
  VoiceRequest in = request(p);
  // Silent up to 2 s (frame 96000), then a linear rise over 1 s, so the gain is one half at frame
  // 120000.
  in.fade_in_at = 2.0;
  in.fade_in = 1.0;
  in.routes = {{0, 0, 0.0}};
  VoiceRequest ease = request(p);
  ease.fade_in = 1.0;
  ease.fade_shape = 2;
  ease.routes = {{0, 1, 0.0}};
  VoiceRequest power = request(p);
  power.fade_out = 1.0;
  power.fade_shape = 3;
  power.routes = {{0, 2, 0.0}};
  uint64_t quick = rig.start(request(p));
  // Set before the voice is opened, which keeps this sound off outputs 0 and 1, where the first
  // two fades are measured.
  rig.engine.set_voice_routes(quick, {{0, 3, 0.0}});
  rig.start(in);
  rig.start(ease);
  rig.start(power);
  rig.pump(4800);
  // 0.001 s would be 48 frames. It starts at frame 4800, reaches the half-way gain at offset 239
  // and is silent from offset 479.
  rig.engine.fade_voice(quick, 0.001, 2);  // never shorter than 480 frames
  rig.pump(48000 * 4 - 4800 + 960);
  auto a = rig.ch(0), b = rig.ch(1), c = rig.ch(2), d = rig.ch(3);
  EXPECT_EQ(peak(a, 0, 96000), 0.0);
  EXPECT_NEAR(a[96000 + 24000], 0.5 * 0.5, 1e-4);
  EXPECT_NEAR(a[96000 + 48000 + 10], 0.5, 1e-6);
  EXPECT_NEAR(b[12000], 0.5 * fade_shape(2, 0.25), 1e-4);
  // The fade-out fills the last second of the 4 s file, from frame 144000. Half way, the
  // equal-power shape gives sin(pi / 4), about 0.707, where a linear one would give 0.5.
  EXPECT_NEAR(c[48000 * 3 + 24000], 0.5 * std::sin(0.5 * M_PI / 2), 1e-4);
  EXPECT_NEAR(c[48000 * 3 - 10], 0.5, 1e-6);
  EXPECT_EQ(peak(c, 48000 * 4), 0.0);
  // The quick fade: ease over 480 frames, then silence and the voice ends.
  EXPECT_NEAR(d[4800 + 239], 0.5 * fade_shape(2, 1.0 - 240 / 480.0), 1e-4);
  EXPECT_GT(d[4800 + 400], 0.0f);
  EXPECT_EQ(peak(d, 4800 + 479), 0.0);
  EXPECT_EQ(rig.engine.voice_state(quick), 4);
}

TEST_F(AudioEngineTest, StarvedVoiceCountsLateFramesAndCarriesOn) {
  Rig rig(2, 0.1);  // a ring of 4,800 frames
  uint64_t h = rig.start(request(wav("code.wav", position_code(48000))));
  rig.pump(480);
  rig.pump(9600, 480, false);  // the service falls behind
  AudioStatus st;
  rig.engine.status(st);
  // The first block leaves 4320 of the 4800 frames in the ring. Of the 9600 then asked for without
  // service, those 4320 are played and 5280 are late.
  EXPECT_EQ(st.late_frames, 9600u + 480u - 4800u);
  rig.pump(4800);
  auto o = rig.ch(0);
  // After the gap the sound goes on from where the ring ran dry.
  EXPECT_EQ(code_of(o[10080]), 4800);
  EXPECT_EQ(rig.engine.voice_state(h), 3);
}

}  // namespace
}  // namespace vh
