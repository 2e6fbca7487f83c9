// LTC sound made by libltc's encoder, and what libltc's own decoder reads from sound: the
// independent peer the LTC decoder is checked against (tests and the benchmark only).
#pragma once

#include <ltc.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "io/timecode.h"

namespace vh::test {

struct LtcAudio {
  std::vector<float> samples;      // 48 kHz, -1..1
  std::vector<Timecode> encoded;   // each frame in order (rate 29 marks drop-frame)
};

// `frames` frames of LTC from `start` at `fps` (24, 25, 29.97 or 30); `drop_frame` sets the
// drop-frame flag whatever the rate. The 8-bit encoder output becomes floats of full scale.
inline LtcAudio make_ltc(double fps, int frames, Timecode start, bool drop_frame = false) {
  const LTC_TV_STANDARD standard = fps == 25 ? LTC_TV_625_50 : fps == 24 ? LTC_TV_FILM_24 : LTC_TV_525_60;
  LTCEncoder* e = ltc_encoder_create(48000, fps, standard, 0);
  ltc_encoder_set_volume(e, 0.0);
  SMPTETimecode st{};
  std::strcpy(st.timezone, "+0000");
  st.hours = static_cast<unsigned char>(start.hours);
  st.mins = static_cast<unsigned char>(start.minutes);
  st.secs = static_cast<unsigned char>(start.seconds);
  st.frame = static_cast<unsigned char>(start.frames);
  ltc_encoder_set_timecode(e, &st);
  if (drop_frame) {
    LTCFrame f;
    ltc_encoder_get_frame(e, &f);
    f.dfbit = 1;
    ltc_encoder_set_frame(e, &f);
  }
  LtcAudio out;
  for (int i = 0; i < frames; ++i) {
    LTCFrame f;
    ltc_encoder_get_frame(e, &f);
    ltc_encoder_get_timecode(e, &st);
    out.encoded.push_back(Timecode{st.hours, st.mins, st.secs, st.frame, f.dfbit ? 29 : static_cast<int>(std::lround(fps))});
    ltc_encoder_encode_frame(e);
    ltcsnd_sample_t* buffer = nullptr;
    const int n = ltc_encoder_get_bufferptr(e, &buffer, 1);
    for (int k = 0; k < n; ++k) out.samples.push_back((static_cast<float>(buffer[k]) - 128.0f) / 127.0f);
    ltc_encoder_inc_timecode(e);
  }
  ltc_encoder_free(e);
  return out;
}

// The frames libltc's decoder reads from the sound (rate left at 30: it does not tell it).
inline std::vector<Timecode> libltc_decode(const std::vector<float>& samples, double fps) {
  LTCDecoder* d = ltc_decoder_create(static_cast<int>(48000 / fps), 64);
  std::vector<float> copy = samples;
  std::vector<Timecode> out;
  const std::size_t step = 1024;
  for (std::size_t at = 0; at < copy.size(); at += step) {
    const std::size_t n = std::min(step, copy.size() - at);
    ltc_decoder_write_float(d, copy.data() + at, n, static_cast<ltc_off_t>(at));
    LTCFrameExt fe;
    while (ltc_decoder_read(d, &fe)) {
      if (fe.reverse) continue;
      SMPTETimecode st;
      ltc_frame_to_time(&st, &fe.ltc, 0);
      out.push_back(Timecode{st.hours, st.mins, st.secs, st.frame, 30});
    }
  }
  ltc_decoder_free(d);
  return out;
}

}  // namespace vh::test
