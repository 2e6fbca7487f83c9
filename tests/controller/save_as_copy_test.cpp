// Save As with "Copy media": which files and folders are handed to the copy into the new folder,
// and packaging a show that was never saved.
#include "controller_rig.h"

#include "app/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace vh::test {
namespace save_as_copy_test {

namespace fs = std::filesystem;

std::vector<std::string> log_since(std::uint64_t mark) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    std::vector<std::string> lines;
    for (const LogEntry& e : entries) lines.push_back(e.message);
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST(SaveAsCopy, FilesOutsideTheNewFolderOnceEachAndThePlaybackCopies) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const fs::path old_folder = rig.save_into("Old");
    fs::create_directories(old_folder / "media");
    fs::create_directories(old_folder / "playback");
    std::ofstream(old_folder / "media" / "in.wav") << "RIFF";
    std::ofstream(rig.root / "far.mov") << "moov";
    const fs::path fresh = rig.root / "New";
    fs::create_directories(fresh);
    std::ofstream(fresh / "here.wav") << "RIFF";
    const std::string cue = rig.add_cue("1");
    c.history.apply("Layers", [&](Show& show) {
        Cue& target = show.ensure_main_list().cues.front();
        auto sound = [&](const std::string& id, const std::string& file) {
            Sound s;
            s.id = id;
            s.file = file;
            target.sounds.push_back(s);
        };
        sound("relative", "media/in.wav");                  // inside the old folder: copied
        sound("again", "media/in.wav");                     // the same text: once
        sound("already", (fresh / "here.wav").string());    // inside the new folder: not copied
        sound("nowhere", (rig.root / "gone.wav").string()); // not a file: not copied
        sound("none", "");
        Video v;
        v.id = "video";
        v.file = (rig.root / "far.mov").string();
        target.videos.push_back(v);
    });

    const std::uint64_t mark = Log::get().latest_sequence();
    ASSERT_TRUE(c.save_to(fresh, true));
    for (int i = 0; i < 6000 && !c.copy_into_job->taken; ++i) {
        c.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(c.copy_into_job->taken);
    const std::vector<std::string> lines = log_since(mark);
    EXPECT_TRUE(has_line(lines, "Copy media into the new folder: copying 2 file(s) and the playback copies into " +
                                    fresh.string() + "."))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(fs::exists(fresh / "media" / "in.wav")) << "the show's text was rebased to the new folder first";
    EXPECT_TRUE(fs::exists(fresh / "media" / "far.mov"));
    EXPECT_FALSE(fs::exists(fresh / "media" / "here.wav"));
    EXPECT_EQ(c.show_folder(), fresh) << "the show is saved before the copy";
    EXPECT_EQ(c.history.show().main_list().cues.front().sounds.size(), 5u) << "nothing of the show is lost";
    EXPECT_EQ(count_prefix(lines, "Not done: "), 0u);
}

TEST(SaveAsCopy, NothingOutsideSaysSo) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.save_into("Old");
    rig.add_cue("1");
    const fs::path fresh = rig.root / "New";
    fs::create_directories(fresh);
    const std::uint64_t mark = Log::get().latest_sequence();
    ASSERT_TRUE(c.save_to(fresh, true));
    const std::vector<std::string> lines = log_since(mark);
    EXPECT_TRUE(has_line(lines, "Nothing to copy into the new folder: every file is already inside it."));
    EXPECT_EQ(count_prefix(lines, "Not copied: "), 0u);

    // Into the same folder again: no copy at all.
    const std::uint64_t again = Log::get().latest_sequence();
    ASSERT_TRUE(c.save_to(fresh, true));
    EXPECT_FALSE(has_line(log_since(again), "Nothing to copy into the new folder: every file is already inside it."));
}

TEST(Packaging, WithoutAFolderItAsksToSaveFirstAndWithOneItPackages) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const fs::path target = rig.root / "Package";
    c.package_show_to(target);
    EXPECT_EQ(c.pending_action, ShowController::PendingAction::PackageTo);
    EXPECT_EQ(c.pending_path, target);
    EXPECT_TRUE(c.ask_save_open) << "an unsaved show without a folder asks first";
    c.answer_save_question(ShowController::SaveAnswer::Cancel);

    const fs::path folder = rig.save_into("Show");
    std::ofstream(folder / "a.wav") << "RIFF";
    c.history.apply("Sound", [&](Show& show) {
        Sound s;
        s.id = "s";
        s.file = "a.wav";
        show.ensure_main_list().cues.front().sounds.push_back(s);
    });
    c.package_show_to(target);
    for (int i = 0; i < 6000 && !c.package_status().finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(c.package_status().result.ok) << c.package_status().result.message;
    EXPECT_TRUE(fs::exists(target / "media" / "a.wav"));
    EXPECT_TRUE(fs::exists(target / "show.json"));
}

}  // namespace save_as_copy_test
}  // namespace vh::test
