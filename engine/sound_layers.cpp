/*
 * Keeps one audio voice record for each sound layer of the running cues and steers the voices from
 * a tick that compares the playback status with those records. A voice's level comes from the
 * layer's own level or keys, then the key tracks of other cues, then a ramp, and is sent only when
 * it changes. Voices for the coming cues are opened ahead, and live layers claim them or push them
 * out when slots run short. The handlers change the same voice records, and the next tick carries
 * on from there.
 */
#include "engine/sound_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/paths.h"
#include "show/layer_values.h"

namespace vh {

namespace {

// One shared empty list stands in for a missing one, so cues_ is never null and the lookups need
// no check.
CueSpecList empty_cues() {
    static const CueSpecList empty = std::make_shared<const std::vector<CueSpec>>();
    return empty;
}

// Appends one formatted number or field; the text grows as long as it needs.
template <class... A>
void append_format(std::string& out, const char* format, A... args) {
    // The first call only measures, and its result leaves out the terminating null. The text grows
    // by n + 1 so that the second call can write its terminator inside the string, then shrinks by
    // one to drop it again.
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, format, args...);
    out.resize(at + static_cast<std::size_t>(n));
}

// Order counts: the same routes in another order are different, which at worst sends them once
// more.
bool same_routes(const std::vector<SoundRoute>& a, const std::vector<SoundRoute>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].from != b[i].from || a[i].to != b[i].to || a[i].db != b[i].db) return false;
    return true;
}

constexpr double kQuarterOfLargestDouble = 4.4942328371557893e307;  // after every key

}  // namespace

// ---- shared records and helpers ----------------------------------------------------------------

double Ramp::value_at(double t) const {
    // A ramp without a duration is at its end at once. From 0 to 1, starting at 10 s and lasting 4
    // s, the time 11 s gives f = 0.25: curve 1 turns that into 0.15625, any other curve keeps
    // 0.25.
    double f = 1.0;
    if (duration > 0) f = std::clamp((t - start) / duration, 0.0, 1.0);
    if (!(f == f)) f = 1.0;  // a time that is not a number ends the ramp
    const double s = curve == 1 ? (3.0 - 2.0 * f) * f * f : f;
    return from + (to - from) * s;
}

// A cue has at most one track on a voice. Starting it again replaces the old track and puts the
// new one at the end, where track_level applies it last.
void add_track(std::vector<LayerKeyTrack>& tracks, LayerKeyTrack track) {
    std::erase_if(tracks, [&](const LayerKeyTrack& t) { return t.cue_id == track.cue_id; });
    tracks.push_back(std::move(track));
}

// Applies the tracks in list order. A track that is not released replaces the level below it, so
// the last one wins; a released one blends from its held level back to the level below. With -10
// dB below, -30 dB held and half the release gone, the result is -20 dB.
double track_level(std::vector<LayerKeyTrack>& tracks, double level, double now) {
    double a = level;
    bool any_done = false;
    for (LayerKeyTrack& track : tracks) {
        if (track.sound_keys.empty()) continue;
        const double t = track.passed ? kQuarterOfLargestDouble : now - track.t0;
        const double d = sound_level_at(track.sound_keys, t, track.base_level);
        // While a track is not released its level is noted on each call, so a later release starts
        // from the last level and does not jump.
        if (track.release_start < 0) {
            track.held_level = d;
            track.held = 1;
            a = d;
            continue;
        }
        // A track released before it was ever evaluated has no held level yet, so it takes the
        // level its keys give now.
        if (!track.held) {
            track.held_level = d;
            track.held = 1;
        }
        // A release without a duration counts as finished and gives the level below straight away.
        double g = 1.0;
        if (track.release_duration > 0)
            g = std::clamp((now - track.release_start) / track.release_duration, 0.0, 1.0);
        a = (a - track.held_level) * g + track.held_level;
        if (g >= 1.0) {
            track.done = 1;
            any_done = true;
        }
    }
    // Finished tracks are removed only after the loop, since erasing inside it would invalidate
    // the iteration.
    if (any_done) std::erase_if(tracks, [](const LayerKeyTrack& t) { return t.done != 0; });
    return a;
}

std::string cue_spec_label(const CueSpec& cue) {
    std::string label = cue.number.empty() ? "Unnumbered cue" : "Cue " + cue.number;
    if (!cue.name.empty()) label += " (" + cue.name + ")";
    return label;
}

// The negated test catches NaN as well as zero and negative gains. The floor of -120 dB keeps
// silence a finite number that can be compared and sent.
double db_of(double gain) {
    if (!(gain > 0)) return -120.0;
    return std::max(20.0 * std::log10(gain), -120.0);
}

// Builds the request for playing a sound from its beginning. A layer that comes back in overwrites
// the start offset and the fade-in place afterwards. The crossfade is zeroed without a loop, so an
// unused value makes no difference to the preload signature.
VoiceRequest voice_request_of(const SoundSpec& s) {
    VoiceRequest r;
    r.path = s.path;
    r.in = s.in;
    r.out = s.out;
    r.loop = s.loop;
    r.loop_crossfade = s.loop ? s.loop_crossfade : 0.0;
    r.vamps = s.vamps;
    r.fade_in = s.fade_in;
    r.fade_in_at = s.in_at;
    r.fade_out = s.end_fade;
    r.fade_shape = s.fade_shape;
    r.level_db = s.level_db;
    r.routes = s.routes;
    r.start_offset = 0;
    return r;
}

// Describes the parts of a request that a preloaded voice must share with the sound claiming it.
// Level and routes are left out because they are sent to the open voice later, so changing only
// those keeps the preload usable.
std::string preload_signature(const VoiceRequest& p) {
    std::string out = p.path;
    append_format(out, "|%.6f|%.6f|%d|%.6f|%.6f|%d|%.6f|%.6f", p.in, p.out, p.loop ? 1 : 0, p.fade_in,
                  p.fade_out, static_cast<int>(p.fade_shape), p.loop_crossfade, p.fade_in_at);
    for (const Vamp& v : p.vamps)
        append_format(out, "|v%.6f|%.6f|%d|%.6f", v.from, v.to, static_cast<int>(v.times), v.crossfade);
    return out;
}

// ---- lookups ---------------------------------------------------------------------------------

SoundLayers::SoundLayers() : cues_(empty_cues()) {}

// Signatures are keyed by the address of a sound in the list, so they must go whenever the list is
// replaced. Voices hold ids instead of pointers and live on; the next tick drops those whose cue
// or sound is gone.
void SoundLayers::set_cues(CueSpecList cues) {
    cues_ = cues ? std::move(cues) : empty_cues();
    index_by_id_.clear();
    signatures_.clear();
    for (std::size_t i = 0; i < cues_->size(); ++i)
        index_by_id_.emplace(std::string_view((*cues_)[i].id), static_cast<int>(i));
}

// The result points into the current cue list, so it must not be kept across set_cues. An unknown
// id gives null and sets the index to -1.
const CueSpec* SoundLayers::find_cue(std::string_view id, int* index) const {
    auto it = index_by_id_.find(id);
    if (it == index_by_id_.end()) {
        if (index) *index = -1;
        return nullptr;
    }
    if (index) *index = it->second;
    return &(*cues_)[static_cast<std::size_t>(it->second)];
}

const SoundSpec* SoundLayers::find_sound(const CueSpec& cue, std::string_view id) {
    for (const SoundSpec& s : cue.sounds)
        if (s.key == id) return &s;
    return nullptr;
}

const RunningCue* SoundLayers::find_run(const PlaybackStatus& playback, std::string_view id) {
    for (const RunningCue& r : playback.running)
        if (r.cue_id == id) return &r;
    return nullptr;
}

// A layer's own state decides when there is one, even if the run is stopping. The run's flag
// counts only for a sound without a layer record.
bool SoundLayers::still_plays(const RunningCue& run, const RunningLayer* layer) {
    if (layer) return layer->state == LayerState::Playing || layer->state == LayerState::FadingOut;
    return !run.stopping;
}

// An empty layer id takes in every voice of the run. Otherwise the voice's id must be equal or
// have "/sound" added, so "clip" also reaches the voice "clip/sound": 4 + 6 characters.
bool SoundLayers::matches(const SoundVoice& v, const RunningCue& cue, std::int32_t serial,
                          const std::string& layer) {
    if (v.cue_id != cue.cue_id || v.run_serial != serial) return false;
    if (layer.empty() || v.layer_id == layer) return true;
    return v.layer_id.size() == layer.size() + 6 && v.layer_id.compare(0, layer.size(), layer) == 0 &&
           v.layer_id.compare(layer.size(), 6, "/sound") == 0;
}

// Formats a signature once per sound and then reuses it, as keep_preloads asks for it on every
// tick. The cache holds until set_cues clears it.
const std::string& SoundLayers::signature_of(const SoundSpec& sound) {
    auto it = signatures_.find(&sound);
    if (it == signatures_.end()) it = signatures_.emplace(&sound, preload_signature(voice_request_of(sound))).first;
    return it->second;
}

void SoundLayers::say(bool warning, std::string text) { messages_.push_back({warning, std::move(text)}); }

void SoundLayers::no_free_voice(const CueSpec& cue) {
    say(true, cue_spec_label(cue) + ": no free sound voices (" + std::to_string(AudioEngine::kVoices) +
                  " in use); a sound was skipped.");
}

// Hands the collected lines over and leaves the list empty, so each message is given out once.
std::vector<EngineMessage> SoundLayers::take_messages() { return std::exchange(messages_, {}); }

// ---- the tick --------------------------------------------------------------------------------

void SoundLayers::tick(const PlaybackStatus& playback, double now) {
    // Returning before any bookkeeping leaves the run unrecorded, so a cue first seen without an
    // audio service still counts as new once there is one.
    if (!audio) return;
    // Kept as a member because evict_preload needs it while voices are being retried and opened,
    // where the playback status is not passed on.
    standing_by_ = playback.standing_by;
    // The order matters. Keeping voices brings v.level up to date, which new key tracks use as
    // their base; opening voices fills new_runs_ for add_started_keys; preloads come last so that
    // live layers get the free slots first.
    keep_voices(playback, now);
    new_voices(playback, now);
    add_started_keys(playback, now);
    std::erase_if(cue_runs_, [&](const auto& entry) { return !find_run(playback, entry.first); });
    // A key is the cue id, a slash and the layer id. The part before the first slash tells which
    // run the entry belongs to, and the entry goes when that run does.
    std::erase_if(layer_generations_, [&](const auto& entry) {
        const std::string& key = entry.first;
        const std::size_t cut = key.find('/');
        return !find_run(playback, std::string_view(key).substr(0, cut));
    });
    keep_preloads(playback);
}

void SoundLayers::keep_voices(const PlaybackStatus& playback, double now) {
    // The index moves on only when a voice stays, because erasing one shifts the next into its
    // place.
    for (std::size_t i = 0; i < voices_.size();) {
        SoundVoice& v = voices_[i];
        const RunningCue* r = find_run(playback, v.cue_id);
        // Each lookup gives null when the one before failed, so a single test on the sound covers
        // a finished cue, a restarted one with another serial, and a cue or sound no longer in the
        // list.
        const CueSpec* cs = r && r->run_serial == v.run_serial ? find_cue(v.cue_id) : nullptr;
        const SoundSpec* s = cs ? find_sound(*cs, v.layer_id) : nullptr;
        const RunningLayer* e = s ? r->find_layer_or_video(v.layer_id) : nullptr;
        // A changed generation means the layer was brought in again: the old voice goes here, and
        // new_voices opens one for the new generation in the same tick.
        if (!s || !still_plays(*r, e) || (e && e->generation != v.generation)) {
            audio->stop_voice(v.handle);
            audio->stop_voice(v.freed_handle);
            voices_.erase(voices_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
        if (v.waits_voice) retry_waiting(v, *cs, *s);

        // The three ends: the layer's end rule, the cue's crossfade-out, a set length.
        if (!v.fading && e && e->state == LayerState::FadingOut && e->fade_start <= r->elapsed + 1e-9) {
            v.fading = true;
            if (v.started && valid(v.handle)) {
                audio->fade_voice(v.handle, std::max(e->fade_time - (r->elapsed - e->fade_start), 0.01),
                                  s->fade_out_shape);
            } else {
                // A layer that has not started has nothing to fade. Its voice is closed, and done
                // keeps it from starting later.
                audio->stop_voice(v.handle);
                v.handle = no_voice;
                v.waits_voice = false;
                v.done = true;
            }
        }
        // The cue's crossfade-out applies to a sound without a layer record, and only while the
        // run has a definite end. With an end at 20 s and a crossfade of 4 s, the fade starts at
        // 16 s and ends with the cue.
        if (!v.fading && !e && v.started && valid(v.handle) && !r->until_stopped && !r->end_pending &&
            r->end_time > 0 && cs->crossfade_out > 0 && r->elapsed >= r->end_time - cs->crossfade_out) {
            v.fading = true;
            audio->fade_voice(v.handle, std::max(r->end_time - r->elapsed, 0.01), s->fade_out_shape);
        }
        // A set length includes its fade-out. A sound starting at 2 s with length 10 s and a
        // fade-out of 3 s begins to fade at 9 s and is silent at 12 s.
        if (!v.fading && v.started && valid(v.handle) && s->length > 0 && r->state == run_running &&
            r->elapsed >= v.start + s->length - s->fade_out - 1e-6) {
            v.fading = true;
            audio->fade_voice(v.handle, std::max(v.start + s->length - r->elapsed, 0.01), 1);
        }

        // The second half of ease_back: once the easing ramp has run its time, the ramp saved
        // before the fade takes its place. An inactive one hands the level back to the keys and
        // tracks.
        if (v.next_pending && now >= v.ramp.start + v.ramp.duration) {
            v.ramp = v.next_ramp;
            v.next_pending = false;
        }
        // A finished voice stays in the list so that statuses can still report it. It is removed
        // when its layer or run ends.
        if (v.done) continue;

        double level = s->level_db;
        if (!s->level_keys.empty()) {
            // Keys run on the layer's own time, counted from its start in the cue. Before that, or
            // while the run is not in its running state, the level at time 0 applies.
            const double t = r->state == run_running ? std::max(r->elapsed - v.start, 0.0) : 0.0;
            level = sound_keys_level_at(s->level_keys, t, level);
        }
        if (!v.tracks.empty()) level = track_level(v.tracks, level, now);
        // The level is stored before the ramp is applied, so a key track that takes it as its base
        // does not pick up a passing fade.
        v.level = level;
        if (v.ramp.active) {
            // A new ramp takes its starting gain here, from the level last sent, so the fade
            // begins at what is heard. While active, the ramp replaces the level from keys and
            // tracks.
            if (!v.ramp.from_set) {
                v.ramp.from = gain_of(v.level_sent);
                v.ramp.from_set = 1;
            }
            level = db_of(v.ramp.value_at(now));
        }
        if (!valid(v.handle)) continue;  // waits for a voice: nothing to send yet
        if (std::fabs(level - v.level_sent) > 1e-4) {
            v.level_sent = level;
            audio->set_voice_level(v.handle, level);
        }
        if (!same_routes(s->routes, v.routes_sent)) {
            v.routes_sent = s->routes;
            audio->set_voice_routes(v.handle, v.routes_sent);
        }
        // Playback starts only after the level and routes have been sent, so the first sound is
        // already right. The small tolerance keeps rounding from delaying the start by a tick.
        if (!v.started && r->state == run_running && r->elapsed >= v.start - 1e-6) {
            audio->play_voice(v.handle);
            v.started = true;
        }
        // With pause_keeps_fading set, a voice that is fading out plays on through a pause of its
        // cue.
        const bool paused = r->paused && !(v.fading && pause_keeps_fading);
        if (v.started && paused != v.paused_sent) {
            v.paused_sent = paused;
            audio->set_voice_paused(v.handle, paused);
        }
        const std::uint8_t state = audio->voice_state(v.handle);
        if (state == 2 || state == 3) {
            const VoicePosition p = audio->voice_position(v.handle);
            v.position = p.position;
            v.segment = p.segment;
            v.in_segment = p.crossfade_position >= 0;
            v.vamp = audio->voice_vamp_status(v.handle);
            v.devamp_pending = v.vamp.devamp_pending ? 1u : 0u;
            v.length = audio->voice_length(v.handle);
        }
        // The voice is over. Its error is read before the voice is stopped and its handle dropped;
        // an empty error means it ended without a message.
        if (state == 4 || state == 0) {
            const std::string error = audio->voice_error(v.handle);
            if (!error.empty()) say(true, cue_spec_label(*cs) + ": " + error + ". The cue runs without it.");
            v.done = true;
            audio->stop_voice(v.handle);
            v.handle = no_voice;
        }
    }
}

// Opens voices for layers of runs not seen before, and for layers that come back with a new
// generation in a run already known.
void SoundLayers::new_voices(const PlaybackStatus& playback, double now) {
    // These are pointers into this tick's playback status. They serve add_started_keys right
    // afterwards and must not be used in a later tick.
    new_runs_.clear();
    int sb = -1;
    if (!playback.standing_by.empty()) find_cue(playback.standing_by, &sb);
    for (const RunningCue& r : playback.running) {
        auto run_it = cue_runs_.find(r.cue_id);
        const bool is_new = run_it == cue_runs_.end() || run_it->second != r.run_serial;
        if (is_new) {
            new_runs_.push_back(&r);
            if (run_it == cue_runs_.end())
                cue_runs_.emplace(r.cue_id, r.run_serial);
            else
                run_it->second = r.run_serial;
        }
        int index = -1;
        const CueSpec* cs = find_cue(r.cue_id, &index);
        if (!cs) continue;
        for (const SoundSpec& s : cs->sounds) {
            const RunningLayer* e = r.find_layer_or_video(s.key);
            if (!still_plays(r, e)) continue;
            const std::int32_t g = e ? e->generation : 0;
            // In a run already known, a sound without a layer record cannot come back in, so there
            // is nothing to open.
            if (!is_new && !e) continue;
            key_.assign(cs->id).append("/").append(s.key);
            auto gen_it = layer_generations_.find(key_);
            if (!is_new) {
                if (gen_it != layer_generations_.end() && gen_it->second == g) continue;
                const bool exists = std::any_of(voices_.begin(), voices_.end(), [&](const SoundVoice& v) {
                    return v.cue_id == cs->id && v.layer_id == s.key && v.run_serial == r.run_serial &&
                           v.generation == g;
                });
                if (exists) continue;
            }
            // Noted before the voice is opened, so a layer that gets no voice is not opened and
            // reported afresh on every tick.
            if (gen_it != layer_generations_.end())
                gen_it->second = g;
            else
                layer_generations_.emplace(key_, g);

            const std::string label = cue_spec_label(*cs);
            if (is_new && s.loop && s.play_length > 0) {
                // A loop can crossfade over at most half its length: 6 s of sound with a crossfade
                // of 4 s is reported as limited to 3.00 s. Only a new run says so, not a layer
                // coming back.
                const double half = s.play_length * 0.5;
                if (s.loop_crossfade > half + 1e-9) {
                    std::string text = label + ": the loop crossfade of " + file_name_of(std::string_view(s.path)) +
                                       " is limited to ";
                    append_format(text, "%.2f", half);
                    say(false, text + " s, half the loop.");
                }
            }

            SoundVoice v;
            v.cue_id = cs->id;
            v.layer_id = s.key;
            v.run_serial = r.run_serial;
            v.generation = g;
            v.start = s.start;
            v.has_vamps = !s.vamps.empty();
            // A layer that comes back in resumes where it would be by now: with a start at 2 s and
            // 12 s elapsed it opens at 10 s. Preloads are opened at the beginning and cannot serve
            // this. A sound with vamps, or one at most 0.05 s in, takes the usual way through
            // claim.
            const bool back_in = r.stopping || (e && (e->generation > 0 || e->back_at >= 0));
            const double offset = r.state == run_running ? r.elapsed - s.start : 0.0;
            if (back_in && offset > 0.05 && s.vamps.empty()) {
                VoiceRequest request = voice_request_of(s);
                request.start_offset = offset;
                request.fade_in_at = 0;
                if (e && e->back_fade >= 0) request.fade_in = e->back_fade;
                // Offset and fade are stored on the voice so that retry_waiting can build the same
                // request again if no slot is free now.
                v.open_at = offset;
                v.reentry_fade = e && e->back_fade >= 0 ? e->back_fade : -1.0;
                bool gave_up = false;
                v.handle = start_live(request, v, gave_up);
                if (gave_up) no_free_voice(*cs);
                say(false, label + ": " + file_name_of(std::string_view(s.path)) + " comes back in; reopening it.");
            } else {
                v.handle = claim(*cs, s, v);
            }
            v.level_sent = v.level = s.level_db;
            v.routes_sent = s.routes;

            // A voice that comes back has lost the key tracks later cues had put on the layer.
            // They are rebuilt in list order, so the latest cue again has the last word.
            if (e && (e->generation > 0 || e->back_at >= 0)) {
                for (std::size_t c = static_cast<std::size_t>(index) + 1; c < cues_->size(); ++c) {
                    const CueSpec& later = (*cues_)[c];
                    for (const KeyTargetSpec& k : later.key_targets) {
                        if (k.is_video || k.layer != s.key) continue;
                        LayerKeyTrack track;
                        track.cue_id = later.id;
                        track.mask = 1;
                        track.sound_keys = k.level_keys;
                        track.base_level = s.level_db;
                        const RunningCue* lr = find_run(playback, later.id);
                        if (lr && !lr->stopping) {
                            // The track's zero time is placed so that its keys continue in step
                            // with the cue: at 100 s with 4 s elapsed it is 96 s. For a cue still
                            // in its wait it lies ahead by the time left.
                            track.go_serial = lr->go_serial;
                            track.t0 = lr->state == run_running ? now - lr->elapsed : now + lr->wait_left;
                            add_track(v.tracks, std::move(track));
                        } else if (sb < 0 || static_cast<int>(c) < sb) {
                            // A later cue that is not playing but stands before the standing-by
                            // cue counts as done, so its keys hold their final level. Without a
                            // cue standing by, this goes for all of them.
                            track.passed = 1;
                            track.go_serial = lr ? lr->go_serial : 0;
                            add_track(v.tracks, std::move(track));
                        }
                    }
                }
            }

            if (!valid(v.handle)) {
                // Neither a voice nor a slot to wait for: the layer is skipped for this
                // generation.
                if (!v.waits_voice) v.done = true;
            } else {
                audio->set_voice_level(v.handle, v.level_sent);
                audio->set_voice_routes(v.handle, v.routes_sent);
                if (r.state == run_running && r.elapsed >= s.start - 1e-6) {
                    audio->play_voice(v.handle);
                    v.started = true;
                }
            }
            voices_.push_back(std::move(v));
        }
    }
}

// Puts the sound keys of cues that started in this tick on the voices of the layers they target.
// It runs after new_voices, so voices opened in the same tick are reached too.
void SoundLayers::add_started_keys(const PlaybackStatus&, double now) {
    for (const RunningCue* r : new_runs_) {
        if (r->stopping) continue;
        const CueSpec* cs = find_cue(r->cue_id);
        if (!cs) continue;
        for (const KeyTargetSpec& k : cs->key_targets) {
            if (k.is_video) continue;
            for (SoundVoice& v : voices_) {
                // Only the layer id is compared, because the keys usually act on a voice that
                // belongs to another cue.
                if (v.layer_id != k.layer) continue;
                LayerKeyTrack track;
                track.cue_id = cs->id;
                track.go_serial = r->go_serial;
                track.t0 = r->state == run_running ? now - r->elapsed : now + r->wait_left;
                track.mask = 1;
                track.sound_keys = k.level_keys;
                track.base_level = v.level;
                add_track(v.tracks, std::move(track));
            }
        }
    }
}

// ---- voices for starting layers ----------------------------------------------------------------

std::uint64_t SoundLayers::claim(const CueSpec& cue, const SoundSpec& sound, SoundVoice& v) {
    const std::string& signature = signature_of(sound);
    key_.assign(cue.id).append("/").append(sound.key);
    auto it = preloads_.find(key_);
    if (it != preloads_.end()) {
        const PreloadedVoice kept = std::move(it->second);
        preloads_.erase(it);
        if (kept.signature == signature && audio->voice_state(kept.handle) != 0) return kept.handle;
        audio->stop_voice(kept.handle);
    }
    bool gave_up = false;
    const std::uint64_t handle = start_live(voice_request_of(sound), v, gave_up);
    if (gave_up) no_free_voice(cue);
    return handle;
}

// There are three outcomes: a valid handle; no handle but waits_voice set, to be retried on later
// ticks; or no handle and gave_up set, which the caller reports.
std::uint64_t SoundLayers::start_live(const VoiceRequest& request, SoundVoice& v, bool& gave_up) {
    gave_up = false;
    const std::uint64_t handle = audio->start_voice(request);
    if (valid(handle)) return handle;
    // Every slot is taken: a voice opened ahead for a later cue gives way to the live layer,
    // which opens as soon as the audio service has freed that slot.
    const std::uint64_t freed = evict_preload();
    if (valid(freed)) {
        v.waits_voice = true;
        // The evicted handle is remembered because its state shows when the slot has been
        // released.
        v.freed_handle = freed;
        return no_voice;
    }
    gave_up = true;
    return no_voice;
}

// Gives up the preload furthest from the standing-by cue in the list. With index 5 standing by and
// preloads for 5, 6 and 7, the one for 7 goes. Without preloads it returns no_voice.
std::uint64_t SoundLayers::evict_preload() {
    if (preloads_.empty()) return no_voice;
    int sb = -1;
    find_cue(standing_by_, &sb);
    auto furthest = preloads_.end();
    int furthest_distance = -1;
    for (auto it = preloads_.begin(); it != preloads_.end(); ++it) {
        const std::string& key = it->first;
        int index = -1;
        find_cue(std::string_view(key).substr(0, key.find('/')), &index);
        // A preload of a cue no longer in the list is the first to go.
        const int distance = index < 0 ? 1 << 30 : std::abs(index - sb);
        // On equal distance the entry visited later wins.
        if (distance >= furthest_distance) {
            furthest_distance = distance;
            furthest = it;
        }
    }
    // The handle is copied out first, as erasing the entry destroys it.
    const std::uint64_t handle = furthest->second.handle;
    audio->stop_voice(handle);
    preloads_.erase(furthest);
    return handle;
}

// Called by keep_voices on each tick while the layer waits. It repeats the original request,
// including the offset and fade of a layer that was coming back in.
void SoundLayers::retry_waiting(SoundVoice& v, const CueSpec& cue, const SoundSpec& sound) {
    VoiceRequest request = voice_request_of(sound);
    if (v.open_at > 0) {
        request.start_offset = v.open_at;
        request.fade_in_at = 0;
        if (v.reentry_fade >= 0) request.fade_in = v.reentry_fade;
    }
    const std::uint64_t handle = audio->start_voice(request);
    if (valid(handle)) {
        v.handle = handle;
        v.waits_voice = false;
        v.freed_handle = no_voice;
        // The voice is new to the audio service, so level and routes are sent again; keep_voices
        // would send only changes. It also starts the voice once its time has come.
        audio->set_voice_level(handle, v.level_sent);
        audio->set_voice_routes(handle, v.routes_sent);
        return;
    }
    // The freed slot is not released yet: wait on. Once it is and another sound took it,
    // the next preload gives way; with none left the layer is skipped.
    if (audio->voice_state(v.freed_handle) != 0) return;
    const std::uint64_t freed = evict_preload();
    if (valid(freed)) {
        v.freed_handle = freed;
        return;
    }
    v.waits_voice = false;
    v.freed_handle = no_voice;
    v.done = true;
    no_free_voice(cue);
}

// ---- preloads ----------------------------------------------------------------------------------

void SoundLayers::keep_preloads(const PlaybackStatus& playback) {
    for (auto& entry : preloads_) entry.second.wanted = false;
    int sb = -1;
    if (!playback.standing_by.empty()) find_cue(playback.standing_by, &sb);
    // While a live layer waits for a slot a preload gave up, no new preload may take it.
    const bool live_waits =
        std::any_of(voices_.begin(), voices_.end(), [](const SoundVoice& v) { return v.waits_voice; });
    if (sb >= 0) {
        // The window is cut at the end of the list: with the last cue standing by, only that cue
        // is preloaded.
        const std::size_t end = std::min(cues_->size(), static_cast<std::size_t>(sb) + kPreloadCues);
        for (std::size_t c = static_cast<std::size_t>(sb); c < end; ++c) {
            const CueSpec& cue = (*cues_)[c];
            for (const SoundSpec& s : cue.sounds) {
                key_.assign(cue.id).append("/").append(s.key);
                const std::string& signature = signature_of(s);
                auto it = preloads_.find(key_);
                if (it != preloads_.end()) {
                    PreloadedVoice& p = it->second;
                    const std::uint8_t state = audio->voice_state(p.handle);
                    // A failed voice in state 4 is kept as long as its signature fits, so it is
                    // neither reopened nor reported again on each tick.
                    if (p.signature == signature && state != 0) {
                        p.wanted = true;
                        if (!p.error_reported && state == 4) {
                            const std::string error = audio->voice_error(p.handle);
                            if (!error.empty()) say(true, cue_spec_label(cue) + ": " + error + ".");
                            p.error_reported = true;
                        }
                        continue;
                    }
                    // The sound was changed or its voice is gone: close the old one and open
                    // another below.
                    audio->stop_voice(p.handle);
                    preloads_.erase(it);
                }
                if (live_waits) continue;
                // When no slot is free nothing is recorded and nothing is said; the next tick
                // tries again.
                const std::uint64_t handle = audio->start_voice(voice_request_of(s));
                if (valid(handle)) preloads_[key_] = PreloadedVoice{handle, signature, false, true};
            }
        }
    }
    for (auto it = preloads_.begin(); it != preloads_.end();) {
        if (!it->second.wanted) {
            audio->stop_voice(it->second.handle);
            it = preloads_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- status and shutdown -----------------------------------------------------------------------

void SoundLayers::statuses(std::vector<VoiceStatus>& out) {
    // Resizing instead of clearing lets records that stay reuse their strings' storage.
    out.resize(voices_.size());
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        const SoundVoice& v = voices_[i];
        VoiceStatus& s = out[i];
        s.cue_id = v.cue_id;
        s.layer_id = v.layer_id;
        // The layer's own progress comes before the voice's state: a finished layer reports 4, and
        // one not yet started reports 2 even while it has no voice.
        if (v.done)
            s.state = 4;
        else if (!v.started)
            s.state = 2;
        else
            s.state = audio ? audio->voice_state(v.handle) : 0;
        s.position = v.position;
        s.length = v.length;
        s.segment = v.segment;
        s.in_segment = v.in_segment && !v.done;
        s.vamp = v.vamp;
        s.vamp.has_vamps = v.has_vamps;
        // The layer's own flag makes a devamp show even when it was asked for before there was a
        // voice.
        s.vamp.devamp_asked = v.vamp.devamp_asked || v.devamp_requested;
        s.devamp_pending = v.devamp_pending;
    }
}

void SoundLayers::stop_all() {
    if (audio) {
        for (SoundVoice& v : voices_) {
            audio->stop_voice(v.handle);
            audio->stop_voice(v.freed_handle);
        }
        for (auto& [key, p] : preloads_) audio->stop_voice(p.handle);
    }
    // Forgetting the runs and generations as well means that a cue still running at the next tick
    // is taken as new and gets its voices again.
    voices_.clear();
    preloads_.clear();
    cue_runs_.clear();
    layer_generations_.clear();
}

// ---- the handlers ------------------------------------------------------------------------------

void SoundLayers::fade_out_all() {
    if (!audio) return;
    for (SoundVoice& v : voices_) {
        if (v.done) continue;
        if (v.started) {
            double time = 3.0;
            if (const CueSpec* cs = find_cue(v.cue_id))
                if (const SoundSpec* s = find_sound(*cs, v.layer_id)) time = s->fade_out_all;
            audio->fade_voice(v.handle, time, 1);
            v.fading = true;
        } else {
            audio->stop_voice(v.handle);
            audio->stop_voice(v.freed_handle);
            v.handle = no_voice;
            v.waits_voice = false;
            v.done = true;
        }
    }
}

void SoundLayers::devamp(const RunningCue& cue, std::int32_t run_serial, const std::string& layer) {
    if (!audio) return;
    for (SoundVoice& v : voices_) {
        if (!v.has_vamps || v.done || !matches(v, cue, run_serial, layer)) continue;
        const VampStatus vs = valid(v.handle) ? audio->voice_vamp_status(v.handle) : VampStatus{};
        // A voice already past its last vamp has nothing left to leave, so the request is not
        // recorded for it.
        if (vs.has_vamps && vs.past_vamps) continue;
        v.devamp_requested = true;
        if (valid(v.handle)) audio->devamp_voice(v.handle);
    }
}

// Counts the devamps still needed to get through the run's vamps whose times are below 1. For
// times of 0, 2 and 0 with the first playing, the count is 2, and 1 once its devamp is pending.
int SoundLayers::remaining_devamps(const RunningCue& cue, std::int32_t run_serial) {
    if (!audio) return 0;
    int total = 0;
    const CueSpec* cs = find_cue(cue.cue_id);
    for (const SoundVoice& v : voices_) {
        if (!v.has_vamps || v.done || v.cue_id != cue.cue_id || v.run_serial != run_serial || !cs) continue;
        const SoundSpec* s = find_sound(*cs, v.layer_id);
        if (!s) continue;
        const VampStatus vs = valid(v.handle) ? audio->voice_vamp_status(v.handle) : VampStatus{};
        if (vs.has_vamps && vs.past_vamps) continue;
        // A negative vamp index is taken as the first vamp, so all of them still count.
        const std::size_t at = static_cast<std::size_t>(std::max(vs.vamp_index, 0));
        for (std::size_t i = at + 1; i < s->vamps.size(); ++i)
            if (s->vamps[i].times < 1) ++total;
        if (at < s->vamps.size() && s->vamps[at].times < 1 && !vs.devamp_pending) ++total;
    }
    return total;
}

// Starts a level ramp on the matching voices and returns how many it reached. The target is
// converted to gain because ramps run in gain, not in dB.
int SoundLayers::fade(const RunningCue& cue, std::int32_t run_serial, const std::string& layer,
                      double level_db, double duration, std::uint8_t curve, double now,
                      std::int32_t go_serial) {
    if (!audio) return 0;
    int count = 0;
    for (SoundVoice& v : voices_) {
        if (v.done || !matches(v, cue, run_serial, layer)) continue;
        Ramp ramp;
        ramp.active = 1;
        ramp.to = gain_of(level_db);
        // A fade on top of another starts from where that one is now. Without one, the start is
        // left open and keep_voices fills it in on the next tick.
        if (v.ramp.active) {
            ramp.from = v.ramp.from_set ? v.ramp.value_at(now) : gain_of(v.level_sent);
            ramp.from_set = 1;
        }
        // The ramp being replaced is kept under the go's serial, even an inactive one, so
        // ease_back can return to it. Serial 0 keeps nothing.
        if (go_serial != 0) v.ramp_history.emplace_back(go_serial, v.ramp);
        v.next_pending = false;
        ramp.start = now;
        ramp.duration = duration;
        ramp.curve = curve;
        v.ramp = ramp;
        ++count;
    }
    return count;
}

// Undoes what one go did to the voices: its key tracks are released and its fades led back, both
// over the layer's fade-in time. The result counts tracks and ramps, so a voice can count twice.
int SoundLayers::ease_back(std::int32_t go_serial, double now) {
    if (!audio) return 0;
    int count = 0;
    for (SoundVoice& v : voices_) {
        const CueSpec* cs = find_cue(v.cue_id);
        const SoundSpec* s = cs ? find_sound(*cs, v.layer_id) : nullptr;
        const double back = s ? s->fade_in : 0.0;
        if (s) {
            for (LayerKeyTrack& track : v.tracks)
                if (track.go_serial == go_serial && track.release_start < 0) {
                    track.release_start = now;
                    track.release_duration = back;
                    ++count;
                }
        }
        if (v.done) continue;
        auto it = std::find_if(v.ramp_history.begin(), v.ramp_history.end(),
                               [&](const auto& entry) { return entry.first == go_serial; });
        if (it == v.ramp_history.end()) continue;
        const Ramp saved = it->second;
        // Fades recorded after this one were built on top of it, so their entries go with it.
        v.ramp_history.erase(it, v.ramp_history.end());
        const double cur = v.ramp.active && v.ramp.from_set ? v.ramp.value_at(now) : gain_of(v.level_sent);
        // The way back ends at the earlier ramp's target or, without one, at the gain the present
        // ramp started from. After a fade from gain 1 to 0.2, it eases from 0.2 to 1.
        const double target = saved.active ? saved.to : v.ramp.from_set ? v.ramp.from : cur;
        v.next_ramp = saved;
        // The earlier ramp returns as already finished, so it holds its target and does not play
        // its fade a second time.
        if (saved.active) {
            v.next_ramp.from = saved.to;
            v.next_ramp.from_set = 1;
            v.next_ramp.duration = 0;
        }
        v.next_pending = true;
        v.ramp = Ramp{1, 1, cur, target, now, back, 1};
        ++count;
    }
    return count;
}

// Raises longest to the time the run's vamped sounds still need. It never lowers it, so the caller
// must set a starting value. False means a started voice is still in its vamps and its end cannot
// be known.
bool SoundLayers::play_out_time(const RunningCue& cue, double& longest) {
    if (!audio) return true;
    const CueSpec* cs = find_cue(cue.cue_id);
    for (const SoundVoice& v : voices_) {
        if (!v.has_vamps || v.done || v.cue_id != cue.cue_id || v.run_serial != cue.run_serial) continue;
        const SoundSpec* s = cs ? find_sound(*cs, v.layer_id) : nullptr;
        // Until the voice has reported its length, the sound's play length from the cue list
        // stands in.
        const double len = v.length > 0 ? v.length : s ? s->play_length : 0.0;
        double remaining = 0;
        if (v.started) {
            const VampStatus vs = valid(v.handle) ? audio->voice_vamp_status(v.handle) : VampStatus{};
            if (!vs.past_vamps) return false;
            remaining = len - v.position;
        } else {
            // A sound not yet started needs its remaining wait as well: with a start at 5 s, 2 s
            // elapsed and 30 s of length, that makes 33 s.
            remaining = v.start - cue.elapsed + len;
        }
        longest = std::max(longest, remaining);
    }
    return true;
}

}  // namespace vh
