#include "ui/log_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

LogPanel::LogPanel() = default;

void LogPanel::draw_contents() { ui::stand_in_line("The program's log comes here, with level and text filters, Copy and Clear."); }

}  // namespace vh
