/*
 * Answers what a project implies: how many pixels and universes a layout takes, which canvas or
 * device an id or MAC leads to, and which universes a device must listen to. The counts build on
 * each other: pixel_count feeds universes_for_pixels, and tavik_universes gathers the results
 * through one UniverseList so that each universe appears once. Sizes can be any int32 from a file,
 * so their products are taken in 64 bits. The finders return pointers into the project's lists, or
 * null.
 */
#include "devices/project/project.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <limits>
#include <utility>

#include "show/new_id.h"

namespace vh {

// Keeps only the hex digits, in lower case, so AB:0C and ab-0c compare equal. The cast to unsigned
// char matters because isxdigit is undefined for most negative values.
std::string normalize_mac(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isxdigit(u)) out += static_cast<char>(std::tolower(u));
  }
  return out;
}

namespace lu {

namespace {
// The last universe that sACN can address.
constexpr std::int64_t kLastUniverse = 63999;
}  // namespace

const std::vector<std::string> color_orders = {"native", "rgb", "rbg", "grb", "gbr", "brg", "bgr"};

std::int32_t Layout::pixel_count() const {
  switch (kind) {
    case layout_grid:
      if (cols <= 0 || rows <= 0) return 0;
      // Multiplied in 64 bits: a file may hold any two int32 values.
      return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(cols) * rows, 65535));
    case layout_strip:
      return count < 0 ? 0 : count;
    case layout_points:
      return static_cast<std::int32_t>(std::min<std::size_t>(points.size(), std::numeric_limits<std::int32_t>::max()));
    default:
      return 0;
  }
}

LayoutMatrix Layout::matrix() const {
  if (kind == layout_grid) return {cols, rows, serpentine};
  return {pixel_count(), 1, false};
}

std::int32_t Passthrough::universe_count() const {
  // 64 bits: each side can be any int32 read from a file.
  return universes_for_pixels(std::int64_t(matrix_w) * matrix_h, start_address);
}

std::vector<std::string> Tavik::canvases() const {
  std::vector<std::string> ids = canvas_ids;
  // A default canvas counts as a membership even when canvas_ids leaves it out; it then comes
  // last.
  if (!canvas_id.empty() && std::find(ids.begin(), ids.end(), canvas_id) == ids.end()) ids.push_back(canvas_id);
  return ids;
}

std::int32_t Tavik::universe_count() const { return universes_for_pixels(layout.pixel_count(), pt_address); }

const Canvas* Project::find_canvas(const std::string& id) const {
  for (const Canvas& c : canvases)
    if (c.id == id) return &c;
  return nullptr;
}

Canvas* Project::find_canvas(const std::string& id) {
  return const_cast<Canvas*>(std::as_const(*this).find_canvas(id));
}

const Tavik* Project::find_tavik(const std::string& id) const {
  for (const Tavik& t : taviks)
    if (t.id == id) return &t;
  return nullptr;
}

Tavik* Project::find_tavik(const std::string& id) {
  return const_cast<Tavik*>(std::as_const(*this).find_tavik(id));
}

const Tavik* Project::find_by_mac(const std::string& mac) const {
  const std::string wanted = normalize_mac(mac);
  // Without this, a text with no hex digits would match a bound device whose stored MAC is empty
  // too.
  if (wanted.empty()) return nullptr;
  for (const Tavik& t : taviks)
    if (t.bound && normalize_mac(t.device.mac) == wanted) return &t;
  return nullptr;
}

std::int32_t Project::canvas_number(const std::string& id) const {
  for (std::size_t i = 0; i < canvases.size(); ++i)
    if (canvases[i].id == id) return static_cast<std::int32_t>(i + 1);
  return 0;
}

Canvas new_canvas(const std::string& name) {
  Canvas c;
  c.id = "canvas-" + new_id().substr(0, 8);
  c.name = name;
  for (int i = 1; i <= 4; ++i) c.layers.push_back("Layer " + std::to_string(i));
  return c;
}

Tavik new_tavik(const std::string& name) {
  Tavik t;
  t.id = "tavik-" + new_id().substr(0, 8);
  t.name = name;
  return t;
}

// A pixel's three slots never straddle two universes. From address a the first universe holds (513
// - a) / 3 whole pixels and each later one 170, so 200 pixels at 1 need 2 universes (170 and 30).
// At 511 none fit in the first, which is still counted, so 10 pixels there give 2. No pixels at
// all gives 1.
std::int32_t universes_for_pixels(std::int64_t pixels, std::int32_t address) {
  if (pixels <= 0) return 1;
  const std::int64_t a = address < 2 ? 1 : address;
  const std::int64_t first = a <= 512 ? (513 - a) / 3 : 0;
  std::int64_t n;
  if (first > 0) n = pixels <= first ? 1 : 1 + (pixels - first + 169) / 170;
  else n = 1 + (pixels + 169) / 170;
  return static_cast<std::int32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::int32_t>::max()));
}

namespace {

// The universes a list holds, marked in a bitmap so that each addition costs one bit test:
// a file can ask for every universe there is, from any number of canvases.
class UniverseList {
public:
  explicit UniverseList(std::vector<std::int32_t>& list) : list_(list) {
    for (std::int32_t u : list)
      if (u >= 1 && u <= kLastUniverse) seen_.set(static_cast<std::size_t>(u));
  }

  void add(std::int64_t first, std::int64_t count) {
    if (first <= 0 || first > kLastUniverse) return;
    // The clamp stops the run at 63999 and keeps every index inside the bitmap: 10 universes from
    // 63998 add only 63998 and 63999.
    const std::int64_t end = first + std::clamp<std::int64_t>(count, 0, kLastUniverse + 1 - first);
    for (std::int64_t u = first; u < end; ++u) {
      if (seen_.test(static_cast<std::size_t>(u))) continue;
      seen_.set(static_cast<std::size_t>(u));
      list_.push_back(static_cast<std::int32_t>(u));
    }
  }

private:
  std::vector<std::int32_t>& list_;
  std::bitset<kLastUniverse + 1> seen_;
};

}  // namespace

void add_universes(std::vector<std::int32_t>& list, std::int64_t first, std::int64_t count) {
  UniverseList(list).add(first, count);
}

std::vector<std::int32_t> tavik_universes(const Project& project, const Tavik& tavik) {
  std::vector<std::int32_t> list;
  UniverseList universes(list);
  const std::int32_t ca = tavik.control_address;
  // A Tavik's three channels spill into the next universe from address 511 on: 1 + 511 / 512 is 1
  // at 510, and 1 + 512 / 512 is 2 at 511. An address outside 1 to 512 adds nothing.
  universes.add(tavik.control_universe, ca >= 1 && ca <= 512 ? 1 + (ca + 1) / 512 : 0);
  // Tested here because universe_count answers 1 even for no pixels.
  if (tavik.layout.pixel_count() > 0) universes.add(tavik.pt_universe, tavik.universe_count());
  for (const std::string& id : tavik.canvases()) {
    const Canvas* canvas = project.find_canvas(id);
    if (!canvas) continue;
    if (canvas->control_universe > 0) {
      const std::int32_t a = canvas->control_address;
      // The same sum for 84 channels: 429 still ends at 512 and gives 1, 430 gives 2.
      universes.add(canvas->control_universe, a >= 1 && a <= 512 ? 1 + (a + 82) / 512 : 0);
    }
    const Passthrough& pt = canvas->passthrough;
    if (pt.enabled) {
      const std::int64_t m = std::int64_t(pt.matrix_w) * pt.matrix_h;
      if (m != 0) universes.add(pt.start_universe, universes_for_pixels(m, pt.start_address));
    }
  }
  return list;
}

void hash_text(std::uint64_t& hash, const std::string& text) {
  constexpr std::uint64_t prime = 1099511628211ULL;
  for (unsigned char b : text) hash = (hash ^ b) * prime;
  // Closes each text with a byte that UTF-8 never uses, so that ab then c feeds the hash different
  // bytes from a then bc.
  hash = (hash ^ 0xFFu) * prime;
}

}  // namespace lu
}  // namespace vh
