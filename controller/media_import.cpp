// Importing a designer's folder into the show's media folder on a worker, and taking its result:
// the fingerprints go into the index in one write, and imported videos that are not HAP get
// their playback copies queued (held while files are being copied into the show).
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "app/size_text.h"
#include "media/decoder_factory.h"
#include "media/library/media_index.h"
#include "media/library/media_services.h"

#include <system_error>

namespace vh {

namespace fs = std::filesystem;

// Starts at most one import at a time: without a job record, or while one still runs, the call
// does nothing. The worker and the controller meet only in the ImportJob, and finish_import picks
// the result up once the worker has set finished.
void ShowController::import_folder_from(const fs::path& folder) {
    ImportJob* job = import_job.get();
    if (!job) return;
    {
        std::lock_guard lock(job->mutex);
        if (job->running) return;
    }
    if (history.path().empty()) {
        notify("Import a folder", "Save the show first: the files are copied into its media folder.");
        return;
    }
    // A worker that has ended stays joinable until it is joined, and assigning a new thread over a
    // joinable one ends the program. running is already false here, so the wait is short.
    if (job->thread.joinable()) job->thread.join();
    job->cancel.store(false);
    {
        std::lock_guard lock(job->mutex);
        // Set before the thread exists, so that a second call finds the import running. Clearing
        // taken lets finish_import accept the new result.
        job->running = true;
        job->finished = false;
        job->taken = false;
        job->total_bytes = job->done_bytes = 0;
        job->current_file.clear();
    }
    const fs::path media = history.path() / "media";
    Log::get().info("Media", "Importing " + path_to_utf8(folder) + " into the show's media folder.");
    job->paused.store(!status.playback.running.empty());
    // The job goes in as a plain pointer, so the ImportJob must outlive this thread. The two paths
    // are captured by value because folder is a reference that may end with the caller.
    job->thread = std::thread([job, folder, media]() {
        ImportResult result = import_folder_worker(
            folder, media, &job->cancel,
            [job](std::uint64_t done, std::uint64_t total, const std::string& name) {
                std::lock_guard lock(job->mutex);
                job->done_bytes = done;
                job->total_bytes = total;
                job->current_file = name;
            },
            &job->paused);
        // The copying above runs without the lock, which is held only for progress and here. The
        // result and both flags change together, so a reader never sees finished without its
        // result.
        std::lock_guard lock(job->mutex);
        job->result = std::move(result);
        job->finished = true;
        job->running = false;
    });
}

ImportStatus ShowController::import_status() const {
    ImportStatus s;
    if (!import_job) return s;
    // Copies everything under one lock, so the byte counts and the file name belong to the same
    // moment.
    std::lock_guard lock(import_job->mutex);
    s.running = import_job->running;
    s.done_bytes = import_job->done_bytes;
    s.total_bytes = import_job->total_bytes;
    s.current_file = import_job->current_file;
    s.finished = import_job->finished;
    s.result = import_job->result;
    return s;
}

void ShowController::cancel_import() {
    // Only raises the flag and does not wait: the worker still hands over a result, which
    // finish_import takes as usual.
    if (import_job) import_job->cancel.store(true);
}

void ShowController::queue_held_import_copies() {
    // Returning here leaves the held list whole, so a later call tries again. Past this point
    // every entry is dealt with and the list is emptied, even where a cache folder could not be
    // made.
    if (held_import_copies.empty() || copying_into_media() || !converter || copy_folder.empty()) return;
    for (const auto& [file, hash] : held_import_copies) {
        // Full-size HAP Q: what the layer's own state would ask for before it knows its outputs.
        const std::string key = playback_copy_key(hash.hex(), false, 0, 0);
        // Two imported files with the same content share a hash and so a key: the first one's
        // entry in copy_jobs makes the second skip.
        if (copy_jobs.count(key) || media::find_cached_copy(copy_folder, hash)) continue;
        std::string message;
        if (!media::ensure_cache_folder(copy_folder, hash, message)) {
            Log::get().warn("Media", "No playback copy of " + path_to_utf8(file) + ": " + message);
            continue;
        }
        copy_jobs[key] = converter->enqueue(file, media::cached_copy_path(copy_folder, hash), key, false, 0, 0);
    }
    held_import_copies.clear();
}

void ShowController::finish_import() {
    // Runs on every call, with or without a finished import, so copies held earlier start once
    // nothing is being copied in.
    queue_held_import_copies();
    ImportJob* job = import_job.get();
    if (!job) return;
    ImportResult result;
    {
        std::lock_guard lock(job->mutex);
        // taken makes the rest run once per import, however often this is called.
        if (!job->finished || job->taken) return;
        job->taken = true;
        // Copied rather than moved, because import_status goes on reporting the job's result.
        result = job->result;
    }
    if (job->thread.joinable()) job->thread.join();
    std::size_t videos = 0;
    for (const ImportedFile& file : result.files) {
        // The index writes its file once, from its own thread, after the whole batch.
        if (media_index) media_index->record(file.destination, file.hash);
        if (!is_video_file(file.destination)) continue;
        VideoInfo info;
        std::string error;
        // Only a successful probe that shows HAP skips the copy; a video that cannot be probed
        // goes on to the queue.
        if (probe_video_file(file.destination.string(), info, error) && is_hap_codec_text(info.codec)) continue;
        const std::string key = playback_copy_key(file.hash.hex(), false, 0, 0);
        if (copy_jobs.count(key) || (!copy_folder.empty() && media::find_cached_copy(copy_folder, file.hash))) continue;
        held_import_copies.emplace_back(file.destination, file.hash);
        ++videos;
    }
    // The call at the top ran before this batch was added. Should the queue still be closed, the
    // entries wait for a later call.
    queue_held_import_copies();
    Log& log = Log::get();
    if (result.cancelled) {
        // Files found there already were checked too: they count, as on the panel.
        log.warn("Media", "Import stopped: " + std::to_string(result.files.size()) +
                              " files were copied and checked before it stopped.");
    } else if (result.ok) {
        std::size_t copied = 0, there = 0;
        // The conditional picks which counter to raise: of 5 files with 2 already there, copied
        // ends at 3 and there at 2.
        for (const ImportedFile& file : result.files) (file.already_there ? there : copied) += 1;
        std::string line = "Imported " + std::to_string(copied) + " files (" +
                           size_text(static_cast<double>(result.copied_bytes)) + ") into " +
                           path_to_utf8(result.destination) + ", each checked against the original";
        if (there > 0) line += "; " + std::to_string(there) + " were there already";
        if (result.problems.empty())
            line += ". Safe to eject the drive (eject or unmount it in the file manager before unplugging it).";
        else
            line += ". " + std::to_string(result.problems.size()) + " failed: keep the drive.";
        log.info("Media", line);
        if (videos > 0) log.info("Media", "Making playback copies of " + std::to_string(videos) + " imported videos.");
    } else {
        log.warn("Media", "Import did not start: " + result.message + ".");
    }
    // Reached by all three outcomes. Forcing skips the pacing and drops file checks begun before
    // this point.
    refresh_media(true);
}

}  // namespace vh
