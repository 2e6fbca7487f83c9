#pragma once
// One video layer's media state (whether it plays, from which file, and what is being done
// about it) and the pure rules behind playback copies: their keys, recipes and reduced sizes.
// Nothing here touches the disk; the show controller keeps the states.
#include "media/library/media_services.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vh {

struct Video;

enum class MediaStatus : std::uint8_t {
    no_file = 0,
    missing = 1,
    reading = 2,
    ready = 3,
    copy_queued = 4,
    making_copy = 5,
    needs_ffmpeg = 6,
    copy_failed = 7,
};

// "No file", "Missing", … "Copy failed"; empty for any other value.
std::string media_state_name(MediaStatus status);

struct MediaState {
    MediaStatus status = MediaStatus::no_file;
    std::filesystem::path path;       // the layer's file, resolved against the show folder
    std::filesystem::path play_path;  // what plays; empty while nothing does
    bool from_copy = false;
    bool source_missing = false;  // its file is gone and a copy found by fingerprint plays
    std::string codec;
    // The codec its file was found to have where the show records HAP: the file was replaced by
    // another movie, which needs a copy as any movie that is not HAP does. Empty otherwise.
    std::string source_codec;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double fps = 0;
    double duration = 0;
    std::int64_t bytes = 0;  // -1: the size of its own file cannot be read
    std::int32_t audio_channels = 0;
    std::string fingerprint;  // 32 lower-case hex digits when known
    std::string copy_key;
    std::int32_t copy_width = 0;  // 0 and 0: a full-size copy
    std::int32_t copy_height = 0;
    bool interim = false;  // plays a full-size copy while the reduced one is made
    double progress = 0;
    std::string message;
    // Copy failed because its file is no movie at all (empty, cut short, not readable, only
    // sound, a picture with a movie's name), or a movie that plays its own file did not open;
    // `message` says which.
    bool unplayable = false;
};

// Video files by extension (lower-cased, compared whole).
bool is_video_file(const std::filesystem::path& path);
// At least three characters beginning with "HAP" (case-sensitive).
bool is_hap_codec_text(std::string_view codec);

// "@WxH", or empty when either side is 0 or below.
std::string copy_size_suffix(std::int32_t width, std::int32_t height);
// The text before a copy key's first ":" (the whole key when it has none).
std::string copy_key_fingerprint(std::string_view key);
// fingerprint + ":hap" or ":hapq" + the size suffix.
std::string playback_copy_key(std::string_view fingerprint, bool plain_hap, std::int32_t width, std::int32_t height);
// The recipe recorded for a finished copy of that kind and size.
std::string copy_recipe(media::HapKind kind, std::int32_t width, std::int32_t height);

// One output as the copy sizes see it: its number and the most pixels it shows.
struct OutputSize {
    std::int32_t number = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const OutputSize&, const OutputSize&) = default;
};
// The smallest copy that loses nothing on the outputs the layer is shown on, or none when the
// copy is made at full size (unknown picture size, an output without size, shown at full
// size or near it).
std::optional<std::pair<std::int32_t, std::int32_t>> playback_copy_size(const Video& video,
                                                                        const std::vector<OutputSize>& outputs);

}  // namespace vh
