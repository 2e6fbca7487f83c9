// What a pixel output can follow: descriptions, their clamps and notes, and the choices listed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/project/follow.h"
#include "tests/devices/project/builders.h"

namespace vh::lu {
namespace {

using namespace vh::lu::test;

// The full note for a canvas named "Main"; the comparisons are exact, so a change of wording has
// to be made here too.
const std::string kPixelsOff =
    "Pixels are off on canvas \"Main\", so its Taviks do not read these cells. Turn them on in the Lucimesh panel.";

// Whether the text is well-formed UTF-8 (no cut sequence at either end).
bool whole_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes, and 0xE2 >> 4
    // is 14, so three. A continuation byte in the lead position gives 0 and fails, which catches a
    // text cut at its front.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // A sequence reaching past the end means that the text was cut inside a character.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(DescribeFollow, CanvasMatrix) {
  Project p;
  p.canvases = {matrix_canvas("c1", "Main", 1, 1, 15, 32, 32)};
  FollowInfo info = describe_follow(p, "canvas:c1");
  // The fields are ok, width, height, universe, address, label and note, in that order.
  EXPECT_EQ(info, (FollowInfo{true, 32, 32, 15, 1, "Main's pixels (32 \u00D7 32 from 15/1)", ""}));

  // Pixels that are off change the note alone. The size and patch stay usable, so an output can
  // follow the canvas before its pixels are turned on.
  p.canvases[0].passthrough.enabled = false;
  info = describe_follow(p, "canvas:c1");
  EXPECT_EQ(info, (FollowInfo{true, 32, 32, 15, 1, "Main's pixels (32 \u00D7 32 from 15/1)", kPixelsOff}));
}

// The label shows the numbers as stored, while the fields hold the limited ones: 0 x -4 from 0/511
// becomes 1 x 1 from 1/510. Only a limited size earns a note; a limited patch is silent, as the
// third row shows.
TEST(DescribeFollow, SizeAndPatchAreLimited) {
  struct Row {
    int w, h, universe, address;
    FollowInfo expected;
  };
  const std::string size_note = "is outside 1 to 512 cells each way, so the canvas is limited to that.";
  const std::vector<Row> rows = {
      {600, 10, 15, 1,
       {true, 512, 10, 15, 1, "Main's pixels (600 \u00D7 10 from 15/1)", "Its size (600 \u00D7 10) " + size_note}},
      {0, -4, 0, 511,
       {true, 1, 1, 1, 510, "Main's pixels (0 \u00D7 -4 from 0/511)", "Its size (0 \u00D7 -4) " + size_note}},
      {512, 1, 64000, -3, {true, 512, 1, 63999, 1, "Main's pixels (512 \u00D7 1 from 64000/-3)", ""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected.label);
    Project p;
    p.canvases = {matrix_canvas("c1", "Main", 1, 1, r.universe, r.w, r.h, r.address)};
    EXPECT_EQ(describe_follow(p, "canvas:c1"), r.expected);
  }
  // A size note replaces the pixels-off note.
  Project p;
  p.canvases = {matrix_canvas("c1", "Main", 1, 1, 15, 600, 10)};
  p.canvases[0].passthrough.enabled = false;
  EXPECT_EQ(describe_follow(p, "canvas:c1").note, "Its size (600 \u00D7 10) " + size_note);
}

TEST(DescribeFollow, DeviceOwnPixels) {
  Project p;
  // Address 511 leaves no room for a pixel of three slots, so the field says 510 while the label
  // keeps 511.
  Tavik strip100 = tavik("t1", "Bar", 1, 1, 20, 511);
  strip100.layout = strip(100);
  Tavik grid = tavik("t2", "Snake", 1, 10, 30, 1);
  grid.layout.cols = 16;
  grid.layout.rows = 4;
  grid.layout.serpentine = true;
  p.taviks = {strip100, grid};

  EXPECT_EQ(describe_follow(p, "tavik:t1"), (FollowInfo{true, 100, 1, 20, 510, "Bar's own pixels (100 \u00D7 1 from 20/511)", ""}));
  const std::string serpentine =
      "This Tavik is serpentine and sends its pixels straight to the strand, so every other row is shown backwards.";
  EXPECT_EQ(describe_follow(p, "tavik:t2"), (FollowInfo{true, 16, 4, 30, 1, "Snake's own pixels (16 \u00D7 4 from 30/1)", serpentine}));
  // The warning about backward rows depends on the strand target as well as on the serpentine
  // layout, so it goes away here.
  p.taviks[1].pt_target = target_canvas_layer;
  EXPECT_EQ(describe_follow(p, "tavik:t2").note, "");
}

TEST(DescribeFollow, KeysThatNameNothing) {
  Project p;
  p.canvases = {canvas("c1", "Main")};
  p.taviks = {tavik("t1", "Bar")};
  EXPECT_EQ(describe_follow(p, "canvas:nope"),
            (FollowInfo{false, 0, 0, 1, 1, "",
                        "The Lucimesh canvas it followed is no longer in the show; it keeps its last size and patch."}));
  // An empty id after a known prefix is a missing canvas, not an unknown key.
  EXPECT_EQ(describe_follow(p, "canvas:"), describe_follow(p, "canvas:nope"));
  // The prefix decides which list is searched: a canvas called c1 exists, but it is not a Tavik.
  EXPECT_EQ(describe_follow(p, "tavik:c1"),
            (FollowInfo{false, 0, 0, 1, 1, "", "The Tavik it followed is no longer in the show; it keeps its last size and patch."}));
  // Keys without a known prefix give a default FollowInfo with no note. The prefix is
  // case-sensitive and needs its colon.
  for (const char* key : {"", "screen:c1", "Canvas:c1", "c1", "tavik"}) EXPECT_EQ(describe_follow(p, key), FollowInfo{}) << key;
}

TEST(DescribeFollow, LongNamesAreCutAtAWholeCharacter) {
  // 300 bytes of two-, three- and four-byte characters: the label keeps whole characters only.
  struct Row {
    std::string character;
    std::size_t kept;  // bytes of the name left in the label
  };
  // The limit is 255 bytes. Two-byte characters fill 127 x 2 = 254, three-byte ones 85 x 3 = 255
  // and four-byte ones 63 x 4 = 252, since a 64th would end on byte 256.
  for (const Row& r : std::vector<Row>{{"\u00E9", 254}, {"\u20AC", 255}, {"\U0001F600", 252}, {"a", 255}}) {
    std::string name;
    while (name.size() < 300) name += r.character;
    Project p;
    p.canvases = {matrix_canvas("c1", name, 1, 1, 15, 32, 32)};
    p.taviks = {tavik("t1", name)};
    for (const std::string key : {"canvas:c1", "tavik:t1"}) {
      const std::string label = describe_follow(p, key).label;
      SCOPED_TRACE(key + " " + r.character);
      // The name alone is over the limit, so nothing of the size and patch text after it is left.
      EXPECT_EQ(label, name.substr(0, r.kept));
      EXPECT_TRUE(whole_utf8(label));
    }
  }
  // A name that fits leaves the label whole, however close to the limit.
  const std::string tail = "'s pixels (32 \u00D7 32 from 15/1)";
  Project p;
  // The name is sized so that name and tail come to exactly 255 bytes, the longest label that is
  // not cut.
  p.canvases = {matrix_canvas("c1", std::string(255 - tail.size(), 'n'), 1, 1, 15, 32, 32)};
  EXPECT_EQ(describe_follow(p, "canvas:c1").label.size(), 255u);
}

TEST(FollowChoices, CanvasesThenDevicesWithTheirLabels) {
  Project p;
  p.canvases = {matrix_canvas("c1", "Main", 1, 1, 15, 32, 32), canvas("c2", "Dark", 2, 1)};
  // This canvas is too wide and has its pixels off, and is still offered. Its label shows the
  // stored 600, not the limited 512.
  p.canvases[1].passthrough.matrix_w = 600;
  p.taviks = {tavik("t1", "Bar", 3, 1, 40, 1)};
  const std::vector<FollowChoice> expected = {
      {"canvas:c1", "Main's pixels (32 \u00D7 32 from 15/1)"},
      {"canvas:c2", "Dark's pixels (600 \u00D7 32 from 15/1)"},  // listed with its notes
      {"tavik:t1", "Bar's own pixels (8 \u00D7 8 from 40/1)"},
  };
  EXPECT_EQ(follow_choices(p), expected);
  EXPECT_TRUE(follow_choices(Project{}).empty());
}

}  // namespace
}  // namespace vh::lu
