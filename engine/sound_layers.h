// The engine's sound side: one voice of the audio engine per sound layer of the running cues.
// Engine thread only.
//
// This version is a stand-in that plays no sound layers: it keeps the cue list and the
// settings the engine gives it, answers the engine's handlers as if no layer sounded, and
// says once in the log that the cues run without their sounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cue_sequencer.h"
#include "engine/cue_spec.h"
#include "engine/engine_message.h"
#include "media/audio_engine.h"
#include "show/cue.h"

namespace vh {

// A timed change of a layer's gain (sound) or opacity (video); times on the engine clock.
struct Ramp {
    std::uint8_t active = 0;
    std::uint8_t from_set = 0;  // clear: the first frame takes the layer's level as from
    double from = 0;
    double to = 0;
    double start = 0;
    double duration = 0;
    std::uint8_t curve = 1;  // 1 ease, else linear
    bool operator==(const Ramp&) const = default;
};

// The ramp's value at engine time t.
double ramp_value(const Ramp& ramp, double t);

// Keys that a later cue puts on a layer carried into it, tagged with that cue's GO.
struct LayerKeyTrack {
    std::string cue_id;
    std::uint32_t go_serial = 0;
    double t0 = 0;  // engine time at which the keying cue's clock is 0
    std::uint8_t mask = 0;  // value_opacity .. value_speed (video only)
    std::vector<VideoKey> video_keys;
    std::vector<SoundKey> sound_keys;
    LayerValues base;
    double base_level = 0;
    double media_time_at_attach = 0;
    std::uint8_t passed = 0;  // the keying cue came and went: its keys count as finished
    double release_start = -1;  // Undo GO eases it back from here; -1: not releasing
    double release_duration = 0;
    std::uint8_t held = 0;
    LayerValues held_values;
    double held_level = 0;
    std::uint8_t done = 0;  // fully eased back; removed
    bool operator==(const LayerKeyTrack&) const = default;
};

// "Cue 12 (Storm)", "Unnumbered cue": the first words of every engine message about a cue.
std::string cue_spec_label(const CueSpec& cue);

// One voice of a sound layer, as the status publishes it.
struct VoiceStatus {
    std::string cue_id;
    std::string layer_id;
    std::uint8_t state = 2;  // 4 done, 2 not yet started, else the voice's own state
    double position = 0;
    double length = 0;
    std::int32_t segment = 0;
    bool in_segment = false;
    VampStatus vamp;
    std::uint32_t devamp_pending = 0;
};

class SoundLayers {
public:
    SoundLayers();

    // Set by the engine: the audio engine (null: every voice operation is skipped) and the
    // show flag that fades go on while their cue is paused.
    AudioEngine* audio = nullptr;
    bool pause_keeps_fading = false;

    // A null list counts as an empty one.
    void set_cues(CueSpecList cues);
    // The per-frame step, after the sequencer's tick and the commands.
    void tick(const PlaybackStatus& playback, double now);
    // Moves the collected messages out.
    std::vector<EngineMessage> take_messages();
    // Empties `out` and fills it with one record per voice.
    void statuses(std::vector<VoiceStatus>& out);
    // Stops every voice and forgets every layer (the engine thread ends).
    void stop_all();

    // -- the engine's handlers --

    // Fades every started voice out over its sound's fade-out-all time.
    void fade_out_all();
    // Asks the run's vamping sounds (those of the layer, or every one when it is empty) to
    // leave their vamp.
    void devamp(const RunningCue& cue, std::int32_t run_serial, const std::string& layer);
    // How many devamps the run's sounds still wait for.
    int remaining_devamps(const RunningCue& cue, std::int32_t run_serial);
    // Starts a level fade of the run's matching sounds; how many.
    int fade(const RunningCue& cue, std::int32_t run_serial, const std::string& layer,
             double level_db, double duration, std::uint8_t curve, double now,
             std::int32_t go_serial);
    // Eases back the fades and level keys of one undone GO; how many.
    int ease_back(std::int32_t go_serial, double now);
    // Raises `longest` to the time the run's devamped sounds still play; false while one is
    // still inside a vamp.
    bool play_out_time(const RunningCue& cue, double& longest);

    const CueSpecList& cues() const { return cues_; }

private:
    CueSpecList cues_;
    std::vector<EngineMessage> messages_;
    bool told_ = false;
    std::int32_t checked_serial_ = 0;
};

}  // namespace vh
