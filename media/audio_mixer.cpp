// The device callback: mixes every sounding voice into the device's buffer. Runs on the
// sound library's real-time thread: no locks, no allocation, no waiting.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/audio_engine.h"
#include "media/audio_voice.h"

namespace vh {

namespace {

constexpr uint32_t kBlock = 512;
// One step of the pause ramp: 240 frames (5 ms) from full to silence.
constexpr float kPauseStep = 1.0f / 240.0f;

struct ActiveRoute {
  uint32_t from;
  uint32_t to;
  float gain;
};

}  // namespace

void AudioEngine::mix(float* output, uint32_t frames, uint32_t channels) {
  std::memset(output, 0, sizeof(float) * static_cast<size_t>(frames) * channels);
  uint32_t playing = 0;
  for (int i = 0; i < kVoices; ++i) {
    Voice& v = voices_[i];
    int32_t s = v.state.load(std::memory_order_acquire);
    bool take = s == kPlaying;
    if (s == kOpened && v.play.load() && !v.stopping.load()) {
      int32_t expected = kOpened;
      take = v.state.compare_exchange_strong(expected, kPlaying, std::memory_order_acq_rel) ||
             expected == kPlaying;
    }
    if (!take) continue;
    mix_voice(v, output, frames, channels);
    if (v.state.load(std::memory_order_relaxed) == kPlaying) ++playing;
  }
  voices_playing_.store(playing, std::memory_order_relaxed);
  uint32_t metered = std::min<uint32_t>(channels, kMaxOutputs);
  for (uint32_t c = 0; c < metered; ++c) {
    float m = 0;
    for (uint32_t j = 0; j < frames; ++j) m = std::max(m, std::fabs(output[j * channels + c]));
    if (m > peaks_[c].load(std::memory_order_relaxed))
      peaks_[c].store(m, std::memory_order_relaxed);
  }
}

void AudioEngine::mix_voice(Voice& v, float* output, uint32_t frames, uint32_t channels) {
  if (frames == 0) return;
  const bool paused = v.paused.load();
  const bool stopping = v.stopping.load();
  const uint32_t fade_frames = std::max<uint32_t>(v.fade_frames.load(), 1);
  const uint8_t fade_curve = v.fade_curve.load();
  const uint32_t sc = std::clamp<uint32_t>(v.source_channels, 1, kMaxSourceChannels);
  const uint32_t rc = v.ring_channels;
  const uint32_t outs = std::min<uint32_t>(channels, kMaxOutputs);
  float* src = mix_buffer_.data();
  float gains[kBlock];
  ActiveRoute active[64];

  uint32_t done = 0;
  bool left_silent = false;
  while (done < frames) {
    const uint32_t b = std::min<uint32_t>(frames - done, kBlock);
    // 1. Routes in force for this block.
    uint32_t na = 0;
    for (uint32_t k = 0; k < sc && na < 64; ++k)
      for (uint32_t l = 0; l < outs && na < 64; ++l) {
        float g = v.routes[k][l].load(std::memory_order_relaxed);
        if (g > 0) active[na++] = {k, l, g};
      }
    // 2. A paused voice that has gone silent keeps its place.
    if (paused && v.pause_gain <= 0) {
      left_silent = true;
      break;
    }
    // 3. Take up to b frames from the ring (its channels are the source channels).
    const uint64_t w = v.write_pos.load(std::memory_order_acquire);
    uint64_t r = v.read_pos.load(std::memory_order_relaxed);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(w - r, b));
    if (n > 0) {
      const uint64_t at = r % v.ring_capacity;
      const uint64_t first = std::min<uint64_t>(n, v.ring_capacity - at);
      std::memcpy(src, v.ring.data() + at * rc, sizeof(float) * first * rc);
      if (first < n)
        std::memcpy(src + first * rc, v.ring.data(), sizeof(float) * (n - first) * rc);
    }
    r += n;
    v.read_pos.store(r, std::memory_order_release);
    // 4. Frames the service did not have ready are played as silence.
    const bool decoded_all = v.decode_done.load(std::memory_order_acquire);
    const bool ring_empty = v.write_pos.load(std::memory_order_acquire) == r;
    if (n < b && !(decoded_all && ring_empty))
      late_frames_.fetch_add(b - n, std::memory_order_relaxed);
    // 5. The gain of every frame, one effect at a time over the block: the level ramp, the
    // fade-in, the fade before the end, the stop fade and the pause ramp.
    const double target = v.gain.load();
    const double start = v.last_gain;
    const int64_t end_mark = v.end_mark.load(std::memory_order_acquire);
    const uint64_t base = v.mixed_frames;
    // Frames mixed in this block: a finished stop fade ends the voice on its last frame.
    uint32_t mixed = n;
    bool fade_done = false;
    if (stopping && n > 0) {
      const uint32_t left = v.stop_fade_done < fade_frames ? fade_frames - v.stop_fade_done : 0;
      if (std::max<uint32_t>(left, 1) <= n) {
        mixed = std::max<uint32_t>(left, 1);
        fade_done = true;
      }
    }
    // A block at one steady level scales the routes instead of every frame.
    bool uniform = target == start;
    if (uniform) {
      std::fill(gains, gains + mixed, static_cast<float>(target));
    } else {
      // Linear from the old gain to the new one over the block, landing exactly on it.
      for (uint32_t j = 0; j < mixed; ++j)
        gains[j] = static_cast<float>(j + 1 == b ? target : start + (target - start) * (j + 1) / b);
    }
    if (mixed > 0) v.last_gain = mixed == b ? target : start + (target - start) * mixed / b;
    const uint64_t fis = v.fade_in_start_frames;
    const uint64_t fif = v.fade_in_frames;
    if (base < fis + fif) {  // fade-in (or its silent wait) touches this block
      uniform = false;
      const double step = fif != 0 ? 1.0 / static_cast<double>(fif) : 0.0;
      const uint8_t shape = v.fade_shape;
      for (uint32_t j = 0; j < mixed; ++j) {
        const uint64_t x = base + j;
        if (x < fis) {
          gains[j] = 0;
        } else if (x - fis < fif) {
          const double t = static_cast<double>(x - fis) * step;
          gains[j] = static_cast<float>(gains[j] * (shape == 1 ? t : fade_shape(shape, t)));
        }
      }
    }
    const uint64_t eff = v.end_fade_frames;
    if (end_mark != -1 && eff != 0 && static_cast<uint64_t>(end_mark) < base + mixed + eff) {
      uniform = false;
      for (uint32_t j = 0; j < mixed; ++j) {
        const uint64_t x = base + j;
        if (static_cast<uint64_t>(end_mark) < x + eff) {
          const double left = end_mark > static_cast<int64_t>(x)
                                  ? static_cast<double>(static_cast<uint64_t>(end_mark) - x)
                                  : 0.0;
          gains[j] = static_cast<float>(
              gains[j] * fade_shape(v.fade_shape, std::clamp(left / eff, 0.0, 1.0)));
        }
      }
    }
    if (stopping) {
      uniform = false;
      for (uint32_t j = 0; j < mixed; ++j) {
        ++v.stop_fade_done;
        if (v.stop_fade_done < fade_frames)
          gains[j] = static_cast<float>(
              gains[j] *
              fade_shape(fade_curve,
                         std::clamp(1.0 - static_cast<double>(v.stop_fade_done) / fade_frames,
                                    0.0, 1.0)));
        else
          gains[j] = 0;
      }
    }
    if (paused || v.pause_gain < 1) {
      uniform = false;
      for (uint32_t j = 0; j < mixed; ++j) {
        if (paused)
          v.pause_gain = std::max(v.pause_gain - kPauseStep, 0.0);
        else if (v.pause_gain < 1)
          v.pause_gain = std::min(v.pause_gain + kPauseStep, 1.0);
        gains[j] = static_cast<float>(gains[j] * v.pause_gain);
      }
    }
    v.mixed_frames = base + mixed;
    // 6. Add the frames through every route.
    // The frame gains go into the source once; then each route is one multiply-add.
    float* __restrict gsrc = src;
    const float* __restrict gf = gains;
    if (uniform) {
      if (mixed > 0)
        for (uint32_t a = 0; a < na; ++a) active[a].gain *= gains[0];
    } else {
      for (uint32_t j = 0; j < mixed; ++j)
        for (uint32_t c = 0; c < sc; ++c) gsrc[j * sc + c] *= gf[j];
    }
    float* __restrict out = output + static_cast<size_t>(done) * channels;
    if (na > 0) {
      // Routes that fan out over neighbouring outputs mix as a small dense matrix, frame by
      // frame over contiguous outputs; scattered ones one route at a time.
      uint32_t lo = active[0].to, hi = active[0].to;
      for (uint32_t a = 1; a < na; ++a) {
        lo = std::min(lo, active[a].to);
        hi = std::max(hi, active[a].to);
      }
      // With eight outputs or more, a span of up to eight is mixed eight lanes wide.
      if (outs >= 8 && hi - std::min(lo, outs - 8) < 8) lo = std::min(lo, outs - 8);
      const uint32_t width = hi - lo + 1;
      if (sc * width <= 2 * na + 8 || (outs >= 8 && hi - lo < 8)) {
        float m[kMaxSourceChannels][kMaxOutputs] = {};
        for (uint32_t a = 0; a < na; ++a) m[active[a].from][active[a].to - lo] = active[a].gain;
        if (width <= 8 && lo + 8 <= outs) {
          // Eight lanes at a time (the zero gains of the padding add nothing).
          for (uint32_t j = 0; j < mixed; ++j) {
            float* __restrict o = out + static_cast<size_t>(j) * channels + lo;
            const float* __restrict sj = gsrc + static_cast<size_t>(j) * sc;
            float acc[8];
            for (uint32_t l = 0; l < 8; ++l) acc[l] = o[l];
            for (uint32_t k = 0; k < sc; ++k) {
              const float sk = sj[k];
              for (uint32_t l = 0; l < 8; ++l) acc[l] += sk * m[k][l];
            }
            for (uint32_t l = 0; l < 8; ++l) o[l] = acc[l];
          }
        } else {
          for (uint32_t j = 0; j < mixed; ++j) {
            float* __restrict o = out + static_cast<size_t>(j) * channels + lo;
            const float* __restrict sj = gsrc + static_cast<size_t>(j) * sc;
            for (uint32_t k = 0; k < sc; ++k) {
              const float sk = sj[k];
              for (uint32_t l = 0; l < width; ++l) o[l] += sk * m[k][l];
            }
          }
        }
      } else {
        for (uint32_t a = 0; a < na; ++a) {
          const uint32_t to = active[a].to, from = active[a].from;
          const float g = active[a].gain;
          for (uint32_t j = 0; j < mixed; ++j) out[j * channels + to] += gsrc[j * sc + from] * g;
        }
      }
    }
    v.mixer_position.store(v.mixed_frames, std::memory_order_release);
    // 7. The end: the stop fade is done, or the whole part has been played.
    if (fade_done || (stopping && v.stop_fade_done >= fade_frames) ||
        (n < b && decoded_all && ring_empty)) {
      v.state.store(kEnded, std::memory_order_release);
      return;
    }
    done += b;
  }
  if (left_silent && stopping && (v.release.load() || fade_frames <= 480))
    v.state.store(kEnded, std::memory_order_release);
}

}  // namespace vh
