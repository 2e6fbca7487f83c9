// Cue records in the show file: the cue's own keys, timed devamps and fades, Tavik items
// and the keys a cue puts on layers of earlier cues.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "devices/project/fixtures.h"
#include "show/cue.h"
#include "show/layer_values.h"
#include "show/named_values.h"
#include "show/read_context.h"
#include "show/show.h"
#include "show/show_json.h"

namespace vh {

using nlohmann::json;

namespace {

std::string in_quotes(const std::string& s) { return "\"" + s + "\""; }

json levels_to_json(const std::vector<ChannelLevel>& levels) {
    json list = json::array();
    for (const ChannelLevel& l : levels) list.push_back(json{{"channel", l.channel}, {"value", l.value}});
    return list;
}

// A timed fade's or a Tavik item's curve: empty leaves Ease, an unknown word warns.
void read_action_curve(const json& o, ReadContext& ctx, KeyCurve& curve, const char* who) {
    std::string text;
    ctx.read_text(o, "curve", text);
    if (text.empty()) return;
    if (auto c = parse_key_curve(text)) {
        curve = *c;
    } else {
        ctx.warnings.push_back(std::string(who) + ": unknown curve " + in_quotes(text) + "; using ease.");
        curve = curve_ease;
    }
}

// The curve of a Tavik key or a cue's layer key: "ease" is Ease, anything else Linear, unwarned.
KeyCurve read_ease_or_linear(const json& key, ReadContext& ctx) {
    std::string curve = "linear";
    ctx.read_text(key, "curve", curve);
    return curve == "ease" ? curve_ease : curve_linear;
}

// The place in this list is the bit in LayerKeys::values: opacity is bit 0 and speed bit 4. So
// values 5 (bits 0 and 2) is written as "opacity" and "scale", and those names are read back as 5.
// Changing the order here would tie names to the wrong bits in both directions.
const char* const value_names[] = {"opacity", "position", "scale", "rotation", "speed"};

json tavik_to_json(const TavikItem& t) {
    json o = json::object();
    o["id"] = t.id;
    if (!t.name.empty()) o["name"] = t.name;
    o["start"] = t.start;
    o["fixture"] = t.fixture;
    o["fade"] = t.fade;
    // A fade out of 0, an empty name, an unlocked item and an item without keys leave no member in
    // the record, so the reader's starting values must stand for exactly these states.
    if (t.fade_out > 0) o["fade_out"] = t.fade_out;
    if (t.locked) o["locked"] = true;
    o["curve"] = key_curve_key(t.curve);
    o["levels"] = levels_to_json(t.levels);
    if (!t.keys.empty()) {
        json keys = json::array();
        for (const TavikKey& k : t.keys)
            keys.push_back(json{{"t", k.t}, {"curve", key_curve_key(k.curve)}, {"levels", levels_to_json(k.levels)}});
        o["keys"] = std::move(keys);
    }
    // The false is the replace flag, which an item does not have; the reader drops what it finds
    // there.
    layer_end_to_json(o, t.end, false);
    fade_keys_to_json(o, t.fade_keys, t.fade, t.fade_out);
    if (t.fade_out_curve == curve_ease) o["fade_out_curve"] = "ease";
    return o;
}

// The order of the reads matters. The fixture comes first because the channel range and the
// highest values depend on it, the item's levels come before its keys because a key may set just
// the channels the item sets, and the fade lengths are limited before they are handed to the fade
// keys.
TavikItem tavik_from_json(const json& o, ReadContext& ctx) {
    TavikItem t;
    ctx.read_text(o, "id", t.id);
    if (t.id.empty()) t.id = new_id();
    ctx.read_text(o, "name", t.name);
    ctx.read_seconds(o, "start", t.start);
    ctx.read_text(o, "fixture", t.fixture);
    ctx.read_seconds(o, "fade", t.fade);
    ctx.read_seconds(o, "fade_out", t.fade_out);
    ctx.read_bool(o, "locked", t.locked);
    read_action_curve(o, ctx, t.curve, "Tavik item");

    // This warns and no more: the item keeps the fixture text it came with, so saving the show
    // writes the same text again.
    if (!t.fixture.starts_with("tavik:") && !t.fixture.starts_with("canvas:"))
        ctx.warnings.push_back("Tavik item " + in_quotes(t.name) + ": its fixture " + in_quotes(t.fixture) +
                               " is not a Tavik or a canvas; it sets nothing until one is chosen.");
    const bool canvas = t.is_canvas();
    const int footprint = tavikfix::footprint(canvas);

    for_each_object(o, "levels", [&](const json& e, size_t) {
        int32_t channel = 0, value = 0;
        ctx.read_int(e, "channel", channel);
        ctx.read_int(e, "value", value);
        // Channels count from 1. A record without a channel keeps the 0 it started with and is
        // dropped here as well.
        if (channel < 1 || channel > footprint) {
            ctx.warnings.push_back("Tavik item: channel " + std::to_string(channel) +
                                   " is outside the fixture; dropped.");
            return;
        }
        const int32_t most = tavikfix::max_value(canvas, channel);
        // A value out of range is moved to the nearest limit and the level stays, unlike a wrong
        // channel, which loses the whole level. Where the most is 255, 300 becomes 255 and -4
        // becomes 0.
        if (value < 0 || value > most) {
            ctx.warnings.push_back("Tavik item: channel " + std::to_string(channel) + " value " +
                                   std::to_string(value) + " limited to 0 to " + std::to_string(most) + ".");
            value = std::clamp(value, 0, most);
        }
        t.set_level(channel, value);
    });

    // Counted over all keys of the item, so that many stray values give one warning with a total,
    // not one warning each.
    int dropped = 0;
    for_each_object(o, "keys", [&](const json& e, size_t) {
        TavikKey k{};
        k.t = 0;
        ctx.read_seconds(e, "t", k.t);
        k.curve = read_ease_or_linear(e, ctx);
        for_each_object(e, "levels", [&](const json& le, size_t) {
            int32_t channel = 0, value = 0;
            ctx.read_int(le, "channel", channel);
            ctx.read_int(le, "value", value);
            // The item's levels passed the range check above, so a channel found among them is
            // also within the fixture, and max_value below is asked about real channels alone.
            bool item_sets = std::any_of(t.levels.begin(), t.levels.end(),
                                         [&](const ChannelLevel& l) { return l.channel == channel; });
            if (!item_sets) {
                ++dropped;
                return;
            }
            // Limited like the item's own levels, but without a warning.
            value = std::clamp(value, 0, static_cast<int32_t>(tavikfix::max_value(canvas, channel)));
            // A channel listed twice in one key keeps one level: the later value replaces the
            // earlier one in its place.
            auto same = std::find_if(k.levels.begin(), k.levels.end(),
                                     [&](const ChannelLevel& l) { return l.channel == channel; });
            if (same != k.levels.end()) {
                same->value = value;
            } else {
                ChannelLevel l{};
                l.channel = channel;
                l.value = value;
                k.levels.push_back(l);
            }
        });
        // A key whose levels were all dropped is still handed on, with its time and curve.
        put_tavik_key(t.keys, k);
    });
    if (dropped > 0)
        ctx.warnings.push_back("Tavik item " + in_quotes(t.name) + ": " + std::to_string(dropped) +
                               " key value(s) on channels it does not set were dropped.");

    // Both fades are held to an hour. This has to come before fade_keys_from_json, which is given
    // the two lengths and would otherwise work with the unlimited ones.
    t.fade = std::min(t.fade, 3600.0);
    t.fade_out = std::min(t.fade_out, 3600.0);
    bool replace = false;  // an item has no replace flag; the member is read and dropped
    layer_end_from_json(o, ctx, t.end, replace);
    fade_keys_from_json(o, ctx, t.fade_keys, t.fade, t.fade_out);
    curve_from_json(o, ctx, "fade_out_curve", t.fade_out_curve);
    return t;
}

// A record holding video keys and sound level keys at once lists both the video value
// names and "level", and each key says by its own members which kind it is, so neither
// kind turns into the other on a round trip.
json layer_keys_to_json(const LayerKeys& lk) {
    json o = json::object();
    o["layer"] = lk.layer;
    json values = json::array();
    // Video names are left out when the record has level keys and no video keys. Such a record is
    // read with values 1, and without this test that bit would be written as "opacity". A record
    // with no keys of either kind still lists its video names.
    if (!lk.keys.empty() || lk.level_keys.empty()) {
        for (int bit = 0; bit < 5; ++bit)
            if (lk.values & (1 << bit)) values.push_back(value_names[bit]);
    }
    if (!lk.level_keys.empty()) values.push_back("level");
    o["values"] = std::move(values);
    json keys = json::array();
    for (const VideoKey& k : lk.keys) {
        // All five values are written whatever lk.values says, and the key's own mask is not
        // written; the reader gives each video key the full mask.
        keys.push_back(json{{"t", k.t},
                            {"curve", key_curve_key(k.curve)},
                            {"opacity", k.values.opacity},
                            {"position", json::array({k.values.x, k.values.y})},
                            {"scale", k.values.scale},
                            {"rotation", k.values.rotation},
                            {"speed", k.values.speed}});
    }
    // The level_db member is what marks the key as a sound key when it is read, whatever else the
    // record holds.
    for (const SoundKey& k : lk.level_keys)
        keys.push_back(json{{"t", k.t}, {"curve", key_curve_key(k.curve)}, {"level_db", k.level_db}});
    o["keys"] = std::move(keys);
    return o;
}

// Tells a video key from a bare sound key in a record that names "level". One of the five names is
// enough, whatever type its value has.
bool has_video_value(const json& key) {
    for (const char* name : value_names)
        if (key.contains(name)) return true;
    return false;
}

// Works in three steps: the names give a mask and a sound flag, each key is then put with the
// video or the level keys, and last lk.values is settled from the kinds that were really found.
// The record reaches the cue at the very end, so one that is left out leaves the cue untouched.
void layer_keys_from_json(const json& o, ReadContext& ctx, Cue& cue) {
    LayerKeys lk{};
    bool sound = false;
    int mask = 0;
    ctx.read_text(o, "layer", lk.layer);
    if (o.contains("values") && o["values"].is_array()) {
        for (const json& e : o["values"]) {
            // An entry that is no text, like a name that is not known, is passed over without a
            // warning.
            if (!e.is_string()) continue;
            const std::string& name = e.get_ref<const std::string&>();
            if (name == "level") sound = true;
            for (int bit = 0; bit < 5; ++bit)
                if (name == value_names[bit]) mask |= 1 << bit;
        }
    }
    for_each_object(o, "keys", [&](const json& e, size_t) {
        const KeyCurve curve_code = read_ease_or_linear(e, ctx);
        double t = 0;
        ctx.read_seconds(e, "t", t);
        // A level_db member settles it, even beside video values. Without one, a key is a sound
        // key when the record names "level" and the key has no video value; it then stands at 0
        // dB. So with "opacity" and "level" both named, a key holding just a time is a sound key
        // and one with an opacity is a video key.
        if (e.contains("level_db") || (sound && !has_video_value(e))) {
            SoundKey k{};
            k.t = t;
            k.curve = curve_code;
            k.level_db = 0;
            ctx.read_number(e, "level_db", k.level_db);
            k.level_db = level_db_value(k.level_db);
            put_sound_key(lk.level_keys, k);
        } else {
            VideoKey k{};
            k.t = t;
            k.curve = curve_code;
            // These stand for the values the key does not give. As the mask is always value_all,
            // nothing later tells such a default from a value that was read.
            k.values.opacity = 1;
            k.values.x = 0;
            k.values.y = 0;
            k.values.scale = 1;
            k.values.rotation = 0;
            k.values.speed = 1;
            k.mask = value_all;
            ctx.read_number(e, "opacity", k.values.opacity);
            if (e.contains("position")) {
                const json& p = e["position"];
                // A position of another shape than a pair leaves 0, 0 without a warning. Each half
                // is tested by itself, because get<double> throws on a text or a null.
                if (p.is_array() && p.size() == 2) {
                    k.values.x = p[0].is_number() ? p[0].get<double>() : 0.0;
                    k.values.y = p[1].is_number() ? p[1].get<double>() : 0.0;
                }
            }
            ctx.read_number(e, "scale", k.values.scale);
            ctx.read_number(e, "rotation", k.values.rotation);
            ctx.read_number(e, "speed", k.values.speed);
            clamp_values(k.values);
            put_video_key(lk.keys, k);
        }
    });
    // No video name at all, or none that is known, means all five values, not none. "scale" alone
    // gives bit 2, so 4.
    const std::uint8_t video_values = mask == 0 ? value_all : static_cast<std::uint8_t>(mask);
    // With keys of both kinds the mask from the names is kept for the video keys. With level keys
    // alone there is no video value to name, and 1 is stored.
    if (!lk.keys.empty() && !lk.level_keys.empty())
        lk.values = video_values;
    else if (sound || !lk.level_keys.empty())
        lk.values = 1;
    else
        lk.values = video_values;
    // This test needs the keys already sorted into their lists. One missing part is enough to
    // leave the record out, with one warning for the cue.
    if (lk.layer.empty() || (lk.keys.empty() && lk.level_keys.empty())) {
        ctx.warn(": cue keys with no layer or no keys were left out.");
        return;
    }
    cue.layer_keys.push_back(std::move(lk));
}

// The list `key` of one record per item, left out when there are none unless `always`.
template <class T, class Write>
void list_to_json(json& o, const char* key, const std::vector<T>& items, Write write, bool always = false) {
    if (items.empty() && !always) return;
    json list = json::array();
    for (const T& item : items) list.push_back(write(item));
    o[key] = std::move(list);
}

// The cue and layer a devamp or fade is aimed at, when it is aimed.
void target_to_json(json& e, const std::string& cue, const std::string& layer) {
    // Cue and layer are written independently, so an action with a cue and no layer keeps just the
    // cue.
    if (!cue.empty()) e["cue"] = cue;
    if (!layer.empty()) e["layer"] = layer;
}

// A devamp's or fade's id (a new one when it has none) and its time in the cue.
void read_action_time(const json& e, ReadContext& ctx, std::string& id, double& at) {
    ctx.read_text(e, "id", id);
    if (id.empty()) id = new_id();
    ctx.read_seconds(e, "at", at);
}

// The cue and layer a devamp or fade is aimed at; empty when it is not.
void read_target(const json& e, ReadContext& ctx, std::string& cue, std::string& layer) {
    ctx.read_text(e, "cue", cue);
    ctx.read_text(e, "layer", layer);
}

// A cue's sounds or videos: each object of the list, read with its place in the list; an id
// another layer of the list has is given a new one.
template <class Layer, class Read>
void read_layers(const json& o, const char* key, ReadContext& ctx, std::vector<Layer>& layers, Read read) {
    // The set lives for one call, so sounds are compared with sounds and videos with videos; a
    // sound and a video may share an id.
    std::unordered_set<std::string> ids;
    for_each_object(o, key, [&](const json& e, size_t place) {
        Layer layer = read(e, ctx, place);
        // The first layer with an id keeps it and the later one changes. The id is stored after
        // this step, so that a new id counts as taken too.
        if (ids.count(layer.id)) layer.id = new_id();
        ids.insert(layer.id);
        layers.push_back(std::move(layer));
    });
}

}  // namespace

// The keys up to "videos" are written for each cue; those after them are left out when they have
// nothing to say, and cue_from_json must then end up with the same state from the missing key.
json cue_to_json(const Cue& c) {
    json o = json::object();
    o["id"] = c.id;
    o["number"] = c.number;
    o["name"] = c.name;
    o["notes"] = c.notes;
    o["colour"] = colour_key(c.colour);
    o["trigger"] = c.trigger;
    o["prewait"] = c.prewait;
    o["duration"] = c.duration;
    o["length_follows_files"] = c.length_follows_files;
    o["until_stopped"] = c.until_stopped;
    o["fade_out_all"] = c.fade_out_all;
    o["follow"] = follow_key(c.follow);
    // The true keeps "sounds" and "videos" in the record as empty lists when the cue has none,
    // unlike the four lists below.
    list_to_json(o, "sounds", c.sounds, sound_to_json, true);
    list_to_json(o, "videos", c.videos, video_to_json, true);
    list_to_json(o, "devamps", c.devamps, [](const DevampAction& d) {
        json e{{"id", d.id}, {"at", d.at}};
        target_to_json(e, d.cue, d.layer);
        return e;
    });
    list_to_json(o, "fades", c.fades, [](const FadeAction& f) {
        json e{{"id", f.id},          {"at", f.at},           {"duration", f.duration},
               {"curve", key_curve_key(f.curve)}, {"level_db", f.level_db}, {"opacity", f.opacity},
               {"stop", f.stop}};
        target_to_json(e, f.cue, f.layer);
        return e;
    });
    list_to_json(o, "taviks", c.taviks, tavik_to_json);
    list_to_json(o, "layer_keys", c.layer_keys, layer_keys_to_json);
    // A flag decides, not the value, because 0 and negative waits are real planned waits.
    if (c.has_planned_wait) o["planned_wait"] = c.planned_wait;
    if (!c.group.empty()) o["group"] = c.group;
    // Just "hap" is written. The other choice is shown by the missing key, though the reader also
    // takes "hapq" for it.
    if (c.copies) o["copies"] = "hap";
    // The object being there is what says the cue is flattened; there is no separate flag in the
    // file.
    if (c.flatten) o["flatten"] = json{{"picture", c.flatten_picture}};
    // A negative crossfade means the cue has none of its own and takes the show's. 0 is a length
    // of its own and has to be written.
    if (c.crossfade_in >= 0) o["crossfade_in"] = c.crossfade_in;
    if (c.crossfade_out >= 0) o["crossfade_out"] = c.crossfade_out;
    return o;
}

Cue cue_from_json(const json& o, std::vector<std::string>& warnings, size_t position) {
    Cue c;
    ReadContext ctx(warnings, "Cue " + std::to_string(position + 1));
    ctx.read_text(o, "id", c.id);
    ctx.read_text(o, "number", c.number);
    // Warnings name the cue by its place until its number is known: position 2 warns as "Cue 3",
    // and after number 7.5 is read as "Cue 7.5". The id and number are therefore read first.
    if (!c.number.empty()) ctx.where = "Cue " + c.number;
    ctx.read_text(o, "name", c.name);
    ctx.read_text(o, "notes", c.notes);

    ctx.read_named(o, "colour", "none", parse_colour, c.colour, colour_none, "colour");
    ctx.read_text(o, "trigger", c.trigger);
    if (c.trigger != "go")
        ctx.warn(": trigger '" + c.trigger + "' is not known to this version; it is treated as GO and kept.");
    ctx.read_seconds(o, "prewait", c.prewait);
    ctx.read_seconds(o, "duration", c.duration);
    // Set before the read, so that a record without the key gives a cue that goes by its typed
    // duration, whatever a new Cue starts with.
    c.length_follows_files = false;
    ctx.read_bool(o, "length_follows_files", c.length_follows_files);
    ctx.read_bool(o, "until_stopped", c.until_stopped);
    ctx.read_number(o, "fade_out_all", c.fade_out_all);
    c.fade_out_all = fade_out_all_value(c.fade_out_all);

    ctx.read_named(o, "follow", "none", parse_follow, c.follow, follow_none, "follow");

    // A "flatten" that is not an object is passed over, and the cue is not flattened by it.
    if (o.contains("flatten") && o["flatten"].is_object()) {
        c.flatten = true;
        ctx.read_text(o["flatten"], "picture", c.flatten_picture);
        if (c.flatten_picture != "auto" && c.flatten_picture != "alpha" && c.flatten_picture != "black") {
            ctx.warn(": unknown flattened picture '" + c.flatten_picture + "'; Automatic is used.");
            c.flatten_picture = "auto";
        }
    }
    if (o.contains("copies")) {
        std::string copies;
        ctx.read_text(o, "copies", copies);
        if (copies == "hap") {
            c.copies = true;
        } else if (copies == "hapq") {
            c.copies = false;
        } else {
            ctx.warn(": unknown playback copies '" + copies + "'; HAP Q is used.");
            c.copies = false;
        }
    }
    // Both keys follow one rule. A missing key leaves the member as a new Cue has it, a number is
    // held to 600 seconds (900 becomes 600), and a value of another type gives a warning and
    // changes nothing.
    for (auto [key, member] : {std::pair{"crossfade_in", &c.crossfade_in}, std::pair{"crossfade_out", &c.crossfade_out}}) {
        if (!o.contains(key)) continue;
        if (o[key].is_number()) {
            double t = 0;
            ctx.read_seconds(o, key, t);
            *member = std::min(t, 600.0);
        } else {
            double ignored = 0;
            ctx.read_number(o, key, ignored);  // gives the wrong-type warning
        }
    }
    ctx.read_text(o, "group", c.group);
    if (o.contains("planned_wait")) {
        double w = 0;
        ctx.read_number(o, "planned_wait", w);
        // Tested before the clamp because std::clamp hands NaN back unchanged, and a NaN would
        // spoil the times worked out from this wait.
        if (!std::isfinite(w)) w = 0;
        // Up to a day either way. Negative waits are allowed: cue_times then starts the section
        // before the cues ahead of it have ended.
        c.planned_wait = std::clamp(w, -86400.0, 86400.0);
        c.has_planned_wait = true;
    }

    read_layers(o, "sounds", ctx, c.sounds, sound_from_json);
    for_each_object(o, "devamps", [&](const json& e, size_t) {
        DevampAction d;
        read_action_time(e, ctx, d.id, d.at);
        read_target(e, ctx, d.cue, d.layer);
        c.devamps.push_back(std::move(d));
    });
    for_each_object(o, "fades", [&](const json& e, size_t) {
        FadeAction f;
        read_action_time(e, ctx, f.id, f.at);
        ctx.read_seconds(e, "duration", f.duration);
        read_action_curve(e, ctx, f.curve, "Fade");
        ctx.read_number(e, "level_db", f.level_db);
        ctx.read_number(e, "opacity", f.opacity);
        ctx.read_bool(e, "stop", f.stop);
        read_target(e, ctx, f.cue, f.layer);
        // These limits apply without a warning: an hour for the length, -120 to 12 dB for the
        // level and 0 to 1 for the opacity.
        f.duration = std::min(f.duration, 3600.0);
        f.level_db = std::clamp(f.level_db, -120.0, 12.0);
        f.opacity = std::clamp(f.opacity, 0.0, 1.0);
        c.fades.push_back(std::move(f));
    });
    for_each_object(o, "taviks", [&](const json& e, size_t) { c.taviks.push_back(tavik_from_json(e, ctx)); });
    // Each record adds at most one entry to the cue, and none when its layer or keys are missing.
    for_each_object(o, "layer_keys", [&](const json& e, size_t) { layer_keys_from_json(e, ctx, c); });
    read_layers(o, "videos", ctx, c.videos, video_from_json);
    return c;
}

}  // namespace vh
