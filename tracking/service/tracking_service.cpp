#include "tracking/service/tracking_service.h"

#include "app/log.h"

namespace vh {

TrackingService::TrackingService() = default;

TrackingService::~TrackingService() { stop_tracking(); }

void TrackingService::set_dmx_out(DmxOutService* service) { dmx_out_ = service; }

TrackingService::Snapshot TrackingService::snapshot() const { return Snapshot{}; }

void TrackingService::stop_tracking() {
    if (stopped_) return;
    stopped_ = true;
    dmx_out_ = nullptr;
    Log::get().info("Tindrel", "Tracking stopped.");
}

}  // namespace vh
