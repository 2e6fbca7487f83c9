#include "update/updater.h"

#include <chrono>
#include <fstream>
#include <vector>

#include "app/log.h"
#include "update/archive.h"
#include "update/https_get.h"
#include "update/install_slots.h"
#include "update/update_server.h"

namespace vh::update {

namespace fs = std::filesystem;

namespace {

constexpr const char* category = "Update";
constexpr int startup_tries = 5;

#if VH_UPDATE_TEST_TRANSPORT
Updater::Timings g_timings;
std::mutex g_timings_mutex;
double retry_pause_s() {
    std::lock_guard lock(g_timings_mutex);
    return g_timings.retry_pause_s;
}
double good_run_s() {
    std::lock_guard lock(g_timings_mutex);
    return g_timings.good_run_s;
}
#else
constexpr double retry_pause_s() { return 6.0; }
constexpr double good_run_s() { return 30.0; }
#endif

}  // namespace

#if VH_UPDATE_TEST_TRANSPORT
void Updater::set_test_timings(const Timings& timings) {
    std::lock_guard lock(g_timings_mutex);
    g_timings = timings;
}

bool Updater::wait_idle(double seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (busy_.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
#endif

std::string build_platform_key() {
#if defined(__linux__) && defined(__x86_64__)
    return platform_key;
#else
    return {};
#endif
}

std::string updates_unavailable_reason(const std::string& host, bool has_key, const std::string& platform) {
    if (platform != platform_key) return "Updates are published for Linux x64 only so far.";
    if (host.empty() || !has_key)
        return "Updates are off in this build: it was configured without an update server (the CMake settings "
               "VH_UPDATE_HOST and VH_UPDATE_PUBLIC_KEY).";
    return {};
}

Updater::~Updater() {
    stop_ = true;
    {
        std::lock_guard lock(wait_mutex_);
    }
    wait_cv_.notify_all();
    join_worker();
}

bool Updater::read_channel_switch(const fs::path& settings_folder) {
    if (settings_folder.empty()) return false;
    std::ifstream in(settings_folder / "update_channel.txt");
    if (!in) return false;
    std::string word;
    in >> word;
    return word == "test";
}

void Updater::init(const fs::path& program_folder, const std::string& version, const fs::path& settings_folder) {
    std::lock_guard lock(mutex_);
    running_version_ = version;
    settings_folder_ = settings_folder;
    test_releases_ = read_channel_switch(settings_folder);
    install_info_ = find_install(program_folder);
    installed_ = install_info_.installed;
    if (installed_) {
        const SlotState slots = read_slot_state(install_info_.root);
        failed_version_ = slots.failed_version;
        launcher_note_ = slots.last_result;
        if (!launcher_note_.empty()) Log::get().info(category, "The launcher's last note: " + launcher_note_ + ".");
        if (!failed_version_.empty())
            Log::get().warn(category, "Version " + failed_version_ +
                                          " did not start here and was rolled back; it is not offered again.");
    }
    PublicKey key{};
    const std::string reason = updates_unavailable_reason(update_host(), update_public_key(key), build_platform_key());
    if (!reason.empty()) {
        state_ = UpdateState::unavailable;
        unavailable_reason_ = reason;
        Log::get().info(category, reason);
        return;
    }
    if (!installed_)
        Log::get().info(category, "Not an installed copy (run from a build folder): updates can be checked, not installed.");
    if (test_releases_) Log::get().info(category, "This computer takes test releases as well as published ones.");
}

void Updater::set_test_releases(bool on) {
    UpdateState now;
    {
        std::lock_guard lock(mutex_);
        if (on == test_releases_) return;
        test_releases_ = on;
        if (!settings_folder_.empty()) {
            std::string error;
            if (!write_text_atomically(settings_folder_ / "update_channel.txt", on ? "test\n" : "published\n", error))
                Log::get().warn(category, "Could not save the test-release switch; it lasts until Cuevane closes.");
        }
        Log::get().info(category, on ? "Test releases on for this computer."
                                     : "Test releases off for this computer: published versions only.");
        now = state_;
    }
    if (now != UpdateState::unavailable && now != UpdateState::downloading && now != UpdateState::installing &&
        now != UpdateState::installed)
        check_now();
}

void Updater::check_at_startup() {
    std::lock_guard lock(mutex_);
    if (state_ == UpdateState::unavailable) return;
    if (busy_.exchange(true)) return;
    join_worker();
    state_ = UpdateState::checking;
    start_worker(&Updater::startup_check);
}

void Updater::startup_check() {
    for (int attempt = 1;; ++attempt) {
        if (check(true) != CheckResult::unreachable) return;
        if (attempt == startup_tries) {
            set_state(UpdateState::idle);
            Log::get().info(category, "No update server reached at start (offline?). Cuevane runs as normal; "
                                      "Help > Check for updates tries again.");
            return;
        }
        set_state(UpdateState::checking);
        std::unique_lock lock(wait_mutex_);
        if (wait_cv_.wait_for(lock, std::chrono::duration<double>(retry_pause_s()), [this] { return stop_.load(); }))
            return;
    }
}

void Updater::check_now() {
    std::lock_guard lock(mutex_);
    if (state_ == UpdateState::unavailable || state_ == UpdateState::installed) return;
    dismissed_ = false;
    if (busy_.exchange(true)) return;
    join_worker();
    state_ = UpdateState::checking;
    start_worker(&Updater::check_once);
}

void Updater::check_once() { check(false); }

Updater::CheckResult Updater::check(bool at_start) {
    bool test;
    {
        std::lock_guard lock(mutex_);
        test = test_releases_;
    }
    ManifestInfo list;
    std::string error;
    const ListUrls published = published_list_urls();
    CheckResult result = fetch_list(published.list, published.signature, list, error);
    bool offered_is_test = false;
    if (test) {
        ManifestInfo test_list;
        std::string test_error;
        const ListUrls urls = test_list_urls();
        switch (fetch_list(urls.list, urls.signature, test_list, test_error)) {
        case CheckResult::rejected:
            Log::get().warn(category, "Test releases: " + test_error);
            break;
        case CheckResult::unreachable:
            Log::get().info(category, "Test releases: none found (" + test_error + ")");
            break;
        case CheckResult::ok:
            if (result != CheckResult::ok || is_newer_version(test_list.version, list.version)) {
                list = std::move(test_list);
                offered_is_test = true;
                result = CheckResult::ok;
            }
            break;
        }
    }
    if (result == CheckResult::unreachable) {
        if (!at_start) fail(error);
        return result;
    }
    if (result == CheckResult::rejected) {
        fail(error);
        return result;
    }
    std::lock_guard lock(mutex_);
    latest_version_ = list.version;
    notes_ = list.notes;
    offered_is_test_ = offered_is_test;
    message_.clear();
    const std::string prefix = offered_is_test ? "Test release " : "Version ";
    if (!failed_version_.empty() && failed_version_ == list.version) {
        state_ = UpdateState::up_to_date;
        Log::get().info(category, prefix + list.version + " is published but did not start here before; not offered.");
    } else if (is_newer_version(list.version, running_version_) && list.build.has_build) {
        state_ = UpdateState::available;
        dismissed_ = false;
        offered_build_ = list.build;
        Log::get().info(category, prefix + list.version + " is available (this is " + running_version_ + ").");
    } else {
        state_ = UpdateState::up_to_date;
        Log::get().info(category, "Up to date (" + running_version_ + ").");
    }
    return result;
}

void Updater::download() { run_on_worker(&Updater::do_download); }
void Updater::install() { run_on_worker(&Updater::do_install); }

void Updater::do_download() {
    BuildInfo build;
    std::string version;
    {
        std::lock_guard lock(mutex_);
        if (state_ != UpdateState::available && state_ != UpdateState::failed) return;
        build = offered_build_;
        version = latest_version_;
        state_ = UpdateState::downloading;
        bytes_received_ = 0;
        bytes_expected_ = 0;
    }
    if (!build.has_build) {
        fail("There is no build to download for this computer.");
        return;
    }
    Log::get().info(category, "Downloading " + version + " from " + build.url + ".");
    // This user's own folder: the shared temporary folder is open to everyone.
    std::string why;
    fs::path folder = temp_folder(why);
    if (folder.empty()) folder = fs::current_path();
    const fs::path file = folder / download_file_name();
    const std::uint64_t limit = build.size != 0 ? build.size + 65536 : std::uint64_t{2147483648};
    bool too_large = false;
    const Progress progress = [&](std::uint64_t received, std::uint64_t expected) {
        {
            std::lock_guard lock(mutex_);
            bytes_received_ = received;
            bytes_expected_ = expected;
        }
        if (received > limit) too_large = true;
        return !stop_.load() && !too_large;
    };
    std::string error;
    const bool ok = open_download_file(build.url, file, error, progress);
    std::error_code ec;
    if (!ok) {
        fs::remove(file, ec);
        if (stop_.load()) return;
        fail("The download failed: " + (too_large ? std::string("larger than the signed list says") : error) + ".");
        return;
    }
    std::vector<std::uint8_t> bytes;
    if (!read_file_bytes(file, bytes)) {
        fail("The downloaded file could not be read back.");
        return;
    }
    if (!blake2b_hex_matches(bytes, build.blake2b)) {
        fs::remove(file, ec);
        fail("The download did not match the signed list (damaged in transit?), so it was discarded.");
        return;
    }
    std::lock_guard lock(mutex_);
    download_path_ = file;
    state_ = UpdateState::downloaded;
    Log::get().info(category, "Downloaded " + version + " (" + std::to_string(bytes.size()) + " bytes) and checked it.");
}

void Updater::do_install() {
    std::string version, digest;
    fs::path file;
    InstallInfo info;
    {
        std::lock_guard lock(mutex_);
        if (state_ != UpdateState::downloaded) return;
        version = latest_version_;
        digest = offered_build_.blake2b;
        file = download_path_;
        info = install_info_;
        state_ = UpdateState::installing;
    }
    if (!info.installed) {
        fail("This copy runs from a build folder, not an installation, so it cannot be updated in place.");
        return;
    }
    // What is unpacked is exactly what was checked: the bytes are read once, hashed and staged.
    std::vector<std::uint8_t> bytes;
    std::error_code ec;
    if (!read_file_bytes(file, bytes) || digest.size() != 64 || !blake2b_hex_matches(bytes, digest)) {
        fs::remove(file, ec);
        set_state(UpdateState::available);
        Log::get().warn(category, "The downloaded update changed or vanished in the temp folder; download it again.");
        return;
    }
    StageResult staged;
    {
        std::lock_guard lock(state_file_mutex_);
        staged = stage_into_slot(info.root, std::span<const std::uint8_t>(bytes), version, false, info.slot);
    }
    if (!staged.ok) {
        fail("Installing " + version + " failed (" + staged.error + "). The running version is unchanged.");
        return;
    }
    fs::remove(file, ec);
    std::lock_guard lock(mutex_);
    state_ = UpdateState::installed;
    Log::get().info(category, "Version " + version + " is installed beside this one (slot " + staged.slot +
                                  "). It runs the next time Cuevane starts; if it will not start, this version comes "
                                  "back.");
}

void Updater::dismiss_notice() {
    std::lock_guard lock(mutex_);
    dismissed_ = true;
}

UpdaterStatus Updater::status() const {
    std::lock_guard lock(mutex_);
    UpdaterStatus s;
    s.state = state_;
    s.running_version = running_version_;
    s.latest_version = latest_version_;
    s.notes = notes_;
    s.message = message_;
    s.unavailable_reason = unavailable_reason_;
    s.launcher_note = launcher_note_;
    s.bytes_received = bytes_received_;
    s.bytes_expected = bytes_expected_;
    s.installed = installed_;
    s.proven = proven_;
    s.dismissed = dismissed_;
    s.test_releases = test_releases_;
    s.offered_is_test = offered_is_test_;
    return s;
}

void Updater::tick(double seconds_since_start) {
    if (good_run_done_ || !install_info_.installed || seconds_since_start < good_run_s()) return;
    // Staging holds the state file for a while: try again next frame rather than hold up this one.
    std::unique_lock file_lock(state_file_mutex_, std::try_to_lock);
    if (!file_lock.owns_lock()) return;
    good_run_done_ = true;
    std::string note, error;
    if (record_good_run(install_info_.root, install_info_.slot, note, error)) {
        if (!note.empty()) Log::get().info(category, note + ".");
        std::lock_guard lock(mutex_);
        proven_ = true;
    } else {
        Log::get().warn(category, "Could not record this version as good (" + error +
                                      "); the launcher may count this run against it.");
    }
}

void Updater::fail(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        state_ = UpdateState::failed;
        message_ = text;
        dismissed_ = false;
    }
    Log::get().warn(category, text);
}

void Updater::set_state(UpdateState s) {
    std::lock_guard lock(mutex_);
    state_ = s;
}

void Updater::run_on_worker(void (Updater::*member)()) {
    if (busy_.exchange(true)) return;
    join_worker();
    start_worker(member);
}

void Updater::start_worker(void (Updater::*member)()) {
    // The worker clears `busy` as its last step; its thread is joined before the next starts.
    worker_ = std::thread([this, member] {
        (this->*member)();
        busy_ = false;
    });
}

void Updater::join_worker() {
    if (worker_.joinable()) worker_.join();
}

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
