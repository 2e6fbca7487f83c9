// The engine's cue state machine: which cue stands by, which cues run and where each is in its
// pre-wait or content, which layers outlive their cue, and what one GO started and ended so
// that it can be undone. It plays nothing itself: the sound, video and device-item parts read
// its running cues and the cue list and play accordingly.
//
// Engine thread only, no locks: other threads reach it through engine commands and see it
// through the published engine status. tick runs every frame and allocates nothing while
// nothing changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cue_spec.h"

namespace vh {

// A run of a cue that a GO (or a follow) started.
struct CueStart {
    std::string cue_id;
    std::int32_t run_serial = 0;  // rises with every start
    bool operator==(const CueStart&) const = default;
};

// The sequencer's part of the engine status.
struct PlaybackStatus {
    std::string standing_by;    // empty: nothing stands by
    std::string next_in_order;  // what the last GO stood by; a GO of any other cue is a jump
    std::vector<RunningCue> running;  // in the order they were added
    bool can_back = false;
    bool paused = false;  // some running cue is paused
    // The newest starts, oldest first, at most `cue_starts_kept`: also those of cues that were
    // over as soon as they started, which `running` never shows.
    std::vector<CueStart> started;
    // The serial of the cue list installed (cmd::SetCues); 0 before the first.
    std::uint64_t list_serial = 0;
    bool operator==(const PlaybackStatus&) const = default;
};

inline constexpr std::size_t cue_starts_kept = 16;

// A GO that can still be undone.
struct GoRecord {
    std::string cue_id;
    std::int32_t go_serial = 0;
    bool operator==(const GoRecord&) const = default;
};

// One start (time 0) or end (time = the run's elapsed) of a run, for the timed actions.
struct CueEvent {
    std::string cue_id;
    std::int32_t run_serial = 0;
    double time = 0;
    std::int32_t go_serial = 0;  // the GO that started the run
    bool operator==(const CueEvent&) const = default;
};

// A cue reached without a running record since the last settle.
struct CueReach {
    std::string cue_id;
    std::int32_t run_serial = 0;
    std::int32_t go_serial = 0;
    bool operator==(const CueReach&) const = default;
};

// The GO history holds at most this many GOs.
inline constexpr std::size_t go_history_limit = 64;

// Starts fading a layer of a run out: from `at` seconds after now on the run's clock (from 0
// while the run waits) over `duration`.
void end_layer(const RunningCue& run, RunningLayer& layer, double duration, double at,
               std::int32_t go_serial, std::uint8_t curve);

class CueSequencer {
public:
    CueSequencer();

    // The engine sets these from the show's settings before set_cues or reset.
    bool jump_tracking = true;     // jumps bring the tracked state
    bool go_ends_previous = true;  // a GO ends the cues before it

    // -- operations (engine thread) --

    // False when the text names no cue of the list.
    bool stand_by(std::string_view cue_id);
    // GO of the standing-by cue; false when none stands by.
    bool go();
    // GO of the named cue; a jump unless it is the cue the last GO stood by.
    bool go_cue(std::string_view cue_id);
    // Back: a GO of the cue before the last GO'd one (undo GO without a history).
    bool back();
    // Takes the last GO back: what it started stops, what it ended returns.
    bool undo_go();
    // Advances pre-waits, clocks, follows and layer ends by dt seconds.
    void tick(double dt);

    bool stop_all();
    bool stop_cue(std::string_view cue_id);
    // Fades out one sound or video layer of the first run of that cue.
    bool stop_layer(std::string_view cue_id, std::string_view key, double fade,
                    std::int32_t go_serial);
    bool pause_all();
    bool resume();
    // Marks a vamping run devamped; returns its cue id or empty text.
    std::string devamp(std::string_view cue_id);
    // The cue devamp would act on; changes nothing.
    std::string vamping_cue(std::string_view cue_id) const;
    // A devamped run's play-out end is known: it ends by its clock from now on.
    bool set_devamped_end(std::string_view cue_id, std::int32_t run_serial, double end);
    // A new list while cues run: runs are carried over by cue id. The serial says which list
    // it is; a run started from now on carries it. A cue that left the list while it stood by
    // stands by again when it comes back (an undo of its delete) with the stand-by still where
    // the list change put it and no GO, Back or stand by since.
    void set_cues(CueSpecList list, std::uint64_t list_serial = 0);
    // A new show: forgets every run and the history, then set_cues.
    void reset(CueSpecList list, std::uint64_t list_serial = 0);

    std::vector<std::string> take_messages();
    std::vector<CueEvent> take_cue_events();
    std::vector<std::int32_t> take_undone();

    // -- lookups --

    // Index of the first cue with that id; -1 for an empty text or an id not in the list.
    int index_of(std::string_view cue_id) const;
    // "cue 12 (Storm)", "unnumbered cue", "cue ?" for an index outside the list.
    std::string cue_label(int index) const;
    // The file name of the last sound, else video, with that key; "a layer" otherwise.
    static std::string layer_label(const CueSpec& spec, std::string_view key);
    // Some cue strictly between from and to has a replacing layer that would replace h.
    bool replaced_between(int from, int to, const LayerEndSpec& h) const;

    // -- state, read only --

    const CueSpecList& cues() const { return cues_; }
    const PlaybackStatus& status() const { return status_; }
    bool at_end() const { return at_end_; }
    const std::vector<GoRecord>& go_history() const { return go_history_; }
    std::int32_t next_go_serial() const { return next_go_serial_; }
    const std::vector<RunningCue>& kept_for_undo() const { return kept_for_undo_; }
    const std::vector<CueReach>& passed_cues() const { return passed_cues_; }
    const std::vector<std::int32_t>& undone_gos() const { return undone_gos_; }
    std::int32_t next_run_serial() const { return next_run_serial_; }
    const std::vector<std::string>& messages() const { return messages_; }
    const std::vector<CueEvent>& cue_events() const { return cue_events_; }

private:
    struct StartItem {
        int index = 0;
        std::string started_by;
        const char* cause = "";
    };
    struct Reached {
        int index = -1;  // the reached cue's index: ids are matched through their first index
        std::int32_t run_serial = 0;
        std::int32_t go_serial = 0;
        double elapsed = 0;
    };
    struct TickMark {
        int index = 0;
        std::string started_by;
        std::int32_t go_serial = 0;
        bool started = false;
    };
    // A stand-by that a new list moved because its cue left the list.
    struct MovedStandBy {
        std::string cue_id;    // the cue that stood by
        std::string moved_to;  // where the stand-by went; empty: nowhere
        bool next_in_order = false;  // that cue was also the one the last GO stood by
    };

    const CueSpec* spec_of(const RunningCue& run) const;
    void refresh_flags();
    void start_cue(int index, const std::string& started_by, std::int32_t go_serial,
                   const char* cause);
    void end_previous(int index, std::int32_t go_serial);
    void add_tracked_layers(RunningCue& run, const CueSpec& spec);
    void settle_layers();
    void retire_cues();
    void jump(int target, std::int32_t go_serial);
    bool go_in_history(std::int32_t go_serial) const;
    void say(std::string text);
    void give_back_stand_by();

    CueSpecList cues_;
    PlaybackStatus status_;
    bool at_end_ = false;
    std::vector<GoRecord> go_history_;
    std::int32_t next_go_serial_ = 1;
    std::vector<RunningCue> kept_for_undo_;
    std::vector<CueReach> passed_cues_;
    std::vector<std::int32_t> undone_gos_;
    std::int32_t next_run_serial_ = 1;
    std::vector<std::string> messages_;
    std::vector<CueEvent> cue_events_;
    // Newest last; forgotten by any GO, Back, undo GO or stand by, which moves the stand-by on
    // purpose.
    std::vector<MovedStandBy> moved_stand_bys_;

    // First index of each cue id, rebuilt with every list: the tick looks runs up by id.
    std::unordered_map<std::string_view, int> index_by_id_;
    // Scratch lists of the tick and the settle, kept so that a quiet frame allocates nothing.
    std::vector<Reached> reached_;
    std::vector<int> run_index_;  // each running run's cue index, for one settle
    std::vector<TickMark> marks_;
    std::vector<std::int32_t> ended_;
    std::vector<StartItem> work_;
};

}  // namespace vh
