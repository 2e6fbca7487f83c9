/*
 * Checks the channel tables of the canvas and device fixtures, the texts of their control values,
 * and the placing of fixture levels on universes. The tables come first, since the later parts
 * build on their channel numbers: rows group the channels into named controls, and place_levels()
 * lays the rows out from a patch address. Channels and slots count from 1 while the vectors count
 * from 0, so channel 73 is found at index 72. In a universe map -1 marks a slot that no fixture
 * covers, as distinct from a level of 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "devices/project/fixtures.h"

namespace vh {
namespace {

using namespace tavikfix;

// The canvas fixture is four layer blocks of 18 channels, 1 to 72, followed by channels 73 to 84
// for the canvas as a whole. The device fixture has three channels.
TEST(FixtureTables, ShapeOfBothTables) {
  ASSERT_EQ(footprint(true), 84);
  ASSERT_EQ(footprint(false), 3);
  for (bool canvas : {true, false}) {
    const std::vector<Channel>& table = channels(canvas);
    for (std::size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i].number, static_cast<std::int32_t>(i + 1));
      // Every coarse byte is followed by its fine byte, and every fine byte follows one.
      if (table[i].wide) {
        // A wide channel at the very end would have no fine byte, and the next lines would read
        // past the table.
        ASSERT_LT(i + 1, table.size());
        EXPECT_TRUE(table[i + 1].fine) << table[i].name;
        EXPECT_EQ(table[i + 1].attribute, table[i].attribute);
      }
      if (table[i].fine) {
        EXPECT_TRUE(i > 0 && table[i - 1].wide) << table[i].name;
      }
    }
  }
  // Layer blocks repeat every 18 channels.
  for (std::int32_t layer = 1; layer <= 4; ++layer) {
    // Layer 2, for example, starts on 18 x 1 + 1 = 19 and has its blend mode on 18 x 1 + 14 = 32.
    const Channel* clip = channel(true, 18 * (layer - 1) + 1);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->name, "clip");
    EXPECT_TRUE(clip->snaps);
    EXPECT_EQ(clip->layer, layer);
    EXPECT_FALSE(clip->live);
    EXPECT_EQ(channel(true, 18 * (layer - 1) + 14)->name, "blend mode");
    EXPECT_TRUE(channel(true, 18 * (layer - 1) + 14)->snaps);
  }
  const Channel* master = channel(true, 73);
  EXPECT_EQ(master->name, "Master intensity");
  EXPECT_TRUE(master->live);
  // Layer 0 marks a channel that belongs to no layer.
  EXPECT_EQ(master->layer, 0);
  EXPECT_TRUE(channel(true, 74)->live);
  EXPECT_FALSE(channel(true, 75)->live);
  EXPECT_EQ(channel(true, 84)->name, "Eye Z (low)");
  EXPECT_EQ(channel(false, 2)->name, "Mode");
  EXPECT_TRUE(channel(false, 2)->snaps);
  EXPECT_TRUE(channel(false, 3)->snaps);
  EXPECT_FALSE(channel(false, 1)->snaps);
  for (const Channel& c : channels(false)) EXPECT_TRUE(c.live);
}

TEST(FixtureTables, ChannelsOutsideTheTable) {
  struct Case {
    bool canvas;
    std::int32_t number;
  };
  // 85 and 4 are one past the end of their tables. An unknown channel has no entry, yet the value
  // functions still answer, as for an 8-bit channel resting at 0.
  for (const Case& c : {Case{true, 0}, Case{true, -1}, Case{true, 85}, Case{false, 4}, Case{false, 0}}) {
    EXPECT_EQ(channel(c.canvas, c.number), nullptr);
    EXPECT_EQ(max_value(c.canvas, c.number), 255);
    EXPECT_EQ(default_value(c.canvas, c.number), 0u);
    EXPECT_EQ(start_value(c.canvas, c.number), 0);
    EXPECT_EQ(start_value_wide(c.canvas, c.number), 0);
  }
}

// The default and the start value are separate things: Master intensity has the default 0 but
// starts at 255.
TEST(FixtureTables, RangesDefaultsAndStartValues) {
  EXPECT_EQ(max_value(true, 2), 65535);  // playhead
  EXPECT_EQ(max_value(true, 3), 255);    // its fine byte
  EXPECT_EQ(max_value(false, 1), 255);
  EXPECT_EQ(default_value(true, 9), 255u);  // X size
  EXPECT_EQ(default_value(true, 73), 0u);
  EXPECT_EQ(start_value(true, 73), 255);
  EXPECT_EQ(start_value(false, 1), 255);
  EXPECT_EQ(start_value(true, 13), 255);  // layer opacity
  EXPECT_EQ(start_value(true, 1), 0);
  // Asked on the coarse channel, the wide form gives the whole pair, 255 x 256 + 255 = 65535.
  // Asked on the fine channel, it gives that one byte.
  EXPECT_EQ(start_value_wide(true, 9), 65535);
  EXPECT_EQ(start_value_wide(true, 10), 255);  // fine byte alone
  EXPECT_EQ(start_value_wide(true, 73), 255);
  EXPECT_EQ(start_value_wide(true, 2), 0);
  EXPECT_EQ(start_value_wide(true, 16), 255);  // saturation, not wide
}

TEST(FixtureTables, BuiltOnceWhateverThreadAsksFirst) {
  std::vector<const Channel*> seen(8);
  std::vector<std::thread> threads;
  // Even threads ask for the canvas table and odd ones for the device table. Each thread writes
  // its own element of a vector that never grows, so no lock is needed, and the results are read
  // after the joins. Equal pointers show that the threads saw the same table.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = channel(i % 2 == 0, 1); });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(seen[i], channel(i % 2 == 0, 1));
}

TEST(ValueTexts, ModeAndCanvasAssignment) {
  struct Case {
    std::int32_t value;
    const char* mode;
    const char* assignment;
  };
  // The values sit on both sides of the steps. Canvas n covers 16n - 8 to 16n + 7, so Canvas 1 is
  // 8 to 23 and Canvas 15 is 232 to 247. Numbers outside 0 to 255 have no text.
  const Case cases[] = {
      {-1, "", ""},
      {0, "Normal", "Velloria default"},
      {7, "Normal", "Velloria default"},
      {8, "Normal", "Canvas 1"},
      {23, "Normal", "Canvas 1"},
      {24, "Normal", "Canvas 2"},
      {39, "Normal", "Canvas 2"},
      {40, "Blackout", "Canvas 3"},
      {119, "Hold", "Canvas 7"},
      {120, "Pass-through only", "Canvas 8"},
      {199, "White out", "Canvas 12"},
      {200, "Identify", "Canvas 13"},
      {247, "Identify", "Canvas 15"},
      {248, "Identify", "Spare"},
      {255, "Identify", "Spare"},
      {256, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mode_text(c.value), c.mode) << c.value;
    EXPECT_EQ(canvas_assignment_text(c.value), c.assignment) << c.value;
  }
  ASSERT_EQ(mode_choices().size(), 6u);
  EXPECT_EQ(mode_choices()[5].value, 200);
  ASSERT_EQ(canvas_assignment_choices().size(), 16u);
  // Every offered value reads back as its own text.
  for (const ValueChoice& c : canvas_assignment_choices()) EXPECT_EQ(canvas_assignment_text(c.value), c.text);
  for (const ValueChoice& c : mode_choices()) EXPECT_EQ(mode_text(c.value), c.text);
  // The last choice is the lowest value of Canvas 15, 16 x 15 - 8 = 232.
  EXPECT_EQ(canvas_assignment_choices()[15].value, 232);
}

}  // namespace

namespace lu {
namespace {

// Twelve rows per layer make 48, and nine more cover channels 73 to 84, which gives 57. Layers
// without a stored name fall back to "Layer 3" and "Layer 4".
TEST(FixtureRows, CanvasRowsUseTheLayerNamesAndEndOnChannel84) {
  Canvas c;
  c.layers = {"A", "B"};
  const std::vector<FixtureRow> rows = canvas_rows(c);
  ASSERT_EQ(rows.size(), 57u);
  EXPECT_EQ(rows[0].name, "A clip");
  EXPECT_EQ(rows[11].name, "A depth");
  EXPECT_EQ(rows[12].name, "B clip");
  EXPECT_EQ(rows[12].first, 19);
  EXPECT_EQ(rows[24].name, "Layer 3 clip");
  EXPECT_EQ(rows[47].name, "Layer 4 depth");
  EXPECT_EQ(rows[48].name, "Master intensity");
  EXPECT_EQ(rows[48].first, 73);
  EXPECT_EQ(rows.back().name, "Eye Z");
  EXPECT_EQ(rows.back().first + rows.back().width - 1, 84);
  // Rows and the channel table agree on where 16-bit pairs lie.
  for (const FixtureRow& r : rows) {
    const tavikfix::Channel* ch = tavikfix::channel(true, r.first);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->wide, r.width == 2) << r.name;
  }
}

TEST(FixtureRows, StartValues) {
  // Only channels 73 and 74 start at 255 here. Layer opacity starts at 0 in the rows, although
  // start_value() gives 255 for channel 13.
  std::vector<std::int32_t> expected(84, 0);
  expected[72] = 255;
  expected[73] = 255;
  EXPECT_EQ(row_start_values(canvas_rows(Canvas{})), expected);
  EXPECT_EQ(row_start_values(tavik_rows()), (std::vector<std::int32_t>{255, 0, 0}));
  EXPECT_TRUE(row_start_values({}).empty());
  // A row of width 2 on channel 2: channel 1, which no row covers, is filled with 0, and 0x1234 is
  // split with the coarse byte first.
  const std::vector<FixtureRow> pair{{2, 2, "p", "", false, false, 0x1234}};
  EXPECT_EQ(row_start_values(pair), (std::vector<std::int32_t>{0, 0x12, 0x34}));
}

// Copies the slots into a vector with the signed type that can hold the -1 of an uncovered slot.
std::vector<std::int16_t> slots_of(const UniverseLevels& u) { return {u.slots.begin(), u.slots.end()}; }

// From address 500, slots 500 to 512 take channels 1 to 13. Channel n after that lands on slot n -
// 13 of universe 3.
TEST(PlaceLevels, FixtureRunsOnIntoTheNextUniverse) {
  std::vector<UniverseLevels> maps;
  place_levels(maps, {}, "canvas:c", 2, 500, canvas_rows(Canvas{}));
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0].universe, 2);
  EXPECT_EQ(maps[1].universe, 3);
  const std::vector<std::int16_t> u2 = slots_of(maps[0]), u3 = slots_of(maps[1]);
  EXPECT_EQ(u2[498], -1);
  for (int s = 500; s <= 512; ++s) EXPECT_EQ(u2[s - 1], 0) << s;
  // Channels 73 and 74 land on slots 60 and 61 of the next universe.
  EXPECT_EQ(u3[59], 255);
  EXPECT_EQ(u3[60], 255);
  EXPECT_EQ(u3[70], 0);   // slot 71: channel 84
  EXPECT_EQ(u3[71], -1);  // slot 72: no fixture
}

TEST(PlaceLevels, HeldLevelsAreLimitedAndOnlyForTheirKey) {
  std::vector<UniverseLevels> maps;
  const std::vector<HeldLevels> held{{"tavik:x", {300}}, {"tavik:other", {1, 2, 3}}, {"tavik:x", {-1, -4}}};
  place_levels(maps, held, "tavik:x", 1, 10, tavik_rows());
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].slots[9], 0);    // 300 then -1, in list order: the later entry wins
  EXPECT_EQ(maps[0].slots[10], 0);   // -4 limited to 0
  EXPECT_EQ(maps[0].slots[11], 0);   // not held: start value
  maps.clear();
  // Without the later entry the first one shows through, limited from 300 to 255.
  place_levels(maps, {{"tavik:x", {300}}}, "tavik:x", 1, 10, tavik_rows());
  EXPECT_EQ(maps[0].slots[9], 255);
}

TEST(PlaceLevels, BadPatchesAndTheLastUniverse) {
  std::vector<UniverseLevels> maps;
  // Universe 0 and the addresses 0 and 513 lie outside the valid range, so these calls do not even
  // add an empty map.
  place_levels(maps, {}, "k", 0, 1, tavik_rows());
  place_levels(maps, {}, "k", 1, 0, tavik_rows());
  place_levels(maps, {}, "k", 1, 513, tavik_rows());
  EXPECT_TRUE(maps.empty());
  // Universe 63999 is the last one. The channels that would run on from it are dropped, and no map
  // for 64000 appears.
  place_levels(maps, {}, "k", 63999, 500, canvas_rows(Canvas{}));
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].universe, 63999);
  EXPECT_EQ(maps[0].slots[511], 0);
  // A later fixture overwrites what an earlier one wrote on the same slots.
  place_levels(maps, {{"k", {7}}}, "k", 63999, 512, tavik_rows());
  EXPECT_EQ(maps[0].slots[511], 7);
  EXPECT_EQ(maps.size(), 1u);
}

}  // namespace
}  // namespace lu
}  // namespace vh
