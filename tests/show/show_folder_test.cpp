/*
 * Runs the show-folder functions against real files in a scratch folder and compares what lies on
 * disk afterwards, byte for byte where it matters. A typical test saves one or more sample shows
 * with a fixed time stamp, lists or reloads the results, and checks names, contents and messages.
 * The save first copies the show.json it replaces into the backups folder, so a backup holds the
 * show before the one just saved. Tests share no state: each has its own ScratchFolder, but inside
 * a test the order of the saves decides which backup holds what.
 */
#include "show/show_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "show_folder_fixture.h"

namespace vh {
namespace {

using testing::names_in;
using testing::read_all;
using testing::sample_show;
using testing::ScratchFolder;
using testing::temporaries_in;
using testing::write_plain;
namespace fs = std::filesystem;

// Cuts the full paths from list_backups down to their last part, keeping the order, so one
// expectation checks both the names and the newest-first sorting.
std::vector<std::string> file_names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(p.filename().string());
  return out;
}

TEST(ShowFolder, FirstSaveWritesTheShowAndNoBackups) {
  ScratchFolder dir;
  const fs::path folder = dir.path() / "New show";
  const Show show = sample_show(3, "Gala");
  // ScratchFolder made only the parent, so this save has to create "New show" itself.
  const WriteResult r = save_show_file(folder, "", show);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.warning.empty()) << r.warning;
  EXPECT_EQ(read_all(folder / "show.json"), show_to_json_text(show));
  // Comparing the whole listing, not just looking for show.json, also shows that no backups folder
  // and no temporary file was left.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"show.json"});

  const OpenShowResult back = load_show_folder(folder);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.show, show);
}

TEST(ShowFolder, SavesInOneSecondAreNumberedAndNewestComesFirst) {
  ScratchFolder dir;
  const std::string stamp = "20250314-093005";
  std::vector<std::string> texts;
  // The first save finds nothing to back up and each later one backs up the take before it. Take
  // 12 is therefore only in show.json.
  for (int i = 0; i < 13; ++i) {
    const Show show = sample_show(1, "Take " + std::to_string(i));
    texts.push_back(show_to_json_text(show));
    const WriteResult r = save_show_file(dir.path(), stamp, show);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(r.warning.empty()) << r.warning;
  }
  // Twelve backups of takes 0 to 11: the plain name first, then -2 up to -12, and "-10" is
  // newer than "-9" although it sorts before it as text.
  const std::vector<fs::path> backups = list_backups(dir.path());
  ASSERT_EQ(backups.size(), 12u);
  // With twelve backups, newest first, the suffix is 12 minus the index: index 2 is "-10", index 3
  // is "-9", index 10 is "-2". Index 11 is the oldest, which has no suffix.
  EXPECT_EQ(backups.front().filename(), "show-20250314-093005-12.json");
  EXPECT_EQ(backups[2].filename(), "show-20250314-093005-10.json");
  EXPECT_EQ(backups[3].filename(), "show-20250314-093005-9.json");
  EXPECT_EQ(backups.back().filename(), "show-20250314-093005.json");
  EXPECT_EQ(read_all(backups.back()), texts[0]);
  EXPECT_EQ(read_all(backups[10]), texts[1]);  // "-2"
  EXPECT_EQ(read_all(backups.front()), texts[11]);

  OpenShowResult newest;
  const fs::path found = load_newest_backup(dir.path(), &newest);
  EXPECT_EQ(found, backups.front());
  ASSERT_TRUE(newest.ok);
  EXPECT_EQ(newest.show.name, "Take 11");
  // The label leaves out the seconds and the running number: 093005-12 reads as 09:30.
  EXPECT_EQ(backup_label(found), "09:30 on 2025-03-14");
}

TEST(ShowFolder, ABackupMadeAfterTheClockWentBackIsStillTheNewest) {
  ScratchFolder dir;
  ASSERT_TRUE(save_show_file(dir.path(), "20251026-025959", sample_show(1, "A")).ok);
  // Backs up A under this stamp with a plain name; the save before it had no show.json to back up.
  ASSERT_TRUE(save_show_file(dir.path(), "20251026-025959", sample_show(1, "B")).ok);
  // Summer time ends: the next save's local time is earlier than the last one's.
  ASSERT_TRUE(save_show_file(dir.path(), "20251026-021500", sample_show(1, "C")).ok);
  // Backs up C. The stamp is again earlier than the newest backup's, so the newest stamp is used
  // once more with the next number, -3.
  ASSERT_TRUE(save_show_file(dir.path(), "20251026-021501", sample_show(1, "D")).ok);
  EXPECT_EQ(file_names(list_backups(dir.path())),
            (std::vector<std::string>{"show-20251026-025959-3.json", "show-20251026-025959-2.json",
                                      "show-20251026-025959.json"}));
  OpenShowResult newest;
  load_newest_backup(dir.path(), &newest);
  // D was saved last but is still only in show.json, so C is the newest show among the backups.
  EXPECT_EQ(newest.show.name, "C");
  // The clock moving on past the newest stamp gives plain names again.
  ASSERT_TRUE(save_show_file(dir.path(), "20251026-030500", sample_show(1, "E")).ok);
  // This backup holds D. Its stamp is later than 025959, so it needs no number and sorts in front
  // of the numbered ones.
  EXPECT_EQ(list_backups(dir.path()).front().filename(), "show-20251026-030500.json");
}

TEST(ShowFolder, PruningKeepsTheNewestTwentyOfOurOwnBackups) {
  ScratchFolder dir;
  const fs::path backups = dir / "backups";
  fs::create_directories(backups);
  const std::string old_text = show_to_json_text(sample_show(1, "Old"));
  // Fills the folder to exactly the limit of twenty, with stamps ending in 01 to 20. One more
  // backup is enough to make pruning remove a file.
  for (int i = 1; i <= 20; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "show-20240101-0000%02d.json", i);
    write_plain(backups / name, old_text);
  }
  // Files the program did not make: they neither count nor get deleted.
  write_plain(backups / "show-notes.txt", "the director's notes");
  write_plain(backups / "show-mine.json", show_to_json_text(sample_show(1, "Mine")));
  write_plain(backups / "show-20240101-000000-01.json", "leading zero: not a name we make");
  // Without a current show.json the save would have nothing to back up, and no twenty-first backup
  // would push the oldest one out.
  write_plain(dir / "show.json", show_to_json_text(sample_show(1, "Current")));

  const WriteResult r = save_show_file(dir.path(), "20250101-120000", sample_show(1, "Next"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.warning.empty()) << r.warning;
  const std::vector<fs::path> kept = list_backups(dir.path());
  // The folder now holds 23 files: twenty backups and the three foreign ones, which the listing
  // leaves out.
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.front().filename(), "show-20250101-120000.json");
  EXPECT_EQ(kept.back().filename(), "show-20240101-000002.json");  // 01 was the oldest
  EXPECT_FALSE(fs::exists(backups / "show-20240101-000001.json"));
  for (const char* foreign : {"show-notes.txt", "show-mine.json", "show-20240101-000000-01.json"})
    EXPECT_TRUE(fs::exists(backups / foreign)) << foreign;
}

TEST(ShowFolder, NewestReadableBackup) {
  ScratchFolder dir;
  // The error text serves as a marker. When no backup can be read, the caller's result must stay
  // as it was, so the marker has to survive both calls below.
  OpenShowResult untouched;
  untouched.error = "unchanged";
  EXPECT_TRUE(load_newest_backup(dir.path(), &untouched).empty()) << "no backups folder";
  const fs::path backups = dir / "backups";
  fs::create_directories(backups);
  // This has the newest valid name, so a search that stopped at the first candidate would end here
  // with nothing.
  write_plain(backups / "show-20250101-000003.json", "{ torn");
  // The content is a readable show, so an empty result below shows that the name alone rules this
  // file out.
  write_plain(backups / "show-notes.txt", show_to_json_text(sample_show(1, "Never opened")));
  EXPECT_TRUE(load_newest_backup(dir.path(), &untouched).empty());
  EXPECT_EQ(untouched.error, "unchanged");

  // A backup that does not read is passed over; ours come before other "show-" files.
  write_plain(backups / "show-zzz.json", show_to_json_text(sample_show(1, "Foreign")));
  // As plain text "show-zzz.json" sorts after any name with digits here, so sorting by name alone
  // would wrongly take the foreign show before this one.
  write_plain(backups / "show-20250101-000002.json", show_to_json_text(sample_show(1, "Second")));
  OpenShowResult found;
  EXPECT_EQ(load_newest_backup(dir.path(), &found), backups / "show-20250101-000002.json");
  EXPECT_EQ(found.show.name, "Second");
  // The result argument can be left out when only the path is wanted.
  EXPECT_EQ(load_newest_backup(dir.path()), backups / "show-20250101-000002.json");
  fs::remove(backups / "show-20250101-000002.json");
  // With the readable backup gone, the torn one is still passed over and the search falls back to
  // the foreign file.
  EXPECT_EQ(load_newest_backup(dir.path(), &found), backups / "show-zzz.json");
  EXPECT_EQ(found.show.name, "Foreign");
}

TEST(ShowFolder, ABackupThatCannotBeMadeIsReportedAndTheSaveGoesOn) {
  ScratchFolder dir;
  ASSERT_TRUE(save_show_file(dir.path(), "", sample_show(1, "First")).ok);
  // A plain file that occupies the name makes creating the folder fail without depending on the
  // rights of the user who runs the tests.
  write_plain(dir / "backups", "a file where the backups folder should be");
  const Show second = sample_show(1, "Second");
  const WriteResult r = save_show_file(dir.path(), "", second);
  ASSERT_TRUE(r.ok) << r.error;
  // rfind with position 0 can match only at the very start, so this is a prefix test. The rest of
  // the message holds a path and varies from run to run.
  EXPECT_EQ(r.warning.rfind("No backup of the previous show was made: could not create ", 0), 0u) << r.warning;
  EXPECT_EQ(read_all(dir / "show.json"), show_to_json_text(second));
}

TEST(ShowFolder, AutosaveIsRemovedOnlyBySuccessfulSaves) {
  ScratchFolder dir;
  const Show saved = sample_show(1, "Saved");
  ASSERT_TRUE(save_show_file(dir.path(), "", saved).ok);
  const Show working = sample_show(2, "Working");
  WriteResult r = write_autosave(dir.path(), working);
  ASSERT_TRUE(r.ok) << r.error;
  // The autosave goes to its own file; show.json must keep the text of the last real save.
  EXPECT_EQ(read_all(dir / "autosave.json"), show_to_json_text(working));
  EXPECT_EQ(read_all(dir / "show.json"), show_to_json_text(saved));
  EXPECT_FALSE(fs::exists(dir / "backups")) << "autosave makes no backup";
  const OpenShowResult recovered = load_autosave(dir.path());
  ASSERT_TRUE(recovered.ok);
  EXPECT_EQ(recovered.show, working);

  // A save that fails keeps the autosave and the show as they were.
  fs::permissions(dir / "show.json", fs::perms::owner_read);
  // Only show.json itself is read-only now; the folder can still be written to. The save has to
  // fail because of the file's own permission.
  r = save_show_file(dir.path(), "", working);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("Could not replace ", 0), 0u) << r.error;
  EXPECT_TRUE(fs::exists(dir / "autosave.json"));
  EXPECT_EQ(read_all(dir / "show.json"), show_to_json_text(saved));

  // Giving back the write permission is the only change, so the same save now succeeds and may
  // remove the autosave.
  fs::permissions(dir / "show.json", fs::perms::owner_read | fs::perms::owner_write);
  r = save_show_file(dir.path(), "", working);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(fs::exists(dir / "autosave.json"));
  remove_autosave(dir.path());  // nothing there: no harm
  // Covers the failed save as well as the successful ones: neither may leave a temporary file
  // behind.
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

TEST(ShowFolder, AutosaveIsNewer) {
  ScratchFolder dir;
  const fs::path show = dir / "show.json", autosave = dir / "autosave.json";
  EXPECT_FALSE(autosave_is_newer(dir.path()));
  write_plain(autosave, "{}");
  EXPECT_TRUE(autosave_is_newer(dir.path())) << "only the autosave";
  // A folder named show.json does not count as a show file, so the autosave still wins whatever
  // the two times are.
  fs::create_directories(show);
  EXPECT_TRUE(autosave_is_newer(dir.path())) << "show.json is a folder";
  // The empty folder has to go first, or the file of the same name could not be written.
  fs::remove(show);
  write_plain(show, "{}");
  // Both times are derived from this one, so the results do not depend on how quickly the two
  // files were written.
  const auto t = fs::last_write_time(autosave);
  fs::last_write_time(show, t);
  EXPECT_FALSE(autosave_is_newer(dir.path())) << "same time";
  fs::last_write_time(show, t - std::chrono::seconds(5));
  EXPECT_TRUE(autosave_is_newer(dir.path()));
  // One millisecond is enough to make the show the newer file. With the equal case above, this
  // shows that the autosave must be strictly newer.
  fs::last_write_time(show, t + std::chrono::milliseconds(1));
  EXPECT_FALSE(autosave_is_newer(dir.path()));
  fs::remove(autosave);
  EXPECT_FALSE(autosave_is_newer(dir.path())) << "only show.json";
}

TEST(ShowFolder, FolderOfAPickedPath) {
  ScratchFolder dir;
  const fs::path with = dir / "with", without = dir / "without", odd = dir / "odd";
  fs::create_directories(with);
  fs::create_directories(without / "show.json");  // a folder of that name is no show
  fs::create_directories(odd);
  write_plain(with / "show.json", "{}");
  write_plain(odd / "Show.json", "{}");
  // Picking the folder and picking the show.json in it both lead to the same folder; anything else
  // gives an empty path.
  EXPECT_EQ(show_folder_of(with), with);
  EXPECT_EQ(show_folder_of(with / "show.json"), with);
  EXPECT_EQ(show_folder_of(without), fs::path());
  EXPECT_EQ(show_folder_of(without / "show.json"), fs::path());
  // The picked file exists, but its name differs in case, and the name has to match exactly.
  EXPECT_EQ(show_folder_of(odd / "Show.json"), fs::path());
  EXPECT_EQ(show_folder_of(dir / "missing" / "show.json"), fs::path());
  EXPECT_EQ(show_folder_of(fs::path()), fs::path());
  EXPECT_TRUE(show_file_exists(with));
  EXPECT_FALSE(show_file_exists(without));
}

TEST(ShowFolder, ReadErrors) {
  ScratchFolder dir;
  OpenShowResult r = load_show_folder(dir.path());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Could not open " + (dir.path() / "show.json").string() + ".");
  // A failed load hands back a default show, so a caller cannot pick up half-read data.
  EXPECT_EQ(r.show, Show());
  EXPECT_TRUE(r.warnings.empty());

  write_plain(dir / "show.json", "not json");
  r = load_show_folder(dir.path());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("The show file is not readable JSON (", 0), 0u) << r.error;

  std::string text = "kept", error;
  EXPECT_FALSE(read_show_text(dir / "autosave.json", text, error));
  EXPECT_EQ(error, "Could not open " + (dir.path() / "autosave.json").string() + ".");
  // The length is given because the text contains a zero byte; without it the string would end
  // after "b". The six bytes are a, CR, LF, b, zero and c, and reading must change none of them.
  const std::string bytes("a\r\nb\0c", 6);
  write_plain(dir / "crlf.json", bytes);
  ASSERT_TRUE(read_show_text(dir / "crlf.json", text, error));
  EXPECT_EQ(text, bytes);
}

TEST(ShowFolder, BackupLabels) {
  struct Case {
    const char* name;
    const char* label;
  } cases[] = {
      {"show-20250314-093005.json", "09:30 on 2025-03-14"},
      {"show-20250314-093005-2.json", "09:30 on 2025-03-14"},
      {"show-20250314-093005-17.json", "09:30 on 2025-03-14"},
      {"show-2025a314-093005.json", "show-2025a314-093005.json"},
      {"show-20250314-0930x5.json", "show-20250314-0930x5.json"},
      {"copy-20250314-093005.json", "copy-20250314-093005.json"},
      {"show-20250314-09300.json", "show-20250314-09300.json"},  // stem of 19
      {"show-20250314_093005.json", "show-20250314_093005.json"},
      {"show-notes.txt", "show-notes.txt"},
      {"", ""},
  };
  // The folder does not exist: the label comes from the file name alone. A name that does not fit
  // the pattern is returned whole instead of being partly turned into a time.
  for (const Case& c : cases) EXPECT_EQ(backup_label(fs::path("/shows/Gala/backups") / c.name), c.label) << c.name;
}

}  // namespace
}  // namespace vh
