// Media dropped on the cue list, carried out through the controller's media commands.
#include "ui/cues/cue_list_cells.h"
#include "ui/cues/cue_list_panel.h"

#include "controller/show_controller.h"
#include "show/show.h"

#include <algorithm>

namespace vh {

// An index below zero puts a new cue at the end. On row 3, zone -1 makes one after row 2, zone 1
// one after row 3, and zone 0 adds to the cue itself.
void CueListPanel::carry_out_drop(PendingDrop drop, int cue_count) {
    if (drop.paths.empty()) return;
    if (drop.index < 0) {
        add_cue_with_media(drop.paths, cue_count - 1);
    } else if (drop.zone < 0) {
        add_cue_with_media(drop.paths, drop.index - 1);
    } else if (drop.zone > 0) {
        add_cue_with_media(drop.paths, drop.index);
    } else {
        add_media_to_cue(drop.paths, drop.cue_id);
    }
}

void CueListPanel::add_cue_with_media(const std::vector<std::string>& paths, int after) {
    if (paths.empty()) return;
    const int count = static_cast<int>(controller_.history.show().main_list().cues.size());
    // After -1 means the front of the list. With no cues both bounds are -1, so the clamp stays
    // valid.
    controller_.add_cue_with_media(paths, std::clamp(after, -1, count - 1));
}

void CueListPanel::add_media_to_cue(const std::vector<std::string>& paths, const std::string& cue_id) {
    if (!paths.empty()) controller_.add_media_to_cue(paths, cue_id, 0.0);
}

}  // namespace vh
