// Which desk fixtures a pixel output's test pattern holds, and what their changes log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/project/pattern_holds.h"
#include "tests/devices/project/builders.h"

namespace vh::lu {

void PrintTo(const TestHold& h, std::ostream* os) {
  *os << (h.canvas ? "canvas " : "tavik ") << h.universe << "/" << h.address << " " << h.name << " for " << h.label;
}

namespace {

using namespace vh::lu::test;
using Values = std::vector<std::pair<std::int32_t, std::int32_t>>;

const Values kCanvasValues = {{73, 255}, {74, 255}};
const Values kTavikValues = {{1, 255}, {2, 0}};

// Main (canvas c1 at 1/1); Left on Main's layer by default; Right on Main only among its canvases;
// Strand on Main but sending to its strand; Unpatched on Main with control universe 0; Other
// on canvas c2.
Project show() {
  Project p;
  p.canvases = {canvas("c1", "Main", 1, 1), canvas("c2", "Side", 2, 1)};
  Tavik left = tavik("t1", "Left", 3, 1), right = tavik("t2", "Right", 3, 10), strand = tavik("t3", "Strand", 3, 20);
  Tavik unpatched = tavik("t4", "Unpatched", 0, 1), other = tavik("t5", "Other", 3, 30);
  for (Tavik* t : {&left, &right, &unpatched, &other}) t->pt_target = target_canvas_layer;
  left.canvas_id = "c1";
  right.canvas_ids = {"c2", "c1"};
  strand.canvas_id = "c1";
  unpatched.canvas_id = "c1";
  other.canvas_id = "c2";
  p.taviks = {left, right, strand, unpatched, other};
  return p;
}

PatternOutput output(int number, const std::string& follows, bool pattern = true, bool sending = true) {
  return {number, "", pattern, sending, follows};
}

TEST(TestPatternHolds, OnlyFollowingSendingOutputsThatShowTheirPatternHold) {
  const Project p = show();
  EXPECT_TRUE(test_pattern_holds({output(1, "canvas:c1", true, false)}, p).empty());
  EXPECT_TRUE(test_pattern_holds({output(1, "canvas:c1", false, true)}, p).empty());
  EXPECT_TRUE(test_pattern_holds({output(1, "")}, p).empty());
  EXPECT_TRUE(test_pattern_holds({output(1, "screen:c1"), output(2, "canvas:gone"), output(3, "tavik:gone")}, p).empty());
}

TEST(TestPatternHolds, ACanvasHoldsItselfAndTheDevicesOnItsLayer) {
  const Project p = show();
  // Two outputs on the same canvas: one set of holds, labelled with the first.
  const std::vector<TestHold> holds = test_pattern_holds({output(2, "canvas:c1"), output(3, "canvas:c1")}, p);
  const std::vector<TestHold> expected = {
      {1, 1, true, kCanvasValues, "Main", "Output 2"},
      {3, 1, false, kTavikValues, "Left", "Output 2"},
      {3, 10, false, kTavikValues, "Right", "Output 2"},  // on Main only among its canvases
  };
  EXPECT_EQ(holds, expected);  // not Strand (its pixels skip the canvas), not Unpatched, not Other
}

TEST(TestPatternHolds, ADeviceKeyHoldsThatDeviceWhateverItsTarget) {
  Project p = show();
  std::vector<PatternOutput> outputs = {output(4, "tavik:t3"), output(5, "tavik:t4")};
  outputs[0].name = "Bar LEDs";
  EXPECT_EQ(test_pattern_holds(outputs, p), (std::vector<TestHold>{{3, 20, false, kTavikValues, "Strand", "Bar LEDs"}}));
  EXPECT_EQ(tavik_hold(p.taviks[0], "x"), (TestHold{3, 1, false, kTavikValues, "Left", "x"}));
}

TEST(TestPatternHolds, ACanvasAndADeviceOnTheSamePatchAreTwoHolds) {
  Project p = show();
  p.taviks[0].control_universe = 1;  // Left on Main's own patch 1/1
  p.taviks[0].control_address = 1;
  const std::vector<TestHold> holds = test_pattern_holds({output(1, "canvas:c1"), output(2, "tavik:t1")}, p);
  ASSERT_EQ(holds.size(), 3u);
  EXPECT_TRUE(holds[0].canvas);
  EXPECT_FALSE(holds[1].canvas);
  EXPECT_EQ(holds[1].universe, 1);
  EXPECT_EQ(holds[1].label, "Output 1");  // the first asker keeps it
}

TEST(TestPatternHolds, AddHoldSkipsUnpatchedAndRepeatedFixtures) {
  std::vector<TestHold> holds;
  add_hold(holds, {0, 1, true, kCanvasValues, "A", "1"});
  add_hold(holds, {1, 0, true, kCanvasValues, "B", "1"});
  add_hold(holds, {1, -1, false, kTavikValues, "C", "1"});
  EXPECT_TRUE(holds.empty());
  add_hold(holds, {1, 1, true, kCanvasValues, "D", "1"});
  add_hold(holds, {1, 1, true, kCanvasValues, "E", "2"});
  add_hold(holds, {1, 1, false, kTavikValues, "F", "2"});
  ASSERT_EQ(holds.size(), 2u);
  EXPECT_EQ(holds[0].name, "D");
  EXPECT_EQ(holds[1].name, "F");
}

TEST(TestPatternHolds, LogTexts) {
  EXPECT_EQ(test_hold_text({1, 1, true, kCanvasValues, "Main", "Output 2"}),
            "Output 2 shows a test pattern: Main held at master and pass-through at full, above its Tavik items and "
            "the desk, until the output is back in Show mode.");
  EXPECT_EQ(test_hold_text({3, 1, false, kTavikValues, "Left", "Output 7"}),
            "Output 7 shows a test pattern: Left held at full intensity, mode Normal, above its Tavik items and the "
            "desk, until the output is back in Show mode.");
  EXPECT_EQ(test_hold_text({1, 1, true, kCanvasValues, "", "Output 1"}),
            "Output 1 shows a test pattern: a canvas held at master and pass-through at full, above its Tavik items "
            "and the desk, until the output is back in Show mode.");
  EXPECT_EQ(test_hold_text({1, 1, false, kTavikValues, "", "Output 1"}),
            "Output 1 shows a test pattern: a Tavik held at full intensity, mode Normal, above its Tavik items and the "
            "desk, until the output is back in Show mode.");
  EXPECT_EQ(test_hold_release_text({1, 1, true, kCanvasValues, "Main", "Output 2"}),
            "Main: no longer held for a test pattern; its Tavik items and the desk again.");
  EXPECT_EQ(test_hold_release_text({1, 1, false, kTavikValues, "", "Output 2"}),
            "A fixture: no longer held for a test pattern; its Tavik items and the desk again.");
}

// A frame-by-frame run as the controller makes it: only a change posts, and each hold and each
// release is logged once.
TEST(TestPatternHolds, ChangesFromFrameToFrame) {
  Project p;
  p.canvases = {canvas("c1", "Main", 1, 1)};
  std::vector<PatternOutput> outputs = {output(1, "", false), output(2, "canvas:c1", false)};
  std::vector<TestHold> posted;
  std::vector<std::string> log;
  int posts = 0;
  const auto frame = [&] {
    const std::vector<TestHold> now = test_pattern_holds(outputs, p);
    if (!test_holds_differ(posted, now)) return;
    for (std::string& line : test_hold_change_lines(posted, now)) log.push_back(std::move(line));
    posted = now;
    ++posts;
  };
  frame();
  EXPECT_EQ(posts, 0);
  outputs[1].showing_pattern = true;  // Output 2 switched to its test pattern
  frame();
  frame();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            "Output 2 shows a test pattern: Main held at master and pass-through at full, above its Tavik items and "
            "the desk, until the output is back in Show mode.");
  EXPECT_EQ(posts, 1);
  p.canvases[0].name = "Renamed";  // a name alone changes nothing the engine holds
  frame();
  EXPECT_EQ(posts, 1);
  p.canvases[0].control_address = 100;  // a new patch: the old fixture is released, the new one held
  frame();
  EXPECT_EQ(posts, 2);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], "Main: no longer held for a test pattern; its Tavik items and the desk again.");
  outputs[1].showing_pattern = false;  // back in Show mode
  frame();
  frame();
  EXPECT_EQ(posts, 3);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3], "Renamed: no longer held for a test pattern; its Tavik items and the desk again.");
  EXPECT_TRUE(posted.empty());
}

}  // namespace
}  // namespace vh::lu
