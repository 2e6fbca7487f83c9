#include "ui/setup/dmx_out_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

DmxOutPanel::DmxOutPanel(ShowController& controller) : controller_(controller) {}

void DmxOutPanel::draw_contents() { ui::stand_in_line("The sACN output, merged over a lighting console, comes here."); }

}  // namespace vh
