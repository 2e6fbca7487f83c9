/*
 * Builds the 3D view from the controller and forwards drawing.
 */
#include "stage/visualizer_panel.h"

namespace vh {

VisualizerPanel::VisualizerPanel(ShowController& controller) : view_(controller) {}

void VisualizerPanel::draw_contents() { view_.draw(); }

}  // namespace vh
