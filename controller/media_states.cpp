// The media services the controller starts last, and the media state of every video layer:
// whether it plays its own file, a playback copy, or nothing yet, and what is being done about
// it. The refresh runs once per frame, paced, and queues the conversions that make copies.
#include "controller/show_controller.h"

#include "controller/media_checks.h"

#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "engine/cue_spec.h"
#include "media/flatten/flatten_service.h"
#include "media/library/media_index.h"
#include "media/peaks.h"
#include "output/output_host.h"
#include "show/cue_times.h"
#include "show/lengths.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace vh {

namespace {

double steady_now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

void take_copy_facts(MediaState& s, const media::CacheEntry& entry) {
    s.play_path = entry.path;
    s.codec = entry.codec;
    s.width = entry.width;
    s.height = entry.height;
    s.fps = entry.fps;
    s.duration = entry.duration;
    s.bytes = static_cast<std::int64_t>(entry.bytes);
    s.audio_channels = std::max<std::int32_t>(entry.audio_channels, 0);
}

}  // namespace

double ShowController::media_now() const { return media_clock ? media_clock() : steady_now(); }

void ShowController::start_media_services() {
    copy_folder = playback_folder();  // 1
    // 2. Peaks files live in the settings folder's media cache, whatever the copy folder.
    try {
        waveforms.reset();
        waveforms = std::make_unique<WaveformReader>();
        if (!settings_folder.empty()) waveforms->set_cache_folder(media::cache_folder(settings_folder));
    } catch (const std::system_error&) {
        waveforms.reset();
    }
    // 3.
    media_checks.reset();  // its worker asks the index
    media_index.reset();
    media_index = std::make_unique<media::MediaIndex>(settings_folder);
    media_checks = std::make_unique<MediaChecks>();
    // 4. The package, import and copy records are made by their jobs when they start: while
    // one exists its job counts as running.
    // 5.
    flatten.reset();
    flatten = std::make_unique<media::FlattenService>(std::filesystem::path());
    // 6.
    load_units();
    rescan_copies();
}

std::filesystem::path ShowController::playback_folder() const {
    if (!history.path().empty()) return history.path() / "playback";
    return settings_folder.empty() ? std::filesystem::path() : media::cache_folder(settings_folder);
}

std::filesystem::path ShowController::thumbs_folder() const {
    return settings_folder.empty() ? std::filesystem::path() : media::cache_folder(settings_folder) / "thumbs";
}

std::vector<OutputSize> ShowController::output_sizes() const {
    std::vector<OutputSize> out;
    for (const OutputHost::Output& o : output_host.outputs()) {
        OutputSize size;
        size.number = o.number;
        if (o.is_pixel) {
            size.width = o.pixel_width * 4;
            size.height = o.pixel_height * 4;
        } else {
            const int index = output_host.find_display(o.placed_display());
            if (index >= 0 && index < static_cast<int>(output_host.displays().size())) {
                size.width = output_host.displays()[static_cast<std::size_t>(index)].width;
                size.height = output_host.displays()[static_cast<std::size_t>(index)].height;
            }
        }
        out.push_back(size);
    }
    return out;
}

const MediaState* ShowController::media_state(const Video& video) const {
    auto found = media_states.find(video.id);
    return found == media_states.end() ? nullptr : &found->second;
}

std::filesystem::path ShowController::playable_path(const Video& video) {
    if (const MediaState* state = media_state(video))
        return state->status == MediaStatus::ready ? state->play_path : std::filesystem::path();
    // No refresh has seen the layer yet: only a file that plays as it is.
    if (video.file.empty()) return {};
    if (is_hap_codec_text(video.codec) || is_still(video)) return resolve_path(video.file, history.path());
    return {};
}

void ShowController::choose_ffmpeg() {
    if (!dialogs || dialogs->any_open()) return;
    PickerRequest request;
    request.kind = PickerRequest::Kind::OpenFile;
    request.title = "Choose the ffmpeg program";
    // A program here has no ".exe": the second choice lists every file.
    request.filters = {{"FFmpeg (ffmpeg)", "ffmpeg"}, {"Programs", "*"}};
    const char* home = std::getenv("HOME");
    request.start = home ? home : "";
    open_picker(3, request);
}

void ShowController::refresh_media(bool force) {
    if (!media_index || !media_checks) return;
    const std::filesystem::path copies_were = copy_folder;
    move_copies_into_show();  // 1
    if (copy_folder != copies_were) force = true;
    media_index->wake(!status.playback.running.empty());  // 2
    MediaChecks& checks = *media_checks;
    // A forced refresh follows a change of the copies: what was checked before it may be wrong.
    if (force) ++checks.epoch;
    // The file checks run on a worker: the frame takes a finished answer and never waits.
    if (std::optional<MediaCheckResult> done = checks.worker.take()) apply_media_checks(std::move(*done));
    // 3. Pacing.
    const double now = media_now();
    const bool full = force || history.revision() != media_refresh_revision ||
                      media_index->changes() != media_refresh_changes || now - media_refresh_time >= 2.0 ||
                      (!copy_jobs.empty() && now - media_refresh_time >= 0.25);
    if (!full) return;
    // 4.
    media_refresh_time = now;
    media_refresh_revision = history.revision();
    media_refresh_changes = media_index->changes();
    // 5-6. The layers as they are now, made again only when the show, its folder or the outputs
    // changed; the worker looks at their files.
    std::vector<OutputSize> outputs = output_sizes();
    if (!checks.layers || checks.layers_revision != history.revision() || checks.layers_folder != history.path() ||
        checks.layers_outputs != outputs) {
        checks.layers = std::make_shared<const std::vector<MediaCheckLayer>>(
            media_check_layers(history.show(), history.path(), outputs));
        checks.layers_revision = history.revision();
        checks.layers_folder = history.path();
        checks.layers_outputs = std::move(outputs);
    }
    MediaCheckJob job;
    job.sequence = ++checks.sequence;
    job.epoch = checks.epoch;
    job.copy_folder = copy_folder;
    job.index = media_index.get();
    job.layers = checks.layers;
    job.touches = std::move(checks.touches);
    checks.touches.clear();
    job.hold = checks.hold;
    // 8. The media folder is listed at most every 5 s; the files in use are gathered once per edit.
    if (now - unused_scan_time >= 5.0) {
        unused_scan_time = now;
        job.list_unused = true;
        job.show_folder = history.path();
        if (!checks.used_files || checks.used_revision != history.revision()) {
            checks.used_files = std::make_shared<const std::vector<std::string>>(used_media_files());
            checks.used_revision = history.revision();
        }
        job.used_files = checks.used_files;
    }
    checks.worker.post(std::move(job));
}

std::vector<std::string> ShowController::used_media_files() const {
    std::vector<std::string> used;
    for (const Cue& cue : history.show().main_list().cues) {
        for (const Sound& sound : cue.sounds) used.push_back(sound.file);
        for (const Video& video : cue.videos) used.push_back(video.file);
    }
    for (const std::string& kept : history.show().media) used.push_back(kept);
    return used;
}

namespace {

// A state worked out from its layer's facts and the show alone, with nothing of the copies
// being made, failed or cancelled, FFmpeg or the files being copied in: the same facts give it
// again.
bool follows_from_facts(const MediaState& s) {
    switch (s.status) {
    case MediaStatus::no_file:
    case MediaStatus::missing:
    case MediaStatus::reading: return true;
    case MediaStatus::ready: return !s.interim;
    default: return false;
    }
}

bool plays_the_same(const MediaState& a, const MediaState& b) {
    return a.status == b.status && a.play_path == b.play_path && a.audio_channels == b.audio_channels;
}

}  // namespace

void ShowController::apply_media_checks(MediaCheckResult result) {
    MediaChecks& checks = *media_checks;
    // Copies were made, removed or moved since the files were looked at.
    if (result.epoch != checks.epoch || result.copy_folder != copy_folder || !result.layers || !result.facts) {
        ++checks.dropped;
        return;
    }
    ++checks.applied;
    if (result.listed_unused) unused_media = std::move(result.unused);  // 8
    const media::FfmpegStatus ffmpeg = converter ? converter->ffmpeg_status() : media::FfmpegStatus{};
    const bool copying_in = copying_into_media();
    // The show, FFmpeg and the files being copied in as the states were last worked out with.
    const bool same_show = checks.applied_revision == history.revision() && checks.applied_ffmpeg_looked == ffmpeg.looked &&
                           checks.applied_ffmpeg_found == ffmpeg.found &&
                           checks.applied_ffmpeg_message == ffmpeg.message && checks.applied_copying_in == copying_in;
    // The worker hands over the last facts again when it found the same: with no copy being made,
    // that gives the same states, which are not worked out again.
    if (same_show && copy_jobs.empty() && result.facts == checks.applied_facts) {
        ++checks.skipped;
        return;
    }
    // Otherwise a layer whose facts did not change keeps a state that follows from them alone.
    const std::vector<MediaFileFacts>* before =
        same_show && checks.applied_facts && result.layers == checks.applied_layers ? checks.applied_facts.get()
                                                                                    : nullptr;
    std::map<std::string, MediaState> states;
    std::map<std::string, std::string> fingerprints;
    std::map<std::string, media::CacheEntry> facts;
    const std::vector<MediaCheckLayer>& checked = *result.layers;
    const std::vector<MediaFileFacts>& found_facts = *result.facts;
    // A layer edited since it was checked keeps its last state until the next answer; so does
    // one the answer does not know yet (it has none before its first).
    std::map<std::string_view, std::size_t> by_id;
    const bool cache_current =
        checks.layers && checks.layers_revision == history.revision() && checks.layers_folder == history.path();
    const bool same = cache_current && result.layers == checks.layers;
    if (!same)
        for (std::size_t i = 0; i < checked.size(); ++i) by_id[checked[i].id] = i;
    std::vector<MediaCheckLayer> now_layers;
    if (!cache_current) now_layers = media_check_layers(history.show(), history.path(), checks.layers_outputs);
    const std::vector<MediaCheckLayer>& current = cache_current ? *checks.layers : now_layers;
    std::size_t at = 0;
    // The compile asks for the sound of the movies whose channel count the show does not know:
    // it is answered from the states, so that the frame never reads a file for it.
    std::map<std::string, std::uint32_t> channels;
    auto note_channels = [&](const Video& video, const MediaState& state) {
        if (video.audio_channels < 0 && state.status == MediaStatus::ready && !state.play_path.empty())
            channels[path_to_utf8(state.play_path)] = static_cast<std::uint32_t>(std::max(state.audio_channels, 0));
    };
    // States kept are moved over whole; whether what plays changed is noted on the way.
    const std::size_t states_before = media_states.size();
    bool plays_changed = false;
    auto keep = [&](std::map<std::string, MediaState>::iterator old, const Video& video) {
        auto kept = states.insert(media_states.extract(old));
        if (kept.inserted) note_channels(video, kept.position->second);
    };
    // 6.
    for (const Cue& cue : history.show().main_list().cues) {
        for (const Video& video : cue.videos) {
            const std::size_t here = at++;
            std::size_t found = here;
            auto old = media_states.find(video.id);
            if (!same) {
                auto it = by_id.find(video.id);
                if (here >= current.size() || it == by_id.end() || !(checked[it->second] == current[here])) {
                    if (old != media_states.end()) keep(old, video);
                    continue;
                }
                found = it->second;
            }
            if (found >= found_facts.size()) continue;
            if (before && old != media_states.end() && found < before->size() &&
                follows_from_facts(old->second) && (*before)[found] == found_facts[found]) {
                ++checks.kept;
                keep(old, video);
                continue;
            }
            MediaState state = work_out_media_state(video, checked[found], found_facts[found], ffmpeg, fingerprints, facts);
            if (old == media_states.end() || !plays_the_same(old->second, state)) plays_changed = true;
            note_channels(video, state);
            states[video.id] = std::move(state);
        }
    }
    movie_sound_channels = std::move(channels);
    // 7. What was learned goes into the show and every step, and a saved show stays saved.
    if (!fingerprints.empty() || !facts.empty()) {
        const bool was_unsaved = history.has_unsaved_changes();
        const bool at_memo = media_refresh_revision == history.revision();
        history.apply_to_all([&](Show& show) {
            for (Cue& cue : show.ensure_main_list().cues) {
                for (Video& video : cue.videos) {
                    if (auto f = fingerprints.find(video.id); f != fingerprints.end()) video.fingerprint = f->second;
                    auto e = facts.find(video.id);
                    if (e == facts.end()) continue;
                    const media::CacheEntry& entry = e->second;
                    if (video.file_length <= 0) video.file_length = entry.duration;
                    if (video.width <= 0) {
                        video.width = entry.width;
                        video.height = entry.height;
                        video.fps = entry.fps;
                    }
                    if (video.audio_channels < 0) video.audio_channels = entry.audio_channels;
                }
            }
        });
        if (!was_unsaved && !history.path().empty()) history.mark_saved(history.path());
        // This change alone asks for no new refresh; the layers handed over next carry it.
        if (at_memo) media_refresh_revision = history.revision();
    }
    if (states.size() != states_before) plays_changed = true;
    media_states = std::move(states);          // 9
    ++media_changes;
    if (plays_changed) note_media_signature();  // 10: unchanged when every state plays as before
    checks.applied_layers = result.layers;
    checks.applied_facts = std::move(result.facts);
    checks.applied_revision = history.revision();
    checks.applied_ffmpeg_looked = ffmpeg.looked;
    checks.applied_ffmpeg_found = ffmpeg.found;
    checks.applied_ffmpeg_message = ffmpeg.message;
    checks.applied_copying_in = copying_in;
}

void ShowController::note_media_signature() {
    // The engine's cue list is compiled again only when what plays changed.
    std::string signature;
    for (const auto& [id, state] : media_states) {
        signature += id;
        signature += ':';
        signature += std::to_string(static_cast<int>(state.status));
        signature += ':';
        signature += path_to_utf8(state.play_path);
        signature += ':';
        signature += std::to_string(state.audio_channels);
        signature += '\n';
    }
    if (signature != media_signature) {
        media_signature = std::move(signature);
        ++media_state_generation;
    }
}

MediaState ShowController::work_out_media_state(const Video& video, const MediaCheckLayer& layer,
                                                const MediaFileFacts& file, const media::FfmpegStatus& ffmpeg,
                                                std::map<std::string, std::string>& fingerprints,
                                                std::map<std::string, media::CacheEntry>& facts) {
    MediaState s;
    const std::filesystem::path& C = copy_folder;
    const bool plain = layer.plain_hap;
    if (video.file.empty()) return s;  // 1
    s.path = layer.path;                // 2
    auto known_fingerprint = [&] { return video.fingerprint.empty() ? file.stored_fingerprint : video.fingerprint; };
    // 3. HAP movies and stills play their own file; a file the show knows as HAP that is now
    // another movie gets a copy, as that movie added anew would.
    const bool now_other_movie = layer.own_file && file.exists && !file.other_codec.empty();
    if (layer.own_file && !now_other_movie) {
        if (!file.exists) {
            s.status = MediaStatus::missing;
            s.fingerprint = known_fingerprint();
            return s;
        }
        s.status = MediaStatus::ready;
        s.play_path = s.path;
        s.codec = video.codec;
        s.width = video.width;
        s.height = video.height;
        s.fps = video.fps;
        s.duration = video.file_length;
        // A count the show does not know yet was read by the worker.
        s.audio_channels = std::max<std::int32_t>(video.audio_channels >= 0 ? video.audio_channels : file.sound_channels, 0);
        s.bytes = file.bytes;
        if (file.lookup.state == media::MediaIndex::State::known) {
            s.fingerprint = file.lookup.hash.hex();
            if (s.fingerprint != video.fingerprint) fingerprints[video.id] = s.fingerprint;
        } else {
            s.fingerprint = video.fingerprint;
        }
        // Ready while the file is there, until a read of it fails: then it says why, as a file
        // newly added that is no movie does, and nothing plays.
        if (!file.cannot_play.empty()) {
            s.status = MediaStatus::copy_failed;
            s.unplayable = true;
            s.message = file.cannot_play;
            s.play_path.clear();
        }
        return s;
    }
    // 4. Needs a copy, and the source is gone: a copy found by its fingerprint stands in.
    if (!file.exists) {
        s.fingerprint = known_fingerprint();
        if (file.stand_in) {
            s.status = MediaStatus::ready;
            s.from_copy = true;
            s.source_missing = true;
            take_copy_facts(s, *file.stand_in);
            return s;
        }
        s.status = MediaStatus::missing;
        return s;
    }
    s.source_codec = file.other_codec;
    // 5-6. A fingerprint the show already knows plays its copy while the file is read again.
    const media::MediaIndex::Lookup& lookup = file.lookup;
    if (lookup.state != media::MediaIndex::State::known && file.stand_in) {
        s.status = MediaStatus::ready;
        s.from_copy = true;
        take_copy_facts(s, *file.stand_in);
        s.progress = lookup.progress;
        s.fingerprint = video.fingerprint;
        return s;
    }
    // 7.
    switch (lookup.state) {
    case media::MediaIndex::State::none: s.status = MediaStatus::missing; return s;
    case media::MediaIndex::State::queued:
    case media::MediaIndex::State::reading:
        s.status = MediaStatus::reading;
        s.progress = lookup.progress;
        return s;
    case media::MediaIndex::State::failed:
        s.status = MediaStatus::copy_failed;
        s.message = "It could not be read: " + lookup.message;
        return s;
    case media::MediaIndex::State::known: break;
    }
    // 8.
    const ContentHash& hash = lookup.hash;
    s.fingerprint = hash.hex();
    if (s.fingerprint != video.fingerprint) fingerprints[video.id] = s.fingerprint;
    // 9.
    s.copy_width = layer.copy_width;
    s.copy_height = layer.copy_height;
    s.copy_key = playback_copy_key(s.fingerprint, plain, s.copy_width, s.copy_height);
    // 10-11.
    const std::optional<media::CacheEntry>& found = file.exact ? file.exact : file.full;
    bool ready = false;
    if (found) {
        ready = true;
        s.status = MediaStatus::ready;
        s.from_copy = true;
        s.interim = !file.exact;
        take_copy_facts(s, *found);
        // Touched on the worker, with the next files it looks at.
        if (touched_copies.insert(s.fingerprint + "/" + found->recipe).second)
            media_checks->touches.push_back({C, hash, found->recipe});
        if (found->recipe.find('@') == std::string::npos &&
            (video.file_length <= 0 || video.width <= 0 || video.audio_channels < 0))
            facts[video.id] = *found;
    }
    if (file.exact) return s;
    // 12. The wanted copy is still to be made; an interim copy keeps playing meanwhile.
    auto unless_ready = [&](MediaStatus waiting) {
        if (!ready) s.status = waiting;
    };
    if (auto job = copy_jobs.find(s.copy_key); job != copy_jobs.end()) {
        unless_ready(MediaStatus::copy_queued);
        for (const media::ConvertJob& j : job_statuses) {
            if (j.id != job->second || j.state != media::ConvertState::converting) continue;
            s.progress = j.progress;
            unless_ready(MediaStatus::making_copy);
        }
        return s;
    }
    if (auto failed = failed_copies.find(s.copy_key); failed != failed_copies.end()) {
        unless_ready(MediaStatus::copy_failed);
        s.message = failed->second;
        s.unplayable = unplayable_copies.count(s.copy_key) > 0;
        return s;
    }
    if (cancelled_copies.count(s.copy_key)) {
        unless_ready(MediaStatus::copy_failed);
        s.message = "Making its copy was cancelled.";
        return s;
    }
    if (ffmpeg.looked && !ffmpeg.found) {
        unless_ready(MediaStatus::needs_ffmpeg);
        s.message = ffmpeg.message;
        return s;
    }
    if (copying_into_media()) {
        unless_ready(MediaStatus::copy_queued);
        s.message = "Waiting for the files being copied into the show folder.";
        return s;
    }
    std::string message;
    if (!media::ensure_cache_folder(C, hash, message)) {
        unless_ready(MediaStatus::copy_failed);
        s.message = message;
        return s;
    }
    if (!converter) return s;
    copy_jobs[s.copy_key] = converter->enqueue(s.path, media::cached_copy_path(C, hash), s.copy_key, plain,
                                               s.copy_width, s.copy_height);
    unless_ready(MediaStatus::copy_queued);
    const std::string size_part = s.copy_width > 0 ? " at " + std::to_string(s.copy_width) + "x" +
                                                         std::to_string(s.copy_height) + ", the most it is shown at"
                                                   : std::string();
    Log::get().info("Media", std::string("Making a ") + (plain ? "HAP" : "HAP Q") + " playback copy of " +
                                 file_name_of(video.file) + size_part + " (" +
                                 (!s.source_codec.empty() ? s.source_codec
                                  : video.codec.empty()   ? std::string("not HAP")
                                                          : video.codec) +
                                 ").");
    return s;
}

namespace {

// A reason as the second half of "name: reason": a sentence's first letter made small, unless
// it begins a name ("FFmpeg").
std::string as_clause(std::string text) {
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z') text[0] += 'a' - 'A';
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

std::string percent_text(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f %%", std::clamp(fraction, 0.0, 1.0) * 100);
    return text;
}

}  // namespace

std::string ShowController::unseen_reason(const Cue& cue, const Video& video) const {
    const std::string copy = cue.copies ? "HAP" : "HAP Q";
    const std::string then = " it plays from the next GO once ready.";
    const MediaState* s = media_state(video);
    if (!s) return is_hap_codec_text(video.codec) || is_still(video) ? std::string() : "its file is still being looked at.";
    switch (s->status) {
    case MediaStatus::ready:
    case MediaStatus::no_file: return {};
    case MediaStatus::missing: return "its file is not found.";
    case MediaStatus::reading:
        return "its file is being read (" + percent_text(s->progress) + ") before its " + copy +
               " playback copy is made;" + then;
    case MediaStatus::copy_queued:
        if (!s->message.empty()) return "its " + copy + " playback copy is not made yet: " + as_clause(s->message);
        return "its " + copy + " playback copy is queued;" + then;
    case MediaStatus::making_copy:
        return "its " + copy + " playback copy is " + percent_text(s->progress) + " made;" + then;
    case MediaStatus::needs_ffmpeg:
        return "it plays from a " + copy + " playback copy, and FFmpeg is needed to make it: " + as_clause(s->message);
    case MediaStatus::copy_failed:
        if (s->unplayable) return as_clause(s->message);
        return "its " + copy + " playback copy could not be made: " + as_clause(s->message);
    }
    return {};
}

void ShowController::tell_unseen_videos() {
    const CueList& list = history.show().main_list();
    for (const CueStart& run : status.playback.started) {
        if (run.run_serial <= told_run_serial) continue;
        told_run_serial = run.run_serial;
        const int index = list.index_of(run.cue_id);
        if (index < 0) continue;
        const Cue& cue = list.cues[static_cast<std::size_t>(index)];
        bool any_solo = false;
        for (const Video& v : cue.videos) any_solo = any_solo || v.solo;
        std::vector<std::string> unseen;
        for (const Video& v : cue.videos) {
            // Muted and unsoloed videos are not seen on purpose.
            if (v.file.empty() || v.mute || (any_solo && !v.solo)) continue;
            if (const std::string why = unseen_reason(cue, v); !why.empty())
                unseen.push_back(file_name_of(v.file) + ": " + why);
        }
        if (unseen.empty()) continue;
        std::string line = cue_log_label(cue);
        line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        if (unseen.size() == 1) {
            line += " plays without " + unseen.front();
        } else {
            line += " plays without " + std::to_string(unseen.size()) + " of its videos.";
            for (const std::string& u : unseen) line += " " + u;
        }
        Log::get().warn("Media", line);
    }
}

void ShowController::scan_unused_media() {
    const double now = media_now();
    if (now - unused_scan_time < 5.0) return;
    unused_scan_time = now;
    unused_media = list_unused_media(history.path(), used_media_files());
}

void ShowController::remove_kept_media(const std::string& file) {
    const std::vector<std::string>& kept = history.show().media;
    if (std::find(kept.begin(), kept.end(), file) == kept.end()) return;
    history.apply("Remove from the show", [&](Show& show) { std::erase(show.media, file); });
    Log::get().info("Media", file_name_of(file) + " is no longer listed in this show (the file itself is where it was).");
}

}  // namespace vh
