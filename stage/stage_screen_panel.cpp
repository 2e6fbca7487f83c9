#include "stage/stage_screen_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

StageScreenPanel::StageScreenPanel(ShowController& controller) : controller_(controller) {}

void StageScreenPanel::draw_contents() { ui::stand_in_line("The stage comes here: its screens and canvas placements to edit, beside the 3D view."); }

}  // namespace vh
