// New, open, save, Save As and quit through the save question, driven as the popups and pickers
// would drive them, on real folders.
#include "controller_rig.h"
#include "net_test_util.h"

#include <algorithm>

#include "app/folders.h"
#include "app/paths.h"
#include "show/recent_shows.h"
#include "show/show_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vh::test {
namespace show_folder_ops_test {

using Action = ShowController::PendingAction;
using Answer = ShowController::SaveAnswer;

// A picker that stays open until the test answers it.
struct HeldPicker : FileDialog {
    // Stays false until answer_picker sets it, so the controller sees an open, unanswered picker
    // on every frame in between.
    bool done = false;
    std::vector<std::string> answer;
    bool ready() override { return done; }
    std::vector<std::string> result() override { return answer; }
    void kill() override {}
};

// Stands in for the platform's pickers and keeps every request in the order it was made. The
// installed callback holds a pointer to this object, so it must stay where it is for as long as
// the controller can open a picker.
struct Pickers {
    std::vector<PickerRequest> asked;
    void install(ShowController& c) {
        c.dialogs->open = [this](const PickerRequest& request) -> std::unique_ptr<FileDialog> {
            // Recorded before the picker is handed back, so asked.size() counts the pickers opened
            // and asked.back() is the latest one.
            asked.push_back(request);
            return std::make_unique<HeldPicker>();
        };
    }
};

// Answers the picker held in a slot and runs the one frame in which the controller takes the
// answer. An empty list is a cancel. The tests below find the open-show picker in slot 0, Save As
// in 1, loading a machine profile in 7 and saving one in 8.
void answer_picker(ShowController& c, std::size_t slot, std::vector<std::string> answer) {
    auto* picker = dynamic_cast<HeldPicker*>(c.dialogs->slots[slot].get());
    // A fatal check leaves only this helper, not the test that called it; it keeps a null picker
    // from being written to below.
    ASSERT_NE(picker, nullptr) << "no picker open in slot " << slot;
    picker->done = true;
    picker->answer = std::move(answer);
    c.update();
}

// Reads in binary so that two texts compare byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

enum class Command { New, OpenShow, OpenFolder, Quit };
// Saved is a show with a folder and no later edit, UnsavedWithFolder has been edited since its
// save, and UnsavedNoFolder has never been saved, so its Save has to go through Save As.
enum class Start { Saved, UnsavedWithFolder, UnsavedNoFolder };

// One path through the save question. Where asks is false no question is answered, and the answer
// in the row is only a filler.
struct Row {
    Command command;
    Start start;
    bool asks;
    Answer answer;     // when it asks
    std::string then;  // "new", "opened", "quit", "picker" or "nothing"
};

// Runs each row from setup to outcome: build the start state, give the command, answer the
// question if it comes, then work out from the controller's state what happened. A row such as
// Quit, UnsavedNoFolder, Save passes through the question, a Save As picker and a written folder
// before may_quit() turns true.
TEST(SaveQuestion, EachCommandInEachStateWithEachAnswer) {
    const Row rows[] = {
        {Command::New, Start::Saved, false, Answer::Cancel, "new"},
        {Command::OpenShow, Start::Saved, false, Answer::Cancel, "picker"},
        {Command::OpenFolder, Start::Saved, false, Answer::Cancel, "opened"},
        {Command::Quit, Start::Saved, false, Answer::Cancel, "quit"},
        {Command::New, Start::UnsavedWithFolder, true, Answer::Save, "new"},
        {Command::New, Start::UnsavedWithFolder, true, Answer::DontSave, "new"},
        {Command::New, Start::UnsavedWithFolder, true, Answer::Cancel, "nothing"},
        {Command::OpenShow, Start::UnsavedWithFolder, true, Answer::Save, "picker"},
        {Command::OpenFolder, Start::UnsavedWithFolder, true, Answer::DontSave, "opened"},
        {Command::Quit, Start::UnsavedWithFolder, true, Answer::Save, "quit"},
        {Command::Quit, Start::UnsavedWithFolder, true, Answer::DontSave, "quit"},
        {Command::Quit, Start::UnsavedWithFolder, true, Answer::Cancel, "nothing"},
        {Command::New, Start::UnsavedNoFolder, true, Answer::Save, "new"},
        {Command::OpenFolder, Start::UnsavedNoFolder, true, Answer::Save, "opened"},
        {Command::Quit, Start::UnsavedNoFolder, true, Answer::Save, "quit"},
        {Command::Quit, Start::UnsavedNoFolder, true, Answer::DontSave, "quit"},
        {Command::OpenShow, Start::UnsavedNoFolder, true, Answer::Cancel, "nothing"},
    };
    for (const Row& row : rows) {
        std::ostringstream trace;
        // The numbers are enumerator positions: command 3 with start 2 is Quit on a show that was
        // never saved.
        trace << "command " << int(row.command) << ", start " << int(row.start) << ", answer " << int(row.answer);
        SCOPED_TRACE(trace.str());
        // A new rig for each row, so that no folder, pending action or open picker is carried into
        // the next one.
        ControllerRig rig;
        ShowController& c = rig.c();
        Pickers pickers;
        pickers.install(c);
        // Another show to open.
        rig.add_cue("9");
        const std::filesystem::path other = rig.save_into("Other");
        // The show was saved just above, so this runs without a question and leaves an empty show
        // that has no folder.
        c.new_show();
        // This cue makes the show unsaved, and it also tells an untouched show from a new one when
        // the outcome is worked out below.
        rig.add_cue("1");
        std::filesystem::path folder;
        if (row.start != Start::UnsavedNoFolder) folder = rig.save_into("Current");
        // The name "Edited" is the mark looked for later in show.json: finding it there proves
        // that the edit was written and not just the earlier save.
        if (row.start != Start::Saved) c.history.apply("Rename show", [](Show& show) { show.name = "Edited"; });
        if (!folder.empty() && row.start == Start::UnsavedWithFolder) c.rescue_unsaved_changes("test");
        // Begins after the setup, so that the "New show." line looked for below can only come from
        // the command and not from the new_show() above.
        enginetest::LogWatch log;

        switch (row.command) {
        case Command::New: c.new_show(); break;
        case Command::OpenShow: c.open_show(); break;
        case Command::OpenFolder: c.open_folder(other); break;
        case Command::Quit: c.request_quit(); break;
        }
        // On an unsaved show the command does no more than raise the question; the action itself
        // waits in pending_action until the answer.
        EXPECT_EQ(c.ask_save_open, row.asks);
        const std::filesystem::path save_as = rig.root / "Saved";
        if (row.asks) {
            EXPECT_NE(c.pending_action, Action::None);
            c.ask_save_open = false;  // the popup lowers it
            c.answer_save_question(row.answer);
            // Without a folder, Save cannot write at once: it opens the Save As picker, and
            // run_after_save_as keeps the waiting action alive until a folder is chosen and
            // written.
            if (row.answer == Answer::Save && folder.empty()) {
                ASSERT_EQ(pickers.asked.size(), 1u);
                EXPECT_EQ(pickers.asked[0].title, "Save show as (a folder of this name is made)");
                EXPECT_TRUE(c.run_after_save_as);
                answer_picker(c, 1, {save_as.string()});
                // Checked on disk because by now the action has run: after New or OpenFolder the
                // edited show is no longer the open one, and the file is the only proof that it
                // was saved first.
                EXPECT_EQ(load_show_folder(save_as).show.name, "Edited") << "saved before the action ran";
            }
            if (row.answer == Answer::Save && !folder.empty()) {
                EXPECT_EQ(load_show_folder(folder).show.name, "Edited") << "saved before the action ran";
            }
            // Don't save gives the edits up, so no autosave may stay in the folder to bring them
            // back.
            if (row.answer == Answer::DontSave && !folder.empty()) {
                EXPECT_FALSE(std::filesystem::exists(folder / "autosave.json"));
            }
        }

        // The outcome is read from state, and the order of the tests matters. Quit leaves the show
        // and folder as they were, so it is looked for first. "new" needs both no folder and no
        // cues: a never-saved show after Cancel has no folder either, but it still holds cue "1"
        // and so counts as "nothing".
        std::string then = "nothing";
        if (c.may_quit())
            then = "quit";
        else if (c.dialogs->slots[0])
            then = "picker";
        else if (c.show_folder() == other)
            then = "opened";
        else if (c.show_folder().empty() && c.history.show().main_list().cues.empty())
            then = "new";
        EXPECT_EQ(then, row.then);
        // However the row ended, nothing may be left waiting: a leftover action would run after
        // some later, unrelated save.
        EXPECT_EQ(c.pending_action, Action::None);
        EXPECT_FALSE(c.run_after_save_as);
        const std::vector<std::string> lines = log.lines("Show");
        const bool said_new = std::find(lines.begin(), lines.end(), "New show.") != lines.end();
        EXPECT_EQ(said_new, row.then == "new");
        // Cancel must leave the edits in place and still counted as unsaved.
        if (row.then == "nothing" && row.start != Start::Saved) {
            EXPECT_TRUE(c.is_unsaved());
        }
        if (row.then == "picker") {
            EXPECT_EQ(pickers.asked.back().title, "Open show folder");
            EXPECT_EQ(pickers.asked.back().kind, PickerRequest::Kind::Folder);
        }
    }
}

// Don't save lets the picker open but does not mark the show as saved. Picking a folder is
// therefore a second command on an unsaved show and brings the question again; answering that one
// opens the folder.
TEST(SaveQuestion, AfterDontSaveTheChosenFolderAsksOnceMore) {
    ControllerRig rig;
    ShowController& c = rig.c();
    Pickers pickers;
    pickers.install(c);
    const std::filesystem::path other = rig.save_into("Other");
    c.new_show();
    rig.add_cue("1");
    c.open_show();
    ASSERT_TRUE(c.ask_save_open);
    c.ask_save_open = false;
    c.answer_save_question(Answer::DontSave);
    EXPECT_TRUE(c.is_unsaved());
    answer_picker(c, 0, {other.string()});
    EXPECT_TRUE(c.ask_save_open) << "the show is still unsaved";
    // What waits is now the opening of one known folder, not the picker: pending_path holds the
    // choice, so the next answer can open it without asking for a folder again.
    EXPECT_EQ(c.pending_action, Action::OpenFolder);
    EXPECT_EQ(c.pending_path, other);
    c.ask_save_open = false;
    c.answer_save_question(Answer::DontSave);
    EXPECT_EQ(c.show_folder(), other);
}

// Quits an unsaved show through Save and then lets the Save As come to nothing, once by a cancel
// and once by a write that fails. In both cases the show exists only in memory, so going on to
// quit would lose it.
TEST(SaveQuestion, ACancelledOrFailedSaveAsNeverQuits) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "failed");
        ControllerRig rig;
        ShowController& c = rig.c();
        Pickers pickers;
        pickers.install(c);
        rig.add_cue("1");
        c.request_quit();
        c.answer_save_question(Answer::Save);
        // A path below a plain file cannot become a folder.
        std::ofstream(rig.root / "plain") << "x";
        // The empty list is the cancel. The other path lies below a plain file, so creating its
        // folder fails.
        answer_picker(c, 1, cancel ? std::vector<std::string>{} : std::vector<std::string>{(rig.root / "plain" / "Show").string()});
        EXPECT_FALSE(c.may_quit());
        EXPECT_EQ(c.pending_action, Action::None);
        EXPECT_FALSE(c.run_after_save_as);
        EXPECT_TRUE(c.is_unsaved());
        // The show's one cue is still there: a save that came to nothing leaves the content alone.
        EXPECT_EQ(c.history.show().main_list().cues.size(), 1u);
        // A failure has to be told to the user in a notice.
        if (!cancel) {
            ASSERT_EQ(c.notices.size(), 1u);
            EXPECT_EQ(c.notices.front().title, "Could not save");
        }
    }
}

// Takes one show through four kinds of target: a folder of other files, a folder with the same
// show, a folder with another show and a folder whose show.json does not read. The steps build on
// each other, since each expects the show folder left by the one before.
TEST(SaveAs, WhereItWritesAndWhenItRefuses) {
    ControllerRig rig;
    ShowController& c = rig.c();
    Pickers pickers;
    pickers.install(c);
    // The name has characters that a folder name cannot simply take over: the slash alone would
    // split it into two path levels. The expected folder is therefore built with safe_file_name.
    c.history.apply("Name show", [](Show& show) { show.name = "Gala: Act/1"; });
    const std::filesystem::path empty = rig.root / "Empty";
    std::filesystem::create_directories(empty);
    const std::filesystem::path busy = rig.root / "Busy";
    std::filesystem::create_directories(busy);
    std::ofstream(busy / "notes.txt") << "x";
    // An empty folder and a path that does not exist yet are used as they are; a folder with files
    // in it gets a subfolder named after the show, so that the show's files do not mix with them.
    EXPECT_EQ(c.save_as_target(empty), empty);
    EXPECT_EQ(c.save_as_target(rig.root / "New"), rig.root / "New");
    EXPECT_EQ(c.save_as_target(busy), busy / safe_file_name("Gala: Act/1"));

    // Into a folder of other files: a folder of its own inside.
    c.save_as_to(busy, true);
    const std::filesystem::path own = busy / safe_file_name("Gala: Act/1");
    EXPECT_EQ(c.show_folder(), own);
    EXPECT_TRUE(show_file_exists(own));

    // The same show (same id) elsewhere is overwritten, its old show.json kept as a backup.
    std::filesystem::copy(own, empty, std::filesystem::copy_options::recursive |
                                          std::filesystem::copy_options::overwrite_existing);
    // The new name makes the open show differ from the copy on disk, so the checks below can tell
    // the overwritten file from its backup.
    c.history.apply("Name show", [](Show& show) { show.name = "Gala 2"; });
    c.save_as_to(empty, true);
    EXPECT_EQ(c.show_folder(), empty);
    EXPECT_EQ(list_backups(empty).size(), 1u);
    EXPECT_EQ(load_show_folder(empty).show.name, "Gala 2");

    // Another show's folder is refused and nothing changes.
    ControllerRig other_rig;
    // Made by a second rig, so this show has an id of its own and cannot pass as the same show.
    const std::filesystem::path another = other_rig.save_into("Another");
    enginetest::LogWatch log;
    const std::string before = file_text(another / "show.json");
    // Sets up the state that Save in the quit question leaves behind. A refused Save As must drop
    // the waiting quit as well, or the program could close with the show unsaved.
    c.pending_action = Action::Quit;
    c.run_after_save_as = true;
    c.save_as_to(another, true);
    EXPECT_EQ(c.show_folder(), empty);
    // Comparing the whole text shows that the other show's file was not touched at all.
    EXPECT_EQ(file_text(another / "show.json"), before);
    EXPECT_FALSE(c.run_after_save_as);
    EXPECT_EQ(c.pending_action, Action::None);
    ASSERT_EQ(c.notices.size(), 1u);
    EXPECT_EQ(c.notices.front().title, "That folder holds another show");
    EXPECT_EQ(c.notices.front().text, path_to_utf8(another) +
                                          " already holds the show \"Another\".\nChoose a new or empty folder.");
    const std::vector<std::string> lines = log.lines("Show");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Save As refused: " + path_to_utf8(another) + " holds another show."),
              lines.end());
    // Emptied so that the count of one below is the next refusal's own notice.
    c.notices.clear();

    // An unreadable show is another show too.
    const std::filesystem::path broken = rig.root / "Broken";
    std::filesystem::create_directories(broken);
    std::ofstream(broken / "show.json") << "{ not json";
    // Text that does not parse gives no id to compare, so the folder cannot be recognised as this
    // show's. It is refused and the damaged file keeps its text.
    c.save_as_to(broken, true);
    ASSERT_EQ(c.notices.size(), 1u);
    EXPECT_NE(c.notices.front().text.find("already holds a show that could not be read."), std::string::npos);
    EXPECT_EQ(file_text(broken / "show.json"), "{ not json");
}

// Follows one sound file through Save As into the show's own folder, into a new folder with the
// file outside it, and into a folder that already holds the file. Only the second raises the copy
// question, and that question also holds back any action waiting on the save.
TEST(SaveAs, TheCopyQuestionComesOnlyForFilesOutsideTheNewFolder) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::filesystem::path media = rig.root / "clip.wav";
    std::ofstream(media) << "RIFF";
    const std::string cue = rig.add_cue("1");
    c.history.apply("Add sound", [&](Show& show) {
        Sound sound;
        sound.id = "s1";
        sound.file = media.string();
        show.ensure_main_list().cues.front().sounds.push_back(sound);
    });
    const std::filesystem::path first = rig.save_into("First");
    // Saving into "First" left the sound where it was, beside that folder, so it counts as one
    // file outside.
    EXPECT_EQ(c.count_media_outside_folder(), 1);

    // Its own folder: no question.
    c.save_as_to(first, true);
    EXPECT_FALSE(c.copy_media_open);

    // A new folder with a file outside: the question, and its answers.
    const std::filesystem::path second = rig.root / "Second";
    // The same state as a quit that waits on Save As. It is set again for the second try because
    // answering no clears both fields.
    c.pending_action = Action::Quit;
    c.run_after_save_as = true;
    c.save_as_to(second, true);
    EXPECT_TRUE(c.copy_media_open);
    EXPECT_EQ(c.save_as_folder, second);
    EXPECT_FALSE(show_file_exists(second)) << "nothing is written before the answer";
    c.answer_copy_question(false);
    EXPECT_EQ(c.pending_action, Action::None);
    EXPECT_FALSE(c.run_after_save_as);
    EXPECT_FALSE(c.may_quit());

    c.pending_action = Action::Quit;
    c.run_after_save_as = true;
    c.save_as_to(second, true);
    // With copying turned off the sound stays where it is and only the show is written, after
    // which the waiting quit can go ahead.
    c.copy_media_on_save_as = false;
    c.answer_copy_question(true);
    EXPECT_EQ(c.show_folder(), second);
    EXPECT_TRUE(c.may_quit()) << "the waiting action runs once the show is written";

    // A copy of this show whose folder holds the file: nothing outside, no question.
    const std::filesystem::path third = rig.root / "Third";
    std::filesystem::create_directories(third);
    // The copied show.json carries this show's id; a different show in the folder would have the
    // Save As refused before any question about media.
    std::filesystem::copy_file(second / "show.json", third / "show.json");
    std::filesystem::copy_file(media, third / "clip.wav");
    c.history.apply("Sound file paths", [&](Show& show) {
        // While "Second" is still the show folder this path lies outside it, but it is inside the
        // target. That no question comes shows that the files are judged against the folder being
        // saved to.
        show.ensure_main_list().cues.front().sounds.front().file = (third / "clip.wav").string();
    });
    c.save_as_to(third, true);
    EXPECT_FALSE(c.copy_media_open);
    EXPECT_EQ(c.show_folder(), third);
    EXPECT_EQ(c.count_media_outside_folder(), 0);
}

// Saves to a path that cannot be created and checks that everything the save would have changed is
// as before: the show, its revision, its folder and its unsaved state.
TEST(SaveTo, AFailedSaveChangesNothing) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const std::filesystem::path folder = rig.save_into("Kept");
    // A show with this default name takes the name of the folder it is saved into, as "Lit" does
    // in the NewShow test. Using it here would reveal a rename made before the write had
    // succeeded.
    c.history.apply("Name show", [](Show& show) { show.name = "Untitled show"; });
    const Show before = c.history.show();
    // Equal content alone would not show an edit that was made and then taken back; an unchanged
    // revision does.
    const std::uint64_t revision = c.history.revision();
    std::ofstream(rig.root / "plain") << "x";
    enginetest::LogWatch log;
    // The parent, "plain", is a file, so the folder "New" cannot be made below it.
    EXPECT_FALSE(c.save_to(rig.root / "plain" / "New", false));
    EXPECT_EQ(c.history.show(), before) << "neither the rebased paths nor the folder's name reach the show";
    EXPECT_EQ(c.history.revision(), revision);
    EXPECT_EQ(c.show_folder(), folder);
    EXPECT_TRUE(c.is_unsaved());
    ASSERT_EQ(c.notices.size(), 1u);
    EXPECT_EQ(c.notices.front().title, "Could not save");
    EXPECT_NE(c.notices.front().text.find("\nThe show is still open and nothing was lost."), std::string::npos);
    const std::vector<std::string> errors = log.lines("Show");
    ASSERT_FALSE(errors.empty());
    // rfind with position 0 matches only at the start, so this checks that the line begins with
    // the prefix.
    EXPECT_EQ(errors.front().rfind("Save failed: ", 0), 0u);
}

// Opens the saved folder in a second controller, so that the show has to come from disk, and saves
// it again unedited. The file must come out the same byte for byte, and the show equal to the one
// still open in the first rig.
TEST(ShowFolders, SaveAndReopenGivesTheSameFileAndShow) {
    std::filesystem::path folder;
    std::string text;
    Show saved;
    ControllerRig rig;
    rig.add_cue("1");
    rig.add_cue("2.5");
    folder = rig.save_into("Round");
    text = file_text(folder / "show.json");
    {
        ControllerRig again;
        again.c().open_folder(folder);
        ASSERT_EQ(again.c().show_folder(), folder);
        enginetest::LogWatch log;
        again.c().save();
        EXPECT_EQ(file_text(folder / "show.json"), text);
        const std::vector<std::string> said = log.lines("Show");
        EXPECT_NE(std::find(said.begin(), said.end(), "Saved " + (folder / "show.json").string() + "."), said.end())
            << ::testing::PrintToString(said);
        // Copied out because the second rig ends with this block, while the comparison comes after
        // it.
        saved = again.c().history.show();
    }
    EXPECT_EQ(saved, rig.c().history.show());
}

// The folder is saved twice, so its backup holds one cue and its show.json two, and then only
// show.json is damaged. Opening must offer the backup and wait, and opening the backup must bring
// back the one-cue show in the same folder.
TEST(ShowFolders, ABrokenShowOffersItsNewestBackup) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const std::filesystem::path folder = rig.save_into("Gala");
    rig.add_cue("2");
    c.save();  // the one-cue show goes into backups
    std::ofstream(folder / "show.json", std::ios::trunc) << "{ broken";
    // The show was just saved, so no question comes. It leaves no show folder, which lets the
    // check below tell a waiting offer from a folder already opened.
    c.new_show();
    enginetest::LogWatch log;
    c.open_folder(folder);
    EXPECT_TRUE(c.show_folder().empty()) << "the open show stays until the answer";
    ASSERT_TRUE(c.backup_offer_open);
    EXPECT_EQ(c.backup_folder, folder);
    const std::vector<std::string> lines = log.lines("Show");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Offering the backup from " + backup_label(c.backup_file) + " (" +
                            c.backup_file.filename().string() + ")."),
              lines.end());
    EXPECT_TRUE(c.notices.empty());
    c.open_backup();
    EXPECT_EQ(c.show_folder(), folder);
    // One cue, not two: cue "2" was only in the file that was damaged.
    EXPECT_EQ(c.history.show().main_list().cues.size(), 1u);
    EXPECT_TRUE(c.is_unsaved()) << "a backup reads as unsaved";
    c.save();
    EXPECT_TRUE(load_show_folder(folder).ok) << "the next save writes a good show.json";

    // No backup that reads: the notice, and the open show stays.
    const std::filesystem::path bare = rig.root / "Bare";
    std::filesystem::create_directories(bare);
    std::ofstream(bare / "show.json") << "{ broken";
    // This folder has a damaged show.json and no backup beside it, so there is nothing to offer.
    c.open_folder(bare);
    EXPECT_FALSE(c.backup_offer_open);
    EXPECT_EQ(c.show_folder(), folder);
    ASSERT_EQ(c.notices.size(), 1u);
    EXPECT_EQ(c.notices.front().title, "Could not open the show");
}

// A feed region with no area, as an older writer left it, is the whole: the reopened show is
// not unsaved.
TEST(ShowFolders, AWholeFeedRegionReopensSaved) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const std::filesystem::path folder = rig.save_into("Feeds");
    // The file is prepared outside the controller: the show is read back, given an output with one
    // feed and turned into text, so that the region can be set to a value that is not the default
    // yet has no area.
    Show show = load_show_folder(folder).show;
    OutputConfig& out = show.outputs.emplace_back();
    out.id = 1;
    out.feeds.push_back(OutputFeed{"S", FeedRect{1, 2, 3, 4}, FeedRect{}});
    std::string text = show_to_json_text(show);
    const size_t at = text.find("\"region\"");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t open = text.find('[', at), close = text.find(']', open);
    ASSERT_NE(close, std::string::npos) << text;
    // Replaces the first array after "region", both brackets included, hence the + 1. Stopping at
    // the next closing bracket is enough because the array holds plain numbers, and the show has
    // just this one feed.
    text.replace(open, close - open + 1, "[5, 5, 0, 0]");
    std::ofstream(folder / "show.json", std::ios::trunc) << text;
    c.new_show();
    c.open_folder(folder);
    ASSERT_EQ(c.show_folder(), folder);
    ASSERT_EQ(c.history.show().outputs.size(), 1u);
    // The stored [5, 5, 0, 0] must come back as the default region, its offsets dropped, and that
    // change on reading must not count as an edit.
    EXPECT_EQ(c.history.show().outputs[0].feeds.at(0).region, FeedRect{});
    EXPECT_FALSE(c.is_unsaved());
    c.save();
    EXPECT_EQ(load_show_folder(folder).show.outputs, c.history.show().outputs) << "saved, it reads back equal";
}

// A new show drops the folder, name and outputs of the last one but takes over its sACN settings.
// It has not been saved anywhere, so the recent list must stay as it was, checked here on the text
// of its file.
TEST(NewShow, KeepsNoOutputsTakesTheSacnSettingsAndLeavesTheRecentList) {
    ControllerRig rig;
    ShowController& c = rig.c();
    c.history.apply("sACN output", [](Show& show) {
        show.dmx_out.on = true;
        show.dmx_out.priority = 120;
    });
    // Saving makes the show clean, so new_show() runs without a question, and it gives the show
    // the name "Lit" that the log line quotes.
    rig.save_into("Lit");
    const std::string recent = file_text(rig.settings / "recent-shows.json");
    enginetest::LogWatch log;
    c.new_show();
    EXPECT_TRUE(c.show_folder().empty());
    EXPECT_FALSE(c.is_unsaved());
    EXPECT_TRUE(c.output_host.configs().empty());
    EXPECT_TRUE(c.history.show().dmx_out.on);
    EXPECT_EQ(c.history.show().dmx_out.priority, 120);
    EXPECT_EQ(c.history.show().name, "Untitled show");
    EXPECT_EQ(file_text(rig.settings / "recent-shows.json"), recent);
    const std::vector<std::string> lines = log.lines("DMX out");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "New show takes the sACN output settings of \"Lit\": on, priority 120, network any.");
    // From a new show, the remembered settings of the last show opened or saved.
    c.new_show();
    EXPECT_EQ(c.history.show().dmx_out.priority, 120);
}

}  // namespace show_folder_ops_test
}  // namespace vh::test

namespace vh::test {
namespace show_folder_ops_test {

TEST(RecentShows, AtStartTheNewestShowGivesItsSacnSettingsAndTheListArrives) {
    ControllerRig rig;
    rig.c().history.apply("sACN output", [](Show& show) {
        show.dmx_out.on = true;
        show.dmx_out.iface = "10.0.0.5";
    });
    const std::filesystem::path lit = rig.save_into("Lit");
    const std::filesystem::path newest = rig.root / "Broken";
    std::filesystem::create_directories(newest);
    std::ofstream(newest / "show.json") << "{ broken";
    add_recent_show(rig.settings, newest);  // newest first, and passed over: it does not read

    // The old controller goes before the new one is built, as both work on the same engine, output
    // host, audio and settings folder.
    rig.controller.reset();
    enginetest::LogWatch log;
    rig.controller = std::make_unique<ShowController>(rig.held.engine, *rig.host, *rig.audio, rig.settings);
    ShowController& c = rig.c();
    // The list is read on a thread of its own and taken in by a frame.
    EXPECT_TRUE(wait_until(
        [&] {
            // Each try runs a frame, because the list reaches recent_shows only through update();
            // waiting alone would not bring it.
            c.update();
            return !c.recent_shows.empty();
        },
        120));
    // The folder that does not read stays in the list, and in first place; it is passed over only
    // as a source of settings.
    EXPECT_EQ(c.recent_shows, (std::vector<std::string>{path_to_utf8(newest), path_to_utf8(lit)}));
    EXPECT_TRUE(c.history.show().dmx_out.on);
    EXPECT_EQ(c.history.show().dmx_out.iface, "10.0.0.5");
    EXPECT_FALSE(c.is_unsaved()) << "the start-up show still counts as unchanged";
    // Taking over the settings is no edit of the user's, so there is nothing to undo.
    EXPECT_FALSE(c.history.undo()) << "no step was recorded";
    // The sACN service's own thread adds its lines ("sACN output on…", the missing interface) at
    // any moment: only the controller's line is counted.
    const std::string taken =
        "New show takes the sACN output settings of \"Lit\": on, priority 150, network 10.0.0.5.";
    const std::vector<std::string> lines = log.lines("DMX out");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), taken), 1) << ::testing::PrintToString(lines);
}

}  // namespace show_folder_ops_test
}  // namespace vh::test

namespace vh::test {
namespace show_folder_ops_test {

// Holds a Save As picker open to show that both profile pickers then do nothing, closes it, and
// checks the request that each of them makes.
TEST(MachineProfilePickers, TheirRequestsAndNothingWhileAnotherPickerIsOpen) {
    ControllerRig rig;
    ShowController& c = rig.c();
    Pickers pickers;
    pickers.install(c);
    const char* old_home = std::getenv("HOME");
    // Copied into a string at once, since the pointer from getenv may no longer be valid after
    // setenv changes the variable.
    const std::string saved_home = old_home ? old_home : "";
    // Makes the start folder predictable: both requests are expected to begin in the home folder.
    setenv("HOME", rig.root.c_str(), 1);

    c.pick_save_as_folder();
    ASSERT_TRUE(c.dialogs->slots[1]);
    c.pick_show_machine_profile();
    c.pick_machine_profile_save();
    EXPECT_FALSE(c.dialogs->slots[7]) << "a file dialog is open: nothing";
    EXPECT_FALSE(c.dialogs->slots[8]);
    // The cancel closes Save As, after which the profile pickers may open.
    answer_picker(c, 1, {});

    c.pick_show_machine_profile();
    ASSERT_TRUE(c.dialogs->slots[7]);
    // Two requests, Save As and this one: the calls made while Save As was open did not ask for a
    // picker at all.
    ASSERT_EQ(pickers.asked.size(), 2u);
    EXPECT_EQ(pickers.asked[1].kind, PickerRequest::Kind::OpenFile);
    EXPECT_EQ(pickers.asked[1].title, "Load the show machine's profile");
    EXPECT_EQ(pickers.asked[1].filters, (std::vector<PickerFilter>{{"Machine profiles", "*.json"}}));
    EXPECT_EQ(pickers.asked[1].start, rig.root.string());
    answer_picker(c, 7, {});

    c.pick_machine_profile_save();
    ASSERT_TRUE(c.dialogs->slots[8]);
    ASSERT_EQ(pickers.asked.size(), 3u);
    EXPECT_EQ(pickers.asked[2].kind, PickerRequest::Kind::SaveFile);
    EXPECT_EQ(pickers.asked[2].title, "Save this computer's profile");
    // The computer's name depends on where the test runs, so the expected file name is built from
    // the probe's profile; with an empty name it is "machine profile.json".
    const std::string name = c.machine_probe->profile().name;
    const std::string file = (name.empty() ? std::string("machine") : safe_file_name(name)) + " profile.json";
    EXPECT_EQ(pickers.asked[2].start, (rig.root / file).string());
    answer_picker(c, 8, {});
    setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace show_folder_ops_test
}  // namespace vh::test
