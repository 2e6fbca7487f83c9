#pragma once
// A movie's plain PCM sound track presented as a RIFF/WAVE file held in memory, so the sound
// decoder can read it; and the sound check the editor runs when a sound is put on a cue.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vh {

class MovReader;

class MovieSound {
public:
  MovieSound();
  ~MovieSound();
  MovieSound(const MovieSound&) = delete;
  MovieSound& operator=(const MovieSound&) = delete;

  // Bytes copied into dest (0 at the end of the stream or when the movie cannot be read).
  uint64_t read(void* dest, uint64_t bytes);
  // origin 0 start, 1 current, 2 end. False (nothing moves) outside 0..stream_size().
  bool seek(int64_t offset, int origin);
  uint64_t tell() const { return read_position; }
  uint64_t stream_size() const { return header.size() + data_bytes; }

  std::unique_ptr<MovReader> reader;
  int track = -1;  // index into the reader's tracks, -1 when none
  std::vector<uint64_t> chunk_starts;
  std::vector<uint8_t> header;
  std::vector<uint8_t> scratch;
  int32_t channels = 0;
  double rate = 0;
  int32_t bytes_per_sample = 0;
  uint64_t total_frames = 0;
  uint64_t lead_in_frames = 0;
  uint64_t data_bytes = 0;
  uint64_t read_position = 0;

private:
  bool read_pcm(uint64_t offset, uint8_t* dest, uint64_t bytes);
  friend bool open_movie_sound(MovieSound&, const std::string&, std::string&);
};

// True for ".mov", ".mp4", ".m4v" and ".qt" names (any case); a ":stream" suffix is ignored.
bool is_movie_path(const std::string& path);

// Opens the first plain PCM sound track of a movie. On false, error says why.
bool open_movie_sound(MovieSound& stream, const std::string& path, std::string& error);

struct SoundProbe {
  bool ok = false;
  uint32_t channels = 0;
  int32_t sample_rate = 0;
  double length = 0;
  std::string message;
};

// Channels, rate and length of a sound file or a movie's PCM sound, or why it cannot play.
SoundProbe probe_sound_file(const std::string& path);

}  // namespace vh
