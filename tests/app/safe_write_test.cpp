#include "app/safe_write.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "read_only_folder.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards (read-only bits too).
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "vh-safe-write-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_plain(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const std::string& n : names_in(folder))
    if (is_safe_write_temporary(n)) out.push_back(n);
  return out;
}

// Runs `body` in a child process and gives back its exit code (-1 when it did not exit).
int in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SafeWrite, MakesTheFolderAndReplacesWhole) {
  ScratchFolder dir;
  const fs::path target = dir.path() / "a" / "b" / "show.json";
  WriteResult r = write_file_safely(target, "first");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(read_all(target), "first");

  // Bytes go as they are: no line-end change, NULs kept.
  const std::string bytes("line\r\nnext\n\0end", 15);
  r = write_file_safely(target, bytes);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(read_all(target), bytes);

  r = write_file_safely(target, "");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"show.json"});
}

TEST(SafeWrite, KeepsTheTargetsPermissions) {
  ScratchFolder dir;
  const fs::path target = dir / "settings.json";
  write_plain(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_file_safely(target, "new").ok);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SafeWrite, FailuresLeaveTheTargetAndNoTemporaryFile) {
  ScratchFolder dir;
  // A read-only target is not replaced behind the operator's back.
  const fs::path locked = dir / "locked.json";
  write_plain(locked, "kept");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
  WriteResult r = write_file_safely(locked, "new");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Could not replace " + locked.string() + ": Permission denied.");
  EXPECT_EQ(read_all(locked), "kept");

  // A folder in the target's place: the rename fails with the system's text.
  const fs::path folder_target = dir / "taken.json";
  fs::create_directories(folder_target / "inside");
  r = write_file_safely(folder_target, "new");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("Could not replace " + folder_target.string() + ": ", 0), 0u) << r.error;
  EXPECT_EQ(r.error.back(), '.');
  EXPECT_TRUE(fs::is_directory(folder_target));

  // A file where the folder should be.
  write_plain(dir / "plain", "x");
  r = write_file_safely(dir.path() / "plain" / "sub" / "x.json", "new");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Could not create " + (dir.path() / "plain" / "sub").string() + ": Not a directory.");

  r = write_file_safely("relative.json", "x");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
  EXPECT_TRUE(temporaries_in(fs::current_path()).empty());
}

TEST(SafeWrite, TemporaryNames) {
  struct Case {
    const char* name;
    bool temporary;
  } cases[] = {
      {"show.json.0123456789abcdef.tmp", true},
      {".0123456789abcdef.tmp", false},  // no target name
      {"show.json.0123456789ABCDEF.tmp", false},
      {"show.json.0123456789abcde.tmp", false},
      {"show.json-0123456789abcdef.tmp", false},
      {"show.json.tmp", false},
      {"show.json.0123456789abcdef.tmp2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_safe_write_temporary(c.name), c.temporary) << c.name;
}

TEST(SafeWrite, ClearsTemporariesOfDeadWritersOnly) {
  ScratchFolder dir;
  const fs::path target = dir / "show.json";
  write_plain(dir / "show.json.00000000000000aa.tmp", "dead");
  write_plain(dir / "other.json.00000000000000bb.tmp", "another target's");
  write_plain(dir / "show.json.tmp", "not ours");
  // A writer still at work holds its file locked.
  const fs::path live = dir / "show.json.00000000000000cc.tmp";
  write_plain(live, "live");
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  ASSERT_TRUE(write_file_safely(target, "x").ok);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"other.json.00000000000000bb.tmp", "show.json",
                                                            "show.json.00000000000000cc.tmp", "show.json.tmp"}));
  ::close(held);

  // The folder-wide sweep takes every dead one and leaves other files.
  remove_dead_temporaries(dir.path());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"show.json", "show.json.tmp"}));
}

// Writers of one file side by side: none takes another's temporary file for a dead writer's
// (it is locked only once made) and removes it, so every write lands whole.
TEST(SafeWrite, WritersOfOneFileSideBySideAllLand) {
  ScratchFolder dir;
  const fs::path target = dir / "show.json";
  const std::string texts[2] = {std::string(3000, 'a'), std::string(5000, 'b')};
  constexpr int writes = 400;
  std::atomic<int> failed{0};
  std::string first_error;
  std::mutex error_lock;
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < writes; ++i) {
        const WriteResult r = write_file_safely(target, texts[w % 2]);
        if (r.ok) continue;
        ++failed;
        std::lock_guard<std::mutex> hold(error_lock);
        if (first_error.empty()) first_error = r.error;
      }
    });
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(failed.load(), 0) << first_error;
  const std::string text = read_all(target);
  EXPECT_TRUE(text == texts[0] || text == texts[1]);
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

TEST(SafeWrite, NewFileNeverReplaces) {
  ScratchFolder dir;
  const fs::path target = dir / "show-1.json";
  bool taken = true;
  WriteResult r = write_new_file_safely(target, "one", taken);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(taken);
  r = write_new_file_safely(target, "two", taken);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(taken);
  EXPECT_EQ(read_all(target), "one");
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

// Checks a write that runs out of room: the sentence, the old content, no leftovers.
void expect_disk_full(const fs::path& target, const std::string& old_text) {
  const WriteResult r = write_file_safely(target, std::string(1 << 20, 'x'));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Writing " + target.string() + " failed (disk full?).");
  EXPECT_EQ(read_all(target), old_text);
  EXPECT_TRUE(temporaries_in(target.parent_path()).empty());
}

TEST(SafeWrite, FileSizeLimitIsADiskFullAndKeepsTheOldFile) {
  ScratchFolder dir;
  const fs::path target = dir / "show.json";
  write_plain(target, "the previous show");
  const int code = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
    rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    expect_disk_full(target, "the previous show");
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(code, 0) << "see the child's failures above";
}

// A folder that cannot be written: the sentence names the target, never the temporary file
// (which has another name at each try), so every try of one cause says the same.
TEST(SafeWrite, AReadOnlyFolderNamesTheTargetTheSameAtEveryTry) {
  ScratchFolder dir;
  const fs::path disk = dir / "read-only";
  fs::create_directories(disk);
  const int code = in_child([&] {
    if (!test::mount_read_only(disk)) return 77;
    for (const char* name : {"show.json", "machine-profile.json", "layout-2.ini"})
      for (int attempt = 0; attempt < 3; ++attempt) {
        const WriteResult r = write_file_safely(disk / name, "text");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "Could not write " + (disk / name).string() + ": Read-only file system.");
        EXPECT_EQ(r.reason, "Read-only file system");
      }
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  if (code == 77) GTEST_SKIP() << "cannot mount a read-only file system here";
  EXPECT_EQ(code, 0) << "see the child's failures above";
}

TEST(SafeWrite, FullFileSystemKeepsTheOldFile) {
  ScratchFolder dir;
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  const int code = in_child([&] {
    // A small file system of our own, seen only by this child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("vh-test", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
      return 77;
    const fs::path target = disk / "show.json";
    if (!write_file_safely(target, "the previous show").ok) return 2;
    expect_disk_full(target, "the previous show");
    // After the failure the disk is usable again: a small write still goes through.
    if (!write_file_safely(target, "a smaller show").ok) return 4;
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  if (code == 77) GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_EQ(code, 0) << "see the child's failures above";
}

}  // namespace
}  // namespace vh
