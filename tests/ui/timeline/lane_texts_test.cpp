// The short texts of the per-cue editor's lanes.
#include "ui/timeline/lane_texts.h"

#include <gtest/gtest.h>

#include "devices/project/project.h"
#include "show/cue.h"
#include "stage/stage.h"

namespace vh {
namespace {

TEST(LaneTexts, DecibelsWithATrueMinus) {
    // Both -0.04 and 0.04 round to zero at one decimal, and a rounded zero carries no minus; -0.06
    // rounds to 0.1 and keeps it.
    EXPECT_EQ(db_text(-0.04), "0.0 dB");
    EXPECT_EQ(db_text(0.04), "0.0 dB");
    EXPECT_EQ(db_text(-6), "\u22126.0 dB");
    EXPECT_EQ(db_text(-0.06), "\u22120.1 dB");
    // 3.25 is exact in binary, so this is a true tie: it goes to the even digit, where rounding
    // half up would give 3.3.
    EXPECT_EQ(db_text(3.25), "3.2 dB");
    EXPECT_EQ(db_text(-120), "\u2212inf dB");
    EXPECT_EQ(db_text(-500), "\u2212inf dB");
}

TEST(LaneTexts, OutputsAndPlacement) {
    EXPECT_EQ(outputs_label({}), "Every output");
    EXPECT_EQ(outputs_label({3}), "Output 3");
    EXPECT_EQ(outputs_label({1, 3}), "Outputs 1, 3");
    Stage stage;
    Screen left;
    left.id = "s1";
    left.name = "Left wall";
    Screen right;
    right.id = "s2";
    right.name = "Right wall";
    stage.screens = {left, right};
    Video v;
    // "gone" matches no screen of the stage, so it is skipped without leaving a stray comma.
    v.screens = {"s1", "gone", "s2"};
    v.outputs = {1, 3};
    EXPECT_EQ(placement_text(v, stage), "Left wall, Right wall + outputs 1, 3");
    v.on_outputs = false;
    EXPECT_EQ(placement_text(v, stage), "Left wall, Right wall");
    // on_outputs is still false here, so the fallback to the outputs label ignores that flag.
    v.screens = {"gone"};
    EXPECT_EQ(placement_text(v, stage), "Outputs 1, 3") << "no screen found: the outputs label alone";
}

TEST(LaneTexts, TavikTargetsAndLevels) {
    lu::Project project;
    project.canvases.emplace_back();
    project.canvases.back().id = "c1";
    TavikItem item;
    EXPECT_FALSE(tavik_target_missing(project, item)) << "no target: nothing missing";
    item.fixture = "canvas:c1";
    EXPECT_FALSE(tavik_target_missing(project, item));
    item.fixture = "canvas:c2";
    EXPECT_TRUE(tavik_target_missing(project, item));
    item.fixture = "tavik:d1";
    EXPECT_TRUE(tavik_target_missing(project, item));
    item.fixture = "lamp:x";
    EXPECT_TRUE(tavik_target_missing(project, item));
    EXPECT_EQ(tavik_levels_text(item), "Sets nothing");
    // The fixture is still the missing "lamp:x", yet channel 1 gets its name: 255 reads as 100 %,
    // while channel 4 shows its raw 10.
    item.levels = {{1, 255}, {4, 10}};
    EXPECT_EQ(tavik_levels_text(item), "Intensity 100 % \u00B7 ch 4 10") << "by the device fixture's names";
}

}  // namespace
}  // namespace vh
