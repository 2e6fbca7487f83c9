// Which sound and video layers of the main list cannot play because their file is not set or
// not there, and the size of every file that is: the search for missing media reads the first,
// the costing of cues the second. Runs on the main thread from the engine synchronisation.
#include "controller/show_controller.h"

#include "engine/cue_spec.h"

#include <chrono>
#include <system_error>

namespace vh {

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void ShowController::scan_missing_media(bool force) {
    const double now = missing_scan_clock ? missing_scan_clock() : steady_seconds();
    const std::uint64_t revision = history.revision();
    // A show that is not edited is looked at every 3 seconds: files change outside the program.
    if (!force && missing_scan_revision == static_cast<std::int64_t>(revision) && now - missing_scan_time < 3.0)
        return;
    missing_scan_revision = static_cast<std::int64_t>(revision);
    missing_scan_time = now;
    missing_media.clear();
    std::map<std::string, std::uint64_t> sizes;
    const std::filesystem::path& folder = history.path();
    auto look = [&](const std::string& id, const std::string& file) {
        if (file.empty()) {
            missing_media.insert(id);
            return;
        }
        // stat() follows links and never opens the file: a FIFO or a link loop fails at once.
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(resolve_path(file, folder), ec);
        if (ec)
            missing_media.insert(id);
        else
            sizes[id] = static_cast<std::uint64_t>(size);
    };
    for (const Cue& cue : history.show().main_list().cues) {
        for (const Sound& sound : cue.sounds) look(sound.id, sound.file);
        for (const Video& video : cue.videos) look(video.id, video.file);
    }
    if (sizes != media_sizes) {
        media_sizes = std::move(sizes);
        ++media_generation;
    }
}

}  // namespace vh
