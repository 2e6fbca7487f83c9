// The Tavik value sender: what the engine publishes reaches the sACN output as the producer
// "Tavik cues", and a universe no longer published is released.
#include "devices/tavik_value_sender.h"
#include "app/log.h"
#include "io/dmx_out_service.h"
#include "io/sacn_cid.h"
#include "net_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace vh
