/*
 * Turns the show's cue list into the flat specs that the sequencer and the players read, so that
 * names, paths and defaults are settled before a cue runs. compile_cue_specs builds one spec per
 * cue from that cue's own sounds, videos and device items, and then calls finish_cue_specs for
 * what depends on the whole list: start times, crossfades, fade-in lengths, carried-in key targets
 * and layer ends. The second pass pairs specs with cues by position, so both must stay in the same
 * order. The lookup methods scan layers by key and return pointers into the spec or run they were
 * called on.
 */
#include "engine/cue_spec.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "app/folders.h"
#include "devices/project/project.h"
#include "show/cue_times.h"
#include "show/key_edits.h"
#include "show/layer_ends.h"
#include "show/layer_values.h"
#include "show/lengths.h"
#include "show/references.h"
#include "show/show.h"

namespace vh {

namespace {

// How far a speed may be from 1.0 and still count as normal speed when deciding whether a video's
// own sound plays.
constexpr double key_tolerance = 1e-9;

// resolve_path on texts: POSIX paths need no parsing to be joined, and the compile joins every
// layer's file to the same folder.
std::string resolved_text(std::string_view text, std::string_view base) {
    text = text.substr(0, text.find('\0'));  // a path ends at its first NUL
    // An empty text stays empty instead of becoming the folder itself, because the compile reads
    // an empty path as no layer to play. An absolute text ignores the base.
    if (text.empty() || base.empty() || text.front() == '/') return std::string(text);
    std::string out;
    out.reserve(base.size() + 1 + text.size());
    out.append(base);
    // The base is not empty here, so back() has a character to read. Both "/shows/a" and
    // "/shows/a/" joined with "b.wav" give "/shows/a/b.wav".
    if (out.back() != '/') out += '/';
    out.append(text);
    return out;
}

// A length of -1 marks a fade-out that was not typed, which keeps it apart from a typed 0, a real
// fade of no length.
FadeOutSpec fade_out_of(const LayerFades& fades, double fade_out, std::uint8_t ease) {
    return FadeOutSpec{fades.out_typed ? fade_out : -1.0, fades.out_at, ease};
}

// Speeds outside 0.1 .. 4 are not played; one not above 0 means normal speed.
double play_speed(double speed) {
    // Written as a negated comparison so that NaN also becomes normal speed; clamp would pass it
    // through. So -2 gives 1, 0.05 gives 0.1 and 9 gives 4.
    if (!(speed > 0.0)) return 1.0;
    return std::clamp(speed, 0.1, 4.0);
}

// Zero and negative numbers both become 0. A bare cast would turn -1 into 4294967295.
std::uint32_t control_number(std::int32_t n) { return n > 0 ? static_cast<std::uint32_t>(n) : 0u; }

// The fade-in is copied here as stored in the show; finish_cue_specs later replaces it with the
// length to play, once the crossfade into the cue is known.
SoundSpec sound_spec(const Sound& s, const Cue& cue, std::string_view folder,
                     double default_fade_out_all) {
    SoundSpec spec;
    spec.key = s.id;
    spec.start = s.start;
    spec.fade_out_all = fade_out_all_time(s, cue, default_fade_out_all);
    spec.path = resolved_text(s.file, folder);
    spec.in = s.in;
    spec.out = s.out;
    spec.loop = s.loop;
    spec.loop_crossfade = s.loop ? s.loop_crossfade : 0.0;
    spec.vamps = vamp_plays(s);
    spec.play_length = play_length(s);
    spec.length = s.length;
    spec.fade_out = s.fade_out;
    spec.fade_in = s.fade_in;
    spec.in_at = s.fade_keys.in_at;
    spec.in_typed = s.fade_keys.in_typed;
    spec.end_fade = s.fade_out;
    spec.fade_shape = s.fade_shape;
    spec.fade_out_spec =
        fade_out_of(s.fade_keys, s.fade_out, s.fade_out_shape == fade_shape_ease ? 1 : 0);
    spec.fade_out_shape = s.fade_out_shape;
    spec.level_db = s.level_db;
    spec.routes = s.routes;
    spec.level_keys = s.keys;
    // With level keys present the spec starts at the level the keys give at 0 seconds, so the
    // first moment played already agrees with them.
    if (!spec.level_keys.empty()) spec.level_db = sound_keys_level_at(s.keys, 0.0, s.level_db);
    return spec;
}

// An empty path in the result tells compile_cue_specs to drop the layer, so callers must check it
// before using the spec.
VideoSpec video_spec(const Video& v, const Cue& cue, std::string_view folder,
                     double default_fade_out_all, const PlayablePathLookup& playable_path) {
    VideoSpec spec;
    spec.key = v.id;
    spec.start = v.start;
    // With a lookup, an empty answer leaves the layer out (its playback copy is not ready), and
    // a file that turns out not to be HAP gets its copy where the lookup's answers come from.
    spec.path = playable_path ? playable_path(v) : resolved_text(v.file, folder);
    spec.copy_made_when_not_hap = static_cast<bool>(playable_path);
    if (v.width > 0 && v.height > 0) {
        spec.source_width = v.width;
        spec.source_height = v.height;
    }
    spec.in = v.in;
    spec.out = v.out;
    spec.at_end = v.at_end;
    spec.speed = play_speed(v.speed);
    spec.loop_crossfade = v.at_end == at_end_loop ? v.loop_crossfade : 0.0;
    spec.vamps = vamp_plays(v);
    // Must come after the assignments above, because it overrides them. A still that is set to
    // loop at speed 2 is compiled as holding at speed 1, with no in or out point, crossfade or
    // vamps.
    if (is_still(v)) {
        spec.is_still = true;
        spec.at_end = at_end_hold;
        spec.in = 0;
        spec.out = 0;
        spec.speed = 1.0;
        spec.loop_crossfade = 0;
        spec.vamps.clear();
    }
    spec.opacity = v.opacity;
    spec.fade_in = v.fade_in;
    spec.in_typed = v.fade_keys.in_typed;
    spec.in_at = v.fade_keys.in_at;
    spec.fade_in_curve = v.fade_in_curve;
    spec.fade_out = v.fade_out;
    spec.fade_out_spec = fade_out_of(v.fade_keys, v.fade_out, v.fade_out_curve);
    spec.fade_out_all = fade_out_all_time(v, cue, default_fade_out_all);
    spec.outputs = v.outputs;
    spec.screens = v.screens;
    // A video that names no screens goes to the outputs even with its flag off, as it would
    // otherwise have no destination.
    spec.on_outputs = v.on_outputs || v.screens.empty();
    spec.placement = LayerPlacement{v.fit, v.x, v.y, v.scale, v.rotation,
                                    v.crop_left, v.crop_right, v.crop_top, v.crop_bottom};
    spec.follow = v.follow;
    spec.blend = v.blend;
    spec.mute = v.mute;
    spec.solo = v.solo;
    spec.keys = v.keys;
    spec.play_length = play_length(v);
    spec.length = v.length;
    return spec;
}

// Whether the video's own sound plays beside its picture. The channel lookup may open the
// file, so it is asked last and only when everything else allows the sound.
bool video_sound_plays(const Video& v, const VideoSpec& spec, bool other_soloed,
                       const SoundChannelLookup& sound_channels) {
    // other_soloed is also true when this video is the soloed one, hence the second test. With one
    // of two videos soloed, the soloed one passes here and the other is silent.
    if (!v.sound_on || spec.is_still || v.mute || (other_soloed && !v.solo)) return false;
    const bool normal_speed =
        v.keys.empty() ? std::fabs(spec.speed - 1.0) < key_tolerance : !has_speed_keys(v.keys);
    if (!normal_speed) return false;
    int channels = v.audio_channels;
    // A negative count means the channels are not known yet. Without a lookup to ask, the video
    // counts as having no sound.
    if (channels < 0) channels = sound_channels ? sound_channels(spec.path) : 0;
    return channels > 0;
}

// Takes path, in and out points, vamps and lengths from the compiled video rather than from the
// show's record, so that picture and sound run over the same stretch of the same file, including a
// path the playable lookup supplied.
SoundSpec video_sound_spec(const Video& v, const VideoSpec& video) {
    SoundSpec spec;
    spec.key = video_sound_key(v);
    spec.start = video.start;
    spec.fade_out_all = video.fade_out_all;
    spec.path = video.path;
    spec.in = video.in;
    spec.out = video.out;
    spec.loop = video.at_end == at_end_loop;
    spec.loop_crossfade = video.loop_crossfade;
    spec.vamps = video.vamps;
    spec.play_length = video.play_length;
    spec.length = video.length;
    spec.fade_out = video.fade_out;
    spec.fade_in = video.fade_in;
    spec.in_at = video.in_at;
    spec.in_typed = video.in_typed;
    spec.fade_shape = v.fade_in_curve == curve_ease ? fade_shape_ease : fade_shape_linear;
    spec.fade_out_shape = v.fade_out_curve == curve_ease ? fade_shape_ease : fade_shape_linear;
    spec.fade_out_spec = video.fade_out_spec;
    // The sound fades at its end only when the video stops there. A video that holds or loops gets
    // 0.
    spec.end_fade = video.at_end == at_end_stop ? video.fade_out : 0.0;
    spec.level_db = v.sound_db;
    return spec;
}

// The project may be null. Universe and address then keep their defaults, and the name comes from
// the item or from the fallback at the end.
TavikSpec tavik_spec(const TavikItem& item, const Cue& cue, double default_fade_out_all,
                     const lu::Project* project) {
    TavikSpec spec;
    spec.id = item.id;
    spec.start = item.start;
    spec.name = item.name;
    spec.is_canvas = item.is_canvas();
    spec.levels = item.levels;
    spec.fade = item.fade;
    spec.in_typed = item.fade_keys.in_typed;
    spec.in_at = item.fade_keys.in_at;
    spec.curve = item.curve;
    spec.fade_out = item.fade_out;
    spec.fade_out_spec = fade_out_of(item.fade_keys, item.fade_out, item.fade_out_curve);
    spec.keys = item.keys;
    spec.fade_out_all = fade_out_all_time(cue, default_fade_out_all);
    if (project) {
        const std::string target = item.target_id();
        // rfind with position 0 matches at the start of the text only, so this is a prefix test.
        const bool device = item.fixture.rfind("tavik:", 0) == 0;
        // Generic because canvases and Taviks are found as different types. A null result changes
        // nothing, and a name typed on the item wins over the project's.
        auto take = [&](const auto* found) {
            if (!found) return;
            spec.universe = control_number(found->control_universe);
            spec.address = control_number(found->control_address);
            if (spec.name.empty()) spec.name = found->name;
        };
        if (spec.is_canvas) take(project->find_canvas(target));
        else if (device) take(project->find_tavik(target));
    }
    if (spec.name.empty()) spec.name = spec.is_canvas ? "a canvas" : "a Tavik";
    return spec;
}

// Kind of a layer's end as the engine plays it: an end cue that is missing or not later
// counts as ending with the cue.
std::uint8_t played_end_kind(const CueList& list, int i, const LayerEnd& end) {
    const int state = check_layer_end(list, i, end);
    if (state == end_state_at_later_cue) return end_at_cue;
    if (state == end_state_until_stopped) return end_until_stopped;
    return end_with_cue;
}

// The parts of an end record that every layer kind fills alike.
// First index of each cue id: ends of a long list are aimed without a scan per layer.
using FirstIndex = std::unordered_map<std::string_view, int>;

LayerEndSpec end_spec(const CueList& list, const FirstIndex& first, int i, const std::string& key,
                      const LayerEnd& end, double start, double layer_fade_out,
                      const LayerFades& fades, double fade_in, std::uint8_t ease,
                      double crossfade_in, double default_crossfade) {
    LayerEndSpec e;
    e.key = key;
    e.kind = played_end_kind(list, i, end);
    e.start = start;
    // The moment the fade-in is over: with in_at 1 and a fade-in length of 2 this is 3.
    e.fade_in_end = fades.in_at + fade_in_length(fades.in_typed, fade_in, crossfade_in, start);
    e.ease = ease;
    // A negative end fade means none was typed, and the layer's own fade-out is used. So -1 with a
    // layer fade-out of 3 gives 3, while a typed 0 stays 0.
    e.fade = end.fade >= 0.0 ? end.fade : layer_fade_out;
    e.fade_typed = end.fade >= 0.0 || fades.out_typed;
    e.out_at = fades.out_at;
    // An end of another kind leaves the end cue, its index and the offset at their defaults. For
    // an end aimed at index 5 with offset 0 and no typed fade, the fade becomes the crossfade out
    // of index 4.
    if (e.kind == end_at_cue) {
        e.end_cue = end.cue;
        const auto it = first.find(end.cue);
        e.end_index = it == first.end() ? -1 : it->second;
        e.at = end.at;
        // Ending right at the end cue's start: over the crossfade out of the cue before it.
        if (!e.fade_typed && !(e.at > 0.0))
            e.fade = crossfade_out(list, e.end_index - 1, default_crossfade);
    }
    return e;
}

// The pointer leads into the vector and is good only until that vector changes. If a key occurs
// twice, the first layer wins.
template <class Layer>
const FadeOutSpec* first_fade_out(const std::vector<Layer>& layers, std::string_view key) {
    for (const Layer& l : layers)
        if (l.key == key) return &l.fade_out_spec;
    return nullptr;
}

}  // namespace

// Lists canvases first, marked true, then Taviks, marked false. Numbers pass through
// control_number as in tavik_spec, so both sides show an unset number as 0 and can be compared.
std::vector<FixtureKey> project_fixtures(const lu::Project& project) {
    std::vector<FixtureKey> out;
    out.reserve(project.canvases.size() + project.taviks.size());
    for (const lu::Canvas& c : project.canvases)
        out.push_back({static_cast<std::int32_t>(control_number(c.control_universe)),
                       static_cast<std::int32_t>(control_number(c.control_address)), true});
    for (const lu::Tavik& t : project.taviks)
        out.push_back({static_cast<std::int32_t>(control_number(t.control_universe)),
                       static_cast<std::int32_t>(control_number(t.control_address)), false});
    return out;
}

// Null is an ordinary answer: finish_cue_specs records no end for a layer that ends with its cue
// and replaces nothing.
const LayerEndSpec* CueSpec::find_layer_end(std::string_view key) const {
    for (const LayerEndSpec& e : layer_ends)
        if (e.key == key) return &e;
    return nullptr;
}

// A video's own sound has a key of its own and is found among the sounds, where it carries a copy
// of the picture's fade-out.
const FadeOutSpec* CueSpec::find_fade_out(std::string_view key) const {
    if (const FadeOutSpec* f = first_fade_out(sounds, key)) return f;
    if (const FadeOutSpec* f = first_fade_out(videos, key)) return f;
    for (const TavikSpec& t : taviks)
        if (t.id == key) return &t.fade_out_spec;
    return nullptr;
}

// The pointer is valid until the run's layers are added to, removed or moved.
RunningLayer* RunningCue::find_layer(std::string_view key) {
    for (RunningLayer& l : layers)
        if (l.key == key) return &l;
    return nullptr;
}

const RunningLayer* RunningCue::find_layer(std::string_view key) const {
    // Casting const away is sound because the other overload only reads; the result becomes const
    // again on return.
    return const_cast<RunningCue*>(this)->find_layer(key);
}

RunningLayer* RunningCue::find_layer_or_video(std::string_view key) {
    if (RunningLayer* l = find_layer(key)) return l;
    constexpr std::string_view ending = "/sound";
    // The key must be longer than the ending, so "/sound" alone is not cut down to an empty key.
    // "v1/sound" falls back to "v1" when the run has no layer of its own for the sound.
    if (key.size() > ending.size() && key.substr(key.size() - ending.size()) == ending)
        return find_layer(key.substr(0, key.size() - ending.size()));
    return nullptr;
}

const RunningLayer* RunningCue::find_layer_or_video(std::string_view key) const {
    return const_cast<RunningCue*>(this)->find_layer_or_video(key);
}

// The suffix must stay the same as the ending that find_layer_or_video strips, or a video's sound
// no longer leads back to its picture.
std::string video_sound_key(const Video& video) { return video.id + "/sound"; }

// Uses the same join as the compile, so a file resolved here gets the same path text as in a spec.
std::filesystem::path resolve_path(std::string_view text, const std::filesystem::path& base) {
    return path_from_utf8(resolved_text(text, base.native()));
}

CueSpecList compile_cue_specs(const CueList& list, const std::filesystem::path& show_folder,
                              double default_fade_out_all,
                              const SoundChannelLookup& sound_channels, double default_crossfade,
                              const PlayablePathLookup& playable_path,
                              const lu::Project* project) {
    auto specs = std::make_shared<std::vector<CueSpec>>();
    specs->reserve(list.cues.size());
    const std::string& folder = show_folder.native();
    for (const Cue& cue : list.cues) {
        CueSpec spec;
        spec.id = cue.id;
        spec.number = cue.number;
        spec.name = cue.name;
        spec.prewait = cue.prewait;
        spec.length = cue_length(cue);
        spec.follow = cue.follow;
        spec.until_stopped = cue.until_stopped;
        spec.fade_out_all = fade_out_all_time(cue, default_fade_out_all);

        // Leaves room for one extra sound per video, since a video's own sound is stored among the
        // cue's sounds.
        spec.sounds.reserve(cue.sounds.size() + cue.videos.size());
        spec.videos.reserve(cue.videos.size());
        for (const Sound& s : cue.sounds)
            if (!s.file.empty()) spec.sounds.push_back(sound_spec(s, cue, folder, default_fade_out_all));

        // Worked out before the loop because a soloed video later in the cue also silences the
        // ones before it.
        const bool any_solo = std::any_of(cue.videos.begin(), cue.videos.end(),
                                          [](const Video& v) { return v.solo; });
        for (const Video& v : cue.videos) {
            if (v.file.empty()) continue;
            VideoSpec video = video_spec(v, cue, folder, default_fade_out_all, playable_path);
            if (video.path.empty()) continue;
            if (video_sound_plays(v, video, any_solo, sound_channels)) {
                // Built before the video is moved into the spec below, which would leave its path
                // and vamps unusable here. The key stored next links the picture to this sound.
                spec.sounds.push_back(video_sound_spec(v, video));
                video.sound_key = spec.sounds.back().key;
            }
            spec.videos.push_back(std::move(video));
        }

        for (const DevampAction& d : cue.devamps)
            spec.devamps.push_back(DevampSpec{d.id, d.at, d.cue, d.layer});
        for (const FadeAction& f : cue.fades)
            spec.fades.push_back(FadeSpec{f.id, f.at, f.cue, f.layer, f.duration, f.curve,
                                          f.level_db, f.opacity, f.stop});
        for (const TavikItem& item : cue.taviks)
            spec.taviks.push_back(tavik_spec(item, cue, default_fade_out_all, project));

        spec.vamping = has_vamp_until_devamp(cue);
        // A cue whose length follows its files has no known end while it waits for a devamp. With
        // a typed length, or when it runs until stopped, there is no end to wait for.
        spec.end_pending = spec.vamping && cue.length_follows_files && !cue.until_stopped;
        // This can only switch the flag on; the cue's own setting is kept. end_pending above was
        // decided from the cue's own setting, not from this wider one.
        if (held_by_video(cue) || held_by_loop(cue) || held_by_tavik_item(cue))
            spec.until_stopped = true;
        specs->push_back(std::move(spec));
    }
    // Runs after the loop because it indexes specs by cue position, so every cue needs its spec
    // first.
    finish_cue_specs(list, *specs, default_crossfade);
    return specs;
}

void finish_cue_specs(const CueList& list, std::vector<CueSpec>& specs, double default_crossfade) {
    const CueTimes times = cue_times(list);
    // The smallest of the three sizes bounds the loop, so no index runs past a shorter list.
    const std::size_t n = std::min({specs.size(), list.cues.size(), times.times.size()});
    // The keys are views of the ids inside the list, so the list must not change while the map is
    // in use. emplace keeps the first entry for a repeated id: for ids a, b, a the map holds a at
    // 0.
    FirstIndex first;
    first.reserve(list.cues.size());
    for (std::size_t k = 0; k < list.cues.size(); ++k)
        first.emplace(std::string_view(list.cues[k].id), static_cast<int>(k));
    for (std::size_t u = 0; u < n; ++u) {
        const int i = static_cast<int>(u);
        const Cue& cue = list.cues[u];
        CueSpec& spec = specs[u];
        spec.start = times.times[u].start;
        spec.content_start = times.times[u].content_start;
        spec.crossfade_in = crossfade_in(list, i, default_crossfade);
        spec.crossfade_out = crossfade_out(list, i, default_crossfade);
        // The crossfade into this cue feeds each fade-in below. Those fields hold the show's
        // stored values before this step and the lengths to play after it.
        const double xin = spec.crossfade_in;

        // A level key inside a sound's fade-in takes over from it; a video's opacity keys cut its
        // picture's fade-in as it plays.
        for (SoundSpec& s : spec.sounds)
            s.fade_in = cut_at_level_key(s.level_keys, s.in_at, fade_in_length(s.in_typed, s.fade_in, xin, s.start));
        for (VideoSpec& v : spec.videos) v.fade_in = fade_in_length(v.in_typed, v.fade_in, xin, v.start);
        for (TavikSpec& t : spec.taviks) t.fade = fade_in_length(t.in_typed, t.fade, xin, t.start);

        // Emptied first, as are the layer ends below, so that specs which already have entries get
        // them replaced rather than doubled.
        spec.key_targets.clear();
        for (const LayerKeys& entry : cue.layer_keys) {
            // Keys are passed on only for layers that reach this cue from an earlier one; other
            // entries have no carried layer to act on here.
            if (key_target_state(list, i, entry.layer) != key_target_carried_in) continue;
            bool is_video = false;
            owner_of_layer(list, entry.layer, &is_video);
            spec.key_targets.push_back(
                KeyTargetSpec{entry.layer, is_video, entry.values, entry.keys, entry.level_keys});
        }

        spec.layer_ends.clear();
        for (const Sound& s : cue.sounds) {
            // A sound that ends with its cue and replaces nothing needs no record, which spares
            // the work of end_spec for it.
            if (s.file.empty() || (s.end.kind == end_with_cue && !s.replace)) continue;
            LayerEndSpec e = end_spec(list, first, i, s.id, s.end, s.start, s.fade_out, s.fade_keys,
                                      s.fade_in, s.fade_out_shape == fade_shape_ease ? 1 : 0, xin,
                                      default_crossfade);
            e.replace = s.replace;
            e.outputs = output_channels(s);
            // A typed length decides the end even for a looping sound: start 2 and length 5 give
            // 7. Without one, a loop or vamp has no fixed end, so end_in_cue keeps its default.
            if (s.length > 0.0) {
                e.end_in_cue = s.start + s.length;
            } else {
                const double played = play_length(s);
                if (!s.loop && vamp_plays(s).empty() && played > 0.0) e.end_in_cue = s.start + played;
            }
            // The kind is tested again because end_spec may have lowered it. An end aimed at a
            // missing cue now counts as ending with the cue, and is kept only if the sound
            // replaces others.
            if (e.kind != end_with_cue || e.replace) spec.layer_ends.push_back(std::move(e));
        }
        for (const Video& v : cue.videos) {
            if (v.file.empty() || (v.end.kind == end_with_cue && !v.replace)) continue;
            LayerEndSpec e = end_spec(list, first, i, v.id, v.end, v.start, v.fade_out, v.fade_keys,
                                      v.fade_in, v.fade_out_curve, xin, default_crossfade);
            e.is_video = true;
            e.replace = v.replace;
            e.outputs = v.outputs;
            if (v.length > 0.0) {
                // Without a typed length only a video that stops at its end, and has no vamps, has
                // an end to compute; one that holds or loops stays until something else ends it.
                e.end_in_cue = v.start + v.length;
            } else if (v.at_end == at_end_stop && vamp_plays(v).empty()) {
                const double played = cue_length(v);
                if (played > 0.0) e.end_in_cue = v.start + played;
            }
            if (e.kind != end_with_cue || e.replace) spec.layer_ends.push_back(std::move(e));
        }
        for (const TavikItem& item : cue.taviks) {
            // Device items have no replace flag, so the kind alone decides, both here and after
            // end_spec has settled it. They also get no end_in_cue.
            if (item.end.kind == end_with_cue) continue;
            LayerEndSpec e = end_spec(list, first, i, item.id, item.end, item.start, item.fade_out,
                                      item.fade_keys, item.fade, item.fade_out_curve, xin,
                                      default_crossfade);
            e.is_tavik = true;
            if (e.kind != end_with_cue) spec.layer_ends.push_back(std::move(e));
        }
    }
}

}  // namespace vh
