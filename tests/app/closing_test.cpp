#include "app/closing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <semaphore>
#include <string>
#include <thread>

#include "app/log.h"
#include "app/platform/clock.h"
#include "child_process.h"

namespace vh {
namespace {

constexpr int64_t tick = 20'000'000;  // a watchdog "second" in these tests: 20 ms

void sleep_ticks(int64_t n) { sleep_until_ns(steady_now_ns() + n * tick); }

// Waits until the log holds a line containing `text` (at most 20 s).
bool wait_for_log(const std::string& text) {
  for (int i = 0; i < 2000; ++i) {
    std::vector<LogEntry> all;
    Log::get().snapshot(all);
    for (auto& e : all) {
      if (e.message.find(text) != std::string::npos) return true;
    }
    sleep_until_ns(steady_now_ns() + 10'000'000);
  }
  return false;
}

// The total in "Closing stuck at <stage> for N s", or -1.
int stuck_total(const std::string& output, const std::string& stage) {
  std::string head = "Closing stuck at " + stage + " for ";
  size_t at = output.find(head);
  if (at == std::string::npos) return -1;
  size_t digits = at + head.size();
  size_t end = output.find(" s: ending now", digits);
  if (end == std::string::npos || end == digits) return -1;
  return std::stoi(output.substr(digits, end - digits));
}

TEST(Closing, StageIsLoggedAndFlushedAtOnce) {
  ::testing::internal::CaptureStdout();
  set_closing_stage(closing_stages::engine);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("info  [App] Closing: the engine.\n"), std::string::npos) << out;
  EXPECT_STREQ(closing_stage(), "the engine");
  EXPECT_EQ(closing_stage_seconds(), 0);
}

TEST(ClosingWatchdog, EndsAHungStageWithTheExitCodeOnceTheShowIsHandled) {
  auto r = testing::run_in_child(
      [] {
        set_closing_stage(closing_stages::show_workers);
        mark_show_handled();
        set_closing_stage(closing_stages::outputs);
        // Started after the stage is set, so its count is the stage's however busy the machine.
        std::thread([] { closing_watchdog(5, tick); }).detach();
        sleep_ticks(2000);  // hangs; the watchdog must end it long before
        return 0;
      },
      30000);
  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_NE(r.output.find("WARN  [App] Closing has taken 15 s; stuck at: the outputs.\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(" s: ending now, with exit code 5. The show was already saved or "
                          "discarded.\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("ERROR [App] Closing stuck at the outputs for "), std::string::npos);
  EXPECT_EQ(stuck_total(r.output, "the outputs"), 20) << r.output;
}

TEST(ClosingWatchdog, EachStageCountsFromZero) {
  auto r = testing::run_in_child(
      [] {
        // The test hands the watchdog its ticks, so the stage switch falls at tick 12 exactly
        // however slow the machine: a watchdog that ran on would end the engine stage at 20.
        static std::counting_semaphore<1 << 20> ticks(0);
        std::thread([] { closing_watchdog(42, [] { ticks.acquire(); }); }).detach();
        const int32_t first = set_closing_stage(closing_stages::show_workers);
        mark_show_handled();
        const int32_t workers = set_closing_stage(closing_stages::engine);
        for (int32_t n = 1; n <= 12; ++n) {
          ticks.release();
          while (closing_stage_seconds() < n) sleep_until_ns(steady_now_ns() + 100'000);
        }
        const int32_t engine = set_closing_stage(closing_stages::sound);
        // The ticks before the hung stage, as the stage switches counted them.
        std::printf("ticks before: %d\n", static_cast<int>(first + workers + engine));
        std::fflush(stdout);
        ticks.release(1000);
        sleep_ticks(2000);
        return 0;
      },
      30000);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 42);
  EXPECT_EQ(stuck_total(r.output, "the engine"), -1);
  // The 12 ticks before the switch, then 20 in the hung stage; a count that did not restart
  // would end 20 ticks in all.
  const size_t at = r.output.find("ticks before: ");
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_EQ(std::atoi(r.output.c_str() + at + 14), 12) << r.output;
  EXPECT_EQ(stuck_total(r.output, "sound"), 32) << r.output;
}

// Before the show is handled the watchdog never ends the process: it may hold unsaved work.
TEST(ClosingWatchdog, OnlyWarnsWhileTheShowIsNotHandled) {
  auto r = testing::run_in_child(
      [] {
        std::thread([] { closing_watchdog(9, tick / 4); }).detach();
        set_closing_stage(closing_stages::show_workers);
        if (!wait_for_log("Closing has taken 90 s")) return 3;
        std::_Exit(0);
      },
      30000);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  for (const char* seconds : {"15", "30", "60", "90"}) {
    EXPECT_NE(r.output.find(std::string("Closing has taken ") + seconds +
                            " s; stuck at: the show's workers (copies, flattening, timings)."),
              std::string::npos)
        << seconds;
  }
  EXPECT_EQ(r.output.find("Closing has taken 45 s"), std::string::npos);
  EXPECT_EQ(r.output.find("Closing stuck"), std::string::npos);
}

// Once the exit hooks run the watchdog stands down, even if a later hook or a static
// destructor takes long: closing has finished, nothing may be cut short with another code.
TEST(ClosingWatchdog, StandsDownWhenTheProcessExits) {
  auto r = testing::run_in_child(
      [] {
        std::atexit([] { sleep_ticks(40); });  // runs after on_process_exit
        std::atexit(on_process_exit);
        std::thread([] { closing_watchdog(9, tick); }).detach();
        set_closing_stage(closing_stages::show_workers);
        mark_show_handled();
        set_closing_stage(closing_stages::remaining);
        std::exit(0);
        return 1;
      },
      30000);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Closing: the remaining parts (media readers, inputs, Lucimesh, the "
                          "show)."),
            std::string::npos);
  EXPECT_EQ(r.output.find("Closing stuck"), std::string::npos);
}

}  // namespace
}  // namespace vh
