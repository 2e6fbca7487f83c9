// The engine's Tavik side: the running cues' Tavik items as DMX levels per universe, handed to
// the device-value sender through the Tavik cue value store. Engine thread only.
//
// This version is a stand-in that sends no Tavik items: it keeps the cue list, the settings and
// the test-pattern holds the engine gives it, clears the value store for a new show, and says
// once in the log that the cues run without their Tavik items.
#pragma once

#include <cstdint>
#include <vector>

#include "devices/project/test_hold.h"
#include "engine/cue_sequencer.h"
#include "engine/cue_spec.h"
#include "engine/engine_message.h"

namespace vh {

class TavikCues {
public:
    TavikCues();

    bool pause_keeps_fading = false;
    // Fixtures held by outputs that show a test pattern: their channels are left alone.
    std::vector<lu::TestHold> holds;

    // Installs a new list; a null list counts as an empty one.
    void set_cues(CueSpecList cues);
    // The per-frame step, after the video layers.
    void tick(const PlaybackStatus& playback, double now);
    std::vector<EngineMessage> take_messages();
    // A new show: forgets every fixture and value, and empties the value store.
    void reset();
    // Every item not yet fading out fades out from now over its own fade-out-all time.
    void fade_out_all(double now);

    const CueSpecList& cues() const { return cues_; }

private:
    CueSpecList cues_;
    std::vector<EngineMessage> messages_;
    bool told_ = false;
    std::int32_t checked_serial_ = 0;
};

}  // namespace vh
