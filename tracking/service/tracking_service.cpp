#include "tracking/service/tracking_service.h"

#include "app/log.h"

#include <nlohmann/json.hpp>

namespace vh {

TrackingService::TrackingService() = default;

TrackingService::~TrackingService() { stop_tracking(); }

void TrackingService::set_dmx_out(DmxOutService* service) { dmx_out_ = service; }

bool TrackingService::load_setup(const std::string& setup_json, std::string& error) {
    error.clear();
    setup_ = setup_json;
    if (!setup_json.empty()) {
        static bool told = false;
        if (!told) {
            told = true;
            Log::get().info("Tindrel", "The show's tracking setup is kept as it is: this version does not track yet.");
        }
    }
    return true;
}

std::string TrackingService::setup_json() const { return setup_; }

void TrackingService::set_show_fixtures(const std::string& fixtures_json) { fixtures_ = fixtures_json; }

void TrackingService::set_network_interface(const std::string& interface_address) { interface_ = interface_address; }

void TrackingService::set_follow_targets(const std::vector<FollowTargetRow>& rows) { follow_targets_ = rows; }

std::vector<std::string> TrackingService::fixture_names() const {
    // The fixtures kept are the definitions the show carries: {"fixtures": [{"name": ...}]}.
    std::vector<std::string> names;
    const nlohmann::json doc = nlohmann::json::parse(fixtures_, nullptr, false);
    if (!doc.is_object()) return names;
    auto list = doc.find("fixtures");
    if (list == doc.end() || !list->is_array()) return names;
    for (const nlohmann::json& entry : *list) {
        if (!entry.is_object()) continue;
        auto name = entry.find("name");
        if (name != entry.end() && name->is_string()) names.push_back(name->get<std::string>());
    }
    return names;
}

TrackingService::Snapshot TrackingService::snapshot() const { return Snapshot{}; }

void TrackingService::stop_tracking() {
    if (stopped_) return;
    stopped_ = true;
    dmx_out_ = nullptr;
    Log::get().info("Tindrel", "Tracking stopped.");
}

}  // namespace vh
