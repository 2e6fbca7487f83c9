/*
 * Checks where the program finds its own folder and its settings folder, what it logs when the
 * latter cannot be had, and how paths turn into UTF-8 text and back. The settings cases steer
 * settings_folder through XDG_CONFIG_HOME and HOME, which belong to the whole process, so EnvGuard
 * puts them back. The log is shared too: a test takes the latest sequence number first and then
 * looks only at warnings above it.
 */
#include "app/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "app/log.h"

#include "temp_dir.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvGuard {
 public:
  // Only the first call for a name saves its value; a later one would otherwise save what the test
  // itself had set. The old text is copied, since getenv's pointer may not outlast the next
  // setenv. A null value clears the variable.
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Runs also when an ASSERT leaves the test early. A saved nullopt means the variable was not
  // set, which differs from set but empty.
  ~EnvGuard() {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::vector<std::string> warnings_since(uint64_t mark) {
  std::vector<LogEntry> all;
  Log::get().snapshot(all);
  std::vector<std::string> out;
  for (auto& e : all) {
    if (e.sequence > mark && e.level == 1 && e.category == "App") out.push_back(e.message);
  }
  return out;
}

TEST(Folders, ExeFolderHoldsThisProgram) {
  fs::path folder = exe_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_TRUE(fs::is_regular_file(folder / "test_app")) << folder;
}

TEST(Folders, SettingsFolderFromXdgThenHome) {
  test::TempDir dir("vh-folders");
  EnvGuard env;
  env.set("XDG_CONFIG_HOME", dir.path.c_str());
  env.set("HOME", "/nonexistent-home");
  fs::path s = settings_folder();
  EXPECT_EQ(s, dir.path / "Brackenfold" / "vanehost");
  EXPECT_TRUE(fs::is_directory(s));
  EXPECT_EQ(settings_folder(), s);  // an existing folder is no failure

  // An XDG_CONFIG_HOME that is unset, empty or relative is passed over for .config under HOME.
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    env.set("XDG_CONFIG_HOME", xdg);
    env.set("HOME", dir.path.c_str());
    EXPECT_EQ(settings_folder(), dir.path / ".config" / "Brackenfold" / "vanehost");
  }
}

TEST(Folders, NoUserFolderWarnsEachCall) {
  EnvGuard env;
  env.set("XDG_CONFIG_HOME", nullptr);
  env.set("HOME", "");
  uint64_t mark = latest_log_sequence();
  EXPECT_TRUE(settings_folder().empty());
  EXPECT_TRUE(settings_folder().empty());
  auto w = warnings_since(mark);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0],
            "No user settings folder (XDG_CONFIG_HOME/HOME not set); settings will not be saved.");
}

TEST(Folders, FolderThatCannotBeMadeWarnsWithTheReason) {
  test::TempDir dir("vh-folders");
  // A plain file where a parent folder should be makes creating the folders beneath it fail, even
  // for root.
  std::ofstream(dir.path / "Brackenfold") << "a file, not a folder";
  EnvGuard env;
  env.set("XDG_CONFIG_HOME", dir.path.c_str());
  uint64_t mark = latest_log_sequence();
  EXPECT_TRUE(settings_folder().empty());
  auto w = warnings_since(mark);
  ASSERT_EQ(w.size(), 2u);
  const std::string reason = "Not a directory";
  EXPECT_EQ(w[0], "Could not create settings folder " + (dir.path / "Brackenfold/vanehost").string() + ": " + reason +
                      "; settings will not be saved.");
  // The log file would have been there too.
  EXPECT_EQ(w[1], "The log file " + (dir.path / "Brackenfold/vanehost/logs/vanehost.log").string() +
                      " could not be opened (" + reason + "): this run's log is only on standard output and in the "
                      "Log panel.");
  // The problem is kept until a log file does open, so the open in another folder below clears it.
  EXPECT_EQ(log_file_problem(), w[1]);
  test::TempDir good("vh-folders");
  ASSERT_FALSE(open_log_file(good.path).empty());
  EXPECT_EQ(log_file_problem(), "");
}

TEST(Folders, PathTexts) {
  test::TempDir dir("vh-folders");
  // A backslash is an ordinary name character here and must survive the round trip.
  std::string name = (dir.path / "sh\\ow é.mov").string();
  std::ofstream(name) << "x";
  fs::path p = path_from_utf8(name);
  EXPECT_TRUE(fs::exists(p));
  EXPECT_EQ(path_to_utf8(p), name);
  // The 16 counts the zero byte and what follows it; the path is cut at the zero, leaving the 11
  // characters before it.
  EXPECT_EQ(path_to_utf8(path_from_utf8(std::string("media/a.wav\0junk", 16))), "media/a.wav");
  EXPECT_EQ(path_to_utf8(path_from_utf8("")), "");
}

}  // namespace
}  // namespace vh
