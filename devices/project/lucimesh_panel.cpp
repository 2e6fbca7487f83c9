#include "devices/project/lucimesh_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

LucimeshPanel::LucimeshPanel(ShowController& controller) : controller_(controller) {}

void LucimeshPanel::draw_contents() { ui::stand_in_line("The show's Lucimesh project of canvases and devices comes here, to edit and patch."); }

}  // namespace vh
