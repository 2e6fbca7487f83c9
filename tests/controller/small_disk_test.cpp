// A save, and a copy of media, that fail because the disk is full: a tmpfs of 64 KiB mounted in a
// mount namespace of the test's own (`unshare -m`, as root). The child tests run inside it.
#include "app/log.h"
#include "app/paths.h"
#include "controller_rig.h"
#include "show/show_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace vh::test {
namespace small_disk_test {

namespace fs = std::filesystem;

TEST(SmallDiskChild, DISABLED_AFullDiskFailsTheSaveAndChangesNothing) {
    const char* mount = std::getenv("VH_SMALL_DISK");
    ASSERT_NE(mount, nullptr);
    ControllerRig rig;
    ShowController& c = rig.c();
    const fs::path folder = fs::path(mount) / "Show";
    fs::create_directories(folder);
    ASSERT_TRUE(c.save_to(folder, false));
    c.history.apply("Name", [](Show& show) { show.name = "Kept"; });
    ASSERT_TRUE(c.save_to(folder, false));
    const std::string on_disk = load_show_folder(folder).show.name;
    ASSERT_EQ(on_disk, "Kept");

    // Far more than 64 KiB of show, and a sound whose path Save As would rebase.
    c.history.apply("Grow", [](Show& show) {
        show.name = "Grown";
        CueList& list = show.ensure_main_list();
        for (int i = 0; i < 2000; ++i) {
            Cue cue;
            cue.id = "cue-" + std::to_string(i);
            cue.number = std::to_string(i + 1);
            cue.name = "A cue with a long enough name to fill the disk " + std::to_string(i);
            list.cues.push_back(cue);
        }
        Sound sound;
        sound.id = "s";
        sound.file = "media/a.wav";
        list.cues.front().sounds.push_back(sound);
    });
    const std::uint64_t revision = c.history.revision();
    const std::string text = show_to_json_text(c.history.show());

    // A Save As that fails leaves no folder it made, and the folder it was given stays.
    fs::create_directories(fs::path(mount) / "Empty");
    struct Case {
        const char* what;
        const char* save_as;  // below the mount; null: a save into the show's folder
        const char* left;     // what is left of it below the mount; null: nothing
    };
    const Case cases[] = {
        {"save from the quit question", nullptr, nullptr},
        {"Save As into a new folder", "Elsewhere", nullptr},
        {"Save As into two new folders", "New/Deeper", nullptr},
        {"Save As into an empty folder that was there", "Empty", "Empty"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.notices.clear();
        c.request_quit();
        ASSERT_TRUE(c.ask_save_open);
        c.ask_save_open = false;
        if (k.save_as) {
            c.run_after_save_as = true;
            c.save_as_to(fs::path(mount) / k.save_as, false);
            const fs::path first = fs::path(mount) / fs::path(k.save_as).begin()->string();
            if (k.left) {
                EXPECT_TRUE(fs::is_directory(fs::path(mount) / k.left));
                EXPECT_TRUE(fs::is_empty(fs::path(mount) / k.left));
            } else {
                EXPECT_FALSE(fs::exists(first)) << "the failed Save As made it and leaves it";
            }
        } else {
            c.answer_save_question(ShowController::SaveAnswer::Save);
        }
        EXPECT_FALSE(c.may_quit()) << "never quit after a failed save";
        EXPECT_EQ(c.pending_action, ShowController::PendingAction::None);
        EXPECT_FALSE(c.run_after_save_as);
        EXPECT_EQ(c.history.revision(), revision);
        EXPECT_EQ(show_to_json_text(c.history.show()), text) << "name, paths and cues as they were";
        EXPECT_EQ(c.show_folder(), folder);
        EXPECT_TRUE(c.is_unsaved());
        ASSERT_EQ(c.notices.size(), 1u);
        EXPECT_EQ(c.notices.front().title, "Could not save");
        const std::string& notice = c.notices.front().text;
        const std::string tail = "\nThe show is still open and nothing was lost.";
        EXPECT_TRUE(notice.size() > tail.size() && notice.compare(notice.size() - tail.size(), tail.size(), tail) == 0)
            << notice;
        EXPECT_EQ(load_show_folder(folder).show.name, "Kept") << "the show on disk is the last good one";
    }
}

// Save As with "Copy media" onto the small disk: the show fits, its sound does not. The failure
// names the file that was meant, in the new folder's media folder, not its ".part".
TEST(SmallDiskChild, DISABLED_ACopyOntoAFullDiskNamesTheFileMeant) {
    const char* mount = std::getenv("VH_SMALL_DISK");
    ASSERT_NE(mount, nullptr);
    ControllerRig rig;
    ShowController& c = rig.c();
    const fs::path demo = rig.root / "demo.wav";
    std::ofstream(demo, std::ios::binary) << std::string(1 << 20, 'x');
    rig.add_cue("1");
    c.history.apply("Sound", [&](Show& show) {
        Sound sound;
        sound.id = "s";
        sound.file = path_to_utf8(demo);
        show.ensure_main_list().cues.front().sounds.push_back(sound);
    });
    const fs::path folder = fs::path(mount) / "Copied";
    fs::create_directories(folder);
    const std::uint64_t mark = Log::get().latest_sequence();
    ASSERT_TRUE(c.save_to(folder, true));
    for (int i = 0; i < 6000 && !c.copy_into_job->taken; ++i) {
        c.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(c.copy_into_job->taken);
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    std::vector<std::string> errors;
    for (const LogEntry& e : entries)
        if (e.level == 2) errors.push_back(e.message);
    const std::string meant = path_to_utf8(folder / "media" / "demo.wav");
    EXPECT_EQ(errors, std::vector<std::string>{"Copy media into the new folder: demo.wav: could not write " + meant +
                                               " (is the drive full?)"});
    EXPECT_FALSE(fs::exists(folder / "media" / "demo.wav"));
    EXPECT_FALSE(fs::exists(folder / "media" / "demo.wav.part"));
    ASSERT_FALSE(c.notices.empty());
    EXPECT_EQ(c.notices.back().title, "Some files were not copied");
    EXPECT_EQ(c.history.show().main_list().cues.front().sounds.front().file, path_to_utf8(demo))
        << "the sound still plays from where it was";
    fs::remove_all(folder);
}

// Runs the child tests above on a 64 KiB tmpfs of their own.
TEST(SmallDisk, AFullDiskFailsTheSaveAndChangesNothing) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare to mount a small tmpfs";
    ControllerRig rig;
    const fs::path mount = rig.root / "disk";
    fs::create_directories(mount);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string script =
        "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 90; VH_SMALL_DISK=\"$1\" exec \"$2\" "
        "--gtest_also_run_disabled_tests --gtest_filter=SmallDiskChild.* >\"$1.out\" 2>&1";
    std::vector<std::string> args{"unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                                  mount.string(), self};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();  // the child only execs: the parent has threads
    ASSERT_GE(child, 0);
    if (child == 0) {
        execv("/usr/bin/unshare", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    std::string out;
    read_file_text(mount.string() + ".out", out);
    EXPECT_NE(WEXITSTATUS(status), 90) << "the tmpfs could not be mounted";
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 2 tests"), std::string::npos) << out;
}

}  // namespace small_disk_test
}  // namespace vh::test
