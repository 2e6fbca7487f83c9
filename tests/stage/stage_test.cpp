/*
 * Exercises the clamping of screens and canvas places, the texts for screen shapes, the stage's
 * lookups and the sharing of a loaded mesh between copies. A clamping test starts from a default
 * object, spoils some fields, calls the clamp and compares both the mended values and the message
 * list. Doubles are compared exactly, so a default or bound that is slightly off fails. The tests
 * share nothing but two constants and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stage/stage.h"

namespace vh {
namespace {

// NaN compares false with both bounds, so a clamp made of a below and an above test alone would
// let it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity would pass for a number beyond the bound, but the cases below want it reset to the
// fallback, as NaN is, not limited to the nearest bound.
const double kInf = std::numeric_limits<double>::infinity();

TEST(Screen, DefaultsAndShapeConstructor) {
  const Screen s;
  EXPECT_EQ(s.shape, ScreenShape::plane);
  EXPECT_EQ(s.width, 4.0);
  EXPECT_EQ(s.height, 2.25);
  EXPECT_EQ(s.pixels_across, 1920);
  EXPECT_EQ(s.pixels_down, 1080);
  EXPECT_EQ(s.y, 3.0);
  EXPECT_EQ(s.z, 1.125);
  EXPECT_EQ(s.mesh_units, 1.0);
  EXPECT_TRUE(s.mesh_y_up);
  EXPECT_EQ(s.loaded_mesh, nullptr);

  // The starting curve depends on the shape: 60 for curved, 0 for plane and mesh.
  EXPECT_EQ(Screen(ScreenShape::curved, "Cyc").curve, 60.0);
  EXPECT_EQ(Screen(ScreenShape::curved, "Cyc").name, "Cyc");
  EXPECT_EQ(Screen(ScreenShape::plane, "P").curve, 0.0);
  EXPECT_EQ(Screen(ScreenShape::mesh, "M").curve, 0.0);
  EXPECT_EQ(Screen(ScreenShape::mesh, "M").shape, ScreenShape::mesh);

  const CanvasPlace p;
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(p.y, 3.0);
  EXPECT_EQ(p.z, 1.28);
}

TEST(ScreenShape, KeysLabelsAndParsing) {
  const ScreenShape shapes[] = {ScreenShape::plane, ScreenShape::curved, ScreenShape::mesh};
  const char* keys[] = {"plane", "curved", "mesh"};
  const char* labels[] = {"Plane", "Curved", "Mesh"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(screen_shape_key(shapes[i]), keys[i]);
    EXPECT_STREQ(screen_shape_label(shapes[i]), labels[i]);
    ScreenShape parsed = ScreenShape::plane;
    // The start value must differ from the expected one, or a parser that returns true without
    // writing would pass. For i = 0 plane itself is expected, hence mesh.
    if (i == 0) parsed = ScreenShape::mesh;
    EXPECT_TRUE(parse_screen_shape(keys[i], parsed));
    EXPECT_EQ(parsed, shapes[i]);
  }
  // 9 is no enumerator; key and label must still give a usable text, that of plane.
  EXPECT_STREQ(screen_shape_key(static_cast<ScreenShape>(9)), "plane");
  EXPECT_STREQ(screen_shape_label(static_cast<ScreenShape>(9)), "Plane");
  // Matching is exact in case and spacing, and a refused text must leave the caller's shape as it
  // was.
  for (const char* bad : {"Plane", " plane", "plane ", "", "dome"}) {
    ScreenShape shape = ScreenShape::curved;
    EXPECT_FALSE(parse_screen_shape(bad, shape)) << bad;
    EXPECT_EQ(shape, ScreenShape::curved);
  }
}

TEST(ClampScreen, SingleValueCases) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to plain function pointers; kNaN and kInf need no capture
    // because they are at namespace scope.
    void (*set)(Screen&);
    double (*get)(const Screen&);
    double expected;
    const char* message;  // empty: none
  };
  // A value on a bound stays and gives no message: width 200 passes, while 200.5 becomes 200 and
  // is reported.
  const Case cases[] = {
      {"width at lower bound", [](Screen& s) { s.width = 0.01; }, [](const Screen& s) { return s.width; }, 0.01, ""},
      {"width at upper bound", [](Screen& s) { s.width = 200; }, [](const Screen& s) { return s.width; }, 200, ""},
      {"width above", [](Screen& s) { s.width = 200.5; }, [](const Screen& s) { return s.width; }, 200,
       "Width 200.5 limited to 200."},
      {"NaN width", [](Screen& s) { s.width = kNaN; }, [](const Screen& s) { return s.width; }, 4,
       "Width was not a number; reset to 4."},
      {"NaN height", [](Screen& s) { s.height = kNaN; }, [](const Screen& s) { return s.height; }, 2.25,
       "Height was not a number; reset to 2.25."},
      {"mesh units 0", [](Screen& s) { s.mesh_units = 0; }, [](const Screen& s) { return s.mesh_units; }, 0.000001,
       "Mesh units 0 limited to 1e-06."},
      {"infinite turn", [](Screen& s) { s.turn = kInf; }, [](const Screen& s) { return s.turn; }, 0,
       "Turn was not a number; reset to 0."},
      {"turn 400", [](Screen& s) { s.turn = 400; }, [](const Screen& s) { return s.turn; }, 360,
       "Turn 400 limited to 360."},
      {"tilt -inf", [](Screen& s) { s.tilt = -kInf; }, [](const Screen& s) { return s.tilt; }, 0,
       "Tilt was not a number; reset to 0."},
      {"plane with curve 400", [](Screen& s) { s.curve = 400; }, [](const Screen& s) { return s.curve; }, 350,
       "Curve 400 limited to 350."},
      {"NaN upstage goes to the setting line", [](Screen& s) { s.y = kNaN; }, [](const Screen& s) { return s.y; }, 0,
       "Position up/downstage was not a number; reset to 0."},
      {"height above floor", [](Screen& s) { s.z = -1000.5; }, [](const Screen& s) { return s.z; }, -1000,
       "Height above the floor -1000.5 limited to -1000."},
      {"pixels across 8", [](Screen& s) { s.pixels_across = 8; },
       [](const Screen& s) { return double(s.pixels_across); }, 16, "Pixels across 8 limited to 16."},
      {"pixels down huge", [](Screen& s) { s.pixels_down = 2000000000; },
       [](const Screen& s) { return double(s.pixels_down); }, 16384, "Pixels down 2000000000 limited to 16384."},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh screen, whose other fields are in range, so one spoiled field must
    // give exactly one message.
    Screen s;
    c.set(s);
    std::vector<std::string> messages;
    clamp_screen(s, &messages);
    EXPECT_EQ(c.get(s), c.expected) << c.what;
    if (*c.message) {
      // ASSERT rather than EXPECT, because messages[0] must not be read from an empty list.
      ASSERT_EQ(messages.size(), 1u) << c.what;
      EXPECT_EQ(messages[0], c.message) << c.what;
    } else {
      EXPECT_TRUE(messages.empty()) << c.what;
    }
  }
}

TEST(ClampScreen, SeveralBadValuesReportInTableOrder) {
  Screen s;
  // The fields are spoiled in the order mesh units, roll, width, but reported as width, roll, mesh
  // units: the order of the messages does not depend on the order of assignment.
  s.mesh_units = -1;
  s.roll = kNaN;
  s.width = 0;
  // The list already holds an entry, so the clamp must append and not clear: 1 + 3 = 4.
  std::vector<std::string> messages{"earlier"};
  clamp_screen(s, &messages);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], "earlier");
  EXPECT_EQ(messages[1], "Width 0 limited to 0.01.");
  EXPECT_EQ(messages[2], "Roll was not a number; reset to 0.");
  EXPECT_EQ(messages[3], "Mesh units -1 limited to 1e-06.");
}

TEST(ClampScreen, WithoutAListTheValuesAreStillMended) {
  Screen s;
  s.width = kNaN;
  s.pixels_across = -5;
  clamp_screen(s);
  EXPECT_EQ(s.width, 4.0);
  EXPECT_EQ(s.pixels_across, 16);
  CanvasPlace p;
  // Angles are limited, not wrapped: -720 becomes -360, where wrapping by full turns would give 0.
  p.turn = -720;
  clamp_canvas_place(p, nullptr);
  EXPECT_EQ(p.turn, -360);
}

TEST(ClampCanvasPlace, PositionsAndAnglesWithTheirLabels) {
  CanvasPlace p;
  p.x = 5000;
  // A NaN position goes to 0, not back to the 3.0 that a default place starts with.
  p.y = kNaN;
  p.z = 2;
  p.roll = 361;
  std::vector<std::string> messages;
  clamp_canvas_place(p, &messages);
  EXPECT_EQ(p.x, 1000);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.z, 2);
  EXPECT_EQ(p.roll, 360);
  EXPECT_EQ(messages, (std::vector<std::string>{"Position across 5000 limited to 1000.",
                                                "Position up/downstage was not a number; reset to 0.",
                                                "Roll 361 limited to 360."}));
}

TEST(Stage, FindsTheFirstByExactId) {
  Stage stage;
  stage.screens.resize(3);
  stage.screens[0].id = "a";
  stage.screens[1].id = "b";
  // The repeated id makes the order of the search visible: the element at index 1 must win over
  // index 2.
  stage.screens[2].id = "b";
  stage.canvas_places.resize(2);
  stage.canvas_places[0].canvas = "c1";
  stage.canvas_places[1].canvas = "c2";
  // The result points into the vector itself, so it does not survive a resize of the screens.
  EXPECT_EQ(stage.find_screen("b"), &stage.screens[1]);
  EXPECT_EQ(stage.find_screen("B"), nullptr);
  EXPECT_EQ(stage.find_canvas_place("c2"), &stage.canvas_places[1]);
  EXPECT_EQ(stage.find_canvas_place(""), nullptr);
  const Stage& read_only = stage;
  EXPECT_EQ(read_only.find_screen("a"), &stage.screens[0]);
}

TEST(Screen, CopiesShareTheLoadedMesh) {
  Screen s(ScreenShape::mesh, "M");
  auto mesh = std::make_shared<LoadedMesh>();
  mesh->ok = true;
  s.loaded_mesh = mesh;
  // Copying the screen copies the shared pointer, not the mesh, so both hold the same object and
  // compare equal.
  const Screen copy = s;
  EXPECT_EQ(copy.loaded_mesh.get(), mesh.get());
  EXPECT_EQ(copy, s);
}

}  // namespace
}  // namespace vh
