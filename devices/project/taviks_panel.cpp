#include "devices/project/taviks_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

TaviksPanel::TaviksPanel(TavikService& devices) : devices_(devices) {}

void TaviksPanel::draw_contents() { ui::stand_in_line("The Lucimesh pixel-driver devices on the network come here, to find, watch and control."); }

}  // namespace vh
