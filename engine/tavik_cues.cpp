#include "engine/tavik_cues.h"

#include <memory>
#include <utility>

#include "engine/tavik_values.h"

namespace vh {

namespace {
CueSpecList empty_cues() {
    static const CueSpecList empty = std::make_shared<const std::vector<CueSpec>>();
    return empty;
}
}  // namespace

TavikCues::TavikCues() : cues_(empty_cues()) {}

void TavikCues::set_cues(CueSpecList cues) { cues_ = cues ? std::move(cues) : empty_cues(); }

void TavikCues::tick(const PlaybackStatus& playback, double) {
    if (told_) return;
    // Said once, the first time a cue with Tavik items runs; each run is looked at once.
    for (const RunningCue& run : playback.running) {
        if (run.run_serial <= checked_serial_) continue;
        checked_serial_ = run.run_serial;
        for (const CueSpec& spec : *cues_)
            if (spec.id == run.cue_id && !spec.taviks.empty()) {
                messages_.push_back({false, "This version does not send Tavik items yet; the cues run without them."});
                told_ = true;
                return;
            }
    }
}

std::vector<EngineMessage> TavikCues::take_messages() { return std::exchange(messages_, {}); }

void TavikCues::reset() { TavikCueValues::instance().clear(); }

void TavikCues::fade_out_all(double) {}

}  // namespace vh
