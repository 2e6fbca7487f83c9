#include "app/platform/clock.h"

#include <cerrno>
#include <ctime>

#include <sched.h>

namespace vh {

int64_t steady_now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_ns(int64_t deadline_ns) {
  if (deadline_ns <= 0) return;
  timespec ts{};
  ts.tv_sec = time_t(deadline_ns / 1'000'000'000);
  ts.tv_nsec = long(deadline_ns % 1'000'000'000);
  // clock_nanosleep returns the error number itself; EINTR means a signal came first.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void yield_processor() { sched_yield(); }

}  // namespace vh
