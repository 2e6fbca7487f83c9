// A controller that edits, autosaves and saves in a loop is killed with SIGKILL at random
// moments, many times over one show folder. After every kill the folder must open: show.json
// reads, an autosave newer than it reads and is offered as a recovery, and the backups never
// pass 20. The child is this test program itself, running only its disabled child test.
#include "controller_rig.h"
#include "show/show_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

extern char** environ;

namespace vh::test {
namespace crash_loop_test {

namespace fs = std::filesystem;

// The child: runs until it is killed. It says it has started by making the file "started".
TEST(CrashLoopChild, DISABLED_EditsAutosavesAndSavesUntilKilled) {
    const char* folder_text = std::getenv("VH_CRASH_FOLDER");
    ASSERT_NE(folder_text, nullptr);
    const fs::path folder = folder_text;
    ControllerRig rig;
    ShowController& c = rig.c();
    c.open_folder(folder);
    if (c.recover_open) c.answer_recovery(true);
    if (c.backup_offer_open) c.open_backup();
    ASSERT_EQ(c.show_folder(), folder);
    std::ofstream(folder.parent_path() / "started") << "1";
    std::mt19937 random(static_cast<unsigned>(getpid()));
    for (std::uint64_t n = 0;; ++n) {
        c.history.apply("Rename show", [&](Show& show) { show.name = "Edit " + std::to_string(n); });
        if (n % 3 == 0) rig.add_cue(std::to_string(n % 500 + 1));
        rig.now += 20 + static_cast<double>(random() % 50);  // an autosave every few edits
        c.update();
        if (random() % 4 == 0) c.save();
    }
}

std::size_t count_backups(const fs::path& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder / "backups", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("show-", 0) == 0) ++n;
    return n;
}

TEST(CrashLoop, EveryKillLeavesAFolderThatOpens) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const fs::path folder = rig.save_into("Show");
    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::mt19937 random(20261217);
    int recoveries = 0;
    const int kills = 30;
    // Everything the child's exec needs is made before the fork: the parent has threads, so the
    // child may only call exec.
    // A killed child never removes its rig's folder: it makes it under this rig's, which is.
    const fs::path child_temp = rig.root / "child-temp";
    fs::create_directories(child_temp);
    std::vector<std::string> env_texts{"VH_CRASH_FOLDER=" + folder.string(), "TMPDIR=" + child_temp.string()};
    for (char** e = environ; *e; ++e) env_texts.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string a0 = self.string(), a1 = "--gtest_also_run_disabled_tests", a2 = "--gtest_filter=CrashLoopChild.*";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);  // the child's own test report
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        fs::remove(rig.root / "started");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (quiet >= 0) dup2(quiet, 1);
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        bool started = false;
        for (int i = 0; i < 1200 && !started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            started = fs::exists(rig.root / "started");
            int status = 0;
            if (!started && waitpid(child, &status, WNOHANG) == child) {
                ADD_FAILURE() << "the child ended before it started its loop (status " << status << ")";
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(started) << "the child never started its loop";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";

        EXPECT_LE(count_backups(folder), 20u);
        const OpenShowResult saved = load_show_folder(folder);
        ASSERT_TRUE(saved.ok) << saved.error;
        const bool newer = autosave_is_newer(folder);
        if (newer) {
            const OpenShowResult autosave = load_autosave(folder);
            EXPECT_TRUE(autosave.ok) << "a newer autosave that does not read: " << autosave.error;
        }
        c.open_folder(folder);
        EXPECT_EQ(c.recover_open, newer);
        if (c.recover_open) {
            ++recoveries;
            c.answer_recovery(true);
            EXPECT_TRUE(c.is_unsaved()) << "a recovery reads as unsaved";
        }
        EXPECT_EQ(c.show_folder(), folder);
        EXPECT_TRUE(c.notices.empty()) << c.notices.front().title << ": " << c.notices.front().text;
        c.notices.clear();
        // Leave the folder as the child left it: the next open must not ask to save this copy.
        c.history.reset(Show{}, {}, false);
        c.saved_outputs_signature = c.outputs_signature();
    }
    if (quiet >= 0) close(quiet);
    std::printf("%d kills, %d of them left an autosave newer than show.json, %zu backups.\n", kills, recoveries,
                count_backups(folder));
}

}  // namespace crash_loop_test
}  // namespace vh::test
