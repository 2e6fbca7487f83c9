/*
 * Drives the Tavik cue engine one frame at a time with hand-made running cues and checks the DMX
 * slot values, resting values, messages and published state that result. Small builders make
 * items, cues and runs, and Rig feeds them to a TavikCues that publishes into its own store.
 * Elapsed time comes from each test while engine time advances by itself, so the two clocks can be
 * pulled apart. State carries over from tick to tick within a Rig, so the order of ticks in a test
 * matters. The last test takes the same path through the engine and reads the shared store
 * instance instead.
 */
#include "engine/tavik_cues.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vh {
namespace tavik_cues_test {

// Channels in levels count from 1 at the item's address, so channel 1 of an item at address 10
// lands on slot 10 and channel 2 on slot 11. With the default fade of 0 the values apply in full
// as soon as the item starts.
TavikSpec item(std::string id, std::string name, std::uint32_t universe, std::uint32_t address,
               std::vector<ChannelLevel> levels, double fade = 0, double start = 0) {
    TavikSpec t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.universe = universe;
    t.address = address;
    t.levels = std::move(levels);
    t.fade = fade;
    t.start = start;
    t.curve = curve_linear;
    return t;
}

TavikSpec canvas_item(std::string id, std::uint32_t universe, std::uint32_t address,
                      std::vector<ChannelLevel> levels) {
    TavikSpec t = item(std::move(id), "Wall", universe, address, std::move(levels));
    t.is_canvas = true;
    return t;
}

// The number, not the id, is what messages show ("Cue 1: ..."), while a RunningCue refers to its
// cue by id. With until_stopped set, the cue is up for as long as a test keeps listing it as
// running.
CueSpec cue(std::string id, std::string number, std::vector<TavikSpec> taviks) {
    CueSpec c;
    c.id = std::move(id);
    c.number = std::move(number);
    c.until_stopped = true;
    c.taviks = std::move(taviks);
    return c;
}

// The two serials do different jobs: a new run_serial for the same cue marks a repeated start,
// while go_serial ranks cues against each other, the higher one acting last.
RunningCue running(std::string id, double elapsed, std::int32_t run_serial = 1, std::int32_t go_serial = 1) {
    RunningCue r;
    r.cue_id = std::move(id);
    r.state = run_running;
    r.elapsed = elapsed;
    r.until_stopped = true;
    r.run_serial = run_serial;
    r.go_serial = go_serial;
    return r;
}

// A store whose lock a test can hold from another thread.
class LockableStore : public TavikCueValues {
public:
    // Returns only once the new thread owns the lock, so the caller can count on the store being
    // busy. The thread keeps a reference to release, which must outlive it, and it ends only after
    // the caller sets that promise; joining before then would wait forever.
    std::thread hold(std::promise<void>& release) {
        std::promise<void> held;
        std::future<void> is_held = held.get_future();
        // The lambda owns the held promise, because the local one is gone when hold returns; it
        // must be mutable since set_value changes the captured promise.
        std::thread t([this, &release, held = std::move(held)]() mutable {
            std::lock_guard<std::mutex> lock(mutex_);
            held.set_value();
            release.get_future().wait();
        });
        is_held.wait();
        return t;
    }
};

// The store is declared before tavik, so it is destroyed after the object that publishes into it.
struct Rig {
    LockableStore store;
    TavikCues tavik;
    PlaybackStatus playback;
    double now = 100;

    Rig() { tavik.use_store(store); }
    void set(std::vector<CueSpec> cues) {
        tavik.set_cues(std::make_shared<const std::vector<CueSpec>>(std::move(cues)));
    }
    // The list replaces the previous one entirely: a cue left out counts as ended, and an empty
    // list releases everything. Engine time moves on after the tick, so between ticks now holds
    // the time the next one will use.
    void tick(std::vector<RunningCue> runs) {
        playback.running = std::move(runs);
        tavik.tick(playback, now);
        now += 1.0 / 60;
    }
    // Slot from 1, as a DMX address.
    int level(std::int32_t universe, std::int32_t address) const {
        // -2 means the universe has no entry at all, as opposed to -1, which the map itself holds
        // for a slot that nothing drives. The array counts from 0, so address 10 reads element 9.
        auto it = tavik.levels().universes.find(universe);
        return it == tavik.levels().universes.end() ? -2 : it->second.levels[address - 1];
    }
    int idle(std::int32_t universe, std::int32_t address) const {
        auto it = tavik.levels().universes.find(universe);
        return it == tavik.levels().universes.end() ? -2 : it->second.idle[address - 1];
    }
    // Taking the messages empties the queue, so each call returns only what came up since the last
    // one. The prefix makes a warning and an information message with equal text compare as
    // different.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const EngineMessage& m : tavik.take_messages()) out.push_back((m.warning ? "W " : "I ") + m.text);
        return out;
    }
};



TEST(TavikCuesTest, IntensityFadesFromItsStartValueAndThenRests) {
    for (KeyCurve curve : {curve_linear, curve_ease}) {
        SCOPED_TRACE(static_cast<int>(curve));
        Rig rig;
        TavikSpec t = item("t1", "Front wash", 2, 10, {{1, 0}}, 2.0);
        t.curve = curve;
        rig.set({cue("c1", "1", {t})});

        rig.tick({});
        EXPECT_TRUE(rig.tavik.levels().universes.empty()) << "no fixture reached yet";
        rig.tick({running("c1", 0.0)});
        EXPECT_EQ(rig.texts(), std::vector<std::string>{"I Cue 1: Front wash: Local intensity 0 %; fade 2.0 s."});
        EXPECT_EQ(rig.level(2, 10), 255);
        EXPECT_EQ(rig.idle(2, 10), 255) << "an untouched intensity rests at full";
        EXPECT_EQ(rig.idle(2, 11), 0);
        EXPECT_EQ(rig.level(2, 11), -1) << "a channel the item does not set is not driven";

        struct Step {
            double elapsed;
            int linear, ease;
        };
        // 255 * (1 - f), ease f = x*x*(3 - 2x)
        for (Step s : {Step{0.5, 191, 215}, Step{1.0, 128, 128}, Step{1.5, 64, 40}, Step{2.0, 0, 0}}) {
            rig.tick({running("c1", s.elapsed)});
            EXPECT_EQ(rig.level(2, 10), curve == curve_linear ? s.linear : s.ease) << s.elapsed;
        }
        // Full level reached at 2.0: its default becomes the resting value from the next frame.
        rig.tick({running("c1", 2.1)});
        EXPECT_EQ(rig.idle(2, 10), 0);
        // The cue is no longer running, so its slot goes back to undriven, but the resting value
        // learned during the run must survive it.
        rig.tick({});
        EXPECT_EQ(rig.texts(), std::vector<std::string>{"I Cue 1: Front wash released."});
        EXPECT_EQ(rig.level(2, 10), -1);
        EXPECT_EQ(rig.idle(2, 10), 0) << "the fixture stays reached after its run";
    }
}

TEST(TavikCuesTest, PrecedenceBetweenItemsOnOneFixture) {
    struct Case {
        const char* what;
        std::vector<CueSpec> cues;
        std::vector<RunningCue> runs;
        int mode;       // the snapping channel 2
        int intensity;  // the fading channel 1
    };
    // In the first case the fading channel starts from what the earlier GO left there: half way
    // through its 2 s, b stands at 100 + (200 - 100) * 0.5 = 150, while the snapping channel is
    // already at 80. The first two cases list b before a, so a result that followed the order of
    // the running list would fail. An intensity of -1 marks cases where no item sets channel 1.
    const std::vector<Case> cases = {
        {"the later GO acts last, whatever the list order",
         {cue("a", "1", {item("x", "A", 1, 1, {{1, 100}, {2, 40}})}),
          cue("b", "2", {item("y", "B", 1, 1, {{1, 200}, {2, 80}}, 2.0)})},
         {running("b", 1.0, 1, 2), running("a", 5.0, 1, 1)},
         80,
         150},
        {"within one GO the later cue of the list",
         {cue("a", "1", {item("x", "A", 1, 1, {{1, 100}, {2, 40}})}),
          cue("b", "2", {item("y", "B", 1, 1, {{1, 200}, {2, 80}})})},
         {running("b", 1.0, 1, 3), running("a", 1.0, 1, 3)},
         80,
         200},
        {"within one cue the later-starting item",
         {cue("a", "1", {item("x", "A", 1, 1, {{2, 120}}, 0, 0.5), item("y", "B", 1, 1, {{2, 40}}, 0, 0.0)})},
         {running("a", 1.0)},
         120,
         -1},
        {"same start: the later item",
         {cue("a", "1", {item("x", "A", 1, 1, {{2, 120}}), item("y", "B", 1, 1, {{2, 40}})})},
         {running("a", 1.0)},
         40,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Rig for each case, since resting values learned in one would change the start
        // levels of the next.
        Rig rig;
        rig.set(c.cues);
        rig.tick(c.runs);
        EXPECT_EQ(rig.level(1, 2), c.mode);
        EXPECT_EQ(rig.level(1, 1), c.intensity);
    }
}

TEST(TavikCuesTest, WideChannelsAndTheirFineBytes) {
    Rig rig;
    // Canvas at 101: channel 2 (layer 1 playhead) is wide, 3 its fine byte.
    rig.set({cue("a", "1", {canvas_item("w", 3, 101, {{2, 300}})}),
             cue("b", "2", {canvas_item("v", 3, 201, {{2, 300}, {3, 7}})})});
    // A wide value is split over two slots, high byte first: 300 = 1 * 256 + 44, so slot 102 gets
    // 1 and slot 103 gets 44.
    rig.tick({running("a", 0), running("b", 0)});
    EXPECT_EQ(rig.level(3, 102), 1);
    EXPECT_EQ(rig.level(3, 103), 44);
    EXPECT_EQ(rig.level(3, 202), 1);
    EXPECT_EQ(rig.level(3, 203), 7) << "the fine channel's own value wins";
    EXPECT_EQ(rig.idle(3, 101 + 72), 255) << "the canvas master rests at full";
    EXPECT_EQ(rig.idle(3, 101 + 8), 255) << "X size default";
    // A canvas that would run past slot 512 sets nothing, without a message.
    rig.set({cue("a", "1", {canvas_item("w", 4, 500, {{1, 3}})})});
    rig.texts();
    rig.tick({running("a", 0, 2)});
    // -2 rather than -1: the canvas that does not fit leaves universe 4 without an entry. It
    // reaches at least channel 73, which from address 500 would be slot 572.
    EXPECT_EQ(rig.level(4, 500), -2);
}

TEST(TavikCuesTest, HoldsWinOverEveryItem) {
    Rig rig;
    rig.set({cue("a", "1", {item("x", "A", 1, 1, {{1, 100}, {2, 40}})})});
    lu::TestHold hold;
    hold.universe = 1;
    hold.address = 1;
    hold.values = {{1, 77}};
    rig.tavik.holds = {hold};
    // The GO serial of 9 is high on purpose: no rank among items lifts one above a hold.
    rig.tick({running("a", 1.0, 1, 9)});
    EXPECT_EQ(rig.level(1, 1), 77);
    EXPECT_EQ(rig.level(1, 2), 40) << "channels the hold leaves alone follow the item";
    // A hold reaches its fixture by itself.
    hold.universe = 6;
    rig.tavik.holds = {hold};
    rig.tick({});
    EXPECT_EQ(rig.level(6, 1), 77);
    EXPECT_EQ(rig.idle(6, 1), 255);
}

// A fixture once reached rests on its slots; gone from the project (removed, or patched
// elsewhere), it rests there no more and a hold on it holds nothing. Without a project list
// every fixture reached counts, as before.
TEST(TavikCuesTest, AFixtureGoneFromTheProjectLeavesItsSlots) {
    Rig rig;
    rig.set({cue("a", "1", {item("x", "Spot", 1, 85, {{1, 0}})})});
    // Each key is universe, address and whether the fixture is a canvas; both must match the patch
    // for a fixture or a hold to count.
    rig.tavik.set_project_fixtures(std::vector<FixtureKey>{{1, 1, true}, {1, 85, false}});
    lu::TestHold wall;
    wall.universe = 1;
    wall.address = 1;
    wall.canvas = true;
    wall.values = {{73, 255}};
    rig.tavik.holds = {wall};
    rig.tick({running("a", 1.0)});
    // A second frame is needed because a channel's new resting value takes effect only on the
    // frame after it reached full level.
    rig.tick({});
    EXPECT_EQ(rig.idle(1, 85), 0) << "set fully: rests at its default";
    EXPECT_EQ(rig.idle(1, 86), 0);
    EXPECT_EQ(rig.level(1, 73), 255);
    const std::uint64_t generation = rig.tavik.levels().generation;

    rig.tavik.set_project_fixtures(std::vector<FixtureKey>{{1, 1, true}});
    rig.tick({});
    for (int s = 85; s <= 87; ++s) {
        // -1 differs from the 0 seen above: 0 is a resting value that a fixture supplies, -1 says
        // that no fixture rests on the slot.
        EXPECT_EQ(rig.idle(1, s), -1) << s;
        EXPECT_EQ(rig.level(1, s), -1) << s;
    }
    EXPECT_EQ(rig.level(1, 73), 255) << "the canvas stays";
    EXPECT_GT(rig.tavik.levels().generation, generation) << "published at once";

    lu::TestHold gone;
    gone.universe = 1;
    gone.address = 85;
    gone.values = {{1, 255}};
    rig.tavik.holds = {wall, gone};
    rig.tick({});
    EXPECT_EQ(rig.level(1, 85), -1) << "held while not in the project";
    // Patched back (an undo): reached anew, at its start values, with what it had forgotten.
    rig.tavik.set_project_fixtures(std::vector<FixtureKey>{{1, 1, true}, {1, 85, false}});
    rig.tick({});
    EXPECT_EQ(rig.level(1, 85), 255);
    EXPECT_EQ(rig.idle(1, 85), 255) << "its channel's earlier setting is forgotten";
    lu::TestHold elsewhere = gone;
    elsewhere.address = 300;
    rig.tavik.holds = {wall, elsewhere};
    rig.tick({});
    EXPECT_EQ(rig.level(1, 300), -1);
    rig.tavik.set_project_fixtures(std::nullopt);
    rig.tick({});
    EXPECT_EQ(rig.level(1, 300), 255) << "without a list every hold holds";
}

TEST(TavikCuesTest, PauseFreezesFadesButFadeOutAllRunsOnEngineTime) {
    for (bool keeps : {false, true}) {
        SCOPED_TRACE(keeps);
        Rig rig;
        rig.tavik.pause_keeps_fading = keeps;
        rig.set({cue("a", "1", {item("x", "A", 1, 1, {{1, 200}})})});
        // This frame also teaches the fixture its resting value of 0; the fade-out below heads for
        // that value, not for the 255 of an untouched intensity.
        rig.tick({running("a", 0.5)});  // up at full: the intensity now rests at 0
        RunningCue r = running("a", 2.0);
        RunningLayer layer;
        // The layer's key is the item's id; that is how a layer's fade-out finds the item it dims.
        layer.key = "x";
        layer.state = LayerState::FadingOut;
        layer.fade_start = 1.0;
        layer.fade_time = 2.0;
        r.layers = {layer};
        // Engine time is set by hand so that exactly 0.5 s passes between the two ticks. Elapsed
        // 2.0 is 1 s into a 2 s fade, giving 200 * 0.5 = 100; if fading goes on through the pause,
        // 1.5 s have passed and 200 * 0.25 = 50 is left.
        rig.now = 50;
        rig.tick({r});
        EXPECT_EQ(rig.level(1, 1), 100) << "half way down from 200 toward its rest";
        rig.now = 50.5;  // paused: elapsed stays at 2.0
        rig.tick({r});
        EXPECT_EQ(rig.level(1, 1), keeps ? 50 : 100);
    }
    Rig rig;
    rig.set({cue("a", "1", {item("x", "A", 1, 1, {{1, 200}})})});
    rig.tick({running("a", 1.0)});
    rig.tavik.fade_out_all(rig.now);  // 3 s default
    // Only engine time moves: the cue is still reported at 1.0 s elapsed, so the drop to half must
    // come from 1.5 s of the 3 s fade.
    rig.now += 1.5;
    rig.tick({running("a", 1.0)});
    // The item has reached full, so the rest is now 0: 200 * 0.5.
    EXPECT_EQ(rig.level(1, 1), 100);
}

TEST(TavikCuesTest, GoAgainAndMissingFixtures) {
    Rig rig;
    // Universe 0 and address 0 stand for an item whose fixture was not found. It gets a warning at
    // each start of the cue, but not on later frames of the same run.
    rig.set({cue("a", "1", {item("x", "A", 1, 1, {{1, 10}}), item("m", "Lost", 0, 0, {{1, 10}})})});
    rig.tick({running("a", 0.0, 1)});
    EXPECT_EQ(rig.texts(), (std::vector<std::string>{
                               "I Cue 1: A: Local intensity 4 %.",
                               "W Cue 1: Lost is not in the show's Lucimesh project; the Tavik item sets nothing."}));
    rig.tick({running("a", 0.1, 1)});
    EXPECT_TRUE(rig.texts().empty());
    rig.tick({running("a", 0.0, 2)});
    EXPECT_EQ(rig.texts(), (std::vector<std::string>{
                               "I Cue 1: A: Local intensity 4 %.",
                               "W Cue 1: Lost is not in the show's Lucimesh project; the Tavik item sets nothing.",
                               "I Cue 1: A: its earlier run gives way to this GO's (it stays up)."}));
    // Two items started twice still leave two runs, so repeated GOs do not pile up entries.
    EXPECT_EQ(rig.tavik.runs().size(), 2u);
}

// A patch address from a damaged project near the top of its type is beyond the universe like
// any other, and the working fixture beside it still gets its level.
TEST(TavikCuesTest, AnAddressBeyondTheUniverseSetsNothing) {
    Rig rig;
    rig.set({cue("a", "1",
                 {item("x", "A", 1, 1, {{1, 10}}), item("far", "Far", 1, 2147483647u, {{1, 10}}),
                  item("end", "End", 1, 512, {{1, 10}})})});
    rig.tick({running("a", 0.0, 1)});
    rig.tick({running("a", 0.1, 1)});
    EXPECT_GT(rig.level(1, 1), 0);
    EXPECT_EQ(rig.level(1, 512), -1) << "untouched: the fixture does not fit before the universe's end";
}

TEST(TavikCuesTest, PublishesOnChangeRetriesAndStartsAgainForANewShow) {
    Rig rig;
    rig.set({cue("a", "1", {item("x", "A", 1, 1, {{2, 40}})})});
    rig.tick({});
    EXPECT_EQ(rig.tavik.levels().generation, 1u) << "the first tick publishes even an empty map";
    rig.tick({});
    EXPECT_EQ(rig.tavik.levels().generation, 1u);
    TavikLevels out;
    // Taking the map clears the change, so the later takes succeed only if something new was
    // published.
    ASSERT_TRUE(rig.store.take_if_changed(out));
    EXPECT_EQ(out.generation, 1u);

    std::promise<void> release;
    std::thread holder = rig.store.hold(release);
    // The tick runs while the other thread still holds the lock, so it must return without
    // waiting; if it blocked, the release below would never be reached and the test would hang.
    rig.tick({running("a", 0)});
    EXPECT_TRUE(rig.tavik.unpublished());
    release.set_value();
    holder.join();
    rig.tick({running("a", 0)});
    EXPECT_FALSE(rig.tavik.unpublished());
    // The delayed change counts once: the tick that failed to publish and the one that retried
    // share generation 2.
    EXPECT_EQ(rig.tavik.levels().generation, 2u);
    ASSERT_TRUE(rig.store.take_if_changed(out));
    EXPECT_EQ(out.universes, rig.tavik.levels().universes);

    rig.tavik.reset();
    EXPECT_FALSE(rig.store.take_if_changed(out));
    rig.set({});
    rig.tick({});
    // The counter falls from 2 back to 1 and the store still hands the map over, so readers cannot
    // take a lower generation to mean old data.
    EXPECT_EQ(rig.tavik.levels().generation, 1u);
    ASSERT_TRUE(rig.store.take_if_changed(out));
    EXPECT_EQ(out.generation, 1u);
    EXPECT_TRUE(out.universes.empty());
}

TEST(TavikCuesTest, DescribeItem) {
    // 128 of 255 is 50.2 %, shown as 50 %. Channels appear in the order the item gives them, not
    // by number, and one without a name falls back to its number, as channel 99 does below.
    EXPECT_EQ(TavikCues::describe_item(item("t", "Front wash", 1, 1, {{1, 128}, {2, 0}}, 2.0)),
              "Front wash: Local intensity 50 %, Mode Normal; fade 2.0 s");
    EXPECT_EQ(TavikCues::describe_item(item("t", "Empty", 1, 1, {})), "Empty: nothing set");
    EXPECT_EQ(TavikCues::describe_item(canvas_item("w", 1, 1, {{19, 3}, {2, 300}, {99, 5}})),
              "Wall: Layer 2 clip 3, Layer 1 playhead 300, channel 99 5");
}

// Items of several fixtures interleaved across two cues: each fixture takes the latest of its
// own items, whatever the others between them, and the runs stay one per item and GO.
TEST(TavikCuesTest, InterleavedFixturesEachTakeTheirOwnLatestItem) {
    Rig rig;
    rig.set({cue("c1", "1", {item("a1", "A", 1, 1, {{1, 10}}), item("b1", "B", 1, 10, {{1, 20}}),
                             item("a2", "A", 1, 1, {{1, 30}}), item("c", "C", 3, 100, {{1, 5}}),
                             item("b2", "B", 1, 10, {{1, 40}})}),
             cue("c2", "2", {item("b3", "B", 1, 10, {{1, 50}})})});
    rig.tick({running("c1", 1.0)});
    EXPECT_EQ(rig.level(1, 1), 30);
    EXPECT_EQ(rig.level(1, 10), 40);
    EXPECT_EQ(rig.level(3, 100), 5);
    EXPECT_EQ(rig.tavik.runs().size(), 5u);
    // The second cue adds one run to the five already there. It must take over fixture B without
    // disturbing A, whose items sit between B's in the first cue.
    rig.tick({running("c1", 1.1), running("c2", 0.5, 2, 2)});
    EXPECT_EQ(rig.level(1, 1), 30);
    EXPECT_EQ(rig.level(1, 10), 50) << "the later GO wins on B alone";
    EXPECT_EQ(rig.tavik.runs().size(), 6u);
    rig.tick({running("c1", 1.2), running("c2", 0.6, 2, 2)});
    EXPECT_EQ(rig.tavik.runs().size(), 6u);
    EXPECT_EQ(rig.level(1, 10), 50);
}

TEST(TavikCuesTest, ThroughTheEngineThread) {
    enginetest::HeldEngine held;
    enginetest::LogWatch log;
    TavikSpec t = item("t1", "Front wash", 2, 10, {{1, 0}}, 2.0);
    CueSpec c = cue("c1", "1", {t});
    auto cues = std::make_shared<const std::vector<CueSpec>>(std::vector<CueSpec>{c});

    // A new show publishes at once: generation 1, nothing reached.
    held.step({cmd::SetCues{cues, true}});
    TavikLevels out;
    // The engine publishes to the instance shared by the whole process, not to a store owned by
    // the test.
    ASSERT_TRUE(TavikCueValues::instance().take_if_changed(out));
    EXPECT_EQ(out.generation, 1u);
    EXPECT_TRUE(out.universes.empty());

    held.step({cmd::Go{}});
    held.step();
    EXPECT_EQ(log.take("Tavik cues"), std::vector<std::string>{"Cue 1: Front wash: Local intensity 0 %; fade 2.0 s."});
    ASSERT_TRUE(TavikCueValues::instance().take_if_changed(out));
    ASSERT_EQ(out.universes.count(2), 1u);
    // Elapsed time is not set by hand here, so only a bound is checked: 255 * (1 - t / 2) stays
    // above 200 for about the first 0.43 s.
    EXPECT_GT(out.universes.at(2).levels[9], 200) << "at the start of its 2 s fade from 255";

    held.step({cmd::StopAll{}});
    held.step();
    EXPECT_EQ(log.take("Tavik cues"), std::vector<std::string>{"Cue 1: Front wash released."});
    ASSERT_TRUE(TavikCueValues::instance().take_if_changed(out));
    EXPECT_EQ(out.universes.at(2).levels[9], -1);
    // Stopping mid-fade is the counterpart of the first test, where the same item finished its
    // fade and its resting value became 0.
    EXPECT_EQ(out.universes.at(2).idle[9], 255) << "never at full level: it rests at its start value";
}

}  // namespace tavik_cues_test
}  // namespace vh
