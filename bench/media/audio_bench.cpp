// Sound engine costs, measured in one run:
//  1. The mixer: 64 playing voices into 8 outputs, per 10 ms buffer, as a share of the
//     buffer's real time (the budget is the whole buffer; the goal is under 5 % of a core),
//     beside a bare multiply-add of the same samples as the floor.
//  2. Decoding plus resampling to 48 kHz per voice, against libsndfile's bare decode of the
//     same file (WAV, FLAC and MP3 at 44.1 kHz; ffmpeg makes the MP3 when it is installed).
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "media/audio_engine.h"
#include "media/sound_decoder.h"

namespace {

using vh::bench::Clock;
using vh::bench::seconds_since;
// CPU time of this thread: the machine may be busy, and time spent waiting for a core is
// not the mixer's cost.
using vh::bench::thread_cpu_seconds;
namespace fs = std::filesystem;

void write_tone(const std::string& path, int format, int rate, int channels, double seconds) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    std::exit(1);
  }
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<float> buf(4096 * static_cast<size_t>(channels));
  for (size_t done = 0; done < frames;) {
    size_t n = std::min<size_t>(4096, frames - done);
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c)
        buf[i * channels + c] =
            0.3f * static_cast<float>(std::sin(2 * M_PI * (440.0 + 110 * c) * (done + i) / rate));
    sf_writef_float(f, buf.data(), static_cast<sf_count_t>(n));
    done += n;
  }
  sf_close(f);
}

bool run(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

void bench_mixer(const std::string& dir) {
  const std::string path = dir + "/mix.wav";
  write_tone(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 30.0);
  struct Setup {
    const char* name;
    bool all_routes;  // every source channel to every output (16 routes a voice)
    bool fades;       // a fade-in and a level ramp under way all the time
  };
  const Setup setups[] = {{"default routes, steady level", false, false},
                          {"16 routes a voice, fading", true, true}};
  const uint32_t outputs = 8, frames = 480;
  // The floor: the same multiply-adds of 64 stereo sources into 8 outputs, nothing else.
  std::vector<float> src(64 * 480 * 2, 0.25f), fout(480 * 8);
  double floor = 0;
  const int buffers = 3000;
  for (int b = 0; b < buffers; ++b) {
    const double t = thread_cpu_seconds();
    std::fill(fout.begin(), fout.end(), 0.0f);
    for (int v = 0; v < 64; ++v) {
      const float* s = src.data() + v * 480 * 2;
      const float g = 0.5f + 0.001f * b;
      for (int j = 0; j < 480; ++j) {
        fout[j * 8 + v % 8] += s[j * 2] * g;
        fout[j * 8 + (v + 1) % 8] += s[j * 2 + 1] * g;
      }
    }
    floor += thread_cpu_seconds() - t;
  }
  volatile float sink = fout[7];
  (void)sink;
  const double floor_per_buffer = floor / buffers;
  std::printf("floor, bare multiply-add of the same samples: %.1f us CPU per buffer = %.2f %% of "
              "real time\n",
              floor_per_buffer * 1e6, floor_per_buffer / 0.010 * 100);
  for (const Setup& s : setups) {
    vh::AudioEngine engine(vh::AudioSettings{false, "", 10.0, 1.0});
    std::vector<uint64_t> voices;
    for (int i = 0; i < 64; ++i) {
      vh::VoiceRequest rq;
      rq.path = path;
      rq.loop = true;
      if (s.fades) rq.fade_in = 1000.0;
      if (s.all_routes)
        for (int k = 0; k < 2; ++k)
          for (int l = 0; l < 8; ++l) rq.routes.push_back({k, l, -6.0});
      else
        rq.routes = {{0, i % 8, 0.0}, {1, (i + 1) % 8, 0.0}};
      voices.push_back(engine.start_voice(rq));
      engine.play_voice(voices.back());
    }
    std::vector<float> out(frames * outputs);
    engine.service_voices();
    double mixing = 0;
    const int buffers = 3000;  // 30 s of sound
    for (int b = 0; b < buffers; ++b) {
      if (b % 10 == 0) engine.service_voices();  // untimed: the service's work
      if (s.fades) engine.set_voice_level(voices[b % 64], (b % 2) ? -3.0 : 0.0);
      const double t = thread_cpu_seconds();
      engine.mix(out.data(), frames, outputs);
      mixing += thread_cpu_seconds() - t;
    }
    vh::AudioStatus st;
    engine.status(st);
    const double per_buffer = mixing / buffers;
    std::printf("mixer, 64 voices x 8 outputs (%s): %.1f us CPU per 10 ms buffer = %.2f %% of "
                "real time (goal < 5 %%), %.1fx the floor, voices playing %u, late frames %llu\n",
                s.name, per_buffer * 1e6, per_buffer / 0.010 * 100,
                per_buffer / floor_per_buffer, st.voices_playing,
                static_cast<unsigned long long>(st.late_frames));
    for (uint64_t h : voices) engine.stop_voice(h);
  }

}

// libsndfile's bare decode of a whole file, in frames per second.
double bare_decode(const std::string& path, double& seconds_of_sound) {
  auto t = Clock::now();
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return 0;
  std::vector<float> buf(4096 * static_cast<size_t>(info.channels));
  uint64_t total = 0;
  for (sf_count_t n; (n = sf_readf_float(f, buf.data(), 4096)) > 0;) total += n;
  sf_close(f);
  seconds_of_sound = static_cast<double>(total) / info.samplerate;
  return seconds_of_sound / seconds_since(t);
}

// The engine's decoder: open, decode and resample to 48 kHz.
double engine_decode(const std::string& path) {
  auto t = Clock::now();
  vh::SoundDecoder d;
  std::string error;
  if (d.open(path, 0, nullptr, error) != 0) return 0;
  std::vector<float> buf(4096 * d.channels());
  uint64_t total = 0;
  for (uint64_t n; (n = d.read(buf.data(), 4096)) > 0;) total += n;
  return static_cast<double>(total) / 48000 / seconds_since(t);
}

void bench_decode(const std::string& dir) {
  std::vector<std::string> files;
  write_tone(dir + "/tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 60.0);
  files.push_back(dir + "/tone.wav");
  write_tone(dir + "/tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 60.0);
  files.push_back(dir + "/tone.flac");
  if (run({"ffmpeg", "-v", "error", "-y", "-i", dir + "/tone.wav", "-c:a", "libmp3lame", "-b:a",
           "256k", dir + "/tone.mp3"}))
    files.push_back(dir + "/tone.mp3");
  else
    std::printf("ffmpeg not found: no MP3 figures\n");
  write_tone(dir + "/tone48.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 60.0);
  files.push_back(dir + "/tone48.wav");
  for (const auto& f : files) {
    double sound = 0, bare = 0, ours = 0;
    for (int round = 0; round < 3; ++round) {  // best of three
      bare = std::max(bare, bare_decode(f, sound));
      ours = std::max(ours, engine_decode(f));
    }
    std::printf("decode %-11s (%.0f s stereo): engine %.0fx real time per voice "
                "(64 voices: %.1f %% of a core), libsndfile bare %.0fx; engine/bare %.2f\n",
                fs::path(f).filename().c_str(), sound, ours, 64 / ours * 100, bare, ours / bare);
  }
}

}  // namespace

int main() {
  const std::string dir = vh::bench::make_temp_folder("vh-audio-bench-").string();
  if (dir.empty()) return 1;
  bench_mixer(dir);
  bench_decode(dir);
  fs::remove_all(dir);
  return 0;
}
