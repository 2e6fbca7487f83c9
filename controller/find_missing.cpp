// Finding a show's missing files again in a folder: videos by their content fingerprint (so a
// renamed file is found), videos without a fingerprint and sounds by their file name. Nothing
// on disk changes; the layers found are repointed in one undoable edit.
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "media/library/media_index.h"

namespace vh {

namespace fs = std::filesystem;

namespace {

bool video_missing(const MediaState* state) {
    return state && (state->status == MediaStatus::missing || state->source_missing);
}

}  // namespace

int ShowController::find_missing_in(const fs::path& folder) {
    const CueList& list = history.show().main_list();
    // 1-2. The wanted fingerprints and, when every one is known, their sizes.
    ContentHashSet wanted;
    std::set<std::uint64_t> sizes;
    bool sizes_known = true;
    for (const Cue& cue : list.cues)
        for (const Video& video : cue.videos) {
            const MediaState* state = media_state(video);
            ContentHash hash;
            if (!video_missing(state) || !parse_content_hash(state->fingerprint, hash)) continue;
            wanted.insert(hash);
            std::uint64_t bytes = media_index ? media_index->bytes_of(hash) : 0;
            if (bytes == 0 && !copy_folder.empty())
                if (const auto entry = media::find_cached_copy(copy_folder, hash)) bytes = entry->source_bytes;
            if (bytes == 0) sizes_known = false;
            sizes.insert(bytes);
        }
    // 3. What the index already knows in the folder; the files it does not know are queued.
    std::map<ContentHash, fs::path, ContentHashLess> by_content;
    bool unread = false;  // files not yet read when looked at: the index may be done by the end
    if (!wanted.empty() && media_index)
        by_content = media_index->find_in_folder(folder, wanted, 4, 5000, sizes_known ? &sizes : nullptr, &unread);
    // 4. By name.
    const std::map<std::string, std::vector<fs::path>> names = media_name_index(folder, 4, 20000);
    auto by_name = [&](const std::string& file) -> fs::path {
        const auto found = names.find(file_name_of(file));
        return found != names.end() && found->second.size() == 1 ? found->second.front() : fs::path();
    };
    // 5. The fixes.
    std::map<std::string, fs::path> fixes;
    int content = 0;
    for (const Cue& cue : list.cues) {
        for (const Video& video : cue.videos) {
            const MediaState* state = media_state(video);
            if (!video_missing(state)) continue;
            ContentHash hash;
            if (parse_content_hash(state->fingerprint, hash)) {
                if (const auto found = by_content.find(hash); found != by_content.end()) {
                    fixes[video.id] = found->second;
                    ++content;
                }
            } else if (fs::path found = by_name(video.file); !found.empty()) {
                fixes[video.id] = found;
            }
        }
        for (const Sound& sound : cue.sounds) {
            if (!missing_media.count(sound.id)) continue;
            if (fs::path found = by_name(sound.file); !found.empty()) fixes[sound.id] = found;
        }
    }
    // 6. One edit.
    if (!fixes.empty()) {
        const fs::path show_folder = history.path();
        history.apply("Find missing media", [&](Show& show) {
            for (Cue& cue : show.ensure_main_list().cues) {
                for (Video& video : cue.videos)
                    if (const auto fix = fixes.find(video.id); fix != fixes.end())
                        video.file = stored_path_text(fix->second, show_folder);
                for (Sound& sound : cue.sounds)
                    if (const auto fix = fixes.find(sound.id); fix != fixes.end())
                        sound.file = stored_path_text(fix->second, show_folder);
            }
        });
        scan_missing_media(true);
        refresh_media(true);
    }
    // 7. One line, also when nothing was found.
    std::string line = "Found " + std::to_string(fixes.size()) + " missing file" + (fixes.size() == 1 ? "" : "s") +
                       " in " + path_to_utf8(folder) + " (" + std::to_string(content) + " by content).";
    if (unread || (media_index && media_index->busy()))
        line += " Some files there are still being read; search again in a moment to check them too.";
    Log::get().info("Media", line);
    return content;
}

}  // namespace vh
