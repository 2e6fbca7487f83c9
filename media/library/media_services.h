// The media services the show controller starts: the FFmpeg converter and the choice of the
// file the engine plays for a video. Playback copies (HAP copies of other movies) are made by
// the converter; until it converts, a movie that is not HAP has no playable file.
#pragma once

#include <filesystem>
#include <string>

namespace vh {

struct Video;

// Path, size and modification time of a file, as one text: it changes when the file is
// replaced under the same name. Empty when the file cannot be seen.
std::string media_file_key(const std::filesystem::path& path);

// Whether the engine can play the file as it is: HAP movies and still pictures. From the
// video's stored codec when known, else by reading the file's description.
bool plays_without_copy(const Video& video, const std::filesystem::path& file);

// The file the engine plays for a video: the file itself when it plays as it is, else the empty
// path (it waits for its playback copy, which is logged once per file).
std::filesystem::path playable_path(const Video& video, const std::filesystem::path& show_folder);

namespace media {

// Runs FFmpeg for playback copies. This version keeps the chosen FFmpeg program
// ("ffmpeg-path.txt" in the settings folder) and converts nothing yet.
class Converter {
public:
    explicit Converter(std::filesystem::path settings_folder);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Stores the chosen FFmpeg program (in the settings folder when there is one).
    void set_ffmpeg_path(const std::filesystem::path& path);
    const std::filesystem::path& ffmpeg_path() const { return ffmpeg_; }

private:
    std::filesystem::path settings_folder_;
    std::filesystem::path ffmpeg_;
};

}  // namespace media
}  // namespace vh
