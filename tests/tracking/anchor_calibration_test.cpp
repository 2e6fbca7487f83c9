// The anchor calibration on a Host driven by hand: commands caught by a recording command
// function, ranges given one by one, the clock given to each call.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/subprocess.h"

#include "tracking/anchor_calibration.h"
#include "tracking/core_log.h"
#include "tracking/host.h"
#include "tick_harness.h"
#include "tracking_test_util.h"

namespace tindrel {
namespace anchor_calibration_test {

// Stands in for the link to the anchors: keeps the commands in the order sent, so tests can check
// both their text and their sequence.
struct Sent {
    std::vector<std::pair<std::string, std::string>> commands;  // EUI, text
    // The returned function holds a pointer to this object, so the Sent must outlive it and stay
    // where it is. It returns true, which reports each command as sent.
    CommandFn fn() {
        return [this](const std::string& eui, const std::string& text) {
            commands.emplace_back(eui, text);
            return true;
        };
    }
    // Filters by receiver and keeps the order of sending.
    std::vector<std::string> to(const std::string& eui) const {
        std::vector<std::string> out;
        for (const auto& [e, t] : commands)
            if (e == eui) out.push_back(t);
        return out;
    }
};

// A range as measured by source towards target, in millimetres. The direction matters: the pair
// step does not count a range whose ends are swapped.
UwbDistance range(const std::string& source, const std::string& target, float mm) {
    return UwbDistance{source, "", target, "", mm, 0.0};
}

// Straight-line distance. With {} as the second point it gives the distance to the origin, which
// is how the tests make origin ranges.
float gap(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A Host with anchors "Q0".."Qn" whose second plan numbers are given, and the origin tracker "T".
void add_anchors(Host& host, const std::vector<std::int32_t>& plan_numbers) {
    for (std::size_t i = 0; i < plan_numbers.size(); ++i) {
        // The lookup creates the anchor if it is absent, so a second call with a longer list keeps
        // the earlier anchors, sets their slots again and adds the new ones.
        Anchor& a = host.state.anchors["Q" + std::to_string(i)];
        a.eui = "Q" + std::to_string(i);
        // The first number is just the index; the second is the one that decides the order of the
        // pairs.
        a.ranging_slots = {static_cast<std::int32_t>(i), plan_numbers[i]};
    }
    // Origin ranges must name a tracker the host knows; one to an unknown device is not counted.
    host.state.trackers["T"].eui = "T";
}

// Seven origin samples from every anchor: the calibration moves on to the pairs.
void range_origin(Host& host, const CommandFn& fn, double now) {
    // Needs a started calibration, since the start fills euis. The anchors take turns, so the last
    // one gets its seventh sample in the final call; with three anchors that is call 21.
    for (int k = 0; k < 7; ++k)
        for (const std::string& eui : host.anchor_calibration.euis)
            host.origin_step(host.anchor_calibration, fn, range(eui, "T", 2000.0f), now);
}

TEST(AnchorCalibration, StartAndItsRefusals) {
    Host host;
    Sent sent;
    // Two anchors are one short of the minimum. The refusal shows as stage 5, and no command may
    // have gone out.
    add_anchors(host, {0, 1});
    EXPECT_FALSE(host.start_anchor_calibration(host.anchor_calibration, sent.fn(), 1.0));
    EXPECT_EQ(host.state.calibration_stage, 5) << "fewer than three anchors";
    EXPECT_TRUE(sent.commands.empty());

    add_anchors(host, {0, 1, 2});
    // Stage 5 left by the refusal does not block a new start, unlike stages 1 to 3 below.
    ASSERT_TRUE(host.start_anchor_calibration(host.anchor_calibration, sent.fn(), 2.0));
    EXPECT_EQ(host.state.calibration_stage, 1);
    EXPECT_EQ(host.anchor_calibration.request_time, 2.0);
    for (const char* eui : {"Q0", "Q1", "Q2"})
        EXPECT_EQ(sent.to(eui), std::vector<std::string>{R"({"cmd":"calib_origin","count":7})"}) << eui;

    for (std::uint8_t running : {1, 2, 3}) {
        host.state.calibration_stage = running;
        // 77.0 is a marker that differs from the 3.0 passed to the refused start, so an
        // overwritten request time would show.
        host.anchor_calibration.request_time = 77.0;
        EXPECT_FALSE(host.start_anchor_calibration(host.anchor_calibration, sent.fn(), 3.0));
        EXPECT_EQ(host.state.calibration_stage, running);
        EXPECT_EQ(host.anchor_calibration.request_time, 77.0) << "nothing changes while one runs";
    }
}

TEST(AnchorCalibration, OriginSamplesThenPairsInPlanOrder) {
    Host host;
    Sent sent;
    // Second plan numbers: Q0 3, Q1 1, Q2 0, Q3 2, so s = (Q2, Q1, Q3, Q0).
    add_anchors(host, {3, 1, 0, 2});
    ASSERT_TRUE(host.start_anchor_calibration(host.anchor_calibration, sent.fn(), 0.0));
    AnchorCalibration& c = host.anchor_calibration;

    // Origin: the mean of the first seven; an eighth changes nothing; other devices and
    // missing ranges are not counted.
    const float samples[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 5000};
    // The first seven sum to 7021, and 7021 / 7 = 1003. The eighth sample is stored, hence the
    // size of 8 below, but the distance is already settled; counting 5000 as well would give about
    // 1502.6.
    for (const float v : samples) host.origin_step(c, sent.fn(), range("Q0", "T", v), 1.0);
    host.origin_step(c, sent.fn(), range("Q1", "NOT-A-TRACKER", 10.0f), 1.0);
    for (const float none : {655350.0f, -1.0f, 0.0f, std::nanf(""), INFINITY})
        host.origin_step(c, sent.fn(), range("Q1", "T", none), 1.0);
    EXPECT_EQ(c.distances["Q0"]["ORIGIN"], 1003.0f);
    EXPECT_EQ(c.samples["Q0"]["ORIGIN"].size(), 8u);
    // Checks for the entry itself, not for an empty list: a range that is not counted must not
    // even create one.
    EXPECT_EQ(c.samples["Q1"].count("ORIGIN"), 0u);
    // Q0 has its seven samples, but the other anchors have none yet, so the stage must not move
    // on.
    EXPECT_EQ(host.state.calibration_stage, 1);

    // Cleared so that what is counted below is just the first pair's request, sent when the last
    // origin sample arrives.
    sent.commands.clear();
    for (int k = 0; k < 7; ++k)
        for (const char* eui : {"Q1", "Q2", "Q3"}) host.origin_step(c, sent.fn(), range(eui, "T", 2000.0f), 2.0);
    ASSERT_EQ(host.state.calibration_stage, 2);

    // The pairs: (s1, s0), (s2, s0), (s3, s0), (s2, s1), (s3, s1), (s3, s2).
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Q1", "Q2"}, {"Q3", "Q2"}, {"Q0", "Q2"}, {"Q3", "Q1"}, {"Q0", "Q1"}, {"Q0", "Q3"}};
    // Four anchors give 4 * 3 / 2 = 6 pairs, each ranged in one direction.
    ASSERT_EQ(c.pairs.size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) {
        // A pair holds indexes into euis, not positions in the plan order, so the names must be
        // looked up through euis.
        EXPECT_EQ(c.euis[static_cast<std::size_t>(c.pairs[p].first)], expected[p].first) << p;
        EXPECT_EQ(c.euis[static_cast<std::size_t>(c.pairs[p].second)], expected[p].second) << p;
    }
    // Each request: idle to every anchor, then the range request to the ranger.
    ASSERT_EQ(sent.commands.size(), 5u);
    // The order of the four idle commands among the anchors is left open; what matters is that
    // they precede the range request.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(sent.commands[i].second, R"({"cmd":"calib_idle"})");
    EXPECT_EQ(sent.commands[4].first, "Q1");
    EXPECT_EQ(sent.commands[4].second, R"({"cmd":"calib_range","target_mac16":0,"target_eui":"Q2","count":7})");

    // A pair settles on the value at index 3 of its seven sorted samples; other pairs' ranges
    // and reversed ranges are not counted.
    host.origin_step(c, sent.fn(), range("Q2", "Q1", 1.0f), 3.0);
    host.origin_step(c, sent.fn(), range("Q3", "Q2", 1.0f), 3.0);
    // Six samples leave the pair open. With the 1002 below they sort to 990, 995, 1000, 1002,
    // 1005, 1010, 2000, so index 3 gives 1002; the stray 2000 would pull a mean up to about 1143.
    for (const float v : {1000.0f, 1010.0f, 990.0f, 1005.0f, 2000.0f, 995.0f}) host.origin_step(c, sent.fn(), range("Q1", "Q2", v), 3.0);
    EXPECT_EQ(c.pair_index, 0);
    sent.commands.clear();
    host.origin_step(c, sent.fn(), range("Q1", "Q2", 1002.0f), 4.0);
    EXPECT_EQ(c.distances["Q1"]["Q2"], 1002.0f);
    // One measurement fills both directions, so the distances stay symmetric although the pair is
    // ranged one way.
    EXPECT_EQ(c.distances["Q2"]["Q1"], 1002.0f);
    EXPECT_EQ(c.pair_index, 1);
    EXPECT_EQ(c.request_time, 4.0);
    ASSERT_FALSE(sent.commands.empty());
    EXPECT_EQ(sent.commands.back().first, "Q3") << "the next pair's ranger is asked at once";
}

TEST(AnchorCalibration, TimeoutsResendThenSettleOrFail) {
    // The fourth timeout decides by the number of samples at hand: two are too few and end in
    // stage 5, three are enough to settle the pair and stay in stage 2.
    const struct {
        const char* what;
        int samples;
        std::uint8_t stage_after_fourth;
    } cases[] = {{"two samples fail", 2, 5}, {"three samples settle", 3, 2}};
    for (const auto& tc : cases) {
        Host host;
        Sent sent;
        add_anchors(host, {0, 1, 2});
        ASSERT_TRUE(host.start_anchor_calibration(host.anchor_calibration, sent.fn(), 0.0));
        range_origin(host, sent.fn(), 1.0);
        AnchorCalibration& c = host.anchor_calibration;
        ASSERT_EQ(host.state.calibration_stage, 2);
        const std::string ranger = c.euis[static_cast<std::size_t>(c.pairs[0].first)];
        const std::string target = c.euis[static_cast<std::size_t>(c.pairs[0].second)];
        // The samples arrive at 2.0 but do not put off the timeout, which still runs from the
        // request made at 1.0. That is why the call at 6.01 below must already re-send.
        for (int k = 0; k < tc.samples; ++k) host.origin_step(c, sent.fn(), range(ranger, target, 900.0f + 50.0f * k), 2.0);

        sent.commands.clear();
        // 5 s exactly is not a timeout; each one just past 5 s re-sends the request.
        double now = 1.0;
        host.calibration_step(c, sent.fn(), now + 5.0);
        EXPECT_TRUE(sent.commands.empty()) << tc.what;
        for (int resend = 1; resend <= 3; ++resend) {
            // The clock goes to 6.01, 11.02 and 16.03. Each re-send sets the request time anew, so
            // the next 5 s count from there and not from the first request.
            now += 5.01;
            host.calibration_step(c, sent.fn(), now);
            EXPECT_EQ(c.retries, resend) << tc.what;
            EXPECT_EQ(c.request_time, now);
            // The ranger is among the anchors told to idle and then gets the range request, so its
            // count grows by two: 2, 4, 6.
            EXPECT_EQ(sent.to(ranger).size(), static_cast<std::size_t>(resend * 2)) << "idle and range, " << tc.what;
        }
        // The third re-send has its full 5 s as well; just past them the retries are used up and
        // the pair is decided.
        host.calibration_step(c, sent.fn(), now + 5.0);
        EXPECT_EQ(c.retries, 3);
        host.calibration_step(c, sent.fn(), now + 5.01);
        EXPECT_EQ(host.state.calibration_stage, tc.stage_after_fourth) << tc.what;
        if (tc.samples == 3) {
            // The samples are 900, 950 and 1000, so the middle one is 950. Settling also moves to
            // the next pair and gives it a fresh count of retries.
            EXPECT_EQ(c.distances[ranger][target], 950.0f) << "the median of what came";
            EXPECT_EQ(c.pair_index, 1);
            EXPECT_EQ(c.retries, 0);
        }
    }
}

TEST(AnchorCalibration, SolvesFourAnchorsAndWarnsOfTheTurn) {
    // Exact distances among the anchors and to the origin.
    const std::vector<Vec3> truth = {{0, 0, 3000}, {4000, 0, 3000}, {0, 4000, 3000}, {4000, 4000, 3000}};
    Host host;
    Sent sent;
    add_anchors(host, {0, 1, 2, 3});
    ASSERT_TRUE(host.start_anchor_calibration(host.anchor_calibration, sent.fn(), 0.0));
    AnchorCalibration& c = host.anchor_calibration;
    // Turns "Q2" into 2, the row in truth, so the ranges are right whatever order euis has.
    const auto index = [](const std::string& eui) { return static_cast<std::size_t>(std::stoi(eui.substr(1))); };
    for (int k = 0; k < 7; ++k)
        for (const std::string& eui : c.euis) host.origin_step(c, sent.fn(), range(eui, "T", gap(truth[index(eui)], {})), 1.0);
    // The log may already hold entries, so its position is noted first and just the later ones are
    // searched.
    const std::uint64_t before = core_log().latest_sequence();
    // Six pairs need six passes; the guard ends the loop if a pair fails to settle, instead of
    // hanging the test.
    for (int guard = 0; host.state.calibration_stage == 2 && guard < 10; ++guard) {
        // The pair is copied because pair_index moves on at the seventh sample, while the inner
        // loop is still using these ends.
        const auto [r, t] = c.pairs[static_cast<std::size_t>(c.pair_index)];
        const std::string& ranger = c.euis[static_cast<std::size_t>(r)];
        const std::string& target = c.euis[static_cast<std::size_t>(t)];
        for (int k = 0; k < 7; ++k)
            host.origin_step(c, sent.fn(), range(ranger, target, gap(truth[index(ranger)], truth[index(target)])), 2.0);
    }
    // No calibration_step is called here: the last sample of the last pair runs the solve inside
    // origin_step.
    ASSERT_EQ(host.state.calibration_stage, 4);
    float mean_z = 0.0f;
    for (std::size_t i = 0; i < 4; ++i) {
        const Anchor& a = host.state.anchors.at("Q" + std::to_string(i));
        // Distances fix a layout only up to a turn or a mirror image, so coordinates cannot be
        // compared with truth. Distances to the origin and between anchors can, here to within 1
        // mm.
        EXPECT_NEAR(gap({a.x, a.y, a.z}, {}), gap(truth[i], {}), 1.0f) << "origin to Q" << i;
        mean_z += a.z / 4.0f;
        for (std::size_t k = i + 1; k < 4; ++k) {
            const Anchor& b = host.state.anchors.at("Q" + std::to_string(k));
            EXPECT_NEAR(gap({a.x, a.y, a.z}, {b.x, b.y, b.z}), gap(truth[i], truth[k]), 1.0f) << i << "-" << k;
        }
    }
    // The mirror image below the origin fits the distances equally well; the solve must give the
    // one whose mean height is not negative.
    EXPECT_GE(mean_z, 0.0f);
    std::vector<vh::LogEntry> entries;
    core_log().snapshot_after(before, entries);
    int warnings = 0;
    for (const vh::LogEntry& e : entries)
        if (e.message.find("only up to a turn or a mirror") != std::string::npos) ++warnings;
    // Exactly one: a missing warning and a repeated one both fail.
    EXPECT_EQ(warnings, 1);
}

TEST(AnchorCalibration, AnAnchorRemovedMidwayFailsTheSolve) {
    Host host;
    Sent sent;
    add_anchors(host, {0, 1, 2, 3});
    ASSERT_TRUE(host.start_anchor_calibration(host.anchor_calibration, sent.fn(), 0.0));
    AnchorCalibration& c = host.anchor_calibration;
    range_origin(host, sent.fn(), 1.0);
    ASSERT_EQ(host.state.calibration_stage, 2);
    // Remove the target of the pairs still to come: they are skipped and never measured.
    const std::string gone = c.euis[static_cast<std::size_t>(c.pairs.back().second)];
    host.state.anchors.erase(gone);
    // A copy, not a reference, or the checks at the end would compare the anchor with itself.
    const Anchor kept = host.state.anchors.begin()->second;
    for (int guard = 0; host.state.calibration_stage == 2 && guard < 10; ++guard) {
        const auto [r, t] = c.pairs[static_cast<std::size_t>(c.pair_index)];
        for (int k = 0; k < 7; ++k)
            host.origin_step(c, sent.fn(), range(c.euis[static_cast<std::size_t>(r)], c.euis[static_cast<std::size_t>(t)], 3000.0f), 2.0);
    }
    EXPECT_EQ(host.state.calibration_stage, 5);
    const Anchor& after = host.state.anchors.at(kept.eui);
    EXPECT_EQ(after.x, kept.x);
    EXPECT_EQ(after.z, kept.z) << "a failed solve moves no anchor";
}

TEST(AnchorLayout, StressAndDegenerateInput) {
    std::vector<Vec3> out;
    // Two anchors are refused here too, so the fit does not depend on the check made at the start
    // of a calibration.
    EXPECT_FALSE(fit_anchor_layout({1.0f, 2.0f}, {{0, 1}, {1, 0}}, out));
    // Every distance 0: a fit that is finite, all at the origin.
    ASSERT_TRUE(fit_anchor_layout({0, 0, 0}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, out));
    for (const Vec3& p : out) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    const std::vector<std::vector<double>> target = {{0, 5}, {5, 0}};
    // The points (0, 0, 0) and (3, 4, 0) are exactly the wanted 5 apart, so the stress is 0.
    EXPECT_DOUBLE_EQ(layout_stress(2, target, {{0, 0, 0}, {3, 4, 0}}), 0.0);
    // The gap is 7 instead of 5, and the error 2 squared is 4. The pair counts once although the
    // matrix holds it in both directions; counting both would give 8.
    EXPECT_DOUBLE_EQ(layout_stress(2, target, {{0, 0, 0}, {0, 0, 7}}), 4.0);
}

// Four anchors ranged by simulated anchors on real sockets while the harness ticks: they answer
// calib_origin and calib_range with seven exact ranges each, and the calibration reaches stage 4
// with a layout whose distances are the true ones, as numpy's eigh classical scaling also finds.
TEST(AnchorCalibrationNet, SimulatedAnchorsAreMeasured) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    const std::vector<std::string> euis = {"00:00:00:00:00:00:0C:01", "00:00:00:00:00:00:0C:02",
                                           "00:00:00:00:00:00:0C:03", "00:00:00:00:00:00:0C:04"};
    const std::vector<Vec3> truth = {{500, -300, 3000}, {6000, 200, 3400}, {300, 5000, 2800}, {5800, 5200, 4100}};
    const std::string origin_tracker = "00:00:00:00:00:00:0B:09";
    Host host;
    nlohmann::json spec{{"seconds", 30.0}, {"origin_tracker", origin_tracker}, {"anchors", nlohmann::json::array()},
                        {"positions", nlohmann::json::object()}};
    for (std::size_t i = 0; i < euis.size(); ++i) {
        Anchor& a = host.state.anchors[euis[i]];
        a.eui = euis[i];
        a.ranging_slots = {static_cast<std::int32_t>(i), static_cast<std::int32_t>(i)};
        // The last number of the address starts at 2, so each simulated anchor has a loopback
        // address of its own.
        spec["anchors"].push_back({{"ip", "127.0.0." + std::to_string(i + 2)}, {"eui", euis[i]}});
        spec["positions"][euis[i]] = {truth[i].x, truth[i].y, truth[i].z};
    }
    // Anchors and tracker are entered before the harness starts; from then on the host's state is
    // shared and is touched under the harness mutex.
    host.state.trackers[origin_tracker].eui = origin_tracker;
    ASSERT_TRUE(host.open_transports());
    test::TickHarness harness(host);
    harness.start();
    vh::Subprocess anchors;
    std::string error;
    ASSERT_TRUE(anchors.start("/usr/bin/python3", {test::anchors_script(), spec.dump()}, error)) << error;

    // The calibration may start once each anchor's address is filled in, since the commands have
    // to reach real sockets.
    ASSERT_TRUE(test::wait_until(
        [&] {
            // Taken inside the check and released on return, so the lock is not held through the
            // whole wait.
            std::lock_guard<std::mutex> lock(harness.mutex);
            for (const auto& [eui, a] : host.state.anchors)
                if (a.address.empty()) return false;
            return true;
        },
        5.0));
    {
        // The inner block releases the lock before the next wait, whose check locks the same mutex
        // on this thread; std::mutex must not be locked twice by its owner.
        std::lock_guard<std::mutex> lock(harness.mutex);
        ASSERT_TRUE(host.start_anchor_calibration(host.anchor_calibration, UwbCommander::make_command_fn(host),
                                                  steady_seconds()));
    }
    std::uint8_t stage = 0;
    // The result is not checked here: a wait that runs out leaves stage at some other value, and
    // the ASSERT below fails after the clean-up. Stage 5 ends the wait early.
    test::wait_until(
        [&] {
            std::lock_guard<std::mutex> lock(harness.mutex);
            stage = host.state.calibration_stage;
            return stage == 4 || stage == 5;
        },
        20.0);
    // Stopped and reaped before the ASSERT, so a failed calibration does not leave the simulated
    // anchors running. With the harness stopped, the state below is read without the lock.
    harness.stop();
    host.uwb_receiver.stop();
    anchors.kill();
    anchors.wait();
    ASSERT_EQ(stage, 4);

    std::vector<Vec3> fitted;
    for (const std::string& eui : euis) fitted.push_back({host.state.anchors.at(eui).x, host.state.anchors.at(eui).y, host.state.anchors.at(eui).z});
    // numpy's classical scaling of the same distances.
    nlohmann::json input{{"origin", nlohmann::json::array()}, {"pairs", nlohmann::json::array()}};
    for (std::size_t i = 0; i < truth.size(); ++i) {
        input["origin"].push_back(gap(truth[i], {}));
        nlohmann::json row = nlohmann::json::array();
        for (std::size_t k = 0; k < truth.size(); ++k) row.push_back(gap(truth[i], truth[k]));
        input["pairs"].push_back(row);
    }
    test::TempDir dir;
    test::write_file(dir.path / "layout.json", input.dump());
    std::string out;
    ASSERT_EQ(test::run("/usr/bin/python3", {std::string(VH_SOURCE_DIR) + "/tests/tracking/layout_check.py",
                                             (dir.path / "layout.json").string()}, &out), 0) << out;
    const nlohmann::json numpy = nlohmann::json::parse(out);
    // The origin goes in front as point 0, matching the rows of the script's matrix. Five points
    // give ten distances, so one loop covers the origin ranges and the anchor pairs.
    std::vector<Vec3> points = {Vec3{}};
    points.insert(points.end(), fitted.begin(), fitted.end());
    std::vector<Vec3> true_points = {Vec3{}};
    true_points.insert(true_points.end(), truth.begin(), truth.end());
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t k = i + 1; k < points.size(); ++k) {
            const float expected = gap(true_points[i], true_points[k]);
            EXPECT_NEAR(gap(points[i], points[k]), expected, 1.0f) << i << "-" << k;
            EXPECT_NEAR(numpy[i][k].get<float>(), expected, 1.0f) << "numpy " << i << "-" << k;
            // The two checks above would still let the layouts differ from each other by nearly 2
            // mm, one 1 mm too long and the other 1 mm too short; this one holds them to 1 mm.
            EXPECT_NEAR(gap(points[i], points[k]), numpy[i][k].get<float>(), 1.0f) << i << "-" << k;
        }
}

}  // namespace anchor_calibration_test
}  // namespace tindrel
