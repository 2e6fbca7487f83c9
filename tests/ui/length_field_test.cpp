#include "ui/kit/length_field.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

namespace vh::ui {
namespace {

using test::key_enter;
using test::key_escape;

// Two length fields of one panel, as an inspector section has them.
struct Panel {
  test::UiFixture ui;
  LengthFieldState state;
  LengthUnits units = LengthUnits::metric;
  double a = 1.5, b = 2.0;
  double min = 0.0, max = 10.0;
  int changes = 0;
  ImVec2 a_centre{}, b_centre{};

  bool keyboard = false;  // the widget library wanted text input as the last frame began

  void frame() {
    ui.frame_in_window([&] {
      keyboard = ImGui::GetIO().WantTextInput;
      double out = -1;
      a_centre = next_field_centre();
      if (length_field("a", a, 200, min, max, units, state, out)) {
        a = out;
        ++changes;
      }
      out = -1;
      b_centre = next_field_centre();
      if (length_field("b", b, 200, min, max, units, state, out)) {
        b = out;
        ++changes;
      }
    }, ImVec2(600, 400));
  }
  // The centre of the field about to be drawn (a refusal may be drawn under it).
  static ImVec2 next_field_centre() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    return ImVec2(at.x + 100, at.y + ImGui::GetFrameHeight() / 2);
  }
  void idle(int frames = 1) {
    for (int i = 0; i < frames; ++i) frame();
  }
  void double_click(ImVec2 at) {
    ui.io().MousePos = at;
    idle(30);  // half a second: earlier clicks do not count towards this one
    for (int i = 0; i < 2; ++i) {
      ui.io().MouseDown[0] = true;
      idle();
      ui.io().MouseDown[0] = false;
      idle();
    }
  }
  void press(int key) {
    ui.io().KeysDown[key] = true;
    idle();
    ui.io().KeysDown[key] = false;
    idle();
  }
  void type(const char* text) {
    ui.io().AddInputCharactersUTF8(text);
    idle();
  }
};

TEST(LengthField, DoubleClickTypesALengthInTheComputersUnits) {
  Panel p;
  p.units = LengthUnits::imperial;
  p.idle(2);
  p.double_click(p.a_centre);
  EXPECT_EQ(p.state.edit_id, "a");
  // The box starts with the length as shown, all selected, so typing replaces it.
  EXPECT_STREQ(p.state.typed, "4' 11 1/16\"");
  p.idle();
  p.type("12' 6\"");
  EXPECT_STREQ(p.state.typed, "12' 6\"");
  EXPECT_EQ(p.changes, 0);
  p.press(key_enter);
  EXPECT_EQ(p.changes, 1);
  EXPECT_NEAR(p.a, 3.81, 1e-9);
  EXPECT_EQ(p.b, 2.0);
  EXPECT_TRUE(p.state.edit_id.empty());
  // A bare number is feet in imperial units.
  p.double_click(p.a_centre);
  p.idle();
  p.type("3");
  p.press(key_enter);
  EXPECT_NEAR(p.a, 0.9144, 1e-9);
}

// A single click, pressed and let go without moving, opens the field for typing in the frame it
// is let go: from the next frame the keyboard is the field's (so a space typed there is text, not
// a GO), and a length typed at once is taken whole.
TEST(LengthField, ASingleClickTypesAtOnce) {
  Panel p;
  p.idle(2);
  p.ui.io().MousePos = p.b_centre;
  p.idle(30);
  p.ui.io().MouseDown[0] = true;
  p.idle();
  EXPECT_TRUE(p.state.edit_id.empty()) << "a press alone may still become a drag";
  p.ui.io().MouseDown[0] = false;
  p.idle();
  EXPECT_EQ(p.state.edit_id, "b");
  for (const char* key : {"7", " ", "m"}) {
    p.type(key);
    EXPECT_TRUE(p.keyboard) << "as \"" << key << "\" came";
  }
  EXPECT_STREQ(p.state.typed, "7 m");
  p.press(key_enter);
  EXPECT_EQ(p.b, 7.0);
  EXPECT_EQ(p.changes, 1);
}

TEST(LengthField, TypedValuesAreClampedAndUnchangedOnesAreNotReported) {
  Panel p;
  p.idle(2);
  p.double_click(p.b_centre);
  p.idle();
  p.type("45 m");
  p.press(key_enter);
  EXPECT_EQ(p.b, 10.0) << "beyond the maximum is stored as the maximum";
  EXPECT_EQ(p.changes, 1);

  p.double_click(p.b_centre);
  p.idle();
  p.type("1000 cm");  // the same length
  EXPECT_STREQ(p.state.typed, "1000 cm");
  p.press(key_enter);
  EXPECT_EQ(p.changes, 1);
  EXPECT_TRUE(p.state.edit_id.empty());
  EXPECT_TRUE(p.state.error_id.empty());
}

TEST(LengthField, RefusalStaysUnderItsFieldUntilAnAcceptedText) {
  Panel p;
  p.idle(2);
  p.double_click(p.a_centre);
  p.idle();
  p.type("1 m 2 in");
  p.press(key_enter);
  EXPECT_EQ(p.a, 1.5);
  EXPECT_EQ(p.changes, 0);
  EXPECT_EQ(p.state.error_id, "a");
  EXPECT_EQ(p.state.error_text, "\"1 m 2 in\" mixes feet or inches with metres");

  // Escape leaves both the length and the refusal.
  p.double_click(p.a_centre);
  p.idle();
  p.type("7 m");
  p.press(key_escape);
  EXPECT_TRUE(p.state.edit_id.empty());
  EXPECT_EQ(p.a, 1.5);
  EXPECT_EQ(p.state.error_id, "a");

  // A text refused in the other field moves the refusal there.
  p.double_click(p.b_centre);
  p.idle();
  p.type("abc");
  p.press(key_enter);
  EXPECT_EQ(p.state.error_id, "b");
  EXPECT_EQ(p.b, 2.0);

  // An accepted text clears it.
  p.double_click(p.b_centre);
  p.idle();
  p.type("3 m");
  p.press(key_enter);
  EXPECT_TRUE(p.state.error_id.empty());
  EXPECT_EQ(p.b, 3.0);
}

TEST(LengthField, ClickingElsewhereApplies) {
  Panel p;
  p.idle(2);
  p.double_click(p.a_centre);
  p.idle();
  p.type("250cm");
  ASSERT_EQ(p.state.edit_id, "a");
  p.ui.io().MousePos = ImVec2(500, 350);  // empty panel space
  p.ui.io().MouseDown[0] = true;
  p.idle();
  p.ui.io().MouseDown[0] = false;
  p.idle();
  EXPECT_TRUE(p.state.edit_id.empty());
  EXPECT_EQ(p.a, 2.5);
  EXPECT_EQ(p.changes, 1);
}

TEST(LengthField, DraggingMovesTheLengthWithinItsBounds) {
  Panel p;
  p.max = 2.0;
  p.idle(2);
  p.ui.io().MousePos = p.a_centre;
  p.idle();
  p.ui.io().MouseDown[0] = true;
  p.idle();
  // Rightwards: the length grows by 0.01 per pixel and stops at the maximum.
  for (int i = 0; i < 10; ++i) {
    p.ui.io().MousePos.x += 10;
    p.idle();
  }
  p.ui.io().MouseDown[0] = false;
  p.idle();
  EXPECT_GT(p.changes, 0);
  EXPECT_EQ(p.a, 2.0);
  EXPECT_TRUE(p.state.edit_id.empty()) << "a drag never starts typing";
}

}  // namespace
}  // namespace vh::ui
