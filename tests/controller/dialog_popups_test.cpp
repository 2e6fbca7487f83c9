// The questions and notices as popups, drawn headless frame by frame and answered with keys.
#include "controller_rig.h"
#include "popup_ui.h"
#include "show/show_folder.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <fstream>

namespace vh::test {
namespace dialog_popups_test {

// The controller's dialogs, watching the questions and notices.
PopupUi dialogs(ShowController& c) {
    // The tests compare what a frame returns with a whole list of these ids, so a second popup
    // from the list showing at the same time fails them as well.
    return PopupUi([&c] { c.draw_dialogs(); },
                   {"###ask_save", "###recover", "###broken", "###save_as_copy", "###message"});
}

using Ids = std::vector<std::string>;

// Drawing a notice does not take it off the queue, only an answer does; the count therefore stays
// 2 over two frames. Enter and Escape both answer a notice, and each key press removes just the
// one in front.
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
    // The cue is added after the save, so there is something unsaved and the quit has to ask
    // first.
    rig.add_cue("1");
    c.request_quit();
    EXPECT_EQ(ui.frame(), Ids{"###ask_save"});
    EXPECT_FALSE(c.ask_save_open) << "the popup lowers the flag";
    ui.frame({popup_escape});
    EXPECT_EQ(ui.frame(), Ids{});
    EXPECT_EQ(c.pending_action, ShowController::PendingAction::None);
    EXPECT_FALSE(c.may_quit());

    // The unsaved cue is written away as a rescue, then the undo takes the show back to its saved
    // state. Opening the folder can then go ahead without the save question and finds the rescued
    // changes, which raises the recovery question.
    c.rescue_unsaved_changes("test");
    c.undo();
    c.open_folder(folder);
    ASSERT_TRUE(c.recover_open);
    EXPECT_EQ(ui.frame(), Ids{"###recover"});
    // Each key gets a frame of its own, so that neither can hide what the other does.
    ui.frame({popup_escape});
    ui.frame({popup_enter});
    EXPECT_EQ(ui.frame(), Ids{"###recover"}) << "only one of its answers closes it";
}

// The added sound points to a file outside the new show folder, which gives the save something to
// ask about. The call to save_as_to() therefore raises the question, and the folder is only
// written once Enter has answered it.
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
        // There is a cue to take from the front because one was added above; the sound needs its
        // own id, as no command gives it one here.
        show.ensure_main_list().cues.front().sounds.push_back(sound);
    });
    c.save_as_to(rig.root / "New", true);
    EXPECT_EQ(ui.frame(), Ids{"###save_as_copy"});
    ui.frame({popup_enter});
    EXPECT_EQ(ui.frame(), Ids{});
    EXPECT_EQ(c.show_folder(), rig.root / "New");
    EXPECT_TRUE(show_file_exists(rig.root / "New"));
}

// An error wrapped in brackets in the backup question and in the warning after opening the
// backup loses its own final full stop: the sentence never ends ".).".
TEST(DialogPopups, BracketedErrorsEndWithOneFullStop) {
    // The same error text is shown in two places, so each row holds both endings. They differ when
    // the error itself ends in a bracket.
    struct Case {
        const char* error;
        const char* question;  // what follows "Gala could not be read"
        const char* warning;   // what follows "show.json could not be read"
    };
    // Only a plain full stop is dropped from the error. An ellipsis is kept and still gets a full
    // stop after the bracket, a closing bracket is simply followed by another, and an empty error
    // leaves out the brackets altogether.
    const Case cases[] = {
        {"The show file is not readable JSON (parse error at 3).",
         " (The show file is not readable JSON (parse error at 3)).", " (The show file is not readable JSON (parse error at 3))."},
        {"Cut short\u2026", " (Cut short\u2026).", " (Cut short\u2026)."},
        {"ends in a bracket (see log)", " (ends in a bracket (see log)).", " (ends in a bracket (see log))."},
        {"no full stop", " (no full stop).", " (no full stop)."},
        {"", ".", "."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.error);
        ControllerRig rig;
        ShowController& c = rig.c();
        rig.add_cue("1");
        const std::filesystem::path folder = rig.save_into("Gala");
        c.save();  // a backup of the same show
        std::ofstream(folder / "show.json", std::ios::trunc) << "{ broken";
        c.new_show();
        c.open_folder(folder);
        ASSERT_TRUE(c.backup_offer_open);
        // The real parse error is replaced once the offer is up and before the first frame, so
        // both the popup and the later warning work from the row's text.
        c.backup_error = k.error;

        // The widget library's text log: a popup's End hands what it drew to the clipboard.
        std::string drawn;
        PopupUi ui(
            [&] {
                // The clipboard is emptied first, so that text left by the frame before is not
                // taken for this one. The log is finished by hand if no popup ended it, and an
                // empty capture does not overwrite the last good one.
                ImGui::SetClipboardText("");
                ImGui::LogToClipboard();
                c.draw_dialogs();
                if (GImGui->LogEnabled) ImGui::LogFinish();
                const char* text = ImGui::GetClipboardText();
                if (text && *text) drawn = text;
            },
            {"###broken"});
        EXPECT_EQ(ui.frame(), Ids{"###broken"});
        ui.frame();
        EXPECT_NE(drawn.find(std::string("Gala could not be read") + k.question), std::string::npos) << drawn;
        EXPECT_EQ(drawn.find(".)"), std::string::npos) << drawn;

        // The watch begins after the drawing, so it collects only what the click on the button
        // logs.
        enginetest::LogWatch log;
        ASSERT_TRUE(ui.click("###broken", "Open the backup"));
        const std::vector<std::string> lines = log.lines("Show");
        const std::string start = std::string("show.json could not be read") + k.warning + " The show is open";
        const auto said = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.rfind(start, 0) == 0; });
        // The search can come back empty-handed, and the end iterator must not be read, so this
        // has to stop the test before the next check.
        ASSERT_NE(said, lines.end()) << ::testing::PrintToString(lines);
        EXPECT_EQ(said->find(".)"), std::string::npos) << *said;
        EXPECT_EQ(c.show_folder(), folder);
    }
}

}  // namespace dialog_popups_test
}  // namespace vh::test
