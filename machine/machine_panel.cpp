#include "machine/machine_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

MachinePanel::MachinePanel(ShowController& controller) : controller_(controller) {}

void MachinePanel::draw_contents() { ui::stand_in_line("This computer's profile comes here, and what each cue costs on the show machine."); }

}  // namespace vh
