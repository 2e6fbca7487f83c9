#pragma once
// Inside the audio engine: the sound device, the silent stand-in and the device list.
// Devices go through SDL's audio; the silent stand-in is a thread of ours that pulls the
// mixer at real-time pace. Not for other folders.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/audio_engine.h"

namespace vh {

// The silent output: takes the mixed sound at its own real-time pace and drops it.
class NullAudioDevice {
public:
  using Pull = void (*)(void* user, float* out, uint32_t frames, uint32_t channels);
  ~NullAudioDevice() { close(); }
  bool open(Pull pull, void* user, uint32_t period_frames);
  void close();
  uint32_t channels() const { return 2; }
  uint32_t rate() const { return 48000; }
  uint32_t period() const { return period_; }

private:
  void run();
  Pull pull_ = nullptr;
  void* user_ = nullptr;
  uint32_t period_ = 480;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct AudioEngine::DeviceState {
  AudioEngine* engine = nullptr;
  bool main_up = false;  // SDL's audio subsystem started
  bool null_up = false;  // the silent stand-in is available
  uint32_t sdl_device = 0;  // SDL_AudioDeviceID, 0 when none
  NullAudioDevice null_device;
  bool null_open = false;
  uint32_t channels = 0;  // of the open device
  uint32_t device_channels = 0;  // the device's own count, as the system reports it; 0: unknown
  uint32_t sdl_period = 0;
  std::string open_name;
  uint32_t sdl_rate = 0;
  double open_buffer_ms = 10.0;
  std::atomic<bool> device_running{false};
  std::atomic<bool> device_stopped{false};
  int64_t last_rescan = 0;

  std::thread worker;
  std::mutex list_mutex;
  std::condition_variable list_cond;
  bool rescan_request = false;
  bool worker_stop = false;
  bool list_ready = false;
  bool list_ok = false;
  std::vector<AudioDevice> found_devices;

  bool rescan_in_flight = false;
  bool reopen_needed = false;

  std::mutex status_mutex;
  bool silent = false;
  bool device_missing = false;
  std::string backend;
  std::string device_name;
  uint32_t outputs = 0;
  uint32_t sample_rate = 0;
  double buffer_ms = 0;
};

}  // namespace vh
