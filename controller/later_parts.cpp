// Steps of the controller's update that belong to parts not built yet (media, flatten, costing,
// recent shows, learned waits, stage view, dialogs' commands). Each does
// nothing while the show needs nothing of it; where the show holds something it would act on,
// it says once what is skipped. None changes the show.
#include "controller/show_controller.h"

#include "app/log.h"

namespace vh {

void ShowController::not_yet(const char* what) {
    if (!not_yet_told_.insert(what).second) return;
    Log::get().warn("Show", std::string("Not done: ") + what + " is not available in this version.");
}

void ShowController::import_tindrel_anchors(const std::filesystem::path&) { not_yet("importing Tindrel anchors"); }
void ShowController::add_library_folder(const std::string&) { not_yet("adding a library folder"); }

}  // namespace vh
