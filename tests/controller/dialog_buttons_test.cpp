// The popups answered with the mouse in a headless widget-library context: the renumber popup,
// the running-cue delete question and the interface's own file picker. Buttons are found by
// hovering over the popup.
#include "controller/dialog_texts.h"
#include "controller/file_pickers.h"
#include "controller/interface_picker.h"
#include "controller_rig.h"
#include "popup_ui.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace vh::test {
namespace dialog_buttons_test {

namespace fs = std::filesystem;

// The controller's dialogs, watching the popups these tests answer.
PopupUi dialogs(ShowController& c) {
    // The lambda keeps a reference to the controller, so the rig that owns it must outlive the
    // returned object; each test therefore declares its rig first. In the widget library an id
    // that starts with "###" is made from that part alone, so a popup whose visible title changes
    // is still found under the same name.
    return PopupUi([&c] { c.draw_dialogs(); },
                   {"###renumber", "###del_running", "###file_picker", "###message", "###ask_save", "###recover"});
}

// Reads the numbers from the history and not from the screen, in list order, so that one
// comparison of whole lists catches a wrong number, a wrong order and a cue too many.
std::vector<std::string> numbers(const ShowController& c) {
    std::vector<std::string> out;
    for (const Cue& cue : c.history.show().main_list().cues) out.push_back(cue.number);
    return out;
}

using Numbers = std::vector<std::string>;

// One popup goes through four rounds here, and the texts left by a round are used by the next one.
// The id of the middle cue is kept because its number changes on the way: 7, then 11, then 0.5.
TEST(RenumberPopup, TheWholeListTheSelectionAndNumbersThatDoNotRead) {
    ControllerRig rig;
    ShowController& c = rig.c();
    PopupUi ui = dialogs(c);
    rig.add_cue("4");
    const std::string middle = rig.add_cue("7");
    rig.add_cue("9");

    // No selection: the whole list, and it says so.
    c.renumber_open = true;
    // The flag is only a request: the next drawn frame turns it into a popup and lowers it. That
    // is why a frame follows each time the flag is raised, before any button is looked for.
    ui.frame();
    ASSERT_TRUE(ui.open("###renumber"));
    EXPECT_FALSE(c.renumber_open) << "the popup lowers the flag";

    // A step of 0: the hint, and "Renumber" does nothing.
    c.renumber_step = "0";
    ui.frame();
    // The revision is compared and not the numbers, because it also shows a step that was recorded
    // without a visible change.
    const std::uint64_t before = c.history.revision();
    // The click is expected to return true for the disabled button too, so its result only tells
    // that the button was found. Whether it acted is read from the revision and from the popup
    // still being open.
    ASSERT_TRUE(ui.click("###renumber", "Renumber"));
    EXPECT_EQ(c.history.revision(), before);
    EXPECT_TRUE(ui.open("###renumber")) << "disabled: the popup stays";

    c.renumber_start = "1";
    c.renumber_step = "10";
    // With start 1 and step 10 the three cues become 1, 1 + 10 = 11 and 1 + 2 * 10 = 21, whatever
    // their old numbers were.
    ASSERT_TRUE(ui.click("###renumber", "Renumber"));
    EXPECT_EQ(numbers(c), (Numbers{"1", "11", "21"}));
    ui.frame();
    EXPECT_FALSE(ui.open("###renumber"));
    EXPECT_EQ(c.renumber_step, "10") << "the texts stay for the next time";

    // One selected cue; Cancel changes nothing.
    c.select_cue(middle);
    c.renumber_open = true;
    ui.frame();
    c.renumber_start = "0.5";
    ASSERT_TRUE(ui.click("###renumber", "Cancel"));
    EXPECT_EQ(numbers(c), (Numbers{"1", "11", "21"}));
    // The start "0.5" typed before Cancel is not set again, so this round also shows that Cancel
    // keeps the texts. With one cue selected only the start counts: the middle cue goes from 11 to
    // 0.5 and its neighbours keep 1 and 21. The list is not sorted afterwards, so 0.5 stands after
    // 1.
    c.renumber_open = true;
    ui.frame();
    ASSERT_TRUE(ui.click("###renumber", "Renumber"));
    EXPECT_EQ(numbers(c), (Numbers{"1", "0.5", "21"}));

    // Numbers that would not read back: nothing changes and a notice says so.
    c.clear_selection();
    // The selection was cleared, so all three cues would get numbers: 999999999, 1000000000 and
    // 1000000001. The last is above the highest number that reads back, 1000000000, and the whole
    // command is refused; the first two cues are not changed either.
    c.renumber_start = "999999999";
    c.renumber_step = "1";
    c.renumber_open = true;
    ui.frame();
    ASSERT_TRUE(ui.click("###renumber", "Renumber"));
    EXPECT_EQ(numbers(c), (Numbers{"1", "0.5", "21"}));
    // The count is asserted because front() on an empty vector is undefined; the test has to stop
    // here if no notice came.
    ASSERT_EQ(c.notices.size(), 1u);
    EXPECT_EQ(c.notices.front().title, "Could not renumber");
}

// Builds a folder whose autosave is newer than its show file, so that opening it raises the
// recovery question, then takes the popup away without an answer. The controller has to tell
// "popup gone" from "question answered", or a notice could take the place of an open question.
TEST(QuestionPopups, AQuestionClosedByAnotherWindowComesBackAndANoticeWaitsBehindIt) {
    ControllerRig rig;
    ShowController& c = rig.c();
    PopupUi ui = dialogs(c);
    const fs::path folder = rig.save_into("Show");
    std::filesystem::copy_file(folder / "show.json", folder / "autosave.json");
    // The copy was made only a moment after the show file, and on a coarse file clock both could
    // carry the same time. Moving show.json back by an hour makes the autosave clearly the newer
    // of the two.
    std::filesystem::last_write_time(folder / "show.json",
                                     std::filesystem::last_write_time(folder / "show.json") - std::chrono::hours(1));
    c.open_folder(folder);
    ASSERT_TRUE(c.recover_open);
    ui.frame();
    ASSERT_TRUE(ui.open("###recover"));

    // A window taking the focus closes every popup (the main window does so on its first frames).
    ImGui::ClosePopupToLevel(0, false);
    // The notice is queued at the moment when no popup is on the screen. Only the question still
    // held as open can keep it back, so this is the order that would fail if the check looked at
    // the visible popups.
    c.notify("Later", "a notice");
    EXPECT_TRUE(c.has_open_question()) << "--go keeps waiting while the question is down";
    ui.frame();
    EXPECT_TRUE(ui.open("###recover")) << "the unanswered question opens again";
    EXPECT_FALSE(ui.open("###message")) << "the notice waits behind the question";
    // A second frame shows that the reopened question stays, and is not closed or replaced by the
    // waiting notice one frame later.
    ui.frame();
    EXPECT_TRUE(ui.open("###recover"));
    // An answer given by its own button ends the question: questions_up goes back to 0, and the
    // next frame may show the notice.
    ASSERT_TRUE(ui.click("###recover", "Recover changes"));
    EXPECT_EQ(c.questions_up, 0u);
    ui.frame();
    EXPECT_TRUE(ui.open("###message"));
    EXPECT_FALSE(ui.open("###recover"));
}

// These functions build plain text, so no rig is needed. The count decides the verb or the plural:
// one name takes "is", two take "are" and are joined by a comma, without an "and".
TEST(DialogTexts, HeadingsForOneAndForMany) {
    EXPECT_EQ(running_cues_heading({"Cue 1 (Intro)"}), "Cue 1 (Intro) is running");
    EXPECT_EQ(running_cues_heading({"Cue 1 (Intro)", "Cue 2"}), "Cue 1 (Intro), Cue 2 are running");
    EXPECT_EQ(renumber_heading(1), "Renumber 1 cue");
    EXPECT_EQ(renumber_heading(3), "Renumber 3 cues");
}

// The question is raised by hand, without any cue running. The names in running_to_delete are only
// what the question shows; what goes is the selection. Both names are listed in the first round,
// yet only the first cue is selected, and the second round removes just that one.
TEST(RunningDeleteQuestion, KeepItAndDeleteAnyway) {
    ControllerRig rig;
    ShowController& c = rig.c();
    PopupUi ui = dialogs(c);
    const std::string first = rig.add_cue("1");
    rig.add_cue("2");
    c.select_cue(first);

    c.running_to_delete = {"Cue 1 (Intro)", "Cue 2"};
    c.ask_delete_running = true;
    ui.frame();
    EXPECT_TRUE(ui.open("###del_running"));
    ASSERT_TRUE(ui.click("###del_running", "Keep it"));
    EXPECT_EQ(c.history.show().main_list().cues.size(), 2u);
    ui.frame();
    EXPECT_FALSE(ui.open("###del_running"));

    // The selection is not made again, so this round relies on "Keep it" having left it as it was.
    c.running_to_delete = {"Cue 1 (Intro)"};
    c.ask_delete_running = true;
    ui.frame();
    ASSERT_TRUE(ui.click("###del_running", "Delete anyway"));
    ASSERT_EQ(c.history.show().main_list().cues.size(), 1u);
    // The id decides which cue was removed; a count of 1 alone would also fit the deletion of the
    // wrong one.
    EXPECT_NE(c.history.show().main_list().cues.front().id, first);
}

// PATH without any picker program and HOME in the test's folder, for the life of the object.
class NoPickerProgram {
public:
    // The environment belongs to the whole process, so the object must live as long as anything
    // that looks up a program or the user's folder. PATH points to a folder that exists but is
    // empty, so a lookup through it finds nothing.
    explicit NoPickerProgram(const fs::path& home) {
        fs::create_directories(home / "empty-bin");
        // Both old values are read before either variable is set; the other way round the
        // destructor would put the test's own values back.
        save("PATH", old_path_);
        save("HOME", old_home_);
        setenv("PATH", (home / "empty-bin").c_str(), 1);
        setenv("HOME", home.c_str(), 1);
    }
    // Other tests run in the same process, so the old values go back even when a failed ASSERT
    // leaves the test early.
    ~NoPickerProgram() {
        setenv("PATH", old_path_.c_str(), 1);
        setenv("HOME", old_home_.c_str(), 1);
    }

private:
    // The value is copied at once, because the pointer from getenv may no longer be good after a
    // later setenv. It is null for a variable that is not set, and a std::string must not be built
    // from null, so that case is kept as an empty text.
    static void save(const char* name, std::string& out) {
        const char* value = std::getenv(name);
        out = value ? value : "";
    }
    std::string old_path_, old_home_;
};

TEST(InterfacePicker, PatternsAndListingsOfSpecialFiles) {
    // The first half needs no files: each row is a name, a pattern text and whether the one takes
    // the other.
    struct Match {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // The rows fix these rules: case does not count, the pattern has to fit the whole name
    // ("a.json.txt" fails "*.json"), and the star needs at least one character (".json" fails
    // too). Blanks only separate patterns, so leading, doubled and trailing ones are ignored,
    // while a blank inside a file name is an ordinary character. A pattern text that is empty or
    // only blanks takes everything.
    for (const Match& m : std::vector<Match>{{"a.json", "*.json", true},
                                             {"B.JSON", "*.json", true},
                                             {".json", "*.json", false},
                                             {"a.json.txt", "*.json", false},
                                             {"anything", "*", true},
                                             {"anything", "", true},
                                             {"exact", "exact", true},
                                             {"EXACT", "exact", true},
                                             {"other", "exact", false},
                                             // A filter of several patterns takes a name that any one takes.
                                             {"box.obj", "*.gltf *.glb *.obj *.stl", true},
                                             {"BOX.STL", "*.gltf *.glb *.obj *.stl", true},
                                             {"scene.Glb", "*.gltf *.glb *.obj *.stl", true},
                                             {"notes.txt", "*.gltf *.glb *.obj *.stl", false},
                                             {".obj", "*.gltf *.glb *.obj *.stl", false},
                                             {"box.obj.bak", "*.gltf *.glb *.obj *.stl", false},
                                             {"a b.obj", "*.obj", true},
                                             {"tone.flac", "  *.wav   *.flac ", true},
                                             {"anything", "   ", true}})
        EXPECT_EQ(picker_pattern_matches(m.name, m.pattern), m.matches) << m.name << " " << m.pattern;

    ControllerRig rig;
    const fs::path dir = rig.root / "list";
    // The folder gets one entry for each case the listing has to sort out: a file that fits, one
    // that does not, a hidden one, a FIFO, two links in a loop, a real folder and a link to it.
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "b.json") << "{}";
    std::ofstream(dir / "a.txt") << "x";
    std::ofstream(dir / ".hidden.json") << "{}";
    // Opening a FIFO for reading waits until somebody writes to it. A listing that opened its
    // entries would hang here instead of failing.
    ASSERT_EQ(mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    // A link may point to a name that does not exist yet, so the first one can be made before its
    // partner. Together they form a loop that resolves to nothing; the listing must go on, and
    // shows both as files.
    fs::create_symlink(dir / "loop1.json", dir / "loop2.json");
    fs::create_symlink(dir / "loop2.json", dir / "loop1.json");
    fs::create_directory_symlink(dir / "sub", dir / "linked");

    // A slash is added to folders, so one comparison checks the names, the kinds and the order.
    auto names = [](const std::vector<PickerEntry>& entries) {
        std::vector<std::string> out;
        for (const PickerEntry& e : entries) out.push_back(e.name + (e.folder ? "/" : ""));
        return out;
    };
    std::vector<PickerEntry> entries;
    // The same vector is handed to each call. A listing replaces what it holds: "linked/" and
    // "sub/" appear once in the second result, not twice. With the folder kind no file is listed,
    // and a link to a folder counts as a folder.
    ASSERT_TRUE(list_picker_folder(dir, PickerRequest::Kind::Folder, "", entries));
    EXPECT_EQ(names(entries), (std::vector<std::string>{"linked/", "sub/"}));
    // The pattern applies to files only: the two folders stay although they do not end in ".json",
    // and they come first. "a.txt" fails the pattern, and ".hidden.json" is left out although it
    // fits.
    ASSERT_TRUE(list_picker_folder(dir, PickerRequest::Kind::OpenFile, "*.json", entries));
    EXPECT_EQ(names(entries),
              (std::vector<std::string>{"linked/", "sub/", "b.json", "loop1.json", "loop2.json", "pipe.json"}))
        << "a FIFO and a link loop are listed without being opened";
    // The last argument caps the listing: 6 entries would fit, 3 are returned, and the call still
    // counts as a success.
    ASSERT_TRUE(list_picker_folder(dir, PickerRequest::Kind::OpenFile, "*.json", entries, 3));
    EXPECT_EQ(entries.size(), 3u);
    // A folder that cannot be listed gives false, so the caller can tell it from an empty one.
    EXPECT_FALSE(list_picker_folder(dir / "none", PickerRequest::Kind::Folder, "", entries));
}

TEST(InterfacePicker, WithoutAPickerProgramTheInterfaceAsksAndSavesAs) {
    ControllerRig rig;
    ShowController& c = rig.c();
    NoPickerProgram env(rig.root);
    // Installed after PATH was changed, so that no lookup made by this opener can see the real
    // programs.
    c.dialogs->open = system_picker();
    PopupUi ui = dialogs(c);
    rig.add_cue("1");

    // Quit with an unsaved new show: Save leads to the picker, Escape drops the quit.
    c.request_quit();
    c.ask_save_open = false;  // answered below as its popup would
    c.answer_save_question(ShowController::SaveAnswer::Save);
    // The Save as dialog lives in slot 1. The cast is null for any other kind of dialog, so this
    // shows that the opener fell back to the interface's own picker.
    ASSERT_NE(dynamic_cast<InterfacePicker*>(c.dialogs->slots[1].get()), nullptr);
    ui.frame();
    EXPECT_TRUE(ui.open("###file_picker"));
    ui.frame({popup_escape});
    // Escape only finishes the dialog. It is update() that takes the empty answer from the slot,
    // frees it and drops the waiting quit, so nothing may be checked before this call.
    c.update();
    EXPECT_FALSE(c.dialogs->slots[1]);
    EXPECT_FALSE(c.may_quit());
    EXPECT_EQ(c.pending_action, ShowController::PendingAction::None);

    // A notice stands in front: the picker waits behind it, then Enter saves under the offered name.
    c.notify("First", "a notice");
    c.request_quit();
    c.ask_save_open = false;
    c.answer_save_question(ShowController::SaveAnswer::Save);
    ui.frame();
    EXPECT_TRUE(ui.open("###message"));
    EXPECT_FALSE(ui.open("###file_picker"));
    // This Enter belongs to the notice. The extra frame after it lets the picker appear, and the
    // check that it is not ready shows that one key press does not answer two popups in a row.
    ui.frame({popup_enter});
    ui.frame();
    EXPECT_TRUE(ui.open("###file_picker"));
    EXPECT_FALSE(c.dialogs->slots[1]->ready()) << "the notice's Enter did not answer the picker";
    ui.frame({popup_enter});
    // The offered name "Untitled show" is joined to the user's folder, which is the rig's root
    // here, so the show is saved as a folder with show.json in it. The quit was waiting for that
    // save and may now go on.
    c.update();
    EXPECT_EQ(c.show_folder(), rig.root / "Untitled show");
    EXPECT_TRUE(fs::exists(rig.root / "Untitled show" / "show.json"));
    EXPECT_TRUE(c.may_quit());
}

// The pickers are driven through their methods here, without any popup, to check the rules that
// hold whatever way they are drawn.
TEST(InterfacePicker, FolderAndFileKindsAnswerWhatWasChosen) {
    ControllerRig rig;
    NoPickerProgram env(rig.root);
    fs::create_directories(rig.root / "Shows" / "Gala");
    std::ofstream(rig.root / "Shows" / "p.json") << "{}";

    PickerRequest folder_request;
    folder_request.kind = PickerRequest::Kind::Folder;
    folder_request.start = (rig.root / "Shows").string();
    InterfacePicker folder(folder_request);
    // "Shows" holds a folder and a file, but a folder picker lists folders only, so there is one
    // entry.
    ASSERT_EQ(folder.entries().size(), 1u);
    // The first click only selects the entry. The dialog is not ready until confirm() takes the
    // selection as the answer.
    folder.click(0);
    EXPECT_FALSE(folder.ready());
    ASSERT_TRUE(folder.confirm());
    EXPECT_EQ(folder.result(), (std::vector<std::string>{(rig.root / "Shows" / "Gala").string()}));

    PickerRequest open_request;
    open_request.kind = PickerRequest::Kind::OpenFile;
    open_request.filters = {{"Machine profiles", "*.json"}};
    open_request.start = "relative/ignored";  // not absolute: the user's folder
    InterfacePicker open(open_request);
    EXPECT_EQ(open.folder(), rig.root);
    EXPECT_FALSE(open.confirm()) << "nothing chosen yet";
    open.enter(rig.root / "Shows");
    ASSERT_EQ(open.entries().size(), 2u);  // Gala/, p.json
    open.click(0);
    open.click(0);  // a second click enters the folder
    EXPECT_EQ(open.folder(), rig.root / "Shows" / "Gala");
    // Going up lists "Shows" again, with Gala at index 0 and p.json at index 1, so the next click
    // has to use 1.
    open.up();
    open.click(1);
    ASSERT_TRUE(open.confirm());
    EXPECT_EQ(open.result(), (std::vector<std::string>{(rig.root / "Shows" / "p.json").string()}));

    PickerRequest save_request;
    save_request.kind = PickerRequest::Kind::SaveFile;
    // The start of a save picker is a whole path: the last part becomes the offered name and the
    // rest the folder. The file itself does not exist and need not.
    save_request.start = (rig.root / "Shows" / "machine profile.json").string();
    InterfacePicker save(save_request);
    EXPECT_EQ(save.folder(), rig.root / "Shows");
    EXPECT_EQ(save.name, "machine profile.json");
    // A name is joined to the shown folder, so one with a path part, or "..", would lead out of
    // it. Such a name is refused by confirm(), and the dialog stays open.
    save.name = "../escape";
    EXPECT_FALSE(save.confirm()) << "a name cannot climb out of the folder";
    save.name = "..";
    EXPECT_FALSE(save.confirm());
    // Killing finishes the dialog with an empty result, which is how a cancelled one looks to the
    // controller as well.
    save.kill();
    EXPECT_TRUE(save.ready());
    EXPECT_TRUE(save.result().empty());
}

TEST(InterfacePicker, AMeshFolderUnderEachFilterAndTypedPaths) {
    ControllerRig rig;
    NoPickerProgram env(rig.root);
    const fs::path dir = rig.root / "meshes";
    fs::create_directories(dir / "old");
    // Each stream is a temporary, so the file is written and closed before the next one is made.
    for (const char* name : {"box.obj", "BOX.STL", "scene.glb", "notes.txt"}) std::ofstream(dir / name) << "x";
    auto names = [](const std::vector<PickerEntry>& entries) {
        std::vector<std::string> out;
        for (const PickerEntry& e : entries) out.push_back(e.name + (e.folder ? "/" : ""));
        return out;
    };

    PickerRequest request;
    request.kind = PickerRequest::Kind::OpenFile;
    // The first filter is in force when the picker opens, and choose_filter() takes an index into
    // this list.
    request.filters = {{"Mesh files (glTF, GLB, OBJ, STL)", "*.gltf *.glb *.obj *.stl"}, all_files_filter()};
    request.start = dir.string();
    InterfacePicker picker(request);
    // The order goes by character code and not by the alphabet: 'B' is 66 and 'b' is 98, so
    // "BOX.STL" comes before "box.obj". Ignoring case would turn the two round.
    EXPECT_EQ(names(picker.entries()), (std::vector<std::string>{"old/", "BOX.STL", "box.obj", "scene.glb"}));
    picker.choose_filter(1);
    EXPECT_EQ(names(picker.entries()), (std::vector<std::string>{"old/", "BOX.STL", "box.obj", "notes.txt", "scene.glb"}));
    // Going back to the first filter lists the folder again: notes.txt drops out and 4 of the 5
    // entries are left.
    picker.choose_filter(0);
    EXPECT_EQ(picker.filter(), 0u);
    ASSERT_EQ(picker.entries().size(), 4u);

    // Typed paths: a folder is listed, a file the filter does not take is refused and said so,
    // one that does not exist cannot be opened, and one that matches is the answer.
    EXPECT_FALSE(picker.type_path((dir / "old").string()));
    EXPECT_EQ(picker.folder(), dir / "old");
    EXPECT_FALSE(picker.type_path((dir / "notes.txt").string()));
    EXPECT_EQ(picker.problem(), "notes.txt is not one of the Mesh files (glTF, GLB, OBJ, STL).");
    EXPECT_FALSE(picker.type_path((dir / "gone.obj").string()));
    EXPECT_EQ(picker.problem(), (dir / "gone.obj").string() + " cannot be opened.");
    // A relative path is not completed from any folder: this file exists under the user's folder
    // and is refused all the same. None of the refusals so far has finished the dialog.
    EXPECT_FALSE(picker.type_path("meshes/box.obj"));
    EXPECT_FALSE(picker.ready());
    // The path is tidied before it is handed on: "old/.." cancels out, so the answer is the plain
    // path of BOX.STL. Its upper-case ending passes the lower-case filter.
    EXPECT_TRUE(picker.type_path((dir / "old" / ".." / "BOX.STL").string()));
    ASSERT_TRUE(picker.ready());
    EXPECT_EQ(picker.result(), (std::vector<std::string>{(dir / "BOX.STL").string()}));

    // Under "All files" any file is taken; a save picker takes a new name in a folder that exists.
    InterfacePicker all(request);
    all.choose_filter(1);
    // The very file that the mesh filter refused above is taken once the second filter is chosen.
    EXPECT_TRUE(all.type_path((dir / "notes.txt").string()));
    request.kind = PickerRequest::Kind::SaveFile;
    InterfacePicker save(request);
    // For a save picker a typed file path is not yet the answer: it only fills in the folder and
    // the name, so the result is false although nothing is wrong with the path.
    EXPECT_FALSE(save.type_path((dir / "old" / "new.obj").string()));
    EXPECT_EQ(save.folder(), dir / "old");
    EXPECT_EQ(save.name, "new.obj");
}

}  // namespace dialog_buttons_test
}  // namespace vh::test
