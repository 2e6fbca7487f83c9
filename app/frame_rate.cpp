/*
 * Matches and prints frame rates held as fractions, and runs a clock that numbers frames from
 * elapsed time. FrameClock computes positions from a fixed origin and base instead of adding up
 * frame lengths, so rounding does not build up over a long run. start() must come before tick()
 * has any effect; next_due() then tells when the following tick is wanted.
 */
#include "app/frame_rate.h"

#include <cstdio>
#include <limits>

namespace vh {

namespace {

constexpr int64_t ns_per_s = 1'000'000'000;

// 128-bit intermediates keep the arithmetic exact for any run length and any rate; the result
// is brought back into 64 bits with saturation.
int64_t clamp64(__int128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return int64_t(v);
}

}  // namespace

int32_t standard_frame_rate_index(FrameRate rate) {
  for (size_t i = 0; i < standard_frame_rates.size(); ++i) {
    const FrameRate& s = standard_frame_rates[i];
    // Cross-multiplying compares without division, so 100/2 equals 50/1. A zero denominator is
    // excluded because 0/0 would match every entry.
    if (__int128(rate.num) * s.den == __int128(rate.den) * s.num && rate.den != 0) {
      return int32_t(i);
    }
  }
  return -1;
}

FrameRate standard_frame_rate(int32_t index) {
  if (index < 1 || index > 5) return standard_frame_rates[0];
  return standard_frame_rates[size_t(index)];
}

std::string frame_rate_text(FrameRate rate) {
  char text[32];
  if (rate.den == 1) {
    std::snprintf(text, sizeof text, "%lld Hz", static_cast<long long>(rate.num));
  } else {
    std::snprintf(text, sizeof text, "%.2f Hz", double(rate.num) / double(rate.den));
  }
  return text;
}

void FrameClock::start(FrameRate r, int64_t now) {
  rate = r;
  origin = now;
  base = 0;
  last = 0;
  started = true;
  first_tick = true;
}

void FrameClock::set_rate(FrameRate r, int64_t now) {
  if (!started) {
    start(r, now);
    return;
  }
  rate = r;
  origin = now;
  // Numbering goes on after the last frame while time restarts at `now`, so a rate change never
  // repeats a frame number.
  base = int64_t(last + 1);
  first_tick = true;
}

int64_t FrameClock::frame_at(int64_t now) const {
  __int128 elapsed = __int128(now) - origin;
  if (elapsed <= 0 || rate.num <= 0 || rate.den <= 0) return base;
  __int128 span = __int128(rate.den) * ns_per_s;
  // Whole spans and the remainder are scaled apart, which keeps the products small and the floor
  // exact.
  __int128 frames = rate.num * (elapsed / span) + (rate.num * (elapsed % span)) / span;
  return clamp64(base + frames);
}

int64_t FrameClock::due_time(int64_t frame) const {
  if (rate.num <= 0 || rate.den <= 0) return origin;
  __int128 d = (__int128(frame) - base) * rate.den;
  __int128 q = d / rate.num, r = d % rate.num;
  return clamp64(origin + q * ns_per_s + (r * ns_per_s) / rate.num);
}

int64_t FrameClock::frame_length_ns() const {
  if (rate.num <= 0 || rate.den <= 0) return 0;
  // Adding half the divisor rounds to nearest: 60/1 gives 16,666,667 ns.
  return clamp64((__int128(rate.den) * ns_per_s + rate.num / 2) / rate.num);
}

int64_t FrameClock::next_due() const {
  if (first_tick) return origin;
  return due_time(int64_t(last + 1));
}

FrameTick FrameClock::tick(int64_t now) {
  FrameTick t;
  if (!started) return t;
  int64_t frame = frame_at(now);
  if (first_tick) {
    first_tick = false;
  } else if (uint64_t(frame) > last) {
    // Going from frame 3 to frame 7 skips 4, 5 and 6, so this is 3.
    t.skipped = uint64_t(frame) - last - 1;
  } else {
    // due_time rounds down, so a tick exactly on time can fall just short: at 60 Hz frame 1 is due
    // at 16,666,666 ns, where frame_at still says 0. Moving on by one keeps the numbers rising.
    frame = int64_t(last + 1);
  }
  __int128 late_ns = __int128(now) - due_time(frame);
  t.late_by = late_ns > 0 ? double(late_ns) / 1e6 : 0.0;
  // Late means over a quarter of a frame: more than 5 ms at 50 Hz.
  t.late = t.late_by > (double(frame_length_ns()) / 1e6) * 0.25;
  t.frame = frame;
  last = uint64_t(frame);
  return t;
}

}  // namespace vh
