// The Fixtures (Tindrel) panel headless, over the real controller, edit history and tracking
// service (not started) and a library of invented definitions: the search and its hits, adding
// fixtures, the patch table's edits and the calibration controls, each edit one undo step.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/log.h"
#include "app/subprocess.h"
#include "controller/show_controller.h"
#include "dmx_test_util.h"
#include "io/dmx_out_service.h"
#include "net_test_util.h"
#include "tests/tracking/service/stepped_loop.h"
#include "tracking/service/tindrel_fixtures_panel.h"
#include "tracking/service/tracking_service.h"
#include "ui/kit/widgets.h"
#include "ui_fixture.h"

namespace vh::test {
namespace {

using nlohmann::json;

json mode(const std::string& name, int span, bool aimable) {
    json functions = json::array({{{"attribute", "Dimmer"}, {"channel", 1}}});
    if (aimable) {
        functions.push_back({{"attribute", "Pan"}, {"channel", 2}, {"data_type", "16Bit"}});
        functions.push_back({{"attribute", "Tilt"}, {"channel", 4}, {"data_type", "16Bit"}});
    }
    return {{"name", name}, {"channel_span", span}, {"functions", functions}};
}

// Lists as vectors: a braced list of one json would copy that json rather than make an array.
json fixture(const std::string& name, const std::string& maker, const std::vector<json>& modes) {
    json d = {{"name", name}, {"modes", modes}};
    if (!maker.empty()) d["manufacturer"] = maker;
    return d;
}

std::string library(const std::vector<json>& list) {
    json doc = json::object();
    doc["fixtures"] = list;
    return doc.dump();
}

// Six points a head would give from places all more than 0.2 m from (4, -2, 0) m, where the
// captures below find their tracker.
json points(int count) {
    json out = json::array();
    const double places[6][2] = {{-3000, 2000}, {3000, 2500}, {0, 4000}, {-1500, 5000}, {2000, 6000}, {500, 3000}};
    for (int i = 0; i < count; ++i)
        out.push_back({{"pan_dmx", 20000 + 3000 * i},
                       {"tilt_dmx", 30000 + 1000 * i},
                       {"uwb_x", places[i][0]},
                       {"uwb_y", places[i][1]},
                       {"uwb_z", 0.0}});
    return out;
}

struct PanelRig {
    PanelRig() {
        ui.window_size = ImVec2(1500, 1100);
        ShowController& c = rig.controller();
        for (int i = 0; i < 3000 && c.fixture_library().loading(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        c.attach_tracking(&rig.tracking());
        c.update();
        std::string error;
        EXPECT_EQ(c.fixture_library().save_user(
                      library({fixture("Spot", "Invented", {mode("Std", 6, true)}),
                               fixture("Par", "", {mode("Dim", 0, false)}), fixture("Bare", "Invented", {})}),
                      error),
                  3)
            << error;
    }
    ~PanelRig() { rig.controller().attach_tracking(nullptr); }

    ShowController& c() { return rig.controller(); }
    TrackingService& service() { return rig.tracking(); }
    void frame() { ui.frame_in_window(draw); }
    ImVec2 at(const std::string& place) {
        frame();
        const auto it = panel.places.find(place);
        if (it == panel.places.end()) {
            ADD_FAILURE() << "nothing drawn as \"" << place << "\"";
            return ImVec2(-100, -100);
        }
        return it->second;
    }
    void click(const std::string& place) { ui.click(at(place), draw); }
    // Clicks the field, replaces its text and presses Enter.
    void enter(const std::string& place, const char* text) {
        click(place);
        ui.hold(true, false);
        ui.press(key_a, draw);
        ui.hold(false, false);
        if (*text)
            ui.type(text, draw);
        else
            ui.press(key_backspace, draw);
        ui.press(key_enter, draw);
        frame();
    }
    std::string text(const std::string& name) {
        const auto it = panel.shown.find(name);
        return it == panel.shown.end() ? std::string("(not drawn)") : it->second;
    }
    const TrackingService::FixtureRow* row(std::int32_t index) {
        rows = service().snapshot().fixtures;
        for (const auto& r : rows)
            if (r.index == index) return &r;
        return nullptr;
    }
    std::size_t steps() { return c().history.undo_steps().size(); }

    UiFixture ui{1.0f, ImVec2(1600, 1200)};
    MainWindowRig rig;
    TindrelFixturesPanel panel{rig.controller(), rig.tracking()};
    std::function<void()> draw = [this] { panel.draw_contents(); };
    std::vector<TrackingService::FixtureRow> rows;
};

TEST(TindrelFixturesPanel, SearchHitsMarksAndTheLimit) {
    PanelRig p;
    std::vector<json> official;
    for (int i = 0; i < 250; ++i) official.push_back(fixture("Bulk " + std::to_string(1000 + i), "Invented", {mode("M", 2, true)}));
    for (int i = 0; i < 200; ++i) official.push_back(fixture("Exact " + std::to_string(1000 + i), "", {mode("M", 2, true)}));
    // Enough definitions that the first frame is most likely drawn while they are read.
    for (int i = 0; i < 2500; ++i) official.push_back(fixture("Filler " + std::to_string(i), "Maker", {mode("M", 2, true)}));
    official.push_back(fixture("Beam", "Acme", {mode("M", 2, true)}));
    const std::filesystem::path official_file = p.rig.folder / "official.json";
    std::ofstream(official_file) << library(official);
    p.c().fixture_library().set_show_definitions(library({fixture("House %s ##x", "", {mode("M", 2, true)})}));
    std::strcpy(p.panel.search_text, "spot");
    p.frame();
    ASSERT_EQ(p.panel.hits.size(), 1u);

    p.c().fixture_library().load_user(official_file, p.rig.folder / "tindrel-fixtures-user.json");
    std::strcpy(p.panel.search_text, "e");
    p.frame();
    if (p.panel.searched_while_loading) {
        // Found while the official list is read: this computer's and the show's only.
        EXPECT_EQ(p.text("loading"), "Reading Tindrel's fixture library\xE2\x80\xA6");
        EXPECT_LT(p.panel.hits.size(), 10u);
    }
    for (int i = 0; i < 5000 && p.c().fixture_library().loading(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(p.c().fixture_library().loading());
    p.frame();  // no key pressed
    EXPECT_FALSE(p.panel.searched_while_loading);
    EXPECT_EQ(p.panel.hits.size(), 200u) << "searched again once the list was in";
    EXPECT_EQ(p.text("loading"), "(not drawn)");

    struct Case {
        const char* search;
        std::size_t hits;
        bool more;
        std::string first_line;
    };
    const Case cases[] = {
        {"bulk", 200, true, "Bulk 1000  \xC2\xB7  Invented"},
        {"exact", 200, true, "Exact 1000"},
        {"exact 119", 11, false, "Exact 1119"},
        {"spot", 1, false, "Spot  \xC2\xB7  Invented  (imported here)"},
        {"house", 1, false, "House %s ##x  (this show)"},
        {"acme", 1, false, "Beam  \xC2\xB7  Acme"},
        {"zzz", 0, false, "(not drawn)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        std::strcpy(p.panel.search_text, c.search);
        p.frame();
        EXPECT_EQ(p.panel.hits.size(), c.hits);
        EXPECT_EQ(p.text("more"), c.more ? "Showing the first 200: type more to narrow it." : "(not drawn)");
        EXPECT_EQ(p.text("hit 0"), c.first_line);
    }
    EXPECT_EQ(p.text("hits"), "No fixtures match.");

    // Typed into the field; an import alone does not search again.
    p.click("search");
    p.ui.hold(true, false);
    p.ui.press(key_a, p.draw);
    p.ui.hold(false, false);
    p.ui.type("spo", p.draw);
    p.frame();
    EXPECT_EQ(std::string(p.panel.search_text), "spo");
    ASSERT_EQ(p.panel.hits.size(), 1u);
    std::string error;
    p.c().fixture_library().save_user(library({fixture("Spotlight", "", {mode("M", 2, true)})}), error);
    p.frame();
    EXPECT_EQ(p.panel.hits.size(), 1u);
}

TEST(TindrelFixturesPanel, AddingNamesThePlaceAndTheModes) {
    PanelRig p;
    for (const char* name : {"A", "B", "C"}) p.c().add_tindrel_fixture("Spot", "Std", name, 0, 0);
    std::strcpy(p.panel.search_text, "spot");
    p.click("hit 0");
    EXPECT_EQ(p.panel.chosen_fixture, "Spot");
    EXPECT_EQ(std::string(p.panel.name_text), "Spot 4");
    EXPECT_EQ(p.text("mode"), "Std \xC2\xB7 6 ch");
    EXPECT_EQ(p.text("no pan tilt"), "(not drawn)");

    std::int32_t u = 0, a = 0;
    p.service().find_free_place(6, u, a);
    EXPECT_EQ(p.text("hint"), "0 = the first free place: " + std::to_string(u) + "." + std::to_string(a));
    const std::size_t steps = p.steps();
    p.click("add");
    EXPECT_EQ(p.steps(), steps + 1);
    EXPECT_EQ(p.c().history.undo_label(), "Add fixture Spot 4");
    ASSERT_NE(p.row(4), nullptr);
    EXPECT_EQ(p.row(4)->name, "Spot 4");
    EXPECT_EQ(p.row(4)->universe, u);
    EXPECT_EQ(p.row(4)->address, a);
    EXPECT_EQ(std::string(p.panel.name_text), "Spot 5");
    EXPECT_EQ(p.panel.chosen_fixture, "Spot") << "several of one kind by repeated clicks";

    // Limits before the number leaves the panel.
    p.enter("universe", "70000");
    EXPECT_EQ(p.panel.universe, 63999);
    EXPECT_NE(p.text("hint"), "(not drawn)") << "the address is still 0";
    p.enter("address", "7");
    EXPECT_EQ(p.panel.address, 7);
    EXPECT_EQ(p.text("hint"), "(not drawn)");
    p.enter("universe", "-5");
    EXPECT_EQ(p.panel.universe, 0);
    p.service().find_free_place(6, u, a);
    EXPECT_EQ(p.text("hint"), "0 = the first free place: " + std::to_string(u) + "." + std::to_string(a));
    p.enter("address", "900");
    EXPECT_EQ(p.panel.address, 512);

    // A mode of span 0 and no pan or tilt: one channel's free place, and the warning.
    std::strcpy(p.panel.search_text, "par");
    p.click("hit 0");
    EXPECT_EQ(p.text("mode"), "Dim \xC2\xB7 0 ch (no pan/tilt: cannot be aimed)");
    EXPECT_EQ(p.text("no pan tilt"),
              "This mode has no pan and tilt that Tindrel recognises, so it cannot be aimed.");
    p.panel.address = 0;
    p.frame();
    p.service().find_free_place(1, u, a);
    EXPECT_EQ(p.text("hint"), "0 = the first free place: " + std::to_string(u) + "." + std::to_string(a));

    // No modes: nothing to add. An empty name: the button does nothing.
    std::strcpy(p.panel.search_text, "bare");
    p.click("hit 0");
    EXPECT_EQ(p.text("no modes"), "That fixture has no modes in the library.");
    EXPECT_EQ(p.panel.places.count("add"), 0u);
    std::strcpy(p.panel.search_text, "spot");
    p.click("hit 0");
    p.panel.name_text[0] = '\0';
    const std::size_t before = p.steps();
    p.click("add");
    EXPECT_EQ(p.steps(), before);
}

TEST(TindrelFixturesPanel, EachTableEditIsOneStepThatUndoes) {
    PanelRig p;
    p.c().add_tindrel_fixture("Spot", "Std", "Spot 1", 1, 1);
    p.c().add_tindrel_fixture("Spot", "Std", "Spot 2", 1, 3);
    p.frame();
    EXPECT_EQ(p.text("row 1 ch"), "6 !") << "shares channels with Spot 2";
    EXPECT_EQ(p.text("row 1 kind"), "Spot \xC2\xB7 Std");
    EXPECT_EQ(p.text("row 1 follows"), "\xE2\x80\x94");
    EXPECT_EQ(p.text("row 1 calibration"), "Not calibrated");

    struct Edit {
        const char* what;
        std::function<void()> act;
        const char* label;
        std::function<void()> check;
    };
    const Edit edits[] = {
        {"rename", [&] { p.enter("row 1 name", "Key light"); }, "Rename fixture",
         [&] { EXPECT_EQ(p.row(1)->name, "Key light"); }},
        {"universe above the limit", [&] { p.enter("row 2 univ", "70000"); }, "Patch fixture",
         [&] { EXPECT_EQ(p.row(2)->universe, 63999); }},
        {"address 0", [&] { p.enter("row 2 addr", "0"); }, "Patch fixture", [&] { EXPECT_EQ(p.row(2)->address, 1); }},
        {"address 600", [&] { p.enter("row 2 addr", "600"); }, "Patch fixture",
         [&] { EXPECT_EQ(p.row(2)->address, 507) << "512 sent, lowered by the service to fit 6 channels"; }},
        {"follow channel", [&] { p.enter("row 1 ca", "500"); }, "Follow channel",
         [&] { EXPECT_EQ(p.row(1)->companion_address, 500); }},
        {"remove with Shift", [&] {
             p.ui.hold(false, true);
             p.click("row 2 remove");
             p.ui.hold(false, false);
         },
         "Remove fixture Spot 2", [&] { EXPECT_EQ(p.row(2), nullptr); }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        const std::string before = p.service().setup_json();
        const std::size_t steps = p.steps();
        e.act();
        EXPECT_EQ(p.steps(), steps + 1);
        EXPECT_EQ(p.c().history.undo_label(), e.label);
        e.check();
        p.c().undo();
        p.c().update();
        EXPECT_EQ(p.service().setup_json(), before) << "undo gives the service its setup back";
    }

    // An empty name or an unchanged number makes no step.
    const std::size_t steps = p.steps();
    p.enter("row 1 name", "");
    p.enter("row 1 univ", "1");
    EXPECT_EQ(p.steps(), steps);
    EXPECT_EQ(p.row(1)->name, "Spot 1");

    // Without Shift the question comes first; nothing is removed until it is answered.
    p.click("row 2 remove");
    EXPECT_NE(p.row(2), nullptr);
    EXPECT_EQ(p.steps(), steps);
}

TEST(TindrelFixturesPanel, SelectionTargetAndCaptures) {
    PanelRig p;
    // A fixture with four points already, and one tracker.
    p.c().add_tindrel_fixture("Spot", "Std", "Spot 1", 1, 1);
    p.c().edit_tindrel("Setup", [](TrackingService& s) {
        json setup = json::parse(s.setup_json());
        for (json& f : setup["fixtures"]) f["calibration_points"] = points(4);
        std::string error;
        EXPECT_TRUE(s.load_setup(setup.dump(), error)) << error;
        s.set_tracker("T1", "Lead", 1);
    });
    // Located once, away from every point taken; the undos below keep it so.
    p.service().change_state([](TrackingService::Impl& m) {
        tindrel::Tracker& lead = m.host.state.trackers.at("T1");
        lead.position = {4000.0f, -2000.0f, 0.0f};
        lead.ever_located = true;
    });
    p.frame();
    EXPECT_EQ(p.text("control"), "(not drawn)");
    p.click("row 1 #");
    EXPECT_EQ(p.panel.selected_fixture, 1);
    EXPECT_EQ(p.text("control"), "Fixture control \xC2\xB7 1 Spot 1");
    EXPECT_EQ(p.text("target"), "Choose\xE2\x80\xA6");
    EXPECT_EQ(p.text("row 1 calibration"), "4 points");
    EXPECT_EQ(p.text("status"),
              "4 points \xC2\xB7 not calibrated yet. Six points calibrate it, eight are good; take them spread around "
              "the stage.");

    p.service().set_companion_tracker(1, 9);
    p.frame();
    EXPECT_EQ(p.text("target"), "Tracker 9") << "an id no tracker has";
    p.service().set_companion_tracker(1, 1);
    p.frame();
    EXPECT_EQ(p.text("target"), "1 \xC2\xB7 Lead");

    // Capture is refused outside calibration mode: the button is disabled then.
    std::size_t steps = p.steps();
    p.click("capture");
    EXPECT_EQ(p.steps(), steps);
    EXPECT_TRUE(p.panel.control_message.empty());

    p.click("calibration mode");
    ASSERT_TRUE(p.row(1)->in_calibration);
    const ImVec2 pan = p.at("Pan");
    p.ui.click(ImVec2(pan.x + 60, pan.y), p.draw);
    EXPECT_GT(p.row(1)->pan, 0.5f) << "the slider sets the live value at once";
    EXPECT_EQ(p.steps(), steps) << "a live value, not a show edit";

    p.click("capture");
    EXPECT_EQ(p.steps(), steps + 1);
    EXPECT_EQ(p.c().history.undo_label(), "Capture calibration point");
    EXPECT_EQ(p.text("message"), "Point 5 taken (1 more to calibrate).");
    EXPECT_EQ(p.text("message colour"), "muted");

    // The same place again, the beam steered meanwhile, is refused: orange, no step and no line
    // of a capture (the steered value is no capture).
    p.ui.click(ImVec2(pan.x + 30, pan.y), p.draw);
    steps = p.steps();
    const std::uint64_t mark = Log::get().latest_sequence();
    p.click("capture");
    EXPECT_EQ(p.steps(), steps);
    EXPECT_EQ(p.text("message"), "Not taken: the tracker is within 0.2 m of a point already taken; move it further.");
    EXPECT_EQ(p.text("message colour"), "orange");
    EXPECT_EQ(log_since(mark).find("Capture calibration point"), std::string::npos) << log_since(mark);

    // Undo takes the fifth point back out of the service.
    p.c().undo();
    p.c().update();
    EXPECT_EQ(p.row(1)->calibration_points, 4);
    p.service().set_calibration_mode(1, true);
    p.service().set_companion_tracker(1, 1);
    p.c().edit_tindrel("Setup", [](TrackingService& s) {
        json setup = json::parse(s.setup_json());
        for (json& f : setup["fixtures"]) f["calibration_points"] = points(5);
        std::string error;
        EXPECT_TRUE(s.load_setup(setup.dump(), error)) << error;
    });
    p.service().set_calibration_mode(1, true);
    p.service().set_companion_tracker(1, 1);
    p.click("capture");
    EXPECT_EQ(p.text("message"), "Point 6 taken.");
    EXPECT_EQ(p.row(1)->calibration_points, 6);

    steps = p.steps();
    p.click("clear");
    EXPECT_EQ(p.steps(), steps + 1);
    EXPECT_EQ(p.c().history.undo_label(), "Clear calibration points");
    EXPECT_EQ(p.text("message"), "(not drawn)") << "Clear points empties the message";
    EXPECT_EQ(p.row(1)->calibration_points, 0);

    // Selecting the row again hides the control.
    p.click("row 1 #");
    EXPECT_EQ(p.panel.selected_fixture, 0);
    EXPECT_EQ(p.text("control"), "(not drawn)");
}

// On the wire, in this program's own network: a console (tests/tracking/sacn_send.py) on
// universe 1 at priority 100, the show's sACN output on, tracking started and aiming on.
// "Calibration mode" clicked, then the Pan slider: our packets' pan bytes follow the slider. The
// pill says what DMX Out sends: driving the universe, then waiting once the console stops.
TEST(TindrelFixturesPanel, CalibrationModeDrivesPanOnTheWireWhileTheConsoleIsHeard) {
    std::string why;
    ASSERT_TRUE(private_network(why)) << why;
    PanelRig p;
    ShowController& c = p.c();
    c.edit_dmx_out("DMX Out on", [](DmxOutConfig& d) {
        d.on = true;
        d.priority = 150;
    });
    c.update();
    ASSERT_NE(c.dmx_out_service(), nullptr);

    json levels = json::array();
    for (int ch = 1; ch <= 512; ++ch) levels.push_back(ch == 100 ? 77 : 0);
    const json console = json::array({{{"to", 1}, {"priority", 100}, {"levels", levels}, {"repeat", 6000}, {"interval", 0.02}}});
    Subprocess console_process;
    ASSERT_TRUE(console_process.start("/usr/bin/python3", {VH_SOURCE_DIR "/tests/tracking/sacn_send.py", console.dump()},
                                      why))
        << why;
    Listener listener({1});
    ASSERT_TRUE(listener.ok());
    listener.only_from(c.dmx_out_service()->cid);

    c.add_tindrel_fixture("Spot", "Std", "Spot 1", 1, 1);
    c.edit_tindrel("Tracker", [](TrackingService& s) { s.set_tracker("T1", "Lead", 1); });
    ASSERT_TRUE(p.service().start_tracking()) << p.service().snapshot().status;
    p.click("aim");
    ASSERT_TRUE(p.service().snapshot().aiming);
    p.click("row 1 #");
    p.click("calibration mode");
    ASSERT_TRUE(p.row(1)->in_calibration);
    const ImVec2 pan = p.at("Pan");
    p.ui.click(ImVec2(pan.x + 90, pan.y), p.draw);
    const float value = p.row(1)->pan;
    ASSERT_GT(value, 0.6f);
    const int want = static_cast<int>(65535.0 * static_cast<double>(value));

    // Waits end on what is heard and shown; their limits (the console sends for two minutes
    // at least) only guard against a fault.
    int heard = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end && std::abs(heard - want) > 1)
        for (const Heard& h : listener.take(8, 0.3))
            if (h.root == 4 && h.universe == 1 && h.slots.size() >= 100) {
                heard = h.slots[1] * 256 + h.slots[2];
                EXPECT_EQ(h.slots[99], 77) << "the console's own channel passes";
            }
    EXPECT_NEAR(heard, want, 1) << "pan (channels 2 and 3) follows the slider";
    while (std::chrono::steady_clock::now() < end && p.text("pill") != "On \xC2\xB7 driving universe 1") {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.frame();
    }
    EXPECT_EQ(p.text("pill"), "On \xC2\xB7 driving universe 1");

    // The console stops: DMX Out holds the universe back, and the pill says so.
    console_process.kill();
    console_process.wait();
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& u : c.dmx_out_service()->status().universes)
                if (u.universe == 1) return !u.sending;
            return false;
        },
        30.0));
    EXPECT_TRUE(p.service().snapshot().driven_universes == std::vector<std::int32_t>{1}) << "still handed over";
    p.frame();
    EXPECT_EQ(p.text("pill"), "Waiting for the console on universe 1");
    p.service().stop_tracking();
}

// On the wire, as above: Spot 1 in calibration mode aimed at Lead, a point captured, the beam
// steered on. An undo of the capture and its redo (the controller's Ctrl+Z and Ctrl+Shift+Z) read
// the setup again: the light stays in calibration mode at its steered pan, tilt and dimmer in
// every packet of ours, never the console's, and the point line goes with the point taken back.
TEST(TindrelFixturesPanel, CalibrationModeOutlivesAnUndoAndARedoOnTheWire) {
    std::string why;
    ASSERT_TRUE(private_network(why)) << why;
    PanelRig p;
    ShowController& c = p.c();
    c.edit_dmx_out("DMX Out on", [](DmxOutConfig& d) {
        d.on = true;
        d.priority = 150;
    });
    c.update();
    ASSERT_NE(c.dmx_out_service(), nullptr);

    // The console's dimmer 100 and its own pan and tilt under Spot 1 (channels 1 to 5).
    const std::array<int, 5> console_spot = {100, 40, 41, 42, 43};
    json levels = json::array();
    for (int ch = 1; ch <= 512; ++ch) levels.push_back(ch <= 5 ? console_spot[static_cast<std::size_t>(ch - 1)] : ch == 100 ? 77 : 0);
    const json console = json::array({{{"to", 1}, {"priority", 100}, {"levels", levels}, {"repeat", 6000}, {"interval", 0.02}}});
    Subprocess console_process;
    ASSERT_TRUE(console_process.start("/usr/bin/python3", {VH_SOURCE_DIR "/tests/tracking/sacn_send.py", console.dump()},
                                      why))
        << why;
    Listener listener({1});
    ASSERT_TRUE(listener.ok());
    listener.only_from(c.dmx_out_service()->cid);

    c.add_tindrel_fixture("Spot", "Std", "Spot 1", 1, 1);
    c.edit_tindrel("Tracker", [](TrackingService& s) { s.set_tracker("T1", "Lead", 1); });
    p.service().change_state([](TrackingService::Impl& m) {
        tindrel::Tracker& lead = m.host.state.trackers.at("T1");
        lead.position = {4000.0f, -2000.0f, 0.0f};
        lead.ever_located = lead.has_position = true;
    });
    ASSERT_TRUE(p.service().start_tracking()) << p.service().snapshot().status;
    p.click("aim");
    p.click("row 1 #");
    p.click("calibration mode");
    p.service().set_companion_tracker(1, 1);
    const ImVec2 pan = p.at("Pan");
    p.ui.click(ImVec2(pan.x + 60, pan.y), p.draw);
    p.click("capture");
    ASSERT_EQ(p.text("message"), "Point 1 taken (5 more to calibrate).");
    ASSERT_EQ(c.history.undo_label(), "Capture calibration point");
    p.ui.click(ImVec2(pan.x + 120, pan.y), p.draw);
    const TrackingService::FixtureRow steered = *p.row(1);
    ASSERT_TRUE(steered.in_calibration);
    const int want_pan = static_cast<int>(65535.0 * static_cast<double>(steered.pan));
    const int want_tilt = static_cast<int>(65535.0 * static_cast<double>(steered.tilt));

    // Ours: Spot 1's dimmer (channel 1), pan (2 and 3) and tilt (4 and 5).
    const auto ours_is_steered = [&](const Heard& h) {
        return !h.terminated() && h.slots.size() >= 100 && h.slots[0] == 0 && h.slots[1] * 256 + h.slots[2] == want_pan &&
               h.slots[3] * 256 + h.slots[4] == want_tilt;
    };
    bool steering = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!steering && std::chrono::steady_clock::now() < end)
        for (const Heard& h : listener.take(8, 0.3))
            if (h.root == 4 && h.universe == 1) steering = ours_is_steered(h);
    ASSERT_TRUE(steering) << "the steered pan " << want_pan << " on the wire";

    struct Phase {
        const char* what;
        std::function<void()> run;
        std::int32_t points;
    };
    const Phase phases[] = {{"undo", [&] { c.undo(); }, 0}, {"redo", [&] { c.redo(); }, 1}};
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.what);
        phase.run();
        c.update();
        p.frame();
        // Packets of ours until 21, however slowly the machine sends them.
        std::size_t ours = 0, steady = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ours <= 20 && std::chrono::steady_clock::now() < until)
            for (const Heard& h : listener.take(8, 0.3)) {
                if (h.root != 4 || h.universe != 1) continue;
                ++ours;
                steady += ours_is_steered(h);
            }
        EXPECT_GT(ours, 20u);
        EXPECT_EQ(steady, ours) << "every packet of ours carries the steered pan, tilt and dimmer";
        const TrackingService::FixtureRow* row = p.row(1);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->in_calibration) << "the box stays ticked";
        EXPECT_FLOAT_EQ(row->pan, steered.pan);
        EXPECT_EQ(row->companion_tracker, 1);
        EXPECT_EQ(row->calibration_points, phase.points);
        EXPECT_EQ(p.text("message"), "(not drawn)") << "no line for a point taken back";
        const std::string status = phase.points == 1 ? "1 point \xC2\xB7 not calibrated yet." : "0 points \xC2\xB7 not calibrated yet.";
        EXPECT_TRUE(p.text("status").starts_with(status)) << p.text("status");
    }
    p.service().stop_tracking();
}

// The Follows column names the tracker of the row the console's follow value picks, or, with no
// row, the tracker a calibrated light is aimed at as its own; cut to its cell with "…". A light
// that cannot be aimed (not calibrated, or a mode without pan and tilt) names no row's tracker,
// in the column or the log: nothing of ours is sent for it.
TEST(TindrelFixturesPanel, FollowsNamesTheRowsTracker) {
    PanelRig p;
    ShowController& c = p.c();
    SteppedLoop loop(p.service());
    struct Case {
        std::int32_t follow_value;
        bool calibrating;
        std::int32_t companion;  // the tracker it is aimed at as its own; 0 none
        bool calibrated;
        const char* shown;
        const char* type = "Spot";
    };
    const std::vector<Case> cases = {
        {5, false, 0, true, "Lead"},
        {9, false, 0, false, "no row for value 9"},
        {0, false, 0, false, "\xE2\x80\x94"},
        {6, false, 0, true, "no tracker chosen"},
        {7, false, 0, true, "127.0.0.1 \xE2\x80\xBA 4"},
        {5, true, 0, false, "calibrating"},
        {0, false, 1, true, "Lead (its own tracker)"},
        {9, false, 1, true, "Lead (its own tracker)"},
        {5, false, 1, true, "Lead"},
        {9, false, 1, false, "no row for value 9"},
        {0, false, 2, true, "\xE2\x80\x94"},  // tracker 2 never located
        {5, false, 0, false, "not calibrated"},
        {6, false, 0, false, "not calibrated"},
        {7, false, 1, false, "not calibrated"},
        {5, false, 0, true, "cannot be aimed", "Par"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        c.add_tindrel_fixture(cases[i].type, cases[i].type == std::string("Par") ? "Dim" : "Std",
                              "Spot " + std::to_string(i + 1), 0, 0);
    c.edit_tindrel("Tracker", [](TrackingService& s) {
        s.set_tracker("0B01", "Lead", 1);
        s.set_tracker("0B02", "Second", 2);
    });
    c.edit_follow_targets("Follow targets", [](std::vector<FollowTargetRow>& rows) {
        rows = {{5, {TrackerKind::tindrel, 1, {}}}, {6, {}}, {7, {TrackerKind::psn, 4, "127.0.0.1"}}};
    });
    c.update();
    p.service().change_state([&](TrackingService::Impl& m) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            tindrel::FixtureState& f = m.host.state.fixture_states[static_cast<std::int32_t>(i + 1)];
            f.target = cases[i].follow_value;
            f.calibration_mode = cases[i].calibrating;
            if (cases[i].companion) f.parameter_values["Companion"] = (cases[i].companion + 0.5f) / 100.0f;
            if (cases[i].calibrated) {
                f.model.position = {0.0f, 0.0f, 6000.0f};
                f.model.pan_scale = f.model.tilt_scale = 10000.0f;
                f.model.calibrated = true;
            }
        }
        tindrel::Tracker& lead = m.host.state.trackers.at("0B01");
        lead.position = {1000.0f, 2000.0f, 0.0f};
        lead.has_position = true;  // located now: the directory learns its name
        lead.fixed_at = loop.now();
    });
    const std::uint64_t mark = Log::get().latest_sequence();
    loop.tick(false);
    loop.tick(false);
    p.frame();
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(p.text("row " + std::to_string(i + 1) + " follows"), cases[i].shown) << "row " << i + 1;
    // The follow lines: one " follows " line for each light that follows a row naming a
    // tracker, no line at all for the others.
    std::vector<LogEntry> said;
    Log::get().snapshot_after(mark, said);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "Spot " + std::to_string(i + 1) + ": ";
        const bool follows = cases[i].calibrated && !cases[i].calibrating && cases[i].type == std::string("Spot") &&
                             (cases[i].follow_value == 5 || cases[i].follow_value == 7);
        const auto about = [&](const LogEntry& e) { return e.message.rfind(name, 0) == 0; };
        if (follows) {
            EXPECT_EQ(std::count_if(said.begin(), said.end(),
                                    [&](const LogEntry& e) {
                                        return about(e) && e.message.find(" follows ") != std::string::npos;
                                    }),
                      1)
                << name;
        } else {
            EXPECT_EQ(std::count_if(said.begin(), said.end(), about), 0) << name;
        }
    }

    // In the panel 1180 px wide the narrow column cuts the longer texts, with "…".
    p.ui.window_size.x = 1180;
    p.frame();
    std::vector<std::string> cut;
    for (const vh::ui::CutText& t : vh::ui::cut_texts())
        if (t.text == "no row for value 9" || t.text == "Lead (its own tracker)") {
            EXPECT_TRUE(t.shown.ends_with("\xE2\x80\xA6")) << t.shown;
            cut.push_back(t.text);
        }
    EXPECT_EQ(cut.size(), 4u) << testing::PrintToString(cut);
}

}  // namespace
}  // namespace vh::test
