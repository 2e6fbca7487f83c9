#include "update/updater.h"

#include <vector>

#include "app/log.h"
#include "update/https_get.h"
#include "update/update_server.h"

namespace vh::update {

Updater::~Updater() { stop_ = true; }

void Updater::init(const std::filesystem::path&, const std::string& version, const std::filesystem::path&) {
    version_ = version;
    // Until the launcher and the updates window exist, nothing here installs.
    state_ = 0;
    Log::get().info("Update", "Updates are not available on this system; version " + version + " stays installed.");
}

void Updater::check_at_startup() {
    if (state_ == 0) return;
}

void Updater::tick(double) {}

Updater::CheckResult Updater::fetch_list(const std::string& list_url, const std::string& signature_url,
                                         ManifestInfo& out, std::string& error) {
    out = ManifestInfo{};
    const Progress capped = [this](std::uint64_t received, std::uint64_t) {
        return !stop_.load() && received <= max_list_bytes;
    };
    std::vector<std::uint8_t> list;
    std::string why;
    if (!https_get(list_url, &list, nullptr, why, capped)) {
        error = "Could not reach the update server: " + why + ".";
        return CheckResult::unreachable;
    }
    std::vector<std::uint8_t> signature;
    if (!https_get(signature_url, &signature, nullptr, why, capped)) {
        error = "Could not fetch the update's signature: " + why + ".";
        return CheckResult::unreachable;
    }
    PublicKey key{};
    if (!update_public_key(key) || !signature_checks(list, signature, key)) {
        error = "The update's signature did not check out, so it was ignored (a stale signature, or tampering).";
        return CheckResult::rejected;
    }
    ManifestInfo read = read_manifest(list, platform_key);
    if (!read.ok) {
        error = "The update list could not be read.";
        return CheckResult::rejected;
    }
    out = std::move(read);
    error.clear();
    return CheckResult::ok;
}

}  // namespace vh::update
