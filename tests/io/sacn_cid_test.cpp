// This computer's sACN CID: kept in "sacn-cid.txt", replaced when unreadable, never left short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "app/log.h"
#include "app/safe_write.h"
#include "dmx_test_util.h"
#include "io/sacn_cid.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

using test::dmx_log_since;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_raw(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct CidFolder : ::testing::Test {
  fs::path folder;
  fs::path file;
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("vh-cid-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    file = folder / "sacn-cid.txt";
  }
  void TearDown() override { fs::remove_all(folder); }
};

TEST_F(CidFolder, TheFirstRunMakesAndKeepsOneTheNextReadsItSilently) {
  const std::uint64_t mark = latest_log_sequence();
  const SacnCid made = load_sacn_cid(folder);  // the folder is made too
  const std::string text = read_file(file);
  EXPECT_EQ(text, cid_text(made) + "\n");
  const auto lines = dmx_log_since(mark);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 0);
  EXPECT_EQ(lines[0].message, "This computer's sACN CID made and kept in " + file.string() + ".");

  const std::uint64_t mark2 = latest_log_sequence();
  EXPECT_EQ(load_sacn_cid(folder), made);
  EXPECT_TRUE(dmx_log_since(mark2).empty());
  EXPECT_EQ(read_file(file), text);
}

TEST_F(CidFolder, UpperCaseIsKeptAndAnythingButThirtyTwoDigitsIsReplaced) {
  fs::create_directories(folder);
  write_raw(file, "0123456789ABCDEFFEDCBA9876543210\n");
  const SacnCid upper = load_sacn_cid(folder);
  EXPECT_EQ(cid_text(upper), "0123456789abcdeffedcba9876543210");
  EXPECT_EQ(read_file(file), "0123456789ABCDEFFEDCBA9876543210\n") << "an accepted file is left as it is";

  write_raw(file, "0123456789abcdeffedcba9876543210");  // no line end at all: still one line of 32
  EXPECT_EQ(cid_text(load_sacn_cid(folder)), "0123456789abcdeffedcba9876543210");

  const char* bad[] = {"0123456789abcdeffedcba987654321\n",     // 31
                       "0123456789abcdeffedcba98765432100\n",   // 33
                       "0123456789abcdeffedcba987654321g\n",    // not a digit
                       "0123456789abcdeffedcba9876543210\r\n",  // 33 with the CR
                       " 123456789abcdeffedcba9876543210\n",    // a blank is no digit
                       "\n0123456789abcdeffedcba9876543210\n",  // only the first line counts
                       ""};
  for (const char* text : bad) {
    write_raw(file, text);
    const std::uint64_t mark = latest_log_sequence();
    const SacnCid made = load_sacn_cid(folder);
    EXPECT_EQ(read_file(file), cid_text(made) + "\n") << "overwritten after " << text;
    EXPECT_EQ(dmx_log_since(mark).size(), 1u);
  }
}

TEST(SacnCid, NewCidsAreVersionFourUuids) {
  std::set<SacnCid> seen;
  for (int i = 0; i < 1000; ++i) {
    const SacnCid cid = make_sacn_cid();
    EXPECT_EQ(cid[6] >> 4, 4);
    EXPECT_GE(cid[8] >> 4, 8);
    EXPECT_LE(cid[8] >> 4, 0xB);
    seen.insert(cid);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST_F(CidFolder, AFolderThatCannotBeWrittenWarnsAndTheCidLastsThisRun) {
  fs::create_directories(folder);
  write_raw(folder / "plain-file", "x");
  const fs::path unusable = folder / "plain-file" / "settings";  // under a file: never a folder
  const std::uint64_t mark = latest_log_sequence();
  const SacnCid a = load_sacn_cid(unusable);
  const SacnCid b = load_sacn_cid(unusable);
  EXPECT_NE(a, b) << "nothing kept, so each run has a new one";
  const auto lines = dmx_log_since(mark);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 1);
  EXPECT_EQ(lines[0].message, "Could not keep the sACN CID in " + (unusable / "sacn-cid.txt").string() +
                                  "; a new one is used this run.");
}

// A child process writes a new CID over and over; killed at any moment, it never leaves a
// file that the next run would read as a different (short) CID. After each write the child
// waits as long as the write took, so the kills land about as often in a write as between two,
// with the written file there, on a machine with slow or fast syncs alike.
TEST_F(CidFolder, AKillDuringTheWriteNeverLeavesAShortFile) {
  fs::create_directories(folder);
  std::mt19937 random(1234);
  int killed_with_file = 0;
  for (int round = 0; round < 40; ++round) {
    int ticks[2];
    ASSERT_EQ(::pipe(ticks), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ticks[0]);
      for (;;) {
        const auto began = std::chrono::steady_clock::now();
        ::unlink(file.c_str());
        load_sacn_cid(folder);
        (void)!::write(ticks[1], "w", 1);  // one write done
        std::this_thread::sleep_for(std::chrono::steady_clock::now() - began);
      }
    }
    ::close(ticks[1]);
    // Time one write, then kill the child at a random moment of a later one.
    char tick;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(::read(ticks[0], &tick, 1), 1);
    const auto one_write = std::chrono::steady_clock::now() - start;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(one_write).count();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * micros + 1)));
    ::kill(child, SIGKILL);
    ::close(ticks[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::error_code ec;
    if (!fs::exists(file, ec)) continue;  // killed between the unlink and the rename
    ++killed_with_file;
    const std::string text = read_file(file);
    ASSERT_EQ(text.size(), 33u) << "round " << round << ": \"" << text << "\"";
    SacnCid cid{};
    ASSERT_TRUE(read_cid_text(std::string_view(text).substr(0, 32), cid)) << text;
    const std::uint64_t mark = latest_log_sequence();
    EXPECT_EQ(load_sacn_cid(folder), cid);
    EXPECT_TRUE(dmx_log_since(mark).empty());
  }
  EXPECT_GT(killed_with_file, 0);
  // Temporaries of killed writers are cleared by the next write of the same file.
  ::unlink(file.c_str());
  load_sacn_cid(folder);
  for (const auto& e : fs::directory_iterator(folder)) EXPECT_EQ(e.path().filename(), "sacn-cid.txt");
}

}  // namespace
}  // namespace vh
