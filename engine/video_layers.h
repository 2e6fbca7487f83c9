// The engine's video side: one video player per video layer of the running cues, and the list
// of layers the renderer draws each frame. Engine thread only.
//
// This version is a stand-in that plays no video layers: its frame list stays empty, it keeps
// the playhead preview request it is given (and ends it when a cue starts), answers the engine's
// handlers as if no layer played, and says once in the log that the cues run without pictures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cue_sequencer.h"
#include "engine/cue_spec.h"
#include "engine/engine_commands.h"
#include "engine/engine_message.h"
#include "engine/sound_layers.h"
#include "output/output_sink.h"

namespace vh {

struct KnownTrackers;

// One video layer, as the status publishes it.
struct VideoLayerStatus {
    std::string cue_id;
    std::string layer_id;
    std::uint8_t state = 0;  // 0 opening, 1 waiting, 2 playing, 3 holding, 4 ended, 5 failed
    double layer_time = 0;
    double length = 0;  // cue seconds its media lasts; 0 without a player
    float opacity = 0;  // 0 when hidden
    std::uint8_t hidden = 0;
    std::uint8_t follows_sound = 0;
    double sound_offset_ms = 0;
    std::uint32_t sound_pass = 0;
    std::uint8_t crossfade_drawn = 0;
    std::uint8_t vamping = 0;
    std::uint8_t devamp_requested = 0;
    std::int32_t passes = 0;
    std::int32_t segment = 0;
    std::int32_t vamp_count = 0;
    std::uint8_t devamp_pending = 0;
    std::uint64_t frames_late = 0;
    // Only while the layer follows a tracker.
    std::uint8_t follow_state = 0;  // 1 waiting, 2 following, 3 holding
    std::uint8_t follow_heard_once = 0;
    double follow_x = 0;
    double follow_y = 0;
    double seconds_since_heard = 0;
    std::uint8_t on_screen = 0;
    double screen_u = 0.5;
    double screen_v = 0.5;
    double screen_distance = 0;
    bool operator==(const VideoLayerStatus&) const = default;
};

class VideoLayers {
public:
    VideoLayers();

    bool pause_keeps_fading = false;
    // Set by the engine before each tick: its copy of the tracker directory, the frame's start
    // on the steady clock and the stage's screens.
    const KnownTrackers* known_trackers = nullptr;
    std::int64_t now_ns = 0;
    const std::vector<RenderScreen>* screens = nullptr;

    // Installs a new list; a null list counts as an empty one.
    void set_cues(CueSpecList cues);
    // The per-frame step; `voices` is the sound side's list, or null without an audio engine.
    void tick(const PlaybackStatus& playback, double now, const std::vector<VoiceStatus>* voices);
    std::vector<EngineMessage> take_messages();
    // Empties `out` and fills it with one record per layer.
    void statuses(std::vector<VideoLayerStatus>& out);
    // Drops every layer, player and prepared player (the engine thread ends).
    void clear();

    // The layers to draw this frame and the texture keys to keep; read by the render step.
    const std::vector<VideoLayer>& frame_list() const { return frame_list_; }
    const std::vector<std::string>& kept_keys() const { return kept_keys_; }

    // -- the engine's handlers --

    void devamp(const RunningCue& cue, std::int32_t run_serial, const std::string& layer);
    int remaining_devamps(const RunningCue& cue, std::int32_t run_serial);
    // Starts an opacity fade of the run's matching layers; how many.
    int fade(const RunningCue& cue, std::int32_t run_serial, const std::string& layer, double opacity,
             double duration, std::uint8_t curve, double now, std::int32_t go_serial);
    void fade_out_all(double now);
    // Eases back the fades and cue keys of one undone GO; how many.
    int undo_go(std::int32_t go_serial, double now);
    // Raises `seconds` to the time the run's devamped pictures still play; false while one is
    // still inside a vamp.
    bool devamped_time_left(const RunningCue& cue, double& seconds);

    // -- the playhead preview --

    // Takes the request over; an "off" request clears it.
    void set_preview(cmd::Preview request);
    bool preview_on() const { return preview_.on; }
    // The preview put a layer on the outputs in the last tick.
    bool preview_drawn() const { return preview_drawn_; }
    const cmd::Preview& preview() const { return preview_; }

    // Linear lookups by id; null when absent.
    const CueSpec* find_cue(std::string_view cue_id, int* index) const;
    static const VideoSpec* find_video_spec(const CueSpec& cue, std::string_view layer_id, int* index);

    const CueSpecList& cues() const { return cues_; }

private:
    CueSpecList cues_;
    std::vector<VideoLayer> frame_list_;
    std::vector<std::string> kept_keys_;
    cmd::Preview preview_;
    bool preview_drawn_ = false;
    std::vector<EngineMessage> messages_;
    bool told_ = false;
    std::int32_t checked_serial_ = 0;
};

}  // namespace vh
