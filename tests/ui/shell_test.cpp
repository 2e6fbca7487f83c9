// The main window's keys, menus' texts, status bar, dropped-file report and the transport, log
// and sound panels' rules, headless.
#include "ui/audio_panel.h"
#include "ui/cues/cue_list_panel.h"
#include "ui/cues/inspector_panel.h"
#include "ui/key_queue.h"
#include "ui/log_panel.h"
#include "ui/main_window.h"
#include "ui/transport_panel.h"

#include "app/cue_texts.h"
#include "app/folders.h"
#include "app/lengths.h"
#include "app/log.h"
#include "controller/interface_picker.h"
#include "controller/show_controller.h"
#include "devices/project/lucimesh_panel.h"
#include "devices/project/project.h"
#include "engine/engine_status.h"
#include "io/inputs_config.h"
#include "media/audio_engine.h"
#include "show/show.h"
#include "show/show_folder.h"
#include "stage/stage_screen_panel.h"
#include "tracking/service/tracking_panel.h"
#include "tracking/service/tracking_service.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/dock.h"
#include "ui/kit/fields.h"
#include "ui/kit/panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/setup/inputs_panel.h"

#include "drawn_text.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <variant>

namespace vh {
namespace shell_test {

constexpr int key_space = 32, key_s = 83, key_2 = 50, key_1 = 49, key_esc = 256, key_del = 261, key_g = 71,
              key_z = 90, key_y = 89, key_x = 88;

KeyPress kp(int key, bool ctrl = false, bool shift = false, bool alt = false) { return {key, ctrl, shift, alt, false}; }

TEST(Shortcuts, EachKeyUnderEachGate) {
    using S = Shortcut;
    using G = KeyGate;
    struct Case {
        KeyPress press;
        S none, popup, text, modal;
    };
    const Case cases[] = {
        {kp(key_space), S::go, S::none, S::none, S::none},
        {kp(key_space, true, true), S::go, S::none, S::none, S::none},  // whatever modifiers
        {kp(key_esc), S::stop_all, S::none, S::none, S::none},
        // The mends: panic is never blocked by a modal question or a focused field.
        {kp(key_esc, false, true), S::panic, S::panic, S::panic, S::panic},
        {kp(key_esc, true, true), S::panic, S::panic, S::panic, S::panic},
        {kp(key_s, true), S::save, S::save, S::save, S::none},
        {kp(key_s, true, true), S::save_as, S::save_as, S::save_as, S::none},
        {kp(key_s, true, false, true), S::none, S::none, S::none, S::none},  // exact modifiers
        {kp(key_s), S::none, S::none, S::none, S::none},
        {kp(key_2, true), S::screen_2, S::screen_2, S::screen_2, S::none},
        {kp(key_2, true, true), S::none, S::none, S::none, S::none},
        {kp(key_z, true), S::undo, S::undo, S::none, S::none},
        {kp(key_z, true, true), S::redo, S::redo, S::none, S::none},
        {kp(key_y, true), S::redo, S::redo, S::none, S::none},
        {kp(key_x, true), S::cut, S::none, S::none, S::none},
        {kp(key_g, true), S::group, S::none, S::none, S::none},
        {kp(key_g, true, true), S::ungroup, S::none, S::none, S::none},
        {kp(key_del), S::delete_ask, S::none, S::none, S::none},
        {kp(key_del, false, true), S::delete_ask, S::none, S::none, S::none},
        {kp(key_del, true), S::none, S::none, S::none, S::none},
        {kp(test::key_down, true), S::down, S::none, S::none, S::none},
    };
    for (const Case& c : cases) {
        const std::string what = "key " + std::to_string(c.press.key) + (c.press.ctrl ? " ctrl" : "") +
                                 (c.press.shift ? " shift" : "") + (c.press.alt ? " alt" : "");
        EXPECT_EQ(shortcut_for(c.press, G::none), c.none) << what;
        EXPECT_EQ(shortcut_for(c.press, G::popup), c.popup) << what;
        EXPECT_EQ(shortcut_for(c.press, G::text_input), c.text) << what;
        EXPECT_EQ(shortcut_for(c.press, G::modal), c.modal) << what;
    }
}

KeyEvent down(int key) { return {key, 0, 1, 0, 0}; }
KeyEvent up(int key) { return {key, 0, 0, 0, 0}; }
KeyEvent again(int key) { return {key, 0, 2, 0, 0}; }
KeyEvent typed(char c) { return {0, 0, 0, 0, static_cast<unsigned char>(c)}; }

// Into the widget library the way the GLFW back end takes keys (key states, and the modifier
// flags read from them) and characters.
void feed_backend(ImGuiIO& io, const KeyEvent& e) {
    if (e.character != 0) {
        io.AddInputCharacter(e.character);
        return;
    }
    if (e.action == 1) io.KeysDown[e.key] = true;
    if (e.action == 0) io.KeysDown[e.key] = false;
    io.KeyCtrl = io.KeysDown[test::key_left_ctrl] || io.KeysDown[345];
    io.KeyShift = io.KeysDown[test::key_left_shift] || io.KeysDown[344];
    io.KeyAlt = io.KeysDown[342] || io.KeysDown[346];
    io.KeySuper = io.KeysDown[343] || io.KeysDown[347];
}

// A main window, with a probe window drawn after it that can hold a context menu or a focused
// text field, and every engine command the controller posts. Input goes through the program's
// key queue as the program hands it over, whose transport keys go to the main window as in the
// program.
struct ShellRig {
    test::UiFixture fx;
    test::MainWindowRig rig;
    std::unique_ptr<MainWindow> window;
    KeyEventQueue queue;
    MouseState mouse;
    std::vector<EngineCommand> posted;
    enum class Probe { none, popup, text } probe = Probe::none;
    bool probe_started = false;
    bool probe_window = true;  // off: nothing is drawn over the main window
    bool probe_goes_at_save = false;  // the probe's field is not drawn again once left for a save
    char text[32] = {};

    ShellRig() : window(rig.make_window()) {
        rig.controller().on_post = [this](const EngineCommand& c) { posted.push_back(c); };
        queue.transport = [this](const KeyPress& p) { window->press_transport_key(p); };
        frames(4);
    }
    // One frame with the queue's share of the waiting events.
    void queued_frame() {
        hand_over_input(queue, mouse, [this](const KeyEvent& e) { feed_backend(fx.io(), e); });
        frames();
    }
    void draw() {
        rig.draw(*window);
        if (!probe_window) return;
        ImGui::SetNextWindowPos(ImVec2(700, 300));
        ImGui::SetNextWindowSize(ImVec2(200, 120));
        ImGui::Begin("probe");
        if (probe == Probe::popup) {
            if (!probe_started) ImGui::OpenPopup("ctx");
            if (ImGui::BeginPopup("ctx")) {
                ImGui::TextUnformatted("menu");
                ImGui::EndPopup();
            }
        } else if (probe == Probe::text) {
            if (!probe_started) {
                ImGui::SetWindowFocus();
                ImGui::SetKeyboardFocusHere();
            }
            ImGui::InputText("##t", text, sizeof text);
            if (probe_goes_at_save && ui::field_comes_back()) probe = Probe::none;
        }
        probe_started = probe != Probe::none;
        ImGui::End();
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) fx.frame([this] { draw(); });
    }
    // A key pressed and let go over two frames, its modifiers held around it.
    void press(int key, bool ctrl = false, bool shift = false) {
        if (ctrl) queue.push(down(test::key_left_ctrl));
        if (shift) queue.push(down(test::key_left_shift));
        queue.push(down(key));
        queued_frame();
        queue.push(up(key));
        if (shift) queue.push(up(test::key_left_shift));
        if (ctrl) queue.push(up(test::key_left_ctrl));
        for (int i = 0; i < 4 && queue.waiting() > 0; ++i) queued_frame();
    }
    template <class T>
    int count() const {
        int n = 0;
        for (const EngineCommand& c : posted) n += std::holds_alternative<T>(c) ? 1 : 0;
        return n;
    }
    ShowController& controller() { return rig.controller(); }
};

TEST(Shortcuts, GatesFollowWhatHoldsTheKeyboard) {
    enum Gate { none, popup, text, modal };
    struct Expect {
        bool go, panic, undo, screen;
    };
    const Expect expect[] = {
        {true, true, true, true},     // nothing open
        {false, true, true, true},    // a context menu
        {false, true, false, true},   // typing in a field
        {false, true, false, false},  // the About box
    };
    for (int gate = none; gate <= modal; ++gate) {
        SCOPED_TRACE(gate);
        ShellRig s;
        s.controller().add_cue();
        const size_t undo_steps = s.controller().history.undo_steps().size();
        if (gate == popup) s.probe = ShellRig::Probe::popup;
        if (gate == text) s.probe = ShellRig::Probe::text;
        if (gate == modal) s.window->show_about = true;
        s.frames(4);
        if (gate == popup) {
            ASSERT_TRUE(ImGui::IsPopupOpen("ctx", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
        }
        if (gate == text) {
            ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        }
        if (gate == modal) {
            ASSERT_NE(ImGui::GetTopMostPopupModal(), nullptr);
        }

        const uint64_t mark = test::log_mark();
        s.press(key_space);
        EXPECT_EQ(s.count<cmd::Go>(), expect[gate].go ? 1 : 0);
        s.press(key_esc, false, true);
        EXPECT_EQ(s.count<cmd::Panic>(), expect[gate].panic ? 1 : 0);
        const std::string log = test::log_since(mark);
        const std::string line = "WARN  [Cue] Panic (Shift+Esc).";
        const size_t first = log.find(line);
        EXPECT_EQ(first != std::string::npos, expect[gate].panic);
        if (first != std::string::npos) {
            EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once";
        }
        EXPECT_EQ(s.count<cmd::StopAll>(), 0) << "Shift+Esc is never a stop";
        if (gate == text) {
            EXPECT_EQ(GImGui->ActiveId, 0u) << "the field is left, as Esc leaves it";
        }
        // Esc leaves a text field and closes a context menu: bring them back.
        s.probe_started = false;
        s.frames(4);
        if (gate == text) {
            ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        }
        s.press(key_z, true);
        EXPECT_EQ(s.controller().history.undo_steps().size(), expect[gate].undo ? undo_steps - 1 : undo_steps);
        s.press(key_2, true);
        EXPECT_EQ(s.window->screen, expect[gate].screen ? 1 : 0);
    }
}

TEST(Shortcuts, HeldArrowRepeatsAndOtherKeysDoNot) {
    ShellRig s;
    for (int i = 0; i < 3; ++i) s.controller().add_cue();
    s.controller().clear_selection();
    s.controller().focus_cue.clear();
    const auto& cues = s.controller().history.show().main_list().cues;
    ASSERT_EQ(cues.size(), 3u);
    s.fx.io().KeysDown[test::key_down] = true;
    s.queue.push(down(key_space));
    // Long enough for the repeat delay and a few repeats at 60 frames a second; the system
    // repeats a held Space too.
    for (int i = 0; i < 40; ++i) {
        if (i % 8 == 7) s.queue.push(again(key_space));
        s.queued_frame();
    }
    s.fx.io().KeysDown[test::key_down] = false;
    s.queue.push(up(key_space));
    s.queued_frame();
    EXPECT_EQ(s.controller().focus_cue, cues.back().id) << "the first Down selects the first cue, repeats walk on";
    EXPECT_EQ(s.count<cmd::Go>(), 1) << "Space does not repeat";
}

// Keys as the windowing system reports them, gap by gap between frames, through the program's
// key queue into the widget library the way its GLFW back end takes them (key states, and the
// modifier flags read from them).
struct TapCase {
    const char* name;
    std::vector<std::vector<KeyEvent>> gaps;
    int go, stop, panic;
    size_t cues;  // one cue to begin with
    bool asked;
};

TEST(Shortcuts, TapsFasterThanAFrameKeepTheirKeysAndModifiers) {
    constexpr int shift = test::key_left_shift, ctrl = test::key_left_ctrl, key_n = 78;
    const TapCase cases[] = {
        {"Shift+Esc within one gap", {{down(shift), down(key_esc), up(key_esc), up(shift)}}, 0, 0, 1, 1, false},
        {"Shift held over a frame and let go before Esc",
         {{down(shift)}, {down(key_esc), up(shift), up(key_esc)}}, 0, 0, 1, 1, false},
        {"Esc tapped, then Shift pressed in the same gap", {{down(key_esc), up(key_esc), down(shift)}, {up(shift)}},
         0, 1, 0, 1, false},
        {"Esc down, then Shift", {{down(key_esc), down(shift)}, {up(key_esc), up(shift)}}, 0, 1, 0, 1, false},
        {"Space tapped twice in one gap", {{down(key_space), up(key_space), down(key_space), up(key_space)}}, 2, 0,
         0, 1, false},
        {"Space with repeats", {{down(key_space), again(key_space), again(key_space), up(key_space)}}, 1, 0, 0, 1,
         false},
        {"Ctrl+N within one gap", {{down(ctrl), down(key_n), up(key_n), up(ctrl)}}, 0, 0, 0, 2, false},
        {"Ctrl held over a frame and let go before Z", {{down(ctrl)}, {down(key_z), up(ctrl), up(key_z)}}, 0, 0, 0,
         0, false},
        {"Delete tapped, then Shift pressed", {{down(key_del), up(key_del), down(shift)}, {up(shift)}}, 0, 0, 0, 1,
         true},
        {"Shift+Delete within one gap", {{down(shift), down(key_del), up(key_del), up(shift)}}, 0, 0, 0, 0, false},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRig s;
        s.controller().add_cue();
        s.frames(2);
        s.posted.clear();
        KeyEventQueue& queue = s.queue;
        ImGuiIO& io = s.fx.io();
        auto frame = [&] { s.queued_frame(); };
        for (const auto& gap : c.gaps) {
            for (const KeyEvent& e : gap) queue.push(e);
            frame();
        }
        for (int i = 0; i < 8 && queue.waiting() > 0; ++i) frame();
        EXPECT_EQ(queue.waiting(), 0u);
        s.frames(2);
        EXPECT_EQ(s.count<cmd::Go>(), c.go);
        EXPECT_EQ(s.count<cmd::StopAll>(), c.stop);
        EXPECT_EQ(s.count<cmd::Panic>(), c.panic);
        EXPECT_EQ(s.controller().history.show().main_list().cues.size(), c.cues);
        EXPECT_EQ(s.controller().has_open_question(), c.asked);
        for (int k : {shift, ctrl, key_esc, key_space, key_z, key_n, key_del}) EXPECT_FALSE(io.KeysDown[k]) << k;
        EXPECT_FALSE(io.KeyCtrl || io.KeyShift);
    }
}

TEST(Shortcuts, TextTypedFasterThanAFrameKeepsItsPlaceAmongTheKeys) {
    ShellRig s;
    s.probe = ShellRig::Probe::text;
    s.frames(4);
    ASSERT_TRUE(s.fx.io().WantTextInput);
    constexpr int key_x = 88, key_b = 66, key_backspace = 259;
    KeyEventQueue queue;
    for (const KeyEvent& e : {down(key_x), typed('x'), up(key_x), down(key_x), typed('x'), up(key_x),
                              down(key_backspace), up(key_backspace), down(key_b), typed('b'), up(key_b)})
        queue.push(e);
    for (int i = 0; i < 12 && queue.waiting() > 0; ++i) {
        queue.deliver([&](const KeyEvent& e) { feed_backend(s.fx.io(), e); });
        s.frames();
    }
    s.frames(2);
    EXPECT_STREQ(s.text, "xb") << "the Backspace took the second x, typed before it";
}

// Four frames a second, as a loaded machine may draw: what came between two frames is taken as
// it happened.
TEST(SlowFrames, AWordTypedBetweenTwoFramesArrivesWhole) {
    ShellRig s;
    s.fx.io().DeltaTime = 0.25f;
    s.probe = ShellRig::Probe::text;
    s.frames(4);
    ASSERT_TRUE(s.fx.io().WantTextInput);
    constexpr int shift = test::key_left_shift, key_o = 79, key_v = 86, key_i = 73, key_e = 69, key_m = 77;
    s.queue.push(down(shift));
    s.queue.push(down(key_m));
    s.queue.push(typed('M'));
    s.queue.push(up(key_m));
    s.queue.push(up(shift));
    for (const auto& [key, c] : std::vector<std::pair<int, char>>{{key_o, 'o'}, {key_v, 'v'}, {key_i, 'i'}, {key_e, 'e'}}) {
        s.queue.push(down(key));
        s.queue.push(typed(c));
        s.queue.push(up(key));
    }
    s.queued_frame();
    EXPECT_STREQ(s.text, "Movie");
    EXPECT_EQ(s.queue.waiting(), 0u);
    EXPECT_FALSE(s.fx.io().KeyShift);
    // A Backspace, then a letter in the same gap: the letter waits for the frame after the key,
    // so it is typed after the deletion.
    constexpr int key_backspace = 259;
    s.queue.push(down(key_backspace));
    s.queue.push(up(key_backspace));
    s.queue.push(down(key_e));
    s.queue.push(typed('E'));
    s.queue.push(up(key_e));
    for (int i = 0; i < 4; ++i) s.queued_frame();
    EXPECT_STREQ(s.text, "MoviE");
    // Ctrl+A as xdotool sends it (Ctrl let go before A), then a path typed over the selection:
    // the shortcut takes its frames, the path comes whole after it.
    constexpr int ctrl = test::key_left_ctrl, key_a = 65, slash = 47, key_t = 84, key_p = 80;
    for (const KeyEvent& e : {down(ctrl), down(key_a), up(ctrl), up(key_a)}) s.queue.push(e);
    for (const auto& [key, c] : std::vector<std::pair<int, char>>{
             {slash, '/'}, {key_t, 't'}, {key_m, 'm'}, {key_p, 'p'}, {slash, '/'}, {key_o, 'o'}})
        for (const KeyEvent& e : {down(key), typed(c), up(key)}) s.queue.push(e);
    for (int i = 0; i < 3; ++i) s.queued_frame();
    EXPECT_STREQ(s.text, "/tmp/o");
    EXPECT_EQ(s.queue.waiting(), 0u);
}

TEST(SlowFrames, TransportPressesActInTheFirstFrameAheadOfOtherInput) {
    ShellRig s;
    s.fx.io().DeltaTime = 0.25f;
    for (int i = 0; i < 3; ++i) s.controller().add_cue();
    s.posted.clear();
    constexpr int ctrl = test::key_left_ctrl, key_n = 78;
    // A backlog of shortcuts that takes a frame each, then two Space presses and a Shift+Esc.
    for (int i = 0; i < 3; ++i)
        for (const KeyEvent& e : {down(ctrl), down(key_n), up(key_n), up(ctrl)}) s.queue.push(e);
    for (const KeyEvent& e : {down(key_space), up(key_space), down(key_space), up(key_space)}) s.queue.push(e);
    for (const KeyEvent& e : {down(test::key_left_shift), down(key_esc), up(key_esc), up(test::key_left_shift)})
        s.queue.push(e);
    s.queued_frame();
    EXPECT_EQ(s.count<cmd::Go>(), 2) << "each press counts, in the frame that first sees it";
    EXPECT_EQ(s.count<cmd::Panic>(), 1);
    EXPECT_GT(s.queue.waiting(), 0u) << "the shortcuts still wait their turn";
    for (int i = 0; i < 16 && s.queue.waiting() > 0; ++i) s.queued_frame();
    EXPECT_EQ(s.controller().history.show().main_list().cues.size(), 6u) << "and all come";
    EXPECT_EQ(s.count<cmd::Go>(), 2);
    EXPECT_EQ(s.count<cmd::StopAll>(), 0) << "the Esc of Shift+Esc is no stop";
}

KeyEvent button(bool press, ImVec2 at, double time) { return {0, 0, press ? 1 : 0, 0, 0, 0, at.x, at.y, time}; }

// The keys that type a text, as the system reports them: each key's press, its character, its
// release (GLFW codes: letters upper case, Space 32).
void push_typed(KeyEventQueue& queue, const char* text) {
    for (const char* c = text; *c; ++c) {
        const int key = *c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c;
        queue.push(down(key));
        queue.push(typed(*c));
        queue.push(up(key));
    }
}

// Clicks into a field and what is typed straight after them, all pushed before the interface
// (four frames a second) draws a frame: the text goes into the field the clicks open, whole and
// in order, however many frames the clicks take; its Space is judged only once the clicks are
// handed over and the field has the keyboard, so it types a space and never reaches the
// transport; a Return commits, an Esc cancels and stops nothing. Then a Space with nothing ahead
// of it acts in the first frame.
TEST(SlowFrames, WhatIsTypedAtOnceAfterClicksGoesIntoTheFieldTheyOpen) {
    struct Case {
        const char* name;
        bool cue_list;  // a double click on cue 3's name cell; else one click into the inspector's name
        const char* typed;
        int last_key;
        const char* named;
    };
    const Case cases[] = {
        {"cue list cell, I x and Return", true, "I x", test::key_enter, "I x"},
        {"cue list cell, x and Esc", true, "x", test::key_escape, "Intro"},
        {"inspector name, \" x\" and Return", false, " x", test::key_enter, "Intro x"},
        {"inspector name, \" x\" and Esc", false, " x", test::key_escape, "Intro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRig s;
        s.fx.io().DeltaTime = 0.25f;
        ShowController& controller = s.controller();
        for (int i = 0; i < 5; ++i) controller.add_cue();
        const std::string cue3 = controller.history.show().main_list().cues.at(2).id;
        controller.edit_cue(cue3, "Cue name", [](Cue& cue) { cue.name = "Intro"; }, "");
        if (!c.cue_list) {
            controller.select_cue(cue3);
            s.window->inspector->naming_open = true;
        }
        for (int i = 0; i < 4; ++i) s.queued_frame();

        ImVec2 at;
        if (c.cue_list) {
            ASSERT_GT(s.window->cue_list->row_places().size(), 2u);
            const CueListPanel::RowPlace& row = s.window->cue_list->row_places()[2];
            at = ImVec2(row.card_left + 170, row.min.y + 20);
        } else {
            ASSERT_TRUE(s.window->inspector->placed.count("name"));
            // Scrolled into view, as the wheel would.
            ImGuiWindow* inspector = ImGui::FindWindowByName(s.window->inspector->window_name());
            ImGui::SetScrollY(inspector, inspector->Scroll.y + s.window->inspector->placed.at("name").max.y -
                                             inspector->InnerClipRect.Max.y + 40);
            for (int i = 0; i < 2; ++i) s.queued_frame();
            const auto& field = s.window->inspector->placed.at("name");
            ASSERT_TRUE(inspector->InnerClipRect.Contains(ImRect(field.min, field.max)));
            at = ImVec2(field.max.x - 6, field.centre().y);  // past its text: typing adds to the end
        }
        int heard = 0;
        s.queue.transport = [&](const KeyPress& p) {
            ++heard;
            s.window->press_transport_key(p);
        };
        s.posted.clear();
        s.queue.push(button(true, at, 0.00));
        s.queue.push(button(false, at, 0.03));
        if (c.cue_list) {
            s.queue.push(button(true, at, 0.08));
            s.queue.push(button(false, at, 0.11));
        }
        push_typed(s.queue, c.typed);
        s.queue.push(down(c.last_key));
        s.queue.push(up(c.last_key));
        for (int i = 0; i < 40 && s.queue.waiting() > 0; ++i) s.queued_frame();
        EXPECT_EQ(s.queue.waiting(), 0u);
        for (int i = 0; i < 4; ++i) s.queued_frame();

        EXPECT_EQ(controller.history.show().main_list().cues.at(2).name, c.named);
        EXPECT_EQ(s.count<cmd::Go>(), 0);
        EXPECT_EQ(s.count<cmd::StopAll>(), 0);
        EXPECT_EQ(heard, 0) << "the Space and the Esc were the field's";
        EXPECT_FALSE(s.fx.io().WantTextInput) << "the field is closed";

        s.queue.push(down(key_space));
        s.queue.push(up(key_space));
        s.queued_frame();
        EXPECT_EQ(s.count<cmd::Go>(), 1) << "a Space with nothing ahead acts in the first frame";
    }
}

// Behind a click still waiting its frames, a Space waits its turn too; Shift+Esc acts at once.
TEST(SlowFrames, BehindAClickASpaceWaitsItsTurnAndPanicDoesNot) {
    ShellRig s;
    s.fx.io().DeltaTime = 0.25f;
    for (int i = 0; i < 3; ++i) s.controller().add_cue();
    for (int i = 0; i < 3; ++i) s.queued_frame();
    const CueListPanel::RowPlace& row = s.window->cue_list->row_places().at(0);
    const ImVec2 at(row.chip_max.x + 10, (row.min.y + row.max.y) * 0.5f);
    s.posted.clear();
    s.queue.push(button(true, at, 0.00));
    s.queue.push(button(false, at, 0.03));
    for (const KeyEvent& e : {down(test::key_left_shift), down(key_esc), up(key_esc), up(test::key_left_shift),
                              down(key_space), up(key_space)})
        s.queue.push(e);
    s.queued_frame();
    EXPECT_EQ(s.count<cmd::Panic>(), 1);
    EXPECT_EQ(s.count<cmd::Go>(), 0);
    for (int i = 0; i < 16 && s.queue.waiting() > 0; ++i) s.queued_frame();
    s.queued_frame();
    EXPECT_EQ(s.count<cmd::Go>(), 1) << "in its turn, with no field open";
    EXPECT_EQ(s.count<cmd::Panic>(), 1);
    EXPECT_EQ(s.count<cmd::StopAll>(), 0) << "the Esc of Shift+Esc is no stop";
}

// Two presses of the left button over the empty part of a cue's GO TYPE column, as the system
// reports them (times in seconds), with the interface drawing a frame every 250 ms.
TEST(SlowFrames, ADoubleClickIsTakenFromThePressTimes) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<double, bool>>> gaps;  // (time, press) per gap between frames
        float second_dx;
        bool stands_by;
    };
    const Case cases[] = {
        {"both clicks in one gap", {{{0.00, true}, {0.03, false}, {0.08, true}, {0.11, false}}}, 0, true},
        {"the second click in the next gap", {{{0.20, true}, {0.23, false}}, {{0.28, true}, {0.31, false}}}, 0, true},
        {"held over a frame", {{{0.20, true}}, {{0.24, false}, {0.32, true}}, {{0.36, false}}}, 0, true},
        {"600 ms apart", {{{0.00, true}, {0.03, false}}, {}, {{0.60, true}, {0.63, false}}}, 0, false},
        {"40 px apart", {{{0.00, true}, {0.03, false}, {0.08, true}, {0.11, false}}}, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRig s;
        ImGuiIO& io = s.fx.io();
        io.DeltaTime = 0.25f;
        for (int i = 0; i < 3; ++i) s.controller().add_cue();
        s.frames(3);
        const CueListPanel::RowPlace& row = s.window->cue_list->row_places().at(1);
        const ImVec2 at(row.chip_max.x + 10, (row.min.y + row.max.y) * 0.5f);
        io.MousePos = at;
        s.posted.clear();
        MouseState mouse;
        int presses = 0;
        for (const auto& gap : c.gaps) {
            for (const auto& [time, press] : gap) {
                if (press) ++presses;
                const float x = at.x + (presses == 2 ? c.second_dx : 0);
                s.queue.push({0, 0, press ? 1 : 0, 0, 0, 0, x, at.y, time});
            }
            for (int i = 0; i < 6; ++i) {
                s.queue.deliver([&](const KeyEvent& e) {
                    if (e.button >= 0) mouse.take(e);
                });
                mouse.apply();
                if (!mouse.down[0]) io.MousePos = at;
                s.frames();
                if (s.queue.waiting() == 0) break;
            }
        }
        s.frames(2);
        EXPECT_EQ(s.count<cmd::StandBy>(), c.stands_by ? 1 : 0);
        EXPECT_FALSE(io.MouseDown[0]);
    }
}

// The pointer moved from a button to a tab and pressed there between two slow frames: the
// library gives the press to the tab (an item that may overlap others) only when the frame
// before saw it hovered, so the queue, told where each frame had the pointer, first hands a frame
// of the pointer where it went down. Without that the click is lost.
TEST(SlowFrames, APressWhereThePointerWasNotReachesTheTabItWentDownOn) {
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "the queue knows where the pointer was" : "it does not");
        test::UiFixture fx;
        ImGuiIO& io = fx.io();
        ImVec2 button_at, tab_at;
        bool second = false;
        auto draw = [&] {
            if (ImGui::BeginTabBar("tabs")) {
                if (ImGui::BeginTabItem("First")) ImGui::EndTabItem();
                second = ImGui::BeginTabItem("Second");
                tab_at = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()).GetCenter();
                if (second) ImGui::EndTabItem();
                ImGui::EndTabBar();
            }
            ImGui::Button("elsewhere", ImVec2(200, 60));
            button_at = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()).GetCenter();
        };
        fx.frame_in_window(draw);
        io.MousePos = button_at;
        for (int i = 0; i < 2; ++i) fx.frame_in_window(draw);
        ASSERT_FALSE(second);
        KeyEventQueue queue;
        if (told) queue.saw_pointer(io.MousePos.x, io.MousePos.y);
        MouseState mouse;
        queue.push({0, 0, 1, 0, 0, 0, tab_at.x, tab_at.y, 0.00});
        queue.push({0, 0, 0, 0, 0, 0, tab_at.x, tab_at.y, 0.03});
        for (int i = 0; i < 5; ++i) {
            io.MousePos = tab_at;  // where the back end finds the pointer now
            queue.deliver([&](const KeyEvent& e) { mouse.take(e); });
            mouse.apply();
            if (told) queue.saw_pointer(io.MousePos.x, io.MousePos.y);  // as the program tells it
            fx.frame_in_window(draw);
        }
        EXPECT_EQ(queue.waiting(), 0u);
        EXPECT_EQ(second, told);
    }
}

// ---------------------------------------------------------------------------------------------
// A field's text when a shortcut or a click comes at once after the typing.

// The operator's input on a clock of its own (seconds), as xdotool sends it: a key every 60 ms,
// a button held 30 ms, the clicks of a double click 80 ms apart, and the pointer moved before
// each click.
struct Operator {
    struct At {
        double t;
        KeyEvent e;
    };
    std::vector<At> events;
    std::vector<std::pair<double, ImVec2>> moves;
    double t = 0;
    double clock = 0;  // added to the times the events are made at: a try of its own, far from the last

    void push(double at, KeyEvent e) {
        e.time = clock + at;
        events.push_back({at, e});
    }
    void click(ImVec2 at, int times = 1) {
        moves.push_back({t, at});
        for (int i = 0; i < times; ++i) {
            push(t, button(true, at, t));
            push(t + 0.03, button(false, at, t + 0.03));
            t += 0.08;
        }
    }
    // Letters, digits, '.', '/' and spaces, each its key's press, its character, its release.
    void type(const char* text) {
        for (const char* c = text; *c; ++c) {
            const int key = *c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c;
            push(t, down(key));
            push(t, typed(*c));
            push(t + 0.03, up(key));
            t += 0.06;
        }
    }
    void key(int code, bool ctrl = false, bool shift = false) {
        if (ctrl) push(t, down(test::key_left_ctrl));
        if (shift) push(t, down(test::key_left_shift));
        push(t + 0.001, down(code));
        push(t + 0.013, up(code));
        if (shift) push(t + 0.014, up(test::key_left_shift));
        if (ctrl) push(t + 0.014, up(test::key_left_ctrl));
        t += 0.06;
    }
    void wait(double seconds) { t += seconds; }
};

// The interface drawing a frame every `period` seconds: each frame is handed what came since the
// one before, with the pointer where it is then (as the window system's back end reads it), until
// everything is handed and a few frames more have been drawn. `each_frame` runs before each.
void play(ShellRig& s, const Operator& op, double period, const std::function<void()>& each_frame = {}) {
    ImGuiIO& io = s.fx.io();
    io.DeltaTime = static_cast<float>(period);
    std::size_t next = 0, moved = 0;
    double now = period;
    s.queue.clock = [&] { return op.clock + now; };
    struct Unset {
        KeyEventQueue& q;
        ~Unset() { q.clock = nullptr; }
    } unset{s.queue};
    for (;; now += period) {
        while (moved < op.moves.size() && op.moves[moved].first <= now) io.MousePos = op.moves[moved++].second;
        while (next < op.events.size() && op.events[next].t <= now) s.queue.push(op.events[next++].e);
        if (each_frame) each_frame();
        s.queued_frame();
        if (next == op.events.size() && s.queue.waiting() == 0 && now > op.t + 6 * period) return;
        if (now > op.t + 200 * period) {
            ADD_FAILURE() << s.queue.waiting() << " events still waiting";
            return;
        }
    }
}

constexpr int key_q = 81, key_enter = test::key_enter, key_tab = test::key_tab, key_backspace = test::key_backspace;

// Five cues (cue 3 "Intro"), an anchor, a screen, a Tavik and an OSC trigger, saved in a folder;
// the main window with nothing drawn over it.
struct FieldRig : ShellRig {
    std::string cue3, screen1, tavik;
    std::filesystem::path folder;

    FieldRig() {
        probe_window = false;
        ShowController& c = controller();
        for (int i = 0; i < 5; ++i) c.add_cue();
        cue3 = list().cues.at(2).id;
        c.edit_cue(cue3, "Cue name", [](Cue& cue) { cue.name = "Intro"; });
        c.attach_tracking(&rig.tracking());
        c.edit_tindrel("Anchor", [](TrackingService& t) { t.set_anchor("E1", "Anchor 1", 1.2345f, 2, 0); });
        screen1 = c.add_screen(ScreenShape::plane);
        c.edit_screen(screen1, "Width", [](Screen& sc) { sc.width = 4.5678; });
        c.edit_lucimesh("Rig", [&](lu::Project& p) {
            p.taviks.push_back(lu::new_tavik("Foyer"));
            tavik = p.taviks.back().id;
        });
        c.edit_inputs("Add trigger", [](InputsConfig& inputs) {
            InputBinding b;
            b.id = "osc1";
            b.kind = input_kind_osc;
            b.address = "/trigger";
            inputs.bindings.push_back(b);
        });
        folder = rig.folder / "show";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(c.save_to(folder, false));
        c.update();
        frames(4);
    }
    ~FieldRig() {
        rig.tracking().stop_tracking();
        controller().attach_tracking(nullptr);
    }
    const CueList& list() { return controller().history.show().main_list(); }
    // Scrolls the window `name` (or its child holding the point) down so that `y` is in view.
    void scroll_to(const char* name, float y) {
        ImGuiWindow* root = ImGui::FindWindowByName(name);
        ASSERT_NE(root, nullptr) << name;
        for (ImGuiWindow* w : GImGui->Windows) {
            if (w->RootWindow != root || w->ScrollMax.y <= 0) continue;
            if (y > w->InnerClipRect.Max.y - 30) ImGui::SetScrollY(w, w->Scroll.y + y - w->InnerClipRect.Max.y + 60);
        }
        frames(3);
    }
};

enum class Field {
    cue_cell, inspector_name, inspector_notes, anchor_name, stage_width, tavik_name, osc_address,
    cue_length_cell, inspector_number, prewait, cue_fade, crossfade_in, stage_height, stage_across, pixels_across,
    anchor_x, tavik_universe, show_name, group_name, stage_turn
};

const char* field_name(Field f) {
    switch (f) {
    case Field::cue_cell: return "cue list name cell";
    case Field::inspector_name: return "inspector cue name";
    case Field::inspector_notes: return "inspector cue notes";
    case Field::anchor_name: return "Tracking anchor name";
    case Field::stage_width: return "Stage screen width";
    case Field::tavik_name: return "Lucimesh Tavik name";
    case Field::osc_address: return "OSC trigger address";
    case Field::cue_length_cell: return "cue list length cell";
    case Field::inspector_number: return "inspector cue number";
    case Field::prewait: return "inspector Pre-wait";
    case Field::cue_fade: return "inspector Fade out all";
    case Field::crossfade_in: return "inspector crossfade in";
    case Field::stage_height: return "Stage screen height";
    case Field::stage_across: return "Stage screen across";
    case Field::pixels_across: return "Stage screen pixels across";
    case Field::anchor_x: return "Tracking anchor X";
    case Field::tavik_universe: return "Lucimesh Tavik universe";
    case Field::show_name: return "show name";
    case Field::group_name: return "cue list group name";
    case Field::stage_turn: return "Stage screen turn";
    }
    return "";
}

// What the field edits, read from a show as text.
std::string field_value(const Show& show, Field f) {
    const Cue& cue3 = show.main_list().cues.at(2);
    const Screen& screen = show.stage.screens.at(0);
    const auto anchor = [&](const char* key) {
        const nlohmann::json setup = nlohmann::json::parse(show.tindrel);
        for (const auto& a : setup.at("anchors"))
            if (a.at("eui") == "E1") return a.at(key);
        return nlohmann::json("(no anchor)");
    };
    switch (f) {
    case Field::cue_cell:
    case Field::inspector_name: return cue3.name;
    case Field::inspector_notes: return cue3.notes;
    case Field::anchor_name: return anchor("name").get<std::string>();
    case Field::stage_width: return length_text(screen.width, LengthUnits::metric);
    case Field::tavik_name: return show.lucimesh.taviks.at(0).name;
    case Field::osc_address: return show.inputs.bindings.at(0).address;
    case Field::cue_length_cell: return cue3.length_follows_files ? "files" : time_text(cue3.duration);
    case Field::inspector_number: return cue3.number;
    case Field::prewait: return time_text(cue3.prewait);
    case Field::cue_fade: return cue3.fade_out_all < 0 ? "the show's" : time_text(cue3.fade_out_all);
    case Field::crossfade_in: return cue3.crossfade_in < 0 ? "the show's" : time_text(cue3.crossfade_in);
    case Field::stage_height: return length_text(screen.height, LengthUnits::metric);
    case Field::stage_across: return length_text(screen.x, LengthUnits::metric);
    case Field::pixels_across: return std::to_string(screen.pixels_across);
    case Field::anchor_x: {
        const nlohmann::json x = anchor("x");
        return x.is_number() ? length_text(x.get<double>() / 1000, LengthUnits::metric) : x.dump();  // mm
    }
    case Field::tavik_universe: return std::to_string(show.lucimesh.taviks.at(0).control_universe);
    case Field::show_name: return show.name;
    case Field::stage_turn: return std::to_string(screen.turn);
    case Field::group_name:
        for (const CueGroup& g : show.main_list().groups)
            if (g.id == show.main_list().cues.at(3).group) return g.name;
        return "(no group)";
    }
    return "";
}

// Shows the field's screen and panel, and returns where a click opens it (a double click on the
// cue list's cell); past the end of its text, so that typing adds to it.
ImVec2 open_place(FieldRig& r, Field f) {
    MainWindow& w = *r.window;
    ShowController& c = r.controller();
    switch (f) {
    case Field::cue_cell:
    case Field::cue_length_cell:
    case Field::inspector_name:
    case Field::inspector_notes:
    case Field::inspector_number:
    case Field::prewait:
    case Field::cue_fade:
    case Field::crossfade_in:
    case Field::show_name:
    case Field::group_name:
    case Field::osc_address: w.screen = 0; break;
    case Field::anchor_name:
    case Field::anchor_x: w.screen = 1; break;
    case Field::tavik_name:
    case Field::tavik_universe: w.screen = 2; break;
    case Field::stage_width:
    case Field::stage_height:
    case Field::stage_across:
    case Field::stage_turn:
    case Field::pixels_across: w.screen = 4; break;
    }
    r.frames(3);
    if (f == Field::cue_cell) {
        // On the name, where the cell's field opens.
        const CueListPanel::RowPlace& row = w.cue_list->row_places().at(2);
        return ImVec2(row.card_left + 170, row.min.y + 20);
    }
    if (f == Field::cue_length_cell) {
        const CueListPanel::RowPlace& row = w.cue_list->row_places().at(2);
        const auto span = CueListColumns::make(row.max.x - row.card_left, ui::ui_scale()).cell_span(3);
        return ImVec2(row.card_left + (span.first + span.second) / 2, row.min.y + 20);
    }
    if (f == Field::group_name) {
        // Cues 4 and 5 grouped: their header, above cue 4, is renamed by a double click.
        c.select_cue(r.list().cues.at(3).id);
        c.select_range_to(r.list().cues.at(4).id);
        c.group_selected();
        r.frames(3);
        const CueListPanel::RowPlace& row = w.cue_list->row_places().at(3);
        return ImVec2(row.card_left + 60, row.min.y - 16);
    }
    if (f == Field::show_name) {
        c.select_screen("");
        c.clear_selection();
        r.frames(3);
        const ui::ItemPlace& at = w.inspector->placed.at("show_name");
        return ImVec2(at.max.x - 6, at.centre().y);
    }
    if (f == Field::inspector_name || f == Field::inspector_notes || f == Field::inspector_number ||
        f == Field::prewait || f == Field::cue_fade || f == Field::crossfade_in) {
        const char* place = f == Field::inspector_name     ? "name"
                            : f == Field::inspector_notes  ? "notes"
                            : f == Field::inspector_number ? "number"
                            : f == Field::prewait          ? "prewait"
                            : f == Field::cue_fade         ? "cue_fade"
                                                           : "cue_xin";
        c.select_cue(r.cue3);
        w.inspector->naming_open = w.inspector->notes_open = true;
        r.frames(3);
        r.scroll_to(w.inspector->window_name(), w.inspector->placed.at(place).max.y);
        const ui::ItemPlace& at = w.inspector->placed.at(place);
        return ImVec2(at.max.x - 6, at.centre().y);
    }
    if (f == Field::osc_address) {
        w.setup->select("Inputs");
        w.dock().select_tab(window_id(w.setup->window_name()));
        r.frames(3);
        r.scroll_to(w.setup->window_name(), w.inputs->places.at("trigger 1").y);
        return w.inputs->places.at("trigger 1");
    }
    if (f == Field::anchor_name || f == Field::anchor_x) {
        const std::string place = f == Field::anchor_name ? "anchor E1 name" : "anchor E1 x";
        r.scroll_to(w.tracking_panel->window_name(), w.tracking_panel->places.at(place).y);
        return w.tracking_panel->places.at(place);
    }
    if (f == Field::tavik_name || f == Field::tavik_universe) {
        w.lucimesh->selection = "tavik:" + r.tavik;
        r.frames(3);
        const char* place = f == Field::tavik_name ? "tavik/##name" : "tavik/##cu";
        r.scroll_to(w.lucimesh->window_name(), w.lucimesh->centres.at(place).y);
        return w.lucimesh->centres.at(place);
    }
    c.select_screen(r.screen1);
    r.frames(3);
    const char* place = f == Field::stage_width    ? "screen/w"
                        : f == Field::stage_height ? "screen/h"
                        : f == Field::stage_across ? "screen/x"
                        : f == Field::stage_turn   ? "screen/yaw"
                                                   : "screen/pw";
    r.scroll_to(w.stage_screen->window_name(), w.stage_screen->placed.at(place).max.y);
    return w.stage_screen->placed.at(place).centre();
}

// The pointer moved to where the field opens, a frame drawn there; the engine's commands from
// then on.
ImVec2 point_at(FieldRig& r, Field f) {
    const ImVec2 at = open_place(r, f);
    r.fx.io().MousePos = at;
    r.queued_frame();
    r.posted.clear();
    return at;
}

enum class Then { enter, save, quit, screen, undo };

const char* then_name(Then t) {
    switch (t) {
    case Then::enter: return "Return";
    case Then::save: return "Ctrl+S";
    case Then::quit: return "Ctrl+Q";
    case Then::screen: return "Ctrl+2 (Ctrl+1 on the Tracking screen)";
    case Then::undo: return "Ctrl+Z, then Return";
    }
    return "";
}

// A field opened as an operator opens it, typed into and followed at once by a key, with the
// interface drawing a frame every 16 or every 250 ms: the show (and after Ctrl+S the show file)
// holds what the field showed, Ctrl+Q asks the save question, and nothing GOes (the texts hold a
// space). Ctrl+Z is the field's own undo of its last key. Where the field held its text already
// the row is left out: after Return (but for a trigger's address at 250 ms), after Ctrl+Z at 16
// ms, after a click on another cue (or another anchor, screen, canvas: the field is left in the
// frame of the press, before the selection moves), and for the inspector's name at 16 ms, which
// stores every key as it comes.
TEST(SlowFrames, AFieldGivesWhatItShowsBeforeWhatFollowsTheTypingActs) {
    struct Typing {
        Field field;
        int clicks;  // a double click opens the cue list's cell
        const char* typed;
        const char* shows;       // the field after the typing
        const char* after_undo;  // and after its own undo of the last key
    };
    const Typing typings[] = {
        {Field::cue_cell, 2, "Intro scene", "Intro scene", "Intro scen"},
        {Field::inspector_name, 1, " z", "Intro z", "Intro "},
        {Field::anchor_name, 1, " left", "Anchor 1 left", "Anchor 1 lef"},
        {Field::stage_width, 1, "5.25", "5.25 m", "5.20 m"},
        {Field::tavik_name, 1, " left", "Foyer left", "Foyer lef"},
        {Field::osc_address, 1, "/fast", "/trigger/fast", "/trigger/fas"},
    };
    struct Rows {
        Field field;
        std::vector<Then> at_16_ms, at_250_ms;
    };
    using T = Then;
    const Rows rows[] = {
        {Field::cue_cell, {T::save, T::quit, T::screen}, {T::save, T::quit, T::screen, T::undo}},
        {Field::inspector_name, {}, {T::save, T::quit, T::screen, T::undo}},
        {Field::anchor_name, {T::save, T::quit, T::screen}, {T::save, T::quit, T::screen, T::undo}},
        {Field::stage_width, {T::save, T::quit, T::screen}, {T::save, T::quit, T::screen, T::undo}},
        {Field::tavik_name, {T::save, T::quit, T::screen}, {T::save, T::quit, T::screen, T::undo}},
        {Field::osc_address, {T::save, T::quit, T::screen, T::undo}, {T::save, T::quit, T::screen, T::undo, T::enter}},
    };
    struct Case {
        Field field;
        Then then;
        int period_ms;
    };
    std::vector<Case> cases;
    for (const Rows& r : rows) {
        for (Then then : r.at_16_ms) cases.push_back({r.field, then, 16});
        for (Then then : r.at_250_ms) cases.push_back({r.field, then, 250});
    }
    for (const Case& c : cases) {
        const Typing& k = *std::find_if(std::begin(typings), std::end(typings),
                                        [&](const Typing& t) { return t.field == c.field; });
        SCOPED_TRACE(std::string(field_name(c.field)) + ", then " + then_name(c.then) + ", a frame every " +
                     std::to_string(c.period_ms) + " ms");
        FieldRig r;
        ShowController& controller = r.controller();
        const ImVec2 at = point_at(r, c.field);
        Operator op;
        op.click(at, k.clicks);
        op.type(k.typed);
        const bool tracking = c.field == Field::anchor_name;
        switch (c.then) {
        case Then::enter: op.key(key_enter); break;
        case Then::save: op.key(key_s, true); break;
        case Then::quit: op.key(key_q, true); break;
        case Then::screen: op.key(tracking ? key_1 : key_2, true); break;
        case Then::undo:
            op.key(key_z, true);
            op.wait(0.3);
            op.key(key_enter);
            break;
        }
        play(r, op, c.period_ms / 1000.0);

        const std::string shown = c.then == Then::undo ? k.after_undo : k.shows;
        EXPECT_EQ(field_value(controller.history.show(), c.field), shown);
        if (c.then == Then::save) {
            ASSERT_TRUE(controller.finish_saving());
            const OpenShowResult saved = load_show_folder(r.folder);
            ASSERT_TRUE(saved.ok) << saved.error;
            EXPECT_EQ(field_value(saved.show, c.field), shown) << "in show.json";
            EXPECT_FALSE(controller.is_unsaved());
        }
        if (c.then == Then::quit) {
            EXPECT_FALSE(controller.may_quit());
            EXPECT_EQ(controller.pending_action, ShowController::PendingAction::Quit);
            const ImGuiWindow* question = ImGui::GetTopMostPopupModal();
            EXPECT_TRUE(question && std::strstr(question->Name, "###ask_save")) << "the save question is up";
        }
        if (c.then == Then::screen) {
            EXPECT_EQ(r.window->screen, tracking ? 0 : 1);
        }
        EXPECT_EQ(r.count<cmd::Go>(), 0);
    }
}

// Ctrl+S takes what the field shows and gives the field the keyboard back, its caret where it
// was: what is typed at once after it joins the text, and a Ctrl+Q at once after that asks the
// save question about it. (The inspector's name, stored at every key, loses nothing at 16 ms.)
TEST(SlowFrames, AFieldHasTheKeyboardBackAfterASave) {
    struct Case {
        Field field;
        int clicks;
        const char* first;
        const char* saved;
        const char* then;  // typed after the save
        int period_ms;
    };
    const Case cases[] = {
        {Field::cue_cell, 2, "Intro scene", "Intro scene", "Intro scene x", 16},
        {Field::cue_cell, 2, "Intro scene", "Intro scene", "Intro scene x", 250},
        {Field::tavik_name, 1, " left", "Foyer left", "Foyer left x", 16},
        {Field::tavik_name, 1, " left", "Foyer left", "Foyer left x", 250},
        {Field::inspector_name, 1, " z", "Intro z", "Intro z x", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(field_name(c.field)) + ", a frame every " + std::to_string(c.period_ms) + " ms");
        FieldRig r;
        ShowController& controller = r.controller();
        const ImVec2 at = point_at(r, c.field);
        Operator op;
        op.click(at, c.clicks);
        op.type(c.first);
        op.key(key_s, true);
        op.type(" x");
        op.key(key_q, true);
        play(r, op, c.period_ms / 1000.0);
        ASSERT_TRUE(controller.finish_saving());
        const OpenShowResult saved = load_show_folder(r.folder);
        ASSERT_TRUE(saved.ok) << saved.error;
        EXPECT_EQ(field_value(saved.show, c.field), c.saved) << "in show.json";
        EXPECT_EQ(field_value(controller.history.show(), c.field), c.then);
        EXPECT_EQ(controller.pending_action, ShowController::PendingAction::Quit);
        const ImGuiWindow* question = ImGui::GetTopMostPopupModal();
        EXPECT_TRUE(question && std::strstr(question->Name, "###ask_save")) << "the save question is up";
        EXPECT_EQ(r.count<cmd::Go>(), 0);
    }
}

// A click inside the field that has the keyboard, past its text, keeps the field (and puts the
// caret at the end), whether the field took the keyboard from a click or was given it (the
// length's text box, which opens on the drag's click), and in a box of several lines: what is
// typed after it joins the text, and Ctrl+S saves the whole. (The notes, stored at every key,
// lose nothing at 16 ms.)
TEST(SlowFrames, AClickInsideTheFieldThatHasTheKeyboardKeepsIt) {
    struct Case {
        Field field;
        const char* first;
        const char* then;
        const char* saved;
        int period_ms;
    };
    const Case cases[] = {
        {Field::stage_width, "5.25", "5", "5.255 m", 16},
        {Field::stage_width, "5.25", "5", "5.255 m", 250},
        {Field::tavik_name, " left", " x", "Foyer left x", 16},
        {Field::tavik_name, " left", " x", "Foyer left x", 250},
        {Field::inspector_notes, "first", " x", "first x", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(field_name(c.field)) + ", a frame every " + std::to_string(c.period_ms) + " ms");
        FieldRig r;
        const ImVec2 at = point_at(r, c.field);
        Operator op;
        op.click(at);
        op.type(c.first);
        op.wait(0.3);
        op.click(at);
        op.type(c.then);
        op.key(key_s, true);
        play(r, op, c.period_ms / 1000.0);
        ASSERT_TRUE(r.controller().finish_saving());
        const OpenShowResult saved = load_show_folder(r.folder);
        ASSERT_TRUE(saved.ok) << saved.error;
        EXPECT_EQ(field_value(saved.show, c.field), c.saved);
        EXPECT_EQ(r.count<cmd::Go>(), 0);
    }
}

// Visits that end with the text they began with, left with Return, Tab or a click elsewhere,
// leave no undo step, as Esc's already do: Ctrl+Z then undoes the step before the visit, and
// nothing else changed. The name and number are typed into and typed back (the inspector stores
// them at every key); the lengths, shown to the millimetre (4.568 m of 4.5678, 1.235 m of
// 1.2345), are opened and left as they are.
TEST(SlowFrames, AVisitThatEndsWithTheTextItBeganWithLeavesNoStep) {
    enum class Visit { name, number, stage_width, anchor_x };
    enum class Leave { enter, tab, click };
    struct Case {
        Visit visit;
        Leave leave;
    };
    std::vector<Case> cases;
    for (Visit v : {Visit::name, Visit::number, Visit::stage_width, Visit::anchor_x})
        for (Leave l : {Leave::enter, Leave::tab, Leave::click}) cases.push_back({v, l});
    const char* const visit_names[] = {"inspector cue name", "inspector cue number", "Stage screen width",
                                       "Tracking anchor X"};
    const char* const leave_names[] = {"Return", "Tab", "a click elsewhere"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(visit_names[static_cast<int>(c.visit)]) + ", left with " +
                     leave_names[static_cast<int>(c.leave)]);
        FieldRig r;
        ShowController& controller = r.controller();
        MainWindow& w = *r.window;
        ImVec2 at, away;
        if (c.visit == Visit::name || c.visit == Visit::number) {
            at = open_place(r, Field::inspector_name);
            const ui::ItemPlace& field = w.inspector->placed.at(c.visit == Visit::name ? "name" : "number");
            at = ImVec2(field.max.x - 6, field.centre().y);
            away = ImVec2(field.min.x + 8, field.min.y - 8);  // its caption
        } else if (c.visit == Visit::stage_width) {
            at = open_place(r, Field::stage_width);
            const ui::ItemPlace& name = w.stage_screen->placed.at("screen/name");
            away = ImVec2(name.min.x + 8, name.min.y - 8);  // the card's caption
        } else {
            open_place(r, Field::anchor_name);
            at = w.tracking_panel->places.at("anchor E1 x");
            const ImGuiWindow* panel = ImGui::FindWindowByName(w.tracking_panel->window_name());
            away = ImVec2(panel->InnerRect.Min.x + 9, at.y);  // the anchor's online badge
        }
        const std::string top = controller.history.undo_label();
        const std::size_t steps = controller.history.undo_steps().size();
        controller.edit_cue(r.cue3, "Before the visit", [](Cue& cue) { cue.notes = "before"; });
        const Show before = controller.history.show();
        r.fx.io().MousePos = at;
        r.queued_frame();
        Operator op;
        op.click(at);
        if (c.visit == Visit::name) {
            op.type("x");
            op.key(key_backspace);
        } else if (c.visit == Visit::number) {
            op.type("1");
            op.key(key_backspace);
        }
        switch (c.leave) {
        case Leave::enter: op.key(key_enter); break;
        case Leave::tab: op.key(key_tab); break;
        case Leave::click: op.click(away); break;
        }
        // Whatever field took the keyboard after it is left as it is; then the show's undo.
        op.wait(0.3);
        op.key(test::key_escape);
        op.wait(0.3);
        op.key(key_z, true);
        play(r, op, 0.016);

        const Cue& cue3 = r.list().cues.at(2);
        EXPECT_EQ(cue3.notes, "") << "Ctrl+Z undid the step before the visit";
        EXPECT_EQ(controller.history.undo_label(), top) << "and only it";
        EXPECT_EQ(controller.history.undo_steps().size(), steps);
        EXPECT_EQ(cue3.name, "Intro");
        EXPECT_EQ(cue3.number, before.main_list().cues.at(2).number);
        EXPECT_EQ(controller.history.show().stage.screens.at(0).width, 4.5678);
        EXPECT_EQ(field_value(controller.history.show(), Field::anchor_name), "Anchor 1");
        EXPECT_EQ(controller.history.show().tindrel, before.tindrel) << "the anchor where it was";
    }
}

// ---------------------------------------------------------------------------------------------
// After Ctrl+S the field goes on with what it showed.

// Each kind of field, opened as an operator opens it, typed into, saved with Ctrl+S, typed on and
// left with Return: what the show holds then. Time and number fields that select their text as
// they open take "1", Ctrl+S, "5"; lengths "4", Ctrl+S, ".5 m"; names, whose caret goes past their
// text, "A", Ctrl+S, "B". With a space typed after the save, it joins the text (a time or a length
// reads through it) or the field refuses it.
struct GoesOn {
    Field field;
    int clicks;  // a double click opens a cue list cell
    const char* first;
    const char* then;
    const char* saved;       // the show file after Ctrl+S
    const char* typed_on;    // the show after the whole visit
    const char* with_space;  // the same with a space typed after the save
};
const GoesOn goes_on[] = {
    {Field::cue_cell, 2, "A", "B", "A", "AB", "A B"},
    {Field::cue_length_cell, 2, "1", "5", "0:01", "0:15", "0:15"},
    {Field::inspector_name, 1, "A", "B", "IntroA", "IntroAB", "IntroA B"},
    {Field::inspector_number, 1, "1", "5", "31", "315", "31"},
    {Field::prewait, 1, "1", "5", "0:01", "0:15", "0:15"},
    {Field::cue_fade, 1, "1", "5", "0:01", "0:15", "0:15"},
    {Field::crossfade_in, 1, "1", "5", "0:01", "0:15", "0:15"},
    {Field::stage_width, 1, "4", ".5 m", "4.00 m", "4.50 m", "4.50 m"},
    {Field::stage_height, 1, "4", ".5 m", "4.00 m", "4.50 m", "4.50 m"},
    {Field::stage_across, 1, "4", ".5 m", "4.00 m", "4.50 m", "4.50 m"},
    {Field::pixels_across, 1, "19", "20", "19", "1920", "1920"},
    {Field::anchor_name, 1, "A", "B", "Anchor 1A", "Anchor 1AB", "Anchor 1A B"},
    {Field::anchor_x, 1, "4", ".5 m", "4.00 m", "4.50 m", "4.50 m"},
    {Field::tavik_name, 1, "A", "B", "FoyerA", "FoyerAB", "FoyerA B"},
    {Field::tavik_universe, 1, "2", "5", "2", "25", "25"},
    {Field::osc_address, 1, "A", "B", "/triggerA", "/triggerAB", "/triggerA"},  // no space in an address
    {Field::show_name, 1, "A", "B", "showA", "showAB", "showA B"},  // named after its folder
    {Field::group_name, 2, "A", "B", "A", "AB", "A B"},
};

enum class AfterSave { typed_on, space_typed, left_as_saved, escape };

// One visit of each of those kinds of field (every kind when none are named) at 16 and at 250 ms
// a frame: no GO and no Stop, whatever is typed after the save; the checks of what follows the
// visit are the caller's.
template <class Check>
void each_visit_after_a_save(AfterSave after, std::vector<Field> kinds, Check check) {
    for (const GoesOn& k : goes_on) {
        if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), k.field) == kinds.end()) continue;
        for (const int period_ms : {16, 250}) {
            SCOPED_TRACE(std::string(field_name(k.field)) + ", a frame every " + std::to_string(period_ms) + " ms");
            FieldRig r;
            const ImVec2 at = point_at(r, k.field);
            const std::string before = field_value(r.controller().history.show(), k.field);
            const std::size_t steps = r.controller().history.undo_steps().size();
            Operator op;
            op.click(at, k.clicks);
            op.type(k.first);
            op.key(key_s, true);
            if (after == AfterSave::space_typed) op.type(" ");
            if (after == AfterSave::typed_on || after == AfterSave::space_typed) op.type(k.then);
            op.key(after == AfterSave::escape ? test::key_escape : key_enter);
            op.wait(0.3);
            if (after == AfterSave::typed_on) op.key(key_z, true);  // the show's undo, out of the field
            play(r, op, period_ms / 1000.0);
            EXPECT_EQ(r.count<cmd::Go>(), 0);
            EXPECT_EQ(r.count<cmd::StopAll>(), 0);
            ASSERT_TRUE(r.controller().finish_saving());
            const OpenShowResult saved = load_show_folder(r.folder);
            ASSERT_TRUE(saved.ok) << saved.error;
            EXPECT_EQ(field_value(saved.show, k.field), k.saved) << "in show.json";
            check(r, k, before, steps);
        }
    }
}

// Typed on after the save, the field ends with the whole of what was typed, and the visit is one
// undo step: Ctrl+Z then brings back what the field held before it.
TEST(SlowFrames, AfterASaveTheFieldGoesOnWithWhatItShowed) {
    each_visit_after_a_save(AfterSave::typed_on, {}, [](FieldRig& r, const GoesOn& k, const std::string& before,
                                                        std::size_t steps) {
        const ShowController& c = r.controller();
        EXPECT_EQ(field_value(c.history.redo_steps().empty() ? c.history.show() : c.history.redo_steps().back().show(),
                              k.field),
                  k.typed_on)
            << "at the end of the visit";
        EXPECT_EQ(field_value(c.history.show(), k.field), before) << "after Ctrl+Z";
        EXPECT_EQ(c.history.undo_steps().size(), steps);
    });
}

// A space typed after the save reaches the field, never the transport: a length or a time reads
// through it. (The names, numbers, cue list cells and trigger address took it before as they do
// now: they are left out.)
TEST(SlowFrames, AfterASaveASpaceGoesToTheField) {
    const std::vector<Field> kinds = {Field::prewait,      Field::cue_fade,     Field::crossfade_in, Field::stage_width,
                                      Field::stage_height, Field::stage_across, Field::anchor_x};
    each_visit_after_a_save(AfterSave::space_typed, kinds, [](FieldRig& r, const GoesOn& k, const std::string&,
                                                              std::size_t) {
        EXPECT_EQ(field_value(r.controller().history.show(), k.field), k.with_space);
    });
}

// Left with the text the save took, a cue list time cell makes no second step and the show stays
// saved. (The other fields made none before either: they are left out.)
TEST(SlowFrames, AFieldLeftWithTheTextASaveTookLeavesTheShowSaved) {
    each_visit_after_a_save(AfterSave::left_as_saved, {Field::cue_length_cell}, [](FieldRig& r, const GoesOn& k,
                                                                                   const std::string&, std::size_t steps) {
        const ShowController& c = r.controller();
        EXPECT_EQ(field_value(c.history.show(), k.field), k.saved);
        EXPECT_FALSE(c.is_unsaved());
        EXPECT_EQ(c.history.undo_steps().size(), steps + 1);
    });
}

// A field that is not drawn again after the save cannot have the keyboard back: what is typed
// after the save goes nowhere, and its Space and the Esc that ends it fire nothing (it is said in
// the log). The next Space GOes.
TEST(SlowFrames, KeysTypedAfterASaveIntoAFieldThatDidNotComeBackFireNothing) {
    for (const int period_ms : {16, 250}) {
        SCOPED_TRACE("a frame every " + std::to_string(period_ms) + " ms");
        FieldRig r;
        r.probe_window = true;
        r.probe = ShellRig::Probe::text;
        r.probe_goes_at_save = true;
        r.frames(4);
        r.queued_frame();  // the queue sees the field that has the keyboard
        ASSERT_TRUE(r.fx.io().WantTextInput);
        r.posted.clear();
        const uint64_t mark = test::log_mark();
        Operator op;
        op.type("a");
        op.key(key_s, true);
        op.type(" b c");
        op.key(test::key_escape);
        op.wait(0.3);
        play(r, op, period_ms / 1000.0);
        EXPECT_EQ(r.probe, ShellRig::Probe::none) << "the field is gone";
        EXPECT_EQ(r.count<cmd::Go>(), 0);
        EXPECT_EQ(r.count<cmd::StopAll>(), 0);
        EXPECT_NE(test::log_since(mark).find("WARN  [UI] The field typed into when the show was saved did not come back"),
                  std::string::npos);
        Operator then;
        then.type(" ");
        play(r, then, period_ms / 1000.0);
        EXPECT_EQ(r.count<cmd::Go>(), 1) << "after the Esc";
        EXPECT_STREQ(r.text, "a");
    }
}

// After the save the field has the keyboard back with the very text and caret it had, whatever it
// edits: a time (not the stored time written afresh), a length, the group's name, and a drag typed
// into, which the widget library would fill with its value formatted. (The names, numbers and
// cue list cells had it before: they are left out.)
TEST(SlowFrames, AfterASaveTheFieldHasTheTextAndCaretItHad) {
    std::vector<GoesOn> kinds;
    for (const GoesOn& k : goes_on)
        for (Field f : {Field::prewait, Field::cue_fade, Field::crossfade_in, Field::stage_width, Field::stage_height,
                        Field::stage_across, Field::anchor_x, Field::group_name})
            if (k.field == f) kinds.push_back(k);
    kinds.push_back({Field::stage_turn, 1, "12", "", "", "", ""});
    struct Shown {
        ImGuiID id = 0;
        std::string text;
        int cursor = -1;
    };
    const auto shown = [] {
        const ImGuiInputTextState& state = GImGui->InputTextState;
        Shown s;
        if (GImGui->ActiveId == 0 || state.ID != GImGui->ActiveId) return s;
        s.id = state.ID;
        s.text.resize(static_cast<std::size_t>(state.CurLenA) + 1);
        ImTextStrToUtf8(s.text.data(), static_cast<int>(s.text.size()), state.TextW.Data, state.TextW.Data + state.CurLenW);
        s.text.resize(std::strlen(s.text.c_str()));
        s.cursor = state.Stb.cursor;
        return s;
    };
    for (const GoesOn& k : kinds) {
        for (const int period_ms : {16, 250}) {
            SCOPED_TRACE(std::string(field_name(k.field)) + ", a frame every " + std::to_string(period_ms) + " ms");
            FieldRig r;
            const ImVec2 at = point_at(r, k.field);
            Operator op;
            op.click(at, k.clicks);
            op.type(k.first);
            op.wait(0.3);
            play(r, op, period_ms / 1000.0);
            const Shown before = shown();
            ASSERT_NE(before.id, 0u) << "the field has the keyboard";
            Operator save;
            save.key(key_s, true);
            save.wait(0.5);
            play(r, save, period_ms / 1000.0);
            const Shown after = shown();
            EXPECT_EQ(after.id, before.id);
            EXPECT_EQ(after.text, before.text);
            EXPECT_EQ(after.cursor, before.cursor);
            EXPECT_EQ(r.count<cmd::Go>(), 0);
        }
    }
}

// Esc straight after the save leaves the field that has the keyboard back, as the saved value,
// and stops nothing. (The fields that came back before did the same: they are left out.)
TEST(SlowFrames, AfterASaveEscLeavesTheFieldAndStopsNothing) {
    each_visit_after_a_save(AfterSave::escape, {Field::stage_width, Field::anchor_x},
                            [](FieldRig& r, const GoesOn& k, const std::string&, std::size_t) {
                                EXPECT_EQ(field_value(r.controller().history.show(), k.field), k.saved);
                                EXPECT_FALSE(r.controller().is_unsaved());
                            });
}

// ---------------------------------------------------------------------------------------------
// A Space meant as GO always fires, and Tab goes to the next field, at any frame rate.

// When the Space comes after the key that leaves the field: pushed before the frame after the one
// that hands that key, or so long after it on the operator's clock.
enum class SpaceAfter { next_frame, ms_30, ms_200 };

const char* space_after_name(SpaceAfter a) {
    switch (a) {
    case SpaceAfter::next_frame: return "in the frame after it is handed";
    case SpaceAfter::ms_30: return "30 ms after it";
    case SpaceAfter::ms_200: return "200 ms after it";
    }
    return "";
}

// The kinds of field: text, number, time, length, a cue list cell and an Inputs trigger.
const std::vector<Field> leaving_kinds = {Field::show_name, Field::inspector_number, Field::prewait,
                                          Field::stage_width, Field::cue_cell,         Field::osc_address};

const GoesOn& kind_of(Field f) {
    return *std::find_if(std::begin(goes_on), std::end(goes_on), [&](const GoesOn& k) { return k.field == f; });
}

// Each kind of field opened, typed into and left with Return, Esc or a click just above it (on
// its caption), then a Space: exactly one GO, whenever the Space comes, and the field holds what
// was typed (Return, the click) or what it held (Esc), with no space in it. The field is opened
// once the interface is at rest, as an operator does.
TEST(SlowFrames, ASpaceAfterAKeyThatLeavesAFieldIsOneGo) {
    for (const Field f : leaving_kinds) {
        const GoesOn& k = kind_of(f);
        for (const int period_ms : {16, 250}) {
            FieldRig r;
            const ImVec2 at = point_at(r, f);
            const std::string before = field_value(r.controller().history.show(), f);
            const double period = period_ms / 1000.0;
            int tries = 0;
            constexpr int click = 0;  // a click above the field
            for (const int leave : {key_enter, test::key_escape, click}) {
                for (const SpaceAfter after : {SpaceAfter::next_frame, SpaceAfter::ms_30, SpaceAfter::ms_200}) {
                    SCOPED_TRACE(std::string(field_name(f)) + " left with " +
                                 (leave == key_enter ? "Return" : leave == click ? "a click above it" : "Esc") +
                                 ", the Space " + space_after_name(after) + ", a frame every " +
                                 std::to_string(period_ms) + " ms");
                    const int gos = r.count<cmd::Go>();
                    Operator op;
                    op.clock = 10.0 * ++tries;
                    op.click(at, k.clicks);
                    op.type(k.first);
                    op.wait(1.0);
                    // play() hands what came by each frame's time: the key goes in the frame it
                    // reaches, the interface being at rest.
                    double pressed = op.t + 0.001;
                    if (leave == click) {
                        pressed = op.t;
                        op.click(ImVec2(at.x, at.y - 20));
                    } else {
                        op.key(leave);
                    }
                    if (after == SpaceAfter::next_frame)
                        op.t = (std::floor(pressed / period) + 1) * period + 0.001;
                    else
                        op.t = pressed + (after == SpaceAfter::ms_30 ? 0.03 : 0.2);
                    op.type(" ");
                    play(r, op, period);
                    EXPECT_EQ(r.count<cmd::Go>(), gos + 1);
                    EXPECT_FALSE(r.fx.io().WantTextInput) << "no field has the keyboard";
                    EXPECT_EQ(field_value(r.controller().history.show(), f), leave == test::key_escape ? before : k.saved);
                    if (leave != test::key_escape && r.controller().history.undo_label() != "Name show") {
                        r.controller().undo();  // the field as it was, for the next try
                        r.frames(2);
                    }
                }
            }
            EXPECT_EQ(r.count<cmd::StopAll>(), 0) << "an Esc that leaves a field stops nothing";
        }
    }
}

// Tab (and Shift+Tab) from each kind of field, with or without a Ctrl+S just before it: the next
// field in the panel's order (the one before) has the keyboard, its text selected, and the digit
// typed then replaces it; the field left holds what was typed into it. Never a field above the
// one left, never that field again, never the Inputs panel's ports.
TEST(SlowFrames, TabGoesToTheNextFieldInOrder) {
    struct Case {
        Field from;
        bool shift;
        const char* next;  // what it is, for the messages
        std::function<std::string(FieldRig&)> next_value;
        std::string typed_there;  // what it holds after the "7"
    };
    const auto value_of = [](Field f) {
        return [f](FieldRig& r) { return field_value(r.controller().history.show(), f); };
    };
    const Case cases[] = {
        {Field::show_name, false, "the show's Fade out all", [](FieldRig& r) {
             return time_text(r.controller().history.show().fade_out_all);
         }, "0:07"},
        {Field::inspector_number, false, "the cue's name", value_of(Field::inspector_name), "7"},
        {Field::inspector_name, true, "the cue's number", value_of(Field::inspector_number), "7"},
        {Field::prewait, false, "the cue's length", value_of(Field::cue_length_cell), "0:07"},
        {Field::stage_width, false, "the screen's height", value_of(Field::stage_height), "7.00 m"},
        {Field::stage_height, true, "the screen's width", value_of(Field::stage_width), "7.00 m"},
        {Field::cue_cell, false, "the cue's length cell", value_of(Field::cue_length_cell), "0:07"},
        {Field::osc_address, false, "the learn universe", [](FieldRig& r) {
             return std::to_string(r.window->inputs->universe_to_learn);
         }, "7"},
    };
    for (const Case& c : cases) {
        const GoesOn& k = kind_of(c.from);
        for (const bool saved_first : {false, true}) {
            for (const int period_ms : {16, 250}) {
                SCOPED_TRACE(std::string(c.shift ? "Shift+Tab" : "Tab") + " from the " + field_name(c.from) + " to " +
                             c.next + (saved_first ? ", after Ctrl+S" : "") + ", a frame every " +
                             std::to_string(period_ms) + " ms");
                FieldRig r;
                const ImVec2 at = point_at(r, c.from);
                const InputsConfig inputs = r.controller().history.show().inputs;
                Operator op;
                op.click(at, k.clicks);
                op.type(k.first);
                if (saved_first) op.key(key_s, true);
                op.key(key_tab, false, c.shift);
                op.type("7");
                op.wait(0.3);
                play(r, op, period_ms / 1000.0);
                EXPECT_TRUE(r.fx.io().WantTextInput) << c.next << " has the keyboard";
                op = Operator{};
                op.key(key_enter);
                op.wait(0.3);
                play(r, op, period_ms / 1000.0);
                const Show& show = r.controller().history.show();
                EXPECT_EQ(c.next_value(r), c.typed_there);
                EXPECT_EQ(field_value(show, c.from), k.saved) << "the field left";
                EXPECT_EQ(show.inputs.osc_port, inputs.osc_port);
                EXPECT_EQ(show.inputs.strings_port, inputs.strings_port);
                EXPECT_EQ(r.count<cmd::Go>(), 0);
            }
        }
    }
}

// Tab held for 2 s (the system repeating it every 40 ms after half a second) from the Inspector's
// Pre-wait and from an OSC trigger's address, then a "7" and Return: the fields that had the
// keyboard come in the panel's order, none twice (never back), starting with the next one, and
// the "7" lands in the last; the Inputs panel's ports are as they were.
TEST(SlowFrames, AHeldTabWalksTheFieldsInOrder) {
    struct Case {
        Field from;
        const char* next;
        std::function<std::string(FieldRig&)> next_value;
        const char* typed_there;
    };
    const Case cases[] = {
        {Field::prewait, "the cue's length", [](FieldRig& r) {
             return field_value(r.controller().history.show(), Field::cue_length_cell);
         }, "0:07"},
        {Field::osc_address, "the learn universe", [](FieldRig& r) {
             return std::to_string(r.window->inputs->universe_to_learn);
         }, "7"},
    };
    for (const Case& c : cases) {
        const GoesOn& k = kind_of(c.from);
        for (const int period_ms : {16, 250}) {
            SCOPED_TRACE(std::string("Tab held from the ") + field_name(c.from) + ", a frame every " +
                         std::to_string(period_ms) + " ms");
            FieldRig r;
            const ImVec2 at = point_at(r, c.from);
            const InputsConfig inputs = r.controller().history.show().inputs;
            Operator op;
            op.click(at, k.clicks);
            op.type(k.first);
            op.wait(0.5);
            const double held = op.t;
            op.push(held, down(key_tab));
            for (double t = held + 0.5; t < held + 2.0; t += 0.04) op.push(t, again(key_tab));
            op.push(held + 2.0, up(key_tab));
            op.t = held + 2.1;
            op.type("7");
            op.key(key_enter);
            op.wait(0.3);
            std::vector<ImGuiID> visited;
            play(r, op, period_ms / 1000.0, [&] {
                const ImGuiID active = GImGui->ActiveId;
                if (active != 0 && r.fx.io().WantTextInput && (visited.empty() || visited.back() != active))
                    visited.push_back(active);
            });
            ASSERT_GE(visited.size(), 2u) << "Tab went to " << c.next;
            for (std::size_t i = 0; i < visited.size(); ++i)
                for (std::size_t j = i + 1; j < visited.size(); ++j)
                    EXPECT_NE(visited[i], visited[j]) << "field " << i << " had the keyboard again at " << j;
            const Show& show = r.controller().history.show();
            EXPECT_EQ(field_value(show, c.from), k.saved) << "the field left holds what was typed";
            if (visited.size() == 2) {
                EXPECT_EQ(c.next_value(r), c.typed_there) << "in " << c.next;
            }
            EXPECT_EQ(show.inputs.osc_port, inputs.osc_port);
            EXPECT_EQ(show.inputs.strings_port, inputs.strings_port);
            EXPECT_EQ(r.count<cmd::Go>(), 0);
        }
    }
}

// With the show folder made unwritable (a plain file in its place), Ctrl+S with no field open
// and a Space (or an Esc, or a Return) after it, read before the "Could not save" notice is drawn
// or too soon after for anyone to have read it, up to 300 ms after Ctrl+S: the Space is a GO (the
// Esc a Stop), as it was when it was pressed, and the notice stays up. It then takes the first
// Esc. One show a frame period, a try after another.
TEST(SlowFrames, ASpaceBeforeASavesNoticeIsDrawnIsAGo) {
    for (const int period_ms : {16, 250}) {
        FieldRig r;
        std::filesystem::remove_all(r.folder);
        std::ofstream(r.folder) << "not a folder";
        r.controller().edit_cue(r.cue3, "Cue name", [](Cue& cue) { cue.name = "Unsaved"; });
        r.queued_frame();
        r.posted.clear();
        const double period = period_ms / 1000.0;
        // The save is written on a worker: each frame takes its end as the program's does.
        const auto land = [&] { r.controller().finish_saving(); };
        int tries = 0;
        for (const int key : {key_space, test::key_escape, key_enter}) {
            for (const double after : {-1.0, 0.012, 0.04, 0.1, 0.2, 0.3}) {
                const bool next_frame = after < 0;
                SCOPED_TRACE(std::string(key == key_space ? "a Space " : key == key_enter ? "a Return " : "an Esc ") +
                             (next_frame ? "in the frame after Ctrl+S is handed"
                                         : std::to_string(int(after * 1000)) + " ms after Ctrl+S") +
                             ", a frame every " + std::to_string(period_ms) + " ms");
                const int gos = r.count<cmd::Go>() + (key == key_space ? 1 : 0);
                const int stops = r.count<cmd::StopAll>() + (key == test::key_escape ? 1 : 0);
                Operator op;
                op.clock = 10.0 * ++tries;
                op.wait(0.1);
                const double pressed = op.t + 0.001;
                op.key(key_s, true);
                op.t = next_frame ? (std::floor(pressed / period) + 1) * period + 0.001 : pressed + after;
                op.key(key);
                op.wait(0.5);
                play(r, op, period, land);
                EXPECT_EQ(r.count<cmd::Go>(), gos);
                EXPECT_EQ(r.count<cmd::StopAll>(), stops);
                const ImGuiWindow* notice = ImGui::GetTopMostPopupModal();
                ASSERT_TRUE(notice && std::strstr(notice->Name, "Could not save")) << "the notice is up";
                Operator esc;
                esc.clock = op.clock + 5;  // well after the notice was drawn
                esc.key(test::key_escape);
                esc.wait(0.3);
                play(r, esc, period, land);
                EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr) << "the first Esc closed it";
                EXPECT_EQ(r.count<cmd::StopAll>(), stops);
                EXPECT_EQ(r.count<cmd::Go>(), gos);
            }
        }
    }
}

// A show never saved, a cue's name typed into and Ctrl+S: the "Save show as" picker (the
// interface's own) takes the keyboard, and the cell closes with what the save took from it, so
// that none is drawn open without the keyboard; nothing says a field did not come back, and the
// first Esc closes the picker and stops nothing. A letter then goes into no cell and a Space is
// a GO; Ctrl+Z undoes the name, and only it.
TEST(SlowFrames, ASaveThatOpensAPickerLostNoField) {
    for (const int period_ms : {16, 250}) {
        SCOPED_TRACE("a frame every " + std::to_string(period_ms) + " ms");
        ShellRig s;
        s.probe_window = false;
        ShowController& c = s.controller();
        c.dialogs->open = [](const PickerRequest& request) { return std::make_unique<InterfacePicker>(request); };
        for (int i = 0; i < 3; ++i) c.add_cue();
        s.frames(4);
        ASSERT_TRUE(c.history.path().empty());
        const std::size_t steps = c.history.undo_steps().size();
        const std::string name = c.history.show().main_list().cues.at(1).name;
        const CueListPanel::RowPlace& row = s.window->cue_list->row_places().at(1);
        const ImVec2 at(row.card_left + 170, row.min.y + 20);
        s.fx.io().MousePos = at;
        s.queued_frame();
        s.posted.clear();
        const uint64_t mark = test::log_mark();
        Operator op;
        op.click(at, 2);
        op.type("Opening");
        op.key(key_s, true);
        op.wait(1.0);
        play(s, op, period_ms / 1000.0);
        const ImGuiWindow* picker = ImGui::GetTopMostPopupModal();
        ASSERT_TRUE(picker && std::strstr(picker->Name, "###file_picker")) << "the picker is up";
        EXPECT_TRUE(s.window->cue_list->edit_id().empty()) << "no cell is open behind it";
        Operator esc;
        esc.clock = 100;  // well after the picker was drawn
        esc.key(test::key_escape);
        esc.wait(0.5);
        play(s, esc, period_ms / 1000.0);
        EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr) << "the first Esc closed the picker";
        EXPECT_EQ(test::log_since(mark).find("did not come back"), std::string::npos);
        EXPECT_EQ(s.count<cmd::StopAll>(), 0);
        EXPECT_EQ(s.count<cmd::Go>(), 0);
        EXPECT_EQ(c.history.show().main_list().cues.at(1).name, "Opening");
        // The cell closed with what the save took: none is drawn open without the keyboard, a
        // letter typed goes into no cell, and a Space is a GO.
        EXPECT_TRUE(s.window->cue_list->edit_id().empty()) << "no cell is open";
        EXPECT_FALSE(s.fx.io().WantTextInput);
        Operator then;
        then.clock = 150;
        then.type("x ");
        then.wait(0.3);
        play(s, then, period_ms / 1000.0);
        EXPECT_EQ(s.count<cmd::Go>(), 1);
        EXPECT_EQ(c.history.show().main_list().cues.at(1).name, "Opening");
        EXPECT_TRUE(s.window->cue_list->edit_id().empty());
        Operator undo;
        undo.clock = 200;
        undo.key(key_z, true);
        undo.wait(0.3);
        play(s, undo, period_ms / 1000.0);
        EXPECT_EQ(c.history.show().main_list().cues.at(1).name, name);
        EXPECT_EQ(c.history.undo_steps().size(), steps);
    }
}

// A key that always asks (Delete, with cue 4 selected; Ctrl+Q, with unsaved changes) and an Esc or
// a Space typed 40, 60 or 150 ms after it, at 16 and 250 ms a frame: the question takes what was
// typed after the key that asked it. The one Esc cancels it and stops nothing; the Space is no
// GO and leaves it open (an Esc long after closes it). One show a frame period, a try after
// another.
TEST(SlowFrames, WhatIsTypedAfterAKeyThatAsksGoesToItsQuestion) {
    for (const int period_ms : {16, 250}) {
        ShellRig s;
        s.probe_window = false;
        ShowController& c = s.controller();
        for (int i = 0; i < 5; ++i) c.add_cue();
        const std::string cue4 = c.history.show().main_list().cues.at(3).id;
        c.select_cue(cue4);
        s.frames(3);
        ASSERT_TRUE(c.is_unsaved());
        s.posted.clear();
        int tries = 0;
        for (const bool quit : {false, true}) {
            for (const int then : {test::key_escape, key_space}) {
                for (const double gap : {0.04, 0.06, 0.15}) {
                    SCOPED_TRACE(std::string(quit ? "Ctrl+Q" : "Delete") +
                                 (then == key_space ? ", a Space " : ", an Esc ") + std::to_string(int(gap * 1000)) +
                                 " ms after it, a frame every " + std::to_string(period_ms) + " ms");
                    Operator op;
                    op.clock = 10.0 * ++tries;
                    op.wait(0.1);
                    const double pressed = op.t + 0.001;
                    if (quit)
                        op.key(key_q, true);
                    else
                        op.key(key_del);
                    op.t = pressed + gap;
                    op.key(then);
                    op.wait(0.5);
                    play(s, op, period_ms / 1000.0);
                    EXPECT_EQ(s.count<cmd::StopAll>(), 0);
                    EXPECT_EQ(s.count<cmd::Go>(), 0);
                    EXPECT_EQ(c.history.show().main_list().cues.size(), 5u) << "the cue is kept";
                    EXPECT_FALSE(c.may_quit());
                    const ImGuiWindow* question = ImGui::GetTopMostPopupModal();
                    if (then == test::key_escape) {
                        EXPECT_EQ(question, nullptr) << "the one Esc cancelled the question";
                        EXPECT_FALSE(c.has_open_question());
                        continue;
                    }
                    ASSERT_TRUE(question && std::strstr(question->Name, quit ? "###ask_save" : "###del_ask"))
                        << "the question is still up";
                    Operator esc;
                    esc.clock = op.clock + 5;
                    esc.key(test::key_escape);
                    esc.wait(0.3);
                    play(s, esc, period_ms / 1000.0);
                    ASSERT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
                    EXPECT_EQ(s.count<cmd::StopAll>(), 0);
                }
            }
        }
    }
}

// The frames from the one that first has the Space to the one that GOes (0: the same frame).
int frames_to_go(ShellRig& s, const Operator& op, double space_at, double period) {
    int frame = 0, space_frame = -1, go_frame = -1;
    const int gos = s.count<cmd::Go>();
    play(s, op, period, [&] {
        if (go_frame < 0 && s.count<cmd::Go>() > gos) go_frame = frame - 1;
        if (space_frame < 0 && period * (frame + 1) >= space_at) space_frame = frame;
        ++frame;
    });
    if (go_frame < 0 && s.count<cmd::Go>() > gos) go_frame = frame - 1;
    return go_frame < 0 || space_frame < 0 ? -1 : go_frame - space_frame;
}

// How soon a Space GOes after what came before it, at 16 and 250 ms a frame, the Space 0, 30
// or 200 ms after the click or the key: alone, in the frame that first has it; after a click
// on the show clock, which leaves no field and holds nothing, in the frame after the one that
// handed the click's press (as a plain Space, once that frame is drawn); after a click on a
// cue's number (whose row acts as the button is let go), a click that leaves a field or Return
// in a field, within two frames of the Space. One show a frame period, a try after another.
TEST(SlowFrames, ASpaceAfterAClickOrAKeyGoesWithinItsFrames) {
    enum class Before { nothing, clock, cue_number, click_leaving, enter };
    struct Case {
        Before before;
        const char* name;
        int frames;  // at most
    };
    const Case cases[] = {
        {Before::nothing, "alone", 0},
        {Before::clock, "after a click on the show clock", 1},
        {Before::cue_number, "after a click on a cue's number", 2},
        {Before::click_leaving, "after a click that leaves a field", 2},
        {Before::enter, "after Return in a field", 2},
    };
    for (const int period_ms : {16, 250}) {
        const double period = period_ms / 1000.0;
        FieldRig r;
        int tries = 0;
        for (const Case& c : cases) {
            for (const double gap : {0.0, 0.03, 0.2}) {
                SCOPED_TRACE(std::string("a Space ") + c.name + ", " + std::to_string(int(gap * 1000)) +
                             " ms after it, a frame every " + std::to_string(period_ms) + " ms");
                const bool field = c.before == Before::click_leaving || c.before == Before::enter;
                const ImVec2 at = field ? point_at(r, Field::show_name) : ImVec2();
                const std::string name = r.controller().history.show().name;
                const CueListPanel::RowPlace& row = r.window->cue_list->row_places().at(1);
                const int gos = r.count<cmd::Go>();
                Operator op;
                op.clock = 10.0 * ++tries;
                op.wait(0.1);
                if (field) {
                    op.click(at);
                    op.type("A");
                    op.wait(1.0);
                }
                // The pointer is where it clicks before it does, as an operator moves it there.
                const ImVec2 number(row.card_left + 30, (row.min.y + row.max.y) * 0.5f);
                const ImVec2 clicked = c.before == Before::clock        ? ImVec2(r.fx.io().DisplaySize.x - 60, 19)
                                       : c.before == Before::cue_number ? number
                                                                        : ImVec2(at.x, at.y - 20);
                const bool clicks = c.before == Before::clock || c.before == Before::cue_number ||
                                    c.before == Before::click_leaving;
                if (clicks) {
                    op.moves.push_back({op.t, clicked});
                    op.wait(0.6);
                }
                const double pressed = op.t;
                if (clicks) op.click(clicked);
                if (c.before == Before::enter) op.key(key_enter);
                // After the click's release (or the key's).
                op.t = pressed + 0.031 + gap;
                const double space_at = op.t;
                op.type(" ");
                op.wait(0.3);
                const int frames = frames_to_go(r, op, space_at, period);
                EXPECT_GE(frames, 0) << "a GO";
                EXPECT_LE(frames, c.frames);
                EXPECT_EQ(r.count<cmd::Go>(), gos + 1);
                if (field) {
                    EXPECT_EQ(r.controller().history.show().name, name + "A") << "the name as typed, no space";
                }
            }
        }
    }
}

// A picker program (as zenity) asks for the first save's folder while the field has the keyboard
// back and the typing goes on; the save then names the show after its folder. That "Name show"
// is a step of its own: Ctrl+Z after the visit undoes what was typed after the save, and the
// show keeps its name.
TEST(SlowFrames, TheFirstSavesNameShowIsAStepOfItsOwn) {
    // Answers once the test says so, as a picker program does when its window is answered.
    struct Answer : FileDialog {
        std::string* folder;
        explicit Answer(std::string* f) : folder(f) {}
        bool ready() override { return !folder->empty(); }
        std::vector<std::string> result() override { return {*folder}; }
        void kill() override {}
        void draw() override {}
    };
    for (const int period_ms : {16, 250}) {
        SCOPED_TRACE("a frame every " + std::to_string(period_ms) + " ms");
        ShellRig s;
        s.probe_window = false;
        ShowController& c = s.controller();
        std::string answer;
        c.dialogs->open = [&](const PickerRequest&) { return std::make_unique<Answer>(&answer); };
        for (int i = 0; i < 3; ++i) c.add_cue();
        s.frames(4);
        const CueListPanel::RowPlace& row = s.window->cue_list->row_places().at(1);
        const ImVec2 at(row.card_left + 170, row.min.y + 20);
        s.fx.io().MousePos = at;
        s.queued_frame();
        Operator op;
        op.click(at, 2);
        op.type("Open");
        op.key(key_s, true);
        op.type("ing");
        op.wait(0.5);
        play(s, op, period_ms / 1000.0);
        ASSERT_TRUE(s.fx.io().WantTextInput) << "the field has the keyboard back";
        answer = path_to_utf8(s.rig.folder / "Gala");
        for (int i = 0; i < 4; ++i) {
            c.update();
            s.queued_frame();
        }
        ASSERT_TRUE(c.finish_saving());
        ASSERT_EQ(c.history.show().name, "Gala");
        Operator then;
        then.type(" night");
        then.key(key_enter);
        then.wait(0.3);
        then.key(key_z, true);
        then.wait(0.3);
        play(s, then, period_ms / 1000.0);
        EXPECT_EQ(c.history.show().name, "Gala") << "Ctrl+Z kept the show's name";
        EXPECT_EQ(c.history.show().main_list().cues.at(1).name, "Open") << "it undid what was typed after the save";
        EXPECT_EQ(c.history.undo_label(), "Name show");
    }
}

// Text typed and then a Ctrl, Alt or Super press, all between two frames: the text is handed in
// a frame of its own first, as a field takes no characters while Ctrl is held.
TEST(Shortcuts, TextGoesAheadOfACtrlAltOrSuperPressInAFrameOfItsOwn) {
    constexpr int key_a = 65, left_alt = 342, left_super = 343;
    for (const int modifier : {test::key_left_ctrl, left_alt, left_super}) {
        SCOPED_TRACE(modifier);
        KeyEventQueue queue;
        for (const KeyEvent& e : {down(key_a), typed('a'), up(key_a), down(modifier), down(key_s), up(key_s), up(modifier)})
            queue.push(e);
        std::vector<std::vector<std::string>> frames;
        for (int i = 0; i < 8 && queue.waiting() > 0; ++i) {
            frames.emplace_back();
            queue.deliver([&](const KeyEvent& e) {
                frames.back().push_back(e.character ? "text" : std::string(e.action ? "down " : "up ") + std::to_string(e.key));
            });
        }
        ASSERT_GE(frames.size(), 2u);
        EXPECT_EQ(frames[0], (std::vector<std::string>{"down 65", "text", "up 65"}));
        EXPECT_EQ(frames[1].front(), "down " + std::to_string(modifier));
    }
}

// The wheel keeps its place among the clicks: a turn after a click waits until the click's
// frames are over, a turn before one goes with it (the frame scrolls, then takes the click).
TEST(Shortcuts, KeyQueueKeepsTheWheelInItsPlace) {
    auto press = [](bool down) { return KeyEvent{0, 0, down ? 1 : 0, 0, 0, 0, 10, 10, 0}; };
    KeyEvent turn;
    turn.wheel = true;
    turn.y = -1;
    std::vector<std::vector<std::string>> frames;
    KeyEventQueue queue;
    auto frame = [&] {
        frames.emplace_back();
        queue.deliver([&](const KeyEvent& e) { frames.back().push_back(e.wheel ? "wheel" : e.action ? "down" : "up"); });
    };
    for (const KeyEvent& e : {press(true), press(false), turn}) queue.push(e);
    while (queue.waiting() > 0) frame();
    EXPECT_EQ(frames, (std::vector<std::vector<std::string>>{{"down"}, {"up"}, {"wheel"}}));
    frames.clear();
    for (const KeyEvent& e : {turn, turn, press(true), press(false)}) queue.push(e);
    while (queue.waiting() > 0) frame();
    EXPECT_EQ(frames, (std::vector<std::vector<std::string>>{{"wheel", "wheel", "down"}, {"up"}}));
}

TEST(Shortcuts, KeyQueueAlwaysMovesOnAndLetsAFloodThrough) {
    KeyEventQueue queue;
    int handed = 0;
    auto count = [&](const KeyEvent&) { ++handed; };
    queue.deliver(count);
    EXPECT_EQ(handed, 0) << "nothing waiting, nothing handed";
    // One key tapped over and over: a frame each change.
    for (int i = 0; i < 3; ++i) {
        queue.push(down(key_space));
        queue.push(up(key_space));
    }
    for (int frame = 1; frame <= 6; ++frame) {
        queue.deliver(count);
        EXPECT_EQ(handed, frame);
    }
    // Past the limit (an interface that stalled), everything goes at once.
    for (size_t i = 0; i <= KeyEventQueue::limit; ++i) queue.push(i % 2 ? up(key_space) : down(key_space));
    handed = 0;
    queue.deliver(count);
    EXPECT_EQ(handed, static_cast<int>(KeyEventQueue::limit + 1));
    EXPECT_EQ(queue.waiting(), 0u);
}

// The queue alone, told the focus each frame as the program tells it: what a Space or an Esc
// read at a time does with a question open since a time. A question a key asked for takes every
// press after it, however soon; a notice nobody asked for lets a press read up to half a second
// after it was first drawn act as it would have without it (and never hands such an Esc on, as
// the notice would take it; a Return so soon goes nowhere), and takes the later ones.
TEST(Shortcuts, KeyQueueGivesAQuestionThePressesAfterItAndANoticeThoseMadeTooSoon) {
    struct Case {
        const char* name;
        bool notice;
        int key;
        double after;  // seconds after the frame that first drew the question was seen
        bool acts;     // the transport has it
        bool handed;   // the widget library has it (the Esc key, or the Space's typed space)
    };
    const Case cases[] = {
        {"a question asked for, a Space at once", false, key_space, 0.0, false, true},
        {"a question asked for, an Esc at once", false, key_esc, 0.0, false, true},
        {"a question asked for, an Esc 0.3 s on", false, key_esc, 0.3, false, true},
        {"a notice, a Space at once", true, key_space, 0.0, true, false},
        {"a notice, a Space 0.4 s on", true, key_space, 0.4, true, false},
        {"a notice, an Esc 0.4 s on", true, key_esc, 0.4, true, false},
        {"a notice, a Space 0.6 s on", true, key_space, 0.6, false, true},
        {"a notice, an Esc 0.6 s on", true, key_esc, 0.6, false, true},
        // A Return would close the notice unread.
        {"a question asked for, a Return at once", false, key_enter, 0.0, false, true},
        {"a notice, a Return 0.4 s on", true, key_enter, 0.4, false, false},
        {"a notice, a Return 0.6 s on", true, key_enter, 0.6, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyEventQueue queue;
        double now = 10;
        queue.clock = [&] { return now; };
        std::vector<KeyPress> acted;
        queue.transport = [&](const KeyPress& p) { acted.push_back(p); };
        std::vector<KeyEvent> handed;
        KeyboardFocus focus;
        const auto frame = [&] {
            queue.saw_focus(focus);
            queue.deliver([&](const KeyEvent& e) { handed.push_back(e); });
            now += 0.05;
        };
        frame();
        frame();
        focus.popups = 1;
        focus.modal = true;
        focus.modal_id = 7;
        focus.notice = c.notice;
        frame();  // the first that sees it
        now += c.after;
        KeyEvent press = down(c.key);
        press.time = now;
        queue.push(press);
        if (c.key == key_space) queue.push(typed(' '));
        KeyEvent release = up(c.key);
        release.time = now;
        queue.push(release);
        for (int i = 0; i < 4; ++i) frame();
        EXPECT_EQ(acted.size(), c.acts ? 1u : 0u);
        const bool was_handed = std::any_of(handed.begin(), handed.end(), [&](const KeyEvent& e) {
            return (e.key == c.key && e.action == 1) || (c.key == key_space && e.character == ' ');
        });
        EXPECT_EQ(was_handed, c.handed);
        EXPECT_EQ(queue.waiting(), 0u);
    }
}

// A Tab is let go in the share after its press, also while it is held, and a held Tab's repeats
// are not taken: the widget library sees one press, however long the key is held. The release
// that comes at last has nothing to let go.
TEST(Shortcuts, KeyQueueLetsGoOfATabAtOnceAndTakesNoRepeats) {
    KeyEventQueue queue;
    std::vector<KeyEvent> handed;
    const auto frame = [&] { queue.deliver([&](const KeyEvent& e) { handed.push_back(e); }); };
    queue.push(down(key_tab));
    frame();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].action, 1);
    for (int i = 0; i < 10; ++i) queue.push(again(key_tab));
    frame();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].key, key_tab);
    EXPECT_EQ(handed[1].action, 0) << "let go in the next share";
    for (int i = 0; i < 10; ++i) {
        queue.push(again(key_tab));
        frame();
    }
    queue.push(up(key_tab));
    frame();
    frame();
    EXPECT_EQ(handed.size(), 2u) << "no repeat, and no second release";
    EXPECT_EQ(queue.waiting(), 0u);
    // Tapped: its own release lets it go.
    handed.clear();
    queue.push(down(key_tab));
    queue.push(up(key_tab));
    frame();
    frame();
    frame();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].action, 1);
    EXPECT_EQ(handed[1].action, 0);
}

// Behind a click, a Space waits as long as the click can still move the focus: once the frame
// after the press shows nothing held (a window's background, or a text field the press opened
// and which takes the Space), the release moves nothing and the Space is judged then; with an
// item held (a button, acting as it is let go) it waits for the frame after the release.
TEST(Shortcuts, KeyQueueJudgesASpaceBehindAClickOnceTheClickCanMoveNothing) {
    for (const bool holds : {false, true}) {
        SCOPED_TRACE(holds ? "the press holds a button" : "the press holds nothing");
        KeyEventQueue queue;
        int gos = 0;
        queue.transport = [&](const KeyPress&) { ++gos; };
        KeyboardFocus focus;
        int frames = 0, go_frame = -1;
        const auto frame = [&] {
            queue.saw_focus(focus);
            queue.deliver([](const KeyEvent&) {});
            ++frames;
            if (gos > 0 && go_frame < 0) go_frame = frames;
        };
        frame();
        queue.push(button(true, ImVec2(10, 10), 0));
        queue.push(button(false, ImVec2(10, 10), 0.03));
        queue.push(down(key_space));
        queue.push(up(key_space));
        frame();  // the press
        focus.active = 99;
        focus.holds = holds;
        frame();  // the frame after it: the release
        focus.active = 0;
        focus.holds = false;
        for (int i = 0; i < 4; ++i) frame();
        EXPECT_EQ(gos, 1);
        EXPECT_EQ(go_frame, holds ? 4 : 3) << "judged in the frame after the press, or after the release";
    }
}

TEST(Cut, RemovesCuesOnlyOnceTheClipboardHoldsThemAndAsksForRunningOnes) {
    ShellRig s;
    ShowController& c = s.controller();
    c.add_cue();
    c.add_cue();
    const std::string first = c.history.show().main_list().cues.at(0).id;
    const std::string second = c.history.show().main_list().cues.at(1).id;
    c.select_cue(second);

    // A clipboard that refuses what it is given.
    ImGui::GetIO().SetClipboardTextFn = [](void*, const char*) {};
    s.fx.clipboard = "earlier";
    const uint64_t mark = test::log_mark();
    s.press(key_x, true);
    EXPECT_EQ(c.history.show().main_list().cues.size(), 2u);
    EXPECT_NE(test::log_since(mark).find("ERROR [Cues] Cut: the cues could not be put on the clipboard"),
              std::string::npos);

    ImGui::GetIO().SetClipboardTextFn = [](void* user, const char* text) {
        static_cast<test::UiFixture*>(user)->clipboard = text ? text : "";
    };
    s.press(key_x, true);
    ASSERT_EQ(c.history.show().main_list().cues.size(), 1u);
    EXPECT_NE(s.fx.clipboard, "earlier");

    // A running cue is asked about ("Delete running cue?"), never removed at once.
    c.select_cue(first);
    RunningCue running;
    running.cue_id = first;
    running.state = run_running;
    c.status.playback.running.push_back(running);
    s.press(key_x, true);
    EXPECT_EQ(c.history.show().main_list().cues.size(), 1u);
    EXPECT_NE(ImGui::GetTopMostPopupModal(), nullptr) << "the running-cue question is open";
}

// Each click on a menu title opens its menu, also right after Esc or a click elsewhere closed
// the one before; a click on the open menu's title closes it.
TEST(MenuBar, EveryTitleClickOpensItsMenuAfterEscOrAClickOutside) {
    ShellRig s;
    ImGuiIO& io = s.fx.io();
    auto click = [&](ImVec2 at) {
        io.MousePos = at;
        s.frames();
        io.MouseDown[0] = true;
        s.frames();
        io.MouseDown[0] = false;
        s.frames(2);
    };
    auto title = [&](const char* name) { return s.window->item_rects.at(name).GetCenter(); };
    s.frames(2);
    const std::vector<const char*> order = {"File", "Edit", "Cue", "View", "Output", "Help",
                                            "Edit", "File", "Help", "Cue", "Output", "View"};
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(std::string(order[i]) + " after " + (i % 2 ? "a click outside" : "Esc"));
        click(title(order[i]));
        EXPECT_EQ(s.window->open_menu, order[i]);
        if (i % 2) {
            click(ImVec2(800, 500));
        } else {
            s.press(key_esc);
            s.frames(2);
        }
        EXPECT_EQ(s.window->open_menu, "");
    }
    click(title("Cue"));
    EXPECT_EQ(s.window->open_menu, "Cue");
    click(title("Cue"));
    EXPECT_EQ(s.window->open_menu, "");
    click(title("Cue"));
    EXPECT_EQ(s.window->open_menu, "Cue");
    // With a menu open, the pointer on another title opens that one; a click there keeps it
    // open (the click meant to open it), a second click closes it.
    for (const char* other : {"View", "Edit"}) {
        SCOPED_TRACE(other);
        io.MousePos = title(other);
        s.frames(2);
        EXPECT_EQ(s.window->open_menu, other) << "opened on the way";
        click(title(other));
        EXPECT_EQ(s.window->open_menu, other) << "the click keeps it open";
    }
    click(title("Edit"));
    EXPECT_EQ(s.window->open_menu, "");
    EXPECT_EQ(s.count<cmd::StopAll>(), 0) << "an Esc that closes a menu stops nothing";
}

TEST(MenuTexts, GoLabelsOfMenuBarAndTransport) {
    CueList list;
    EXPECT_EQ(menu_go_label(list, ""), "GO  \u00B7  no cues");
    EXPECT_EQ(transport_go_line(list, ""), "No cues");
    Cue a;
    a.id = "a";
    a.number = "4";
    a.name = "Opening";
    Cue b;
    b.id = "b";
    list.cues = {a, b};
    struct Case {
        const char* standing_by;
        const char* menu;
        const char* transport;
    };
    const Case cases[] = {
        {"a", "GO  \u00B7  4  Opening", "4 \u00B7 Opening"},
        {"b", "GO  \u00B7  \u2014", "\u2014"},
        {"", "GO  \u00B7  end of list", "End of list"},
        {"gone", "GO  \u00B7  end of list", "End of list"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menu_go_label(list, c.standing_by), c.menu) << c.standing_by;
        EXPECT_EQ(transport_go_line(list, c.standing_by), c.transport) << c.standing_by;
    }
}

TEST(StatusBar, TextsAndColours) {
    struct Case {
        FrameRate rate;
        float master;
        uint64_t dropped;
        const char* clock;
        const char* master_text;  // null: no master item
        bool dropped_orange;
    };
    const Case cases[] = {
        {{60000, 1001}, 1.0f, 0, "59.940 Hz", nullptr, false},
        {{25, 1}, 0.995f, 1, "25.000 Hz", nullptr, true},
        {{60, 1}, 0.994f, 0, "60.000 Hz", "99%", false},
        {{60, 1}, 0.5f, 0, "60.000 Hz", "50%", false},
        {{60, 0}, 0.0f, 0, "0.000 Hz", "0%", false},
    };
    for (const Case& c : cases) {
        EngineStatus st;
        st.frame_rate = c.rate;
        st.master = c.master;
        st.dropped_frames = c.dropped;
        st.outputs.resize(3);
        st.outputs[0].showing = st.outputs[2].showing = true;
        st.playback.running.resize(2);
        const StatusBarTexts t = status_bar_texts(st);
        EXPECT_EQ(t.clock, c.clock);
        EXPECT_EQ(t.cues, "2 running");
        EXPECT_EQ(t.outputs, "2 live");
        EXPECT_EQ(t.dropped, std::to_string(c.dropped));
        EXPECT_EQ(t.dropped_colour, c.dropped_orange ? ui::pal::accent : ui::pal::text);
        EXPECT_EQ(t.show_master, c.master_text != nullptr) << c.master;
        if (c.master_text) {
            EXPECT_EQ(t.master, c.master_text);
        }
    }
}

TEST(Drops, NamesAndMessages) {
    EXPECT_EQ(file_name_part("C:\\shows\\a.mov"), "a.mov");
    EXPECT_EQ(file_name_part("/x/y\\z.wav"), "z.wav");
    EXPECT_EQ(file_name_part("plain.png"), "plain.png");
    EXPECT_EQ(file_name_part("/folder/"), "");
    EXPECT_EQ(describe_drop({"C:\\a\\b.mov", "/c/", "d"}, 1, 2), "3 files dropped at 1, 2 (b.mov, , d).");

    const std::string tail = ". Files are taken on a cue in the Cue List (its middle adds them, its top or bottom edge "
                             "makes a new cue), on + Cue or the list's empty space (a new cue at the end), on the "
                             "Timeline's lanes (the cue it shows), on the Show view (on a wait: a new cue), or on the "
                             "Media panel (into the Library, F-35).";
    EXPECT_EQ(unclaimed_drop_message(1, "Inspector"), "Nothing took the file dropped on Inspector" + tail);
    EXPECT_EQ(unclaimed_drop_message(3, ""), "Nothing took the 3 files dropped outside the panels" + tail);

    struct Case {
        const char* window;
        const char* panel;
    };
    const Case cases[] = {
        {"Inspector###inspector", "Inspector"}, {"Setup###setup", "Setup"},
        {"##dock_host", ""},                    {"Setup###setup/pages_1234", "Setup"},
        {"Cue List ###cue_list", "Cue List"},   {"#", "#"},
        {"/child", ""},                         {"", ""},
        {"Log##", "Log"},
    };
    for (const Case& c : cases) EXPECT_EQ(panel_name_of_window(c.window), c.panel) << c.window;
}

TEST(Drops, UnclaimedFilesNameThePanelUnderTheMouse) {
    ShellRig s;
    MainWindow& w = *s.window;
    // The Setup group shown in its node, so its page is what lies under the mouse there.
    w.dock().make_active("MainDockSpace");
    w.dock().select_tab("setup");
    s.frames(2);
    auto centre_of = [](const char* name) {
        ImGuiWindow* win = ImGui::FindWindowByName(name);
        return win ? win->Rect().GetCenter() : ImVec2(-1, -1);
    };
    struct Case {
        ImVec2 at;
        size_t files;
        const char* begins;
    };
    const ImVec2 status_bar(800, ImGui::GetIO().DisplaySize.y - 6);
    const Case cases[] = {
        {centre_of("Inspector###inspector"), 1, "Nothing took the file dropped on Inspector. Files are taken"},
        {centre_of("Transport###transport"), 2, "Nothing took the 2 files dropped on Transport. "},
        {status_bar, 3, "Nothing took the 3 files dropped outside the panels. "},
        {centre_of("Setup###setup"), 2, "Nothing took the 2 files dropped on Setup. "},
    };
    for (const Case& c : cases) {
        ASSERT_GT(c.at.x, 0) << c.begins;
        s.fx.move(c.at);
        s.controller().take_dropped_files(std::vector<std::string>(c.files, "/media/clip.mov"));
        const uint64_t mark = test::log_mark();
        s.frames();
        EXPECT_TRUE(s.controller().dropped_files.empty());
        const std::string log = test::log_since(mark);
        EXPECT_NE(log.find(std::string("WARN  [Drop] ") + c.begins), std::string::npos) << log;
        s.frames();
        EXPECT_EQ(test::log_since(mark), log) << "a drop is reported once";
    }
}

TEST(Transport, KeysSendTheirCommandsAndDisabledOnesDoNot) {
    ShellRig s;
    ShowController& c = s.controller();
    TransportPanel& t = *s.window->transport;
    auto click = [&](const char* id) {
        ASSERT_TRUE(t.key_rects.count(id)) << id;
        const auto [a, b] = t.key_rects[id];
        s.fx.click(ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f), [&] { s.draw(); }, false);
    };
    // Nothing runs and nothing stands by: GO, Stop, Pause and Fade are disabled.
    for (const char* id : {"##go", "##stop", "##pause", "##fade", "##back"}) click(id);
    EXPECT_TRUE(s.posted.empty());
    EXPECT_FALSE(t.key_rects.count("##devamp")) << "no devamp row without a vamping cue";

    click("##panic");
    EXPECT_EQ(s.count<cmd::Panic>(), 1);

    c.add_cue();
    c.status.playback.standing_by = c.history.show().main_list().cues.at(0).id;
    RunningCue running;
    running.cue_id = c.status.playback.standing_by;
    running.state = run_running;
    c.status.playback.running.push_back(running);
    s.frames();
    s.posted.clear();
    for (const char* id : {"##go", "##stop", "##pause", "##fade"}) click(id);
    EXPECT_EQ(s.count<cmd::Go>(), 1);
    EXPECT_EQ(s.count<cmd::StopAll>(), 1);
    EXPECT_EQ(s.count<cmd::PauseAll>(), 1);
    EXPECT_EQ(s.count<cmd::FadeOutAll>(), 1);

    c.status.panic = true;
    s.frames();
    s.posted.clear();
    const uint64_t mark = test::log_mark();
    click("##panic");
    ASSERT_EQ(s.count<cmd::BlackoutAll>(), 1) << "Release lifts the blackout";
    EXPECT_FALSE(std::get<cmd::BlackoutAll>(s.posted.front()).on);
    EXPECT_EQ(s.count<cmd::Panic>(), 0);
    EXPECT_NE(test::log_since(mark).find(
                  "info  [Cue] Panic released from the transport: outputs and test patterns show again."),
              std::string::npos);
}

TEST(Transport, KeyFaces) {
    EXPECT_EQ(key_face(0, false, false), 0u);
    const ImVec4 veil = ui::colour(key_face(0, true, false));
    EXPECT_NEAR(veil.w, 0.22f, 0.01f) << "a key with no fill shows a black veil when hovered";
    EXPECT_EQ(veil.x, 0.0f);
    const ImVec4 held = ui::colour(key_face(ui::rgba(0xFFB03A), false, true));
    EXPECT_NEAR(held.x, 0.85f, 0.01f);
    EXPECT_NEAR(held.w, 1.0f, 0.01f);
    const ImVec4 hover = ui::colour(key_face(ui::rgba(0x808080, 0x10), true, false));
    EXPECT_NEAR(hover.x, 0.5f * 1.15f, 0.01f);
    EXPECT_NEAR(hover.w, 0.22f, 0.01f);
}

using test::DrawnText;
using test::drawn_text;

// The area that triangles of one colour cover in what a window drew inside a rectangle.
float drawn_area(const char* window, ImVec2 a, ImVec2 b, ImU32 colour) {
    const ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return 0;
    const ImDrawList& dl = *w->DrawList;
    float area = 0;
    for (const ImDrawCmd& cmd : dl.CmdBuffer) {
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
            const ImDrawVert* t[3];
            bool same = true;
            for (unsigned k = 0; k < 3; ++k) {
                t[k] = &dl.VtxBuffer[static_cast<int>(cmd.VtxOffset + dl.IdxBuffer[static_cast<int>(cmd.IdxOffset + i + k)])];
                same = same && t[k]->col == colour;
            }
            const float cx = (t[0]->pos.x + t[1]->pos.x + t[2]->pos.x) / 3, cy = (t[0]->pos.y + t[1]->pos.y + t[2]->pos.y) / 3;
            if (!same || cx < a.x || cx > b.x || cy < a.y || cy > b.y) continue;
            area += std::fabs((t[1]->pos.x - t[0]->pos.x) * (t[2]->pos.y - t[0]->pos.y) -
                              (t[2]->pos.x - t[0]->pos.x) * (t[1]->pos.y - t[0]->pos.y)) * 0.5f;
        }
    }
    return area;
}

TEST(Transport, KeysReadWhatTheEngineStatusSays) {
    ShellRig s;
    ShowController& c = s.controller();
    TransportPanel& t = *s.window->transport;
    const char* panel = "Transport###transport";
    auto text_of = [&](const char* id) {
        const auto [a, b] = t.key_rects.at(id);
        return drawn_text(panel, a, b);
    };
    auto face_share = [&](const char* id, uint32_t colour) {
        const auto [a, b] = t.key_rects.at(id);
        return drawn_area(panel, a, b, colour) / ((b.x - a.x) * (b.y - a.y));
    };
    s.fx.move(ImVec2(-100, -100));
    s.frames(2);
    // Nothing runs: the keys that need a running cue are dimmed to 0.4, text and all.
    ASSERT_TRUE(t.key_rects.count("##fade"));
    EXPECT_EQ(text_of("##pause").text, "Pause");
    EXPECT_EQ(text_of("##fade").text, "Fadeoutall|" + time_text(c.history.show().fade_out_all));
    EXPECT_EQ(text_of("##stop").text, "Stop|Esc");
    EXPECT_EQ(text_of("##panic").text, "Panic|Shift+Esc");
    const DrawnText stop = text_of("##stop");
    ASSERT_EQ(stop.colours.size(), 7u);
    EXPECT_EQ(stop.colours.front(), ui::rgba(0xFFAD73, 0x66)) << "a disabled key's label at 0.4";
    EXPECT_EQ(text_of("##panic").colours.front(), ui::rgba(0xFF8A8A)) << "Panic is never dimmed";

    c.add_cue();
    RunningCue running;
    running.cue_id = c.history.show().main_list().cues.at(0).id;
    running.state = run_running;
    c.status.playback.running.push_back(running);
    s.frames(2);
    EXPECT_EQ(text_of("##stop").colours.front(), ui::rgba(0xFFAD73)) << "enabled once a cue runs";
    EXPECT_LT(face_share("##pause", ui::rgba(0xFFB03A)), 0.3f) << "only the outline is solid amber";

    // Paused: Resume on a solid amber face with dark text.
    c.status.playback.paused = true;
    // A fade out all with 3.5 s left.
    c.status.fade_out_all_left = 3.5;
    // Panic: the last key releases it.
    c.status.panic = true;
    s.frames(2);
    const DrawnText resume = text_of("##pause");
    EXPECT_EQ(resume.text, "Resume");
    ASSERT_FALSE(resume.colours.empty());
    EXPECT_EQ(resume.colours.front(), ui::rgba(0x0A0E18));
    EXPECT_GT(face_share("##pause", ui::rgba(0xFFB03A)), 0.9f) << "the face is solid amber";
    EXPECT_EQ(time_text(3.5), "0:03.5");
    EXPECT_EQ(text_of("##fade").text, "Fadingout|0:03.5left");
    EXPECT_EQ(text_of("##panic").text, "Release|panic");

    c.status.playback.paused = false;
    c.status.fade_out_all_left = 0;
    c.status.panic = false;
    s.frames(2);
    EXPECT_EQ(text_of("##pause").text, "Pause");
    EXPECT_EQ(text_of("##fade").text, "Fadeoutall|" + time_text(c.history.show().fade_out_all));
    EXPECT_EQ(text_of("##panic").text, "Panic|Shift+Esc");
}

TEST(LogPanel, FiltersAndCopy) {
    auto entry = [](uint8_t level, const char* cat, const char* msg) {
        LogEntry e;
        e.level = level;
        e.category = cat;
        e.message = msg;
        std::memcpy(e.time, "12:34:56", 9);
        return e;
    };
    const std::vector<LogEntry> entries = {entry(0, "Audio", "device opened"), entry(1, "Engine", "AUDIO late"),
                                           entry(2, "Show", "could not read"), entry(1, "Drop", "nothing took it"),
                                           entry(7, "Odd", "any level")};
    std::vector<std::string> shown;
    for (const LogEntry& e : entries)
        if (log_entry_shown(e, false, true, true, "audio")) shown.push_back(e.message);
    EXPECT_EQ(shown, (std::vector<std::string>{"AUDIO late"}));
    EXPECT_TRUE(log_entry_shown(entries[0], true, false, false, "AUD")) << "the category matches";
    EXPECT_TRUE(log_entry_shown(entries[4], false, false, false, "")) << "other levels always show";
    EXPECT_EQ(log_copy_text({entries[0], entries[2]}),
              "12:34:56  info  Audio  device opened\n12:34:56  ERROR  Show  could not read\n");
}

// Time, Level and Subsystem are as wide as their widest value: never cut, also after a layout
// saved them narrower (at another font size); the Message column takes the rest.
TEST(LogPanel, FittedColumnsHoldTheirWidestValueWhole) {
    test::UiFixture fx(1.0f, ImVec2(1920, 1080));
    Log::get().warn("Lucimesh", "a Tavik did not answer");
    Log::get().error("Timeline", "a key could not be read");
    Log::get().info("DMX out", "sACN on");
    LogPanel panel;
    auto draw = [&] { panel.draw_contents(); };
    for (int i = 0; i < 3; ++i) fx.frame_in_window(draw, ImVec2(1400, 300));
    ImGuiWindow* window = ImGui::FindWindowByName("test window");
    ASSERT_NE(window, nullptr);
    ImGuiTable* table = ImGui::TableFindByID(window->GetID("log_table"));
    ASSERT_NE(table, nullptr);
    auto width = [](const char* s) { return ImGui::CalcTextSize(s).x; };
    float time_w = width("Time");
    std::vector<LogEntry> entries;
    Log::get().snapshot(entries);
    for (const LogEntry& e : entries) time_w = std::max(time_w, width(e.time));
    const float needed[3] = {time_w, width("ERROR"), std::max(width("Subsystem"), width("Lucimesh"))};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "after a narrow saved width" : "at first");
        for (int n = 0; n < 3; ++n) EXPECT_GE(table->Columns[n].WidthGiven + 0.5f, needed[n]) << n;
        EXPECT_GT(table->Columns[3].WidthGiven, 600) << "the message has the rest";
        for (int n = 0; n < 3; ++n) table->Columns[n].WidthRequest = 20;
        for (int i = 0; i < 2; ++i) fx.frame_in_window(draw, ImVec2(1400, 300));
    }
}

// A layout saved with the columns narrower is loaded before the table's first frame, when the
// widget library cannot set a width yet: the first frame draws, and the next widens them.
TEST(LogPanel, ANarrowWidthFromTheSavedLayoutIsWidenedAfterTheFirstFrame) {
    Log::get().warn("Lucimesh", "a Tavik did not answer");
    std::string ini;
    auto draw = [] {
        static LogPanel panel;
        panel.draw_contents();
    };
    {
        test::UiFixture fx(1.0f, ImVec2(1920, 1080));
        for (int i = 0; i < 2; ++i) fx.frame_in_window(draw, ImVec2(1400, 300));
        ImGuiTable* table = ImGui::TableFindByID(ImGui::FindWindowByName("test window")->GetID("log_table"));
        ASSERT_NE(table, nullptr);
        for (int n = 0; n < 3; ++n) table->Columns[n].WidthRequest = 20;
        table->IsSettingsDirty = true;
        fx.frame_in_window(draw, ImVec2(1400, 300));
        ini = ImGui::SaveIniSettingsToMemory();
    }
    ASSERT_NE(ini.find("Width=20"), std::string::npos) << ini;
    test::UiFixture fx(1.0f, ImVec2(1920, 1080));
    ImGui::LoadIniSettingsFromMemory(ini.c_str(), ini.size());
    for (int i = 0; i < 3; ++i) fx.frame_in_window(draw, ImVec2(1400, 300));
    ImGuiTable* table = ImGui::TableFindByID(ImGui::FindWindowByName("test window")->GetID("log_table"));
    ASSERT_NE(table, nullptr);
    EXPECT_GE(table->Columns[1].WidthGiven + 0.5f, ImGui::CalcTextSize("ERROR").x);
    EXPECT_GE(table->Columns[2].WidthGiven + 0.5f, ImGui::CalcTextSize("Lucimesh").x);
}

TEST(LogPanel, ClearWritesPendingLinesToTheFileFirst) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vh_log_clear_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const std::filesystem::path file = open_log_file(folder);
    ASSERT_FALSE(file.empty());
    Log::get().info("UI", "a line logged just before Clear");
    flush_and_clear_log();
    EXPECT_EQ(Log::get().count(), 0u);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("a line logged just before Clear"), std::string::npos);
    Log::get().info("UI", "after Clear");
    std::vector<LogEntry> held;
    Log::get().snapshot(held);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].message, "after Clear");
    flush_log();
    std::filesystem::remove_all(folder);
}

// A settings folder that gave no log file, or that could not be made at all: the Log panel says
// so above the log, with the reason, until a file opens.
TEST(LogPanel, SaysWhenTheLogFileCouldNotBeOpened) {
    test::UiFixture fx(1.0f, ImVec2(1280, 720));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vh_log_unopened_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "config");
    std::ofstream(folder / "logs") << "a file where the folder should be";
    std::ofstream(folder / "config" / "Brackenfold") << "a file where the settings folder should be";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> xdg_was = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    const struct Case {
        const char* what;
        std::function<void()> start;
        std::string file;
    } cases[] = {
        {"a settings folder without room for its logs", [&] { ASSERT_TRUE(open_log_file(folder).empty()); },
         (folder / "logs" / "vanehost.log").string()},
        {"a settings folder that cannot be made",
         [&] {
             // As start-up asks for the folder and then the log file.
             ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
             const std::filesystem::path settings = settings_folder();
             ASSERT_TRUE(settings.empty());
             ASSERT_TRUE(open_log_file(settings).empty());
         },
         (folder / "config" / "Brackenfold" / "vanehost" / "logs" / "vanehost.log").string()},
    };
    LogPanel panel;
    auto draw = [&] { panel.draw_contents(); };
    auto shown = [&] {
        fx.frame_in_window(draw, ImVec2(1200, 400));
        return test::drawn_unspaced("test window");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.start();
        const std::string problem = log_file_problem();
        EXPECT_EQ(problem.rfind("The log file " + c.file + " could not be opened (", 0), 0u) << problem;
        EXPECT_NE(shown().find(test::unspaced(problem)), std::string::npos) << shown();
        // A file that opens: the line goes.
        const std::filesystem::path good = folder / "good";
        ASSERT_FALSE(open_log_file(good).empty());
        EXPECT_EQ(shown().find("couldnotbeopened"), std::string::npos) << shown();
    }
    if (xdg_was)
        ::setenv("XDG_CONFIG_HOME", xdg_was->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    flush_log();
    std::filesystem::remove_all(folder);
}

// Entries that left the ring before the panel read them are counted, and the panel says how
// many and where every line is; what Clear takes away does not count.
TEST(LogPanel, SaysHowManyEntriesLeftTheRingBeforeItReadThem) {
    test::UiFixture fx(1.0f, ImVec2(1280, 720));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vh_log_missed_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const std::filesystem::path file = open_log_file(folder);
    ASSERT_FALSE(file.empty());
    LogPanel panel;
    auto draw = [&] { panel.draw_contents(); };
    Log::get().info("UI", "before the burst");
    fx.frame_in_window(draw, ImVec2(1200, 400));
    panel.counted_from = latest_log_sequence();  // what other tests logged before this panel was made
    std::thread other([] {
        for (int i = 0; i < 3000; ++i) Log::get().info("Burst", "from another thread");
    });
    for (int i = 0; i < 3000; ++i) Log::get().info("Burst", "from the main thread");
    other.join();
    fx.frame_in_window(draw, ImVec2(1200, 400));
    EXPECT_EQ(panel.missed, 5500u);
    EXPECT_EQ(panel.entries.size(), Log::capacity);
    EXPECT_EQ(panel.missed_text(),
              "5500 earlier lines are not shown here: more came since this panel last showed the log than the 500 it "
              "keeps. The log file holds every line: " + file.string() + ".");
    Log::get().info("UI", "one more");
    fx.frame_in_window(draw, ImVec2(1200, 400));
    EXPECT_EQ(panel.missed, 5501u) << "the oldest line it showed has left its 500";

    // Clear: the note goes, and lines logged just before it are not counted as missed.
    for (int i = 0; i < 600; ++i) Log::get().info("Burst", "cleared");
    fx.click(ImVec2(panel.clear_x, panel.clear_y), draw);
    EXPECT_EQ(panel.missed, 0u);
    Log::get().info("UI", "after Clear");
    fx.frame_in_window(draw, ImVec2(1200, 400));
    EXPECT_EQ(panel.missed, 0u);
    EXPECT_TRUE(panel.missed_text().empty());
    flush_log();
    std::filesystem::remove_all(folder);
}

// The count adds up: the lines the panel holds plus the ones it says it does not show are every
// line logged since it started counting, whatever the bursts between two reads, lines it showed
// in an earlier frame included; after a Clear it counts from there.
TEST(LogPanel, ItsLinesAndTheOnesNotShownAreEveryLineLogged) {
    test::UiFixture fx(1.0f, ImVec2(1280, 720));
    LogPanel panel;
    auto draw = [&] { panel.draw_contents(); };
    fx.frame_in_window(draw, ImVec2(1200, 400));
    fx.click(ImVec2(panel.clear_x, panel.clear_y), draw);  // what other tests logged goes
    struct Step {
        int burst;  // lines logged before the read; -1: Clear instead
        std::uint64_t missed;
    };
    // The first two add up to the 2,036 lines a 2,000-cue show logs as it opens: 1,536 not shown.
    const Step steps[] = {{100, 0},   {1936, 1536}, {10, 1546}, {499, 2045}, {500, 2545}, {501, 3046},
                          {3000, 6046}, {-1, 0},    {10, 0},    {499, 9},    {500, 509},  {501, 1010}};
    std::uint64_t logged = 0;
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(n++) + ": " + std::to_string(step.burst));
        if (step.burst < 0) {
            fx.click(ImVec2(panel.clear_x, panel.clear_y), draw);
            logged = 0;
        } else {
            for (int i = 0; i < step.burst; ++i) Log::get().info("Burst", "line " + std::to_string(logged + i + 1));
            logged += static_cast<std::uint64_t>(step.burst);
        }
        fx.frame_in_window(draw, ImVec2(1200, 400));
        EXPECT_EQ(panel.missed, step.missed);
        EXPECT_EQ(panel.entries.size() + panel.missed, logged);
        if (!panel.entries.empty()) {
            EXPECT_EQ(panel.entries.front().message, "line " + std::to_string(step.missed + 1))
                << "the first line shown comes right after the ones not shown";
        }
    }
    flush_log();
}

TEST(SoundPanel, MeterLevels) {
    struct Case {
        float amplitude, level;
    };
    const Case cases[] = {{0.0f, 0.0f},   {0.001f, 0.0f},  {-1.0f, 0.0f}, {1.0f, 1.0f},
                          {2.0f, 1.0f},   {0.1f, 2.0f / 3}, {0.5f, 0.8995f}, {0.251f, 0.8000f}};
    for (const Case& c : cases) EXPECT_NEAR(meter_level(c.amplitude), c.level, 0.001) << c.amplitude;
    EXPECT_EQ(meter_level(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(SoundPanel, MeterFallsHoldsPeaksAndLightsTheClipLampForThreeSeconds) {
    ChannelMeter m;
    double now = 10;
    const double dt = 0.1;
    m.step(0.5f, now, dt);
    EXPECT_FLOAT_EQ(m.held, 0.5f);
    EXPECT_FLOAT_EQ(m.peak_hold, 0.5f);
    // One second of silence: the level falls to a tenth; the peak line holds for 1.5 s.
    for (int i = 0; i < 10; ++i) m.step(0.0f, now += dt, dt);
    EXPECT_NEAR(m.held, 0.05f, 0.001f);
    EXPECT_FLOAT_EQ(m.peak_hold, 0.5f);
    for (int i = 0; i < 6; ++i) m.step(0.0f, now += dt, dt);
    EXPECT_FLOAT_EQ(m.peak_hold, 0.0f) << "older than 1.5 s: set to the level now";
    EXPECT_FALSE(m.clip_lit(now));
    m.step(0.999f, now += dt, dt);
    const double clipped = now;
    EXPECT_TRUE(m.clip_lit(now));
    while (now < clipped + 2.9) m.step(0.2f, now += dt, dt);
    EXPECT_TRUE(m.clip_lit(now));
    m.step(0.2f, now = clipped + 3.05, dt);
    EXPECT_FALSE(m.clip_lit(now));
}

TEST(SoundPanel, StateDevicesAndBuffer) {
    AudioStatus a;
    EXPECT_STREQ(sound_state_pill(a).text, "No sound device");
    a.service_running = true;
    EXPECT_STREQ(sound_state_pill(a).text, "Live");
    a.device_missing = true;
    EXPECT_STREQ(sound_state_pill(a).text, "Waiting for its device");
    EXPECT_EQ(sound_state_pill(a).kind, ui::pill_orange);
    a.silent = true;
    EXPECT_STREQ(sound_state_pill(a).text, "Silent stand-in");

    const std::vector<AudioDevice> devices = {{"Desk", true}, {"USB ## out", false}};
    std::vector<DeviceEntry> list = device_entries(devices, "Gone");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].label, "Desk  (default)");
    EXPECT_EQ(list[2].label, "USB ## out");
    EXPECT_EQ(list[3].label, "Gone (not connected)");
    EXPECT_TRUE(list[3].greyed && list[3].selected);
    list = device_entries(devices, "");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].selected);

    const std::pair<double, int> buffers[] = {{2.5, 0}, {10.005, 2}, {7, -1}, {40, 4}, {10.02, -1}};
    for (auto [ms, segment] : buffers) EXPECT_EQ(buffer_segment(ms), segment) << ms;

    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    c.set_audio_buffer(7);
    const size_t steps = c.history.undo_steps().size();
    c.set_audio_buffer(10);
    EXPECT_EQ(c.history.undo_steps().size(), steps + 1);
    EXPECT_EQ(c.history.undo_label(), "Sound buffer");
    c.set_audio_device("");
    EXPECT_EQ(c.history.undo_steps().size(), steps + 1) << "the device already chosen makes no edit";
}

TEST(Lengths, TheViewMenuChoiceIsReportedOnceAChange) {
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    const uint64_t mark = test::log_mark();
    c.set_imperial_lengths(LengthUnits::imperial);
    c.set_imperial_lengths(LengthUnits::imperial);
    EXPECT_EQ(c.length_units, LengthUnits::imperial);
    const std::string log = test::log_since(mark);
    const std::string line = "Lengths are shown in feet and inches on this computer (either can be typed).";
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line)) << "no line when nothing changes";
    c.set_imperial_lengths(LengthUnits::metric);
    EXPECT_EQ(c.length_units, LengthUnits::metric);
}

}  // namespace shell_test
}  // namespace vh
