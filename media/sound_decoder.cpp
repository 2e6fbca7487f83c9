/*
 * Decodes a sound file, or a movie's sound offered as a WAV stream, into interleaved float frames
 * with the wanted channel count. libsndfile reads the samples, convert_channels() changes the
 * layout, and libsamplerate then brings them to kMixRate unless the caller keeps the native rate.
 * open() comes first; read() continues from position_, which counts output frames, and seek()
 * moves it. Input read ahead for the resampler stays in input_ between reads, so seek() and
 * close() have to drop it together with the position.
 */
#include "media/sound_decoder.h"

#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "media/movie_sound.h"

namespace vh {

namespace {

// Virtual I/O over a movie's in-memory WAV stream.
sf_count_t movie_get_length(void* user) {
  return static_cast<sf_count_t>(static_cast<MovieSound*>(user)->stream_size());
}
sf_count_t movie_seek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<MovieSound*>(user);
  // MovieSound takes 0, 1 and 2 for start, current position and end.
  int origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
  if (!m->seek(offset, origin)) return -1;
  return static_cast<sf_count_t>(m->tell());
}
sf_count_t movie_read(void* ptr, sf_count_t count, void* user) {
  // A negative count would turn into a huge unsigned one in the cast below.
  if (count <= 0) return 0;
  return static_cast<sf_count_t>(
      static_cast<MovieSound*>(user)->read(ptr, static_cast<uint64_t>(count)));
}
// The table needs a write entry, though the stream is only opened for reading.
sf_count_t movie_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t movie_tell(void* user) {
  return static_cast<sf_count_t>(static_cast<MovieSound*>(user)->tell());
}

// Frames that raw_ and input_ hold; read_file() reads at most this many at a time, so raw_ cannot
// overflow.
constexpr size_t kChunkFrames = 4096;
// The resampler may give a few frames fewer than the rounded length at the very end.
constexpr uint64_t kTailPad = 64;

}  // namespace

std::string sound_error_text(const char* text) {
  // Trailing stops, spaces and line breaks go, so that the text can be set inside a longer
  // message: "Bad file.\n" becomes "Bad file". Null or nothing left gives "unknown reason".
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '.' || s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s.empty() ? std::string("unknown reason") : s;
}

bool is_regular_file(const std::string& path, std::string& error) {
  struct stat st {};
  // stat follows links, so a link to a regular file passes.
  if (::stat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  return true;
}

SoundDecoder::SoundDecoder() = default;
SoundDecoder::~SoundDecoder() { close(); }

void SoundDecoder::close() {
  // Handles are tested before release, so calling this twice, or before any open, does nothing
  // harmful. The movie is not owned and is merely forgotten.
  if (file_) sf_close(static_cast<SNDFILE*>(file_));
  if (resampler_) src_delete(static_cast<SRC_STATE*>(resampler_));
  file_ = nullptr;
  resampler_ = nullptr;
  movie_ = nullptr;
  file_channels_ = out_channels_ = file_rate_ = 0;
  file_frames_ = length_ = position_ = 0;
  input_done_ = false;
  input_used_ = input_count_ = 0;
  tail_padded_ = 0;
  native_rate_ = false;
}

int SoundDecoder::open(const std::string& path, uint32_t channels, MovieSound* movie,
                       std::string& error, bool resample) {
  // Whatever was open is gone even if this call fails.
  close();
  error.clear();
  SF_INFO info{};
  SNDFILE* f = nullptr;
  if (movie) {
    movie->seek(0, 0);  // the stream may have been read before
    static SF_VIRTUAL_IO io{movie_get_length, movie_seek, movie_read, movie_write, movie_tell};
    f = sf_open_virtual(&io, SFM_READ, &info, movie);
  } else {
    // Tested before opening, because opening a FIFO to read would wait for a writer.
    if (!is_regular_file(path, error)) return SF_ERR_SYSTEM;
    f = sf_open(path.c_str(), SFM_READ, &info);
  }
  if (!f) {
    // With no handle to ask, libsndfile keeps the reason for a failed open under the null handle.
    int code = sf_error(nullptr);
    error = sound_error_text(sf_strerror(nullptr));
    // 0 means success to the caller, so a failure without a code gets a nonzero one.
    return code != 0 ? code : SF_ERR_UNRECOGNISED_FORMAT;
  }
  if (info.channels <= 0 || info.samplerate <= 0 || info.samplerate > 1'000'000) {
    sf_close(f);
    error = "the file gives no usable channel count or rate";
    return SF_ERR_MALFORMED_FILE;
  }
  file_ = f;
  movie_ = movie;
  file_channels_ = static_cast<uint32_t>(info.channels);
  out_channels_ = channels == 0 ? file_channels_ : channels;
  file_rate_ = static_cast<uint32_t>(info.samplerate);
  native_rate_ = !resample;
  // Pipes and some streams report no length (or an absurd one).
  if (info.frames > 0 && info.frames < (sf_count_t{1} << 47)) {
    // When the length is unknown, file_frames_ and length_ stay 0, and read() and seek() then
    // apply no limit.
    file_frames_ = static_cast<uint64_t>(info.frames);
    if (file_rate_ == kMixRate || native_rate_) {
      length_ = file_frames_;
    } else {
      // Rounded to the nearest frame; read() pads or trims to exactly this many.
      length_ = (file_frames_ * kMixRate + file_rate_ / 2) / file_rate_;
    }
  }
  raw_.assign(kChunkFrames * file_channels_, 0.0f);
  if (file_rate_ != kMixRate && !native_rate_) {
    int err = 0;
    // Channels are converted before resampling, so the resampler and input_ use the output count
    // while raw_ uses the file's.
    SRC_STATE* src = src_new(SRC_LINEAR, static_cast<int>(out_channels_), &err);
    if (!src) {
      close();
      error = src_strerror(err);
      return SF_ERR_SYSTEM;
    }
    resampler_ = src;
    input_.assign(kChunkFrames * out_channels_, 0.0f);
  }
  return 0;
}

bool SoundDecoder::seek(uint64_t frame) {
  if (!file_) return false;
  auto* f = static_cast<SNDFILE*>(file_);
  uint64_t target = frame;
  if (length_ != 0 && target > length_) target = length_;
  // The caller counts in output frames. With a file at half of kMixRate, frame 1000 is file frame
  // 500. The product is formed in long double so that a large frame number cannot overflow it.
  uint64_t file_frame = file_rate_ == kMixRate || native_rate_
                            ? target
                            : static_cast<uint64_t>(static_cast<long double>(target) *
                                                    file_rate_ / kMixRate);
  if (file_frames_ != 0 && file_frame > file_frames_) file_frame = file_frames_;
  if (sf_seek(f, static_cast<sf_count_t>(file_frame), SEEK_SET) < 0) return false;
  // The resampler remembers earlier input, which would otherwise leak into the sound after the
  // jump.
  if (resampler_) src_reset(static_cast<SRC_STATE*>(resampler_));
  position_ = target;
  input_done_ = false;
  input_used_ = input_count_ = 0;
  tail_padded_ = 0;
  return true;
}

void SoundDecoder::convert_channels(const float* in, float* out, uint64_t frames) const {
  const uint32_t ci = file_channels_;
  const uint32_t co = out_channels_;
  if (co == 1 && ci > 1) {
    // Mixing down to mono averages the channels: 0.5 and 0.25 give 0.375.
    const float scale = 1.0f / static_cast<float>(ci);
    for (uint64_t i = 0; i < frames; ++i) {
      float sum = 0;
      for (uint32_t c = 0; c < ci; ++c) sum += in[i * ci + c];
      out[i] = sum * scale;
    }
    return;
  }
  // More channels than asked are mixed down: channel k joins output k modulo the count, so
  // nothing of the file is lost. Fewer: the missing outputs are silent, except that mono
  // feeds every output.
  for (uint64_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < co; ++c) {
      float v = 0;
      if (c < ci) {
        // With six channels and two outputs, output 0 sums channels 0, 2 and 4, and output 1 sums
        // 1, 3 and 5. The sum is not scaled, so it can exceed the range of a single channel.
        for (uint32_t k = c; k < ci; k += co) v += in[i * ci + k];
      } else if (ci == 1) {
        v = in[i * ci];
      }
      out[i * co + c] = v;
    }
  }
}

uint64_t SoundDecoder::read_file(float* out, uint64_t frames) {
  auto* f = static_cast<SNDFILE*>(file_);
  uint64_t done = 0;
  while (done < frames) {
    uint64_t want = std::min<uint64_t>(frames - done, kChunkFrames);
    sf_count_t got;
    // Equal counts need no conversion, so the samples go straight to the caller's buffer.
    if (file_channels_ == out_channels_) {
      got = sf_readf_float(f, out + done * out_channels_, static_cast<sf_count_t>(want));
    } else {
      got = sf_readf_float(f, raw_.data(), static_cast<sf_count_t>(want));
      if (got > 0) convert_channels(raw_.data(), out + done * out_channels_, got);
    }
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
    // A short block is taken as the end of the file.
    if (static_cast<uint64_t>(got) < want) break;
  }
  return done;
}

uint64_t SoundDecoder::read(float* out, uint64_t frames) {
  if (!file_ || frames == 0) return 0;
  // The comparison keeps the unsigned subtraction from wrapping when position_ is already at or
  // past the end.
  if (length_ != 0) frames = std::min(frames, length_ > position_ ? length_ - position_ : 0);
  if (frames == 0) return 0;
  uint64_t done = 0;
  if (!resampler_) {
    done = read_file(out, frames);
  } else {
    auto* src = static_cast<SRC_STATE*>(resampler_);
    const double ratio = static_cast<double>(kMixRate) / file_rate_;
    while (done < frames) {
      // Refills only once the last block is used up; what a read leaves over serves the next one.
      // A file of exactly 4096 frames shows its end at the second refill, which returns 0.
      if (input_used_ >= input_count_ && !input_done_) {
        input_count_ = read_file(input_.data(), kChunkFrames);
        input_used_ = 0;
        if (input_count_ < kChunkFrames) input_done_ = true;
      }
      SRC_DATA d{};
      d.data_in = input_.data() + input_used_ * out_channels_;
      d.input_frames = static_cast<long>(input_count_ - input_used_);
      d.data_out = out + done * out_channels_;
      d.output_frames = static_cast<long>(std::min<uint64_t>(frames - done, 1 << 20));
      // Tells the resampler that no more input follows, so that it gives out what it still holds
      // back.
      d.end_of_input = input_done_ ? 1 : 0;
      d.src_ratio = ratio;
      if (src_process(src, &d) != 0) break;
      input_used_ += static_cast<size_t>(d.input_frames_used);
      done += static_cast<uint64_t>(d.output_frames_gen);
      // Nothing taken, nothing given and no input left: another pass would change nothing and the
      // loop would not end.
      if (d.output_frames_gen == 0 && d.input_frames_used == 0 && input_done_) break;
    }
  }
  // A resampled file, or a file shorter than its header said, gives exactly its length:
  // only the resampler's tail is padded; a truly short file ends early.
  if (resampler_ && length_ != 0 && done < frames && input_done_) {
    // The 64 frames are a budget for the whole tail, not for one call. If 100 frames are missing,
    // this read adds 64 silent ones and the next adds none.
    uint64_t pad = std::min<uint64_t>(frames - done, kTailPad - tail_padded_);
    std::fill(out + done * out_channels_, out + (done + pad) * out_channels_, 0.0f);
    tail_padded_ += pad;
    done += pad;
  }
  position_ += done;
  return done;
}

}  // namespace vh
