// The picker programs: what they are asked, what comes back, and that none outlives the
// controller. A fake zenity on PATH stands in for the real one.
#include "controller/file_pickers.h"
#include "controller_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace vh::test {
namespace file_pickers_test {

// PATH holding only a folder with a fake zenity, for the life of the object.
class FakeZenity {
public:
    FakeZenity(const std::filesystem::path& folder, const std::string& body) : folder_(folder) {
        std::filesystem::create_directories(folder / "bin");
        const std::filesystem::path program = folder / "bin" / "zenity";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before anything can run it.
        std::ofstream(program) << "#!/bin/sh\n" << body;
        // A new file is not executable, and the search through PATH would pass it over.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const char* old = std::getenv("PATH");
        // Copied at once: setenv below may invalidate the pointer getenv gave. It is null when
        // PATH is not set, and a string cannot be built from null.
        old_path_ = old ? old : "";
        // PATH is replaced, not extended, so an installed picker cannot be found. The scripts
        // therefore keep to the shell's own commands or give a full path, such as /bin/sleep.
        setenv("PATH", (folder / "bin").c_str(), 1);
    }
    ~FakeZenity() { setenv("PATH", old_path_.c_str(), 1); }

private:
    std::filesystem::path folder_;
    std::string old_path_;
};

// A file that does not exist gives an empty list, with no error.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Gives up after about 20 seconds, 2000 rounds of 10 ms. The final call decides the result.
bool wait_for(const std::function<bool()>& ready) {
    for (int i = 0; i < 2000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ready();
}

TEST(FilePickers, ArgumentsCarryTitlesAndPathsVerbatim) {
    PickerRequest save;
    save.kind = PickerRequest::Kind::SaveFile;
    // Quotes and $( ) must arrive unchanged: each argument is an item of its own, so nothing has
    // to be escaped.
    save.title = "Save \"$(touch x)\" as";
    save.filters = {{"Show folder", "*"}};
    save.start = "/home/op/$(touch x)";
    EXPECT_EQ(picker_arguments("zenity", save),
              (std::vector<std::string>{"--file-selection", "--title=Save \"$(touch x)\" as", "--save",
                                        "--filename=/home/op/$(touch x)", "--file-filter=Show folder | *"}));
    // kdialog wants the patterns before the name, the reverse of zenity, and takes several filters
    // as one argument split by line breaks.
    EXPECT_EQ(picker_arguments("kdialog", save),
              (std::vector<std::string>{"--getsavefilename", "/home/op/$(touch x)", "*|Show folder", "--title",
                                        "Save \"$(touch x)\" as"}));
    PickerRequest folder;
    folder.title = "Open show folder";
    folder.start = "/shows";
    // The kind is left at its default, which asks for a folder. The start gains a slash, /shows to
    // /shows/, so that zenity opens inside it and does not select it in its parent.
    EXPECT_EQ(picker_arguments("zenity", folder),
              (std::vector<std::string>{"--file-selection", "--title=Open show folder", "--directory",
                                        "--filename=/shows/"}));
    // Each of a picker's choices of files is offered, the first chosen at the start.
    PickerRequest mesh;
    mesh.kind = PickerRequest::Kind::OpenFile;
    mesh.title = "Choose a mesh file for a new screen";
    mesh.filters = {{"Mesh files (glTF, GLB, OBJ, STL)", "*.gltf *.glb *.obj *.stl"}, all_files_filter()};
    mesh.start = "/shows/Gala";
    EXPECT_EQ(picker_arguments("zenity", mesh),
              (std::vector<std::string>{"--file-selection", "--title=Choose a mesh file for a new screen",
                                        "--filename=/shows/Gala",
                                        "--file-filter=Mesh files (glTF, GLB, OBJ, STL) | *.gltf *.glb *.obj *.stl",
                                        "--file-filter=All files | *"}));
    EXPECT_EQ(picker_arguments("kdialog", mesh),
              (std::vector<std::string>{"--getopenfilename", "/shows/Gala",
                                        "*.gltf *.glb *.obj *.stl|Mesh files (glTF, GLB, OBJ, STL)\n*|All files",
                                        "--title", "Choose a mesh file for a new screen"}));
    // Warnings can come out mixed with the answer; the warning and the empty line are dropped and
    // the path is kept.
    EXPECT_EQ(picked_paths({"(zenity:12): Gtk-WARNING **: no theme", "/shows/Gala", ""}),
              std::vector<std::string>{"/shows/Gala"});
}

TEST(FilePickers, AFakeZenityIsAskedAndAnswersTheSaveAs) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::filesystem::path record = rig.root / "args.txt";
    const std::filesystem::path target = rig.root / "$(touch x)";
    // The script writes each argument on its own line, then prints a warning and the chosen path,
    // so this one run tests both the question and the reading of the answer.
    FakeZenity fake(rig.root, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() +
                                  "'; done\necho '(zenity:1): Gtk-WARNING **: noise'\necho '" + target.string() + "'\n");
    c.history.apply("Name show", [](Show& show) { show.name = "$(touch x)"; });
    c.save();
    ASSERT_TRUE(c.dialogs->slots[1]);
    ASSERT_TRUE(wait_for([&] { return c.dialogs->slots[1]->ready(); }));
    // The finished picker is collected in the frame: this call empties the slot and saves the show
    // into the chosen folder.
    c.update();
    EXPECT_FALSE(c.dialogs->slots[1]);
    EXPECT_EQ(c.show_folder(), target);
    const std::vector<std::string> args = lines_of(record);
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[1], "--title=Save show as (a folder of this name is made)");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "x")) << "nothing went through a shell";
}

TEST(FilePickers, AnOpenPickerIsKilledAtShutdown) {
    std::filesystem::path pid_file;
    std::string pid_text;
    {
        ControllerRig rig;
        pid_file = rig.root.parent_path() / (rig.root.filename().string() + ".pid");
        // exec puts sleep in the shell's place under the same process id, so the id written is the
        // one that must be gone later. The 600 seconds are far longer than the test, so it cannot
        // simply have ended by itself.
        FakeZenity fake(rig.root, "echo $$ > '" + pid_file.string() + "'\nexec /bin/sleep 600\n");
        rig.c().open_show();
        ASSERT_TRUE(rig.c().dialogs->slots[0]);
        // The shell creates the file before echo fills it, so its existence is not enough; the
        // wait is for a first line.
        ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(pid_file) && !lines_of(pid_file).empty(); }));
        pid_text = lines_of(pid_file).front();
        EXPECT_FALSE(rig.c().dialogs->slots[0]->ready());
        rig.c().update();
        EXPECT_TRUE(rig.c().dialogs->slots[0]) << "a picker still open stays";
    }
    const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
    // Signal 0 is not delivered, it only asks whether the process exists. One that was killed but
    // not yet waited for still exists, so the controller must have reaped it too.
    EXPECT_NE(::kill(pid, 0), 0) << "the picker outlived the controller";
    std::filesystem::remove(pid_file);
}

TEST(FilePickers, WithoutAPickerProgramTheSaveAsIsDroppedWithANotice) {
    ControllerRig rig;
    ShowController& c = rig.c();
    FakeZenity fake(rig.root, "exit 0\n");
    // PATH still names the folder, now without a program, so the picker cannot be started.
    std::filesystem::remove(rig.root / "bin" / "zenity");
    // An unsaved change, so that quitting asks first.
    rig.add_cue("1");
    c.request_quit();
    c.answer_save_question(ShowController::SaveAnswer::Save);
    // The save did not happen, so the quit waiting for it is dropped as well and the unsaved show
    // stays open.
    EXPECT_FALSE(c.may_quit());
    EXPECT_EQ(c.pending_action, ShowController::PendingAction::None);
    ASSERT_EQ(c.notices.size(), 1u);
    EXPECT_EQ(c.notices.front().title, "Could not open a file dialog");
}

}  // namespace file_pickers_test
}  // namespace vh::test
