#include "io/sound_in.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/sdl_audio.h"
#include "io/input_texts.h"

namespace vh {

namespace {

constexpr const char* no_sound_system = "No sound system is available for input.";

void capture_callback(void* user, Uint8* stream, int length) {
  auto* in = static_cast<SoundIn*>(user);
  if (!stream || length <= 0) return;
  in->on_samples(reinterpret_cast<const float*>(stream), static_cast<std::size_t>(length) / sizeof(float));
}

// Capture device names, copied at once (SDL's own texts go with its next listing).
// Under sdl_audio_mutex(); false when SDL cannot list.
bool capture_names(std::vector<std::string>& names) {
  const int count = SDL_GetNumAudioDevices(1);
  if (count < 0) return false;
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
  return true;
}

}  // namespace

SoundIn::SoundIn() : ring_(std::make_unique<Ring>()) {}

SoundIn::~SoundIn() {
  stop();
  if (context_ready_) release_sdl_audio();
}

bool SoundIn::open(const std::string& name, std::int32_t channel, std::string& problem) {
  stop();
  if (!context_ready_) context_ready_ = acquire_sdl_audio();
  if (!context_ready_) {
    problem = no_sound_system;
    end_sdl_thread();
    return false;
  }
  const std::int32_t channels = channel > 1 ? 2 : 1;
  bool ok = false;
  {
    std::lock_guard lock(sdl_audio_mutex());
    if (!name.empty()) {
      std::vector<std::string> names;
      if (!capture_names(names) || std::find(names.begin(), names.end(), name) == names.end()) {
        problem = "Sound input \"" + escape_text(name) + "\" was not found.";
        end_sdl_thread();
        return false;
      }
    }
    channels_ = channels;
    channel_ = channel >= 2 ? 1 : 0;
    read_.store(0);
    written_.store(0);
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 256;  // about 5 ms: timecode reaches the loop soon after it is heard
    want.callback = capture_callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts whatever the device gives to what is asked for.
    device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have, 0);
    if (device_ == 0) {
      problem = "The sound input could not be opened.";
    } else {
      sample_rate_ = have.freq > 0 ? have.freq : 48000;
      SDL_PauseAudioDevice(device_, 0);
      if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        problem = "The sound input could not be started.";
      } else {
        ok = true;
      }
    }
  }
  running_ = ok;
  end_sdl_thread();
  return ok;
}

void SoundIn::stop() {
  if (device_ != 0) {
    {
      std::lock_guard lock(sdl_audio_mutex());
      SDL_CloseAudioDevice(device_);  // the capture thread has ended once this returns
    }
    device_ = 0;
    end_sdl_thread();
  }
  running_ = false;
  sample_rate_ = 48000;
}

bool SoundIn::running() const {
  // A device that was unplugged or taken away reports itself stopped.
  return running_ && SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED;
}

std::int32_t SoundIn::sample_rate() const { return running_ ? sample_rate_ : 48000; }

void SoundIn::on_samples(const float* input, std::size_t count) {
  const std::size_t step = static_cast<std::size_t>(channels_);
  const std::size_t frames = count / step;
  const std::uint64_t taken = read_.load(std::memory_order_acquire);
  std::uint64_t end = written_.load(std::memory_order_relaxed);
  float* ring = ring_->samples;
  for (std::size_t f = 0; f < frames && end - taken < ring_size; ++f, ++end)
    ring[end % ring_size] = input[f * step + static_cast<std::size_t>(channel_)];
  written_.store(end, std::memory_order_release);
}

void SoundIn::take_samples(std::vector<float>& out) {
  const std::uint64_t end = written_.load(std::memory_order_acquire);
  std::uint64_t from = read_.load(std::memory_order_relaxed);
  const float* ring = ring_->samples;
  while (from < end) {
    const std::size_t at = static_cast<std::size_t>(from % ring_size);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - from, ring_size - at));
    out.insert(out.end(), ring + at, ring + at + n);
    from += n;
  }
  read_.store(end, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// The list of sound inputs

std::vector<std::string> list_capture_devices(std::string* problem) {
  std::vector<std::string> names;
  if (!acquire_sdl_audio()) {
    if (problem) *problem = no_sound_system;
    return names;
  }
  {
    std::lock_guard lock(sdl_audio_mutex());
    capture_names(names);
  }
  release_sdl_audio();
  return names;
}

namespace {

struct SoundInputCache {
  std::mutex lock;
  std::vector<std::string> names;
  std::chrono::steady_clock::time_point listed_at;
  bool listed = false;
  bool refreshing = false;
  std::thread thread;

  ~SoundInputCache() {
    // At exit: wait for a listing that still runs.
    if (thread.joinable()) thread.join();
  }
};

SoundInputCache& cache() {
  static SoundInputCache c;
  return c;
}

}  // namespace

void refresh_sound_inputs() {
  std::vector<std::string> names = list_capture_devices(nullptr);
  end_sdl_thread();
  SoundInputCache& c = cache();
  std::lock_guard lock(c.lock);
  c.names = std::move(names);
  c.listed_at = std::chrono::steady_clock::now();
  c.listed = true;
  c.refreshing = false;
}

std::vector<std::string> list_sound_inputs(bool refresh, bool& still_looking) {
  SoundInputCache& c = cache();
  std::lock_guard lock(c.lock);
  const double age = c.listed ? std::chrono::duration<double>(std::chrono::steady_clock::now() - c.listed_at).count()
                              : 1e9;
  if (!c.refreshing && (refresh || !c.listed || age > 10)) {
    // A thread that is not refreshing any more has stored its list and needs the lock no more.
    if (c.thread.joinable()) c.thread.join();
    c.refreshing = true;
    try {
      c.thread = std::thread(refresh_sound_inputs);
    } catch (const std::system_error&) {
      c.refreshing = false;  // no thread now: asked again at the next call
    }
  }
  still_looking = c.refreshing;
  return c.names;
}

}  // namespace vh
