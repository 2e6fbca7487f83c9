// vanehost-launcher with fake slot programs: shell scripts that record how they were started
// and end as each row tells them (an exit code, a signal, or a good run recorded first).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/state/slot_state.h"
#include "update_support.h"

namespace vh_launcher_test {

namespace fs = std::filesystem;
using vh::test::TempDir;

// Each start takes the next word of the slot's plan: a number is the exit code, "kill" ends it
// by SIGKILL, "good" records a good run (as the program does after 30 s) and exits 0, "good42"
// the same with 42.
const char* const fake_program = R"SH(#!/bin/sh
root=$(cd "$(dirname "$0")/../.." && pwd)
slot=$(basename "$(dirname "$0")")
echo "$slot $*" >> "$root/runs"
plan="$root/plan_$slot"
step=$(head -n 1 "$plan")
tail -n +2 "$plan" > "$plan.next" && mv "$plan.next" "$plan"
case "$step" in
  kill) kill -9 $$ ;;
  good|good42)
    printf '{"schema": 1, "active_slot": "%s", "last_result": "Updated (slot %s)"}' "$slot" "$slot" > "$root/state.json"
    [ "$step" = good ] && exit 0 || exit 42 ;;
  *) exit "$step" ;;
esac
)SH";

// One row is one launch in a fresh install root: the files the launcher finds, what the fake
// programs do at each start, and what must hold once it has ended.
struct Row {
    const char* what;
    std::string state;        // state.json as the launcher finds it
    bool b_complete;          // slots/b/slot_info.json names 0.1.9
    std::string plan_a, plan_b;
    std::vector<std::string> runs;  // "slot arguments", in order
    int exit_code;
    // Expected afterwards (read back); empty texts are not checked.
    std::string active, pending, failed_version, result_has;
    // Failed starts are counted in two places: attempts belongs to the pending slot, crashes to
    // the active one. A pending run that ends with 0 but records no good run leaves attempts at 1
    // and the slot still pending.
    int attempts, crashes;
};

// Slot b waits for its first start while a stays active, so a rollback has somewhere to go.
const std::string pending_b =
    R"({"schema": 1, "active_slot": "a", "pending_slot": "b", "pending_version": "0.1.9", "attempts": 0})";
const std::string active_a = R"({"schema": 1, "active_slot": "a"})";

// Take the row that fails every time: b exits with 1 three times, then a is started in the same
// launch and exits with 0. So four runs are recorded, the launcher returns 0, 0.1.9 becomes the
// failed version and attempts is back at 0.
TEST(Launcher, StartsRestartsCountsAndRollsBack) {
    const Row rows[] = {
        {"pending runs and ends", pending_b, true, "", "0", {"b --x y"}, 0, "a", "b", "", "Starting 0.1.9", 1, 0},
        {"pending proves itself", pending_b, true, "", "good", {"b --x y"}, 0, "b", "", "", "Updated", 0, 0},
        {"restart into the pending slot, then proven", pending_b, true, "", "42\ngood", {"b --x y", "b --x y"}, 0, "b",
         "", "", "Updated", 0, 0},
        {"proven, then asks for a restart: the new active slot", pending_b, true, "", "good42\n0",
         {"b --x y", "b --x y"}, 0, "b", "", "", "", 0, 0},
        {"pending fails every time: rolled back to a at once", pending_b, true, "0", "1\n1\n1",
         {"b --x y", "b --x y", "b --x y", "a --x y"}, 0, "a", "", "0.1.9", "rolled back to slot a", 0, 0},
        {"pending killed by a signal", pending_b, true, "0", "kill\nkill\nkill",
         {"b --x y", "b --x y", "b --x y", "a --x y"}, 0, "a", "", "0.1.9", "signal 9", 0, 0},
        {"one failure, then a good run", pending_b, true, "", "3\ngood", {"b --x y", "b --x y"}, 0, "b", "", "",
         "Updated", 0, 0},
        {"pending slot without slot_info.json", pending_b, false, "0", "0", {"a --x y"}, 0, "a", "", "",
         "was not complete", 0, 0},
        {"active ends", active_a, false, "0", "", {"a --x y"}, 0, "a", "", "", "", 0, 0},
        {"active restarts on 42", active_a, false, "42\n0", "", {"a --x y", "a --x y"}, 0, "a", "", "", "", 0, 0},
        {"active fails", active_a, false, "5", "", {"a --x y"}, 5, "a", "", "", "ended with exit code 5", 0, 1},
        {"state.json killed mid-write", R"({"schema": 1, "active_sl)", false, "0", "", {"a --x y"}, 0, "", "", "", "",
         0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TempDir dir("vh-launcher");
        const fs::path root = dir.path;
        // Both slots get the same script, which tells its slot from the name of its own folder and
        // finds the root two levels above it. The plan file names must therefore match the slot
        // names.
        for (const char* slot : {"a", "b"}) {
            const fs::path program = vh::update::slot_folder(root, slot) / "vanehost";
            vh::test::write_bytes(program, std::string(fake_program));
            fs::permissions(program, static_cast<fs::perms>(0755));
            // The script reads its plan by lines, so the closing newline completes the last step:
            // "42\ngood" gives 42 to the first start and good to the second. A start is written to
            // runs before the plan is read, so even an unplanned start of a slot with an empty
            // plan shows up.
            vh::test::write_bytes(root / (std::string("plan_") + slot), std::string(slot[0] == 'a' ? r.plan_a : r.plan_b) + "\n");
        }
        std::string error;
        // Without slot_info.json a pending b must not be started at all: that row expects a single
        // run, of slot a, and no failed version.
        if (r.b_complete) {
            ASSERT_TRUE(vh::update::write_slot_info(root, "b", "0.1.9", error)) << error;
        }
        vh::test::write_bytes(root / "state.json", r.state);
        // The row is picked by its text, so renaming it in the table would drop this leftover file
        // without failing the test. Both files are cut short and the temporary one names b as
        // active, yet slot a must be the one that starts.
        if (r.what == std::string("state.json killed mid-write"))
            vh::test::write_bytes(root / "state.json.tmp", std::string(R"({"schema": 1, "active_slot": "b", "pen)"));

        std::string out;
        // The launcher keeps --root for itself and hands the rest to the program, which is why the
        // runs read "b --x y". Its exit code is that of the last program, such as 5 in the row
        // where the active slot fails.
        EXPECT_EQ(vh::test::run_tool(VH_LAUNCHER, {"--root", root.string(), "--x", "y"}, &out), r.exit_code) << out;
        std::vector<std::string> runs;
        {
            std::string text = vh::test::read_text(root / "runs");
            // Cuts the record into lines. For "b --x y\na --x y\n" the newlines are at 7 and 15,
            // so at goes 0, 8, 16 and stops at the text's size, leaving no empty last entry. A
            // last line without a newline is taken whole, as substr stops at the end.
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t end = text.find('\n', at);
                runs.push_back(text.substr(at, end - at));
                at = end == std::string::npos ? text.size() : end + 1;
            }
        }
        EXPECT_EQ(runs, r.runs) << out;
        const auto state = vh::update::read_slot_state(root);
        // An empty active skips all the state checks, as the cut state.json row needs. In the
        // other rows an empty pending or failed_version is still compared and means that the field
        // must be empty.
        if (!r.active.empty()) {
            ASSERT_TRUE(state.valid) << vh::test::read_text(root / "state.json");
            EXPECT_EQ(state.active_slot, r.active);
            EXPECT_EQ(state.pending_slot, r.pending);
            EXPECT_EQ(state.failed_version, r.failed_version);
            EXPECT_EQ(state.attempts, r.attempts);
            EXPECT_EQ(state.active_crash_count, r.crashes);
            // An empty result_has is found at position 0, so such rows accept any last_result.
            EXPECT_NE(state.last_result.find(r.result_has), std::string::npos) << state.last_result;
        }
    }
}

// Goes from a plain build folder to an install, starts the program through the installed launcher,
// then tries to install over it.
TEST(Launcher, MakesAnInstallRootFromABuild) {
    TempDir dir("vh-launcher-make");
    const fs::path build = dir / "build";
    // The program echoes its arguments, so the output shows both that it ran and what it was
    // given.
    vh::test::write_bytes(build / "vanehost", std::string("#!/bin/sh\necho \"started $*\"\n"));
    fs::permissions(build / "vanehost", static_cast<fs::perms>(0755));
    vh::test::write_bytes(build / "assets/tindrel-fixtures.json", std::string("{}"));
    const fs::path root = dir / "Cuevane";
    std::string out;
    ASSERT_EQ(vh::test::run_tool(VH_LAUNCHER, {"--make-install", root.string(), "--from", build.string()}, &out), 0)
        << out;
    EXPECT_TRUE(fs::exists(root / "slots/a/assets/tindrel-fixtures.json"));
    EXPECT_TRUE(fs::exists(root / "vanehost-launcher"));
    const auto state = vh::update::read_slot_state(root);
    EXPECT_TRUE(state.valid);
    EXPECT_EQ(state.active_slot, "a");
    // The install is looked up from the slot folder, where a running program lives, not from the
    // root.
    EXPECT_TRUE(vh::update::find_install(root / "slots/a").installed);

    // The installed launcher finds its root by itself.
    ASSERT_EQ(vh::test::run_tool((root / "vanehost-launcher").string(), {"--go"}, &out), 0) << out;
    // The whole output is compared, so the launcher may print nothing of its own on a normal
    // start.
    EXPECT_EQ(out, "started --go\n");

    // An existing install is never overwritten.
    EXPECT_EQ(vh::test::run_tool(VH_LAUNCHER, {"--make-install", root.string(), "--from", build.string()}, &out), 1);
    // Exit code 1 alone could come from another failure, so the reason is checked too.
    EXPECT_NE(out.find("already an install"), std::string::npos) << out;
}

}  // namespace vh_launcher_test
