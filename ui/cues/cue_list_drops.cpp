// Media dropped on the cue list: the library's drag text, and, until the controller's media
// commands take over, the cue made or filled with the dropped files.
#include "ui/cues/cue_list_cells.h"
#include "ui/cues/cue_list_panel.h"

#include "app/log.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "show/cue_edits.h"
#include "show/new_id.h"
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

namespace {

// Puts each file on the cue as a sound or a video by its extension; the names of the files
// that are neither go to *skipped.
void put_files(Cue& cue, const std::vector<std::string>& paths, std::vector<std::string>* skipped) {
    for (const std::string& path : paths) {
        const MediaKind kind = media_kind_of(path);
        if (kind == MediaKind::sound) {
            Sound sound;
            sound.id = new_id();
            sound.file = path;
            cue.sounds.push_back(std::move(sound));
        } else if (kind == MediaKind::video || kind == MediaKind::still) {
            Video video;
            video.id = new_id();
            video.file = path;
            cue.videos.push_back(std::move(video));
        } else if (skipped) {
            skipped->push_back(file_name_of(path));
        }
    }
}

void tell_skipped(const std::vector<std::string>& skipped) {
    if (skipped.empty()) return;
    std::string names;
    for (const std::string& n : skipped) names += (names.empty() ? "" : ", ") + n;
    Log::get().warn("Drop", "Not put on a cue (neither a sound nor a video): " + names + ".");
}

std::string stem_of(const std::string& path) {
    std::string name = file_name_of(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace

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
    std::vector<std::string> skipped;
    std::string id;
    bool any = false;
    for (const std::string& p : paths) any |= media_kind_of(p) != MediaKind::none;
    if (!any) {
        for (const std::string& p : paths) skipped.push_back(file_name_of(p));
        tell_skipped(skipped);
        return;
    }
    controller_.history.apply("Add cue", [&](Show& show) {
        skipped.clear();
        CueList& list = show.ensure_main_list();
        const int at = std::clamp(after, -1, static_cast<int>(list.cues.size()) - 1);
        id = insert_new_cue(list, at, stem_of(paths.front()));
        const int index = list.index_of(id);
        if (index >= 0) put_files(list.cues[static_cast<std::size_t>(index)], paths, &skipped);
    });
    tell_skipped(skipped);
    if (!id.empty()) controller_.select_cue(id);
}

void CueListPanel::add_media_to_cue(const std::vector<std::string>& paths, const std::string& cue_id) {
    if (paths.empty()) return;
    std::vector<std::string> skipped;
    bool any = false;
    for (const std::string& p : paths) any |= media_kind_of(p) != MediaKind::none;
    if (any) {
        controller_.edit_cue(cue_id, paths.size() == 1 ? "Add media" : "Add media files", [&](Cue& cue) {
            skipped.clear();
            put_files(cue, paths, &skipped);
        });
    } else {
        for (const std::string& p : paths) skipped.push_back(file_name_of(p));
    }
    tell_skipped(skipped);
}

}  // namespace vh
