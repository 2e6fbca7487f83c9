/*
 * Compares each copied publication with the last one sent and turns it into set and release calls
 * on the output service. The worker thread alone touches the copy, the last seen counters and the
 * set of sent universes, so these need no lock; the mutex guards just the stop flag.
 */
#include "devices/tavik_value_sender.h"

#include "app/log.h"
#include "io/dmx_out_service.h"

#include <chrono>
#include <string>

namespace vh {

// The thread is the last member declared, so everything run() uses is already built when it
// starts.
TavikValueSender::TavikValueSender(DmxOutService& service, TavikCueValues& store)
    : service_(service), store_(store), thread_([this] { run(); }) {}

TavikValueSender::~TavikValueSender() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TavikValueSender::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        lock.unlock();
        // Runs unlocked, so the destructor can set the flag without waiting for a pass to finish.
        pass();
        lock.lock();
        // A short pause: a new publication reaches the wire within a few milliseconds.
        wake_.wait_for(lock, std::chrono::milliseconds(4), [this] { return stop_; });
    }
    lock.unlock();
    for (std::int32_t universe : sent_) service_.release(producer, universe);
    sent_.clear();
}

void TavikValueSender::pass() {
    if (!store_.take_if_changed(copy_)) return;
    if (copy_.generation == last_generation_ && copy_.clears == last_clears_) return;
    last_generation_ = copy_.generation;
    last_clears_ = copy_.clears;
    std::set<std::int32_t> now;
    for (const auto& [universe, values] : copy_.universes) {
        // Zero counts as a value: a universe is left out when all its levels and idle entries are
        // negative.
        bool any = false;
        for (std::size_t i = 0; i < values.levels.size() && !any; ++i)
            any = values.levels[i] >= 0 || values.idle[i] >= 0;
        if (!any) continue;  // nothing driven: released below like a universe that went
        DmxOutService::Levels levels;
        DmxOutService::Levels idle;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            levels[i] = values.levels[i];
            idle[i] = values.idle[i];
        }
        // Over the console, and alone with the resting values when no console is heard.
        service_.set_levels(producer, universe, 2, levels, &idle);
        now.insert(universe);
        if (!sent_.count(universe))
            Log::get().info(producer, "Universe " + std::to_string(universe) +
                                          ": the cues' Tavik values are sent on it from now.");
    }
    // With 1 and 2 sent before and 2 and 3 now, 1 is released here.
    for (std::int32_t universe : sent_)
        if (!now.count(universe)) service_.release(producer, universe);
    sent_ = std::move(now);
}

}  // namespace vh
