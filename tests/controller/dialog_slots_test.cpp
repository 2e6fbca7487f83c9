// The finished file dialogs: taken without waiting, emptied before their result is used, and
// closed at shutdown.
#include "controller_rig.h"

#include <gtest/gtest.h>

namespace vh::test {
namespace {

struct ScriptedDialog : FileDialog {
    bool done = false;
    std::vector<std::string> answer;
    int* kills = nullptr;
    bool ready() override { return done; }
    std::vector<std::string> result() override { return answer; }
    void kill() override {
        if (kills) ++*kills;
    }
};

ScriptedDialog* put(ShowController& c, std::size_t slot, bool done, std::vector<std::string> answer) {
    auto dialog = std::make_unique<ScriptedDialog>();
    dialog->done = done;
    dialog->answer = std::move(answer);
    ScriptedDialog* raw = dialog.get();
    c.dialogs->slots[slot] = std::move(dialog);
    return raw;
}

TEST(DialogSlots, ACancelledSaveAsDropsTheWaitingQuit) {
    ControllerRig rig;
    ShowController& c = rig.c();
    c.pending_action = ShowController::PendingAction::Quit;
    c.run_after_save_as = true;
    put(c, 1, false, {});
    c.update();
    EXPECT_TRUE(c.dialogs->slots[1]) << "an open dialog is left alone";
    EXPECT_EQ(c.pending_action, ShowController::PendingAction::Quit);
    static_cast<ScriptedDialog*>(c.dialogs->slots[1].get())->done = true;
    c.update();
    EXPECT_FALSE(c.dialogs->slots[1]);
    EXPECT_EQ(c.pending_action, ShowController::PendingAction::None);
    EXPECT_FALSE(c.run_after_save_as);
    EXPECT_FALSE(c.may_quit());
}

TEST(DialogSlots, TheMeshTargetGoesWhetherAFileWasChosenOrNot) {
    ControllerRig rig;
    ShowController& c = rig.c();
    for (const std::vector<std::string>& answer : {std::vector<std::string>{}, {"/tmp/screen.obj"}}) {
        c.mesh_screen_id = "s1";
        put(c, 6, true, answer);
        c.update();
        EXPECT_FALSE(c.dialogs->slots[6]);
        EXPECT_TRUE(c.mesh_screen_id.empty());
    }
}

TEST(DialogSlots, TheOpenFolderPickerOpensTheChosenShow) {
    ControllerRig rig;
    rig.add_cue("1");
    const std::filesystem::path picked = rig.save_into("Picked");
    rig.add_cue("2");
    const std::filesystem::path other = rig.save_into("Other");
    ASSERT_EQ(rig.c().show_folder(), other);
    put(rig.c(), 0, true, {(picked / "show.json").string()});
    rig.c().update();
    EXPECT_FALSE(rig.c().dialogs->slots[0]);
    EXPECT_EQ(rig.c().show_folder(), picked);
    EXPECT_EQ(rig.c().history.show().main_list().cues.size(), 1u);
}

TEST(DialogSlots, ShutdownClosesEveryOpenDialogOnce) {
    ControllerRig rig;
    int kills = 0;
    for (std::size_t slot : {0u, 5u, 13u}) put(rig.c(), slot, false, {})->kills = &kills;
    rig.c().shutdown();
    rig.c().shutdown();
    EXPECT_EQ(kills, 3);
    EXPECT_FALSE(rig.c().dialogs->any_open());
}

}  // namespace
}  // namespace vh::test
