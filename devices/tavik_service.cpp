#include "devices/tavik_service.h"

#include "app/log.h"

namespace vh {

TavikService::TavikService(int mdns_port) : mdns_port_(mdns_port) {
    Log::get().info("Lucimesh", "Device discovery (mDNS port " + std::to_string(mdns_port) +
                                    ") is not built yet; no pixel-driver devices are looked for.");
}

TavikService::~TavikService() = default;

}  // namespace vh

namespace vh {

TavikService::Status TavikService::status() const { return Status{}; }

}  // namespace vh
