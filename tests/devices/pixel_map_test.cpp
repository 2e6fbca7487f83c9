// Pixel maps: layouts, placement, overrides, the map id and the set_map chunks, checked by hand
// and by a Node script that decodes the chunks and recomputes every point with Math.fround.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "device_peers.h"
#include "devices/pixel_map.h"
#include "devices/project/project.h"
#include "devices/tavik_json.h"

namespace {

using vh::PixelPoint;

vh::PixelMapLayout grid_layout(std::uint16_t cols, std::uint16_t rows, bool serpentine) {
  vh::PixelMapLayout l;
  l.kind = 0;
  l.cols = cols;
  l.rows = rows;
  l.serpentine = serpentine;
  return l;
}

// Builds the expected points with z 0, which is what a layout gives before any placement.
std::vector<PixelPoint> flat(std::initializer_list<std::pair<float, float>> xy) {
  std::vector<PixelPoint> out;
  for (const auto& [x, y] : xy) out.push_back({x, y, 0});
  return out;
}

// Copies the float's bits so that two values can be compared exactly. An == would take 0.0 and
// -0.0 as equal.
std::uint32_t bits_of(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

}  // namespace

TEST(PixelMap, Layouts) {
  // Points sit at cell centres, hence the halves. With serpentine on, odd rows run from right to
  // left: pixel 3 of this 3 x 2 grid is below pixel 2 at x 2.5, and not back at x 0.5.
  EXPECT_EQ(vh::pixel_layout_points(grid_layout(3, 2, true)),
            flat({{0.5f, 0.5f}, {1.5f, 0.5f}, {2.5f, 0.5f}, {2.5f, 1.5f}, {1.5f, 1.5f}, {0.5f, 1.5f}}));
  EXPECT_EQ(vh::pixel_layout_points(grid_layout(3, 2, false)),
            flat({{0.5f, 0.5f}, {1.5f, 0.5f}, {2.5f, 0.5f}, {0.5f, 1.5f}, {1.5f, 1.5f}, {2.5f, 1.5f}}));

  // Pixel i of a strip is at x = i * spacing + 0.5, so spacing 2 puts the third at 4.5.
  vh::PixelMapLayout strip;
  strip.kind = 1;
  strip.count = 3;
  strip.spacing = 2;
  EXPECT_EQ(vh::pixel_layout_points(strip), flat({{0.5f, 0.5f}, {2.5f, 0.5f}, {4.5f, 0.5f}}));
  // Zero, negative and very small spacings are all raised to 0.01, so pixels cannot fall on one
  // spot or run backwards. The expected values are worked in floats in the same way, as the
  // comparison is exact.
  for (float spacing : {0.0f, -4.0f, 0.001f}) {
    strip.spacing = spacing;
    EXPECT_EQ(vh::pixel_layout_points(strip), flat({{0.5f, 0.5f}, {0.01f + 0.5f, 0.5f}, {2 * 0.01f + 0.5f, 0.5f}})) << spacing;
  }

  // Listed points are used as they are, without the half-cell offset of grids and strips.
  vh::PixelMapLayout points;
  points.kind = 2;
  points.points = {{1, 2}, {-3, 4.25f}};
  EXPECT_EQ(vh::pixel_layout_points(points), flat({{1, 2}, {-3, 4.25f}}));

  // Nothing to build: no points, and no set_map message.
  vh::PixelMapLayout other = grid_layout(4, 4, false);
  // At this level an unknown kind gives no points. The config's own function differs and takes an
  // unknown kind as a grid, see ConfigLayoutFieldsAreClamped.
  other.kind = 3;
  vh::PixelMapLayout empty_strip;
  empty_strip.kind = 1;
  for (const vh::PixelMapLayout& l : {grid_layout(0, 5, false), grid_layout(5, 0, true), empty_strip, other}) {
    EXPECT_TRUE(vh::pixel_layout_points(l).empty());
    EXPECT_TRUE(vh::tavik_msg_set_map(vh::pixel_map_points(l, {}, {}), 1).empty());
  }
}

// A grid read from a file may say 65535 x 65535, 4.29 billion points: a push or the 3D view
// builds only the 65535 a map can address.
TEST(PixelMap, HugeLayoutsBuildAtMostAMapsWorthOfPoints) {
  // The limit falls inside the first row: the last point is column 65534, so x is 65534.5 and y is
  // still 0.5.
  const std::vector<PixelPoint> grid = vh::pixel_layout_points(grid_layout(65535, 65535, true));
  ASSERT_EQ(grid.size(), 65535u);
  EXPECT_EQ(grid.back(), (PixelPoint{65534.5f, 0.5f, 0}));
  // With two columns, point 65534 is the first of row 32767. That row runs backwards, so it starts
  // at x 1.5.
  const std::vector<PixelPoint> tall = vh::pixel_layout_points(grid_layout(2, 65535, true));
  ASSERT_EQ(tall.size(), 65535u);
  EXPECT_EQ(tall.back(), (PixelPoint{1.5f, 32767.5f, 0})) << "row 32767 is odd: it runs backwards";

  vh::TavikConfig config;
  config.layout_kind = 0;
  // The product of these two does not fit in 32 bits, so the limit must hold before or without
  // such a multiplication.
  config.layout_cols = 2000000000;
  config.layout_rows = 2000000000;
  EXPECT_EQ(vh::tavik_config_points(config).size(), 65535u);
  config.layout_kind = 2;
  // A list of single points is cut to the same 65535.
  config.layout_points.resize(70000);
  EXPECT_EQ(vh::tavik_config_points(config).size(), 65535u);

  vh::lu::Tavik device;
  device.layout.kind = vh::lu::layout_grid;
  device.layout.cols = 65535;
  device.layout.rows = 65535;
  // The project's own pixel count must agree with the number of points built, also where the limit
  // applies.
  EXPECT_EQ(vh::tavik_pixel_points(device).size(), std::size_t(device.layout.pixel_count()));
}

TEST(PixelMap, ConfigLayoutFieldsAreClamped) {
  vh::TavikConfig c;
  c.layout_kind = 1;
  c.layout_count = 70000;
  EXPECT_EQ(vh::tavik_config_points(c).size(), 65535u);
  c.layout_kind = 0;
  // A negative count becomes 0 and gives an empty map. Read as unsigned it would turn into a huge
  // one.
  c.layout_cols = -3;
  c.layout_rows = 4;
  EXPECT_TRUE(vh::tavik_config_points(c).empty());
  c.layout_kind = 9;  // any other kind counts as a grid
  c.layout_cols = 2;
  c.layout_rows = 1;
  EXPECT_EQ(vh::tavik_config_points(c), flat({{0.5f, 0.5f}, {1.5f, 0.5f}}));
  // Override indices are clamped like the counts: beyond the last pixel they do nothing.
  c.overrides = {{70000, 9, 9, 9}, {1, 7, 8, 9}};
  EXPECT_EQ(vh::tavik_config_points(c), (std::vector<PixelPoint>{{0.5f, 0.5f, 0}, {7, 8, 9}}));
}

TEST(PixelMap, PlacementInSinglePrecision) {
  vh::PixelMapLayout one;
  one.kind = 2;
  one.points = {{1, 0}};
  vh::PixelMapTransform quarter;
  quarter.rotation_deg = 90;
  const std::vector<PixelPoint> turned = vh::pixel_map_points(one, quarter, {});
  ASSERT_EQ(turned.size(), 1u);
  // The expected cosine is worked in floats with the same rounding steps. In single precision 90
  // degrees is not exactly half of pi, so the result is a tiny number whose bits can be compared.
  const float c = std::cos(90.0f * 0.017453292f);
  EXPECT_NE(c, 0.0f);
  EXPECT_EQ(bits_of(turned[0].x), bits_of(c)) << "x is cos 90 degrees in floats, tiny and not 0";
  EXPECT_EQ(turned[0].y, 1.0f);

  // Scale first, then rotation about the origin, then translation; z is the transform's.
  vh::PixelMapTransform t{10, 20, 3, 2, 0.5f, 0};
  vh::PixelMapLayout two;
  two.kind = 2;
  two.points = {{1, 4}, {-2, 0}};
  EXPECT_EQ(vh::pixel_map_points(two, t, {}), (std::vector<PixelPoint>{{12, 22, 3}, {6, 20, 3}}));
  // The scaled (2, 2) turns to (-2, -2) and then moves to (8, 18). Moving before turning would
  // give (-12, -22). The check allows a small error because the sine of 180 degrees is not exactly
  // 0 in floats.
  t.rotation_deg = 180;
  const std::vector<PixelPoint> back = vh::pixel_map_points(two, t, {});
  EXPECT_NEAR(back[0].x, 8, 1e-5);
  EXPECT_NEAR(back[0].y, 18, 1e-5);
}

TEST(PixelMap, Overrides) {
  vh::PixelMapLayout strip;
  strip.kind = 1;
  strip.count = 8;
  strip.spacing = 1;
  // Shift, scale and rotation all differ from their neutral values, so an override that was
  // wrongly placed like a pixel would show.
  const vh::PixelMapTransform t{100, 100, 5, 3, 3, 45};
  const std::vector<PixelPoint> plain = vh::pixel_map_points(strip, t, {});
  // Index 5 comes twice and the first entry wins. Indices 8 and 65535 are past the last pixel, 7,
  // and must neither change a point nor make the list longer.
  const std::vector<PixelPoint> moved =
      vh::pixel_map_points(strip, t, {{5, -1.25f, 2.5f, 7}, {5, 0, 0, 0}, {8, 1, 1, 1}, {65535, 1, 1, 1}});
  ASSERT_EQ(moved.size(), 8u);
  for (std::size_t i = 0; i < moved.size(); ++i) {
    if (i == 5)
      EXPECT_EQ(moved[i], (PixelPoint{-1.25f, 2.5f, 7})) << "the first override, unplaced";
    else
      EXPECT_EQ(moved[i], plain[i]) << i;
  }
}

TEST(PixelMap, MapId) {
  // Without points the id is the bare start value of the hash, as the count XORed in at the end is
  // 0.
  EXPECT_EQ(vh::pixel_map_id({}), 0x811C9DC5u);
  // FNV-1a 32 of the twelve little-endian bytes of (1, 2, 3), XOR 1, by hand.
  std::uint32_t h = 0x811C9DC5u;
  for (float v : {1.0f, 2.0f, 3.0f}) {
    const std::uint32_t b = bits_of(v);
    // Shifting takes the low byte first on any machine. The byte is XORed in before the
    // multiplication, and the unsigned product wraps at 32 bits as the hash needs.
    for (int i = 0; i < 4; ++i) h = (h ^ ((b >> (8 * i)) & 0xFF)) * 16777619u;
  }
  EXPECT_EQ(vh::pixel_map_id({{1, 2, 3}}), h ^ 1u);

  std::vector<PixelPoint> points = vh::pixel_layout_points(grid_layout(20, 30, true));
  const std::uint32_t id = vh::pixel_map_id(points);
  // Moves one coordinate to the next float up, the smallest change there is. The id must cover
  // exact bits, not rounded values.
  points[123].y = std::nextafter(points[123].y, 1e9f);
  EXPECT_NE(vh::pixel_map_id(points), id) << "one float step changes the id";
}

TEST(PixelMap, SetMapChunks) {
  // Builds n points and returns the parsed messages with the map id of the same points, to compare
  // with the gen in each message. The thirds in y are mostly not exact in binary.
  const auto chunks_of = [](std::size_t n, std::int32_t first_id) {
    std::vector<PixelPoint> points(n);
    for (std::size_t i = 0; i < n; ++i) points[i] = {float(i), float(i) / 3, -1};
    const std::vector<std::string> texts = vh::tavik_msg_set_map(points, first_id);
    std::vector<nlohmann::json> out;
    for (const std::string& t : texts) out.push_back(*vh::tavik_parse_json(t));
    EXPECT_EQ(texts.empty() ? 0 : texts[0].find(R"({"count":)"), 0u) << "keys in byte order";
    return std::make_pair(out, vh::pixel_map_id(points));
  };
  // A message carries at most 256 points. The sizes sit on both sides of that step: 256 fills one
  // message, 257 leaves one point for a second and 513 leaves one for a third.
  for (const auto& [n, chunks] : std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {256, 1}, {257, 2}, {513, 3}}) {
    const auto [messages, gen] = chunks_of(n, 40);
    ASSERT_EQ(messages.size(), chunks) << n;
    for (std::size_t k = 0; k < messages.size(); ++k) {
      const nlohmann::json& m = messages[k];
      EXPECT_EQ(m["t"], "set_map");
      // Each message has its own request id, counting up, while gen and count are the same in all
      // and describe the whole map. first is the index of the message's first point.
      EXPECT_EQ(m["id"], 40 + int(k));
      EXPECT_EQ(m["gen"], gen);
      EXPECT_EQ(m["count"], n);
      EXPECT_EQ(m["first"], 256 * k);
      const std::size_t in_chunk = std::min<std::size_t>(256, n - 256 * k);
      // A point is three floats, 12 bytes, which Base64 turns into exactly 16 characters without
      // padding.
      EXPECT_EQ(m["xyz"].get<std::string>().size(), in_chunk * 16) << "16 Base64 characters a point";
    }
  }
  // Request ids count on from the given one without overflowing.
  const auto [wrapped, gen] = chunks_of(257, 2147483647);
  (void)gen;
  EXPECT_EQ(wrapped[0]["id"], 2147483647);
  // After the largest 32-bit value the id goes on at the smallest. It is written as a subtraction
  // because 2147483648 does not fit an int literal.
  EXPECT_EQ(wrapped[1]["id"], -2147483647 - 1);
}

TEST(PixelMap, ProjectDeviceUsesItsLayoutPlacementAndOverrides) {
  vh::lu::Tavik d;
  d.layout.kind = vh::lu::layout_grid;
  d.layout.cols = 3;
  d.layout.rows = 2;
  d.layout.serpentine = true;
  // The first centre (0.5, 0.5) doubles to (1, 1) and moves to (2, 3). In the backwards second row
  // index 4 is the middle pixel, so the override lands between (6, 5) and (2, 5).
  d.transform = {1, 2, 3, 2, 2, 0};
  d.overrides = {{4, 9, 9, 9}};
  EXPECT_EQ(vh::tavik_pixel_points(d), (std::vector<PixelPoint>{{2, 3, 3}, {4, 3, 3}, {6, 3, 3}, {6, 5, 3}, {9, 9, 9}, {2, 5, 3}}));
  d.layout.kind = vh::lu::layout_points;
  d.layout.points = {{1, 1}};
  d.overrides.clear();
  EXPECT_EQ(vh::tavik_pixel_points(d), (std::vector<PixelPoint>{{3, 4, 3}}));
}

// An independent decoder: Node reads the Base64 floats of every chunk, recomputes each point
// with Math.fround from the same layout and placement, and checks the id against its own FNV-1a.
TEST(PixelMap, NodeDecodesTheChunksAndAgrees) {
  // Without node the test fails instead of being skipped, so a missing tool cannot pass for a good
  // result.
  if (vh::devtest::tool("node").empty()) GTEST_FAIL() << "node is not installed (tools/setup.sh installs it)";
  struct Case {
    std::string name;
    vh::TavikConfig config;
    std::int32_t first_id;
  };
  std::vector<Case> cases;
  {
    vh::TavikConfig c;  // 257 points in a serpentine grid (257 is prime: one column of 257 rows)
    c.layout_kind = 0;
    c.layout_cols = 1;
    c.layout_rows = 257;
    c.layout_serpentine = true;
    c.transform = {12.5f, -3.25f, 1.75f, 1.5f, 0.8f, 33.3f};
    // Index 5 comes twice, so the script must also let the first win. Index 256 is the last point
    // and the only one in the second message.
    c.overrides = {{5, 1.1f, 2.2f, 3.3f}, {5, 9, 9, 9}, {256, -7, 0.1f, 0}};
    cases.push_back({"serpentine-1x257", c, 100});
  }
  {
    vh::TavikConfig c;  // a serpentine grid that really turns: 23 x 12 = 276 points
    c.layout_kind = 0;
    c.layout_cols = 23;
    c.layout_rows = 12;
    c.layout_serpentine = true;
    // The negative y scale mirrors the grid and the angle is negative too, so a wrong sign or a
    // wrong order of steps changes the points.
    c.transform = {-40, 17.3f, 0, 2.25f, -1.5f, -127.5f};
    // Pixel 30 lies in the second row, pixels 23 to 45, which runs backwards.
    c.overrides = {{30, 0.5f, 0.25f, -2}};
    cases.push_back({"serpentine-23x12", c, 7});
  }
  {
    vh::TavikConfig c;
    c.layout_kind = 1;
    c.layout_count = 600;
    c.layout_spacing = 0.37f;
    // An angle of more than two full turns: both sides must work from the same degrees, as
    // reducing it first could round differently.
    c.transform = {0, 0, 0, 1, 1, 720.5f};
    cases.push_back({"strip-600", c, 1});
  }
  {
    vh::TavikConfig c;
    c.layout_kind = 2;
    // Sines and sevenths are mostly not exact in binary, so these points show differences in
    // rounding. All 40 fit in one message.
    for (int i = 0; i < 40; ++i) c.layout_points.push_back({std::sin(float(i)) * 50, float(i) / 7});
    c.transform = {3, 4, 5, 0.3f, 3, 90};
    cases.push_back({"points-40", c, 55});
  }

  nlohmann::json file = nlohmann::json::array();
  for (const Case& c : cases) {
    // The script is given the settings and the finished messages, not the points, so it has to
    // work the points out itself. A float widens to a double without loss, so Math.fround gets
    // back the same value.
    nlohmann::json j;
    j["name"] = c.name;
    j["kind"] = c.config.layout_kind;
    j["cols"] = c.config.layout_cols;
    j["rows"] = c.config.layout_rows;
    j["serpentine"] = c.config.layout_serpentine;
    j["count"] = c.config.layout_count;
    j["spacing"] = c.config.layout_spacing;
    j["points"] = nlohmann::json::array();
    for (const auto& p : c.config.layout_points) j["points"].push_back({p.x, p.y});
    const auto& t = c.config.transform;
    j["transform"] = {{"x", t.x}, {"y", t.y}, {"z", t.z}, {"scale_x", t.scale_x}, {"scale_y", t.scale_y},
                      {"rotation_deg", t.rotation_deg}};
    j["overrides"] = nlohmann::json::array();
    for (const auto& o : c.config.overrides) j["overrides"].push_back({{"index", o.index}, {"x", o.x}, {"y", o.y}, {"z", o.z}});
    j["first_id"] = c.first_id;
    j["messages"] = vh::tavik_msg_set_map(vh::tavik_config_points(c.config), c.first_id);
    file.push_back(j);
  }
  const std::filesystem::path dir = vh::devtest::scratch_dir("map_check");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before node opens it.
  std::ofstream(dir / "cases.json") << file.dump();
  std::string output;
  ASSERT_EQ(vh::devtest::run_program({"node", (vh::devtest::peers_dir() / "map_check.js").string(), (dir / "cases.json").string()},
                                     output),
            0)
      << output;
  // One line per case, in order: name, points and messages. 600 points give 3 messages, of 256,
  // 256 and 88.
  EXPECT_EQ(output, "ok serpentine-1x257 257 2\nok serpentine-23x12 276 2\nok strip-600 600 3\nok points-40 40 1\n");
}
