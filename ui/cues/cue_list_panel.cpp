#include "ui/cues/cue_list_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

CueListPanel::CueListPanel(ShowController& controller) : controller_(controller) {}

void CueListPanel::draw_contents() { ui::stand_in_line("The show's cues come here, with their live state, to run and to edit cell by cell."); }

}  // namespace vh
