// The real tracking service and core, without its thread or sockets: every operation read back
// through snapshot() at once, the setup text in and out, and the loop's pacing.
#include "tracking/service/tracking_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/log.h"
#include "net_test_util.h"
#include "stepped_loop.h"
#include "tracking/service/tracker_directory.h"

namespace vh {
namespace tracking_service_test {

// A library of one moving head: Dimmer, Pan and Tilt at 16 bits in a 6-channel mode, and a
// "32Bit" head whose pan claims four channels.
const char* const kLibrary = R"({"fixtures": [
  {"name": "Spot", "manufacturer": "Test", "modes": [{"name": "Std", "channel_span": 6, "functions": [
    {"attribute": "Dimmer", "channel": 1, "data_type": "8Bit"},
    {"attribute": "Pan", "channel": 2, "data_type": "16Bit"},
    {"attribute": "Tilt", "channel": 4, "data_type": "16Bit"}]}]},
  {"name": "Wide", "manufacturer": "Test", "modes": [{"name": "W", "channel_span": 8, "functions": [
    {"attribute": "Pan", "channel": 1, "data_type": "32Bit"},
    {"attribute": "Tilt", "channel": 5, "data_type": "8Bit"}]}]}]})";

// The log lines since it was made.
class Lines {
public:
    // Starts at the newest entry, so whatever earlier tests or earlier steps logged is not seen.
    Lines() : mark_(Log::get().latest_sequence()) {}
    std::vector<std::string> take() {
        std::vector<LogEntry> all;
        Log::get().snapshot_after(mark_, all);
        std::vector<std::string> out;
        // Only the exact category "Tindrel" is kept. The mark still moves past entries of other
        // categories, so each call to take() gives just what was logged since the call before.
        for (const LogEntry& e : all)
            if (e.category == "Tindrel") out.push_back(e.message);
        if (!all.empty()) mark_ = all.back().sequence;
        return out;
    }

private:
    std::uint64_t mark_;
};

// The result refers into the snapshot passed in, so with a temporary snapshot it may be used only
// within the same statement or copied.
const TrackingService::FixtureRow& row_of(const TrackingService::Snapshot& s, std::int32_t index) {
    for (const auto& r : s.fixtures)
        if (r.index == index) return r;
    // Static, so that the reference returned for a missing row stays valid after the failure is
    // recorded, and the test can go on to its other checks.
    static const TrackingService::FixtureRow none;
    ADD_FAILURE() << "no row for fixture " << index;
    return none;
}

// Six calibration points that a head at (0, 0, 6000) would give: enough for a fit.
nlohmann::json six_points() {
    nlohmann::json points = nlohmann::json::array();
    const double places[6][2] = {{-3000, 2000}, {3000, 2500}, {0, 4000}, {-1500, 5000}, {2000, 6000}, {500, 3000}};
    for (const auto& p : places) {
        const double pan = std::atan2(-p[0], p[1]) * 10000.0 + 32768.0;
        // 36e6 is the head's height of 6000 squared, so the root is the straight distance from the
        // head to the place.
        const double tilt = std::asin(6000.0 / std::sqrt(p[0] * p[0] + p[1] * p[1] + 36e6)) * 20000.0 + 20000.0;
        points.push_back({{"pan_dmx", static_cast<int>(pan)},
                          {"tilt_dmx", static_cast<int>(tilt)},
                          {"uwb_x", p[0]},
                          {"uwb_y", p[1]},
                          {"uwb_z", 0.0}});
    }
    return points;
}

// The footprint is the caller's choice and need not match the 6 channels of the mode, which the
// overlap and patch tests rely on. The follow channel is 400 plus the index in universe 1, so
// fixture 1 listens on channel 401.
nlohmann::json fixture_entry(int index, const std::string& name, int universe, int address, int footprint,
                             bool calibrated) {
    return {{"index", index},
            {"fixture_name", name},
            {"fixture_type", "Spot"},
            {"mode_name", "Std"},
            {"universe", universe},
            {"start_address", address},
            {"footprint", footprint},
            {"companion_universe", 1},
            {"companion_address", 400 + index},
            {"bit_depths", {{"Pan", 16}, {"Tilt", 16}}},
            {"calibration_points", calibrated ? six_points() : nlohmann::json::array()}};
}

std::string load(TrackingService& service, const nlohmann::json& setup) {
    std::string error;
    EXPECT_TRUE(service.load_setup(setup.dump(), error)) << error;
    return error;
}

// Key (fixture 1, calibrated) follows Lead, tracker 1 of the stepped loop, on follow value 5.
void set_up_key_following_lead(TrackingService& service, test::SteppedLoop& loop) {
    TrackerDirectory::instance().replace(false, {});  // nothing left by another test
    service.set_show_fixtures(kLibrary);
    load(service, {{"fixtures", {fixture_entry(1, "Key", 1, 1, 6, true)}}});
    loop.set_up(service, {"Lead"});
    service.set_follow_targets({{5, {TrackerKind::tindrel, 1, {}}}});
}

}  // namespace tracking_service_test

using namespace tracking_service_test;

TEST(TrackingService, ANewServiceSnapshotsEmptyAndStartsNothing) {
    EXPECT_TRUE(TrackingService::Snapshot{}.trace_sweeping) << "the one flag a new snapshot starts with";
    // A bare snapshot carries no version; it is filled in when the service makes one.
    EXPECT_TRUE(TrackingService::Snapshot{}.core_version.empty());
    TrackingService service;
    const TrackingService::Snapshot s = service.snapshot();
    EXPECT_FALSE(s.running || s.psn_on || s.aiming || s.trace_running);
    EXPECT_TRUE(s.status.empty());
    EXPECT_EQ(s.core_version, "0.1.1");
    // Counts ticks of the loop, and none has run, since making a service starts no tracking.
    EXPECT_EQ(s.frames, 0u);
    EXPECT_TRUE(s.anchors.empty() && s.trackers.empty() && s.heard_devices.empty() && s.fixtures.empty() &&
                s.driven_universes.empty());
    EXPECT_EQ(s.calibration.state, 0);
    EXPECT_FALSE(service.running());
    EXPECT_EQ(TrackingService::FixtureRow{}.companion_universe, 1);
}

TEST(TrackingService, PatchEditsClampAndShowAtOnce) {
    TrackingService service;
    service.set_show_fixtures(kLibrary);
    // Universe 0 and address 0 are below the range and are both raised to 1. The returned number
    // is the index by which later calls name the fixture.
    const std::int32_t one = service.add_fixture("Spot", "Std", "Spot 1", 0, 0, "");
    EXPECT_EQ(one, 1);
    {
        // Copied on purpose, because the temporary snapshot it comes from is gone at the end of
        // this statement.
        const auto r = row_of(service.snapshot(), 1);
        EXPECT_EQ(r.universe, 1);
        EXPECT_EQ(r.address, 1);
        EXPECT_EQ(r.footprint, 6);
        EXPECT_EQ(r.companion_universe, 1);
        EXPECT_EQ(r.companion_address, 7) << "the follow channel right after the footprint";
        EXPECT_TRUE(r.definition_known && r.aimable && r.has_dimmer);
    }
    // Neither the type nor the mode is in the library. The fixture is patched all the same and
    // gets the next index, but its definition is marked unknown.
    const std::int32_t big = service.add_fixture("Nothing", "M", "Unknown", 2, 1, "");
    EXPECT_EQ(big, 2);
    EXPECT_FALSE(row_of(service.snapshot(), 2).definition_known);
    EXPECT_EQ(row_of(service.snapshot(), 2).footprint, 1) << "an unknown mode still takes one channel";

    struct Patch {
        std::int32_t universe, address, footprint;
        std::int32_t want_universe, want_address;
    };
    // The last address is limited so that the whole footprint fits in 512 channels: with 16
    // channels it is 512 - 16 + 1 = 497, so 510 moves down to 497. With 600 channels no address
    // fits, and 1 is used. Universe 70000 is limited to 63999.
    for (const Patch& p : {Patch{0, 0, 6, 1, 1}, Patch{70000, 5, 6, 63999, 5}, Patch{3, 510, 16, 3, 497},
                           Patch{3, 40, 600, 3, 1}}) {
        std::string error;
        nlohmann::json setup = {{"fixtures", {fixture_entry(5, "F", 1, 1, p.footprint, false)}}};
        // Each load replaces the whole patch, so fixtures 1 and 2 are gone from here on and
        // fixture 5 is the only one left. The check for an empty list at the end of the test
        // depends on that.
        service.load_setup(setup.dump(), error);
        service.set_fixture_patch(5, "Moved", p.universe, p.address);
        const auto r = row_of(service.snapshot(), 5);
        EXPECT_EQ(r.name, "Moved");
        EXPECT_EQ(r.universe, p.want_universe) << p.universe;
        EXPECT_EQ(r.address, p.want_address) << p.address << " with " << p.footprint << " channels";
    }
    service.set_fixture_patch(99, "None", 1, 1);  // not patched: nothing

    struct Companion {
        std::int32_t universe, address, want_universe, want_address;
    };
    // The follow channel has the same universe limits as the patch, 1 to 63999, but its address
    // may go up to 512 since it takes a single channel.
    for (const Companion& c : {Companion{0, 0, 1, 1}, Companion{64000, 513, 63999, 512}, Companion{7, 12, 7, 12}}) {
        service.set_companion_channel(5, c.universe, c.address);
        const auto r = row_of(service.snapshot(), 5);
        EXPECT_EQ(r.companion_universe, c.want_universe);
        EXPECT_EQ(r.companion_address, c.want_address);
    }
    // The tracker number is limited to 0 to 100, where 0 means that none is chosen.
    for (const auto& [id, want] : {std::pair{37, 37}, std::pair{-5, 0}, std::pair{150, 100}}) {
        service.set_companion_tracker(5, id);
        EXPECT_EQ(row_of(service.snapshot(), 5).companion_tracker, want) << id;
    }
    // Parameters are fractions of full travel and are limited to 0 to 1 before they are stored.
    service.set_parameter(5, "Pan", 1.7f);
    service.set_parameter(5, "Tilt", -1.0f);
    EXPECT_EQ(row_of(service.snapshot(), 5).pan, 1.0f);
    EXPECT_EQ(row_of(service.snapshot(), 5).tilt, 0.0f);
    service.remove_fixture(5);
    EXPECT_TRUE(service.snapshot().fixtures.empty());
}

TEST(TrackingService, HeadingWrapsAndTravelsInTheSetupText) {
    TrackingService service;
    const std::string plain = service.setup_json();
    EXPECT_EQ(plain.find("heading_radians"), std::string::npos) << "heading 0 leaves the session text as it is";
    // Headings are kept above -180 and up to 180 degrees: 190 - 360 = -170, and 540 - 360 = 180.
    // -180 is the same direction as 180 and is kept as 180, so each heading has one form.
    for (const auto& [typed, kept] : {std::pair{190.0f, -170.0f}, std::pair{180.0f, 180.0f},
                                     std::pair{-180.0f, 180.0f}, std::pair{540.0f, 180.0f}, std::pair{0.0f, 0.0f}}) {
        service.set_heading_degrees(typed);
        EXPECT_NEAR(service.snapshot().heading_degrees, kept, 1e-3) << typed;
    }
    std::string error;
    // The text gives a single key of one section, yet the setup written afterwards has the
    // section's other keys as well.
    ASSERT_TRUE(service.load_setup(R"({"axis_orientation": {"heading_radians": 0.5}})", error));
    const nlohmann::json doc = nlohmann::json::parse(service.setup_json());
    EXPECT_NEAR(doc["axis_orientation"]["heading_radians"].get<double>(), 0.5, 1e-7);
    EXPECT_TRUE(doc["axis_orientation"].contains("swap_xy")) << "the other keys stay";
    // The load still succeeds. The result is 0 rather than the 0.5 of the load before, so a bad
    // value falls back to the default and not to what was in use.
    ASSERT_TRUE(service.load_setup(R"({"axis_orientation": {"heading_radians": "1.5"}})", error));
    EXPECT_EQ(service.snapshot().heading_degrees, 0.0f) << "a heading written as text is no heading";
}

// A show that leaves the network settings out gets a new setup's, not the last show's: the
// show without tracking neither sends the last show's PosiStageNet nor saves its addresses.
TEST(TrackingService, LoadingAShowWithoutTrackingForgetsTheLastShowsPsn) {
    TrackingService service;
    std::string error;
    // The anchors are listed as B2 then A1 on purpose, so that the order by name can be told apart
    // from the order in the text.
    ASSERT_TRUE(service.load_setup(R"({"network_settings": {"psn_enabled": true,
        "psn_multicast_address": "236.1.2.3", "psn_interface": "10.9.9.9"}, "anchors": [
        {"eui": "B2", "name": "Two"}, {"eui": "A1", "name": "One"}]})",
                                   error));
    TrackingService::Snapshot s = service.snapshot();
    EXPECT_TRUE(s.psn_on);
    ASSERT_EQ(s.anchors.size(), 2u);
    EXPECT_EQ(s.anchors[0].name, "One") << "anchors by name";

    // Empty text is a valid setup, not an error: it stands for a show with no tracking and gives
    // every setting its starting value.
    ASSERT_TRUE(service.load_setup("", error)) << "show B: no \"tindrel\" at all";
    s = service.snapshot();
    EXPECT_FALSE(s.psn_on);
    EXPECT_TRUE(s.anchors.empty());
    // Kept so that it can be compared with the setup after the failed load further down.
    const std::string text = service.setup_json();
    EXPECT_EQ(text.find("236.1.2.3"), std::string::npos) << text;
    EXPECT_EQ(text.find("10.9.9.9"), std::string::npos);
    EXPECT_NE(text.find("236.10.10.10"), std::string::npos) << "a new setup's address";

    // Made only now, so that lines from the two successful loads do not mix with the one expected
    // from the failure.
    Lines lines;
    EXPECT_FALSE(service.load_setup("{not json", error));
    // Only the start is compared, because what follows is the detail of what went wrong with the
    // text.
    EXPECT_EQ(error.rfind("Tindrel's setup in this show could not be read: ", 0), 0u) << error;
    // The sentence handed back to the caller is also logged, once and word for word.
    EXPECT_EQ(lines.take(), std::vector<std::string>{error});
    EXPECT_EQ(service.setup_json(), text) << "a bad text changes nothing";
}

TEST(TrackingService, OverlapsAndCompanionNotesNameTheOtherFixture) {
    TrackingService service;
    service.set_show_fixtures(kLibrary);
    // Overlaps go by the footprint stored in the setup, 16, and not by the library's 6. Channels 1
    // to 16 and 10 to 25 therefore meet, while with 6 channels 1 to 6 and 10 to 15 would not.
    load(service, {{"fixtures",
                    {fixture_entry(1, "Spot 1", 1, 1, 16, false), fixture_entry(2, "Spot 2", 1, 10, 16, false),
                     fixture_entry(3, "Spot 3", 2, 1, 16, false)}}});
    service.set_companion_channel(1, 1, 5);  // inside its own channels
    service.set_companion_channel(2, 9, 9);
    // A shared follow channel is noted on both fixtures, each naming the other by its index.
    service.set_companion_channel(3, 9, 9);  // shared with fixture 2
    const TrackingService::Snapshot s = service.snapshot();
    ASSERT_EQ(s.fixtures.size(), 3u);
    EXPECT_EQ(row_of(s, 1).overlaps, std::vector<std::string>{"Spot 2 U1 A10-25"});
    EXPECT_EQ(row_of(s, 2).overlaps, std::vector<std::string>{"Spot 1 U1 A1-16"});
    EXPECT_TRUE(row_of(s, 3).overlaps.empty()) << "another universe never overlaps";
    EXPECT_EQ(row_of(s, 1).companion_note, "on Spot 1's channels");
    EXPECT_EQ(row_of(s, 2).companion_note, "the same as fixture 3's");
    EXPECT_EQ(row_of(s, 3).companion_note, "the same as fixture 2's");
    // These are the library types of the fixtures in patch order, repeats included, not the names
    // given in the show.
    EXPECT_EQ(service.fixture_names(), (std::vector<std::string>{"Spot", "Spot", "Spot"}));

    // Taking the library away keeps the fixtures patched; only their definitions become unknown.
    service.set_show_fixtures("");
    for (const auto& r : service.snapshot().fixtures) EXPECT_FALSE(r.definition_known);
}

TEST(TrackingService, CalibrationPointsAreRefusedWithASentence) {
    TrackingService service;
    service.set_show_fixtures(kLibrary);
    const std::int32_t spot = service.add_fixture("Spot", "Std", "Spot", 1, 1, "");
    const std::int32_t wide = service.add_fixture("Wide", "W", "Wide", 1, 100, "");
    service.set_tracker("T1", "One", 1);
    service.set_tracker("T2", "Two", 2);
    std::string message;
    // The step in "before" runs ahead of the attempt, and its effects stay for the cases that
    // follow.
    struct Refusal {
        const char* why;
        std::function<void()> before;
        std::int32_t index;
        std::string text;
    };
    // The order of these cases is part of the test: each one removes the obstacle of the one
    // before and so reaches the next check. Calibration mode comes first, then a chosen tracker,
    // then one that is in the show, then one that has been located, and last one far enough from
    // earlier points.
    const std::vector<Refusal> refusals = {
        {"unpatched", [] {}, 42, "No such fixture."},
        {"not calibrating", [] {}, spot, "Put the fixture in calibration mode first."},
        {"no tracker chosen", [&] { service.set_calibration_mode(spot, true); }, spot,
         "Choose the tracker the beam is pointed at."},
        {"tracker not in the show", [&] { service.set_companion_tracker(spot, 3); }, spot,
         "Tracker 3 is not in the show."},
        // Never located, it stands nowhere yet: a point there would be the origin's.
        {"tracker never located", [&] { service.set_companion_tracker(spot, 1); }, spot,
         "Tracker 1 has not been located yet: wait until the anchors range it."},
        {"within 0.2 m", [&] {
             // No anchors range in this test, so the positions are put straight into the core's
             // state. Both trackers get one, at x 1000 and 2000, because the second is needed for
             // the Wide head later on.
             service.change_state([](TrackingService::Impl& m) {
                 for (auto& [eui, t] : m.host.state.trackers) {
                     t.position = {1000.0f * static_cast<float>(t.tracker_id), 2000.0f, 0.0f};
                     t.ever_located = true;
                 }
             });
             // The first point is accepted here. The attempt made by the loop right afterwards is
             // at the same place, and that is the one refused.
             ASSERT_EQ(service.take_calibration_point(spot, message), 1);
         },
         spot, "Not taken: the tracker is within 0.2 m of a point already taken; move it further."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.why);
        r.before();
        // Emptied before each attempt, so a sentence left from the previous case cannot pass for
        // this one.
        message.clear();
        EXPECT_EQ(service.take_calibration_point(r.index, message), -1);
        EXPECT_EQ(message, r.text);
    }
    EXPECT_TRUE(row_of(service.snapshot(), spot).in_calibration);
    // The refused attempts added nothing; only the point taken in the last case counts.
    EXPECT_EQ(row_of(service.snapshot(), spot).calibration_points, 1);

    // Raw values in 64 bits: a "32Bit" pan reads at the core's usable depth, never shifted by 32.
    service.set_calibration_mode(wide, true);
    // Tracker 2 already has a position from the case above, so a point can be taken with it at
    // once.
    service.set_companion_tracker(wide, 2);
    service.set_parameter(wide, "Pan", 1.0f);
    service.set_parameter(spot, "Pan", 1.0f);
    // Without this the Spot's new point would be refused again, as its tracker has not moved since
    // the first one.
    service.clear_calibration_points(spot);
    message.clear();
    EXPECT_EQ(service.take_calibration_point(wide, message), 1) << message;
    EXPECT_EQ(service.take_calibration_point(spot, message), 1) << message;
    const nlohmann::json doc = nlohmann::json::parse(service.setup_json());
    for (const auto& f : doc["fixtures"]) {
        const int pan = f["calibration_points"][0]["pan_dmx"].get<int>();
        // Full pan shows the depth in use: the Spot's 16 bits give 65535, and the "32Bit" head
        // gives 255, the largest value of 8 bits.
        EXPECT_EQ(pan, f["index"] == spot ? 65535 : 255) << f.dump();
    }
    EXPECT_EQ(row_of(service.snapshot(), spot).calibration_points, 1) << "cleared, then one taken";

    std::string reason;
    // This service has no anchors at all, yet the answer is about tracking, so whether tracking
    // runs is checked before the anchors are counted.
    EXPECT_FALSE(service.start_anchor_calibration(reason));
    EXPECT_EQ(reason, "Start tracking first: calibration ranges the anchors over the network.");
}

TEST(TrackingService, AStoredCalibrationIsFittedAndTracedFixturesShowTheirPoints) {
    TrackingService service;
    service.set_show_fixtures(kLibrary);
    load(service, {{"fixtures",
                    {fixture_entry(4, "Four", 1, 1, 6, false), fixture_entry(9, "Nine", 1, 20, 6, true),
                     fixture_entry(10, "Ten", 1, 40, 6, true), fixture_entry(11, "Eleven", 1, 60, 6, true)}}});
    TrackingService::Snapshot s = service.snapshot();
    EXPECT_FALSE(row_of(s, 4).calibrated);
    ASSERT_TRUE(row_of(s, 9).calibrated) << "six stored points are fitted when the show loads";
    // A loose bound: it shows that the fit put the head well above the floor, not that it found
    // the exact height.
    EXPECT_GT(row_of(s, 9).fixture_z, 1.0f);

    Lines lines;
    // A list of mixed fixtures is not refused as a whole: 4 is left out with a line of its own and
    // the trace starts with 9 alone.
    service.set_axis_trace(true, false, {4, 9});
    EXPECT_EQ(lines.take(), (std::vector<std::string>{
                                "X-axis trace: fixture(s) 4 left out (not calibrated, or no pan and tilt).",
                                "X-axis trace started: 1 fixture(s), one point each along 6 m."}));
    s = service.snapshot();
    EXPECT_TRUE(s.trace_running);
    EXPECT_FALSE(s.trace_sweeping);
    EXPECT_TRUE(row_of(s, 9).traced);
    EXPECT_FLOAT_EQ(row_of(s, 9).trace_x, 6.0f);
    // Aiming was never turned on in this test, so the running trace alone makes the fixture count
    // as driven.
    EXPECT_TRUE(row_of(s, 9).driven);
    // A trace that is already running takes the new list and carries on, which is why the line
    // says "now" and not "started".
    service.set_axis_trace(true, false, {9});
    EXPECT_EQ(lines.take(), std::vector<std::string>{"X-axis trace now 1 fixture(s), one point each along 6 m."});

    // The points divide the 6 m evenly in fixture order: number k of n stands at 6 * k / n, so
    // three fixtures stand at 2, 4 and 6 m, and a single one stands at the far end.
    service.set_axis_trace(true, false, {9, 10, 11});
    s = service.snapshot();
    EXPECT_FLOAT_EQ(row_of(s, 9).trace_x, 2.0f);
    EXPECT_FLOAT_EQ(row_of(s, 10).trace_x, 4.0f);
    EXPECT_FLOAT_EQ(row_of(s, 11).trace_x, 6.0f);
    service.set_calibration_mode(10, true);
    s = service.snapshot();
    EXPECT_FALSE(row_of(s, 10).traced) << "a fixture in calibration is not traced";
    EXPECT_EQ(row_of(s, 10).trace_x, 0.0f);
    EXPECT_TRUE(row_of(s, 10).driven);

    // Throws away the lines of the changes above, so the stop line can be compared alone.
    lines.take();
    service.set_axis_trace(false, true, {});
    EXPECT_EQ(lines.take(), std::vector<std::string>{"X-axis trace stopped."});
    EXPECT_FALSE(service.snapshot().trace_running);
    // With no usable fixture left in the list, both sentences are logged and the trace stays off.
    service.set_axis_trace(true, true, {4});
    EXPECT_EQ(lines.take(),
              (std::vector<std::string>{"X-axis trace: fixture(s) 4 left out (not calibrated, or no pan and tilt).",
                                        "X-axis trace: no calibrated fixture with pan and tilt chosen; not started."}));
}

TEST(TrackingService, AnchorsTrackersAndImport) {
    TrackingService service;
    // North is added before East, and tracker 9 before 3, so the checks below show that the lists
    // are sorted and not just kept in the order of adding.
    service.set_anchor("E2", "North", 1.0f, 2.0f, 3.0f);
    service.set_anchor("E1", "East", 0.0f, 0.0f, 0.0f);
    service.set_tracker("T9", "Lead", 9);
    service.set_tracker("T3", "Second", 3);
    service.set_tracker_height_offset("T9", 0.25f);
    service.set_psn_enabled(true);
    TrackingService::Snapshot s = service.snapshot();
    ASSERT_EQ(s.anchors.size(), 2u);
    EXPECT_EQ(s.anchors[0].name, "East");
    EXPECT_FLOAT_EQ(s.anchors[1].z, 3.0f);
    ASSERT_EQ(s.trackers.size(), 2u);
    EXPECT_EQ(s.trackers[0].tracker_id, 3) << "trackers by id";
    EXPECT_FLOAT_EQ(s.trackers[1].z_offset, 0.25f);
    EXPECT_FALSE(s.trackers[1].ever_located);
    EXPECT_TRUE(s.psn_on);
    service.remove_anchor("E2");
    service.remove_tracker("T3");
    EXPECT_EQ(service.snapshot().anchors.size(), 1u);
    EXPECT_EQ(service.snapshot().trackers.size(), 1u);

    std::string error;
    // The import replaces the anchors rather than adding to them: East was still there, and three
    // are left afterwards, not four. The return value is the number read.
    EXPECT_EQ(service.import_anchors(R"({"anchors": [{"eui": "B2", "name": "b"}, {"eui": "A1", "name": "a"},
        {"eui": "C3", "name": "c", "x": 1500}]})",
                                     error),
              3);
    s = service.snapshot();
    ASSERT_EQ(s.anchors.size(), 3u);
    // Setup text holds anchor positions in millimetres while the snapshot gives metres, so 1500
    // becomes 1.5. Index 2 is "c" because the list is sorted by name.
    EXPECT_FLOAT_EQ(s.anchors[2].x, 1.5f);
    // -1 means that the text could not be read, which keeps it apart from an import of zero
    // anchors.
    EXPECT_EQ(service.import_anchors("nope", error), -1);
    EXPECT_EQ(error.rfind("That show's Tindrel setup could not be read: ", 0), 0u);
    EXPECT_EQ(service.snapshot().anchors.size(), 3u) << "a bad text changes nothing";
}

// The loop stepped by the test with the simulated anchors: stopped for 4 s, every anchor row reads
// not heard, the tracker is not located, its directory entry not live, so the light following it
// holds with its line; ranging back, all of it is live again at once.
TEST(TrackingService, ASilentTrackingSystemIsNotShownAsHeard) {
    TrackingService service;
    test::SteppedLoop loop(service);
    set_up_key_following_lead(service, loop);
    const TrackerRef lead{TrackerKind::tindrel, 1, {}};
    // The follow value is set by hand in the core's state, so the test needs no console levels to
    // make Key follow Lead.
    service.change_state([](TrackingService::Impl& m) { m.host.state.fixture_states[1].target = 5; });
    const std::string label = tracker_label(lead, "Lead");

    std::uint64_t mark = Log::get().latest_sequence();
    // Counts matching lines after the mark without using them up, so several phrases can be looked
    // for in the same stretch. The mark is held by reference, and moving it starts a new stretch.
    // Any category beginning with "Tindrel" counts, which is wider than what Lines accepts.
    const auto said = [&mark](const std::string& part) {
        std::vector<LogEntry> all;
        Log::get().snapshot_after(mark, all);
        int n = 0;
        for (const LogEntry& e : all)
            n += e.category.rfind("Tindrel", 0) == 0 && e.message.find(part) != std::string::npos;
        return n;
    };
    struct Heard {
        int anchors = 0;
        bool located = false, live = false, holding = false, following = false;
    };
    // Gathers the same moment from both places where it shows, the service's snapshot and the
    // shared directory, since the two have to agree.
    const auto now_heard = [&service] {
        const TrackingService::Snapshot s = service.snapshot();
        Heard h;
        for (const auto& a : s.anchors) h.anchors += a.online;
        h.located = !s.trackers.empty() && s.trackers[0].located;
        // A new copy on each call, so nothing from an earlier reading can be taken for the present
        // state.
        KnownTrackers copy;
        TrackerDirectory::instance().copy_if_changed(copy);
        const KnownTracker* known = find_known_tracker(copy, {TrackerKind::tindrel, 1, {}});
        h.live = known && known->live;
        h.following = !s.fixtures.empty() && s.fixtures[0].follow_has_position;
        h.holding = !s.fixtures.empty() && s.fixtures[0].follow_holding;
        return h;
    };

    // The second argument says whether the simulated anchors range during that time.
    loop.run(1.0, true);
    Heard h = now_heard();
    EXPECT_EQ(h.anchors, 4);
    EXPECT_TRUE(h.located && h.live && h.following);
    EXPECT_FALSE(h.holding);
    // Many ticks have passed in that second, so exactly one line shows that the change is logged
    // and not the state.
    EXPECT_EQ(said("Key: " + label + " heard; aiming at it."), 1);

    mark = Log::get().latest_sequence();
    // Longer than the 3 s after which silence is reported, so that line has had time to appear.
    loop.run(4.0, false);
    h = now_heard();
    EXPECT_EQ(h.anchors, 0) << "every anchor row reads \"Not heard\"";
    EXPECT_FALSE(h.located);
    EXPECT_FALSE(h.live) << "the directory does not hold it as live";
    // Following stays true in the silence, because the light still has the last position to hold.
    EXPECT_TRUE(h.following && h.holding) << "the light holds where it was";
    EXPECT_EQ(said("Key: " + label + " not heard: holding the light where it was."), 1);
    EXPECT_EQ(said("No anchor heard for 3 s: the trackers are not located until ranging comes back."), 1);
    const TrackingService::Snapshot silent = service.snapshot();
    EXPECT_TRUE(silent.trackers[0].ever_located);
    // The place is kept along with the mark that the tracker was once located; only "located"
    // itself goes off.
    EXPECT_NEAR(silent.trackers[0].x, 2.0f, 0.05f) << "its last place is kept";

    mark = Log::get().latest_sequence();
    // Gives the time it took, or a negative number when the condition was not met within the 1 s
    // allowed.
    const double back = loop.run_until(
        [&] {
            const Heard now = now_heard();
            return now.anchors == 4 && now.located && now.live && !now.holding;
        },
        1.0, true);
    EXPECT_GE(back, 0.0) << "all live again within 1 s of the ranges";
    // Half a second more gives a repeated line the chance to show up, so the counts of 1 below
    // mean something.
    loop.run(0.5, true);
    EXPECT_EQ(said("Key: " + label + " heard again; moving to it."), 1);
    EXPECT_EQ(said("Anchors heard again: ranging is back."), 1);
}

// The setup read again while Key follows Lead on a held companion level and the anchors range
// all along (a rename and its undo, as the show controller reloads them): the follow value
// stays, Key's aim does not move on any tick, and nothing is logged of anchors falling silent or
// coming online, nor of the follow. A follow channel moved to another one holding the same level
// is read as new: its target is back within 0.1 s.
TEST(TrackingService, AReloadOfTheSetupKeepsTheFollowAndTheAnchorsHeard) {
    TrackingService service;
    test::SteppedLoop loop(service);
    set_up_key_following_lead(service, loop);
    // The console's last levels: 13 (follow value 5) on Key's channel 401 and on 402.
    service.change_state([](TrackingService::Impl& m) {
        // The levels are indexed from 0, so [400] is channel 401 and [401] is channel 402. Level
        // 13 is 13 / 255 * 100 = 5.1 percent, which rounds to follow value 5.
        std::vector<std::uint8_t>& levels = m.host.console_levels[1];
        levels.assign(512, 0);
        levels[400] = levels[401] = 13;
    });
    const auto target = [&service] {
        // -1 is not a follow value, so it would stand out if the state were never read.
        std::int32_t t = -1;
        service.change_state([&t](TrackingService::Impl& m) { t = m.host.target_of(1); });
        return t;
    };
    // The valid flag travels with pan and tilt as one array, so a single comparison catches an aim
    // that was dropped as well as one that moved.
    const auto aim = [&service] {
        TrackingService::FollowAim a;
        service.change_state([&a](TrackingService::Impl& m) {
            if (const auto it = m.follow_aims.find(1); it != m.follow_aims.end()) a = it->second;
        });
        return std::array<std::int32_t, 3>{a.valid ? 1 : 0, a.pan, a.tilt};
    };
    ASSERT_GE(loop.run_until([&] { return aim()[0] == 1; }, 2.0, true), 0.0) << "Key aims at Lead";
    // Time for the aim to settle, since it is compared for exact equality on every tick that
    // follows.
    loop.run(2.0, true);
    const std::array<std::int32_t, 3> before = aim();
    ASSERT_EQ(target(), 5);

    const std::uint64_t mark = Log::get().latest_sequence();
    // The setup as it stands, used twice: it is the base for the rename and also the text that the
    // undo brings back.
    const std::string shown = service.setup_json();
    nlohmann::json renamed = nlohmann::json::parse(shown);
    renamed["fixtures"][0]["fixture_name"] = "Key 2";
    int ticks = 0;
    for (const std::string& text : {renamed.dump(), shown}) {
        std::string error;
        ASSERT_TRUE(service.load_setup(text, error)) << error;
        // Checked before any tick runs, because a follow value lost in the reading and found again
        // on the first tick would otherwise go unseen.
        EXPECT_EQ(target(), 5) << "kept through the reading";
        // The anchors report at 10 Hz: most ticks, the first after the reading among them, hear none.
        for (int i = 1; i <= 22; ++i, ++ticks) {
            // Ranges arrive on every fourth tick, so the first three ticks after each reading hear
            // no anchor. A reload that forgot when the anchors were last heard would show them as
            // silent here.
            loop.tick(i % 4 == 0);
            EXPECT_EQ(target(), 5) << "tick " << ticks;
            EXPECT_EQ(aim(), before) << "tick " << ticks;
        }
    }
    // Both readings and all 44 ticks are covered, and any line of a Tindrel category fails the
    // test, whatever it says.
    std::vector<LogEntry> said;
    Log::get().snapshot_after(mark, said);
    for (const LogEntry& e : said)
        if (e.category.rfind("Tindrel", 0) == 0) ADD_FAILURE() << "logged: " << e.message;
    EXPECT_EQ(row_of(service.snapshot(), 1).name, "Key");
    EXPECT_EQ(service.snapshot().anchors.size(), 4u);
    for (const auto& a : service.snapshot().anchors) EXPECT_TRUE(a.online) << a.name;

    // Key's follow channel moved to 402, which holds 13 as well: taken within 0.1 s.
    nlohmann::json moved = nlohmann::json::parse(shown);
    // Both channels hold 13, so comparing levels alone would find no change. The new address has
    // to be what makes the level count as new.
    moved["fixtures"][0]["companion_address"] = 402;
    std::string error;
    ASSERT_TRUE(service.load_setup(moved.dump(), error)) << error;
    const double back = loop.run_until([&] { return target() == 5; }, 1.0, true);
    EXPECT_GE(back, 0.0) << "the held level sets its target again";
    // Counted from the first tick that read it, which is one tick after the reading.
    EXPECT_LE(back, 0.1 + 2.0 * static_cast<double>(TrackingService::period_ns) / 1e9);
    EXPECT_GE(loop.run_until([&] { return aim() == before; }, 1.0, true), 0.0) << "and Key aims at Lead again";
}

// The setup read again (an undo, a redo, the show's own setup taken again) while lights are
// calibrated and traced. Back, in calibration mode, stays in it at the values it is steered to
// and with the tracker it is aimed at, so its DMX does not change; the trace runs on with Trace.
// Other, in calibration mode but a Wide in the setup read, and Still, not calibrating, take the
// setup's values.
TEST(TrackingService, AReloadKeepsCalibrationModeItsSteeredValuesAndTheTrace) {
    TrackingService service;
    service.set_show_fixtures(kLibrary);
    nlohmann::json setup = {{"fixtures",
                             {fixture_entry(1, "Back", 1, 1, 6, false), fixture_entry(2, "Trace", 1, 7, 6, true),
                              fixture_entry(3, "Other", 1, 13, 6, false), fixture_entry(4, "Still", 1, 19, 6, false)}}};
    // Still's pan in the setup text; the live value of 0.7 given further down has to yield to it
    // at the reload.
    setup["fixtures"][3]["parameter_values"] = {{"Pan", 0.1}};
    load(service, setup);
    service.set_calibration_mode(1, true);
    service.set_parameter(1, "Pan", 0.29f);
    service.set_parameter(1, "Dimmer", 0.4f);
    // Tracker 2 is not in this show, and the choice must outlast the reload all the same.
    service.set_companion_tracker(1, 2);
    service.set_calibration_mode(3, true);
    service.set_parameter(3, "Pan", 0.8f);
    service.set_parameter(4, "Pan", 0.7f);
    service.set_axis_trace(true, false, {2});
    // Channels and values are compared together, so a fixture that sent the same values on other
    // channels would be noticed. The universe is filled in by the call but not compared.
    const auto back_dmx = [&service] {
        tindrel::UniverseValues v;
        service.change_state([&v](TrackingService::Impl& m) {
            std::int32_t universe = 0;
            EXPECT_TRUE(m.host.fixture_dmx(m.host.library, 1, universe, v, &m.host.trace));
        });
        return std::pair{v.channels, v.values};
    };
    const auto before = back_dmx();

    // As an undo gives it: the text from before these live changes, with Other made a Wide.
    setup["fixtures"][2]["fixture_type"] = "Wide";
    setup["fixtures"][2]["mode_name"] = "W";
    load(service, setup);
    const TrackingService::Snapshot s = service.snapshot();
    const TrackingService::FixtureRow& back = row_of(s, 1);
    EXPECT_TRUE(back.in_calibration);
    EXPECT_FLOAT_EQ(back.pan, 0.29f);
    EXPECT_FLOAT_EQ(back.tilt, 0.5f);
    EXPECT_FLOAT_EQ(back.dimmer, 0.4f);
    // The setup text names no tracker for Back, so the 2 can only have come through from before
    // the reload.
    EXPECT_EQ(back.companion_tracker, 2);
    EXPECT_EQ(back_dmx(), before) << "Back's channels as they were";
    EXPECT_TRUE(s.trace_running);
    EXPECT_TRUE(row_of(s, 2).traced);
    // The index and name are the same, but the type and mode changed, so neither the calibration
    // mode nor the steered pan of 0.8 is carried over.
    EXPECT_FALSE(row_of(s, 3).in_calibration) << "no longer the light that was calibrated";
    EXPECT_FLOAT_EQ(row_of(s, 3).pan, 0.0f);
    EXPECT_FLOAT_EQ(row_of(s, 4).pan, 0.1f) << "a light not calibrating takes the setup's values";
}

TEST(TrackingService, AimingWithoutAnOutputDrivesNothingAndLogsOnce) {
    TrackingService service;
    service.set_show_fixtures(kLibrary);
    const std::int32_t spot = service.add_fixture("Spot", "Std", "Spot", 3, 1, "");
    // Calibration mode gives the service a reason to drive this fixture, as it has no calibration
    // and follows nothing.
    service.set_calibration_mode(spot, true);
    Lines lines;
    service.set_aiming(true);
    // Turning aiming on while it is already on changes nothing and must not be logged again.
    service.set_aiming(true);
    std::vector<std::string> said = lines.take();
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& l) { return l.rfind("Aiming on: ", 0) == 0; }),
              1);
    // One pass of the loop made by hand, since tracking has not been started; it accounts for the
    // single frame counted below.
    service.run_one_tick();
    TrackingService::Snapshot s = service.snapshot();
    EXPECT_TRUE(s.aiming);
    EXPECT_TRUE(s.driven_universes.empty()) << "no output service: nothing is sent";
    EXPECT_EQ(s.frames, 1u);
    // The row says that the service has the fixture in hand, even though nothing goes out without
    // an output.
    EXPECT_TRUE(row_of(s, spot).driven);
    service.set_aiming(false);
    // Only the last line is compared, as the tick may have logged others before it.
    EXPECT_EQ(lines.take().back(), "Aiming off: Tindrel sends nothing; the console has the fixtures.");
}

// Tracking runs here in the test program's own network (UDP 7778 is its own).
TEST(TrackingService, AnchorCalibrationRefusesThenStartsAndACancelKeepsTheAnchors) {
    std::string why;
    // Has to come before tracking starts, because that opens the UDP port, which should not meet
    // one in use on the machine.
    ASSERT_TRUE(test::private_network(why)) << why;
    TrackingService service;
    ASSERT_TRUE(service.start_tracking()) << service.snapshot().status;
    EXPECT_TRUE(service.start_tracking()) << "a second start starts nothing and answers true";
    service.set_anchor("A1", "One", 0.0f, 0.0f, 2.0f);
    service.set_anchor("A2", "Two", 5.0f, 0.0f, 2.0f);
    std::string reason;
    struct Refusal {
        const char* why;
        std::function<void()> before;
        std::string text;
    };
    // As in the fixture calibration test, the steps build on one another: a third anchor leads to
    // the tracker check, and two trackers lead to the check for exactly one. The anchors are
    // therefore counted before the trackers.
    const std::vector<Refusal> refusals = {
        {"two anchors", [] {}, "Calibration needs at least three anchors."},
        {"no tracker", [&] { service.set_anchor("A3", "Three", 0.0f, 4.0f, 2.0f); },
         "Add one tracker and place it at the stage origin."},
        {"two trackers", [&] {
             service.set_tracker("T1", "Lead", 1);
             service.set_tracker("T2", "Second", 2);
         },
         "Calibration ranges to one tracker at the origin: have exactly one tracker in the show while "
         "calibrating."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.why);
        r.before();
        reason.clear();
        EXPECT_FALSE(service.start_anchor_calibration(reason));
        EXPECT_EQ(reason, r.text);
    }
    // Leaves T1 as the only tracker, the last condition that was still in the way.
    service.remove_tracker("T2");
    Lines lines;
    ASSERT_TRUE(service.start_anchor_calibration(reason)) << reason;
    EXPECT_EQ(lines.take(), std::vector<std::string>{"Anchor calibration started: 3 anchors ranging to the origin tracker."});
    // State 1 is a running calibration and 0 is none, so the second start below is refused while
    // it is 1.
    EXPECT_EQ(service.snapshot().calibration.state, 1);
    EXPECT_FALSE(service.start_anchor_calibration(reason));
    EXPECT_EQ(reason, "Calibration is already running.");

    service.cancel_anchor_calibration();
    const TrackingService::Snapshot s = service.snapshot();
    EXPECT_EQ(s.calibration.state, 0);
    EXPECT_EQ(s.calibration.message, "Calibration cancelled.");
    ASSERT_EQ(s.anchors.size(), 3u);
    // By name the anchors are One, Three, Two, so index 2 is Two, which was set at x 5 and y 0.
    EXPECT_FLOAT_EQ(s.anchors[2].y, 0.0f) << "Two stays where it was";
    EXPECT_FLOAT_EQ(s.anchors[2].x, 5.0f);
    EXPECT_EQ(lines.take(),
              std::vector<std::string>{"Anchor calibration cancelled; the show's anchor positions are unchanged."});
    // The cancel already ended the calibration, so no result is waiting, and discarding stays
    // silent.
    service.discard_anchor_calibration();
    EXPECT_TRUE(lines.take().empty()) << "nothing to discard";
    service.stop_tracking();
    EXPECT_FALSE(service.snapshot().running);
}

// The pacing rule on a clock of the test's own: a tick that ran 200 ms late catches up without
// sleeping; one more than 250 ms late starts again from the present.
TEST(TrackingService, ALoopMoreThan250MsLateStartsAgainFromThePresent) {
    struct Case {
        std::int64_t deadline, now;
        bool sleeps;
        std::int64_t new_deadline;
    };
    const std::int64_t p = TrackingService::period_ns;
    // At the deadline or past it there is no sleep, and the deadline is kept so that later ticks
    // can catch up. Exactly 250 ms late still counts as catching up; one nanosecond more moves the
    // deadline to the present, and the missed ticks are dropped.
    for (const Case& c : {Case{p, 0, true, p}, Case{p, p, false, p}, Case{p, p + 200'000'000, false, p},
                          Case{p, p + 250'000'000, false, p}, Case{p, p + 250'000'001, false, p + 250'000'001},
                          Case{p, p + 300'000'000, false, p + 300'000'000}}) {
        std::int64_t d = c.deadline;
        EXPECT_EQ(TrackingService::pace(d, c.now), c.sleeps) << c.now;
        EXPECT_EQ(d, c.new_deadline) << c.now;
    }


    // The loop thread itself on a clock of the test's own: the tick after the fifth sleep
    // "takes" 300 ms; the loop then starts again from that present instead of catching up.
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    // The loop's thread calls the clock while the test reads the same values, so the time and the
    // list of sleeps are touched only under this mutex.
    std::mutex mutex;
    std::condition_variable moved;
    std::int64_t now = 1'000'000'000;
    std::vector<std::int64_t> sleeps;
    // Made after what its clock reads, so its loop stops before those go, an early return too.
    TrackingService service;
    TrackingService::LoopClock clock;
    clock.now_ns = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return now;
    };
    // Sleeping just moves the time forward to the requested moment, so the loop runs at its own
    // pace without real waiting. Each request is noted, and these notes are what the test
    // measures.
    clock.sleep_until_ns = [&](std::int64_t until) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            sleeps.push_back(until);
            now = std::max(now, until);
            // Added once, on the fifth sleep, so the tick that follows seems to have taken 300 ms.
            if (sleeps.size() == 5) now += 300'000'000;
        }
        moved.notify_all();
        // A short real pause, because the pretended sleep returns at once and the loop would
        // otherwise spin and fill the list without limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Set before the start, so that the loop uses this clock from its first tick.
    service.set_loop_clock(clock);
    ASSERT_TRUE(service.start_tracking()) << service.snapshot().status;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Eight sleeps are five up to the jump and three after it, enough to check the new rhythm
        // too. The 20 s are real time and only end a test whose loop has stuck.
        ASSERT_TRUE(moved.wait_for(lock, std::chrono::seconds(20), [&] { return sleeps.size() >= 8; }));
    }
    // Stopped before the mutex is taken again: the loop needs it in each clock call, so stopping
    // while holding it could wait forever.
    service.stop_tracking();
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(sleeps[i] - sleeps[i - 1], p) << i;
    // After the jump the next deadline is 300 ms less one period in the past, which is still more
    // than 250 ms. The deadline becomes the present, one tick runs at once, and the next sleep
    // ends one period after that.
    EXPECT_EQ(sleeps[5] - sleeps[4], 300'000'000 + p) << "one late tick, then on from the present";
    for (std::size_t i = 6; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i] - sleeps[i - 1], p) << i;
}

}  // namespace vh
