/*
 * Works out which fixtures must be held open while outputs show test patterns, and words the log
 * lines for holds that begin and end. test_pattern_holds walks the outputs in order and passes
 * every candidate through add_hold, which drops unpatched and repeated fixtures. The comparison
 * functions set an earlier list against a new one and share same_fixture as their test of
 * identity.
 */
#include "devices/project/pattern_holds.h"

#include <algorithm>

namespace vh::lu {

namespace {

// Values, name and label are left out, so a renamed fixture is still the same hold while a moved
// one is a new hold.
bool same_fixture(const TestHold& a, const TestHold& b) {
  return a.universe == b.universe && a.address == b.address && a.canvas == b.canvas;
}

bool listed(const std::vector<TestHold>& holds, const TestHold& hold) {
  return std::any_of(holds.begin(), holds.end(), [&hold](const TestHold& h) { return same_fixture(h, hold); });
}

TestHold canvas_hold(const Canvas& canvas, const std::string& label) {
  // Master intensity and pixels opacity at full.
  return {canvas.control_universe, canvas.control_address, true, {{73, 255}, {74, 255}}, canvas.name, label};
}

}  // namespace

TestHold tavik_hold(const Tavik& tavik, const std::string& label) {
  return {tavik.control_universe, tavik.control_address, false, {{1, 255}, {2, 0}}, tavik.name, label};
}

void add_hold(std::vector<TestHold>& holds, const TestHold& hold) {
  if (hold.universe <= 0 || hold.address <= 0 || listed(holds, hold)) return;
  holds.push_back(hold);
}

std::vector<TestHold> test_pattern_holds(const std::vector<PatternOutput>& outputs, const Project& project) {
  std::vector<TestHold> holds;
  for (const PatternOutput& out : outputs) {
    if (!out.showing_pattern || !out.sending || out.follows.empty()) continue;
    const std::string label = out.name.empty() ? "Output " + std::to_string(out.number) : out.name;
    // rfind with position 0 is a starts-with test, and 6 is the length of the prefix it found.
    if (out.follows.rfind("tavik:", 0) == 0) {
      const std::string id = out.follows.substr(6);
      for (const Tavik& t : project.taviks)
        if (t.id == id) add_hold(holds, tavik_hold(t, label));
    } else if (out.follows.rfind("canvas:", 0) == 0) {
      const std::string id = out.follows.substr(7);
      for (const Canvas& c : project.canvases)
        if (c.id == id) add_hold(holds, canvas_hold(c, label));
      // Devices rendering the canvas's pixel layer must let the pattern through too.
      for (const Tavik& t : project.taviks) {
        // A device whose pixels go straight to the strand does not render the canvas's pixel
        // layer, so this output does not hold it.
        if (t.pt_target == target_strand) continue;
        const std::vector<std::string> on = t.canvases();
        if (std::find(on.begin(), on.end(), id) != on.end()) add_hold(holds, tavik_hold(t, label));
      }
    }
  }
  return holds;
}

std::string test_hold_text(const TestHold& hold) {
  const std::string name = !hold.name.empty() ? hold.name : hold.canvas ? "a canvas" : "a Tavik";
  return hold.label + " shows a test pattern: " + name + " held at " +
         (hold.canvas ? "master and pass-through at full" : "full intensity, mode Normal") +
         ", above its Tavik items and the desk, until the output is back in Show mode.";
}

std::string test_hold_release_text(const TestHold& hold) {
  return (hold.name.empty() ? std::string("A fixture") : hold.name) +
         ": no longer held for a test pattern; its Tavik items and the desk again.";
}

// Compared position by position, so the same holds in another order also count as a change, though
// test_hold_change_lines then gives no lines.
bool test_holds_differ(const std::vector<TestHold>& before, const std::vector<TestHold>& now) {
  if (before.size() != now.size()) return true;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (!same_fixture(before[i], now[i]) || before[i].values != now[i].values) return true;
  return false;
}

// Repatching a held fixture from 1/10 to 1/20 gives two lines: the new hold first, then the
// release of the old one.
std::vector<std::string> test_hold_change_lines(const std::vector<TestHold>& before, const std::vector<TestHold>& now) {
  std::vector<std::string> lines;
  for (const TestHold& h : now)
    if (!listed(before, h)) lines.push_back(test_hold_text(h));
  for (const TestHold& h : before)
    if (!listed(now, h)) lines.push_back(test_hold_release_text(h));
  return lines;
}

}  // namespace vh::lu
