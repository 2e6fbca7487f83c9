#pragma once
// Keyframing on one cue: putting, deleting and moving keys (whole, or one value or channel of
// them), curves, keying every layer at the playhead, keys on layers that earlier cues left
// playing (layer keys), what such a carried layer's level or values are in a later cue, and the
// summary of a cue's layer keys.
//
// Three time bases: cue time (from the cue's content start), key time (from the layer's
// `start`) and layer-key time (from the keying cue's content start).
//
// A layer is named by its id and looked for among the cue's videos, then sounds, then Tavik
// items. `which` selects within a key: a value mask (1..31) for a video, a channel for a Tavik
// item, 0 for the whole key; a sound ignores it.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "show/cue_times.h"
#include "show/show.h"

namespace vh {

enum class LayerKind : std::uint8_t { sound, video, tavik };

// Chooses layers for set_keys and delete_keys_at. Empty: every video and sound, no Tavik item.
using LayerFilter = std::function<bool(LayerKind kind, const std::string& id)>;

// Values changed at the playhead but not keyed yet, per layer id.
struct KeyOverrides {
  std::map<std::string, LayerValues> videos;
  std::map<std::string, double> sounds;  // dB
};

bool add_key(Cue& cue, const std::string& id, int which, double cue_time);
bool delete_key(Cue& cue, const std::string& id, int which, double key_time);
bool delete_key_at(Cue& cue, const std::string& id, double key_time);
bool move_key(Cue& cue, const std::string& id, int which, double from, double to);
bool move_key_at(Cue& cue, const std::string& id, double from, double to);
bool set_key_curve(Cue& cue, const std::string& id, double key_time, KeyCurve curve);

// Erases the keys at a cue time of the chosen layers; returns how many.
int delete_keys_at(Cue& cue, double cue_time, const LayerFilter& filter = {});
// Keys every chosen layer at a cue time; layers that have not started yet are skipped (and
// counted in `skipped`). Returns the number of layers keyed.
int set_keys(Cue& cue, double cue_time, const LayerFilter& filter = {},
             const KeyOverrides* overrides = nullptr, int* skipped = nullptr);

// Every channel's value of the item at a cue time, as a key.
TavikKey tavik_key_at(const TavikItem& item, double cue_time);
// Sets the key's channels into a key at its time, or inserts it. Returns its index.
int merge_tavik_key(std::vector<TavikKey>& keys, const TavikKey& key, bool keep_curve);

// The override when there is one, else what the layer's keys give at a cue time.
LayerValues values_at(const Video& video, double cue_time, const KeyOverrides* overrides = nullptr);
double level_at(const Sound& sound, double cue_time, const KeyOverrides* overrides = nullptr);

// (value bit, keys that set it) for the bits that some key sets, in bit order.
std::vector<std::pair<std::uint8_t, int>> keyed_values(const Video& video);
// (channel, keys that hold it), ascending by channel.
std::vector<std::pair<std::int32_t, int>> keyed_channels(const TavikItem& item);

// The cue's first layer-keys entry for a layer id, or null.
LayerKeys* layer_keys_for(Cue& cue, const std::string& layer_id);
const LayerKeys* layer_keys_for(const Cue& cue, const std::string& layer_id);
// Erases layer keys at a layer-key time (of every layer when the id is empty) and drops
// entries left empty. Returns the keys erased.
int delete_layer_keys_at(Cue& cue, double layer_key_time, const std::string& layer_id);
// Puts a layer key on a carried-in layer: a video key holding all five values (its entry
// applies `mask`), or a sound level limited to -120..12 dB.
LayerKeys& put_layer_key(Cue& cue, const std::string& layer_id, bool is_video,
                         double layer_key_time, const LayerValues& values, double level_db,
                         std::uint8_t mask);

// Index of the cue holding a sound or video with the id, -1 when none.
int owner_of_layer(const CueList& list, const std::string& layer_id, bool* is_video = nullptr);

inline constexpr int key_target_carried_in = 0;
inline constexpr int key_target_no_layer = 1;
inline constexpr int key_target_not_carried = 2;
// Whether cue a may put layer keys on the layer.
int key_target_state(const CueList& list, int a, const std::string& layer_id);

// Level or values of a layer of cue o, carried into cue i, at cue time t of cue i.
double tracked_sound_level(const CueList& list, const CueTimes& times, int i, const Sound& sound,
                           int o, double t);
LayerValues tracked_video_values(const CueList& list, const CueTimes& times, int i,
                                 const Video& video, int o, double t);

// "Keys 2 from cue 4" and the like; `not_tracking` is set when an entry's layer is not carried
// into the cue.
std::string key_summary_text(const CueList& list, int a, bool* not_tracking = nullptr);

}  // namespace vh
