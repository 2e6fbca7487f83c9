/*
 * Runs the tracking core on a paced thread and hands readers copies of its state. start_tracking
 * opens the transports and starts the loop. Each tick then works under the main mutex: it advances
 * the core, aims fixtures, sends DMX and PosiStageNet, builds a snapshot and swaps it in under a
 * second, short-held mutex. Edits take the main mutex through lock_for_edit, which marks the
 * published snapshot stale so that the next reader builds a fresh one. Where both mutexes are
 * held, the main one is taken first.
 */
#include "tracking/service/tracking_service.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <ctime>

#include <pthread.h>

#include "app/log.h"
#include "app/net_interfaces.h"
#include "app/service_errors.h"
#include "app/sockets.h"
#include "io/dmx_out_service.h"
#include "tracking/core_log.h"
#include "tracking/fixture_library_json.h"
#include "tracking/service/tracking_service_impl.h"

namespace vh {

namespace {

void sleep_until_steady_ns(std::int64_t deadline) {
    // The steady clock is CLOCK_MONOTONIC here: an absolute sleep keeps the schedule when a tick
    // runs long, and wakes at once when the deadline has passed.
    timespec at{};
    at.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
    at.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
    // A signal can end the sleep early. Because the deadline is absolute, sleeping again does not
    // lengthen the wait; any other result ends the loop.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

const char* const kLongRefusal =
    "Tindrel's anchor port (UDP 7778) is in use. Is a Tindrel console running on this computer? Two programs on "
    "one port would split the anchors' data, so tracking stays off here.";
const char* const kShortRefusal =
    "Tindrel's anchor port (UDP 7778) is in use. Is a Tindrel console running on this computer?";

// Whether UDP 7778 can be bound on any address, without address reuse; the probe is closed again.
bool anchor_port_free() {
    std::unique_ptr<SocketHandle> probe = open_udp_socket();
    if (!probe) return false;
    return bind_udp_port(probe->get(), tindrel::anchor_report_port);
}

}  // namespace

// The caller must keep the returned lock for the whole change. A tick marks the snapshot valid
// again only under the same lock, so it cannot publish a half-made edit as current.
std::unique_lock<TrackingService::Impl::MainMutex> TrackingService::Impl::lock_for_edit() {
    std::unique_lock<MainMutex> lock(mutex);
    {
        std::lock_guard<std::mutex> snap(snapshot_mutex);
        published_valid = false;
    }
    ++edit_count;
    return lock;
}

std::vector<std::int32_t> TrackingService::Impl::fixture_order() const {
    std::vector<std::int32_t> order;
    order.reserve(host.state.fixtures.size());
    for (const auto& entry : host.state.fixtures) order.push_back(entry.first);
    // Sorted by index, so the result does not depend on the container's own order.
    std::sort(order.begin(), order.end());
    return order;
}

// With a deadline of 100 ms: at 90 ms the loop sleeps; at 200 ms it goes on at once and keeps the
// deadline, so following ticks catch up; at 400 ms it is 300 ms late, so the deadline becomes 400
// and the missed ticks are dropped instead of run in a burst.
bool TrackingService::pace(std::int64_t& deadline_ns, std::int64_t now_ns) {
    if (deadline_ns > now_ns) return true;
    if (now_ns - deadline_ns > give_up_late_ns) deadline_ns = now_ns;
    return false;
}

TrackingService::TrackingService() : impl_(std::make_unique<Impl>()) {
    impl_->clock.now_ns = tracking_now_ns;
    impl_->clock.sleep_until_ns = sleep_until_steady_ns;
}

// The thread must be joined before the members go: it uses impl_, and destroying a joinable
// std::thread ends the program.
TrackingService::~TrackingService() { stop_tracking(); }

void TrackingService::change_state(const std::function<void(Impl&)>& change) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    change(*impl_);
}

void TrackingService::set_loop_clock(LoopClock clock) {
    impl_->assert_unlocked();
    // A running loop holds its own copy of the clock while tick reads this one, so a change now
    // would set the two apart.
    if (running_.load()) return;
    auto lock = impl_->lock_for_edit();
    impl_->clock = std::move(clock);
}

void TrackingService::set_dmx_out(DmxOutService* service) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    // Released through the stored pointer, so this has to come before the pointer is replaced.
    if (impl_->dmx_out && !service) impl_->dmx_out->release_all("Tindrel");
    impl_->dmx_out = service;
}

DmxOutService* TrackingService::dmx_out() const {
    impl_->assert_unlocked();
    std::lock_guard<Impl::MainMutex> lock(impl_->mutex);
    return impl_->dmx_out;
}

bool TrackingService::start_tracking() {
    impl_->assert_unlocked();
    if (running_.load()) return true;
    status_.clear();
    if (!anchor_port_free()) {
        status_ = kLongRefusal;
        Log::get().error("Tindrel", "Tracking not started: " + status_);
        return false;
    }
    {
        auto lock = impl_->lock_for_edit();
        if (!impl_->host.open_transports()) {
            status_ = kShortRefusal;
            Log::get().error("Tindrel", "Tracking not started: " + status_);
            // Some transports may have opened before the failure, so both are closed again.
            impl_->host.uwb_receiver.stop();
            impl_->host.close_command_transport();
            return false;
        }
    }
    // Set before the thread starts: run_loop tests it first and could otherwise end without a
    // single tick.
    running_.store(true);
    loop_ = std::thread([this] { thread_proc(); });
    Log::get().info("Tindrel", "Tracking started (tindrel-core 0.1.1, 44 Hz).");
    return true;
}

void TrackingService::stop_tracking() {
    impl_->assert_unlocked();
    // The exchange lets one call do the stopping; a later one, such as the destructor's, returns
    // here.
    if (!running_.exchange(false)) return;
    // The loop ends before the transports close, so no tick meets a closed one.
    if (loop_.joinable()) loop_.join();
    impl_->host.uwb_receiver.stop();
    {
        std::lock_guard<Impl::MainMutex> lock(impl_->mutex);
        impl_->host.close_command_transport();
        if (impl_->dmx_out) impl_->dmx_out->release_all("Tindrel");
        impl_->driven_universes.clear();
        impl_->last_located.clear();
        // The receiver is closed: the panels show nothing as heard until tracking runs again.
        impl_->host.forget_heard();
    }
    TrackerDirectory::instance().replace(false, {});
    // Passes on what the core logged since the loop's last relay. The thread is joined, so nothing
    // else is using core_log_next_.
    relay_core_log();
    Log::get().info("Tindrel", "Tracking stopped.");
}

void TrackingService::thread_proc() {
    pthread_setname_np(pthread_self(), "tracking loop");
    run_loop();
}

void TrackingService::run_loop() {
    ServiceErrors errors("Tindrel", "tracking loop");
    const LoopClock clock = impl_->clock;
    const std::int64_t start = clock.now_ns();
    std::int64_t deadline = start;
    while (running_.load()) {
        // Deadlines advance by a fixed period from the start, not from each tick's end, so small
        // delays do not add up. A 5 ms first tick sleeps until 22.727 ms; a 30 ms one goes
        // straight on towards 45.454 ms.
        deadline += period_ns;
        try {
            tick(deadline, start);
        } catch (...) {
            // One failed tick is reported and the loop continues; an exception leaving the thread
            // would end the program.
            errors.report_unknown();
        }
        if (pace(deadline, clock.now_ns())) clock.sleep_until_ns(deadline);
    }
}

void TrackingService::run_one_tick() {
    impl_->assert_unlocked();
    if (running_.load()) return;
    const std::int64_t now = impl_->clock.now_ns();
    // With now as both deadline and start, the lateness counted is simply the tick's own duration.
    tick(now, now);
}

void TrackingService::tick(std::int64_t deadline_ns, std::int64_t loop_start_ns) {
    Impl& m = *impl_;
    {
        std::lock_guard<Impl::MainMutex> lock(m.mutex);
        tindrel::NetworkSettings& net = m.host.state.network_settings;
        // 2. Console sources at or above our own output's priority are our own echo.
        if (m.aiming && m.dmx_out) net.sacn_priority = m.dmx_out->status().priority;
        // 3. and 4. Once a second, the show's interface.
        if (m.frames % 44 == 0) {
            // Also runs when frames is 0, so the address is resolved before step 9 first needs it.
            m.interface_resolved = m.resolve_interface();
            if (m.aiming && m.interface_resolved != m.interface_in_use) {
                m.host.console_input.stop();
                // The interface in use is recorded even when the start fails, so the warning comes
                // once per change of interface, not every second.
                if (m.restart_console_input()) {
                    Log::get().info("Tindrel", "Tindrel receives on " +
                                                   (m.interface_in_use.empty() ? std::string("any interface")
                                                                               : m.interface_in_use) +
                                                   ".");
                } else {
                    Log::get().warn("Tindrel",
                                    "The console's sACN could not be received on the new interface; follow channels "
                                    "will not work.");
                }
            }
        }
        // The core's time is the loop's, so that a test moving the loop's clock moves silences too.
        const double now = static_cast<double>(m.clock.now_ns()) / 1e9;
        m.host.tick_at(now);          // 5
        m.poll_anchor_calibration();  // 6
        follow_fixtures();            // 7
        m.push_fixture_dmx();         // 8
        // 9. PosiStageNet on the show's interface, without writing it into the setup.
        {
            const std::string own = net.psn_interface;
            if (!m.interface_resolved.empty()) net.psn_interface = m.interface_resolved;
            try {
                m.host.send_psn(now);
            } catch (...) {
                // Without this, the borrowed address would stay in the settings and the next tick
                // would take it for the setup's own. The rethrow skips the counters and the
                // snapshot for this tick.
                net.psn_interface = own;
                throw;
            }
            net.psn_interface = own;
        }
        // 10. Counters.
        ++m.frames;
        const std::int64_t end_ns = m.clock.now_ns();
        // Negative when the tick ended before its deadline; a window with no late tick is
        // published as 0.
        const double late_ms = static_cast<double>(end_ns - deadline_ns) / 1e6;
        m.overrun_max = std::max(m.overrun_max, late_ms);
        const double since_start = static_cast<double>(end_ns - loop_start_ns) / 1e9;
        if (since_start - m.overrun_window_start >= 1.0) {
            m.worst_overrun = m.overrun_max > 0.0 ? m.overrun_max : 0.0;
            m.overrun_max = 0.0;
            m.overrun_window_start = since_start;
        }
        // 11. The snapshot, swapped in by moves.
        build_snapshot(m.building);
        publish_trackers(m.building);
        {
            // Held only for the swap, so readers never wait for a whole tick here. Afterwards
            // `building` holds the previous snapshot, which the next build starts from.
            std::lock_guard<std::mutex> snap(m.snapshot_mutex);
            std::swap(m.building, m.published);
            m.published_valid = true;
        }
    }
    // 12. The core's log, without the main mutex.
    if (m.frames % 22 == 0) relay_core_log();
}

TrackingService::Snapshot TrackingService::snapshot() const {
    impl_->assert_unlocked();
    Snapshot out;
    if (running_.load()) {
        std::lock_guard<std::mutex> snap(impl_->snapshot_mutex);
        // Not valid after an edit until the next tick publishes, so a caller who has just edited
        // does not get the state from before it.
        if (impl_->published_valid) {
            out = impl_->published;
            out.running = true;
            out.status = status_;
            return out;
        }
    }
    // The snapshot mutex is already released here. Holding it while waiting for the main one would
    // reverse the tick's order and could deadlock.
    std::lock_guard<Impl::MainMutex> lock(impl_->mutex);
    build_snapshot(out);
    return out;
}

void TrackingService::relay_core_log() {
    std::vector<LogEntry> entries;
    // core_log_next_ is the first sequence still wanted: after relaying 41 it is 42, and entries
    // after 41 are asked for. The zero case keeps the unsigned subtraction from wrapping.
    tindrel::core_log().snapshot_after(core_log_next_ == 0 ? 0 : core_log_next_ - 1, entries);
    for (const LogEntry& e : entries) {
        if (e.sequence < core_log_next_) continue;
        core_log_next_ = e.sequence + 1;
        const std::uint8_t level = e.level == 1 ? 1 : e.level == 2 ? 2 : 0;
        Log::get().add(level, e.category.empty() ? std::string("Tindrel") : "Tindrel/" + e.category, e.message);
    }
}

std::string TrackingService::Impl::resolve_interface() {
    bool found = true;
    // Qualified because this member hides the free function of the same name.
    std::string resolved = vh::resolve_interface(interface_setting, &found);
    if (found) {
        interface_warned = false;
        return resolved;
    }
    // Warns once per disappearance; finding the interface again clears the flag, so a later loss
    // is reported too.
    if (!interface_warned) {
        interface_warned = true;
        Log::get().warn("Tindrel", "The show's network interface " + interface_setting +
                                       " is not on this computer; Tindrel receives on any interface until it appears.");
    }
    return std::string();
}

// Called with the main mutex held, as it reads and writes live state. Universes go in by fixture,
// then by companion, repeats kept: fixtures on 1, 1 and 2 with a companion on 5 give 1, 1, 2, 5.
bool TrackingService::Impl::restart_console_input() {
    std::vector<int> universes;
    for (const std::int32_t index : fixture_order()) universes.push_back(host.state.fixtures.at(index).universe);
    std::vector<std::int32_t> companions;
    for (const auto& entry : host.state.companions) companions.push_back(entry.first);
    std::sort(companions.begin(), companions.end());
    for (const std::int32_t index : companions) universes.push_back(host.state.companions.at(index).companion_universe);
    const int priority = dmx_out ? dmx_out->status().priority : 150;
    host.state.network_settings.sacn_priority = priority;
    interface_in_use = resolve_interface();
    return host.console_input.start(tindrel::ReceiveMode::sacn, universes, interface_in_use, priority, nullptr);
}

}  // namespace vh
