// What putting a sound or video file on a cue does to the show, given what probing the file
// found. The media commands record these as their steps.
#pragma once

#include "show/show.h"

#include <cstdint>
#include <string>

namespace vh {

struct SoundFileFacts {
    bool ok = false;
    std::int32_t channels = 0;
    double length = 0;  // s
};

struct VideoFileFacts {
    bool ok = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double fps = 0;
    double length = 0;  // s
    std::string codec;
    bool has_sound = false;
    std::int32_t channels = 0;
};

// Puts the file on the sound with that id (the last one with it), or on a new sound when the id
// is empty (starting at `start` when that is 0 or more). Returns the new sound's id; empty when
// nothing new was made.
std::string put_sound_file(Show& show, const std::string& cue_id, const std::string& sound_id,
                           const std::string& path, const SoundFileFacts& facts, double start);
// The same for a video. A failed probe leaves its sound channels unknown (-1), so they are
// asked for again once the file reads.
std::string put_video_file(Show& show, const std::string& cue_id, const std::string& video_id,
                           const std::string& path, const VideoFileFacts& facts, double start);

// What is said when a video that does not play as it is cannot be converted because FFmpeg was
// looked for and not found: the log's warning and the notice's text.
struct ConvertWarning {
    std::string warning;
    std::string notice;
};
ConvertWarning needs_converting_texts(const std::string& name, bool probed, const std::string& codec,
                                      const std::string& reason, const std::string& ffmpeg_message);

}  // namespace vh
