// The project's patch check, push configuration and console levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "devices/project/fingerprint.h"
#include "devices/project/follow.h"
#include "devices/project/patch_check.h"
#include "devices/project/pattern_holds.h"
#include "tests/devices/project/builders.h"

namespace vh::lu {

// GoogleTest finds this function through the namespace of its argument, so it has to stay in
// vh::lu. In the unnamed namespace below it would not be found, and a failed comparison would not
// print findings in this form.
void PrintTo(const PatchProblem& p, std::ostream* os) {
  *os << (p.error ? "error" : "warning") << " [" << p.key << "] " << p.text;
}

namespace {

using namespace vh::lu::test;

// E builds an error and W a warning. The key is the id of the object that the finding is attached
// to, or empty when it concerns the project as a whole.
PatchProblem E(const std::string& key, const std::string& text) { return {true, key, text}; }
PatchProblem W(const std::string& key, const std::string& text) { return {false, key, text}; }

// A project and the complete list of findings expected from it, in order. The project is a
// function, so it is built when its case runs.
struct Case {
  const char* what;
  std::function<Project()> project;
  std::vector<PatchProblem> expected;
};

// Follows the quoted device name, which is why it starts with a space.
const std::string kDefaultPatch =
    " is still on the default pixel patch of 15/1. Set it before pushing, or it will share pixels with every "
    "other Tavik left on the default.";

// The cases rest on a few sizes: a canvas fixture takes 84 channels, a device fixture three, and a
// pixel three slots, with 170 pixels to a universe. The patches are chosen so that nothing but the
// named problem shows up; when changing one, work out the ranges again.
std::vector<Case> cases() {
  return {
      {"a quiet project has no finding",
       [] {
         // The canvas fills slots 1 to 84, so the device at 85 takes the first free slot. The two
         // pixel streams have a universe each.
         Project p;
         p.canvases = {canvas("c1", "Main", 1, 1)};
         p.taviks = {tavik("t1", "Left", 1, 85, 900), tavik("t2", "Right", 2, 1, 901)};
         return p;
       },
       {}},
      {"a device fixture inside a canvas fixture: keyed to the later one, naming the canvas first",
       [] {
         // The device covers slots 80 to 82, inside the canvas's 1 to 84.
         Project p;
         p.canvases = {canvas("c1", "Main", 1, 1)};
         p.taviks = {tavik("t1", "Left", 1, 80)};
         return p;
       },
       {E("t1", "Canvas \"Main\" at 1/1 overlaps Tavik \"Left\" at 1/80. Move one.")}},
      {"two devices on the same slots, and a canvas past the end of its universe only gets that error",
       [] {
         // A covers slots 1 to 3 and B 3 to 5, so they share slot 3, while C starts right after B.
         // The canvas would end at 500 + 83 = 583. Its excess is not counted as lying on universe
         // 2, where the devices are, so no overlap with them is reported.
         Project p;
         p.canvases = {canvas("c1", "Main", 1, 500)};
         p.taviks = {tavik("t1", "A", 2, 1, 900), tavik("t2", "B", 2, 3, 901), tavik("t3", "C", 2, 6, 902)};
         return p;
       },
       {E("t2", "Tavik \"A\" at 2/1 overlaps Tavik \"B\" at 2/3. Move one."),
        E("c1", "Canvas \"Main\" starts at address 500 and needs 84 channels, which runs past the end of the "
                "universe.")}},
      {"fixtures inside a strand device's own universes, its own included",
       [] {
         // The canvas is on the first of the two pixel universes and the device's own fixture on
         // the second, so both are hit. A device is checked against its own stream too.
         Project p;
         p.canvases = {canvas("c1", "Main", 1, 1)};
         Tavik t = tavik("t1", "Strand", 2, 1, 1, 1);
         t.layout = strip(200);  // 170 on universe 1, 30 on universe 2
         p.taviks = {t};
         return p;
       },
       {E("c1", "Canvas \"Main\" fixture is patched on universe 1, inside the universes 1\u20132 that \"Strand\" "
                "uses for its own pixels. Pixel data would overwrite the fixture every frame."),
        E("t1", "Tavik \"Strand\" is patched on universe 2, inside the universes 1\u20132 that \"Strand\" uses for "
                "its own pixels. Pixel data would overwrite its three channels every frame.")}},
      {"a canvas-layer device's pixels count only while its default canvas has its pixels on",
       [] {
         // Both devices have their fixture on the universe of their own pixels. Off's default
         // canvas has its pixels off, so Off receives no stream that could overwrite anything.
         Project p;
         p.canvases = {matrix_canvas("c1", "Main", 1, 1, 30, 10, 10), canvas("c2", "Dark", 1, 100)};
         Tavik on = tavik("t1", "On", 40, 100, 40, 1);
         on.pt_target = target_canvas_layer;
         on.canvas_id = "c1";
         Tavik off = tavik("t2", "Off", 41, 100, 41, 1);
         off.pt_target = target_canvas_layer;
         off.canvas_id = "c2";
         p.taviks = {on, off};
         return p;
       },
       {E("t1", "Tavik \"On\" is patched on universe 40, inside the universe 40 that \"On\" uses for its own "
                "pixels. Pixel data would overwrite its three channels every frame.")}},
      {"two devices left on the default pixel patch",
       [] {
         // The overlap is reported once, keyed to the later device. The warnings belong to the
         // later step that looks at devices one by one, so both devices get one.
         Project p;
         p.taviks = {tavik("t1", "A", 1, 1, 15, 1), tavik("t2", "B", 1, 10, 15, 1)};
         return p;
       },
       {E("t2", "Tavik \"A\" takes its own pixels from 15/1 and \"B\" from 15/1. Those overlap, so both would show "
                "the same pixels. Move one."),
        W("t1", "Tavik \"A\"" + kDefaultPatch), W("t2", "Tavik \"B\"" + kDefaultPatch)}},
      {"ten pixels from address 1 end before address 31",
       [] {
         // Ten pixels take 10 x 3 = 30 slots, 1 to 30, so 31 is the first free address.
         Project p;
         Tavik a = tavik("t1", "A", 1, 1, 20, 1), b = tavik("t2", "B", 1, 10, 20, 31);
         a.layout = strip(10);
         p.taviks = {a, b};
         return p;
       },
       {}},
      {"ten pixels from address 1 meet a stream at address 30",
       [] {
         // One address lower than in the case before, the two streams share slot 30.
         Project p;
         Tavik a = tavik("t1", "A", 1, 1, 20, 1), b = tavik("t2", "B", 1, 10, 20, 30);
         a.layout = strip(10);
         p.taviks = {a, b};
         return p;
       },
       {E("t2", "Tavik \"A\" takes its own pixels from 20/1 and \"B\" from 20/30. Those overlap, so both would "
                "show the same pixels. Move one.")}},
      {"a stream over two universes overlaps any stream in them, whatever the slots",
       [] {
         // 170 pixels fill universe 20 and the last one takes slots 1 to 3 of universe 21. B
         // starts at slot 500 there and touches none of those, but a stream over several universes
         // is compared by universe and not by slot.
         Project p;
         Tavik a = tavik("t1", "A", 1, 1, 20, 1), b = tavik("t2", "B", 1, 10, 21, 500);
         a.layout = strip(171);
         p.taviks = {a, b};
         return p;
       },
       {E("t2", "Tavik \"A\" takes its own pixels from 20/1 and \"B\" from 21/500. Those overlap, so both would "
                "show the same pixels. Move one.")}},
      {"a shared matrix over a canvas fixture, a device fixture and a device's own stream",
       [] {
         // 32 x 32 is 1024 pixels, and 1024 / 170 rounds up to 7 universes, 15 to 21. Floor's
         // fixture on 16, Left's fixture on 17 and Left's pixels on 20 fall inside. Wall's own
         // fixture on universe 1 does not.
         Project p;
         p.canvases = {matrix_canvas("k", "Wall", 1, 1, 15, 32, 32), canvas("c", "Floor", 16, 1)};
         Tavik t = tavik("t1", "Left", 17, 1, 20, 1);
         t.layout = strip(10);
         p.taviks = {t};
         return p;
       },
       {E("c", "Canvas \"Floor\" fixture is patched on universe 16, inside the universes 15\u201321 that \"Wall\" "
               "uses for its shared pixel matrix."),
        E("t1", "Tavik \"Left\" is patched on universe 17, inside the universes 15\u201321 that \"Wall\" uses for its "
                "shared pixel matrix."),
        E("t1", "Tavik \"Left\" takes its own pixels from universe 20, which overlaps the universes 15\u201321 that "
                "canvas \"Wall\" uses for its shared matrix. Two streams cannot share slots.")}},
      {"two shared matrices that meet",
       [] {
         // A ends on universe 21, where B's 100 pixels sit. C begins on 22 and meets neither.
         Project p;
         p.canvases = {matrix_canvas("k1", "A", 1, 1, 15, 32, 32), matrix_canvas("k2", "B", 2, 1, 21, 10, 10),
                       matrix_canvas("k3", "C", 3, 1, 22, 10, 10)};
         return p;
       },
       {E("k2", "\"A\" shared matrix uses universes 15\u201321 and \"B\" uses universe 21. They overlap. Move one.")}},
      {"matrix sizes: 97 universes is an error, 25 a warning, 7 nothing",
       [] {
         // 128 x 128 is 16384 pixels, or 97 universes when rounded up, and 64 x 64 is 4096, or 25.
         // The start universes 200, 400 and 500 leave room enough that the matrices do not
         // overlap.
         Project p;
         p.canvases = {matrix_canvas("k1", "Big", 1, 1, 200, 128, 128), matrix_canvas("k2", "Mid", 2, 1, 400, 64, 64),
                       matrix_canvas("k3", "Small", 3, 1, 500, 32, 32)};
         return p;
       },
       {E("k1", "Canvas \"Big\" asks for a 128 x 128 matrix across 97 universes; a Tavik takes at most 64 (Lucimesh "
                "D-134)."),
        W("k2", "Canvas \"Mid\" matrix uses 25 universes. On its own it fills a Tavik's whole subscription.")}},
      {"LED ceilings: WS2812 above 750, SK9822 above 10000",
       [] {
         // Both ceilings are tried at the limit and one above it. 10000 and 10001 pixels each need
         // 59 universes, and the control universe makes 60, so the two long strips also break the
         // limit of 16. That finding comes before the one about the ceiling.
         Project p;
         Tavik a = tavik("t1", "WS 751", 1, 1, 100), b = tavik("t2", "WS 750", 1, 10, 110);
         Tavik c = tavik("t3", "SK 10001", 1, 20, 200), d = tavik("t4", "SK 10000", 1, 30, 300);
         a.protocol = b.protocol = protocol_ws2812;
         a.layout = strip(751);
         b.layout = strip(750);
         c.layout = strip(10001);
         d.layout = strip(10000);
         p.taviks = {a, b, c, d};
         return p;
       },
       {E("t1", "Tavik \"WS 751\" drives 751 outputs, above the WS2811/WS2812 ceiling of 750 at 44 fps."),
        E("t3", "Tavik \"SK 10001\" would listen to 60 universes and a Tavik can hold 16. Drop a canvas membership, "
                "or make a canvas matrix smaller."),
        E("t3", "Tavik \"SK 10001\" drives 10001 outputs, above the SK9822/APA102 ceiling of 10000 at 44 fps."),
        E("t4", "Tavik \"SK 10000\" would listen to 60 universes and a Tavik can hold 16. Drop a canvas membership, "
                "or make a canvas matrix smaller.")}},
      {"one device's limits, in order",
       [] {
         // Odd counts 17 canvases because its default is added to the 16 memberships, and ids that
         // name no canvas count as well. Its three channels would end on 511 + 2 = 513. Loose
         // reports 32 outputs against the 8 x 8 = 64 of the default layout.
         Project p;
         Tavik t = tavik("t1", "Odd", 3, 511, 900);
         t.pt_target = target_canvas_layer;
         t.canvas_id = "gone";
         for (int i = 0; i < 16; ++i) t.canvas_ids.push_back(numbered("missing-", i));
         t.layout.cols = 0;
         Tavik u = tavik("t2", "Loose", 4, 1, 901);
         u.pt_target = target_canvas_layer;
         u.bound = true;
         u.device.reported_outputs = 32;
         Tavik v = tavik("t3", "Unreported", 5, 1, 902);
         v.bound = true;  // reported_outputs -1: not reported
         p.taviks = {t, u, v};
         return p;
       },
       {E("t1", "Tavik \"Odd\" has a default canvas that is no longer in the show."),
        E("t1", "Tavik \"Odd\" belongs to 17 canvases; a Tavik can hold 15."),
        E("t1", "Tavik \"Odd\" has no outputs. Check its layout."),
        E("t1", "Tavik \"Odd\" starts at address 511 and needs three channels, which runs past the end of the "
                "universe."),
        W("t2", "Tavik \"Loose\" has no default canvas, so it renders black until the console assigns one."),
        W("t2", "Tavik \"Loose\" reports 32 outputs but this layout describes 64.")}},
      {"sixteen canvases are one too many for the console",
       [] {
         // One universe per canvas keeps the fixtures from overlapping. The finding has an empty
         // key because no single canvas is at fault.
         Project p;
         for (int i = 1; i <= 16; ++i) p.canvases.push_back(canvas(numbered("c", i), "C", i, 1));
         return p;
       },
       {E("", "16 canvases, but only 15 can be selected from the console.")}},
      {"fifteen canvases are fine",
       [] {
         Project p;
         for (int i = 1; i <= 15; ++i) p.canvases.push_back(canvas(numbered("c", i), "C", i, 1));
         return p;
       },
       {}},
      {"a canvas without size and one with three layers",
       [] {
         // A height of 0 is enough for a canvas to have no size; its width is left as it was.
         Project p;
         Canvas a = canvas("c1", "Flat", 1, 1), b = canvas("c2", "Three", 2, 1);
         a.height = 0;
         b.layers.pop_back();
         p.canvases = {a, b};
         return p;
       },
       {E("c1", "Canvas \"Flat\" has no size."), E("c2", "Canvas \"Three\" has 3 layers; the fixture assumes four.")}},
      {"the steps come in order: overlaps, own pixels, streams, matrices, devices, project, canvases",
       [] {
         // One project that sets off several steps at once. T and U both take pixels from 16/1,
         // T's fixture sits on that universe, and A's matrix covers 15 to 21 with B's matrix on
         // 20. U's fixture on universe 30 stays clear, and since 16/1 is not the default patch no
         // warning about it joins in.
         Project p;
         p.canvases = {matrix_canvas("k1", "A", 1, 1, 15, 32, 32), matrix_canvas("k2", "B", 1, 50, 20, 10, 10)};
         Tavik t = tavik("t1", "T", 16, 1, 16, 1);
         Tavik u = tavik("t2", "U", 30, 1, 16, 1);
         p.taviks = {t, u};
         return p;
       },
       {E("k2", "Canvas \"A\" at 1/1 overlaps Canvas \"B\" at 1/50. Move one."),
        E("t1", "Tavik \"T\" is patched on universe 16, inside the universe 16 that \"T\" uses for its own pixels. "
                "Pixel data would overwrite its three channels every frame."),
        E("t1", "Tavik \"T\" is patched on universe 16, inside the universe 16 that \"U\" uses for its own pixels. "
                "Pixel data would overwrite its three channels every frame."),
        E("t2", "Tavik \"T\" takes its own pixels from 16/1 and \"U\" from 16/1. Those overlap, so both would show "
                "the same pixels. Move one."),
        E("t1", "Tavik \"T\" is patched on universe 16, inside the universes 15\u201321 that \"A\" uses for its shared "
                "pixel matrix."),
        E("t1", "Tavik \"T\" takes its own pixels from universe 16, which overlaps the universes 15\u201321 that "
                "canvas \"A\" uses for its shared matrix. Two streams cannot share slots."),
        E("t2", "Tavik \"U\" takes its own pixels from universe 16, which overlaps the universes 15\u201321 that "
                "canvas \"A\" uses for its shared matrix. Two streams cannot share slots."),
        E("k2", "\"A\" shared matrix uses universes 15\u201321 and \"B\" uses universe 20. They overlap. Move one.")}},
  };
}

TEST(CheckPatch, Table) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // Whole lists are compared, so a missing finding, an extra one or a changed order fails the
    // case.
    EXPECT_EQ(check_patch(c.project()), c.expected);
  }
}

TEST(CheckPatch, RangeTexts) {
  EXPECT_EQ(universe_range_text(7, 7), "universe 7");
  EXPECT_EQ(universe_range_text(7, 9), "universes 7\u20139");
  // The upper end is 2 to the power of 32, which shows that range ends are not squeezed into 32
  // bits. An end worked out from a start near the int32 limit can lie beyond it.
  EXPECT_EQ(universe_range_text(-3, 4294967296LL), "universes -3\u20134294967296");
}

TEST(TavikConfig, StrandDeviceWithoutCanvasHasItsPixelBlock) {
  Project p;
  // The configuration carries the first eight characters of the show id.
  p.show_id = "0123456789abcdef";
  Tavik t = tavik("t1", "Bar", 3, 10, 20, 7);
  t.protocol = protocol_ws2812;
  t.color_order = "grb";
  p.taviks = {t};
  const TavikConfig c = tavik_config(p, p.taviks[0]);
  EXPECT_EQ(c.name, "Bar");
  EXPECT_EQ(c.show, "01234567");
  EXPECT_EQ(c.control_universe, 3);
  EXPECT_EQ(c.control_address, 10);
  // Canvases are numbered from 1, so 0 stands for no default canvas.
  EXPECT_EQ(c.default_canvas, 0);
  EXPECT_TRUE(c.canvases.empty());
  EXPECT_TRUE(c.has_pixel_block);
  EXPECT_EQ(c.no_pixel_block, "");
  EXPECT_EQ(c.start_universe, 20);
  EXPECT_EQ(c.start_address, 7);
  // The layout was left alone, so this is the default grid of 8 x 8.
  EXPECT_EQ(c.cols, 8);
  EXPECT_EQ(c.rows, 8);
  EXPECT_EQ(c.protocol, "ws2812");
  EXPECT_EQ(c.color_order, "grb");
  EXPECT_EQ(c.pt_target, "strand");
}

TEST(TavikConfig, CanvasesAndTheDefaultCanvasDecideThePixelBlock) {
  Project p;
  p.show_id = "abc";  // shorter than 8 bytes: all of it
  // The project order gives the canvas numbers: Alpha is 1, Second 2 and Beta 3. The device is not
  // on Second, so Beta's 3 shows that the number is its place in the project and not in the
  // device's list.
  p.canvases = {canvas("a", "Alpha", 5, 1), canvas("second", "Second"), canvas("b", "Beta", 6, 100)};
  p.canvases[2].passthrough = {true, 40, 4, 16, 8, 1.5f, 2.5f, 100, 50, 200};
  Tavik t = tavik("t1", "Left");
  t.pt_target = target_canvas_layer;
  t.canvas_ids = {"a", "missing", "b"};
  p.taviks = {t};

  // The device is on two canvases but has no default one. Membership alone does not say which
  // pixels to listen for, so there is no pixel block, and the message names the canvases that were
  // found.
  TavikConfig c = tavik_config(p, p.taviks[0]);
  EXPECT_EQ(c.show, "abc");
  EXPECT_FALSE(c.has_pixel_block);
  EXPECT_EQ(c.default_canvas, 0);
  EXPECT_EQ(c.no_pixel_block,
            "Left is on Alpha, Beta but has no default canvas, so it has not been told what pixels to listen for. "
            "Choose its Default canvas.");
  ASSERT_EQ(c.canvases.size(), 2u);  // the missing canvas is skipped
  const TavikConfig::CanvasSlot beta{3, 6, 100, true, 40, 4, 16, 8, 1.5f, 2.5f, 100, 50};
  EXPECT_EQ(c.canvases[0].index, 1);
  EXPECT_EQ(c.canvases[0].universe, 5);
  EXPECT_EQ(c.canvases[1], beta);
  // Nothing of the pixel block is filled in, and its texts stay empty.
  EXPECT_EQ(c.protocol, "");
  EXPECT_EQ(c.color_order, "");
  EXPECT_EQ(c.pt_target, "");
  // These are the values of a default TavikConfig. They are not read from the device, whose own
  // pixel patch starts at universe 900.
  EXPECT_EQ(c.start_universe, 15);
  EXPECT_EQ(c.layout_kind, 0);
  EXPECT_EQ(c.layout_spacing, 0.0f);

  // A default canvas id that names nothing counts as no canvas, so the message is the one for a
  // device that is on none.
  p.taviks[0].canvas_ids.clear();
  p.taviks[0].canvas_id = "missing";
  c = tavik_config(p, p.taviks[0]);
  EXPECT_EQ(c.no_pixel_block,
            "Left is not on a canvas yet, so it has not been told what pixels to listen for. Put it on a canvas, or "
            "send its pixels straight to the strand.");
  EXPECT_TRUE(c.canvases.empty());

  p.taviks[0].canvas_id = "a";  // pixels off on Alpha
  c = tavik_config(p, p.taviks[0]);
  // The default canvas is set even though its pixels are off; just the pixel block is withheld.
  EXPECT_EQ(c.default_canvas, 1);
  EXPECT_FALSE(c.has_pixel_block);
  EXPECT_EQ(c.no_pixel_block,
            "Pixels are off on canvas \"Alpha\", so Left has not been told what pixels to listen for. Turn them on, "
            "or send this Tavik's pixels straight to the strand.");

  p.taviks[0].canvas_id = "b";  // pixels on: a pixel block that goes to the canvas layer
  // Beta is now both the default and a member, and still takes one slot, so two slots come out and
  // not three. Its number 3 comes first, so the slots are not sorted by number.
  p.taviks[0].canvas_ids = {"b", "a"};
  p.taviks[0].color_order = "";
  c = tavik_config(p, p.taviks[0]);
  EXPECT_EQ(c.default_canvas, 3);
  EXPECT_TRUE(c.has_pixel_block);
  EXPECT_EQ(c.no_pixel_block, "");
  EXPECT_EQ(c.canvases.size(), 2u);
  EXPECT_EQ(c.canvases[0].index, 3);
  EXPECT_EQ(c.protocol, "sk9822");
  // An empty colour order is sent as "native".
  EXPECT_EQ(c.color_order, "native");
  EXPECT_EQ(c.pt_target, "canvas");
}

TEST(TavikConfig, LayoutsFillThePixelBlockAndTheMap) {
  Project p;
  Tavik t = tavik("t1", "Grid", 1, 1, 30, 4);
  t.layout.cols = 300;  // a grid is sent as stored, above the pixel cap too
  t.layout.rows = 400;
  t.layout.serpentine = true;
  t.layout.count = 12;
  t.layout.spacing = 2.5f;
  t.transform = {1, 2, 3, 0.5f, 0.25f, 90};
  // The override with the negative index is passed on unchanged, as the check below on
  // overrides[1] shows.
  t.overrides = {{5, 1, 2, 3}, {-1, 4, 5, 6}};
  p.taviks = {t};
  TavikConfig c = tavik_config(p, p.taviks[0]);
  EXPECT_EQ(c.cols, 300);
  EXPECT_EQ(c.rows, 400);
  EXPECT_TRUE(c.serpentine);
  // cols, rows and serpentine describe the pixel stream, while the layout_ fields copy the stored
  // layout. That is why the strip's count of 12 is carried along with a grid.
  EXPECT_EQ(c.layout_kind, layout_grid);
  EXPECT_EQ(c.layout_cols, 300);
  EXPECT_EQ(c.layout_count, 12);
  EXPECT_EQ(c.layout_spacing, 2.5f);
  EXPECT_EQ(c.transform, (TavikConfig::Transform{1, 2, 3, 0.5f, 0.25f, 90}));
  ASSERT_EQ(c.overrides.size(), 2u);
  EXPECT_EQ(c.overrides[1], (TavikConfig::Override{-1, 4, 5, 6}));

  p.taviks[0].layout.kind = layout_points;
  p.taviks[0].layout.points = {{1, 2}, {3, 4}, {5, 6}};
  c = tavik_config(p, p.taviks[0]);
  // A points layout is sent as a single row with one column per point, so the stored 300 x 400
  // does not reach cols and rows, and a serpentine order has no meaning in the stream.
  EXPECT_EQ(c.cols, 3);
  EXPECT_EQ(c.rows, 1);
  EXPECT_FALSE(c.serpentine);
  EXPECT_TRUE(c.layout_serpentine);  // the layout fields are the device's, whatever the kind
  EXPECT_EQ(c.layout_points, (std::vector<TavikConfig::Point>{{1, 2}, {3, 4}, {5, 6}}));

  p.taviks[0].layout.kind = layout_strip;
  c = tavik_config(p, p.taviks[0]);
  // The strip takes its length from count, still 12, and ignores the three points that are left in
  // the layout.
  EXPECT_EQ(c.cols, 12);
  EXPECT_EQ(c.rows, 1);
}

TEST(TavikConfig, PixelStartAddressIsClampedLikeAFollowingOutput) {
  // A following output never sends from above 510; the device must listen where it sends.
  for (const auto& [stored, pushed] : std::vector<std::pair<int, int>>{
           {1, 1}, {510, 510}, {511, 510}, {512, 510}, {0, 1}, {-7, 1}, {std::numeric_limits<int>::max(), 510}}) {
    SCOPED_TRACE(stored);
    Project p;
    Tavik t = tavik("t1", "S", 1, 1, 20, stored);
    t.layout = strip(100);
    p.taviks = {t};
    const TavikConfig c = tavik_config(p, p.taviks[0]);
    EXPECT_EQ(c.start_address, pushed);
    // Ties the two functions together: if the limit changes in one of them alone, this fails even
    // if the pairs above are adjusted.
    EXPECT_EQ(c.start_address, describe_follow(p, "tavik:t1").address);
  }
}

TEST(ConsoleUniverses, LaterFixtureWinsAndMapsAreSortedByUniverse) {
  Project p;
  p.canvases = {canvas("c1", "Main", 1, 1), canvas("c2", "Far", 5, 1)};
  // Late covers slots 84 to 86 and so takes over the canvas's last channel. Off is on universe 0,
  // which is no valid patch, and gets no map.
  p.taviks = {tavik("t1", "Late", 1, 84), tavik("t2", "Early", 2, 1), tavik("t3", "Off", 0, 1)};
  const std::vector<HeldLevels> held = {{"canvas:c1", std::vector<std::int32_t>(84, 7)}, {"tavik:t2", {300, 40}}};
  const std::vector<UniverseLevels> maps = console_universes(p, held);
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(maps[0].universe, 1);
  EXPECT_EQ(maps[1].universe, 2);
  // Far is placed before Early, as canvases come before devices, yet universe 5 is listed after 2:
  // the maps are sorted and not in the order of placing.
  EXPECT_EQ(maps[2].universe, 5);
  EXPECT_EQ(maps[0].slots[0], 7);     // held canvas level
  EXPECT_EQ(maps[0].slots[82], 7);    // canvas channel 83
  EXPECT_EQ(maps[0].slots[83], 255);  // the device's channel 1 (full local intensity) over canvas channel 84
  EXPECT_EQ(maps[0].slots[84], 0);
  // Slot 87 is the first one after Late, and no fixture covers it.
  EXPECT_EQ(maps[0].slots[86], -1);
  EXPECT_EQ(maps[1].slots[0], 255);  // held 300 is limited to 255
  EXPECT_EQ(maps[1].slots[1], 40);
  // Two levels are held for this device, so its third channel keeps the start value.
  EXPECT_EQ(maps[1].slots[2], 0);
  EXPECT_EQ(maps[2].slots[72], 255);  // Far's master, from its start values
}

// Projects as a file can hold them: numbers at the int32 limits, huge matrices and layouts.
// Nothing may crash or overflow (the sanitizers watch), and every finding names an object of
// the project or nothing.
TEST(ProjectChecks, ExtremeProjectsAreHandled) {
  // A fixed seed with mt19937 gives the same numbers on every platform. They are taken with % and
  // not with a standard distribution, whose results may differ between libraries, so a failing
  // round can be repeated.
  std::mt19937 random(38);
  // Besides the int32 limits these are values next to a boundary: a canvas fits from 429 (429 + 83
  // = 512) but not from 430, a pixel fits from 510 but not from 511, and 63999 is the last
  // universe.
  const std::vector<std::int32_t> numbers = {std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max(),
                                             -1, 0, 1, 2, 15, 84, 170, 429, 430, 510, 511, 512, 513, 600, 63999, 64000};
  const auto pick = [&] { return numbers[random() % numbers.size()]; };
  // True about once in the given number of calls.
  const auto maybe = [&](int in) { return random() % in == 0; };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    Project p;
    p.show_id = maybe(2) ? "0123456789abcdef" : "";
    const int canvases = static_cast<int>(random() % 18), taviks = static_cast<int>(random() % 12);
    for (int i = 0; i < canvases; ++i) {
      // Up to 17 canvases share 14 ids, so from the fifteenth on ids repeat. Devices do the same
      // with 10 ids. The checks have to cope with duplicates.
      Canvas c = canvas(numbered("c", i % 14), numbered("Canvas ", i), pick(), pick());
      if (maybe(3)) c.layers.resize(random() % 6);
      if (maybe(4)) c.width = maybe(2) ? 0 : -1e30f;
      c.passthrough = {maybe(2), pick(), pick(), pick(), pick(), 1e30f, -1e30f, 3.4e38f, 0};
      // A size of 600 x 600 is above the limit of 512 each way and asks for 360000 pixels.
      if (maybe(4)) c.passthrough.matrix_w = c.passthrough.matrix_h = 600;
      p.canvases.push_back(c);
    }
    for (int i = 0; i < taviks; ++i) {
      Tavik t = tavik(numbered("t", i % 10), numbered("Tavik ", i), pick(), pick(), pick(), pick());
      t.pt_target = maybe(2) ? target_strand : target_canvas_layer;
      t.protocol = maybe(2) ? protocol_ws2812 : protocol_sk9822;
      // Ids go up to c19 while canvases stop at c13, so some references name nothing. The
      // memberships below can also repeat an id.
      if (maybe(2)) t.canvas_id = numbered("c", random() % 20);
      for (int k = static_cast<int>(random() % 20); k > 0; --k) t.canvas_ids.push_back(numbered("c", random() % 20));
      t.layout.kind = static_cast<std::int32_t>(random() % 4);
      t.layout.cols = pick();
      t.layout.rows = pick();
      t.layout.count = pick();
      t.layout.serpentine = maybe(2);
      // In the other cases a points layout keeps an empty list, which makes a device without
      // outputs.
      if (t.layout.kind == layout_points && maybe(8)) t.layout.points.resize(100000, {1.5f, -2.5f});
      t.overrides = {{pick(), 3.4e38f, -3.4e38f, 0}};
      t.bound = maybe(2);
      t.device.reported_outputs = pick();
      p.taviks.push_back(t);
    }

    std::set<std::string> ids;
    for (const Canvas& c : p.canvases) ids.insert(c.id);
    for (const Tavik& t : p.taviks) ids.insert(t.id);
    for (const PatchProblem& problem : check_patch(p)) {
      // The key has to lead back to an object in the project, or be empty for a finding about the
      // whole.
      EXPECT_TRUE(problem.key.empty() || ids.count(problem.key)) << problem.key;
      EXPECT_FALSE(problem.text.empty());
    }
    for (const Tavik& t : p.taviks) {
      const TavikConfig c = tavik_config(p, t);
      EXPECT_EQ(config_fingerprint(c).size(), 16u);
      // A configuration has either a pixel block or a reason why not, never both and never
      // neither.
      EXPECT_EQ(c.has_pixel_block, c.no_pixel_block.empty());
      if (c.has_pixel_block) {
        EXPECT_TRUE(c.start_address >= 1 && c.start_address <= 510);
      }
      // However extreme the stored patch is, a device must not be told to listen outside the valid
      // universes.
      for (std::int32_t u : tavik_universes(p, t)) EXPECT_TRUE(u >= 1 && u <= 63999) << u;
    }
    std::vector<PatternOutput> outputs;
    for (const FollowChoice& choice : follow_choices(p)) {
      EXPECT_LE(choice.label.size(), 255u);
      const FollowInfo info = describe_follow(p, choice.key);
      // A key that was offered must be found again, even where several objects share the id.
      EXPECT_TRUE(info.ok);
      EXPECT_TRUE(info.width >= 1 && info.width <= 512 && info.height >= 1 && info.height <= 512);
      EXPECT_TRUE(info.universe >= 1 && info.universe <= 63999 && info.address >= 1 && info.address <= 510);
      // One output per choice, numbered from 1 and following that choice's key, as input for the
      // test pattern below.
      outputs.push_back({static_cast<std::int32_t>(outputs.size() + 1), "", true, true, choice.key});
    }
    for (const TestHold& h : test_pattern_holds(outputs, p)) EXPECT_TRUE(h.universe > 0 && h.address > 0);
    std::int32_t last = 0;
    for (const UniverseLevels& m : console_universes(p, {})) {
      // Strictly rising from 0 proves three things at once: the maps are sorted, no universe
      // appears twice, and none is below 1.
      EXPECT_GT(m.universe, last);
      EXPECT_LE(m.universe, 63999);
      last = m.universe;
    }
  }
}

}  // namespace
}  // namespace vh::lu
