// The engine's compiled, immutable copy of the show's first cue list, and the two records the
// sequencer keeps per run of a cue. The engine never reads the show document: the show
// controller compiles the list on every change and posts it; the sequencer and the layer parts
// share one const list and nobody writes it after it is built.
//
// Times are seconds. A layer key is the id of a sound, video or device item of the show; a
// video's sound has the key made by video_sound_key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fixture_key.h"
#include "engine/placement/placement.h"
#include "show/cue.h"
#include "show/layer_follow.h"

namespace vh {

struct CueList;
namespace lu {
struct Project;
}

// How a layer fades out when a GO or its end rule ends it.
struct FadeOutSpec {
    double duration = -1;  // the typed fade-out; -1: not typed (the cue's crossfade decides)
    double at = 0;         // where the fade-out starts, from the moment it is asked for
    std::uint8_t ease = 0;  // 1: ease curve
    bool operator==(const FadeOutSpec&) const = default;
};

// One sound layer, also the sound of a video layer.
struct SoundSpec {
    std::string key;
    double start = 0;  // from the cue's content start
    double fade_out_all = 3.0;
    double play_length = 0;  // media span plus what its counted vamps add
    double length = 0;       // set length; 0: none
    double fade_out = 0;
    std::uint8_t fade_out_shape = fade_shape_linear;
    std::string path;  // the file to play
    double in = 0;
    double out = 0;
    bool loop = false;
    double loop_crossfade = 0;
    std::vector<Vamp> vamps;  // as played, in play order
    double fade_in = 0;
    double in_at = 0;
    double end_fade = 0;  // fade at the natural end of the media
    std::uint8_t fade_shape = fade_shape_equal_power;
    double level_db = 0;
    std::vector<SoundRoute> routes;
    std::vector<SoundKey> level_keys;
    bool in_typed = false;
    FadeOutSpec fade_out_spec;
    bool operator==(const SoundSpec&) const = default;
};

// One video or still layer.
struct VideoSpec {
    std::string key;
    double start = 0;
    std::string path;
    double in = 0;
    double out = 0;
    std::uint8_t at_end = at_end_stop;
    double speed = 1.0;  // 0.1 .. 4.0
    double loop_crossfade = 0;
    std::vector<Vamp> vamps;
    double opacity = 1.0;
    double fade_in = 0;
    bool in_typed = false;
    double in_at = 0;
    KeyCurve fade_in_curve = curve_linear;
    double fade_out = 0;
    FadeOutSpec fade_out_spec;  // its ease is the fade-out curve
    double fade_out_all = 3.0;
    std::vector<std::int32_t> outputs;
    std::vector<std::string> screens;
    bool on_outputs = true;
    LayerPlacement placement;  // fit, position, scale, rotation and crop
    // The size the show recorded for its file: a smaller playback copy is placed as the file
    // would be. 0: the decoded picture's own size.
    std::int32_t source_width = 0;
    std::int32_t source_height = 0;
    LayerFollow follow;
    std::uint8_t blend = blend_normal;
    bool mute = false;
    bool solo = false;
    std::string sound_key;  // the key of its sound layer; empty when its sound does not play
    double play_length = 0;
    double length = 0;
    bool is_still = false;
    std::vector<VideoKey> keys;
    // Whoever chose the file makes a playback copy of it when it turns out to be a movie that is
    // not HAP, and says so: the engine does not tell the operator to convert it.
    bool copy_made_when_not_hap = false;
    bool operator==(const VideoSpec&) const = default;
};

// A timed devamp of the cue.
struct DevampSpec {
    std::string id;
    double at = 0;
    std::string cue;    // target cue id
    std::string layer;  // target layer key
    bool operator==(const DevampSpec&) const = default;
};

// A timed fade of the cue.
struct FadeSpec {
    std::string id;
    double at = 0;
    std::string cue;
    std::string layer;
    double duration = 3.0;
    KeyCurve curve = curve_ease;
    double level_db = -120.0;
    double opacity = 0.0;
    bool stop = true;
    bool operator==(const FadeSpec&) const = default;
};

// One device item (a canvas or a Tavik of the show's pixel-driver project).
struct TavikSpec {
    std::string id;
    double start = 0;
    std::string name;  // the item's, else the target's, else "a canvas" or "a Tavik"
    bool is_canvas = false;
    std::uint32_t universe = 0;  // the target's control universe; 0: target not found
    std::uint32_t address = 0;
    std::vector<ChannelLevel> levels;
    double fade = 0;
    bool in_typed = false;
    double in_at = 0;
    KeyCurve curve = curve_ease;
    double fade_out = 0;
    FadeOutSpec fade_out_spec;
    double fade_out_all = 3.0;
    std::vector<TavikKey> keys;
    bool operator==(const TavikSpec&) const = default;
};

// A layer that does not simply end with its cue: tracked on, or replacing what is under it.
struct LayerEndSpec {
    std::string key;
    bool is_video = false;
    bool is_tavik = false;
    std::uint8_t kind = end_with_cue;  // 0 with its cue (kept only when replacing), 1 later cue, 2 until stopped
    std::string end_cue;
    std::int32_t end_index = -1;
    double at = 0;  // after the end cue's content start
    double fade = 0;
    bool fade_typed = false;
    double out_at = 0;
    std::uint8_t ease = 0;
    double fade_in_end = 0;  // from the layer's start
    double start = 0;
    double end_in_cue = -1;  // when it runs out by itself; -1: never
    bool replace = false;
    std::vector<std::int32_t> outputs;  // sound: output channels; video: output numbers
    bool operator==(const LayerEndSpec&) const = default;
};

// Keys a cue puts on a layer carried in from an earlier cue.
struct KeyTargetSpec {
    std::string layer;
    bool is_video = false;
    std::uint8_t properties = 0;  // value_opacity .. value_speed bits
    std::vector<VideoKey> video_keys;
    std::vector<SoundKey> level_keys;
    bool operator==(const KeyTargetSpec&) const = default;
};

// One cue as the engine plays it.
struct CueSpec {
    std::string id;
    std::string number;
    std::string name;
    double prewait = 0;
    double length = 0;
    std::uint8_t follow = follow_none;
    bool until_stopped = false;  // also when a video, a loop or a device item holds it up
    std::vector<SoundSpec> sounds;  // its sounds, then its videos' sounds
    double fade_out_all = 3.0;
    std::vector<VideoSpec> videos;
    bool vamping = false;      // a layer repeats until devamped
    bool end_pending = false;  // its end waits for a devamp
    std::vector<DevampSpec> devamps;
    std::vector<FadeSpec> fades;
    std::vector<TavikSpec> taviks;
    std::vector<LayerEndSpec> layer_ends;
    std::vector<KeyTargetSpec> key_targets;
    double crossfade_in = 0;
    double crossfade_out = 0;
    double start = 0;          // on the planned show timeline
    double content_start = 0;  // start plus pre-wait

    // First end record with that key, else null.
    const LayerEndSpec* find_layer_end(std::string_view key) const;
    // Fade-out of the first sound, else video, else device item with that key; else null.
    const FadeOutSpec* find_fade_out(std::string_view key) const;
    bool operator==(const CueSpec&) const = default;
};

// The shared, immutable list: index i is cue i of the cue list.
using CueSpecList = std::shared_ptr<const std::vector<CueSpec>>;

enum class LayerState : std::uint8_t { Playing = 0, FadingOut = 1, EndedByGo = 2, Done = 3 };

// A layer of a run whose state is not simply that it plays with its cue.
struct RunningLayer {
    std::string key;
    LayerState state = LayerState::Playing;
    double fade_start = 0;  // on the owning run's elapsed clock
    double fade_time = 0;
    std::uint8_t fade_curve = 0;  // 1: ease
    double back_at = -1;          // owning run's elapsed when brought back; -1: never
    double back_fade = -1;        // fade it was brought back over; -1: none
    std::int32_t ended_by_go = 0;
    std::int32_t brought_by_go = 0;
    std::int32_t run_serial = 0;
    std::int32_t generation = 0;  // how often it was brought back
    double end_at = -1;           // scheduled end on the owning run's clock; -1: none
    std::int32_t end_go = 0;      // GO of the end cue that scheduled end_at
    bool operator==(const RunningLayer&) const = default;
};

inline constexpr std::uint8_t run_waiting = 0;
inline constexpr std::uint8_t run_running = 1;

// One run of a cue, owned by the sequencer; the status carries copies.
struct RunningCue {
    std::string cue_id;
    std::uint8_t state = run_waiting;
    double wait_left = 0;
    double elapsed = 0;  // since the pre-wait ended
    double end_time = 0;
    bool until_stopped = false;
    bool paused = false;
    std::string started_by;  // the cue whose GO (or jump) started this chain
    std::int32_t run_serial = 0;
    bool end_pending = false;
    bool vamping = false;
    bool devamped = false;
    bool stopping = false;  // over; only its remaining layers hold it in the list
    std::int32_t go_serial = 0;
    std::vector<RunningLayer> layers;
    std::vector<std::string> replaced;  // replacing layers that already replaced what was under them
    // The GO that ended this run (set it stopping); 0: none. Undoing that GO runs it again.
    std::int32_t stopped_by_go = 0;
    // The cue list this run started from (its SetCues serial; 0 before the first list).
    std::uint64_t list_serial = 0;

    RunningLayer* find_layer(std::string_view key);
    const RunningLayer* find_layer(std::string_view key) const;
    // A video's sound ("<id>/sound") shares its video's record.
    RunningLayer* find_layer_or_video(std::string_view key);
    const RunningLayer* find_layer_or_video(std::string_view key) const;
    bool operator==(const RunningCue&) const = default;
};

// Number of sound channels of a video file; may probe the file.
using SoundChannelLookup = std::function<int(const std::string& path)>;
// The file the engine plays for a video (its own HAP or still file, or its ready playback copy);
// empty: the layer does not play. Without a lookup every video plays its own file.
using PlayablePathLookup = std::function<std::string(const Video& video)>;

// Compiles a cue list; index i of the result is cue i. Either lookup and the project may be
// absent. Runs on the interface thread.
CueSpecList compile_cue_specs(const CueList& list, const std::filesystem::path& show_folder,
                              double default_fade_out_all,
                              const SoundChannelLookup& sound_channels, double default_crossfade,
                              const PlayablePathLookup& playable_path,
                              const lu::Project* project);

// The desk fixtures of the project by patch: every canvas's and every device's, as the
// compiled Tavik items name them.
std::vector<FixtureKey> project_fixtures(const lu::Project& project);

// The second pass over a compiled list: timeline places, crossfades, automatic fade-ins, key
// targets and layer ends. specs holds one entry per cue of the list.
void finish_cue_specs(const CueList& list, std::vector<CueSpec>& specs, double default_crossfade);

// A path text of the show as a path: absolute texts stay, relative ones join the base.
std::filesystem::path resolve_path(std::string_view text, const std::filesystem::path& base);

// The key of a video's sound layer: its id followed by "/sound".
std::string video_sound_key(const Video& video);

}  // namespace vh
