/*
 * Checks the wait twice over: against a scripted clock, where the length and number of sleeps can
 * be asserted exactly, and against the real clock with real threads. The scripted tests pass a
 * fake System to wait_with and read back what it recorded. The real-clock tests call wait_until
 * and look at return times, the stop flag and the process's open timer descriptors. Both rest on
 * the same contract: sleep in slices until the spin window, yield up to the deadline, and return
 * false only when the stop flag ends the wait first.
 */
#include "engine/frame_wait.h"

#include "app/platform/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vh {
namespace {

using frame_wait::max_slice_ns;
using frame_wait::spin_window_ns;

constexpr int64_t ms = 1'000'000;

// A clock that moves only when the wait sleeps or yields, and records how it did.
class ScriptedSystem final : public frame_wait::System {
public:
    int64_t t = 1'000'000'000'000;  // an uptime of about 17 minutes
    bool has_timer = true;
    bool timer_fails = false;
    int64_t timer_late_ns = 0;
    // With a 1.5 ms spin window, 10 µs a yield makes 150 yields from its start to the deadline.
    int64_t yield_ns = 10'000;
    // Sets this flag when the clock first reaches `stop_at`.
    std::atomic<bool>* stop = nullptr;
    int64_t stop_at = LLONG_MAX;

    int timer_tries = 0;
    std::vector<int64_t> timer_sleeps;  // each sleep's length as asked
    std::vector<int64_t> ms_sleeps;
    int yields = 0;

    int64_t now() override { return t; }
    bool timer() override {
        ++timer_tries;
        return has_timer;
    }
    // The request is recorded even when the timer fails. A failure leaves the clock where it was,
    // so the fallback still has the whole distance to sleep.
    bool timer_sleep_until(int64_t until) override {
        timer_sleeps.push_back(until - t);
        if (timer_fails) return false;
        // max() keeps the clock from running backwards when `until` has already passed; the
        // lateness is added on top.
        advance(std::max(t, until) + timer_late_ns - t);
        return true;
    }
    void sleep_ms(int64_t n) override {
        ms_sleeps.push_back(n);
        advance(n * ms);
    }
    void yield() override {
        ++yields;
        advance(yield_ns);
    }

private:
    // Timer sleeps, millisecond sleeps and yields all move time through here, so the flag can be
    // set in the middle of any of them. The wait can notice it only once that call returns.
    void advance(int64_t by) {
        t += by;
        if (stop && t >= stop_at) stop->store(true);
    }
};

TEST(FrameWait, SleepsOnTheTimerUntilTheSpinWindowThenYieldsToTheDeadline) {
    struct Case {
        const char* name;
        int64_t ahead;
        bool has_timer;
        bool timer_fails;
        // Zero when no sleep is needed, and one even for an hour of slices: the timer is asked for
        // once per wait, not once per slice.
        int tries;            // attempts to get the thread's timer
        size_t timer_sleeps;  // sleeps asked of the timer
        int64_t first_timer_sleep;
        size_t ms_sleeps;  // fallback sleeps
        int64_t first_ms_sleep;
        bool yields;
    };
    // The hour is 3,600,000 ms less the 1.5 ms window, cut into 50 ms slices: 71,999 full ones and
    // a last of 48.5 ms, so 72,000. The fallback rounds that last one up to 49 ms and its count is
    // the same.
    const Case cases[] = {
        {"deadline passed", -5 * ms, true, false, 0, 0, 0, 0, 0, false},
        {"deadline now", 0, true, false, 0, 0, 0, 0, 0, false},
        {"exactly 1.5 ms ahead", spin_window_ns, true, false, 0, 0, 0, 0, 0, true},
        {"1.6 ms ahead", 1'600'000, true, false, 1, 1, 100'000, 0, 0, true},
        {"one frame ahead", 16'666'667, true, false, 1, 1, 15'166'667, 0, 0, true},
        {"an hour ahead", 3600'000 * ms, true, false, 1, 72'000, max_slice_ns, 0, 0, true},
        // 10 ms ahead: 8.5 ms to sleep, rounded up to 9 whole milliseconds.
        {"no timer", 10 * ms, false, false, 1, 0, 0, 1, 9, true},
        {"timer fails", 10 * ms, true, true, 1, 1, 8'500'000, 1, 9, true},
        {"no timer, an hour ahead", 3600'000 * ms, false, false, 1, 0, 0, 72'000, 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSystem sys;
        sys.has_timer = c.has_timer;
        sys.timer_fails = c.timer_fails;
        const int64_t deadline = sys.t + c.ahead;
        const int64_t start = sys.t;
        EXPECT_TRUE(frame_wait::wait_with(sys, deadline, nullptr));
        EXPECT_EQ(sys.timer_tries, c.tries);
        EXPECT_EQ(sys.timer_sleeps.size(), c.timer_sleeps);
        if (!sys.timer_sleeps.empty()) {
            EXPECT_EQ(sys.timer_sleeps.front(), c.first_timer_sleep);
        }
        for (int64_t s : sys.timer_sleeps) EXPECT_LE(s, max_slice_ns);
        EXPECT_EQ(sys.ms_sleeps.size(), c.ms_sleeps);
        if (!sys.ms_sleeps.empty()) {
            EXPECT_EQ(sys.ms_sleeps.front(), c.first_ms_sleep);
        }
        for (int64_t s : sys.ms_sleeps) EXPECT_LE(s * ms, max_slice_ns);
        EXPECT_EQ(sys.yields > 0, c.yields);
        // Never early, and no later than one yield past the deadline.
        EXPECT_GE(sys.t, deadline);
        // For a deadline already passed the clock stays at `start`, which is later than the
        // deadline, hence the max().
        EXPECT_LE(sys.t, std::max(deadline, start) + sys.yield_ns);
        if (c.timer_sleeps == 1 && !c.timer_fails) {
            // Woken by the timer exactly at the start of the spin window.
            EXPECT_EQ(sys.yields, int(spin_window_ns / sys.yield_ns));
        }
    }
}

TEST(FrameWait, ATimerThatWakesLateOrAClockFarBehindNeverEndsTheWaitEarlyOrBreaksIt) {
    // The timer overshoots past the deadline: no yield is needed.
    ScriptedSystem late;
    // The timer is asked for 8.5 ms and wakes after 11.5 ms, 1.5 ms past the deadline.
    late.timer_late_ns = 3 * ms;
    const int64_t deadline = late.t + 10 * ms;
    EXPECT_TRUE(frame_wait::wait_with(late, deadline, nullptr));
    EXPECT_EQ(late.yields, 0);
    EXPECT_GE(late.t, deadline);

    // Deadlines at the ends of the number range neither overflow nor sleep forever at once.
    ScriptedSystem far;
    // Subtracting the clock from LLONG_MIN would overflow a signed integer, so a passed deadline
    // has to be recognised without that difference.
    EXPECT_TRUE(frame_wait::wait_with(far, LLONG_MIN, nullptr));
    EXPECT_EQ(far.timer_tries, 0);
    std::atomic<bool> stop{false};
    far.stop = &stop;
    // 200 ms is four slices of 50 ms; the bound of five below leaves room for one more.
    far.stop_at = far.t + 200 * ms;
    EXPECT_FALSE(frame_wait::wait_with(far, LLONG_MAX, &stop));
    EXPECT_LE(far.timer_sleeps.size(), 5u);
}

TEST(FrameWait, TheStopFlagEndsAWaitWithinOneSlice) {
    for (bool has_timer : {true, false}) {
        SCOPED_TRACE(has_timer ? "timer" : "millisecond sleeps");
        ScriptedSystem sys;
        sys.has_timer = has_timer;
        std::atomic<bool> stop{false};
        sys.stop = &stop;
        sys.stop_at = sys.t + 1000 * ms;
        const int64_t set_at = sys.stop_at;
        EXPECT_FALSE(frame_wait::wait_with(sys, sys.t + 3600'000 * ms, &stop));
        EXPECT_LE(sys.t, set_at + max_slice_ns);
    }
    // Set while yielding in the spin window.
    ScriptedSystem sys;
    std::atomic<bool> stop{false};
    sys.stop = &stop;
    // A third of the way through the window, after 50 of its 150 yields, so the flag must be
    // checked between yields as well as between sleeps.
    sys.stop_at = sys.t + 500'000;
    EXPECT_FALSE(frame_wait::wait_with(sys, sys.t + spin_window_ns, &stop));
    EXPECT_LE(sys.t, sys.stop_at + sys.yield_ns);
    // A flag set before the wait still lets a deadline already passed count as reached.
    ScriptedSystem passed;
    std::atomic<bool> set{true};
    // The deadline is tested before the flag. The next call has the same flag but a deadline still
    // ahead, and so returns false.
    EXPECT_TRUE(frame_wait::wait_with(passed, passed.t - 1, &set));
    EXPECT_FALSE(frame_wait::wait_with(passed, passed.t + 10 * ms, &set));
}

// Counts this process's open timerfds.
int open_timers() {
    int n = 0;
    // On Linux each entry here is a symlink whose target names the kind of descriptor. The count
    // covers the whole process, so callers compare it with an earlier count.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The error_code form skips a descriptor that has closed since it was listed, where the
        // other form would throw.
        auto target = std::filesystem::read_symlink(e.path(), ec);
        if (!ec && target.string().find("timerfd") != std::string::npos) ++n;
    }
    return n;
}

TEST(FrameWaitRealClock, WaitsAtRandomOffsetsNeverReturnEarly) {
    // The fixed seed repeats the same offsets on each run. Both passes share the generator without
    // a lock because one waiter is joined before the next starts.
    std::mt19937 rng(16);
    // The range takes in deadlines already passed, ones inside the spin window and ones that need
    // a sleep first.
    std::uniform_int_distribution<int64_t> offset(-1 * ms, 4 * ms);
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "millisecond fallback" : "timer");
        // The fallback is forced per thread, so each mode gets a thread of its own and the test
        // runner's thread is left alone.
        std::thread waiter([&] {
            frame_wait::force_fallback_on_this_thread(fallback);
            std::atomic<bool> never{false};
            for (int i = 0; i < 150; ++i) {
                const int64_t deadline = steady_now_ns() + offset(rng);
                if (i % 2 == 0) {
                    wait_until(deadline);
                } else {
                    EXPECT_TRUE(wait_until(deadline, never));
                }
                const int64_t after = steady_now_ns();
                EXPECT_GE(after, deadline) << "wait " << i << " returned early";
            }
        });
        waiter.join();
    }
}

TEST(FrameWaitRealClock, AnHourLongWaitEndsSoonAfterTheStopFlagIsSet) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> returned_at{0};
    // Starts as true so that the check below passes only if the waiter stored false. A plain bool
    // is enough, because join() orders that write before the read.
    bool reached = true;
    std::thread waiter([&] {
        reached = wait_until(steady_now_ns() + int64_t(3600) * 1'000'000'000, stop);
        returned_at = steady_now_ns();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // Read before the flag is set, so the measured delay can only come out longer than the real
    // one, not shorter.
    const int64_t set_at = steady_now_ns();
    stop = true;
    waiter.join();
    EXPECT_FALSE(reached);
    // One 50 ms slice at most; a busy CI machine gets a wide margin.
    EXPECT_LT(returned_at - set_at, 2000 * ms);
}

TEST(FrameWaitRealClock, EachThreadMakesOneTimerOnItsFirstSleepAndClosesItAtItsEnd) {
    const int before = open_timers();
    // A count can't be -1, so a value the waiter failed to store can't pass for a real one.
    int during = -1, after_short_waits = -1;
    std::thread waiter([&] {
        // Waits inside the spin window need no timer.
        for (int i = 0; i < 5; ++i) wait_until(steady_now_ns() + 500'000);
        after_short_waits = open_timers();
        // Each 3 ms wait sleeps about 1.5 ms before the window. Ten of them must add one
        // descriptor, not ten.
        for (int i = 0; i < 10; ++i) wait_until(steady_now_ns() + 3 * ms);
        // Counted inside the thread, while its timer is still open; the count after join() shows
        // that it was closed.
        during = open_timers();
    });
    waiter.join();
    EXPECT_EQ(after_short_waits, before);
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(open_timers(), before);

    int forced = -1;
    std::thread fallback([&] {
        // Must come before the first wait, which would otherwise open a timer.
        frame_wait::force_fallback_on_this_thread(true);
        for (int i = 0; i < 3; ++i) wait_until(steady_now_ns() + 3 * ms);
        forced = open_timers();
    });
    fallback.join();
    EXPECT_EQ(forced, before);
}

}  // namespace
}  // namespace vh
