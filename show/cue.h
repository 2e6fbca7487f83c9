#pragma once
// A cue and every record that hangs in it. Members carry the names of their keys in the show
// file. Times are seconds, levels decibels; a time below 0 means "use the one above" (layer, then
// cue, then show). Layer and item starts count from the cue's content start (after its pre-wait);
// keys and fades inside a layer count from the layer's start; in, out and vamp spans are media
// times.
#include <cstdint>
#include <string>
#include <vector>

#include "show/layer_follow.h"
#include "show/named_values.h"

namespace vh {

// Bits of LayerValues members, in key masks and LayerKeys::values.
inline constexpr std::uint8_t value_opacity = 1;
inline constexpr std::uint8_t value_position = 2;  // x and y together
inline constexpr std::uint8_t value_scale = 4;
inline constexpr std::uint8_t value_rotation = 8;
inline constexpr std::uint8_t value_speed = 16;
inline constexpr std::uint8_t value_all = 31;

// The keyable values of a video layer.
struct LayerValues {
  double opacity = 1.0;
  double x = 0;
  double y = 0;
  double scale = 1.0;
  double rotation = 0;
  double speed = 1.0;
  bool operator==(const LayerValues&) const = default;
};

struct VideoKey {
  double t = 0;
  KeyCurve curve = curve_linear;
  LayerValues values;
  std::uint8_t mask = 0;  // the values this key sets
  bool operator==(const VideoKey&) const = default;
};

struct SoundKey {
  double t = 0;
  KeyCurve curve = curve_linear;
  double level_db = 0;
  bool operator==(const SoundKey&) const = default;
};

struct SoundRoute {
  std::int32_t from = 0;  // file channel, 0..7
  std::int32_t to = 0;    // sound output, 0..63
  double db = 0;
  bool operator==(const SoundRoute&) const = default;
};

// A repeated span of a layer's media.
struct Vamp {
  double from = 0;
  double to = 0;
  std::int32_t times = 0;  // below 1: until a devamp; 1: plays once
  double crossfade = 0;
  bool operator==(const Vamp&) const = default;
};

inline constexpr std::uint8_t end_with_cue = 0;
inline constexpr std::uint8_t end_at_cue = 1;
inline constexpr std::uint8_t end_until_stopped = 2;

// When a layer or item ends.
struct LayerEnd {
  std::uint8_t kind = end_with_cue;
  std::string cue;   // kind 1: the cue at which it ends
  double at = 0;     // kind 1: seconds into that cue
  double fade = -1;  // -1: the default end fade
  bool group = false;  // ends with its cue's group
  std::string after;   // ends at the next GO after that cue
  bool operator==(const LayerEnd&) const = default;
};

// Fade keys the operator moved on the timeline.
struct LayerFades {
  bool in_typed = false;
  double in_at = 0;
  bool in_moved = false;
  bool out_typed = false;
  double out_at = 0;
  bool out_moved = false;
  bool operator==(const LayerFades&) const = default;
};

// The form a layer that was never touched on the timeline holds.
LayerFades implied_fades(double fade_in, double fade_out);

inline constexpr std::uint8_t fade_shape_equal_power = 0;
inline constexpr std::uint8_t fade_shape_linear = 1;
inline constexpr std::uint8_t fade_shape_ease = 2;

struct Sound {
  std::string id;
  std::string file;
  std::string name;
  double start = 0;
  double level_db = 0;
  double fade_in = 0;
  double fade_out = 0;
  std::uint8_t fade_shape = fade_shape_equal_power;
  std::uint8_t fade_out_shape = fade_shape_linear;
  LayerFades fade_keys;
  double in = 0;
  double out = 0;  // 0 or less: the end of the file
  bool loop = false;
  double loop_crossfade = 0;
  std::vector<Vamp> vamps;
  double length = 0;  // 0 or less: worked out from the media
  std::vector<SoundKey> keys;
  std::vector<SoundRoute> routes;  // empty: by the file's channel count
  double fade_out_all = -1;
  double file_length = 0;
  std::int32_t file_channels = 0;
  LayerEnd end;
  bool replace = false;
  std::string end_note;  // never stored
  bool operator==(const Sound&) const = default;
};

inline constexpr std::uint8_t at_end_stop = 0;
inline constexpr std::uint8_t at_end_loop = 1;
inline constexpr std::uint8_t at_end_ping_pong = 2;
inline constexpr std::uint8_t at_end_hold = 3;

inline constexpr std::uint8_t fit_fit = 0;
inline constexpr std::uint8_t fit_fill = 1;
inline constexpr std::uint8_t fit_stretch = 2;

inline constexpr std::uint8_t blend_normal = 0;
inline constexpr std::uint8_t blend_add = 1;
inline constexpr std::uint8_t blend_multiply = 2;
inline constexpr std::uint8_t blend_screen = 3;

// A video or still-picture layer.
struct Video {
  std::string id;
  std::string file;
  std::string name;
  double start = 0;
  double in = 0;
  double out = 0;  // 0 or less: the end of the file
  std::uint8_t at_end = at_end_stop;
  double speed = 1.0;
  double loop_crossfade = 0;
  std::vector<Vamp> vamps;
  double length = 0;  // in cue time; 0 or less: worked out
  std::vector<VideoKey> keys;
  double opacity = 1.0;
  double fade_in = 0;
  double fade_out = 0;
  KeyCurve fade_in_curve = curve_linear;
  KeyCurve fade_out_curve = curve_linear;
  LayerFades fade_keys;
  double fade_out_all = -1;
  std::vector<std::int32_t> outputs;  // from 1, ascending, no repeats; empty: every output
  std::vector<std::string> screens;
  bool on_outputs = true;
  std::uint8_t fit = fit_fit;
  double x = 0;
  double y = 0;
  double scale = 1.0;
  double rotation = 0;
  double crop_left = 0;
  double crop_right = 0;
  double crop_top = 0;
  double crop_bottom = 0;
  LayerFollow follow;
  std::uint8_t blend = blend_normal;
  bool mute = false;
  bool solo = false;
  bool locked = false;
  std::int32_t audio_channels = -1;  // -1: unknown
  bool sound_on = true;
  double sound_db = 0;
  double file_length = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  double fps = 0;
  std::string codec;
  std::string source;
  std::string source_codec;
  LayerEnd end;
  bool replace = false;
  std::string end_note;  // never stored
  std::string fingerprint;

  LayerValues values() const;
  void set_values(const LayerValues& v);
  // The largest scale it is drawn at: its own or a keyed one.
  double max_scale() const;
  bool operator==(const Video&) const = default;
};

struct ChannelLevel {
  std::int32_t channel = 0;
  std::int32_t value = 0;
  bool operator==(const ChannelLevel&) const = default;
};

struct TavikKey {
  double t = 0;
  KeyCurve curve = curve_linear;
  std::vector<ChannelLevel> levels;
  bool operator==(const TavikKey&) const = default;
};

// A cue item that sets channels of a pixel-driver device or canvas.
struct TavikItem {
  std::string id;
  std::string name;
  double start = 0;
  std::string fixture;  // "tavik:" or "canvas:" and an id of the show's project
  std::vector<ChannelLevel> levels;  // ascending channels
  double fade = 0;
  KeyCurve curve = curve_ease;
  double fade_out = 0;
  KeyCurve fade_out_curve = curve_linear;
  LayerFades fade_keys;
  LayerEnd end;
  std::string end_note;  // never stored
  bool locked = false;
  std::vector<TavikKey> keys;

  // The text of `fixture` after its first ':'; empty without one.
  std::string target_id() const;
  // Sets a channel's value, keeping the channels ascending.
  void set_level(std::int32_t channel, std::int32_t value);
  // `fixture` begins with "canvas:"; otherwise the item aims at a device.
  bool is_canvas() const;
  bool operator==(const TavikItem&) const = default;
};

// A fade at a set time of the cue: takes a running cue's level and opacity to new values.
struct FadeAction {
  std::string id;
  double at = 0;
  std::string cue;    // empty: this cue
  std::string layer;  // empty: all of that cue's sound and video
  std::string note;   // never stored
  double duration = 3.0;
  KeyCurve curve = curve_ease;
  double level_db = -120.0;
  double opacity = 0.0;
  bool stop = true;
  bool operator==(const FadeAction&) const = default;
};

// A devamp at a set time of the cue: lets a vamping cue play on.
struct DevampAction {
  std::string id;
  double at = 0;
  std::string cue;    // empty: this cue
  std::string layer;  // empty: all its vamps
  std::string note;   // never stored
  bool operator==(const DevampAction&) const = default;
};

// Keys a cue puts on a layer still up from an earlier cue.
struct LayerKeys {
  std::string layer;
  std::uint8_t values = 0;  // keyed values of a video layer
  std::vector<VideoKey> keys;
  std::vector<SoundKey> level_keys;  // not empty: the record belongs to a sound layer
  bool operator==(const LayerKeys&) const = default;
};

struct Cue {
  std::string id;
  std::string number;  // as typed; empty: unnumbered
  std::string name;
  std::string notes;
  std::uint8_t colour = colour_none;
  std::string trigger = "go";  // any other text counts as "go"
  double prewait = 0;
  double duration = 0;
  bool length_follows_files = true;
  bool until_stopped = false;
  double fade_out_all = -1;
  std::uint8_t starts = follow_none;  // never stored: derived from the previous cue's follow
  std::uint8_t follow = follow_none;
  double planned_wait = 0;
  bool has_planned_wait = false;
  double crossfade_in = -1;
  double crossfade_out = -1;
  std::string group;
  std::vector<Sound> sounds;
  std::vector<Video> videos;
  std::vector<DevampAction> devamps;
  std::vector<FadeAction> fades;
  std::vector<TavikItem> taviks;
  std::vector<LayerKeys> layer_keys;
  bool copies = false;  // playback copies: true HAP, false HAP Q
  bool flatten = false;
  std::string flatten_picture = "auto";  // "auto", "alpha" or "black"
  bool operator==(const Cue&) const = default;
};

}  // namespace vh
