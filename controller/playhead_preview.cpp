// The playhead preview: while nothing runs, the operator sees the picture at the editing
// playhead on the outputs. The controller only says what to show; the engine draws it.
#include <cstdio>

#include "controller/show_controller.h"
#include "app/texts.h"
#include "show/cue_times.h"
#include "show/key_edits.h"
#include "show/references.h"

namespace vh {

namespace {


const Video* find_video(const Cue& cue, const std::string& id) {
    for (const Video& v : cue.videos)
        if (v.id == id) return &v;
    return nullptr;
}

}  // namespace

void ShowController::set_playhead_preview(bool on) {
    preview_on = on;
    if (on) return;  // the next frame posts
    post(cmd::Preview{});
    preview_signature.clear();
}

std::string ShowController::playhead_preview_signature() const {
    std::string s = playhead_cue;
    append_format(s, "%.6f|%llu|%zu", playhead_time, static_cast<unsigned long long>(history.revision()),
                  pending.videos.size());
    // Five values: a change of the speed alone does not change the picture.
    for (const auto& [id, v] : pending.videos) {
        s += id;
        append_format(s, "|%.4f,%.4f,%.4f,%.4f,%.4f", v.opacity, v.x, v.y, v.scale, v.rotation);
    }
    return s;
}

void ShowController::sync_playhead_preview() {
    if (!preview_on) return;
    if (!status.playback.running.empty()) {
        // The engine ends the preview itself when a cue starts.
        preview_on = false;
        preview_signature.clear();
        return;
    }
    const CueList& list = history.show().main_list();
    const int i = list.index_of(playhead_cue);
    if (i < 0) return;

    std::string signature = playhead_preview_signature();
    if (signature == preview_signature) {
        if (status.preview_active) return;
        if (status.frame == preview_posted_frame) return;  // the engine has not taken the last one yet
    }
    preview_signature = std::move(signature);
    preview_posted_frame = status.frame;

    cmd::Preview request;
    request.only_when_idle = true;
    request.cue = playhead_cue;
    request.time = playhead_time;
    for (const auto& [id, values] : pending.videos) request.values.push_back({id, values});

    const CueTimes times = cue_times(list);
    const auto content_start = [&](int k) {
        return k >= 0 && std::size_t(k) < times.times.size() ? times.times[std::size_t(k)].content_start : 0.0;
    };
    const double s = content_start(i) + playhead_time;
    for (const UpLayer& up : up_layers(list, i)) {
        if (!up.is_video) continue;
        const int o = up.cue_index;
        if (o < 0 || std::size_t(o) >= list.cues.size()) continue;
        const Cue& earlier = list.cues[std::size_t(o)];
        cmd::PreviewCarried* entry = nullptr;
        for (cmd::PreviewCarried& c : request.carried)
            if (c.cue == earlier.id) {
                entry = &c;
                break;
            }
        if (!entry) {
            request.carried.push_back({earlier.id, s - content_start(o), {}});
            entry = &request.carried.back();
        }
        entry->layers.push_back(up.id);
        const Video* video = find_video(earlier, up.id);
        if (!video) continue;
        const auto found = pending.videos.find(up.id);
        request.values.push_back({up.id, found != pending.videos.end()
                                             ? found->second
                                             : ::vh::tracked_video_values(list, times, i, *video, o, playhead_time)});
    }
    post(std::move(request));
}

}  // namespace vh
