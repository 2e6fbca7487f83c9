#include "ui/transport_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

TransportPanel::TransportPanel(ShowController& controller) : controller_(controller) {}

void TransportPanel::draw_contents() { ui::stand_in_line("The transport keys come here: GO, Back, Undo GO, Devamp, Pause, Stop, Fade out all and Panic."); }

}  // namespace vh
