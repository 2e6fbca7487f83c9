// Configuration fingerprints against golden values and against fingerprint_check.py, which
// works them out apart from the program with Python's %-formatting.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/subprocess.h"
#include "devices/project/fingerprint.h"
#include "tests/devices/project/builders.h"

namespace vh::lu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::numbered;

// The largest finite float has 39 digits before the point, so with three decimals and a minus sign
// it becomes 44 characters. The last golden uses it negated to build the longest texts a float can
// give.
constexpr float kMost = std::numeric_limits<float>::max();

// A canvas slot with its pixels on. The values are positional, in the order to_json() lists the
// keys: index, fixture universe and address, pt_enabled, pixel universe and address, matrix size,
// then the pixel rectangle, whose left edge is the argument x.
TavikConfig::CanvasSlot slot(int index, float x) {
  return {index, 1, 1, true, 15, 1, 32, 32, x, 0, 256, 256};
}

// The base that the tests copy and then change in one place. It has exactly one canvas, which
// WhatCountsAndWhatDoesNot relies on when it writes to canvases[0].
TavikConfig pixel_block() {
  TavikConfig c;
  c.name = "Left";
  c.show = "0123abcd";
  c.control_universe = 3;
  c.control_address = 10;
  c.default_canvas = 1;
  c.canvases = {slot(1, 1.5f)};
  c.has_pixel_block = true;
  c.start_universe = 20;
  c.start_address = 4;
  c.cols = 16;
  c.rows = 4;
  c.serpentine = true;
  c.protocol = "ws2812";
  c.color_order = "grb";
  c.pt_target = "strand";
  c.layout_kind = 0;
  c.layout_cols = 16;
  c.layout_rows = 4;
  c.layout_serpentine = true;
  c.layout_spacing = 1;
  c.transform = {10.5f, -20.25f, 0.125f, 1, -1, 90};
  return c;
}

// One configuration with its fixed 16-digit fingerprint; the text in what names the entry when a
// comparison fails.
struct Golden {
  const char* what;
  TavikConfig config;
  const char* fingerprint;
};

// The order matters: the locale test takes the entry at index 2 for its fractional numbers, so a
// new entry belongs at the end.
std::vector<Golden> goldens() {
  std::vector<Golden> g;
  g.push_back({"a default configuration", TavikConfig{}, "febdb6ab2faea5ef"});

  TavikConfig named;
  named.name = "B\u00FChne \u00D8st \u2014 \u7167\u660E";
  named.show = "0123abcd";
  named.control_universe = -5;
  named.control_address = -1;
  named.default_canvas = -3;
  // The last four floats try rounding to three decimals. 1.0001f gives 1.000, while -0.0005f and
  // 0.0015f are stored slightly further from zero than written and so give -0.001 and 0.002.
  named.canvases = {{-2, std::numeric_limits<std::int32_t>::min(), 0, false, -15, -1, -32, 0, -1.25f, 1.0001f, -0.0005f,
                     0.0015f}};
  named.layout_kind = 2;  // ignored without a pixel block
  named.layout_points = {{1, 2}};
  g.push_back({"a non-ASCII name, negative numbers, no pixel block", named, "1a148458de3239be"});

  TavikConfig full = pixel_block();
  full.layout_kind = 2;
  full.layout_count = 3;
  // Values that vanish at three decimals, next to ones that round: 0.00005f gives 0.000 and
  // -1234.56789f gives -1234.568. Below, -0.00004f keeps its sign as -0.000, in C's formatting as
  // in Python's.
  full.layout_points = {{0.5f, -0.5f}, {-1234.56789f, 0.00005f}, {3.14159f, 2.71828f}};
  full.overrides = {{0, 1, 2, 3}, {-7, -0.00004f, 1e-9f, 65535.5f}};
  g.push_back({"layout points and overrides", full, "8c641e4a985a83c4"});

  // In the canvas the numbers alone take 252 characters: 10 for the largest int32, 6 x 11 for the
  // smallest and 4 x 44 for the floats. The separators push the piece over 255 bytes. The six
  // floats of the transform come to 264 without any.
  TavikConfig huge = pixel_block();
  huge.canvases = {{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::min(), true, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::min(), -kMost, -kMost, -kMost, -kMost}};
  huge.layout_spacing = -kMost;
  huge.transform = {-kMost, -kMost, -kMost, -kMost, -kMost, -kMost};
  huge.overrides = {{std::numeric_limits<std::int32_t>::min(), -kMost, -kMost, -kMost}};
  g.push_back({"pieces longer than 255 bytes are cut", huge, "6c3026a1aa7dc16a"});
  return g;
}

// The JSON text carries enough digits to read back as the same double, so Python rounds the very
// number that the program rounds.
json float_list(std::initializer_list<float> values) {
  json a = json::array();
  for (float v : values) a.push_back(static_cast<double>(v));  // the exact value the program widens
  return a;
}

// The keys must match what fingerprint_check.py reads. no_pixel_block is left out because it does
// not count in the fingerprint. The pixel fields are written even when has_pixel_block is false,
// so the script has to leave them out of the hash by itself.
json to_json(const TavikConfig& c) {
  json slots = json::array();
  for (const TavikConfig::CanvasSlot& s : c.canvases) {
    const json f = float_list({s.pt_x, s.pt_y, s.pt_w, s.pt_h});
    slots.push_back({{"index", s.index}, {"universe", s.universe}, {"address", s.address},
                     {"pt_enabled", s.pt_enabled}, {"pt_universe", s.pt_universe}, {"pt_address", s.pt_address},
                     {"matrix_w", s.matrix_w}, {"matrix_h", s.matrix_h}, {"pt_x", f[0]}, {"pt_y", f[1]},
                     {"pt_w", f[2]}, {"pt_h", f[3]}});
  }
  json points = json::array();
  for (const TavikConfig::Point& p : c.layout_points) points.push_back(float_list({p.x, p.y}));
  json overrides = json::array();
  for (const TavikConfig::Override& o : c.overrides) {
    const json f = float_list({o.x, o.y, o.z});
    overrides.push_back({{"index", o.index}, {"x", f[0]}, {"y", f[1]}, {"z", f[2]}});
  }
  const TavikConfig::Transform& t = c.transform;
  const json tf = float_list({t.x, t.y, t.z, t.scale_x, t.scale_y, t.rotation_deg});
  return {{"name", c.name},
          {"show", c.show},
          {"control_universe", c.control_universe},
          {"control_address", c.control_address},
          {"default_canvas", c.default_canvas},
          {"canvases", slots},
          {"has_pixel_block", c.has_pixel_block},
          {"start_universe", c.start_universe},
          {"start_address", c.start_address},
          {"cols", c.cols},
          {"rows", c.rows},
          {"serpentine", c.serpentine},
          {"protocol", c.protocol},
          {"color_order", c.color_order},
          {"pt_target", c.pt_target},
          {"layout_kind", c.layout_kind},
          {"layout_cols", c.layout_cols},
          {"layout_rows", c.layout_rows},
          {"layout_serpentine", c.layout_serpentine},
          {"layout_count", c.layout_count},
          {"layout_spacing", static_cast<double>(c.layout_spacing)},
          {"layout_points", points},
          {"transform",
           {{"x", tf[0]}, {"y", tf[1]}, {"z", tf[2]}, {"scale_x", tf[3]}, {"scale_y", tf[4]}, {"rotation_deg", tf[5]}}},
          {"overrides", overrides}};
}

// The fingerprints fingerprint_check.py gives for the configurations, in order.
std::vector<std::string> python_fingerprints(const std::vector<TavikConfig>& configs) {
  json list = json::array();
  for (const TavikConfig& c : configs) list.push_back(to_json(c));
  // The process id keeps test processes that run side by side from writing to the same file.
  const fs::path file = fs::temp_directory_path() / (numbered("fingerprints-", ::getpid()) + ".json");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before Python opens it.
  std::ofstream(file) << json{{"configs", list}}.dump();
  std::string output, error;
  // Starts at a failing value, so a run that never sets it cannot pass for exit code 0.
  int code = -1;
  const bool ran = run_and_capture("/usr/bin/python3",
                                   {VH_SOURCE_DIR "/tests/devices/project/fingerprint_check.py", file.string()},
                                   output, code, error);
  fs::remove(file);
  // ASSERT_* needs a function returning void, so a failure here does not stop the test. The
  // callers therefore assert the number of lines before they index them.
  EXPECT_TRUE(ran) << error;
  EXPECT_EQ(code, 0) << output;
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Both sides are held against the stored value and not just against each other, so a rule changed
// in the program and in the script alike still shows up.
TEST(ConfigFingerprint, GoldenValuesAgreeWithThePythonRule) {
  const std::vector<Golden> g = goldens();
  std::vector<TavikConfig> configs;
  for (const Golden& e : g) configs.push_back(e.config);
  const std::vector<std::string> python = python_fingerprints(configs);
  ASSERT_EQ(python.size(), g.size());
  for (std::size_t i = 0; i < g.size(); ++i) {
    SCOPED_TRACE(g[i].what);
    EXPECT_EQ(config_fingerprint(g[i].config), g[i].fingerprint);
    EXPECT_EQ(python[i], g[i].fingerprint);
  }
}

TEST(ConfigFingerprint, WhatCountsAndWhatDoesNot) {
  const TavikConfig base = pixel_block();
  const std::string fp = config_fingerprint(base);
  TavikConfig c = base;
  c.no_pixel_block = "Pixels are off on canvas \"Main\".";
  EXPECT_EQ(config_fingerprint(c), fp);
  c = base;
  // Floats count as written: 1.0001 and 1.0002 share 1.000, while the 1.0006 set further down
  // becomes 1.001 and changes the hash.
  c.canvases[0].pt_x = 1.0001f;
  TavikConfig d = base;
  d.canvases[0].pt_x = 1.0002f;
  EXPECT_EQ(config_fingerprint(c), config_fingerprint(d));  // both written 1.000
  d.canvases[0].pt_x = 1.0006f;
  EXPECT_NE(config_fingerprint(c), config_fingerprint(d));
  c = base;
  c.name = "Right";
  EXPECT_NE(config_fingerprint(c), fp);
  c = base;
  c.show = "0123abce";
  EXPECT_NE(config_fingerprint(c), fp);

  // Without a pixel block only "px:none" follows the canvas texts, whatever the rest holds.
  c = base;
  c.has_pixel_block = false;
  // Copied after the flag is cleared, so the two configurations differ in nothing but pixel
  // fields.
  d = c;
  d.cols = 99;
  d.protocol = "sk9822";
  d.layout_points = {{1, 1}};
  d.overrides = {{1, 2, 3, 4}};
  d.transform.rotation_deg = 45;
  EXPECT_EQ(config_fingerprint(c), config_fingerprint(d));
}

TEST(ConfigFingerprint, LeadingZerosAreKept) {
  // Find configurations whose hash starts with zero digits, and check them against Python too.
  std::vector<TavikConfig> zeros;
  // About one hash in 16 starts with "0" and one in 256 with "00", so three hits take some 500
  // tries on average. The bound ends the loop if the hash never gives them.
  for (int i = 0; zeros.size() < 3 && i < 100000; ++i) {
    TavikConfig c;
    c.name = numbered("n", i);
    // rfind with position 0 can match only at the start, which makes it a prefix test. The first
    // hit needs one zero, the later ones two.
    if (config_fingerprint(c).rfind(zeros.empty() ? "0" : "00", 0) == 0) zeros.push_back(c);
  }
  ASSERT_EQ(zeros.size(), 3u);
  const std::vector<std::string> python = python_fingerprints(zeros);
  ASSERT_EQ(python.size(), zeros.size());
  for (std::size_t i = 0; i < zeros.size(); ++i) {
    const std::string fp = config_fingerprint(zeros[i]);
    // Printing the hash without padding would give 15 digits or fewer for these configurations.
    EXPECT_EQ(fp.size(), 16u);
    EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(fp, python[i]);
  }
}

TEST(ConfigFingerprint, TheProcessLocaleDoesNotChangeIt) {
  // A locale whose decimal separator is a comma, built from Debian's locale sources.
  const fs::path dir = fs::temp_directory_path() / numbered("locale-", ::getpid());
  fs::create_directories(dir);
  std::string output, error;
  int code = -1;
  // The slash in the output path makes localedef write the compiled locale there and not into the
  // system's archive, so the test needs no special rights.
  ASSERT_TRUE(run_and_capture("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", (dir / "de_DE.UTF-8").string()},
                              output, code, error))
      << error;
  ASSERT_EQ(code, 0) << output;
  const std::string expected = goldens()[2].fingerprint;
  ::setenv("LOCPATH", dir.c_str(), 1);
  // LOCPATH is looked at while the locale is loaded, so it can be unset right afterwards. The
  // locale itself stays in force for the whole process until it is set back below.
  const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
  ::unsetenv("LOCPATH");
  ASSERT_NE(set, nullptr);
  char text[32];
  // Shows that printf-style formatting follows the new locale. Without this check the test would
  // also pass if the locale had no effect.
  std::snprintf(text, sizeof text, "%.3f", 1.5);
  const std::string seen = text;
  const std::string fp = config_fingerprint(goldens()[2].config);
  // Set back before the comparisons, so that a mismatch cannot leave the comma locale to the tests
  // that follow.
  std::setlocale(LC_ALL, "C");
  fs::remove_all(dir);
  EXPECT_EQ(seen, "1,500");  // the comma locale really was in force
  EXPECT_EQ(fp, expected);
}

}  // namespace
}  // namespace vh::lu
