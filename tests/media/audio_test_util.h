#pragma once
// Helpers for the sound tests: temporary folders, test files written by hand or by ffmpeg,
// and measurements of recorded sound.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/log.h"

namespace vh::audio_test {

namespace fs = std::filesystem;

class TempDir {
public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vh-audio-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  fs::path path_;
};

inline void put16(std::ofstream& f, uint32_t v) {
  char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
  f.write(b, 2);
}
inline void put32(std::ofstream& f, uint32_t v) {
  put16(f, v & 0xffff);
  put16(f, v >> 16);
}

// A 32-bit float WAV of interleaved samples. `claim_frames` (when larger) is the length the
// header states, to make a file that is cut short.
inline void write_float_wav(const std::string& path, uint32_t rate, uint32_t channels,
                            const std::vector<float>& samples, uint64_t claim_frames = 0) {
  std::ofstream f(path, std::ios::binary);
  uint64_t frames = samples.size() / channels;
  uint32_t data = static_cast<uint32_t>(std::max(frames, claim_frames) * channels * 4);
  f.write("RIFF", 4);
  put32(f, 36 + data);
  f.write("WAVEfmt ", 8);
  put32(f, 16);
  put16(f, 3);
  put16(f, channels);
  put32(f, rate);
  put32(f, rate * channels * 4);
  put16(f, channels * 4);
  put16(f, 32);
  f.write("data", 4);
  put32(f, data);
  f.write(reinterpret_cast<const char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * 4));
}

// A tone of `freq` Hz and peak `amp` on every channel (channel c at freq x (c + 1) when
// `spread` is set, so channels can be told apart).
inline std::vector<float> sine(uint32_t rate, uint32_t channels, double seconds, double freq,
                               double amp, bool spread = false) {
  size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<float> s(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < channels; ++c)
      s[i * channels + c] = static_cast<float>(
          amp * std::sin(2 * M_PI * freq * (spread ? c + 1 : 1) * static_cast<double>(i) / rate));
  return s;
}

// Runs a program with arguments (no shell); true when it exits with 0.
inline bool run(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    FILE* null = std::fopen("/dev/null", "w");
    if (null) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool have_ffmpeg() { return run({"ffmpeg", "-version"}); }

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline std::vector<float> read_f32(const std::string& path) {
  auto bytes = read_file(path);
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// One channel of interleaved frames.
inline std::vector<float> channel(const std::vector<float>& s, uint32_t channels, uint32_t c,
                                  size_t from = 0, size_t count = SIZE_MAX) {
  std::vector<float> out;
  size_t frames = s.size() / channels;
  for (size_t i = from; i < frames && out.size() < count; ++i) out.push_back(s[i * channels + c]);
  return out;
}

inline double rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, x.size());
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

inline double peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, x.size());
  double m = 0;
  for (size_t i = from; i < to; ++i) m = std::max(m, std::fabs(static_cast<double>(x[i])));
  return m;
}

// Frequency from upward zero crossings, interpolated between samples.
inline double frequency(const std::vector<float>& x, uint32_t rate) {
  double first = -1, last = -1;
  int count = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0)
        first = t;
      else
        ++count;
      last = t;
    }
  }
  return count > 0 ? count * static_cast<double>(rate) / (last - first) : 0.0;
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

// First frame whose magnitude exceeds a threshold, or SIZE_MAX.
inline size_t onset(const std::vector<float>& x, float threshold = 1e-4f) {
  for (size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i]) > threshold) return i;
  return SIZE_MAX;
}

// Whether the log holds an entry with exactly this level, category and message.
inline bool logged(uint8_t level, const std::string& category, const std::string& message) {
  std::vector<LogEntry> entries;
  Log::get().snapshot(entries);
  for (const auto& e : entries)
    if (e.level == level && e.category == category && e.message == message) return true;
  return false;
}

inline std::vector<std::string> messages(const std::string& category, uint64_t after = 0) {
  std::vector<LogEntry> entries;
  Log::get().snapshot(entries);
  std::vector<std::string> out;
  for (const auto& e : entries)
    if (e.category == category && e.sequence > after) out.push_back(e.message);
  return out;
}

}  // namespace vh::audio_test
