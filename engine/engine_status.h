// Everything the rest of the program may know of the playing show. The engine thread keeps a
// working copy and publishes it at the end of every frame; readers take copies
// (Engine::status). Copying assigns into the target's existing storage, so a reader that
// copies into the same record every frame stops allocating once its lists have grown.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/frame_rate.h"
#include "engine/cue_sequencer.h"
#include "engine/sound_layers.h"
#include "engine/video_layers.h"
#include "media/audio_engine.h"
#include "output/output_sink.h"

namespace vh {

struct EngineStatus {
    bool running = false;  // the frame loop runs
    FrameRate frame_rate;
    std::uint64_t frame = 0;          // the last frame's number; skipped numbers are missing
    std::uint64_t late_wakeups = 0;   // frames that started over a quarter period late
    std::uint64_t dropped_frames = 0;
    double lateness = 0;     // ms the last frame started after it was due
    double render_time = 0;  // ms of the last frame's render step
    bool blackout_all = false;
    bool panic = false;
    float master = 1.0f;
    std::vector<OutputStatus> outputs;  // by output number
    PlaybackStatus playback;
    double fade_out_all_left = 0;  // s until the last cue that fade out all fades is stopped
    AudioStatus audio;
    std::vector<VoiceStatus> sound_layers;
    std::vector<VideoLayerStatus> video_layers;
    bool preview_active = false;  // the engine holds a preview request that is on
    bool preview_drawn = false;   // it drew a layer in the last frame
    // The commands that start cues (Go, GoCue, Back) the engine has taken: fewer than
    // Engine::starts_posted means one is on its way, and no copy of this status shows it yet.
    std::uint64_t starts_taken = 0;
};

// The first running cue with that id, else null.
const RunningCue* find_running_cue(const PlaybackStatus& playback, std::string_view cue_id);

// "Grid", "Bars", "ID", "Solid", "Black"; "?" for any other kind.
const char* test_pattern_name(std::uint8_t pattern);

}  // namespace vh
