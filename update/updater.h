// The updater: asks the update server for a signed list, offers a newer version, downloads
// this platform's package, checks it against the signed digest and stages it into the other
// install slot, where the launcher starts it at the next start. Network and disk work runs on
// one worker thread at a time; the interface only starts work and copies the status.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "update/manifest.h"
#include "update/state/slot_state.h"

namespace vh::update {

enum class UpdateState : std::uint8_t {
    unavailable = 0,  // updates are not offered by this build or on this platform
    idle = 1,         // not checked yet, or the start-up check gave up
    checking = 2,     // a check runs (or the start-up check waits to try again)
    up_to_date = 3,
    available = 4,    // a newer version with a build for this platform is offered
    downloading = 5,
    downloaded = 6,   // in the temporary folder, and it matched the signed digest
    installing = 7,
    installed = 8,    // staged; it runs at the next start
    failed = 9,       // `message` says why
};

// The interface's copy of the updater.
struct UpdaterStatus {
    UpdateState state = UpdateState::idle;
    std::string running_version;
    std::string latest_version;
    std::string notes;
    std::string message;
    std::string unavailable_reason;
    std::string launcher_note;
    std::uint64_t bytes_received = 0;
    std::uint64_t bytes_expected = 0;  // the server's Content-Length; 0 when unknown
    bool installed = false;
    bool proven = false;
    bool dismissed = false;
    bool test_releases = false;
    bool offered_is_test = false;
};

// Why this build offers no updates; empty when it does. `platform` is the build's key ("linux-x64"
// on a 64-bit PC; empty on a platform no package is made for).
std::string updates_unavailable_reason(const std::string& host, bool has_key, const std::string& platform);

// This build's platform key; empty where no package is published.
std::string build_platform_key();

class Updater {
public:
    enum class CheckResult : std::uint8_t {
        ok = 0,           // list fetched, signature verified, list read
        unreachable = 1,  // the list or its signature could not be fetched
        rejected = 2,     // the signature did not verify, or the verified list could not be read
    };

    // Lists and signatures are read into memory; anything longer is not a list.
    static constexpr std::uint64_t max_list_bytes = 1048576;

    Updater() = default;
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    void init(const std::filesystem::path& program_folder, const std::string& version,
              const std::filesystem::path& settings_folder);
    // Up to five quiet tries: a computer without a network is not told it failed.
    void check_at_startup();
    void check_now();
    void set_test_releases(bool on);
    void download();
    void install();
    void dismiss_notice();
    UpdaterStatus status() const;
    bool busy() const { return busy_.load(); }
    // Every frame: after a good run's 30 s, tells the launcher this version starts.
    void tick(double seconds_since_start);

    // Fetches a list and its signature, checks the signature with this build's key over the
    // list's exact bytes and reads the list for this platform. A transfer ends at once when
    // the updater is being destroyed. Runs on the updater's worker.
    CheckResult fetch_list(const std::string& list_url, const std::string& signature_url, ManifestInfo& out,
                           std::string& error);

    // The file a download goes into, named after the package type.
    static const char* download_file_name() { return "vanehost_update.tar.gz"; }

#if VH_UPDATE_TEST_TRANSPORT
    // Test builds only: the pause between start-up tries and the seconds of a good run.
    struct Timings {
        double retry_pause_s = 6.0;
        double good_run_s = 30.0;
    };
    static void set_test_timings(const Timings& timings);
    // Test builds only: waits until no worker runs (at most `seconds`); false on time-out.
    bool wait_idle(double seconds) const;
#endif

private:
    void startup_check();
    void check_once();
    CheckResult check(bool at_start);
    void do_download();
    void do_install();
    void fail(const std::string& text);
    void set_state(UpdateState s);
    void run_on_worker(void (Updater::*member)());
    void start_worker(void (Updater::*member)());
    void join_worker();
    static bool read_channel_switch(const std::filesystem::path& settings_folder);

    mutable std::mutex mutex_;
    UpdateState state_ = UpdateState::idle;
    std::string running_version_;
    std::string latest_version_;
    std::string notes_;
    std::string message_;
    std::string unavailable_reason_;
    std::string launcher_note_;
    std::uint64_t bytes_received_ = 0;
    std::uint64_t bytes_expected_ = 0;
    bool installed_ = false;
    bool proven_ = false;
    bool dismissed_ = false;
    bool test_releases_ = false;
    bool offered_is_test_ = false;
    BuildInfo offered_build_;
    std::string failed_version_;
    std::filesystem::path download_path_;
    InstallInfo install_info_;
    std::filesystem::path settings_folder_;
    bool good_run_done_ = false;  // main thread only
    // Staging (worker) and recording the good run (main thread) both rewrite state.json.
    std::mutex state_file_mutex_;
    std::thread worker_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> stop_{false};
    std::mutex wait_mutex_;
    std::condition_variable wait_cv_;
};

}  // namespace vh::update
