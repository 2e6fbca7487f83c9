/*
 * Edits and reads the timed keys of a cue's videos, sounds and taviks, and the layer keys a cue
 * holds for layers carried in from earlier cues. Layers are found by id or filter, and cue time
 * becomes layer time by subtracting the layer's start. A video key has a mask that tells which of
 * its values count, and a tavik key has a list of channel levels; partial deletes and moves remove
 * a key once that is empty. The tracked functions work out a carried layer's state by starting
 * from its own keys and applying the layer keys of later cues in order.
 */
#include "show/key_edits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "devices/project/fixtures.h"
#include "show/layer_values.h"
#include "show/references.h"

namespace vh {

namespace {

// Keys may lie this far before a layer's start and still count as at its start.
constexpr double start_slack = 1e-9;

template <typename T>
T* first_with_id(std::vector<T>& layers, const std::string& id) {
  for (T& layer : layers)
    if (layer.id == id) return &layer;
  return nullptr;
}

// Accepts one value bit or a combination. It also guards the later casts to uint8_t, which would
// cut a large number down to other bits.
bool valid_mask(int which) { return which >= 1 && which <= value_all; }

bool switching(const TavikItem& item, std::int32_t channel) {
  const tavikfix::Channel* c = tavikfix::channel(item.is_canvas(), channel);
  return c != nullptr && c->snaps;
}

ChannelLevel* level_of(TavikKey& key, std::int32_t channel) {
  for (ChannelLevel& l : key.levels)
    if (l.channel == channel) return &l;
  return nullptr;
}

// Changes the channel's value in the key, or appends the channel.
void set_key_level(TavikKey& key, std::int32_t channel, std::int32_t value) {
  if (ChannelLevel* l = level_of(key, channel))
    l->value = value;
  else
    key.levels.push_back(ChannelLevel{channel, value});
}

// The clamp must come before the cast, because converting a double outside the int32 range is
// undefined: 3e9 becomes 2147483647. NaN and infinities give the fallback.
std::int32_t rounded(double v, std::int32_t fallback) {
  if (!std::isfinite(v)) return fallback;
  const double r = std::round(v);  // halves away from zero
  return static_cast<std::int32_t>(std::clamp(r, double(std::numeric_limits<std::int32_t>::min()),
                                              double(std::numeric_limits<std::int32_t>::max())));
}

// With no filter, taviks are left out; they take part only when a filter accepts them.
// delete_keys_at relies on this to leave taviks alone in a call without a filter.
bool includes(const LayerFilter& filter, LayerKind kind, const std::string& id) {
  if (!filter) return kind != LayerKind::tavik;
  return filter(kind, id);
}

// Puts values into a video key at t for the mask, or inserts a new key.
void key_video_values(std::vector<VideoKey>& keys, double t, const LayerValues& values,
                      std::uint8_t mask) {
  // An existing key keeps its curve and the values outside the mask: adding mask 2 to a key with
  // mask 1 gives mask 3. A new key stores the full set of values but marks only the masked ones as
  // keyed.
  const int k = find_video_key(keys, t);
  if (k >= 0) {
    copy_masked(keys[k].values, values, mask);
    keys[k].mask |= mask;
  } else {
    put_video_key(keys, VideoKey{t, curve_linear, values, mask});
  }
}

KeyCurve sound_curve_at(const std::vector<SoundKey>& keys, double t) {
  const int k = find_sound_key(keys, t);
  return k >= 0 ? keys[k].curve : curve_linear;
}

template <typename Key>
void erase_at(std::vector<Key>& keys, int index) {
  keys.erase(keys.begin() + index);
}

}  // namespace

// Builds a key without inserting it. Only channels in item.levels are sampled, with the stored
// level as base and as rounding fallback. A time before the item's start gives a key at 0, so
// add_key and set_keys test for that first.
TavikKey tavik_key_at(const TavikItem& item, double cue_time) {
  TavikKey key;
  key.t = std::max(cue_time - item.start, 0.0);
  key.curve = curve_linear;
  for (const ChannelLevel& l : item.levels) {
    const double v = tavik_channel_at(item.keys, l.channel, l.value, switching(item, l.channel),
                                      key.t, item.curve);
    set_key_level(key, l.channel, rounded(v, l.value));
  }
  return key;
}

// Returns the index of the key inserted or merged into. On a merge, channels missing from the new
// key keep their levels; keep_curve matters only then, as an insert takes the new key's curve.
int merge_tavik_key(std::vector<TavikKey>& keys, const TavikKey& key, bool keep_curve) {
  const int k = find_tavik_key(keys, key.t);
  if (k < 0) return put_tavik_key(keys, key);
  for (const ChannelLevel& l : key.levels) set_key_level(keys[k], l.channel, l.value);
  if (!keep_curve) keys[k].curve = key.curve;
  return k;
}

LayerValues values_at(const Video& video, double cue_time, const KeyOverrides* overrides) {
  if (overrides)
    if (const auto it = overrides->videos.find(video.id); it != overrides->videos.end()) return it->second;
  return values_at(video.keys, cue_time - video.start, video.values());
}

double level_at(const Sound& sound, double cue_time, const KeyOverrides* overrides) {
  if (overrides)
    if (const auto it = overrides->sounds.find(sound.id); it != overrides->sounds.end()) return it->second;
  return sound_keys_level_at(sound.keys, cue_time - sound.start, sound.level_db);
}

// which is a mask for a video and a channel for a tavik, with 0 for the whole key; a sound ignores
// it. A time up to 1e-9 before the start is stored at 0, so rounding in the subtraction does not
// refuse a key at the layer's very start.
bool add_key(Cue& cue, const std::string& id, int which, double cue_time) {
  if (Video* v = first_with_id(cue.videos, id)) {
    const double k = cue_time - v->start;
    if (k < -start_slack) return false;
    if (which != 0 && !valid_mask(which)) return false;
    const std::uint8_t mask = which == 0 ? value_all : static_cast<std::uint8_t>(which);
    LayerValues values = values_at(v->keys, k, v->values());
    clamp_values(values);
    key_video_values(v->keys, std::max(k, 0.0), values, mask);
    return true;
  }
  if (Sound* s = first_with_id(cue.sounds, id)) {
    const double k = cue_time - s->start;
    if (k < -start_slack) return false;
    const double t = std::max(k, 0.0);
    const double level = sound_keys_level_at(s->keys, k, s->level_db);
    put_sound_key(s->keys, SoundKey{t, sound_curve_at(s->keys, t), level});
    return true;
  }
  if (TavikItem* item = first_with_id(cue.taviks, id)) {
    if (cue_time - item->start < -start_slack) return false;
    TavikKey key = tavik_key_at(*item, cue_time);
    if (which != 0) std::erase_if(key.levels, [&](const ChannelLevel& l) { return l.channel != which; });
    if (key.levels.empty()) return false;
    merge_tavik_key(item->keys, key, true);
    return true;
  }
  return false;
}

// key_time is in layer time here, unlike the cue time that add_key takes, so no start is
// subtracted.
bool delete_key_at(Cue& cue, const std::string& id, double key_time) {
  for (Video& v : cue.videos)
    if (v.id == id)
      if (const int k = find_video_key(v.keys, key_time); k >= 0) {
        erase_at(v.keys, k);
        return true;
      }
  for (Sound& s : cue.sounds)
    if (s.id == id)
      if (const int k = find_sound_key(s.keys, key_time); k >= 0) {
        erase_at(s.keys, k);
        return true;
      }
  for (TavikItem& t : cue.taviks)
    if (t.id == id)
      if (const int k = find_tavik_key(t.keys, key_time); k >= 0) {
        erase_at(t.keys, k);
        return true;
      }
  return false;
}

bool delete_key(Cue& cue, const std::string& id, int which, double key_time) {
  if (which == 0) return delete_key_at(cue, id, key_time);
  if (Video* v = first_with_id(cue.videos, id)) {
    const int k = find_video_key(v->keys, key_time);
    if (k < 0 || !valid_mask(which)) return false;
    VideoKey& key = v->keys[k];
    if ((key.mask & which) == 0) return false;
    // Only the requested bits are cleared: mask 5 with which 4 leaves 1 and the key stays. A key
    // whose mask reaches 0 would hold no keyed value, so it is erased.
    key.mask &= static_cast<std::uint8_t>(~which);
    if (key.mask == 0) erase_at(v->keys, k);
    return true;
  }
  if (first_with_id(cue.sounds, id)) return delete_key_at(cue, id, key_time);
  if (TavikItem* item = first_with_id(cue.taviks, id)) {
    const int k = find_tavik_key(item->keys, key_time);
    if (k < 0) return false;
    TavikKey& key = item->keys[k];
    if (!level_of(key, which)) return false;
    std::erase_if(key.levels, [&](const ChannelLevel& l) { return l.channel == which; });
    if (key.levels.empty()) erase_at(item->keys, k);
    return true;
  }
  return false;
}

// A target before 0 becomes 0. When a video or tavik key already stands at the target, the two
// merge: the moved values replace the matching ones there, the rest stay, and the moved curve is
// used.
bool move_key_at(Cue& cue, const std::string& id, double from, double to) {
  const double target = std::max(to, 0.0);
  for (Video& v : cue.videos) {
    if (v.id != id) continue;
    const int k = find_video_key(v.keys, from);
    if (k < 0) continue;
    VideoKey moved = v.keys[k];
    // Taken out before the target is searched, so a small move cannot find the key itself and
    // merge with it. The copy in moved must therefore be made first.
    erase_at(v.keys, k);
    moved.t = target;
    const int j = find_video_key(v.keys, target);
    if (j >= 0) {
      copy_masked(v.keys[j].values, moved.values, moved.mask);
      v.keys[j].mask |= moved.mask;
      v.keys[j].curve = moved.curve;
    } else {
      put_video_key(v.keys, moved);
    }
    return true;
  }
  for (Sound& s : cue.sounds) {
    if (s.id != id) continue;
    const int k = find_sound_key(s.keys, from);
    if (k < 0) continue;
    SoundKey moved = s.keys[k];
    erase_at(s.keys, k);
    moved.t = target;
    put_sound_key(s.keys, moved);
    return true;
  }
  for (TavikItem& item : cue.taviks) {
    if (item.id != id) continue;
    const int k = find_tavik_key(item.keys, from);
    if (k < 0) continue;
    TavikKey moved = item.keys[k];
    erase_at(item.keys, k);
    moved.t = target;
    const int j = find_tavik_key(item.keys, target);
    if (j >= 0) {
      for (const ChannelLevel& l : moved.levels) set_key_level(item.keys[j], l.channel, l.value);
      item.keys[j].curve = moved.curve;
    } else {
      put_tavik_key(item.keys, moved);
    }
    return true;
  }
  return false;
}

// Moves only part of a video or tavik key; a sound key has a single level, so it moves whole.
// Unlike in move_key_at, a video or tavik key already at the target keeps its own curve.
bool move_key(Cue& cue, const std::string& id, int which, double from, double to) {
  if (which == 0) return move_key_at(cue, id, from, to);
  const double target = std::max(to, 0.0);
  if (Video* v = first_with_id(cue.videos, id)) {
    const int k = find_video_key(v->keys, from);
    if (k < 0 || !valid_mask(which)) return false;
    // Only bits the key really has are moved: which 3 on a key with mask 1 moves just 1. If none
    // match, nothing changes.
    const std::uint8_t bits = v->keys[k].mask & static_cast<std::uint8_t>(which);
    if (bits == 0) return false;
    VideoKey moved = v->keys[k];
    moved.t = target;
    moved.mask = bits;
    v->keys[k].mask &= static_cast<std::uint8_t>(~bits);
    if (v->keys[k].mask == 0) erase_at(v->keys, k);
    const int j = find_video_key(v->keys, target);
    if (j >= 0) {
      copy_masked(v->keys[j].values, moved.values, bits);
      v->keys[j].mask |= bits;
    } else {
      put_video_key(v->keys, moved);
    }
    return true;
  }
  if (first_with_id(cue.sounds, id)) return move_key_at(cue, id, from, to);
  if (TavikItem* item = first_with_id(cue.taviks, id)) {
    const int k = find_tavik_key(item->keys, from);
    if (k < 0) return false;
    const ChannelLevel* level = level_of(item->keys[k], which);
    if (!level) return false;
    // Copies the level and curve before the erase below, since level points into the list that is
    // about to change.
    const TavikKey moved{target, item->keys[k].curve, {*level}};
    std::erase_if(item->keys[k].levels, [&](const ChannelLevel& l) { return l.channel == which; });
    if (item->keys[k].levels.empty()) erase_at(item->keys, k);
    const int j = find_tavik_key(item->keys, target);
    if (j >= 0)
      set_key_level(item->keys[j], moved.levels[0].channel, moved.levels[0].value);
    else
      put_tavik_key(item->keys, moved);
    return true;
  }
  return false;
}

bool set_key_curve(Cue& cue, const std::string& id, double key_time, KeyCurve curve) {
  for (Video& v : cue.videos)
    if (v.id == id)
      if (const int k = find_video_key(v.keys, key_time); k >= 0) {
        v.keys[k].curve = curve;
        return true;
      }
  for (Sound& s : cue.sounds)
    if (s.id == id)
      if (const int k = find_sound_key(s.keys, key_time); k >= 0) {
        s.keys[k].curve = curve;
        return true;
      }
  for (TavikItem& t : cue.taviks)
    if (t.id == id)
      if (const int k = find_tavik_key(t.keys, key_time); k >= 0) {
        t.keys[k].curve = curve;
        return true;
      }
  return false;
}

// The time is cue time, so the layer's start is subtracted before its keys are searched. At most
// one key per layer is removed, and the result is the number removed.
int delete_keys_at(Cue& cue, double cue_time, const LayerFilter& filter) {
  int count = 0;
  for (Video& v : cue.videos)
    if (includes(filter, LayerKind::video, v.id))
      if (const int k = find_video_key(v.keys, cue_time - v.start); k >= 0) {
        erase_at(v.keys, k);
        ++count;
      }
  for (Sound& s : cue.sounds)
    if (includes(filter, LayerKind::sound, s.id))
      if (const int k = find_sound_key(s.keys, cue_time - s.start); k >= 0) {
        erase_at(s.keys, k);
        ++count;
      }
  for (TavikItem& t : cue.taviks)
    if (includes(filter, LayerKind::tavik, t.id))
      if (const int k = find_tavik_key(t.keys, cue_time - t.start); k >= 0) {
        erase_at(t.keys, k);
        ++count;
      }
  return count;
}

int set_keys(Cue& cue, double cue_time, const LayerFilter& filter, const KeyOverrides* overrides,
             int* skipped) {
  int keyed = 0, skip = 0;
  for (Video& v : cue.videos) {
    if (!includes(filter, LayerKind::video, v.id)) continue;
    const double k = cue_time - v.start;
    if (k < -start_slack) {
      ++skip;
      continue;
    }
    LayerValues current = values_at(v, cue_time, overrides);
    clamp_values(current);
    // Both sets are clamped before the comparison, so clamping alone does not count as a change.
    // With an override, only the values that differ from the keys are keyed; when nothing differs,
    // the mask is widened to the full set so that the call still leaves a key.
    LayerValues from_keys = values_at(v.keys, k, v.values());
    clamp_values(from_keys);
    std::uint8_t mask = differs(current, from_keys);
    if (mask == 0) mask = value_all;
    key_video_values(v.keys, std::max(k, 0.0), current, mask);
    ++keyed;
  }
  for (Sound& s : cue.sounds) {
    if (!includes(filter, LayerKind::sound, s.id)) continue;
    const double k = cue_time - s.start;
    if (k < -start_slack) {
      ++skip;
      continue;
    }
    const double t = std::max(k, 0.0);
    put_sound_key(s.keys, SoundKey{t, sound_curve_at(s.keys, t), level_at(s, cue_time, overrides)});
    ++keyed;
  }
  if (filter)
    for (TavikItem& item : cue.taviks) {
      if (!filter(LayerKind::tavik, item.id)) continue;
      if (cue_time - item.start < -start_slack) {
        ++skip;
        continue;
      }
      merge_tavik_key(item.keys, tavik_key_at(item, cue_time), true);
      ++keyed;
    }
  if (skipped) *skipped = skip;
  return keyed;
}

std::vector<std::pair<std::uint8_t, int>> keyed_values(const Video& video) {
  std::vector<std::pair<std::uint8_t, int>> out;
  // Walks the bits in rising order and stops after value_speed, so a value bit above it would not
  // be counted. Values with no key are left out.
  for (std::uint8_t bit = 1; bit <= value_speed; bit = static_cast<std::uint8_t>(bit << 1)) {
    const int n = static_cast<int>(std::count_if(video.keys.begin(), video.keys.end(),
                                                 [&](const VideoKey& k) { return (k.mask & bit) != 0; }));
    if (n > 0) out.emplace_back(bit, n);
  }
  return out;
}

std::vector<std::pair<std::int32_t, int>> keyed_channels(const TavikItem& item) {
  std::map<std::int32_t, int> counts;
  for (const TavikKey& key : item.keys) {
    // A channel listed twice in one key counts once: a key with channels 3, 3, 7 and another with
    // 3 give (3, 2) and (7, 1). The map puts the channels in rising order.
    std::vector<std::int32_t> seen;
    for (const ChannelLevel& l : key.levels)
      if (std::find(seen.begin(), seen.end(), l.channel) == seen.end()) {
        seen.push_back(l.channel);
        ++counts[l.channel];
      }
  }
  return {counts.begin(), counts.end()};
}

LayerKeys* layer_keys_for(Cue& cue, const std::string& layer_id) {
  for (LayerKeys& e : cue.layer_keys)
    if (e.layer == layer_id) return &e;
  return nullptr;
}

const LayerKeys* layer_keys_for(const Cue& cue, const std::string& layer_id) {
  for (const LayerKeys& e : cue.layer_keys)
    if (e.layer == layer_id) return &e;
  return nullptr;
}

// An empty layer_id means all layers. The count is of keys, so an entry with both a video key and
// a level key at this time adds 2.
int delete_layer_keys_at(Cue& cue, double layer_key_time, const std::string& layer_id) {
  int count = 0;
  for (LayerKeys& e : cue.layer_keys) {
    if (!layer_id.empty() && e.layer != layer_id) continue;
    if (const int k = find_video_key(e.keys, layer_key_time); k >= 0) {
      erase_at(e.keys, k);
      ++count;
    }
    if (const int k = find_sound_key(e.level_keys, layer_key_time); k >= 0) {
      erase_at(e.level_keys, k);
      ++count;
    }
  }
  std::erase_if(cue.layer_keys, [](const LayerKeys& e) { return e.keys.empty() && e.level_keys.empty(); });
  return count;
}

LayerKeys& put_layer_key(Cue& cue, const std::string& layer_id, bool is_video,
                         double layer_key_time, const LayerValues& values, double level_db,
                         std::uint8_t mask) {
  LayerKeys* entry = nullptr;
  for (LayerKeys& e : cue.layer_keys)
    if (e.layer == layer_id) entry = &e;
  const bool is_new = entry == nullptr;
  if (is_new) {
    LayerKeys fresh;
    fresh.layer = layer_id;
    cue.layer_keys.push_back(std::move(fresh));
    entry = &cue.layer_keys.back();
  }
  const double t = std::max(layer_key_time, 0.0);
  if (is_video) {
    LayerValues v = values;
    clamp_values(v);
    // The key is stored with the full mask, while entry->values collects which values take effect;
    // tracked_video_values copies only those. A new entry whose mask is still 0 gets the full set,
    // as otherwise its key would change nothing.
    put_video_key(entry->keys, VideoKey{t, curve_linear, v, value_all});
    entry->values |= mask;
    if (is_new && entry->values == 0) entry->values = value_all;
  } else {
    put_sound_key(entry->level_keys, SoundKey{t, curve_linear, std::clamp(level_db, -120.0, 12.0)});
    entry->values = 1;
  }
  return *entry;
}

// Returns the index of the first cue that holds the layer, or -1. Taviks are not searched, and
// is_video is written only on a hit, so it must not be relied on after -1.
int owner_of_layer(const CueList& list, const std::string& layer_id, bool* is_video) {
  if (layer_id.empty()) return -1;
  for (std::size_t i = 0; i < list.cues.size(); ++i) {
    const Cue& cue = list.cues[i];
    for (const Video& v : cue.videos)
      if (v.id == layer_id) {
        if (is_video) *is_video = true;
        return static_cast<int>(i);
      }
    for (const Sound& s : cue.sounds)
      if (s.id == layer_id) {
        if (is_video) *is_video = false;
        return static_cast<int>(i);
      }
  }
  return -1;
}

// A layer is carried only into cues after its owner: with the owner at index 2, index 2 itself
// gives key_target_not_carried. For later cues is_up_layer decides.
int key_target_state(const CueList& list, int a, const std::string& layer_id) {
  const int o = owner_of_layer(list, layer_id);
  if (o < 0) return key_target_no_layer;
  if (o >= a) return key_target_not_carried;
  return is_up_layer(list, a, layer_id) ? key_target_carried_in : key_target_not_carried;
}

namespace {

bool in_times(const CueList& list, const CueTimes& times, int k) {
  return k >= 0 && k < static_cast<int>(list.cues.size()) && k < static_cast<int>(times.times.size());
}

// The carried layer's own key time at cue i's content start.
double carried_offset(const CueTimes& times, int i, int o, double start) {
  // With content starts of 30 for i and 10 for o and a layer start of 5, the result is 15. It can
  // be negative, which is why the own lambdas below limit their time to 0.
  return times.times[static_cast<std::size_t>(i)].content_start -
         times.times[static_cast<std::size_t>(o)].content_start - start;
}

}  // namespace

// Gives the level at time t in cue i of a sound owned by cue o. Without level keys in cue i, the
// sound's own keys run on and are read at d + t, so d 15 and t 2 read at 17. With them, the level
// read at d is the base for those keys.
double tracked_sound_level(const CueList& list, const CueTimes& times, int i, const Sound& sound,
                           int o, double t) {
  if (!in_times(list, times, o) || !in_times(list, times, i)) return sound.level_db;
  const double d = carried_offset(times, i, o, sound.start);
  auto own = [&](double u) {
    return sound.keys.empty() ? sound.level_db : sound_keys_level_at(sound.keys, std::max(u, 0.0), sound.level_db);
  };
  auto pass = [&](double v) {
    for (int k = o + 1; k < i; ++k) {
      const LayerKeys* e = layer_keys_for(list.cues[static_cast<std::size_t>(k)], sound.id);
      if (e && !e->level_keys.empty()) v = e->level_keys.back().level_db;
    }
    return v;
  };
  const LayerKeys* here = layer_keys_for(list.cues[static_cast<std::size_t>(i)], sound.id);
  if (here && !here->level_keys.empty()) return sound_level_at(here->level_keys, t, pass(own(d)));
  return pass(own(d + t));
}

LayerValues tracked_video_values(const CueList& list, const CueTimes& times, int i,
                                 const Video& video, int o, double t) {
  const LayerValues base = video.values();
  if (!in_times(list, times, o) || !in_times(list, times, i)) return base;
  const double d = carried_offset(times, i, o, video.start);
  auto own = [&](double u) { return video.keys.empty() ? base : values_at(video.keys, std::max(u, 0.0), base); };
  auto pass = [&](LayerValues v) {
    for (int k = o + 1; k < i; ++k) {
      const LayerKeys* e = layer_keys_for(list.cues[static_cast<std::size_t>(k)], video.id);
      if (!e || e->keys.empty()) continue;
      // Reads past the last key, so the next cue starts from the state these keys end in. back()
      // is taken as the latest key, so the list must be in time order. Values outside e->values
      // pass through unchanged.
      const LayerValues last = video_values_at(e->keys, e->keys.back().t + 1.0, v);
      copy_masked(v, last, e->values);
    }
    return v;
  };
  // The layer's own keys go on running at d + t for values that cue i does not key. Only those in
  // here->values are then taken from cue i's keys, whose base is the state at the cue's start, d.
  LayerValues p = pass(own(d + t));
  const LayerKeys* here = layer_keys_for(list.cues[static_cast<std::size_t>(i)], video.id);
  if (here && !here->keys.empty()) {
    const LayerValues e = video_values_at(here->keys, t, pass(own(d)));
    copy_masked(p, e, here->values);
  }
  return p;
}

// Builds a text such as "Keys 2 from cues 3, 7". The first number counts layer entries, not single
// keys, and a cue that owns several of the layers is named once. not_tracking may be null and is
// set to false before the early returns.
std::string key_summary_text(const CueList& list, int a, bool* not_tracking) {
  if (not_tracking) *not_tracking = false;
  if (a < 0 || a >= static_cast<int>(list.cues.size())) return {};
  const Cue& cue = list.cues[static_cast<std::size_t>(a)];
  if (cue.layer_keys.empty()) return {};
  std::vector<int> owners;
  bool some_not_tracking = false;
  for (const LayerKeys& e : cue.layer_keys) {
    const int o = owner_of_layer(list, e.layer);
    if (o >= 0 && std::find(owners.begin(), owners.end(), o) == owners.end()) owners.push_back(o);
    if (key_target_state(list, a, e.layer) != key_target_carried_in) some_not_tracking = true;
  }
  std::string text = "Keys " + std::to_string(cue.layer_keys.size());
  if (owners.empty()) {
    text += " of missing layers";
  } else {
    text += owners.size() == 1 ? " from cue " : " from cues ";
    for (std::size_t n = 0; n < owners.size(); ++n) {
      if (n > 0) text += ", ";
      const std::string& number = list.cues[static_cast<std::size_t>(owners[n])].number;
      text += number.empty() ? "\u2014" : number;
    }
    if (some_not_tracking) text += " (one not tracking here)";
  }
  if (not_tracking) *not_tracking = some_not_tracking;
  return text;
}

}  // namespace vh
