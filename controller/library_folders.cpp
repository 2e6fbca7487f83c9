// Folders of media the show's library lists, added by the folder picker or by a folder dropped
// on the Media panel.
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"

#include <algorithm>

namespace vh {

void ShowController::add_library_folder(const std::string& folder) {
    const std::string stored = stored_path_text(path_from_utf8(folder), history.path());
    if (stored.empty()) return;
    const std::vector<std::string>& folders = history.show().library_folders;
    if (std::find(folders.begin(), folders.end(), stored) != folders.end()) return;
    history.apply("Add library folder", [&](Show& show) { show.library_folders.push_back(stored); });
    Log::get().info("Media", "Library: added " + folder + ".");
}

}  // namespace vh
