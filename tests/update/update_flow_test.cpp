// One update as an installed copy takes it: a signed list and a package made by tar czf on
// the test's HTTPS server, fetched, checked, downloaded, checked again and staged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "update/archive.h"
#include "update/https_get.h"
#include "update/install_slots.h"
#include "update/update_server.h"
#include "update/updater.h"
#include "update_support.h"

namespace vh::update {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The order of the setup matters: the package is packed before it is hashed, its digest and size
// go into the list, and the list is signed last, as any later change to it would break the
// signature.
TEST(UpdateFlow, ASignedPackageStagesIntoTheOtherSlot) {
    TempDir www("vh-update-www");
    test::SigningKey key(www.path);

    // The package: one top folder holding the program, stored without its execute bit.
    const fs::path packages = www / "packages";
    fs::create_directories(packages / "vanehost-0.1.9/assets");
    test::write_bytes(packages / "vanehost-0.1.9/vanehost", std::string("#!/bin/sh\necho Cuevane 0.1.9\n"));
    fs::permissions(packages / "vanehost-0.1.9/vanehost", static_cast<fs::perms>(0644));
    test::write_bytes(packages / "vanehost-0.1.9/assets/readme.txt", std::string("assets\n"));
    std::string out;
    // Joining tar's error output to its normal output lets a failure show its reason in the
    // assertion.
    ASSERT_EQ(test::run_shell(packages, "tar czf vanehost-0.1.9-linux-x64.tar.gz vanehost-0.1.9 2>&1", &out), 0) << out;
    const fs::path package = packages / "vanehost-0.1.9-linux-x64.tar.gz";
    ASSERT_EQ(test::run_tool("b2sum", {"-l", "256", package.string()}, &out), 0) << out;
    const std::string digest = out.substr(0, 64);
    const std::uint64_t size = fs::file_size(package);

    const fs::path list = www / "updates/vanehost/manifest.json";
    // The digest goes in as text between quotes and the size as a bare number, since a size given
    // as a string makes the list unreadable.
    test::write_bytes(list, R"({"schema": 1, "version": "0.1.9", "notes": "Test notes.", "builds": {"linux-x64": {"url": "https://updates.vanehost.test/packages/vanehost-0.1.9-linux-x64.tar.gz", "blake2b": ")" +
                                digest + R"(", "size": )" + std::to_string(size) + "}}}\n");
    key.sign_beside(list);
    test::LoopbackServer server(www.path, key.public_key());

    // This copy runs from slot a of an install.
    TempDir install("vh-install");
    const fs::path root = install / "Cuevane";
    test::write_bytes(root / "slots/a/vanehost", std::string("#!/bin/sh\necho Cuevane 0.1.8\n"));
    test::write_bytes(root / "state.json", std::string(R"({"schema":1,"active_slot":"a"})"));
    // The install is found from the slot folder this copy runs in; the root and slot it yields
    // later tell the staging where to write.
    const InstallInfo info = find_install(root / "slots/a");
    ASSERT_TRUE(info.installed);

    Updater updater;
    ManifestInfo manifest;
    std::string error;
    const ListUrls urls = published_list_urls();
    ASSERT_EQ(updater.fetch_list(urls.list, urls.signature, manifest, error), Updater::CheckResult::ok) << error;
    ASSERT_TRUE(manifest.build.has_build);
    EXPECT_TRUE(is_newer_version(manifest.version, "0.1.8"));
    EXPECT_EQ(manifest.build.size, size);

    const char* old_tmp = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the text getenv returned. After that
    // old_tmp only tells whether the variable was set.
    const std::string saved_tmp = old_tmp ? old_tmp : "";
    ::setenv("TMPDIR", install.path.c_str(), 1);
    // With TMPDIR pointing into the install's temporary folder, the download stays inside the
    // test's own files. The variable is restored before the assertion below, because a failed
    // ASSERT leaves the test at once and would pass the changed value on to later tests.
    const fs::path folder = temp_folder(error);
    if (old_tmp)
        ::setenv("TMPDIR", saved_tmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_FALSE(folder.empty()) << error;
    const fs::path download = folder / "vanehost_update.tar.gz";
    // Allows 65536 bytes beyond the signed size; the callback returns false as soon as more than
    // that has arrived.
    const std::uint64_t limit = manifest.build.size + 65536;
    std::uint64_t last_expected = 0;
    ASSERT_TRUE(open_download_file(manifest.build.url, download, error,
                                   [&](std::uint64_t received, std::uint64_t expected) {
                                       last_expected = expected;
                                       return received <= limit;
                                   }))
        << error;
    // The total reported during the download must equal the size in the signed list.
    EXPECT_EQ(last_expected, size);

    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(read_file_bytes(download, bytes));
    // The digest is checked on the bytes in memory and the same vector is then staged, so a change
    // to the file on disk in between could not slip in.
    ASSERT_TRUE(blake2b_hex_matches(bytes, manifest.build.blake2b));
    const StageResult staged = stage_into_slot(info.root, bytes, manifest.version, false, info.slot);
    ASSERT_TRUE(staged.ok) << staged.error;
    // Slot a is the running one, so the package must go to b.
    EXPECT_EQ(staged.slot, "b");

    const std::string state = test::read_text(root / "state.json");
    // The search includes the space after the colon, so the way state.json is laid out is part of
    // what is checked.
    EXPECT_NE(state.find("\"pending_slot\": \"b\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"last_result\": \"Staged 0.1.9 into slot b\""), std::string::npos) << state;
    EXPECT_NE(test::read_text(root / "slots/b/slot_info.json").find("\"complete\": true"), std::string::npos);
    // Running the file proves two things: staging dropped the package's top folder, and it made
    // the program executable although it was packed with mode 0644.
    ASSERT_EQ(test::run_tool((root / "slots/b/vanehost").string(), {}, &out), 0);
    EXPECT_EQ(out, "Cuevane 0.1.9\n") << "the staged program runs";

    // The package changed on the server after it was signed: its digest no longer matches.
    test::write_bytes(package, test::read_text(package) + "x");
    // The manifest still holds the signed digest, so one added byte is enough for a mismatch. The
    // download itself succeeds: only the digest check tells the two packages apart.
    ASSERT_TRUE(open_download_file(manifest.build.url, download, error, nullptr)) << error;
    ASSERT_TRUE(read_file_bytes(download, bytes));
    EXPECT_FALSE(blake2b_hex_matches(bytes, manifest.build.blake2b));
}

}  // namespace
}  // namespace vh::update
