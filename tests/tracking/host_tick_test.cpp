// The core's tick on a Host driven by hand: messages put in its queue, console levels in its
// table, commands caught by a recording transport, and the clock given to each tick.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracking/core_log.h"
#include "tracking/host.h"
#include "tracking/uwb_messages.h"
#include "simulated_ranges.h"
#include "tracking_test_util.h"

namespace tindrel {
namespace host_tick_test {

// Catches the commands the core sends.
struct CommandRecorder : ITransport {
    std::vector<std::pair<std::string, std::string>> sent;  // address, text
    bool open() override { return true; }
    void close() override {}
    bool is_open() const override { return true; }
    std::vector<Datagram> receive() override { return {}; }
    bool send(const std::string& address, const std::string& text) override {
        sent.emplace_back(address, text);
        return true;
    }
    const char* kind() const override { return "recorder"; }
};

// The core's log lines since `after` that contain `part`.
std::vector<std::string> log_lines(std::uint64_t after, const std::string& part) {
    std::vector<vh::LogEntry> entries;
    core_log().snapshot_after(after, entries);
    std::vector<std::string> out;
    for (const vh::LogEntry& e : entries)
        if (e.message.find(part) != std::string::npos) out.push_back(e.category + ": " + e.message);
    return out;
}

void queue(Host& host, const std::string& text, const std::string& sender = "10.0.0.2") {
    UwbMessage m = parse_uwb_message(text, sender, 0.0);
    ASSERT_TRUE(m.valid) << text;
    host.uwb_receiver.queue.push_back(std::move(m));
}

TEST(CoreTick, AnchorsComeOnlineOnceAndFollowTheirAddress) {
    Host host;
    host.state.anchors["A1"].eui = "A1";
    host.state.anchors["A1"].name = "Stage left";
    host.state.anchors["A2"].eui = "A2";  // no name: logged by its EUI
    const std::uint64_t before = core_log().latest_sequence();

    queue(host, R"({"eui":"A1","type":"heartbeat"})");
    queue(host, R"({"eui":"A1","type":"anchor"})");
    queue(host, R"({"eui":"A2","type":"anchor","ip":"10.0.0.7"})", "10.0.0.3");
    queue(host, R"({"eui":"ZZ","type":"heartbeat"})");
    queue(host, R"({"eui":"T1","type":"tracker"})");
    host.tick_at(50.0);
    EXPECT_TRUE(host.uwb_receiver.queue.empty()) << "the tick takes the whole queue";
    queue(host, R"({"eui":"A1","type":"heartbeat"})");
    host.tick_at(50.5);

    EXPECT_EQ(log_lines(before, "online."),
              (std::vector<std::string>{"UWB: Anchor 'Stage left' online.", "UWB: Anchor 'A2' online."}));
    EXPECT_TRUE(host.state.anchors.at("A1").online && host.state.anchors.at("A2").online);
    EXPECT_EQ(host.state.anchors.at("A1").address, "10.0.0.2");
    EXPECT_EQ(host.state.anchors.at("A2").address, "10.0.0.7") << "the message's own ip";
    EXPECT_EQ(host.state.last_heard.at("A1"), 50.5);
    EXPECT_EQ(host.state.last_heard.at("ZZ"), 50.0) << "heard, though not in the setup";
    EXPECT_EQ(host.state.anchors.count("ZZ"), 0u);
    EXPECT_EQ(host.state.device_kinds.at("ZZ"), "anchor");
    EXPECT_EQ(host.state.device_kinds.at("T1"), "tracker");
    EXPECT_EQ(host.state.last_heard.count("T1"), 0u);
    EXPECT_TRUE(log_lines(before, "now takes commands").empty());

    // A datagram naming the anchor from elsewhere moves its commands, and says so once.
    queue(host, R"({"eui":"A1","type":"heartbeat"})", "10.0.0.66");
    queue(host, R"({"eui":"A1","type":"heartbeat"})", "10.0.0.66");
    host.tick_at(51.0);
    EXPECT_EQ(host.state.anchors.at("A1").address, "10.0.0.66");
    EXPECT_EQ(log_lines(before, "now takes commands"),
              std::vector<std::string>{"UWB: Anchor 'Stage left' now takes commands at 10.0.0.66 (was 10.0.0.2)."});
}

// What is heard now: an anchor silent more than 3 s is not heard, a tracker without a fix for
// more than 1 s (its coast) not located; both keep what ranging and the last place need. One line
// when the last anchor falls silent, one when they are heard again.
TEST(CoreTick, SilentAnchorsAndTrackersAreNotHeardUntilRangingIsBack) {
    Host host;
    const std::vector<test::SimulatedAnchor> anchors = test::square_of_anchors();
    const std::vector<test::StandingTracker> tracker = {{"0B01", {2000, 3000, 1000}}};
    test::set_up(host, anchors, tracker);
    const std::uint64_t before = core_log().latest_sequence();
    const double tick = 1.0 / 44.0;
    double now = 100.0;
    const auto run = [&](double seconds, bool ranging) {
        for (double end = now + seconds - tick / 2; now < end;) {
            now += tick;
            if (ranging) test::queue_reports(host, anchors, tracker, now);
            host.tick_at(now);
        }
    };
    const Tracker& t = host.state.trackers.at("0B01");
    const auto heard = [&] {
        int n = 0;
        for (const auto& entry : host.state.anchors) n += entry.second.heard;
        return n;
    };

    run(1.0, true);
    EXPECT_EQ(heard(), 4);
    ASSERT_TRUE(t.has_position);
    EXPECT_NEAR(t.position.x, 2000.0f, 50.0f);
    const double last_report = now;

    // The last fix is solved from ranges up to 0.2 s old: the tracker coasts 1 s on from it.
    struct Moment {
        double after;  // seconds of silence
        bool located;
        int anchors_heard;
    };
    for (const Moment& m : {Moment{1.15, true, 4}, Moment{1.25, false, 4}, Moment{2.98, false, 4},
                            Moment{3.02, false, 0}, Moment{4.0, false, 0}}) {
        run(last_report + m.after - now, false);
        SCOPED_TRACE(now - last_report);
        EXPECT_EQ(t.has_position, m.located);
        EXPECT_EQ(heard(), m.anchors_heard);
    }
    for (const auto& entry : host.state.anchors) EXPECT_TRUE(entry.second.online) << "the ranging plan's flag stays";
    EXPECT_NEAR(t.position.x, 2000.0f, 50.0f) << "the last place is kept";
    EXPECT_EQ(log_lines(before, "heard"),
              std::vector<std::string>{
                  "UWB: No anchor heard for 3 s: the trackers are not located until ranging comes back."});

    // Ranging back: heard and located on the first tick, and said once.
    run(tick, true);
    EXPECT_EQ(heard(), 4);
    EXPECT_TRUE(t.has_position);
    run(1.0, true);
    EXPECT_EQ(log_lines(before, "heard"),
              (std::vector<std::string>{
                  "UWB: No anchor heard for 3 s: the trackers are not located until ranging comes back.",
                  "UWB: Anchors heard again: ranging is back."}));

    // The receiver stopped: nothing is heard, and the engine keeps what ranging needs.
    host.forget_heard();
    EXPECT_EQ(heard(), 0);
    EXPECT_FALSE(t.has_position);
    EXPECT_TRUE(host.state.anchors.at("0A01").online);
}

TEST(CoreTick, TrackerBatteryAndOrientation) {
    Host host;
    host.state.trackers["T"].eui = "T";
    const struct {
        const char* battery;
        float expected;
    } batteries[] = {{"150", 1.0f}, {"-5", 0.0f}, {"42", 0.42f}, {"100", 1.0f}};
    for (const auto& b : batteries) {
        queue(host, std::string(R"({"eui":"T","type":"tracker","battery":)") + b.battery + "}");
        host.tick_at(1.0);
        EXPECT_FLOAT_EQ(host.state.trackers.at("T").battery, b.expected) << b.battery;
    }
    const struct {
        const char* quat;
        std::array<float, 4> expected;  // x, y, z, w
    } quats[] = {{"[0,0,0,0]", {0, 0, 0, 1}},
                 {"[2,0,0,0]", {0, 0, 0, 1}},
                 {"[0,3,0,4]", {0.6f, 0, 0.8f, 0}},
                 {"[1e-13,0,0,0]", {0, 0, 0, 1}},
                 {"[3e38,3e38,0,0]", {0.70710677f, 0, 0, 0.70710677f}}};
    for (const auto& q : quats) {
        host.state.trackers.at("T").orientation = {9, 9, 9, 9};
        queue(host, std::string(R"({"eui":"T","type":"tracker","quat":)") + q.quat + "}");
        host.tick_at(1.0);
        const auto& o = host.state.trackers.at("T").orientation;
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(o[i], q.expected[i]) << q.quat << " element " << i;
    }
    // Values of devices that are not trackers of the setup are not kept anywhere.
    queue(host, R"({"eui":"U","type":"tracker","battery":50,"quat":[0,1,0,0]})");
    host.tick_at(1.0);
    EXPECT_EQ(host.state.trackers.count("U"), 0u);
}

TEST(CoreTick, CompanionLevelsPickTheFollowValue) {
    Host host;
    host.state.companions[1] = CompanionChannel{5, 10};
    host.state.companions[2] = CompanionChannel{5, 11};
    host.state.companions[3] = CompanionChannel{5, 513};  // past the levels held
    host.state.companions[4] = CompanionChannel{6, 1};    // a universe the console never sent
    host.state.companions[5] = CompanionChannel{5, 0};
    host.console_levels[5] = std::vector<std::uint8_t>(512, 0);
    auto& levels = host.console_levels[5];
    const auto target = [&](int f) {
        const auto it = host.state.fixture_states.find(f);
        return it == host.state.fixture_states.end() ? -1 : it->second.target;
    };

    levels[9] = 128;
    levels[10] = 0;
    double now = 100.0;
    for (int i = 0; i < 6; ++i, now += 0.0227) {
        levels[10] = static_cast<std::uint8_t>(i * 10);  // changes every tick
        host.tick_at(now);
    }
    EXPECT_EQ(target(1), 50) << "128 held for 0.1 s";
    EXPECT_EQ(target(2), -1) << "a level that keeps changing sets nothing";
    for (int f : {3, 4, 5}) EXPECT_EQ(target(f), -1) << f;

    // Held for just under 0.1 s: not yet.
    levels[9] = 255;
    host.tick_at(200.0);
    host.tick_at(200.0625);
    EXPECT_EQ(target(1), 50);
    host.tick_at(200.125);
    EXPECT_EQ(target(1), 100);

    // A value is applied once: a target changed elsewhere is left until the level moves.
    host.state.fixture_states[1].target = 7;
    host.tick_at(201.0);
    EXPECT_EQ(target(1), 7);

    // 1 rounds to 0, which equals the last applied only after 0 was applied.
    levels[9] = 1;
    host.tick_at(300.0);
    host.tick_at(300.25);
    EXPECT_EQ(target(1), 0);

    // A level of 0 that holds sets nothing while the last target applied is 0.
    Host fresh;
    fresh.state.companions[8] = CompanionChannel{1, 1};
    fresh.console_levels[1] = std::vector<std::uint8_t>(512, 0);
    fresh.tick_at(1.0);
    fresh.tick_at(2.0);
    EXPECT_EQ(fresh.state.fixture_states.count(8), 0u);
    EXPECT_TRUE(fresh.companion_watch.at(8).seen);
}

// A follow channel is read once its level has held 0.1 s. One the console never sends is read as
// no follow value once sACN would count its source as lost, so a light with no console at all is
// still aimed; a console heard later sets its value as usual. Forgetting the follows starts over.
TEST(CoreTick, AFollowChannelTheConsoleNeverSendsIsReadAsNoneAfterASilence) {
    Host host;
    host.state.fixtures[1] = PatchedFixture{};
    host.state.fixtures[2] = PatchedFixture{};
    host.state.fixtures[3] = PatchedFixture{};
    host.state.companions[1] = CompanionChannel{5, 10};
    host.state.companions[2] = CompanionChannel{6, 1};  // a universe the console never sent
    host.console_levels[5] = std::vector<std::uint8_t>(512, 0);
    host.console_levels[5][9] = 128;

    double now = 100.0;
    host.tick_at(now);
    EXPECT_FALSE(host.follow_read(1));
    EXPECT_FALSE(host.follow_read(2));
    EXPECT_TRUE(host.follow_read(3)) << "no follow channel: nothing to wait for";
    host.tick_at(now += 0.125);
    EXPECT_TRUE(host.follow_read(1));
    EXPECT_FALSE(host.follow_read(2));
    host.tick_at(now = 102.45);
    EXPECT_FALSE(host.follow_read(2)) << "2.45 s without the console";
    host.tick_at(now = 102.5);
    EXPECT_TRUE(host.follow_read(2)) << "2.5 s without the console";
    EXPECT_EQ(host.target_of(2), 0);

    // The console comes: its level sets the follow value once it has held.
    host.console_levels[6] = std::vector<std::uint8_t>(512, 0);
    host.console_levels[6][0] = 255;
    host.tick_at(now += 0.05);
    host.tick_at(now += 0.125);
    EXPECT_EQ(host.target_of(2), 100);
    EXPECT_TRUE(host.follow_read(2));

    // Forgotten: neither is read until heard again, or silent for as long again.
    host.forget_follows();
    host.console_levels[5] = std::vector<std::uint8_t>(512, 0);
    host.tick_at(now = 200.0);
    EXPECT_FALSE(host.follow_read(1));
    EXPECT_FALSE(host.follow_read(2));
    host.tick_at(now += 0.125);
    EXPECT_TRUE(host.follow_read(1));
    host.tick_at(now = 202.4);
    EXPECT_FALSE(host.follow_read(2));
    host.tick_at(now = 202.6);
    EXPECT_TRUE(host.follow_read(2));
}

TEST(CoreTick, TheConsoleInputFollowsTheSetup) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    Host host;
    host.state.fixtures[1].universe = 7;
    host.state.fixtures[2].universe = 9;
    host.state.companions[1] = CompanionChannel{9, 3};
    host.state.companions[2] = CompanionChannel{9, 4};
    host.state.network_settings.sacn_priority = 150;
    host.tick_at(1.0);
    EXPECT_TRUE(host.console_input.universe_status().empty()) << "nothing is watched while it does not run";
    EXPECT_EQ(host.console_input.priority_ceiling.load(), 100);

    ASSERT_TRUE(host.console_input.start(ReceiveMode::sacn, {}, "", 100, nullptr));
    host.tick_at(2.0);
    std::vector<int> watched;
    for (const auto& u : host.console_input.universe_status()) watched.push_back(u.universe);
    std::sort(watched.begin(), watched.end());
    EXPECT_EQ(watched, (std::vector<int>{7, 9})) << "each universe once";
    EXPECT_EQ(host.console_input.priority_ceiling.load(), 150);

    std::vector<int> levels(512, 0);
    levels[2] = 128;
    levels[3] = 255;
    const nlohmann::json spec = nlohmann::json::array({{{"to", 9}, {"priority", 120}, {"levels", levels}}});
    ASSERT_EQ(test::send_sacn(spec.dump()), 0);
    ASSERT_TRUE(test::wait_until([&] { return host.console_input.copy_levels().count(9) == 1; }, 5.0));
    host.tick_at(3.0);
    host.tick_at(3.25);
    EXPECT_EQ(host.state.fixture_states.at(1).target, 50);
    EXPECT_EQ(host.state.fixture_states.at(2).target, 100);

    // Stopped, the table keeps the last levels.
    host.console_input.stop();
    host.tick_at(4.0);
    ASSERT_EQ(host.console_levels.count(9), 1u);
    EXPECT_EQ(host.console_levels.at(9)[2], 128);
}

TEST(CoreTick, CalibrationStagesFreezeRanging) {
    for (const std::uint8_t stage : {1, 2, 0, 4, 5}) {
        SCOPED_TRACE(static_cast<int>(stage));
        Host host;
        auto recorder = std::make_unique<CommandRecorder>();
        CommandRecorder* sent = recorder.get();
        host.transport = std::move(recorder);
        host.transport_in_use = host.transport.get();
        host.state.anchors["00:00:00:00:00:00:00:01"].eui = "00:00:00:00:00:00:00:01";
        host.state.trackers["00:00:00:00:00:00:01:02"].eui = "00:00:00:00:00:00:01:02";
        host.state.calibration_stage = stage;
        queue(host, R"({"eui":"00:00:00:00:00:00:00:01","type":"anchor",
                        "distances":[{"target_eui":"00:00:00:00:00:00:01:02","distance_mm":1500}]})");
        host.tick_at(10.0);
        host.tick_at(10.2);
        const bool frozen = stage == 1 || stage == 2;
        EXPECT_EQ(sent->sent.empty(), frozen);
        EXPECT_FALSE(host.state.trackers.begin()->second.has_position);
        EXPECT_EQ(host.state.calibration_stage, stage);
    }
}

TEST(CoreTick, TheTraceSweepsInSinglePrecision) {
    Host host;
    host.trace.on = true;
    // 2000 mm/s at 44 ticks a second: 45.454548 mm a tick in float32, so the 132nd tick is the
    // first to reach 6000 (131 ticks give 5954.55) and 132 more bring it back to 0.
    for (int tick = 1; tick <= 131; ++tick) host.tick_at(tick * 0.01);
    EXPECT_NEAR(host.trace.position_mm, 5954.55f, 0.01f);
    EXPECT_EQ(host.trace.direction, 1);
    host.tick_at(1.32);
    EXPECT_EQ(host.trace.position_mm, 6000.0f);
    EXPECT_EQ(host.trace.direction, -1);
    for (int tick = 1; tick <= 131; ++tick) host.tick_at(2.0);
    EXPECT_GT(host.trace.position_mm, 0.0f);
    EXPECT_EQ(host.trace.direction, -1);
    host.tick_at(3.0);
    EXPECT_EQ(host.trace.position_mm, 0.0f);
    EXPECT_EQ(host.trace.direction, 1);

    // Static or off: the position stays.
    host.tick_at(3.1);
    const float held = host.trace.position_mm;
    host.trace.one_point_each = true;
    host.tick_at(3.2);
    host.trace.one_point_each = false;
    host.trace.on = false;
    host.tick_at(3.3);
    EXPECT_EQ(host.trace.position_mm, held);
}

}  // namespace host_tick_test
}  // namespace tindrel
