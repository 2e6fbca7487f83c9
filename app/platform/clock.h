#pragma once
// The process's steady clock and the two ways a thread can give up time on it.

#include <cstdint>

namespace vh {

// Nanoseconds of the monotonic clock (CLOCK_MONOTONIC); the one time base of the program.
int64_t steady_now_ns();

// Sleeps until the monotonic clock reads at least `deadline_ns` (absolute, so a signal or a
// late wake-up never stretches the wait). Returns at once for a deadline in the past.
void sleep_until_ns(int64_t deadline_ns);

// Gives the rest of this thread's time slice to another ready thread.
void yield_processor();

}  // namespace vh
