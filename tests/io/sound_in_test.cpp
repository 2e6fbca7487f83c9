// The LTC sound input: its ring, SDL's capture through the disk driver (a raw float file
// read as the microphone), the list of sound inputs, and LTC through the inputs service while
// the audio engine plays on the same driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../media/audio_test_util.h"
#include "io/input_service.h"
#include "io/sound_in.h"
#include "ltc_audio.h"
#include "media/audio_engine.h"
#include "net_test_util.h"

namespace vh {
namespace {

using audio_test::TempDir;

void write_raw(const std::string& path, const std::vector<float>& samples) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

TEST(SoundInRing, AFullRingKeepsTheOldestSamples) {
  SoundIn in;
  std::vector<float> counting(SoundIn::ring_size + 5000);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<float>(i);
  in.on_samples(counting.data(), 1000);
  in.on_samples(counting.data() + 1000, counting.size() - 1000);  // the rest finds it full
  std::vector<float> got{-1.0f};
  in.take_samples(got);
  ASSERT_EQ(got.size(), 1 + SoundIn::ring_size);
  EXPECT_EQ(got[0], -1.0f);  // appended to what the list held
  for (std::size_t i = 0; i < SoundIn::ring_size; ++i) ASSERT_EQ(got[i + 1], static_cast<float>(i));
  // Room again: the next samples wrap round the ring.
  in.on_samples(counting.data() + 7, 3);
  got.clear();
  in.take_samples(got);
  EXPECT_EQ(got, (std::vector<float>{7, 8, 9}));
  got.clear();
  in.take_samples(got);
  EXPECT_TRUE(got.empty());
}

// The capture thread writes while the loop takes (ThreadSanitizer watches the two counts):
// whatever arrives is in order and never a sample written twice or torn.
TEST(SoundInRing, CaptureAndLoopThreadsShareIt) {
  SoundIn in;
  constexpr std::size_t total = 256 * 11'720;  // whole blocks, well past two laps of the ring
  std::atomic<bool> done{false};
  std::thread capture([&] {
    std::vector<float> block(256);
    for (std::size_t at = 0; at < total; at += block.size()) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(at + i);
      in.on_samples(block.data(), block.size());
      if ((at / 256) % 16 == 0) std::this_thread::yield();
    }
    done = true;
  });
  std::vector<float> got;
  float last = -1;
  bool in_order = true;
  std::size_t count = 0;
  auto drain = [&] {
    got.clear();
    in.take_samples(got);
    for (float x : got) {
      if (!(x > last)) in_order = false;
      last = x;
    }
    count += got.size();
  };
  while (!done) {
    drain();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  capture.join();
  drain();
  EXPECT_TRUE(in_order);
  EXPECT_GT(count, 0u);
  EXPECT_LE(count, total);
}

// SDL's disk driver: the capture device reads a raw float file in the format asked for.
struct DiskDriver : ::testing::Test {
  TempDir dir;
  std::string in_file = dir.file("in.raw");
  std::string out_file = dir.file("out.raw");
  void SetUp() override {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILEIN", in_file.c_str(), 1);
    ::setenv("SDL_DISKAUDIOFILE", out_file.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILEIN");
    ::unsetenv("SDL_DISKAUDIOFILE");
    ::unsetenv("SDL_DISKAUDIODELAY");
  }
};

TEST_F(DiskDriver, ChannelTwoKeepsTheSecondSampleAndChannelOneTheOnly) {
  ::setenv("SDL_DISKAUDIODELAY", "0", 1);  // read as fast as it goes: the ring fills at once
  std::vector<float> stereo;
  for (int i = 0; i < 10000; ++i) {
    stereo.push_back(-static_cast<float>(i) / 16384.0f);
    stereo.push_back(static_cast<float>(i) / 16384.0f);
  }
  write_raw(in_file, stereo);
  for (const int channel : {2, 1}) {
    SoundIn in;
    std::string problem;
    ASSERT_TRUE(in.open("", channel, problem)) << problem;
    EXPECT_TRUE(in.running());
    EXPECT_EQ(in.sample_rate(), 48000);
    std::vector<float> got;
    ASSERT_TRUE(test::wait_until(
        [&] {
          in.take_samples(got);
          return got.size() >= 30000;
        },
        10));
    in.stop();
    EXPECT_FALSE(in.running());
    // Channel 2 of the stereo file: the second sample of each frame; channel 1 captures one
    // channel, so the same file reads as mono frames.
    for (int i = 0; i < 10000; ++i) {
      const float want = channel == 2 ? static_cast<float>(i) / 16384.0f
                                      : (i % 2 ? 1.0f : -1.0f) * static_cast<float>(i / 2) / 16384.0f;
      ASSERT_EQ(got[static_cast<std::size_t>(i)], want) << "channel " << channel << " sample " << i;
    }
    // After the file: silence.
    EXPECT_EQ(got[channel == 2 ? 15000 : 25000 - 1000], 0.0f);
  }
}

TEST_F(DiskDriver, NamesProblemsAndTheListCache) {
  std::string problem;
  const std::vector<std::string> names = list_capture_devices(&problem);
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(problem.empty());
  write_raw(in_file, std::vector<float>(4800, 0.25f));
  {
    SoundIn in;
    EXPECT_TRUE(in.open(names.front(), 1, problem)) << problem;  // by its exact name
    EXPECT_FALSE(in.open("No such\tinput", 1, problem));
    EXPECT_EQ(problem, "Sound input \"No such\\x09input\" was not found.");
    EXPECT_FALSE(in.running());
  }
  // The cache: the first call finds nothing and a listing running; later the names.
  bool looking = false;
  std::vector<std::string> cached = list_sound_inputs(false, looking);
  if (looking) {
    EXPECT_TRUE(cached.empty());
    ASSERT_TRUE(test::wait_until(
        [&] {
          cached = list_sound_inputs(false, looking);
          return !looking;
        },
        10));
  }
  EXPECT_EQ(cached, names);
  // A refresh lists again and meanwhile hands out the names it has.
  cached = list_sound_inputs(true, looking);
  EXPECT_EQ(cached, names);
  EXPECT_TRUE(test::wait_until(
      [&] {
        list_sound_inputs(false, looking);
        return !looking;
      },
      10));

  // No sound system at all.
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_TRUE(list_capture_devices(&problem).empty());
  EXPECT_EQ(problem, "No sound system is available for input.");
  SoundIn none;
  EXPECT_FALSE(none.open("", 1, problem));
  EXPECT_EQ(problem, "No sound system is available for input.");
}

// The audio engine's device and the LTC capture on one driver, with the inputs service
// reading LTC at 25 frames from 01:00:00:00 out of the file.
struct LtcThroughTheService : DiskDriver {
  test::RecordingSink sink;
  std::uint64_t mark = latest_log_sequence();

  // Plays a tone on the engine meanwhile and checks it reached the engine's recording.
  void run(int channel) {
    const test::LtcAudio ltc = test::make_ltc(25, 75, {1, 0, 0, 0, 25});  // 3 s
    std::vector<float> raw;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (float x : ltc.samples) {
      if (channel == 2) raw.push_back(noise(random));  // the other channel carries something else
      raw.push_back(x * 0.5f);
    }
    write_raw(in_file, raw);

    std::vector<float> tone(48000 * 4);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.25f * std::sin(6.2831853f * 440.0f * i / 48000.0f);
    const std::string tone_path = dir.file("tone.wav");
    audio_test::write_float_wav(tone_path, 48000, 1, tone);
    AudioEngine engine(AudioSettings{true, "", 10.0, 1.0});
    engine.start();
    ASSERT_TRUE(test::wait_until(
        [&] {
          AudioStatus st;
          engine.status(st);
          return st.device_running && st.outputs > 0;
        },
        10));
    VoiceRequest voice;
    voice.path = tone_path;
    const std::uint64_t handle = engine.start_voice(voice);
    ASSERT_TRUE(test::wait_until([&] { return engine.voice_state(handle) == 2; }, 10));
    engine.play_voice(handle);

    InputService service(sink.sink());
    InputsConfig c;
    c.timecode_on = true;
    c.ltc_channel = channel;
    InputBinding at;
    at.kind = input_kind_timecode;
    at.timecode = "01:00:01:00";
    at.action = action_go_cue;
    at.cue = "c2";
    c.bindings = {at};
    service.configure(c, {{"c1", "1"}, {"c2", "2"}}, "");

    const std::string reading = "Timecode: reading LTC from the default sound input, channel " + std::to_string(channel) + ".";
    ASSERT_TRUE(test::wait_for_log(mark, reading, 5)) << ::testing::PrintToString(test::input_log_texts(mark));
    ASSERT_TRUE(test::wait_for_log(mark, "Timecode: LTC running from 01:00:00:01.", 5))
        << ::testing::PrintToString(test::input_log_texts(mark));
    ASSERT_TRUE(sink.wait_for(1, 5));
    EXPECT_EQ(sink.actions().front(), test::cue_action(action_go_cue, "c2", "Timecode 01:00:01:00"));
    ASSERT_TRUE(test::wait_for_log(mark, "Timecode stopped.", 8));
    const auto s = service.status();
    EXPECT_FALSE(s.timecode_running);
    EXPECT_EQ(s.timecode_rate, 25);
    EXPECT_EQ(s.timecode_text, "01:00:02:23");  // the last frame whose sync word was followed by an edge
    EXPECT_TRUE(s.ltc_problem.empty());

    const auto log = test::input_log_texts(mark);
    EXPECT_EQ(test::count_log(mark, "Timecode 01:00:01:00 \u2192 GO cue 2"), 1) << ::testing::PrintToString(log);
    EXPECT_EQ(sink.count(), 1u);
    for (const std::string& line : log) EXPECT_EQ(line.rfind("Timecode jumped", 0), std::string::npos) << line;

    // Timecode off: the input closes.
    c.timecode_on = false;
    service.configure(c, {}, "");
    EXPECT_TRUE(test::wait_for_log(mark, "Timecode: LTC input closed.", 5));

    AudioStatus st;
    engine.status(st);
    EXPECT_EQ(st.backend, "disk");
    engine.stop();
    // The engine's recording holds the tone: the shared driver served both at once.
    std::vector<float> out;
    {
      std::ifstream again(out_file, std::ios::binary | std::ios::ate);
      out.resize(static_cast<std::size_t>(again.tellg()) / sizeof(float));
      again.seekg(0);
      again.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
    }
    float peak = 0;
    for (float x : out) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(out.size(), 48000u * 2) << "seconds of the engine's sound";
    EXPECT_NEAR(peak, 0.25f, 0.05f) << "the tone played meanwhile";
  }
};

TEST_F(LtcThroughTheService, MonoInputChannelOne) { run(1); }
TEST_F(LtcThroughTheService, ChannelTwoOfAStereoInput) { run(2); }

TEST_F(DiskDriver, LtcInputProblemsAreSaidOncePerChange) {
  test::RecordingSink sink;
  const std::uint64_t mark = latest_log_sequence();
  write_raw(in_file, std::vector<float>(480, 0.0f));
  InputService service(sink.sink());
  InputsConfig c;
  c.timecode_on = true;
  c.ltc_device = "Desk feed";
  service.configure(c, {}, "");
  const std::string missing = "Timecode: Sound input \"Desk feed\" was not found. Trying again every 5 s.";
  ASSERT_TRUE(test::wait_for_log(mark, missing, 5));
  EXPECT_EQ(service.status().ltc_problem, "Sound input \"Desk feed\" was not found.");
  std::this_thread::sleep_for(std::chrono::milliseconds(5600));  // one retry, failing the same way
  EXPECT_EQ(test::count_log(mark, missing), 1);

  // MIDI timecode instead: the LTC input is not wanted; timecode off empties the problem.
  c.timecode_source = 1;
  service.configure(c, {}, "");
  ASSERT_TRUE(test::wait_until([&] { return !service.status().timecode_ltc; }, 5));
  c.timecode_on = false;
  service.configure(c, {}, "");
  ASSERT_TRUE(test::wait_until([&] { return service.status().ltc_problem.empty(); }, 5));
  EXPECT_EQ(test::count_log(mark, "Timecode: LTC input closed."), 0) << "it never ran";
}

}  // namespace
}  // namespace vh
