/*
 * Controls the voices and settings from the caller's side; the decoding and mixing happen on other
 * threads. Starting a voice claims a slot, fills it in and hands it on through the voice's atomic
 * state. Later calls find the slot again from its handle and leave values in atomics, which the
 * mixer picks up at its next block. Queries read the same atomics back without waiting. Device
 * wishes travel as flags under settings_mutex_. Where a thread has to be woken, the flag is stored
 * first and notify() comes after it.
 */
#include "media/audio_engine.h"
#include "media/sound_routes.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "media/audio_devices.h"
#include "media/audio_voice.h"

namespace vh {

float gain_of(double level_db) {
  double db = std::clamp(level_db, -120.0, 12.0);
  // NaN passes through the clamp, since its comparisons are all false, and is turned into silence
  // here.
  if (std::isnan(level_db)) return 0.0f;
  // The floor needs its own case: the formula would give 0.000001 at -120 dB, not zero. For other
  // levels, -20 dB gives 0.1, and 20 dB is held at 12 dB, about 3.98.
  if (db <= -120.0) return 0.0f;
  return static_cast<float>(std::pow(10.0, db / 20.0));
}

// Both separators count, whichever comes last: "a/b\c.wav" gives "c.wav". A path ending in a
// separator gives an empty name.
std::string file_name_of(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Builds the whole table locally, then stores every cell, so a pair missing from the new list
// falls silent instead of keeping its old gain. Pairs outside the table are dropped, and for a
// repeated pair the last entry wins. The mixer reads the cells without a lock, hence the atomic
// stores.
void rebuild_routes(AudioEngine::Voice& v, const std::vector<SoundRoute>& routes,
                    uint32_t source_channels) {
  float m[AudioEngine::kMaxSourceChannels][AudioEngine::kMaxOutputs] = {};
  auto put = [&](int32_t from, int32_t to, double db) {
    if (from < 0 || from >= AudioEngine::kMaxSourceChannels) return;
    if (to < 0 || to >= AudioEngine::kMaxOutputs) return;
    // No upper clamp: a route may amplify.
    m[from][to] = (db <= -120.0 || std::isnan(db)) ? 0.0f
                                                   : static_cast<float>(std::pow(10.0, db / 20.0));
  };
  if (routes.empty()) {
    for (const SoundRoute& r : default_routes(static_cast<int>(std::min<uint32_t>(source_channels, 8))))
      put(r.from, r.to, r.db);
  } else {
    for (const SoundRoute& r : routes) put(r.from, r.to, r.db);
  }
  for (int k = 0; k < AudioEngine::kMaxSourceChannels; ++k)
    for (int l = 0; l < AudioEngine::kMaxOutputs; ++l)
      v.routes[k][l].store(m[k][l], std::memory_order_relaxed);
}

AudioEngine::AudioEngine(AudioSettings settings)
    : settings_(std::move(settings)),
      voices_(new Voice[kVoices]),
      device_(std::make_unique<DeviceState>()),
      mix_buffer_(4096, 0.0f) {
  decode_[0].assign(32768, 0.0f);
  decode_[1].assign(32768, 0.0f);
  for (auto& p : peaks_) p.store(0.0f);
  device_->engine = this;
  wanted_buffer_ms_ = settings_.buffer_ms;
  for (int i = 0; i < kVoices; ++i)
    for (auto& row : voices_[i].routes)
      for (auto& g : row) g.store(0.0f, std::memory_order_relaxed);
}

// The service thread is joined before the voices are closed, so it cannot be working on one of
// them. If the engine was not running, stop() has closed them already, so close_voice must accept
// a closed voice.
AudioEngine::~AudioEngine() {
  try {
    stop();
  } catch (...) {
    // Only reachable from the service thread itself, which never destroys the engine.
  }
  for (int i = 0; i < kVoices; ++i) close_voice(voices_[i]);
}

void AudioEngine::start() {
  // The exchange lets just one caller go on to create the thread. As running_ is set before the
  // thread exists, a failed creation has to put it back.
  if (running_.exchange(true)) return;
  stop_requested_.store(false);
  try {
    service_thread_ = std::thread([this] { service(); });
  } catch (...) {
    running_.store(false);
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "the sound service thread could not start");
  }
}

void AudioEngine::stop() {
  if (running_.load()) {
    // A thread cannot join itself. This throws before any flag changes, so the engine keeps
    // running.
    if (service_thread_.get_id() == std::this_thread::get_id())
      throw std::system_error(
          std::make_error_code(std::errc::resource_deadlock_would_occur),
          "the sound service cannot stop itself");
    running_.store(false);
    stop_requested_.store(true);
    notify();
    if (service_thread_.joinable()) service_thread_.join();
  } else {
    if (service_thread_.joinable()) service_thread_.join();
    for (int i = 0; i < kVoices; ++i) close_voice(voices_[i]);
  }
}

void AudioEngine::notify() {
  // Taking the mutex orders the notification after the service's check of its flags.
  { std::lock_guard<std::mutex> lock(wake_mutex_); }
  wake_.notify_all();
}

// Splits the handle: 0x0000000300000005 means slot 5, generation 3. Once the slot's generation has
// moved on, an old handle gives null, and the operations built on this do nothing.
AudioEngine::Voice* AudioEngine::voice_of(uint64_t handle) const {
  uint32_t slot = static_cast<uint32_t>(handle & 0xffffffffu);
  uint32_t gen = static_cast<uint32_t>(handle >> 32);
  if (slot >= static_cast<uint32_t>(kVoices)) return nullptr;
  Voice& v = voices_[slot];
  if (v.generation.load(std::memory_order_acquire) != gen) return nullptr;
  return &v;
}

uint64_t AudioEngine::start_voice(const VoiceRequest& request) {
  int slot = -1;
  for (int i = 0; i < kVoices; ++i) {
    int32_t expected = kFree;
    // Claiming by exchange keeps two callers from taking the same slot. While it is kClaimed, the
    // fields below can be filled in before the voice is offered for opening.
    if (voices_[i].state.compare_exchange_strong(expected, kClaimed,
                                                 std::memory_order_acq_rel)) {
      slot = i;
      break;
    }
  }
  // Callers need no special case for a full engine: this handle decodes to slot 4294967295, far
  // past the 64 slots, so voice_of gives null.
  if (slot < 0) return 0xffffffffull;  // low 32 bits -1, high 0
  Voice& v = voices_[slot];
  v.request = request;
  v.release.store(false);
  v.play.store(false);
  v.paused.store(false);
  v.stopping.store(false);
  v.fade_frames.store(480);
  v.fade_curve.store(1);
  v.gain.store(gain_of(request.level_db));
  v.decode_done.store(false);
  v.part_frames.store(0);
  v.mixer_position.store(0);
  v.segment_count.store(0);
  v.devamp_pending.store(false);
  v.devamp_asked.store(false);
  v.past_vamps.store(false);
  v.passes.store(0);
  v.published_vamp_index.store(0);
  v.published_vamp_count.store(0);
  v.has_vamps.store(false);
  v.end_mark.store(-1);
  v.error.clear();
  {
    std::lock_guard<std::mutex> lock(v.route_mutex);
    v.has_pending_routes = false;
    v.pending_routes.clear();
  }
  // The release store publishes everything written above to whoever loads the state with acquire,
  // so it must stay after those writes.
  v.state.store(kOpenRequested, std::memory_order_release);
  notify();
  return (static_cast<uint64_t>(v.generation.load()) << 32) | static_cast<uint32_t>(slot);
}

void AudioEngine::play_voice(uint64_t handle) {
  Voice* v = voice_of(handle);
  if (!v) return;
  // Stored whatever the state is. A voice that is still opening fails the exchange below, and the
  // mixer starts it from this flag once it is opened.
  v->play.store(true);
  // An opened voice counts as playing at once (the mixer makes the same move at its next
  // block), so a GO on an opened voice reads back as playing in the same frame.
  int32_t expected = kOpened;
  if (!v->stopping.load()) v->state.compare_exchange_strong(expected, kPlaying, std::memory_order_acq_rel);
}

void AudioEngine::stop_voice(uint64_t handle) {
  Voice* v = voice_of(handle);
  if (!v) return;
  // A fade already under way keeps its length and curve; otherwise a linear one of 480 frames (10
  // ms) avoids a hard cut. These are stored before stopping because the mixer reads stopping first
  // and the length after it.
  if (!v->stopping.load()) {
    v->fade_frames.store(480);
    v->fade_curve.store(1);
    v->stopping.store(true);
    notify();
  }
  // Lets the mixer end a voice that is paused and silent even when a long fade was set; without it
  // such a voice would hold its place.
  v->release.store(true);
  notify();
}

void AudioEngine::fade_voice(uint64_t handle, double seconds, uint8_t curve) {
  Voice* v = voice_of(handle);
  if (!v) return;
  uint64_t f = frames_of(seconds);
  // A fade that comes to 48 frames is raised to 480. Frames already faded are not reset here: with
  // 1000 done and a new length of 480, the mixer ends the voice on its next frame.
  if (f <= 480) f = 480;
  if (f > UINT32_MAX) f = UINT32_MAX;
  v->fade_frames.store(static_cast<uint32_t>(f));
  v->fade_curve.store(curve);
  v->stopping.store(true);
  notify();
}

void AudioEngine::set_voice_level(uint64_t handle, double level_db) {
  // Sets just the target; the mixer ramps to it across its next block.
  if (Voice* v = voice_of(handle)) v->gain.store(gain_of(level_db));
}

void AudioEngine::set_voice_paused(uint64_t handle, bool paused) {
  if (Voice* v = voice_of(handle)) v->paused.store(paused);
}

// An empty list is expanded from the source channel count, so routes are applied directly only
// once the voice is opened. Before that the list is parked under route_mutex, and for a free or
// ended voice it is dropped.
void AudioEngine::set_voice_routes(uint64_t handle, const std::vector<SoundRoute>& routes) {
  Voice* v = voice_of(handle);
  if (!v) return;
  int32_t s = v->state.load(std::memory_order_acquire);
  if (s == kOpened || s == kPlaying) {
    rebuild_routes(*v, routes, v->source_channels);
    return;
  }
  if (s != kClaimed && s != kOpenRequested) return;
  std::lock_guard<std::mutex> lock(v->route_mutex);
  // The service may have opened the voice meanwhile: it stores "opened" under this mutex.
  s = v->state.load(std::memory_order_acquire);
  if (s == kOpened || s == kPlaying) {
    rebuild_routes(*v, routes, v->source_channels);
  } else if (s == kClaimed || s == kOpenRequested) {
    v->pending_routes = routes;
    v->has_pending_routes = true;
  }
}

void AudioEngine::devamp_voice(uint64_t handle) {
  Voice* v = voice_of(handle);
  if (!v) return;
  v->devamp_asked.store(true);
  v->devamp_pending.store(true);
  notify();
}

uint8_t AudioEngine::voice_state(uint64_t handle) const {
  Voice* v = voice_of(handle);
  if (!v) return 0;
  switch (v->state.load(std::memory_order_acquire)) {
    case kClaimed:
    case kOpenRequested: return 1;
    case kOpened: return 2;
    case kPlaying: return 3;
    case kEnded: return 4;
    default: return 0;
  }
}

VoicePosition AudioEngine::voice_position(uint64_t handle) const {
  VoicePosition out;
  Voice* v = voice_of(handle);
  if (!v) return out;
  // Read before the segment count: the other way round, a segment logged and reached between the
  // two loads would be missed.
  uint64_t m = v->mixer_position.load(std::memory_order_acquire);
  uint32_t c = v->segment_count.load(std::memory_order_acquire);
  uint32_t lowest = c <= 32 ? 0 : c - 32;
  // Walks from the newest record back over at most 32, the size of the ring: a count of 40 covers
  // 39 down to 8. The first one whose stamp the mixer has reached is in force; newer ones are
  // still ahead.
  for (uint32_t i = c; i-- > lowest;) {
    const SegmentRecord& r = v->segments[i % 32];
    int32_t s1 = r.sequence.load(std::memory_order_acquire);
    // An odd sequence means the record is being written. An even one must read the same again
    // after the fields, or they may be a mix of two records; the fence keeps that second read
    // after them.
    if (s1 & 1) continue;
    uint64_t stamp = r.stamp.load(std::memory_order_relaxed);
    uint64_t pos = r.position.load(std::memory_order_relaxed);
    uint64_t xfrom = r.crossfade_from.load(std::memory_order_relaxed);
    uint64_t xframes = r.crossfade_frames.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    int32_t s2 = r.sequence.load(std::memory_order_relaxed);
    if (s1 != s2 || m < stamp) continue;
    out.segment = static_cast<int32_t>(i);
    // With m 100800, stamp 96000 and position 24000, d is 4800 and the position 28800 frames, or
    // 0.6 s. A crossfade of 9600 frames would then be at fraction 0.5.
    uint64_t d = m - stamp;
    out.position = static_cast<double>(d + pos) / kMixRate;
    if (xframes != 0 && d < xframes) {
      out.crossfade_position = static_cast<double>(d + xfrom) / kMixRate;
      out.crossfade_fraction = static_cast<float>(static_cast<double>(d) / xframes);
    }
    return out;
  }
  out.position = static_cast<double>(m) / kMixRate;
  out.segment = 0;
  return out;
}

VampStatus AudioEngine::voice_vamp_status(uint64_t handle) const {
  VampStatus s;
  Voice* v = voice_of(handle);
  if (!v) return s;
  s.has_vamps = v->has_vamps.load();
  s.devamp_asked = v->devamp_asked.load();
  s.past_vamps = v->past_vamps.load();
  s.passes = v->passes.load();
  s.vamp_index = v->published_vamp_index.load();
  s.vamp_count = v->published_vamp_count.load();
  s.devamp_pending = v->devamp_pending.load();
  return s;
}

double AudioEngine::voice_length(uint64_t handle) const {
  Voice* v = voice_of(handle);
  if (!v) return 0;
  return static_cast<double>(v->part_frames.load()) / kMixRate;
}

std::string AudioEngine::voice_error(uint64_t handle) const {
  Voice* v = voice_of(handle);
  // The error is a plain string, so it is read only after the acquire load has shown kEnded.
  if (!v || v->state.load(std::memory_order_acquire) != kEnded) return {};
  return v->error;
}

void AudioEngine::status(AudioStatus& out) {
  out.service_running = running_.load();
  out.device_running = device_->device_running.load();
  {
    // Does not wait for a busy lock: the fields in out then keep what the caller passed in, so
    // reusing one object keeps the last known values.
    std::unique_lock<std::mutex> lock(device_->status_mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      out.silent = device_->silent;
      out.device_missing = device_->device_missing;
      out.backend = device_->backend;
      out.device_name = device_->device_name;
      out.outputs = device_->outputs;
      out.sample_rate = device_->sample_rate;
      out.buffer_ms = device_->buffer_ms;
    }
  }
  {
    std::unique_lock<std::mutex> lock(settings_mutex_, std::try_to_lock);
    if (lock.owns_lock()) out.wanted_device = wanted_device_;
  }
  out.voices_playing = voices_playing_.load(std::memory_order_relaxed);
  out.late_frames = late_frames_.load(std::memory_order_relaxed);
  uint32_t n = std::min<uint32_t>(out.outputs, kMaxOutputs);
  out.peaks.resize(n);
  // Reading a peak resets it, so each call reports the loudest sample since the previous one, and
  // two pollers would take peaks from each other.
  for (uint32_t i = 0; i < n; ++i) out.peaks[i] = peaks_[i].exchange(0.0f);
}

std::vector<AudioDevice> AudioEngine::devices() {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  return device_list_;
}

void AudioEngine::rescan_devices() {
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    rescan_wanted_ = true;
  }
  notify();
}

void AudioEngine::set_device(const std::string& name, double buffer_ms) {
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    // A repeated request is ignored unless a change is still pending; 10.005 ms counts as equal to
    // 10. NaN fails this comparison and becomes 10 ms below, while 500 is held at 200.
    if (name == wanted_device_ && std::fabs(buffer_ms - wanted_buffer_ms_) < 0.01 &&
        !settings_changed_)
      return;
    wanted_device_ = name;
    wanted_buffer_ms_ = std::isnan(buffer_ms) ? 10.0 : std::clamp(buffer_ms, 2.0, 200.0);
    settings_changed_ = true;
  }
  notify();
}

}  // namespace vh
