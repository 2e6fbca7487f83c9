// Sound and video layers in the show file, with their vamps, end rules, fade keys and curves.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "show/cue.h"
#include "show/layer_follow.h"
#include "show/lengths.h"
#include "show/layer_values.h"
#include "show/read_context.h"
#include "show/show.h"
#include "show/show_json.h"

namespace vh {

using nlohmann::json;

namespace {

// The fade-out shape a sound has when the file names none: ease stays ease, any other fade-in
// shape gives linear. Writer and reader both rely on it, so changing it changes how files without
// "fade_out_shape" fade out.
std::uint8_t derived_fade_out_shape(std::uint8_t fade_shape) {
    return fade_shape == fade_shape_ease ? fade_shape_ease : fade_shape_linear;
}

// parse_key_curve and parse_fade_shape in the form read_named takes.
bool take_key_curve(const std::string& text, std::uint8_t& code) {
    // `code` is written just on success, so an unknown text leaves the caller's value in place.
    const auto c = parse_key_curve(text);
    if (c) code = *c;
    return c.has_value();
}

bool take_fade_shape(const std::string& text, std::uint8_t& code) {
    const auto c = parse_fade_shape(text);
    if (c) code = *c;
    return c.has_value();
}

// "curve" of a sound or video key: another text warns and gives Linear.
void read_key_curve(const json& obj, ReadContext& ctx, KeyCurve& curve) {
    ctx.read_named(obj, "curve", "linear", take_key_curve, curve, curve_linear, "key curve", "; linear");
}

}  // namespace

// ---- end rules, fade keys, curves ------------------------------------------------------

void layer_end_to_json(json& layer, const LayerEnd& end, bool replace) {
    // `after` and `group` are tested before the kind, because an end with `after` also holds a
    // kind and cue worked out by resolve_layer_ends. Those are not written, so that pass has to
    // run after reading. An end with its own cue writes no "end" key, and its fade is not stored.
    if (!end.after.empty()) {
        layer["end"] = json{{"after", end.after}, {"fade", end.fade}};
    } else if (end.group) {
        layer["end"] = json{{"group", true}, {"fade", end.fade}};
    } else if (end.kind == end_until_stopped) {
        layer["end"] = "until_stopped";
    } else if (end.kind == end_at_cue) {
        layer["end"] = json{{"cue", end.cue}, {"at", end.at}, {"fade", end.fade}};
    }
    if (replace) layer["replace"] = true;
}

void layer_end_from_json(const json& layer, ReadContext& ctx, LayerEnd& end, bool& replace) {
    ctx.read_bool(layer, "replace", replace);
    // Without the key the end stays as the caller made it.
    if (!layer.contains("end")) return;
    const json& e = layer["end"];
    auto read_fade = [&] {
        double f = end.fade;
        ctx.read_number(e, "fade", f);
        // A negative or non-finite fade becomes -1, and the cap below leaves that alone. 900
        // seconds becomes 600.
        if (!std::isfinite(f) || f < 0) f = -1;
        end.fade = std::min(f, 600.0);
    };
    if (e.is_string()) {
        const std::string& text = e.get_ref<const std::string&>();
        // The text form carries no fade, so end.fade keeps its value.
        if (text == "until_stopped") {
            end.kind = end_until_stopped;
        } else {
            ctx.warn(": unknown end '" + text + "'; it ends with its cue.");
        }
        return;
    }
    if (e.is_object()) {
        std::string after;
        ctx.read_text(e, "after", after);
        if (!after.empty()) {
            end.after = after;
            // A placeholder: resolve_layer_ends turns the `after` id into the real kind and cue
            // once the whole list is there.
            end.kind = end_with_cue;
            read_fade();
            return;
        }
        bool group = false;
        ctx.read_bool(e, "group", group);
        if (group) {
            end.group = true;
            end.kind = end_with_cue;
            read_fade();
            return;
        }
        // What remains is an end at a named cue. Whether the list has that cue, and later than the
        // layer, cannot be known here; check_layer_end tells.
        end.kind = end_at_cue;
        ctx.read_text(e, "cue", end.cue);
        ctx.read_seconds(e, "at", end.at);
        read_fade();
        if (end.cue.empty()) {
            ctx.warn(": its end names no cue; it ends with its cue.");
            // Resets the fade and time just read as well, so nothing of the half-read end remains.
            end = LayerEnd{};
        }
        return;
    }
    ctx.warn(": 'end' has the wrong type; it ends with its cue.");
    end = LayerEnd{};
}

// True when fade_keys_from_json would rebuild the same record from the fade lengths alone. A
// fade-in of 2 s with in_typed set and nothing moved is implied; a typed fade-in of 0 s is not,
// since 0 would read back as untyped.
bool fade_keys_implied(const LayerFades& k, double fade_in, double fade_out) {
    return k.in_typed == (fade_in > 0) && k.in_at == 0 && !k.in_moved && k.out_typed == (fade_out > 0) &&
           k.out_at == 0 && !k.out_moved;
}

void fade_keys_to_json(json& layer, const LayerFades& k, double fade_in, double fade_out) {
    if (fade_keys_implied(k, fade_in, fade_out)) return;
    json o = json::object();
    // Both flags are written even when false, because once the object exists the reader no longer
    // derives them from the fade lengths.
    o["in_typed"] = k.in_typed;
    o["out_typed"] = k.out_typed;
    if (k.in_at > 0) o["in_at"] = k.in_at;
    if (k.in_moved) o["in_moved"] = true;
    if (k.out_at > 0) o["out_at"] = k.out_at;
    if (k.out_moved) o["out_moved"] = true;
    layer["fade_keys"] = std::move(o);
}

void fade_keys_from_json(const json& layer, ReadContext& ctx, LayerFades& k, double fade_in, double fade_out) {
    if (layer.contains("fade_keys")) {
        const json& o = layer["fade_keys"];
        if (o.is_object()) {
            // Cleared first, so keys absent from the object take the defaults of LayerFades and
            // not earlier values.
            k = LayerFades{};
            ctx.read_bool(o, "in_typed", k.in_typed);
            ctx.read_bool(o, "out_typed", k.out_typed);
            ctx.read_seconds(o, "in_at", k.in_at);
            ctx.read_bool(o, "in_moved", k.in_moved);
            ctx.read_seconds(o, "out_at", k.out_at);
            ctx.read_bool(o, "out_moved", k.out_moved);
            return;
        }
        ctx.warn(": 'fade_keys' has the wrong type; its fades are read as before.");
    }
    // The counterpart of fade_keys_implied: a fade longer than 0 counts as typed. fade_in and
    // fade_out must therefore have been read before this call.
    k = LayerFades{};
    k.in_typed = fade_in > 0;
    k.out_typed = fade_out > 0;
}

void curve_from_json(const json& layer, ReadContext& ctx, const char* key, uint8_t& curve) {
    std::string text;
    ctx.read_text(layer, key, text);
    // A missing key, like an unknown curve below, leaves `curve` unchanged; the missing one gives
    // no warning.
    if (text.empty()) return;
    if (auto c = parse_key_curve(text)) {
        curve = *c;
    } else {
        ctx.warn(": unknown curve '" + text + "'.");
    }
}

// ---- vamps --------------------------------------------------------------------------------

static bool vamps_need_list(const std::vector<Vamp>& vamps, double loop_crossfade) {
    // The single-vamp keys have no room for a crossfade, so they suffice for one vamp whose
    // crossfade equals the loop's. Two vamps, or one with its own crossfade, need the list.
    return vamps.size() >= 2 || (vamps.size() == 1 && !(vamps[0].crossfade == loop_crossfade));
}

void vamps_to_json(json& layer, const std::vector<Vamp>& vamps, double loop_crossfade) {
    // The first vamp goes into the single-vamp keys even when the list is written too. The reader
    // prefers the list.
    layer["vamp"] = !vamps.empty();
    layer["vamp_start"] = vamps.empty() ? 0.0 : vamps[0].from;
    layer["vamp_end"] = vamps.empty() ? 0.0 : vamps[0].to;
    if (!vamps.empty() && vamps[0].times > 0) layer["vamp_count"] = vamps[0].times;
    if (vamps_need_list(vamps, loop_crossfade)) {
        json list = json::array();
        for (const Vamp& v : vamps)
            list.push_back(json{{"from", v.from}, {"to", v.to}, {"times", v.times}, {"crossfade", v.crossfade}});
        layer["vamps"] = std::move(list);
    }
}

void vamps_from_json(const json& layer, ReadContext& ctx, std::vector<Vamp>& vamps, double loop_crossfade) {
    vamps.clear();
    const bool listed = for_each_object(layer, "vamps", [&](const json& e, size_t) {
        Vamp v{};
        // Set to zero one by one so that a key missing from the entry reads as 0, whatever
        // defaults Vamp has.
        v.from = 0;
        v.to = 0;
        v.times = 0;
        v.crossfade = 0;
        ctx.read_seconds(e, "from", v.from);
        ctx.read_seconds(e, "to", v.to);
        ctx.read_int(e, "times", v.times);
        v.times = std::clamp(v.times, 0, 1000);
        ctx.read_seconds(e, "crossfade", v.crossfade);
        v.crossfade = std::min(v.crossfade, 60.0);
        vamps.push_back(v);
    });
    // A list overrides the single-vamp keys, which hold just its first entry. Sorting means the
    // order in the file does not matter.
    if (listed) {
        sort_vamps(vamps);
        return;
    }
    bool on = false;
    double start = 0, end = 0;
    int32_t count = 0;
    ctx.read_bool(layer, "vamp", on);
    ctx.read_seconds(layer, "vamp_start", start);
    ctx.read_seconds(layer, "vamp_end", end);
    ctx.read_int(layer, "vamp_count", count);
    count = std::clamp(count, 0, 1000);
    if (on) {
        Vamp v{};
        v.from = start;
        v.to = end;
        v.times = count;
        // The single-vamp form takes the layer's loop crossfade. With a loop crossfade of 2, the
        // vamp gets 2 and vamps_need_list later finds no list needed, so the layer is written back
        // in the same form.
        v.crossfade = loop_crossfade;
        vamps.push_back(v);
    }
}

namespace {

// A layer's loop crossfade (at most a minute) and then its vamps, whose default crossfade it is.
void read_loop_and_vamps(const json& layer, ReadContext& ctx, double& loop_crossfade, std::vector<Vamp>& vamps) {
    // Has to come before the vamps, which may take it as their crossfade. 75 seconds is cut to 60
    // first, so the vamp gets 60 too.
    ctx.read_seconds(layer, "loop_crossfade", loop_crossfade);
    if (loop_crossfade > 60) {
        ctx.warn(": loop crossfade is limited to 60 seconds.");
        loop_crossfade = 60;
    }
    vamps_from_json(layer, ctx, vamps, loop_crossfade);
}

// The members sounds and videos hold alike: written in one place, and read in the three places
// of a layer's record where both readers take them (the warnings keep their order).
template <class Layer>
void layer_common_to_json(json& o, const Layer& l) {
    o["id"] = l.id;
    o["file"] = l.file;
    o["start"] = l.start;
    o["in"] = l.in;
    o["out"] = l.out;
    o["fade_in"] = l.fade_in;
    o["fade_out"] = l.fade_out;
    o["fade_out_all"] = l.fade_out_all;
    o["file_length"] = l.file_length;
    o["loop_crossfade"] = l.loop_crossfade;
    vamps_to_json(o, l.vamps, l.loop_crossfade);
    // A length of 0 means none is set, so the key is left out and reads back as 0.
    if (l.length > 0) o["length"] = l.length;
    if (!l.name.empty()) o["name"] = l.name;
    layer_end_to_json(o, l.end, l.replace);
    fade_keys_to_json(o, l.fade_keys, l.fade_in, l.fade_out);
}

// The layer's context (the cue's where text and ", sound 2"), then its id (a new one when it has
// none), its file and its start.
template <class Layer>
ReadContext read_layer_head(const json& o, ReadContext& cue_ctx, const char* kind, size_t index, Layer& l) {
    // Adds the layer to the cue's text for warnings, counted from 1: index 1 gives ", sound 2". It
    // passes on the cue's warnings, so all messages end in one list.
    ReadContext ctx(cue_ctx.warnings, cue_ctx.where + ", " + kind + " " + std::to_string(index + 1));
    ctx.read_text(o, "id", l.id);
    // Keys, edits and layer keys find a layer by its id, so none may stay empty.
    if (l.id.empty()) l.id = new_id();
    ctx.read_text(o, "file", l.file);
    show_file_path(l.file);
    ctx.read_seconds(o, "start", l.start);
    return ctx;
}

// Its loop crossfade and vamps, its length and its name.
template <class Layer>
void read_layer_span(const json& o, ReadContext& ctx, Layer& l) {
    read_loop_and_vamps(o, ctx, l.loop_crossfade, l.vamps);
    ctx.read_number(o, "length", l.length);
    // Written as "not above 0" so that NaN becomes 0 as well as a negative length.
    if (!(l.length > 0)) l.length = 0;
    ctx.read_text(o, "name", l.name);
}

// Its end rule and its fade keys.
template <class Layer>
void read_layer_tail(const json& o, ReadContext& ctx, Layer& l) {
    layer_end_from_json(o, ctx, l.end, l.replace);
    // Uses fade_in and fade_out when the file has no "fade_keys", so both readers call this after
    // reading the fades.
    fade_keys_from_json(o, ctx, l.fade_keys, l.fade_in, l.fade_out);
}

}  // namespace

std::vector<int32_t> normalise_output_list(std::vector<int32_t> outputs) {
    // Outputs count from 1. Sorting must come before unique, which drops just neighbouring
    // repeats: 3, 1, 0, 3 becomes 1, 3.
    std::erase_if(outputs, [](int32_t n) { return n < 1; });
    std::sort(outputs.begin(), outputs.end());
    outputs.erase(std::unique(outputs.begin(), outputs.end()), outputs.end());
    return outputs;
}

// ---- sounds -------------------------------------------------------------------------------

json sound_to_json(const Sound& s) {
    json o = json::object();
    layer_common_to_json(o, s);
    o["level_db"] = s.level_db;
    o["fade_shape"] = fade_shape_key(s.fade_shape);
    // Written when it differs from what the reader would derive. Equal power in with linear out
    // leaves the key out; equal power in with ease out writes it.
    if (s.fade_out_shape != derived_fade_out_shape(s.fade_shape)) o["fade_out_shape"] = fade_shape_key(s.fade_out_shape);
    o["loop"] = s.loop;
    json routes = json::array();
    // Channels count from 0 in memory and from 1 in the file; sound_from_json takes the 1 off
    // again.
    for (const SoundRoute& r : s.routes) routes.push_back(json{{"from", r.from + 1}, {"to", r.to + 1}, {"db", r.db}});
    o["routes"] = std::move(routes);
    o["file_channels"] = s.file_channels;
    if (!s.keys.empty()) {
        json keys = json::array();
        for (const SoundKey& k : s.keys)
            keys.push_back(json{{"t", k.t}, {"curve", key_curve_key(k.curve)}, {"level_db", k.level_db}});
        o["keys"] = std::move(keys);
    }
    return o;
}

Sound sound_from_json(const json& o, ReadContext& cue_ctx, size_t index) {
    Sound s;
    ReadContext ctx = read_layer_head(o, cue_ctx, "sound", index, s);
    ctx.read_number(o, "level_db", s.level_db);
    s.level_db = level_db_value(s.level_db);
    ctx.read_seconds(o, "fade_in", s.fade_in);
    ctx.read_seconds(o, "fade_out", s.fade_out);

    ctx.read_named(o, "fade_shape", "equal_power", take_fade_shape, s.fade_shape, fade_shape_equal_power,
                   "fade shape");
    // Depends on fade_shape, so it follows that read. An unknown "fade_out_shape" below warns and
    // keeps this derived value.
    s.fade_out_shape = derived_fade_out_shape(s.fade_shape);
    if (o.contains("fade_out_shape")) {
        std::string out_shape;
        ctx.read_text(o, "fade_out_shape", out_shape);
        if (auto v = parse_fade_shape(out_shape))
            s.fade_out_shape = *v;
        else
            ctx.warn(": unknown fade-out shape '" + out_shape + "'.");
    }

    ctx.read_seconds(o, "in", s.in);
    ctx.read_seconds(o, "out", s.out);
    ctx.read_bool(o, "loop", s.loop);
    read_layer_span(o, ctx, s);

    for_each_object(o, "routes", [&](const json& e, size_t) {
        int32_t from = 0, to = 0;
        double db = 0;
        ctx.read_int(e, "from", from);
        ctx.read_int(e, "to", to);
        ctx.read_number(e, "db", db);
        // A missing channel is still 0 here and fails the test. A route from 2 to 3 is kept as 1
        // and 2. A finite level outside -120..12 is limited, while one that is not finite drops
        // the route.
        if (from >= 1 && from <= 8 && to >= 1 && to <= 64 && std::isfinite(db)) {
            SoundRoute r{};
            r.from = from - 1;
            r.to = to - 1;
            r.db = std::clamp(db, -120.0, 12.0);
            s.routes.push_back(r);
        } else {
            ctx.warn(": a route outside the channels this version handles was skipped.");
        }
    });

    ctx.read_number(o, "fade_out_all", s.fade_out_all);
    s.fade_out_all = fade_out_all_value(s.fade_out_all);
    ctx.read_seconds(o, "file_length", s.file_length);
    ctx.read_int(o, "file_channels", s.file_channels);

    for_each_object(o, "keys", [&](const json& e, size_t) {
        SoundKey k{};
        k.t = 0;
        k.level_db = 0;
        // Start values for a key that leaves something out: time 0, level 0 dB, linear curve.
        k.curve = curve_linear;
        ctx.read_seconds(e, "t", k.t);
        read_key_curve(e, ctx, k.curve);
        ctx.read_number(e, "level_db", k.level_db);
        k.level_db = level_db_value(k.level_db);
        put_sound_key(s.keys, k);
    });

    // Last, because the fade keys may be derived from the fade lengths read above.
    read_layer_tail(o, ctx, s);
    return s;
}

// ---- videos -------------------------------------------------------------------------------

json video_to_json(const Video& v) {
    json o = json::object();
    layer_common_to_json(o, v);
    o["at_end"] = at_end_key(v.at_end);
    o["speed"] = v.speed;
    o["opacity"] = v.opacity;
    // One output or none is written as a plain number, with 0 for none; the reader ignores 0 and
    // ends with an empty list again. Two or more need the list.
    if (v.outputs.size() <= 1) {
        o["output"] = v.outputs.empty() ? 0 : v.outputs[0];
    } else {
        o["outputs"] = v.outputs;
    }
    if (!v.screens.empty()) o["screens"] = v.screens;
    // Written when false; otherwise the key is left out and the reader keeps the default of Video.
    if (!v.on_outputs) o["on_outputs"] = false;
    o["fit"] = fit_key(v.fit);
    o["position"] = json::array({v.x, v.y});
    o["scale"] = v.scale;
    o["rotation"] = v.rotation;
    o["crop"] = json{{"left", v.crop_left}, {"right", v.crop_right}, {"top", v.crop_top}, {"bottom", v.crop_bottom}};
    json follow = write_layer_follow(v.follow);
    // Null means the layer follows nothing, and then no key is written.
    if (!follow.is_null()) o["follow"] = std::move(follow);
    o["blend"] = blend_key(v.blend);
    o["mute"] = v.mute;
    o["solo"] = v.solo;
    o["locked"] = v.locked;
    // A negative count means unknown or not set here and is left out.
    if (v.audio_channels >= 0) o["audio_channels"] = v.audio_channels;
    o["sound_on"] = v.sound_on;
    o["sound_db"] = v.sound_db;
    o["width"] = v.width;
    o["height"] = v.height;
    o["fps"] = v.fps;
    o["codec"] = v.codec;
    if (!v.source.empty()) {
        o["source"] = v.source;
        o["source_codec"] = v.source_codec;
    }
    if (!v.fingerprint.empty()) o["fingerprint"] = v.fingerprint;
    if (!v.keys.empty()) {
        json keys = json::array();
        for (const VideoKey& k : v.keys) {
            json jk{{"t", k.t}, {"curve", key_curve_key(k.curve)}};
            // The mask decides what is written. The reader rebuilds it from the keys present, so
            // writing an unmasked value would make the key set that value after a reload.
            if (k.mask & value_opacity) jk["opacity"] = k.values.opacity;
            if (k.mask & value_position) jk["position"] = json::array({k.values.x, k.values.y});
            if (k.mask & value_scale) jk["scale"] = k.values.scale;
            if (k.mask & value_rotation) jk["rotation"] = k.values.rotation;
            if (k.mask & value_speed) jk["speed"] = k.values.speed;
            keys.push_back(std::move(jk));
        }
        o["keys"] = std::move(keys);
    }
    if (v.fade_in_curve == curve_ease) o["fade_in_curve"] = "ease";
    if (v.fade_out_curve == curve_ease) o["fade_out_curve"] = "ease";
    return o;
}

Video video_from_json(const json& o, ReadContext& cue_ctx, size_t index) {
    Video v;
    ReadContext ctx = read_layer_head(o, cue_ctx, "video", index, v);
    ctx.read_seconds(o, "in", v.in);
    ctx.read_seconds(o, "out", v.out);

    // "at_end" wins when present. Without it the end comes from the two switches "loop" and
    // "hold", with loop first if both are set.
    if (o.contains("at_end")) {
        ctx.read_named(o, "at_end", "stop", parse_at_end, v.at_end, at_end_stop, "'at end'", "; it stops");
    } else {
        bool loop = false, hold = false;
        ctx.read_bool(o, "loop", loop);
        ctx.read_bool(o, "hold", hold);
        if (loop && hold) ctx.warn(": both loop and hold last frame are set; it loops.");
        v.at_end = loop ? at_end_loop : (hold ? at_end_hold : at_end_stop);
    }

    double speed = 1;
    ctx.read_number(o, "speed", speed);
    // A speed that means nothing goes back to 1, while one merely out of range moves to the nearer
    // limit: 0 gives 1, 0.05 gives 0.1 and 9 gives 4.
    if (!std::isfinite(speed) || speed <= 0) {
        if (o.contains("speed")) ctx.warn(": speed must be above 0; using 1.");
        speed = 1;
    } else if (speed < 0.1 || speed > 4) {
        ctx.warn(": speed is limited to 0.1 to 4.");
        speed = std::clamp(speed, 0.1, 4.0);
    }
    v.speed = speed;

    read_layer_span(o, ctx, v);
    ctx.read_number(o, "opacity", v.opacity);
    // Clamping leaves NaN as it is, so finiteness is tested first; such an opacity becomes fully
    // opaque.
    v.opacity = std::isfinite(v.opacity) ? std::clamp(v.opacity, 0.0, 1.0) : 1.0;
    ctx.read_seconds(o, "fade_in", v.fade_in);
    ctx.read_seconds(o, "fade_out", v.fade_out);
    ctx.read_number(o, "fade_out_all", v.fade_out_all);
    v.fade_out_all = fade_out_all_value(v.fade_out_all);

    // Outputs and screens.
    std::vector<int32_t> outputs;
    // The single "output" is read just when there is no "outputs" key. Even an "outputs" of the
    // wrong type keeps it from being used, and the list stays empty.
    if (!o.contains("outputs")) {
        int32_t one = 0;
        ctx.read_int(o, "output", one);
        if (one >= 1) outputs.push_back(one);
    } else if (!o["outputs"].is_array()) {
        ctx.warn(": outputs is not a list; every output is used.");
    } else {
        for (const json& e : o["outputs"]) {
            // Bad entries are dropped one at a time: of 2, 1.5 and 0, the 2 stays and two warnings
            // are given.
            auto n = e.is_number_integer() ? json_to_int32(e) : std::nullopt;
            if (n && *n >= 1)
                outputs.push_back(*n);
            else
                ctx.warn(": an output that is not a whole number from 1 was left out.");
        }
    }
    v.outputs = normalise_output_list(std::move(outputs));
    if (o.contains("screens")) {
        const json& list = o["screens"];
        if (!list.is_array()) {
            ctx.warn(": screens is not a list; left out.");
        } else {
            for (const json& e : list) {
                // The file's order is kept, unlike that of the outputs, because follow_screen_id
                // falls back on the first screen.
                if (e.is_string() && !e.get_ref<const std::string&>().empty() &&
                    std::find(v.screens.begin(), v.screens.end(), e.get_ref<const std::string&>()) ==
                        v.screens.end())
                    v.screens.push_back(e.get<std::string>());
                else
                    ctx.warn(": a screen that is not a screen id, or named twice, was left out.");
            }
        }
    }
    ctx.read_bool(o, "on_outputs", v.on_outputs);
    // A video has to be shown somewhere, so one with no screens goes back on its outputs. This
    // needs the final screen list and must stay below the loop that fills it.
    if (!v.on_outputs && v.screens.empty()) {
        ctx.warn(": on no screen and no output; it is put back on its outputs.");
        v.on_outputs = true;
    }

    ctx.read_named(o, "fit", "fit", parse_fit, v.fit, fit_fit, "fit");

    if (o.contains("position") && !json_number_pair(o["position"], v.x, v.y))
        ctx.warn(": position should be [x, y]; centred.");
    ctx.check_range(v.x, -2, 2, 0, "position x");
    ctx.check_range(v.y, -2, 2, 0, "position y");
    ctx.read_number(o, "scale", v.scale);
    ctx.check_range(v.scale, 0.01, 10, 1, "scale");
    ctx.read_number(o, "rotation", v.rotation);
    ctx.check_range(v.rotation, -360, 360, 0, "rotation");
    if (o.contains("crop") && o["crop"].is_object()) {
        const json& c = o["crop"];
        ctx.read_number(c, "left", v.crop_left);
        ctx.read_number(c, "right", v.crop_right);
        ctx.read_number(c, "top", v.crop_top);
        ctx.read_number(c, "bottom", v.crop_bottom);
    }
    ctx.check_range(v.crop_left, 0, 1, 0, "crop left");
    ctx.check_range(v.crop_right, 0, 1, 0, "crop right");
    ctx.check_range(v.crop_top, 0, 1, 0, "crop top");
    ctx.check_range(v.crop_bottom, 0, 1, 0, "crop bottom");

    // A null "follow" means none and gives no warning. Other values that are not objects are
    // passed on, and read_layer_follow warns about them.
    if (o.contains("follow") && !o["follow"].is_null()) v.follow = read_layer_follow(o["follow"], ctx.where, ctx.warnings);

    ctx.read_named(o, "blend", "normal", parse_blend, v.blend, blend_normal, "blend", "; normal");
    ctx.read_bool(o, "mute", v.mute);
    ctx.read_bool(o, "solo", v.solo);
    ctx.read_bool(o, "locked", v.locked);
    ctx.read_int(o, "audio_channels", v.audio_channels);
    // Counts outside -1..64 become -1, which video_to_json leaves out again.
    if (v.audio_channels < -1 || v.audio_channels > 64) v.audio_channels = -1;
    ctx.read_bool(o, "sound_on", v.sound_on);
    ctx.read_number(o, "sound_db", v.sound_db);
    v.sound_db = level_db_value(v.sound_db);
    ctx.read_seconds(o, "file_length", v.file_length);
    ctx.read_int(o, "width", v.width);
    ctx.read_int(o, "height", v.height);
    ctx.read_number(o, "fps", v.fps);
    if (!std::isfinite(v.fps) || v.fps < 0) v.fps = 0;
    ctx.read_text(o, "codec", v.codec);
    ctx.read_text(o, "source", v.source);
    show_file_path(v.source);
    ctx.read_text(o, "source_codec", v.source_codec);
    ctx.read_text(o, "fingerprint", v.fingerprint);

    bool limited = false;
    for_each_object(o, "keys", [&](const json& e, size_t) {
        VideoKey k{};
        k.t = 0;
        k.curve = curve_linear;
        // Begins with the layer's own values, so a key that sets opacity alone still holds
        // sensible numbers for the rest. The layer's opacity, position, scale, rotation and speed
        // must therefore be read before the keys.
        k.values = v.values();
        k.mask = 0;
        ctx.read_seconds(e, "t", k.t);
        read_key_curve(e, ctx, k.curve);
        ctx.read_number(e, "opacity", k.values.opacity);
        if (e.contains("position")) json_number_pair(e["position"], k.values.x, k.values.y);
        ctx.read_number(e, "scale", k.values.scale);
        ctx.read_number(e, "rotation", k.values.rotation);
        ctx.read_number(e, "speed", k.values.speed);
        // Built from which keys are present, not from their values: "opacity" and "scale" give
        // value_opacity | value_scale, even if both equal the layer's own.
        k.mask = static_cast<std::uint8_t>(
            (e.contains("opacity") ? value_opacity : 0) | (e.contains("position") ? value_position : 0) |
            (e.contains("scale") ? value_scale : 0) | (e.contains("rotation") ? value_rotation : 0) |
            (e.contains("speed") ? value_speed : 0));
        if (k.mask == 0) {
            ctx.warn(": a key that sets no value; left out.");
            // Leaves the lambda, so just this key is dropped and the loop goes on.
            return;
        }
        // A copy from before the clamp shows whether anything was changed. The flag is shared by
        // all keys, so many limited values give one warning after the loop.
        LayerValues before = k.values;
        clamp_values(k.values);
        // NaN never compares equal, so it counts as changed.
        if (!(before.opacity == k.values.opacity && before.x == k.values.x && before.y == k.values.y &&
              before.scale == k.values.scale && before.rotation == k.values.rotation &&
              before.speed == k.values.speed))
            limited = true;
        put_video_key(v.keys, k);
    });
    if (limited) ctx.warn(": a key value was out of range; limited.");

    // Needs the fade lengths read further up, from which fade keys are derived when the file has
    // none.
    read_layer_tail(o, ctx, v);
    curve_from_json(o, ctx, "fade_in_curve", v.fade_in_curve);
    curve_from_json(o, ctx, "fade_out_curve", v.fade_out_curve);
    return v;
}

}  // namespace vh
