// The Tavik value sender: what the engine publishes reaches the sACN output as the producer
// "Tavik cues", and a universe no longer published is released.
#include "devices/tavik_value_sender.h"
#include "app/log.h"
#include "dmx_test_util.h"
#include "engine_harness.h"
#include "io/dmx_out_service.h"
#include "io/sacn_cid.h"
#include "net_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <thread>

namespace vh {
namespace {

std::vector<std::string> sender_producers(const DmxOutService& out, std::int32_t universe) {
    for (const auto& row : out.status().universes)
        if (row.universe == universe) return row.producers;
    return {};
}

bool sender_waits_for(const DmxOutService& out, std::int32_t universe, const std::vector<std::string>& expected) {
    for (int i = 0; i < 500; ++i) {
        if (sender_producers(out, universe) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(TavikValueSender, SendsEachPublishedUniverseAndReleasesTheOnesThatGo) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    DmxOutService out(make_sacn_cid());
    TavikCueValues store;
    TavikValueSender sender(out, store);
    TavikLevels levels;
    levels.universes[3].levels[0] = 200;
    levels.universes[4].idle[9] = 10;
    ASSERT_TRUE(store.try_publish(levels));
    EXPECT_TRUE(sender_waits_for(out, 3, {"Tavik cues"}));
    EXPECT_TRUE(sender_waits_for(out, 4, {"Tavik cues"}));
    levels.universes.erase(4);
    ASSERT_TRUE(store.try_publish(levels));
    EXPECT_TRUE(sender_waits_for(out, 4, {})) << "a universe no longer published is released";
    EXPECT_TRUE(sender_waits_for(out, 3, {"Tavik cues"}));
}

TEST(TavikValueSender, ItsEndReleasesEverythingItDrove) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    DmxOutService out(make_sacn_cid());
    TavikCueValues store;
    {
        TavikValueSender sender(out, store);
        TavikLevels levels;
        levels.universes[9].levels[5] = 1;
        ASSERT_TRUE(store.try_publish(levels));
        ASSERT_TRUE(sender_waits_for(out, 9, {"Tavik cues"}));
    }
    EXPECT_TRUE(sender_waits_for(out, 9, {}));
}

// Lines of the "Tavik cues" category logged after `mark`.
std::vector<std::string> sender_lines_after(uint64_t mark) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    std::vector<std::string> out;
    for (const LogEntry& e : entries)
        if (e.category == "Tavik cues") out.push_back(e.message);
    return out;
}

TEST(TavikValueSender, SaysOnceWhenAUniverseStartsAndReleasesAnEmptyOne) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    DmxOutService out(make_sacn_cid());
    TavikCueValues store;
    TavikValueSender sender(out, store);
    const uint64_t mark = latest_log_sequence();
    const std::string line = "Universe 3: the cues' Tavik values are sent on it from now.";

    TavikLevels levels;
    levels.universes[3].levels[0] = 200;
    ASSERT_TRUE(store.try_publish(levels));
    ASSERT_TRUE(sender_waits_for(out, 3, {"Tavik cues"}));
    levels.universes[3].levels[0] = 100;
    ASSERT_TRUE(store.try_publish(levels));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sender_lines_after(mark), std::vector<std::string>{line}) << "other values: no new line";

    // Every channel back to -1: released in the same pass although the universe is published.
    levels.universes[3] = TavikUniverse{};
    ASSERT_TRUE(store.try_publish(levels));
    EXPECT_TRUE(sender_waits_for(out, 3, {}));
    levels.universes[3].idle[4] = 0;
    ASSERT_TRUE(store.try_publish(levels));
    EXPECT_TRUE(sender_waits_for(out, 3, {"Tavik cues"})) << "resting values alone are sent";
    EXPECT_EQ(sender_lines_after(mark), (std::vector<std::string>{line, line}));

    // A new show empties the store; its first publication (generation 1 again) is acted on.
    store.clear();
    ASSERT_TRUE(store.try_publish(TavikLevels{}));
    EXPECT_TRUE(sender_waits_for(out, 3, {}));
}

// Data packets of universe 1 heard until one satisfies `done`; false when none did in 10 s.
bool hear_until(test::Listener& wire, const std::function<bool(const test::Heard&)>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up)
        for (const test::Heard& h : wire.take(1, 0.2))
            if (h.universe == 1 && !h.terminated() && h.slots.size() == 512 && done(h)) return true;
    return false;
}

// The real engine thread, this sender and the sACN output: a canvas patched at 1/1 and a Tavik at
// 1/85, both held by a test pattern and let go again ("Show"), rest on their slots (the Tavik's
// intensity, slot 85, at its start value 255). Once the Tavik is removed from the project, or
// patched elsewhere, its slot carries nothing of it from the next packets on, while the canvas
// goes on resting on its own.
TEST(TavikValueSender, ATavikGoneFromTheProjectLeavesItsSlots) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    const FixtureKey wall{1, 1, true}, tavik{1, 85, false}, moved{1, 200, false};
    auto hold_of = [](const FixtureKey& f) {
        lu::TestHold h;
        h.universe = f.universe;
        h.address = f.address;
        h.canvas = f.is_canvas;
        h.values = f.is_canvas ? std::vector<std::pair<int32_t, int32_t>>{{73, 255}, {74, 255}}
                               : std::vector<std::pair<int32_t, int32_t>>{{1, 255}, {2, 0}};
        return h;
    };
    struct Case {
        const char* what;
        std::vector<FixtureKey> project;  // after the change
        std::vector<lu::TestHold> holds;  // then: the test pattern again, where the Tavik is now
        int new_slot;                     // where the Tavik's intensity is heard then; 0: nowhere
    };
    const Case cases[] = {{"removed", {wall}, {}, 0},
                          {"patched at 1/200", {wall, moved}, {hold_of(wall), hold_of(moved)}, 200}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DmxOutService out(test::cid_of(0x91));
        DmxOutService::Settings on;
        on.on = true;
        out.configure(on);
        test::Listener wire({1});
        ASSERT_TRUE(wire.ok());
        wire.only_from(test::cid_of(0x91));
        TavikValueSender sender(out);
        enginetest::TestSink sink;
        sink.record = false;
        Engine engine{sink};
        engine.start({60, 1});
        auto set_project = [&](std::vector<FixtureKey> fixtures, bool new_show) {
            cmd::SetCues set;
            set.cues = std::make_shared<const std::vector<CueSpec>>();
            set.new_show = new_show;
            set.fixtures = std::move(fixtures);
            engine.post(std::move(set));
        };
        set_project({wall, tavik}, true);
        engine.post(cmd::SetTestHolds{{hold_of(wall), hold_of(tavik)}});
        // Slot numbers from 1: channel c of a fixture at address a is slot a + c - 1.
        auto slot = [](const test::Heard& h, int n) { return int(h.slots[std::size_t(n - 1)]); };
        ASSERT_TRUE(hear_until(wire, [&](const test::Heard& h) { return slot(h, 85) == 255 && slot(h, 86) == 0; }))
            << "the held Tavik never reached the wire";
        // Back on "Show": let go, the Tavik rests there at its start values (the same 255).
        engine.post(cmd::SetTestHolds{});
        set_project(k.project, false);
        if (!k.holds.empty()) engine.post(cmd::SetTestHolds{k.holds});
        bool back = false;
        ASSERT_TRUE(hear_until(wire, [&](const test::Heard& h) { return slot(h, 85) == 0; }))
            << "the Tavik's slot kept its value";
        // From then on: nothing of it at 85 again, the canvas resting at full master (slot 73),
        // and the Tavik heard where it is now patched.
        int heard = 0;
        ASSERT_TRUE(hear_until(wire, [&](const test::Heard& h) {
            back = back || slot(h, 85) != 0;
            EXPECT_EQ(slot(h, 73), 255);
            ++heard;
            return heard >= 10 && (k.new_slot == 0 || slot(h, k.new_slot) == 255);
        }));
        EXPECT_FALSE(back) << "the old slot came back";
        engine.stop();
    }
}

}  // namespace
}  // namespace vh
