// The updater's state machine through its real worker, against the test's HTTPS server: checks,
// the test channel, downloads with their limits, installs into slots and the good run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/log.h"
#include "update/https_get.h"
#include "update/install_slots.h"
#include "update/update_server.h"
#include "update/updater.h"
#include "update_support.h"

namespace vh_updater_test {

namespace fs = std::filesystem;
using vh::update::Updater;
using vh::update::UpdateState;
using vh::test::TempDir;

// Log lines under "Update" since a mark, each as "I text" or "W text".
struct LogWatch {
    // The mark is taken when the object is made, so a LogWatch has to exist before the Updater
    // whose init lines a test wants to see. Lines from earlier cases stay out.
    std::uint64_t mark = vh::Log::get().latest_sequence();
    std::vector<std::string> lines() const {
        std::vector<vh::LogEntry> entries;
        vh::Log::get().snapshot_after(mark, entries);
        std::vector<std::string> out;
        for (const auto& e : entries)
            if (e.category == "Update") out.push_back((e.level == 0 ? "I " : "W ") + e.message);
        return out;
    }
    bool has(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }
    int count_prefix(const std::string& prefix) const {
        int n = 0;
        // rfind from position 0 can match only at the start, so the comparison is a starts-with
        // test that adds 1 or 0.
        for (const auto& l : lines()) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    std::string all() const {
        std::string s;
        for (const auto& l : lines()) s += l + "\n";
        return s;
    }
};

// The server's files: a package of a given program text, and signed lists naming it.
class UpdateSite {
public:
    // The key pair is written into www, which works because www is declared before key and is
    // therefore built first.
    UpdateSite() : key(www.path) {}

    // A tar.gz with one top folder holding "vanehost"; returns its size and sets `digest`.
    std::uint64_t make_package(const std::string& version, const std::string& program_text) {
        const fs::path dir = www / "packages";
        const std::string top = "vanehost-" + version;
        vh::test::write_bytes(dir / top / "vanehost", program_text);
        std::string out;
        // tar runs inside the packages folder with a relative name, so the entries begin with the
        // top folder, as in "vanehost-0.1.9/vanehost".
        EXPECT_EQ(vh::test::run_shell(dir, "tar czf " + top + ".tar.gz " + top + " 2>&1", &out), 0) << out;
        package = dir / (top + ".tar.gz");
        EXPECT_EQ(vh::test::run_tool("b2sum", {"-l", "256", package.string()}, &out), 0) << out;
        // b2sum prints the digest before the file name. 256 bits are 64 hex digits, so the first
        // 64 characters are the digest alone.
        digest = out.substr(0, 64);
        url = "https://updates.vanehost.test/packages/" + top + ".tar.gz";
        return fs::file_size(package);
    }

    // A signed list; `size` as the list states it; no build when `platform` is empty.
    void publish(const std::string& folder, const std::string& version, std::uint64_t size,
                 const std::string& platform = "linux-x64", bool sign = true) {
        // The url and digest are those left by the last make_package, so that call comes first.
        // The version is free text: a list may state 0.2.0 while its link leads to the 0.1.9
        // package, which is enough for tests that only check.
        std::string builds = "{}";
        if (!platform.empty())
            builds = "{\"" + platform + "\": {\"url\": \"" + url + "\", \"blake2b\": \"" + digest +
                     "\", \"size\": " + std::to_string(size) + "}}";
        const fs::path list = www.path / folder / "manifest.json";
        vh::test::write_bytes(list, "{\"schema\": 1, \"version\": \"" + version +
                                        "\", \"notes\": \"Fixes.\", \"builds\": " + builds + "}\n");
        if (sign) {
            key.sign_beside(list);
        } else {
            // 64 bytes is the right length for an Ed25519 signature, so the list is refused for
            // what the signature says and not for its size.
            vh::test::write_bytes(list.string() + ".sig", std::string(64, 'x'));
        }
    }
    void publish(const std::string& version, std::uint64_t size) { publish("updates/vanehost", version, size); }

    TempDir www{"vh-updater-www"};
    vh::test::SigningKey key;
    fs::path package;
    std::string digest;
    std::string url;
};

// Every test here gets its own temporary folder, install root and settings folder. The three are
// members, made before SetUp changes TMPDIR, so they lie in the real temporary folder. Folders a
// test body makes later, such as the site's and the server's, lie inside tmp. Locals of the test
// body are gone before TearDown puts the variable back.
class UpdaterRig : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        had_tmp = old != nullptr;
        // The value is copied because setenv may make the pointer from getenv invalid.
        if (old) saved_tmp = old;
        ::setenv("TMPDIR", tmp.path.c_str(), 1);
        // The first number is the wait between tries at start-up, the second the running time
        // after which a run counts as good, both in seconds. 0.02 keeps retries short, and 30
        // keeps a run from being proven by accident.
        Updater::set_test_timings({0.02, 30.0});
    }
    void TearDown() override {
        if (had_tmp)
            ::setenv("TMPDIR", saved_tmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // The timings are shared by the whole process, so a test's own values must not reach the
        // next one.
        Updater::set_test_timings({});
    }

    // An install root whose slot "a" this copy runs from.
    fs::path make_install(const std::string& state = R"({"schema":1,"active_slot":"a"})") {
        // Calling this again in the same test rewrites state.json and slot a but leaves a slot b
        // in place, so cases that expect slot b to be missing must come before a successful
        // install.
        root = install.path / "Cuevane";
        vh::test::write_bytes(root / "slots/a/vanehost", std::string("#!/bin/sh\n"));
        vh::test::write_bytes(root / "state.json", state);
        return root / "slots/a";
    }
    // The download sits in a folder named after the effective user, below TMPDIR, which is why
    // SetUp has to redirect that variable first.
    fs::path download_file() const { return tmp.path / ("vanehost-update-" + std::to_string(::geteuid())) / Updater::download_file_name(); }

    // Status and files are read only after this, since the work runs on another thread.
    // ASSERT_TRUE needs a function returning void, and on a timeout it leaves this helper, not the
    // calling test.
    static void settle(Updater& u) { ASSERT_TRUE(u.wait_idle(30.0)) << "the worker did not finish"; }

    TempDir tmp{"vh-updater-tmp"};
    TempDir install{"vh-updater-install"};
    TempDir settings{"vh-updater-settings"};
    fs::path root;
    bool had_tmp = false;
    std::string saved_tmp;
};

TEST(UpdaterReason, FromHostKeyAndPlatform) {
    const std::string off =
        "Updates are off in this build: it was configured without an update server (the CMake settings "
        "VH_UPDATE_HOST and VH_UPDATE_PUBLIC_KEY).";
    const std::string platform = "Updates are published for Linux x64 only so far.";
    // The rows fix which reason wins. An unsupported platform is named even when host and key are
    // missing too, as the last row shows, and a missing host or key alone is enough to turn
    // updates off.
    struct Row {
        const char* host;
        bool key;
        const char* platform;
        std::string reason;
    } rows[] = {
        {"", false, "linux-x64", off},
        {"updates.example.org", false, "linux-x64", off},
        {"", true, "linux-x64", off},
        {"updates.example.org", true, "linux-x64", ""},
        {"updates.example.org", true, "", platform},
        {"updates.example.org", true, "linux-arm64", platform},
        {"", false, "", platform},
    };
    for (const Row& r : rows)
        EXPECT_EQ(vh::update::updates_unavailable_reason(r.host, r.key, r.platform), r.reason)
            << r.host << " " << r.key << " " << r.platform;
}

// One pass through the whole path, idle to available to downloaded to installed, with settle after
// each step that starts work. It checks the state, the log and the files together, so that a state
// reached without its effect on disk does not pass.
TEST_F(UpdaterRig, ChecksOffersDownloadsAndInstallsBesideTheRunningSlot) {
    UpdateSite site;
    const std::uint64_t size = site.make_package("0.1.9", "#!/bin/sh\necho 0.1.9\n");
    site.publish("0.1.9", size);
    // The server is declared before the Updater and so destroyed after it. The worker never
    // outlives the server or the transport settings it uses.
    vh::test::LoopbackServer server(site.www.path, site.key.public_key());
    LogWatch log;

    Updater u;
    u.init(make_install(), "0.1.8", settings.path);
    EXPECT_EQ(u.status().state, UpdateState::idle);
    EXPECT_TRUE(u.status().installed);
    u.check_now();
    settle(u);
    auto s = u.status();
    ASSERT_EQ(s.state, UpdateState::available) << log.all();
    EXPECT_EQ(s.latest_version, "0.1.9");
    EXPECT_EQ(s.notes, "Fixes.");
    EXPECT_TRUE(log.has("I Version 0.1.9 is available (this is 0.1.8).")) << log.all();

    // Two presses in a row start one worker; the second finds it busy.
    u.download();
    u.download();
    settle(u);
    s = u.status();
    ASSERT_EQ(s.state, UpdateState::downloaded) << log.all();
    EXPECT_EQ(log.count_prefix("I Downloading 0.1.9 from "), 1);
    // Both counts must equal the real package size, so the progress shown ends at exactly its full
    // length.
    EXPECT_EQ(s.bytes_received, size);
    EXPECT_EQ(s.bytes_expected, size);
    EXPECT_TRUE(log.has("I Downloaded 0.1.9 (" + std::to_string(size) + " bytes) and checked it.")) << log.all();
    EXPECT_TRUE(fs::exists(download_file()));

    // The installer stages the bytes it checked; state.json is written by staging alone.
    u.install();
    settle(u);
    s = u.status();
    ASSERT_EQ(s.state, UpdateState::installed) << log.all();
    EXPECT_TRUE(log.has("I Version 0.1.9 is installed beside this one (slot b). It runs the next time Cuevane starts; "
                        "if it will not start, this version comes back."))
        << log.all();
    // A finished install removes the download, leaving the copy in slot b as the only one.
    EXPECT_FALSE(fs::exists(download_file()));
    const auto state = vh::update::read_slot_state(root);
    // Staging records slot b as pending and leaves the switch of the active slot for later.
    // GoodRunIsRecordedOnceAfterItsTime covers that half.
    EXPECT_EQ(state.pending_slot, "b");
    EXPECT_EQ(state.pending_version, "0.1.9");
    EXPECT_EQ(vh::test::read_text(root / "slots/b/vanehost"), "#!/bin/sh\necho 0.1.9\n");

    // Installed is final for the run.
    u.check_now();
    // There is no settle before this on purpose: a check that had started would show as busy or
    // move the state away from installed.
    EXPECT_FALSE(u.busy());
    EXPECT_EQ(u.status().state, UpdateState::installed);

    // Closing the notice never hides an installed update (the window's rule); the flag is set.
    u.dismiss_notice();
    EXPECT_TRUE(u.status().dismissed);
}

// Each row publishes one list and runs a fresh Updater as version 0.1.9 against it. The 0.1.10 row
// catches versions compared as text, where "0.1.10" would sort before "0.1.9". A list without a
// build for this platform counts as up to date, not as a failure.
TEST_F(UpdaterRig, ListVerdictsGiveTheirStates) {
    UpdateSite site;
    const std::uint64_t size = site.make_package("0.1.9", "#!/bin/sh\n");
    vh::test::LoopbackServer server(site.www.path, site.key.public_key());
    struct Row {
        const char* what;
        std::string version;
        std::string platform;
        bool sign;
        std::string failed_version;
        UpdateState want;
        std::string line;
    } rows[] = {
        {"newer", "0.1.10", "linux-x64", true, "", UpdateState::available, "I Version 0.1.10 is available (this is 0.1.9)."},
        {"the same", "0.1.9", "linux-x64", true, "", UpdateState::up_to_date, "I Up to date (0.1.9)."},
        {"older", "0.1.8", "linux-x64", true, "", UpdateState::up_to_date, "I Up to date (0.1.9)."},
        {"newer without this platform", "0.2.0", "windows-x64", true, "", UpdateState::up_to_date, "I Up to date (0.1.9)."},
        {"rolled back before", "0.2.0", "linux-x64", true, "0.2.0", UpdateState::up_to_date,
         "I Version 0.2.0 is published but did not start here before; not offered."},
        {"badly signed", "0.2.0", "linux-x64", false, "", UpdateState::failed,
         "W The update's signature did not check out, so it was ignored (a stale signature, or tampering)."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The same server serves all rows, as the files under its root are simply overwritten
        // between checks.
        site.publish("updates/vanehost", r.version, size, r.platform, r.sign);
        // The pieces join into {"schema":1,"active_slot":"a","failed_version":"0.2.0"}. Rows
        // without a failed version write an empty string there.
        const fs::path from =
            make_install(R"({"schema":1,"active_slot":"a","failed_version":")" + r.failed_version + "\"}");
        LogWatch log;
        Updater u;
        // The empty settings path means this run has no update_channel.txt of the test's to read.
        u.init(from, "0.1.9", {});
        u.check_now();
        settle(u);
        EXPECT_EQ(u.status().state, r.want) << log.all();
        EXPECT_TRUE(log.has(r.line)) << log.all();
        // A remembered rollback is logged in addition to the row's own line about the version not
        // being offered.
        if (!r.failed_version.empty()) {
            EXPECT_TRUE(log.has("W Version 0.2.0 did not start here and was rolled back; it is not offered again."));
        }
    }
}

// Three cases run in order and share one settings folder, so the channel file one case leaves is
// where the next begins. The first two start with "test", and the second ends by writing
// "published".
TEST_F(UpdaterRig, TestChannelReplacesOnlyANewerOrTheOnlyGoodList) {
    UpdateSite site;
    const std::uint64_t size = site.make_package("0.1.9", "#!/bin/sh\n");
    vh::test::LoopbackServer server(site.www.path, site.key.public_key());
    // The file is written before init, which is expected to log the channel it found there.
    vh::test::write_bytes(settings / "update_channel.txt", std::string("test\n"));

    // An older test list is ignored.
    site.publish("updates/vanehost", "0.2.0", size);
    site.publish("updates/vanehost/test", "0.1.9", size);
    {
        LogWatch log;
        Updater u;
        u.init(make_install(), "0.1.8", settings.path);
        EXPECT_TRUE(log.has("I This computer takes test releases as well as published ones.")) << log.all();
        u.check_now();
        settle(u);
        const auto s = u.status();
        // Both lists are good and both are newer than 0.1.8, so the choice falls between 0.2.0
        // published and 0.1.9 test, and the higher version wins.
        EXPECT_EQ(s.latest_version, "0.2.0");
        EXPECT_FALSE(s.offered_is_test);
    }
    // A refused published list leaves the test list standing.
    site.publish("updates/vanehost", "0.2.0", size, "linux-x64", false);
    {
        LogWatch log;
        Updater u;
        u.init(make_install(), "0.1.8", settings.path);
        u.check_now();
        settle(u);
        const auto s = u.status();
        EXPECT_EQ(s.state, UpdateState::available) << log.all();
        EXPECT_EQ(s.latest_version, "0.1.9");
        EXPECT_TRUE(s.offered_is_test);
        EXPECT_TRUE(log.has("I Test release 0.1.9 is available (this is 0.1.8).")) << log.all();

        // Turning test releases off is kept in the settings (whole-file write) and checks again.
        u.set_test_releases(false);
        // Changing the channel starts a check by itself, so the test waits here without calling
        // check_now. The state read below belongs to that new check.
        settle(u);
        EXPECT_EQ(vh::test::read_text(settings / "update_channel.txt"), "published\n");
        EXPECT_EQ(u.status().state, UpdateState::failed) << "only the refused published list is left";
        EXPECT_TRUE(log.has("I Test releases off for this computer: published versions only."));
    }
    // No test list on the server: an info line, and the published verdict stands.
    fs::remove_all(site.www.path / "updates/vanehost/test");
    site.publish("updates/vanehost", "0.2.0", size);
    {
        LogWatch log;
        Updater u;
        u.init(make_install(), "0.1.8", settings.path);
        // The case before left "published" in the file, so this call is a real change and starts
        // the check that is waited for next.
        u.set_test_releases(true);
        settle(u);
        EXPECT_EQ(u.status().state, UpdateState::available);
        // Exactly one such line is expected, and it is only information: the missing test list
        // must not turn the good published list into a failure.
        EXPECT_EQ(log.count_prefix("I Test releases: none found (Could not reach the update server: "), 1) << log.all();
    }
}

// Two ways for a download to go wrong after a good check: more bytes than the signed list states,
// and bytes that do not match its digest. In both the file must be gone and the reason shown and
// logged in the same words.
TEST_F(UpdaterRig, DownloadFaultsFailAndDeleteTheFile) {
    UpdateSite site;
    // Random text: it must not shrink in the package.
    std::string filler(200000, ' ');
    // The fixed seed gives the same text on every run. A random letter out of 26 carries about 4.7
    // bits, so 200000 of them cannot pack much below 117000 bytes, far over the 1000 stated in the
    // first row.
    std::mt19937 random(7);
    for (char& c : filler) c = static_cast<char>('a' + random() % 26);
    const std::uint64_t size = site.make_package("0.1.9", "#!/bin/sh\n#" + filler + "\n");
    vh::test::LoopbackServer server(site.www.path, site.key.public_key());

    struct Row {
        const char* what;
        std::uint64_t stated_size;
        bool damage;
        std::string message;
    } rows[] = {
        {"larger than stated", 1000, false, "The download failed: larger than the signed list says."},
        {"damaged", size, true, "The download did not match the signed list (damaged in transit?), so it was discarded."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The package is built again because a row may damage it. This must come before publish,
        // which signs the digest of the package just made.
        site.make_package("0.1.9", "#!/bin/sh\n#" + filler + "\n");
        site.publish("0.1.9", r.stated_size);
        // The extra byte is added after the list is signed, so the list still describes the file
        // as it was before.
        if (r.damage) vh::test::write_bytes(site.package, vh::test::read_text(site.package) + "x");
        LogWatch log;
        Updater u;
        u.init(make_install(), "0.1.8", {});
        u.check_now();
        settle(u);
        ASSERT_EQ(u.status().state, UpdateState::available) << log.all();
        u.download();
        settle(u);
        const auto s = u.status();
        EXPECT_EQ(s.state, UpdateState::failed);
        EXPECT_EQ(s.message, r.message);
        EXPECT_TRUE(log.has("W " + r.message)) << log.all();
        EXPECT_FALSE(fs::exists(download_file()));
        // A failed download may be tried again from the failed state.
        site.make_package("0.1.9", "#!/bin/sh\n#" + filler + "\n");
    }
}

// Install is refused for three different reasons, each after a download that succeeded, so the
// failure can only come from the install step. In none of them may the running version or its
// state be changed.
TEST_F(UpdaterRig, InstallFaults) {
    UpdateSite site;
    const std::uint64_t size = site.make_package("0.1.9", "#!/bin/sh\n");
    site.publish("0.1.9", size);
    vh::test::LoopbackServer server(site.www.path, site.key.public_key());
    // This brings an Updater to the downloaded state from any starting folder. The assertion needs
    // a lambda returning void and leaves only the lambda when it fails.
    auto downloaded = [&](Updater& u, const fs::path& from) {
        u.init(from, "0.1.8", {});
        u.check_now();
        settle(u);
        u.download();
        settle(u);
        ASSERT_EQ(u.status().state, UpdateState::downloaded);
    };
    {
        SCOPED_TRACE("a build folder");
        LogWatch log;
        Updater u;
        // This path has no slots folder above it, which makes the copy a build folder. Checking
        // and downloading still work from there.
        downloaded(u, install.path / "build");
        EXPECT_TRUE(log.has("I Not an installed copy (run from a build folder): updates can be checked, not installed."));
        u.install();
        settle(u);
        EXPECT_EQ(u.status().message,
                  "This copy runs from a build folder, not an installation, so it cannot be updated in place.");
        // 100 s is well past the 30 s from SetUp, so time is not what keeps this run from being
        // proven.
        u.tick(100.0);
        EXPECT_FALSE(u.status().proven) << "a build folder has no state to record into";
    }
    {
        SCOPED_TRACE("the package changed in the temporary folder");
        LogWatch log;
        Updater u;
        downloaded(u, make_install());
        // The file is replaced after its check passed. Install has to notice that the bytes are no
        // longer those it checked.
        vh::test::write_bytes(download_file(), std::string("swapped"));
        u.install();
        settle(u);
        // The offer stands again and the user can download anew. The failed state is not used
        // here.
        EXPECT_EQ(u.status().state, UpdateState::available);
        EXPECT_TRUE(log.has("W The downloaded update changed or vanished in the temp folder; download it again."));
        EXPECT_EQ(vh::update::read_slot_state(root).pending_slot, "");
        // Nothing may reach slot b before the bytes are checked, not even a partly written
        // program.
        EXPECT_FALSE(fs::exists(root / "slots/b/vanehost"));
    }
    {
        SCOPED_TRACE("an unusable state.json");
        LogWatch log;
        Updater u;
        // A state file naming slot "c" does not stop the check or the download. It is refused at
        // staging, before anything is written.
        downloaded(u, make_install(R"({"schema":1,"active_slot":"c"})"));
        u.install();
        settle(u);
        EXPECT_EQ(u.status().message,
                  "Installing 0.1.9 failed (state.json unreadable - not staging). The running version is unchanged.");
    }
}

TEST_F(UpdaterRig, GoodRunIsRecordedOnceAfterItsTime) {
    // This replaces the 30 s from SetUp, so the moment a run counts as good falls between the two
    // ticks below.
    Updater::set_test_timings({0.02, 0.5});
    // Started by the launcher into the pending slot b.
    root = install.path / "Cuevane";
    vh::test::write_bytes(root / "slots/b/vanehost", std::string("#!/bin/sh\n"));
    // The state a launcher leaves on a first try of a new version: a still active, b pending, one
    // attempt counted. The program then runs from slot b.
    vh::test::write_bytes(root / "state.json",
                          std::string(R"({"schema":1,"active_slot":"a","pending_slot":"b","pending_version":"0.1.9",)"
                                      R"("attempts":1,"last_result":"Staged 0.1.9 into slot b"})"));
    LogWatch log;
    Updater u;
    u.init(root / "slots/b", "0.1.9", {});
    EXPECT_TRUE(log.has("I The launcher's last note: Staged 0.1.9 into slot b."));
    // At 0.4, under the limit of 0.5, nothing may be written yet. Recording too early would make a
    // version permanent that fails shortly after starting.
    u.tick(0.4);
    EXPECT_FALSE(u.status().proven);
    EXPECT_EQ(vh::update::read_slot_state(root).pending_slot, "b");
    u.tick(0.5);
    EXPECT_TRUE(u.status().proven);
    EXPECT_TRUE(log.has("I Updated to 0.1.9 (slot b).")) << log.all();
    const auto state = vh::update::read_slot_state(root);
    // The pending slot becomes the active one and the pending entry is emptied, both in the same
    // recorded state.
    EXPECT_EQ(state.active_slot, "b");
    EXPECT_EQ(state.pending_slot, "");
    // No writer of state.json may be left over once the run is recorded.
    EXPECT_EQ(vh::update::state_file_writers(), 0);

    // Once per run: a later change is not looked at again.
    vh::test::write_bytes(root / "state.json", std::string(R"({"schema":1,"active_slot":"b","active_crash_count":2})"));
    // The crash count of 2 must survive this tick. A second recording would show by changing the
    // file.
    u.tick(100.0);
    EXPECT_EQ(vh::update::read_slot_state(root).active_crash_count, 2);
}

TEST_F(UpdaterRig, NoServerAtStartGivesFiveQuietTriesThenIdle) {
    UpdateSite site;
    vh::test::LoopbackServer server(site.www.path, site.key.public_key());
    // Every try is refused at once: nothing listens where the host is mapped.
    vh::update::TestTransport t = vh::update::test_transport();
    // Only the mapping is changed, on a copy of the current transport, so the CA, host and key
    // stay as the server set them. The server is still needed for those and for clearing the
    // transport at the end.
    t.connect_to = {std::string(vh::test::LoopbackServer::host) + ":443:127.0.0.1:9"};
    vh::update::set_test_transport(t);
    LogWatch log;
    Updater u;
    u.init(make_install(), "0.1.8", {});
    u.check_at_startup();
    // The state must already be set when the call returns, so a window drawn right after it shows
    // the check.
    EXPECT_EQ(u.status().state, UpdateState::checking);
    u.check_at_startup();  // busy: ignored
    settle(u);
    EXPECT_EQ(u.status().state, UpdateState::idle);
    EXPECT_EQ(u.status().message, "");
    // The whole list is compared, so a line logged for any single try would fail the test. Only
    // the one closing line is allowed.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"I No update server reached at start (offline?). Cuevane runs as "
                                                    "normal; Help > Check for updates tries again."});
    // From the menu the same failure is shown.
    u.check_now();
    settle(u);
    EXPECT_EQ(u.status().state, UpdateState::failed);
    EXPECT_EQ(u.status().message.rfind("Could not reach the update server: ", 0), 0u) << u.status().message;
}

// A worker in a long wait must be woken by the destructor. If it slept on, closing the program
// would hang until the wait ran out.
TEST_F(UpdaterRig, DestroyingStopsTheStartUpWaitAtOnce) {
    UpdateSite site;
    vh::test::LoopbackServer server(site.www.path, site.key.public_key());
    vh::update::TestTransport t = vh::update::test_transport();
    t.connect_to = {std::string(vh::test::LoopbackServer::host) + ":443:127.0.0.1:9"};
    vh::update::set_test_transport(t);
    // 600 s makes the two outcomes easy to tell apart: a destructor that sits out the wait
    // overshoots the 60 s limit by far.
    Updater::set_test_timings({600.0, 30.0});
    const auto start = std::chrono::steady_clock::now();
    {
        Updater u;
        u.init(make_install(), "0.1.8", {});
        u.check_at_startup();
        // This gives the first try time to be refused, so the worker is likely in its wait when
        // the scope ends and the destructor runs. The clock is read only after that.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Far below the 600 s wait, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace vh_updater_test
