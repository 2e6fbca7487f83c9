// Playback copies around the media states: collecting finished conversions, cancelling,
// retrying and remaking a copy, removing the copies no layer uses, moving the copies of a show
// that had no folder into its "playback" folder once it is saved, and listing them.
#include "controller/show_controller.h"

#include "app/size_text.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "media/decoder_factory.h"

#include <system_error>

namespace vh {

namespace {

// Gives false when the text is no fingerprint; callers use `hash` only after true.
bool parsed_fingerprint(const std::string& text, ContentHash& hash) { return parse_content_hash(text, hash); }

// The fingerprints of the keys that parse.
void add_key_fingerprints(const std::map<std::string, std::uint64_t>& jobs, ContentHashSet& set) {
    // A key whose fingerprint part does not parse is left out without a message, and several jobs
    // on one fingerprint leave a single entry.
    for (const auto& [key, id] : jobs) {
        ContentHash hash;
        if (parsed_fingerprint(copy_key_fingerprint(key), hash)) set.insert(hash);
    }
}

}  // namespace

// Runs once a frame from update() and settles each finished job under its key: cancelled, failed
// with a message, or a copy that was probed and checked. Marks set here stay until a retry, a
// remake or a change of the copy folder erases them.
void ShowController::collect_finished_copies() {
    if (!converter) return;
    // Replaces the snapshot that copy_job() searches, so a pointer it gave out earlier ends here.
    job_statuses = converter->jobs();  // 1
    bool changed = false;
    for (const media::ConvertJob& job : converter->take_finished()) {  // 2
        auto entry = copy_jobs.find(job.key);
        // move_copies_into_show() empties `copy_jobs` while conversions may still run, and the
        // same key can be queued again under a new id. If key K was job 4 and is now job 9, the
        // late result of 4 finds 9 and is dropped, so it cannot mark the newer job as failed.
        if (entry == copy_jobs.end() || entry->second != job.id) continue;  // not this controller's
        // Erased before the outcome is looked at, so the key no longer counts as being converted
        // whichever branch follows.
        copy_jobs.erase(entry);
        changed = true;
        if (job.state == media::ConvertState::cancelled) {
            cancelled_copies.insert(job.key);
            continue;
        }
        if (job.state == media::ConvertState::failed) {
            failed_copies[job.key] = job.message;
            // An unplayable source is marked in addition to its failure message, so the key then
            // stands in both tables.
            if (job.unplayable) unplayable_copies.insert(job.key);
            continue;
        }
        if (job.state != media::ConvertState::done) continue;
        ContentHash hash;
        if (!parsed_fingerprint(copy_key_fingerprint(job.key), hash)) continue;
        // The copy must read as a movie before any layer plays it.
        VideoInfo info;
        std::string error;
        if (!probe_video_file(path_to_utf8(job.output_file), info, error)) {
            failed_copies[job.key] = "the copy does not play: " + error;
            continue;
        }
        media::CacheEntry copy;
        // Codec, size, rate and length come from probing the written file, while the recipe is
        // built from what the job asked for. The two sizes are therefore separate facts and must
        // not be swapped.
        copy.key = hash;
        copy.recipe = copy_recipe(job.kind, job.width, job.height);
        copy.path = job.output_file;
        copy.codec = info.codec;
        copy.width = info.width;
        copy.height = info.height;
        copy.fps = info.frame_rate;
        copy.duration = info.length;
        copy.audio_channels = info.has_sound ? info.sound_channels : 0;
        copy.source_name = path_to_utf8(job.source.filename());
        copy.source_codec = job.codec;
        std::error_code ec;
        const std::uintmax_t source_bytes = std::filesystem::file_size(job.source, ec);
        // On an error file_size returns the largest possible number, so the size is written as 0
        // instead.
        copy.source_bytes = ec ? 0 : static_cast<std::uint64_t>(source_bytes);
        std::string message;
        // The last gate: a copy refused here is recorded as failed with the message it gives, and
        // no "ready" line is logged for it.
        if (!media::check_cached_copy(copy_folder, copy, message)) {
            failed_copies[job.key] = message;
            continue;
        }
        // The call sets `ec` anew, so an earlier error on the source does not spoil the size shown
        // for the copy.
        const std::uintmax_t bytes = std::filesystem::file_size(job.output_file, ec);
        Log::get().info("Media", path_to_utf8(job.source.filename()) + ": playback copy ready (" + info.codec + ", " +
                                     size_text(ec ? 0.0 : static_cast<double>(bytes)) +
                                     (job.reused ? ", an earlier copy" : "") +
                                     "). It plays from the next GO of its cue.");
    }
    // Most frames end here, which keeps the folder sweep and the forced media check out of the
    // normal frame.
    if (!changed) return;  // 3
    // The list of copies is renewed first, so that the media check runs with the new copy already
    // in `copy_list`.
    rescan_copies();
    refresh_media(true);
}

// Goes from the video's media state to its copy key, from the key to the job id and from the id to
// the last snapshot. The pointer leads into `job_statuses` and is good only until
// collect_finished_copies() runs again.
const media::ConvertJob* ShowController::copy_job(const Video& video) const {
    const MediaState* state = media_state(video);
    if (!state) return nullptr;
    auto id = copy_jobs.find(state->copy_key);
    if (id == copy_jobs.end()) return nullptr;
    for (const media::ConvertJob& job : job_statuses)
        if (job.id == id->second) return &job;
    // A job queued after the snapshot was taken has an id but no status yet; it shows up once the
    // next snapshot is read.
    return nullptr;
}

// Only asks the converter to stop. The key stays in `copy_jobs` until collect_finished_copies()
// receives the cancelled job and marks it.
void ShowController::cancel_playback_copy(const Video& video) {
    const MediaState* state = media_state(video);
    if (!state || !converter) return;
    if (auto id = copy_jobs.find(state->copy_key); id != copy_jobs.end()) converter->cancel(id->second);
}

// Forgets every recorded outcome of the key and then forces a media check. With no state or an
// empty key there is nothing to forget, but the check still runs.
void ShowController::retry_playback_copy(const Cue&, const Video& video) {
    if (const MediaState* state = media_state(video); state && !state->copy_key.empty()) {
        failed_copies.erase(state->copy_key);
        unplayable_copies.erase(state->copy_key);
        cancelled_copies.erase(state->copy_key);
    }
    refresh_media(true);
}

// Throws the playing copy away and has it made again. The checks come first and change nothing;
// once the file is removed, every state that pointed to it must be reset before the next list is
// compiled.
void ShowController::remake_playback_copy(const Video& video) {
    const MediaState* found = media_state(video);
    if (!found || !found->from_copy) return;  // 1
    const MediaState state = *found;           // the refresh below replaces the table
    ContentHash hash;
    // A key already being converted is left alone, since a new copy is on its way.
    if (!parse_content_hash(state.fingerprint, hash) || copy_jobs.count(state.copy_key)) return;
    // 2. A GO on its way counts: it would open the copy thrown away.
    if (!status.playback.running.empty() || start_in_flight()) {
        Log::get().warn("Media", "A copy is not thrown away while cues run; stop them first.");
        return;
    }
    if (state.source_missing) {  // 3
        Log::get().warn("Media", "Its source is not found, so its copy is kept: it could not be made again.");
        return;
    }
    for (const media::CacheEntry& entry : media::sweep_cache(copy_folder, false)) {  // 4
        // One fingerprint can have copies by several recipes, so the path must match too: only the
        // copy this video plays is removed.
        if (entry.key == hash && entry.path == state.play_path)
            media::remove_cached_copy(copy_folder, hash, entry.recipe);
    }
    // Until the files are checked again, no layer plays the copy just removed.
    for (auto& [id, other] : media_states) {
        // Several videos can share one file. The comparison needs the local copy of the state, as
        // clearing the path through the table would otherwise empty the very text being compared.
        if (other.play_path != state.play_path) continue;
        other.status = MediaStatus::copy_queued;
        other.play_path.clear();
        other.from_copy = false;
    }
    note_media_signature();
    forget_frame_times(state.play_path);  // 5: what the flatten planning read of the file
    failed_copies.erase(state.copy_key);  // 6
    unplayable_copies.erase(state.copy_key);
    cancelled_copies.erase(state.copy_key);
    Log::get().info("Media", "Playback copy thrown away; making it again.");  // 7
    rescan_copies();                                                          // 8
    refresh_media(true);
}

// Removes copies whose fingerprint nothing here needs and returns the bytes freed. `budget` is
// handed on to the media function, which also fills `count`.
std::uint64_t ShowController::remove_unused_copies(std::uint64_t budget) {
    ContentHashSet in_use;  // 1
    for (const auto& [id, state] : media_states) {
        ContentHash hash;
        if (parse_content_hash(state.fingerprint, hash)) in_use.insert(hash);
    }
    // Copies still being converted count as used, even when no media state holds their
    // fingerprint.
    add_key_fingerprints(copy_jobs, in_use);
    // The fingerprints written in the cues are added as well, so a video whose media state has
    // none yet still keeps its copy.
    for (const Cue& cue : history.show().main_list().cues)
        for (const Video& video : cue.videos) {
            ContentHash hash;
            if (parse_content_hash(video.fingerprint, hash)) in_use.insert(hash);
        }
    int count = 0;
    const std::uint64_t bytes = media::remove_unused_cached_copies(copy_folder, in_use, budget, count);  // 2
    rescan_copies();                                                                                   // 3
    Log::get().info("Media", "Removed " + std::to_string(count) + " playback cop" + (count == 1 ? "y" : "ies") +
                                 " this show does not use (" + size_text(static_cast<double>(bytes)) +
                                 "). They are made again if a show needs them.");
    return bytes;
}

// Switches the controller to the playback folder of the show as it is now. Conversions are
// cancelled first, then copies are moved, and only then does `copy_folder` change, because the
// move needs both places.
void ShowController::move_copies_into_show() {
    const std::filesystem::path P = playback_folder();  // 1
    // Already there: no conversion is cancelled and no failure mark is lost.
    if (P == copy_folder) return;
    const std::filesystem::path O = copy_folder;  // 2
    // A cancelled conversion may still be writing into its fingerprint folder until the
    // converter hands the job back: such folders stay, and their copies are made again in P.
    std::set<std::string> busy;
    for (const auto& [key, id] : copy_jobs) {
        if (converter) converter->cancel(id);
        busy.insert(copy_key_fingerprint(key));
    }
    // The converter can still hold jobs that are no longer in `copy_jobs`, such as those of an
    // earlier switch. Their folders directly below the old place count as busy too.
    if (converter)
        for (const media::ConvertJob& job : converter->jobs())
            if (job.output_folder.parent_path() == O)
                busy.insert(path_to_utf8(job.output_folder.filename()));
    // With the entries gone, results that arrive later are passed over by
    // collect_finished_copies().
    copy_jobs.clear();
    int moved = 0;
    // 3. A show just given a folder takes its copies along.
    if (!O.empty() && !settings_folder.empty() && O == media::cache_folder(settings_folder) && !history.path().empty()) {
        for (const auto& [id, state] : media_states) {
            if (!state.from_copy || state.fingerprint.empty() || busy.count(state.fingerprint)) continue;
            const std::filesystem::path A = O / state.fingerprint;
            const std::filesystem::path B = P / state.fingerprint;
            std::error_code ec;
            // symlink_status does not follow links, so a link in place of the folder is not moved.
            // A second video with the same fingerprint also ends here, its folder having moved
            // already.
            if (!std::filesystem::is_directory(std::filesystem::symlink_status(A, ec))) continue;
            // Anything already at the target, even a dangling link, is left untouched.
            if (std::filesystem::symlink_status(B, ec).type() != std::filesystem::file_type::not_found) continue;
            std::filesystem::create_directories(P, ec);
            // Overwrites the error of creating the folder; if that failed, the rename fails as
            // well and reports it.
            std::filesystem::rename(A, B, ec);
            std::error_code failure = ec;
            bool ok = !ec;
            if (ec == std::errc::cross_device_link) {
                // Another file system: copy the folder, then remove the old one.
                std::error_code copy_ec;
                std::filesystem::copy(A, B, std::filesystem::copy_options::recursive, copy_ec);
                if (copy_ec) {
                    failure = copy_ec;
                    std::error_code ignored;
                    // Takes away a half-made copy, which the next scan of the new folder could
                    // otherwise come across.
                    std::filesystem::remove_all(B, ignored);
                } else {
                    std::error_code remove_ec;
                    std::filesystem::remove_all(A, remove_ec);
                    failure = remove_ec;
                    ok = !remove_ec;
                }
            }
            if (ok) {
                ++moved;
            } else {
                Log::get().warn("Media", "Playback copy " + state.fingerprint + " could not move into the show (" +
                                             failure.message() + "); it is made again there, and the old one stays in " +
                                             path_to_utf8(O) + ".");
            }
        }
        if (moved > 0) media::write_cache_readme(P);
    }
    copy_folder = P;  // 4
    // The marks were made for the old folder; without them each key gets a new chance in the new
    // one.
    failed_copies.clear();
    unplayable_copies.clear();
    cancelled_copies.clear();
    rescan_copies();  // 5
    Log::get().info("Media", "Playback copies for this show: " + path_to_utf8(P) + " (" +
                                 std::to_string(copy_list.size()) + " there" +
                                 (moved > 0 ? ", " + std::to_string(moved) + " moved in from before it was saved"
                                            : std::string()) +
                                 ").");  // 6
}

// Renews `copy_list` and its total size from the disk. Fingerprints under conversion are passed
// along as protected, so the sweep knows which folders are still being written; with no copy
// folder the list is simply empty.
void ShowController::rescan_copies() {
    ContentHashSet protect;
    add_key_fingerprints(copy_jobs, protect);
    copy_list = copy_folder.empty() ? std::vector<media::CacheEntry>() : media::sweep_cache(copy_folder, true, &protect);
    copy_list_bytes = media::total_cache_bytes(copy_list);
}

}  // namespace vh
