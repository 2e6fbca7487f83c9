/*
 * Checks how repeated service errors become log lines: the first at once, then at most one counted
 * line per five seconds, while the total still counts every error. The throttling test hands its
 * own times to record, so it needs no sleeping. Log lines are read back from the process-wide log,
 * so a test that looks at them takes a mark before it reports anything.
 */
#include "app/service_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/log.h"
#include "app/platform/clock.h"

namespace vh {
namespace {

// Entries of the process-wide log added after `mark`.
std::vector<LogEntry> entries_since(uint64_t mark) {
  // The snapshot may hold entries of earlier tests too; the sequence number alone tells them
  // apart.
  std::vector<LogEntry> all, out;
  Log::get().snapshot(all);
  for (auto& e : all) {
    if (e.sequence > mark) out.push_back(e);
  }
  return out;
}

// Nanoseconds in a millisecond: the times here are in nanoseconds, so 5000 * ms is five seconds.
constexpr int64_t ms = 1'000'000;

TEST(ServiceErrors, FirstErrorAtOnceThenOneCountedLinePerFiveSeconds) {
  ServiceErrors errors("Engine", "engine's frame loop");
  uint64_t mark = latest_log_sequence();
  const int64_t t0 = 123 * ms;

  EXPECT_TRUE(errors.record("device lost", t0));
  for (int i = 1; i <= 10; ++i) EXPECT_FALSE(errors.record("device lost", t0 + i * 90 * ms));
  EXPECT_FALSE(errors.record("device lost", t0 + 4999 * ms));
  // 5 s after the first line: the count covers everything since that line.
  EXPECT_TRUE(errors.record("device lost", t0 + 5000 * ms));
  // The next window is measured from that line, not from the first error.
  EXPECT_FALSE(errors.record("again", t0 + 9999 * ms));
  EXPECT_TRUE(errors.record("again", t0 + 10000 * ms));
  // 1 first error + 10 in the loop + 1 at 4999 ms + 1 at 5000 ms + 2 of "again" = 15. The second
  // line counts the 12 after the first, itself included; the third counts 2.
  EXPECT_EQ(errors.total(), 15u);
  EXPECT_EQ(errors.since_last(), 0u);

  auto lines = entries_since(mark);
  ASSERT_EQ(lines.size(), 3u);
  for (auto& e : lines) {
    EXPECT_EQ(e.category, "Engine");
    EXPECT_EQ(e.level, 2);
  }
  EXPECT_EQ(lines[0].message, "The engine's frame loop hit an error and carried on: device lost.");
  EXPECT_EQ(lines[1].message,
            "The engine's frame loop hit an error and carried on: device lost (12 times in the "
            "last 5 s).");
  EXPECT_EQ(lines[2].message,
            "The engine's frame loop hit an error and carried on: again (2 times in the last 5 "
            "s).");
}

TEST(ServiceErrors, ExceptionTexts) {
  // Hands back what the callable threw; the exception_ptr keeps the exception alive after the
  // handler ends. Null when nothing was thrown.
  auto captured = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  };
  EXPECT_EQ(exception_text(captured([] { throw std::runtime_error("disk gone"); })), "disk gone");
  EXPECT_EQ(exception_text(captured([] { throw 42; })), "unknown exception");
  EXPECT_EQ(exception_text(nullptr), "unknown exception");

  ServiceErrors errors("Audio", "sound service");
  uint64_t mark = latest_log_sequence();
  errors.report_unknown(captured([] { throw std::out_of_range("voice 65"); }));
  auto lines = entries_since(mark);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].category, "Audio");
  EXPECT_EQ(lines[0].message, "The sound service hit an error and carried on: voice 65.");

  ServiceErrors loop("Lucimesh", "Taviks loop");
  mark = latest_log_sequence();
  try {
    throw 7;
  } catch (...) {
    // Called inside the handler, since only there is the thrown int the current exception.
    loop.report_unknown();
  }
  lines = entries_since(mark);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "The Taviks loop hit an error and carried on: unknown exception.");
}

// A loop that fails on every pass must not spin: each report holds the thread ~1 ms.
TEST(ServiceErrors, EveryReportPausesAboutAMillisecond) {
  ServiceErrors errors("Input", "inputs loop");
  int64_t start = steady_now_ns();
  for (int i = 0; i < 5; ++i) errors.report("bad packet");
  EXPECT_GE(steady_now_ns() - start, 5 * ms);
  EXPECT_EQ(errors.total(), 5u);
}

}  // namespace
}  // namespace vh
