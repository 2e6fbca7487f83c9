#include "ui/cues/inspector_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

InspectorPanel::InspectorPanel(ShowController& controller) : controller_(controller) {}

void InspectorPanel::draw_contents() { ui::stand_in_line("The selected cue, its layers and settings come here to edit, or the show's settings."); }

}  // namespace vh
