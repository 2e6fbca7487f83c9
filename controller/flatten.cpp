// The controller's side of the flatten service that exists so far: the service follows the
// show's folder and holds back while cues run.
#include "controller/show_controller.h"

#include "media/flatten/flatten_service.h"

namespace vh {

void ShowController::keep_flatten_folder() {
    if (!flatten) return;
    const std::filesystem::path& show = history.path();
    // An unsaved show has no folder: requests then answer "Save the show first".
    flatten->set_folder(show.empty() ? std::filesystem::path() : show / "playback" / "flatten");
    flatten->paused.store(!status.playback.running.empty());
}

}  // namespace vh
