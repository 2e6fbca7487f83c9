// The running engine end to end: its service thread, a real SDL device (the "disk" driver
// records the mix to a file) or the silent stand-in, and the log lines the operator sees.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "media/audio_engine.h"
#include "tests/media/audio_test_util.h"

namespace vh {
namespace {

using namespace audio_test;
using namespace std::chrono_literals;

// A wait on what a test checks; the limit only ends a wait that would never be met, and is long
// enough for a loaded machine.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 20000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

AudioStatus status_of(AudioEngine& e) {
  AudioStatus st;
  e.status(st);
  return st;
}

bool device_up(AudioEngine& e) {
  AudioStatus st = status_of(e);
  return st.device_running && st.outputs > 0;
}

size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return SIZE_MAX;
}

TEST(AudioDevices, SilentStandInPlaysAtRealPaceAndClosesInStages) {
  const uint64_t mark = latest_log_sequence();
  TempDir dir;
  std::string p = dir.file("dc.wav");
  // Long enough to play on through a late catch-up and the reopen below.
  write_float_wav(p, 48000, 1, std::vector<float>(48000 * 12, 0.5f));
  uint64_t h;
  {
    AudioEngine engine(AudioSettings{true, "null", 10.0, 1.0});
    engine.start();
    engine.start();  // a second start does nothing
    ASSERT_TRUE(wait_for([&] { return device_up(engine); }));
    AudioStatus st = status_of(engine);
    EXPECT_TRUE(st.silent);
    EXPECT_TRUE(st.service_running);
    EXPECT_EQ(st.device_name, "Silent stand-in");
    EXPECT_EQ(st.backend, "Null");
    // The service logs the line just after the device shows as up.
    EXPECT_TRUE(wait_for([] {
      return logged(1, "Audio",
                    "Sound out: Silent stand-in (Null), 2 outputs, 48000 Hz, 10.0 ms buffer. "
                    "No sound device could be opened; cues run silently.");
    }));
    for (const auto& m : messages("Audio", mark)) EXPECT_NE(m.rfind("Sound system: ", 0), 0u);

    VoiceRequest rq;
    rq.path = p;
    h = engine.start_voice(rq);
    engine.play_voice(h);
    ASSERT_TRUE(wait_for([&] { return engine.voice_state(h) == 3; }));
    const auto t0 = std::chrono::steady_clock::now();
    const double p0 = engine.voice_position(h).position;
    // Pulled at real pace: never ahead of the clock. It keeps to deadlines, so a wake that a
    // loaded machine makes late leaves it behind only until its next pulls: it is read until it
    // has caught up (within 10 s of the 12 s sound), and never found ahead meanwhile.
    bool caught_up = false;
    double played = 0, elapsed = 0;
    for (int look = 0; !caught_up && elapsed < 10; ++look) {
      std::this_thread::sleep_for(look == 0 ? 400ms : 50ms);
      played = engine.voice_position(h).position - p0;
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      EXPECT_LE(played, elapsed + 0.05);
      caught_up = played >= elapsed - 0.15;
    }
    EXPECT_TRUE(caught_up) << played << " s played in " << elapsed << " s";
    st = status_of(engine);
    ASSERT_EQ(st.peaks.size(), 2u);
    EXPECT_NEAR(st.peaks[0], 0.5f, 1e-6);
    EXPECT_EQ(st.voices_playing, 1u);

    // A new buffer reopens the output; it is clamped to 2..200 ms.
    engine.set_device("", 500);
    ASSERT_TRUE(wait_for([&] { return status_of(engine).buffer_ms > 100; }));
    EXPECT_DOUBLE_EQ(status_of(engine).buffer_ms, 200.0);
    EXPECT_TRUE(wait_for([] {
      return logged(1, "Audio",
                    "Sound out: Silent stand-in (Null), 2 outputs, 48000 Hz, 200.0 ms buffer. "
                    "No sound device could be opened; cues run silently.");
    }));
    EXPECT_EQ(engine.voice_state(h), 3);  // the voice plays on through the reopen
    engine.stop();
    EXPECT_FALSE(status_of(engine).service_running);
    EXPECT_EQ(engine.voice_state(h), 0);  // freed at shutdown: the old handle matches nothing
    engine.stop();                        // a second stop does nothing more
  }
  const auto lines = messages("Audio", mark);
  const size_t list = index_of(lines, "Closing: the device list.");
  const size_t device = index_of(lines, "Closing: the sound device.");
  const size_t system = index_of(lines, "Closing: the sound system.");
  const size_t sounds = index_of(lines, "Closing: the sounds.");
  const size_t stopped = index_of(lines, "Audio service stopped.");
  ASSERT_NE(stopped, SIZE_MAX);
  EXPECT_LT(list, device);
  EXPECT_LT(device, system);
  EXPECT_LT(system, sounds);
  EXPECT_LT(sounds, stopped);
  EXPECT_EQ(index_of(lines, "Audio service started."), 0u);
}

TEST(AudioDevices, StartsAgainAfterAStop) {
  AudioEngine engine(AudioSettings{true, "null", 10.0, 1.0});
  engine.start();
  ASSERT_TRUE(wait_for([&] { return device_up(engine); }));
  engine.stop();
  EXPECT_FALSE(device_up(engine));
  engine.start();
  EXPECT_TRUE(wait_for([&] { return device_up(engine); }));
  engine.stop();
}

TEST(AudioDevices, WithoutDevicesTheServiceOnlyLooksAfterVoices) {
  const uint64_t mark = latest_log_sequence();
  TempDir dir;
  std::string p = dir.file("dc.wav");
  write_float_wav(p, 48000, 1, std::vector<float>(4800, 0.5f));
  AudioEngine engine(AudioSettings{false, "", 10.0, 1.0});
  engine.start();
  VoiceRequest rq;
  rq.path = p;
  uint64_t h = engine.start_voice(rq);
  EXPECT_TRUE(wait_for([&] { return engine.voice_state(h) == 2; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(status_of(engine).device_running);
  engine.stop_voice(h);
  EXPECT_TRUE(wait_for([&] { return engine.voice_state(h) == 0; }));
  engine.stop();
  const auto lines = messages("Audio", mark);
  EXPECT_EQ(index_of(lines, "Closing: the sound device."), SIZE_MAX);
  EXPECT_EQ(index_of(lines, "Closing: the device list."), SIZE_MAX);
  EXPECT_NE(index_of(lines, "Audio service stopped."), SIZE_MAX);
}

// Voices claimed, driven, stopped and reused from the engine thread while the service opens
// them and the device mixes them: stale handles never reach a reused slot, every slot comes
// back free.
TEST(AudioDevices, VoicesComeAndGoWhileMixing) {
  TempDir dir;
  std::string p = dir.file("short.wav");
  write_float_wav(p, 48000, 2, sine(48000, 2, 0.05, 440, 0.2));
  AudioEngine engine(AudioSettings{true, "null", 2.0, 0.05});
  engine.start();
  ASSERT_TRUE(wait_for([&] { return device_up(engine); }));
  std::vector<uint64_t> held, stale;
  for (int i = 0; i < 400; ++i) {
    VoiceRequest rq;
    rq.path = p;
    rq.loop = i % 3 == 0;
    rq.loop_crossfade = i % 6 == 0 ? 0.01 : 0.0;
    if (i % 5 == 0) rq.vamps = {{0.01, 0.03, 0, 0.005}};
    uint64_t h = engine.start_voice(rq);
    if (static_cast<int32_t>(h & 0xffffffffu) < 0) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    engine.play_voice(h);
    engine.set_voice_routes(h, {{0, i % 2, -3.0}, {1, 1 - i % 2, -3.0}});
    engine.set_voice_level(h, -6.0 - i % 10);
    if (i % 7 == 0) engine.set_voice_paused(h, true);
    if (i % 11 == 0) engine.devamp_voice(h);
    held.push_back(h);
    if (held.size() > 20) {
      uint64_t old = held.front();
      held.erase(held.begin());
      if (i % 2) engine.fade_voice(old, 0.01, 3);
      engine.stop_voice(old);
      stale.push_back(old);
    }
    (void)engine.voice_position(h);
    (void)engine.voice_vamp_status(h);
    if (i % 50 == 0) std::this_thread::sleep_for(5ms);
  }
  for (uint64_t h : held) engine.stop_voice(h);
  stale.insert(stale.end(), held.begin(), held.end());
  // Each fades out over 10 ms and is then freed: every old handle ends up matching nothing.
  EXPECT_TRUE(wait_for([&] {
    for (uint64_t h : stale)
      if (engine.voice_state(h) != 0) return false;
    return true;
  }));
  AudioStatus st = status_of(engine);
  EXPECT_EQ(st.voices_playing, 0u);
  engine.stop();
}

}  // namespace
}  // namespace vh

// libpulse keeps a few small allocations after its context ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

namespace vh {
namespace {

// A private PulseAudio server with one null sink of a given channel count: a sound device
// with more than 8 outputs. The server is this test's own child and ends with it.
class PulseSink {
public:
  explicit PulseSink(int channels) {
    runtime_ = dir_.file("run");
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    const std::string sink = "module-null-sink sink_name=wide channels=" + std::to_string(channels);
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
      setenv("HOME", runtime_.c_str(), 1);
      FILE* null = std::fopen("/dev/null", "w");
      if (null) {
        dup2(fileno(null), 1);
        dup2(fileno(null), 2);
      }
      execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--disallow-exit", "--disable-shm=yes", "-L", "module-native-protocol-unix", "-L",
             sink.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string socket = runtime_ + "/pulse/native";
    up_ = pid_ > 0 && wait_for([&] { return fs::exists(socket); }, 10000ms);
    if (const char* old = getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    unsetenv("SDL_AUDIO_CHANNELS");
  }
  ~PulseSink() {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_AUDIO_CHANNELS");
    if (old_runtime_.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  bool up() const { return up_; }

private:
  TempDir dir_;
  std::string runtime_, old_runtime_;
  pid_t pid_ = -1;
  bool up_ = false;
};

// A device of more than 8 outputs opens with all of them (routes reach output 64); when the
// back end cannot lay a count out, its first 8 play and the Sound out line says what is lost.
TEST(AudioDevices, WideDevicesOpenWithTheirOwnChannelCount) {
  if (!run({"pulseaudio", "--version"})) FAIL() << "pulseaudio is not installed (tools/packages.txt)";
  struct Row {
    int channels;
    uint32_t opened;
    std::string tail;
  };
  for (const Row& row : std::vector<Row>{{12, 12, "."}, {16, 8, " (the device has 16; outputs from 9 on stay silent)."}}) {
    SCOPED_TRACE(row.channels);
    const uint64_t mark = latest_log_sequence();
    PulseSink pulse(row.channels);
    ASSERT_TRUE(pulse.up()) << "the PulseAudio server did not start";
    AudioEngine engine(AudioSettings{true, "", 10.0, 1.0});
    engine.start();
    ASSERT_TRUE(wait_for([&] { return device_up(engine); }, 10000ms));
    const AudioStatus st = status_of(engine);
    EXPECT_EQ(st.backend, "pulseaudio");
    EXPECT_EQ(st.outputs, row.opened);
    EXPECT_FALSE(st.silent);
    EXPECT_TRUE(wait_for([&] {
      for (const std::string& m : messages("Audio", mark))
        if (m.rfind("Sound out: ", 0) == 0)
          return m.find(", " + std::to_string(row.opened) + " outputs, ") != std::string::npos &&
                 m.size() >= row.tail.size() && m.compare(m.size() - row.tail.size(), row.tail.size(), row.tail) == 0;
      return false;
    })) << (messages("Audio", mark).empty() ? std::string() : messages("Audio", mark).back());
    engine.stop();
  }
}

// Every test file of the recording: a tone on its own output at its own level.
struct Tone {
  std::string file;
  std::vector<std::string> encode;  // ffmpeg output options
  uint32_t rate;
  uint32_t channels;
  double freq;
  double level_db;
  int32_t source;  // file channel routed to the output
  int32_t output;
  double fade_in = 0;
  double fade_out = 0;
};

class DiskRecording : public ::testing::Test {
protected:
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed; the test files need it";
    raw = dir.file("mix.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_AUDIO_CHANNELS", "8", 1);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_AUDIO_CHANNELS");
  }
  std::string make(const Tone& t) {
    std::string path = dir.file(t.file);
    std::string pan = t.channels == 1 ? "pan=mono|c0=c0"
                      : t.channels == 2 ? "pan=stereo|c0=c0|c1=c0"
                                        : "pan=6c|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0";
    std::vector<std::string> args = {
        "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
        "sine=frequency=" + std::to_string(t.freq) + ":sample_rate=" + std::to_string(t.rate) +
            ":duration=1.6",
        "-af", pan};
    args.insert(args.end(), t.encode.begin(), t.encode.end());
    args.push_back(path);
    EXPECT_TRUE(run(args)) << t.file;
    return path;
  }
  TempDir dir;
  std::string raw;
};

TEST_F(DiskRecording, TonesOfEveryFormatArriveAtTheirLevelAndPitch) {
  const double amp = 0.125;  // ffmpeg's sine source
  const std::vector<Tone> tones = {
      {"mono44.wav", {"-c:a", "pcm_s16le"}, 44100, 1, 500, -6.0, 0, 0},
      {"stereo48.aiff", {"-c:a", "pcm_s24be"}, 48000, 2, 700, -3.0, 1, 1, 0, 0.3},
      {"six44.flac", {"-c:a", "flac"}, 44100, 6, 900, 0.0, 3, 2},
      {"stereo44.mp3", {"-c:a", "libmp3lame", "-b:a", "320k"}, 44100, 2, 1100, 0.0, 0, 3, 0.2},
      {"mono48.mp3", {"-c:a", "libmp3lame", "-b:a", "320k"}, 48000, 1, 1300, -10.0, 0, 4},
      {"six48.wav", {"-c:a", "pcm_f32le"}, 48000, 6, 600, 6.0, 5, 5},
  };
  std::vector<std::string> paths;
  for (const Tone& t : tones) paths.push_back(make(t));

  // A vamp on output 6: a position code, so every frame can be traced through the device.
  const size_t frames = 48000;
  std::vector<float> code(frames);
  for (size_t i = 0; i < frames; ++i) code[i] = static_cast<float>(i) / 65536.0f;
  std::string vamp_path = dir.file("code.wav");
  write_float_wav(vamp_path, 48000, 1, code);

  AudioEngine engine(AudioSettings{true, "", 10.0, 1.0});
  engine.start();
  ASSERT_TRUE(wait_for([&] { return device_up(engine); }));
  AudioStatus st = status_of(engine);
  ASSERT_EQ(st.outputs, 8u);
  EXPECT_FALSE(st.silent);
  EXPECT_EQ(st.backend, "disk");
  EXPECT_EQ(st.sample_rate, 48000u);

  std::vector<uint64_t> handles;
  for (size_t i = 0; i < tones.size(); ++i) {
    VoiceRequest rq;
    rq.path = paths[i];
    rq.level_db = tones[i].level_db;
    rq.fade_in = tones[i].fade_in;
    rq.fade_out = tones[i].fade_out;
    rq.routes = {{tones[i].source, tones[i].output, 0.0}};
    handles.push_back(engine.start_voice(rq));
  }
  VoiceRequest vq;
  vq.path = vamp_path;
  vq.vamps = {{0.1, 0.2, 3, 0.0}};
  vq.routes = {{0, 6, 0.0}};
  handles.push_back(engine.start_voice(vq));
  ASSERT_TRUE(wait_for([&] {
    for (uint64_t h : handles)
      if (engine.voice_state(h) != 2) return false;
    return true;
  }));
  for (uint64_t h : handles) engine.play_voice(h);
  ASSERT_TRUE(wait_for([&] {
    for (uint64_t h : handles)
      if (engine.voice_state(h) != 4) return false;
    return true;
  }, 5000ms));
  std::this_thread::sleep_for(30ms);  // the device takes the last buffers
  st = status_of(engine);
  for (uint64_t h : handles) engine.stop_voice(h);
  engine.stop();
  EXPECT_EQ(st.late_frames, 0u);

  const std::vector<float> mix = read_f32(raw);
  ASSERT_GT(mix.size(), 8u * 48000);
  for (const Tone& t : tones) {
    SCOPED_TRACE(t.file);
    auto x = channel(mix, 8, static_cast<uint32_t>(t.output));
    size_t start = onset(x, 1e-3f);
    ASSERT_NE(start, SIZE_MAX);
    // Steady part: after the fade-in and the MP3 encoder's lead, well before the end.
    const size_t a = start + 14400, b = start + 57600;
    ASSERT_LT(b, x.size());
    std::vector<float> steady(x.begin() + static_cast<long>(a), x.begin() + static_cast<long>(b));
    EXPECT_NEAR(frequency(steady, 48000), t.freq, 0.5);
    const double expected = amp * std::pow(10.0, t.level_db / 20);
    EXPECT_NEAR(db(rms(steady) * std::sqrt(2.0) / expected), 0.0, 0.1);
    // No gaps or clicks: every 5 ms holds the tone's level, and no step between samples is
    // larger than the tone's steepest slope.
    for (size_t w = 0; w + 240 <= steady.size(); w += 240)
      ASSERT_NEAR(db(rms(steady, w, w + 240) * std::sqrt(2.0) / expected), 0.0, 0.5) << w;
    const double slope = expected * 2 * M_PI * t.freq / 48000 * 1.05;
    for (size_t i = 1; i < steady.size(); ++i)
      ASSERT_LE(std::fabs(steady[i] - steady[i - 1]), slope) << "sample " << i;
    const double full_rms = expected / std::sqrt(2.0);
    if (t.fade_in > 0) {
      // A linear fade-in over 0.2 s: half way up at 0.1 s.
      EXPECT_LT(rms(x, start, start + 480), 0.1 * full_rms);
      EXPECT_NEAR(rms(x, start + 4800 - 240, start + 4800 + 240) / full_rms, 0.5, 0.03);
    }
    if (t.fade_out > 0) {
      // A linear fade-out over the last 0.3 s of the file: half way down 0.15 s before the end.
      size_t end = x.size();
      while (end > 0 && std::fabs(x[end - 1]) < 1e-6f) --end;
      ASSERT_GT(end, start + 14400);
      EXPECT_NEAR(rms(x, end - 7200 - 240, end - 7200 + 240) / full_rms, 0.5, 0.03);
      EXPECT_LT(rms(x, end - 480, end) / full_rms, 0.05);
    }
  }
  // The vamp: 0 .. 0.2 s, then 0.1 .. 0.2 s twice more, then to the end, frame by frame.
  auto v = channel(mix, 8, 6);
  size_t start = 0;
  while (start < v.size() && v[start] == 0.0f) ++start;
  ASSERT_GT(start, 0u);
  std::vector<int64_t> expected;
  for (int64_t i = 1; i < 9600; ++i) expected.push_back(i);
  for (int r = 0; r < 2; ++r)
    for (int64_t i = 4800; i < 9600; ++i) expected.push_back(i);
  for (int64_t i = 9600; i < 48000; ++i) expected.push_back(i);
  ASSERT_GE(v.size(), start + expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(std::lround(v[start + i] * 65536.0), expected[i]) << "frame " << i;
  EXPECT_EQ(v[start + expected.size()], 0.0f);
}

TEST_F(DiskRecording, MissingWantedDevicePlaysOnTheDefault) {
  const uint64_t mark = latest_log_sequence();
  AudioEngine engine(AudioSettings{true, "", 10.0, 1.0});
  engine.set_device("Stage Left Desk", 10.0);
  engine.start();
  ASSERT_TRUE(wait_for([&] { return device_up(engine); }));
  AudioStatus st = status_of(engine);
  EXPECT_TRUE(st.device_missing);
  EXPECT_FALSE(st.silent);
  EXPECT_EQ(st.wanted_device, "Stage Left Desk");
  ASSERT_TRUE(wait_for([&] { return !engine.devices().empty(); }));
  engine.stop();
  const auto lines = messages("Audio", mark);
  EXPECT_NE(index_of(lines, "Sound system: disk."), SIZE_MAX);
  size_t out = SIZE_MAX;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("Sound out: ", 0) == 0 && lines[i].find("(disk), 8 outputs, 48000 Hz") !=
                                                      std::string::npos)
      out = i;
  ASSERT_NE(out, SIZE_MAX);
  EXPECT_EQ(index_of(lines,
                     "Sound device \"Stage Left Desk\" is not connected; playing on the default "
                     "until it is."),
            out + 1);
}

}  // namespace
}  // namespace vh
