// Aiming a moving light at a performer over a console, on the wire, in this test program's own
// network: a console (tests/tracking/sacn_send.py) on universe 1 at priority 100 sends follow
// value 7 on the fixture's companion channel; the real sACN output runs at 150; a 16-bit head
// calibrated from the forward model (tests/tracking/moving_head.py) follows the PosiStageNet
// tracker that row 7 names, which the test publishes into the tracker directory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/log.h"
#include "app/subprocess.h"
#include "dmx_test_util.h"
#include "io/dmx_out_service.h"
#include "net_test_util.h"
#include "stage/turn_point.h"
#include "stepped_loop.h"
#include "tracking/fixture_aiming.h"
#include "tracking/service/follow_hold.h"
#include "tracking/service/tracker_directory.h"
#include "tracking/service/tracking_service.h"

namespace vh {
namespace aiming_net_test {

const char* const kHeadLibrary = R"({"fixtures": [{"name": "Head", "modes": [{"name": "Ext", "channel_span": 5,
  "functions": [{"attribute": "Pan", "channel": 1, "data_type": "16Bit"},
                {"attribute": "Tilt", "channel": 3, "data_type": "16Bit"},
                {"attribute": "Dimmer", "channel": 5, "data_type": "8Bit"}]}]}]})";

constexpr int kCompanion = 20;   // the follow channel on universe 1
constexpr int kConsoleOnly = 100;  // a channel only the console sends

// The tracking loop's clock in this test, which the test's tracker is heard by too: each tick
// moves it on by exactly one period, however late a busy machine lets the tick run, so "lost"
// after 2 s and the 0.5 s ease are counted in ticks. Each period is still waited out for real,
// so the wire keeps its pace.
std::atomic<std::int64_t> loop_now{0};

std::int64_t now_ns() { return loop_now.load(); }

TrackingService::LoopClock stepped_loop_clock() {
    loop_now.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
    TrackingService::LoopClock clock;
    clock.now_ns = now_ns;
    clock.sleep_until_ns = [](std::int64_t deadline) {
        const std::int64_t step = deadline - loop_now.load();
        if (step <= 0) return;
        std::this_thread::sleep_for(std::chrono::nanoseconds(step));
        loop_now.store(deadline);
    };
    return clock;
}

// Publishes PSN trackers into the directory every 20 ms while `on`: one named "Dancer", and any
// added with `also`.
class PsnPublisher {
public:
    explicit PsnPublisher(TrackerRef ref) {
        KnownTracker t;
        t.ref = std::move(ref);
        t.name = "Dancer";
        trackers_.push_back(std::move(t));
        thread_ = std::thread([this] {
            while (!quit_.load()) {
                if (on_.load()) {
                    std::vector<KnownTracker> list;
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        list = trackers_;
                    }
                    for (KnownTracker& t : list) {
                        t.last_heard_ns = now_ns();
                        t.live = true;
                    }
                    TrackerDirectory::instance().publish(true, list);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~PsnPublisher() {
        quit_.store(true);
        thread_.join();
        TrackerDirectory::instance().replace(true, {});
    }
    void set(const std::array<double, 3>& place) {
        std::lock_guard<std::mutex> lock(mutex_);
        trackers_.front().position = place;
    }
    void also(TrackerRef ref, const std::string& name, const std::array<double, 3>& place) {
        KnownTracker t;
        t.ref = std::move(ref);
        t.name = name;
        t.position = place;
        std::lock_guard<std::mutex> lock(mutex_);
        trackers_.push_back(std::move(t));
    }
    void on(bool yes) { on_.store(yes); }

private:
    std::mutex mutex_;
    std::vector<KnownTracker> trackers_;
    std::atomic<bool> on_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// Our output's packets for universe 1: pan and tilt (16 bits) and two console channels.
struct Wire {
    int pan = -1, tilt = -1, follow = -1, console_only = -1;
};

Wire last_wire(test::Listener& listener, const SacnCid& ours) {
    Wire w;
    for (const test::Heard& h : listener.take(8, 0.3)) {
        if (h.cid != ours || h.root != 4 || h.universe != 1 || h.slots.size() < 101) continue;
        w.pan = h.slots[0] * 256 + h.slots[1];
        w.tilt = h.slots[2] * 256 + h.slots[3];
        w.follow = h.slots[kCompanion - 1];
        w.console_only = h.slots[kConsoleOnly - 1];
    }
    return w;
}

bool wait_for_wire(test::Listener& listener, const SacnCid& ours, const std::function<bool(const Wire&)>& done,
                   double seconds, Wire& seen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const Wire w = last_wire(listener, ours);
        if (w.pan >= 0) seen = w;
        if (w.pan >= 0 && done(w)) return true;
    }
    return false;
}

bool log_ends_with(std::uint64_t after, const std::string& ending) {
    std::vector<LogEntry> all;
    Log::get().snapshot_after(after, all);
    for (const LogEntry& e : all)
        if (e.category == "Tindrel" && e.message.size() >= ending.size() &&
            e.message.compare(e.message.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    return false;
}

// The console's levels on universe 1: 11 on channels 1 to 4 (under a head's pan and tilt), 77 on
// a channel only it sends, the rest 0.
nlohmann::json console_levels() {
    nlohmann::json levels = nlohmann::json::array();
    for (int c = 1; c <= 512; ++c) levels.push_back(c <= 4 ? 11 : c == kConsoleOnly ? 77 : 0);
    return levels;
}

// On universe 1: a console at priority 100 sending `levels` (tests/tracking/sacn_send.py), the
// real sACN output at 150 as `ours`, and a listener.
struct WireRig {
    WireRig(const nlohmann::json& levels, std::uint8_t cid) : ours(test::cid_of(cid)), out(ours), listener({1}) {
        console_sends(levels);
        DmxOutService::Settings settings;
        settings.on = true;
        settings.priority = 150;
        out.configure(settings);
    }
    ~WireRig() { end_console(); }
    bool ok() const { return started && listener.ok(); }
    // From now on the console sends these levels, 50 times a second, and no longer its last.
    void console_sends(const nlohmann::json& levels) {
        end_console();
        const nlohmann::json console = nlohmann::json::array(
            {{{"to", 1}, {"priority", 100}, {"levels", levels}, {"repeat", 1500}, {"interval", 0.02}}});
        console_process = std::make_unique<Subprocess>();
        started = console_process->start("/usr/bin/python3",
                                         {VH_SOURCE_DIR "/tests/tracking/sacn_send.py", console.dump()}, why);
    }
    void end_console() {
        if (!console_process) return;
        console_process->kill();
        console_process->wait();
    }

    std::unique_ptr<Subprocess> console_process;
    bool started = false;
    std::string why;
    const SacnCid ours;
    DmxOutService out;
    test::Listener listener;
};

// A 16-bit head of the forward model (tests/tracking/moving_head.py): its twelve calibration
// points in the setup's form, the fit the service makes of them, and the case itself.
struct HeadCase {
    nlohmann::json spec;
    nlohmann::json points = nlohmann::json::array();
    tindrel::FixtureModel model;
};

HeadCase head_case() {
    HeadCase head;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vh-aiming-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string heads = (dir / "heads.json").string();
    EXPECT_EQ(test::run_tool("/usr/bin/python3", {VH_SOURCE_DIR "/tests/tracking/moving_head.py", heads}), 0);
    nlohmann::json spec;
    std::ifstream(heads) >> spec;
    std::filesystem::remove_all(dir);
    for (const auto& c : spec["cases"])
        if (c["bits"] == 16 && c["points"].size() == 12) {
            head.spec = c;
            break;
        }
    std::vector<tindrel::CalibrationPoint> fit_points;
    for (const auto& p : head.spec["points"]) {
        head.points.push_back(
            {{"pan_dmx", p[0]}, {"tilt_dmx", p[1]}, {"uwb_x", p[2]}, {"uwb_y", p[3]}, {"uwb_z", p[4]}});
        fit_points.push_back({p[0].get<int>(), p[1].get<int>(), p[2].get<float>(), p[3].get<float>(), p[4].get<float>()});
    }
    EXPECT_FALSE(fit_points.empty()) << "no 16-bit case of twelve points";
    if (!fit_points.empty()) head.model = tindrel::fit_fixture_model(fit_points, 16, 16);
    return head;
}

// Ticks `loop` until `done` holds after a tick, for at most `seconds` of the machine's time: the
// console's packets reach the service's receiver at their own pace, whatever the loop's clock.
bool tick_until(test::SteppedLoop& loop, const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        loop.tick(true);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The anchors of the stepped loop and these trackers, as a setup's text lists them.
nlohmann::json anchors_and_trackers(const test::SteppedLoop& loop,
                                    const std::vector<std::pair<std::string, int>>& ids) {
    nlohmann::json anchors = nlohmann::json::array(), trackers = nlohmann::json::array();
    for (const auto& a : loop.anchors)
        anchors.push_back({{"eui", a.eui}, {"name", "Anchor " + a.eui}, {"x", a.at.x}, {"y", a.at.y}, {"z", a.at.z}});
    for (const auto& [eui, id] : ids)
        trackers.push_back({{"eui", eui}, {"name", "Tracker " + eui}, {"tracker_id", id}});
    return {{"anchors", anchors}, {"trackers", trackers}};
}

nlohmann::json head_fixture(int index, int address, int companion_address, const nlohmann::json& points) {
    return {{"index", index},
            {"fixture_name", "Head " + std::to_string(index)},
            {"fixture_type", "Head"},
            {"mode_name", "Ext"},
            {"universe", 1},
            {"start_address", address},
            {"footprint", 5},
            {"companion_universe", 1},
            {"companion_address", companion_address},
            {"bit_depths", {{"Pan", 16}, {"Tilt", 16}}},
            {"calibration_points", points}};
}

}  // namespace aiming_net_test

using namespace aiming_net_test;

TEST(TrackingAimingNet, FollowAimsOverTheConsoleHoldsWhenLostAndLetsGo) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;

    // The head: a 16-bit case of the forward model.
    const HeadCase head = head_case();
    ASSERT_TRUE(head.model.calibrated);
    const nlohmann::json& points = head.points;
    const tindrel::FixtureModel& model = head.model;
    auto expected = [&](const std::array<double, 3>& stage, double heading) {
        const std::array<double, 3> mm = tracker_point_mm(stage, heading);
        std::int32_t pan = 0, tilt = 0;
        EXPECT_TRUE(tindrel::aim_model(model, {static_cast<float>(mm[0]), static_cast<float>(mm[1]),
                                               static_cast<float>(mm[2])},
                                       16, 16, pan, tilt));
        return std::pair{pan, tilt};
    };
    const auto& held = head.spec["held_out"];
    // Stage places whose point in the tracking frame is a held-out point, at either heading.
    auto stage_place = [&](int i, double heading) {
        return unturn_point(held[i][0].get<double>() / 1000.0, held[i][1].get<double>() / 1000.0,
                            held[i][2].get<double>() / 1000.0, heading);
    };

    // The console: follow value 7 on the companion channel, its own levels elsewhere.
    nlohmann::json levels = console_levels();
    levels[kCompanion - 1] = follow_value_to_dmx(7);
    WireRig wire(levels, 0x67);
    ASSERT_TRUE(wire.ok()) << wire.why;
    const SacnCid& ours = wire.ours;
    DmxOutService& out = wire.out;
    test::Listener& listener = wire.listener;

    const TrackerRef dancer{TrackerKind::psn, 5, "10.0.0.9"};
    PsnPublisher psn(dancer);
    psn.set(stage_place(0, 0.0));
    psn.on(true);

    TrackingService service;
    service.set_loop_clock(stepped_loop_clock());
    service.set_dmx_out(&out);
    service.set_show_fixtures(kHeadLibrary);
    std::string error;
    ASSERT_TRUE(service.load_setup(
        nlohmann::json{{"fixtures", nlohmann::json::array({head_fixture(1, 1, kCompanion, points)})}}.dump(), error))
        << error;
    service.set_follow_targets({{7, dancer}});
    service.set_aiming(true);
    ASSERT_TRUE(service.start_tracking()) << service.snapshot().status;

    // Heading 0, then 90: pan and tilt on the wire are the aim at the published place turned
    // by the heading; the console's levels pass everywhere else.
    for (const double heading : {0.0, 90.0}) {
        SCOPED_TRACE(heading);
        service.set_heading_degrees(static_cast<float>(heading));
        psn.set(stage_place(1, heading));
        const std::pair<std::int32_t, std::int32_t> aim = expected(stage_place(1, heading), heading);
        const std::int32_t pan = aim.first, tilt = aim.second;
        Wire seen;
        EXPECT_TRUE(wait_for_wire(listener, ours, [&](const Wire& w) { return w.pan == pan && w.tilt == tilt; }, 30.0,
                                  seen))
            << "wire pan " << seen.pan << " tilt " << seen.tilt << ", aim " << pan << " " << tilt;
        EXPECT_EQ(seen.follow, follow_value_to_dmx(7));
        EXPECT_EQ(seen.console_only, 77);
    }
    const TrackingService::Snapshot running = service.snapshot();
    ASSERT_EQ(running.fixtures.size(), 1u);
    EXPECT_TRUE(running.fixtures[0].following);
    EXPECT_EQ(running.fixtures[0].follow_value, 7);
    EXPECT_EQ(running.driven_universes, std::vector<std::int32_t>{1});

    // Not published any more: held where it was.
    const auto [held_pan, held_tilt] = expected(stage_place(1, 90.0), 90.0);
    std::uint64_t mark = Log::get().latest_sequence();
    psn.on(false);
    ASSERT_TRUE(test::wait_until([&] { return log_ends_with(mark, " not heard: holding the light where it was."); },
                                 30.0));
    Wire seen;
    ASSERT_TRUE(wait_for_wire(listener, ours, [](const Wire&) { return true; }, 2.0, seen));
    EXPECT_EQ(seen.pan, held_pan);
    EXPECT_EQ(seen.tilt, held_tilt);
    // The snapshot is published at the end of the tick that logged the line.
    EXPECT_TRUE(test::wait_until([&] { return service.snapshot().fixtures[0].follow_holding; }, 10.0));

    // Heard again at another place: it eases there over 0.5 s.
    const auto [new_pan, new_tilt] = expected(stage_place(2, 90.0), 90.0);
    ASSERT_NE(new_pan, held_pan);
    mark = Log::get().latest_sequence();
    psn.set(stage_place(2, 90.0));
    psn.on(true);
    ASSERT_TRUE(test::wait_until([&] { return log_ends_with(mark, " heard again; moving to it."); }, 30.0));
    // The ease spans 22 ticks, each waited out for real: the wire shows places between.
    bool between = false;
    Wire last;
    EXPECT_TRUE(wait_for_wire(
        listener, ours,
        [&between, from = held_pan, to = new_pan, to_tilt = new_tilt](const Wire& w) {
            if (w.pan != from && w.pan != to) between = true;
            return w.pan == to && w.tilt == to_tilt;
        },
        30.0, last))
        << "wire pan " << last.pan << " tilt " << last.tilt;
    EXPECT_TRUE(between) << "the light eases rather than jumps";
    // And it stays there.
    ASSERT_TRUE(wait_for_wire(listener, ours, [](const Wire&) { return true; }, 2.0, last));
    EXPECT_EQ(last.pan, new_pan);
    EXPECT_EQ(last.tilt, new_tilt);

    // Aiming off lets go at once: our output ends universe 1 (Stream Terminated), after which
    // only the console's packets reach the fixtures.
    service.set_aiming(false);
    EXPECT_TRUE(service.snapshot().driven_universes.empty());
    bool ended = false;
    const auto off_at = std::chrono::steady_clock::now();
    while (!ended && std::chrono::steady_clock::now() - off_at < std::chrono::seconds(10))
        for (const test::Heard& h : listener.take(8, 0.3))
            if (h.cid == ours && h.universe == 1 && h.terminated()) ended = true;
    EXPECT_TRUE(ended) << "the producer's universe was let go";
    std::size_t ours_after = 0, console_after = 0;
    for (const test::Heard& h : listener.take(30, 0.5)) {
        if (h.universe != 1 || h.root != 4) continue;
        if (h.cid == ours && !h.terminated()) ++ours_after;
        if (h.cid != ours && h.slots.size() >= 4 && h.slots[0] == 11) ++console_after;
    }
    EXPECT_EQ(ours_after, 0u);
    EXPECT_GT(console_after, 0u) << "the console still sends its own pan";

    // Another program on UDP 7778: tracking does not start.
    service.stop_tracking();
    const int holder = test::hold_udp_port(7778);
    ASSERT_GE(holder, 0);
    EXPECT_FALSE(service.start_tracking());
    EXPECT_EQ(service.snapshot().status.rfind("Tindrel's anchor port (UDP 7778) is in use.", 0), 0u);
    EXPECT_FALSE(service.snapshot().running);
    ::close(holder);
}

// Two heads on one universe: Head 1 follows a tracker that is heard, Head 2 a row whose tracker
// was never heard. Head 2's log line says the light keeps its place, and it does: our packets
// carry the console's pan and tilt on its channels, beside Head 1's aim.
TEST(TrackingAimingNet, AFollowWhoseTrackerIsNotHeardLeavesTheConsolesPanAndTilt) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    const HeadCase head = head_case();
    ASSERT_TRUE(head.model.calibrated);
    constexpr int kSecondCompanion = 21;
    const std::array<int, 4> console_pan_tilt = {16, 32, 48, 64};  // Head 2's channels 6 to 9

    nlohmann::json levels = console_levels();
    for (int i = 0; i < 4; ++i) levels[5 + i] = console_pan_tilt[static_cast<std::size_t>(i)];
    levels[kCompanion - 1] = follow_value_to_dmx(5);
    levels[kSecondCompanion - 1] = follow_value_to_dmx(7);
    WireRig wire(levels, 0x68);
    ASSERT_TRUE(wire.ok()) << wire.why;
    const SacnCid& ours = wire.ours;
    test::Listener& listener = wire.listener;

    const TrackerRef dancer{TrackerKind::psn, 5, "10.0.0.9"};
    const TrackerRef unheard{TrackerKind::psn, 4, "127.0.0.1"};
    PsnPublisher psn(dancer);
    const auto& held = head.spec["held_out"];
    const std::array<double, 3> place = {held[0][0].get<double>() / 1000.0, held[0][1].get<double>() / 1000.0,
                                         held[0][2].get<double>() / 1000.0};
    psn.set(place);
    psn.on(true);
    const std::array<double, 3> mm = tracker_point_mm(place, 0.0);
    std::int32_t pan = 0, tilt = 0;
    ASSERT_TRUE(tindrel::aim_model(head.model,
                                   {static_cast<float>(mm[0]), static_cast<float>(mm[1]), static_cast<float>(mm[2])},
                                   16, 16, pan, tilt));

    TrackingService service;
    service.set_loop_clock(stepped_loop_clock());
    service.set_dmx_out(&wire.out);
    service.set_show_fixtures(kHeadLibrary);
    nlohmann::json fixtures = nlohmann::json::array();
    for (const int n : {1, 2})
        fixtures.push_back(head_fixture(n, n == 1 ? 1 : 6, n == 1 ? kCompanion : kSecondCompanion, head.points));
    std::string error;
    ASSERT_TRUE(service.load_setup(nlohmann::json{{"fixtures", fixtures}}.dump(), error)) << error;
    service.set_follow_targets({{5, dancer}, {7, unheard}});
    const std::uint64_t mark = Log::get().latest_sequence();
    service.set_aiming(true);
    ASSERT_TRUE(service.start_tracking()) << service.snapshot().status;

    ASSERT_TRUE(test::wait_until(
        [&] {
            return log_ends_with(mark, "Head 2: follow value 7 follows 127.0.0.1 \xE2\x80\xBA 4; not heard now, so the "
                                       "light keeps its place.");
        },
        30.0));
    // Head 1 aimed on the wire: the universe is ours, merged over the console.
    Wire seen;
    ASSERT_TRUE(wait_for_wire(listener, ours, [&](const Wire& w) { return w.pan == pan && w.tilt == tilt; }, 30.0,
                              seen))
        << "wire pan " << seen.pan << " tilt " << seen.tilt << ", aim " << pan << " " << tilt;
    listener.only_from(ours);
    std::size_t packets = 0;
    for (const test::Heard& h : listener.take(30, 5.0)) {
        if (h.cid != ours || h.root != 4 || h.universe != 1 || h.terminated() || h.slots.size() < 101) continue;
        ++packets;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(h.slots[5 + static_cast<std::size_t>(i)], console_pan_tilt[static_cast<std::size_t>(i)])
                << "channel " << 6 + i << ": the console's, not a pan or tilt of ours";
        EXPECT_EQ(h.slots[0] * 256 + h.slots[1], pan);
        EXPECT_EQ(h.slots[kConsoleOnly - 1], 77);
    }
    EXPECT_GT(packets, 20u);
    const TrackingService::Snapshot s = service.snapshot();
    ASSERT_EQ(s.fixtures.size(), 2u);
    EXPECT_TRUE(s.fixtures[1].following);
    EXPECT_FALSE(s.fixtures[1].follow_has_position);

    service.stop_tracking();
}

// Every way a head can come to aiming without a follow, on the wire: follow value 5 with a row
// (Lead), 9 with none, or 0; calibrated (twelve points) or not (five); aimed through "Companion"
// at no tracker, or at its own tracker located now (Lead, 1), never located (2), not in the show
// (3) or silent and held at its last place (4). Each is a head of its own on universe 1, with the
// console's own pan and tilt on its channels: our packets carry our aim only where an aim
// answers, and the console's pan and tilt everywhere else (never a Pan 0 / Tilt 0 of ours).
TEST(TrackingAimingNet, PanAndTiltGoOutOnlyWhereAnAimAnswers) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    const HeadCase head = head_case();
    ASSERT_TRUE(head.model.calibrated);
    nlohmann::json five = nlohmann::json::array();
    for (std::size_t i = 0; i < 5; ++i) five.push_back(head.points[i]);

    enum Follow { row, no_row, zero };
    enum Companion { none = 0, located = 1, never = 2, absent = 3, held = 4 };
    struct Case {
        Follow follow;
        bool calibrated;
        int companion;
        bool sends() const { return calibrated && (follow == row || companion == located || companion == held); }
        std::string what() const {
            const char* follows[] = {"a row", "no row", "value 0"};
            const char* companions[] = {"no companion", "companion located", "companion never located",
                                        "companion not in the show", "companion held"};
            return std::string("follow ") + follows[follow] + (calibrated ? ", calibrated, " : ", not calibrated, ") +
                   companions[companion];
        }
    };
    std::vector<Case> cases;
    for (const Follow f : {row, no_row, zero})
        for (const bool calibrated : {true, false})
            for (const int n : {none, located, never, absent, held}) cases.push_back({f, calibrated, n});
    const auto address = [](std::size_t k) { return 1 + 5 * static_cast<int>(k); };
    const auto follow_channel = [](std::size_t k) { return 300 + static_cast<int>(k); };
    const auto console_byte = [](std::size_t k, std::size_t i) { return static_cast<int>(10 + 6 * k + i); };

    nlohmann::json levels = nlohmann::json::array();
    for (int c = 1; c <= 512; ++c) levels.push_back(0);
    nlohmann::json fixtures = nlohmann::json::array();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        for (std::size_t i = 0; i < 4; ++i) levels[static_cast<std::size_t>(address(k) - 1) + i] = console_byte(k, i);
        levels[static_cast<std::size_t>(follow_channel(k) - 1)] =
            c.follow == row ? follow_value_to_dmx(5) : c.follow == no_row ? follow_value_to_dmx(9) : 0;
        nlohmann::json f =
            head_fixture(static_cast<int>(k) + 1, address(k), follow_channel(k), c.calibrated ? head.points : five);
        if (c.companion != none) f["parameter_values"] = {{"Companion", (c.companion + 0.5) / 100.0}};
        fixtures.push_back(std::move(f));
    }
    WireRig wire(levels, 0x69);
    ASSERT_TRUE(wire.ok()) << wire.why;

    TrackerDirectory::instance().replace(false, {});
    TrackingService service;
    test::SteppedLoop loop(service);
    loop.trackers = {{"0B01", {2000, 3000, 1000}}, {"0B04", {4000, 2000, 1200}}};
    service.set_dmx_out(&wire.out);
    service.set_show_fixtures(kHeadLibrary);
    nlohmann::json setup = anchors_and_trackers(loop, {{"0B01", 1}, {"0B02", 2}, {"0B04", 4}});
    setup["fixtures"] = fixtures;
    std::string error;
    ASSERT_TRUE(service.load_setup(setup.dump(), error)) << error;
    const TrackerRef lead{TrackerKind::tindrel, 1, {}};
    service.set_follow_targets({{5, lead}});
    service.set_aiming(true);

    const auto tracker_row = [](const TrackingService::Snapshot& s, int id) {
        for (const auto& t : s.trackers)
            if (t.tracker_id == id) return t;
        return TrackingService::TrackerRow{};
    };
    // Ranged until Lead and tracker 4 are located and every follow value is read.
    ASSERT_TRUE(tick_until(loop,
                           [&] {
                               const TrackingService::Snapshot s = service.snapshot();
                               if (!tracker_row(s, 1).located || !tracker_row(s, 4).located) return false;
                               for (std::size_t k = 0; k < cases.size(); ++k) {
                                   const int want = cases[k].follow == row ? 5 : cases[k].follow == no_row ? 9 : 0;
                                   if (s.fixtures[k].follow_value != want) return false;
                               }
                               return true;
                           },
                           30.0));
    // Tracker 4 falls silent: held at its last place, not located now.
    loop.trackers.pop_back();
    loop.run(1.5, true);
    const TrackingService::Snapshot s = service.snapshot();
    ASSERT_FALSE(tracker_row(s, 4).located);
    ASSERT_TRUE(tracker_row(s, 4).ever_located);
    ASSERT_FALSE(tracker_row(s, 2).ever_located);

    // What an aim sends: at Lead as the follow sees it in the directory, or at the tracker's own place.
    std::map<std::size_t, std::pair<std::int32_t, std::int32_t>> aims;
    KnownTrackers known;
    TrackerDirectory::instance().copy_if_changed(known);
    const KnownTracker* lead_known = find_known_tracker(known, lead);
    ASSERT_NE(lead_known, nullptr);
    service.change_state([&](TrackingService::Impl& m) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            if (!cases[k].sends()) continue;
            tindrel::Vec3 point;
            if (cases[k].follow == row) {
                const std::array<double, 3> mm = tracker_point_mm(lead_known->position, 0.0);
                point = {static_cast<float>(mm[0]), static_cast<float>(mm[1]), static_cast<float>(mm[2])};
            } else {
                point = m.host.state.trackers.at(cases[k].companion == located ? "0B01" : "0B04").position;
            }
            std::int32_t pan = 0, tilt = 0;
            EXPECT_TRUE(m.host.aim_point(static_cast<std::int32_t>(k) + 1, point, pan, tilt)) << cases[k].what();
            aims[k] = {pan, tilt};
        }
    });
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(s.fixtures[k].aims_at_companion, cases[k].follow != row && cases[k].sends()) << cases[k].what();

    wire.listener.only_from(wire.ours);
    wire.listener.drain();
    std::size_t packets = 0;
    std::vector<int> wrong(cases.size(), 0);
    for (const test::Heard& h : wire.listener.take(30, 5.0)) {
        if (h.root != 4 || h.universe != 1 || h.terminated() || h.slots.size() < 150) continue;
        ++packets;
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const std::size_t at = static_cast<std::size_t>(address(k) - 1);
            if (cases[k].sends()) {
                const std::pair<std::int32_t, std::int32_t> wire_aim{h.slots[at] * 256 + h.slots[at + 1],
                                                                      h.slots[at + 2] * 256 + h.slots[at + 3]};
                if (wire_aim != aims[k] && !wrong[k]++)
                    ADD_FAILURE() << cases[k].what() << ": pan " << wire_aim.first << " tilt " << wire_aim.second
                                  << " on the wire, the aim " << aims[k].first << " " << aims[k].second;
            } else {
                for (std::size_t i = 0; i < 4; ++i)
                    if (h.slots[at + i] != console_byte(k, i) && !wrong[k]++)
                        ADD_FAILURE() << cases[k].what() << ": channel " << at + i + 1 << " is "
                                      << int(h.slots[at + i]) << ", not the console's " << console_byte(k, i);
            }
        }
    }
    EXPECT_GE(packets, 20u);
}

// Key follows Lead on follow value 5, held on its channel, while the show's setup is read again
// twice, as a rename in the Fixtures table and its undo do: every packet of ours before, between
// and after carries Lead's aim, none the console's pan and tilt or the end of our stream.
TEST(TrackingAimingNet, AFollowKeepsItsAimOnTheWireThroughAReloadOfTheSetup) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    const HeadCase head = head_case();
    ASSERT_TRUE(head.model.calibrated);
    nlohmann::json levels = console_levels();
    levels[kCompanion - 1] = follow_value_to_dmx(5);
    WireRig wire(levels, 0x6a);
    ASSERT_TRUE(wire.ok()) << wire.why;

    TrackerDirectory::instance().replace(false, {});
    TrackingService service;
    test::SteppedLoop loop(service);
    service.set_dmx_out(&wire.out);
    service.set_show_fixtures(kHeadLibrary);
    nlohmann::json setup = anchors_and_trackers(loop, {{loop.trackers[0].eui, 1}});
    nlohmann::json key = head_fixture(1, 1, kCompanion, head.points);
    key["fixture_name"] = "Key";
    setup["fixtures"] = nlohmann::json::array({key});
    std::string error;
    ASSERT_TRUE(service.load_setup(setup.dump(), error)) << error;
    service.set_follow_targets({{5, {TrackerKind::tindrel, 1, {}}}});
    service.set_aiming(true);
    ASSERT_TRUE(tick_until(loop, [&] { return service.snapshot().fixtures[0].follow_has_position; }, 30.0));
    loop.run(2.0, true);  // Lead's place settles

    wire.listener.only_from(wire.ours);
    const auto aim_now = [&service] {
        TrackingService::FollowAim a;
        service.change_state([&a](TrackingService::Impl& m) { a = m.follow_aims.at(1); });
        return a;
    };
    const TrackingService::FollowAim aim = aim_now();
    ASSERT_TRUE(aim.valid);
    const std::uint64_t mark = Log::get().latest_sequence();
    struct Seen {
        std::size_t ours = 0, aimed = 0;
    };
    // A second of ticks, each followed by the packets sent meanwhile.
    const auto a_second = [&] {
        Seen seen;
        for (int i = 0; i < 44; ++i) {
            loop.tick(true);
            for (const test::Heard& h : wire.listener.take(4, 0.02)) {
                if (h.root != 4 || h.universe != 1) continue;
                ++seen.ours;
                if (!h.terminated() && h.slots.size() >= 4 && h.slots[0] * 256 + h.slots[1] == aim.pan &&
                    h.slots[2] * 256 + h.slots[3] == aim.tilt)
                    ++seen.aimed;
            }
        }
        return seen;
    };
    wire.listener.drain();
    const std::string shown = service.setup_json();
    nlohmann::json renamed = nlohmann::json::parse(shown);
    renamed["fixtures"][0]["fixture_name"] = "Key 2";
    const std::pair<const char*, std::string> phases[] = {
        {"before", {}}, {"after the rename", renamed.dump()}, {"after its undo", shown}};
    for (const auto& [phase, text] : phases) {
        if (!text.empty()) {
            ASSERT_TRUE(service.load_setup(text, error)) << error;
        }
        const Seen seen = a_second();
        EXPECT_GE(seen.ours, 20u) << phase;
        EXPECT_EQ(seen.aimed, seen.ours) << phase << ": every packet of ours carries Lead's aim";
    }
    EXPECT_EQ(aim_now().pan, aim.pan);
    EXPECT_EQ(aim_now().tilt, aim.tilt);
    EXPECT_FALSE(log_ends_with(mark, "; holding until it is heard."));
    EXPECT_FALSE(log_ends_with(mark, " heard again; moving to it."));
}

// Key, Side and Far, three heads on universe 1 with the console's own pan and tilt under them,
// follow what their follow channels pick: 6 Second and 8 Lead, PosiStageNet trackers heard all
// along, or 7 Ghost, never heard. Key is aimed at its own tracker too (Tindrel's tracker 1,
// located). Aiming starts from what is heard once it is ticked, and nothing of ours goes out
// for a light until its follow channel is read and its row answers:
// - ticked with 7 on Key's and Side's channels and 0 on Far's: no packet of ours from the first
//   tick on, Key's own tracker neither;
// - switched off after following Second, the console changed to 7, and on again: none either
//   (not Second's aims from before);
// - Side's channel then picks Lead: every packet of ours carries Lead's aim for Side and the
//   console's pan and tilt for Key and Far.
TEST(TrackingAimingNet, AimingSwitchedOnStartsFromWhatIsHeardNow) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    const HeadCase head = head_case();
    ASSERT_TRUE(head.model.calibrated);
    const auto& held = head.spec["held_out"];
    const auto stage = [&held](int i) {
        return std::array<double, 3>{held[i][0].get<double>() / 1000.0, held[i][1].get<double>() / 1000.0,
                                     held[i][2].get<double>() / 1000.0};
    };
    const auto aim_at = [&head](const std::array<double, 3>& place) {
        const std::array<double, 3> mm = tracker_point_mm(place, 0.0);
        std::int32_t pan = 0, tilt = 0;
        EXPECT_TRUE(tindrel::aim_model(head.model,
                                       {static_cast<float>(mm[0]), static_cast<float>(mm[1]), static_cast<float>(mm[2])},
                                       16, 16, pan, tilt));
        return std::pair{pan, tilt};
    };
    const std::array<double, 3> second_at = stage(0), lead_at = stage(1), own_at = stage(2);
    const std::pair<std::int32_t, std::int32_t> second_aim = aim_at(second_at), lead_aim = aim_at(lead_at);
    ASSERT_NE(second_aim, lead_aim);

    // The heads at 1, 6 and 11, their follow channels 20, 21 and 22; the console's own pan and
    // tilt bytes under each head.
    const char* const names[] = {"Key", "Side", "Far"};
    const auto address = [](std::size_t k) { return 1 + 5 * static_cast<int>(k); };
    const auto console_byte = [](std::size_t k, std::size_t i) { return static_cast<int>(30 + 6 * k + i); };
    const auto console = [&](const std::array<int, 3>& values) {
        nlohmann::json levels = console_levels();
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::size_t i = 0; i < 4; ++i)
                levels[static_cast<std::size_t>(address(k) - 1) + i] = console_byte(k, i);
            levels[static_cast<std::size_t>(kCompanion - 1) + k] = values[k] ? follow_value_to_dmx(values[k]) : 0;
        }
        return levels;
    };
    WireRig wire(console({7, 7, 0}), 0x6b);
    ASSERT_TRUE(wire.ok()) << wire.why;
    test::Listener& listener = wire.listener;
    listener.only_from(wire.ours);

    const TrackerRef second{TrackerKind::psn, 6, "10.0.0.9"}, ghost{TrackerKind::psn, 7, "10.0.0.9"},
        lead{TrackerKind::psn, 8, "10.0.0.9"};
    PsnPublisher psn({TrackerKind::psn, 5, "10.0.0.9"});
    psn.also(second, "Second", second_at);
    psn.also(lead, "Lead", lead_at);
    psn.on(true);

    TrackingService service;
    service.set_loop_clock(stepped_loop_clock());
    service.set_dmx_out(&wire.out);
    service.set_show_fixtures(kHeadLibrary);
    nlohmann::json fixtures = nlohmann::json::array();
    for (std::size_t k = 0; k < 3; ++k) {
        nlohmann::json f = head_fixture(static_cast<int>(k) + 1, address(k), kCompanion + static_cast<int>(k),
                                        head.points);
        f["fixture_name"] = names[k];
        fixtures.push_back(std::move(f));
    }
    fixtures[0]["parameter_values"] = {{"Companion", 1.5 / 100.0}};
    const nlohmann::json setup = {{"fixtures", fixtures},
                                  {"trackers", nlohmann::json::array({{{"eui", "0B01"}, {"name", "Own"}, {"tracker_id", 1}}})}};
    std::string error;
    ASSERT_TRUE(service.load_setup(setup.dump(), error)) << error;
    service.set_follow_targets({{6, second}, {7, ghost}, {8, lead}});
    // Key's own tracker, located where Key would aim at it.
    service.change_state([&](TrackingService::Impl& m) {
        tindrel::Tracker& own = m.host.state.trackers.at("0B01");
        const std::array<double, 3> mm = tracker_point_mm(own_at, 0.0);
        own.position = {static_cast<float>(mm[0]), static_cast<float>(mm[1]), static_cast<float>(mm[2])};
        own.ever_located = own.has_position = true;
        own.fixed_at = static_cast<double>(now_ns()) / 1e9;
    });
    ASSERT_TRUE(service.start_tracking()) << service.snapshot().status;

    const auto values_read = [&service](const std::array<int, 3>& values) {
        return test::wait_until(
            [&] {
                const TrackingService::Snapshot s = service.snapshot();
                for (std::size_t k = 0; k < 3; ++k)
                    if (s.fixtures.size() != 3 || s.fixtures[k].follow_value != values[k]) return false;
                return true;
            },
            30.0);
    };
    // Every packet of ours on universe 1 for about a second: data or Stream Terminated alike.
    const auto ours_for_a_second = [&listener] {
        std::vector<test::Heard> ours;
        for (const test::Heard& h : listener.take(1000, 1.0))
            if (h.root == 4 && h.universe == 1) ours.push_back(h);
        return ours;
    };
    // Packets of ours on universe 1 until there are `count`, however slowly the machine sends them
    // (30 s at most).
    const auto ours_until = [&listener](std::size_t count) {
        std::vector<test::Heard> ours;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ours.size() < count && std::chrono::steady_clock::now() < end)
            for (const test::Heard& h : listener.take(count - ours.size(), 0.3))
                if (h.root == 4 && h.universe == 1) ours.push_back(h);
        return ours;
    };
    const auto head_aim = [&address](const test::Heard& h, std::size_t k) {
        const std::size_t at = static_cast<std::size_t>(address(k) - 1);
        return std::pair<std::int32_t, std::int32_t>{h.slots[at] * 256 + h.slots[at + 1],
                                                      h.slots[at + 2] * 256 + h.slots[at + 3]};
    };
    const auto console_under = [&](const test::Heard& h, std::size_t k) {
        for (std::size_t i = 0; i < 4; ++i)
            if (h.slots[static_cast<std::size_t>(address(k) - 1) + i] != console_byte(k, i)) return false;
        return true;
    };

    // Ticked over 7, 7 and 0: judged from the first tick, until the values are read and after.
    listener.drain();
    service.set_aiming(true);
    ASSERT_TRUE(values_read({7, 7, 0}));
    EXPECT_EQ(ours_for_a_second().size(), 0u) << "a packet of ours for a light whose row cannot aim";
    TrackingService::Snapshot s = service.snapshot();
    EXPECT_TRUE(s.fixtures[0].following);
    EXPECT_FALSE(s.fixtures[0].follow_has_position);
    EXPECT_FALSE(s.fixtures[0].aims_at_companion);

    // 6: all three follow Second.
    wire.console_sends(console({6, 6, 6}));
    bool following = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!following && std::chrono::steady_clock::now() < end)
        for (const test::Heard& h : listener.take(8, 0.3))
            if (h.root == 4 && h.universe == 1 && !h.terminated() && h.slots.size() >= 16)
                following = head_aim(h, 0) == second_aim && head_aim(h, 1) == second_aim && head_aim(h, 2) == second_aim;
    ASSERT_TRUE(following) << "the three heads aim at Second";

    // Off: our universe ends. The console changes to 7, then aiming comes on again.
    service.set_aiming(false);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < end)
        for (const test::Heard& h : listener.take(8, 0.3))
            if (h.root == 4 && h.universe == 1 && h.terminated()) ended = true;
    ASSERT_TRUE(ended);
    listener.drain(0.3);
    wire.console_sends(console({7, 7, 7}));
    const std::uint64_t mark = Log::get().latest_sequence();
    service.set_aiming(true);
    ASSERT_TRUE(values_read({7, 7, 7}));
    const std::vector<test::Heard> stale = ours_for_a_second();
    EXPECT_EQ(stale.size(), 0u) << "packets of ours after aiming came on again, the first pan "
                                << (stale.empty() ? -1 : head_aim(stale.front(), 0).first) << " (Second's "
                                << second_aim.first << ")";
    EXPECT_TRUE(log_ends_with(mark, "Key: follow value 7 follows 10.0.0.9 \xE2\x80\xBA 7; not heard now, so the light "
                                    "keeps its place."));
    EXPECT_FALSE(log_ends_with(mark, "; holding until it is heard."));

    // Side's channel picks Lead: ours again, Lead's aim for Side only.
    wire.console_sends(console({7, 8, 7}));
    ASSERT_TRUE(values_read({7, 8, 7}));
    std::size_t packets = 0;
    int wrong = 0;
    for (const test::Heard& h : ours_until(21)) {
        if (h.terminated() || h.slots.size() < 16) {
            ++wrong;
            continue;
        }
        ++packets;
        if ((head_aim(h, 1) != lead_aim || !console_under(h, 0) || !console_under(h, 2)) && !wrong++)
            ADD_FAILURE() << "Side's pan " << head_aim(h, 1).first << " (Lead's " << lead_aim.first
                          << "); Key's and Far's channels the console's: " << console_under(h, 0) << " "
                          << console_under(h, 2);
    }
    EXPECT_GT(packets, 20u);
    EXPECT_EQ(wrong, 0);
    service.stop_tracking();
}

}  // namespace vh
