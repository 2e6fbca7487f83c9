/*
 * Turns the running cues' video specs into the list of pictures to draw each frame. A tick updates
 * or drops the entries of layers already up, opens entries for layers that started or came back,
 * attaches keys of newly started cues, readies players for the cues ahead and sorts the visible
 * entries into the frame list. An entry stands for one generation of one layer in one run of a
 * cue, and its player supplies the frames. The handlers for devamps, fades and Undo GO change the
 * entries between ticks, and the next tick turns that into opacity or media time. Times given to
 * them must be on the clock given to tick(). While no cue runs, the playhead preview adds its own
 * pictures to the same list.
 */
#include "engine/video_layers.h"
#include "app/texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "show/layer_follow.h"
#include "show/layer_values.h"
#include "tracking/service/tracker_directory.h"

namespace vh {

namespace {

// Stands in for a null list, so that cues_ can be dereferenced everywhere without a check.
CueSpecList empty_cues() {
    static const CueSpecList empty = std::make_shared<const std::vector<CueSpec>>();
    return empty;
}


// Written so that NaN fails the first comparison and comes out as 0.
double clamp01(double v) { return v > 0 ? (v < 1 ? v : 1.0) : 0.0; }

// 1 once a has run its length b (1 at once for no length).
double ramp_fraction(double a, double b) {
    // Without this a fade of zero length would divide by zero. It also wins over a negative a,
    // while with a real length a negative a gives 0: 0.5 s into 2 s is 0.25, and 1 s past the end
    // of a fade-out is 0.
    if (b <= 0) return 1.0;
    return clamp01(a / b);
}

std::string video_file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Zero, negative and NaN speeds read as 1, so that cue_time_of() and statuses() can divide by the
// result.
double speed_of(const VideoSpec& spec) { return spec.speed > 0 ? spec.speed : 1.0; }

// The pointer leads into playback.running and is good only while that list stands unchanged.
const RunningCue* find_run(const PlaybackStatus& playback, std::string_view cue_id) {
    for (const RunningCue& r : playback.running)
        if (r.cue_id == cue_id) return &r;
    return nullptr;
}

// The run still has the layer: its record says it is up, or without one its cue is not over.
bool layer_up(const RunningCue& run, const RunningLayer* layer) {
    // The layer's own record overrules the run: a layer still fading out stays up although its cue
    // is already stopping.
    if (layer) return layer->state == LayerState::Playing || layer->state == LayerState::FadingOut;
    return !run.stopping;
}

// Media seconds played in the first t seconds of the layer.
double media_time_for(const VideoSpec& spec, double t) {
    // Without keys 4 s of the layer at speed 1.5 play 6 media seconds; with keys the speed varies
    // along the way, so the keys have to be worked through.
    if (spec.keys.empty()) return t * speed_of(spec);
    return media_time_through_speed_keys(spec.keys, t, speed_of(spec));
}

// Cue seconds that `media` seconds of the layer's media last.
double cue_time_of(const VideoSpec& spec, double media) {
    // The inverse of media_time_for(): 6 media seconds at speed 1.5 last 4 cue seconds.
    if (spec.keys.empty()) return media / speed_of(spec);
    return cue_time_for_media(spec.keys, media, speed_of(spec));
}

// The layer's opacity at layer time t from its own keys (or its set opacity), 0..1.
double opacity_at(const VideoSpec& spec, double t) {
    if (spec.keys.empty()) return clamp01(spec.opacity);
    return clamp01(values_at(spec.keys, t, video_spec_values(spec)).opacity);
}

// The run serial keeps a cue that is started over from sharing a key with its former run. Two
// generations of one run do share it, which works because update_entry() drops the old entry
// before start_layers() adds the new one.
std::string texture_key(const VideoLayers::Entry& e) {
    std::string key;
    // Two slashes and a serial of at most 11 characters fit, so the string is built with one
    // allocation at most.
    key.reserve(e.cue_id.size() + e.layer_id.size() + 14);
    key += e.cue_id;
    key += '/';
    key += e.layer_id;
    key += '/';
    key += std::to_string(e.run_serial);
    return key;
}

// Used as the error text where there is no player to ask for one.
constexpr const char* no_reader_thread = "no reader thread could be started";

// A file that failed as a movie of another codec, where the show makes its HAP playback copy
// and tells of it: "convert it to HAP" would ask for what is already under way.
bool copy_on_its_way(const VideoSpec& spec, VideoPlayer* player) {
    // The player may be null here, namely when open_video_player() failed.
    return spec.copy_made_when_not_hap && player && !player->codec_to_convert().empty();
}

}  // namespace

// -- players --

VideoPlayer::Params video_player_params(const VideoSpec& spec, double start) {
    // What is read from the spec here and shapes the player also has to be part of
    // video_open_signature(); otherwise a player prepared before an edit would be taken as still
    // fitting. Only the start is left out, since prepared players are opened at 0.
    VideoPlayer::Params p;
    p.path = spec.path;
    p.in_point = spec.in;
    p.out_point = spec.out;
    p.loop = spec.at_end == at_end_loop;
    p.ping_pong = spec.at_end == at_end_ping_pong;
    p.loop_crossfade = spec.loop_crossfade;
    p.vamps = spec.vamps;
    // Needs both a sound and vamps. A layer with a sound but no vamps is still lined up with it by
    // sync_to_sound().
    p.follows_sound = !spec.sound_key.empty() && !spec.vamps.empty();
    p.start = start;
    return p;
}

// Only a std::system_error, which is what starting a thread throws when it fails, becomes a null
// player; other exceptions pass through to the caller.
std::unique_ptr<VideoPlayer> open_video_player(const VideoSpec& spec, double start) {
    try {
        return std::make_unique<VideoPlayer>(video_player_params(spec, start));
    } catch (const std::system_error&) {
        return nullptr;  // the layer reports it as a player that failed
    }
}

// Two specs with equal signatures can use the same opened player. prepare_players() reopens when
// the text differs, and start_layers() takes over a prepared player only when it matches. Times
// are compared to the microsecond.
std::string video_open_signature(const VideoSpec& spec) {
    std::string s = spec.path;
    append_format(s, "|%.6f|%.6f|%d|%.6f|%d", spec.in, spec.out, int(spec.at_end), spec.loop_crossfade,
                  spec.sound_key.empty() ? 0 : 1);
    // Each vamp adds its own part, so adding, removing or reordering vamps changes the signature
    // as well.
    for (const Vamp& v : spec.vamps) append_format(s, "|v%.6f|%.6f|%d|%.6f", v.from, v.to, int(v.times), v.crossfade);
    return s;
}

// The layer's values before any keys: the base that its own keys and those of later cues are
// worked out on. Opacity is already within 0..1 and speed above 0.
LayerValues video_spec_values(const VideoSpec& spec) {
    LayerValues v;
    v.opacity = clamp01(spec.opacity);
    v.x = spec.placement.x;
    v.y = spec.placement.y;
    v.scale = spec.placement.scale;
    v.rotation = spec.placement.rotation;
    v.speed = speed_of(spec);
    return v;
}

// -- keys from later cues --

void apply_key_tracks(LayerValues& values, std::vector<LayerKeyTrack>& tracks, double now, double* media_time) {
    // Tracks are laid over the values in list order, so where two of them key the same property
    // the later one wins. Properties outside a track's mask keep what was there before.
    for (LayerKeyTrack& track : tracks) {
        if (track.video_keys.empty()) continue;
        // A passed track is read at a time far beyond its keys, so that its end values stand.
        // Otherwise the time counts from t0 and is negative while the keying cue is still in its
        // pre-wait: now 10 and t0 12 give -2.
        const double d = track.passed ? 4.4942328371557893e307 : now - track.t0;
        const LayerValues next = video_values_at(track.video_keys, d, track.base);
        // After Undo GO the track no longer moves. Its last values are frozen and blended into
        // whatever lies beneath: held opacity 0.2 over 1.0, 0.5 s into a release of 2 s, gives 0.2
        // + 0.8 * 0.25 = 0.4.
        if (track.release_start >= 0) {
            // A track that was never applied has nothing held yet, so it freezes at the values it
            // would have now.
            if (!track.held) {
                track.held_values = next;
                track.held = 1;
            }
            const double m =
                track.release_duration > 0 ? clamp01((now - track.release_start) / track.release_duration) : 1.0;
            const LayerValues& h = track.held_values;
            // Starting from a copy leaves speed unblended: during a release it is at once the
            // speed beneath, and the media time is no longer taken from this track.
            LayerValues eased = values;
            eased.opacity = h.opacity + (values.opacity - h.opacity) * m;
            eased.x = h.x + (values.x - h.x) * m;
            eased.y = h.y + (values.y - h.y) * m;
            eased.scale = h.scale + (values.scale - h.scale) * m;
            eased.rotation = h.rotation + (values.rotation - h.rotation) * m;
            copy_masked(values, eased, track.mask);
            // Fully released, the track equals what lies beneath it and can go. It is only marked
            // here and erased after the loop, so the loop's iteration stays valid.
            if (m >= 1) track.done = 1;
            continue;
        }
        copy_masked(values, next, track.mask);
        track.held = 1;
        track.held_values = next;
        if (media_time && (track.mask & value_speed) && !track.passed)
            *media_time = speed_keys_media_time(track.video_keys, std::max(d, 0.0), track.base.speed) +
                          track.media_at_attach;
    }
    std::erase_if(tracks, [](const LayerKeyTrack& t) { return t.done != 0; });
}

// A layer that comes back gets a new entry without tracks, while attach_key_tracks() looks only at
// runs that are new this frame. The keys of later cues that already went are therefore collected
// again here, in cue list order.
void VideoLayers::rebuild_key_tracks(Entry& e, const PlaybackStatus& playback, double now) {
    const CueSpec* own = e.cue_index >= 0 && std::size_t(e.cue_index) < cues_->size() ? &(*cues_)[std::size_t(e.cue_index)]
                                                                                       : nullptr;
    const VideoSpec* spec = own ? find_video_spec(*own, e.layer_id, nullptr) : nullptr;
    // Stays -1 when no cue stands by; every later cue that is not running then counts as passed.
    int standing = -1;
    if (!playback.standing_by.empty()) find_cue(playback.standing_by, &standing);
    // The test of e.cue_index matters: for -1 the start wraps round to 0 and the loop would go
    // through the whole list.
    for (std::size_t j = std::size_t(e.cue_index) + 1; e.cue_index >= 0 && j < cues_->size(); ++j) {
        const CueSpec& later = (*cues_)[j];
        for (const KeyTargetSpec& item : later.key_targets) {
            if (!item.is_video || item.layer != e.layer_id) continue;
            LayerKeyTrack track;
            track.cue_id = later.id;
            track.mask = item.properties;
            track.video_keys = item.video_keys;
            track.base = spec ? video_spec_values(*spec) : LayerValues{};
            track.media_at_attach = 0;
            const RunningCue* run = find_run(playback, later.id);
            if (run && !run->stopping) {
                track.go_serial = run->go_serial;
                // The engine time at which the keys' clock reads 0: at now 100, a run 4 s in gives
                // 96, and one with 2 s of pre-wait left gives 102.
                track.t0 = run->state == run_running ? now - run->elapsed : now + run->wait_left;
                add_track(e.tracks, std::move(track));
            } else if (standing < 0 || int(j) < standing) {
                // The keying cue is over but lies before the one standing by, so its end values
                // still count. With index 7 standing by, cue 6 leaves its values while 7 and those
                // after it add nothing unless they run.
                track.passed = 1;
                track.go_serial = run ? run->go_serial : 0;
                add_track(e.tracks, std::move(track));
            }
        }
    }
}

// Depends on new_runs_, which start_layers() fills in the same tick, so it has to run after it.
// Each new run is thus attached once, in its first frame.
void VideoLayers::attach_key_tracks(const PlaybackStatus& playback) {
    for (const RunningCue& run : playback.running) {
        if (run.stopping) continue;
        if (std::find(new_runs_.begin(), new_runs_.end(), run.cue_id) == new_runs_.end()) continue;
        const CueSpec* later = find_cue(run.cue_id, nullptr);
        if (!later) continue;
        for (const KeyTargetSpec& item : later->key_targets) {
            if (!item.is_video) continue;
            // Matched by layer id alone: the keys reach the layer whichever cue brought it in,
            // including an entry made earlier in this tick.
            for (Entry& e : entries_) {
                if (e.layer_id != item.layer) continue;
                const CueSpec* own = find_cue(e.cue_id, nullptr);
                const VideoSpec* spec = own ? find_video_spec(*own, e.layer_id, nullptr) : nullptr;
                LayerKeyTrack track;
                track.cue_id = run.cue_id;
                track.go_serial = run.go_serial;
                track.t0 = run.state == run_running ? now_ - run.elapsed : now_ + run.wait_left;
                track.mask = item.properties;
                track.video_keys = item.video_keys;
                // The values last shown come first, so that the keys take over from where the
                // layer is now. An entry not yet updated has none and falls back to its spec, or
                // to the defaults if its cue has left the list.
                track.base = e.values_valid ? e.values : spec ? video_spec_values(*spec) : LayerValues{};
                track.media_at_attach = e.media_time;
                add_track(e.tracks, std::move(track));
                say(false, cue_spec_label(*later) + " keys " + (spec ? video_file_name(spec->path) : std::string()) + ".");
            }
        }
    }
}

// -- the tick --

VideoLayers::VideoLayers() : cues_(empty_cues()) {}

VideoLayers::~VideoLayers() = default;

// Entries are left alone here. Their remembered indices may point at the wrong cue until the next
// tick, where update_entry() checks them against the ids.
void VideoLayers::set_cues(CueSpecList cues) { cues_ = cues ? std::move(cues) : empty_cues(); }

void VideoLayers::tick(const PlaybackStatus& playback, double now, const std::vector<VoiceStatus>* voices) {
    now_ = now;
    // Updating comes before starting, so an entry of an old generation is gone before its
    // successor is added, and a new entry has its first update in the next tick. prepare_players()
    // has to follow start_layers(): the cue that just went no longer stands by, and its prepared
    // players would be dropped before they could be taken over.
    update_entries(playback, voices);
    start_layers(playback);
    attach_key_tracks(playback);
    forget_runs(playback);
    prepare_players(playback);
    build_frame_list();
    // A running cue ends the preview: it only shows while nothing runs.
    if (preview_.only_when_idle && !playback.running.empty()) {
        preview_ = cmd::Preview{};
        preview_readers_.clear();
        say(false, "Preview on outputs: off, because a cue started.");
    }
    // The preview adds to the list that build_frame_list() has just filled, so it comes last.
    preview_drawn_ = false;
    if (preview_.only_when_idle) tick_preview();
}

// Player states are 0 while opening, 1 ready and 2 failed. Once the state has left 0 it is not
// asked for again, so the lengths are read a single time.
void VideoLayers::refresh_player(Entry& e) {
    if (e.player_state != 0) return;
    if (!e.player) {
        // A null player means that no thread could be started, which counts as failed.
        e.player_state = 2;
        return;
    }
    const std::uint8_t s = e.player->state();
    if (s == 1) {
        // Both are set before the first frame is queued, and stay.
        e.play_length = e.player->play_length();
        e.crossfade_length = e.player->crossfade_length();
    }
    e.player_state = s;
}

// Entries that stay are moved down over those that go, which keeps their order and needs only one
// erase at the end.
void VideoLayers::update_entries(const PlaybackStatus& playback, const std::vector<VoiceStatus>* voices) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        if (!update_entry(entries_[k], playback, voices)) continue;  // its player goes to the reaper
        // Skips moving an entry onto itself, which could lose its contents.
        if (kept != k) entries_[kept] = std::move(entries_[k]);
        ++kept;
    }
    entries_.erase(entries_.begin() + std::ptrdiff_t(kept), entries_.end());
}

// Returns false when the entry has to go, true when it stays. It sets e.state: 0 player opening, 1
// waiting for its start, 2 showing, 3 holding its last frame, 4 over, 5 failed. Only 2 and 3 can
// be drawn.
bool VideoLayers::update_entry(Entry& e, const PlaybackStatus& playback, const std::vector<VoiceStatus>* voices) {
    const RunningCue* run = find_run(playback, e.cue_id);
    // Last frame's places first: a long show would otherwise compare every cue id every frame.
    int cue_index = e.cue_index;
    int layer_index = e.layer_index;
    const CueSpec* cue = cue_index >= 0 && std::size_t(cue_index) < cues_->size() &&
                                 (*cues_)[std::size_t(cue_index)].id == e.cue_id
                             ? &(*cues_)[std::size_t(cue_index)]
                             : find_cue(e.cue_id, &cue_index);
    const VideoSpec* spec = nullptr;
    if (cue)
        spec = layer_index >= 0 && std::size_t(layer_index) < cue->videos.size() &&
                       cue->videos[std::size_t(layer_index)].key == e.layer_id
                   ? &cue->videos[std::size_t(layer_index)]
                   : find_video_spec(*cue, e.layer_id, &layer_index);
    // A different serial means that the cue was started over: this entry belongs to the former
    // run, and start_layers() makes the new one.
    if (!run || run->run_serial != e.run_serial || !spec) return false;
    const RunningLayer* layer = run->find_layer(e.layer_id);
    if (!layer_up(*run, layer)) return false;
    if (layer && layer->generation != e.generation) return false;  // came back in: a new entry follows

    e.cue_index = cue_index;
    e.layer_index = layer_index;
    // Cleared before the early returns below, so that a waiting, finished or failed layer does not
    // keep last frame's opacity.
    e.opacity = 0;
    e.asked = false;

    refresh_player(e);
    if (e.player_state == 2) {
        e.state = 5;
        // Said once per entry. The entry stays in state 5, so statuses() goes on showing the
        // failure.
        if (!e.failure_reported) {
            e.failure_reported = true;
            const std::string error = e.player ? e.player->error() : std::string(no_reader_thread);
            // Its copy is on its way, but this GO still goes without the picture: say so.
            if (copy_on_its_way(*spec, e.player.get()))
                say(true, cue_spec_label(*cue) + ": plays without " + video_file_name(spec->path) + " (" +
                              e.player->codec_to_convert() +
                              ", not HAP): it plays from its playback copy once that is made.");
            else
                say(true, cue_spec_label(*cue) + ": can't play " + video_file_name(spec->path) + " (" + error +
                              "). The cue runs without it.");
        }
        return true;
    }

    const std::uint8_t at_end = spec->at_end;
    e.speed = speed_of(*spec);
    // e.ended is never taken back within an entry: a layer that is over stays over until a new run
    // or generation brings a new entry.
    if (e.ended && at_end != at_end_hold) {
        e.state = 4;
        return true;
    }
    const double elapsed = run->elapsed;
    // The microsecond of slack absorbs rounding in the clock: a start at 2.0 counts as reached at
    // 1.9999995.
    if (run->state != run_running || elapsed < spec->start - 0.000001) {
        e.state = 1;
        return true;
    }
    // A set length ends the layer whatever its media does: start 2 and length 5 end it at 7 s. A
    // length of 0 sets no such end.
    if (spec->length > 0 && elapsed >= spec->start + spec->length - 0.000001) {
        e.ended = true;
        e.state = 4;
        return true;
    }
    double t = elapsed - spec->start;

    // Without a voice list the sync is left out, but an offset found earlier goes on being applied
    // in the next line, so the picture does not jump when its voice is missing for a frame.
    if (!spec->sound_key.empty() && voices && t >= 0) sync_to_sound(e, *cue, *spec, *voices, t);
    if (e.follows_sound) t = std::max(t + e.sound_offset, 0.0);

    // Values and media time.
    const LayerValues own = video_spec_values(*spec);
    // Built up in layers: the spec's set values, then its own keys, then the tracks of later cues
    // on top.
    LayerValues values = own;
    double media = t * e.speed;
    if (!spec->keys.empty()) {
        values = values_at(spec->keys, t, own);
        media = media_time_through_speed_keys(spec->keys, t, e.speed);
    }
    e.keyed = !spec->keys.empty();
    if (!e.tracks.empty()) {
        // Given the media time too, because speed keys of a later cue replace it.
        apply_key_tracks(values, e.tracks, now_, &media);
        e.keyed = true;
    }
    e.values = values;
    e.values_valid = true;
    e.placement = spec->placement;
    e.keyed_opacity = 1;
    if (e.keyed) {
        e.placement.x = values.x;
        e.placement.y = values.y;
        e.placement.scale = values.scale;
        e.placement.rotation = values.rotation;
        e.keyed_opacity = clamp01(values.opacity);
    }

    // The tracker's offset is added to the placement already keyed, so keys and following work
    // together.
    if (spec->follow.follows()) {
        follow_step(e.follow, e.tracker, spec->follow, spec->screens, now_,
                    cue_spec_label(*cue) + ": " + video_file_name(spec->path));
        e.placement.x += e.follow.x;
        e.placement.y += e.follow.y;
    } else if (e.tracker.names_tracker()) {
        // Following was switched off in the cue list: forgetting the tracker makes a later switch
        // back on start afresh.
        e.tracker = TrackerRef{};
        e.follow = LayerFollowState{};
    }

    e.layer_time = t;
    e.media_time = media;

    // Checked only after the times are worked out, so layer time and media time run on while the
    // player is still opening.
    if (e.player_state == 0) {
        e.state = 0;
        return true;
    }
    // A layer holding its end is not asked again here; e.asked stays false and build_frame_list()
    // fetches its frame instead.
    if (!e.ended) {
        e.player->frame_at(media);
        e.asked = true;
        // Has to follow frame_at(), so that the end is judged for this frame's media time.
        if (e.player->finished()) {
            e.ended = true;
            if (at_end != at_end_hold) {
                e.state = 4;
                return true;
            }
            if (!spec->is_still)
                say(false, cue_spec_label(*cue) + ": " + video_file_name(spec->path) + " ended; holding its last frame.");
        }
    }
    // A still has no end to hold, so it keeps reporting 2.
    e.state = e.ended && !spec->is_still ? 3 : 2;
    e.opacity = entry_opacity(e, *run, *cue, *spec, layer, elapsed, t);
    return true;
}

// Finds how far the picture's clock must be moved to meet the voice. For example, the voice is at
// 12.5 s in the file with an in point of 2, so p is 10.5; its pass began at layer time 20 and
// position 10; at t = 20.4 the offset is 10.5 - 10 + 20 - 20.4 = 0.1 s, and update_entry() then
// shows the layer at 20.5.
void VideoLayers::sync_to_sound(Entry& e, const CueSpec& cue, const VideoSpec& spec,
                                const std::vector<VoiceStatus>& voices, double t) {
    const VoiceStatus* voice = nullptr;
    for (const VoiceStatus& v : voices)
        if (v.cue_id == e.cue_id && v.layer_id == spec.sound_key) {
            voice = &v;
            break;
        }
    if (!voice || !e.player) return;
    // Passed on before the voice's state is looked at, so also in frames whose position is not
    // used. Past its vamps the voice's count stands in for the index: 2 for two vamps, one beyond
    // the last valid index.
    if (!spec.vamps.empty())
        e.player->set_loop_limits(voice->vamp.passes, voice->vamp.past_vamps ? voice->vamp.vamp_count : voice->vamp.vamp_index);
    double pass_time = 0;
    double pass_position = 0;
    // Without a usable position, or a pass that the player can place, the offset stays as it was.
    if (voice->state != 3 || !e.player->find_pass(voice->vamp.passes, pass_time, pass_position)) return;
    // The voice's position is in the file; the player's positions start at the in point.
    double p = voice->position - std::max(spec.in, 0.0);
    // Kept just short of the end, so that a voice running slightly longer than the picture does
    // not push it past its last frame.
    if (e.play_length > 0) p = std::min(p, e.play_length - 0.000001);
    const double offset = p - pass_position + pass_time - t;
    const std::uint32_t pass = std::uint32_t(voice->vamp.passes);
    // Entering another pass may move the offset a lot without anything being out of step, so it is
    // taken over at once and without a message.
    const bool pass_changed = e.follows_sound && pass != e.sound_pass;
    e.sound_pass = pass;
    const double change = offset - e.sound_offset;
    char text[96];
    if (!e.follows_sound) {
        std::snprintf(text, sizeof text, " now follows its sound (%+.0f ms from the cue's clock).", offset * 1000.0);
        say(false, cue_spec_label(cue) + ": " + video_file_name(spec.path) + text);
    } else if (!pass_changed && std::fabs(change) > 0.25) {
        std::snprintf(text, sizeof text, " jumped %+.0f ms to meet its sound.", change * 1000.0);
        say(true, cue_spec_label(cue) + ": " + video_file_name(spec.path) + text);
    }
    // Small drift is corrected by at most 0.5 ms a frame, too little to see: 30 ms take 60 frames.
    // The first match, a new pass or more than 0.25 s is taken over in one step instead.
    if (e.follows_sound && !pass_changed && std::fabs(change) <= 0.25)
        e.sound_offset += std::clamp(change, -0.0005, 0.0005);
    else
        e.sound_offset = offset;
    e.follows_sound = true;
}

// Starts from one level, either the keyed or set opacity or the fade ramp that replaces it, and
// multiplies it by each fade that applies: coming in, coming back, fading out, the cue's
// crossfade, the layer's end and the fade-out of everything.
float VideoLayers::entry_opacity(Entry& e, const RunningCue& run, const CueSpec& cue, const VideoSpec& spec,
                                 const RunningLayer* layer, double elapsed, double t) {
    const double now = now_;
    double j = e.keyed ? e.keyed_opacity : clamp01(spec.opacity);
    // After Undo GO the ramp is a short ease back; once it has run its time, the ramp that was
    // there before takes over. Tested before the ramp is read, so the change falls within this
    // frame.
    if (e.pending && now >= e.ramp.start + e.ramp.duration) {
        e.ramp = e.pending_ramp;
        e.pending = false;
    }
    if (e.ramp.active) {
        // A fade that found no ramp running starts from the level of the frame before, which is
        // filled in here on its first use.
        if (!e.ramp.from_set) {
            e.ramp.from = e.level;
            e.ramp.from_set = 1;
        }
        j = clamp01(e.ramp.value_at(now));
    }
    // Stored before the factors below, because fade() and undo_go() start from it; otherwise a
    // fade begun during the fade-in would count the fade-in twice.
    e.level = j;

    // Fade-in, cut at the first opacity key inside it.
    const double at = next_opacity_key_time(spec.keys, spec.in_at, spec.fade_in);
    // The fade-in heads for the opacity of the key that cuts it short. With in_at 0, a fade-in of
    // 3 s and a key of 0.8 at 1 s, it rises to 0.8 within 1 s and the keys carry on from there
    // without a jump. A running ramp keeps its own level and is only scaled.
    if (at > t) {
        const double g = fade_gain(t, spec.in_at, at, spec.fade_in_curve);
        if (e.ramp.active) j *= g;
        else j = g * opacity_at(spec, at);
    }

    if (layer) {
        // A layer brought back fades in on the cue's clock from back_at; a negative back_fade
        // means the layer's own fade-in time. Back at 10 with a fade of 4 s, it is at half at 12.
        if (layer->back_at >= 0)
            j *= ramp_fraction(elapsed - layer->back_at, layer->back_fade >= 0 ? layer->back_fade : spec.fade_in);
        if (layer->state == LayerState::FadingOut) {
            // The fade's start in engine time, fixed in the first frame that sees it: now 100,
            // elapsed 30 and fade_start 29.5 give 99.5.
            if (e.end_fade_start < 0) e.end_fade_start = now - (elapsed - layer->fade_start);
            // With pause_keeps_fading the fade is measured in engine time and goes on even if the
            // run's own clock stands still.
            const double clock = pause_keeps_fading ? now - e.end_fade_start : elapsed - layer->fade_start;
            j *= 1.0 - curve_at(layer->fade_curve, ramp_fraction(clock, layer->fade_time));
        } else {
            // Cleared so that a later fade-out sets its own start instead of using an old one.
            e.end_fade_start = -1;
        }
    } else {
        // Without a record the layer follows its cue's end, if that end is known: ending at 60
        // with a crossfade of 4 s, it is at 0.75 at 57 s.
        if (!run.until_stopped && !run.end_pending && run.end_time > 0 && cue.crossfade_out > 0)
            j *= ramp_fraction(run.end_time - elapsed, cue.crossfade_out);
        e.end_fade_start = -1;
    }

    // The length in the spec serves until the player has reported the real one.
    const double media_length = e.play_length > 0 ? e.play_length : spec.play_length;
    const double length = cue_time_of(spec, media_length);
    // A set length decides the end fade first: start 2, length 10 and fade-out 3 give 0.5 at 10.5
    // s. Without one, only a layer that stops at its end fades, over the last cue seconds of its
    // media; one that loops or holds has no end to fade towards.
    if (spec.length > 0 && spec.fade_out > 0)
        j *= ramp_fraction(spec.length + spec.start - elapsed, spec.fade_out);
    else if (spec.at_end == at_end_stop && media_length > 0 && spec.fade_out > 0)
        j *= ramp_fraction(length - t, spec.fade_out);

    // Multiplied like the others, so a fade-out of everything also covers layers in the middle of
    // another fade.
    if (e.fade_out_all_start >= 0) j *= 1.0 - ramp_fraction(now - e.fade_out_all_start, e.fade_out_all_time);
    if (!(j == j)) j = 0;  // a value from a bad show never reaches the renderer as NaN
    return float(j);
}

// Makes entries in two cases: for each layer that is up in a run seen for the first time, and in a
// known run for a layer whose record carries a generation not opened yet.
void VideoLayers::start_layers(const PlaybackStatus& playback) {
    new_runs_.clear();
    for (const RunningCue& run : playback.running) {
        auto seen = runs_seen_.find(run.cue_id);
        const bool is_new = seen == runs_seen_.end() || seen->second != run.run_serial;
        if (is_new) {
            new_runs_.push_back(run.cue_id);
            // Noted before the cue is looked up, so a run counts as new in its first frame only,
            // even if its cue is not in the list.
            runs_seen_[run.cue_id] = run.run_serial;
        }
        int cue_index = -1;
        const CueSpec* cue = find_cue(run.cue_id, &cue_index);
        if (!cue) continue;
        for (std::size_t k = 0; k < cue->videos.size(); ++k) {
            const VideoSpec& spec = cue->videos[k];
            const RunningLayer* layer = run.find_layer(spec.key);
            if (!layer_up(run, layer)) continue;
            if (!is_new && !layer) continue;  // nothing came back: the common case, every frame
            const std::int32_t gen = layer ? layer->generation : 0;
            // The same form of key that prepare_players() uses, so that a prepared player can be
            // found below.
            std::string key = run.cue_id + "/" + spec.key;
            if (is_new) {
                if (layer && layer->back_at >= 0)
                    say(false, cue_spec_label(*cue) + ": " + video_file_name(spec.path) + " comes back in; reopening it.");
                generations_seen_[key] = gen;
                // Only tells the operator about the limit; nothing is changed here. A loop of 6 s
                // with a crossfade of 4 s reads as limited to 3.00 s.
                if (spec.at_end == at_end_loop && spec.play_length > 0 &&
                    spec.loop_crossfade > spec.play_length / 2 + 0.000000001) {
                    char text[64];
                    std::snprintf(text, sizeof text, " is limited to %.2f s, half the loop.", spec.play_length / 2);
                    say(false, cue_spec_label(*cue) + ": the loop crossfade of " + video_file_name(spec.path) + text);
                }
            } else {
                auto g = generations_seen_.find(key);
                // This generation was opened before. Without the check a layer with a record would
                // get another entry every frame.
                if (g != generations_seen_.end() && g->second == gen) continue;
                const bool exists = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
                    return e.cue_id == run.cue_id && e.layer_id == spec.key && e.run_serial == run.run_serial &&
                           e.generation == gen;
                });
                if (exists) continue;
                say(false, cue_spec_label(*cue) + ": " + video_file_name(spec.path) + " comes back in; reopening it.");
                generations_seen_[key] = gen;
            }

            Entry e;
            e.cue_id = run.cue_id;
            e.layer_id = spec.key;
            e.run_serial = run.run_serial;
            e.generation = gen;
            e.cue_index = cue_index;
            e.layer_index = int(k);
            e.texture_key = texture_key(e);
            // Gives a fade that arrives before the first update a level to start from.
            e.level = opacity_at(spec, 0);
            const bool brought_back = layer && (layer->generation > 0 || layer->back_at >= 0);
            const bool late = run.stopping || brought_back;
            const double u = run.state == run_running ? run.elapsed - spec.start : 0.0;
            // A layer that joins well into its time needs a player opened at that point of the
            // media; a prepared one stands at 0 and is no use. Up to 0.05 s counts as being at the
            // start. An ordinary GO opens at 0 in either case.
            if (late && u > 0.05) {
                e.player = open_video_player(spec, media_time_for(spec, u));
            } else {
                auto prepared = preloads_.find(key);
                if (prepared != preloads_.end()) {
                    // A player prepared from settings edited since then is not taken. The erase
                    // below runs either way, so an unfit one is dropped and a fresh one opened.
                    if (prepared->second.signature == video_open_signature(spec))
                        e.player = std::move(prepared->second.player);
                    preloads_.erase(prepared);
                }
                if (!e.player) e.player = open_video_player(spec, 0);
            }
            // Needs the entry's cue index and layer id, so it comes after they are set.
            if (brought_back) rebuild_key_tracks(e, playback, now_);
            entries_.push_back(std::move(e));
        }
    }
}

// Once a cue has left the running list its notes go too, so its next start counts as new and the
// maps do not grow over a long show.
void VideoLayers::forget_runs(const PlaybackStatus& playback) {
    std::erase_if(runs_seen_, [&](const auto& item) { return !find_run(playback, item.first); });
    std::erase_if(generations_seen_, [&](const auto& item) {
        // Cuts the cue id off at the first slash, which relies on cue ids holding none; otherwise
        // the run would not be found and the note would be lost each frame.
        const std::string_view key = item.first;
        return !find_run(playback, key.substr(0, key.find('/')));
    });
}

// Keeps players open for the cue standing by and the three after it, so that a GO need not wait
// for a file to open: index 5 prepares 5 to 8. Without a cue standing by nothing is wanted, and
// all prepared players are dropped at the end.
void VideoLayers::prepare_players(const PlaybackStatus& playback) {
    wanted_.clear();
    int first = -1;
    if (!playback.standing_by.empty()) find_cue(playback.standing_by, &first);
    for (int i = first; first >= 0 && i < first + 4 && std::size_t(i) < cues_->size(); ++i) {
        const CueSpec& cue = (*cues_)[std::size_t(i)];
        for (const VideoSpec& spec : cue.videos) {
            std::string key = cue.id + "/" + spec.key;
            std::string signature = video_open_signature(spec);
            auto it = preloads_.find(key);
            if (it != preloads_.end() && it->second.signature == signature) {
                Preload& p = it->second;
                // Asked only until the player is ready or has failed.
                if (p.player_state == 0) p.player_state = p.player ? p.player->state() : 2;
                // The flag lives in the preload, so one failure is told once, but an edit that
                // changes the signature makes a new preload that may report again.
                if (!p.failure_reported && p.player_state == 2) {
                    p.failure_reported = true;
                    const std::string error = p.player ? p.player->error() : std::string(no_reader_thread);
                    if (!copy_on_its_way(spec, p.player.get()))
                        say(true, cue_spec_label(cue) + ": can't play " + video_file_name(spec.path) +
                                      error_in_brackets(error) + ".");
                }
            } else {
                // Either nothing was prepared for this layer yet or its settings changed since.
                Preload p;
                p.player = open_video_player(spec, 0);
                p.signature = std::move(signature);
                preloads_[key] = std::move(p);  // the one it replaces goes to the reaper
            }
            wanted_.push_back(std::move(key));
        }
    }
    std::erase_if(preloads_, [&](const auto& item) {
        return std::find(wanted_.begin(), wanted_.end(), item.first) == wanted_.end();
    });
}

// Picks the entries that are visible now, puts them in cue and layer order and writes one record
// for each, or two while a loop crossfade blends two frames.
void VideoLayers::build_frame_list() {
    for (Entry& e : entries_) {
        e.hidden = false;
        if (e.cue_index < 0 || std::size_t(e.cue_index) >= cues_->size()) continue;
        const CueSpec& cue = (*cues_)[std::size_t(e.cue_index)];
        if (e.layer_index < 0 || std::size_t(e.layer_index) >= cue.videos.size()) continue;
        const VideoSpec& spec = cue.videos[std::size_t(e.layer_index)];
        // Solo works within one cue: it hides that cue's other layers but none of another cue's.
        // Hidden entries go on playing, so they are in the right place when shown again.
        const bool any_solo = std::any_of(cue.videos.begin(), cue.videos.end(), [](const VideoSpec& v) { return v.solo; });
        e.hidden = spec.mute || (any_solo && !spec.solo);
    }
    candidates_.clear();
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const Entry& e = entries_[k];
        if ((e.state == 2 || e.state == 3) && e.opacity > 0 && !e.hidden) candidates_.push_back(k);
    }
    // Sorts indices rather than entries, since entries_ has to keep its own order. Later cues, and
    // later layers within a cue, come later in the list; ties stay as they were.
    std::stable_sort(candidates_.begin(), candidates_.end(), [&](std::size_t a, std::size_t b) {
        const Entry& x = entries_[a];
        const Entry& y = entries_[b];
        if (x.cue_index != y.cue_index) return x.cue_index < y.cue_index;
        return x.layer_index < y.layer_index;
    });

    frame_list_.clear();
    kept_keys_.clear();
    for (Entry& e : entries_) {
        e.crossfade_drawn = false;
        // The partner's key is listed for as long as the entry can crossfade, not only in the
        // frames that draw both pictures.
        if (e.player_state == 1 && e.crossfade_length > 0) kept_keys_.push_back(e.texture_key + "/x");
    }
    for (std::size_t k : candidates_) {
        Entry& e = entries_[k];
        if (!e.player) continue;
        // When update_entry() has already asked for this frame, the result is only picked up;
        // otherwise, as for a held end, it is asked for now.
        std::shared_ptr<const VideoFrame> frame = e.asked ? e.player->current() : e.player->frame_at(e.media_time);
        if (!frame) continue;
        if (e.cue_index < 0 || std::size_t(e.cue_index) >= cues_->size()) continue;
        const CueSpec& cue = (*cues_)[std::size_t(e.cue_index)];
        if (e.layer_index < 0 || std::size_t(e.layer_index) >= cue.videos.size()) continue;
        const VideoSpec& spec = cue.videos[std::size_t(e.layer_index)];

        VideoLayer record;
        record.key = e.texture_key;
        record.outputs = spec.outputs;
        record.placement = e.placement;
        record.source_width = spec.source_width;
        record.source_height = spec.source_height;
        record.blend = spec.blend;
        record.screens = spec.screens;
        record.on_outputs = spec.on_outputs;
        const double a = e.opacity;
        const float w = e.player->weight();
        if (e.player->partner() && w < 1.0f) {
            const double wa = double(w) * a;
            double under = (1.0 - double(w)) * a;
            // Under normal blending the upper picture covers part of the lower one, so the lower
            // has to be stronger to reach its share. With a = 0.8 and w = 0.5 the upper gets 0.4
            // and the lower 0.4 / 0.6 = 0.667, of which 0.6 shows through, giving 0.4. Near full
            // cover the divisor approaches 0, so the lower is left at 0.
            if (spec.blend == blend_normal) under = wa < 0.999999 ? under / (1.0 - wa) : 0.0;
            VideoLayer partner = record;
            partner.key += "/x";
            partner.opacity = float(under);
            partner.frame = e.player->partner();
            // The partner goes in first, so that it lies under the main picture as the sum above
            // assumes.
            frame_list_.push_back(std::move(partner));
            record.opacity = float(wa);
            e.crossfade_drawn = true;
        } else {
            record.opacity = float(a);
        }
        record.frame = std::move(frame);
        frame_list_.push_back(std::move(record));
    }
}

// Leaves the list empty, so each message is handed over once.
std::vector<EngineMessage> VideoLayers::take_messages() { return std::exchange(messages_, {}); }

// Reads what the last tick left. The cue list may have changed since then, so the indices are
// checked and the spec can be null.
void VideoLayers::statuses(std::vector<VideoLayerStatus>& out) {
    out.clear();
    for (const Entry& e : entries_) {
        const CueSpec* cue = e.cue_index >= 0 && std::size_t(e.cue_index) < cues_->size()
                                 ? &(*cues_)[std::size_t(e.cue_index)]
                                 : nullptr;
        const VideoSpec* spec = cue && e.layer_index >= 0 && std::size_t(e.layer_index) < cue->videos.size()
                                    ? &cue->videos[std::size_t(e.layer_index)]
                                    : nullptr;
        VideoLayerStatus s;
        s.cue_id = e.cue_id;
        s.layer_id = e.layer_id;
        s.state = e.state;
        s.layer_time = e.layer_time;
        // The length is given in cue seconds and only once the player has reported it: 9 media
        // seconds at speed 1.5 read as 6.
        if (e.player && e.play_length > 0)
            s.length = spec && !spec->keys.empty() ? cue_time_for_media(spec->keys, e.play_length, e.speed)
                                                   : e.play_length / e.speed;
        s.opacity = e.hidden ? 0.0f : e.opacity;
        s.hidden = e.hidden;
        s.follows_sound = e.follows_sound;
        s.sound_offset_ms = e.sound_offset * 1000.0;
        s.sound_pass = e.sound_pass;
        s.crossfade_drawn = e.crossfade_drawn;
        const bool has_vamps = spec && !spec->vamps.empty();
        s.vamping = has_vamps && e.player && !e.player->ended() && e.state != 4 && e.state != 5;
        s.devamp_requested = e.devamp_requested;
        if (e.player) {
            s.passes = e.player->passes();
            s.segment = e.player->segment();
            s.devamp_pending = e.player->devamp_pending();
            s.frames_late = e.player->late();
        }
        s.vamp_count = spec ? std::int32_t(spec->vamps.size()) : 0;
        if (spec && spec->follow.follows()) {
            s.follow_state = e.follow.phase;
            s.follow_heard_once = e.follow.has_position ? 1 : 0;
            s.follow_x = e.follow.x;
            s.follow_y = e.follow.y;
            s.seconds_since_heard = e.follow.seconds_since_heard;
            s.on_screen = e.follow.on_screen ? 1 : 0;
            s.screen_u = e.follow.screen_u;
            s.screen_v = e.follow.screen_v;
            s.screen_distance = e.follow.screen_distance;
        }
        out.push_back(std::move(s));
    }
}

// Forgetting the runs as well means that a cue still running counts as new in the next tick and
// has its layers opened again. The cue list, pending messages and the preview request stay.
void VideoLayers::clear() {
    entries_.clear();
    preloads_.clear();
    runs_seen_.clear();
    generations_seen_.clear();
    frame_list_.clear();
    kept_keys_.clear();
}

// -- the handlers --

void VideoLayers::devamp(const RunningCue& cue, std::int32_t run_serial, const std::string& layer) {
    // An empty layer id means every layer of the run. Layers whose player has ended are passed
    // over.
    for (Entry& e : entries_) {
        if (e.cue_id != cue.cue_id || e.run_serial != run_serial) continue;
        if (!layer.empty() && e.layer_id != layer) continue;
        if (e.player && e.player->ended()) continue;
        // Noted on the entry too, so that the request shows in statuses() and counts in
        // remaining_devamps() when there is no player.
        e.devamp_requested = true;
        if (e.player) e.player->devamp();
    }
}

// Counts the vamps that repeat until told to go on (times below 1) and still need a devamp: those
// ahead, and the current one unless a devamp is already pending. With three such vamps and the
// first one playing this gives 3, or 2 once it is pending.
int VideoLayers::remaining_devamps(const RunningCue& cue, std::int32_t run_serial) {
    int left = 0;
    for (const Entry& e : entries_) {
        if (e.cue_id != cue.cue_id || e.run_serial != run_serial) continue;
        if (e.state == 5 || e.state == 4 || e.ended) continue;
        if (e.player && e.player->ended()) continue;
        const CueSpec* spec_cue = find_cue(e.cue_id, nullptr);
        const VideoSpec* spec = spec_cue ? find_video_spec(*spec_cue, e.layer_id, nullptr) : nullptr;
        if (!spec) continue;
        const std::int32_t s = e.player ? e.player->segment() : 0;
        const bool pending = e.player ? e.player->devamp_pending() : e.devamp_requested;
        const std::int32_t n = std::int32_t(spec->vamps.size());
        // Starts after the current segment; a segment of -1 starts at vamp 0.
        for (std::int32_t k = std::max(s + 1, 0); k < n; ++k)
            if (spec->vamps[std::size_t(k)].times < 1) ++left;
        if (s >= 0 && s < n && spec->vamps[std::size_t(s)].times < 1 && !pending) ++left;
    }
    return left;
}

// Gives each matching entry a ramp to the wanted opacity and returns how many it reached. The ramp
// replaces the keyed or set opacity until Undo GO takes it back.
int VideoLayers::fade(const RunningCue& cue, std::int32_t run_serial, const std::string& layer, double opacity,
                      double duration, std::uint8_t curve, double now, std::int32_t go_serial) {
    Ramp ramp;
    ramp.active = 1;
    ramp.from_set = 0;
    ramp.to = clamp01(opacity);
    ramp.start = now;
    ramp.duration = duration;
    ramp.curve = curve;
    int faded = 0;
    for (Entry& e : entries_) {
        if (e.cue_id != cue.cue_id || e.run_serial != run_serial) continue;
        if (!layer.empty() && e.layer_id != layer) continue;
        Ramp next = ramp;
        // A fade during a fade starts from the level reached so far, so there is no jump.
        if (e.ramp.active) {
            next.from = e.ramp.from_set ? e.ramp.value_at(now) : e.level;
            next.from_set = 1;
        }
        // The former ramp is saved before it is overwritten, even an inactive one, since that
        // tells undo_go() to return to the layer's own opacity. Fades with serial 0 are not saved
        // and cannot be undone.
        if (go_serial != 0) e.saved_ramps.emplace_back(std::uint32_t(go_serial), e.ramp);
        // Otherwise a ramp waiting behind an earlier undo would replace this new fade in a later
        // tick.
        e.pending = false;
        e.ramp = next;
        ++faded;
    }
    return faded;
}

void VideoLayers::fade_out_all(double now) {
    for (Entry& e : entries_) {
        // A second call does not restart a fade-out that is already under way.
        if (e.fade_out_all_start >= 0) continue;
        const CueSpec* cue = find_cue(e.cue_id, nullptr);
        const VideoSpec* spec = cue ? find_video_spec(*cue, e.layer_id, nullptr) : nullptr;
        e.fade_out_all_start = now;
        e.fade_out_all_time = spec ? spec->fade_out_all : 3.0;
    }
}

// Takes back what one GO did to layers still up: its key tracks are released and its fades eased
// back, both over the layer's own fade-in time. Returns the number of tracks and fades taken back,
// so one entry can count more than once.
int VideoLayers::undo_go(std::int32_t go_serial, double now) {
    const std::uint32_t serial = std::uint32_t(go_serial);
    int count = 0;
    for (Entry& e : entries_) {
        const CueSpec* cue = find_cue(e.cue_id, nullptr);
        const VideoSpec* spec = cue ? find_video_spec(*cue, e.layer_id, nullptr) : nullptr;
        if (spec)
            for (LayerKeyTrack& track : e.tracks)
                if (track.go_serial == go_serial && track.release_start < 0) {
                    // From the next tick on, apply_key_tracks() eases the track out and drops it.
                    // One already being released is left to finish.
                    track.release_start = now;
                    track.release_duration = spec->fade_in;
                    ++count;
                }
        auto saved = std::find_if(e.saved_ramps.begin(), e.saved_ramps.end(),
                                  [&](const auto& item) { return item.first == serial; });
        if (saved == e.saved_ramps.end()) continue;
        Ramp before = saved->second;
        // Goes with everything saved after it: those later fades were laid on top of the one being
        // undone.
        e.saved_ramps.erase(saved, e.saved_ramps.end());
        const double duration = spec ? spec->fade_in : 0.0;
        const double from = e.ramp.active && e.ramp.from_set ? e.ramp.value_at(now) : e.level;
        double to = from;
        // Heads for the target of the ramp that was there before, else for the level this fade
        // began at. If the fade has not had a tick yet, from and to are equal and nothing moves.
        if (before.active) to = before.to;
        else if (e.ramp.from_set) to = e.ramp.from;
        if (before.active) {
            // The former ramp comes back as finished at its target; its fade would otherwise be
            // played a second time after the ease.
            before.from = before.to;
            before.from_set = 1;
            before.duration = 0;
        }
        e.pending_ramp = before;
        e.pending = true;
        // For example, a fade from 1.0 to 0.2 undone with a fade-in of 2 s rises from 0.2 to 1.0
        // in 2 s; then entry_opacity() puts the pending ramp in its place.
        e.ramp = Ramp{1, 1, from, to, now, duration, 1};
        ++count;
    }
    return count;
}

// Raises seconds to the longest time left among the run's layers with vamps and returns false as
// soon as one is still held in a vamp. The caller sets the starting value, which stays if no layer
// counts. After false, seconds may already have been raised by an earlier layer.
bool VideoLayers::devamped_time_left(const RunningCue& cue, double& seconds) {
    for (const Entry& e : entries_) {
        if (e.cue_id != cue.cue_id || e.run_serial != cue.run_serial || !e.player) continue;
        const CueSpec* spec_cue = find_cue(e.cue_id, nullptr);
        const VideoSpec* spec = spec_cue ? find_video_spec(*spec_cue, e.layer_id, nullptr) : nullptr;
        if (!spec || spec->vamps.empty() || e.state == 5 || e.state == 4 || e.ended) continue;
        const double speed = speed_of(*spec);
        const double length = e.play_length > 0 ? e.play_length : spec->play_length;
        double t = 0;
        // Not showing yet: the wait until its start plus its full length. Start 5, elapsed 2 and
        // 12 media seconds at speed 1.5 give 3 + 8 = 11 s.
        if (e.state == 0 || e.state == 1) t = spec->start - cue.elapsed + length / speed;
        else if (e.player->ended()) t = (length - e.player->position()) / speed;
        else return false;  // still inside a vamp: its end cannot be told yet
        seconds = std::max(seconds, t);
    }
    return true;
}

// -- the playhead preview --

void VideoLayers::set_preview(cmd::Preview request) {
    // only_when_idle also serves as the on switch, so messages appear only when it changes, not
    // with each move of the playhead.
    if (request.only_when_idle && !preview_.only_when_idle) {
        const CueSpec* cue = find_cue(request.cue, nullptr);
        say(false, "Preview on outputs: " + (cue ? cue_spec_label(*cue) : std::string("a cue")) +
                       ", at the editing playhead.");
    } else if (!request.only_when_idle && preview_.only_when_idle) {
        say(false, "Preview on outputs: off.");
    }
    // Moving the playhead within the same cue keeps the open readers, so the files need not be
    // opened again for each new time.
    if (request.cue != preview_.cue || request.carried.size() != preview_.carried.size())
        preview_readers_.clear();
    preview_ = std::move(request);
    if (!preview_.only_when_idle) {
        preview_ = cmd::Preview{};
        preview_readers_.clear();
        preview_follows_.clear();
    }
}

// Draws straight from the specs at the playhead's time, without entries or players, so nothing
// here touches the state of running layers. Each layer has a still reader, and its record goes to
// the end of the frame list.
void VideoLayers::tick_preview() {
    preview_drawn_ = false;
    // Carried cues first (they sit under the playhead cue's own layers), each with its time.
    const std::size_t shown = preview_.carried.size() + 1;
    for (std::size_t n = 0; n < shown; ++n) {
        const bool own = n + 1 == shown;
        const std::string& cue_id = own ? preview_.cue : preview_.carried[n].cue;
        const double time = own ? preview_.time : preview_.carried[n].time;
        const std::vector<std::string>* listed = own ? nullptr : &preview_.carried[n].layers;
        const CueSpec* cue = find_cue(cue_id, nullptr);
        if (!cue || cue->videos.empty()) continue;
        const bool any_solo = std::any_of(cue->videos.begin(), cue->videos.end(), [](const VideoSpec& v) { return v.solo; });

        for (const VideoSpec& spec : cue->videos) {
            // A carried cue shows only the layers listed for it; the playhead's own cue shows them
            // all, apart from muted ones and those hidden by a solo.
            if (listed && std::find(listed->begin(), listed->end(), spec.key) == listed->end()) continue;
            if (spec.mute || (any_solo && !spec.solo)) continue;
            const double d = time - spec.start;
            if (!(d >= 0)) continue;  // not started yet (or no time at all)

            const LayerValues base = video_spec_values(spec);
            LayerValues values = spec.keys.empty() ? base : values_at(spec.keys, d, base);
            // Values sent with the request replace the keyed ones as a whole. Searching from the
            // back makes the last one for a layer win.
            for (auto it = preview_.values.rbegin(); it != preview_.values.rend(); ++it)
                if (it->layer == spec.key) {
                    values = it->values;
                    break;
                }

            // The media time by the layer's end rule; vamps are not repeated here.
            const double l = media_time_for(spec, d);
            const double p = spec.play_length;
            double m = l;
            if (p > 0) {
                if (spec.at_end == at_end_loop) {
                    // With a length of 5, media second 13 falls at 3 in the third pass.
                    m = std::fmod(l, p);
                } else if (spec.at_end == at_end_ping_pong) {
                    // One round trip lasts twice the length: with a length of 5, media second 7 is
                    // 2 s into the way back and shows 3.
                    const double u = std::fmod(l, 2 * p);
                    m = u < p ? u : 2 * p - u;
                } else if (spec.at_end == at_end_stop) {
                    // Past its end a layer that stops is gone; the end rules left over below stay
                    // on the last picture, 1 ms short of the end.
                    if (l >= p) continue;
                    m = std::min(p - 0.001, l);
                } else {
                    m = std::min(p - 0.001, l);
                }
            }
            // Up to here the time counted from the in point; the reader wants the time in the
            // file.
            m += spec.in;
            if (!std::isfinite(m)) continue;

            std::string key = cue->id + "/" + spec.key;
            PreviewReader& slot = preview_readers_[key];
            if (!slot.reader || slot.path != spec.path) {
                // The old reader goes before the new one is opened. If opening fails the slot
                // stays empty, which is what brings the next frame back here.
                slot.reader.reset();
                slot.path = spec.path;
                try {
                    slot.reader = std::make_unique<StillReader>(spec.path);
                } catch (const std::system_error&) {
                    continue;  // no thread: not drawn, tried again next frame
                }
            }
            slot.reader->request_time(m);
            // Without a picture so far the layer is left out of this frame.
            std::shared_ptr<const VideoFrame> picture = slot.reader->picture();
            if (!picture) continue;

            double z = clamp01(values.opacity);
            const double at = next_opacity_key_time(spec.keys, spec.in_at, spec.fade_in);
            // The same fade-in rule as in entry_opacity(), so the preview shows what the cue
            // would.
            if (at > d) z = fade_gain(d, spec.in_at, at, spec.fade_in_curve) * opacity_at(spec, at);
            if (spec.at_end == at_end_stop) {
                const double length = cue_time_of(spec, p);
                if (length > 0 && spec.fade_out > 0) z *= clamp01((length - d) / spec.fade_out);
            }
            if (!(z > 0)) continue;

            VideoLayer record;
            record.placement = spec.placement;
            record.source_width = spec.source_width;
            record.source_height = spec.source_height;
            record.placement.x = values.x;
            record.placement.y = values.y;
            record.placement.scale = values.scale;
            record.placement.rotation = values.rotation;
            if (spec.follow.follows()) {
                // Kept apart from the entries' follow state, and handed an empty label below so
                // that no messages are written.
                PreviewFollow& follow = preview_follows_[spec.key];
                follow_step(follow.state, follow.in_use, spec.follow, spec.screens, now_, std::string());
                record.placement.x += follow.state.x;
                record.placement.y += follow.state.y;
            }
            // The prefix sets the preview's textures apart from those of running layers.
            record.key = "preview/" + key;
            record.outputs = spec.outputs;
            record.blend = spec.blend;
            record.opacity = float(z);
            record.frame = std::move(picture);
            record.screens = spec.screens;
            record.on_outputs = spec.on_outputs;
            frame_list_.push_back(std::move(record));
            preview_drawn_ = true;
        }
    }
}

void VideoLayers::follow_step(LayerFollowState& state, TrackerRef& in_use, const LayerFollow& settings,
                              const std::vector<std::string>& layer_screens, double now, const std::string& label) {
    // Another tracker means that the old position and times say nothing any more, so the state
    // starts over.
    const bool changed = !(in_use == settings.tracker);
    if (changed) {
        in_use = settings.tracker;
        state = LayerFollowState{};
    }
    const KnownTracker* tracker = known_trackers ? find_known_tracker(*known_trackers, in_use) : nullptr;
    // Stands for never heard, and stays when the tracker is unknown and none was heard before.
    double since = 1e9;
    const bool heard = tracker && tracker->heard(now_ns);
    if (tracker) {
        since = tracker->seconds_since_heard(now_ns);
        if (heard) state.last_heard_ns = std::max(state.last_heard_ns, tracker->last_heard_ns);
    }
    // A tracker that went quiet or left the list is timed from when it was last heard, so the
    // silence keeps growing instead of jumping to the value above.
    if (!heard && state.last_heard_ns != 0)
        since = std::max(0.0, static_cast<double>(now_ns - state.last_heard_ns) / 1e9);
    const std::string tracker_name = tracker_label_or(in_use, tracker ? tracker->name : std::string());

    FollowStepResult result;
    // Through a screen, the tracker's position is carried onto that screen's surface. Without
    // tracker, screen or hit the point stays empty, and the step function is told so.
    if (settings.how == follow_how_through_screen) {
        std::optional<FollowPoint> point;
        const std::string screen_id = follow_screen_id(settings, layer_screens);
        if (tracker && !screen_id.empty() && screens) {
            for (const RenderScreen& screen : *screens) {
                if (screen.id != screen_id) continue;
                const ScreenHit hit = follow_through_screen(
                    screen.vertices, screen.indices,
                    {tracker->position[0], tracker->position[1], tracker->position[2]});
                if (hit.found) {
                    point = FollowPoint{hit.x, hit.y};
                    // Only a fresh position updates the screen data shown in the statuses;
                    // otherwise the last hit stays.
                    if (heard && since < tracker_heard_seconds) {
                        state.on_screen = true;
                        state.screen_u = hit.u;
                        state.screen_v = hit.v;
                        state.screen_distance = hit.distance;
                    }
                }
                break;
            }
        }
        result = layer_follow_step_through_screen(state, point, since, heard, now);
    } else {
        std::optional<StagePosition> position;
        if (tracker) position = StagePosition{tracker->position[0], tracker->position[1], tracker->position[2]};
        result = layer_follow_step_scale_offset(state, settings, position, since, heard, now);
        // This way of following uses no screen, so a hit left from the other way must not go on
        // being shown.
        state.on_screen = false;
    }

    // Returns only after the state has been stepped, so a silent caller still gets its new
    // position.
    if (label.empty()) return;  // the preview follows silently
    if (changed)
        say(false, label + ": following " + tracker_name +
                       (state.phase == follow_waiting
                            ? " (not heard now: it stays at its own position until it is)."
                            : "."));
    else if (result.first_heard)
        say(false, label + ": " + tracker_name + " heard; following.");
    // Tells a tracker that is still listed but silent, with the seconds capped at 999, from one
    // that is gone from the list.
    if (result.lost_now) {
        if (tracker) {
            std::string text = label + ": " + tracker_name + " not heard for ";
            append_format(text, "%.0f", std::min(since, 999.0));
            say(true, text + " s: holding.");
        }
        else
            say(true, label + ": " + tracker_name + " is no longer heard: holding.");
    }
    if (result.heard_again) say(false, label + ": " + tracker_name + " heard again; moving to it.");
}

// -- lookups --

const CueSpec* VideoLayers::find_cue(std::string_view cue_id, int* index) const {
    // The first cue with the id wins. The pointer and index hold only for the present list, so
    // they must not be kept across set_cues() without checking them again.
    for (std::size_t k = 0; k < cues_->size(); ++k)
        if ((*cues_)[k].id == cue_id) {
            if (index) *index = static_cast<int>(k);
            return &(*cues_)[k];
        }
    if (index) *index = -1;
    return nullptr;
}

const VideoSpec* VideoLayers::find_video_spec(const CueSpec& cue, std::string_view layer_id, int* index) {
    // The index is written in both outcomes, -1 when the layer is not in the cue, so a caller's
    // old value never survives a failed search.
    for (std::size_t k = 0; k < cue.videos.size(); ++k)
        if (cue.videos[k].key == layer_id) {
            if (index) *index = static_cast<int>(k);
            return &cue.videos[k];
        }
    if (index) *index = -1;
    return nullptr;
}

}  // namespace vh
