// The "Delete?" popup in a headless widget-library context: each answer key, the tie, and the
// action taken out so it runs at most once.
#include "controller_rig.h"

#include <gtest/gtest.h>
#include <imgui.h>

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

}  // namespace
}  // namespace vh::test
