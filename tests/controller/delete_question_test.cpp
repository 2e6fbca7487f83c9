// The "Delete?" popup in a headless widget-library context: each answer key, the tie, and the
// action taken out so it runs at most once.
#include "controller_rig.h"
#include "popup_ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace vh::test {
namespace {

// The "Delete?" popup alone, and the whole dialogs frame (the running-cue question comes
// before "Delete?").
PopupUi delete_popup_ui(ShowController& c) {
    return PopupUi([&c] { c.draw_delete_question(); }, {"Delete?###del_ask"});
}
PopupUi delete_dialogs_ui(ShowController& c) {
    return PopupUi([&c] { c.draw_dialogs(); }, {"Delete running cue?###del_running", "Delete?###del_ask"});
}

// Whether "Delete?" is open at the end of the frame.
bool delete_asked(const std::vector<std::string>& open) { return !open.empty(); }

TEST(DeleteQuestion, EachAnswerKeyAndTheTie) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        int runs;
    };
    const std::vector<Case> cases = {
        {"Enter", {popup_enter}, 1},
        {"keypad Enter", {popup_pad_enter}, 1},
        {"Escape", {popup_escape}, 0},
        {"Enter and Escape together: keep it", {popup_enter, popup_escape}, 0},
    };
    for (const Case& k : cases) {
        ControllerRig rig;
        ShowController& c = rig.c();
        c.shift_held = [] { return false; };
        PopupUi ui = delete_popup_ui(c);
        int runs = 0;
        c.ask_delete("cue 1", [&] { ++runs; }, true, "");
        EXPECT_TRUE(delete_asked(ui.frame())) << k.what;
        EXPECT_TRUE(delete_asked(ui.frame())) << k.what << ": stays open without an answer";
        EXPECT_FALSE(delete_asked(ui.frame(k.keys))) << k.what;
        EXPECT_EQ(runs, k.runs) << k.what;
        EXPECT_FALSE(static_cast<bool>(c.delete_question.action)) << k.what << ": taken out";
        ui.frame({popup_enter});
        EXPECT_EQ(runs, k.runs) << k.what << ": at most once";
    }
}

TEST(DeleteQuestion, ANewRequestAfterKeepItShowsTheNewQuestionOnly) {
    ControllerRig rig;
    ShowController& c = rig.c();
    c.shift_held = [] { return false; };
    PopupUi ui = delete_popup_ui(c);
    int old_runs = 0, new_runs = 0;
    c.ask_delete("the old", [&] { ++old_runs; }, true, "");
    ui.frame();
    ui.frame({popup_escape});
    c.ask_delete("the new", [&] { ++new_runs; }, false, "It goes for good.");
    EXPECT_TRUE(delete_asked(ui.frame()));
    ui.frame({popup_enter});
    EXPECT_EQ(old_runs, 0);
    EXPECT_EQ(new_runs, 1);
}

// A notice opened at the root while "Delete?" is up closes it (the widget library keeps one
// popup per level): the unanswered question comes back once the notice is gone.
TEST(DeleteQuestion, ClosedByAnotherPopupItComesBackOnceThatIsGone) {
    ControllerRig rig;
    ShowController& c = rig.c();
    c.shift_held = [] { return false; };
    bool open_other = false, close_other = false;
    PopupUi ui(
        [&] {
            if (open_other) ImGui::OpenPopup("other");
            open_other = false;
            if (ImGui::BeginPopupModal("other", nullptr, ImGuiWindowFlags_NoTitleBar)) {
                if (close_other) ImGui::CloseCurrentPopup();
                close_other = false;
                ImGui::EndPopup();
            }
            c.draw_delete_question();
        },
        {"Delete?###del_ask", "other"});
    int runs = 0;
    c.ask_delete("cue 1", [&] { ++runs; }, true, "");
    ui.frame();
    EXPECT_TRUE(ui.open("Delete?###del_ask"));
    open_other = true;
    ui.frame();
    EXPECT_TRUE(ui.open("other"));
    EXPECT_FALSE(ui.open("Delete?###del_ask")) << "the other popup took its place";
    ui.frame();
    EXPECT_FALSE(ui.open("Delete?###del_ask")) << "not over another question";
    close_other = true;
    ui.frame();
    ui.frame();
    EXPECT_FALSE(ui.open("other"));
    EXPECT_TRUE(ui.open("Delete?###del_ask")) << "the unanswered question is back";
    ui.frame({popup_enter});
    EXPECT_EQ(runs, 1);
    ui.frame();
    ui.frame();
    EXPECT_FALSE(ui.open("Delete?###del_ask")) << "answered: it stays closed";
}

TEST(DeleteQuestion, ShiftReadFromTheKeyStateDeletesWithoutAsking) {
    ControllerRig rig;
    ShowController& c = rig.c();
    PopupUi ui = delete_popup_ui(c);
    int runs = 0;
    ImGui::GetIO().KeyShift = true;
    c.ask_delete("cue 1", [&] { ++runs; }, true, "");
    ImGui::GetIO().KeyShift = false;
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(delete_asked(ui.frame()));
}


// Clicks the first button of the running-cue question's last row ("Delete anyway").
void click_first_running_answer(PopupUi& ui) {
    ui.frame();  // a new popup is measured in its first frames before it is placed
    ui.frame();
    ImGuiWindow* window = ImGui::FindWindowByName("Delete running cue?###del_running");
    ASSERT_NE(window, nullptr);
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    ui.click_at(ImVec2(window->Pos.x + padding.x + 6, window->Pos.y + window->Size.y - padding.y - 6));
}

// Cue 1 plays in the real engine (held until stopped, or waiting out its prewait); cue 2 does not.
TEST(DeleteQuestion, ACueRunningInTheEngineGetsTheRunningQuestionAndDeletingStopsIt) {
    struct Case {
        const char* what;
        bool until_stopped;
        double prewait;
        std::uint8_t state;
    };
    const std::vector<Case> cases = {
        {"running", true, 0, run_running},
        {"waiting out its prewait", false, 30, run_waiting},
    };
    for (const Case& k : cases) {
        ControllerRig rig;
        ShowController& c = rig.c();
        c.shift_held = [] { return false; };
        const std::string one = rig.add_cue("1");
        const std::string two = rig.add_cue("2");
        c.edit_cue(one, "Fixture", [&](Cue& cue) {
            cue.until_stopped = k.until_stopped;
            cue.prewait = k.prewait;
        });
        c.update();
        c.go();
        rig.held.step();
        rig.held.step();
        c.update();  // takes the engine's status
        const RunningCue* running = find_running_cue(c.status.playback, one);
        ASSERT_NE(running, nullptr) << k.what;
        EXPECT_EQ(running->state, k.state) << k.what;

        // The cue that does not run gets the ordinary question.
        PopupUi ui = delete_dialogs_ui(c);
        c.select_cue(two);
        c.delete_selected(true);
        EXPECT_FALSE(c.ask_delete_running) << k.what;
        EXPECT_THAT(ui.frame(), ::testing::ElementsAre("Delete?###del_ask")) << k.what;
        c.delete_question = {};
        PopupUi fresh = delete_dialogs_ui(c);

        c.select_all();
        const std::uint64_t revision = c.history.revision();
        c.delete_selected(true);
        EXPECT_THAT(c.running_to_delete, ::testing::ElementsAre("cue 1")) << k.what;
        EXPECT_FALSE(c.delete_question.open_request) << k.what;
        EXPECT_THAT(fresh.frame(), ::testing::ElementsAre("Delete running cue?###del_running")) << k.what;
        EXPECT_EQ(c.history.revision(), revision) << k.what << ": nothing deleted before the answer";

        click_first_running_answer(fresh);
        EXPECT_TRUE(fresh.frame().empty()) << k.what;
        EXPECT_EQ(c.history.undo_label(), "Delete cues") << k.what;
        EXPECT_TRUE(c.history.show().main_list().cues.empty()) << k.what;
        // The engine plays the list without the deleted cue: nothing of it runs on.
        c.update();
        rig.held.step();
        rig.held.step();
        c.update();
        EXPECT_EQ(find_running_cue(c.status.playback, one), nullptr) << k.what;
    }
}

}  // namespace
}  // namespace vh::test
