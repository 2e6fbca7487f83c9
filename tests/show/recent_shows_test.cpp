#include "show/recent_shows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show_folder_fixture.h"

namespace vh {
namespace {

using testing::read_all;
using testing::ScratchFolder;
using testing::temporaries_in;
using testing::write_plain;
namespace fs = std::filesystem;

// A settings folder and show folders beside it.
struct Shows {
  ScratchFolder dir;
  fs::path settings = dir.path() / "settings";
  fs::path list = settings / "recent-shows.json";
  Shows() { fs::create_directories(settings); }
  fs::path show(const std::string& name) {
    const fs::path folder = dir.path() / name;
    fs::create_directories(folder);
    write_plain(folder / "show.json", "{}");
    return folder;
  }
};

TEST(RecentShows, RoundTripNewestFirstWithoutRepeats) {
  Shows s;
  const fs::path a = s.show("Gala"), b = s.show("Tour \xC3\xA9t\xC3\xA9");  // non-ASCII survives
  add_recent_show(s.settings, a);
  add_recent_show(s.settings, b);
  EXPECT_EQ(read_recent_shows(s.settings), (std::vector<fs::path>{b, a}));
  add_recent_show(s.settings, a);
  EXPECT_EQ(read_recent_shows(s.settings), (std::vector<fs::path>{a, b}));
  // The file: pretty, indent 2, raw UTF-8, a final line feed.
  EXPECT_EQ(read_all(s.list), "{\n  \"shows\": [\n    \"" + a.string() + "\",\n    \"" + b.string() + "\"\n  ]\n}\n");
  EXPECT_TRUE(temporaries_in(s.settings).empty());
}

TEST(RecentShows, KeepsTheTenNewest) {
  Shows s;
  std::vector<fs::path> folders;
  for (int i = 0; i < 11; ++i) {
    folders.push_back(s.show("Show " + std::to_string(i)));
    add_recent_show(s.settings, folders.back());
  }
  const std::vector<fs::path> list = read_recent_shows(s.settings);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), folders[10]);
  EXPECT_EQ(list.back(), folders[1]);
}

TEST(RecentShows, OneEntryPerFolderHoweverItIsWritten) {
  Shows s;
  const fs::path a = s.show("Gala");
  add_recent_show(s.settings, a.string() + "/");
  add_recent_show(s.settings, a / "." / ".." / "Gala" / "");
  add_recent_show(s.settings, a);
  EXPECT_EQ(read_recent_shows(s.settings), std::vector<fs::path>{a});

  // A relative folder is taken against the current folder.
  const fs::path before = fs::current_path();
  fs::current_path(s.dir.path());
  add_recent_show(s.settings, "Gala");
  fs::current_path(before);
  EXPECT_EQ(read_recent_shows(s.settings), std::vector<fs::path>{a});
}

TEST(RecentShows, MalformedEntriesAndFilesReadAsWhatIsUsable) {
  Shows s;
  const fs::path a = s.show("A"), b = s.show("B");
  const fs::path gone = s.dir.path() / "Deleted";  // never held a show
  write_plain(s.list, "{\"shows\": [3, \"" + a.string() + "\", null, {\"x\": 1}, \"" + gone.string() +
                          "\", \"relative/folder\", \"\", \"" + b.string() + "\"], \"other\": true}");
  EXPECT_EQ(read_recent_shows(s.settings), (std::vector<fs::path>{a, b}));
  // Reading never rewrites; the next add drops what no longer holds a show.
  EXPECT_NE(read_all(s.list).find("Deleted"), std::string::npos);
  fs::remove(b / "show.json");
  add_recent_show(s.settings, a);
  EXPECT_EQ(read_recent_shows(s.settings), std::vector<fs::path>{a});
  EXPECT_EQ(read_all(s.list).find("Deleted"), std::string::npos);

  for (const char* bad : {"not json", "[\"/x\"]", "{\"shows\": \"" "/x" "\"}", "{}", "", "{\"shows\": [\"/a\""}) {
    write_plain(s.list, bad);
    EXPECT_TRUE(read_recent_shows(s.settings).empty()) << bad;
    EXPECT_TRUE(recent_shows_from_text(bad).empty()) << bad;
  }
  add_recent_show(s.settings, b);  // b no longer holds a show, but it was just opened or saved
  EXPECT_EQ(read_all(s.list), "{\n  \"shows\": [\n    \"" + b.string() + "\"\n  ]\n}\n");
}

TEST(RecentShows, WithoutASettingsFolderNothingIsReadOrWritten) {
  Shows s;
  const fs::path a = s.show("A");
  add_recent_show(fs::path(), a);
  EXPECT_TRUE(read_recent_shows(fs::path()).empty());
  EXPECT_FALSE(fs::exists(fs::current_path() / "recent-shows.json"));
  EXPECT_FALSE(fs::exists(s.list));
  // A settings folder that cannot take the file: the add is dropped silently.
  write_plain(s.dir.path() / "blocked", "a file");
  add_recent_show(s.dir.path() / "blocked", a);
  EXPECT_TRUE(read_recent_shows(s.dir.path() / "blocked").empty());
}

}  // namespace
}  // namespace vh
