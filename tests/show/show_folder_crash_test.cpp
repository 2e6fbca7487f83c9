// Saving under fire: processes killed in the middle of saves, two copies of the program saving
// one folder at once, and a disk that fills up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "show/show_folder.h"
#include "show_folder_fixture.h"
#include "tests/app/read_only_folder.h"

namespace vh {
namespace {

using testing::in_child;
using testing::names_in;
using testing::read_all;
using testing::sample_show;
using testing::ScratchFolder;
using testing::temporaries_in;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Takes {
  std::vector<Show> shows;
  std::vector<std::string> texts;
  explicit Takes(int count, int cues) {
    for (int i = 0; i < count; ++i) {
      shows.push_back(sample_show(cues, "Take " + std::to_string(i)));
      texts.push_back(show_to_json_text(shows.back()));
      // Each text reads, so a file equal to one of them reads too.
      EXPECT_TRUE(show_from_json_text(texts.back()).ok);
    }
  }
  bool holds(const std::string& text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
};

// Everything in the folder is whole: show.json, the autosave and every backup are one of the
// saved texts; at most one temporary file per target is left from the writer that died.
void expect_whole(const fs::path& folder, const Takes& takes, std::size_t temporaries_allowed) {
  for (const char* name : {"show.json", "autosave.json"}) {
    const fs::path p = folder / name;
    if (!fs::exists(p)) continue;
    const std::string text = read_all(p);
    EXPECT_TRUE(takes.holds(text)) << name << " is not one of the saved texts (" << text.size() << " bytes)";
  }
  std::size_t show_temps = 0, autosave_temps = 0;
  for (const std::string& n : temporaries_in(folder)) {
    if (n.rfind("show.json.", 0) == 0) ++show_temps;
    if (n.rfind("autosave.json.", 0) == 0) ++autosave_temps;
  }
  EXPECT_LE(show_temps, temporaries_allowed);
  EXPECT_LE(autosave_temps, temporaries_allowed);
  for (const std::string& n : names_in(folder)) {
    const bool known = n == "show.json" || n == "autosave.json" || n == "backups" ||
                       (is_safe_write_temporary(n) && (n.rfind("show.json.", 0) == 0 || n.rfind("autosave.json.", 0) == 0));
    EXPECT_TRUE(known) << "unexpected file " << n;
  }
  const std::vector<fs::path> backups = list_backups(folder);
  EXPECT_LE(backups.size(), static_cast<std::size_t>(most_backups));
  for (const fs::path& b : backups) EXPECT_TRUE(takes.holds(read_all(b))) << b << " is torn";
  EXPECT_LE(temporaries_in(folder / "backups").size(), temporaries_allowed);
  EXPECT_EQ(temporaries_in(folder / "backups").size() + backups.size(), names_in(folder / "backups").size())
      << "only backups and temporary files in the backups folder";
}

// One step of a child's work, chosen by i: a full save, a bare safe write of show.json, or an
// autosave. Returns whether it succeeded; a failure says why on stderr.
bool work(const fs::path& folder, const Takes& takes, unsigned i) {
  const std::size_t take = (i / 3) % takes.shows.size();
  const WriteResult r = i % 3 == 0   ? save_show_file(folder, "", takes.shows[take])
                        : i % 3 == 1 ? write_file_safely(folder / "show.json", takes.texts[take])
                                     : write_autosave(folder, takes.shows[take]);
  if (!r.ok) std::fprintf(stderr, "step %u failed: %s\n", i, r.error.c_str());
  return r.ok;
}

// The save's wait for the folder while a test runs; the program's own afterwards, however the
// test ends.
class SaveLockWait {
 public:
  explicit SaveLockWait(std::chrono::milliseconds wait) : before_(set_save_lock_wait(wait)) {}
  ~SaveLockWait() { set_save_lock_wait(before_); }
  SaveLockWait(const SaveLockWait&) = delete;
  SaveLockWait& operator=(const SaveLockWait&) = delete;

 private:
  std::chrono::milliseconds before_;
};

TEST(ShowFolderCrash, SavesKilledAtRandomMomentsLeaveWholeFiles) {
  ScratchFolder dir;
  const Takes takes(4, 30);
  ASSERT_GT(takes.texts[0].size(), 250'000u);

  // How long the three kinds of step take together, so that the kills spread over them.
  const auto t0 = Clock::now();
  for (unsigned i = 0; i < 3; ++i) ASSERT_TRUE(work(dir.path(), takes, i));
  const auto cycle = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
  for (const fs::path& p : {dir / "show.json", dir / "autosave.json", dir / "backups"}) fs::remove_all(p);

  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed) + ", cycle " + std::to_string(cycle.count()) + " us");
  std::uniform_int_distribution<long> delay(0, cycle.count() * 5 / 4);
  std::uniform_int_distribution<unsigned> start(0, 1000);
  constexpr int rounds = 50;
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    std::fflush(nullptr);
    const unsigned first = start(rng);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const auto give_up = Clock::now() + std::chrono::seconds(60);
      for (unsigned i = first; Clock::now() < give_up; ++i) work(dir.path(), takes, i);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";
    SCOPED_TRACE("round " + std::to_string(round));
    expect_whole(dir.path(), takes, 1);
  }
  EXPECT_TRUE(fs::exists(dir / "show.json"));

  // The next writes clear what the killed writers left.
  ASSERT_TRUE(save_show_file(dir.path(), "", takes.shows[0]).ok);
  ASSERT_TRUE(write_autosave(dir.path(), takes.shows[1]).ok);
  expect_whole(dir.path(), takes, 0);
}

TEST(ShowFolderCrash, TwoCopiesSavingOneFolderTakeTurns) {
  ScratchFolder dir;
  const Takes takes(4, 40);
  // Each copy waits for the other however long a loaded disk holds a save; the 3 s limit is
  // the next test's.
  const SaveLockWait patient(std::chrono::minutes(2));
  std::vector<pid_t> pids;
  for (unsigned copy = 0; copy < 2; ++copy) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (unsigned i = 0; i < 45; ++i) {
        // Copy 0 saves takes 0 and 1, copy 1 takes 2 and 3, in all three ways.
        const unsigned step = i % 3 + 3 * (2 * copy + (i / 3) % 2);
        if (!work(dir.path(), takes, step)) ++failures;
      }
      ::_exit(failures);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that failed";
  }
  expect_whole(dir.path(), takes, 0);
  EXPECT_EQ(list_backups(dir.path()).size(), static_cast<std::size_t>(most_backups));
}

// A save that finds the folder held past its wait says so and changes nothing; once the
// folder is free it saves.
TEST(ShowFolderCrash, ASaveThatFindsTheFolderHeldGivesUpInWords) {
  ScratchFolder dir;
  const Takes takes(2, 1);
  ASSERT_TRUE(save_show_file(dir.path(), "", takes.shows[0]).ok);
  const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const SaveLockWait brief(std::chrono::milliseconds(50));
  const WriteResult r = save_show_file(dir.path(), "", takes.shows[1]);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Could not save " + (dir / "show.json").string() +
                         ": another copy of the program is saving this show.");
  EXPECT_EQ(read_all(dir / "show.json"), takes.texts[0]);
  EXPECT_TRUE(list_backups(dir.path()).empty());
  ::close(held);
  EXPECT_TRUE(save_show_file(dir.path(), "", takes.shows[1]).ok);
  EXPECT_EQ(read_all(dir / "show.json"), takes.texts[1]);
}

TEST(ShowFolderCrash, AFullDiskKeepsTheSavedShowAndTheAutosave) {
  ScratchFolder dir;
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  const Takes takes(2, 1);
  const Show big = sample_show(300, "Too big");
  const int code = in_child([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("vh-test", disk.c_str(), "tmpfs", 0, "size=512k") != 0)
      return 77;
    const fs::path folder = disk / "Gala";
    if (!save_show_file(folder, "", takes.shows[0]).ok) return 2;
    if (!write_autosave(folder, takes.shows[1]).ok) return 3;
    const WriteResult r = save_show_file(folder, "", big);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Writing " + (folder / "show.json").string() + " failed (disk full?).");
    EXPECT_EQ(read_all(folder / "show.json"), takes.texts[0]);
    EXPECT_EQ(read_all(folder / "autosave.json"), takes.texts[1]);
    EXPECT_TRUE(temporaries_in(folder).empty());
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  if (code == 77) GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_EQ(code, 0) << "see the child's failures above";
}

// A save into a read-only show folder names the files the operator knows, never the temporary
// file of the write (before: "Could not write …/show.json.<16 hex>.tmp: …", another name at each
// try), so three tries give the same sentence; the saved show stays.
TEST(ShowFolderCrash, ASaveIntoAReadOnlyFolderNamesShowJsonTheSameAtEveryTry) {
  ScratchFolder dir;
  const fs::path folder = dir / "Gala";
  fs::create_directories(folder);
  const Takes takes(2, 1);
  const int code = in_child([&] {
    if (!test::mount_read_only(folder)) return 77;
    // The show saved while the folder could still be written.
    if (!test::set_read_only(folder, false) || !save_show_file(folder, "", takes.shows[0]).ok ||
        !test::set_read_only(folder, true))
      return 2;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const WriteResult r = save_show_file(folder, "", takes.shows[1]);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, "Could not write " + (folder / "show.json").string() + ": Read-only file system.");
      EXPECT_EQ(r.warning, "No backup of the previous show was made: could not create " +
                               (folder / "backups").string() + ": Read-only file system.");
    }
    EXPECT_EQ(read_all(folder / "show.json"), takes.texts[0]);
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  if (code == 77) GTEST_SKIP() << "cannot mount a read-only file system here";
  EXPECT_EQ(code, 0) << "see the child's failures above";
}

}  // namespace
}  // namespace vh
