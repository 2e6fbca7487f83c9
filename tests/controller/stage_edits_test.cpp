// Edits of the stage's screens through the controller: one undo step, checked values, no step
// for an id that names nothing.
#include "controller_rig.h"

#include "app/log.h"
#include "output/output_host.h"
#include "stage/stage.h"

#include <gtest/gtest.h>

namespace vh::test {
namespace {

// Drives a ControllerRig through single edits of a screen or an output, then compares the show,
// the undo history and the log with what was there before. Screen edits go through edit_screen,
// which finds the screen by id, runs the caller's function on it, corrects the values and records
// one undo step. Outputs are changed on the controller's output_host, which is read back directly.
// Log checks depend on order: the sequence number is taken before the edit, so that the snapshot
// after it holds just that edit's lines.
TEST(StageEdits, AScreenEditIsOneCheckedStep) {
    ControllerRig rig;
    rig.c().history.apply("Add screens", [](Show& show) {
        Screen& a = show.stage.screens.emplace_back();
        a.id = "a";
        a.name = "Cyc";
        Screen& b = show.stage.screens.emplace_back();
        b.id = "b";
        b.name = "Other";
    });
    // A full copy, taken after the setup step, so the last check can compare the whole show and
    // not just the edited screen.
    const Show before = rig.c().history.show();
    const std::size_t steps = rig.c().history.undo_steps().size();

    rig.c().edit_screen("a", "Screen pixels (match output)", [](Screen& s) {
        s.pixels_across = 3840;
        s.pixels_down = 2160;
    });
    const Stage& stage = rig.c().history.show().stage;
    EXPECT_EQ(stage.find_screen("a")->pixels_across, 3840);
    EXPECT_EQ(stage.find_screen("a")->pixels_down, 2160);
    EXPECT_EQ(stage.find_screen("b")->pixels_across, 1920) << "only the named screen changes";
    EXPECT_EQ(rig.c().history.undo_steps().size(), steps + 1);
    EXPECT_EQ(rig.c().history.undo_label(), "Screen pixels (match output)");

    // A value out of range is corrected inside the same edit and said once under "Stage".
    uint64_t mark = Log::get().latest_sequence();
    // The width is limited, not refused: 100000 becomes 16384 before the step is kept, so undo and
    // redo never see the raw value.
    rig.c().edit_screen("a", "Pixels", [](Screen& s) { s.pixels_across = 100000; });
    EXPECT_EQ(rig.c().history.show().stage.find_screen("a")->pixels_across, 16384);
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].category, "Stage");
    EXPECT_EQ(entries[0].level, 1);
    // rfind with position 0 can match only at the start, so a result of 0 means the line begins
    // with the screen's name.
    EXPECT_EQ(entries[0].message.rfind("Cyc: ", 0), 0u) << entries[0].message;

    const std::size_t now = rig.c().history.undo_steps().size();
    int called = 0;
    rig.c().edit_screen("gone", "Nothing", [&](Screen&) { ++called; });
    EXPECT_EQ(called, 0);
    EXPECT_EQ(rig.c().history.undo_steps().size(), now) << "no step for an id that names nothing";

    // Two undos reach the copy because two edits made steps, 3840 x 2160 and then 16384. A step
    // left by the edit of "gone" would leave the show one edit short.
    rig.c().undo();
    rig.c().undo();
    EXPECT_EQ(rig.c().history.show(), before);
}

TEST(StageEdits, APixelOutputFollowsOrIsSetByHand) {
    ControllerRig rig;
    OutputHost& host = rig.c().output_host;
    const std::int32_t out = host.add_pixel_output(16, 8, "", 0);
    rig.c().set_output_follows(out, "canvas:abc");
    EXPECT_EQ(host.find_output(out)->follows, "canvas:abc");
    const uint64_t mark = Log::get().latest_sequence();
    rig.c().set_output_follows(out, "");
    EXPECT_EQ(host.find_output(out)->follows, "");
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Output " + std::to_string(out) + ": size and patch set by hand.");
}

}  // namespace
}  // namespace vh::test
