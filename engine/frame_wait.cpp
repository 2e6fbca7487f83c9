#include "engine/frame_wait.h"

#include "app/platform/clock.h"

#include <cerrno>
#include <ctime>

#include <sys/timerfd.h>
#include <unistd.h>

namespace vh {

namespace frame_wait {

namespace {

// One timer per thread, made on the thread's first sleep and closed when the thread ends.
struct ThreadTimer {
    int fd = -1;
    bool tried = false;
    bool forced_fallback = false;

    ThreadTimer() = default;
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
    ~ThreadTimer() {
        if (fd >= 0) ::close(fd);
    }
};

ThreadTimer& thread_timer() {
    thread_local ThreadTimer timer;
    return timer;
}

timespec to_timespec(int64_t ns) {
    timespec ts{};
    ts.tv_sec = time_t(ns / 1'000'000'000);
    ts.tv_nsec = long(ns % 1'000'000'000);
    return ts;
}

class RealSystem final : public System {
public:
    int64_t now() override { return steady_now_ns(); }

    bool timer() override {
        ThreadTimer& t = thread_timer();
        if (t.forced_fallback) return false;
        if (!t.tried) {
            t.tried = true;
            t.fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        }
        return t.fd >= 0;
    }

    bool timer_sleep_until(int64_t until_ns) override {
        ThreadTimer& t = thread_timer();
        if (t.forced_fallback || t.fd < 0) return false;
        // An all-zero time would disarm the timer instead of firing it; the clock is past it anyway.
        if (until_ns <= 0) return true;
        itimerspec spec{};
        spec.it_value = to_timespec(until_ns);
        if (::timerfd_settime(t.fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) return false;
        for (;;) {
            uint64_t expirations = 0;
            ssize_t n = ::read(t.fd, &expirations, sizeof expirations);
            if (n == ssize_t(sizeof expirations)) return true;
            if (n < 0 && errno == EINTR) continue;  // still armed: wait on
            return false;
        }
    }

    void sleep_ms(int64_t ms) override {
        if (ms <= 0) return;
        timespec left = to_timespec(ms * 1'000'000);
        while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
        }
    }

    void yield() override { yield_processor(); }
};

}  // namespace

System& real_system() {
    static RealSystem system;
    return system;
}

void force_fallback_on_this_thread(bool on) { thread_timer().forced_fallback = on; }

bool wait_with(System& system, int64_t deadline_ns, const std::atomic<bool>* stop) {
    auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_acquire); };
    int64_t now = system.now();
    // Compared this way round so that no deadline, however far in the past, overflows.
    if (deadline_ns > now && deadline_ns - now > spin_window_ns) {
        const int64_t target = deadline_ns - spin_window_ns;
        bool use_timer = system.timer();
        while (!stopped()) {
            now = system.now();
            if (now >= target) break;
            const int64_t slice_end = target - now > max_slice_ns ? now + max_slice_ns : target;
            if (use_timer && system.timer_sleep_until(slice_end)) continue;
            // A timer that failed once is left alone for the rest of this wait.
            use_timer = false;
            const int64_t left = slice_end - now;
            system.sleep_ms((left + 999'999) / 1'000'000);
        }
    }
    for (;;) {
        if (system.now() >= deadline_ns) return true;
        if (stopped()) return false;
        system.yield();
    }
}

}  // namespace frame_wait

TimerPeriodGuard::TimerPeriodGuard() = default;
TimerPeriodGuard::~TimerPeriodGuard() = default;

void wait_until(int64_t deadline_ns) { frame_wait::wait_with(frame_wait::real_system(), deadline_ns, nullptr); }

bool wait_until(int64_t deadline_ns, const std::atomic<bool>& stop) {
    return frame_wait::wait_with(frame_wait::real_system(), deadline_ns, &stop);
}

}  // namespace vh
