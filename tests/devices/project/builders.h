// Small projects built in code for the check tests. The quiet records raise no finding on their
// own: a canvas with four layers and its pixels off, a device sending a strand of 8 x 8 pixels
// from its own far-away universe.
#pragma once

#include <string>

#include "devices/project/project.h"

namespace vh::lu::test {

// "c" and 12 gives "c12" (appended: GCC 12 warns falsely about a literal + std::to_string).
inline std::string numbered(const char* prefix, long long n) {
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}

inline Canvas canvas(const std::string& id, const std::string& name, int universe = 1, int address = 1) {
  Canvas c;
  c.id = id;
  c.name = name;
  c.control_universe = universe;
  c.control_address = address;
  c.layers = {"Layer 1", "Layer 2", "Layer 3", "Layer 4"};
  return c;
}

inline Canvas matrix_canvas(const std::string& id, const std::string& name, int universe, int address,
                            int pt_universe, int w, int h, int pt_address = 1) {
  Canvas c = canvas(id, name, universe, address);
  c.passthrough.enabled = true;
  c.passthrough.start_universe = pt_universe;
  c.passthrough.start_address = pt_address;
  c.passthrough.matrix_w = w;
  c.passthrough.matrix_h = h;
  return c;
}

inline Tavik tavik(const std::string& id, const std::string& name, int universe = 1, int address = 1,
                   int pt_universe = 900, int pt_address = 1) {
  Tavik t;
  t.id = id;
  t.name = name;
  t.control_universe = universe;
  t.control_address = address;
  t.pt_universe = pt_universe;
  t.pt_address = pt_address;
  t.pt_target = target_strand;
  return t;
}

inline Layout strip(int count) {
  Layout l;
  l.kind = layout_strip;
  l.count = count;
  return l;
}

}  // namespace vh::lu::test
