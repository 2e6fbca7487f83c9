/*
 * Holds the channel tables of both fixtures and derives start levels, value texts and console
 * rows. The first half looks channels up by number in its tables. The second half lays rows end to
 * end, expands them to one byte per channel and writes those bytes into universe maps. Tables and
 * rows describe the same channels separately, so a change of layout has to be made in both.
 */
#include "devices/project/fixtures.h"

#include <algorithm>

namespace vh::tavikfix {

namespace {

// A channel before its number, layer and live flag are known; make_canvas_table adds those from
// its position.
struct Entry {
  const char* name;
  const char* attribute;
  std::uint32_t def;
  bool snaps, wide, fine;
};

std::vector<Channel> make_canvas_table() {
  // The 18 channels of one layer in patch order, used for each of the four layers. A 16-bit pair
  // is two neighbouring entries, coarse first; start_value_wide depends on that order when it
  // reads the next channel as the low byte.
  static const Entry layer_block[18] = {
      {"clip", "MediaContent1", 0, true, false, false},
      {"playhead", "PlayBegin", 0, false, true, false},
      {"playhead (low)", "PlayBegin", 0, false, false, true},
      {"speed", "PlaySpeed", 0, false, false, false},
      {"X position", "XYZ_X", 0, false, true, false},
      {"X position (low)", "XYZ_X", 0, false, false, true},
      {"Y position", "XYZ_Y", 0, false, true, false},
      {"Y position (low)", "XYZ_Y", 0, false, false, true},
      {"X size", "Scale_X", 255, false, true, false},
      {"X size (low)", "Scale_X", 255, false, false, true},
      {"Y size", "Scale_Y", 255, false, true, false},
      {"Y size (low)", "Scale_Y", 255, false, false, true},
      {"opacity", "VideoBrightness", 255, false, false, false},
      {"blend mode", "VideoBlendMode", 0, true, false, false},
      {"hue", "VideoHueShift", 0, false, false, false},
      {"saturation", "VideoSaturation", 255, false, false, false},
      {"depth (reserved)", "XYZ_Z", 0, false, true, false},
      {"depth (low)", "XYZ_Z", 0, false, false, true},
  };
  struct Wide {
    Entry entry;
    bool live;
  };
  // Channels 73 to 84 in patch order. Numbers come from the position, so inserting or moving an
  // entry renumbers those after it.
  static const Wide canvas_wide[12] = {
      {{"Master intensity", "Dimmer", 0, false, false, false}, true},
      {{"Pass-through opacity", "VideoBrightness", 255, false, false, false}, true},
      {{"Pass-through blend mode", "VideoBlendMode", 0, true, false, false}, false},
      {{"Canvas macro", "Control1", 0, true, false, false}, false},
      {{"Strobe", "StrobeRate", 0, false, false, false}, false},
      {{"Spare (reserved)", "NoFeature", 0, false, false, false}, false},
      {{"Eye X (reserved)", "XYZ_X", 0, false, true, false}, false},
      {{"Eye X (low)", "XYZ_X", 0, false, false, true}, false},
      {{"Eye Y (reserved)", "XYZ_Y", 0, false, true, false}, false},
      {{"Eye Y (low)", "XYZ_Y", 0, false, false, true}, false},
      {{"Eye Z (reserved)", "XYZ_Z", 0, false, true, false}, false},
      {{"Eye Z (low)", "XYZ_Z", 0, false, false, true}, false},
  };
  std::vector<Channel> table;
  for (std::int32_t layer = 1; layer <= 4; ++layer) {
    for (std::int32_t offset = 1; offset <= 18; ++offset) {
      const Entry& s = layer_block[offset - 1];
      // Layer 3, offset 2 becomes channel 18 * 2 + 2 = 38. Layer 4 ends at 18 * 3 + 18 = 72, just
      // below the canvas-wide channels.
      table.push_back({18 * (layer - 1) + offset, s.name, s.attribute, s.def, s.snaps, s.wide, s.fine, layer, false});
    }
  }
  std::int32_t number = 73;
  for (const Wide& w : canvas_wide) {
    const Entry& s = w.entry;
    // Layer 0 marks a channel that belongs to the whole canvas.
    table.push_back({number++, s.name, s.attribute, s.def, s.snaps, s.wide, s.fine, 0, w.live});
  }
  return table;
}

std::vector<Channel> make_device_table() {
  return {
      {1, "Local intensity", "Dimmer", 0, false, false, false, 0, true},
      {2, "Mode", "Control1", 0, true, false, false, 0, true},
      {3, "Canvas assignment", "Control2", 0, true, false, false, 0, true},
  };
}

}  // namespace

const std::vector<Channel>& channels(bool canvas) {
  // Function-local statics: built on first use under the language's thread-safe initialisation.
  static const std::vector<Channel> canvas_table = make_canvas_table();
  static const std::vector<Channel> device_table = make_device_table();
  return canvas ? canvas_table : device_table;
}

// Numbers run from 1 without gaps, so channel n sits at index n - 1. Anything outside gives null,
// as 85 does for the canvas fixture, and the functions below test for it.
const Channel* channel(bool canvas, std::int32_t number) {
  const std::vector<Channel>& table = channels(canvas);
  if (number < 1 || number > static_cast<std::int32_t>(table.size())) return nullptr;
  return &table[number - 1];
}

std::int32_t footprint(bool canvas) { return static_cast<std::int32_t>(channels(canvas).size()); }

std::int32_t max_value(bool canvas, std::int32_t number) {
  const Channel* c = channel(canvas, number);
  // Canvas channel 2, the playhead, gives 65535, while its low byte on channel 3 gives 255.
  return c && c->wide ? 65535 : 255;
}

std::uint32_t default_value(bool canvas, std::int32_t number) {
  const Channel* c = channel(canvas, number);
  return c ? c->default_value : 0;
}

namespace {
// The intensity channel of each fixture has a table default of 0 but starts at 255, so the start
// functions must ask here before they use the default.
bool starts_full(bool canvas, std::int32_t number) { return canvas ? number == 73 : number == 1; }
}  // namespace

std::int32_t start_value(bool canvas, std::int32_t number) {
  const Channel* c = channel(canvas, number);
  if (!c) return 0;
  if (starts_full(canvas, number)) return 255;
  return static_cast<std::int32_t>(c->default_value);
}

std::int32_t start_value_wide(bool canvas, std::int32_t number) {
  const Channel* c = channel(canvas, number);
  if (!c) return 0;
  if (starts_full(canvas, number)) return 255;
  if (!c->wide) return static_cast<std::int32_t>(c->default_value);
  const Channel* next = channel(canvas, number + 1);
  // X size of layer 1 is channel 9 with default 255, and its low byte on channel 10 also has 255,
  // which gives 255 * 256 + 255 = 65535.
  return static_cast<std::int32_t>(c->default_value * 256 + (next ? next->default_value : 0));
}

const std::vector<ValueChoice>& mode_choices() {
  // Each value is the lowest level of its range and the range runs up to the next entry. Keep them
  // ascending, because mode_text takes the last entry that is not above the level.
  static const std::vector<ValueChoice> choices = {
      {0, "Normal"}, {40, "Blackout"}, {80, "Hold"}, {120, "Pass-through only"}, {160, "White out"}, {200, "Identify"},
  };
  return choices;
}

std::string mode_text(std::int32_t value) {
  if (value < 0 || value > 255) return {};
  std::string text;
  // For 100 the entries 0, 40 and 80 match in turn and 120 does not, so the text ends as "Hold".
  // From 200 up it is "Identify".
  for (const ValueChoice& c : mode_choices())
    if (c.value <= value) text = c.text;
  return text;
}

const std::vector<ValueChoice>& canvas_assignment_choices() {
  static const std::vector<ValueChoice> choices = [] {
    std::vector<ValueChoice> list{{0, "Velloria default"}};
    // Canvas 1 starts at 8 and canvas 15 at 8 + 16 * 14 = 232, the same blocks that
    // canvas_assignment_text decodes.
    for (std::int32_t n = 1; n <= 15; ++n) list.push_back({8 + 16 * (n - 1), "Canvas " + std::to_string(n)});
    return list;
  }();
  return choices;
}

std::string canvas_assignment_text(std::int32_t value) {
  if (value < 0 || value > 255) return {};
  if (value <= 7) return "Velloria default";
  if (value >= 248) return "Spare";
  // Integer division finds the block: 23 gives 15 / 16 + 1 = 1, 24 gives 16 / 16 + 1 = 2, and 247
  // gives 239 / 16 + 1 = 15.
  return "Canvas " + std::to_string((value - 8) / 16 + 1);
}

}  // namespace vh::tavikfix

namespace vh::lu {

namespace {
// The caller's next is the first free channel and moves on by the row's width, so the order of the
// calls is the channel order.
void add_row(std::vector<FixtureRow>& rows, std::int32_t& next, std::string name, std::int32_t width,
             std::string note, bool snaps, bool reserved, std::int32_t start) {
  rows.push_back({next, width, std::move(name), std::move(note), snaps, reserved, start});
  next += width;
}
}  // namespace

std::vector<FixtureRow> canvas_rows(const Canvas& canvas) {
  std::vector<FixtureRow> rows;
  std::int32_t next = 1;
  for (std::size_t i = 1; i <= 4; ++i) {
    // A canvas with fewer than four layer names still gets all four blocks, with names such as
    // "Layer 3"; names past the fourth are not used. The channel count therefore never depends on
    // the canvas.
    const std::string L = i <= canvas.layers.size() ? canvas.layers[i - 1] : "Layer " + std::to_string(i);
    add_row(rows, next, L + " clip", 1, "Coarse ranges, one per clip", true, false, 0);
    add_row(rows, next, L + " playhead", 2, "16-bit, scrubbable", false, false, 0);
    add_row(rows, next, L + " speed", 1, "", false, false, 0);
    add_row(rows, next, L + " X position", 2, "16-bit", false, false, 0);
    add_row(rows, next, L + " Y position", 2, "16-bit", false, false, 0);
    add_row(rows, next, L + " X size", 2, "16-bit", false, false, 0);
    add_row(rows, next, L + " Y size", 2, "16-bit", false, false, 0);
    add_row(rows, next, L + " opacity", 1, "", false, false, 0);
    add_row(rows, next, L + " blend mode", 1, "Coarse ranges", true, false, 0);
    add_row(rows, next, L + " hue", 1, "", false, false, 0);
    add_row(rows, next, L + " saturation", 1, "", false, false, 0);
    add_row(rows, next, L + " depth", 2, "Reserved for parallax", false, true, 0);
  }
  // Four layers of 18 channels have brought next to 73, so the rows from here take channels 73 to
  // 84.
  add_row(rows, next, "Master intensity", 1, "Dims every Tavik on this canvas", false, false, 255);
  add_row(rows, next, "Pixels opacity", 1, "Fades the pixel layer", false, false, 255);
  add_row(rows, next, "Pixels blend mode", 1, "Coarse ranges", true, false, 0);
  add_row(rows, next, "Canvas macro", 1, "Coarse ranges", true, false, 0);
  add_row(rows, next, "Strobe", 1, "", false, false, 0);
  add_row(rows, next, "Spare", 1, "", false, true, 0);
  add_row(rows, next, "Eye X", 2, "Reserved for parallax", false, true, 0);
  add_row(rows, next, "Eye Y", 2, "Reserved for parallax", false, true, 0);
  add_row(rows, next, "Eye Z", 2, "Reserved for parallax", false, true, 0);
  return rows;
}

std::vector<FixtureRow> tavik_rows() {
  return {
      {1, 1, "Local intensity", "Trims this Tavik; 255 passes it through", false, false, 255},
      {2, 1, "Mode", "Coarse ranges; 0 is Normal", true, false, 0},
      {3, 1, "Canvas assignment", "0-7 defers to the default; blocks of 16 above", true, false, 0},
  };
}

std::vector<std::int32_t> row_start_values(const std::vector<FixtureRow>& rows) {
  std::int32_t n = 0;
  // The size is the highest channel that a row reaches: a pair starting at 83 makes 84 values.
  // Channels that no row covers stay 0.
  for (const FixtureRow& r : rows) n = std::max(n, r.first + r.width - 1);
  std::vector<std::int32_t> values(static_cast<std::size_t>(std::max(n, 0)), 0);
  // Drops an index outside the list, as a row with first below 1 would produce. The index is
  // 64-bit so that subtracting 1 from first cannot overflow.
  const auto put = [&values](std::int64_t index, std::int32_t v) {
    if (index >= 0 && index < static_cast<std::int64_t>(values.size())) values[index] = v;
  };
  for (const FixtureRow& r : rows) {
    if (r.width == 2) {
      // The coarse byte goes to the first channel and the fine byte to the next: a start of 300
      // becomes 1 and 44.
      put(std::int64_t(r.first) - 1, (r.start >> 8) & 255);
      put(r.first, r.start & 255);
    } else if (r.width == 1) {
      put(std::int64_t(r.first) - 1, r.start & 255);
    }
  }
  return values;
}

void place_levels(std::vector<UniverseLevels>& maps, const std::vector<HeldLevels>& held,
                  const std::string& key, std::int32_t universe, std::int32_t address,
                  const std::vector<FixtureRow>& rows) {
  // An unpatched fixture or an address outside one universe leaves the maps untouched.
  if (universe <= 0 || address < 1 || address > 512) return;
  std::vector<std::int32_t> values = row_start_values(rows);
  for (const HeldLevels& h : held) {
    if (h.key != key) continue;
    // A held list may be shorter than the fixture, and the channels past its end keep their start
    // level. If a key occurs twice, the later entry wins where both have values.
    const std::size_t n = std::min(values.size(), h.values.size());
    for (std::size_t i = 0; i < n; ++i) values[i] = std::clamp(h.values[i], 0, 255);
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::int64_t c = std::int64_t(address) - 1 + static_cast<std::int64_t>(i);
    // A fixture may run over the end of a universe. From address 500, channel 13 has c = 511 and
    // fills the last slot, and channel 14 has c = 512 and goes to slot 0 of the next universe.
    const std::int64_t u = universe + c / 512;
    // The universe only grows with i, so the remaining channels would be out of range too.
    if (u > 63999) break;
    const std::size_t slot = static_cast<std::size_t>(c % 512);
    // Looked up again for each channel, because push_back may move the maps and leave an older
    // pointer dangling.
    UniverseLevels* map = nullptr;
    for (UniverseLevels& m : maps)
      if (m.universe == u) {
        map = &m;
        break;
      }
    if (!map) {
      UniverseLevels fresh;
      fresh.universe = static_cast<std::int32_t>(u);
      maps.push_back(fresh);
      map = &maps.back();
    }
    // Slots not written keep the -1 of a fresh map. Where two fixtures overlap, the one placed
    // last wins.
    map->slots[slot] = static_cast<std::int16_t>(values[i]);
  }
}

}  // namespace vh::lu
