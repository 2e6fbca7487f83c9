#include "engine/video_layers.h"

#include <memory>
#include <utility>

namespace vh {

namespace {
CueSpecList empty_cues() {
    static const CueSpecList empty = std::make_shared<const std::vector<CueSpec>>();
    return empty;
}
}  // namespace

VideoLayers::VideoLayers() : cues_(empty_cues()) {}

void VideoLayers::set_cues(CueSpecList cues) { cues_ = cues ? std::move(cues) : empty_cues(); }

void VideoLayers::tick(const PlaybackStatus& playback, double, const std::vector<VoiceStatus>*) {
    if (!told_) {
        // Said once, the first time a cue with video layers runs; each run is looked at once.
        for (const RunningCue& run : playback.running) {
            if (run.run_serial <= checked_serial_) continue;
            checked_serial_ = run.run_serial;
            const CueSpec* spec = find_cue(run.cue_id, nullptr);
            if (spec && !spec->videos.empty()) {
                messages_.push_back({false, "This version does not play cue videos yet; the cues run without them."});
                told_ = true;
                break;
            }
        }
    }
    // A running cue ends the preview: it only shows while nothing runs.
    if (preview_.on && !playback.running.empty()) {
        preview_ = cmd::Preview{};
        messages_.push_back({false, "Preview on outputs: off, because a cue started."});
    }
    preview_drawn_ = false;
}

std::vector<EngineMessage> VideoLayers::take_messages() { return std::exchange(messages_, {}); }

void VideoLayers::statuses(std::vector<VideoLayerStatus>& out) { out.clear(); }

void VideoLayers::clear() {
    frame_list_.clear();
    kept_keys_.clear();
}

void VideoLayers::devamp(const RunningCue&, std::int32_t, const std::string&) {}

int VideoLayers::remaining_devamps(const RunningCue&, std::int32_t) { return 0; }

int VideoLayers::fade(const RunningCue&, std::int32_t, const std::string&, double, double, std::uint8_t,
                      double, std::int32_t) {
    return 0;
}

void VideoLayers::fade_out_all(double) {}

int VideoLayers::undo_go(std::int32_t, double) { return 0; }

bool VideoLayers::devamped_time_left(const RunningCue&, double&) { return true; }

void VideoLayers::set_preview(cmd::Preview request) {
    preview_ = std::move(request);
    if (!preview_.on) preview_ = cmd::Preview{};
}

const CueSpec* VideoLayers::find_cue(std::string_view cue_id, int* index) const {
    for (std::size_t k = 0; k < cues_->size(); ++k)
        if ((*cues_)[k].id == cue_id) {
            if (index) *index = static_cast<int>(k);
            return &(*cues_)[k];
        }
    if (index) *index = -1;
    return nullptr;
}

const VideoSpec* VideoLayers::find_video_spec(const CueSpec& cue, std::string_view layer_id, int* index) {
    for (std::size_t k = 0; k < cue.videos.size(); ++k)
        if (cue.videos[k].key == layer_id) {
            if (index) *index = static_cast<int>(k);
            return &cue.videos[k];
        }
    if (index) *index = -1;
    return nullptr;
}

}  // namespace vh
