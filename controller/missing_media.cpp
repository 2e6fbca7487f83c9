// Which sound and video layers of the main list cannot play because their file is not set or
// not there, and the size of every file that is: the search for missing media reads the first,
// the costing of cues the second. The engine synchronisation hands the layers to the scan worker
// and takes its answer on a later frame; a forced scan (a file just added) runs at once.
#include "controller/show_controller.h"

#include "controller/missing_media_scan.h"

#include <chrono>

namespace vh {

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

MissingScanJob ShowController::missing_scan_job() {
    MissingScanJob job;
    job.revision = history.revision();
    job.sequence = ++missing_scan_sequence;
    job.folder = history.path();
    if (!missing_scan_layers || missing_scan_layers_revision != history.revision()) {
        auto layers = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
        for (const Cue& cue : history.show().main_list().cues) {
            for (const Sound& sound : cue.sounds) layers->emplace_back(sound.id, sound.file);
            for (const Video& video : cue.videos) layers->emplace_back(video.id, video.file);
        }
        missing_scan_layers = std::move(layers);
        missing_scan_layers_revision = history.revision();
    }
    job.layers = missing_scan_layers;
    return job;
}

void ShowController::apply_missing_scan(MissingScanResult result) {
    // An answer about an older show, or older than one already taken, would undo a newer one.
    if (result.revision != history.revision() || result.sequence <= missing_scan_applied) {
        ++missing_scans_dropped;
        return;
    }
    // The same as the answer it follows, which the frame took.
    if (result.unchanged) {
        if (result.same_as == missing_scan_applied) {
            missing_scan_applied = result.sequence;
            ++missing_scans_unchanged;
        } else {
            ++missing_scans_dropped;
        }
        return;
    }
    missing_scan_applied = result.sequence;
    missing_media = std::move(result.missing);
    ++media_changes;
    if (result.sizes != media_sizes) {
        media_sizes = std::move(result.sizes);
        ++media_generation;
    }
}

bool ShowController::missing_scan_pending() const { return missing_scanner && missing_scanner->busy(); }

void ShowController::scan_missing_media(bool force) {
    if (missing_scanner)
        if (std::optional<MissingScanResult> done = missing_scanner->take()) {
            const std::uint64_t sequence = done->sequence;
            apply_missing_scan(std::move(*done));
            // A dropped answer leaves what the frame holds (a forced scan's, maybe) unseen by the worker.
            if (missing_scan_applied == sequence) missing_scan_from_worker = sequence;
        }
    const double now = missing_scan_clock ? missing_scan_clock() : steady_seconds();
    const std::uint64_t revision = history.revision();
    // A show that is not edited is looked at every 3 seconds: files change outside the program.
    if (!force && missing_scan_revision == static_cast<std::int64_t>(revision) && now - missing_scan_time < 3.0)
        return;
    missing_scan_revision = static_cast<std::int64_t>(revision);
    missing_scan_time = now;
    MissingScanJob job = missing_scan_job();
    if (force) {
        apply_missing_scan(scan_media_files(job));
        missing_scan_from_worker = 0;  // what the frame holds now the worker has not seen
        return;
    }
    job.applied = missing_scan_from_worker;
    job.hold = missing_scan_hold;
    if (!missing_scanner) missing_scanner = std::make_unique<MissingMediaScanner>();
    missing_scanner->post(std::move(job));
}

}  // namespace vh
