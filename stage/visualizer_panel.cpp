#include "stage/visualizer_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

VisualizerPanel::VisualizerPanel(ShowController& controller) : controller_(controller) {}

void VisualizerPanel::draw_contents() { ui::stand_in_line("The 3D view of the stage, its screens, canvases and what plays on them comes here."); }

}  // namespace vh
