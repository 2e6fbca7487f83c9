// The audio service thread: sound systems, the device list worker, opening and reopening
// the device (wanted, else default, else the silent stand-in), and the voice passes.
#include "media/audio_devices.h"

#include <SDL2/SDL.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

#include "app/log.h"
#include "app/sdl_audio.h"
#include "app/service_errors.h"
#include "media/audio_voice.h"

namespace vh {

namespace {

// Level 0 goes with ordinary steps, 1 with falling back to another output, and 2 with failures and
// lost devices.
void log_audio(uint8_t level, const std::string& text) { Log::get().add(level, "Audio", text); }

// Not the time of day: only differences between two calls mean anything, and setting the
// computer's clock does not disturb them.
int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// SDL calls this on its own audio thread. `len` counts bytes, so 4096 bytes for 2 channels of
// 4-byte floats are 4096 / 8 = 512 frames.
void sdl_callback(void* user, Uint8* stream, int len) {
  auto* state = static_cast<AudioEngine::DeviceState*>(user);
  const uint32_t channels = state->channels;
  if (channels == 0 || len <= 0) return;
  const uint32_t frames = static_cast<uint32_t>(len) / (sizeof(float) * channels);
  state->engine->mix(reinterpret_cast<float*>(stream), frames, channels);
}

// Here `user` is the engine itself, while sdl_callback is given the DeviceState.
void null_pull(void* user, float* out, uint32_t frames, uint32_t channels) {
  static_cast<AudioEngine*>(user)->mix(out, frames, channels);
}

}  // namespace

// Closing first is needed because assigning to a std::thread that is still joinable ends the
// program. Returns false when the thread cannot be started.
bool NullAudioDevice::open(Pull pull, void* user, uint32_t period_frames) {
  close();
  pull_ = pull;
  user_ = user;
  period_ = period_frames == 0 ? 480 : period_frames;
  // close() leaves the flag set when it ends a thread; without this reset the new one would leave
  // its loop at once.
  stop_.store(false);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    return false;
  }
  return true;
}

// After the join no further pull happens, so the caller may let go of what the pull uses. Must not
// be called from inside the pull, as a thread cannot join itself.
void NullAudioDevice::close() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  thread_.join();
}

// Keeps pace by absolute deadlines, each one period after the last, so the time spent mixing does
// not add up to drift.
void NullAudioDevice::run() {
  std::vector<float> buffer(static_cast<size_t>(period_) * channels());
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const long period_ns = static_cast<long>(static_cast<int64_t>(period_) * 1'000'000'000 / rate());
  while (!stop_.load()) {
    pull_(user_, buffer.data(), period_, channels());
    next.tv_nsec += period_ns;
    // Carries whole seconds over, since clock_nanosleep refuses a nanosecond part of 1'000'000'000
    // or more.
    while (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // After a long stall (a suspended machine), take up the pace from now instead of
    // mixing the missed time in a burst.
    if (now.tv_sec > next.tv_sec + 1) next = now;
    // A deadline already past returns at once, so a short delay is made up by the next pulls.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

}  // namespace vh

namespace vh {

// Body of the audio service thread: resets the state, starts the list worker, then makes a pass at
// least about every 5 ms until a stop is asked for, and takes everything down in a fixed order.
// Errors thrown in a pass are reported and the loop goes on.
void AudioEngine::service() {
  DeviceState& d = *device_;
  log_audio(0, "Audio service started.");
  ServiceErrors errors("Audio", "sound service");
  // A service started again after a stop begins afresh: a new list, then an open.
  {
    std::lock_guard<std::mutex> lock(d.list_mutex);
    d.worker_stop = false;
    d.rescan_request = false;
    d.list_ready = false;
  }
  d.rescan_in_flight = false;
  d.reopen_needed = true;
  d.device_stopped.store(false);
  if (settings_.open_devices) {
    try {
      d.worker = std::thread([this] { list_devices(); });
    } catch (...) {
      log_audio(2, "The device list could not be started; devices are not listed.");
    }
    try {
      manage_devices(true);
    } catch (...) {
      errors.report_unknown(std::current_exception());
    }
  }
  while (!stop_requested_.load()) {
    {
      std::unique_lock<std::mutex> lock(wake_mutex_);
      // Looked at again under the lock, so a stop asked for just before it is not slept through;
      // the 5 ms limit bounds the wait even when nothing wakes it.
      if (!stop_requested_.load())
        wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
    if (stop_requested_.load()) break;
    try {
      if (settings_.open_devices) manage_devices(false);
      service_voices();
    } catch (...) {
      errors.report_unknown(std::current_exception());
    }
  }

  // The worker goes first because it asks SDL for devices, and that has to be over before the
  // sound system is released.
  if (d.worker.joinable()) {
    log_audio(0, "Closing: the device list.");
    {
      // Set under the mutex the worker waits with, so the change cannot fall between its test and
      // its sleep and leave the join waiting.
      std::lock_guard<std::mutex> lock(d.list_mutex);
      d.worker_stop = true;
    }
    d.list_cond.notify_all();
    d.worker.join();
  }
  if (d.device_running.load()) {
    log_audio(0, "Closing: the sound device.");
    // Cleared before the close, so that on_device_notification does not take our own closing for a
    // lost device.
    d.device_running.store(false);
    close_device();
  }
  if (d.main_up || d.null_up) {
    log_audio(0, "Closing: the sound system.");
    if (d.main_up) release_sdl_audio();  // the LTC capture may still use it
    d.main_up = false;
    d.null_up = false;
  }
  {
    std::lock_guard<std::mutex> lock(d.status_mutex);
    d.silent = false;
    d.device_missing = false;
    d.device_name.clear();
    d.outputs = 0;
    d.sample_rate = 0;
  }
  log_audio(0, "Closing: the sounds.");
  // Comes after the device is closed, when its callback no longer mixes from these voices.
  for (int i = 0; i < kVoices; ++i) {
    Voice& v = voices_[i];
    close_voice(v);
    if (v.state.load() != kFree) {
      // The generation rises before the slot is marked free; the release store lets a thread that
      // reads kFree with acquire order see the new generation too.
      v.generation.fetch_add(1);
      v.state.store(kFree, std::memory_order_release);
    }
  }
  SDL_TLSCleanup();
  log_audio(0, "Audio service stopped.");
}

// Only leaves a flag; the next manage_devices pass does the reopening. Without a running device
// the report is dropped.
void AudioEngine::on_device_notification() {
  DeviceState& d = *device_;
  if (d.device_running.load()) d.device_stopped.store(true);
}

void AudioEngine::close_device() {
  DeviceState& d = *device_;
  if (d.sdl_device != 0) {
    std::lock_guard lock(sdl_audio_mutex());
    SDL_CloseAudioDevice(d.sdl_device);
    d.sdl_device = 0;
  }
  if (d.null_open) {
    d.null_device.close();
    d.null_open = false;
  }
}

bool AudioEngine::open_device(bool main_context, const AudioDevice* device) {
  DeviceState& d = *device_;
  const double ms = std::max(d.open_buffer_ms, 1.0);
  // 48 frames make one millisecond at 48000 Hz. 10.7 ms is cut to 10 and gives 480 frames;
  // anything below 1 ms gives 48.
  const uint32_t period = static_cast<uint32_t>(std::floor(ms)) * 48;
  if (!main_context) {
    d.device_channels = 0;
    d.channels = d.null_device.channels();
    d.device_running.store(true);
    if (!d.null_device.open(null_pull, this, period)) {
      d.device_running.store(false);
      return false;
    }
    d.null_open = true;
    return true;
  }
  // The device's own channel count, when the system tells it; 0 lets SDL choose
  // (SDL_AUDIO_CHANNELS, else stereo).
  int native = 0;
  SDL_AudioSpec spec{};
  if (device) {
    const int n = SDL_GetNumAudioDevices(0);
    // Found by name, as an index holds only for the present list. If the spec cannot be read,
    // `native` stays 0 and the device is still opened by its name.
    for (int i = 0; i < n; ++i) {
      const char* name = SDL_GetAudioDeviceName(i, 0);
      if (name && device->name == name && SDL_GetAudioDeviceSpec(i, 0, &spec) == 0) {
        native = spec.channels;
        break;
      }
    }
  } else {
    // SDL allocates this text, so it is freed below once copied; when the call gives none it stays
    // null, which SDL_free accepts.
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) native = spec.channels;
    d.open_name = name ? name : "Default device";
    SDL_free(name);
  }
  if (device) d.open_name = device->name;
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  // Open the device's own count: routes reach outputs up to 64. SDL 2 refuses a count above
  // 8 in the request, but takes one from SDL_AUDIO_CHANNELS when asked for 0 channels, so a
  // larger device is opened that way (set under the SDL audio lock below, and only when the
  // variable does not already say so).
  const int ask = std::clamp(native, 0, 255);
  // The count before any fallback to 8, kept so that manage_devices can log which outputs stay
  // silent.
  d.device_channels = static_cast<uint32_t>(ask);
  // A 6-channel device is asked for 6; a 16-channel one is asked for 0, with the variable set to
  // 16.
  want.channels = static_cast<Uint8>(ask > 8 ? 0 : ask);
  // The field has 16 bits: 1000 ms would be 48000 frames and is held at 32768.
  want.samples = static_cast<Uint16>(std::min<uint32_t>(period, 32768));
  want.callback = sdl_callback;
  want.userdata = &d;
  SDL_AudioSpec have{};
  SDL_AudioDeviceID id;
  {
    std::lock_guard lock(sdl_audio_mutex());  // the LTC capture opens on another thread
    if (ask > 8) {
      const char* set = SDL_getenv("SDL_AUDIO_CHANNELS");
      if (!set || SDL_atoi(set) != ask) SDL_setenv("SDL_AUDIO_CHANNELS", std::to_string(ask).c_str(), 1);
    }
    // Only the channel count may differ from the request; for another rate or format SDL converts,
    // so the callback still gets 48000 Hz floats.
    id = SDL_OpenAudioDevice(device ? device->name.c_str() : nullptr, 0, &want, &have,
                             SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (id == 0 && ask > 8) {
      // Some back ends cannot lay out every count (PulseAudio refuses 10 and 16 channels
      // without a channel map): the device still plays its first 8, as it did before.
      want.channels = 8;
      id = SDL_OpenAudioDevice(device ? device->name.c_str() : nullptr, 0, &want, &have,
                               SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    }
  }
  if (id == 0) return false;
  // The device opens paused. What the callback reads, above all `channels`, is set before the
  // unpause at the end.
  d.sdl_device = id;
  d.channels = have.channels;
  d.sdl_period = have.samples;
  d.sdl_rate = static_cast<uint32_t>(have.freq);
  d.device_running.store(true);
  SDL_PauseAudioDevice(id, 0);
  return true;
}

// Runs on the worker thread, one listing for each wake-up, so a slow device query does not hold up
// the voice passes.
void AudioEngine::list_devices() {
  DeviceState& d = *device_;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(d.list_mutex);
      d.list_cond.wait(lock, [&] { return d.rescan_request || d.worker_stop; });
      // Tested before the request, so a stop wins over a listing still waiting.
      if (d.worker_stop) {
        SDL_TLSCleanup();  // SDL keeps per-thread error texts for threads it did not make
        return;
      }
      d.rescan_request = false;
    }
    // The queries run without list_mutex; the lock is taken again only to hand over the result.
    std::vector<AudioDevice> found;
    bool ok = false;
    if (d.main_up) {
      const int n = SDL_GetNumAudioDevices(0);
      // SDL gives a negative count when it cannot make a list. `ok` then stays false and
      // manage_devices keeps the list it last published.
      if (n >= 0) {
        ok = true;
        std::string default_name;
        char* name = nullptr;
        SDL_AudioSpec spec{};
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) default_name = name;
        SDL_free(name);
        for (int i = 0; i < n; ++i) {
          const char* dn = SDL_GetAudioDeviceName(i, 0);
          if (!dn) continue;
          found.push_back({dn, !default_name.empty() && default_name == dn});
        }
      }
    }
    std::lock_guard<std::mutex> lock(d.list_mutex);
    d.found_devices = std::move(found);
    d.list_ok = ok;
    // Set after a failed listing too, since manage_devices reopens with a sound system only after
    // taking a result.
    d.list_ready = true;
  }
}

// One pass of the device upkeep, run on the service thread. A reopen usually spans several passes:
// one asks the worker for a list, and a later one takes it and opens the device.
void AudioEngine::manage_devices(bool first) {
  DeviceState& d = *device_;
  // 1. The sound systems, on the first pass.
  if (!d.main_up && !d.null_up) {
    if (settings_.backend != "null") {
      // Shared with the LTC capture of the inputs: one driver, counted users.
      if (acquire_sdl_audio())
        d.main_up = true;
      else
        log_audio(1, "No sound system could be started; using the silent stand-in.");
    }
    d.null_up = true;
    if (d.main_up) {
      const char* name = SDL_GetCurrentAudioDriver();
      log_audio(0, std::string("Sound system: ") + (name ? name : "unknown") + ".");
    }
  }
  // 2. The wanted settings.
  std::string wanted;
  double wanted_ms;
  bool changed, rescan;
  {
    // Values and flags are taken under one lock; a change made after it raises the flag again for
    // the next pass.
    std::lock_guard<std::mutex> lock(settings_mutex_);
    wanted = wanted_device_;
    wanted_ms = wanted_buffer_ms_;
    changed = settings_changed_;
    rescan = first || rescan_wanted_;
    settings_changed_ = false;
    rescan_wanted_ = false;
  }
  // 3. A device that stopped on its own (SDL reports it through the device's status).
  if (d.sdl_device != 0 && d.device_running.load() &&
      SDL_GetAudioDeviceStatus(d.sdl_device) == SDL_AUDIO_STOPPED)
    on_device_notification();
  bool expected = true;
  // The exchange clears the flag as it reads it, so one reported stop brings one reopening.
  if (d.device_stopped.compare_exchange_strong(expected, false)) {
    log_audio(2, "The sound device stopped (unplugged or taken by another program). Reopening.");
    d.reopen_needed = true;
    rescan = true;
  } else if (changed) {
    d.reopen_needed = true;
    rescan = true;
  }
  // 4. While the wanted device is missing, look for it every 3 seconds.
  bool missing;
  {
    std::lock_guard<std::mutex> lock(d.status_mutex);
    missing = d.device_missing;
  }
  const int64_t now = steady_ns();
  if (missing && now - d.last_rescan > 3'000'000'000) rescan = true;
  // 5. A finished list.
  bool took_list = false;
  std::vector<AudioDevice> list;
  if (d.rescan_in_flight) {
    // Only tried: if the worker holds the lock, a later pass takes the list instead of waiting
    // here.
    std::unique_lock<std::mutex> lock(d.list_mutex, std::try_to_lock);
    if (lock.owns_lock() && d.list_ready) {
      d.list_ready = false;
      list = std::move(d.found_devices);
      d.found_devices.clear();
      const bool ok = d.list_ok;
      lock.unlock();
      d.rescan_in_flight = false;
      took_list = true;
      if (ok) {
        std::lock_guard<std::mutex> slock(settings_mutex_);
        device_list_ = list;
      }
      if (missing && !wanted.empty()) {
        for (const AudioDevice& dev : list)
          if (dev.name == wanted) {
            log_audio(0, "Sound device \"" + dev.name + "\" is back.");
            d.reopen_needed = true;
          }
      }
    }
  }
  // 6. Ask for a list.
  if (rescan && d.main_up && !d.rescan_in_flight && d.worker.joinable()) {
    d.last_rescan = now;
    d.rescan_in_flight = true;
    {
      std::lock_guard<std::mutex> lock(d.list_mutex);
      d.rescan_request = true;
    }
    d.list_cond.notify_all();
  }
  // 7. Reopen.
  if (!(d.reopen_needed && !d.rescan_in_flight && (!d.main_up || took_list))) return;
  d.reopen_needed = false;
  if (d.device_running.load()) {
    d.device_running.store(false);
    close_device();
  }
  const AudioDevice* chosen = nullptr;
  // An empty name asks for the default device, which counts as found. This tells whether the
  // device is listed, not whether it opens.
  bool found = wanted.empty();
  for (const AudioDevice& dev : list)
    if (!wanted.empty() && dev.name == wanted) {
      chosen = &dev;
      found = true;
      break;
    }
  d.open_buffer_ms = wanted_ms;
  bool opened = false;
  bool silent = false;
  if (d.main_up) opened = open_device(true, chosen);
  if (!opened && d.main_up && chosen) opened = open_device(true, nullptr);
  if (!opened && d.null_up) {
    opened = open_device(false, nullptr);
    silent = opened;
  }
  std::string line;
  {
    std::lock_guard<std::mutex> lock(d.status_mutex);
    d.device_missing = !found;
    d.silent = silent;
    if (opened) {
      if (silent) {
        d.backend = "Null";
        d.device_name = "Silent stand-in";
        d.outputs = d.null_device.channels();
        d.sample_rate = d.null_device.rate();
        d.buffer_ms = d.null_device.period() * 1000.0 / d.null_device.rate();
      } else {
        const char* driver = SDL_GetCurrentAudioDriver();
        d.backend = driver ? driver : "";
        d.device_name = d.open_name;
        d.outputs = d.channels;
        d.sample_rate = d.sdl_rate;
        // 512 frames at 48000 Hz are shown as 10.7 ms; without a period from SDL the wanted length
        // is shown.
        d.buffer_ms = d.sdl_period != 0
                          ? d.sdl_period * 1000.0 / (d.sdl_rate != 0 ? d.sdl_rate : 48000)
                          : wanted_ms;
      }
      char text[256];
      std::snprintf(text, sizeof text, "Sound out: %s (%s), %u outputs, %u Hz, %.1f ms buffer.",
                    d.device_name.c_str(), d.backend.c_str(), d.outputs, d.sample_rate,
                    d.buffer_ms);
      line = text;
      // Said when the device has outputs that could not be opened: sound routed there is lost.
      if (!silent && d.device_channels > d.outputs) {
        // Drops the closing full stop to add to the sentence. A device of 16 outputs opened with 8
        // reads "(the device has 16; outputs from 9 on stay silent)."
        line.pop_back();
        line += " (the device has " + std::to_string(d.device_channels) + "; outputs from " +
                std::to_string(d.outputs + 1) + " on stay silent).";
      }
    } else {
      d.backend.clear();
      d.device_name.clear();
      d.outputs = 0;
      d.sample_rate = 0;
    }
  }
  if (!opened) {
    log_audio(2, "No sound device could be opened, not even the silent stand-in.");
    return;
  }
  if (silent)
    log_audio(1, line + " No sound device could be opened; cues run silently.");
  else
    log_audio(0, line);
  if (!found)
    log_audio(1, "Sound device \"" + wanted +
                     "\" is not connected; playing on the default until it is.");
}

}  // namespace vh
