// The position solver and the motion filter on a Host and filters driven by hand: ranges put
// in as messages, the clock given to each call.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tracking/host.h"
#include "tracking/position_solver.h"
#include "tracking_test_util.h"

namespace tindrel {
namespace position_solver_test {

float distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A message from an anchor with its ranges to one tracker.
UwbMessage ranges(const std::string& tracker, const std::vector<std::pair<std::string, float>>& by_anchor,
                  double time, const std::string& address = "") {
    UwbMessage m;
    m.valid = true;
    m.eui = by_anchor.empty() ? "" : by_anchor[0].first;
    m.kind = "anchor";
    for (const auto& [anchor, mm] : by_anchor)
        m.distances.push_back(UwbDistance{anchor, address, tracker, "tracker", mm, time});
    return m;
}

// A Host with anchors at the given points (EUIs "A0", "A1", ...) and one tracker "T".
struct Stage {
    Host host;
    std::vector<Vec3> anchors;
    explicit Stage(std::vector<Vec3> points) : anchors(std::move(points)) {
        for (std::size_t i = 0; i < anchors.size(); ++i) {
            Anchor& a = host.state.anchors["A" + std::to_string(i)];
            a.eui = "A" + std::to_string(i);
            a.x = anchors[i].x;
            a.y = anchors[i].y;
            a.z = anchors[i].z;
        }
        host.state.trackers["T"].eui = "T";
    }
    // Exact ranges from every anchor to the point, heard now.
    void hear(const Vec3& point, double now) {
        std::vector<std::pair<std::string, float>> r;
        for (std::size_t i = 0; i < anchors.size(); ++i)
            r.emplace_back("A" + std::to_string(i), distance(anchors[i], point));
        host.solve_positions(host.solver, {ranges("T", r, now)}, now);
    }
    const Tracker& tracker() const { return host.state.trackers.at("T"); }
};

const std::vector<Vec3> corner_anchors = {{0, 0, 3000}, {4000, 0, 3000}, {0, 4000, 3000}, {4000, 4000, 3000}};

TEST(Multilaterate, SolvesRefusesAndBoxes) {
    const std::vector<Vec3> three = {{0, 0, 3000}, {4000, 0, 3000}, {0, 4000, 3000}};
    const Vec3 truth{1000, 1000, 1000};
    std::vector<float> exact;
    for (const Vec3& a : three) exact.push_back(distance(a, truth));
    const Vec3 p = multilaterate(three, exact, 0.0f, 1500.0f);
    EXPECT_NEAR(p.x, 1000.0f, 1.0f);
    EXPECT_NEAR(p.y, 1000.0f, 1.0f);
    EXPECT_NEAR(p.z, 1000.0f, 1.0f) << "the start below the anchors keeps the lower of the two mirror solutions";

    // Every anchor at one spot: the normal matrix stays singular however much it is damped.
    const std::vector<Vec3> same = {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}};
    const struct {
        const char* what;
        std::vector<Vec3> anchors;
        std::vector<float> distances;
    } refused[] = {
        {"two anchors", {three[0], three[1]}, {exact[0], exact[1]}},
        {"one distance short", three, {exact[0], exact[1]}},
        {"a point far outside the box", three, {60000.0f, 60000.0f, 60000.0f}},
        {"degenerate anchors", same, {0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : refused) {
        const Vec3 q = multilaterate(c.anchors, c.distances, 0.0f, 0.0f);
        EXPECT_TRUE(q.x == 0.0f && q.y == 0.0f && q.z == 0.0f) << c.what << ": " << q.x << " " << q.y << " " << q.z;
    }

    // A strong prior holds the height of a tracker whose ranges say nothing about it.
    const std::vector<Vec3> level = {{0, 0, 0}, {4000, 0, 0}, {0, 4000, 0}, {4000, 4000, 0}};
    std::vector<float> flat;
    for (const Vec3& a : level) flat.push_back(distance(a, Vec3{2000, 2000, 0}));
    const Vec3 held = multilaterate(level, flat, 4.0f, 1200.0f);
    EXPECT_NEAR(held.z, 1200.0f, 100.0f);
}

TEST(MotionFilter, StaysStillRejectsOutliersAndCoasts) {
    TrackerFilter still;
    still.initialise({1000, 2000, 1500}, 0.0);
    for (int i = 0; i < 50; ++i) still.step(Vec3{1000, 2000, 1500}, 0.0227f);
    EXPECT_NEAR(still.position.x, 1000.0f, 1e-3f);
    EXPECT_NEAR(still.position.y, 2000.0f, 1e-3f);
    EXPECT_NEAR(still.position.z, 1500.0f, 1e-3f);
    EXPECT_NEAR(distance(still.velocity, {}), 0.0f, 0.01f);

    // After settling, 5 m along one axis is an outlier: nothing moves toward it.
    TrackerFilter settled = still;
    settled.step(Vec3{6000, 2000, 1500}, 0.0227f);
    EXPECT_NEAR(settled.position.x, 1000.0f, 1.0f);
    // Straight after initialisation (variance still 1e6) the same jump is taken.
    TrackerFilter fresh;
    fresh.initialise({1000, 2000, 1500}, 0.0);
    fresh.step(Vec3{6000, 2000, 1500}, 0.0227f);
    EXPECT_GT(fresh.position.x, 4000.0f);

    // Without a measurement: the position moves by the velocity (with model 2's acceleration)
    // and the probabilities are the predicted ones.
    TrackerFilter moving;
    moving.initialise({0, 0, 0}, 0.0);
    for (int i = 1; i <= 40; ++i) moving.step(Vec3{i * 0.0227f * 1000.0f, 0, 0}, 0.0227f);
    TrackerFilter coasted = moving;
    std::array<float, 3> predicted{};
    TrackerFilter mixed = moving;
    mixed.mix(0, predicted);
    coasted.step(std::nullopt, 0.1f);
    float expected_x = 0.0f;
    for (int m = 0; m < 3; ++m) {
        const auto& s = mixed.state[0][m];
        expected_x += predicted[m] * (s[0] + s[1] * 0.1f + s[2] * 0.005f);
    }
    const float sum = predicted[0] + predicted[1] + predicted[2];
    EXPECT_NEAR(coasted.position.x, expected_x / sum, 0.5f);
    EXPECT_NEAR(coasted.position.x - moving.position.x, moving.velocity.x * 0.1f, 5.0f);
    for (int m = 0; m < 3; ++m) EXPECT_FLOAT_EQ(coasted.model_probability[0][m], predicted[m] / sum);
    EXPECT_NEAR(moving.velocity.x, 1000.0f, 100.0f) << "a steady 1 m/s is learnt";
}

TEST(MotionFilter, VarianceFloorsHoldOverRandomRuns) {
    std::mt19937 random(42);
    std::normal_distribution<float> noise(0.0f, 200.0f);
    std::uniform_real_distribution<float> spread(-20000.0f, 20000.0f), step(0.001f, 0.3f);
    std::bernoulli_distribution skip(0.2), jump(0.05);
    const float position_floor = 40000.0f * 0.06f / 0.94f;
    for (int run = 0; run < 40; ++run) {
        TrackerFilter f;
        Vec3 truth{spread(random), spread(random), spread(random) * 0.1f};
        f.initialise(truth, 0.0);
        for (int i = 0; i < 300; ++i) {
            truth.x += 15.0f;
            if (skip(random)) {
                f.step(std::nullopt, step(random));
                continue;
            }
            Vec3 z{truth.x + noise(random), truth.y + noise(random), truth.z + noise(random)};
            if (jump(random)) z.y += spread(random);
            f.step(z, step(random));
            for (int a = 0; a < 3; ++a)
                for (int m = 0; m < 3; ++m) {
                    ASSERT_GE(f.covariance[a][m][0], position_floor * 0.9999f) << "run " << run << " step " << i;
                    ASSERT_GE(f.covariance[a][m][4], 400000.0f * 0.9999f) << "run " << run << " step " << i;
                    ASSERT_LE(std::fabs(f.state[a][m][1]), 100000.0f);
                    ASSERT_LE(std::fabs(f.state[a][m][2]), 300000.0f);
                }
            for (int a = 0; a < 3; ++a) {
                const float total = f.model_probability[a][0] + f.model_probability[a][1] + f.model_probability[a][2];
                ASSERT_NEAR(total, 1.0f, 1e-4f);
            }
            ASSERT_TRUE(std::isfinite(f.position.x) && std::isfinite(f.position.y) && std::isfinite(f.position.z));
        }
    }
}

TEST(PositionSolver, GatesRangesAndTakesAddresses) {
    Stage stage(corner_anchors);
    Host& host = stage.host;
    stage.hear({1000, 1000, 1000}, 10.0);
    ASSERT_TRUE(stage.tracker().has_position);
    const std::string key = "A0_T";
    const float first = host.solver.last_distance.at(key);

    const struct {
        const char* what;
        float mm;
        double at;
        bool accepted;
    } cases[] = {
        {"no range", 655350.0f, 10.02, false},
        {"beyond no range", 1e9f, 10.02, false},
        {"negative", -5.0f, 10.02, false},
        {"not a number", std::nanf(""), 10.02, false},
        {"infinite", INFINITY, 10.02, false},
        {"2 m in 0.02 s", first + 2000.0f, 10.02, false},
        {"a plausible step", first + 20.0f, 10.04, true},
        {"2 m after 0.6 s of silence", first + 2020.0f, 10.64, true},
        {"zero after 0.6 s of silence", 0.0f, 11.24, false},
    };
    for (const auto& c : cases) {
        const float before = host.solver.last_distance.at(key);
        const double before_time = host.solver.last_range_time.at(key);
        host.solve_positions(host.solver, {ranges("T", {{"A0", c.mm}}, c.at, "10.0.0.9")}, c.at);
        if (c.accepted) {
            EXPECT_EQ(host.solver.last_distance.at(key), c.mm) << c.what;
            EXPECT_EQ(host.solver.last_range_time.at(key), c.at) << c.what;
        } else {
            EXPECT_EQ(host.solver.last_distance.at(key), before) << c.what;
            EXPECT_EQ(host.solver.last_range_time.at(key), before_time) << c.what;
        }
    }
    // Whatever the range, the anchor takes commands where its datagrams come from.
    EXPECT_EQ(host.state.anchors.at("A0").address, "10.0.0.9");
    // Ranges from a device that is no anchor of the setup are kept but never used.
    host.solve_positions(host.solver, {ranges("T", {{"ZZ", 1000.0f}}, 10.65, "10.0.0.8")}, 10.65);
    EXPECT_EQ(host.state.anchors.count("ZZ"), 0u);
}

TEST(PositionSolver, UsesTheEightNearestAnchors) {
    // The ninth anchor is the farthest and lies about its distance by a metre: when used, it
    // pulls the solution away.
    std::vector<Vec3> nine = {{0, 0, 3000},     {6000, 0, 3500},    {0, 6000, 2500},
                              {6000, 6000, 4000}, {3000, 0, 4500},   {0, 3000, 3200},
                              {6000, 3000, 2800}, {3000, 6000, 3800}, {30000, 30000, 3000}};
    Stage stage(nine);
    const Vec3 truth{2500, 2000, 1200};
    std::vector<std::pair<std::string, float>> r;
    for (std::size_t i = 0; i < nine.size(); ++i)
        r.emplace_back("A" + std::to_string(i), distance(nine[i], truth) + (i == 8 ? 1000.0f : 0.0f));
    stage.host.solve_positions(stage.host.solver, {ranges("T", r, 5.0)}, 5.0);
    ASSERT_TRUE(stage.tracker().has_position);
    EXPECT_LT(distance(stage.tracker().position, truth), 1.0f);
}

TEST(PositionSolver, CoastsForASecondThenStops) {
    Stage stage(corner_anchors);
    double now = 1.0;
    float x = 500.0f;
    for (int i = 0; i < 60; ++i, now += 0.0227, x += 1000.0f * 0.0227f) stage.hear({x, 1000, 1000}, now);
    EXPECT_NEAR(stage.tracker().position.x, x - 1000.0f * 0.0227f, 5.0f) << "a steady walk is followed";
    const TrackerFilter& filter = stage.host.solver.filters.at("T");
    std::vector<std::pair<double, float>> path;  // now, x
    for (int i = 0; i < 70; ++i, now += 0.0227) {
        stage.host.solve_positions(stage.host.solver, {}, now);
        path.emplace_back(now, stage.tracker().position.x);
    }
    // The last ranges are used until they are 0.2 s old; then the filter's prediction carries
    // the tracker on for 1 s after its last update, and there it stays.
    const double last_update = filter.update_time;
    EXPECT_NEAR(last_update, path[0].first - 0.0227 + 0.18, 0.03);
    std::size_t moving = 0, still = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i].first - last_update <= 1.0) {
            if (path[i].first > last_update) {
                EXPECT_GT(path[i].second, path[i - 1].second + 5.0f) << "coasting at " << path[i].first - last_update;
                ++moving;
            }
        } else {
            EXPECT_EQ(path[i].second, path[i - 1].second) << "stopped at " << path[i].first - last_update;
            ++still;
        }
    }
    EXPECT_GE(moving, 40u);
    EXPECT_GE(still, 10u);
    EXPECT_TRUE(stage.tracker().has_position);
}

TEST(PositionSolver, OutputAxesAndDroppedSolutions) {
    AxisOrientation axes;
    axes.swap_xy = true;
    axes.invert_x = true;
    const Vec3 p = output_position({100, 200, 300}, 50.0f, axes);
    EXPECT_EQ(p.x, -200.0f);
    EXPECT_EQ(p.y, 100.0f);
    EXPECT_EQ(p.z, 350.0f);
    const struct {
        AxisOrientation axes;
        Vec3 expected;
    } orders[] = {
        {{.swap_xz = true}, {3, 2, 1}},
        {{.swap_yz = true}, {1, 3, 2}},
        {{.swap_xy = true, .swap_xz = true}, {3, 1, 2}},
        {{.swap_xy = true, .swap_xz = true, .swap_yz = true, .invert_y = true, .invert_z = true}, {3, -2, -1}},
    };
    for (const auto& o : orders) {
        const Vec3 q = map_axes({1, 2, 3}, o.axes);
        EXPECT_EQ(q.x, o.expected.x);
        EXPECT_EQ(q.y, o.expected.y);
        EXPECT_EQ(q.z, o.expected.z);
    }

    // Through the solver, with the tracker's offset.
    Stage stage(corner_anchors);
    stage.host.state.axis_orientation = axes;
    stage.host.state.trackers.at("T").z_offset_mm = 50.0f;
    stage.hear({1000, 2000, 1000}, 3.0);
    EXPECT_NEAR(stage.tracker().position.x, -2000.0f, 1.0f);
    EXPECT_NEAR(stage.tracker().position.y, 1000.0f, 1.0f);
    EXPECT_NEAR(stage.tracker().position.z, 1050.0f, 1.0f);

    // A solution far outside the box gives no update: filter and position stay.
    Stage far(corner_anchors);
    far.host.solve_positions(far.host.solver,
                             {ranges("T", {{"A0", 60000}, {"A1", 60000}, {"A2", 60000}, {"A3", 60000}}, 1.0)}, 1.0);
    EXPECT_FALSE(far.tracker().has_position);
    EXPECT_EQ(far.host.solver.filters.count("T"), 0u);
}

TEST(PositionSolver, HeightPriorEasesAndTheStoredWeightStays) {
    Stage stage(corner_anchors);
    Host& host = stage.host;
    host.state.z_prior.weight = 2.0f;
    const ZPriorEase& ease = host.solver.z_prior_ease;
    const struct {
        double at;
        float weight;
    } rising[] = {{100.0, 0.0f}, {100.15, 0.3125f}, {100.3, 1.0f}, {100.45, 1.6875f}, {100.6, 2.0f}, {101.0, 2.0f}};
    for (const auto& r : rising) {
        host.solve_positions(host.solver, {}, r.at);
        EXPECT_NEAR(ease.weight, r.weight, 1e-5f) << r.at;
    }
    // The first solution lets the prior go over 0.6 s; the setup keeps its weight, so a saved
    // show still has the operator's 2.
    stage.hear({1000, 1000, 1000}, 102.0);
    EXPECT_EQ(host.state.z_prior.weight, 2.0f);
    const struct {
        double at;
        float weight;
    } falling[] = {{102.0227, 2.0f}, {102.3227, 1.0f}, {102.6227, 0.0f}};
    for (const auto& f : falling) {
        stage.hear({1000, 1000, 1000}, f.at);
        EXPECT_NEAR(ease.weight, f.weight, 1e-4f) << f.at;
    }
    EXPECT_EQ(host.state.z_prior.weight, 2.0f);
    // A weight the operator sets anew holds again until the next solution.
    host.state.z_prior.weight = 3.0f;
    host.solve_positions(host.solver, {}, 110.0);
    host.solve_positions(host.solver, {}, 110.3);
    EXPECT_NEAR(ease.weight, 1.5f, 1e-4f);
}

// An independent script (numpy) walks a tracker along a known path and makes the ranges 8
// anchors would report, with noise, multipath jumps, dropouts and a silent anchor; scipy
// solves a set of raw problems. Fed tick by tick at 44 Hz, the solved path stays near the
// true one, and each raw solve agrees with scipy.
TEST(PositionSolver, FollowsAKnownPathAndAgreesWithScipy) {
    test::TempDir dir;
    const std::string file = (dir.path / "path.json").string();
    std::string out;
    ASSERT_EQ(test::run("/usr/bin/python3", {std::string(VH_SOURCE_DIR) + "/tests/tracking/uwb_path.py", file}, &out), 0)
        << out;
    const nlohmann::json spec = nlohmann::json::parse(test::read_file(file));
    std::vector<Vec3> anchors;
    for (const auto& a : spec["anchors"]) anchors.push_back({a[0].get<float>(), a[1].get<float>(), a[2].get<float>()});
    Stage stage(anchors);
    stage.host.state.trackers.at("T").eui = "T";

    const auto& reports = spec["reports"];
    std::size_t next = 0;
    double sum_squared = 0.0, worst = 0.0;
    int counted = 0;
    for (const auto& step : spec["path"]) {
        const double t = step["t"].get<double>();
        while (next < reports.size() && reports[next]["t"].get<double>() <= t) {
            const auto& r = reports[next++];
            UwbMessage m = ranges("T", {{"A" + std::to_string(r["anchor"].get<int>()), r["mm"].get<float>()}},
                                  r["t"].get<double>(), "10.0.0.1");
            stage.host.uwb_receiver.queue.push_back(std::move(m));
        }
        stage.host.tick_at(t);
        if (t < 1.0) continue;  // the filter settles first
        ASSERT_TRUE(stage.tracker().has_position) << t;
        const Vec3 truth{step["p"][0].get<float>(), step["p"][1].get<float>(), step["p"][2].get<float>()};
        const double e = distance(stage.tracker().position, truth);
        sum_squared += e * e;
        worst = std::max(worst, e);
        ++counted;
    }
    const double rms = std::sqrt(sum_squared / counted);
    std::printf("solved path against the truth over %d ticks: RMS %.1f mm, worst %.1f mm\n", counted, rms, worst);
    EXPECT_LT(rms, 90.0);
    EXPECT_LT(worst, 250.0);

    double largest = 0.0;
    for (const auto& problem : spec["problems"]) {
        std::vector<float> d;
        for (const auto& v : problem["d"]) d.push_back(v.get<float>());
        const Vec3 ours = multilaterate(anchors, d, 0.0f, 0.0f);
        const Vec3 scipy{problem["scipy"][0].get<float>(), problem["scipy"][1].get<float>(),
                         problem["scipy"][2].get<float>()};
        const double gap = distance(ours, scipy);
        largest = std::max(largest, gap);
        EXPECT_LT(gap, 1.0) << problem.dump();
    }
    std::printf("raw solves against scipy's least_squares: largest difference %.3f mm\n", largest);
}

}  // namespace position_solver_test
}  // namespace tindrel
