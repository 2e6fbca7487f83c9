#pragma once
// Inside the audio engine: one voice slot, shared by the engine thread (owner flags), the
// service thread (open, decode) and the device callback (mix). Not for other folders.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/audio_engine.h"
#include "media/movie_sound.h"
#include "media/sound_decoder.h"

namespace vh {

// Seconds to frames at 48 kHz: the integer part of max(seconds x 48000, 0).
inline uint64_t frames_of(double seconds) {
  double f = seconds * kMixRate;
  if (!(f > 0)) return 0;
  if (f >= 1.8e19) return UINT64_MAX / 2;
  return static_cast<uint64_t>(f);
}

struct SegmentRecord {
  std::atomic<int32_t> sequence{0};  // odd while being written
  std::atomic<uint64_t> stamp{0};    // frames_written when the segment began
  std::atomic<uint64_t> position{0};
  std::atomic<uint64_t> crossfade_from{0};
  std::atomic<uint64_t> crossfade_frames{0};
};

struct VampSegment {
  uint64_t from = 0;
  uint64_t to = 0;
  uint64_t crossfade_frames = 0;
  int32_t times = 0;  // 0: until devamped
};

enum VoiceStateValue : int32_t {
  kFree = 0,
  kClaimed = 1,
  kOpenRequested = 2,
  kOpened = 3,
  kPlaying = 4,
  kEnded = 5,
};

struct AudioEngine::Voice {
  // Owner side (engine thread writes, others read).
  std::atomic<int32_t> state{kFree};
  std::atomic<uint32_t> generation{1};
  std::atomic<bool> release{false};
  std::atomic<bool> play{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> stopping{false};
  std::atomic<uint32_t> fade_frames{480};
  std::atomic<uint8_t> fade_curve{1};
  std::atomic<float> gain{1.0f};
  std::atomic<float> routes[kMaxSourceChannels][kMaxOutputs];
  // Routes asked for while the voice is still opening are kept here and applied when it
  // opens (the layers send routes only when they change, so none may be lost). The mutex is
  // taken only by set_voice_routes before the voice opens and by the service while it opens.
  std::mutex route_mutex;
  bool has_pending_routes = false;
  std::vector<SoundRoute> pending_routes;

  // Open request and decoding (service thread).
  VoiceRequest request;
  SoundDecoder decoders[2];
  bool decoder_open[2] = {false, false};
  std::unique_ptr<MovieSound> movies[2];
  uint64_t decoder_pos[2] = {0, 0};
  int current = 0;
  uint64_t start_frame = 0;
  uint64_t end_frame = 0;
  uint64_t crossfade_length = 0;
  bool crossfading = false;
  uint64_t crossfade_done = 0;
  uint64_t frames_written = 0;
  uint64_t loop_crossfade_frames = 0;
  std::array<VampSegment, 16> vamps{};
  int vamp_count = 0;
  int vamp_index = 0;
  int vamp_repeats = 0;
  std::atomic<bool> has_vamps{false};
  std::atomic<bool> devamp_asked{false};
  std::atomic<bool> devamp_pending{false};
  std::atomic<bool> past_vamps{false};
  std::atomic<int32_t> passes{0};
  std::atomic<int32_t> published_vamp_index{0};
  std::atomic<int32_t> published_vamp_count{0};
  std::atomic<int64_t> end_mark{-1};

  // The ring: single producer (service), single consumer (mixer).
  std::vector<float> ring;
  uint32_t ring_channels = 0;
  uint32_t ring_capacity = 0;
  std::atomic<uint64_t> write_pos{0};
  std::atomic<uint64_t> read_pos{0};

  std::string error;  // written by the service before the voice ends; read by the owner after
  SegmentRecord segments[32];
  std::atomic<uint32_t> segment_count{0};
  uint32_t source_channels = 0;
  uint64_t fade_in_frames = 0;
  uint64_t fade_in_start_frames = 0;
  uint64_t end_fade_frames = 0;
  bool loop = false;
  uint8_t fade_shape = 1;
  std::atomic<uint64_t> part_frames{0};
  std::atomic<bool> decode_done{false};

  // Mixer side.
  uint64_t mixed_frames = 0;
  double last_gain = 1.0;
  uint32_t stop_fade_done = 0;
  double pause_gain = 1.0;
  std::atomic<uint64_t> mixer_position{0};
};

// Fills a voice's routes matrix from a route list (empty: the default for its channels).
void rebuild_routes(AudioEngine::Voice& v, const std::vector<SoundRoute>& routes,
                    uint32_t source_channels);

// The part of a path after its last '/' or '\'.
std::string file_name_of(const std::string& path);

}  // namespace vh
