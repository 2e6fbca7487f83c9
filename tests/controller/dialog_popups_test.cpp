// The questions and notices as popups, drawn headless frame by frame and answered with keys.
#include "controller_rig.h"
#include "show/show_folder.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>

namespace vh::test {
namespace dialog_popups_test {

constexpr int key_enter = 1;
constexpr int key_escape = 2;

class Imgui {
public:
    Imgui() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        io.KeyMap[ImGuiKey_Enter] = key_enter;
        io.KeyMap[ImGuiKey_Escape] = key_escape;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Imgui() { ImGui::DestroyContext(context_); }

    // One frame of the controller's popups, with a key held down for it when given; returns the
    // ids of the popups open at its end.
    std::vector<std::string> frame(ShowController& c, int key = 0) {
        ImGuiIO& io = ImGui::GetIO();
        if (key) io.KeysDown[key] = true;
        ImGui::NewFrame();
        c.draw_dialogs();
        std::vector<std::string> open;
        for (const char* id : {"###ask_save", "###recover", "###broken", "###save_as_copy", "###message"})
            if (ImGui::IsPopupOpen(id)) open.push_back(id);
        ImGui::Render();
        if (key) io.KeysDown[key] = false;
        return open;
    }

private:
    ImGuiContext* context_ = nullptr;
};

using Ids = std::vector<std::string>;

TEST(DialogPopups, NoticesComeOneAtATimeOldestFirst) {
    ControllerRig rig;
    ShowController& c = rig.c();
    Imgui ui;
    c.notify("First", "one");
    c.notify("Second", "two");
    EXPECT_EQ(ui.frame(c), Ids{"###message"});
    EXPECT_EQ(ui.frame(c), Ids{"###message"}) << "it stays until answered";
    EXPECT_EQ(c.notices.size(), 2u);
    ui.frame(c, key_enter);
    ASSERT_EQ(c.notices.size(), 1u);
    EXPECT_EQ(c.notices.front().title, "Second");
    EXPECT_EQ(ui.frame(c), Ids{"###message"});
    ui.frame(c, key_escape);
    EXPECT_TRUE(c.notices.empty());
    EXPECT_EQ(ui.frame(c), Ids{});
}

TEST(DialogPopups, EscapeCancelsTheSaveQuestionButNeverTheRecovery) {
    ControllerRig rig;
    ShowController& c = rig.c();
    Imgui ui;
    const std::filesystem::path folder = rig.save_into("Show");
    rig.add_cue("1");
    c.request_quit();
    EXPECT_EQ(ui.frame(c), Ids{"###ask_save"});
    EXPECT_FALSE(c.ask_save_open) << "the popup lowers the flag";
    ui.frame(c, key_escape);
    EXPECT_EQ(ui.frame(c), Ids{});
    EXPECT_EQ(c.pending_action, ShowController::PendingAction::None);
    EXPECT_FALSE(c.may_quit());

    c.rescue_unsaved_changes("test");
    c.undo();
    c.open_folder(folder);
    ASSERT_TRUE(c.recover_open);
    EXPECT_EQ(ui.frame(c), Ids{"###recover"});
    ui.frame(c, key_escape);
    ui.frame(c, key_enter);
    EXPECT_EQ(ui.frame(c), Ids{"###recover"}) << "only one of its answers closes it";
}

TEST(DialogPopups, EnterSavesFromTheCopyQuestion) {
    ControllerRig rig;
    ShowController& c = rig.c();
    Imgui ui;
    std::ofstream(rig.root / "clip.wav") << "RIFF";
    rig.add_cue("1");
    c.history.apply("Add sound", [&](Show& show) {
        Sound sound;
        sound.id = "s1";
        sound.file = (rig.root / "clip.wav").string();
        show.ensure_main_list().cues.front().sounds.push_back(sound);
    });
    c.save_as_to(rig.root / "New", true);
    EXPECT_EQ(ui.frame(c), Ids{"###save_as_copy"});
    ui.frame(c, key_enter);
    EXPECT_EQ(ui.frame(c), Ids{});
    EXPECT_EQ(c.show_folder(), rig.root / "New");
    EXPECT_TRUE(show_file_exists(rig.root / "New"));
}

}  // namespace dialog_popups_test
}  // namespace vh::test
