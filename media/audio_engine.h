#pragma once
// The 64-voice sound engine. The engine thread drives voices through lock-free operations;
// the audio service thread opens and decodes ahead; the device callback mixes at 48 kHz.
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "show/cue.h"

namespace vh {

struct AudioSettings {
  bool open_devices = true;       // false: no device is ever opened, voices only
  std::string backend;            // "null": only the silent output is used
  double buffer_ms = 10.0;        // wanted device buffer
  double read_ahead_seconds = 1.0;  // how far each voice decodes ahead of the mixer
};

struct AudioDevice {
  std::string name;
  bool is_default = false;
};

struct VoiceRequest {
  std::string path;
  double in = 0;
  double out = 0;  // 0 or less: the end of the file
  bool loop = false;
  double loop_crossfade = 0;
  std::vector<Vamp> vamps;
  double fade_in = 0;
  double fade_in_at = 0;
  double fade_out = 0;
  uint8_t fade_shape = 1;  // 1 linear, 2 ease, other equal power
  double level_db = 0;
  std::vector<SoundRoute> routes;  // empty: by the file's channel count
  double start_offset = 0;
};

struct VoicePosition {
  double position = 0;
  int32_t segment = 0;
  double crossfade_position = -1;
  float crossfade_fraction = 1.0f;
};

struct VampStatus {
  bool has_vamps = false;
  bool devamp_asked = false;
  bool past_vamps = false;
  int32_t passes = 0;
  int32_t vamp_index = 0;
  int32_t vamp_count = 0;
  bool devamp_pending = false;
};

struct AudioStatus {
  bool service_running = false;
  bool device_running = false;
  bool silent = false;
  bool device_missing = false;
  std::string backend;
  std::string device_name;
  std::string wanted_device;
  uint32_t outputs = 0;
  uint32_t sample_rate = 0;
  double buffer_ms = 0;
  uint32_t voices_playing = 0;
  uint64_t late_frames = 0;
  std::vector<float> peaks;
};

class SoundDecoder;
class MovieSound;

class AudioEngine {
public:
  using Settings = AudioSettings;
  static constexpr int kVoices = 64;
  static constexpr int kMaxOutputs = 64;
  static constexpr int kMaxSourceChannels = 8;

  explicit AudioEngine(AudioSettings settings);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  void start();
  void stop();

  // Voice operations (engine thread). A handle is generation << 32 | slot.
  uint64_t start_voice(const VoiceRequest& request);
  void play_voice(uint64_t handle);
  void stop_voice(uint64_t handle);
  void fade_voice(uint64_t handle, double seconds, uint8_t curve);
  void set_voice_level(uint64_t handle, double level_db);
  void set_voice_paused(uint64_t handle, bool paused);
  void set_voice_routes(uint64_t handle, const std::vector<SoundRoute>& routes);
  void devamp_voice(uint64_t handle);

  // Queries (lock-free).
  uint8_t voice_state(uint64_t handle) const;  // 0 none, 1 opening, 2 opened, 3 playing, 4 ended
  VoicePosition voice_position(uint64_t handle) const;
  VampStatus voice_vamp_status(uint64_t handle) const;
  double voice_length(uint64_t handle) const;
  std::string voice_error(uint64_t handle) const;

  // Status and device settings (any thread).
  void status(AudioStatus& out);
  std::vector<AudioDevice> devices();
  void rescan_devices();
  void set_device(const std::string& name, double buffer_ms);

  // The device callback's work: fills frames x channels interleaved floats.
  void mix(float* output, uint32_t frames, uint32_t channels);
  // One pass of the service over every voice (open, fill, free).
  void service_voices();

  struct Voice;
  struct DeviceState;

private:
  friend struct DeviceState;
  Voice* voice_of(uint64_t handle) const;
  void notify();

  // mixer
  void mix_voice(Voice& v, float* output, uint32_t frames, uint32_t channels);
  // voice service
  void open_voice(Voice& v);
  // An opened voice with nothing to play: it ends on the mixer's first block once played.
  void open_empty_voice(Voice& v);
  int open_decoder(SoundDecoder& decoder, const VoiceRequest& request, uint32_t channels,
                   std::unique_ptr<MovieSound>& movie, std::string& error);
  void fill_voice(Voice& v);
  bool jump(Voice& v, uint64_t target, uint64_t crossfade_frames);
  void crossfade_step(Voice& v, uint64_t free_frames);
  void next_vamp(Voice& v);
  bool log_segment(Voice& v, uint64_t position, uint64_t crossfade_from,
                   uint64_t crossfade_frames);
  void close_voice(Voice& v);
  void write_ring(Voice& v, const float* frames, uint64_t count);
  // devices and service
  void service();
  void manage_devices(bool first);
  bool open_device(bool main_context, const AudioDevice* device);
  void close_device();
  void list_devices();
  void on_device_notification();

  AudioSettings settings_;
  std::unique_ptr<Voice[]> voices_;
  std::unique_ptr<DeviceState> device_;
  std::thread service_thread_;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> running_{false};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::vector<float> decode_[2];

  std::mutex settings_mutex_;
  std::string wanted_device_;
  double wanted_buffer_ms_ = 10.0;
  bool settings_changed_ = true;
  bool rescan_wanted_ = true;
  std::vector<AudioDevice> device_list_;

  std::vector<float> mix_buffer_;
  std::atomic<float> peaks_[kMaxOutputs];
  std::atomic<uint64_t> late_frames_{0};
  std::atomic<uint32_t> voices_playing_{0};
};

// Linear gain of a level in dB, clamped to -120..12; -120 or less is silence.
float gain_of(double level_db);
// The fade curve: 1 linear, 2 ease (smoothstep), any other value equal power.
inline double fade_shape(uint8_t kind, double x) {
  if (kind == 1) return x;
  if (kind == 2) return (3.0 - 2.0 * x) * x * x;
  return std::sin(x * 1.5707963267948966);
}

}  // namespace vh
