#include "app/log.h"
#include "app/folders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <cctype>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "read_only_folder.h"

#include "temp_dir.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LogRing, KeepsTheNewest500InSequenceOrder) {
  Log log;
  std::vector<LogEntry> out;
  log.snapshot(out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(log.latest_sequence(), 0u);

  log.info("App", "first");
  log.snapshot(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].sequence, 1u);
  EXPECT_EQ(out[0].message, "first");

  for (int i = 2; i <= 500; ++i) log.info("App", "m" + std::to_string(i));
  EXPECT_EQ(log.count(), 500u);
  log.warn("App", "m501");
  EXPECT_EQ(log.count(), 500u);
  log.snapshot(out);
  EXPECT_EQ(out.front().sequence, 2u);  // the 501st replaced sequence 1
  EXPECT_EQ(out.back().sequence, 501u);
  EXPECT_EQ(out.back().level, 1);

  for (int i = 502; i <= 700; ++i) log.info("App", "m" + std::to_string(i));
  log.snapshot(out);
  ASSERT_EQ(out.size(), 500u);
  for (size_t k = 0; k < out.size(); ++k) {
    ASSERT_EQ(out[k].sequence, 201 + k);
    ASSERT_EQ(out[k].message, "m" + std::to_string(201 + k));
  }
  EXPECT_EQ(log.latest_sequence(), 700u);

  log.snapshot_after(650, out);
  ASSERT_EQ(out.size(), 50u);
  EXPECT_EQ(out.front().sequence, 651u);
  log.snapshot_after(0, out);  // older than the ring holds: all 500
  EXPECT_EQ(out.front().sequence, 201u);
  log.snapshot_after(700, out);
  EXPECT_TRUE(out.empty());
}

TEST(LogRing, ConcurrentAddsGetDistinctSequences) {
  Log log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 1000; ++i) log.add(uint8_t(t % 3), "T" + std::to_string(t), "x");
    });
  }
  for (auto& th : threads) th.join();
  std::vector<LogEntry> out;
  log.snapshot(out);
  ASSERT_EQ(out.size(), 500u);
  EXPECT_EQ(log.latest_sequence(), 8000u);
  for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k].sequence, 7501 + k);
}

TEST(LogLine, PrintedForm) {
  LogEntry e;
  e.category = "Audio";
  e.message = "Device lost.";
  struct Case {
    uint8_t level;
    const char* word;
  } cases[] = {{0, "info "}, {1, "WARN "}, {2, "ERROR"}, {3, "info "}, {255, "info "}};
  for (const Case& c : cases) {
    e.level = c.level;
    EXPECT_EQ(log_line(e), std::string("00:00:00 ") + c.word + " [Audio] Device lost.\n");
  }
  Log log;
  log.info("App", "now");
  std::vector<LogEntry> out;
  log.snapshot(out);
  const std::string time = out[0].time;
  ASSERT_EQ(time.size(), 8u);
  for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) EXPECT_TRUE(std::isdigit(time[i])) << time;
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
  EXPECT_LT(time.substr(0, 2), "24");
}

// Start-up lines logged before the file opens reach the file once, and standard output once.
TEST(LogFile, BacklogWrittenOnceAndRunsRotate) {
  test::TempDir dir("vh-log");
  Log::get().info("App", "early-line-A");
  ::testing::internal::CaptureStdout();
  flush_log();
  std::string out1 = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out1, "[App] early-line-A\n"), 1u);

  Log::get().info("App", "before-open-B");  // not yet printed anywhere
  fs::path file = open_log_file(dir.path);
  ASSERT_EQ(file, dir.path / "logs" / "vanehost.log");
  Log::get().error("Show", "after-open-C");
  ::testing::internal::CaptureStdout();
  flush_log();
  std::string out2 = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out2, "early-line-A"), 0u);
  EXPECT_EQ(count_of(out2, "before-open-B"), 1u);
  EXPECT_EQ(count_of(out2, "ERROR [Show] after-open-C\n"), 1u);

  std::string first_run = read_file(file);
  EXPECT_EQ(count_of(first_run, "early-line-A"), 1u);
  EXPECT_EQ(count_of(first_run, "before-open-B"), 1u);
  EXPECT_EQ(count_of(first_run, "after-open-C"), 1u);
  EXPECT_LT(first_run.find("early-line-A"), first_run.find("after-open-C"));
  EXPECT_EQ(first_run.find('\r'), std::string::npos);

  // Second and third starts: the previous run's file becomes ".old", replacing the older one.
  Log::get().info("App", "second-run-D");
  ASSERT_FALSE(open_log_file(dir.path).empty());
  EXPECT_EQ(read_file(dir.path / "logs" / "vanehost.log.old"), first_run);
  ::testing::internal::CaptureStdout();
  flush_log();
  ::testing::internal::GetCapturedStdout();
  std::string second_run = read_file(file);
  ASSERT_FALSE(open_log_file(dir.path).empty());
  EXPECT_EQ(read_file(dir.path / "logs" / "vanehost.log.old"), second_run);
}

TEST(LogFile, NoSettingsFolderMeansNoFile) {
  EXPECT_TRUE(open_log_file({}).empty());
  test::TempDir dir("vh-log");
  std::ofstream(dir.path / "logs") << "a file where the folder should be";
  EXPECT_TRUE(open_log_file(dir.path).empty());
  Log::get().info("App", "still-on-stdout-E");
  ::testing::internal::CaptureStdout();
  flush_log();
  EXPECT_EQ(count_of(::testing::internal::GetCapturedStdout(), "still-on-stdout-E"), 1u);
}

// Runs `body` in a child in which `ro` is an empty read-only file system; exit code 77 where none
// can be made there.
testing::ChildResult in_read_only_child(const fs::path& ro, const std::function<int()>& body) {
  return testing::run_in_child(
      [&] {
        if (!test::mount_read_only(ro)) return 77;
        const int code = body();
        std::fflush(stdout);
        return code;
      },
      20000);
}

// The warnings about the log file logged after `mark`.
std::vector<std::string> file_warnings_after(uint64_t mark) {
  std::vector<LogEntry> entries;
  Log::get().snapshot_after(mark, entries);
  std::vector<std::string> out;
  for (const LogEntry& e : entries)
    if (e.level == 1 && e.message.starts_with("The log file ")) out.push_back(e.message);
  return out;
}

// A settings folder that gives no log file is said once, with the reason, as a warning, and
// log_file_problem (which the Log panel shows) holds the same words until a file opens.
TEST(LogFile, ALogFileThatCannotBeOpenedIsSaidOnceWithItsReason) {
  test::TempDir dir("vh-log");
  std::ofstream(dir.path / "logs") << "a file where the folder should be";
  const uint64_t mark = latest_log_sequence();
  EXPECT_TRUE(open_log_file(dir.path).empty());
  const std::vector<std::string> said = file_warnings_after(mark);
  ASSERT_EQ(said.size(), 1u);
  const std::string start = "The log file " + (dir.path / "logs" / "vanehost.log").string() + " could not be opened (";
  EXPECT_TRUE(said[0].starts_with(start)) << said[0];
  const std::string end = "): this run's log is only on standard output and in the Log panel.";
  EXPECT_TRUE(said[0].ends_with(end)) << said[0];
  EXPECT_GT(said[0].size(), start.size() + end.size()) << "a reason";
  EXPECT_EQ(log_file_problem(), said[0]);
  // Nothing is said again by the log itself.
  Log::get().info("App", "a later line");
  ::testing::internal::CaptureStdout();
  flush_log();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(file_warnings_after(mark).size(), 1u);

  // A read-only settings folder (a read-only file system, which holds even for root), in a child
  // with mount (and, when not root, user) namespaces of its own.
  const fs::path ro = dir.path / "read-only settings";
  fs::create_directories(ro);
  const testing::ChildResult child = in_read_only_child(ro, [&] {
    const uint64_t before = latest_log_sequence();
    if (!open_log_file(ro).empty()) return 1;
    const std::vector<std::string> lines = file_warnings_after(before);
    std::printf("%zu|%s|%s|\n", lines.size(), lines.empty() ? "" : lines[0].c_str(), log_file_problem().c_str());
    return 0;
  });
  ASSERT_TRUE(child.exited) << child.output;
  if (child.exit_code == 77) GTEST_SKIP() << "No mount namespace here to make a read-only folder.";
  ASSERT_EQ(child.exit_code, 0) << child.output;
  const std::string line = "The log file " + (ro / "logs" / "vanehost.log").string() +
                           " could not be opened (Read-only file system" + end;
  EXPECT_NE(child.output.find("1|" + line + "|" + line + "|"), std::string::npos) << child.output;

  // A file that opens ends the problem.
  test::TempDir good("vh-log");
  ASSERT_FALSE(open_log_file(good.path).empty());
  EXPECT_EQ(log_file_problem(), "");
}

// A settings folder that cannot be made (XDG_CONFIG_HOME an empty read-only folder) gives no log
// file either: start-up's two calls say so once, as a settings folder that gives no file does,
// with the same reason, and the Log panel's line holds it. Before, only the settings folder was
// said, and nothing told that the log file was not written.
TEST(LogFile, ASettingsFolderThatCannotBeMadeSaysOnceThatTheLogFileIsNotWritten) {
  test::TempDir dir("vh-log");
  const fs::path ro = dir.path / "read-only config";
  fs::create_directories(ro);
  const testing::ChildResult child = in_read_only_child(ro, [&] {
    ::setenv("XDG_CONFIG_HOME", ro.c_str(), 1);
    const uint64_t before = latest_log_sequence();
    // As start-up does.
    const fs::path settings = settings_folder();
    if (!settings.empty() || !open_log_file(settings).empty()) return 1;
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(before, entries);
    for (const LogEntry& e : entries)
      if (e.level == 1) std::printf("said|%s|\n", e.message.c_str());
    std::printf("panel|%s|\n", log_file_problem().c_str());
    return 0;
  });
  ASSERT_TRUE(child.exited) << child.output;
  if (child.exit_code == 77) GTEST_SKIP() << "No mount namespace here to make a read-only folder.";
  ASSERT_EQ(child.exit_code, 0) << child.output;
  const fs::path folder = ro / "Brackenfold" / "vanehost";
  const std::string settings_line =
      "Could not create settings folder " + folder.string() + ": Read-only file system; settings will not be saved.";
  const std::string log_line = "The log file " + (folder / "logs" / "vanehost.log").string() +
                               " could not be opened (Read-only file system): this run's log is only on standard "
                               "output and in the Log panel.";
  EXPECT_EQ(count_of(child.output, "said|"), 2u) << child.output;
  EXPECT_EQ(count_of(child.output, "said|" + settings_line + "|\n"), 1u) << child.output;
  EXPECT_EQ(count_of(child.output, "said|" + log_line + "|\n"), 1u) << child.output;
  EXPECT_EQ(count_of(child.output, "panel|" + log_line + "|\n"), 1u) << child.output;
}

// The "[Burst] " lines of a printed text, in their order.
std::vector<std::string> burst_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (const size_t at = line.find("[Burst] "); at != std::string::npos) lines.push_back(line.substr(at + 8));
  return lines;
}

// A burst far beyond the ring between two flushes, from the main thread and another one at
// once, reaches standard output and the file whole and in sequence order, while the ring holds
// the newest 500 for the Log panel.
TEST(LogFile, BurstBeyondTheRingReachesStdoutAndTheFileWhole) {
  test::TempDir dir("vh-log");
  const fs::path file = open_log_file(dir.path);
  ASSERT_FALSE(file.empty());
  ::testing::internal::CaptureStdout();
  flush_log();
  ::testing::internal::GetCapturedStdout();
  constexpr int each = 3000;
  std::thread other([] {
    for (int i = 0; i < each; ++i) Log::get().info("Burst", "t" + std::to_string(i));
  });
  for (int i = 0; i < each; ++i) Log::get().warn("Burst", "m" + std::to_string(i));
  other.join();
  ::testing::internal::CaptureStdout();
  flush_log();
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::vector<LogEntry> ring;
  Log::get().snapshot(ring);
  ASSERT_EQ(ring.size(), Log::capacity);

  for (const auto& [name, text] : {std::pair{"stdout", out}, std::pair{"file", read_file(file)}}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> lines = burst_lines(text);
    ASSERT_EQ(lines.size(), size_t(2 * each));
    // Each thread's lines in the order it added them, every one once.
    int next_m = 0, next_t = 0;
    for (const std::string& line : lines) {
      int& next = line[0] == 'm' ? next_m : next_t;
      ASSERT_EQ(line.substr(1), std::to_string(next)) << "out of order or missing";
      ++next;
    }
    EXPECT_EQ(next_m, each);
    EXPECT_EQ(next_t, each);
    // The printed order is the order of the sequence numbers: the newest 500 match the ring's.
    for (size_t k = 0; k < ring.size(); ++k)
      ASSERT_EQ(lines[lines.size() - ring.size() + k], ring[k].message) << k;
  }
}

// A main thread that stops flushing cannot make the print queue grow without end: beyond its
// limit lines are counted, and the next flush says how many were lost, after the ones it kept.
TEST(LogFile, AQueueBeyondItsLimitSaysHowManyLinesWereLost) {
  ::testing::internal::CaptureStdout();
  flush_log();
  ::testing::internal::GetCapturedStdout();
  for (size_t i = 0; i < Log::max_unprinted + 3; ++i) Log::get().info("Burst", "q");
  ::testing::internal::CaptureStdout();
  flush_log();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, "[Burst] q\n"), Log::max_unprinted);
  const std::string lost = "WARN  [App] 3 log lines were lost: more than " + std::to_string(Log::max_unprinted) +
                           " came between two prints.\n";
  ASSERT_EQ(count_of(out, lost), 1u) << out.substr(out.size() - 300);
  EXPECT_GT(out.find(lost), out.rfind("[Burst] q"));
  ::testing::internal::CaptureStdout();
  flush_log();
  EXPECT_EQ(count_of(::testing::internal::GetCapturedStdout(), "lost"), 0u) << "said once";
}

// After the exit hook nothing is printed, and a flush returns instead of blocking forever,
// even when a later exit hook (or a static destructor) flushes.
TEST(LogExit, FlushAfterExitHookReturnsAndPrintsNothing) {
  auto result = testing::run_in_child(
      [] {
        Log::get().info("App", "printed-before-exit");
        flush_log();
        std::atexit([] {
          Log::get().info("App", "logged-in-late-hook");
          flush_log();
          std::thread([] { flush_log(); }).join();
          std::_Exit(process_exiting() ? 7 : 3);
        });
        std::atexit(on_process_exit);  // runs first: hooks run in reverse order
        std::exit(0);
        return 1;
      },
      10000);
  ASSERT_FALSE(result.timed_out) << "a flush after the exit hook blocked";
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 7);
  EXPECT_NE(result.output.find("[App] printed-before-exit"), std::string::npos);
  EXPECT_EQ(result.output.find("logged-in-late-hook"), std::string::npos);
}

}  // namespace
}  // namespace vh
