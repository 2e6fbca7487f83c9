// A movie's PCM sound read as a WAV stream, from crafted files: open, read in odd pieces,
// seek anywhere, and decode through libsndfile. Nothing may crash or read out of bounds.
#include "fuzz/fuzz_target.h"
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/movie_sound.h"
#include "media/sound_decoder.h"

namespace vh_fuzz_movie_sound {

namespace {

std::string scratch_path() {
  static const std::string path = "/tmp/vh-fuzz-movie-sound-" + std::to_string(getpid()) + ".mov";
  return path;
}

}  // namespace

VH_FUZZ_TARGET(movie_sound)(const uint8_t* data, size_t size) {
  const std::string path = scratch_path();
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  vh::MovieSound s;
  std::string error;
  if (!vh::open_movie_sound(s, path, error)) {
    if (error.empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  const uint64_t total = s.stream_size();
  if (s.header.size() != 44 && s.header.size() != 68) __builtin_trap();
  // Raw reads in pieces of a size taken from the input, at most 1 MiB in all: a crafted
  // lead-in can make the stream gigabytes of silence.
  std::vector<uint8_t> buf(4096);
  uint64_t piece = size ? 1 + data[size - 1] * 13u % 4096 : 4096;
  uint64_t seen = 0;
  for (int i = 0; i < 256; ++i) {
    uint64_t n = s.read(buf.data(), piece);
    if (n > piece || s.tell() > total) __builtin_trap();
    seen += n;
    if (n == 0) break;
  }
  // Seeks from every origin, in and out of range.
  const int64_t offsets[] = {0, 1, -1, static_cast<int64_t>(total), -static_cast<int64_t>(total),
                             static_cast<int64_t>(total) + 1, INT64_MAX, INT64_MIN};
  for (int origin = 0; origin < 3; ++origin)
    for (int64_t off : offsets) {
      uint64_t before = s.tell();
      bool ok = s.seek(off, origin);
      if (!ok && s.tell() != before) __builtin_trap();
      if (s.tell() > total) __builtin_trap();
      if (ok) s.read(buf.data(), 64);
    }
  // The decoder over the stream, as a voice would use it.
  vh::SoundDecoder d;
  if (d.open(path, 0, &s, error) == 0) {
    std::vector<float> frames(1024 * 64);
    uint64_t got = 0;
    for (int i = 0; i < 64 && got < 200000; ++i) {
      uint32_t ch = d.channels();
      if (ch == 0 || ch > 64) break;
      uint64_t n = d.read(frames.data(), frames.size() / ch);
      if (n == 0) break;
      got += n;
    }
    d.seek(d.length() / 2);
    d.read(frames.data(), 16);
  }
  (void)seen;
  return 0;
}

}  // namespace vh_fuzz_movie_sound
