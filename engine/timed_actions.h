// Which of the cues' timed devamps and fades fall due this frame, each once per run of its cue.
// The engine's own devamp and fade handlers carry them out and write the log lines; this part
// only decides what is due and says where each action came from.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/cue_sequencer.h"
#include "engine/cue_spec.h"

namespace vh {

// A due devamp: the three texts of a Devamp command.
struct TimedDevamp {
    std::string cue;     // the target cue, else the cue that holds the action
    std::string layer;   // empty: every layer of that cue
    std::string source;  // describe_action_time of the holding cue and the action's time
    bool operator==(const TimedDevamp&) const = default;
};

// A due fade.
struct TimedFade {
    std::string cue;  // the target cue, else the cue that holds the action
    FadeSpec fade;    // the compiled fade as it stands
    std::string source;
    std::int32_t go_serial = 0;  // the GO of the holding cue's run, so Undo GO can ease it back
    bool operator==(const TimedFade&) const = default;
};

// What fire_cue_actions adds to: the engine's fired set and this frame's two lists. Without a
// fade list, fades are not looked at.
struct TimedActionContext {
    std::set<std::string>* fired = nullptr;
    std::vector<TimedDevamp>* devamps = nullptr;
    std::vector<TimedFade>* fades = nullptr;
};

// Once per frame, on the engine thread, after the layers' ticks. Empties both lists, then fires
// what is due for every run named by a cue event (whatever its state now) and every running cue
// past its pre-wait that is neither paused nor over; then forgets the keys of runs that were
// neither. `fired` is the engine's set for its whole life; its keys are
// cue id "|" run serial "|" action id.
void fire_timed_actions(std::set<std::string>& fired, const std::vector<CueSpec>& cues,
                        const PlaybackStatus& playback, const std::vector<CueEvent>& events,
                        std::vector<TimedDevamp>& devamps, std::vector<TimedFade>& fades);

// Fires the due (at <= time + 1e-6), not yet fired actions of one run of a cue: its devamps in
// list order, then its fades.
void fire_cue_actions(TimedActionContext& context, const CueSpec& spec, std::int32_t run_serial,
                      double time, std::int32_t go_serial);

// "cue 12 at 1:05.5", "unnumbered cue at 0:03.0": where a timed action came from.
std::string describe_action_time(const CueSpec& spec, double at);

}  // namespace vh
