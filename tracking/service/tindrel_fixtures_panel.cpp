#include "tracking/service/tindrel_fixtures_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

TindrelFixturesPanel::TindrelFixturesPanel(ShowController& controller, TrackingService& tracking) : controller_(controller), tracking_(tracking) {}

void TindrelFixturesPanel::draw_contents() { ui::stand_in_line("The tracked lighting fixtures come here: their patch, follow channels and calibration."); }

}  // namespace vh
