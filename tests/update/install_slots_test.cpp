/*
 * Tests how an installation with two program slots, a and b, is found, how its state.json is read
 * and replaced, and how a new version gets into the slot not in use. Each test builds its own tree
 * in a temp folder and shares nothing with the others. In the code under test a folder yields the
 * install root and slot, the state decides whether a package may be staged, staging names the
 * filled slot pending, and a good run of that slot makes it active. The tests compare error texts
 * exactly and also look at what is left on disk.
 */
#include "update/install_slots.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "update_support.h"

namespace vh::update {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::bytes_of;
using test::mode_of;

// Tells whether a file was replaced or left alone: a replacement written while the old file still
// exists gets another inode number. lstat looks at the name itself and not at a link's target, and
// 0 stands for a failed look-up.
ino_t inode_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

// An install root with both slots filled and the given state file.
struct Install {
    // Has to come before root, whose initializer reads dir.path: members are initialized in the
    // order of their declaration.
    TempDir dir{"vh-install"};
    fs::path root = dir.path / "Cuevane";

    // The texts name their slot, so a test can see which one was overwritten. only-in-b is in none
    // of the packages, so its absence shows that slot b was emptied and not just written over. The
    // state goes to disk as given, valid or not.
    explicit Install(const std::string& state) {
        test::write_bytes(root / "slots/a/vanehost", std::string("version in a"));
        test::write_bytes(root / "slots/a/assets/font", std::string("a's font"));
        test::write_bytes(root / "slots/b/vanehost", std::string("version in b"));
        test::write_bytes(root / "slots/b/only-in-b", std::string("old"));
        test::write_bytes(root / "state.json", state);
    }
    std::string state_text() const { return test::read_text(root / "state.json"); }
};

// attempts is fixed at 1, and pending_version is 0.1.8 when a pending slot is given and empty
// otherwise: state_json("a", "b") describes 0.1.8 waiting in slot b. The arguments go in without
// escaping, so they must not hold quotes or backslashes.
std::string state_json(const std::string& active, const std::string& pending = "", int crashes = 0,
                       const std::string& failed = "") {
    return R"({"schema":1,"active_slot":")" + active + R"(","pending_slot":")" + pending +
           R"(","pending_version":")" + (pending.empty() ? "" : "0.1.8") + R"(","attempts":1,"active_crash_count":)" +
           std::to_string(crashes) + R"(,"failed_version":")" + failed + R"(","last_result":"launcher note"})";
}

// A package as published: one top folder holding the program, made by tar czf.
fs::path make_package(const fs::path& dir, const std::string& program, unsigned program_mode = 0644,
                      const std::string& name = "package.tar.gz") {
    const fs::path stage = dir / "stage";
    fs::create_directories(stage / "vanehost-0.1.9/assets");
    // An empty name makes a package that holds assets but no program.
    if (!program.empty()) test::write_bytes(stage / "vanehost-0.1.9" / program, std::string("#!/bin/sh\necho 0.1.9\n"));
    test::write_bytes(stage / "vanehost-0.1.9/assets/font", std::string("new font"));
    if (!program.empty()) fs::permissions(stage / "vanehost-0.1.9" / program, static_cast<fs::perms>(program_mode));
    std::string out;
    // Run inside stage, so that the entries begin with vanehost-0.1.9/. EXPECT and not ASSERT,
    // because ASSERT returns without a value and this function has to return one.
    EXPECT_EQ(test::run_shell(stage, "tar czf ../" + name + " vanehost-0.1.9 2>&1", &out), 0) << out;
    // The next package made in the same folder depends on this: a program left in stage would end
    // up in an archive that is meant to have none.
    fs::remove_all(stage);
    return dir / name;
}

// An install folder is an absolute path ending in slots/a or slots/b, in exactly that case, with
// an entry named state.json in its root. The path is tidied first, so "slots/a/../b" counts as
// slot b and a trailing slash is dropped. The other rows give installed false with an empty root
// and slot.
TEST(FindInstall, GoesByExactFolderNames) {
    TempDir dir;
    const fs::path root = dir / "Cuevane";
    fs::create_directories(root / "slots/a");
    fs::create_directories(root / "slots/b");
    // slots/c and Slots/a exist on disk beside a state.json, so they are refused for their names
    // and not for being absent.
    fs::create_directories(root / "slots/c");
    fs::create_directories(root / "Slots/a");
    test::write_bytes(root / "state.json", std::string("{}"));
    fs::create_directories(dir / "bare/slots/a");
    fs::create_directories(dir / "folder-state/slots/b");
    fs::create_directories(dir / "folder-state/state.json");
    fs::create_directories(dir / "link-state/slots/a");
    // The link's target does not exist, but the entry state.json does, and that is enough here.
    // Whether the state can be read is a question for read_slot_state.
    fs::create_symlink(dir / "nowhere", dir / "link-state/state.json");

    struct Case {
        fs::path folder;
        bool installed;
        fs::path root;
        std::string slot;
    } cases[] = {
        {root / "slots/a", true, root, "a"},
        {root / "slots/b/", true, root, "b"},
        {root / "slots/./a", true, root, "a"},
        {root / "slots/a/../b", true, root, "b"},
        {root / "slots/c", false, "", ""},
        {root / "Slots/a", false, "", ""},
        {root / "slots/A", false, "", ""},
        {root / "slots", false, "", ""},
        {root, false, "", ""},
        {dir / "bare/slots/a", false, "", ""},
        {dir / "folder-state/slots/b", true, dir / "folder-state", "b"},  // any kind of entry
        {dir / "link-state/slots/a", true, dir / "link-state", "a"},
        {"slots/a", false, "", ""},
        {"", false, "", ""},
        {"/", false, "", ""},
    };
    for (const Case& c : cases) {
        const InstallInfo info = find_install(c.folder);
        EXPECT_EQ(info.installed, c.installed) << c.folder;
        EXPECT_EQ(info.root, c.root) << c.folder;
        EXPECT_EQ(info.slot, c.slot) << c.folder;
    }
}

// Invalid does not mean blank, so a caller has to look at valid first. An unknown slot is kept as
// read and the later keys are read too: "c" comes back with its failed_version and last_result. A
// wrong type ends the reading: with attempts "2" the active slot b is kept, but attempts is 0 and
// last_result stays empty although the text has one. A wrong schema or broken JSON leaves the
// defaults, with a as the active slot.
TEST(SlotState, ReadsTheLaunchersFileStrictly) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        std::string active;
        std::string pending;
        // The largest value that fits is 2147483647, so the 2147483648 in the table is refused
        // instead of wrapping to a negative number. A negative count such as -3 is taken as it
        // stands.
        std::int32_t attempts;
        std::string failed;
        std::string last;
    } cases[] = {
        {"whole",
         R"({"schema":1,"active_slot":"b","pending_slot":"a","pending_version":"0.2","attempts":2,"active_crash_count":1,"failed_version":"0.1.9","last_result":"rolled back"})",
         true, "b", "a", 2, "0.1.9", "rolled back"},
        {"schema only", R"({"schema":1})", true, "a", "", 0, "", ""},
        {"negative attempts", R"({"schema":1,"attempts":-3})", true, "a", "", -3, "", ""},
        {"schema 2", R"({"schema":2,"active_slot":"b","last_result":"x"})", false, "a", "", 0, "", ""},
        {"schema a string", R"({"schema":"1","active_slot":"b"})", false, "a", "", 0, "", ""},
        {"active slot c", R"({"schema":1,"active_slot":"c","failed_version":"0.1.9","last_result":"note"})", false, "c",
         "", 0, "0.1.9", "note"},
        {"pending slot c", R"({"schema":1,"pending_slot":"c"})", false, "a", "c", 0, "", ""},
        {"active slot upper case", R"({"schema":1,"active_slot":"A"})", false, "A", "", 0, "", ""},
        {"attempts a string", R"({"schema":1,"active_slot":"b","attempts":"2","last_result":"note"})", false, "b", "", 0,
         "", ""},
        {"attempts past 32 bits", R"({"schema":1,"attempts":2147483648})", false, "a", "", 0, "", ""},
        {"attempts a float", R"({"schema":1,"attempts":1.5})", false, "a", "", 0, "", ""},
        {"slot a number", R"({"schema":1,"active_slot":1})", false, "a", "", 0, "", ""},
        {"comment", "{\"schema\":1} // launcher", false, "a", "", 0, "", ""},
        {"an array", "[1]", false, "a", "", 0, "", ""},
        {"empty", "", false, "a", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test::write_bytes(dir / "state.json", c.text);
        const SlotState s = read_slot_state(dir.path);
        EXPECT_EQ(s.valid, c.valid) << c.name;
        EXPECT_EQ(s.active_slot, c.active) << c.name;
        EXPECT_EQ(s.pending_slot, c.pending) << c.name;
        EXPECT_EQ(s.attempts, c.attempts) << c.name;
        EXPECT_EQ(s.failed_version, c.failed) << c.name;
        EXPECT_EQ(s.last_result, c.last) << c.name;
    }
    TempDir none;
    // A missing file reads like a broken one: not valid, with the defaults in place.
    const SlotState missing = read_slot_state(none.path);
    EXPECT_FALSE(missing.valid);
    EXPECT_EQ(missing.active_slot, "a");
}

TEST(SlotState, WritesAllKeysSortedWithoutAFinalLineFeed) {
    SlotState s;
    s.active_slot = "b";
    s.pending_slot = "a";
    s.pending_version = "0.1.9";
    s.attempts = 2;
    s.active_crash_count = -1;
    s.failed_version = "0.1.7";
    s.last_result = "Staged 0.1.9 into slot a";
    // Keys stand in alphabetical order with two spaces of indent. The writer adds schema itself,
    // since nothing here sets it.
    const std::string text = slot_state_json(s);
    EXPECT_EQ(text, "{\n"
                    "  \"active_crash_count\": -1,\n"
                    "  \"active_slot\": \"b\",\n"
                    "  \"attempts\": 2,\n"
                    "  \"failed_version\": \"0.1.7\",\n"
                    "  \"last_result\": \"Staged 0.1.9 into slot a\",\n"
                    "  \"pending_slot\": \"a\",\n"
                    "  \"pending_version\": \"0.1.9\",\n"
                    "  \"schema\": 1\n"
                    "}");
    TempDir dir;
    std::string error;
    ASSERT_TRUE(save_slot_state(dir.path, s, error)) << error;
    EXPECT_EQ(test::read_text(dir / "state.json"), text);
    const SlotState back = read_slot_state(dir.path);
    EXPECT_TRUE(back.valid);
    // Writing what was read gives the same text, so loading and saving loses none of the keys.
    EXPECT_EQ(slot_state_json(back), text);

    // The test has made no slots/a folder, so the folder must be created for this write to
    // succeed.
    ASSERT_TRUE(write_slot_info(dir.path, "a", "0.1.9", error)) << error;
    EXPECT_EQ(test::read_text(slot_info_path(dir.path, "a")),
              "{\n  \"complete\": true,\n  \"schema\": 1,\n  \"version\": \"0.1.9\"\n}");
    EXPECT_EQ(slot_info_path(dir.path, "a"), dir.path / "slots/a/slot_info.json");
}

// The state file is replaced whole through a temporary of its own: a reader holding the old
// file keeps all of it, and a link planted at a guessable temporary name is never written
// through. What is left of a writer that died is cleared.
TEST(SlotState, IsReplacedSafely) {
    Install in(state_json("a"));
    const std::string old_text = in.state_text();
    // Opened before the save, so the descriptor stays with the old file. A save that wrote into
    // that file in place would show up in the read further down.
    const int reader = ::open((in.root / "state.json").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    test::write_bytes(in.dir / "victim", std::string("not yours"));
    fs::create_symlink(in.dir / "victim", in.root / "state.json.tmp");
    // A name with sixteen hex digits is taken for a writer's left-over and cleared. The link
    // state.json.tmp lacks them and stays, as the tree at the end shows.
    test::write_bytes(in.root / "state.json.00000000000000aa.tmp", std::string("{half"));

    SlotState s = read_slot_state(in.root);
    s.last_result = "changed";
    std::string error;
    ASSERT_TRUE(save_slot_state(in.root, s, error)) << error;

    // Ten bytes more than the old text, so that any added content would show. If pread failed, its
    // -1 would become the largest size_t, substr would take the whole buffer of zero bytes, and
    // the comparison would fail.
    std::string seen(old_text.size() + 10, '\0');
    const ssize_t n = ::pread(reader, seen.data(), seen.size(), 0);
    ::close(reader);
    EXPECT_EQ(seen.substr(0, static_cast<std::size_t>(n)), old_text);
    EXPECT_EQ(read_slot_state(in.root).last_result, "changed");
    EXPECT_EQ(test::read_text(in.dir / "victim"), "not yours");
    EXPECT_EQ(test::tree(in.root), (std::vector<std::string>{"slots/", "slots/a/", "slots/a/assets/",
                                                             "slots/a/assets/font", "slots/a/vanehost", "slots/b/",
                                                             "slots/b/only-in-b", "slots/b/vanehost", "state.json",
                                                             "state.json.tmp"}));
}

// A good run makes the running slot active, clears the pending entry and sets the crash count to
// 0. note is filled for an update or a rebuild, and last_result then gets the same text; without a
// note the launcher's own text stays.
TEST(GoodRun, RecordsWhatChangedAndWritesNothingElse) {
    {
        Install in(state_json("a", "b"));
        std::string note, error;
        ASSERT_TRUE(record_good_run(in.root, "b", note, error)) << error;
        EXPECT_EQ(note, "Updated to 0.1.8 (slot b)");
        const SlotState s = read_slot_state(in.root);
        EXPECT_TRUE(s.valid);
        EXPECT_EQ(s.active_slot, "b");
        EXPECT_EQ(s.pending_slot, "");
        EXPECT_EQ(s.pending_version, "");
        EXPECT_EQ(s.attempts, 0);
        EXPECT_EQ(s.last_result, "Updated to 0.1.8 (slot b)");
    }
    {
        // Slot c makes the state invalid, so it is built afresh around b, the slot that is
        // running.
        Install in(R"({"schema":1,"active_slot":"c","failed_version":"0.1.7"})");
        std::string note, error;
        ASSERT_TRUE(record_good_run(in.root, "b", note, error)) << error;
        EXPECT_EQ(note, "state.json rebuilt by running app (slot b)");
        const SlotState s = read_slot_state(in.root);
        EXPECT_TRUE(s.valid);
        EXPECT_EQ(s.active_slot, "b");
        EXPECT_EQ(s.last_result, "state.json rebuilt by running app (slot b)");
    }
    {
        // Three crashes go back to 0, which is written to the file but gives no note.
        Install in(state_json("a", "", 3, "0.1.7"));
        std::string note, error;
        ASSERT_TRUE(record_good_run(in.root, "a", note, error)) << error;
        EXPECT_EQ(note, "");
        const SlotState s = read_slot_state(in.root);
        EXPECT_EQ(s.active_crash_count, 0);
        EXPECT_EQ(s.failed_version, "0.1.7") << "never cleared by the program";
        EXPECT_EQ(s.last_result, "launcher note");
    }
    {
        const std::string text = state_json("a");
        // This state has attempts at 1 and no pending slot; that count alone is no reason to
        // write.
        Install in(text);
        const ino_t before = inode_of(in.root / "state.json");
        // Filled with old text to show that both are emptied even when there is nothing to record.
        std::string note = "stale", error = "stale";
        ASSERT_TRUE(record_good_run(in.root, "a", note, error));
        EXPECT_EQ(note, "");
        EXPECT_EQ(error, "");
        EXPECT_EQ(in.state_text(), text);
        EXPECT_EQ(inode_of(in.root / "state.json"), before) << "nothing to record: not written";
    }
}

TEST(Staging, FillsTheOtherSlotAndNamesItPending) {
    Install in(state_json("a", "", 2, "0.1.7"));
    // Packed without execute permission, so the 0755 checked below has to come from staging and
    // not from the archive.
    const fs::path package = make_package(in.dir.path, "vanehost", 0644);
    const StageResult r = stage_into_slot(in.root, package, "0.1.9", false, "a");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.slot, "b");
    // The package's top folder is dropped, and only-in-b is gone because the slot is emptied
    // before unpacking. slot_info.json is added by staging.
    EXPECT_EQ(test::tree(in.root / "slots/b"),
              (std::vector<std::string>{"assets/", "assets/font", "slot_info.json", "vanehost"}));
    EXPECT_EQ(mode_of(in.root / "slots/b/vanehost"), 0755u) << "the launcher must be able to start it";
    EXPECT_EQ(test::read_text(in.root / "slots/a/vanehost"), "version in a") << "the running slot is untouched";
    const SlotState s = read_slot_state(in.root);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.active_slot, "a");
    EXPECT_EQ(s.pending_slot, "b");
    EXPECT_EQ(s.pending_version, "0.1.9");
    // attempts goes from 1 to 0 for the new pending version, while the crash count and the failed
    // version are carried over.
    EXPECT_EQ(s.attempts, 0);
    EXPECT_EQ(s.active_crash_count, 2);
    EXPECT_EQ(s.failed_version, "0.1.7");
    EXPECT_EQ(s.last_result, "Staged 0.1.9 into slot b");

    // From b, a is cleared whole and filled; here from the package's bytes.
    Install from_b(state_json("b"));
    // This overload takes the package from memory and has to produce the same tree as the one that
    // reads a file.
    const StageResult rb = stage_into_slot(from_b.root, test::read_bytes(package), "0.1.9", false, "b");
    ASSERT_TRUE(rb.ok) << rb.error;
    EXPECT_EQ(rb.slot, "a");
    EXPECT_EQ(test::tree(from_b.root / "slots/a"),
              (std::vector<std::string>{"assets/", "assets/font", "slot_info.json", "vanehost"}));
    EXPECT_EQ(test::read_text(from_b.root / "slots/a/assets/font"), "new font");
    EXPECT_EQ(read_slot_state(from_b.root).pending_slot, "a");

    // Not run from a slot: the one that is not active.
    Install loose(state_json("b"));
    // An empty running slot cannot conflict with the active one, so the active slot alone decides:
    // b is active, a gets filled.
    const StageResult rl = stage_into_slot(loose.root, package, "0.1.9", false, "");
    ASSERT_TRUE(rl.ok) << rl.error;
    EXPECT_EQ(rl.slot, "a");
}

// Refusals based on the state come before slot b is touched, so only-in-b survives them. Those
// based on the package come after b was emptied, even when the package file does not exist. In
// both groups state.json keeps its bytes and b has no slot_info.json, so nothing names a
// half-filled slot as pending and the active one is still whole.
TEST(Staging, RefusesAndLeavesEverythingAsItWas) {
    TempDir packages;
    const fs::path good = make_package(packages.path, "vanehost", 0755, "good.tar.gz");
    const fs::path wrong = make_package(packages.path, "", 0644, "wrong.tar.gz");
    // A tar.gz has to hold a program named vanehost; vanehost.exe does not count there, though it
    // does in a zip package.
    const fs::path zip_named = make_package(packages.path, "vanehost.exe", 0644, "windows.tar.gz");
    test::write_bytes(packages / "broken.tar.gz", std::string("not gzip at all, not at all"));

    struct Case {
        const char* name;
        std::string state;
        fs::path package;
        // The slot to fill is the one opposite the running slot. A copy running from b while a is
        // active would overwrite a, hence the first refusal. If b is also pending, the copy is on
        // trial and the message asks to wait instead.
        std::string running;
        std::string error;
        bool b_cleared;  // the target slot was cleared before the failure
    } cases[] = {
        {"from the slot that is not active", state_json("a"), good, "b",
         "this copy runs from slot b, not from the active slot a - not staging over the proven version", false},
        {"while proving itself", state_json("a", "b"), good, "b",
         "this version is still proving itself (its first 30 s) - try again in a moment", false},
        {"an unreadable state", R"({"schema":1,"active_slot":"c"})", good, "a", "state.json unreadable - not staging",
         false},
        {"schema 2", R"({"schema":2})", good, "a", "state.json unreadable - not staging", false},
        {"attempts a string", R"({"schema":1,"attempts":"1"})", good, "a", "state.json unreadable - not staging", false},
        {"a wrong archive", state_json("a"), wrong, "a", "unpacked slot has no vanehost - wrong archive?", true},
        {"the windows program", state_json("a"), zip_named, "a", "unpacked slot has no vanehost - wrong archive?", true},
        {"not an archive", state_json("a"), packages / "broken.tar.gz", "a", "unpack failed: gzip: bad magic", true},
        {"no package", state_json("a"), packages / "missing.tar.gz", "a",
         "unpack failed: could not read " + (packages / "missing.tar.gz").string(), true},
    };
    for (const Case& c : cases) {
        Install in(c.state);
        const StageResult r = stage_into_slot(in.root, c.package, "0.1.9", false, c.running);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        // Compared as text, so even a rewrite with the same meaning would fail.
        EXPECT_EQ(in.state_text(), c.state) << c.name << ": state.json changed";
        EXPECT_EQ(test::read_text(in.root / "slots/a/vanehost"), "version in a") << c.name;
        EXPECT_EQ(fs::exists(in.root / "slots/b/only-in-b"), !c.b_cleared) << c.name;
        EXPECT_FALSE(fs::exists(slot_info_path(in.root, "b"))) << c.name;
    }
}

// The fourth argument decides how the package is unpacked, whatever the file is called: true reads
// a zip, and false reads the very same file as gzip and fails on its first bytes.
TEST(Staging, TakesZipPackagesWithTheirOwnProgramName) {
    Install in(state_json("a"));
    std::string out;
    ASSERT_EQ(test::run_python(in.dir.path, R"(
import zipfile
with zipfile.ZipFile("package.zip", "w") as z:
    z.writestr("vanehost-0.1.9/vanehost.exe", b"program")
    z.writestr("vanehost-0.1.9/readme.txt", b"readme")
)",
                                &out),
              0)
        << out;
    const StageResult r = stage_into_slot(in.root, in.dir / "package.zip", "0.1.9", true, "a");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(test::tree(in.root / "slots/b"),
              (std::vector<std::string>{"readme.txt", "slot_info.json", "vanehost.exe"}));
    // Slot b is pending by now, but a is both the running and the active slot, so staging may
    // start again and gets as far as unpacking.
    const StageResult as_tar = stage_into_slot(in.root, in.dir / "package.zip", "0.1.9", false, "a");
    EXPECT_EQ(as_tar.error, "unpack failed: gzip: bad magic");
}

}  // namespace
}  // namespace vh::update
