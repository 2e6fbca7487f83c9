/*
 * Gathers the files named in all the cue lists into an ordered set, so a file used by several
 * layers comes out once.
 */
#include "media/library/media_paths.h"

#include "app/folders.h"
#include "show/show.h"

#include <set>
#include <string>

namespace vh {

std::vector<std::filesystem::path> media_paths_in_show(const Show& show, const std::filesystem::path& folder) {
    std::set<std::filesystem::path> paths;
    auto take = [&](const std::string& text) {
        // A path ends at its first NUL, as the engine reads it.
        const std::string file = text.substr(0, text.find('\0'));
        if (file.empty()) return;
        std::filesystem::path path = path_from_utf8(file);
        if (path.is_relative()) path = folder / path;
        // Normalising works on the text alone: with folder /show, "a/../b.mov" and "b.mov" both
        // become /show/b.mov and count once.
        paths.insert(path.lexically_normal());
    };
    for (const CueList& list : show.cue_lists)
        for (const Cue& cue : list.cues) {
            for (const Sound& sound : cue.sounds) take(sound.file);
            for (const Video& video : cue.videos) take(video.file);
        }
    return {paths.begin(), paths.end()};
}

}  // namespace vh
