// The questions and notices as popups, drawn headless frame by frame and answered with keys.
#include "controller_rig.h"
#include "popup_ui.h"
#include "show/show_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vh::test {
namespace dialog_popups_test {

// The controller's dialogs, watching the questions and notices.
PopupUi dialogs(ShowController& c) {
    return PopupUi([&c] { c.draw_dialogs(); },
                   {"###ask_save", "###recover", "###broken", "###save_as_copy", "###message"});
}

using Ids = std::vector<std::string>;

TEST(DialogPopups, NoticesComeOneAtATimeOldestFirst) {
    ControllerRig rig;
    ShowController& c = rig.c();
    PopupUi ui = dialogs(c);
    c.notify("First", "one");
    c.notify("Second", "two");
    EXPECT_EQ(ui.frame(), Ids{"###message"});
    EXPECT_EQ(ui.frame(), Ids{"###message"}) << "it stays until answered";
    EXPECT_EQ(c.notices.size(), 2u);
    ui.frame({popup_enter});
    ASSERT_EQ(c.notices.size(), 1u);
    EXPECT_EQ(c.notices.front().title, "Second");
    EXPECT_EQ(ui.frame(), Ids{"###message"});
    ui.frame({popup_escape});
    EXPECT_TRUE(c.notices.empty());
    EXPECT_EQ(ui.frame(), Ids{});
}

TEST(DialogPopups, EscapeCancelsTheSaveQuestionButNeverTheRecovery) {
    ControllerRig rig;
    ShowController& c = rig.c();
    PopupUi ui = dialogs(c);
    const std::filesystem::path folder = rig.save_into("Show");
    rig.add_cue("1");
    c.request_quit();
    EXPECT_EQ(ui.frame(), Ids{"###ask_save"});
    EXPECT_FALSE(c.ask_save_open) << "the popup lowers the flag";
    ui.frame({popup_escape});
    EXPECT_EQ(ui.frame(), Ids{});
    EXPECT_EQ(c.pending_action, ShowController::PendingAction::None);
    EXPECT_FALSE(c.may_quit());

    c.rescue_unsaved_changes("test");
    c.undo();
    c.open_folder(folder);
    ASSERT_TRUE(c.recover_open);
    EXPECT_EQ(ui.frame(), Ids{"###recover"});
    ui.frame({popup_escape});
    ui.frame({popup_enter});
    EXPECT_EQ(ui.frame(), Ids{"###recover"}) << "only one of its answers closes it";
}

TEST(DialogPopups, EnterSavesFromTheCopyQuestion) {
    ControllerRig rig;
    ShowController& c = rig.c();
    PopupUi ui = dialogs(c);
    std::ofstream(rig.root / "clip.wav") << "RIFF";
    rig.add_cue("1");
    c.history.apply("Add sound", [&](Show& show) {
        Sound sound;
        sound.id = "s1";
        sound.file = (rig.root / "clip.wav").string();
        show.ensure_main_list().cues.front().sounds.push_back(sound);
    });
    c.save_as_to(rig.root / "New", true);
    EXPECT_EQ(ui.frame(), Ids{"###save_as_copy"});
    ui.frame({popup_enter});
    EXPECT_EQ(ui.frame(), Ids{});
    EXPECT_EQ(c.show_folder(), rig.root / "New");
    EXPECT_TRUE(show_file_exists(rig.root / "New"));
}

}  // namespace dialog_popups_test
}  // namespace vh::test
