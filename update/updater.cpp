#include "update/updater.h"

#include "app/log.h"

namespace vh::update {

void Updater::init(const std::filesystem::path&, const std::string& version, const std::filesystem::path&) {
    version_ = version;
    // Install slots and the launcher exist only on Windows.
    state_ = 0;
    Log::get().info("Update", "Updates are not available on this system; version " + version + " stays installed.");
}

void Updater::check_at_startup() {
    if (state_ == 0) return;
}

void Updater::tick(double) {}

}  // namespace vh::update
