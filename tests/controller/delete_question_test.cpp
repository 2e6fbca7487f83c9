// The "Delete?" popup in a headless widget-library context: each answer key, the tie, and the
// action taken out so it runs at most once.
#include "controller_rig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace vh::test {
namespace {

constexpr int dq_enter = 1, dq_pad_enter = 2, dq_escape = 3;

// A widget-library context with the default font and three mapped keys.
class DeleteQuestionUi {
public:
    DeleteQuestionUi() : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.KeyMap[ImGuiKey_Enter] = dq_enter;
        io.KeyMap[ImGuiKey_KeyPadEnter] = dq_pad_enter;
        io.KeyMap[ImGuiKey_Escape] = dq_escape;
    }
    ~DeleteQuestionUi() { ImGui::DestroyContext(context_); }

    // One frame; true when the popup is open at its end.
    bool frame(ShowController& c, const std::vector<int>& keys = {}) {
        ImGuiIO& io = ImGui::GetIO();
        for (int k : keys) io.KeysDown[k] = true;
        ImGui::NewFrame();
        c.draw_delete_question();
        const bool open = ImGui::IsPopupOpen("Delete?###del_ask");
        ImGui::Render();
        for (int k : keys) io.KeysDown[k] = false;
        return open;
    }

private:
    ImGuiContext* context_;
};

TEST(DeleteQuestion, EachAnswerKeyAndTheTie) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        int runs;
    };
    const std::vector<Case> cases = {
        {"Enter", {dq_enter}, 1},
        {"keypad Enter", {dq_pad_enter}, 1},
        {"Escape", {dq_escape}, 0},
        {"Enter and Escape together: keep it", {dq_enter, dq_escape}, 0},
    };
    for (const Case& k : cases) {
        ControllerRig rig;
        ShowController& c = rig.c();
        c.shift_held = [] { return false; };
        DeleteQuestionUi ui;
        int runs = 0;
        c.ask_delete("cue 1", [&] { ++runs; }, true, "");
        EXPECT_TRUE(ui.frame(c)) << k.what;
        EXPECT_TRUE(ui.frame(c)) << k.what << ": stays open without an answer";
        EXPECT_FALSE(ui.frame(c, k.keys)) << k.what;
        EXPECT_EQ(runs, k.runs) << k.what;
        EXPECT_FALSE(static_cast<bool>(c.delete_question.action)) << k.what << ": taken out";
        ui.frame(c, {dq_enter});
        EXPECT_EQ(runs, k.runs) << k.what << ": at most once";
    }
}

TEST(DeleteQuestion, ANewRequestAfterKeepItShowsTheNewQuestionOnly) {
    ControllerRig rig;
    ShowController& c = rig.c();
    c.shift_held = [] { return false; };
    DeleteQuestionUi ui;
    int old_runs = 0, new_runs = 0;
    c.ask_delete("the old", [&] { ++old_runs; }, true, "");
    ui.frame(c);
    ui.frame(c, {dq_escape});
    c.ask_delete("the new", [&] { ++new_runs; }, false, "It goes for good.");
    EXPECT_TRUE(ui.frame(c));
    ui.frame(c, {dq_enter});
    EXPECT_EQ(old_runs, 0);
    EXPECT_EQ(new_runs, 1);
}

TEST(DeleteQuestion, ShiftReadFromTheKeyStateDeletesWithoutAsking) {
    ControllerRig rig;
    ShowController& c = rig.c();
    DeleteQuestionUi ui;
    int runs = 0;
    ImGui::GetIO().KeyShift = true;
    c.ask_delete("cue 1", [&] { ++runs; }, true, "");
    ImGui::GetIO().KeyShift = false;
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(ui.frame(c));
}


// The whole dialogs frame (the running-cue question comes before "Delete?"), with the mouse.
class RunningDeleteUi {
public:
    RunningDeleteUi() : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~RunningDeleteUi() { ImGui::DestroyContext(context_); }

    // One frame; the popups open at its end.
    std::vector<std::string> frame(ShowController& c) {
        ImGui::NewFrame();
        c.draw_dialogs();
        std::vector<std::string> open;
        for (const char* id : {"Delete running cue?###del_running", "Delete?###del_ask"})
            if (ImGui::IsPopupOpen(id)) open.push_back(id);
        ImGui::Render();
        return open;
    }

    // Clicks the first button of the running-cue question's last row ("Delete anyway").
    void click_first_answer(ShowController& c) {
        frame(c);  // a new popup is measured in its first frames before it is placed
        frame(c);
        ImGuiWindow* window = ImGui::FindWindowByName("Delete running cue?###del_running");
        ASSERT_NE(window, nullptr);
        const ImVec2 padding = ImGui::GetStyle().WindowPadding;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(window->Pos.x + padding.x + 6, window->Pos.y + window->Size.y - padding.y - 6);
        frame(c);
        io.MouseDown[0] = true;
        frame(c);
        io.MouseDown[0] = false;
        frame(c);
    }

private:
    ImGuiContext* context_;
};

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
        RunningDeleteUi ui;
        c.select_cue(two);
        c.delete_selected(true);
        EXPECT_FALSE(c.ask_delete_running) << k.what;
        EXPECT_THAT(ui.frame(c), ::testing::ElementsAre("Delete?###del_ask")) << k.what;
        c.delete_question = {};
        RunningDeleteUi fresh;

        c.select_all();
        const std::uint64_t revision = c.history.revision();
        c.delete_selected(true);
        EXPECT_THAT(c.running_to_delete, ::testing::ElementsAre("cue 1")) << k.what;
        EXPECT_FALSE(c.delete_question.open_request) << k.what;
        EXPECT_THAT(fresh.frame(c), ::testing::ElementsAre("Delete running cue?###del_running")) << k.what;
        EXPECT_EQ(c.history.revision(), revision) << k.what << ": nothing deleted before the answer";

        fresh.click_first_answer(c);
        EXPECT_TRUE(fresh.frame(c).empty()) << k.what;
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
