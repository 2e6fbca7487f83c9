// The engine's Tavik side: the running cues' Tavik items as DMX levels per universe, with fades,
// precedence between overlapping items, test-pattern holds and the fixtures' resting values,
// handed to the device-value sender through the Tavik cue value store. Engine thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devices/project/test_hold.h"
#include "engine/cue_sequencer.h"
#include "engine/cue_spec.h"
#include "engine/engine_message.h"
#include "engine/fixture_key.h"
#include "engine/tavik_values.h"

namespace vh {

class TavikCues {
public:
    // One started Tavik item of one run of a running cue.
    struct ItemRun {
        std::string cue_id;
        std::string item_key;
        std::int32_t run_serial = 0;
        std::int32_t layer_generation = 0;  // of the cue's layer record for the item; 0: none
        double fade_out_all_at = -1;        // engine seconds; -1: not fading out all
        double fade_out_all_time = 3.0;
        double fade_out_from = -1;  // engine seconds the layer's fade-out began; -1: none
        bool announced = false;
    };

    TavikCues();

    bool pause_keeps_fading = false;
    // Fixtures held by outputs that show a test pattern: holds win over every item.
    std::vector<lu::TestHold> holds;

    // Installs a new list; a null list counts as an empty one.
    void set_cues(CueSpecList cues);
    // The desk fixtures the show's project has now, when known: every other fixture reached
    // (one removed or repatched since) is forgotten with its resting values, and a hold on one
    // holds nothing. Without a list every fixture reached counts.
    void set_project_fixtures(std::optional<std::vector<FixtureKey>> fixtures);
    // The per-frame step, after the video layers.
    void tick(const PlaybackStatus& playback, double now);
    std::vector<EngineMessage> take_messages();
    // A new show: forgets every run, fixture and value, and empties the value store.
    void reset();
    // Every run not yet fading out all fades out from now over its item's fade-out-all time.
    void fade_out_all(double now);

    // The text of what an item sets, e.g. "Front wash: Local intensity 50 %, Mode Normal; fade 2.0 s".
    static std::string describe_item(const TavikSpec& item);

    // Publishes to this store instead of the process-wide one (tests).
    void use_store(TavikCueValues& store) { store_ = &store; }

    const CueSpecList& cues() const { return cues_; }
    const TavikLevels& levels() const { return levels_; }
    const std::vector<ItemRun>& runs() const { return runs_; }
    const std::set<FixtureKey>& fixtures() const { return fixtures_; }
    bool unpublished() const { return unpublished_; }

private:
    struct Contribution {
        const TavikSpec* item = nullptr;
        double level = 0;  // fade-in times gain
        double gain = 1;   // product of the fade-out factors
        std::uint32_t go_serial = 0;
        std::int32_t cue_index = 0;
        std::uint64_t item_index = 0;
        bool fading = false;
        double time_in_item = 0;
        FixtureKey fixture;
    };

    const CueSpec* find_cue(std::string_view id, int* index) const;
    void build_runs(const PlaybackStatus& playback, double now);
    void release_runs(const PlaybackStatus& playback);
    std::map<std::int32_t, TavikUniverse> build_universes();
    void publish(std::map<std::int32_t, TavikUniverse>&& universes);
    void say(bool warning, std::string text) { messages_.push_back({warning, std::move(text)}); }
    bool in_project(const FixtureKey& key) const;

    CueSpecList cues_;
    std::vector<ItemRun> runs_;
    std::vector<std::size_t> by_fixture_;  // contributions' indices grouped by fixture (scratch)
    std::set<FixtureKey> fixtures_;
    bool project_known_ = false;
    std::vector<FixtureKey> project_fixtures_;  // sorted
    std::map<FixtureKey, std::vector<bool>> touched_;
    TavikLevels levels_;
    std::vector<EngineMessage> messages_;
    bool unpublished_ = false;
    std::vector<Contribution> contributions_;  // this frame's, kept to reuse its storage
    TavikCueValues* store_;
};

}  // namespace vh
