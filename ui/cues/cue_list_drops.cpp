// Media dropped on the cue list: the library's drag text, and the drop carried out through the
// controller's media commands.
#include "ui/cues/cue_list_cells.h"
#include "ui/cues/cue_list_panel.h"

#include "controller/show_controller.h"
#include "show/show.h"

#include <algorithm>

namespace vh {

std::vector<std::string> media_payload_paths(std::string_view data) {
    std::vector<std::string> paths;
    while (!data.empty()) {
        const std::size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A C string payload may carry its terminating NUL.
        while (!line.empty() && line.back() == '\0') line.remove_suffix(1);
        if (!line.empty()) paths.emplace_back(line);
        if (end == std::string_view::npos) break;
        data.remove_prefix(end + 1);
    }
    return paths;
}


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
    controller_.add_cue_with_media(paths, std::clamp(after, -1, count - 1));
}

void CueListPanel::add_media_to_cue(const std::vector<std::string>& paths, const std::string& cue_id) {
    if (!paths.empty()) controller_.add_media_to_cue(paths, cue_id, 0.0);
}

}  // namespace vh
