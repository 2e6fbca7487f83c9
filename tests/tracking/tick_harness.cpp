/*
 * Runs Host::tick() on a thread of its own from start() until stop(), which raises a flag and
 * joins, so no tick of this thread is under way once stop() has returned.
 */
#include "tick_harness.h"

namespace tindrel::test {

void TickHarness::start() {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread(&TickHarness::run, this);
}

void TickHarness::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void TickHarness::run() {
    auto deadline = std::chrono::steady_clock::now();
    while (!stop_) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            host.tick();
        }
        ++ticks_;
        // Moves on by whole periods, not from now, so a slightly late tick does not shift those
        // after it.
        deadline += period;
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline + period) {
            // Far behind (a busy machine): start again from now instead of ticking in a burst.
            ++late_;
            deadline = now;
        }
        std::this_thread::sleep_until(deadline);
    }
}

std::string anchors_script() { return std::string(VH_SOURCE_DIR) + "/tests/tracking/uwb_anchors.py"; }

}  // namespace tindrel::test
