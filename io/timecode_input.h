#pragma once
// Running timecode: MIDI timecode assembled from quarter frames and full-frame messages, SMPTE
// LTC decoded from sound samples, and the timecode triggers the running time passes.
// Runs on the inputs loop only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/fired_action.h"
#include "io/input_matcher.h"
#include "io/timecode.h"

namespace vh {

// An MTC full-frame message (F0 7F dev 01 01 hr mn sc fr F7); false for anything else.
bool decode_mtc_full_frame(const std::vector<std::uint8_t>& bytes, Timecode& out);

// Quarter frames into times: one time per eight pieces 0..7 received in order, two frames
// on from what they carry (they describe the time at their first piece).
struct MtcAssembler {
  std::array<std::uint8_t, 8> pieces{};
  std::uint8_t received = 0;  // bit n: piece n arrived in this run
  std::int32_t last = -1;     // piece of the previous quarter frame

  // True when the data byte completes a time, which is then in `out`.
  bool add(std::uint8_t data, Timecode& out);
};

// SMPTE LTC from one channel of sound: a level envelope with a dead band finds the edges,
// the bit length is learned from the longest of 40 edge intervals, and a frame comes out at
// each sync word whose fields are possible.
class LtcDecoder {
public:
  explicit LtcDecoder(std::int32_t sample_rate);

  // Appends every frame the samples complete. A sample that is not a finite number counts
  // as silence.
  void feed(const float* samples, std::size_t count, std::vector<Timecode>& frames);
  // One bit received; appends a frame when it ends a sync word.
  void push_bit(bool bit, std::vector<Timecode>& frames);

  std::int32_t sample_rate() const { return sample_rate_; }
  double bit_length() const { return bit_length_; }  // 0 while learning
  std::int32_t bit_count() const { return bit_count_; }

private:
  std::int32_t sample_rate_;
  float decay_;
  float envelope_ = 0;
  std::int32_t level_ = 0;
  double run_ = 0;
  double bit_length_ = 0;
  bool half_ = false;
  double longest_ = 0;
  std::int32_t learned_ = 0;
  std::uint64_t bits_low_ = 0;   // the newest 64 bits, newest in bit 0
  std::uint16_t bits_high_ = 0;  // the 16 before them
  std::int32_t bit_count_ = 0;
  double shortest_edge_;  // edge intervals outside these bounds are no LTC
  double longest_edge_;
};

// Fires the timecode triggers passed between the previous position and `seconds`, each
// trigger's time read at the incoming rate. False when the move is a jump (backwards, or
// more than 1 s on), which fires nothing; the first position after a stop fires nothing.
bool dispatch_timecode(InputMatcher& matcher, double seconds, std::int32_t rate, std::vector<FiredAction>& actions);

}  // namespace vh
