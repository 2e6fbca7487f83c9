// Ctrl+S: the show's text made and written on a worker while the interface's frames go on, and
// the save finished by a later frame with the same files, log lines and notices as a save made
// within one frame. Edits made meanwhile stay unsaved; quitting waits for the save in flight;
// an autosave being written goes first.
#include "controller_rig.h"
#include "held_writer.h"

#include "show/recent_shows.h"
#include "show/show_file.h"
#include "show/show_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vh::test {
namespace background_save_test {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count_line(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

WriteResult real_save(const std::filesystem::path& folder, const Show& show) { return save_show_file(folder, {}, show); }

// Frames until `done` holds, at most 20 s.
template <class Done>
bool frames_until(ShowController& c, Done done) {
    for (int i = 0; i < 4000 && !done(); ++i) {
        c.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Frames until the save has landed (each frame's step takes a finished save).
bool frames_until_saved(ShowController& c) {
    return frames_until(c, [&] { return !c.saving(); });
}

struct Rig {
    ControllerRig rig;
    ShowController& c = rig.c();
    std::filesystem::path folder;
    HeldWriter held;
    Rig() {
        rig.add_cue("1");
        folder = rig.save_into("Show");
        c.set_save_writer(held.writer(real_save));
    }
    void rename(const std::string& name) {
        c.history.apply("Rename show", [name](Show& show) { show.name = name; });
    }
};

TEST(BackgroundSave, WritesWhatASaveWritesWhileTheFramesGoOn) {
    Rig r;
    const std::string first = read_text(r.folder / "show.json");
    r.rename("Second");
    r.c.rescue_unsaved_changes("test");  // an autosave.json, which the save removes
    ASSERT_TRUE(std::filesystem::exists(r.folder / "autosave.json"));
    enginetest::LogWatch log;
    r.c.save_in_background();
    ASSERT_TRUE(r.held.wait_entered(1));
    // The writer is held: frames still run, the show still reads unsaved, nothing is said yet.
    for (int i = 0; i < 5; ++i) r.c.update();
    EXPECT_TRUE(r.c.saving());
    EXPECT_TRUE(r.c.is_unsaved());
    EXPECT_EQ(read_text(r.folder / "show.json"), first);
    const std::string saved_line = "Saved " + (r.folder / "show.json").string() + ".";
    EXPECT_EQ(count_line(log.lines("Show"), saved_line), 0u);
    r.held.let_go();
    ASSERT_TRUE(frames_until_saved(r.c));

    EXPECT_FALSE(r.c.is_unsaved());
    EXPECT_EQ(count_line(log.lines("Show"), saved_line), 1u) << ::testing::PrintToString(log.lines("Show"));
    EXPECT_EQ(load_show_folder(r.folder).show.name, "Second");
    // The same file a save within the frame writes, the old one kept in backups, no autosave.
    EXPECT_EQ(read_text(r.folder / "show.json"), show_to_json_text([&] {
                  Show s = r.c.history.show();
                  s.outputs = r.rig.host->configs();
                  return s;
              }()));
    std::vector<std::string> backups;
    for (const auto& e : std::filesystem::directory_iterator(r.folder / "backups"))
        backups.push_back(read_text(e.path()));
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0], first);
    EXPECT_FALSE(std::filesystem::exists(r.folder / "autosave.json"));
    const std::vector<std::filesystem::path> recent = read_recent_shows(r.rig.settings);
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front(), std::filesystem::absolute(r.folder).lexically_normal());
    EXPECT_TRUE(r.c.notices.empty());
}

TEST(BackgroundSave, EditsMadeWhileItIsWrittenStayUnsaved) {
    Rig r;
    r.rename("Asked");
    r.c.save_in_background();
    ASSERT_TRUE(r.held.wait_entered(1));
    r.rename("Typed meanwhile");
    r.held.let_go();
    ASSERT_TRUE(frames_until_saved(r.c));
    EXPECT_EQ(load_show_folder(r.folder).show.name, "Asked") << "the file holds the show as Ctrl+S found it";
    EXPECT_TRUE(r.c.is_unsaved());
    EXPECT_EQ(r.c.history.show().name, "Typed meanwhile");
    // Undone to what the file holds, the show reads saved again.
    r.c.undo();
    EXPECT_EQ(r.c.history.show().name, "Asked");
    EXPECT_FALSE(r.c.is_unsaved());
}

TEST(BackgroundSave, AskedAgainWhileWrittenSavesTheLaterEditsOnceItLands) {
    Rig r;
    r.rename("First");
    r.c.save_in_background();
    ASSERT_TRUE(r.held.wait_entered(1));
    r.rename("Later");
    r.c.save_in_background();
    r.held.let_go();
    ASSERT_TRUE(frames_until_saved(r.c));
    EXPECT_EQ(r.held.calls(), 2) << "one more save, after the first landed";
    EXPECT_EQ(load_show_folder(r.folder).show.name, "Later");
    EXPECT_FALSE(r.c.is_unsaved());
}

TEST(BackgroundSave, AFailureSaysSoAndLeavesTheOldFileAndTheAutosave) {
    Rig r;
    const std::string first = read_text(r.folder / "show.json");
    r.rename("Lost?");
    r.c.rescue_unsaved_changes("test");
    const std::string autosave = read_text(r.folder / "autosave.json");
    r.held.set_fail(true);
    enginetest::LogWatch log;
    r.c.save_in_background();
    r.held.let_go();
    ASSERT_TRUE(frames_until_saved(r.c));
    EXPECT_TRUE(r.c.is_unsaved());
    EXPECT_EQ(read_text(r.folder / "show.json"), first);
    EXPECT_EQ(read_text(r.folder / "autosave.json"), autosave);
    const std::vector<std::string> lines = log.lines("Show");
    EXPECT_EQ(count_line(lines, "Save failed: The disk is full."), 1u) << ::testing::PrintToString(lines);
    ASSERT_EQ(r.c.notices.size(), 1u);
    EXPECT_EQ(r.c.notices.front().title, "Could not save");
    EXPECT_EQ(r.c.notices.front().text, "The disk is full.\nThe show is still open and nothing was lost.");
}

TEST(BackgroundSave, QuittingWaitsForTheSaveInFlightAndAsksNothing) {
    Rig r;
    r.rename("Before quitting");
    r.c.save_in_background();
    ASSERT_TRUE(r.held.wait_entered(1));
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r.held.let_go();
    });
    r.c.request_quit();
    later.join();
    EXPECT_FALSE(r.c.ask_save_open) << "the save landed first, so nothing was left to ask about";
    EXPECT_TRUE(r.c.may_quit());
    EXPECT_FALSE(r.c.saving());
    EXPECT_EQ(load_show_folder(r.folder).show.name, "Before quitting");
}

TEST(BackgroundSave, AnAutosaveBeingWrittenGoesFirstAndNoneStartsDuringTheSave) {
    Rig r;
    HeldWriter autosave;
    r.c.set_autosave_writer(autosave.writer(write_autosave));
    r.rename("Autosaved");
    r.rig.now = 61;
    r.c.update();
    ASSERT_TRUE(autosave.wait_entered(1));
    r.c.save_in_background();
    for (int i = 0; i < 5; ++i) r.c.update();
    EXPECT_TRUE(r.c.saving());
    EXPECT_EQ(r.held.calls(), 0) << "the save waits for the autosave, without holding a frame";
    autosave.let_go();
    ASSERT_TRUE(frames_until(r.c, [&] { return r.held.calls() > 0; }));
    ASSERT_EQ(r.held.calls(), 1) << "the save started once the autosave had landed";
    ASSERT_TRUE(std::filesystem::exists(r.folder / "autosave.json"));
    // While the save is written, a minute passes with unsaved changes: no autosave starts beside it.
    r.rename("Saved later");
    r.rig.now = 200;
    for (int i = 0; i < 5; ++i) r.c.update();
    EXPECT_EQ(autosave.calls(), 1);
    r.rig.now = 100;  // and none right after it lands, so the files can be looked at
    r.held.let_go();
    ASSERT_TRUE(frames_until_saved(r.c));
    EXPECT_FALSE(std::filesystem::exists(r.folder / "autosave.json")) << "the save removed the autosave written before it";
    EXPECT_EQ(load_show_folder(r.folder).show.name, "Autosaved");
    EXPECT_TRUE(r.c.is_unsaved());
}

TEST(BackgroundSave, AShowWithoutAFolderGoesToTheSaveAsPicker) {
    ControllerRig rig;
    ShowController& c = rig.c();
    struct OpenPicker : FileDialog {
        bool ready() override { return false; }
        std::vector<std::string> result() override { return {}; }
        void kill() override {}
    };
    std::vector<PickerRequest> asked;
    c.dialogs->open = [&](const PickerRequest& request) -> std::unique_ptr<FileDialog> {
        asked.push_back(request);
        return std::make_unique<OpenPicker>();
    };
    rig.add_cue("1");
    c.save_in_background();
    EXPECT_FALSE(c.saving());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Save show as (a folder of this name is made)");
}

}  // namespace background_save_test
}  // namespace vh::test
