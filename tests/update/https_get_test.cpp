/*
 * Tests the HTTPS downloader and the updater's signed-list check against a loopback server that
 * answers under the update server's host name. The fixture builds a temp folder, a signing key and
 * the server in that order, and its tests reach the server through a shared test transport that is
 * set afresh before each of them. A download fills a byte vector, a stream or a file, goes on for
 * as long as its progress callback returns true, and leaves an error text that the tests compare
 * word for word. The temp-folder test stands apart: it needs no server and works through TMPDIR.
 */
#include "update/https_get.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "update/update_server.h"
#include "update/updater.h"
#include "update_support.h"

namespace vh::update {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;
using test::TempDir;

// Each index moves the letter on by 31 mod 26 = 5 places (a, f, k, p, u, z, e), so the text
// repeats after 26 characters and a lost or doubled byte shifts the rest and shows in a
// comparison. The largest product, 299999 * 31 = 9299969, is well inside the range of unsigned.
std::string blob_text() {
    std::string s;
    for (unsigned i = 0; i < 300000; ++i) s += static_cast<char>('a' + (i * 31u) % 26);
    return s;
}

// One server for the whole suite: making certificates and starting python costs a second.
class Https : public ::testing::Test {
protected:
    // Order matters: the key is made inside root, and the server takes both the folder and the
    // public key. The mapping is read once the server exists, for SetUp to put back later. A
    // derived fixture inherits this function and GoogleTest runs it once per suite, so the list
    // tests further down get a folder, key and server of their own.
    static void SetUpTestSuite() {
        root = new TempDir("vh-update-www");
        key = new test::SigningKey(root->path);
        test::write_bytes(root->path / "files/blob.bin", blob_text());
        server = new LoopbackServer(root->path, key->public_key());
        mapping = test_transport().connect_to;
    }
    // Runs in reverse order of creation, so the server goes before the folder it serves. The
    // statics outlive the suite, and the next suite on this fixture fills them again.
    static void TearDownTestSuite() {
        delete server;
        delete key;
        delete root;
        server = nullptr;
        key = nullptr;
        root = nullptr;
    }
    void SetUp() override {
        // A test may change the transport; each starts from the server's own.
        update::TestTransport t;
        t.ca_file = server->ca_file().string();
        t.connect_to = mapping;
        t.host = LoopbackServer::host;
        t.public_key = key->public_key();
        // Replaces the whole transport, so a field changed by one test, such as the ca_file
        // cleared in the certificate test, does not reach the next one.
        set_test_transport(t);
    }
    static TempDir* root;
    static test::SigningKey* key;
    static LoopbackServer* server;
    // Kept as a copy, because by the time SetUp runs the current transport may be what an earlier
    // test left behind.
    static std::vector<std::string> mapping;
};

TempDir* Https::root = nullptr;
test::SigningKey* Https::key = nullptr;
LoopbackServer* Https::server = nullptr;
std::vector<std::string> Https::mapping;

// Keeps the (received, expected) pair of each progress call in order. The callback holds this
// object's address, so a Calls must stay alive and in place until the download has returned.
struct Calls {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    Progress record() {
        return [this](std::uint64_t r, std::uint64_t e) {
            seen.emplace_back(r, e);
            // True lets the transfer go on; false ends it with the error "stopped", as the stall
            // test shows.
            return true;
        };
    }
};

TEST_F(Https, FetchesIntoMemoryAndStreamWithTheUserAgent) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(https_get(server->url("/agent"), &bytes, nullptr, error, nullptr)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "vanehost-updater/1.0");

    // The vector still holds the 20 bytes of the agent reply. Clearing it makes the comparison
    // below independent of whether a fetch appends or replaces.
    bytes.clear();
    std::ostringstream stream;
    Calls calls;
    ASSERT_TRUE(https_get(server->url("/files/blob.bin"), &bytes, &stream, error, calls.record())) << error;
    EXPECT_TRUE(error.empty());
    const std::string blob = blob_text();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), blob);
    EXPECT_EQ(stream.str(), blob);
    ASSERT_FALSE(calls.seen.empty());
    EXPECT_EQ(calls.seen.back().first, blob.size());
    // A call may come before the length is known and must then report 0 of 0. Once bytes are
    // counted, the expected size has to be 300000, so a pair such as (16384, 0) fails.
    for (const auto& [received, expected] : calls.seen) {
        EXPECT_LE(received, blob.size());
        EXPECT_TRUE(expected == blob.size() || (received == 0 && expected == 0)) << expected;
    }
}

// The status number is the whole error text and the body of the reply goes nowhere. dir lives
// outside the loop, so the 500 and 403 rounds meet the empty file that the 404 round left and have
// to accept it.
TEST_F(Https, ErrorRepliesNeverReachTheFile) {
    TempDir dir;
    for (int status : {404, 500, 403}) {
        const std::string url = server->url("/status/" + std::to_string(status));
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(https_get(url, &bytes, nullptr, error, nullptr));
        EXPECT_EQ(error, "HTTP status " + std::to_string(status));
        EXPECT_TRUE(bytes.empty());

        const fs::path file = dir / "download.bin";
        EXPECT_FALSE(open_download_file(url, file, error, nullptr));
        EXPECT_EQ(error, "HTTP status " + std::to_string(status));
        // The file is there although the request failed: file_size throws on a missing one.
        EXPECT_EQ(fs::file_size(file), 0u) << "the error page was written";
    }
}

// An expected size of 0 stands for unknown, so a caller that works out a percentage must not
// divide by it. The data still arrives in full, and the last call still reports all 300000 bytes
// as received.
TEST_F(Https, WithoutContentLengthExpectsNothing) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    Calls calls;
    ASSERT_TRUE(https_get(server->url("/nolength/files/blob.bin"), &bytes, nullptr, error, calls.record())) << error;
    EXPECT_EQ(bytes.size(), blob_text().size());
    ASSERT_FALSE(calls.seen.empty());
    for (const auto& call : calls.seen) EXPECT_EQ(call.second, 0u);
    EXPECT_EQ(calls.seen.back().first, blob_text().size());
}

TEST_F(Https, RefusesUrlsThatAreNotHttpsOnItsOwnPort) {
    struct Case {
        std::string url;
        std::string error;
    } cases[] = {
        {"http://updates.vanehost.test/files/blob.bin", "Not an https:// URL: http://updates.vanehost.test/files/blob.bin"},
        {"HTTPS://updates.vanehost.test/files/blob.bin", "Not an https:// URL: HTTPS://updates.vanehost.test/files/blob.bin"},
        {"https://", "Not an https:// URL: https://"},
        {"https:///files/blob.bin", "Not an https:// URL: https:///files/blob.bin"},
        {"ftp://x/y", "Not an https:// URL: ftp://x/y"},
        {"https://updates.vanehost.test:" + std::to_string(server->port()) + "/files/blob.bin",
         "The URL names a port; updates come from port 443 only: https://updates.vanehost.test:" +
             std::to_string(server->port()) + "/files/blob.bin"},
        {"https://updates.vanehost.test:443/files/blob.bin",
         "The URL names a port; updates come from port 443 only: https://updates.vanehost.test:443/files/blob.bin"},
        {"https://user@updates.vanehost.test/files/blob.bin",
         "Not a usable host name in the URL: https://user@updates.vanehost.test/files/blob.bin"},
        {"https://[::1]/x", "Not a usable host name in the URL: https://[::1]/x"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(https_get(c.url, &bytes, nullptr, error, nullptr)) << c.url;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(bytes.empty());
    }

    std::string host, path, error;
    // A URL that ends after the host gets the path "/", since a request needs one. A query stays
    // part of the path.
    ASSERT_TRUE(split_https_url("https://h.example", host, path, error));
    EXPECT_EQ(host, "h.example");
    EXPECT_EQ(path, "/");
    ASSERT_TRUE(split_https_url("https://h.example/a/b?c=1", host, path, error));
    EXPECT_EQ(path, "/a/b?c=1");
}

// A wrong name and an unknown authority give the same text, so a caller cannot tell them apart by
// the error.
TEST_F(Https, ChecksTheCertificate) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    // A certificate from a known authority, for another name.
    EXPECT_FALSE(https_get(std::string("https://") + LoopbackServer::wrong_name_host + "/files/blob.bin", &bytes,
                           nullptr, error, nullptr));
    EXPECT_EQ(error, "the server's certificate did not check out");

    // The right name, from an authority the system does not know.
    TestTransport t = test_transport();
    // Without the suite's CA file the issuer is unknown while the name still matches, so this
    // tests the authority alone. SetUp restores the file for the next test.
    t.ca_file.clear();
    set_test_transport(t);
    EXPECT_FALSE(https_get(server->url("/files/blob.bin"), &bytes, nullptr, error, nullptr));
    EXPECT_EQ(error, "the server's certificate did not check out");
    EXPECT_TRUE(bytes.empty());
}

TEST_F(Https, FollowsRedirectsToHttpsOnly) {
    struct Case {
        std::string to;
        bool ok;
        std::string error;
    } cases[] = {
        {"https://updates.vanehost.test/files/blob.bin", true, ""},
        {"/files/blob.bin", true, ""},
        {"http://updates.vanehost.test/files/blob.bin", false, "redirected to a URL that is not https://"},
        {"/status/404", false, "HTTP status 404"},
        {"https://updates.vanehost.test:" + std::to_string(server->port()) + "/files/blob.bin", false,
         "redirected to a URL that names a port: https://updates.vanehost.test:" + std::to_string(server->port()) +
             "/files/blob.bin"},
        {"//updates.vanehost.test:443/files/blob.bin", false,
         "redirected to a URL that names a port: //updates.vanehost.test:443/files/blob.bin"},
        {"HTTPS://user@updates.vanehost.test/files/blob.bin", false,
         "redirected to a URL with an unusable host name: HTTPS://user@updates.vanehost.test/files/blob.bin"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_EQ(https_get(server->url("/redirect?to=" + c.to), &bytes, nullptr, error, nullptr), c.ok) << c.to;
        EXPECT_EQ(error, c.error) << c.to;
        EXPECT_EQ(bytes.size(), c.ok ? blob_text().size() : 0u) << c.to;
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The chain is cut off by the number of hops, with an error of its own, and not by a bad
    // target.
    EXPECT_FALSE(https_get(server->url("/loop/0"), &bytes, nullptr, error, nullptr));
    EXPECT_EQ(error, "too many redirects");
}

// The server announces 1000 bytes, sends 10 and falls silent. The stop is raised 1.5 s in, when no
// more data comes, so progress has to be called while a read is waiting too, or the result would
// be "timed out".
TEST_F(Https, AStopIsSeenOnAStalledServer) {
    // Atomic because the stopper thread sets it while the download polls it through progress.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> last_expected{0}, last_received{0};
    const Progress progress = [&](std::uint64_t received, std::uint64_t expected) {
        last_received = received;
        last_expected = expected;
        return !stop.load();
    };
    std::chrono::steady_clock::time_point stopped_at;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // Taken before the flag is raised, so the measured delay covers the whole reaction. It
        // needs no atomic, as the main thread reads it after join.
        stopped_at = std::chrono::steady_clock::now();
        stop = true;
    });
    std::vector<std::uint8_t> bytes;
    std::string error;
    const bool ok = https_get(server->url("/stall"), &bytes, nullptr, error, progress);
    const auto returned_at = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "stopped");
    EXPECT_EQ(last_expected.load(), 1000u);
    EXPECT_EQ(last_received.load(), 10u);
    // Well before the stalled read's own 14 s time-out would end it.
    EXPECT_LT(returned_at - stopped_at, std::chrono::seconds(8));
}

// With no progress callback nothing outside can end the transfer, so the read's own time-out has
// to. The lower bound shows that the full 14 s were waited, and the upper one leaves room for a
// slow machine. The test really takes that long.
TEST_F(Https, AStalledServerTimesOutWithoutATotalLimit) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(https_get(server->url("/stall"), &bytes, nullptr, error, nullptr));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, "timed out");
    EXPECT_GE(took, std::chrono::seconds(14));
    EXPECT_LT(took, std::chrono::seconds(60));
}

TEST_F(Https, DownloadsIntoAFileAndNeverThroughALink) {
    TempDir dir;
    std::string error;
    const fs::path file = dir / "vanehost_update.tar.gz";
    ASSERT_TRUE(open_download_file(server->url("/files/blob.bin"), file, error, nullptr)) << error;
    EXPECT_EQ(test::read_text(file), blob_text());

    // Whatever a link in the file's place names is left alone.
    test::write_bytes(dir / "victim", std::string("precious"));
    // The first download left a regular file here, and create_symlink fails on a name that exists.
    // The victim is an ordinary writable file, so an open that followed the link would succeed and
    // "precious" would be lost.
    fs::remove(file);
    fs::create_symlink(dir / "victim", file);
    EXPECT_FALSE(open_download_file(server->url("/files/blob.bin"), file, error, nullptr));
    EXPECT_EQ(error, "Cannot open the download file in the temp folder");
    EXPECT_EQ(test::read_text(dir / "victim"), "precious");
}

// temp_folder makes a folder directly under TMPDIR and returns its path; an empty path means
// refusal, with the reason in error. TMPDIR belongs to the whole process, so the old value is put
// back at the end.
TEST(TempFolder, IsThisUsersOwnPrivateFolder) {
    TempDir dir;
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the string that getenv returned. The null pointer
    // still tells an unset variable from an empty one.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", dir.path.c_str(), 1);

    std::string error;
    const fs::path folder = temp_folder(error);
    ASSERT_FALSE(folder.empty()) << error;
    EXPECT_EQ(folder.parent_path(), dir.path);
    struct stat st {};
    // lstat, so that a link would not pass for the folder it points to.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(temp_folder(error), folder) << "the same folder on every call";

    // Made by someone else, or open to others: refused.
    fs::remove(folder);
    // The test's own user owns this folder, so the mode 0777 is the ground for refusal. The mode
    // is set in a second step because the umask would trim it at creation.
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    EXPECT_TRUE(temp_folder(error).empty());
    EXPECT_EQ(error, folder.string() + " is not this user's own private folder");
    fs::remove(folder);
    // The target has the owner and the 0700 mode that would pass, so it is the link itself that
    // must be refused.
    fs::create_directory(dir / "elsewhere");
    fs::permissions(dir / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(dir / "elsewhere", folder);
    EXPECT_TRUE(temp_folder(error).empty());

    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// The list check as the updater runs it: the list and its signature from the update server.
class FetchList : public Https {
protected:
    static fs::path lists() { return root->path / "updates/vanehost"; }
    // Signs after writing, since the signature covers the bytes on disk. Several cases below call
    // this first and then change or remove one of the two files.
    static void put_list(const std::string& text) {
        test::write_bytes(lists() / "manifest.json", text);
        key->sign_beside(lists() / "manifest.json");
    }
};

// A file that cannot be fetched gives unreachable; a bad signature or an unreadable list gives
// rejected. info.ok has to agree with the result in each case.
TEST_F(FetchList, BelievesOnlyAListSignedByTheKeyOverItsExactBytes) {
    const std::string good = R"({"schema":1,"version":"0.1.9","notes":"Notes.","builds":{"linux-x64":{"url":"https://updates.vanehost.test/files/blob.bin","blake2b":")" +
                             std::string(64, 'f') + R"(","size":300000}}})";
    const std::string signature_text = "The update's signature did not check out, so it was ignored (a stale signature, or tampering).";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        Updater::CheckResult result;
        std::string error;
    } cases[] = {
        {"good", [&] { put_list(good); }, Updater::CheckResult::ok, ""},
        {"one byte flipped", [&] {
             put_list(good);
             std::string flipped = good;
             // Index 20 is the closing quote of "version", and 0x22 ^ 0x01 makes it '#'. The JSON
             // is broken as well, yet the signature error is the one expected, so the signature is
             // judged before the content.
             flipped[20] ^= 0x01;
             test::write_bytes(lists() / "manifest.json", flipped);
         }, Updater::CheckResult::rejected, signature_text},
        {"an extra newline", [&] {
             put_list(good);
             // Still the same JSON to a parser; the signature has to match the bytes as served,
             // not their meaning.
             test::write_bytes(lists() / "manifest.json", good + "\n");
         }, Updater::CheckResult::rejected, signature_text},
        {"signature of 63 bytes", [&] {
             put_list(good);
             auto sig = test::read_bytes(lists() / "manifest.json.sig");
             sig.pop_back();
             test::write_bytes(lists() / "manifest.json.sig", sig);
         }, Updater::CheckResult::rejected, signature_text},
        {"signature of 65 bytes", [&] {
             put_list(good);
             auto sig = test::read_bytes(lists() / "manifest.json.sig");
             // The first 64 bytes are still the valid signature, so a check that ignored the
             // surplus would accept this one.
             sig.push_back(0);
             test::write_bytes(lists() / "manifest.json.sig", sig);
         }, Updater::CheckResult::rejected, signature_text},
        {"another key", [&] {
             TempDir other;
             test::SigningKey stranger(other.path);
             test::write_bytes(lists() / "manifest.json", good);
             stranger.sign_beside(lists() / "manifest.json");
         }, Updater::CheckResult::rejected, signature_text},
        {"signed but schema 2", [&] { put_list(R"({"schema":2,"version":"0.1.9"})"); },
         Updater::CheckResult::rejected, "The update list could not be read."},
        {"no list", [&] { fs::remove(lists() / "manifest.json"); }, Updater::CheckResult::unreachable,
         "Could not reach the update server: HTTP status 404."},
        {"no signature", [&] {
             put_list(good);
             fs::remove(lists() / "manifest.json.sig");
         }, Updater::CheckResult::unreachable, "Could not fetch the update's signature: HTTP status 404."},
        {"over 1 MiB", [&] {
             // 1100000 letters exceed 1 MiB (1048576 bytes), so the transfer is ended on the way
             // with the same "stopped" that a progress callback causes. The list is properly
             // signed, which leaves its size as the reason.
             put_list(R"({"schema":1,"version":"0.1.9","notes":")" + std::string(1100000, 'n') + "\"}");
         }, Updater::CheckResult::unreachable, "Could not reach the update server: stopped."},
    };
    const ListUrls urls = published_list_urls();
    EXPECT_EQ(urls.list, "https://updates.vanehost.test/updates/vanehost/manifest.json");
    EXPECT_EQ(urls.signature, "https://updates.vanehost.test/updates/vanehost/manifest.json.sig");
    EXPECT_EQ(test_list_urls().list, "https://updates.vanehost.test/updates/vanehost/test/manifest.json");
    // One updater serves the whole table, so a rejected list must not affect the answer to the
    // next.
    Updater updater;
    for (const Case& c : cases) {
        c.prepare();
        ManifestInfo info;
        std::string error;
        EXPECT_EQ(updater.fetch_list(urls.list, urls.signature, info, error), c.result) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(info.ok, c.result == Updater::CheckResult::ok) << c.name;
    }
    // The last case left the oversized list in place.
    put_list(good);
    ManifestInfo info;
    std::string error;
    ASSERT_EQ(updater.fetch_list(urls.list, urls.signature, info, error), Updater::CheckResult::ok) << error;
    EXPECT_EQ(info.version, "0.1.9");
    EXPECT_EQ(info.notes, "Notes.");
    EXPECT_TRUE(info.build.has_build);
    EXPECT_EQ(info.build.size, 300000u);

    EXPECT_EQ(updater.fetch_list("http://updates.vanehost.test/updates/vanehost/manifest.json", urls.signature, info,
                                 error),
              Updater::CheckResult::unreachable);
    EXPECT_EQ(error, "Could not reach the update server: Not an https:// URL: "
                     "http://updates.vanehost.test/updates/vanehost/manifest.json.");
}

}  // namespace
}  // namespace vh::update
