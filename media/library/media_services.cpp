#include "media/library/media_services.h"

#include "app/folders.h"
#include "app/log.h"
#include "app/safe_write.h"
#include "media/decoder_factory.h"
#include "media/image_decoder.h"
#include "show/cue.h"

#include <mutex>
#include <set>
#include <system_error>

namespace vh {

std::string media_file_key(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return {};
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return {};
    return path_to_utf8(path) + "|" + std::to_string(size) + "|" +
           std::to_string(time.time_since_epoch().count());
}

bool plays_without_copy(const Video& video, const std::filesystem::path& file) {
    const std::string text = path_to_utf8(file);
    if (is_still_image_path(text)) return true;
    if (!video.codec.empty()) return video.codec.rfind("HAP", 0) == 0;
    VideoInfo info;
    std::string error;
    return probe_video_file(text, info, error) && info.playable;
}

std::filesystem::path playable_path(const Video& video, const std::filesystem::path& show_folder) {
    if (video.file.empty()) return {};
    std::filesystem::path file = path_from_utf8(video.file);
    if (file.is_relative() && !show_folder.empty()) file = show_folder / file;
    // The codec read when the file was put on the cue decides without touching the disk (a
    // compile asks this for every video); a missing file is the engine's to report.
    if (!video.codec.empty() && plays_without_copy(video, file)) return file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) || plays_without_copy(video, file)) return file;
    static std::mutex mutex;
    static std::set<std::string> told;
    std::lock_guard lock(mutex);
    if (told.insert(path_to_utf8(file)).second)
        Log::get().warn("Media", path_to_utf8(file) +
                                     " is not HAP: it plays once a playback copy is made, and this version "
                                     "makes none yet.");
    return {};
}

}  // namespace vh
