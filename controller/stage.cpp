// The controller's stage operations: edits of the stage's screens, each one undo step.
#include "controller/show_controller.h"

#include "app/log.h"
#include "stage/stage.h"

namespace vh {

void ShowController::edit_screen(const std::string& screen_id, const std::string& label,
                                 const std::function<void(Screen&)>& change, const std::string& merge_key) {
    if (!history.show().stage.find_screen(screen_id)) return;  // no step for an id that names nothing
    history.apply(label,
                  [&](Show& show) {
                      for (Screen& screen : show.stage.screens) {
                          if (screen.id != screen_id) continue;
                          change(screen);
                          std::vector<std::string> messages;
                          clamp_screen(screen, &messages);
                          for (const std::string& m : messages) Log::get().warn("Stage", screen.name + ": " + m);
                      }
                  },
                  merge_key);
}

void ShowController::set_imperial_lengths(LengthUnits units) {
    if (units == length_units) return;
    length_units = units;
    Log::get().info("UI", std::string("Lengths are shown in ") +
                              (units == LengthUnits::imperial ? "feet and inches" : "metres") +
                              " on this computer (either can be typed).");
    static bool told = false;
    if (!told) {
        told = true;
        Log::get().info("UI", "The length units are not kept yet: the next start shows metres again.");
    }
}

}  // namespace vh
