#include "ui/timeline/timeline_panel.h"

#include "app/log.h"
#include "controller/show_controller.h"
#include "ui/kit/widgets.h"

namespace vh {

TimelinePanel::TimelinePanel(ShowController& controller) : controller_(controller) {}

void TimelinePanel::draw_contents() {
    // A layer asked to be shown here: the request is taken, so the main window stops bringing
    // the Timeline forward, and said once to be beyond this version.
    if (!controller_.timeline_reveal.empty()) {
        static bool told = false;
        if (!told) Log::get().info("Timeline", "Folding a layer open on the Timeline is not in this version yet.");
        told = true;
        controller_.timeline_reveal.clear();
    }
    ui::stand_in_line("Each cue's layers, keys and vamps on a timeline come here, and the whole show laid out in time.");
}

}  // namespace vh
