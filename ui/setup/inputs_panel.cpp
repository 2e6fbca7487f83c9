#include "ui/setup/inputs_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

InputsPanel::InputsPanel(ShowController& controller) : controller_(controller) {}

void InputsPanel::draw_contents() { ui::stand_in_line("Input triggers (OSC, MIDI, timecode, Art-Net, sACN) and PosiStageNet sources come here."); }

}  // namespace vh
