// LTC comes from whatever is plugged into a sound input: any samples, not-a-number and
// infinities included, must decode to nothing or to possible timecode, never to a crash.
#include "fuzz/fuzz_target.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/timecode_input.h"

namespace vh_fuzz_ltc {

VH_FUZZ_TARGET(ltc)(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  // A sample rate from 8 to 192 kHz, or an odd one.
  static const std::int32_t rates[] = {48000, 44100, 96000, 8000, 192000, 0, 1, 47999};
  vh::LtcDecoder decoder(rates[mode & 7]);
  ++data;
  --size;
  std::vector<float> samples;
  if (mode & 0x80) {
    // The bytes as raw floats.
    samples.resize(size / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), data, samples.size() * sizeof(float));
  } else {
    // The bytes as edges: each a run of (b & 63) + 1 samples at a level from its top bits,
    // the sign turning each time, so short inputs make long LTC-like sound.
    float sign = 1;
    for (std::size_t i = 0; i < size; ++i) {
      const int run = (data[i] & 63) + 1;
      const float level = sign * (0.005f + static_cast<float>(data[i] >> 6) * 0.3f);
      samples.insert(samples.end(), static_cast<std::size_t>(run), level);
      sign = -sign;
    }
  }
  std::vector<vh::Timecode> frames;
  const std::size_t half = samples.size() / 2;
  decoder.feed(samples.data(), half, frames);
  decoder.feed(samples.data() + half, samples.size() - half, frames);
  for (const vh::Timecode& t : frames) {
    if (t.hours < 0 || t.hours > 23 || t.minutes < 0 || t.minutes > 59 || t.seconds < 0 || t.seconds > 59 ||
        t.frames < 0 || t.frames > 29 || (t.rate != 24 && t.rate != 25 && t.rate != 29 && t.rate != 30))
      std::abort();
  }
  if (decoder.bit_count() < 0 || decoder.bit_count() > 80 || decoder.bit_length() < 0) std::abort();
  return 0;
}

}  // namespace vh_fuzz_ltc
