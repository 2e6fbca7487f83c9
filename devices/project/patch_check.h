#pragma once
// Three views of the pixel project, each built afresh from it on every call: what is wrong with
// its patch, what a push sends one device, and the levels the virtual console lays out.
#include <cstdint>
#include <string>
#include <vector>

#include "devices/project/fixtures.h"
#include "devices/project/project.h"
#include "devices/project/tavik_config.h"

namespace vh::lu {

struct PatchProblem {
  bool error = false;  // else a warning
  std::string key;     // id of the canvas or device it concerns; empty: the whole project
  std::string text;
  bool operator==(const PatchProblem&) const = default;
};

// "universe 7", or "universes 7–9" with an en dash. 64-bit so that a range computed from numbers
// near the int32 limits is written as it is.
std::string universe_range_text(std::int64_t first, std::int64_t last);

// Every finding, errors and warnings, in a fixed order; nothing is refused because of them.
std::vector<PatchProblem> check_patch(const Project& project);

// The configuration a push sends `tavik` (one of the project's devices).
TavikConfig tavik_config(const Project& project, const Tavik& tavik);

// Every canvas fixture, then every device fixture, at its start levels under its held values,
// per universe, sorted by universe. Where fixtures share slots the later one wins.
std::vector<UniverseLevels> console_universes(const Project& project, const std::vector<HeldLevels>& held);

}  // namespace vh::lu
