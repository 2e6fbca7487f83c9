#pragma once
// Rational frame rates and the frame clock that numbers a thread's frames from the steady
// clock in exact integer arithmetic.

#include <array>
#include <cstdint>
#include <string>

namespace vh {

struct FrameRate {
  int64_t num = 60;
  int64_t den = 1;
  friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

// The standard rates, in the order every list of rates shows them.
inline constexpr std::array<FrameRate, 6> standard_frame_rates{
    {{60, 1}, {60000, 1001}, {50, 1}, {30, 1}, {25, 1}, {24, 1}}};

// Index 0..5 of the standard rate equal to `rate` (cross-multiplied, so 120/2 is 0), or -1.
int32_t standard_frame_rate_index(FrameRate rate);
// The standard rate of that index; any other index gives 60/1.
FrameRate standard_frame_rate(int32_t index);
// "60 Hz" when den is 1, else "59.94 Hz" (two decimals).
std::string frame_rate_text(FrameRate rate);

struct FrameTick {
  int64_t frame = 0;
  uint64_t skipped = 0;  // frames passed over since the previous tick
  bool late = false;     // started more than a quarter of a frame after it was due
  double late_by = 0;    // milliseconds past the due time; 0 when on time or early
};

// Owned and used by one thread; all times are steady-clock nanoseconds.
struct FrameClock {
  FrameRate rate;
  int64_t origin = 0;  // when frame `base` was due
  int64_t base = 0;    // frame number at the origin
  uint64_t last = 0;   // frame the last tick returned
  bool started = false;
  bool first_tick = false;

  void start(FrameRate r, int64_t now);
  // The new rate applies from `now`; numbering goes on from the last frame.
  void set_rate(FrameRate r, int64_t now);
  // When the next frame is due (the origin right after a start or a rate change).
  int64_t next_due() const;
  // The frame to run at `now`: never repeats or goes back; a never-started clock gives zeros.
  FrameTick tick(int64_t now);

  // Frame number at a time, and the due time of a frame, under the current rate and origin.
  int64_t frame_at(int64_t now) const;
  int64_t due_time(int64_t frame) const;
  // Length of one frame rounded to the nearest nanosecond.
  int64_t frame_length_ns() const;
};

}  // namespace vh
