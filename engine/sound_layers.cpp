#include "engine/sound_layers.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace vh {

namespace {
CueSpecList empty_cues() {
    static const CueSpecList empty = std::make_shared<const std::vector<CueSpec>>();
    return empty;
}
}  // namespace

double ramp_value(const Ramp& ramp, double t) {
    double f = 1.0;
    if (ramp.duration > 0) f = std::clamp((t - ramp.start) / ramp.duration, 0.0, 1.0);
    if (!(f == f)) f = 1.0;
    const double s = ramp.curve == 1 ? (3.0 - 2.0 * f) * f * f : f;
    return ramp.from + (ramp.to - ramp.from) * s;
}

std::string cue_spec_label(const CueSpec& cue) {
    std::string label = cue.number.empty() ? std::string("Unnumbered cue") : "Cue " + cue.number;
    if (!cue.name.empty()) label += " (" + cue.name + ")";
    return label;
}

SoundLayers::SoundLayers() : cues_(empty_cues()) {}

void SoundLayers::set_cues(CueSpecList cues) { cues_ = cues ? std::move(cues) : empty_cues(); }

void SoundLayers::tick(const PlaybackStatus& playback, double) {
    if (told_ || !audio) return;
    // Said once, the first time a cue with sounds runs; each run is looked at once.
    for (const RunningCue& run : playback.running) {
        if (run.run_serial <= checked_serial_) continue;
        checked_serial_ = run.run_serial;
        for (const CueSpec& spec : *cues_)
            if (spec.id == run.cue_id && !spec.sounds.empty()) {
                messages_.push_back({false, "This version does not play cue sounds yet; the cues run without them."});
                told_ = true;
                return;
            }
    }
}

std::vector<EngineMessage> SoundLayers::take_messages() { return std::exchange(messages_, {}); }

void SoundLayers::statuses(std::vector<VoiceStatus>& out) { out.clear(); }

void SoundLayers::stop_all() {}

void SoundLayers::fade_out_all() {}

void SoundLayers::devamp(const RunningCue&, std::int32_t, const std::string&) {}

int SoundLayers::remaining_devamps(const RunningCue&, std::int32_t) { return 0; }

int SoundLayers::fade(const RunningCue&, std::int32_t, const std::string&, double, double, std::uint8_t,
                      double, std::int32_t) {
    return 0;
}

int SoundLayers::ease_back(std::int32_t, double) { return 0; }

bool SoundLayers::play_out_time(const RunningCue&, double&) { return true; }

}  // namespace vh
