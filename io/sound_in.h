#pragma once
// One channel of a sound input for LTC, through SDL's audio capture, and the list of sound
// inputs for the Inputs panel. SDL's audio is shared with the playback engine (app/sdl_audio.h).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vh {

class SoundIn {
public:
  static constexpr std::size_t ring_size = 131072;  // samples: 2.7 s at 48 kHz

  SoundIn();
  ~SoundIn();
  SoundIn(const SoundIn&) = delete;
  SoundIn& operator=(const SoundIn&) = delete;

  // Opens and starts the capture device with exactly that name (the system's default when
  // the name is empty) at 48 kHz float; channel 2 or more captures two channels and keeps
  // the second, anything else one. False with a sentence in `problem` when it cannot.
  bool open(const std::string& name, std::int32_t channel, std::string& problem);
  void stop();
  // The device is open, started and still delivering (not unplugged).
  bool running() const;
  std::int32_t sample_rate() const;
  // Appends every sample captured since the previous call.
  void take_samples(std::vector<float>& out);

  // The capture side, on SDL's thread: keeps one channel of each frame until the ring is
  // full, and drops what finds it full. Never locks or allocates.
  void on_samples(const float* input, std::size_t frames);

private:
  struct alignas(32) Ring {
    float samples[ring_size];
  };
  bool context_ready_ = false;  // this input counts as a user of SDL's audio
  std::uint32_t device_ = 0;    // SDL_AudioDeviceID; 0 none
  bool running_ = false;
  std::int32_t sample_rate_ = 48000;
  std::int32_t channel_ = 0;   // which sample of a frame is kept: 0 or 1
  std::int32_t channels_ = 1;  // channels captured per frame: 1 or 2
  std::unique_ptr<Ring> ring_;
  std::atomic<std::uint64_t> written_{0};  // by the capture thread, stored after the samples
  std::atomic<std::uint64_t> read_{0};     // by the inputs loop
};

// The capture device names from the last listing; never waits for the sound system. A
// listing runs on a thread of its own when `refresh` asks for one, when nothing was listed
// yet, or when the list is more than 10 s old; `still_looking` tells one is running.
std::vector<std::string> list_sound_inputs(bool refresh, bool& still_looking);
// The listing itself: the names in the sound system's order. An empty list, and when asked
// for the sentence "No sound system is available for input.", when no sound system starts.
std::vector<std::string> list_capture_devices(std::string* problem = nullptr);
// The listing thread's work: lists and stores the result in the cache.
void refresh_sound_inputs();

}  // namespace vh
