// The service thread's side of a voice: opening the file, working out what plays, and
// keeping the voice's ring filled ahead of the mixer with loops, vamps and crossfades.
#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "app/log.h"
#include "media/audio_engine.h"
#include "media/audio_voice.h"

namespace vh {

namespace {

// The most frames one decode or crossfade step handles. The decode_ buffers must hold this many
// frames of up to 8 channels, and the 64 steps in fill_voice cap one call at 262,144 frames, about
// 5.5 s at 48 kHz.
constexpr uint64_t kDecodeFrames = 4096;
// A vamp's repeat decision waits until the mixer is this close (a quarter second), so a
// devamp takes effect quickly.
constexpr uint64_t kVampDecisionLead = 12000;

void warn(const std::string& text) { Log::get().add(1, "Audio", text); }

}  // namespace

// Moves each slot one step on. An open request is settled within the same call, opened and playing
// voices get their rings topped up, and an ended voice keeps its slot and error text until release
// is set.
void AudioEngine::service_voices() {
  for (int i = 0; i < kVoices; ++i) {
    Voice& v = voices_[i];
    switch (v.state.load(std::memory_order_acquire)) {
      case kOpenRequested:
        if (v.stopping.load())
          v.state.store(kEnded, std::memory_order_release);
        else
          open_voice(v);
        break;
      case kOpened:
        if (v.stopping.load()) {
          int32_t expected = kOpened;
          // Ends the voice only if it is still kOpened; a plain store could overwrite a state
          // another thread set after the load above.
          v.state.compare_exchange_strong(expected, kEnded, std::memory_order_acq_rel);
          break;
        }
        fill_voice(v);
        break;
      case kPlaying:
        fill_voice(v);
        break;
      case kEnded:
        if (v.release.load()) {
          close_voice(v);
          // The slot is emptied and its generation raised before kFree is published, so a thread
          // that sees kFree through an acquire load sees those changes too.
          v.generation.fetch_add(1, std::memory_order_acq_rel);
          v.state.store(kFree, std::memory_order_release);
        }
        break;
      default:
        break;
    }
  }
}

// Returns 0 on success, otherwise a non-zero code. For a movie the decoder is handed a raw pointer
// to the MovieSound, so the movie has to outlive the decoder's use of it.
int AudioEngine::open_decoder(SoundDecoder& decoder, const VoiceRequest& request,
                              uint32_t channels, std::unique_ptr<MovieSound>& movie,
                              std::string& error) {
  error.clear();
  if (is_movie_path(request.path)) {
    movie = std::make_unique<MovieSound>();
    if (!open_movie_sound(*movie, request.path, error)) {
      movie.reset();
      return SF_ERR_UNRECOGNISED_FORMAT;
    }
    std::string reason;
    int r = decoder.open(request.path, channels, movie.get(), reason);
    if (r != 0) {
      error = reason;
      movie.reset();
    }
    return r;
  }
  return decoder.open(request.path, channels, nullptr, error);
}

void AudioEngine::open_voice(Voice& v) {
  const VoiceRequest& rq = v.request;
  std::string reason;
  int r = open_decoder(v.decoders[0], rq, 0, v.movies[0], reason);
  if (r == 0) {
    uint32_t ch = v.decoders[0].channels();
    // The first open asks for 0 channels and takes the count the decoder reports; a count outside
    // 1 to 8 leads to a second open that asks for 8.
    if (ch < 1 || ch > 8) {
      v.decoders[0].close();
      v.movies[0].reset();
      r = open_decoder(v.decoders[0], rq, 8, v.movies[0], reason);
    }
  }
  if (r != 0) {
    if (reason.empty()) reason = sound_error_text(sf_error_number(r));
    // The text is written before the release store of kEnded, which is what lets the owner read it
    // once it has seen that state.
    v.error = "Can't open " + file_name_of(rq.path) + " (" + reason + ")";
    v.movies[0].reset();
    v.state.store(kEnded, std::memory_order_release);
    return;
  }
  SoundDecoder& d0 = v.decoders[0];
  v.current = 0;
  v.decoder_open[0] = true;
  v.source_channels = std::clamp<uint32_t>(d0.channels(), 1, 8);
  const uint64_t length = d0.length();
  v.start_frame = frames_of(rq.in);
  // An end_frame of 0 means the end is not known yet. With in at 2 s, out at 5 s and a 4 s file,
  // the part runs from frame 96000 to 192000, because the out point is cut to the file's length.
  v.end_frame = rq.out > 0 ? frames_of(rq.out) : 0;
  if (length != 0 && (v.end_frame == 0 || v.end_frame > length)) v.end_frame = length;
  const std::string name = file_name_of(rq.path);
  // Nothing lies between the in and out points (the out point is not after the in point, or
  // the in point is at or past the file's end): the layer's length counts it as playing for no
  // time, so it plays nothing and ends as soon as it is played, rather than some other part of
  // the file.
  if (v.end_frame != 0 && v.start_frame >= v.end_frame) {
    warn(name + ": nothing lies between its in point and its out point (or the file's end); it plays nothing.");
    open_empty_voice(v);
    return;
  }
  if (v.start_frame != 0) d0.seek(v.start_frame);
  v.decoder_pos[0] = v.start_frame;
  v.part_frames.store(v.start_frame < v.end_frame ? v.end_frame - v.start_frame : 0);
  v.loop = rq.loop;
  v.fade_shape = rq.fade_shape;
  v.fade_in_frames = frames_of(rq.fade_in);
  v.fade_in_start_frames = frames_of(rq.fade_in_at);
  v.end_fade_frames = frames_of(rq.fade_out);

  // Vamps: kept in order, inside the part, not overlapping, at most 16.
  v.vamp_count = 0;
  v.vamp_index = 0;
  v.vamp_repeats = 0;
  uint64_t prev = v.start_frame;
  int skipped = 0;
  for (const Vamp& vamp : rq.vamps) {
    uint64_t to_f = vamp.to <= 0 ? 0 : frames_of(vamp.to);
    uint64_t from_f = frames_of(vamp.from);
    // Comparing with prev keeps the order and rules out overlap: after a vamp from 1 s to 2 s,
    // prev is 96000, so one starting at 1.5 s (72000) is skipped. A vamp without an end has to_f 0
    // and is skipped as well.
    if (v.vamp_count >= 16 || from_f >= to_f || from_f < prev ||
        (v.end_frame != 0 && v.end_frame < to_f)) {
      ++skipped;
      continue;
    }
    v.vamps[v.vamp_count++] = {from_f, to_f, frames_of(vamp.crossfade),
                               std::max<int32_t>(vamp.times, 0)};
    prev = to_f;
  }
  if (skipped > 0)
    warn(name + ": " + std::to_string(skipped) + (skipped == 1 ? " vamp is" : " vamps are") +
         " not inside the part that plays, or overlap the one before; it plays without them.");
  v.past_vamps.store(v.vamp_count == 0);
  v.published_vamp_count.store(v.vamp_count);
  v.published_vamp_index.store(0);
  v.has_vamps.store(v.vamp_count > 0);

  v.loop_crossfade_frames = v.loop && rq.loop_crossfade > 0 ? frames_of(rq.loop_crossfade) : 0;
  uint64_t g = v.loop_crossfade_frames;
  for (int i = 0; i < v.vamp_count; ++i) g = std::max(g, v.vamps[i].crossfade_frames);
  v.crossfade_length = 0;
  v.crossfading = false;
  v.crossfade_done = 0;
  // Any crossfade needs two places in the file at once, hence a second decoder with the same
  // channel count. It is parked where the first jump will land. If it can't open, decoder_open[1]
  // stays false and fill_voice uses cuts.
  if (g > 0) {
    std::string why;
    int r1 = open_decoder(v.decoders[1], rq, v.source_channels, v.movies[1], why);
    if (r1 != 0) {
      v.movies[1].reset();
      warn(name + ": the loop crossfade could not open the file a second time (" +
           (why.empty() ? std::string("unknown reason") : why) + "); it loops with a cut.");
    } else {
      v.decoder_open[1] = true;
      uint64_t park = v.vamp_count > 0 ? v.vamps[0].from : v.start_frame;
      v.decoders[1].seek(park);
      v.decoder_pos[1] = park;
    }
  }

  v.mixed_frames = 0;
  v.last_gain = v.gain.load();
  v.stop_fade_done = 0;
  v.pause_gain = 1.0;
  v.frames_written = 0;

  uint64_t f = 0;
  if (rq.start_offset > 0 && v.vamp_count == 0) {
    f = frames_of(rq.start_offset);
    const bool open_end = v.start_frame >= v.end_frame;
    const uint64_t span = open_end ? 0 : v.end_frame - v.start_frame;
    if (v.loop && v.decoder_open[1] && !open_end) {
      // A crossfaded pass is shorter than the part, since the next pass begins while the last one
      // fades out. With a 10 s part and a 1 s crossfade a pass is 432000 frames, so an offset of
      // 12 s (576000) starts 144000 frames in, at 3 s.
      uint64_t pass = span - std::min(span / 2, v.loop_crossfade_frames);
      f = pass > 0 ? f % pass : 0;
    } else if (open_end) {
      // The end is not known: begin where asked.
    } else if (v.loop) {
      f = span > 0 ? f % span : 0;
    } else if (f >= span) {
      // An offset at or past the end of a part that doesn't loop leaves nothing to play, so the
      // voice ends without ever being opened.
      v.state.store(kEnded, std::memory_order_release);
      return;
    }
    if (f != 0) {
      d0.seek(v.start_frame + f);
      v.decoder_pos[0] = v.start_frame + f;
    }
  }
  // The mark counts frames from the first one written, so a 5 s part started 1 s in gets 192000.
  // It is -1 while the end can't be told: when looping, before the vamps are past, or with an
  // unknown length.
  if (v.loop || v.vamp_count > 0 || v.start_frame >= v.end_frame)
    v.end_mark.store(-1);
  else
    v.end_mark.store(static_cast<int64_t>(v.end_frame - v.start_frame - f));

  v.segment_count.store(0);
  log_segment(v, f, 0, 0);
  v.ring_channels = std::max<uint32_t>(v.source_channels, 1);
  // Capacity and positions are in frames, between 1024 and one minute; only the vector's size is
  // multiplied by the channels.
  v.ring_capacity = static_cast<uint32_t>(
      std::clamp<double>(settings_.read_ahead_seconds * kMixRate, 1024.0, 48000.0 * 60));
  v.ring.assign(static_cast<size_t>(v.ring_capacity) * v.ring_channels, 0.0f);
  v.write_pos.store(0);
  v.read_pos.store(0);
  // Filling before kOpened is published means the ring already holds sound when the voice can
  // first be played.
  fill_voice(v);

  // Routes last, under the route mutex, so a change made while the voice opened is kept.
  std::lock_guard<std::mutex> lock(v.route_mutex);
  // The lock is held until after kOpened is stored, so routes parked under the mutex are either
  // picked up here or come after the state has changed.
  rebuild_routes(v, v.has_pending_routes ? v.pending_routes : rq.routes, v.source_channels);
  v.has_pending_routes = false;
  v.pending_routes.clear();
  v.state.store(kOpened, std::memory_order_release);
}

// Leaves the voice in the same kOpened state as a normal open, but with an end mark of 0 and
// decode_done set, so fill_voice returns at once. The first decoder stays open until close_voice.
void AudioEngine::open_empty_voice(Voice& v) {
  v.decoder_pos[0] = v.start_frame;
  v.part_frames.store(0);
  v.loop = false;
  v.fade_shape = v.request.fade_shape;
  v.fade_in_frames = 0;
  v.fade_in_start_frames = 0;
  v.end_fade_frames = 0;
  v.vamp_count = 0;
  v.vamp_index = 0;
  v.vamp_repeats = 0;
  v.past_vamps.store(true);
  v.published_vamp_count.store(0);
  v.published_vamp_index.store(0);
  v.has_vamps.store(false);
  v.loop_crossfade_frames = 0;
  v.crossfade_length = 0;
  v.crossfading = false;
  v.crossfade_done = 0;
  v.mixed_frames = 0;
  v.last_gain = v.gain.load();
  v.stop_fade_done = 0;
  v.pause_gain = 1.0;
  v.frames_written = 0;
  v.end_mark.store(0);
  v.segment_count.store(0);
  log_segment(v, 0, 0, 0);
  v.ring_channels = std::max<uint32_t>(v.source_channels, 1);
  v.ring_capacity = 1024;
  v.ring.assign(static_cast<size_t>(v.ring_capacity) * v.ring_channels, 0.0f);
  v.write_pos.store(0);
  v.read_pos.store(0);
  v.decode_done.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> lock(v.route_mutex);
  rebuild_routes(v, v.has_pending_routes ? v.pending_routes : v.request.routes, v.source_channels);
  v.has_pending_routes = false;
  v.pending_routes.clear();
  v.state.store(kOpened, std::memory_order_release);
}

// The caller must have checked that count frames are free, as nothing here guards unread ones.
void AudioEngine::write_ring(Voice& v, const float* frames, uint64_t count) {
  const uint64_t w = v.write_pos.load(std::memory_order_relaxed);
  const uint32_t ch = v.ring_channels;
  if (count > 0) {
    // Positions only grow, and the remainder gives the slot. With a capacity of 1024, 100 frames
    // written at position 1000 split into 24 at the ring's end and 76 at its start.
    const uint64_t at = w % v.ring_capacity;
    const uint64_t first = std::min<uint64_t>(count, v.ring_capacity - at);
    std::copy(frames, frames + first * ch, v.ring.data() + at * ch);
    std::copy(frames + first * ch, frames + count * ch, v.ring.data());
  }
  // Released after the copies, so a reader that acquires the new position also sees the samples.
  v.write_pos.store(w + count, std::memory_order_release);
  v.frames_written += count;
}

// Decodes until the ring is full, the sound is done or the step limit is reached. Everything
// needed to go on is kept in the voice, so a return at any point is picked up by the next call.
void AudioEngine::fill_voice(Voice& v) {
  if (!v.decoder_open[v.current] || v.decode_done.load()) return;
  for (int iteration = 0; iteration < 64; ++iteration) {
    const uint64_t free =
        v.ring_capacity + v.read_pos.load(std::memory_order_acquire) -
        v.write_pos.load(std::memory_order_relaxed);
    if (free == 0) return;
    // A crossfade cut short by a full ring has to finish first, because until then current still
    // names the decoder that is fading out.
    if (v.crossfading) {
      crossfade_step(v, free);
      continue;
    }
    const bool past = v.past_vamps.load();
    uint64_t seg_start, seg_end, xf;
    bool may_loop;
    // Until the vamps are past, the segment is the current vamp: sound before it plays straight
    // through into it, and the turn comes at its end.
    if (past) {
      seg_start = v.start_frame;
      seg_end = v.end_frame;
      may_loop = v.loop;
      xf = v.loop_crossfade_frames;
    } else {
      const VampSegment& s = v.vamps[v.vamp_index];
      seg_start = s.from;
      seg_end = s.to;
      may_loop = true;
      xf = s.crossfade_frames;
    }
    uint64_t want = std::min<uint64_t>(free, kDecodeFrames);
    const uint64_t pos = v.decoder_pos[v.current];
    if (seg_end != 0) {
      // At most half the segment, so the fade-in is over before the next turn is due: a 2 s vamp
      // with a 1.5 s crossfade gets 48000 frames, not 72000. Without the second decoder it is 0
      // and the turn is a cut.
      const uint64_t h = (may_loop && v.decoder_open[1] && seg_start < seg_end)
                             ? std::min((seg_end - seg_start) / 2, xf)
                             : 0;
      if (pos >= seg_end - h) {
        if (past) {
          if (may_loop && seg_start < seg_end) {
            if (!jump(v, seg_start, h)) return;
            continue;
          }
          v.decode_done.store(true, std::memory_order_release);
          return;
        }
        // Stops decoding until the mixer has caught up, as frames already in the ring can't be
        // taken back if a devamp arrives.
        if (v.frames_written > v.mixer_position.load(std::memory_order_acquire) +
                                   kVampDecisionLead)
          return;
        bool expected = true;
        const VampSegment& s = v.vamps[v.vamp_index];
        // Taking the flag with an exchange makes one devamp end one vamp. Nothing is sought:
        // decoding simply runs on through the vamp's end.
        if (v.devamp_pending.compare_exchange_strong(expected, false)) {
          next_vamp(v);
          continue;
        }
        // vamp_repeats counts jumps back, so times 3 means two jumps: the test fails at 0 and 1
        // and holds at 2, during the third playing.
        if (s.times > 0 && v.vamp_repeats + 1 >= s.times) {
          next_vamp(v);
          continue;
        }
        // Repeats are counted only after the jump succeeds, so a jump put off by a full segment
        // log isn't counted twice.
        if (!jump(v, seg_start, h)) return;
        ++v.vamp_repeats;
        v.passes.fetch_add(1);
        continue;
      }
      // Stops the read exactly at the turning point, so the jump starts on the right frame.
      want = std::min(want, seg_end - h - pos);
    }
    float* buf = decode_[0].data();
    const uint64_t n = v.decoders[v.current].read(buf, want);
    write_ring(v, buf, n);
    v.decoder_pos[v.current] = pos + n;
    if (n == want) continue;

    // The file ended before it was expected to.
    const uint64_t end_pos = pos + n;
    if (!v.past_vamps.load()) {
      warn(file_name_of(v.request.path) +
           ": the file ends before its vamp end; it plays without the vamp.");
      // Setting the index to the count makes next_vamp drop all the remaining vamps, not just this
      // one.
      v.vamp_index = v.vamp_count;
      next_vamp(v);
    }
    // The real end replaces the expected one, so later passes turn there. The check that something
    // lies before it keeps an empty read from looping forever.
    if (v.loop && v.start_frame < end_pos) {
      uint64_t pf = v.part_frames.load();
      v.part_frames.store(pf == 0 ? end_pos - v.start_frame
                                  : std::min(pf, end_pos - v.start_frame));
      v.end_frame = end_pos;
      if (!log_segment(v, 0, 0, 0)) return;
      v.decoders[v.current].seek(v.start_frame);
      v.decoder_pos[v.current] = v.start_frame;
      continue;
    }
    if (v.start_frame < end_pos) v.part_frames.store(end_pos - v.start_frame);
    // Replaces any mark worked out from the expected length with the number of frames really
    // written.
    v.end_mark.store(static_cast<int64_t>(v.frames_written), std::memory_order_release);
    v.decode_done.store(true, std::memory_order_release);
    return;
  }
}

// Logs the turn before changing anything, so on false the voice is as it was and the caller can
// try again. With a crossfade it only sets up the state, relying on the other decoder being parked
// at target already.
bool AudioEngine::jump(Voice& v, uint64_t target, uint64_t h) {
  const uint64_t pos = v.decoder_pos[v.current];
  if (h > 0 && v.decoder_open[1]) {
    if (!log_segment(v, target - v.start_frame, pos - v.start_frame, h)) return false;
    v.crossfade_length = h;
    v.crossfade_done = 0;
    v.crossfading = true;
    return true;
  }
  if (!log_segment(v, target - v.start_frame, 0, 0)) return false;
  v.decoders[v.current].seek(target);
  v.decoder_pos[v.current] = target;
  return true;
}

void AudioEngine::crossfade_step(Voice& v, uint64_t free_frames) {
  const int c = v.current;
  const int o = 1 - c;
  const uint64_t n =
      std::min({free_frames, kDecodeFrames, v.crossfade_length - v.crossfade_done});
  const uint32_t ch = v.ring_channels;
  float* a = decode_[0].data();
  float* b = decode_[1].data();
  const uint64_t nc = v.decoders[c].read(a, n);
  const uint64_t no = v.decoders[o].read(b, n);
  // Silence stands in for a short read, so the fade still runs its full length.
  std::fill(a + nc * ch, a + n * ch, 0.0f);
  std::fill(b + no * ch, b + n * ch, 0.0f);
  const double len = static_cast<double>(v.crossfade_length);
  for (uint64_t i = 0; i < n; ++i) {
    // Sine and cosine keep the summed power level: halfway, both gains are about 0.707 and their
    // squares add up to 1.
    const double t = static_cast<double>(i + v.crossfade_done) / len * 1.5707963267948966;
    const float fin = static_cast<float>(std::sin(t));
    const float fout = static_cast<float>(std::cos(t));
    for (uint32_t k = 0; k < ch; ++k) a[i * ch + k] = b[i * ch + k] * fin + a[i * ch + k] * fout;
  }
  write_ring(v, a, n);
  v.decoder_pos[c] += nc;
  v.decoder_pos[o] += no;
  v.crossfade_done += n;
  if (v.crossfade_done >= v.crossfade_length) {
    v.crossfading = false;
    // The decoders swap roles, and the one that faded out is parked at the segment's start for the
    // next turn.
    v.current = o;
    const uint64_t park = v.past_vamps.load() ? v.start_frame : v.vamps[v.vamp_index].from;
    v.decoders[c].seek(park);
    v.decoder_pos[c] = park;
  }
}

// Moves on to the next vamp, or past them all, and parks the spare decoder again, since its old
// place belongs to the vamp just left.
void AudioEngine::next_vamp(Voice& v) {
  if (v.vamp_index < v.vamp_count) ++v.vamp_index;
  v.vamp_repeats = 0;
  v.published_vamp_index.store(v.vamp_index);
  const bool past = v.vamp_index >= v.vamp_count;
  if (v.decoder_open[1]) {
    const int spare = 1 - v.current;
    const uint64_t park = past ? v.start_frame : v.vamps[v.vamp_index].from;
    v.decoders[spare].seek(park);
    v.decoder_pos[spare] = park;
  }
  if (past) {
    v.past_vamps.store(true);
    const uint64_t pos = v.decoder_pos[v.current];
    // With no more turns to come the end is fixed: 500000 frames written and the decoder at 192000
    // of 240000 gives 548000. An unknown end_frame of 0 fails the test and leaves the mark alone.
    if (!v.loop && pos < v.end_frame)
      v.end_mark.store(static_cast<int64_t>(v.frames_written + v.end_frame - pos),
                       std::memory_order_release);
  }
}

bool AudioEngine::log_segment(Voice& v, uint64_t position, uint64_t crossfade_from,
                              uint64_t crossfade_frames) {
  const uint32_t count = v.segment_count.load(std::memory_order_relaxed);
  // Slot count % 32 holds the oldest record. It may be overwritten only once the mixer has reached
  // the start of the record after it, so the segment being heard is never lost.
  if (count > 31 &&
      v.mixer_position.load(std::memory_order_acquire) <
          v.segments[(count + 1) % 32].stamp.load(std::memory_order_relaxed))
    return false;
  SegmentRecord& r = v.segments[count % 32];
  const int32_t seq = r.sequence.load(std::memory_order_relaxed);
  // The odd number goes out before the fields and the even one after them, so a reader can tell a
  // half-written record and try again. The stamp is the next frame to be written, so a turn must
  // be logged before its sound.
  r.sequence.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  r.stamp.store(v.frames_written, std::memory_order_relaxed);
  r.position.store(position, std::memory_order_relaxed);
  r.crossfade_from.store(crossfade_from, std::memory_order_relaxed);
  r.crossfade_frames.store(crossfade_frames, std::memory_order_relaxed);
  r.sequence.store(seq + 2, std::memory_order_release);
  v.segment_count.store(count + 1, std::memory_order_release);
  return true;
}

void AudioEngine::close_voice(Voice& v) {
  for (int i = 0; i < 2; ++i) {
    // The decoder is closed before the movie it was given a pointer to is destroyed.
    if (v.decoder_open[i]) v.decoders[i].close();
    v.decoder_open[i] = false;
    v.movies[i].reset();
  }
  v.current = 0;
  v.crossfading = false;
  v.ring.clear();
  v.ring.shrink_to_fit();
  // write_ring divides by this, so it must not run again before the next open; the cleared
  // decoder_open flags make fill_voice return first.
  v.ring_capacity = 0;
  v.write_pos.store(0);
  v.read_pos.store(0);
  v.request = VoiceRequest{};
  v.source_channels = 0;
}

}  // namespace vh
