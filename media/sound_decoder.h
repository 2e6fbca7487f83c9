#pragma once
// Sound file decoding for the audio engine: WAV, AIFF, FLAC and MP3 through libsndfile,
// or a movie's PCM track through a MovieSound stream; always 32-bit float at 48 kHz.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vh {

class MovieSound;

// Every frame count of the audio engine is a count at this rate.
inline constexpr uint32_t kMixRate = 48000;

class SoundDecoder {
public:
  SoundDecoder();
  ~SoundDecoder();
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  // Opens a file by path, or the given movie stream when `movie` is not null (it must
  // outlive the decoder). channels 0 keeps the file's channel count; any other value makes
  // the decoder convert to that many. Returns 0 or a libsndfile error code; `error` gets the
  // reason in words on failure.
  // With resample false the file is read at its own rate (file_rate()) and frame counts,
  // length() included, are at that rate.
  int open(const std::string& path, uint32_t channels, MovieSound* movie, std::string& error,
           bool resample = true);
  void close();
  bool is_open() const { return file_ != nullptr; }

  uint32_t channels() const { return out_channels_; }
  uint32_t file_channels() const { return file_channels_; }
  uint32_t file_rate() const { return file_rate_; }
  // Length in frames at 48 kHz; 0 when the file does not tell.
  uint64_t length() const { return length_; }
  // Frames of the file at its own rate; 0 when unknown.
  uint64_t file_frames() const { return file_frames_; }

  // Moves to a frame at 48 kHz. False when the file cannot seek there.
  bool seek(uint64_t frame);
  // Reads up to `frames` frames of channels() floats each; fewer only at the end.
  uint64_t read(float* out, uint64_t frames);

private:
  uint64_t read_file(float* out, uint64_t frames);  // file rate, output channels
  void convert_channels(const float* in, float* out, uint64_t frames) const;

  void* file_ = nullptr;       // SNDFILE*
  void* resampler_ = nullptr;  // SRC_STATE*
  MovieSound* movie_ = nullptr;
  uint32_t file_channels_ = 0;
  uint32_t out_channels_ = 0;
  uint32_t file_rate_ = 0;
  uint64_t file_frames_ = 0;
  uint64_t length_ = 0;
  uint64_t position_ = 0;  // output frames given since the last seek, plus the seek target
  bool input_done_ = false;
  uint64_t tail_padded_ = 0;
  bool native_rate_ = false;
  std::vector<float> raw_;     // file frames as read
  std::vector<float> input_;   // converted, waiting for the resampler
  size_t input_used_ = 0;      // frames of input_ consumed
  size_t input_count_ = 0;     // frames held in input_
};

// Whether a path names a regular file (reading a FIFO or a device would block or never end).
bool is_regular_file(const std::string& path, std::string& error);

// A libsndfile message as a reason inside a sentence (no full stop of its own).
std::string sound_error_text(const char* text);

}  // namespace vh
