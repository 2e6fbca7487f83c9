// Taking another show's anchors (the venue's survey) into this show's tracking setup, and the
// folder picker that asks which show.
#include "controller/show_controller.h"

#include <cstdlib>

#include "app/log.h"
#include "app/folders.h"
#include "show/show_folder.h"
#include "tracking/service/tracking_service.h"

namespace vh {

bool ShowController::pick_anchor_show() {
    if (dialogs && dialogs->any_open()) return true;
    PickerRequest request;
    request.kind = PickerRequest::Kind::Folder;
    request.title = "Take Tindrel's anchors from which show?";
    if (!history.path().empty()) {
        request.start = path_to_utf8(history.path().parent_path());
    } else {
        const char* home = std::getenv("HOME");
        request.start = home && *home ? std::string(home) + "/" : std::string();
    }
    open_picker(4, request);
    return true;
}

void ShowController::import_tindrel_anchors(const std::filesystem::path& folder) {
    if (!tracking) return;
    const OpenShowResult other = load_show_folder(folder);
    if (!other.ok) {
        // A show that could not be read has no setup to speak of: one warning says why.
        Log::get().warn("Tindrel", "Anchors not imported: " + other.error);
        return;
    }
    const std::string quoted = "\"" + other.show.name + "\"";
    if (other.show.tindrel.empty()) {
        Log::get().warn("Tindrel", "Anchors not imported: the show " + quoted + " has no Tindrel setup.");
        return;
    }
    std::int32_t taken = 0;
    std::string error;
    edit_tindrel("Import anchors from " + quoted,
                 [&](TrackingService& service) { taken = service.import_anchors(other.show.tindrel, error); }, "");
    if (taken < 0) {
        Log::get().warn("Tindrel", "Anchors not imported: " + error);
        return;
    }
    Log::get().info("Tindrel", std::to_string(taken) + (taken == 1 ? " anchor" : " anchors") +
                                   " (names, positions, camera poses) taken from " + quoted +
                                   "; this show's own anchors were replaced.");
}

}  // namespace vh
