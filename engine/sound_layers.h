// The engine's sound side: one voice of the audio engine per sound layer of the running cues,
// voices opened ahead for the standing-by cue and the three after it, levels from keys, later
// cues' keys and fades, and the handlers' fades, devamps and Undo GO.
//
// Engine thread only. Only the audio engine's lock-free voice operations are called: nothing
// here waits for the audio threads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cue_sequencer.h"
#include "engine/cue_spec.h"
#include "engine/engine_message.h"
#include "media/audio_engine.h"
#include "show/cue.h"

namespace vh {

// A timed change of a layer's gain (linear) or opacity. Shared with the video layers.
struct Ramp {
    std::uint8_t active = 0;
    std::uint8_t from_set = 0;
    double from = 0;
    double to = 0;
    double start = 0;  // engine seconds
    double duration = 0;
    std::uint8_t curve = 1;  // a KeyCurve: 1 ease, else linear

    // from + (to - from) x shape(f), f the part of the duration gone by at engine time t.
    double value_at(double t) const;
    bool operator==(const Ramp&) const = default;
};

// The keys a later cue puts on a layer it carries, tagged with the GO of that cue's run.
// Shared with the video layers, which read the video side of it.
struct LayerKeyTrack {
    std::string cue_id;
    std::int32_t go_serial = 0;  // 0 while the carrying cue does not run
    double t0 = 0;               // engine time at which the carrying cue's clock is 0
    std::uint8_t mask = 0;       // video: the keyed properties; sound tracks set 1
    std::vector<VideoKey> video_keys;
    std::vector<SoundKey> sound_keys;
    LayerValues base;
    double base_level = 0;
    double media_at_attach = 0;  // video side only
    std::uint8_t passed = 0;     // the carrying cue is behind: its keys count at their ends
    double release_start = -1;   // engine seconds; -1 while not releasing
    double release_duration = 0;
    std::uint8_t held = 0;
    LayerValues held_values;
    double held_level = 0;
    std::uint8_t done = 0;  // fully released
};

// Replaces the tracks of the same carrying cue with `track`, appended last.
void add_track(std::vector<LayerKeyTrack>& tracks, LayerKeyTrack track);
// The level of a layer through its level tracks, starting from `level`; releases blend from
// their held level to the level beneath and are dropped once done.
double track_level(std::vector<LayerKeyTrack>& tracks, double level, double now);

// "Cue 12 (Storm)", "Unnumbered cue": the first words of every engine message about a cue.
std::string cue_spec_label(const CueSpec& cue);
// dB of a linear gain: -120 for 0 or less (gain_of, the other way, is the audio engine's).
double db_of(double gain);

// The open request of a compiled sound.
VoiceRequest voice_request_of(const SoundSpec& sound);
// What a preloaded voice must match to be taken over: every opening parameter, in a text of
// any length (level, routes and start offset are sent after the take-over).
std::string preload_signature(const VoiceRequest& request);

// One voice of a sound layer, as the status publishes it.
struct VoiceStatus {
    std::string cue_id;
    std::string layer_id;
    std::uint8_t state = 2;  // 4 done, 2 not yet started, else the voice's own state
    double position = 0;
    double length = 0;
    std::int32_t segment = 0;
    bool in_segment = false;
    VampStatus vamp;  // has_vamps is the layer's; devamp_asked includes the layer's request
    std::uint32_t devamp_pending = 0;
};

class SoundLayers {
public:
    static constexpr int kPreloadCues = 4;  // the standing-by cue and three after it

    SoundLayers();

    // Set by the engine: the audio engine (null: every voice operation is skipped) and the
    // show flag that fades go on while their cue is paused.
    AudioEngine* audio = nullptr;
    bool pause_keeps_fading = false;

    // A null list counts as an empty one. Voices are sorted out by the next tick.
    void set_cues(CueSpecList cues);
    // The per-frame step, after the sequencer's tick and the commands.
    void tick(const PlaybackStatus& playback, double now);
    // Moves the collected messages out.
    std::vector<EngineMessage> take_messages();
    // Empties `out` and fills it with one record per voice.
    void statuses(std::vector<VoiceStatus>& out);
    // Stops every voice and preload and forgets every layer (the engine thread ends).
    void stop_all();

    // -- the engine's handlers --

    // Fades every started voice out over its sound's fade-out-all time; stops the others.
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

    // One voice this part started or took over.
    struct SoundVoice {
        std::string cue_id;
        std::string layer_id;
        std::int32_t run_serial = 0;
        double start = 0;
        std::uint64_t handle = no_voice;
        bool started = false;
        bool done = false;
        bool paused_sent = false;
        double level_sent = 0;
        std::vector<SoundRoute> routes_sent;
        double position = 0;
        double length = 0;
        std::int32_t segment = 0;
        bool in_segment = false;
        VampStatus vamp;
        std::uint32_t devamp_pending = 0;
        bool has_vamps = false;
        bool devamp_requested = false;
        Ramp ramp;
        std::vector<std::pair<std::int32_t, Ramp>> ramp_history;
        bool next_pending = false;
        Ramp next_ramp;
        std::int32_t generation = 0;
        bool fading = false;
        std::vector<LayerKeyTrack> tracks;
        double level = 0;
        // A live layer whose voice a preload gave up: it opens once the slot is free.
        bool waits_voice = false;
        std::uint64_t freed_handle = no_voice;  // the preload voice being released for it
        double open_at = 0;                     // start offset (a layer that came back in)
        double reentry_fade = -1;               // its fade-in; -1: the sound's own
    };

    struct PreloadedVoice {
        std::uint64_t handle = no_voice;
        std::string signature;
        bool error_reported = false;
        bool wanted = false;  // inside the preload window this frame
    };

    static constexpr std::uint64_t no_voice = 0xffffffffull;  // slot -1, generation 0
    static bool valid(std::uint64_t handle) {
        return static_cast<std::int32_t>(handle & 0xffffffffull) >= 0;
    }

    const std::vector<SoundVoice>& voices() const { return voices_; }
    const std::map<std::string, PreloadedVoice>& preloads() const { return preloads_; }

private:
    const CueSpec* find_cue(std::string_view id, int* index = nullptr) const;
    static const SoundSpec* find_sound(const CueSpec& cue, std::string_view id);
    static const RunningCue* find_run(const PlaybackStatus& playback, std::string_view id);
    // The layer plays on: an entry up or ending, or no entry and the cue not over.
    static bool still_plays(const RunningCue& run, const RunningLayer* layer);
    static bool matches(const SoundVoice& v, const RunningCue& cue, std::int32_t serial,
                        const std::string& layer);

    void keep_voices(const PlaybackStatus& playback, double now);
    void new_voices(const PlaybackStatus& playback, double now);
    void add_started_keys(const PlaybackStatus& playback, double now);
    void keep_preloads(const PlaybackStatus& playback);
    std::uint64_t claim(const CueSpec& cue, const SoundSpec& sound, SoundVoice& v);
    // Starts a voice for a live layer; when every slot is taken, a preload gives its voice up
    // and the layer waits for it. False when nothing is left to give way.
    std::uint64_t start_live(const VoiceRequest& request, SoundVoice& v, bool& gave_up);
    // Stops the preload furthest from the standing-by cue; its handle, or no_voice.
    std::uint64_t evict_preload();
    void retry_waiting(SoundVoice& v, const CueSpec& cue, const SoundSpec& sound);
    void no_free_voice(const CueSpec& cue);
    // The sound's signature, made once per cue list.
    const std::string& signature_of(const SoundSpec& sound);
    void say(bool warning, std::string text);

    CueSpecList cues_;
    std::unordered_map<std::string_view, int> index_by_id_;  // first index of each id
    std::vector<SoundVoice> voices_;
    std::map<std::string, PreloadedVoice> preloads_;
    std::map<std::string, std::int32_t, std::less<>> cue_runs_;
    std::map<std::string, std::int32_t, std::less<>> layer_generations_;
    std::vector<EngineMessage> messages_;
    std::string standing_by_;
    // Scratch of one tick, kept so that a quiet frame allocates little.
    std::vector<const RunningCue*> new_runs_;
    std::string key_;
    std::unordered_map<const SoundSpec*, std::string> signatures_;  // of the current list
};

}  // namespace vh
