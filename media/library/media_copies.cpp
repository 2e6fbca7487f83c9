// The copy of files into a show's media folder and the packaging of a show into a new folder.
// This version copies nothing yet: each says once that it is not available and logs every file
// and folder it would have copied, so the operator knows what is still outside the show.
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "media/library/media_paths.h"

#include <system_error>

namespace vh {

void ShowController::start_copy_into_media(std::vector<CopyItem> files, std::vector<FolderPair> folders,
                                           const std::string& label, bool save_when_done) {
    if (copy_worker) {
        notify("A copy is already running",
               "Wait until the running copy is done, then try again.\nNothing was copied.");
        return;
    }
    not_yet("copying media into the show folder");
    Log& log = Log::get();
    log.info("Media", label + ": " + std::to_string(files.size()) + " file(s) and " + std::to_string(folders.size()) +
                          " folder(s) stay where they are.");
    for (const CopyItem& item : files)
        log.info("Media", "Not copied: " + path_to_utf8(item.source) + " (the show names it " + item.show_path + ").");
    for (const FolderPair& pair : folders)
        log.info("Media", "Not copied: the folder " + path_to_utf8(pair.first) + " into " + path_to_utf8(pair.second) +
                              ".");
    // Nothing came in, so there is nothing to save again: the show was saved before the copy.
    (void)save_when_done;
}

void ShowController::package_show_to(const std::filesystem::path& folder) {
    if (package_worker) return;
    if (history.path().empty()) {
        ask_save_then(PendingAction::PackageTo, folder);
        return;
    }
    not_yet("packaging the show");
    const std::vector<std::filesystem::path> paths = media_paths_in_show(history.show(), history.path());
    Log& log = Log::get();
    log.info("Media", "Not packaged into " + path_to_utf8(folder) + ": show.json and " + std::to_string(paths.size()) +
                          " media file(s) stay where they are.");
    for (const std::filesystem::path& path : paths) log.info("Media", "Not packaged: " + path_to_utf8(path) + ".");
    std::error_code ec;
    if (package_includes_copies && std::filesystem::is_directory(history.path() / "playback", ec))
        log.info("Media", "Not packaged: the playback copies in " + path_to_utf8(history.path() / "playback") + ".");
}

}  // namespace vh
