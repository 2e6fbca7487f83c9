// The engine thread's wait for its next frame: asleep for most of the frame, awake at the
// deadline to within the scheduler's jitter.
#pragma once

#include <atomic>
#include <cstdint>

namespace vh {

// Made first by the engine thread and kept until its body returns. Windows raises the system
// timer resolution for that time; Linux timers are fine-grained already, so it holds nothing.
class TimerPeriodGuard {
public:
    TimerPeriodGuard();
    ~TimerPeriodGuard();
    TimerPeriodGuard(const TimerPeriodGuard&) = delete;
    TimerPeriodGuard& operator=(const TimerPeriodGuard&) = delete;
};

// Returns once the steady clock (steady_now_ns) reads at least `deadline_ns`, never earlier:
// sleeps on this thread's timer until 1.5 ms before the deadline, then yields until it passes.
void wait_until(int64_t deadline_ns);

// The same, but also gives up soon (within one sleep slice) after `stop` is set. True when the
// deadline was reached, false when the stop flag ended the wait.
bool wait_until(int64_t deadline_ns, const std::atomic<bool>& stop);

namespace frame_wait {

// Below this much time left the thread only yields; above it, it sleeps first.
inline constexpr int64_t spin_window_ns = 1'500'000;
// Longest single sleep: the clock is read again (and the stop flag checked) at least this often,
// so a deadline far away or a wrong clock never holds the thread for long.
inline constexpr int64_t max_slice_ns = 50'000'000;

// What a wait needs of the system. The real one is the monotonic clock and a timerfd per
// thread; tests put in a scripted clock.
class System {
public:
    virtual int64_t now() = 0;
    // True when the calling thread has its timer. The first call on a thread tries to make it;
    // a thread whose first try failed never tries again.
    virtual bool timer() = 0;
    // Sleeps on the thread's timer until the clock reads `until_ns`; false when arming the timer
    // or waiting on it failed.
    virtual bool timer_sleep_until(int64_t until_ns) = 0;
    // The fallback: sleeps at least that many whole milliseconds.
    virtual void sleep_ms(int64_t ms) = 0;
    // Gives the rest of the time slice to another ready thread.
    virtual void yield() = 0;

protected:
    ~System() = default;
};

// The wait itself on any system; `stop` may be null (then it never gives up).
bool wait_with(System& system, int64_t deadline_ns, const std::atomic<bool>* stop);

// The calling thread's real system.
System& real_system();

// Makes the calling thread's waits behave as if its timer could not be made: they fall back to
// whole-millisecond sleeps. For tests and benchmarks of the fallback.
void force_fallback_on_this_thread(bool on);

}  // namespace frame_wait

}  // namespace vh
