/*
 * Tracks how far shutdown has come and ends the process if it hangs. The closing code names its
 * stages and later marks the show as handled, while a detached thread counts ticks against the
 * current stage, logs warnings and may end the process. Both sides share three atomics, with no
 * lock here.
 */
#include "app/closing.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/log.h"
#include "app/platform/clock.h"

namespace vh {

namespace {

std::atomic<const char*> g_stage{nullptr};
std::atomic<int32_t> g_stage_seconds{0};
std::atomic<bool> g_show_handled{false};

std::string stage_text() {
  const char* s = g_stage.load();
  return s ? s : "the start of closing";
}

}  // namespace

int32_t set_closing_stage(const char* stage) {
  g_stage.store(stage);
  // Reading and zeroing in one step puts a concurrent tick either in the returned count or in the
  // new one, so none is lost.
  const int32_t before = g_stage_seconds.exchange(0);
  Log::get().info("App", std::string("Closing: ") + (stage ? stage : "") + ".");
  flush_log();
  return before;
}

const char* closing_stage() { return g_stage.load(); }
int32_t closing_stage_seconds() { return g_stage_seconds.load(); }

void mark_show_handled() { g_show_handled.store(true); }
bool show_handled() { return g_show_handled.load(); }

void start_closing_watchdog(int32_t exit_code) {
  std::thread([exit_code] { closing_watchdog(exit_code); }).detach();
}

void closing_watchdog(int32_t exit_code, int64_t tick_ns) {
  closing_watchdog(exit_code, [tick_ns] { sleep_until_ns(steady_now_ns() + tick_ns); });
}

void closing_watchdog(int32_t exit_code, const std::function<void()>& sleep_one_tick) {
  sleep_one_tick();
  if (process_exiting()) return;
  int64_t total = 1;
  for (;;) {
    int32_t in_stage = g_stage_seconds.fetch_add(1) + 1;
    // Warns at ticks 15, 30, 60, 90 and so on.
    if (total == 15 || (total > 15 && total % 30 == 0)) {
      Log::get().warn("App", "Closing has taken " + std::to_string(total) +
                                 " s; stuck at: " + stage_text() + ".");
    }
    // Until the show is handled a hang is merely logged. The count keeps running, so a stage
    // already past 20 ends the process on the first tick after the mark.
    if (g_show_handled.load() && in_stage >= 20) {
      Log::get().error("App", "Closing stuck at " + stage_text() + " for " +
                                  std::to_string(total) + " s: ending now, with exit code " +
                                  std::to_string(exit_code) +
                                  ". The show was already saved or discarded.");
      flush_log();
      // At once: no exit hooks, no destructors (one of them may be what hangs).
      std::_Exit(exit_code);
    }
    flush_log();
    ++total;
    sleep_one_tick();
    if (process_exiting()) return;
  }
}

}  // namespace vh
