// The Lucimesh panel headless over the real controller and edit history: its status texts, the
// list's new canvases and devices, removals with and without the question, the cards' fields
// with their ranges and undo steps, the push button's one id, the patch check's universes, and
// random input that never edits by itself.
#include "controller/show_controller.h"
#include "devices/project/lucimesh_panel.h"
#include "ui/kit/theme.h"

#include "drawn_text.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace vh {
namespace lucimesh_panel_test {

using Found = TavikService::Tavik;

// Checks the panel on two levels. The first tests call its text functions with hand-made devices,
// outputs and universe lists and compare words, kinds and colours. The others use PanelRig, which
// draws the panel in a window, finds a control by the name under which the panel recorded its
// position, sends clicks and keys there, and then reads the project and the undo steps from the
// controller's history. Positions come from the last drawn frame, so a frame has to be drawn
// before a control is used and after anything that moves it.
Found found_device(std::int32_t link, bool controller = false, const std::string& refusal = {}) {
    Found t;
    t.key = "10.0.0.5:8080";
    t.mac = "AA:BB:CC:00:11:22";
    t.link = link;
    t.controller = controller;
    t.refusal = refusal;
    return t;
}

TEST(LucimeshTexts, StateOfAProjectDevice) {
    struct Case {
        bool bound, finding;
        bool has_found;
        Found found;
        bool controlled;
        const char* text;
        std::int32_t kind;
    };
    // The rows show which condition wins. Not being bound comes before all else, even for a
    // connected device under control. An unreachable link comes before the controller flag, which
    // is still set in the second row. For a connected device, being the controller comes first,
    // then a refusal, then the wish to control, and what remains is watching. Without a found
    // device the text depends on whether the search is running.
    const Case cases[] = {
        {false, true, true, found_device(TavikService::connected, true), true, "Not bound to a Tavik", 0},
        {true, true, true, found_device(TavikService::unreachable, true), true, "Not reached, trying again", 3},
        {true, true, true, found_device(TavikService::refused), false, "Refused", 3},
        {true, true, true, found_device(TavikService::connected, true), true, "Cuevane controls it", 1},
        {true, true, true, found_device(TavikService::connected, false, "held by Velloria"), true, "Control refused", 3},
        {true, true, true, found_device(TavikService::connected), true, "Taking control\u2026", 2},
        {true, true, true, found_device(TavikService::connected), false, "Watching (observer)", 2},
        {true, true, true, found_device(TavikService::pending), false, "Connecting\u2026", 2},
        {true, true, false, {}, false, "Not on the network", 3},
        {true, false, false, {}, true, "Not looking", 0},
    };
    for (const Case& k : cases) {
        // A device that was not found is passed as null, not as an empty one, so the function can
        // tell "not seen" from "seen with blank fields".
        const StateText s = tavik_state_text(k.bound, k.finding, k.has_found ? &k.found : nullptr, k.controlled);
        EXPECT_EQ(s.text, k.text);
        EXPECT_EQ(s.kind, k.kind) << k.text;
    }
    // State kinds and pill kinds are two numberings: 1 and 2 are the same in both, 3 becomes 4,
    // and a kind outside the list, such as 7, falls back to 0.
    EXPECT_EQ(pill_kind_of_state(1), 1);
    EXPECT_EQ(pill_kind_of_state(2), 2);
    EXPECT_EQ(pill_kind_of_state(3), 4);
    EXPECT_EQ(pill_kind_of_state(7), 0);
    EXPECT_EQ(dmx_address_text(1, 85), "1/85");

    // The flag adds the sentence about taking control again. A known problem is put after "Not
    // reached", and a device that is connected gets an empty text whatever the flag says.
    Found far = found_device(TavikService::unreachable);
    EXPECT_EQ(tavik_unreached_text(far, true),
              "Not reached. Trying again every 5 s; Cuevane takes control again when it answers.");
    far.problem = "connection refused";
    EXPECT_EQ(tavik_unreached_text(far, false), "Not reached: connection refused. Trying again every 5 s.");
    EXPECT_EQ(tavik_unreached_text(found_device(TavikService::connected), true), "");
}

TEST(LucimeshTexts, FollowingOutputs) {
    FollowingOutput a{3, "Wall", 16, 4, true, 15, 1};
    // An output without a name is called by its number, so this one appears as "Output 7" in the
    // texts below.
    FollowingOutput b{7, "", 8, 8, false, 2, 4};
    b.name = "";
    // Starts as true to prove that the summary writes this result each time and also clears it: an
    // empty list must leave false behind.
    bool not_sending = true;
    EXPECT_EQ(following_outputs_summary({}, not_sending), "None for its pixels yet");
    EXPECT_FALSE(not_sending);
    EXPECT_EQ(following_outputs_summary({a, b}, not_sending),
              "Wall \u00b7 16 \u00d7 4 pixels; Output 7 \u00b7 8 \u00d7 8 pixels \u00b7 not sending");
    EXPECT_TRUE(not_sending);
    EXPECT_EQ(following_output_send_text(a), "Wall \u00b7 16 \u00d7 4 pixels: sending to universe 15, address 1.");
    EXPECT_EQ(following_output_send_text(b), "Output 7 \u00b7 8 \u00d7 8 pixels: not sending (Send these cells to "
                                             "Lucimesh is off), so its pixels get nothing from it.");
    // With false as the second argument there is no text, although b is not sending.
    EXPECT_EQ(pixels_unsent_text({b}, false), "");
    EXPECT_EQ(pixels_unsent_text({}, true), "Nothing in this show sends its own pixels: make a pixel output for its "
                                            "pixels (Pixel output, below).");
    EXPECT_EQ(pixels_unsent_text({b}, true),
              "Output 7 follows its pixels but is not sending: switch it on in Pixel output, below.");
    // One sending output is enough for the text to stay empty, even when it comes after one that
    // is not sending.
    EXPECT_EQ(pixels_unsent_text({b, a}, true), "");
}

// A device imported with an empty MAC must not take the state, faults and push result of a found
// device whose MAC is not known yet.
TEST(LucimeshTexts, StatusDeviceOfMatchesByMacAndNeverByAnEmptyOne) {
    TavikService::Status status;
    // Two connected devices, one with an empty MAC and a fault and one with a full MAC. If empty
    // matched empty, the show's device below would take over the fault of the first.
    Found nameless = found_device(TavikService::connected);
    nameless.mac = "";
    nameless.faults.push_back({"no_pixel_source", "No pixels", ""});
    Found other = found_device(TavikService::connected);
    // The helper gives each device the same key, so the second needs its own for the test to tell
    // which one was returned.
    other.key = "10.0.0.6:8080";
    other.mac = "aa-bb-cc-00-11-33";
    status.taviks = {nameless, other};

    lu::Tavik t = lu::new_tavik("Foyer");
    t.bound = true;
    t.device.mac = "";
    EXPECT_EQ(status_device_of(status, t), nullptr);
    // Separators do not count when MACs are compared, so this one has nothing left to compare. It
    // must be treated like the empty MAC and must not match the nameless device.
    t.device.mac = "::";  // no hex digit at all
    EXPECT_EQ(status_device_of(status, t), nullptr);
    // The found device has the same digits written "aa-bb-cc-00-11-33", so the match has to ignore
    // both letter case and the kind of separator.
    t.device.mac = "AA:BB:CC:00:11:33";
    ASSERT_NE(status_device_of(status, t), nullptr);
    EXPECT_EQ(status_device_of(status, t)->key, "10.0.0.6:8080");
    // The MAC still matches, but a device that is not bound has no counterpart on the network.
    t.bound = false;
    EXPECT_EQ(status_device_of(status, t), nullptr);
}

TEST(LucimeshTexts, UniversesLineCutBetweenCharacters) {
    // The number after the name is how many universes there are, and the list in brackets says
    // which.
    EXPECT_EQ(universes_line("Foyer", {1, 15}), "Foyer: 2 (1, 15)");
    std::vector<std::int32_t> many;
    // Eighty numbers of five digits, each with a comma and a blank, come to about 560 bytes, far
    // beyond the limit of 255, so the line has to be cut.
    for (std::int32_t i = 0; i < 80; ++i) many.push_back(60000 + i);
    const std::string name = std::string(3, 'x') + "\u00e9\u00e9";
    const std::string line = universes_line(name, many);
    EXPECT_LE(line.size(), 255u);
    EXPECT_GE(line.size(), 250u);
    // A long name of two-byte characters: the cut never splits one.
    const std::string wide = universes_line(std::string(127, 'a') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", many);
    EXPECT_EQ(wide.size(), 255u);
    // 254 letters and the colon make exactly 255 bytes, so the cut comes right after the colon.
    const std::string split = universes_line(std::string(254, 'a'), {1});
    EXPECT_EQ(split.size(), 255u);
    // Here the name alone is 254 + 2 = 256 bytes. Keeping 255 would leave half a character, which
    // is not valid UTF-8, so the line drops the whole letter and ends at 254.
    const std::string two = universes_line(std::string(254, 'a') + "\u00e9", {1});  // the é would straddle byte 255
    EXPECT_EQ(two.size(), 254u);
}

// ImGui packs a colour with alpha in the top byte, then blue, green and red, so the bytes read
// backwards from the usual RGB order.
std::uint32_t ui_green() { return 0xFF8CD63D; }
std::uint32_t ui_orange() { return 0xFF3AB0FF; }

// Draws the panel alone in a window and plays the operator. The fixture is declared before the
// panel and so is built first. Names such as "tavik/##ca" or "row:check" are the keys under which
// the panel stores the centre of what it draws. Helpers that click or type draw one more frame at
// the end, so the next line of a test sees the result and the new positions.
struct PanelRig {
    test::UiFixture fx{1.0f, ImVec2(1600, 1000)};
    test::MainWindowRig rig;
    LucimeshPanel panel{rig.controller()};
    ImVec2 size{1300, 980};
    ShowController& c() { return rig.controller(); }
    // Returns the project inside the history's current show, not a copy. Tests that compare before
    // and after an edit copy it first.
    const lu::Project& project() { return c().history.show().lucimesh; }
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("lucimesh window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        panel.draw_contents();
        ImGui::End();
    }
    void frame() { fx.frame([this] { draw(); }); }
    // A name that was not drawn fails the test and gives a point outside the window, so the click
    // that follows hits nothing and does not press some other control.
    ImVec2 at(const std::string& name) {
        EXPECT_TRUE(panel.centres.count(name)) << name;
        return panel.centres.count(name) ? panel.centres.at(name) : ImVec2(-100, -100);
    }
    void click(const std::string& name) {
        fx.click(at(name), [this] { draw(); }, false);
        frame();
    }
    // Shift must be down while the click is handled and released before the next frame, or the
    // later input of the test would count as shifted too.
    void shift_click(const std::string& name) {
        fx.hold(false, true);
        fx.click(at(name), [this] { draw(); }, false);
        fx.hold(false, false);
        frame();
    }
    // Into a field: a click, Ctrl+A, the text, Enter.
    void type_into(const std::string& name, const char* text) {
        fx.click(at(name), [this] { draw(); }, false);
        fx.hold(true, false);
        fx.press(test::key_a, [this] { draw(); }, false);
        fx.hold(false, false);
        fx.type(text, [this] { draw(); }, false);
        fx.press(test::key_enter, [this] { draw(); }, false);
        frame();
    }
    // Opens a section by setting its stored state, without a click on its header. The frame after
    // it is needed because the fields inside get their positions when they are first drawn.
    void open_section(const std::string& key) {
        frame();
        if (!panel.open_sections[key]) {
            panel.open_sections[key] = true;
            frame();
        }
    }
    std::size_t steps() { return c().history.undo_steps().size(); }
};

TEST(LucimeshPanel, EmptyProjectSelectsNothingAndDrawsNoPatchRow) {
    PanelRig r;
    r.frame();
    r.frame();
    EXPECT_EQ(r.panel.selection, "");
    // The patch check has no row while the project is empty, yet the button to add a canvas is
    // there.
    EXPECT_FALSE(r.panel.centres.count("row:check"));
    EXPECT_TRUE(r.panel.centres.count("+ Canvas"));
    // "check" stays on an empty project.
    r.panel.selection = "check";
    r.frame();
    EXPECT_EQ(r.panel.selection, "check");
}

TEST(LucimeshPanel, NewCanvasesAndDevicesTheirNamesAddressesAndCanvas) {
    PanelRig r;
    r.frame();
    // A device added with no canvas is on none.
    r.click("+ Tavik");
    ASSERT_EQ(r.project().taviks.size(), 1u);
    EXPECT_EQ(r.project().taviks[0].name, "Tavik 1");
    EXPECT_EQ(r.project().taviks[0].control_address, 85);
    EXPECT_TRUE(r.project().taviks[0].canvas_ids.empty());
    EXPECT_EQ(r.panel.selection, "tavik:" + r.project().taviks[0].id);
    EXPECT_EQ(r.c().history.undo_label(), "Add Tavik Tavik 1");

    r.click("+ Canvas");
    ASSERT_EQ(r.project().canvases.size(), 1u);
    EXPECT_EQ(r.project().canvases[0].name, "Main canvas");
    EXPECT_EQ(r.panel.selection, "canvas:" + r.project().canvases[0].id);
    // The first canvas is renamed so that no canvas is called "Main canvas" any more. The next one
    // is still "Canvas 2", which shows that the number follows how many canvases there are and not
    // the names in use.
    r.c().edit_lucimesh("Rename", [](lu::Project& p) { p.canvases[0].name = "Wall"; });
    r.frame();
    r.click("+ Canvas");
    EXPECT_EQ(r.project().canvases[1].name, "Canvas 2");
    r.click("+ Canvas");
    EXPECT_EQ(r.project().canvases[2].name, "Canvas 3");

    // With canvases, a new device is on the first one, its default.
    r.click("+ Tavik");
    // A copy, because the clicks below add devices and the list may move its elements when it
    // grows.
    const lu::Tavik second = r.project().taviks[1];
    EXPECT_EQ(second.control_address, 88);
    EXPECT_EQ(second.canvas_id, r.project().canvases[0].id);
    EXPECT_EQ(second.canvas_ids, std::vector<std::string>{second.canvas_id});
    // Each new device starts three addresses after the one before. Eight more clicks make ten
    // devices, and the tenth gets 85 + 9 * 3 = 112.
    for (int i = 0; i < 8; ++i) r.click("+ Tavik");
    EXPECT_EQ(r.project().taviks[9].control_address, 112);
    EXPECT_EQ(r.project().taviks[9].name, "Tavik 10");

    // From the 143rd on, the address stays 510.
    r.c().edit_lucimesh("Many", [](lu::Project& p) {
        while (p.taviks.size() < 142) p.taviks.push_back(lu::new_tavik("x"));
    });
    r.frame();
    r.click("+ Tavik");
    ASSERT_EQ(r.project().taviks.size(), 143u);
    EXPECT_EQ(r.project().taviks[142].control_address, 510);
    r.click("+ Tavik");
    EXPECT_EQ(r.project().taviks[143].control_address, 510);

    // Saved and opened again: the project comes back and the selection is checked again.
    const std::filesystem::path saved = r.rig.folder / "saved";
    r.c().save_as_to(saved, false);
    // Copied before the show is opened again, because opening replaces the project this would
    // otherwise refer to.
    const lu::Project before = r.project();
    r.c().open_show_at(r.c().show_folder(), false);
    r.frame();
    EXPECT_EQ(r.project().taviks.size(), before.taviks.size());
    EXPECT_EQ(r.project().canvases[0].name, "Wall");
    EXPECT_EQ(r.project().taviks[1].canvas_id, before.taviks[1].canvas_id);
}

TEST(LucimeshPanel, RemovalsAskUnlessShiftAndUndoBringsThePlaceBack) {
    PanelRig r;
    // The device has A as its default and is on both canvases, so removing A has to clear the
    // default and shorten the list while B stays.
    r.c().edit_lucimesh("Rig", [](lu::Project& p) {
        p.canvases.push_back(lu::new_canvas("A"));
        p.canvases.push_back(lu::new_canvas("B"));
        lu::Tavik t = lu::new_tavik("Foyer");
        t.canvas_id = p.canvases[0].id;
        t.canvas_ids = {p.canvases[0].id, p.canvases[1].id};
        p.taviks.push_back(t);
    });
    const std::string a = r.project().canvases[0].id, b = r.project().canvases[1].id;
    const std::string device = r.project().taviks[0].id;
    // The place belongs to the stage and not to the Lucimesh project, so it is added through the
    // show itself. Removing the canvas must take it away too.
    r.c().history.apply("Place", [&](Show& show) {
        CanvasPlace place;
        place.canvas = a;
        show.stage.canvas_places.push_back(place);
    });
    r.frame();
    // No selection was made, so drawing the first frame chose one.
    EXPECT_EQ(r.panel.selection, "tavik:" + device) << "the first device is selected";
    // The device is listed under its home canvas A.
    EXPECT_GT(r.at("row:tavik:" + device).y, r.at("row:canvas:" + a).y);
    EXPECT_LT(r.at("row:tavik:" + device).y, r.at("row:canvas:" + b).y);

    r.panel.selection = "canvas:" + a;
    r.frame();
    // A plain click asks first: nothing is removed yet.
    r.click("canvas/remove");
    r.frame();
    // A plain click leaves the project as it was and puts its question into the controller. The
    // question counts the devices that lose the canvas and mentions the stage because A is placed.
    EXPECT_EQ(r.project().canvases.size(), 2u);
    EXPECT_EQ(r.c().delete_question.what, "the canvas \"A\" (1 Tavik is taken off it) and its place on the stage");
    // Emptied by hand, so that no question is left open when the next removal is tried.
    r.c().delete_question = {};

    // Shift+click removes at once; the selection empties, then moves to the first device.
    const std::size_t steps = r.steps();
    r.shift_click("canvas/remove");
    ASSERT_EQ(r.project().canvases.size(), 1u);
    // The canvas, its place on the stage and the device's links to it go in one step, so that one
    // undo restores them together.
    EXPECT_EQ(r.steps(), steps + 1);
    EXPECT_EQ(r.c().history.undo_label(), "Remove canvas");
    EXPECT_TRUE(r.c().history.show().stage.canvas_places.empty());
    // The default is left empty and does not move on to B, although the device is still a member
    // of B.
    EXPECT_EQ(r.project().taviks[0].canvas_id, "");
    EXPECT_EQ(r.project().taviks[0].canvas_ids, std::vector<std::string>{b});
    EXPECT_EQ(r.panel.selection, "tavik:" + device);
    r.frame();
    // Its home is now B, the first remaining canvas of its list.
    EXPECT_GT(r.at("row:tavik:" + device).y, r.at("row:canvas:" + b).y);

    r.c().undo();
    r.frame();
    EXPECT_EQ(r.project().canvases.size(), 2u);
    ASSERT_EQ(r.c().history.show().stage.canvas_places.size(), 1u);
    // Undo has to bring back the place with the same canvas id, or the restored canvas would no
    // longer be on the stage.
    EXPECT_EQ(r.c().history.show().stage.canvas_places[0].canvas, a);

    // A device: the question names it and what it keeps when bound.
    r.c().edit_lucimesh("Bind", [](lu::Project& p) { p.taviks[0].bound = true; });
    r.panel.selection = "tavik:" + device;
    r.frame();
    r.click("tavik/remove");
    EXPECT_EQ(r.c().delete_question.what,
              "the Tavik \"Foyer\" from the show's Lucimesh project (the Tavik itself keeps what was pushed to it)");
    r.c().delete_question = {};
    r.shift_click("tavik/remove");
    EXPECT_TRUE(r.project().taviks.empty());
    EXPECT_EQ(r.c().history.undo_label(), "Remove Tavik");
    // With no device to fall back on, the selection goes to a canvas, and the list order decides
    // which one.
    EXPECT_EQ(r.panel.selection, "canvas:" + a) << "no device left: the first canvas";
}

TEST(LucimeshPanel, CanvasFieldsClampAndCommitOnlyChanges) {
    PanelRig r;
    r.c().edit_lucimesh("Rig", [](lu::Project& p) { p.canvases.push_back(lu::new_canvas("Wall")); });
    r.frame();
    // Each case names a field, the typed text, the value expected in the project and the member to
    // read. The pointer to member lets one loop check both the universe and the address.
    struct Case {
        const char* field;
        const char* typed;
        std::int32_t want;
        std::int32_t lu::Canvas::*member;
    };
    // The cases run on one canvas, so each starts from the value the one before left. Universes
    // stay within 1 to 63999. The address stops at 429, which leaves 84 channels up to the end of
    // the universe at 512.
    const Case cases[] = {
        {"canvas/##cu", "0", 1, &lu::Canvas::control_universe},
        {"canvas/##cu", "-5", 1, &lu::Canvas::control_universe},
        {"canvas/##cu", "70000", 63999, &lu::Canvas::control_universe},
        {"canvas/##ca", "500", 429, &lu::Canvas::control_address},
        {"canvas/##ca", "12", 12, &lu::Canvas::control_address},
    };
    // Universe is 1 at first: typing 0 commits 1, no change, so no step.
    for (const Case& k : cases) {
        const std::size_t steps = r.steps();
        // Read before typing, because whether a step is due depends on the stored value and not on
        // the typed one: -5 becomes 1, which is already there, and adds nothing.
        const std::int32_t old = r.project().canvases[0].*k.member;
        r.type_into(k.field, k.typed);
        EXPECT_EQ(r.project().canvases[0].*k.member, k.want) << k.field << " " << k.typed;
        EXPECT_EQ(r.steps(), steps + (old == k.want ? 0 : 1)) << k.field << " " << k.typed;
        if (old != k.want) {
            EXPECT_EQ(r.c().history.undo_label(), "Patch canvas fixture");
        }
    }
    // The same value typed again, or a field left untouched, records nothing.
    const std::size_t steps = r.steps();
    // The project holds 12 from the last case. Typing it again, entering the universe field and
    // leaving it for the name field must all pass without a step.
    r.type_into("canvas/##ca", "12");
    r.click("canvas/##cu");
    r.click("canvas/##name");
    r.frame();
    EXPECT_EQ(r.steps(), steps);

    // Pixels: off at first, so their fields are disabled and typing there changes nothing.
    r.open_section("canvas/Pixels");
    // The pointer and keys are sent to a disabled field, and its start address must stay at 1.
    r.type_into("canvas/##pa", "512");
    EXPECT_EQ(r.project().canvases[0].passthrough.start_address, 1);
    r.click("canvas/pixels on");
    EXPECT_TRUE(r.project().canvases[0].passthrough.enabled);
    EXPECT_EQ(r.c().history.undo_label(), "Canvas pixels on");
    // The same text now works, held at 510 because a pixel takes three channels and the last one
    // may not go beyond 512.
    r.type_into("canvas/##pa", "512");
    EXPECT_EQ(r.project().canvases[0].passthrough.start_address, 510);
    // The matrix width has its own limit of 512, so 600 is reduced to it.
    r.type_into("canvas/##mw", "600");
    EXPECT_EQ(r.project().canvases[0].passthrough.matrix_w, 512);
    EXPECT_EQ(r.c().history.undo_label(), "Canvas pixel grid");

    // A name, committed on Enter.
    r.type_into("canvas/##name", "Upstage");
    EXPECT_EQ(r.project().canvases[0].name, "Upstage");
    EXPECT_EQ(r.c().history.undo_label(), "Rename canvas");
}

// Keys as an operator types them into the cards' fields, a frame between keys: what the field
// shows when it is left is what it commits, also when that is the value it had, and Esc keeps
// nothing of the typing (keys as UiFixture::keys reads them).
TEST(LucimeshPanel, CardFieldsCommitTheTextTheyShow) {
    struct Case {
        const char* card;   // "canvas" or "tavik"
        const char* field;
        const char* keys;
        const char* after;  // the field's value after the keys
        const char* label;  // the new undo step's label; null: no step
    };
    // A click selects the whole number, so "15" replaces 12. In the names "$" puts the cursor at
    // the end: "Main canvas" loses its last two letters and gains "es", which makes "Main canves".
    // Rows that end in \n commit and rows that end in \x1b leave the field by Esc. Where the text
    // ends up as it began, as in "$\bs", no step is expected even though keys were pressed.
    const Case cases[] = {
        {"canvas", "canvas/##cu", "12\n", "12", nullptr},
        {"canvas", "canvas/##cu", "15\n", "15", "Patch canvas fixture"},
        {"canvas", "canvas/##cu", "3\x1b", "12", nullptr},
        {"canvas", "canvas/##name", "$\bs\n", "Main canvas", nullptr},
        {"canvas", "canvas/##name", "$\b\bes\n", "Main canves", "Rename canvas"},
        {"canvas", "canvas/##name", "$ 2\x1b", "Main canvas", nullptr},
        {"canvas", "canvas/##w", "200\n", "200", nullptr},
        {"canvas", "canvas/##w", "250\n", "250", "Canvas size"},
        {"tavik", "tavik/##pu", "12\n", "12", nullptr},
        {"tavik", "tavik/##pu", "3\x1b", "12", nullptr},
        {"tavik", "tavik/##pu", "1\b4\n", "4", "Patch Tavik pixels"},
        {"tavik", "tavik/##name", "$\br\n", "Foyer", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.field) + " keys \"" + k.keys + "\"");
        // A new rig for each case, so that no open field, selection or undo step is carried into
        // the next.
        PanelRig r;
        r.c().edit_lucimesh("Rig", [](lu::Project& p) {
            lu::Canvas c = lu::new_canvas("Main canvas");
            c.control_universe = 12;
            c.width = 200;
            p.canvases.push_back(c);
            lu::Tavik t = lu::new_tavik("Foyer");
            t.pt_universe = 12;
            p.taviks.push_back(t);
        });
        // The card drawn depends on the selection, so the canvas or the device is chosen to match
        // the field under test.
        r.panel.selection = std::string(k.card) + ":" +
                            (std::string(k.card) == "canvas" ? r.project().canvases[0].id : r.project().taviks[0].id);
        // The width field is inside this section and has no position until the section is open.
        r.open_section("canvas/Size");
        // The set-up edit has made the cue list stale. The update clears that, and the ASSERT
        // makes sure of it, so that a stale list at the end can come from the keys alone.
        r.c().update();
        ASSERT_FALSE(r.c().cue_list_stale());
        // A full copy, used below to show that a case without a step changed nothing anywhere in
        // the project.
        const lu::Project before = r.project();
        const std::size_t steps = r.steps();
        // Looks the value up again on every call, since an edit may have replaced the objects.
        // Numbers are turned into text so that one comparison serves them and the names.
        const auto value = [&]() -> std::string {
            const lu::Canvas& c = r.project().canvases[0];
            const lu::Tavik& t = r.project().taviks[0];
            const std::string f = k.field;
            if (f == "canvas/##cu") return std::to_string(c.control_universe);
            if (f == "canvas/##name") return c.name;
            if (f == "canvas/##w") return std::to_string(static_cast<int>(c.width));
            if (f == "tavik/##pu") return std::to_string(t.pt_universe);
            return t.name;
        };

        r.fx.click(r.at(k.field), [&] { r.draw(); }, false);
        r.fx.keys(k.keys, [&] { r.draw(); }, false);
        r.frame();
        EXPECT_EQ(value(), k.after);
        if (k.label) {
            EXPECT_EQ(r.steps(), steps + 1);
            EXPECT_EQ(r.c().history.undo_label(), k.label);
        } else {
            // No step, and nothing for the engine or the devices: the project is as it was.
            EXPECT_EQ(r.steps(), steps);
            // Compares the whole project, not just the field, so a side effect on another member
            // would be noticed as well.
            EXPECT_TRUE(r.project() == before);
            EXPECT_FALSE(r.c().cue_list_stale());
        }
    }
}

TEST(LucimeshPanel, DeviceLayoutSwitchesAndSpacingFloor) {
    PanelRig r;
    // The strip count is 0 at first, so the 64 expected after the switch has to come from the
    // grid, 16 x 4.
    r.c().edit_lucimesh("Rig", [](lu::Project& p) {
        lu::Tavik t = lu::new_tavik("Foyer");
        t.layout.kind = lu::layout_grid;
        t.layout.cols = 16;
        t.layout.rows = 4;
        t.layout.count = 0;
        p.taviks.push_back(t);
    });
    r.open_section("tavik/Strip");
    r.click("tavik/layout:Strip");
    EXPECT_EQ(r.project().taviks[0].layout.kind, lu::layout_strip);
    EXPECT_EQ(r.project().taviks[0].layout.count, 64) << "a 16 x 4 grid becomes a strip of 64";
    EXPECT_EQ(r.c().history.undo_label(), "Layout");
    // Spacing has a floor of 0.01, so a typed 0.001 is raised to it and the strip keeps some
    // length.
    r.type_into("tavik/##sp", "0.001");
    EXPECT_FLOAT_EQ(r.project().taviks[0].layout.spacing, 0.01f);
    // A strip has at least one pixel, so 0 becomes 1.
    r.type_into("tavik/##count", "0");
    EXPECT_EQ(r.project().taviks[0].layout.count, 1);
    // Going back to a grid keeps the 16 columns and 4 rows from before. They are not worked out
    // again from the strip, whose count is 1 by now.
    r.click("tavik/layout:Grid");
    EXPECT_EQ(r.project().taviks[0].layout.kind, lu::layout_grid);
    EXPECT_EQ(r.project().taviks[0].layout.cols, 16);
    EXPECT_EQ(r.project().taviks[0].layout.rows, 4);
    r.type_into("tavik/##cols", "5000");
    EXPECT_EQ(r.project().taviks[0].layout.cols, 4096);

    // Points are refused with a log line; the layout stays.
    const std::size_t steps = r.steps();
    // Marked before the click, so that the search below looks only at log lines written after it.
    const uint64_t mark = test::log_mark();
    r.click("tavik/layout:Points");
    EXPECT_EQ(r.project().taviks[0].layout.kind, lu::layout_grid);
    EXPECT_EQ(r.steps(), steps);
    EXPECT_NE(test::log_since(mark).find("Points are drawn in Lucimesh Velloria"), std::string::npos);

    // Fixture address range on a device: 1..510.
    r.type_into("tavik/##ca", "600");
    EXPECT_EQ(r.project().taviks[0].control_address, 510);
    EXPECT_EQ(r.c().history.undo_label(), "Patch Tavik fixture");
}

// ImGui builds an id from the part of a label that starts at "###", so the words before it may
// change without making a new button. If the id changed with the error count, a button pressed in
// one frame would no longer be the same one when the mouse is released.
TEST(LucimeshPanel, PushButtonKeepsOneIdAsItsErrorsChange) {
    PanelRig r;
    r.c().edit_lucimesh("Rig", [](lu::Project& p) { p.taviks.push_back(lu::new_tavik("Foyer")); });
    r.frame();
    EXPECT_EQ(r.panel.push_shown.label, "Push###push");
    const ImGuiID id = r.panel.push_shown.id;
    // A default canvas no longer in the show: one error.
    r.c().edit_lucimesh("Gone", [](lu::Project& p) { p.taviks[0].canvas_id = "gone"; });
    r.frame();
    EXPECT_EQ(r.panel.push_shown.label, "Push (1 error)###push");
    EXPECT_EQ(r.panel.push_shown.id, id);
    // And a strip without outputs: two.
    r.c().edit_lucimesh("Empty", [](lu::Project& p) {
        p.taviks[0].layout.kind = lu::layout_strip;
        p.taviks[0].layout.count = 0;
    });
    r.frame();
    EXPECT_EQ(r.panel.push_shown.label, "Push (2 errors)###push");
    EXPECT_EQ(r.panel.push_shown.id, id);
}

TEST(LucimeshPanel, UniversesAndTheCacheFollowEdits) {
    PanelRig r;
    r.c().edit_lucimesh("Rig", [](lu::Project& p) { p.taviks.push_back(lu::new_tavik("Foyer")); });
    r.frame();
    const lu::Tavik& t = r.project().taviks[0];
    // The two universes are the one for control, 1, and the one for pixels, 15. When both are 1
    // below, it is listed once.
    EXPECT_EQ(r.panel.universes_of(t), (std::vector<std::int32_t>{1, 15}));
    r.c().edit_lucimesh("Move", [](lu::Project& p) { p.taviks[0].pt_universe = 1; });
    // The device is fetched from the project again, because the reference taken above may no
    // longer be valid after an edit.
    EXPECT_EQ(r.panel.universes_of(r.project().taviks[0]), (std::vector<std::int32_t>{1}));
    // Three canvases whose matrices span many universes: red from 17.
    r.c().edit_lucimesh("Wide", [](lu::Project& p) {
        for (int i = 0; i < 3; ++i) {
            lu::Canvas c = lu::new_canvas("C" + std::to_string(i));
            c.passthrough.enabled = true;
            c.passthrough.start_universe = 100 + 10 * i;
            c.passthrough.matrix_w = 170;
            c.passthrough.matrix_h = 5;  // five universes
            p.canvases.push_back(c);
            p.taviks[0].canvas_ids.push_back(c.id);
        }
        p.taviks[0].canvas_id = p.canvases[0].id;
    });
    // Asked right after the edit, with no frame drawn in between, so the answer must not depend on
    // drawing to be up to date.
    const std::size_t n = r.panel.universes_of(r.project().taviks[0]).size();
    EXPECT_GE(n, 16u);
    r.panel.selection = "check";
    r.frame();
    EXPECT_EQ(r.panel.selection, "check");
    // The cache is dropped with the revision: undo gives the earlier answer.
    r.c().undo();
    EXPECT_EQ(r.panel.universes_of(r.project().taviks[0]), (std::vector<std::int32_t>{1}));
}

// A Tavik listens to 16 universes at most: the patch check's line is dim at 16 and red at 17.
TEST(LucimeshPanel, UniversesLineRedFromSeventeen) {
    PanelRig r;
    r.c().edit_lucimesh("Rig", [](lu::Project& p) {
        lu::Canvas c = lu::new_canvas("Wall");
        c.passthrough.start_universe = 100;
        c.passthrough.start_address = 1;
        // With one universe a row, the height of the matrix sets how many universes are added,
        // which lets the test hit 16 and 17 exactly.
        c.passthrough.matrix_w = 170;  // one universe a row
        p.canvases.push_back(c);
        lu::Tavik t = lu::new_tavik("Foyer");
        t.canvas_id = c.id;
        t.canvas_ids = {c.id};
        p.taviks.push_back(t);
    });
    // Measured while the canvas's pixels are still off. The heights below are worked out from it,
    // so the test does not depend on the default universes.
    const std::size_t own = r.panel.universes_of(r.project().taviks[0]).size();
    // The subtraction below is unsigned. This check keeps 16 - own at one or more, as a larger
    // count would wrap round to a huge height.
    ASSERT_LT(own, 16u);
    // Sets the height, opens the patch check and draws it. Each call is one undo step, which the
    // single undo at the end relies on.
    const auto rows = [&](std::int32_t h) {
        r.c().edit_lucimesh("Rows", [h](lu::Project& p) {
            p.canvases[0].passthrough.enabled = true;
            p.canvases[0].passthrough.matrix_h = h;
        });
        r.panel.selection = "check";
        r.frame();
        EXPECT_EQ(r.panel.selection, "check");
    };
    // If the device has 2 universes of its own, this makes 14 rows: 14 + 2 = 16, the last count
    // that is still dim.
    rows(static_cast<std::int32_t>(16 - own));
    ASSERT_EQ(r.panel.universes_of(r.project().taviks[0]).size(), 16u);
    ASSERT_EQ(r.panel.universes_shown.size(), 1u);
    // rfind with position 0 looks at the start of the text alone, so this checks the prefix and
    // leaves the list of numbers open.
    EXPECT_EQ(r.panel.universes_shown[0].text.rfind("Foyer: 16 (", 0), 0u) << r.panel.universes_shown[0].text;
    EXPECT_EQ(r.panel.universes_shown[0].colour, ui::pal::dim);
    rows(static_cast<std::int32_t>(17 - own));
    ASSERT_EQ(r.panel.universes_of(r.project().taviks[0]).size(), 17u);
    ASSERT_EQ(r.panel.universes_shown.size(), 1u);
    EXPECT_EQ(r.panel.universes_shown[0].text.rfind("Foyer: 17 (", 0), 0u) << r.panel.universes_shown[0].text;
    EXPECT_EQ(r.panel.universes_shown[0].colour, ui::pal::red);
    // Undo: dim again.
    r.c().undo();
    r.frame();
    EXPECT_EQ(r.panel.universes_shown[0].colour, ui::pal::dim);
}

TEST(LucimeshPanel, PushStateFollowsEditsAndUndo) {
    PanelRig r;
    r.c().edit_lucimesh("Rig", [](lu::Project& p) {
        lu::Tavik t = lu::new_tavik("Foyer");
        t.bound = true;
        t.device.mac = "aa-bb-cc-00-00-01";
        p.taviks.push_back(t);
    });
    r.frame();
    // The new device's patch warnings follow the push state in the summary.
    const auto push_part = [&] {
        const std::string& text = r.panel.state_summary.text;
        return text.substr(0, text.find(" \u00b7 2 patch warnings"));
    };
    EXPECT_EQ(push_part(), "Bound \u00b7 never pushed");
    EXPECT_EQ(r.panel.push_line.text, "Never pushed from this show.");
    // Taken from the panel as text of 16 characters. The push state comes from comparing it with
    // the one stored in the device.
    const std::string fingerprint = r.panel.fingerprint_of(r.project().taviks[0]);
    ASSERT_EQ(fingerprint.size(), 16u);
    // Stores the fingerprint by hand in place of a real push, which would need a device. The line
    // then reads "nothing changed", so writing this field does not itself count as a change to
    // push.
    r.c().edit_lucimesh("Pushed", [&](lu::Project& p) { p.taviks[0].pushed = fingerprint; });
    r.frame();
    EXPECT_EQ(push_part(), "Bound \u00b7 pushed");
    EXPECT_EQ(r.panel.push_line.text, "On the Tavik: nothing changed since the last push.");
    EXPECT_EQ(r.panel.push_line.colour, ui_green());

    // The address is part of what gets pushed, so changing it makes the stored fingerprint differ
    // from the current one.
    r.type_into("tavik/##ca", "120");
    EXPECT_EQ(r.project().taviks[0].control_address, 120);
    EXPECT_EQ(push_part(), "Bound \u00b7 changes not pushed");
    EXPECT_EQ(r.panel.state_summary.colour, ui_orange());
    EXPECT_EQ(r.panel.push_line.text, "Changes not pushed yet.");
    EXPECT_EQ(r.panel.push_line.colour, ui_orange());

    // Nothing resets the state directly: with the old address back, the fingerprints agree again.
    r.c().undo();
    r.frame();
    EXPECT_EQ(push_part(), "Bound \u00b7 pushed");
    // Unbinding keeps what was pushed: bound again, the push state is back at once.
    r.open_section("tavik/State");
    r.click("tavik/unbind");
    EXPECT_FALSE(r.project().taviks[0].bound);
    EXPECT_EQ(r.project().taviks[0].pushed, fingerprint);
    EXPECT_EQ(r.c().history.undo_label(), "Unbind Tavik");
    // The stored fingerprint is still there, but the summary of an unbound device does not mention
    // it.
    EXPECT_EQ(push_part(), "Not bound to a Tavik on the network");
}

TEST(LucimeshTexts, StateSummaryColours) {
    lu::Tavik t = lu::new_tavik("Foyer");
    t.bound = true;
    Found found = found_device(TavikService::connected);
    found.firmware = "A-040";
    // The push state is 0 for never pushed, 1 for pushed and 2 for changes not pushed. The
    // firmware appears in the text when a found device is given, and faults can be shown only
    // then.
    struct Case {
        int push_state;
        bool with_found, faults;
        std::size_t errors, warnings;
        const char* text;
        std::uint32_t colour;
    };
    // The worst part decides the colour of the whole line. A pushed device without findings gets
    // 0, while unpushed changes, a fault or a warning make it orange, and patch errors win over
    // all of those. One fault or warning is written in the singular, two or more in the plural.
    const Case cases[] = {
        {1, true, false, 0, 0, "Bound \u00b7 A-040 \u00b7 pushed", 0},
        {2, false, false, 0, 0, "Bound \u00b7 changes not pushed", ui_orange()},
        {0, true, true, 0, 0, "Bound \u00b7 A-040 \u00b7 never pushed \u00b7 1 fault", ui_orange()},
        {1, false, false, 0, 1, "Bound \u00b7 pushed \u00b7 1 patch warning", ui_orange()},
        {2, false, false, 2, 3, "Bound \u00b7 changes not pushed \u00b7 2 patch errors \u00b7 3 patch warnings",
         0xFF8A8AFF},
    };
    for (const Case& k : cases) {
        // A fresh copy for each case, so that a fault added in one does not turn up in the next.
        Found f = found;
        if (k.faults) f.faults.push_back({"x", "X", ""});
        const ColouredText c = tavik_state_summary(t, k.with_found ? &f : nullptr, k.push_state, k.errors, k.warnings);
        EXPECT_EQ(c.text, k.text);
        EXPECT_EQ(c.colour, k.colour) << k.text;
    }
}

TEST(LucimeshPanel, CanvasMembershipFromTheDeviceCard) {
    PanelRig r;
    // The device starts on both canvases with A as its default, so one box is locked and the other
    // can be changed.
    r.c().edit_lucimesh("Rig", [](lu::Project& p) {
        p.canvases.push_back(lu::new_canvas("A"));
        p.canvases.push_back(lu::new_canvas("B"));
        lu::Tavik t = lu::new_tavik("Foyer");
        t.canvas_id = p.canvases[0].id;
        t.canvas_ids = {p.canvases[0].id, p.canvases[1].id};
        p.taviks.push_back(t);
    });
    const std::string a = r.project().canvases[0].id, b = r.project().canvases[1].id;
    r.open_section("tavik/Canvases");
    // The default's box cannot be unticked.
    r.click("tavik/member:" + a);
    EXPECT_EQ(r.project().taviks[0].canvas_ids, (std::vector<std::string>{a, b}));
    // Unticking a membership keeps the default.
    r.click("tavik/member:" + b);
    EXPECT_EQ(r.project().taviks[0].canvas_ids, std::vector<std::string>{a});
    EXPECT_EQ(r.project().taviks[0].canvas_id, a);
    EXPECT_EQ(r.c().history.undo_label(), "Canvas membership");
    // B is ticked again before it is chosen, so the default goes to a canvas the device is already
    // on.
    r.click("tavik/member:" + b);
    r.click("tavik/default:" + b);
    EXPECT_EQ(r.project().taviks[0].canvas_id, b);
    EXPECT_EQ(r.c().history.undo_label(), "Default canvas");
    // Ticking a canvas for a device without a default makes it the default.
    r.c().edit_lucimesh("Off", [](lu::Project& p) {
        p.taviks[0].canvas_id.clear();
        p.taviks[0].canvas_ids.clear();
    });
    r.frame();
    r.click("tavik/member:" + b);
    EXPECT_EQ(r.project().taviks[0].canvas_id, b);
    EXPECT_EQ(r.project().taviks[0].canvas_ids, std::vector<std::string>{b});
}

TEST(LucimeshPanel, FocusRequestIsTakenOnce) {
    PanelRig r;
    r.c().edit_lucimesh("Rig", [](lu::Project& p) {
        p.taviks.push_back(lu::new_tavik("A"));
        p.taviks.push_back(lu::new_tavik("B"));
    });
    r.frame();
    const std::string b = r.project().taviks[1].id;
    // The first frame selected A by itself, so a selection of B can only come from this request.
    // The panel empties the request once it has used it, otherwise it would pull the selection
    // back on each later frame.
    r.c().show_lucimesh_device = b;
    r.frame();
    EXPECT_EQ(r.c().show_lucimesh_device, "");
    EXPECT_EQ(r.panel.selection, "tavik:" + b);
    EXPECT_FALSE(r.panel.scroll_to_selection) << "cleared when its row was drawn";
}

// A canvas or a Tavik whose name is longer than its row ends in "…" on the row, and the row's
// tooltip holds the whole name.
TEST(LucimeshPanel, LongNamesInTheListEndInAnEllipsisAndShowWholeInTheRowsTooltip) {
    PanelRig r;
    const std::string canvas = "Upstage cyclorama strip lights behind the gauze, stage left half, lower row";
    const std::string tavik = "Downstage left truss pixel bar over the orchestra pit, second from the wall";
    r.c().edit_lucimesh("Rig", [&](lu::Project& p) {
        lu::Canvas cv = lu::new_canvas(canvas);
        lu::Tavik t = lu::new_tavik(tavik);
        t.canvas_id = cv.id;
        t.canvas_ids = {cv.id};
        p.canvases.push_back(cv);
        p.taviks.push_back(t);
    });
    r.frame();
    r.frame();
    // The name is a reference to one of the two strings above, which live until the end of the
    // test.
    struct Case {
        const std::string& name;
        std::string row;
    };
    for (const Case& k : {Case{canvas, "row:canvas:" + r.project().canvases[0].id},
                          Case{tavik, "row:tavik:" + r.project().taviks[0].id}}) {
        SCOPED_TRACE(k.name);
        // Takes the pointer off the list first, so that the tooltip of the row before is gone and
        // this row is drawn as if not hovered.
        r.fx.move(ImVec2(-100, -100));
        r.frame();
        const ui::CutText* cut = nullptr;
        // The list holds texts that were shortened when drawn. The full name is looked up in it,
        // which proves both that the row was cut and that the whole text was kept for it.
        for (const ui::CutText& c : ui::cut_texts())
            if (c.text == k.name) cut = &c;
        ASSERT_NE(cut, nullptr) << "cut with a mark";
        // The pointer into the list is used here, before further frames are drawn that could
        // refill it.
        EXPECT_TRUE(cut->shown.ends_with("\u2026")) << cut->shown;
        r.fx.move(r.at(k.row));
        // The tooltip needs the pointer to rest on the row for a few frames before it is drawn and
        // sized.
        for (int i = 0; i < 3; ++i) r.frame();
        // ImGui gives its tooltip windows this internal name with a running number, and the first
        // one is 00. The Active flag tells a tooltip drawn in this frame from one left over from
        // earlier.
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_TRUE(tip && tip->Active);
        // The texts are compared with their blanks taken out, which is why the closing hint
        // appears below as one word.
        const std::string tipped = test::drawn_unspaced("##Tooltip_00");
        EXPECT_NE(tipped.find(test::unspaced(k.name)), std::string::npos) << tipped;
        EXPECT_NE(tipped.find("Clickforitscard."), std::string::npos) << tipped;
    }
}

TEST(LucimeshPanel, NarrowLayoutStacksListAndCard) {
    PanelRig r;
    // At 600 wide there is no room for list and card side by side, so the card has to be below:
    // its name field is lower than the device's row.
    r.size = ImVec2(600, 900);
    r.c().edit_lucimesh("Rig", [](lu::Project& p) { p.taviks.push_back(lu::new_tavik("Foyer")); });
    r.frame();
    r.frame();
    EXPECT_GT(r.at("tavik/##name").y, r.at("row:tavik:" + r.project().taviks[0].id).y);
}

// Random clicks, drags and typing: the widget stacks stay balanced (the library asserts
// otherwise) and the show changes only on frames with a gesture or just after one.
TEST(LucimeshPanelProperty, RandomInputNeverEditsByItself) {
    // A fixed seed repeats the same input on each run, so a failure reported by round and frame
    // can be found again.
    std::mt19937 rng(65);
    for (int round = 0; round < 6; ++round) {
        PanelRig r;
        // Widths run from 500 to 1399, so both the stacked and the side-by-side layout can come
        // up.
        r.size = ImVec2(500 + static_cast<float>(rng() % 900), 900);
        r.c().edit_lucimesh("Rig", [&](lu::Project& p) {
            // From no canvas up to two and from no device up to three, so empty lists and an empty
            // project are among the cases.
            const unsigned canvases = rng() % 3, devices = rng() % 4;
            for (unsigned i = 0; i < canvases; ++i) p.canvases.push_back(lu::new_canvas("C" + std::to_string(i)));
            for (unsigned i = 0; i < devices; ++i) {
                lu::Tavik t = lu::new_tavik("T" + std::to_string(i));
                if (!p.canvases.empty() && rng() % 2) t.canvas_id = p.canvases[0].id;
                t.bound = rng() % 2;
                p.taviks.push_back(t);
            }
        });
        // Sections are opened at random, so that their fields can be hit as well.
        for (const char* key : {"canvas/Size", "canvas/Pixels", "tavik/Strip", "tavik/Canvases", "canvas/Taviks"})
            r.panel.open_sections[key] = rng() % 2;
        bool gesture_before = false;
        for (int f = 0; f < 300; ++f) {
            ImGuiIO& io = r.fx.io();
            bool gesture = false;
            io.MousePos = ImVec2(static_cast<float>(rng() % 1400), static_cast<float>(rng() % 900));
            const unsigned pick = rng() % 16;
            if (pick < 3) {
                // The button is toggled, not clicked, so it often stays down over several frames
                // while the pointer jumps, which makes drags.
                io.MouseDown[0] = !io.MouseDown[0];
                gesture = true;
            } else if (pick == 3) {
                const int keys[] = {test::key_tab, test::key_enter, test::key_escape, test::key_backspace};
                // The key is released again after the frame, so each press lasts for one frame.
                io.KeysDown[keys[rng() % 4]] = true;
                gesture = true;
            } else if (pick == 4) {
                // Typed text and the wheel are not counted as gestures. Text may fill a field and
                // the wheel may scroll, but neither may change the show until a key or the mouse
                // commits something.
                io.AddInputCharactersUTF8((rng() % 2) ? "7" : "\u00e9");
            } else if (pick == 5) {
                io.MouseWheel = (rng() % 2) ? 1.0f : -1.0f;
            }
            // Taken just before the frame, so a difference afterwards comes from drawing this one
            // frame.
            const uint64_t revision = r.c().history.revision();
            r.frame();
            for (bool& k : io.KeysDown) k = false;
            // The frame after a gesture is left out too, because a field or a button may commit
            // its change one frame late.
            if (!gesture && !gesture_before) {
                ASSERT_EQ(r.c().history.revision(), revision) << "round " << round << " frame " << f;
            }
            // A random click can raise the removal question. It is dropped each time, so no
            // removal is left waiting for an answer.
            r.c().delete_question = {};
            gesture_before = gesture;
        }
        // The round may end with the button held down, so it is released before the rig goes.
        r.fx.io().MouseDown[0] = false;
    }
}

}  // namespace lucimesh_panel_test
}  // namespace vh
