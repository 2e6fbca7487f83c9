// LTC decoding speed: samples per second of the inputs' decoder against libltc's decoder on
// the same sound in the same run (goal: at least as fast). Both must stay far above the
// 48,000 samples a second a sound input delivers.
#include <ltc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "io/timecode_input.h"
#include "ltc_audio.h"

namespace {

using Clock = std::chrono::steady_clock;

// Samples a second, best of `rounds`, feeding blocks of 200 samples as one loop pass does.
double ours(const std::vector<float>& samples, int rounds, std::size_t& frames_out) {
  double best = 0;
  std::vector<vh::Timecode> frames;
  frames.reserve(4096);
  for (int r = 0; r < rounds; ++r) {
    vh::LtcDecoder d(48000);
    frames.clear();
    const auto start = Clock::now();
    for (std::size_t at = 0; at < samples.size(); at += 200)
      d.feed(samples.data() + at, std::min<std::size_t>(200, samples.size() - at), frames);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::max(best, static_cast<double>(samples.size()) / seconds);
    frames_out = frames.size();
  }
  return best;
}

double theirs(const std::vector<float>& samples, int rounds, std::size_t& frames_out) {
  double best = 0;
  std::vector<float> copy = samples;  // libltc takes a non-const buffer
  for (int r = 0; r < rounds; ++r) {
    LTCDecoder* d = ltc_decoder_create(48000 / 25, 32);
    std::size_t frames = 0;
    LTCFrameExt fe;
    const auto start = Clock::now();
    for (std::size_t at = 0; at < copy.size(); at += 200) {
      ltc_decoder_write_float(d, copy.data() + at, std::min<std::size_t>(200, copy.size() - at),
                              static_cast<ltc_off_t>(at));
      while (ltc_decoder_read(d, &fe)) ++frames;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ltc_decoder_free(d);
    best = std::max(best, static_cast<double>(copy.size()) / seconds);
    frames_out = frames;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const vh::test::LtcAudio audio = vh::test::make_ltc(25, seconds * 25, {1, 0, 0, 0, 25});
  std::printf("LTC decoding: %d s of 25 fps LTC at 48 kHz (%zu samples), blocks of 200, best of 5\n", seconds,
              audio.samples.size());
  for (int round = 1; round <= 2; ++round) {
    std::size_t our_frames = 0, their_frames = 0;
    const double a = ours(audio.samples, 5, our_frames);
    const double b = theirs(audio.samples, 5, their_frames);
    std::printf("round %d  inputs' decoder: %8.1f M samples/s (%zu frames)\n", round, a / 1e6, our_frames);
    std::printf("round %d  libltc decoder:  %8.1f M samples/s (%zu frames)\n", round, b / 1e6, their_frames);
    std::printf("round %d  ratio ours/libltc: %.2f (goal: at least 1); %.0f times real time\n", round, a / b, a / 48000);
  }
  return 0;
}
