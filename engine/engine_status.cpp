/*
 * Finds a running cue by a linear scan, returning a pointer into the status it was given, and
 * turns a test pattern number into its display name.
 */
#include "engine/engine_status.h"

namespace vh {

const RunningCue* find_running_cue(const PlaybackStatus& playback, std::string_view cue_id) {
    for (const RunningCue& run : playback.running)
        if (run.cue_id == cue_id) return &run;
    return nullptr;
}

const char* test_pattern_name(std::uint8_t pattern) {
    switch (pattern) {
        case 0: return "Grid";
        case 1: return "Bars";
        case 2: return "ID";
        case 3: return "Solid";
        case 4: return "Black";
        default: return "?";
    }
}

}  // namespace vh
