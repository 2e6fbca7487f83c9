#include "app/frame_rate.h"

#include <gtest/gtest.h>

namespace vh {
namespace {

TEST(FrameRate, StandardRatesAndTexts) {
  EXPECT_EQ(standard_frame_rate_index({60, 1}), 0);
  EXPECT_EQ(standard_frame_rate_index({120, 2}), 0);
  EXPECT_EQ(standard_frame_rate_index({60000, 1001}), 1);
  EXPECT_EQ(standard_frame_rate_index({50, 1}), 2);
  EXPECT_EQ(standard_frame_rate_index({24, 1}), 5);
  EXPECT_EQ(standard_frame_rate_index({30000, 1001}), -1);
  EXPECT_EQ(standard_frame_rate_index({0, 0}), -1);

  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(standard_frame_rate_index(standard_frame_rate(i)), i);
  EXPECT_EQ(standard_frame_rate(7), (FrameRate{60, 1}));
  EXPECT_EQ(standard_frame_rate(-1), (FrameRate{60, 1}));

  EXPECT_EQ(frame_rate_text({24, 1}), "24 Hz");
  EXPECT_EQ(frame_rate_text({60000, 1001}), "59.94 Hz");
  EXPECT_EQ(frame_rate_text({120, 2}), "60.00 Hz");
}

TEST(FrameClock, NeverStartedGivesZeros) {
  FrameClock c;
  FrameTick t = c.tick(5'000'000'000);
  EXPECT_EQ(t.frame, 0);
  EXPECT_EQ(t.skipped, 0u);
  EXPECT_FALSE(t.late);
  EXPECT_FALSE(c.started);
}

TEST(FrameClock, FirstTicksAtSixtyHertz) {
  FrameClock c;
  c.start({60, 1}, 0);
  EXPECT_EQ(c.next_due(), 0);
  EXPECT_EQ(c.tick(0).frame, 0);
  EXPECT_EQ(c.next_due(), 16'666'666);

  // Woke 1 ns early for frame 1: computed frame is 0 again, but a frame never repeats.
  FrameTick early = c.tick(16'666'666);
  EXPECT_EQ(early.frame, 1);
  EXPECT_EQ(early.skipped, 0u);
  EXPECT_EQ(early.late_by, 0.0);

  FrameClock d;
  d.start({60, 1}, 0);
  d.tick(0);
  FrameTick exact = d.tick(16'666'667);
  EXPECT_EQ(exact.frame, 1);
  EXPECT_DOUBLE_EQ(exact.late_by, 0.000001);
  EXPECT_FALSE(exact.late);

  // 100 ms after start: frame 6 is due exactly then; frames 2..5 were skipped.
  FrameTick jump = c.tick(100'000'000);
  EXPECT_EQ(jump.frame, 6);
  EXPECT_EQ(jump.skipped, 4u);
  EXPECT_EQ(jump.late_by, 0.0);
  EXPECT_FALSE(jump.late);
}

TEST(FrameClock, LatenessThresholdIsAQuarterFrame) {
  struct Case {
    int64_t late_ns;
    bool late;
  } cases[] = {{4'100'000, false}, {4'166'666, false}, {4'166'667, true}, {4'200'000, true}};
  for (const Case& k : cases) {
    FrameClock c;
    c.start({60, 1}, 0);
    c.tick(0);
    FrameTick t = c.tick(c.next_due() + k.late_ns);
    EXPECT_EQ(t.frame, 1);
    EXPECT_EQ(t.late, k.late) << k.late_ns;
    EXPECT_NEAR(t.late_by, double(k.late_ns) / 1e6, 1e-9);
  }
  FrameClock ntsc;
  ntsc.start({60000, 1001}, 0);
  EXPECT_EQ(ntsc.frame_length_ns(), 16'683'333);
}

TEST(FrameClock, RateChangeGoesOnNumberingWithoutSkips) {
  FrameClock c;
  c.start({60, 1}, 0);
  c.tick(0);
  int64_t t = 0;
  while (c.last < 119) c.tick(t = c.next_due());
  ASSERT_EQ(c.last, 119u);

  c.set_rate({25, 1}, t + 5'000'000);
  EXPECT_EQ(c.next_due(), t + 5'000'000);
  FrameTick first = c.tick(t + 5'000'000 + 80'000'000);  // two 25/1 frames later
  EXPECT_EQ(first.frame, 122);
  EXPECT_EQ(first.skipped, 0u);
  EXPECT_EQ(c.next_due(), t + 5'000'000 + 120'000'000);

  FrameClock fresh;
  fresh.set_rate({25, 1}, 1000);  // not started: starts here
  EXPECT_TRUE(fresh.started);
  EXPECT_EQ(fresh.tick(1000).frame, 0);
}

// Exact arithmetic: after a day at 59.94 the due times still land on whole frames.
TEST(FrameClock, LongRunsStayExact) {
  FrameClock c;
  const int64_t origin = 777;
  c.start({60000, 1001}, origin);
  const int64_t day_frames = 86400LL * 60000 / 1001;  // 5 178 821 frames
  int64_t due = c.due_time(day_frames);
  // Due times are truncated to whole nanoseconds, so the frame begins within 1 ns of them.
  EXPECT_EQ(c.frame_at(due + 1), day_frames);
  EXPECT_EQ(c.frame_at(due - 1), day_frames - 1);
  // 60000 frames take exactly 1001 s.
  EXPECT_EQ(c.due_time(60000 * 24), origin + 1001LL * 24 * 1'000'000'000);
  // Years of steady clock do not overflow.
  const int64_t years = 30LL * 365 * 86400 * 1'000'000'000;
  int64_t f = c.frame_at(origin + years);
  EXPECT_LE(c.due_time(f), origin + years);
  EXPECT_GE(c.due_time(f + 1), origin + years);
  EXPECT_EQ(c.frame_at(c.due_time(f + 1) + 1), f + 1);
}

}  // namespace
}  // namespace vh
