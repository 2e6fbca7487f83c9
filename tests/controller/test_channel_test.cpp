// The DMX test channel at the sACN output service, and on the wire in the program's own network.
#include "controller_rig.h"

#include "dmx_test_util.h"
#include "io/dmx_out_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vh::test {
namespace {

// Sets the controller's test channel and looks for its effect in the controller's own fields, the
// output service's status, the log and the packets received. The service works in a loop of its
// own, so its status lags behind a call: producers_now reads it once, and test_producers repeats
// that until the expected list appears or the time runs out. A universe the service does not list
// gives an empty list, the same as one with no producers, and that is how a release is recognised.
// The network test plays a console as well, because the channel is merged over a console's levels.
std::vector<std::string> producers_now(DmxOutService& service, std::int32_t universe) {
    for (const auto& row : service.status().universes)
        if (row.universe == universe) return row.producers;
    return {};
}

// The service takes levels at once and lists them after its loop's next pass.
std::vector<std::string> test_producers(DmxOutService& service, std::int32_t universe,
                                        const std::vector<std::string>& expected) {
    // Holds the last list read, so after a timeout the caller's comparison shows what was there
    // instead.
    std::vector<std::string> now;
    enginetest::wait_until_true([&] { return (now = producers_now(service, universe)) == expected; },
                                std::chrono::milliseconds(5000));
    return now;
}

TEST(TestChannel, LimitsReleasesAndSaysOnlyWhatChanged) {
    ControllerRig rig;
    ShowController& c = rig.c();
    DmxOutService& out = *c.dmx_out_service();
    enginetest::LogWatch log;

    c.set_test_channel(false, 5, 5, 5);
    EXPECT_TRUE(log.take("DMX out").empty()) << "off while off says nothing";

    // Each value is limited on its own: universe 0 becomes 1, channel 600 becomes 512 and level
    // 300 becomes 255. The log line gives the limited values.
    c.set_test_channel(true, 0, 600, 300);
    EXPECT_EQ(c.test_channel.universe, 1);
    EXPECT_EQ(c.test_channel.channel, 512);
    EXPECT_EQ(c.test_channel.value, 255);
    EXPECT_EQ(log.take("DMX out"),
              std::vector<std::string>{"Test channel on: universe 1 channel 512 at 255, merged over the console."});
    EXPECT_EQ(test_producers(out, 1, {"Test"}), std::vector<std::string>{"Test"});

    // Universe 70000 is limited to 63999. Moving while on has to release universe 1, or the old
    // level would go on being sent there.
    c.set_test_channel(true, 70000, 1, 10);
    EXPECT_EQ(c.test_channel.universe, 63999);
    EXPECT_TRUE(test_producers(out, 1, {}).empty()) << "the first universe was released";
    EXPECT_EQ(test_producers(out, 63999, {"Test"}), std::vector<std::string>{"Test"});
    EXPECT_TRUE(log.take("DMX out").empty()) << "still on: nothing said";

    c.set_test_channel(false, 70000, 1, 10);
    EXPECT_TRUE(test_producers(out, 63999, {}).empty());
    // take hands out the lines since the last take, so exactly one line belongs to the switch off.
    EXPECT_EQ(log.take("DMX out"), std::vector<std::string>{"Test channel off."});
    EXPECT_EQ(c.test_channel.value, 10) << "the last values stay for the panel";
}

TEST(TestChannel, OpeningAnotherShowSwitchesItOff) {
    ControllerRig rig;
    const std::filesystem::path other = rig.save_into("Other");
    // This update comes before the channel is switched on, so the folder set by the save is
    // already known and does not count as a change later.
    rig.c().update();
    rig.c().set_test_channel(true, 3, 1, 255);
    rig.c().update();
    EXPECT_TRUE(rig.c().test_channel.on) << "the same folder keeps it";
    enginetest::LogWatch log;
    rig.c().open_folder(other);  // the same folder, opened again, is still the folder it was
    rig.c().update();
    EXPECT_TRUE(rig.c().test_channel.on);
    const std::filesystem::path second = rig.root / "Second";
    std::filesystem::create_directories(second);
    // Saving to a different folder is what changes the show's place here. The channel goes off at
    // the next update.
    ASSERT_TRUE(rig.c().save_to(second, false));
    rig.c().update();
    EXPECT_FALSE(rig.c().test_channel.on);
    EXPECT_TRUE(test_producers(*rig.c().dmx_out_service(), 3, {}).empty());
    // The message is counted rather than compared with the whole list, since other lines of this
    // category may be present. It must come once.
    const std::vector<std::string> lines = log.lines("DMX out");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Test channel off."), 1);
}

// The show switches sACN on; the controller's test channel is merged over a console and sent to
// the universe's default multicast group with this computer's CID.
TEST(TestChannel, WithSacnOnTheLevelGoesOutToTheDefaultGroup) {
    ControllerRig rig;
    const std::int32_t universe = 7;
    Listener receiver({universe});
    ASSERT_TRUE(receiver.ok());
    // The console's packets go to the same universe, so the receiver keeps only those with this
    // service's CID. Otherwise the console itself would be heard first.
    receiver.only_from(rig.c().dmx_out_service()->cid);
    rig.c().edit_dmx_out("Switch sACN on", [](DmxOutConfig& d) { d.on = true; });
    rig.c().update();
    rig.c().set_test_channel(true, universe, 10, 200);
    const SacnCid desk = cid_of(0x42);
    // Sixteen slots, all at 5, so a slot that the test channel does not set can be told from one
    // it does.
    Bytes levels(16, 5);
    std::vector<Heard> heard;
    // The console sends again in every round, because merging needs its levels and a single packet
    // could be missed. The loop ends at the first packet heard, or after 100 rounds.
    for (int i = 0; i < 100 && heard.empty(); ++i) {
        console_send(universe, 100, desk, "Desk", levels);
        heard = receiver.take(1, 0.05);
    }
    ASSERT_FALSE(heard.empty()) << "nothing was sent to the group of universe 7";
    // The group holds 239 and 255 in its top two bytes and the universe in the lower 16 bits, so
    // universe 7 ends in 0 and 7.
    EXPECT_EQ(heard[0].group, (239u << 24) | (255u << 16) | static_cast<std::uint32_t>(universe));
    EXPECT_EQ(heard[0].universe, universe);
    // Guards the index below: channels count from 1 and slots from 0, so channel 10 is slots[9].
    ASSERT_GE(heard[0].slots.size(), 10u);
    EXPECT_EQ(heard[0].slots[9], 200);
    EXPECT_EQ(heard[0].slots[0], 5) << "the console's level under ours";
    rig.c().set_test_channel(false, universe, 10, 200);
}

}  // namespace
}  // namespace vh::test
