// Keys on a cue's layers and the editing playhead: one undo step per key edit, one sentence
// under "Keys" per key operation, and the values the operator changed at the playhead that are
// not keyed yet (never saved, never undone).
#include "controller/show_controller.h"

#include "app/cue_texts.h"
#include "app/log.h"
#include "show/cue_times.h"
#include "show/layer_values.h"
#include "show/references.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vh {

namespace {

// Null when no cue has that id. The pointer aims into the show's own list, so the key operations
// take the words for their sentence from it before they edit the cue.
const Cue* find_cue(const Show& show, const std::string& cue_id) {
    const CueList& list = show.main_list();
    const int i = list.index_of(cue_id);
    return i < 0 ? nullptr : &list.cues[static_cast<std::size_t>(i)];
}

// Serves videos, sounds and Tavik items alike, as each has an id; null when none matches.
template <class T>
const T* find_layer(const std::vector<T>& layers, const std::string& id) {
    for (const T& layer : layers)
        if (layer.id == id) return &layer;
    return nullptr;
}

// "cue 12 (Storm)", "unnumbered cue".
std::string describe_cue(const Cue& cue) {
    std::string out = cue.number.empty() ? "unnumbered cue" : "cue " + cue.number;
    if (!cue.name.empty()) out += " (" + cue.name + ")";
    return out;
}

// `props` reads differently by layer: for a video it is a set of value bits, otherwise a channel
// number. 0 stands for every value and gets the plain wording.
std::string describe_keyframe(const Cue* cue, const std::string& layer, int props) {
    if (props == 0 || !cue) return "a keyframe";
    if (find_layer(cue->videos, layer))
        return "the " + layer_value_label(static_cast<std::uint8_t>(props & 0xff)) + " keyframe";
    return "channel " + std::to_string(props) + "'s keyframe";
}

void keys_log(const std::string& text) { Log::get().info("Keys", text); }

// Why add_key would refuse; empty when it would not.
std::string add_refusal(const Cue& cue, const std::string& layer, int props, double cue_time) {
    // Every kind of layer shares this sentence, so it is made once up front.
    const std::string late = "the layer starts after " + time_text(cue_time) + ".";
    if (const Video* v = find_layer(cue.videos, layer)) {
        if (props < 0 || props > value_all) return std::to_string(props) + " is not a set of video values.";
        // The small margin forgives rounding: with a start of 2 s, a time of 1.9999999999 s still
        // counts as on the layer, while 1.9 s is late. A key exactly at the start is allowed.
        if (cue_time - v->start < -1e-9) return late;
        return {};
    }
    // A sound has a single level to key, so `props` plays no part in its refusal.
    if (const Sound* s = find_layer(cue.sounds, layer)) return cue_time - s->start < -1e-9 ? late : std::string();
    if (const TavikItem* t = find_layer(cue.taviks, layer)) {
        // With 0 the item needs at least one channel; any other number must be a channel the item
        // already has a level for.
        if (props == 0 && t->levels.empty()) return "the Tavik item has no channel.";
        if (props != 0 && std::none_of(t->levels.begin(), t->levels.end(),
                                       [&](const ChannelLevel& c) { return c.channel == props; }))
            return "the Tavik item has no channel " + std::to_string(props) + ".";
        if (cue_time - t->start < -1e-9) return late;
        return {};
    }
    // Reached only when none of the cue's three layer lists holds the id.
    return describe_cue(cue) + " holds no such layer.";
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// Key operations

bool ShowController::add_keyframe(const std::string& cue_id, const std::string& layer, int props, double cue_time) {
    // Tells the operator in one sentence either why nothing was added or what was. `cue_time`
    // counts from the cue's start, unlike the times the delete, move and curve operations take.
    const Cue* cue = find_cue(history.show(), cue_id);
    std::string refusal;
    if (!cue) refusal = "there is no such cue.";
    else if (!std::isfinite(cue_time)) refusal = "the time is not a number.";
    else {
        // The key is tried on a copy first, so a refused one leaves no undo step. add_key alone
        // decides; add_refusal only finds the words, and a general sentence stands in when it
        // finds none.
        Cue trial = *cue;
        if (!add_key(trial, layer, props, cue_time)) {
            refusal = add_refusal(*cue, layer, props, cue_time);
            if (refusal.empty()) refusal = "the layer has nothing to key there.";
        }
    }
    if (!refusal.empty()) {
        keys_log("No keyframe added: " + refusal);
        return false;
    }
    const std::string words = describe_keyframe(cue, layer, props);
    bool done = false;
    // `done` is set inside the edit, so if the edit does not run or adds nothing, no sentence
    // claims that a key was added.
    edit_cue(cue_id, "Add keyframe", [&](Cue& c) { done = add_key(c, layer, props, cue_time); });
    if (!done) return false;
    keys_log("Added " + words + (props == 0 ? " (every value)" : "") + " at " + time_text(cue_time) + " in " +
             cue_label_by_id(history.show().main_list(), cue_id) + ", holding what is in force there.");
    return true;
}

// `key_time` counts from the layer's start: on a layer starting at 4 s, the key at 6.5 s of the
// cue has time 2.5.
void ShowController::delete_keyframe(const std::string& cue_id, const std::string& layer, double key_time, int props) {
    const Cue* cue = find_cue(history.show(), cue_id);
    if (!cue) return;
    // Tried on a copy first: a key that is not there makes no step and no sentence.
    Cue trial = *cue;
    delete_key(trial, layer, props, key_time);
    // The whole cue is compared, so any difference the deletion makes counts, and an unchanged cue
    // ends here without an undo step.
    if (trial == *cue) return;
    const std::string words = describe_keyframe(cue, layer, props);
    edit_cue(cue_id, "Delete keyframe", [&](Cue& c) { delete_key(c, layer, props, key_time); });
    keys_log("Deleted " + words + " at " + time_text(key_time) + " (from the layer's start).");
}

// Both times count from the layer's start. A move that changes nothing or that move_key refuses
// ends without a step or a sentence.
void ShowController::move_keyframe(const std::string& cue_id, const std::string& layer, double from, double to,
                                   int props) {
    // Must come before the clamp and the distance test: a NaN passes through std::max here and
    // compares false below, so neither would stop it.
    if (!std::isfinite(from) || !std::isfinite(to)) return;
    // Clamped before the distance is measured, so dragging a key at 0 to -3 comes out as no move
    // at all.
    to = std::max(to, 0.0);
    // Times no further apart than `key_match` count as the same key throughout these operations.
    if (std::fabs(to - from) <= key_match) return;
    const Cue* cue = find_cue(history.show(), cue_id);
    if (!cue) return;
    Cue trial = *cue;
    if (!move_key(trial, layer, props, from, to)) return;
    const std::string words = describe_keyframe(cue, layer, props);
    edit_cue(cue_id, "Move keyframe", [&](Cue& c) { move_key(c, layer, props, from, to); });
    keys_log("Moved " + words + " from " + time_text(from) + " to " + time_text(to) + " (from the layer's start).");
}

// Takes no `props`: the curve is set for the key time as a whole. Choosing the curve already in
// force leaves the copy equal to the cue, and so makes no step.
void ShowController::set_keyframe_curve(const std::string& cue_id, const std::string& layer, double key_time,
                                        KeyCurve curve) {
    const Cue* cue = find_cue(history.show(), cue_id);
    if (!cue) return;
    Cue trial = *cue;
    set_key_curve(trial, layer, key_time, curve);
    if (trial == *cue) return;
    const char* name = curve == curve_ease ? "Ease" : "Linear";
    edit_cue(cue_id, std::string("Keyframe curve ") + name, [&](Cue& c) { set_key_curve(c, layer, key_time, curve); });
    keys_log(std::string("Keyframe curve set to ") + name + ".");
}

// Deletes at the playhead, on the chosen layers or on the whole cue, and returns how many keys
// went. It covers both the keys on the cue's own layers and the cue keys kept in `layer_keys` for
// layers from earlier cues.
int ShowController::delete_keyframes(const std::string& cue_id, bool whole_cue) {
    const Cue* cue = find_cue(history.show(), cue_id);
    if (!cue) return 0;
    const double t = playhead_in(cue_id);
    const std::set<std::string> chosen = key_layers;
    LayerFilter filter;
    // Left unset for the whole cue; otherwise it holds its own copy of the chosen ids.
    if (!whole_cue) filter = [chosen](LayerKind, const std::string& id) { return chosen.count(id) > 0; };
    // Run twice, on a copy to count and then inside the edit, so the count in the label and the
    // sentence comes from the same steps as the deletion.
    auto run = [&](Cue& c) {
        int n = delete_keys_at(c, t, filter);
        std::vector<std::string> carried;
        for (const LayerKeys& entry : c.layer_keys)
            if (whole_cue || chosen.count(entry.layer)) carried.push_back(entry.layer);
        // The ids are gathered before anything is deleted, because this call is given the cue
        // itself and could change the list the loop above walks.
        for (const std::string& id : carried) n += delete_layer_keys_at(c, t, id);
        return n;
    };
    Cue trial = *cue;
    const int count = run(trial);
    // Nothing at the playhead: no undo step and no sentence.
    if (count == 0) return 0;
    const std::string cue_words = describe_cue(*cue);
    edit_cue(cue_id, count == 1 ? "Delete keyframe" : "Delete keyframes", [&](Cue& c) { run(c); });
    keys_log("Deleted " + std::to_string(count) + " keyframe" + (count == 1 ? "" : "s") + " at " + time_text(t) +
             " in " + cue_words + ".");
    return count;
}

// Keys what is in force at the playhead in one undo step. The cue's own layers get keys through
// set_keys, while layers tracking in from earlier cues get a cue key stored in this cue, so the
// earlier cue stays as it is. Returns the number of layers keyed in both ways.
int ShowController::set_keyframes(const std::string& cue_id, bool whole_cue) {
    const CueList& list = history.show().main_list();
    const int i = list.index_of(cue_id);
    if (i < 0) return 0;
    const Cue& cue = list.cues[static_cast<std::size_t>(i)];
    const double t = playhead_in(cue_id);
    const std::set<std::string> chosen = key_layers;
    LayerFilter filter;
    if (!whole_cue) filter = [chosen](LayerKind, const std::string& id) { return chosen.count(id) > 0; };
    auto passes = [&](const std::string& id) { return whole_cue || chosen.count(id) > 0; };

    // Counts the cue's own layers in question, for the label and to decide whether set_keys runs
    // at all.
    int own = 0;
    for (const Video& v : cue.videos) own += passes(v.id) ? 1 : 0;
    for (const Sound& s : cue.sounds) own += passes(s.id) ? 1 : 0;
    // Tavik items count only when chosen by hand; a whole-cue call on a cue holding nothing but
    // Tavik items therefore leaves `own` at 0.
    if (!whole_cue)
        for (const TavikItem& item : cue.taviks) own += passes(item.id) ? 1 : 0;

    struct Entry {
        std::string id;
        bool video = false;
        LayerValues values;
        double level = 0;
        std::uint8_t mask = 0;
    };
    // Collected before the edit, since the values are worked out from the cue list and the pending
    // values as they stand now.
    std::vector<Entry> entries;
    for (const UpLayer& up : up_layers(list, i)) {
        // Tavik items from earlier cues get no cue key.
        if (up.is_tavik || !passes(up.id)) continue;
        Entry e;
        e.id = up.id;
        e.video = up.is_video;
        if (up.is_video) {
            // In force without the pending values: the mask is what the operator changed.
            const int o = owner_of_layer(list, up.id);
            const Video* own_video = o >= 0 ? find_layer(list.cues[static_cast<std::size_t>(o)].videos, up.id) : nullptr;
            // The leading :: is needed: inside the class the plain name finds the member function,
            // which takes other arguments and would return the pending values first.
            const LayerValues in_force =
                own_video ? ::vh::tracked_video_values(list, cue_times(list), i, *own_video, o, t) : LayerValues{};
            const auto found = pending.videos.find(up.id);
            e.values = found != pending.videos.end() ? found->second : in_force;
            // Only the values that differ from those in force are marked. With nothing pending for
            // the layer the mask is 0, though `values` is still filled in.
            e.mask = found != pending.videos.end() ? differs(found->second, in_force) : 0;
        } else {
            // The member function already puts a pending level before the tracked one, so sounds
            // need no lookup of their own here.
            e.level = tracked_sound_level(cue_id, up.id);
        }
        entries.push_back(std::move(e));
    }
    if (own == 0 && entries.empty()) return 0;

    const int total = own + static_cast<int>(entries.size());
    const std::string label = whole_cue ? "Set keyframe (whole cue)" : total == 1 ? "Set keyframe" : "Set keyframes";
    // A copy, so the edit keys the values held at this moment whatever happens to `pending` while
    // it runs.
    const KeyOverrides overrides = pending;
    int keyed = 0, skipped = 0;
    const std::string cue_words = describe_cue(cue);
    edit_cue(cue_id, label, [&](Cue& c) {
        // Both counts start again with each run of the edit, so a repeated run could not add to
        // them.
        keyed = 0;
        skipped = 0;
        if (own > 0) keyed = set_keys(c, t, filter, &overrides, &skipped);
        for (const Entry& e : entries) put_layer_key(c, e.id, e.video, t, e.values, e.level, e.mask);
    });
    // What was keyed is no longer pending.
    const Cue& after = history.show().main_list().cues[static_cast<std::size_t>(i)];
    // Only layers that passed the choice lose their pending values; a change on a layer that was
    // not chosen stays pending.
    for (const Video& v : after.videos)
        if (passes(v.id)) pending.videos.erase(v.id);
    for (const Sound& s : after.sounds)
        if (passes(s.id)) pending.sounds.erase(s.id);
    for (const Entry& e : entries) {
        // Both maps are tried without asking the layer's kind, as erasing an id that is absent
        // does nothing.
        pending.videos.erase(e.id);
        pending.sounds.erase(e.id);
    }

    std::string carried;
    if (!entries.empty())
        carried = ", and " + std::to_string(entries.size()) + " cue key" + (entries.size() == 1 ? "" : "s") +
                  " on layers tracking in from earlier cues";
    // snprintf never writes past the buffer; a sentence longer than 239 bytes, from a very long
    // cue name, is cut short.
    char text[240];
    std::snprintf(text, sizeof text, "Keyframe set at %s on %d layer%s of %s%s%s.", time_text(t).c_str(), keyed,
                  keyed == 1 ? "" : "s", cue_words.c_str(),
                  skipped > 0 ? " (layers that had not started yet were left out)" : "", carried.c_str());
    keys_log(text);
    return keyed + static_cast<int>(entries.size());
}

// Where a change lands depends on the layer. Without keys it alters the layer's own values; with a
// key at the playhead it alters that key; between keys it is only held in `pending` until
// set_keyframes stores it or the playhead moves.
void ShowController::edit_video_values(const std::string& cue_id, const std::string& video_id, const std::string& label,
                                       const std::function<void(LayerValues&)>& change, const std::string& merge_key) {
    const Cue* cue = find_cue(history.show(), cue_id);
    const Video* video = cue ? find_layer(cue->videos, video_id) : nullptr;
    if (!video) return;
    if (video->keys.empty()) {
        edit_video(
            cue_id, video_id, label,
            [&](Video& v) {
                LayerValues values = v.values();
                change(values);
                v.set_values(clamp_values(values));
            },
            merge_key);
        return;
    }
    // Key times count from the layer's start: a playhead at 6.5 s on a video starting at 4 s looks
    // for a key at 2.5 s.
    const double r = playhead_in(cue_id) - video->start;
    const auto at = [&](const std::vector<VideoKey>& keys) {
        return std::find_if(keys.begin(), keys.end(),
                            [&](const VideoKey& k) { return std::fabs(k.t - r) <= key_match; });
    };
    if (at(video->keys) != video->keys.end()) {
        edit_video(
            cue_id, video_id, label + " (key)",
            [&](Video& v) {
                // Searched again in the video being edited, as the iterator found above belongs to
                // the read-only one.
                auto key = std::find_if(v.keys.begin(), v.keys.end(),
                                        [&](const VideoKey& k) { return std::fabs(k.t - r) <= key_match; });
                if (key == v.keys.end()) return;
                // Everything in force at the key's time, including values this key does not set
                // itself, so that the comparison below shows exactly what `change` altered.
                const LayerValues before = values_at(v.keys, key->t, v.values());
                LayerValues values = before;
                change(values);
                clamp_values(values);
                // Compared after clamping, so pushing a value further past a limit it already sits
                // at counts as no change.
                const std::uint8_t changed = differs(values, before);
                copy_masked(key->values, values, changed);
                // The key keeps the values it already set and gains the changed ones: mask 001
                // with change 100 becomes 101. Untouched values stay out of it and go on following
                // the other keys.
                key->mask = static_cast<std::uint8_t>(key->mask | changed);
            },
            merge_key);
        return;
    }
    // Starts from the values with pending ones included, so several changes in a row build on each
    // other.
    LayerValues values = video_values_at_playhead(cue_id, *video);
    change(values);
    pending.videos[video_id] = clamp_values(values);
}

// Chooses among the layer's own level, the key at the playhead and a pending level just as
// edit_video_values does.
void ShowController::edit_sound_level(const std::string& cue_id, const std::string& sound_id, double level_db,
                                      const std::string& merge_key) {
    const Cue* cue = find_cue(history.show(), cue_id);
    const Sound* sound = cue ? find_layer(cue->sounds, sound_id) : nullptr;
    if (!sound) return;
    if (sound->keys.empty()) {
        edit_sound(cue_id, sound_id, "Sound level", [&](Sound& s) { s.level_db = level_db; }, merge_key);
        return;
    }
    const double r = playhead_in(cue_id) - sound->start;
    // Holds only the time, not a key, so the same test serves the read-only sound here and the
    // edited one below.
    const auto near = [&](const SoundKey& k) { return std::fabs(k.t - r) <= key_match; };
    if (std::any_of(sound->keys.begin(), sound->keys.end(), near)) {
        edit_sound(
            cue_id, sound_id, "Sound level (key)",
            [&](Sound& s) {
                const auto key = std::find_if(s.keys.begin(), s.keys.end(), near);
                if (key != s.keys.end()) key->level_db = level_db;
            },
            merge_key);
        return;
    }
    // Makes no undo step; the level waits here for a keyframe.
    pending.sounds[sound_id] = level_db;
}

// ----------------------------------------------------------------------------------------------
// Editing playhead

void ShowController::select_layer(const std::string& cue_id, const std::string& layer, bool add) {
    screen_selected = false;
    stage_item_selected = false;
    // The playhead, the layer choice and the pending values all belong to one cue, so picking a
    // layer in another cue starts all three afresh.
    if (cue_id != playhead_cue) {
        playhead_cue = cue_id;
        playhead_time = 0;
        key_layers.clear();
        pending = {};
    }
    if (!add) {
        key_layers = {layer};
        return;
    }
    // Toggles: with a and b chosen, adding b leaves a, and adding c gives a, b and c.
    if (!key_layers.erase(layer)) key_layers.insert(layer);
}

void ShowController::set_edit_playhead(const std::string& cue_id, double time) {
    // A time that is no number is taken as the start rather than stored.
    const double t = std::isfinite(time) ? std::max(time, 0.0) : 0.0;
    // Setting the playhead where it already stands must not reach the end of this function, or it
    // would throw away the pending values.
    if (cue_id == playhead_cue && std::fabs(t - playhead_time) < 1e-9) return;
    // Moving within the cue keeps the layer choice.
    if (cue_id != playhead_cue) key_layers.clear();
    playhead_cue = cue_id;
    playhead_time = t;
    // Pending values were made for the moment the playhead has just left.
    pending = {};
}

// A cue without the playhead is read at its start.
double ShowController::playhead_in(const std::string& cue_id) const {
    return cue_id == playhead_cue ? playhead_time : 0.0;
}

void ShowController::set_pending_sound_level(const std::string& cue_id, const std::string& sound_id, double level_db) {
    // Done before the level is stored, because moving the playhead empties `pending`.
    if (cue_id != playhead_cue) set_edit_playhead(cue_id, 0);
    if (std::isnan(level_db)) return;  // no level to hold
    // Kept within -120 to 12 dB: 20 becomes 12, and minus infinity becomes -120. A NaN would pass
    // through std::clamp unchanged, hence the test above.
    pending.sounds[sound_id] = std::clamp(level_db, -120.0, 12.0);
}

void ShowController::set_pending_video_values(const std::string& cue_id, const std::string& video_id,
                                              LayerValues values) {
    // As for a sound level, the playhead must move first or the new values would be wiped.
    if (cue_id != playhead_cue) set_edit_playhead(cue_id, 0);
    pending.videos[video_id] = clamp_values(values);
}

double ShowController::sound_level_at_playhead(const std::string& cue_id, const Sound& sound) const {
    return level_at(sound, playhead_in(cue_id), &pending);
}

LayerValues ShowController::video_values_at_playhead(const std::string& cue_id, const Video& video) const {
    return values_at(video, playhead_in(cue_id), &pending);
}

// A pending level wins, but only in the playhead's cue. Otherwise the level is worked out from the
// sound in the cue that owns it, as tracked to this cue; an unknown cue or layer gives 0.
double ShowController::tracked_sound_level(const std::string& cue_id, const std::string& layer_id) const {
    if (cue_id == playhead_cue)
        if (const auto found = pending.sounds.find(layer_id); found != pending.sounds.end()) return found->second;
    const CueList& list = history.show().main_list();
    const int i = list.index_of(cue_id);
    const int o = owner_of_layer(list, layer_id);
    if (i < 0 || o < 0) return 0;
    const Sound* sound = find_layer(list.cues[static_cast<std::size_t>(o)].sounds, layer_id);
    if (!sound) return 0;
    return ::vh::tracked_sound_level(list, cue_times(list), i, *sound, o, playhead_in(cue_id));
}

// Follows the same order as tracked_sound_level, with default values where the cue or the layer is
// not found.
LayerValues ShowController::tracked_video_values(const std::string& cue_id, const std::string& layer_id) const {
    if (cue_id == playhead_cue)
        if (const auto found = pending.videos.find(layer_id); found != pending.videos.end()) return found->second;
    const CueList& list = history.show().main_list();
    const int i = list.index_of(cue_id);
    const int o = owner_of_layer(list, layer_id);
    if (i < 0 || o < 0) return LayerValues{};
    const Video* video = find_layer(list.cues[static_cast<std::size_t>(o)].videos, layer_id);
    if (!video) return LayerValues{};
    return ::vh::tracked_video_values(list, cue_times(list), i, *video, o, playhead_in(cue_id));
}

int ShowController::count_selected_layers(const std::string& cue_id) const {
    // The layer choice belongs to the playhead's cue, so any other cue has none selected.
    if (cue_id != playhead_cue) return 0;
    const CueList& list = history.show().main_list();
    const int i = list.index_of(cue_id);
    if (i < 0) return 0;
    int n = 0;
    // Counted through the layers that are up rather than by the size of `key_layers`, so a chosen
    // id whose layer is no longer there does not count.
    for (const UpLayer& up : up_layers(list, i)) n += key_layers.count(up.id) ? 1 : 0;
    return n;
}

}  // namespace vh
