#include "tracking/service/tracking_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

TrackingPanel::TrackingPanel(ShowController& controller, TrackingService& tracking) : controller_(controller), tracking_(tracking) {}

void TrackingPanel::draw_contents() { ui::stand_in_line("Tindrel tracking comes here: anchors, trackers and the fixtures that follow them."); }

}  // namespace vh
