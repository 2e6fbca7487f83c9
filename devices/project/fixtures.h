#pragma once
// The two desk fixtures that drive the pixel project: the 84-channel canvas fixture and the
// 3-channel device fixture, as channel tables and as console rows.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/project/project.h"

namespace vh::tavikfix {

struct Channel {
  std::int32_t number = 0;  // 1-based within the fixture
  std::string name;
  std::string attribute;  // GDTF attribute
  std::uint32_t default_value = 0;
  bool snaps = false;  // coarse ranges: jumps, never fades
  bool wide = false;   // coarse byte of a 16-bit pair
  bool fine = false;   // fine byte of a 16-bit pair
  std::int32_t layer = 0;  // 1..4 for a canvas layer's channels
  bool live = false;       // the firmware acts on it now
};

struct ValueChoice {
  std::int32_t value = 0;
  std::string text;
};

// `canvas` picks the fixture: true the canvas fixture, false the device fixture.
// Tables are built once, thread-safely, and live for the whole run.
const Channel* channel(bool canvas, std::int32_t number);
const std::vector<Channel>& channels(bool canvas);
std::int32_t footprint(bool canvas);
// 65535 for the coarse byte of a 16-bit pair, else 255 (also outside the table).
std::int32_t max_value(bool canvas, std::int32_t number);
std::uint32_t default_value(bool canvas, std::int32_t number);
// The 8-bit level a channel starts at: full master and local intensity, else the default.
std::int32_t start_value(bool canvas, std::int32_t number);
// The same with a coarse byte read together with its fine byte.
std::int32_t start_value_wide(bool canvas, std::int32_t number);

std::string mode_text(std::int32_t value);
const std::vector<ValueChoice>& mode_choices();
std::string canvas_assignment_text(std::int32_t value);
const std::vector<ValueChoice>& canvas_assignment_choices();

}  // namespace vh::tavikfix

namespace vh::lu {

struct FixtureRow {
  std::int32_t first = 1;  // first channel, 1-based
  std::int32_t width = 1;  // 2 for a 16-bit pair
  std::string name;
  std::string note;
  bool snaps = false;
  bool reserved = false;
  std::int32_t start = 0;  // for a pair: coarse * 256 + fine
};

struct UniverseLevels {
  std::int32_t universe = 0;
  std::array<std::int16_t, 512> slots;  // slot 1 first; -1: no fixture here, else 0..255

  UniverseLevels() { slots.fill(-1); }
};

struct HeldLevels {
  std::string key;  // "canvas:" + id or "tavik:" + id
  std::vector<std::int32_t> values;  // index = channel - 1
  bool operator==(const HeldLevels&) const = default;
};

std::vector<FixtureRow> canvas_rows(const Canvas& canvas);
std::vector<FixtureRow> tavik_rows();
std::vector<std::int32_t> row_start_values(const std::vector<FixtureRow>& rows);
// Writes a fixture's start levels, overridden by its held levels, into per-universe maps.
void place_levels(std::vector<UniverseLevels>& maps, const std::vector<HeldLevels>& held,
                  const std::string& key, std::int32_t universe, std::int32_t address,
                  const std::vector<FixtureRow>& rows);

}  // namespace vh::lu
