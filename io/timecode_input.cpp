#include "io/timecode_input.h"

#include <algorithm>
#include <cmath>

#include "io/input_texts.h"

namespace vh {

namespace {

std::int32_t rate_of_code(int code) {
  static const std::int32_t rates[4] = {24, 25, 29, 30};
  return rates[code & 3];
}

}  // namespace

bool decode_mtc_full_frame(const std::vector<std::uint8_t>& b, Timecode& out) {
  if (b.size() != 10 || b[0] != 0xF0 || b[1] != 0x7F || b[3] != 0x01 || b[4] != 0x01 || b[9] != 0xF7) return false;
  Timecode tc;
  tc.hours = b[5] & 0x1F;
  tc.rate = rate_of_code(b[5] >> 5);
  tc.minutes = b[6] & 0x3F;
  tc.seconds = b[7] & 0x3F;
  tc.frames = b[8] & 0x1F;
  out = tc;
  return true;
}

bool MtcAssembler::add(std::uint8_t data, Timecode& out) {
  const int n = (data >> 4) & 7;
  pieces[static_cast<std::size_t>(n)] = data & 0x0F;
  if (n == 0 || last == -1 || n != (last + 1) % 8) received = 0;
  received |= static_cast<std::uint8_t>(1u << n);
  last = n;
  if (n != 7 || received != 0xFF) return false;

  Timecode tc;
  tc.frames = ((pieces[1] & 1) << 4) | pieces[0];
  tc.seconds = ((pieces[3] & 3) << 4) | pieces[2];
  tc.minutes = ((pieces[5] & 3) << 4) | pieces[4];
  tc.hours = ((pieces[7] & 1) << 4) | pieces[6];
  tc.rate = rate_of_code(pieces[7] >> 1);
  const int fps = tc.rate == 29 ? 30 : tc.rate;
  // The eight pieces took two frames to arrive: the time now is two frames on.
  tc.frames += 2;
  bool minute_changed = false;
  while (tc.frames >= fps) {
    tc.frames -= fps;
    if (++tc.seconds == 60) {
      tc.seconds = 0;
      minute_changed = true;
      if (++tc.minutes == 60) {
        tc.minutes = 0;
        tc.hours = (tc.hours + 1) % 24;
      }
    }
  }
  // Drop-frame leaves out frames 0 and 1 at the start of every minute but each tenth.
  if (tc.rate == 29 && minute_changed && tc.minutes % 10 != 0) tc.frames = std::max(tc.frames, 2);
  received = 0;
  out = tc;
  return true;
}

LtcDecoder::LtcDecoder(std::int32_t sample_rate)
    : sample_rate_(sample_rate),
      decay_(static_cast<float>(std::exp(-1.0 / (std::max(sample_rate, 1) * 0.02)))),
      // Between 2440 and 1880 bits a second (30.5 and 23.5 frames), widened by 0.6 and 1.4.
      shortest_edge_(sample_rate / 2440.0 * 0.5 * 0.6),
      longest_edge_(sample_rate / 1880.0 * 1.4) {}

void LtcDecoder::feed(const float* samples, std::size_t count, std::vector<Timecode>& frames) {
  for (std::size_t i = 0; i < count; ++i) {
    float x = samples[i];
    // One NaN or infinity would stay in the envelope for good and leave the decoder deaf.
    if (!std::isfinite(x)) x = 0.0f;
    run_ += 1;
    envelope_ = std::max(envelope_ * decay_, std::fabs(x));
    const float threshold = std::max(envelope_ * 0.25f, 0.01f);
    const std::int32_t next = x > threshold ? 1 : x < -threshold ? -1 : level_;
    if (next != level_) {
      if (level_ != 0) {
        double d = run_;
        if (d < shortest_edge_ || d > longest_edge_) {
          half_ = false;
          if (d > 4 * longest_edge_) {  // a long gap: the signal may come back at another speed
            bit_length_ = 0;
            longest_ = 0;
            learned_ = 0;
            bit_count_ = 0;
          }
        } else if (!(bit_length_ > 0)) {
          longest_ = std::max(longest_, d);
          if (++learned_ >= 40) bit_length_ = longest_;
        } else {
          if (d < 0.75 * bit_length_) {  // half a bit: a "1" is two of them
            d *= 2;
            if (half_) {
              half_ = false;
              push_bit(true, frames);
            } else {
              half_ = true;
            }
          } else {
            push_bit(false, frames);
            half_ = false;
          }
          bit_length_ += (d - bit_length_) * 0.05;
        }
      }
      run_ = 0;
    }
    level_ = next;
  }
}

void LtcDecoder::push_bit(bool bit, std::vector<Timecode>& frames) {
  bits_high_ = static_cast<std::uint16_t>((bits_high_ << 1) | (bits_low_ >> 63));
  bits_low_ = (bits_low_ << 1) | (bit ? 1u : 0u);
  if (bit_count_ < 80) ++bit_count_;
  if (bit_count_ < 80) return;
  // Bits 64..79 of the frame, oldest first: 0011 1111 1111 1101.
  if ((bits_low_ & 0xFFFF) != 0x3FFD) return;

  // Bit k of the frame (k = 0 oldest) is bit 79 - k of the register.
  auto frame_bit = [&](int k) -> int {
    const int r = 79 - k;
    return r < 64 ? static_cast<int>((bits_low_ >> r) & 1) : (bits_high_ >> (r - 64)) & 1;
  };
  auto field = [&](int first, int width) {
    int v = 0;
    for (int i = 0; i < width; ++i) v |= frame_bit(first + i) << i;
    return v;
  };
  Timecode tc;
  tc.frames = field(0, 4) + 10 * field(8, 2);
  tc.seconds = field(16, 4) + 10 * field(24, 3);
  tc.minutes = field(32, 4) + 10 * field(40, 3);
  tc.hours = field(48, 4) + 10 * field(56, 2);
  if (frame_bit(10)) {
    tc.rate = 29;
  } else {
    const double fps = sample_rate_ / (bit_length_ * 80);
    tc.rate = fps < 24.5 ? 24 : fps < 27.5 ? 25 : 30;
  }
  if (tc.frames < 30 && tc.seconds < 60 && tc.minutes < 60 && tc.hours < 24) frames.push_back(tc);
}

bool dispatch_timecode(InputMatcher& matcher, double seconds, std::int32_t rate, std::vector<FiredAction>& actions) {
  const bool had = matcher.timecode_has_last;
  const double previous = matcher.timecode_last;
  matcher.timecode_has_last = true;
  matcher.timecode_last = seconds;
  if (!had) return true;
  const double d = seconds - previous;
  if (d == 0) return true;
  if (d < 0 || d > 1) return false;
  for (const InputBinding& b : matcher.config.bindings) {
    if (b.kind != input_kind_timecode) continue;
    Timecode at;
    if (!parse_timecode(b.timecode, at)) continue;
    if (b.action == action_master || b.action == action_output_blackout) continue;
    if ((b.action == action_go_cue || b.action == action_load_cue) && b.cue.empty()) continue;
    at.rate = rate;  // a trigger typed with ';' still counts frames at the incoming rate
    const double when = timecode_seconds(at);
    if (previous < when && when <= seconds + 0.000000001)
      add_cue_action(actions, b.action, b.cue, "Timecode " + escape_text(b.timecode), b.layer);
  }
  return true;
}

}  // namespace vh
