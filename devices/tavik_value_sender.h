// Sends the running cues' Tavik item values to the sACN output as the producer "Tavik cues".
// Its thread copies the engine's published values (TavikCueValues) every 4 ms and sends the
// universes holding a driven or resting value only when a new publication arrived.
#pragma once

#include "engine/tavik_values.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

namespace vh {

class DmxOutService;

class TavikValueSender {
public:
    // Starts the thread at once. The store defaults to the process-wide one.
    explicit TavikValueSender(DmxOutService& service, TavikCueValues& store = TavikCueValues::instance());
    // Stops and joins the thread, which first releases every universe it drove.
    ~TavikValueSender();
    TavikValueSender(const TavikValueSender&) = delete;
    TavikValueSender& operator=(const TavikValueSender&) = delete;

    static constexpr const char* producer = "Tavik cues";

private:
    void run();
    void pass();

    DmxOutService& service_;
    TavikCueValues& store_;
    TavikLevels copy_;
    std::uint64_t last_generation_ = 0;
    std::uint64_t last_clears_ = ~std::uint64_t{0};
    std::set<std::int32_t> sent_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace vh
