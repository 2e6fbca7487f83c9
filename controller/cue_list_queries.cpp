// The small questions the cue list asks of the controller each frame.
#include "controller/show_controller.h"

#include <algorithm>

namespace vh {

bool ShowController::is_selected(const std::string& cue_id) const { return selection.count(cue_id) > 0; }

bool ShowController::layer_file_missing(const std::string& layer_id) const {
    // An empty id is answered before the search, so a layer without an id is never reported as
    // missing.
    return !layer_id.empty() && std::find(missing_media.begin(), missing_media.end(), layer_id) != missing_media.end();
}

bool ShowController::layer_file_unplayable(const std::string& layer_id) const {
    auto found = media_states.find(layer_id);
    return found != media_states.end() && found->second.status == MediaStatus::copy_failed;
}

std::vector<std::string> ShowController::claim_dropped_files() {
    std::vector<std::string> paths = std::move(dropped_files);
    // A moved-from vector has no guaranteed content; clearing it ensures that a second claim
    // returns nothing until more files are dropped.
    dropped_files.clear();
    return paths;
}

}  // namespace vh
