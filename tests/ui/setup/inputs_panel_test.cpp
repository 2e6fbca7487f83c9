// The Inputs panel and its PosiStageNet section in the headless interface, against the real
// controller and inputs service: edits and their undo steps, the clamps, learning, and the
// PosiStageNet line-ups.
#include "controller/show_controller.h"
#include "io/input_service.h"
#include "io/input_texts.h"
#include "ui/setup/inputs_panel.h"
#include "ui/setup/psn_section.h"
#include "ui/kit/fields.h"
#include "ui/kit/widgets.h"

#include "net_test_util.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <optional>
#include <string>

namespace vh {
namespace inputs_test {

// Drives the Inputs panel in a headless window and reads back what it did to the show's input
// settings, the undo steps, the input service's status and the log. Most tests go through
// InputsRig: frame() draws the panel once, and mouse and keys take effect as frames are drawn, so
// a test finds an item, clicks or types, and then reads config(). Positions come from hovering,
// and rows of a table are found by the id of the trigger or source they show. The texts, the MIDI
// pill and the address check are also called directly, with fixed times where age matters.
TEST(InputAgeTexts, ThresholdsAndLabels) {
    const std::int64_t now = 10'000'000'000'000;
    struct Case {
        double age;
        const char* text;
    };
    // The unit is chosen by the exact age and the number is rounded afterwards. So 119.6 s is
    // still under 120 and reads "120 s ago", and 7199 s, which is 119.98 minutes, reads "120 min
    // ago" and not yet "2 h ago".
    for (const Case c : {Case{0.5, "just now"}, Case{1.0, "1 s ago"}, Case{119.6, "120 s ago"}, Case{120, "2 min ago"},
                         Case{7199, "120 min ago"}, Case{7200, "2 h ago"}}) {
        const auto t = now - static_cast<std::int64_t>(c.age * 1e9);
        EXPECT_EQ(input_age_text(t, now), c.text) << c.age;
        EXPECT_EQ(psn_age_text(t, now), c.text) << c.age;
    }
    // A time of 0 stands for nothing received and not for a moment: taken as an age it would be 10
    // 000 s here.
    EXPECT_EQ(input_age_text(0, now), "nothing yet");
    EXPECT_EQ(psn_source_label("10.0.0.5", ""), "10.0.0.5");
    EXPECT_EQ(psn_source_label("10.0.0.5", "Console A"), "10.0.0.5 (Console A)");

    PsnTrackerRow t;
    // A row without a position is stale whatever its last_heard holds, so has_position must be set
    // before the time limit can be seen.
    EXPECT_TRUE(psn_tracker_stale(t, now)) << "no position yet";
    t.has_position = true;
    t.last_heard = now - 2'000'000'000;
    EXPECT_FALSE(psn_tracker_stale(t, now)) << "exactly 2 s is not stale";
    // The limit is strict: one nanosecond past 2 s tips it.
    t.last_heard = now - 2'000'000'001;
    EXPECT_TRUE(psn_tracker_stale(t, now));
}

// The panel in a window of the fixture, with the controller of a main window's services.
struct InputsRig {
    test::UiFixture fx{1.0f, ImVec2(1300, 1400)};
    test::MainWindowRig rig;
    // Members are built in the order they are declared, and the panel is given the controller out
    // of rig, so rig has to stay above it.
    InputsPanel panel{rig.controller()};
    ImVec2 size{1250, 1380};
    // Taken after rig and panel are built, so lines logged while building them lie before the mark
    // and are not counted by lines().
    std::uint64_t mark = latest_log_sequence();

    ShowController& controller() { return rig.controller(); }
    // Goes through the history at each call, so it gives the show as it is now. Tests call it
    // again after an edit and copy out an id they need later.
    const InputsConfig& config() { return controller().history.show().inputs; }
    // The pointer is followed unchecked, so the controller must have an input service by the time
    // this is called.
    InputService& service() { return *controller().input_service(); }
    // Position and size are set in each frame and moving is off, so a point found by locate()
    // still hits the same item in later frames, even after a drag.
    void windowed() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("inputs window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        panel.draw_contents();
        ImGui::End();
    }
    void frame() { fx.frame([this] { windowed(); }); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    ImGuiWindow* window() { return ImGui::FindWindowByName("inputs window"); }
    // An item's id inside the table `table` under the PushID `row`.
    ImGuiID table_item(const char* table, const std::string& row, const char* label) {
        // ImGui makes an id by hashing the label with the id above it as the seed. The chain here
        // is window, table, row, label, which holds while the table sits directly in the window
        // with no other PushID around it.
        const ImGuiID t = window()->GetID(table);
        return ImHashStr(label, 0, ImHashStr(row.c_str(), 0, t));
    }
    // Where an item is: the mouse goes over the window until it is hovered.
    ImVec2 locate_id(ImGuiID id, const char* window_name = "inputs window") {
        // The window exists only once it has been drawn, so a frame comes before the lookup.
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName(window_name);
        EXPECT_NE(w, nullptr) << window_name;
        if (!w) return {};
        // A coarse pass finds the wide items quickly; a fine one the narrow buttons.
        for (const float step : {70.0f, 14.0f})
            for (float y = w->Pos.y + 4; y < w->Pos.y + w->Size.y; y += 6)
                for (float x = w->Pos.x + 10; x < w->Pos.x + w->Size.x; x += step) {
                    fx.move(ImVec2(x, y));
                    // Hovering is worked out while the items are drawn, so HoveredId can be
                    // compared only after a frame with the mouse at the new point.
                    frame();
                    if (GImGui->HoveredId == id) return ImVec2(x, y);
                }
        // This records a failure without ending the test; the caller goes on with the point 0,0.
        ADD_FAILURE() << "never found the item";
        return {};
    }
    ImVec2 locate(const char* label, const char* window_name = "inputs window") {
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName(window_name);
        // Without a window the id is 0, which is also what HoveredId holds when nothing is
        // hovered. It does no harm, as locate_id looks the window up as well and returns before it
        // searches.
        return locate_id(w ? w->GetID(label) : 0, window_name);
    }
    void click(ImVec2 at) { fx.click(at, [this] { windowed(); }, false); }
    // The field's text replaced by `text`, the field still open.
    void type_over(ImVec2 at, const char* text) {
        click(at);
        // Ctrl+A selects the old text and Backspace removes it, which matters for an empty `text`,
        // where no typing follows to replace the selection. Ctrl is let go first because a text
        // field ignores characters typed while it is held.
        fx.io().KeyCtrl = true;
        fx.press(test::key_a, [this] { windowed(); }, false);
        fx.io().KeyCtrl = false;
        fx.press(test::key_backspace, [this] { windowed(); }, false);
        fx.type(text, [this] { windowed(); }, false);
    }
    void type_into(ImVec2 at, const char* text) {
        type_over(at, text);
        fx.press(test::key_enter, [this] { windowed(); }, false);
        // One more frame, so that what the Return changed has been through a draw before the test
        // looks.
        frame();
    }
    std::size_t steps() { return controller().history.undo_steps().size(); }
    // Every text one draw of the panel wrote, as the widget library logs it. The mouse is
    // taken off the panel first: a tooltip's window would end the log.
    std::string drawn() {
        // With the usual size this is 1270,1390: off the panel but still on the 1300 by 1400
        // display.
        fx.move(ImVec2(size.x + 20, size.y + 10));
        std::string shown;
        fx.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("inputs window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
            // The log has to start inside the window, so this repeats windowed() with the logging
            // put in. Depth 0 keeps the log from opening closed tree nodes, so the text is what a
            // user would see.
            ImGui::LogToBuffer(0);
            panel.draw_contents();
            // Copied before LogFinish, which empties the buffer.
            shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return shown;
    }
    int lines(const std::string& text) {
        return test::count_log(mark, text);
    }
};

TEST(InputsPanel, PortFieldsAndTheLearnUniverseAreClamped) {
    InputsRig p;
    const ImVec2 port = p.locate("##port");
    // Ports are pulled into 1 to 65535 instead of being refused: 0 becomes 1, and 70000 below
    // becomes 65535.
    p.type_into(port, "0");
    EXPECT_EQ(p.config().osc_port, 1u);
    EXPECT_EQ(p.controller().history.undo_label(), "OSC port");
    p.type_into(port, "70000");
    EXPECT_EQ(p.config().osc_port, 65535u);
    const std::size_t before = p.steps();
    p.type_into(port, "65535");
    EXPECT_EQ(p.steps(), before) << "the same port makes no edit";
    p.type_into(p.locate("##sport"), "0");
    EXPECT_EQ(p.config().strings_port, 1u);
    EXPECT_EQ(p.controller().history.undo_label(), "Strings port");

    p.type_into(p.locate("##lu"), "70000");
    // This number belongs to the panel and not to the show, and it is held to 63999, the highest
    // sACN universe, whichever kind is learned afterwards.
    EXPECT_EQ(p.panel.universe_to_learn, 63999);
    // Art-Net is on before the click, so this part is about the universe alone; a Learn button
    // that switches its input on is tested with sACN below.
    p.controller().edit_inputs("test", [](InputsConfig& c) { c.artnet_on = true; });
    p.click(p.locate("Learn Art-Net"));
    auto s = p.service().status();
    EXPECT_TRUE(s.learning);
    EXPECT_EQ(s.learn_kind, input_kind_artnet);
    // A second limit applies when learning starts: 70000 typed was held as 63999, and Art-Net,
    // whose universes end at 32767, gets that.
    EXPECT_EQ(s.learn_universe, 32767);
    p.click(p.locate("Cancel"));
    EXPECT_FALSE(p.service().status().learning);
}

// A port typed is kept however the field is left: Return, Tab, a click elsewhere in the panel
// (as the program hands it while a field has the keyboard: the field left in a frame of its own
// first), or a save (which gives the field the keyboard back, its text as typed).
TEST(InputsPanel, APortTypedIsKeptWhenTheFieldIsLeftByTabAClickOrASave) {
    // Used as an index into leave_words, so the two lists must keep the same order.
    enum Leave { enter, tab, click, save };
    const char* const leave_words[] = {"Return", "Tab", "a click elsewhere", "a save"};
    struct Case {
        const char* field;
        Leave leave;
        const char* typed;
        std::uint32_t stored;
    };
    // The last two cases join leaving a field with the clamp: a value out of range must be
    // corrected on these ways out too, not just on Return.
    const Case cases[] = {
        {"##port", enter, "53001", 53001}, {"##port", tab, "53001", 53001},  {"##port", click, "53001", 53001},
        {"##port", save, "53001", 53001},  {"##sport", tab, "4000", 4000},   {"##sport", click, "4000", 4000},
        {"##sport", save, "4000", 4000},   {"##port", tab, "70000", 65535},  {"##sport", click, "0", 1},
    };
    InputsRig p;
    // Found once and used for all the cases, as the search takes many frames; changing the port
    // numbers does not move the fields.
    const ImVec2 osc_at = p.locate("##port"), strings_at = p.locate("##sport");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " " << c.typed << ", left by " << leave_words[c.leave]);
        // Both ports start from values that no case types, so each case makes a real edit. The
        // label of this step also differs from the ones expected below, so a port that was not
        // stored shows up as "As they were".
        p.controller().edit_inputs("As they were", [](InputsConfig& config) {
            config.osc_port = 53000;
            config.strings_port = 53100;
        });
        p.frame();
        const bool osc = std::string(c.field) == "##port";
        const std::uint32_t InputsConfig::*port = osc ? &InputsConfig::osc_port : &InputsConfig::strings_port;
        const ImVec2 at = osc ? osc_at : strings_at;
        const ImGuiID id = p.window()->GetID(c.field);
        p.type_over(at, c.typed);
        // The field must still be open with its text not yet taken in, or the way of leaving it
        // would not be what is tested.
        ASSERT_EQ(ImGui::GetActiveID(), id);
        switch (c.leave) {
        case enter: p.fx.press(test::key_enter, [&] { p.windowed(); }, false); break;
        case tab: p.fx.press(test::key_tab, [&] { p.windowed(); }, false); break;
        case click:
            ui::leave_field_in_next_frame();
            p.frame();
            p.click(ImVec2(at.x + 600, at.y));
            break;
        case save:
            ui::leave_field_in_next_frame(true);
            p.frame();
            break;
        }
        p.frame();
        EXPECT_EQ(p.config().*port, c.stored);
        EXPECT_EQ(p.controller().history.undo_label(), osc ? "OSC port" : "Strings port");
        // Return is left out as this test makes no claim about the keyboard after it, and a save
        // is meant to give the keyboard back.
        if (c.leave == tab || c.leave == click) {
            EXPECT_NE(ImGui::GetActiveID(), id) << "left";
        }
        if (c.leave == save) {
            // Back with the keyboard, the text as typed: a Return makes no second step.
            p.frames(3);
            EXPECT_EQ(ImGui::GetActiveID(), id) << "the keyboard back after the save";
            const std::size_t steps = p.steps();
            p.fx.press(test::key_enter, [&] { p.windowed(); }, false);
            p.frame();
            EXPECT_EQ(p.steps(), steps);
            EXPECT_EQ(p.config().*port, c.stored);
        }
    }
}

TEST(InputsPanel, LearnSacnSwitchesSacnOnAsAStepOfItsOwn) {
    InputsRig p;
    // The panel keeps the 0, which is a valid Art-Net universe. sACN starts at 1, so the learning
    // itself raises it.
    p.type_into(p.locate("##lu"), "0");
    EXPECT_EQ(p.panel.universe_to_learn, 0);
    const std::size_t before = p.steps();
    p.click(p.locate("Learn sACN on universe"));
    EXPECT_TRUE(p.config().sacn_on);
    // Exactly one step: switching sACN on is an edit of the show, while starting to learn adds
    // none.
    EXPECT_EQ(p.steps(), before + 1);
    EXPECT_EQ(p.controller().history.undo_label(), "Listen for sACN");
    EXPECT_EQ(p.lines("sACN input turned on to learn from universe 1."), 1);
    const auto s = p.service().status();
    EXPECT_TRUE(s.learning);
    EXPECT_EQ(s.learn_kind, input_kind_sacn);
    EXPECT_EQ(s.learn_universe, 1) << "0 typed learns universe 1";
    p.controller().history.undo();
    EXPECT_FALSE(p.config().sacn_on) << "undone on its own";
}

TEST(InputsPanel, AddButtonsAndRemovalAfterTheQuestion) {
    InputsRig p;
    p.frame();
    EXPECT_EQ(ImGui::TableFindByID(p.window()->GetID("binds")), nullptr) << "no table without triggers";
    // The order of the buttons gives the places 0 to 5 that the checks below rely on.
    for (const char* add : {"+ OSC trigger", "+ sACN trigger", "+ Art-Net trigger", "+ MIDI trigger",
                            "+ String trigger", "+ Timecode trigger"})
        p.click(p.locate(add));
    ASSERT_EQ(p.config().bindings.size(), 6u);
    EXPECT_EQ(p.controller().history.undo_label(), "Add trigger");
    const auto& b = p.config().bindings;
    EXPECT_EQ(b[0].kind, input_kind_osc);
    EXPECT_EQ(b[0].address, "/trigger");
    EXPECT_EQ(b[1].universe, 1);
    EXPECT_EQ(b[2].kind, input_kind_artnet);
    // New Art-Net triggers start at universe 0 and sACN ones at 1, the lowest number of each.
    EXPECT_EQ(b[2].universe, 0);
    EXPECT_EQ(b[3].midi_number, 60);
    EXPECT_EQ(b[4].text, "SCENE 1");
    EXPECT_EQ(b[5].timecode, "01:00:00:00");
    EXPECT_NE(b[0].id, b[1].id);

    // The sACN trigger's universe: out of range is dropped, in range taken.
    const std::string sacn_id = b[1].id;
    const ImVec2 u = p.locate_id(p.table_item("binds", sacn_id, "##u"));
    // One past the highest sACN universe. The learn field would pull it down to 63999, but a
    // trigger keeps the universe it had.
    p.type_into(u, "64000");
    EXPECT_EQ(p.config().bindings[1].universe, 1);
    p.type_into(u, "7");
    EXPECT_EQ(p.config().bindings[1].universe, 7);
    EXPECT_EQ(p.controller().history.undo_label(), "Trigger universe");
    // The string trigger: a built-in command is kept, but said to never fire.
    const ImVec2 text = p.locate_id(p.table_item("binds", p.config().bindings[4].id, "##text"));
    p.type_into(text, "   ");
    EXPECT_EQ(p.config().bindings[4].text, "SCENE 1") << "blank text is no edit";
    p.type_into(text, "GO 5");
    EXPECT_EQ(p.config().bindings[4].text, "GO 5");

    // Remove asks first, naming the trigger by its place.
    const std::string second = p.config().bindings[1].id;
    p.click(p.locate_id(p.table_item("binds", second, "Remove")));
    EXPECT_EQ(p.config().bindings.size(), 6u) << "asked, not removed yet";
    // The question counts from 1, so the trigger at index 1 is "trigger 2".
    EXPECT_EQ(p.controller().delete_question.what, "trigger 2");
    ASSERT_TRUE(p.controller().delete_question.action);
    // Stands in for the user's yes: the question carries the removal as a function, and the list
    // stays as it was until that is called.
    p.controller().delete_question.action();
    ASSERT_EQ(p.config().bindings.size(), 5u);
    EXPECT_EQ(p.controller().history.undo_label(), "Remove trigger");
    for (const InputBinding& x : p.config().bindings) EXPECT_NE(x.id, second);
}

TEST(InputsPanel, LearnOscTurnsTheNextMessageIntoOneLearnStep) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    InputsRig p;
    p.controller().edit_inputs("test", [](InputsConfig& c) { c.osc_on = true; });
    p.controller().sync_engine();
    // The listener comes up some time after the sync, and a datagram sent to a port nobody has
    // open is lost, so the test waits for it before sending.
    ASSERT_TRUE(test::wait_until([&] { return p.service().status().osc_listening; }, 5));
    // Set before the message arrives: the trigger made from it takes this action, checked as 10
    // below.
    p.panel.action_for_learned = 10;  // Master level
    p.click(p.locate("Learn OSC"));
    ASSERT_TRUE(p.service().status().learning);
    // The test sets no port of its own, so it relies on 53000 being the port a new show listens
    // on.
    test::send_udp(53000, test::osc_message("/fader", ",f", [](test::OscBytes& o) { o.f32(0.3f); }));
    ASSERT_TRUE(test::wait_until(
        [&] {
            // A frame is drawn at each try because the learned message becomes a trigger as the
            // panel is drawn; waiting without drawing would leave the list empty.
            p.frame();
            return !p.config().bindings.empty();
        },
        5));
    const InputBinding& b = p.config().bindings[0];
    EXPECT_EQ(b.kind, input_kind_osc);
    EXPECT_EQ(b.address, "/fader");
    EXPECT_EQ(b.action, 10);
    EXPECT_FALSE(b.id.empty());
    EXPECT_EQ(p.controller().history.undo_label(), "Learn trigger");
    p.frame();
    EXPECT_EQ(p.config().bindings.size(), 1u) << "taken once";
}

TEST(InputsPanel, MidiPillSaysWhatIsOpenAndWhatIsGone) {
    const std::int64_t now = 10'000'000'000'000;
    struct Case {
        bool on;
        std::vector<std::string> open, gone;
        const char* text;
        int kind;
    };
    // Off wins over anything gone. When on, no open input is red, with the gone ones named if
    // there are some; an open input is green, and orange if another has gone.
    const Case cases[] = {
        {false, {}, {}, "Off", ui::pill_plain},
        {false, {}, {"Console:out"}, "Off", ui::pill_plain},
        {true, {}, {}, "No MIDI input open", ui::pill_red},
        {true, {}, {"Console:out"}, "Gone: Console:out", ui::pill_red},
        {true, {}, {"A:out", "B:out"}, "Gone: A:out, B:out", ui::pill_red},
        {true, {"A:out"}, {}, "A:out \u00b7 4 messages \u00b7 last 3 s ago", ui::pill_green},
        {true, {"A:out"}, {"B:out"}, "A:out \u00b7 4 messages \u00b7 last 3 s ago \u00b7 gone: B:out", ui::pill_orange},
    };
    for (const Case& c : cases) {
        // The status is filled in by hand, so no MIDI device is needed.
        InputService::Status status;
        status.midi_inputs = c.open;
        status.midi_gone = c.gone;
        status.midi_count = 4;
        status.midi_last = now - 3'000'000'000;
        InputsConfig settings;
        settings.midi_on = c.on;
        const InputPill pill = midi_pill(status, settings, now);
        EXPECT_EQ(pill.text, c.text);
        EXPECT_EQ(pill.kind, c.kind) << c.text;
    }
}

TEST(InputsPanel, OscAddressesAreCheckedAsTyped) {
    // Every character an OSC address may not hold is refused by name; blanks around are dropped.
    std::string refusal;
    for (const char c : std::string(" #*,?[]{}")) {
        const std::string typed = std::string("/a") + c + "b";
        EXPECT_EQ(osc_trigger_address(typed, refusal), "") << typed;
        // A space is named in words, as it would be hard to see in quotes; the other characters
        // are quoted.
        EXPECT_EQ(refusal, "\"" + typed + "\" was not taken: an OSC address cannot hold " +
                               (c == ' ' ? std::string("a space") : "\"" + std::string(1, c) + "\"") + ".");
    }
    // The blanks are trimmed before the check, so they do not count as forbidden spaces.
    EXPECT_EQ(osc_trigger_address("  /go\t", refusal), "/go");
    // The string still held the refusal from the last round of the loop, so this shows that a good
    // address clears it.
    EXPECT_EQ(refusal, "");

    InputsRig p;
    p.click(p.locate("+ OSC trigger"));
    ASSERT_EQ(p.config().bindings.size(), 1u);
    const ImVec2 field = p.locate_id(p.table_item("binds", p.config().bindings[0].id, "##addr"));
    struct Case {
        const char* typed;
        const char* stored;  // the address after it
        const char* line;    // the line under the field; empty for none
    };
    // The rows run in order on one trigger that starts as "/trigger", so each `stored` builds on
    // the row before. A refused or empty text leaves the address standing.
    const Case cases[] = {
        {"go", "/go", ""},
        {"/go", "/go", ""},
        {"/my cue", "/go", "\"/my cue\" was not taken: an OSC address cannot hold a space."},
        {"/a#b", "/go", "\"/a#b\" was not taken: an OSC address cannot hold \"#\"."},
        {"/cue/1", "/cue/1", ""},
        {"", "/cue/1", ""},
    };
    for (const Case& c : cases) {
        const std::size_t before = p.steps();
        const std::string was = p.config().bindings[0].address;
        p.type_into(field, c.typed);
        EXPECT_EQ(p.config().bindings[0].address, c.stored) << c.typed;
        // The address it holds, typed again, is no edit.
        const bool taken = *c.line == '\0' && *c.typed != '\0' && was != c.typed;
        EXPECT_EQ(p.steps(), before + (taken ? 1 : 0)) << c.typed;
        if (taken) {
            EXPECT_EQ(p.controller().history.undo_label(), "Trigger address");
        }
        const std::string shown = p.drawn();
        if (*c.line) {
            EXPECT_NE(shown.find(c.line), std::string::npos) << c.typed << ": " << shown;
        } else {
            EXPECT_EQ(shown.find("was not taken"), std::string::npos) << c.typed << ": the line goes once an address is taken";
        }
    }
}

TEST(InputsPanel, ASwitchFlickedOffAndOnIsOneStep) {
    std::int64_t t = 1'000'000'000'000;
    InputsRig p;
    // The history reads its time from t, so just the lines that change t let time pass, however
    // many frames are drawn. It holds a reference, so t is declared before the rig and outlives
    // it.
    p.controller().history.set_clock([&t] { return t; });
    p.controller().edit_inputs("test", [](InputsConfig& c) { c.midi_on = true; });
    const ImVec2 midi = p.locate("Listen for MIDI");
    const std::size_t before = p.steps();
    p.click(midi);
    EXPECT_FALSE(p.config().midi_on);
    // Half a second falls inside the merge time and the 3 s used below falls outside it.
    t += 500'000'000;
    p.click(midi);
    EXPECT_TRUE(p.config().midi_on);
    EXPECT_EQ(p.steps(), before + 1) << "off and on again within the merge time: one step";
    EXPECT_EQ(p.controller().history.undo_label(), "Listen for MIDI");
    // The merged step runs from on, before the first click, to on, after the second, so undoing it
    // leaves MIDI on.
    p.controller().undo();
    EXPECT_TRUE(p.config().midi_on) << "Undo does not turn MIDI off";

    // Further apart, or another switch between: a step each, as before.
    const std::size_t later = p.steps();
    t += 3'000'000'000;
    p.click(midi);
    t += 3'000'000'000;
    p.click(midi);
    EXPECT_EQ(p.steps(), later + 2);
    const ImVec2 osc = p.locate("Listen for OSC");
    t += 3'000'000'000;
    p.click(midi);
    // These gaps of 0.1 s are short enough to merge, but the OSC click lies between the two MIDI
    // clicks, so all three count: 2 steps before and 3 now make 5.
    t += 100'000'000;
    p.click(osc);
    t += 100'000'000;
    p.click(midi);
    EXPECT_EQ(p.steps(), later + 5);
    EXPECT_EQ(p.controller().history.undo_label(), "Listen for MIDI");
}

TEST(PsnSectionPanel, KeptLineUpsWhilePsnIsOffAndForgettingOneNotHeard) {
    InputsRig p;
    p.frame();
    EXPECT_EQ(ImGui::TableFindByID(p.window()->GetID("psnsources")), nullptr) << "off, nothing kept: no table";
    p.controller().edit_inputs("test", [](InputsConfig& c) {
        c.psn_sources = {PsnSource{"10.0.0.9", "Truss", 1, 0, 0, 10}};
    });
    p.frame();
    EXPECT_NE(ImGui::TableFindByID(p.window()->GetID("psnsources")), nullptr) << "kept line-ups stay editable";

    // A turn dragged over many frames: one step, one log line, rounded to 0.01 degree.
    const std::size_t before = p.steps();
    const ImVec2 turn = p.locate_id(p.table_item("psnsources", "10.0.0.9", "##turn"));
    // The button is held through the io directly, as the drag has to span many frames and a click
    // would let go at once.
    p.fx.io().MouseDown[0] = true;
    p.frame();
    for (int i = 1; i <= 10; ++i) {
        p.fx.move(ImVec2(turn.x + float(i), turn.y));
        p.frame();
    }
    p.fx.io().MouseDown[0] = false;
    // The drag ends in the frame that sees the button up, so the step and the log are counted
    // after it.
    p.frame();
    ASSERT_EQ(p.config().psn_sources.size(), 1u);
    const double t = p.config().psn_sources[0].turn;
    EXPECT_GT(t, 10.0);
    // True only for a whole number of hundredths: 10.004 would round to 10 and fail.
    EXPECT_DOUBLE_EQ(t, std::round(t * 100) / 100);
    EXPECT_EQ(p.steps(), before + 1) << "one drag, one step";
    EXPECT_EQ(p.controller().history.undo_label(), "PSN source turn");
    // The loop compares just the start of each message, as the offset and turn written after it
    // depend on how far the drag went.
    int logged = 0;
    for (const LogEntry& e : test::input_log_since(p.mark))
        logged += e.message.rfind("PSN: source 10.0.0.9 (Truss) lined up: offset ", 0) == 0;
    EXPECT_EQ(logged, 1);

    // "×" on a source not heard: its row goes.
    p.click(p.locate_id(p.table_item("psnsources", "10.0.0.9", "\u00d7")));
    EXPECT_TRUE(p.config().psn_sources.empty());
    EXPECT_EQ(p.controller().history.undo_label(), "Forget PSN source line-up");
    EXPECT_EQ(p.lines("PSN: source 10.0.0.9's offset and turn cleared; its row is gone, as it is not heard."), 1);
}

}  // namespace inputs_test
}  // namespace vh
