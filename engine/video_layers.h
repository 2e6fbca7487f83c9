// The engine's video side: one video player per video layer of the running cues, players opened
// ahead for the standing-by cue and the three after it, the keys later cues put on carried
// layers, and the list of layers the renderer draws each frame. Engine thread only: the players'
// readers run on threads of their own and are only ever try-locked for frames. While no cue runs
// it can also show the editing playhead's picture on the outputs (the preview).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cue_sequencer.h"
#include "engine/cue_spec.h"
#include "engine/engine_commands.h"
#include "engine/engine_message.h"
#include "engine/sound_layers.h"
#include "media/still_reader.h"
#include "media/video_player.h"
#include "output/output_sink.h"
#include "tracking/service/layer_follow_steps.h"
#include "tracking/service/tracker_ref.h"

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


// The player request for a layer, begun at that media time.
VideoPlayer::Params video_player_params(const VideoSpec& spec, double start);
std::unique_ptr<VideoPlayer> open_video_player(const VideoSpec& spec, double start);
// Equal for two layers that ask a player for the same pictures; the start is not part of it.
std::string video_open_signature(const VideoSpec& spec);
// A layer's own values: opacity (limited to 0..1), position, scale, rotation and speed.
LayerValues video_spec_values(const VideoSpec& spec);
// Lets the tracks override the masked values; removes the tracks that have eased back. With
// media_time, a track keying the speed sets the media time too.
void apply_key_tracks(LayerValues& values, std::vector<LayerKeyTrack>& tracks, double now, double* media_time);

class VideoLayers {
public:
    // One video layer of one run of a cue.
    struct Entry {
        std::string cue_id;
        std::string layer_id;
        std::int32_t run_serial = 0;
        std::int32_t generation = 0;
        std::int32_t cue_index = -1;
        std::int32_t layer_index = -1;
        std::unique_ptr<VideoPlayer> player;
        bool failure_reported = false;
        bool ended = false;
        double layer_time = 0;
        double media_time = 0;
        double speed = 1;
        bool follows_sound = false;
        double sound_offset = 0;
        std::uint32_t sound_pass = 0;
        float opacity = 0;
        bool hidden = false;
        bool crossfade_drawn = false;
        double end_fade_start = -1;
        bool devamp_requested = false;
        LayerPlacement placement;
        double keyed_opacity = 1;
        double level = 1;
        Ramp ramp;
        std::vector<LayerKeyTrack> tracks;
        LayerValues values;
        bool values_valid = false;
        bool keyed = false;
        std::vector<std::pair<std::uint32_t, Ramp>> saved_ramps;
        bool pending = false;
        Ramp pending_ramp;
        double fade_out_all_start = -1;
        double fade_out_all_time = 0;
        std::uint8_t state = 0;  // 0 opening, 1 waiting, 2 playing, 3 holding, 4 ended, 5 failed
        TrackerRef tracker;
        LayerFollowState follow;
        // What the player said once it opened; it does not change afterwards, so the engine
        // stops asking (each question takes the reader's lock).
        std::uint8_t player_state = 0;  // 0 opening, 1 playing, 2 failed
        double play_length = 0;
        // The update already asked the player for this tick's frame: the frame list takes that
        // one, so that a late frame is counted once, not once per question.
        bool asked = false;
        double crossfade_length = 0;
        std::string texture_key;  // made once: "<cue id>/<layer id>/<run serial>"
    };

    // A player opened ahead for a layer of a cue about to start.
    struct Preload {
        std::unique_ptr<VideoPlayer> player;
        std::string signature;
        bool failure_reported = false;
        std::uint8_t player_state = 0;  // asked only until it has opened or failed
    };

    VideoLayers();
    ~VideoLayers();
    VideoLayers(const VideoLayers&) = delete;
    VideoLayers& operator=(const VideoLayers&) = delete;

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

    // A still reader of a previewed layer, with the file it reads: a layer whose file changed
    // gets a new one.
    struct PreviewReader {
        std::string path;
        std::unique_ptr<StillReader> reader;
    };
    struct PreviewFollow {
        TrackerRef in_use;
        LayerFollowState state;
    };

    // Takes the request over; an "off" request clears it.
    void set_preview(cmd::Preview request);
    bool preview_on() const { return preview_.only_when_idle; }
    // The preview put a layer on the outputs in the last tick.
    bool preview_drawn() const { return preview_drawn_; }
    const cmd::Preview& preview() const { return preview_; }
    // Appends the preview's layers to the frame list (from tick, while the preview is on).
    void tick_preview();
    // Keyed "<cue id>/<layer id>"; for tests.
    const std::map<std::string, PreviewReader>& preview_readers() const { return preview_readers_; }

    // -- following a tracked performer --

    // Moves the follow state towards the tracker from the directory copy; an empty label says
    // nothing (the preview).
    void follow_step(LayerFollowState& state, TrackerRef& in_use, const LayerFollow& settings,
                     const std::vector<std::string>& layer_screens, double now, const std::string& label);

    // Linear lookups by id; null when absent.
    const CueSpec* find_cue(std::string_view cue_id, int* index) const;
    static const VideoSpec* find_video_spec(const CueSpec& cue, std::string_view layer_id, int* index);

    const CueSpecList& cues() const { return cues_; }
    // For tests and benchmarks: the playing layers and the prepared players.
    const std::vector<Entry>& entries() const { return entries_; }
    const std::map<std::string, Preload>& preloads() const { return preloads_; }

    // Gives a layer that comes back in the tracks of the later cues that key it.
    void rebuild_key_tracks(Entry& entry, const PlaybackStatus& playback, double now);

private:
    void update_entries(const PlaybackStatus& playback, const std::vector<VoiceStatus>* voices);
    // False: the entry goes.
    bool update_entry(Entry& e, const PlaybackStatus& playback, const std::vector<VoiceStatus>* voices);
    void sync_to_sound(Entry& e, const CueSpec& cue, const VideoSpec& spec, const std::vector<VoiceStatus>& voices,
                       double t);
    float entry_opacity(Entry& e, const RunningCue& run, const CueSpec& cue, const VideoSpec& spec,
                        const RunningLayer* layer, double elapsed, double t);
    void start_layers(const PlaybackStatus& playback);
    void attach_key_tracks(const PlaybackStatus& playback);
    void forget_runs(const PlaybackStatus& playback);
    void prepare_players(const PlaybackStatus& playback);
    void build_frame_list();
    // Reads what the player says until it has opened.
    static void refresh_player(Entry& e);
    void say(bool warning, std::string text) { messages_.push_back({warning, std::move(text)}); }

    CueSpecList cues_;
    std::vector<Entry> entries_;
    std::map<std::string, Preload> preloads_;
    std::map<std::string, std::int32_t> runs_seen_;
    std::map<std::string, std::int32_t> generations_seen_;
    std::vector<VideoLayer> frame_list_;
    std::vector<std::string> kept_keys_;
    cmd::Preview preview_;
    bool preview_drawn_ = false;
    std::map<std::string, PreviewReader> preview_readers_;
    std::map<std::string, PreviewFollow> preview_follows_;  // by layer id
    std::vector<EngineMessage> messages_;
    double now_ = 0;
    // This tick's new runs (cue ids), and scratch lists kept so that a quiet frame allocates
    // little.
    std::vector<std::string> new_runs_;
    std::vector<std::size_t> candidates_;
    std::vector<std::string> wanted_;
};

}  // namespace vh
