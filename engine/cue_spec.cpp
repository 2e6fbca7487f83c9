#include "engine/cue_spec.h"

namespace vh {

namespace {

template <class Layer>
const FadeOutSpec* fade_out_of(const std::vector<Layer>& layers, std::string_view key) {
    for (const Layer& l : layers)
        if (l.key == key) return &l.fade_out_spec;
    return nullptr;
}

}  // namespace

const LayerEndSpec* CueSpec::find_layer_end(std::string_view key) const {
    for (const LayerEndSpec& e : layer_ends)
        if (e.key == key) return &e;
    return nullptr;
}

const FadeOutSpec* CueSpec::find_fade_out(std::string_view key) const {
    if (const FadeOutSpec* f = fade_out_of(sounds, key)) return f;
    if (const FadeOutSpec* f = fade_out_of(videos, key)) return f;
    for (const TavikSpec& t : taviks)
        if (t.id == key) return &t.fade_out_spec;
    return nullptr;
}

RunningLayer* RunningCue::find_layer(std::string_view key) {
    for (RunningLayer& l : layers)
        if (l.key == key) return &l;
    return nullptr;
}

const RunningLayer* RunningCue::find_layer(std::string_view key) const {
    return const_cast<RunningCue*>(this)->find_layer(key);
}

RunningLayer* RunningCue::find_layer_or_video(std::string_view key) {
    if (RunningLayer* l = find_layer(key)) return l;
    constexpr std::string_view ending = "/sound";
    if (key.size() > ending.size() && key.substr(key.size() - ending.size()) == ending)
        return find_layer(key.substr(0, key.size() - ending.size()));
    return nullptr;
}

const RunningLayer* RunningCue::find_layer_or_video(std::string_view key) const {
    return const_cast<RunningCue*>(this)->find_layer_or_video(key);
}

std::string video_sound_key(const Video& video) { return video.id + "/sound"; }

}  // namespace vh
