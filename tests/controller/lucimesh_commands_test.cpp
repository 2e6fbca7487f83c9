// The controller's Lucimesh commands: against the real device service and the fake Tavik in the
// test program's private network, through the scripted picker of slot 9, and on their own.
#include "controller_rig.h"
#include "device_peers.h"
#include "devices/project/fixtures.h"
#include "devices/project/follow.h"
#include "devices/project/project_json.h"
#include "devices/tavik_service.h"
#include "dmx_test_util.h"
#include "io/dmx_out_service.h"
#include "output/output_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vh::test {
namespace {

constexpr double lm_wait = 20;  // real seconds; a busy machine may be slow to start a peer

// Joins the Lucimesh entries logged after the mark, one to a line. Warnings get "WARN " in front,
// so a test can require the level along with the text.
std::string lm_log_since(std::uint64_t mark) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    std::string out;
    for (const LogEntry& e : entries)
        if (e.category == "Lucimesh") out += (e.level == 1 ? "WARN " : "") + e.message + "\n";
    return out;
}

// Counts how often a text occurs, not how many entries there are. A text that begins with "WARN "
// matches warnings alone, while the bare sentence matches at either level.
int lm_count(std::uint64_t mark, const std::string& text) {
    const std::string all = lm_log_since(mark);
    int n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

// Asks `done` before looking at the clock, so it is tried at least once. Many callers run a
// controller frame inside `done`, which makes this loop the thing that drives the controller as
// well as the wait.
bool lm_until(const std::function<bool()>& done, double seconds = lm_wait) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The pushed fingerprint of a device in the current show and in every undo and redo step.
std::vector<std::string> lm_pushed_everywhere(const ShowController& c, const std::string& id) {
    std::vector<std::string> out;
    auto add = [&](const Show& show) {
        const lu::Tavik* t = show.lucimesh.find_tavik(id);
        // A step from before the device was added has no such device; the marker keeps that apart
        // from a device whose fingerprint is empty.
        out.push_back(t ? t->pushed : "<none>");
    };
    add(c.history.show());
    for (const EditHistory::Entry& e : c.history.undo_steps()) add(e.show());
    for (const EditHistory::Entry& e : c.history.redo_steps()) add(e.show());
    return out;
}

// A made-up find for tests without a real peer. The name and the MAC vary; the rest is fixed and
// leaves the reported outputs and grid to be filled in where a test needs them.
TavikService::Tavik lm_found(const std::string& mac, const std::string& name = "Foyer") {
    TavikService::Tavik t;
    t.key = "10.0.0.9:80";
    t.address = "10.0.0.9";
    t.port = 80;
    t.name = name;
    t.mac = mac;
    t.firmware = "A-040";
    t.tier = "pro";
    return t;
}

// Every command is one step that undo takes back and redo brings again.
void lm_expect_undoable(ShowController& c, const std::string& label) {
    // Leaves the history where it was, with the command in force again, so a test can go on
    // afterwards. A failed ASSERT returns from this helper alone: the failure is recorded but the
    // calling test continues.
    ASSERT_EQ(c.history.undo_label(), label);
    // Kept as a copy, because undo and redo change the current show that a reference would follow.
    const lu::Project after = c.history.show().lucimesh;
    ASSERT_TRUE(c.history.undo());
    EXPECT_NE(c.history.show().lucimesh, after) << label;
    ASSERT_TRUE(c.history.redo());
    EXPECT_EQ(c.history.show().lucimesh, after) << label;
}

}  // namespace

// Add the found device, bind it, take control and push, against the device service and the
// fake Tavik: the push's fingerprint lands in every step and undo never brings an older one.
TEST(LucimeshCommands, AddBindControlAndPushAFoundTavik) {
    std::string why;
    // Without the private network or the npm peers the test fails with the reason; it is not
    // skipped.
    ASSERT_TRUE(devtest::private_network(why)) << why;
    ASSERT_TRUE(devtest::npm_peers_installed(why)) << why;
    devtest::Peer fake;
    const std::filesystem::path dir = devtest::scratch_dir("lucimesh_commands");
    ASSERT_TRUE(fake.start({"node", (devtest::peers_dir() / "fake_tavik.js").string(), R"({"port":8081})"},
                           dir / "fake.log", why))
        << why;
    // The fake must be listening before its address is handed to the service below.
    ASSERT_TRUE(fake.wait_for_text("listening", lm_wait)) << fake.output();

    ControllerRig rig;
    ShowController& c = rig.c();
    TavikService service(5353);
    c.devices = &service;
    // A real key is made of the first eight characters of the show id, a bar and the controlled
    // MACs, so this one-byte value matches none of them.
    c.devices_applied = std::string(1, '\x01');
    const std::uint64_t mark = Log::get().latest_sequence();

    service.set_finding(true);
    service.add_address("127.0.0.1", 8081);
    TavikService::Tavik found;
    // The service may list the device before its details are in. The wait goes on until both MAC
    // and name are known, because `found` is a copy and would not be completed later.
    ASSERT_TRUE(lm_until([&] {
        const TavikService::Status s = service.status();
        if (s.taviks.empty() || s.taviks[0].mac.empty() || s.taviks[0].name.empty()) return false;
        found = s.taviks[0];
        return true;
    })) << fake.output();

    // Added with the patch and layout it reports (4 outputs: a 2 by 2 grid).
    const std::string id = c.add_found_tavik(found);
    lm_expect_undoable(c, "Add Tavik Foyer");
    // Looked up after the undo and redo above, since a pointer taken earlier could lead into a
    // show that has been replaced.
    const lu::Tavik* t = c.history.show().lucimesh.find_tavik(id);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->bound);
    EXPECT_EQ(t->device.mac, found.mac);
    EXPECT_EQ(t->device.ip, "127.0.0.1");
    EXPECT_EQ(t->device.reported_outputs, 4);
    EXPECT_EQ(t->pt_universe, 15);
    EXPECT_EQ(t->layout.cols, 2);
    EXPECT_EQ(t->layout.rows, 2);
    EXPECT_EQ(c.history.show().lucimesh.show_id, c.history.show().id) << "the first edit fills the show id";
    EXPECT_EQ(lm_count(mark, "\"Foyer\" (127.0.0.1:8081) added to the show's Lucimesh project, with the patch it "
                             "reports. Cuevane only watches it until you take control."),
              1);
    // Adding it again finds it: no second record, no second step.
    const std::size_t steps = c.history.undo_steps().size();
    EXPECT_EQ(c.add_found_tavik(found), id);
    EXPECT_EQ(c.history.undo_steps().size(), steps);
    EXPECT_EQ(c.history.show().lucimesh.taviks.size(), 1u);

    // Binding to the device it is already bound to still records a step, unlike adding it twice.
    // The two undos further down count on that step.
    c.bind_tavik(id, found);
    EXPECT_EQ(c.history.undo_label(), "Bind Tavik");
    EXPECT_EQ(lm_count(mark, "\"Foyer\" is bound to the Tavik at 127.0.0.1:8081."), 1);

    c.take_tavik_control(id);
    lm_expect_undoable(c, "Take control of Foyer");
    EXPECT_EQ(lm_count(mark, "Taking control of \"Foyer\" (saved with the show)."), 1);
    // The next frames hand the service the controlled set; the fake is then controlled.
    ASSERT_TRUE(lm_until([&] {
        c.update();
        const TavikService::Status s = service.status();
        return !s.taviks.empty() && s.taviks[0].controller;
    })) << lm_log_since(mark) << fake.output();
    // The key ends with each controlled MAC in normalized form, followed by a comma.
    EXPECT_EQ(c.devices_applied, c.history.show().lucimesh.show_id.substr(0, 8) + "|" + normalize_mac(found.mac) + ",");

    // The push is only started here; it stays pending until a later update picks up the service's
    // answer.
    c.push_tavik(id);
    EXPECT_TRUE(c.is_pushing(id));
    ASSERT_TRUE(lm_until([&] {
        c.update();
        return !c.is_pushing(id);
    })) << lm_log_since(mark) << fake.output();
    const TavikService::Status s = service.status();
    ASSERT_EQ(s.taviks[0].push_state, TavikService::saved) << s.taviks[0].push_message;
    const std::string fingerprint = s.taviks[0].push_fingerprint;
    // Checked first, because an empty fingerprint would equal the empty values in the steps and
    // let the loop below pass without a push having been recorded.
    ASSERT_EQ(fingerprint.size(), 16u);
    for (const std::string& pushed : lm_pushed_everywhere(c, id)) {
        if (pushed != "<none>") {
            EXPECT_EQ(pushed, fingerprint);
        }
    }
    EXPECT_EQ(c.history.undo_label(), "Take control of Foyer") << "recording a push is no step";
    // The steps so far are add, bind and take control. Two undos therefore go back to just after
    // the add, where the device exists and must already carry the new fingerprint.
    ASSERT_TRUE(c.history.undo());
    ASSERT_TRUE(c.history.undo());
    EXPECT_EQ(c.history.show().lucimesh.find_tavik(id)->pushed, fingerprint) << "undo brings back no older value";
    ASSERT_TRUE(c.history.redo());
    EXPECT_EQ(c.history.show().lucimesh.find_tavik(id)->pushed, fingerprint);
    ASSERT_TRUE(c.history.redo());

    // Releasing control hands the smaller set on the next frame: the key lists no MAC.
    c.release_tavik_control(id);
    lm_expect_undoable(c, "Release control of Foyer");
    EXPECT_EQ(lm_count(mark, "Released control of \"Foyer\": Cuevane watches it as an observer, so Velloria can take "
                             "it."),
              1);
    c.update();
    // With no device controlled nothing follows the bar.
    EXPECT_EQ(c.devices_applied, c.history.show().lucimesh.show_id.substr(0, 8) + "|");
    // The proof from the other end: the fake reports that its connection was closed normally, with
    // this reason.
    ASSERT_TRUE(fake.wait_for_text("closed 1000 Cuevane released control", lm_wait)) << fake.output();
    c.release_tavik_control(id);  // not controlled: nothing
    EXPECT_EQ(c.history.undo_label(), "Release control of Foyer");
    // The service was declared after the rig and is destroyed before it, so the controller is shut
    // down and its pointer cleared while the service still exists.
    c.shutdown();
    c.devices = nullptr;
}

// The found-device and binding edge cases, as a table of reported values and what they give.
TEST(LucimeshCommands, FoundDevicesTakeTheirReportedPatchAndLayout) {
    struct Case {
        const char* what;
        // What the device reports. A 0 stands for a value it did not report.
        std::int32_t outputs, cols, rows, control_universe, control_address;
        std::int32_t want_cols, want_rows, want_universe, want_address;
    };
    const lu::Tavik defaults;
    // With just an output count the grid is made large enough to hold it: 10 outputs give 3
    // columns and 4 rows, 12 places in all. A reported grid is taken as it is. Universe 0 makes
    // the address beside it be ignored, and address 0 on a given universe becomes 1.
    const Case cases[] = {
        {"10 outputs", 10, 0, 0, 0, 0, 3, 4, defaults.control_universe, defaults.control_address},
        {"2 outputs", 2, 0, 0, 0, 0, 1, 2, defaults.control_universe, defaults.control_address},
        {"6 outputs round halves away", 6, 0, 0, 0, 0, 2, 3, defaults.control_universe, defaults.control_address},
        {"reported grid wins", 10, 5, 2, 0, 0, 5, 2, defaults.control_universe, defaults.control_address},
        {"address 0 on universe 5", 0, 0, 0, 5, 0, defaults.layout.cols, defaults.layout.rows, 5, 1},
        {"universe 0 keeps defaults", 0, 0, 0, 0, 9, defaults.layout.cols, defaults.layout.rows,
         defaults.control_universe, defaults.control_address},
    };
    ControllerRig rig;
    ShowController& c = rig.c();
    int n = 0;
    for (const Case& k : cases) {
        // Each row needs its own MAC, or the device would be found in the project instead of
        // added. As one device is added per row, the counter is also the number in the name given
        // to a device that reports none.
        TavikService::Tavik found = lm_found("aa:00:00:00:00:0" + std::to_string(++n), "");
        found.outputs = k.outputs;
        found.cols = k.cols;
        found.rows = k.rows;
        found.control_universe = k.control_universe;
        found.control_address = k.control_address;
        const std::string id = c.add_found_tavik(found);
        const lu::Tavik* t = c.history.show().lucimesh.find_tavik(id);
        ASSERT_TRUE(t) << k.what;
        EXPECT_EQ(t->name, "Tavik " + std::to_string(n)) << k.what;
        EXPECT_EQ(t->layout.cols, k.want_cols) << k.what;
        EXPECT_EQ(t->layout.rows, k.want_rows) << k.what;
        EXPECT_EQ(t->control_universe, k.want_universe) << k.what;
        EXPECT_EQ(t->control_address, k.want_address) << k.what;
        // An output count that was not reported is stored as -1, not as 0.
        EXPECT_EQ(t->device.reported_outputs, k.outputs > 0 ? k.outputs : -1) << k.what;
    }
}

TEST(LucimeshCommands, ASecondBindingUnbindsTheFirstAndUnknownIdsDoNothing) {
    ControllerRig rig;
    ShowController& c = rig.c();
    // Same MAC as in the later binding, but here in capitals with colons. The binding is
    // recognised because MACs are compared in normalized form.
    const std::string first = c.add_found_tavik(lm_found("AA:BB:CC:00:00:07", "Left"));
    c.take_tavik_control(first);
    c.edit_lucimesh("Add Tavik Right", [](lu::Project& p) { p.taviks.push_back(lu::new_tavik("Right")); });
    const std::string second = c.history.show().lucimesh.taviks.back().id;
    // One device on the network can be bound to one record at a time: the first record loses its
    // binding and, with it, the control taken above.
    c.bind_tavik(second, lm_found("aa-bb-cc-00-00-07"));
    lm_expect_undoable(c, "Bind Tavik");
    const lu::Project& p = c.history.show().lucimesh;
    EXPECT_FALSE(p.find_tavik(first)->bound);
    EXPECT_FALSE(p.find_tavik(first)->controller);
    EXPECT_TRUE(p.find_tavik(second)->bound);
    EXPECT_EQ(p.find_tavik(second)->device.mac, "aa-bb-cc-00-00-07") << "stored as reported";

    const std::uint64_t mark = Log::get().latest_sequence();
    const std::size_t steps = c.history.undo_steps().size();
    // All three commands take an id alone, so one loop can call them through member pointers. For
    // an unknown id they must neither log nor record a step.
    for (auto command : {&ShowController::push_tavik, &ShowController::take_tavik_control,
                         &ShowController::release_tavik_control})
        (c.*command)("tavik-none");
    c.bind_tavik("tavik-none", lm_found("aa"));
    EXPECT_EQ(c.history.undo_steps().size(), steps);
    EXPECT_EQ(lm_log_since(mark), "");

    // An unbound device: refused with a warning.
    c.take_tavik_control(first);
    // "Left" lost its binding to the second record above, so it still exists but has nothing to
    // control. Unlike an unknown id, this gets a warning.
    EXPECT_EQ(lm_count(mark, "WARN \"Left\" is not bound to a Tavik on the network yet, so there is nothing to "
                             "control."),
              1);
    EXPECT_EQ(c.history.undo_steps().size(), steps);
}

// Removing a canvas drops its stage place; places of canvases missing before stay.
TEST(LucimeshCommands, AnEditDropsOnlyThePlacesOfCanvasesItRemoved) {
    ControllerRig rig;
    ShowController& c = rig.c();
    c.edit_lucimesh("Add canvases", [](lu::Project& p) {
        p.canvases.push_back(lu::new_canvas("A"));
        p.canvases.push_back(lu::new_canvas("B"));
    });
    const std::string a = c.history.show().lucimesh.canvases[0].id;
    const std::string b = c.history.show().lucimesh.canvases[1].id;
    // The places belong to the stage and not to the Lucimesh project, so they are written with a
    // plain history step. The first names a canvas that is not in the project.
    c.history.apply("Places", [&](Show& show) {
        show.stage.canvas_places.push_back({});
        show.stage.canvas_places.back().canvas = "canvas-stray";
        show.stage.canvas_places.push_back({});
        show.stage.canvas_places.back().canvas = a;
        show.stage.canvas_places.push_back({});
        show.stage.canvas_places.back().canvas = b;
    });
    // What counts is the difference this edit makes to the canvases. The stray place had no canvas
    // before the edit either, so the edit did not remove its canvas and the place stays.
    c.edit_lucimesh("Remove canvas A", [&](lu::Project& p) { std::erase_if(p.canvases, [&](auto& k) { return k.id == a; }); });
    std::vector<std::string> left;
    for (const CanvasPlace& place : c.history.show().stage.canvas_places) left.push_back(place.canvas);
    EXPECT_EQ(left, (std::vector<std::string>{"canvas-stray", b}));
    // This helper compares the Lucimesh project alone; it does not look at the stage places after
    // undo and redo.
    lm_expect_undoable(c, "Remove canvas A");
}

// A push refused by the service (state 3) clears is_pushing and records nothing; an unbound
// device is not pushed.
TEST(LucimeshCommands, AFailedPushClearsIsPushingWithoutRecording) {
    ControllerRig rig;
    ShowController& c = rig.c();
    // The service is real, but the device added below is made up and was not found by it, so a
    // push to it cannot succeed.
    TavikService service(5353);
    c.devices = &service;
    const std::string id = c.add_found_tavik(lm_found("aa:bb:cc:dd:ee:01"));
    c.edit_lucimesh("Unbound", [](lu::Project& p) { p.taviks.push_back(lu::new_tavik("Loose")); });
    const std::uint64_t mark = Log::get().latest_sequence();
    c.push_tavik(c.history.show().lucimesh.taviks.back().id);
    EXPECT_EQ(lm_count(mark, "WARN \"Loose\" is not bound to a Tavik on the network, so it cannot be pushed."), 1);
    EXPECT_TRUE(c.pending_pushes.empty());

    c.push_tavik(id);
    ASSERT_TRUE(c.is_pushing(id));
    ASSERT_TRUE(lm_until([&] {
        // The refusal comes back through the service's status, and the pending entry is cleared
        // when a sync reads it.
        c.sync_lucimesh();
        return !c.is_pushing(id);
    }));
    EXPECT_EQ(c.history.show().lucimesh.find_tavik(id)->pushed, "");
    c.devices = nullptr;
}

// A push whose result never comes is given up after 10 s without a trace of it, once.
TEST(LucimeshCommands, APushNothingAnswersIsGivenUpAfterTenSeconds) {
    ControllerRig rig;
    ShowController& c = rig.c();
    TavikService service(5353);
    c.devices = &service;
    double now = 100;
    // The clock reads `now` by reference, so the test can pass the ten seconds by changing a
    // number instead of waiting.
    c.lucimesh_clock = [&] { return now; };
    const std::string id = c.add_found_tavik(lm_found("aa:bb:cc:dd:ee:02", "Stage left"));
    c.pending_pushes[987654] = id;  // an id the service never shows: its device vanished
    const std::uint64_t mark = Log::get().latest_sequence();
    // The first sync that finds no trace of the push starts the wait, here at 100.
    c.sync_lucimesh();
    // At 9.9 s the push is still waited for; the check below at 110.0 shows that exactly ten
    // seconds are enough to give it up.
    for (double t : {0.0, 5.0, 9.9}) {
        now = 100 + t;
        c.sync_lucimesh();
        EXPECT_TRUE(c.is_pushing(id)) << t;
    }
    now = 110.0;
    c.sync_lucimesh();
    EXPECT_FALSE(c.is_pushing(id));
    // A later sync must not repeat the warning, hence the count of 1.
    now = 130.0;
    c.sync_lucimesh();
    EXPECT_EQ(lm_count(mark, "WARN Push 987654 of \"Stage left\": no answer for 10 s (the device is gone from the "
                             "network); given up, so it can be pushed again."),
              1);
    c.devices = nullptr;
}

// Pixel outputs that follow: one brought in step per frame; make_follow_output patches a new one.
TEST(LucimeshCommands, FollowingOutputsComeInStepOnePerFrame) {
    ControllerRig rig;
    ShowController& c = rig.c();
    c.edit_lucimesh("Add canvases", [](lu::Project& p) {
        p.canvases.push_back(lu::new_canvas("Wall"));
        p.canvases.push_back(lu::new_canvas("Floor"));
    });
    const std::string wall = "canvas:" + c.history.show().lucimesh.canvases[0].id;
    const std::string floor = "canvas:" + c.history.show().lucimesh.canvases[1].id;
    const std::uint64_t mark = Log::get().latest_sequence();
    // A key that leads to no canvas gives 0 and makes no output; real output numbers are above 0.
    EXPECT_EQ(c.make_follow_output("canvas:nothing"), 0);
    const std::int32_t one = c.make_follow_output(wall);
    const std::int32_t two = c.make_follow_output(floor);
    ASSERT_GT(one, 0);
    ASSERT_GT(two, one);
    EXPECT_EQ(lm_count(mark, "Output " + std::to_string(one) + ": a pixel output following "), 1);
    EXPECT_EQ(lm_count(mark, "sending to Lucimesh (the sACN output is off: DMX Out panel)."), 2);
    // Looks the output up by number on each call, so the checks after a sync read its present
    // state. A missing number throws and ends the test.
    auto output = [&](std::int32_t number) -> const OutputHost::Output& {
        for (const OutputHost::Output& o : rig.host->outputs())
            if (o.number == number) return o;
        throw std::runtime_error("no output");
    };
    EXPECT_TRUE(output(one).send);
    EXPECT_EQ(output(one).follows, wall);

    // Both canvases change their pixel matrix: two frames, one output each.
    c.edit_lucimesh("Resize", [](lu::Project& p) {
        for (lu::Canvas& k : p.canvases) {
            // Both canvases get the same matrix, so the width worked out for the wall below also
            // serves for the floor's output.
            k.passthrough.enabled = true;
            k.passthrough.matrix_w = 12;
            k.passthrough.matrix_h = 5;
        }
    });
    const lu::FollowInfo want = lu::describe_follow(c.history.show().lucimesh, wall);
    ASSERT_TRUE(want.ok);
    // Each sync brings one output into step: the first call changes the wall's and leaves the
    // floor's for the second.
    c.sync_lucimesh();
    EXPECT_EQ(output(one).pixel_width, want.width);
    EXPECT_NE(output(two).pixel_width, want.width) << "one output a frame";
    c.sync_lucimesh();
    EXPECT_EQ(output(two).pixel_width, want.width);
    EXPECT_EQ(output(two).universe, lu::describe_follow(c.history.show().lucimesh, floor).universe);
    EXPECT_TRUE(output(two).send);
    // The spaces matter: " follows " does not match the earlier sentences with "following", so the
    // two hits are the two outputs brought into step.
    EXPECT_EQ(lm_count(mark, " follows "), 2);
    c.sync_lucimesh();
    EXPECT_EQ(lm_count(mark, " follows "), 2) << "in step: nothing more";
}

// Opening a show that controls a device asks for control and switches finding on; one that
// controls none touches nothing.
TEST(LucimeshCommands, ANewShowAsksForControlOnlyWhenItControlsADevice) {
    ControllerRig rig;
    ShowController& c = rig.c();
    TavikService service(5353);
    c.devices = &service;
    c.sync_lucimesh();
    // There is no event to wait for when nothing should happen, so finding is given a moment in
    // which it could wrongly come on.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(service.status().finding);
    const std::string id = c.add_found_tavik(lm_found("aa:bb:cc:dd:ee:03"));
    c.take_tavik_control(id);
    const std::filesystem::path folder = rig.save_into("Controls");
    // Goes to a show without the device first, so that opening the saved folder is what brings the
    // controlled device back.
    c.new_show();
    c.update();
    c.open_folder(folder);
    ASSERT_EQ(c.history.show().lucimesh.taviks.size(), 1u);
    c.sync_lucimesh();
    // The service takes the request up on its own time, so its status is polled and not read once.
    EXPECT_TRUE(lm_until([&] { return service.status().finding; }));
    c.devices = nullptr;
}

// The Velloria picker in slot 9: a good project is imported with its warnings as one step; a
// broken one gives the notice and leaves the show alone.
struct VelloriaDialog : FileDialog {
    std::vector<std::string> answer;
    // Ready at once, so a single update is enough to read the answer and empty the slot.
    bool ready() override { return true; }
    std::vector<std::string> result() override { return answer; }
    void kill() override {}
};

TEST(LucimeshCommands, ImportAVelloriaProjectThroughItsPicker) {
    ControllerRig rig;
    ShowController& c = rig.c();
    PickerRequest asked;
    // Stands in for the system's dialog and keeps the request, so its title and kind can be
    // checked without a window.
    c.dialogs->open = [&](const PickerRequest& request) -> std::unique_ptr<FileDialog> {
        asked = request;
        return std::make_unique<VelloriaDialog>();
    };
    ASSERT_TRUE(c.pick_velloria_project());
    EXPECT_EQ(asked.title, "Import which Lucimesh Velloria project?");
    EXPECT_EQ(asked.kind, PickerRequest::Kind::Folder);
    ASSERT_TRUE(c.dialogs->slots[9]);
    // Cleared so that a second request would show: the title stays empty if the open dialog is
    // left to do its work. The call returns true all the same.
    asked.title.clear();
    EXPECT_TRUE(c.pick_velloria_project()) << "a dialog is open: nothing new";
    EXPECT_EQ(asked.title, "");
    // Emptied by hand, so the placeholder dialog and its empty answer are not read by the next
    // update.
    c.dialogs->slots[9].reset();

    const std::filesystem::path good = rig.root / "Gala Velloria";
    std::filesystem::create_directories(good);
    std::ofstream(good / "project.json") << R"({"version":1,"name":"Gala","show_id":"",
      "canvases":[{"id":"c1","name":"Wall","width":"wide","control_universe":3,"control_address":1}],
      "taviks":[{"id":"t1","name":"Foyer","canvas_id":"c1","control_universe":2,"control_address":10}]})";
    const std::uint64_t mark = Log::get().latest_sequence();
    const std::size_t steps = c.history.undo_steps().size();
    // Puts a finished dialog in the slot and runs one frame, which must use the answer and free
    // the slot.
    auto pick = [&](const std::filesystem::path& path) {
        auto dialog = std::make_unique<VelloriaDialog>();
        dialog->answer = {path.string()};
        c.dialogs->slots[9] = std::move(dialog);
        c.update();
        EXPECT_FALSE(c.dialogs->slots[9]);
    };
    pick(good);
    const std::string said = lm_log_since(mark);
    EXPECT_NE(said.find("WARN Import: "), std::string::npos) << said;
    EXPECT_EQ(lm_count(mark, "Imported Lucimesh Velloria's project \"Gala\": 1 canvas(es), 1 Tavik(s). Its show id "
                             "is kept, so Taviks Velloria configured read as this show's. Cuevane controls none of "
                             "them until you take control."),
              1)
        << said;
    // The whole import, warnings included, is one step, so one undo takes it back.
    EXPECT_EQ(c.history.undo_steps().size(), steps + 1);
    EXPECT_EQ(c.history.undo_label(), "Import Velloria project \"Gala\"");
    const lu::Project imported = c.history.show().lucimesh;
    ASSERT_EQ(imported.canvases.size(), 1u);
    EXPECT_EQ(imported.canvases[0].control_universe, 3);
    EXPECT_EQ(imported.show_id, "") << "an empty imported show id stays empty";
    // The edit changes nothing itself, yet going through edit_lucimesh is enough to fill the empty
    // show id.
    c.edit_lucimesh("Touch", [](lu::Project&) {});
    EXPECT_EQ(c.history.show().lucimesh.show_id, c.history.show().id) << "until the next edit";

    const std::filesystem::path broken = rig.root / "Broken";
    std::filesystem::create_directories(broken);
    // The JSON stops in the middle of an array, so it cannot be parsed.
    std::ofstream(broken / "project.json") << "{\"version\":1, \"canvases\": [";
    const lu::Project before = c.history.show().lucimesh;
    const std::size_t before_steps = c.history.undo_steps().size();
    // A new mark, so the warnings of the successful import are not counted here.
    const std::uint64_t mark2 = Log::get().latest_sequence();
    pick(broken);
    EXPECT_EQ(c.history.show().lucimesh, before);
    EXPECT_EQ(c.history.undo_steps().size(), before_steps);
    EXPECT_EQ(lm_count(mark2, "WARN Velloria project not imported: "), 1) << lm_log_since(mark2);
    ASSERT_FALSE(c.notices.empty());
    EXPECT_EQ(c.notices.back().title, "Lucimesh");
    // A starts-with test: what follows the blank line is left unchecked.
    EXPECT_EQ(c.notices.back().text.rfind("The Velloria project was not imported.\n\n", 0), 0u);
}

// The virtual console's values: held values over the rows' start values, 0..255, an entry made
// on the first set and kept for an index outside.
TEST(LucimeshCommands, ConsoleLevelsHoldValuesOverTheStartValues) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::vector<lu::FixtureRow> rows = lu::tavik_rows();
    const std::vector<std::int32_t> start = lu::row_start_values(rows);
    // Without an entry for the fixture the start values are returned as they are.
    EXPECT_EQ(c.console_levels("tavik:x", rows), start);
    // The index lies far outside the rows, so the value 9 is dropped, but the entry is made and
    // holds the start values.
    c.set_console_level("tavik:x", rows, 5000, 9);
    ASSERT_EQ(c.console_held.size(), 1u) << "the entry made stays";
    EXPECT_EQ(c.console_held[0].values, start);
    // Values outside the range are held to its ends: 300 becomes 255 and, in the next line, -4
    // becomes 0.
    c.set_console_level("tavik:x", rows, 0, 300);
    c.set_console_level("tavik:x", rows, 1, -4);
    std::vector<std::int32_t> want = start;
    want[0] = 255;
    want[1] = 0;
    EXPECT_EQ(c.console_levels("tavik:x", rows), want);
    const std::uint64_t mark = Log::get().latest_sequence();
    c.set_console_sending(true);
    // Switching on twice logs once; the exact comparison below would show a repeated line.
    c.set_console_sending(true);
    c.set_console_sending(false);
    EXPECT_EQ(lm_log_since(mark),
              "Virtual console: sending every canvas and Tavik fixture's channels above the console (sACN output, "
              "its own mode); the sACN output is off, so nothing leaves this computer.\n"
              "Virtual console: stopped sending; the console takes the fixtures back.\n");
}


// The virtual console on the wire, in the private network: a console (Python, priority 100)
// holds universe 1 with slot 200 at 77. Sending merges over it, so slot 200 stays 77 while the
// canvas fixture's 73 and 74 go to 255; with no console heard the levels go over zeros; off,
// the universe is released. tshark's E1.31 dissector reads the capture.
namespace {

// tshark's grid of levels ("001-020: 0B 16 00 ... | ...,020-040: ...") as numbers.
std::vector<int> lm_grid(const std::string& grid) {
    // Rows are split at the commas and the slot range before the colon is dropped, so the result
    // is indexed by slot minus one. Levels are read as hexadecimal: "0B" becomes 11.
    std::vector<int> out;
    std::istringstream rows(grid);
    std::string row;
    while (std::getline(rows, row, ',')) {
        const auto colon = row.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream in(row.substr(colon + 1));
        std::string word;
        while (in >> word)
            if (word != "|") out.push_back(std::stoi(word, nullptr, 16));
    }
    return out;
}

}  // namespace

TEST(LucimeshConsoleWire, MergedOverAHeardConsoleAloneOtherwiseReleasedWhenOff) {
    std::string why;
    ASSERT_TRUE(devtest::private_network(why)) << why;
    ControllerRig rig;
    ShowController& c = rig.c();
    // The sACN output must be on, and the update below lets the controller act on it before
    // anything is sent.
    c.edit_dmx_out("sACN on", [](DmxOutConfig& d) { d.on = true; });
    c.edit_lucimesh("Add canvas", [](lu::Project& p) { p.canvases.push_back(lu::new_canvas("Wall")); });
    c.update();
    const std::filesystem::path dir = devtest::scratch_dir("console_wire");
    devtest::Capture capture;
    // Started before the desk and before sending, so the merged packets are captured from the
    // first one on.
    ASSERT_TRUE(capture.start(dir / "sacn.pcapng", why)) << why;
    const std::uint64_t mark = Log::get().latest_sequence();

    PythonPeer console;
    // The desk sends for 4 s and stops by itself, which gives the test its change from merged to
    // alone.
    ASSERT_TRUE(console.start({"console", "--universe", "1", "--priority", "100", "--name", "Desk", "--set", "200=77",
                               "--seconds", "4"},
                              why))
        << why;
    c.set_console_sending(true);
    DmxOutService::Levels sent{};
    // Each try runs one frame, waits 15 ms and compares what is sent. The array starts at 0, so
    // slot 73 is at index 72 and slot 200 at index 199.
    auto sent_is = [&](int s73, int s74, int s200) {
        return lm_until([&] {
            c.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            return c.dmx_out_service()->console_levels(1, sent) && sent[72] == s73 && sent[73] == s74 &&
                   sent[199] == s200;
        });
    };
    ASSERT_TRUE(sent_is(255, 255, 77)) << lm_log_since(mark);
    // Mode 2 is sending merged over a heard console; mode 1, checked further down, is sending as
    // the only source.
    EXPECT_EQ(c.console_sent_modes.at(1), 2);
    EXPECT_EQ(lm_count(mark, "Virtual console: universe 1: a console is heard; merged over it, so its other channels "
                             "pass through."),
              1);
    console.finish();
    // The console lost (2.5 s without it): the universe is the console's own again, over zeros.
    ASSERT_TRUE(sent_is(255, 255, 0)) << lm_log_since(mark);
    // The mode is waited for separately, as it need not change in the same frame as the levels.
    ASSERT_TRUE(lm_until([&] {
        c.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        return c.console_sent_modes.at(1) == 1;
    })) << lm_log_since(mark);
    // Thirty rounds of 15 ms are at least 450 ms, which leaves enough packets sent alone for the
    // count above ten at the end.
    for (int i = 0; i < 30; ++i) {  // a while alone on the wire
        c.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    ASSERT_TRUE(c.dmx_out_service()->console_levels(1, sent));
    EXPECT_EQ(sent[199], 0);
    EXPECT_EQ(lm_count(mark, "Virtual console: universe 1: no console heard any more; sent as its only source."), 1);
    c.set_console_sending(false);
    // The service returns false once it no longer holds levels for the universe, which is the sign
    // that it was released.
    ASSERT_TRUE(lm_until([&] {
        c.update();
        return !c.dmx_out_service()->console_levels(1, sent);
    }));
    EXPECT_TRUE(c.console_sent.empty());
    // The sender's loop sends the three Stream Terminated packets on its next passes and says so
    // after the last; the capture is stopped once it has.
    EXPECT_TRUE(lm_until([&] {
        for (const LogEntry& e : dmx_log_since(mark))
            if (e.message == "universe 1: stopped (Stream Terminated sent).") return true;
        return false;
    })) << lm_log_since(mark);
    capture.stop();

    std::vector<std::string> lines;
    // The filter on the source name keeps the desk's own packets out of the counts. Zeros must be
    // displayed, leading ones too, because lm_grid finds a slot by its position and blanks would
    // shift the rest.
    ASSERT_TRUE(devtest::tshark_lines({"-r", capture.file().string(), "--enable-heuristic", "acn", "-o",
                                       "acn.dmx_enable:TRUE", "-o", "acn.dmx_display_zeros:TRUE", "-o",
                                       "acn.dmx_display_leading_zeros:TRUE", "-Y",
                                       "acn.dmx.source_name==\"Vanehost\" && acn.dmx.universe==1", "-T", "fields",
                                       "-E", "separator=;", "-E", "occurrence=a", "-E", "aggregator=,", "-e",
                                       "acn.dmx.options", "-e", "acn.dmx.data"},
                                      lines, why))
        << why;
    int merged = 0, alone = 0, terminated = 0, after_terminated = 0;
    for (const std::string& line : lines) {
        const auto semicolon = line.find(';');
        if (semicolon == std::string::npos) continue;
        // Base 0 lets stoi follow the prefix, so an options field written as 0x40 is read as 64.
        const int options = std::stoi(line.substr(0, semicolon), nullptr, 0);
        const std::vector<int> levels = lm_grid(line.substr(semicolon + 1));
        // Lines with fewer than 200 levels are passed over, since index 199 is read below.
        if (levels.size() < 200) continue;
        // Bit 0x40 of the options is E1.31's Stream Terminated. This line comes before the counter
        // goes up, so it counts normal packets that follow the first terminated one; there must be
        // none, or the universe was taken up again after its release.
        if (terminated > 0 && (options & 0x40) == 0) ++after_terminated;
        if (options & 0x40) ++terminated;
        if (levels[72] == 255 && levels[73] == 255 && levels[199] == 77) ++merged;
        if (levels[72] == 255 && levels[73] == 255 && levels[199] == 0) ++alone;
    }
    EXPECT_GT(merged, 10) << "ours over the console's slot 200";
    EXPECT_GT(alone, 10) << "ours over zeros";
    EXPECT_EQ(terminated, 3) << "released: Stream Terminated";
    EXPECT_EQ(after_terminated, 0);
}

}  // namespace vh::test
