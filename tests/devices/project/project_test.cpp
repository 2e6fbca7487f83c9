/*
 * Builds small project records in memory and compares the results of their lookups and arithmetic
 * exactly. The early tests cover defaults, generated ids and searches inside a Project, and the
 * middle ones how a Layout becomes a pixel count and a Tavik lists its canvases. The later ones
 * build on these: a universe count follows from pixels and a start address, and tavik_universes
 * merges a Tavik's own ranges with those of its canvases. Each test makes its own records, and the
 * order of the expected lists is checked as well as their content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/project/project.h"

namespace vh::lu {
namespace {

TEST(Project, Defaults) {
  const Project p;
  EXPECT_EQ(p.version, 2);
  EXPECT_TRUE(p.empty());
  const Canvas c;
  EXPECT_EQ(c.width, 256);
  EXPECT_EQ(c.control_universe, 1);
  EXPECT_EQ(c.passthrough.start_universe, 15);
  EXPECT_EQ(c.passthrough.opacity, 255);
  EXPECT_FALSE(c.passthrough.enabled);
  EXPECT_EQ(c.background_opacity, 1.0f);
  const Tavik t;
  EXPECT_EQ(t.color_order, "native");
  EXPECT_EQ(t.layout.kind, layout_grid);
  EXPECT_EQ(t.layout.cols, 8);
  EXPECT_EQ(t.transform.scale_x, 1);
  EXPECT_EQ(t.device.reported_outputs, -1);
  EXPECT_EQ(color_orders, (std::vector<std::string>{"native", "rgb", "rbg", "grb", "gbr", "brg", "bgr"}));
}

// Accepts exactly eight lower-case hex digits: "00c0ffee" passes, "00C0FFEE" does not. An id that
// lost its leading zeros would fail on the size.
bool hex8(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

TEST(Project, NewRecordsGetPrefixedIds) {
  const Canvas c = new_canvas("Wall");
  // rfind from position 0 can match only at the very start, so this tests the prefix. It is an
  // ASSERT because substr(7) throws on an id shorter than seven characters.
  ASSERT_EQ(c.id.rfind("canvas-", 0), 0u);
  EXPECT_TRUE(hex8(c.id.substr(7))) << c.id;
  EXPECT_EQ(c.name, "Wall");
  EXPECT_EQ(c.layers, (std::vector<std::string>{"Layer 1", "Layer 2", "Layer 3", "Layer 4"}));
  const Tavik t = new_tavik("Left");
  ASSERT_EQ(t.id.rfind("tavik-", 0), 0u);
  EXPECT_TRUE(hex8(t.id.substr(6))) << t.id;
  EXPECT_EQ(t.name, "Left");
  EXPECT_NE(new_tavik("x").id, new_tavik("x").id);
}

TEST(Project, LookupsAndCanvasNumbers) {
  Project p;
  p.canvases.resize(3);
  p.canvases[0].id = "a";
  p.canvases[1].id = "";
  p.canvases[2].id = "a";
  p.taviks.resize(1);
  p.taviks[0].id = "t";
  EXPECT_EQ(p.find_canvas("a"), &p.canvases[0]);
  EXPECT_EQ(p.find_canvas(""), &p.canvases[1]);
  EXPECT_EQ(p.find_canvas("b"), nullptr);
  EXPECT_EQ(p.find_tavik("t"), &p.taviks[0]);
  // Numbers count from 1, which leaves 0 free to mean not found.
  EXPECT_EQ(p.canvas_number("a"), 1);
  EXPECT_EQ(p.canvas_number(""), 2);
  EXPECT_EQ(p.canvas_number("zz"), 0);
}

TEST(Project, FindByMacNeedsHexDigitsAndABoundDevice) {
  EXPECT_EQ(normalize_mac("AA:BB:CC:01:02:03"), "aabbcc010203");
  EXPECT_EQ(normalize_mac("aa-bb-cc-01-02-03"), "aabbcc010203");
  EXPECT_EQ(normalize_mac("xyz:-"), "");
  Project p;
  p.taviks.resize(3);
  p.taviks[0].bound = true;  // empty MAC
  p.taviks[1].device.mac = "AA:BB:CC:01:02:03";  // not bound
  p.taviks[2].bound = true;
  p.taviks[2].device.mac = "aa-bb-cc-01-02-03";
  EXPECT_EQ(p.find_by_mac("aabbcc010203"), &p.taviks[2]);
  // taviks[0] is bound and has an empty MAC, so an empty query would match it if it were not
  // refused. The next two queries hold no hex digit and normalize to the same empty text.
  EXPECT_EQ(p.find_by_mac(""), nullptr);
  EXPECT_EQ(p.find_by_mac(":-:-"), nullptr);
  EXPECT_EQ(p.find_by_mac("ghij"), nullptr);
  p.taviks[2].bound = false;
  EXPECT_EQ(p.find_by_mac("AABBCC010203"), nullptr);
}

TEST(Layout, PixelCountsAndMatrix) {
  Layout grid;
  grid.cols = 300;
  grid.rows = 300;
  // 300 x 300 is 90000, capped at 65535, while matrix() still reports the full sides.
  EXPECT_EQ(grid.pixel_count(), 65535);
  EXPECT_EQ(grid.matrix(), (LayoutMatrix{300, 300, false}));
  grid.cols = 0;
  EXPECT_EQ(grid.pixel_count(), 0);
  grid.cols = 2000000000;  // the product does not fit 32 bits
  grid.rows = 2000000000;
  EXPECT_EQ(grid.pixel_count(), 65535);
  // The product of the two sides is +9, so the sign has to be judged on each side and not on the
  // product.
  grid.cols = -3;
  grid.rows = -3;
  EXPECT_EQ(grid.pixel_count(), 0);

  Layout strip;
  strip.kind = layout_strip;
  strip.count = -5;
  EXPECT_EQ(strip.pixel_count(), 0);
  strip.count = 100;
  EXPECT_EQ(strip.matrix(), (LayoutMatrix{100, 1, false}));

  Layout points;
  points.kind = layout_points;
  points.points.resize(7);
  EXPECT_EQ(points.pixel_count(), 7);
  EXPECT_EQ(points.matrix(), (LayoutMatrix{7, 1, false}));

  Layout odd;
  odd.kind = 9;
  EXPECT_EQ(odd.pixel_count(), 0);
}

TEST(Tavik, CanvasesPutTheDefaultLast) {
  Tavik t;
  t.canvas_id = "A";
  t.canvas_ids = {"B", "A"};
  EXPECT_EQ(t.canvases(), (std::vector<std::string>{"B", "A"}));
  t.canvas_ids = {};
  EXPECT_EQ(t.canvases(), (std::vector<std::string>{"A"}));
  // The default is appended only when the list lacks it; above, "A" was already there and was not
  // repeated.
  t.canvas_ids = {"B"};
  EXPECT_EQ(t.canvases(), (std::vector<std::string>{"B", "A"}));
  t.canvas_id.clear();
  EXPECT_EQ(t.canvases(), (std::vector<std::string>{"B"}));
}

TEST(Universes, ForPixels) {
  struct Case {
    std::int64_t pixels;
    std::int32_t address;
    std::int32_t universes;
  };
  // A pixel takes 3 slots and is not split over two universes, so one holds 170 of them. 341
  // pixels from address 1 need 1023 slots, which two universes would cover, yet they take 170 +
  // 170 + 1, so 3. Addresses below 1 count as 1, and one past 512 leaves no room in the first
  // universe.
  const Case cases[] = {
      {170, 1, 1}, {171, 1, 2}, {341, 1, 3}, {170, 4, 2}, {1, 511, 2}, {0, 1, 1},
      {-4, 1, 1},  {1, 0, 1},   {170, -7, 1}, {1, 600, 2}, {340, 513, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(universes_for_pixels(c.pixels, c.address), c.universes) << c.pixels << " from " << c.address;
}

TEST(Universes, AddOnlyMissingOnesAndNothingPastTheLast) {
  std::vector<std::int32_t> list{3};
  add_universes(list, 2, 3);
  EXPECT_EQ(list, (std::vector<std::int32_t>{3, 2, 4}));
  // The range 0 to 4 contains universe 1, which the list lacks, yet nothing is added: a start
  // below 1 drops the whole range.
  add_universes(list, 0, 5);
  add_universes(list, -2, 5);
  EXPECT_EQ(list.size(), 3u);
  std::vector<std::int32_t> high;
  add_universes(high, 63998, 1000000000);
  EXPECT_EQ(high, (std::vector<std::int32_t>{63998, 63999}));
}

TEST(Universes, OfADevice) {
  Project p;
  Canvas a;
  a.id = "A";
  a.control_universe = 7;
  a.control_address = 430;  // 84 channels run past slot 512
  a.passthrough.enabled = true;
  a.passthrough.start_universe = 20;
  a.passthrough.matrix_w = 20;
  a.passthrough.matrix_h = 10;  // 200 pixels from address 1: 2 universes
  Canvas b;
  b.id = "B";
  b.control_universe = 0;  // no fixture universe, but its matrix still counts
  b.passthrough.enabled = true;
  b.passthrough.start_universe = 7;
  b.passthrough.matrix_w = 1;
  b.passthrough.matrix_h = 1;
  p.canvases = {a, b};

  Tavik t;
  t.control_universe = 4;
  t.control_address = 511;
  t.layout.cols = 10;
  t.layout.rows = 20;  // 200 pixels
  t.pt_universe = 5;
  t.canvas_ids = {"B", "missing"};
  t.canvas_id = "A";
  // 4 is the fixture universe and 5 and 6 carry the 200 pixels. B adds 7 for its matrix, and A
  // adds 7 and 8 for its fixture and 20 and 21 for its matrix. The shared 7 appears once, the
  // unknown id adds nothing, and the result is ascending although B is listed before A.
  EXPECT_EQ(tavik_universes(p, t), (std::vector<std::int32_t>{4, 5, 6, 7, 8, 20, 21}));

  Tavik bare;
  bare.control_universe = 4;
  bare.control_address = 0;  // adds no fixture universe
  bare.layout.cols = 0;      // no pixels: no pixel universe
  EXPECT_TRUE(tavik_universes(p, bare).empty());
  EXPECT_EQ(bare.universe_count(), 1);
  bare.control_address = 513;
  EXPECT_TRUE(tavik_universes(p, bare).empty());

  // A matrix whose size does not fit 32 bits stays bounded by the last universe.
  p.canvases[1].passthrough.matrix_w = 2000000000;
  p.canvases[1].passthrough.matrix_h = 2000000000;
  bare.canvas_ids = {"B"};
  const std::vector<std::int32_t> many = tavik_universes(p, bare);
  EXPECT_EQ(many.front(), 7);
  EXPECT_EQ(many.back(), 63999);
}

TEST(HashText, FnvStepsWithASeparator) {
  std::uint64_t h = 14695981039346656037ULL;
  // Empty text still makes one step with the separator byte 0xFF, so an empty field changes the
  // hash too. That byte cannot occur in valid UTF-8 text.
  hash_text(h, "");
  EXPECT_EQ(h, (14695981039346656037ULL ^ 0xFFu) * 1099511628211ULL);
  std::uint64_t ab = 1, a_b = 1;
  hash_text(ab, "ab");
  hash_text(a_b, "a");
  hash_text(a_b, "b");
  EXPECT_NE(ab, a_b);  // the separator keeps "ab" apart from "a" + "b"
}

}  // namespace
}  // namespace vh::lu
