// The tracking service's loop run tick by tick by a test, on a clock the test moves one period a
// tick, with the simulated anchors reporting to the trackers or silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/tracking/simulated_ranges.h"
#include "tracking/service/tracking_service.h"
#include "tracking/service/tracking_service_impl.h"

namespace vh::test {

class SteppedLoop {
public:
    // Replaces the service's loop clock (tracking must be off); the clock starts at 1000 s.
    explicit SteppedLoop(TrackingService& service) : service_(service) {
        TrackingService::LoopClock clock;
        clock.now_ns = [now = now_] { return now->load(); };
        clock.sleep_until_ns = [](std::int64_t) {};
        service_.set_loop_clock(clock);
    }

    std::int64_t now_ns() const { return now_->load(); }
    double now() const { return static_cast<double>(now_ns()) / 1e9; }

    // The anchors and trackers into the setup through `s` (inside an edit, or the service itself),
    // the trackers numbered 1, 2... and named by `names`.
    void set_up(TrackingService& s, const std::vector<std::string>& names) const {
        for (std::size_t i = 0; i < anchors.size(); ++i)
            s.set_anchor(anchors[i].eui, "Anchor " + std::to_string(i + 1), anchors[i].at.x / 1000.0f,
                         anchors[i].at.y / 1000.0f, anchors[i].at.z / 1000.0f);
        for (std::size_t i = 0; i < trackers.size(); ++i)
            s.set_tracker(trackers[i].eui, i < names.size() ? names[i] : std::string(),
                          static_cast<std::int32_t>(i + 1));
    }

    // One tick of the loop, one period on; the anchors report first when `ranging`.
    void tick(bool ranging) {
        now_->fetch_add(TrackingService::period_ns);
        if (ranging)
            service_.change_state([this](TrackingService::Impl& m) {
                tindrel::test::queue_reports(m.host, anchors, trackers, now());
            });
        service_.run_one_tick();
    }

    void run(double seconds, bool ranging) {
        for (std::int64_t t = 0; t < ticks_in(seconds); ++t) tick(ranging);
    }

    // Ticks until `done` holds after a tick, for at most `seconds`: the seconds it took, or -1.
    double run_until(const std::function<bool()>& done, double seconds, bool ranging) {
        for (std::int64_t t = 1; t <= ticks_in(seconds); ++t) {
            tick(ranging);
            if (done()) return static_cast<double>(t * TrackingService::period_ns) / 1e9;
        }
        return -1.0;
    }

    std::vector<tindrel::test::SimulatedAnchor> anchors = tindrel::test::square_of_anchors();
    std::vector<tindrel::test::StandingTracker> trackers = {{"0B01", {2000, 3000, 1000}}};

private:
    static std::int64_t ticks_in(double seconds) {
        return static_cast<std::int64_t>(seconds * 1e9 / static_cast<double>(TrackingService::period_ns) + 0.5);
    }

    TrackingService& service_;
    std::shared_ptr<std::atomic<std::int64_t>> now_ = std::make_shared<std::atomic<std::int64_t>>(1'000'000'000'000);
};

}  // namespace vh::test
