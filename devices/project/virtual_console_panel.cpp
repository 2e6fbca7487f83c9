#include "devices/project/virtual_console_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

VirtualConsolePanel::VirtualConsolePanel(ShowController& controller) : controller_(controller) {}

void VirtualConsolePanel::draw_contents() { ui::stand_in_line("The Lucimesh virtual console comes here, to set canvas and device channels by hand."); }

}  // namespace vh
