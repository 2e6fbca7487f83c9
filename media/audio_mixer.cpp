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
    // 3. Take up to b frames from the ring.
    const uint64_t w = v.write_pos.load(std::memory_order_acquire);
    uint64_t r = v.read_pos.load(std::memory_order_relaxed);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(w - r, b));
    for (uint32_t j = 0; j < n; ++j) {
      const float* f = v.ring.data() + ((r + j) % v.ring_capacity) * rc;
      for (uint32_t c = 0; c < sc; ++c) src[j * sc + c] = c < rc ? f[c] : 0.0f;
    }
    r += n;
    v.read_pos.store(r, std::memory_order_release);
    // 4. Frames the service did not have ready are played as silence.
    const bool decoded_all = v.decode_done.load(std::memory_order_acquire);
    const bool ring_empty = v.write_pos.load(std::memory_order_acquire) == r;
    if (n < b && !(decoded_all && ring_empty))
      late_frames_.fetch_add(b - n, std::memory_order_relaxed);
    // 5. The gain of every frame.
    const double target = v.gain.load();
    const double start = v.last_gain;
    const int64_t end_mark = v.end_mark.load(std::memory_order_acquire);
    uint32_t mixed = 0;
    bool fade_done = false;
    for (uint32_t j = 0; j < n; ++j) {
      // Linear from the old gain to the new one over the block, landing exactly on it.
      double g = j + 1 == b ? target : start + (target - start) * (j + 1) / b;
      v.last_gain = g;
      if (v.mixed_frames < v.fade_in_start_frames) {
        g = 0;
      } else if (v.fade_in_frames != 0 &&
                 v.mixed_frames - v.fade_in_start_frames < v.fade_in_frames) {
        g *= fade_shape(v.fade_shape,
                        static_cast<double>(v.mixed_frames - v.fade_in_start_frames) /
                            static_cast<double>(v.fade_in_frames));
      }
      if (end_mark != -1 && v.end_fade_frames != 0) {
        const int64_t mf = static_cast<int64_t>(v.mixed_frames);
        const double left = end_mark > mf ? static_cast<double>(end_mark - mf) : 0.0;
        if (static_cast<uint64_t>(end_mark) < v.mixed_frames + v.end_fade_frames)
          g *= fade_shape(v.fade_shape,
                          std::clamp(left / static_cast<double>(v.end_fade_frames), 0.0, 1.0));
      }
      if (stopping) {
        ++v.stop_fade_done;
        if (v.stop_fade_done < fade_frames)
          g *= fade_shape(fade_curve,
                          std::clamp(1.0 - static_cast<double>(v.stop_fade_done) / fade_frames,
                                     0.0, 1.0));
        else
          g = 0;
      }
      if (paused)
        v.pause_gain = std::max(v.pause_gain - kPauseStep, 0.0);
      else if (v.pause_gain < 1)
        v.pause_gain = std::min(v.pause_gain + kPauseStep, 1.0);
      g *= v.pause_gain;
      gains[j] = static_cast<float>(g);
      ++v.mixed_frames;
      ++mixed;
      if (stopping && v.stop_fade_done >= fade_frames) {
        fade_done = true;
        break;
      }
    }
    // 6. Add the frames through every route.
    float* out = output + static_cast<size_t>(done) * channels;
    for (uint32_t a = 0; a < na; ++a) {
      const ActiveRoute& rt = active[a];
      for (uint32_t j = 0; j < mixed; ++j)
        out[j * channels + rt.to] += src[j * sc + rt.from] * rt.gain * gains[j];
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
