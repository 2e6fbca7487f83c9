// Packaging the show into a new folder on a worker: the controller hands it a copy of the show
// with the live outputs, the playback copy folders in use and the finished flattened runs.
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "media/flatten/flatten_service.h"
#include "output/output_host.h"

#include <set>

namespace vh {

namespace fs = std::filesystem;

void ShowController::package_show_to(const fs::path& folder) {
    PackageState* state = package_state.get();
    if (!state) return;
    {
        std::lock_guard lock(state->mutex);
        if (state->running) return;
    }
    // A show without a path is not packaged yet: the folder goes along with the save request and
    // no state is touched.
    if (history.path().empty()) {
        ask_save_then(PendingAction::PackageTo, folder);
        return;
    }
    // The mutex must not be held here, as the worker takes it for its last step and the join would
    // never return. Assigning a new thread over one not joined would end the program.
    if (state->worker.joinable()) state->worker.join();
    // Cleared only after the old worker has ended, so a stop meant for that run neither gets lost
    // nor cancels this one.
    state->cancel.store(false);
    {
        std::lock_guard lock(state->mutex);
        state->running = true;
        // The previous run's result stays in place until the new one replaces it, so finished
        // tells whether it belongs to the latest run.
        state->finished = false;
        state->bytes_total = state->bytes_done = 0;
    }
    Show show = history.show();
    show.outputs = output_host.configs();
    std::vector<fs::path> copy_folders, runs;
    if (include_playback_copies) {
        // Media can share a folder: play paths a/x.mov and a/y.mov add "a" once, in the order
        // first met.
        std::set<fs::path> seen;
        for (const auto& [id, media] : media_states) {
            if (media.status != MediaStatus::ready || !media.from_copy || media.play_path.empty()) continue;
            const fs::path holder = media.play_path.parent_path();
            if (seen.insert(holder).second) copy_folders.push_back(holder);
        }
        if (flatten) runs = flatten->finished_runs();
    }
    Log::get().info("Media", "Packaging the show into " + path_to_utf8(folder) +
                                 (runs.empty() ? "."
                                               : " with " + std::to_string(runs.size()) +
                                                     (runs.size() == 1 ? " flattened run." : " flattened runs.")));
    state->worker = std::thread([state, show = std::move(show), show_folder = history.path(), folder,
                                 copy_folders = std::move(copy_folders), runs = std::move(runs)]() {
        // Runs without the lock held, since the progress callback takes it on each call.
        PackageResult result = package_worker(
            show, show_folder, folder, &state->cancel,
            [state](std::uint64_t done, std::uint64_t total) {
                std::lock_guard lock(state->mutex);
                state->bytes_done = done;
                state->bytes_total = total;
            },
            copy_folders, runs);
        const std::string line = package_log_line(result);
        if (result.ok)
            Log::get().info("Media", line);
        else
            Log::get().warn("Media", line);
        std::lock_guard lock(state->mutex);
        // Result and both flags change under one lock, so a reader never sees finished with an old
        // result. The log line was built earlier because the move empties the local one.
        state->result = std::move(result);
        state->finished = true;
        state->running = false;
    });
}

ShowController::PackageStatus ShowController::package_status() const {
    PackageStatus s;
    if (!package_state) return s;
    std::lock_guard lock(package_state->mutex);
    s.running = package_state->running;
    s.bytes_done = package_state->bytes_done;
    s.bytes_total = package_state->bytes_total;
    s.finished = package_state->finished;
    s.result = package_state->result;
    return s;
}

void ShowController::stop_package() {
    // Only raises the flag and returns without waiting; running stays true until the worker has
    // stored its result.
    if (package_state) package_state->cancel.exchange(true);
}

}  // namespace vh
