#include "ui/setup/outputs_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

OutputsPanel::OutputsPanel(Engine& engine, OutputHost& host, ShowController& controller) : engine_(engine), host_(host), controller_(controller) {}

void OutputsPanel::draw_contents() { ui::stand_in_line("The outputs come here: their displays, test patterns and the screens they show."); }

}  // namespace vh
