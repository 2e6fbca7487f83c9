/*
 * Checks the plain value side of tracker references and follow targets, with no service or JSON
 * involved. References are compared and turned into labels, rows are searched by follow value, and
 * a follow value is turned into a DMX level that must read back as the same value. Two small
 * builders make the references for the tests. Follow values run from 1 to 100, and 0 stands for no
 * target or no free value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/service/tracker_ref.h"

namespace vh {
namespace {

TrackerRef tindrel(std::int32_t id) { return {TrackerKind::tindrel, id, ""}; }
TrackerRef psn(const char* source, std::int32_t id) { return {TrackerKind::psn, id, source}; }

TEST(TrackerRef, DefaultAndEquality) {
  const TrackerRef none;
  EXPECT_EQ(none.kind, TrackerKind::none);
  EXPECT_EQ(none.id, 0);
  EXPECT_FALSE(none.names_tracker());
  EXPECT_TRUE(tindrel(0).names_tracker());
  EXPECT_EQ(psn("10.0.0.5", 3), psn("10.0.0.5", 3));
  EXPECT_NE(psn("10.0.0.5", 3), psn("10.0.0.6", 3));
  EXPECT_NE(psn("10.0.0.5", 3), psn("10.0.0.5", 4));
  // The kind counts in the comparison, even when id and source are the same.
  EXPECT_NE(tindrel(3), psn("", 3));
  TrackerRef r;
  r.assign(psn("a", 1));
  EXPECT_EQ(r, psn("a", 1));
}

TEST(TrackerRef, Labels) {
  const std::string sep = " \xE2\x80\xBA ";
  EXPECT_EQ(tracker_label(tindrel(12), ""), "Tindrel" + sep + "12");
  EXPECT_EQ(tracker_label(tindrel(12), "Lead"), "Tindrel" + sep + "Lead");
  EXPECT_EQ(tracker_label(psn("10.0.0.5", 3), ""), "10.0.0.5" + sep + "3");
  EXPECT_EQ(tracker_label(psn("10.0.0.5", 3), "Lead"), "10.0.0.5" + sep + "3 Lead");
  EXPECT_EQ(tracker_label(TrackerRef{}, "ignored"), "None");
  EXPECT_EQ(tracker_label_or(psn("10.0.0.5", 3), "Named"), "Named");
  EXPECT_EQ(tracker_label_or(tindrel(-4), ""), "Tindrel" + sep + "-4");
}

TEST(FollowTargets, FindAndFirstFree) {
  const std::vector<FollowTargetRow> rows{{0, tindrel(9)}, {2, tindrel(1)}, {1, psn("a", 1)}, {2, tindrel(2)}};
  EXPECT_EQ(find_follow_target(rows, 0), nullptr);  // even though a row holds 0
  EXPECT_EQ(find_follow_target(rows, -1), nullptr);
  // Two rows hold value 2; the first in list order wins, and the pointer goes into the caller's
  // vector.
  EXPECT_EQ(find_follow_target(rows, 2), &rows[1]);
  EXPECT_EQ(find_follow_target(rows, 7), nullptr);

  // Values in the second list count as taken too: 1 and 2 are in rows and 3 is listed, so 4 is the
  // first free.
  EXPECT_EQ(first_free_follow_value({{1, {}}, {2, {}}}, {3}), 4);
  EXPECT_EQ(first_free_follow_value({}, {}), 1);
  std::vector<FollowTargetRow> full;
  for (std::int32_t v = 1; v <= 100; ++v) full.push_back({v, {}});
  EXPECT_EQ(first_free_follow_value(full, {}), 0);
  full.pop_back();
  // The rows leave only 100 open and the second list takes it, so the answer is 0, as for a full
  // table.
  EXPECT_EQ(first_free_follow_value(full, {100}), 0);
  EXPECT_EQ(first_free_follow_value(full, {}), 100);
}

TEST(FollowTargets, DmxLevelIsTheMiddleOfItsBand) {
  struct Case {
    std::int32_t value;
    int level;
  };
  // Value 2 covers 1.5 to 2.5 percent, about 3.8 to 6.4 of 255, so its middle is cut to 5. Value
  // 100 has only the half band from 99.5 percent, 253.7 to 255, hence 254. Values out of range are
  // limited first.
  for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{2, 5}, Case{50, 127}, Case{99, 252}, Case{100, 254}, Case{-5, 0},
                        Case{150, 254}})
    EXPECT_EQ(follow_value_to_dmx(c.value), c.level) << c.value;
  // Every value's level reads back as that value.
  for (std::int32_t v = 0; v <= 100; ++v) {
    const int level = follow_value_to_dmx(v);
    EXPECT_EQ(static_cast<std::int32_t>(std::lround(level / 255.0 * 100.0)), v);
  }
}

}  // namespace
}  // namespace vh
