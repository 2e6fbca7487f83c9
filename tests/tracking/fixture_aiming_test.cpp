// Aiming moving lights: the edge cases of calibration, aiming, DMX splitting and patching; the
// fit against an independent forward model of moving heads; and a fixture's DMX against a
// library definition.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "tests/tracking/tracking_test_util.h"
#include "tracking/fixture_aiming.h"
#include "tracking/host.h"

namespace tindrel {
namespace fixture_aiming_test {

// A Host with one patched fixture (index 1) and trackers 1..3 at the given positions.
struct Rig {
    Host host;
    explicit Rig(std::vector<Vec3> trackers = {}) {
        host.state.fixtures[1] = PatchedFixture{"Spot A", "Generic Spot", "16 bit", 1, 1, 16};
        for (std::size_t i = 0; i < trackers.size(); ++i) {
            Tracker t;
            t.eui = "T" + std::to_string(i + 1);
            t.tracker_id = static_cast<std::int32_t>(i + 1);
            t.position = trackers[i];
            t.has_position = true;
            host.state.trackers[t.eui] = t;
        }
    }
    void companion(std::int32_t n) { host.state.fixture_states[1].parameter_values["Companion"] = (n + 0.5f) / 100.0f; }
    void move(std::int32_t n, Vec3 p) { host.state.trackers.at("T" + std::to_string(n)).position = p; }
};

// A head at (0, 0, 5000) aiming with its reference along +y, 8 bits: the truth the table's
// aiming cases check against.
FixtureModel hung_model() {
    FixtureModel m;
    m.position = {0.0f, 0.0f, 5000.0f};
    m.pan_reference = {0.0f, 1.0f, 0.0f};
    m.pan_scale = 255.0f / 6.2831855f;
    m.tilt_scale = 255.0f / 3.1415927f;
    m.pan_offset = 127;
    m.tilt_offset = 10;
    m.calibrated = true;
    return m;
}

// DMX of an ideal head (the same law as the forward model script) for the fit tests here.
void ideal_dmx(const FixtureModel& m, const Vec3& p, std::int32_t& pan, std::int32_t& tilt) {
    ASSERT_TRUE(aim_model(m, p, 16, 16, pan, tilt));
}

TEST(FixtureAiming, AccessorsGiveNeutralValuesAndReadTheCompanion) {
    Rig rig;
    Host& h = rig.host;
    EXPECT_TRUE(h.has_fixture(1));
    EXPECT_FALSE(h.has_fixture(2));
    EXPECT_EQ(h.parameter_value(2, "Pan"), 0.0f);
    EXPECT_EQ(h.bit_depth(2, "Pan"), 8);
    EXPECT_EQ(h.calibration_point_count(2), 0);
    EXPECT_FALSE(h.in_calibration_mode(2));
    EXPECT_EQ(h.target_of(2), 0);
    EXPECT_EQ(h.companion_of(2), 0);
    FixtureState& s = h.state.fixture_states[1];
    EXPECT_EQ(h.companion_of(1), 0);  // a state without the parameter
    // A stored 0.035 is tracker 3 (times 100 is 3.4999998, cut toward zero); wild values read 0.
    const std::pair<float, std::int32_t> companions[] = {
        {0.035f, 3}, {0.015f, 1}, {1.005f, 100}, {0.0f, 0}, {std::nanf(""), 0},
        {std::numeric_limits<float>::infinity(), 0}};
    for (const auto& [stored, tracker] : companions) {
        s.parameter_values["Companion"] = stored;
        EXPECT_EQ(h.companion_of(1), tracker) << stored;
    }
    // Depths outside 1..24 read as 8.
    const std::pair<std::int32_t, std::int32_t> depths[] = {{16, 16}, {24, 24}, {1, 1}, {32, 8}, {0, 8}, {-3, 8}};
    for (const auto& [stored, used] : depths) {
        s.bit_depths["Pan"] = stored;
        EXPECT_EQ(h.bit_depth(1, "Pan"), used) << stored;
    }
    s.target = 42;
    EXPECT_EQ(h.target_of(1), 42);
}

TEST(FixtureAiming, CalibrationModeSetsItsSixAttributesAndLeavesTheCompanion) {
    Rig rig;
    Host& h = rig.host;
    rig.companion(3);
    h.state.fixture_states[1].parameter_values["Dimmer"] = 0.8f;
    bool mode = false;
    ASSERT_TRUE(h.toggle_calibration_mode(1, mode));
    EXPECT_TRUE(mode);
    EXPECT_TRUE(h.in_calibration_mode(1));
    const std::pair<const char*, float> on[] = {{"Pan", 0.5f},  {"Tilt", 0.5f}, {"Dimmer", 0.0f},
                                                {"Zoom", 0.0f}, {"Iris", 0.0f}, {"Focus", 0.0f}};
    for (const auto& [attribute, value] : on) EXPECT_EQ(h.parameter_value(1, attribute), value) << attribute;
    EXPECT_EQ(h.companion_of(1), 3);
    ASSERT_TRUE(h.toggle_calibration_mode(1, mode));
    EXPECT_FALSE(mode);
    for (const auto& [attribute, value] : on) EXPECT_EQ(h.parameter_value(1, attribute), 0.0f) << attribute;
    EXPECT_EQ(h.companion_of(1), 3);
    // A fixture without a state gets one.
    ASSERT_TRUE(h.toggle_calibration_mode(7, mode));
    EXPECT_TRUE(mode);
}

// Points are taken from the companion tracker; five give no model, the sixth fits, a point
// 150 mm from one already taken is refused, and the fit recovers the head that made them.
TEST(FixtureAiming, TakingPointsFitsFromTheSixth) {
    const FixtureModel truth = [] {
        FixtureModel m = hung_model();
        m.pan_scale = 65535.0f / 9.424778f;
        m.tilt_scale = 65535.0f / 4.712389f;
        m.pan_offset = 32767;
        m.tilt_offset = 3000;
        return m;
    }();
    const Vec3 places[] = {{2000, 1000, 0},   {-1500, 2500, 500}, {3000, -2000, 1000},
                           {-2500, -1000, 0}, {500, 4000, 1500},  {4000, 3000, 200}, {-3500, 3500, 800}};
    Rig rig({places[0]});
    Host& h = rig.host;
    h.state.fixture_states[1].bit_depths = {{"Pan", 16}, {"Tilt", 16}};
    h.state.fixture_states[1].calibration_state = 2;

    // No companion chosen, or no such tracker: nothing taken.
    EXPECT_EQ(h.add_calibration_point(1, 100, 100), 0);
    rig.companion(9);
    EXPECT_EQ(h.add_calibration_point(1, 100, 100), 0);
    rig.companion(1);

    std::int32_t pan = 0, tilt = 0;
    for (int i = 0; i < 5; ++i) {
        rig.move(1, places[i]);
        ideal_dmx(truth, places[i], pan, tilt);
        EXPECT_EQ(h.add_calibration_point(1, pan, tilt), i + 1);
    }
    EXPECT_FALSE(h.state.fixture_states[1].model.calibrated);
    EXPECT_FALSE(h.aim_point(1, {0, 0, 0}, pan, tilt));

    // 150 mm from the first point: refused, the count unchanged.
    rig.move(1, {places[0].x + 150.0f, places[0].y, places[0].z});
    EXPECT_EQ(h.add_calibration_point(1, 1, 1), 5);

    rig.move(1, places[5]);
    ideal_dmx(truth, places[5], pan, tilt);
    EXPECT_EQ(h.add_calibration_point(1, pan, tilt), 6);
    const FixtureState& s = h.state.fixture_states[1];
    ASSERT_TRUE(s.model.calibrated);
    EXPECT_EQ(s.calibration_state, 1);
    EXPECT_EQ(s.calibration_note, "finished manually");
    EXPECT_GE(s.fit_residual, 0.0f);
    EXPECT_NEAR(s.model.position.x, 0.0f, 20.0f);
    EXPECT_NEAR(s.model.position.y, 0.0f, 20.0f);
    EXPECT_NEAR(s.model.position.z, 5000.0f, 20.0f);
    EXPECT_EQ(s.model.pan_offset, 32767);

    // A held-out point is aimed as the true head aims at it.
    std::int32_t want_pan = 0, want_tilt = 0;
    ideal_dmx(truth, places[6], want_pan, want_tilt);
    ASSERT_TRUE(h.aim_point(1, places[6], pan, tilt));
    EXPECT_NEAR(pan, want_pan, 30);  // 16 bits: 30 steps is 0.25 degrees
    EXPECT_NEAR(tilt, want_tilt, 30);

    // The pure fit gives the same model from a copy of the points.
    const FixtureModel copy = fit_fixture_model(s.calibration_points, 16, 16);
    EXPECT_EQ(copy.position.x, s.model.position.x);
    EXPECT_EQ(copy.pan_scale, s.model.pan_scale);
    EXPECT_FALSE(fit_fixture_model({s.calibration_points.begin(), s.calibration_points.begin() + 5}, 16, 16).calibrated);
}

// Calibration points come from a show file: wild DMX values and positions fit without a long
// unwrapping loop or a crash, and what the model then aims at stays within the DMX range.
TEST(FixtureAiming, WildStoredPointsFitAndAimSafely) {
    constexpr std::int32_t big = std::numeric_limits<std::int32_t>::max();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<CalibrationPoint> points = {
        {big, -big, 0, 0, 0},       {-big, big, 1000, 0, 0},     {5, 5, 0, 1000, 0},
        {big, 0, nan, 0, 0},        {0, 0, 1e30f, -1e30f, 1e30f}, {7, 7, 3000, 3000, 1000}};
    const auto start = std::chrono::steady_clock::now();
    const FixtureModel m = fit_fixture_model(points, 16, 24);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(m.calibrated);
    std::int32_t pan = -1, tilt = -1;
    if (aim_model(m, {100, 200, 0}, 16, 24, pan, tilt)) {
        EXPECT_GE(pan, 0);
        EXPECT_LE(pan, 65535);
        EXPECT_GE(tilt, 0);
        EXPECT_LE(tilt, 16777215);
    }
}

TEST(FixtureAiming, AimsStraightDownRefusesCloseTargetsAndClamps) {
    const FixtureModel m = hung_model();
    std::int32_t pan = -1, tilt = -1;
    // Straight below: pan angle 0 (the offset), tilt angle pi/2.
    ASSERT_TRUE(aim_model(m, {0, 0, 0}, 8, 8, pan, tilt));
    EXPECT_EQ(pan, 127);
    EXPECT_EQ(tilt, static_cast<std::int32_t>(std::trunc(1.5707964f * m.tilt_scale)) + 10);
    // A quarter turn left of the reference (toward -x) adds a quarter of the pan range.
    ASSERT_TRUE(aim_model(m, {-4000, 0, 5000}, 8, 8, pan, tilt));
    EXPECT_EQ(pan, 127 + 63);
    EXPECT_EQ(tilt, 10);
    // Within 1 mm: refused, and the outputs stay as they were.
    pan = tilt = 77;
    EXPECT_FALSE(aim_model(m, {0.5f, 0, 5000}, 8, 8, pan, tilt));
    EXPECT_FALSE(aim_model(m, {std::nanf(""), 0, 0}, 8, 8, pan, tilt));
    EXPECT_EQ(pan, 77);
    EXPECT_EQ(tilt, 77);
    // Pan and tilt never leave the range of their depth.
    FixtureModel wide = m;
    wide.pan_scale = 5000.0f;
    wide.tilt_offset = -500;
    ASSERT_TRUE(aim_model(wide, {-4000, 10, 5000}, 8, 8, pan, tilt));
    EXPECT_EQ(pan, 255);
    EXPECT_EQ(tilt, 0);
    // A wild depth reads as 8 and costs no overflow.
    ASSERT_TRUE(aim_model(wide, {-4000, 10, 5000}, 32, -3, pan, tilt));
    EXPECT_EQ(pan, 255);
}

TEST(FixtureAiming, SplitsValuesIntoChannels) {
    struct Case {
        const char* what;
        AttributeEntry entry;
        std::int32_t start;
        std::vector<std::int32_t> channels, values;
    };
    const Case cases[] = {
        {"16 bits, one offset: fine on the next channel", {0.5f, 16, {3}}, 10, {12, 13}, {127, 255}},
        {"16 bits, two offsets: fine on the second", {0.5f, 16, {3, 7}}, 10, {12, 16}, {127, 255}},
        {"1.0 at 16 bits", {1.0f, 16, {1}}, 1, {1, 2}, {255, 255}},
        {"0.5 at 8 bits", {0.5f, 8, {1}}, 1, {1}, {127}},
        {"24 bits send one byte", {0.5f, 24, {2}}, 1, {2}, {127}},
        {"5.0 is held to 1", {5.0f, 16, {1}}, 1, {1, 2}, {255, 255}},
        {"NaN sends 0", {std::nanf(""), 16, {1}}, 1, {1, 2}, {0, 0}},
        {"negative sends 0", {-2.0f, 8, {1}}, 1, {1}, {0}},
        {"a depth of 32 reads as 8", {1.0f, 32, {1}}, 1, {1}, {255}},
        {"an exact 16-bit value goes out unrounded", {0.0f, 16, {1}, 12345}, 1, {1, 2}, {48, 57}},
        {"an exact 8-bit value", {0.0f, 8, {1}, 200}, 1, {1}, {200}},
        {"no offsets: nothing", {1.0f, 8, {}}, 1, {}, {}},
        {"past the universe: dropped", {1.0f, 16, {2}}, 511, {512}, {255}},
        {"an address from a wild file: nothing", {1.0f, 8, {5}}, std::numeric_limits<std::int32_t>::max(), {}, {}},
    };
    for (const Case& c : cases) {
        UniverseValues out;
        fixture_channel_values(c.start, {c.entry}, out);
        EXPECT_EQ(out.channels, c.channels) << c.what;
        EXPECT_EQ(out.values, c.values) << c.what;
    }
    // Each stored step of an aimed 16-bit value survives the trip (no float rounding off by one).
    for (std::int64_t v = 0; v <= 65535; v += 7) {
        UniverseValues out;
        split_channel_value({0.0f, 16, {1}, v}, 1, 2, out);
        ASSERT_EQ(out.values[0] * 256 + out.values[1], v);
    }
}

TEST(FixtureAiming, TracePointsAndPlaces) {
    AxisTrace trace;
    trace.fixtures = {4, 9, 2};
    EXPECT_EQ(trace.index_of(9), 1);
    EXPECT_EQ(trace.index_of(5), -1);
    trace.position_mm = 2500.0f;
    EXPECT_EQ(trace_point(trace, 1, 3).x, 2500.0f);  // sweeping: the sweep position
    trace.one_point_each = true;
    EXPECT_FLOAT_EQ(trace_point(trace, 0, 3).x, 2000.0f);
    EXPECT_FLOAT_EQ(trace_point(trace, 2, 3).x, 6000.0f);
    EXPECT_FLOAT_EQ(trace_point(trace, -4, 3).x, 2000.0f);
    EXPECT_FLOAT_EQ(trace_point(trace, 0, 0).x, 6000.0f);
    EXPECT_EQ(trace_point(trace, 0, 3).y, 0.0f);
}

TEST(FixtureAiming, PlacesFixturesAndNamesDefinitions) {
    Host h;
    struct Place {
        std::int32_t universe, address;
    };
    auto place = [&](std::int32_t footprint) {
        Place p{-1, -1};
        h.place_fixture(footprint, p.universe, p.address);
        return p;
    };
    EXPECT_EQ(place(16).universe, 1);
    EXPECT_EQ(place(16).address, 1);
    h.state.fixtures[1] = PatchedFixture{"A", "Generic Spot", "m", 1, 1, 16};
    h.state.companions[1] = CompanionChannel{1, 17};
    EXPECT_EQ(place(16).address, 18);
    EXPECT_EQ(place(1).address, 18);
    EXPECT_EQ(place(513).universe, 1);
    EXPECT_EQ(place(513).address, 1);
    // A full universe moves on to the next; companions elsewhere do not matter.
    h.state.fixtures[2] = PatchedFixture{"B", "Generic Spot", "m", 1, 18, 495};
    h.state.companions[2] = CompanionChannel{3, 1};
    EXPECT_EQ(place(1).universe, 2);
    EXPECT_EQ(place(1).address, 1);
    // Every universe full: (1, 1). Wild footprints from a file cost no overflow.
    for (std::int32_t u = 1; u <= 32; ++u)
        h.state.fixtures[100 + u] = PatchedFixture{"F", "x", "m", u, 1, std::numeric_limits<std::int32_t>::max()};
    EXPECT_EQ(place(4).universe, 1);
    EXPECT_EQ(place(4).address, 1);
    EXPECT_EQ(place(0).address, 1);

    const nlohmann::json library = {{"fixtures", {{{"name", "Spot"}}, {{"name", "Spot (2)"}}, {{"name", "Wash"}}}}};
    EXPECT_EQ(unique_fixture_name(library, "Spot"), "Spot (3)");
    EXPECT_EQ(unique_fixture_name(library, "Wash"), "Wash (2)");
    EXPECT_EQ(unique_fixture_name(library, "Beam"), "Beam");
    EXPECT_EQ(unique_fixture_name(nlohmann::json(), "Beam"), "Beam");
}

// What one DMX step of noise on 6 to 12 calibration points leaves of a head's place and aim.
// The bounds are the worst of 180 draws per row (60 seeds x 3 heads) of moving_head.py, rounded
// up; the test runs seed 7. Steps are of the head's own depth: at 8 bits one pan step is 2.1
// degrees and one tilt step 1.06; at 16 bits 1/256 of that. Lines fitted at the true place to
// the same noisy points already miss by up to 3 steps with 6 points, 2 with 9 or 12 (the noise
// and the truncated DMX); the fitted place adds to that, so no row holds 2 steps in every
// draw. 2 holds in 82% of draws with 6 points at 8 bits, and 93% with 9 and 12.
// bench_aiming_accuracy settles each row with one step of noise: in every one that misses 2
// steps, places that explain the points as well as the true place does (the truth's own lines
// included) aim more than 2 steps apart, so the points cannot tell them apart and no search of
// this cost can promise 2 steps there; without noise, 9 points or more meet 2 steps at 8 bits.
struct RecoveryBound {
    std::int32_t bits;
    std::size_t points;
    double place_mm;      // how far the fitted place may be from the true one
    std::int32_t steps;   // held-out aims, pan and tilt
    double scale_share;   // fitted scales against the true ones (steps per radian)
};
constexpr RecoveryBound kRecoveryBounds[] = {
    // At 8 bits six points do not pin the place: a far place with other scales explains them
    // as well, and still aims within 8 steps inside the calibrated region.
    {8, 6, 13000.0, 8, 0.8},
    {8, 9, 5000.0, 4, 0.2},
    {8, 12, 1500.0, 3, 0.12},
    // One draw in 180 with six points at 16 bits settles in a wrong basin 4.4 m off: the coarse
    // grid's 750 mm is wider than the 16-bit valley. The bound leaves it out.
    {16, 6, 25.0, 5, 0.002},
    {16, 9, 10.0, 4, 0.002},
    {16, 12, 10.0, 4, 0.002},
};

// The forward model script hangs heads at known places, spreads calibration points over the
// stage with one DMX step of noise at 8 and 16 bits, and picks held-out points inside the
// region they span; the fit finds each head and aims the held-out points as the head would.
TEST(FixtureAiming, RecoversHeadsOfAnIndependentForwardModel) {
    test::TempDir dir;
    const std::string file = (dir.path / "heads.json").string();
    std::string out;
    ASSERT_EQ(test::run("/usr/bin/python3", {std::string(VH_SOURCE_DIR) + "/tests/tracking/moving_head.py", file}, &out),
              0)
        << out;
    const nlohmann::json spec = nlohmann::json::parse(test::read_file(file));
    ASSERT_EQ(spec["cases"].size(), 18u);
    for (const auto& c : spec["cases"]) {
        const std::int32_t bits = c["bits"].get<std::int32_t>();
        std::vector<CalibrationPoint> points;
        for (const auto& p : c["points"])
            points.push_back({p[0].get<std::int32_t>(), p[1].get<std::int32_t>(), p[2].get<float>(), p[3].get<float>(),
                              p[4].get<float>()});
        const RecoveryBound* bound = nullptr;
        for (const RecoveryBound& b : kRecoveryBounds)
            if (b.bits == bits && b.points == points.size()) bound = &b;
        ASSERT_NE(bound, nullptr);
        const std::string what = std::to_string(bits) + " bits, " + std::to_string(points.size()) + " points";
        const FixtureModel m = fit_fixture_model(points, bits, bits);
        ASSERT_TRUE(m.calibrated);

        // The search finds a place that explains the points at least as well as the truth does.
        const Vec3 truth{c["position"][0].get<float>(), c["position"][1].get<float>(), c["position"][2].get<float>()};
        EXPECT_LE(fit_cost(points, m.position, dmx_max(bits)), fit_cost(points, truth, dmx_max(bits)) * 1.0001f) << what;
        EXPECT_LT(std::hypot(m.position.x - truth.x, m.position.y - truth.y, m.position.z - truth.z), bound->place_mm)
            << what;
        // Both in DMX steps per radian, signed (one head's tilt runs the other way).
        EXPECT_NEAR(m.pan_scale / c["pan_scale"].get<double>(), 1.0, bound->scale_share) << what;
        EXPECT_NEAR(m.tilt_scale / c["tilt_scale"].get<double>(), 1.0, bound->scale_share) << what;
        for (const auto& held : c["held_out"]) {
            std::int32_t pan = 0, tilt = 0;
            ASSERT_TRUE(aim_model(m, {held[0].get<float>(), held[1].get<float>(), held[2].get<float>()}, bits, bits,
                                  pan, tilt));
            EXPECT_NEAR(pan, held[3].get<std::int32_t>(), bound->steps) << what;
            EXPECT_NEAR(tilt, held[4].get<std::int32_t>(), bound->steps) << what;
        }
    }
}

// Six points of a 16-bit head at (3000, 4000, 5200) from the forward model, where the place
// lies in a long narrow valley: forty pattern passes stop 84 mm off with a cost 28 times the
// true place's. Searching on while the search still refines reaches the true place's cost.
TEST(FixtureAiming, PatternSearchFollowsANarrowValleyToItsEnd) {
    const std::vector<CalibrationPoint> points = {
        {33176, 13847, 2622.833251953125f, -3311.747802734375f, 962.95263671875f},
        {31515, 14766, 1013.2130737304688f, -2648.2783203125f, 547.2671508789062f},
        {34920, 24767, 3247.6259765625f, 2773.77197265625f, 518.241943359375f},
        {32623, 13338, 2096.093017578125f, -2869.142333984375f, 1523.6168212890625f},
        {32183, 13134, 1298.171875f, -4643.43115234375f, 688.5118408203125f},
        {30184, 14538, -144.80169677734375f, -2016.8487548828125f, 808.111083984375f},
    };
    const Vec3 truth{3000.0f, 4000.0f, 5200.0f};
    const FixtureModel m = fit_fixture_model(points, 16, 16);
    ASSERT_TRUE(m.calibrated);
    EXPECT_LE(fit_cost(points, m.position, 65535), fit_cost(points, truth, 65535));
    EXPECT_LT(std::hypot(m.position.x - truth.x, m.position.y - truth.y, m.position.z - truth.z), 20.0);
}

// A library mode with 16-bit pan and tilt and an 8-bit dimmer; heads hung 5 m up at x = 2, 4
// and 6 m, their reference along +y, 16 bits.
struct DmxRig {
    Host host;
    nlohmann::json library = nlohmann::json::parse(R"({"fixtures": [{"name": "Head", "modes": [{"name": "Ext",
        "channel_span": 5, "functions": [
        {"attribute": "Pan", "channel": 1, "data_type": "16Bit"},
        {"attribute": "Tilt", "channel": 3, "data_type": "16Bit"},
        {"attribute": "Dimmer", "channel": 5, "data_type": "8Bit"}]}]}]})");
    static constexpr float kPanScale = 65535.0f / 9.424778f, kTiltScale = 65535.0f / 4.712389f;
    DmxRig() {
        for (std::int32_t i = 1; i <= 3; ++i) {
            host.state.fixtures[i] = PatchedFixture{"H" + std::to_string(i), "Head", "Ext", 2, 100 * i + 1, 5};
            FixtureState& s = host.state.fixture_states[i];
            s.bit_depths = {{"Pan", 16}, {"Tilt", 16}};
            s.parameter_values = {{"Pan", 0.25f}, {"Tilt", 0.75f}, {"Dimmer", 1.0f}};
            s.model.position = {2000.0f * static_cast<float>(i), 0.0f, 5000.0f};
            s.model.pan_reference = {0.0f, 1.0f, 0.0f};
            s.model.pan_scale = kPanScale;
            s.model.tilt_scale = kTiltScale;
            s.model.pan_offset = 32767;
            s.model.tilt_offset = 1000;
            s.model.calibrated = true;
        }
    }
    // The 16-bit value on a coarse channel and the next; -1 when not sent.
    static std::int32_t wide(const UniverseValues& v, std::int32_t coarse) {
        std::int32_t hi = -1, lo = -1;
        for (std::size_t i = 0; i < v.channels.size(); ++i) {
            if (v.channels[i] == coarse) hi = v.values[i];
            if (v.channels[i] == coarse + 1) lo = v.values[i];
        }
        return hi < 0 || lo < 0 ? -1 : hi * 256 + lo;
    }
};

TEST(FixtureDmx, CalibrationModeSendsWhatTheModeHas) {
    DmxRig rig;
    std::int32_t universe = 0;
    UniverseValues v;
    EXPECT_FALSE(rig.host.fixture_dmx(rig.library, 9, universe, v, nullptr));  // not patched
    EXPECT_EQ(universe, 1);
    EXPECT_FALSE(rig.host.fixture_dmx(rig.library, 1, universe, v, nullptr));  // nothing to aim at
    EXPECT_EQ(universe, 2);
    EXPECT_TRUE(v.channels.empty());

    bool mode = false;
    rig.host.toggle_calibration_mode(1, mode);
    ASSERT_TRUE(rig.host.fixture_dmx(rig.library, 1, universe, v, nullptr));
    EXPECT_EQ(universe, 2);
    // Dimmer, Pan, Tilt in that order; coarse before fine; the mode has no zoom, iris or focus.
    EXPECT_EQ(v.channels, (std::vector<std::int32_t>{105, 101, 102, 103, 104}));
    EXPECT_EQ(v.values, (std::vector<std::int32_t>{0, 127, 255, 127, 255}));

    // A stored value out of range is held to 0..1 on its way out.
    rig.host.state.fixture_states[1].parameter_values["Pan"] = 7.0f;
    rig.host.state.fixture_states[1].parameter_values["Tilt"] = std::nanf("");
    ASSERT_TRUE(rig.host.fixture_dmx(rig.library, 1, universe, v, nullptr));
    EXPECT_EQ(DmxRig::wide(v, 101), 65535);
    EXPECT_EQ(DmxRig::wide(v, 103), 0);
}

// Three heads traced with one point each aim straight down at 2, 4 and 6 m on the stage's X
// axis. With a heading of 90 degrees the stage's X axis is the trackers' +y: the first head,
// at (2, 0, 5) m, aims at (0, 2, 0) m, an eighth of a turn left of its reference.
TEST(FixtureDmx, TracedHeadsAimAlongTheStageXAxis) {
    DmxRig rig;
    AxisTrace trace;
    trace.on = true;
    trace.one_point_each = true;
    trace.fixtures = {1, 2, 3};
    const std::int32_t down = static_cast<std::int32_t>(std::trunc(1.5707964f * DmxRig::kTiltScale)) + 1000;
    for (std::int32_t i = 1; i <= 3; ++i) {
        std::int32_t universe = 0;
        UniverseValues v;
        ASSERT_TRUE(rig.host.fixture_dmx(rig.library, i, universe, v, &trace));
        EXPECT_EQ(v.channels.size(), 4u) << "pan and tilt only";
        EXPECT_EQ(DmxRig::wide(v, 100 * i + 1), 32767) << i;
        EXPECT_EQ(DmxRig::wide(v, 100 * i + 3), down) << i;
    }

    rig.host.state.heading_radians = 1.5707964f;
    std::int32_t universe = 0;
    UniverseValues v;
    ASSERT_TRUE(rig.host.fixture_dmx(rig.library, 1, universe, v, &trace));
    const double eighth = std::atan2(1.0, 1.0);
    EXPECT_NEAR(DmxRig::wide(v, 101), 32767 + eighth * DmxRig::kPanScale, 2.0);
    const double below = std::asin(5000.0 / std::sqrt(2000.0 * 2000.0 * 2 + 5000.0 * 5000.0));
    EXPECT_NEAR(DmxRig::wide(v, 103), 1000 + below * DmxRig::kTiltScale, 2.0);

    // Trace off: the heads send nothing (no companion chosen).
    trace.on = false;
    EXPECT_FALSE(rig.host.fixture_dmx(rig.library, 1, universe, v, &trace));
}

TEST(FixtureDmx, AimsAtTheCompanionTrackerAsItIs) {
    DmxRig rig;
    Tracker t;
    t.eui = "AA";
    t.tracker_id = 4;
    t.position = {-2000.0f, 0.0f, 5000.0f};  // level with head 1, a quarter turn to its left
    t.ever_located = true;                   // silent now, held at its last place
    rig.host.state.trackers[t.eui] = t;
    rig.host.state.heading_radians = 1.5707964f;  // does not turn a tracker's position
    rig.host.state.fixture_states[1].parameter_values["Companion"] = 0.045f;
    std::int32_t universe = 0;
    UniverseValues v;
    ASSERT_TRUE(rig.host.fixture_dmx(rig.library, 1, universe, v, nullptr));
    EXPECT_EQ(DmxRig::wide(v, 101), 32767 + static_cast<std::int32_t>(std::trunc(1.5707964f * DmxRig::kPanScale)));
    EXPECT_EQ(DmxRig::wide(v, 103), 1000);

    // A traced head whose trace point it cannot aim at (within 1 mm) aims at its companion.
    AxisTrace trace;
    trace.on = true;
    trace.fixtures = {1};
    trace.position_mm = 2000.0f;
    rig.host.state.heading_radians = 0.0f;
    rig.host.state.fixture_states[1].model.position = {2000.0f, 0.0f, 0.5f};
    t.position = {-2000.0f, 0.0f, 0.5f};
    rig.host.state.trackers[t.eui] = t;
    ASSERT_TRUE(rig.host.fixture_dmx(rig.library, 1, universe, v, &trace));
    EXPECT_EQ(DmxRig::wide(v, 101), 32767 + static_cast<std::int32_t>(std::trunc(1.5707964f * DmxRig::kPanScale)));

    // Without a model, without the tracker, or with one never located (at the origin, where
    // it never stood), nothing goes out: the console keeps the light. Traced, the parameters do.
    const std::pair<const char*, std::function<void(Host&)>> cases[] = {
        {"not calibrated", [](Host& h) { h.state.fixture_states[1].model.calibrated = false; }},
        {"no such tracker", [](Host& h) { h.state.trackers.clear(); }},
        {"never located", [](Host& h) { h.state.trackers.begin()->second.ever_located = false; }},
    };
    for (const auto& [what, change] : cases) {
        DmxRig fresh;
        fresh.host.state.fixture_states[1].parameter_values["Companion"] = 0.045f;
        fresh.host.state.trackers[t.eui] = t;
        change(fresh.host);
        EXPECT_FALSE(fresh.host.fixture_dmx(fresh.library, 1, universe, v, nullptr)) << what;
        EXPECT_TRUE(v.channels.empty()) << what;
        fresh.host.state.fixture_states[1].model.calibrated = false;
        ASSERT_TRUE(fresh.host.fixture_dmx(fresh.library, 1, universe, v, &trace)) << what;
        EXPECT_EQ(DmxRig::wide(v, 101), 16383) << what;  // 0.25 of 65535
        EXPECT_EQ(DmxRig::wide(v, 103), 49151) << what;  // 0.75
    }
}

}  // namespace fixture_aiming_test
}  // namespace tindrel
