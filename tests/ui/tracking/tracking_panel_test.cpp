// The Tracking panel headless, over the real controller, edit history and tracking service:
// frames clicked and typed as an operator would, each edit checked in the show, the undo steps
// and the log. The calibration phases and heard devices that only the network brings are set on
// the core by the test; tests/ui/tracking's live test brings them from simulated anchors.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "controller/show_controller.h"
#include "tests/tracking/service/stepped_loop.h"
#include "tracking/service/tracking_panel.h"
#include "tracking/service/tracking_service.h"
#include "tracking/service/tracking_service_impl.h"
#include "app/subprocess.h"
#include "net_test_util.h"
#include "tests/app/temp_dir.h"
#include "ui_fixture.h"

namespace vh::test {
namespace {

// One moving head with 16-bit pan and tilt.
const char* const kPanelLibrary = R"({"fixtures": [
  {"name": "Spot", "manufacturer": "Test", "modes": [{"name": "Std", "channel_span": 6, "functions": [
    {"attribute": "Dimmer", "channel": 1, "data_type": "8Bit"},
    {"attribute": "Pan", "channel": 2, "data_type": "16Bit"},
    {"attribute": "Tilt", "channel": 4, "data_type": "16Bit"}]}]}]})";

// Six points that a head at (0, 0, 6000) would give: enough for a fit.
nlohmann::json head_points() {
    nlohmann::json points = nlohmann::json::array();
    const double places[6][2] = {{-3000, 2000}, {3000, 2500}, {0, 4000}, {-1500, 5000}, {2000, 6000}, {500, 3000}};
    for (const auto& p : places) {
        const double pan = std::atan2(-p[0], p[1]) * 10000.0 + 32768.0;
        const double tilt = std::asin(6000.0 / std::sqrt(p[0] * p[0] + p[1] * p[1] + 36e6)) * 20000.0 + 20000.0;
        points.push_back({{"pan_dmx", static_cast<int>(pan)},
                          {"tilt_dmx", static_cast<int>(tilt)},
                          {"uwb_x", p[0]},
                          {"uwb_y", p[1]},
                          {"uwb_z", 0.0}});
    }
    return points;
}

nlohmann::json head(int index, const std::string& name, int address, bool calibrated) {
    return {{"index", index},           {"fixture_name", name},
            {"fixture_type", "Spot"},   {"mode_name", "Std"},
            {"universe", 1},            {"start_address", address},
            {"footprint", 6},           {"companion_universe", 1},
            {"companion_address", 400 + index}, {"bit_depths", {{"Pan", 16}, {"Tilt", 16}}},
            {"calibration_points", calibrated ? head_points() : nlohmann::json::array()}};
}

// The Tindrel lines of the log since `mark`: other services (the machine probe's thread) may log
// meanwhile.
std::string tindrel_log(std::uint64_t mark) {
    std::string out;
    std::istringstream all(log_since(mark));
    for (std::string line; std::getline(all, line);)
        if (line.find("[Tindrel]") != std::string::npos) out += line + "\n";
    return out;
}

struct TrackingPanelRig {
    explicit TrackingPanelRig(LengthUnits units = LengthUnits::metric) {
        ui.window_size = ImVec2(1500, 1500);
        c().length_units = units;
        c().attach_tracking(&service());
        c().update();
    }
    ~TrackingPanelRig() {
        service().stop_tracking();
        c().attach_tracking(nullptr);
    }
    ShowController& c() { return rig.controller(); }
    TrackingService& service() { return rig.tracking(); }
    TrackingService::Snapshot snap() { return service().snapshot(); }

    void frame() { ui.frame_in_window(draw); }
    ImVec2 at(const std::string& place) {
        frame();
        for (const auto* map : {&panel.places, &panel.follow_section.places}) {
            const auto it = map->find(place);
            if (it != map->end()) return it->second;
        }
        ADD_FAILURE() << "nothing drawn as \"" << place << "\"";
        return ImVec2(-100, -100);
    }
    void click(const std::string& place) { ui.click(at(place), draw); }
    // Clicks the field, replaces its text and presses Enter.
    void enter(const std::string& place, const char* text) {
        click(place);
        ui.hold(true, false);
        ui.press(key_a, draw);
        ui.hold(false, false);
        ui.press(key_backspace, draw);
        if (*text) ui.type(text, draw);
        ui.press(key_enter, draw);
        frame();
    }
    std::string text(const std::string& name) {
        frame();
        for (const auto* map : {&panel.shown, &panel.follow_section.shown}) {
            const auto it = map->find(name);
            if (it != map->end()) return it->second;
        }
        return "(not drawn)";
    }
    std::size_t steps() { return c().history.undo_steps().size(); }
    void add_anchor(const std::string& eui, const std::string& name, float x = 0, float y = 0, float z = 0) {
        c().edit_tindrel("test", [&](TrackingService& s) { s.set_anchor(eui, name, x, y, z); }, "");
    }
    void add_tracker(const std::string& eui, std::int32_t id, const std::string& name = "") {
        c().edit_tindrel("test", [&](TrackingService& s) { s.set_tracker(eui, name.empty() ? "T" : name, id); }, "");
    }
    const TrackingService::AnchorRow* anchor(const std::string& eui) {
        anchors = snap().anchors;
        for (const auto& a : anchors)
            if (a.eui == eui) return &a;
        return nullptr;
    }
    const TrackingService::TrackerRow* tracker(const std::string& eui) {
        trackers = snap().trackers;
        for (const auto& t : trackers)
            if (t.eui == eui) return &t;
        return nullptr;
    }

    UiFixture ui{1.0f, ImVec2(1600, 1600)};
    MainWindowRig rig;
    TrackingPanel panel{rig.controller(), rig.tracking()};
    std::function<void()> draw = [this] { panel.draw_contents(); };
    std::vector<TrackingService::AnchorRow> anchors;
    std::vector<TrackingService::TrackerRow> trackers;
};

// The rows' dots say what is heard now, on the loop stepped by the test with the simulated
// anchors: ranging, every dot "Online"; stopped for 4 s, every dot "Not heard" and the tracker's
// place no longer shown as current; ranging again, "Online" within a second.
TEST(TrackingPanel, TheDotsSayWhatIsHeardNow) {
    TrackingPanelRig p;
    SteppedLoop loop(p.service());
    p.c().edit_tindrel("Devices", [&](TrackingService& s) { loop.set_up(s, {"Lead"}); }, "");
    p.c().update();
    const auto dots = [&] {
        p.frame();
        std::vector<std::string> out;
        for (const auto& a : loop.anchors) out.push_back(p.panel.shown["anchor " + a.eui + " dot"]);
        out.push_back(p.panel.shown["tracker 0B01 dot"]);
        return out;
    };
    const std::vector<std::string> online(5, "Online"), not_heard(5, "Not heard");

    loop.run(1.0, true);
    EXPECT_EQ(dots(), online);
    EXPECT_NE(p.text("tracker 0B01 where"), "(not drawn)");
    loop.run(4.0, false);
    EXPECT_EQ(dots(), not_heard);
    EXPECT_EQ(p.text("tracker 0B01 where"), "(not drawn)") << "the last place is not shown as where it is";
    EXPECT_GE(loop.run_until([&] { return dots() == online; }, 1.0, true), 0.0);
}

TEST(TrackingPanel, TypedAndHeardDevicesAreAddedWithTheirNamesAndIds) {
    TrackingPanelRig p;
    EXPECT_EQ(p.text("heard"), "Start tracking to hear devices on the network, or type an EUI.");
    EXPECT_EQ(p.text("anchors"),
              "None yet. Tracking needs at least three, at surveyed positions (measured from the stage origin).");
    EXPECT_EQ(p.text("trackers"), "None yet.");

    // Lower case typed, upper case used: the first tracker gets id 1.
    const std::uint64_t mark = log_mark();
    p.enter("eui", "0a1b");
    p.click("+ Tracker typed");
    ASSERT_NE(p.tracker("0A1B"), nullptr);
    EXPECT_EQ(p.tracker("0A1B")->tracker_id, 1);
    EXPECT_EQ(p.tracker("0A1B")->name, "Tracker 1");
    EXPECT_EQ(p.c().history.undo_label(), "Add tracker 1");
    EXPECT_NE(log_since(mark).find("info  [Tindrel] Add tracker 1."), std::string::npos) << log_since(mark);
    EXPECT_EQ(std::string(p.panel.eui_text), "") << "the field is cleared after the edit";

    // The same EUI again: both buttons off and the reason beside them.
    p.enter("eui", "0a1b");
    EXPECT_EQ(p.text("already"), "Already added.");
    const std::size_t before = p.steps();
    p.click("+ Anchor typed");
    p.click("+ Tracker typed");
    EXPECT_EQ(p.steps(), before);
    std::strcpy(p.panel.eui_text, "");
    EXPECT_EQ(p.text("already"), "(not drawn)");

    // Ids 3 and 7: the next is 8, whatever the first tracker's was.
    p.c().edit_tindrel("test", [](TrackingService& s) { s.set_tracker("0A1B", "Tracker 1", 3); }, "");
    p.add_tracker("BB07", 7);
    p.enter("eui", "cc");
    p.click("+ Tracker typed");
    ASSERT_NE(p.tracker("CC"), nullptr);
    EXPECT_EQ(p.tracker("CC")->tracker_id, 8);
    EXPECT_EQ(p.tracker("CC")->name, "Tracker 8");

    // Four anchors, one of them named "Anchor 5": the next is "Anchor 5" all the same.
    for (const char* eui : {"A1", "A2", "A3"}) p.add_anchor(eui, std::string("Anchor ") + eui);
    p.add_anchor("A4", "Anchor 5");
    p.enter("eui", "a5");
    p.click("+ Anchor typed");
    EXPECT_EQ(p.c().history.undo_label(), "Add Anchor 5");
    ASSERT_NE(p.anchor("A5"), nullptr);
    EXPECT_EQ(p.anchor("A5")->name, "Anchor 5");
    // Two rows of one name: each is its own row, and renaming one leaves the other.
    p.enter("anchor A5 name", "Downstage left");
    EXPECT_EQ(p.c().history.undo_label(), "Rename anchor");
    EXPECT_EQ(p.anchor("A5")->name, "Downstage left");
    EXPECT_EQ(p.anchor("A4")->name, "Anchor 5");

    // Devices heard on the network: only the type "tracker" exactly is offered as a tracker.
    p.service().change_state([](TrackingService::Impl& m) {
        m.host.state.device_kinds["D1"] = "tracker";
        m.host.state.device_kinds["D2"] = "";
        m.host.state.device_kinds["D3"] = "Tracker";
        m.host.state.device_kinds["0A1B"] = "tracker";  // in the show already: not listed
        // Whatever a datagram calls its "eui": only what is written as one is offered.
        m.host.state.device_kinds["00:11:22:33:44:55:0B:07"] = "tracker";
        m.host.state.device_kinds["<script>"] = "tracker";
        m.host.state.device_kinds[std::string("0C\0" "1", 4)] = "tracker";
        m.host.state.device_kinds["0C 01"] = "anchor";
        m.host.state.device_kinds["00:11:22:33"] = "anchor";
    });
    EXPECT_EQ(p.text("heard D1"), "+ Tracker");
    EXPECT_EQ(p.text("heard D2"), "+ Anchor");
    EXPECT_EQ(p.text("heard D3"), "+ Anchor");
    EXPECT_EQ(p.text("heard 00:11:22:33:44:55:0B:07"), "+ Tracker");
    std::vector<std::string> offered;
    for (const auto& [name, text] : p.panel.shown)
        if (name.starts_with("heard ")) offered.push_back(name);
    EXPECT_EQ(offered, (std::vector<std::string>{"heard 00:11:22:33:44:55:0B:07", "heard D1", "heard D2", "heard D3"}));
    EXPECT_EQ(p.text("heard 0A1B"), "(not drawn)");
    EXPECT_EQ(p.text("heard"), "(not drawn)");
    p.click("heard D1");
    ASSERT_NE(p.tracker("D1"), nullptr);
    EXPECT_EQ(p.tracker("D1")->tracker_id, 9);
    p.click("heard D2");
    ASSERT_NE(p.anchor("D2"), nullptr);
    EXPECT_EQ(p.anchor("D2")->name, "Anchor 6");
}

TEST(TrackingPanel, TrackerIdsAreCheckedBeforeTheyAreSet) {
    TrackingPanelRig p;
    p.add_tracker("T1", 1, "Lead");
    p.add_tracker("T2", 2);
    struct Case {
        const char* typed;
        std::int32_t id_after;
        std::string warning;  // empty: the edit "Tracker ID" is made
    };
    const Case cases[] = {
        {"0", 1, "Tracker ID 0 is not allowed (1 or more)."},
        {"-2", 1, "Tracker ID -2 is not allowed (1 or more)."},
        {"2", 1, "Tracker ID 2 is in use."},
        {"1", 1, ""},  // its own id: no check and no edit
        {"5", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t before = p.steps();
        const std::uint64_t mark = log_mark();
        p.enter("tracker T1 id", c.typed);
        EXPECT_EQ(p.tracker("T1")->tracker_id, c.id_after);
        const std::string log = tindrel_log(mark);
        if (!c.warning.empty()) {
            EXPECT_EQ(log, "WARN  [Tindrel] " + c.warning + "\n");
            EXPECT_EQ(p.steps(), before);
        } else if (c.id_after != 1) {
            EXPECT_EQ(p.steps(), before + 1);
            EXPECT_EQ(p.c().history.undo_label(), "Tracker ID");
        } else {
            EXPECT_EQ(p.steps(), before);
        }
    }
    // The height offset in feet and inches, and the removal through the question.
    p.c().length_units = LengthUnits::imperial;
    p.ui.double_click(p.at("tracker T1 zoff"), p.draw);
    p.ui.hold(true, false);
    p.ui.press(key_a, p.draw);
    p.ui.hold(false, false);
    p.ui.type("-3' 3 3/8\"", p.draw);
    p.ui.press(key_enter, p.draw);
    p.frame();
    EXPECT_NEAR(p.tracker("T1")->z_offset, -1.0f, 0.001f);
    EXPECT_EQ(p.c().history.undo_label(), "Tracker height offset");

    p.ui.hold(false, true);  // Shift: removed at once
    p.click("tracker T2 remove");
    p.ui.hold(false, false);
    EXPECT_EQ(p.tracker("T2"), nullptr);
    EXPECT_EQ(p.c().history.undo_label(), "Remove tracker 2");
    p.click("tracker T1 remove");
    ASSERT_TRUE(p.c().delete_question.action) << "asked first";
    EXPECT_EQ(p.c().delete_question.what, "tracker 5 Lead from the show");
    p.c().delete_question.action();
    EXPECT_EQ(p.tracker("T1"), nullptr);
    EXPECT_EQ(p.c().history.undo_label(), "Remove tracker 5");
}

// A single click on an anchor's Y and "2 m" typed at once, a frame a key, then Return: the keys
// reach the field (the keyboard is the field's as each comes, so the transport's keys type into
// it), and the anchor's Y is 2 m in one step.
TEST(TrackingPanel, ASingleClickOnAnAnchorCoordinateTypesIntoIt) {
    TrackingPanelRig p;
    p.add_anchor("E1", "Left", 1.0f, 0.5f, 3.0f);
    const std::size_t before = p.steps();
    p.ui.click(p.at("anchor E1 y"), p.draw);
    bool keyboard = false;
    const auto frame = [&] {
        keyboard = ImGui::GetIO().WantTextInput;
        p.draw();
    };
    for (const char* key : {"2", " ", "m"}) {
        p.ui.type(key, frame);
        EXPECT_TRUE(keyboard) << "as \"" << key << "\" came";
    }
    p.ui.press(key_enter, p.draw);
    p.frame();
    EXPECT_FLOAT_EQ(p.anchor("E1")->y, 2.0f);
    EXPECT_FLOAT_EQ(p.anchor("E1")->x, 1.0f);
    EXPECT_EQ(p.steps(), before + 1);
    EXPECT_EQ(p.c().history.undo_label(), "Anchor position");
}

class AnchorDrags : public ::testing::TestWithParam<LengthUnits> {};

TEST_P(AnchorDrags, OneDragIsOneStepAndTheTableShowsTheUnits) {
    TrackingPanelRig p(GetParam());
    p.add_anchor("E1", "Left", 1.0f, 2.0f, 3.0f);
    p.add_anchor("E2", "Right");
    EXPECT_EQ(p.text("anchors"), "Tracking needs at least three anchors.");
    const std::size_t before = p.steps();
    const ImVec2 x = p.at("anchor E1 x");
    p.ui.drag(x, ImVec2(x.x + 40, x.y), 8, p.draw);
    EXPECT_EQ(p.steps(), before + 1) << "one drag, one step";
    EXPECT_EQ(p.c().history.undo_label(), "Anchor position");
    EXPECT_GT(p.anchor("E1")->x, 1.0f);
    EXPECT_FLOAT_EQ(p.anchor("E1")->y, 2.0f) << "the other coordinates as they were";
    EXPECT_FLOAT_EQ(p.anchor("E1")->z, 3.0f);
    const ImVec2 y = p.at("anchor E1 y");
    p.ui.drag(y, ImVec2(y.x - 40, y.y), 8, p.draw);
    EXPECT_EQ(p.steps(), before + 2) << "a drag of another field is a step of its own";
    EXPECT_LT(p.anchor("E1")->y, 2.0f);
    p.c().undo();
    p.c().update();  // the service takes the show's setup back
    EXPECT_FLOAT_EQ(p.anchor("E1")->y, 2.0f);
    EXPECT_GT(p.anchor("E1")->x, 1.0f);

    // Removal asks first, with the anchor's name.
    p.click("anchor E2 remove");
    EXPECT_EQ(p.c().delete_question.what, "the anchor Right from the show");
    p.c().delete_question.action();
    EXPECT_EQ(p.anchor("E2"), nullptr);
    EXPECT_EQ(p.c().history.undo_label(), "Remove anchor Right");

    // Positions in the computer's units.
    p.add_tracker("T1", 1);
    p.service().change_state([](TrackingService::Impl& m) {
        auto& t = m.host.state.trackers.at("T1");
        t.has_position = true;
        t.position = {1500.0f, 254.0f, 0.0f};
        t.battery = 0.15f;
    });
    EXPECT_EQ(p.text("tracker T1 where"), GetParam() == LengthUnits::metric ? "1.50 m, 0.254 m, 0.00 m"
                                                                          : "4' 11 1/16\", 0' 10\", 0' 0\"");
    EXPECT_EQ(p.text("tracker T1 battery"), "15%");
}

INSTANTIATE_TEST_SUITE_P(Units, AnchorDrags, ::testing::Values(LengthUnits::metric, LengthUnits::imperial));

TEST(TrackingPanel, TheHeadingIsSentAsTypedAndShownWrapped) {
    TrackingPanelRig p;
    const std::uint64_t mark = log_mark();
    p.enter("heading", "190");
    EXPECT_EQ(p.c().history.undo_label(), "Tindrel heading 190.0\xC2\xB0");
    EXPECT_NEAR(p.snap().heading_degrees, -170.0f, 1e-3f);
    EXPECT_NE(log_since(mark).find("Tindrel heading 190.0\xC2\xB0."), std::string::npos);
    // Within 0.005 degrees of what it is: nothing is sent.
    const std::size_t before = p.steps();
    p.enter("heading", "-170.004");
    EXPECT_EQ(p.steps(), before);
    p.enter("heading", "12.5");
    EXPECT_NEAR(p.snap().heading_degrees, 12.5f, 1e-4f);
    EXPECT_EQ(p.steps(), before + 1);
}

TEST(TrackingPanel, CalibrationShowsEachPhaseAndItsAction) {
    TrackingPanelRig p;
    // The checklist: two anchors, one tracker, tracking off.
    p.add_anchor("A1", "One");
    p.add_anchor("A2", "Two");
    p.add_tracker("T1", 1);
    EXPECT_EQ(p.text("check anchors"), "Needs 2 anchors (three or more)");
    EXPECT_EQ(p.text("check trackers"), "Ready: one tracker, at the stage origin");
    EXPECT_EQ(p.text("check running"), "Needs tracking started");
    EXPECT_EQ(p.text("start calibration"), "disabled");
    p.add_anchor("A3", "Three", 3.0f, 0.0f, 2.0f);
    p.add_tracker("T2", 2);
    EXPECT_EQ(p.text("check anchors"), "Ready: 3 anchors (three or more)");
    EXPECT_EQ(p.text("check trackers"),
              "Needs exactly one tracker in the show while calibrating (remove the others for now)");
    EXPECT_EQ(p.text("start calibration"), "disabled");

    struct Phase {
        int stage;
        int done, count, attempts;
        std::string pill, retry;
    };
    const Phase phases[] = {
        {1, 0, 0, 0, "Capturing the origin", "(not drawn)"},
        {2, 0, 3, 0, "Ranging anchor pairs \xC2\xB7 1 of 3", "(not drawn)"},
        {2, 3, 3, 2, "Ranging anchor pairs \xC2\xB7 3 of 3", "Retrying this pair (attempt 2 of 3)."},
        {2, 0, 0, 0, "Ranging anchor pairs \xC2\xB7 0 of 0", "(not drawn)"},
        {3, 0, 0, 0, "Solving", "(not drawn)"},
    };
    for (const Phase& ph : phases) {
        SCOPED_TRACE(ph.pill);
        p.service().change_state([&](TrackingService::Impl& m) {
            m.calibrating = true;
            m.host.state.calibration_stage = static_cast<std::uint8_t>(ph.stage);
            m.host.anchor_calibration.pairs.assign(static_cast<std::size_t>(ph.count), {0, 1});
            m.host.anchor_calibration.pair_index = ph.done;
            m.host.anchor_calibration.retries = ph.attempts;
        });
        EXPECT_EQ(p.text("calibration pill"), ph.pill);
        EXPECT_EQ(p.text("calibration retry"), ph.retry);
        if (ph.stage == 2) {
            EXPECT_EQ(p.text("calibration bar"), std::to_string(ph.count ? 1.0f * ph.done / ph.count : 0.0f));
        }
        EXPECT_EQ(p.text("check anchors"), "(not drawn)");
    }
    p.service().change_state([](TrackingService::Impl& m) { m.saved_anchor_positions.clear(); });
    p.click("cancel calibration");
    EXPECT_EQ(p.text("calibration pill"), "(not drawn)") << "back to the checklist";

    // Solved: the table, then Discard (no step) and Keep (one step).
    auto solved = [&] {
        p.service().change_state([](TrackingService::Impl& m) {
            m.calibrating = false;
            m.host.state.calibration_stage = 4;
            m.proposals = {{"A1", "One", 0, 0, 0, 0, 0, 0}, {"A3", "", 3.0f, 0.0f, 2.0f, 3.0f, 4.0f, 2.0f}};
        });
    };
    solved();
    EXPECT_EQ(p.text("calibration pill"), "Solved \xC2\xB7 not kept yet");
    EXPECT_EQ(p.text("proposal A1"), "One | 0.00 m, 0.00 m, 0.00 m | 0.00 m, 0.00 m, 0.00 m | 0.00 m");
    EXPECT_EQ(p.text("proposal A3"), "A3 | 3.00 m, 0.00 m, 2.00 m | 3.00 m, 4.00 m, 2.00 m | 4.00 m");
    std::size_t before = p.steps();
    p.click("discard");
    EXPECT_EQ(p.steps(), before);
    EXPECT_EQ(p.snap().calibration.state, 0);
    solved();
    p.click("keep");
    EXPECT_EQ(p.steps(), before + 1);
    EXPECT_EQ(p.c().history.undo_label(), "Keep anchor calibration");
    EXPECT_FLOAT_EQ(p.anchor("A3")->y, 4.0f);

    // A failed calibration: the checklist again, with the message in orange.
    p.service().change_state([](TrackingService::Impl& m) {
        m.host.state.calibration_stage = 5;
        m.calibration_message = "Calibration failed: an anchor pair did not range.";
    });
    EXPECT_EQ(p.text("calibration message"), "Calibration failed: an anchor pair did not range.");
    EXPECT_EQ(p.text("check running"), "Needs tracking started");
}

TEST(TrackingPanel, TheTraceFollowsTheServicesChoiceAndStopsWhenEmptied) {
    TrackingPanelRig p;
    EXPECT_EQ(p.text("trace"),
              "Needs a calibrated fixture with pan and tilt (six points fit one). Its beam then draws Tindrel's X axis "
              "on the floor.");
    p.service().set_show_fixtures(kPanelLibrary);
    std::string error;
    ASSERT_TRUE(p.service().load_setup(
        nlohmann::json{{"fixtures", {head(1, "One", 1, true), head(2, "", 20, true), head(3, "Raw", 40, false)}}}.dump(),
        error))
        << error;
    EXPECT_EQ(p.text("trace"), "(not drawn)");
    EXPECT_EQ(p.text("start trace"), "disabled");
    EXPECT_EQ(p.panel.places.count("trace 3"), 0u) << "not calibrated: not offered";

    p.click("trace 2");
    EXPECT_EQ(p.text("start trace"), "enabled");
    p.click("start trace");
    ASSERT_TRUE(p.snap().trace_running);
    EXPECT_TRUE(p.snap().trace_sweeping);
    EXPECT_EQ(p.text("trace idle").substr(0, 17), "Nothing leaves ye");

    // Ticks follow the service while it traces; Static goes out at once.
    p.service().set_axis_trace(true, true, {1, 2});
    p.frame();
    EXPECT_EQ(p.panel.trace_fixtures, (std::set<int>{1, 2}));
    const ImVec2 mode = p.at("trace mode");
    p.ui.click(ImVec2(mode.x + 20, mode.y), p.draw);  // the right half: "Static"
    EXPECT_FALSE(p.panel.trace_sweep);
    EXPECT_FALSE(p.snap().trace_sweeping);

    // Unticking both stops it; Start is then off until one is ticked.
    p.click("trace 1");
    EXPECT_TRUE(p.snap().trace_running);
    p.click("trace 2");
    EXPECT_FALSE(p.snap().trace_running);
    EXPECT_EQ(p.text("start trace"), "disabled");
}

TEST(TrackingPanel, FollowTargetsEditsAndLines) {
    TrackingPanelRig p;
    EXPECT_EQ(p.text("console"), "(not drawn)");
    p.add_tracker("T1", 1);
    std::uint64_t mark = log_mark();
    p.click("add");
    EXPECT_EQ(tindrel_log(mark), "info  [Tindrel] Follow target added on value 2; choose its tracker.\n");
    EXPECT_EQ(p.c().history.undo_label(), "Add follow target");
    EXPECT_EQ(p.text("now 0"), "Choose a tracker.");
    EXPECT_EQ(p.text("console"), "On the console's follow channel (of 255): 2 \xE2\x86\x92 5.");

    struct Typed {
        const char* text;
        std::int32_t stored;
        std::string log;
    };
    const Typed cases[] = {
        {"0", 1, "WARN  [Tindrel] Follow value 0 is outside 1 to 100; 1 is used.\n"
                 "info  [Tindrel] Follow target: value 2 is now 1.\n"},
        {"250", 100, "WARN  [Tindrel] Follow value 250 is outside 1 to 100; 100 is used.\n"
                     "info  [Tindrel] Follow target: value 1 is now 100.\n"},
        {"100", 100, ""},
        {"1", 1, "info  [Tindrel] Follow target: value 100 is now 1.\n"},
    };
    for (const Typed& c : cases) {
        SCOPED_TRACE(c.text);
        mark = log_mark();
        p.enter("value 0", c.text);
        EXPECT_EQ(p.c().history.show().tindrel_follow_targets.at(0).value, c.stored);
        EXPECT_EQ(tindrel_log(mark), c.log);
    }
    // Value 1 is tracker 1's id: this row takes it over, and the line says so above its status.
    EXPECT_EQ(p.text("now 0"), "Tindrel's tracker 1 has this ID: this row takes it over.\nChoose a tracker.");

    // A tracker chosen; tracking is off.
    p.c().edit_follow_targets("test", [](std::vector<FollowTargetRow>& r) { r[0].tracker = {TrackerKind::psn, 4, "10.0.0.5"}; });
    EXPECT_EQ(p.text("now 0"), "Tindrel's tracker 1 has this ID: this row takes it over.\nTracking is off.");

    // A second row of the same value is not used.
    p.c().edit_follow_targets("test", [](std::vector<FollowTargetRow>& r) { r.push_back({1, {}}); });
    EXPECT_EQ(p.text("now 1"), "Another row has this value first: this one is not used.");
    EXPECT_EQ(p.text("console"),
              "On the console's follow channel (of 255): 1 \xE2\x86\x92 2; 1 \xE2\x86\x92 2.");
    mark = log_mark();
    p.click("remove 1");
    EXPECT_EQ(tindrel_log(mark), "info  [Tindrel] Follow target: value 1 removed.\n");
    EXPECT_EQ(p.c().history.show().tindrel_follow_targets.size(), 1u);

    // Every value taken by rows or tracker ids: only the warning.
    p.add_tracker("T2", 2);
    p.c().edit_follow_targets("test", [](std::vector<FollowTargetRow>& r) {
        for (int v = 3; v <= 100; ++v) r.push_back({v, {}});
    });
    p.ui.io().DisplaySize = ImVec2(1600, 9000);  // room for the hundred rows and the button under them
    p.ui.window_size = ImVec2(1500, 8900);
    const std::size_t before = p.steps();
    mark = log_mark();
    p.click("add");
    EXPECT_EQ(tindrel_log(mark), "WARN  [Tindrel] Every follow value 1 to 100 is in use.\n");
    EXPECT_EQ(p.steps(), before);
    p.c().edit_follow_targets("test", [](std::vector<FollowTargetRow>& r) { r.resize(1); });
    EXPECT_EQ(p.text("now 0").find("Another row"), std::string::npos);
}

}  // namespace
}  // namespace vh::test

namespace vh::test {
namespace {

// Simulated anchors on loopback in the test program's own network: tracking started from the
// panel hears them, one click each adds them, and a calibration started from the panel runs
// through its phases to the proposals, which are kept as one step. The anchors answer no pair's
// ranging until the test has seen that phase on the panel: a slow frame cannot miss it.
TEST(TrackingPanelLive, HeardAnchorsAreAddedAndCalibrated) {
    std::string why;
    ASSERT_TRUE(private_network(why)) << why;
    TrackingPanelRig p;
    p.click("start");
    ASSERT_TRUE(p.snap().running) << p.snap().status;
    EXPECT_EQ(p.text("pill"), "Running \xC2\xB7 44 Hz");

    const TempDir folder("vh-tracking-panel");
    const std::filesystem::path release = folder.path / "ranging seen";
    const std::vector<std::string> euis = {"0C01", "0C02", "0C03"};
    const double truth[3][3] = {{500, -300, 3000}, {6000, 200, 3400}, {300, 5000, 2800}};
    // Played until killed at the end, however long a busy machine takes to get there.
    nlohmann::json spec{{"seconds", 3600.0}, {"origin_tracker", "0B09"}, {"battery", {{"eui", "0B09"}, {"percent", 80}}},
                        {"hold_ranges", release.string()},
                        {"anchors", nlohmann::json::array()}, {"positions", nlohmann::json::object()}};
    for (std::size_t i = 0; i < euis.size(); ++i) {
        spec["anchors"].push_back({{"ip", "127.0.0." + std::to_string(i + 2)}, {"eui", euis[i]}});
        spec["positions"][euis[i]] = {truth[i][0], truth[i][1], truth[i][2]};
    }
    Subprocess anchors;
    std::string error;
    ASSERT_TRUE(anchors.start("/usr/bin/python3",
                              {std::string(VH_SOURCE_DIR) + "/tests/tracking/uwb_anchors.py", spec.dump()}, error))
        << error;
    // Every device clicked below is drawn first: each is heard on its own, and a busy machine
    // can hear one long after another.
    ASSERT_TRUE(wait_until(
        [&] {
            p.frame();
            for (const std::string& eui : euis)
                if (!p.panel.shown.count("heard " + eui)) return false;
            return p.panel.shown.count("heard 0B09") > 0;
        },
        60.0));
    EXPECT_EQ(p.panel.shown["heard 0C01"], "+ Anchor");
    EXPECT_EQ(p.panel.shown["heard 0B09"], "+ Tracker");
    p.click("heard 0C01");
    EXPECT_EQ(p.c().history.undo_label(), "Add Anchor 1");
    ASSERT_NE(p.anchor("0C01"), nullptr);
    EXPECT_EQ(p.anchor("0C01")->name, "Anchor 1");
    p.click("heard 0C02");
    p.click("heard 0C03");
    p.click("heard 0B09");
    ASSERT_NE(p.tracker("0B09"), nullptr);
    EXPECT_EQ(p.text("check anchors"), "Ready: 3 anchors (three or more)");
    EXPECT_EQ(p.text("check running"), "Ready: tracking is running");
    ASSERT_EQ(p.text("start calibration"), "enabled");

    // The anchors must be online (heard since they were added) before ranging is asked of them.
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& a : p.snap().anchors)
                if (!a.online) return false;
            return true;
        },
        60.0));
    p.click("start calibration");
    EXPECT_EQ(p.panel.calibration_error, "");
    // The origin captured, the first pair asked and held: the panel shows the ranging phase.
    wait_until(
        [&] {
            p.frame();
            return p.panel.snapshot.calibration.state >= 2;
        },
        30.0);
    ASSERT_EQ(p.panel.snapshot.calibration.state, 2) << p.snap().calibration.message;
    EXPECT_EQ(p.panel.shown["calibration pill"], "Ranging anchor pairs \xC2\xB7 1 of 3");
    EXPECT_EQ(p.panel.shown["calibration bar"], std::to_string(0.0f));
    ASSERT_TRUE(std::ofstream(release)) << release;
    wait_until(
        [&] {
            p.frame();
            return p.panel.snapshot.calibration.state >= 4;
        },
        30.0);
    anchors.kill();
    anchors.wait();
    ASSERT_EQ(p.snap().calibration.state, 4) << p.snap().calibration.message;
    EXPECT_EQ(p.panel.shown["calibration pill"], "Solved \xC2\xB7 not kept yet");
    EXPECT_EQ(p.snap().calibration.proposals.size(), 3u);
    const std::size_t before = p.steps();
    p.click("keep");
    EXPECT_EQ(p.steps(), before + 1);
    EXPECT_EQ(p.c().history.undo_label(), "Keep anchor calibration");
}

}  // namespace
}  // namespace vh::test
