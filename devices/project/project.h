#pragma once
// The show's pixel-driver project: canvases, the devices (Taviks) that render them, and how both
// are patched. Plain values owned by the show; nothing here limits the numbers that are stored.
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

// The text's hexadecimal digits, lower-cased, in order: "AA:BB:cc-01" gives "aabbcc01".
std::string normalize_mac(const std::string& text);

namespace lu {

struct Passthrough {
  bool enabled = false;
  std::int32_t start_universe = 15;
  std::int32_t start_address = 1;
  std::int32_t matrix_w = 32;
  std::int32_t matrix_h = 32;
  float x = 0, y = 0;
  float w = 256, h = 256;
  std::int32_t opacity = 255;

  // Universes its matrix_w x matrix_h pixels need from start_address.
  std::int32_t universe_count() const;
  bool operator==(const Passthrough&) const = default;
};

struct Canvas {
  std::string id;
  std::string name;
  float width = 256, height = 256;
  float mm_per_unit = 0;  // 0: not set
  std::int32_t control_universe = 1;
  std::int32_t control_address = 1;
  std::vector<std::string> layers;
  Passthrough passthrough;
  std::string background;
  float background_opacity = 1.0f;
  bool operator==(const Canvas&) const = default;
};

enum LayoutKind : std::int32_t { layout_grid = 0, layout_strip = 1, layout_points = 2 };
enum PixelTarget : std::int32_t { target_canvas_layer = 0, target_strand = 1 };
enum StrandProtocol : std::int32_t { protocol_sk9822 = 0, protocol_ws2812 = 1 };

struct LayoutPoint {
  float x = 0, y = 0;
  bool operator==(const LayoutPoint&) const = default;
};

struct LayoutMatrix {
  std::int32_t width = 0, height = 0;
  bool serpentine = false;
  bool operator==(const LayoutMatrix&) const = default;
};

struct Layout {
  std::int32_t kind = layout_grid;
  std::int32_t cols = 8, rows = 8;  // grid
  bool serpentine = false;          // grid rows alternate direction
  std::int32_t count = 0;           // strip
  float spacing = 1.0f;             // strip
  std::vector<LayoutPoint> points;  // points

  std::int32_t pixel_count() const;
  LayoutMatrix matrix() const;
  bool operator==(const Layout&) const = default;
};

struct Transform {
  float x = 0, y = 0, z = 0;
  float scale_x = 1, scale_y = 1;
  float rotation = 0;  // degrees
  bool operator==(const Transform&) const = default;
};

struct PointOverride {
  std::int32_t index = 0;
  float x = 0, y = 0, z = 0;
  bool operator==(const PointOverride&) const = default;
};

struct BoundDevice {
  std::string mac;
  std::string ip;
  std::string firmware;
  std::string tier;
  std::int32_t reported_outputs = -1;  // -1: not reported
  bool operator==(const BoundDevice&) const = default;
};

struct Tavik {
  std::string id;
  std::string name;
  std::int32_t control_universe = 1;
  std::int32_t control_address = 1;
  std::string canvas_id;  // its default canvas
  std::vector<std::string> canvas_ids;
  std::int32_t pt_universe = 15;
  std::int32_t pt_address = 1;
  std::int32_t pt_target = target_canvas_layer;
  std::int32_t protocol = protocol_sk9822;
  std::string color_order = "native";
  Layout layout;
  Transform transform;
  std::vector<PointOverride> overrides;
  bool bound = false;
  BoundDevice device;
  std::string pushed;  // fingerprint of its last push from this show
  bool controller = false;

  // canvas_ids, then the default canvas when it is set and not among them.
  std::vector<std::string> canvases() const;
  // Universes its own pixels need from pt_address (1 with no pixels).
  std::int32_t universe_count() const;
  bool operator==(const Tavik&) const = default;
};

struct Project {
  std::int32_t version = 2;
  std::string name;
  std::string show_id;
  std::vector<Canvas> canvases;
  std::vector<Tavik> taviks;

  bool empty() const { return canvases.empty() && taviks.empty(); }
  const Canvas* find_canvas(const std::string& id) const;
  Canvas* find_canvas(const std::string& id);
  const Tavik* find_tavik(const std::string& id) const;
  Tavik* find_tavik(const std::string& id);
  // First bound device with the same MAC in any notation; null for a text without hex digits.
  const Tavik* find_by_mac(const std::string& mac) const;
  // 1-based place of the canvas in the list; 0 when absent.
  std::int32_t canvas_number(const std::string& id) const;
  // The first 8 characters of show_id: the form in which a device reports the show it holds.
  std::string short_show_id() const { return show_id.substr(0, 8); }
  bool operator==(const Project&) const = default;
};

// "native", "rgb", "rbg", "grb", "gbr", "brg", "bgr".
extern const std::vector<std::string> color_orders;

// New records with fresh "canvas-"/"tavik-" ids; not added to any project.
Canvas new_canvas(const std::string& name);
Tavik new_tavik(const std::string& name);

// Universes that RGB pixels need from a start address, 170 to a universe, never split.
std::int32_t universes_for_pixels(std::int64_t pixels, std::int32_t address);
// Appends first .. first + count - 1 that the list lacks (nothing for first <= 0); universes past
// the last sACN universe are not added.
void add_universes(std::vector<std::int32_t>& list, std::int64_t first, std::int64_t count);
// Every universe the device listens to, each once, in first-mention order.
std::vector<std::int32_t> tavik_universes(const Project& project, const Tavik& tavik);

// One FNV-1a step per byte, then 0xFF as a separator.
void hash_text(std::uint64_t& hash, const std::string& text);

}  // namespace lu
}  // namespace vh
