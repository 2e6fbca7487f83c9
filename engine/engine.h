// The playback engine. Its own thread runs the show at the show's frame rate: each frame it
// ticks the cue sequencer, applies the commands other threads posted, advances the sound, video
// and Tavik parts, fires the cues' timed actions, draws through the output sink and publishes a
// copy of its status, never waiting for a reader. Nothing of its state is shared live: other
// threads post commands (engine/engine_commands.h) and read status copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_rate.h"
#include "engine/cue_sequencer.h"
#include "engine/cue_spec.h"
#include "engine/engine_commands.h"
#include "engine/engine_status.h"
#include "engine/frame_wait.h"
#include "engine/sound_layers.h"
#include "engine/tavik_cues.h"
#include "engine/timed_actions.h"
#include "engine/video_layers.h"
#include "output/output_sink.h"
#include "tracking/service/tracker_directory.h"

namespace vh {

class AudioEngine;

// A cue that fade out all or a timed fade stops once its fade has run. It belongs to one run of
// the cue: once that run is gone, the entry goes without doing anything.
struct PendingCueStop {
    std::string cue_id;
    std::int32_t run_serial = 0;
    double at = 0;  // engine time
};

// One layer a timed fade stops once the fade has run.
struct PendingLayerStop {
    std::string cue_id;
    std::int32_t run_serial = 0;
    std::string layer;
    double at = 0;
    std::int32_t go_serial = 0;  // the GO whose timed fade scheduled it; Undo GO drops it
};

class Engine {
public:
    // Starts no thread. The sink outlives the engine.
    explicit Engine(OutputSink& sink);
    // Stops the thread as stop does.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The sound engine, for the engine and its sound part; before start. Null: no sound.
    void attach_audio(AudioEngine* audio);
    // Starts the engine thread at that rate when none runs.
    void start(FrameRate rate);
    // Stops the engine thread and waits for it; returns within about one frame.
    void stop();

    // Any thread, any time: queued for the engine thread's next frame.
    void post(EngineCommand command);
    // How many commands that start cues (Go, GoCue, Back) were posted so far; any thread.
    std::uint64_t starts_posted() const { return starts_posted_.load(); }
    // Any thread: copies the last published status into `out`'s existing storage.
    void status(EngineStatus& out) const;
    // The same into a new record (allocates; for one-off readers).
    EngineStatus status() const;

    // Tests only: run on the engine thread after the layer parts tick, to stand for a part that
    // fails there. Set it before start or while the engine thread is held.
    std::function<void()> after_parts_for_tests;

private:
    struct ReportWindow {
        std::uint64_t dropped = 0;
        double worst_lateness = 0;
        double longest_frame = 0;
        std::int64_t start = 0;
    };

    void run(FrameRate rate);
    void frame(FrameClock& clock, std::int64_t frame_start, ReportWindow& window);
    void take_commands();
    void apply(EngineCommand& command, FrameClock& clock);

    // The handlers.
    void set_frame_rate(const cmd::SetFrameRate& command, FrameClock& clock);
    void add_output(std::int32_t number);
    void blackout_output(const cmd::BlackoutOutput& command);
    void set_show_mode(const cmd::SetShowMode& command);
    void set_cues(cmd::SetCues& command);
    void back(const cmd::Back& command);
    void fade_out_all();
    void panic();
    void blackout_all(const cmd::BlackoutAll& command);
    void set_master(const cmd::SetMaster& command);
    void devamp(const std::string& cue_id, const std::string& layer, const std::string& source);
    void fade_cue(const TimedFade& fade);
    void end_devamped();

    // Pending stops that fell due, and those of runs that are gone.
    void run_pending_stops();
    OutputStatus* find_output(std::int32_t number);
    const CueSpec* find_spec(std::string_view cue_id) const;
    // A layer's file name in that cue (a video's wins over a sound's); empty when none.
    std::string layer_file_name(std::string_view cue_id, std::string_view layer) const;
    // Logs a line after the sequencer's own pending lines, so the log keeps the order in which
    // things happened.
    void say(std::uint8_t level, std::string_view category, std::string_view text);
    void log_sequencer_messages();
    void log_part_messages(std::vector<EngineMessage> messages, std::string_view category);

    OutputSink& sink_;
    std::mutex command_mutex_;
    std::vector<EngineCommand> pending_;
    std::thread thread_;
    std::atomic<std::uint64_t> starts_posted_{0};
    std::uint64_t starts_taken_ = 0;  // engine thread
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> thread_running_{false};
    EngineStatus status_;
    std::int64_t start_ns_ = 0;
    double time_ = 0;
    double last_time_ = -1.0;
    CueSequencer sequencer_;
    std::set<std::string> action_keys_;
    AudioEngine* audio_ = nullptr;
    SoundLayers sound_;
    VideoLayers video_;
    TavikCues tavik_;
    std::vector<PendingCueStop> fade_out_stops_;
    std::vector<PendingCueStop> fade_stops_;
    std::vector<PendingLayerStop> layer_stops_;
    CueSpecList cues_;
    std::vector<RenderScreen> screens_;
    uint64_t screens_revision_ = 1;  // grows with each SetStage; never 0 (not known)
    std::vector<RenderFeed> feeds_;
    cmd::SetStageView stage_view_;
    KnownTrackers known_trackers_;
    std::map<std::int32_t, double> identify_until_;

    // The frame's own buffers, kept so that a quiet frame allocates nothing: the commands taken
    // (those from `next_command_` on are still to be applied: a frame abandoned by an error
    // leaves them for the next one), the cue events not yet handed to the timed actions (a frame
    // abandoned before them passes them on) and this frame's due timed actions.
    std::vector<EngineCommand> taken_;
    std::size_t next_command_ = 0;
    int applying_ = -1;  // the alternative of the command being applied; -1: none
    std::vector<CueEvent> events_;
    std::vector<TimedDevamp> due_devamps_;
    std::vector<TimedFade> due_fades_;
    // Replaced cue lists: freeing a long one takes around a millisecond, so the engine thread
    // hands them to the next thread that posts (under the command mutex) instead of freeing
    // them inside a frame.
    std::vector<CueSpecList> retiring_;
    std::vector<CueSpecList> retired_;
    // Which source was last told that its master level was not a number; cleared by a good one.
    std::string bad_master_source_;
    bool bad_master_told_ = false;

protected:
    // Reachable from subclasses, so that tests can hold the lock as a slow reader would.
    mutable std::mutex status_mutex_;
    EngineStatus published_;
};

}  // namespace vh
