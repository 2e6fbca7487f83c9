// Ticks a tracking core as its loop does: 44 times a second on an absolute deadline, each
// tick under one mutex that every other user of the core takes too. For the tests of the
// core, the tracking service and its panels.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "tracking/host.h"

namespace tindrel::test {

class TickHarness {
public:
    static constexpr std::chrono::nanoseconds period{22'727'000};  // 44 ticks a second

    explicit TickHarness(Host& host) : host(host) {}
    ~TickHarness() { stop(); }
    TickHarness(const TickHarness&) = delete;
    TickHarness& operator=(const TickHarness&) = delete;

    void start();
    void stop();
    std::uint64_t ticks() const { return ticks_.load(); }
    // Ticks that began more than a period late.
    std::uint64_t late_ticks() const { return late_.load(); }

    Host& host;
    std::mutex mutex;  // held around every tick

private:
    void run();

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> ticks_{0};
    std::atomic<std::uint64_t> late_{0};
};

// The simulated anchors' script (tests/tracking/uwb_anchors.py).
std::string anchors_script();

}  // namespace tindrel::test
