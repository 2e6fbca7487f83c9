// The updater. Updates are installed through the launcher's install slots, which this
// system does not have yet, so the updater reports itself unavailable and its worker never
// runs. Fetching and checking a signed update list works already (fetch_list).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "update/manifest.h"

namespace vh::update {

class Updater {
public:
    enum class CheckResult : std::uint8_t {
        ok = 0,           // list fetched, signature verified, list read
        unreachable = 1,  // the list or its signature could not be fetched
        rejected = 2,     // the signature did not verify, or the verified list could not be read
    };

    // Lists and signatures are read into memory; anything longer is not a list.
    static constexpr std::uint64_t max_list_bytes = 1048576;

    ~Updater();

    // 0 unavailable, 1 idle.
    int state() const { return state_; }

    void init(const std::filesystem::path& program_folder, const std::string& version,
              const std::filesystem::path& settings_folder);
    void check_at_startup();
    void tick(double seconds_since_start);

    // Fetches a list and its signature, checks the signature with this build's key over the
    // list's exact bytes and reads the list for this platform. A transfer ends at once when
    // the updater is being destroyed. Runs on the updater's worker.
    CheckResult fetch_list(const std::string& list_url, const std::string& signature_url, ManifestInfo& out,
                           std::string& error);

private:
    int state_ = 1;
    std::string version_;
    std::atomic<bool> stop_{false};
};

}  // namespace vh::update
