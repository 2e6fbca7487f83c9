/*
 * Turns a pixel layout into placed points, a map id and the messages that carry them.
 * pixel_map_points takes the bare layout points, places them and puts the overrides in;
 * tavik_msg_set_map hashes the result and cuts it into base64 chunks. A project device is first
 * copied into a TavikConfig, so both sources go through the same clamping and placement. The
 * position of a point in the vector is its pixel number, so no step may reorder points. Nothing is
 * kept between calls.
 */
#include "devices/pixel_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "devices/base64.h"
#include "devices/project/project.h"
#include "devices/tavik_json.h"

namespace vh {

namespace {

// A full chunk is 256 x 12 = 3072 bytes, a multiple of 3, which makes 4096 base64 characters
// without padding.
constexpr std::size_t kChunkPoints = 256;

// Shifting puts the low byte first whatever the host's byte order: 1.0f is 0x3F800000 and is
// written as 00 00 80 3F.
void put_float(std::string& out, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// Clamps where a bare cast would wrap: 70000 becomes 65535, not 4464.
std::uint16_t clamp16(std::int32_t v) { return static_cast<std::uint16_t>(std::clamp<std::int32_t>(v, 0, 65535)); }

}  // namespace

std::vector<PixelPoint> pixel_layout_points(const PixelMapLayout& layout) {
  std::vector<PixelPoint> out;
  switch (layout.kind) {
    case 0: {
      // 64 bits: 65535 x 65535 overflows int. Only as many points as a map can address.
      const std::uint32_t cols = layout.cols;
      const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(cols) * layout.rows, PixelMapLayout::max_points);
      out.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        // Never divides by zero: with no columns n is 0 and the loop does not run.
        const std::uint32_t r = i / cols;
        std::uint32_t c = i % cols;
        // With 4 columns, pixel 5 is in row 1 at column 1, which serpentine turns into 4 - 1 - 1 =
        // 2, so its point is (2.5, 1.5).
        if (layout.serpentine && r % 2 == 1) c = cols - 1 - c;
        out.push_back({static_cast<float>(c) + 0.5f, static_cast<float>(r) + 0.5f, 0.0f});
      }
      break;
    }
    case 1: {
      // Zero or negative spacing becomes 0.01, so the pixels of a strip do not all fall on one
      // spot. The half unit is added after the step: with spacing 2, pixel 3 is at x 6.5.
      const float step = std::max(layout.spacing, 0.01f);
      out.reserve(layout.count);
      for (std::uint32_t i = 0; i < layout.count; ++i) out.push_back({static_cast<float>(i) * step + 0.5f, 0.5f, 0.0f});
      break;
    }
    case 2: {
      const std::size_t n = std::min<std::size_t>(layout.points.size(), PixelMapLayout::max_points);
      out.reserve(n);
      for (std::size_t i = 0; i < n; ++i) out.push_back({layout.points[i].x, layout.points[i].y, 0.0f});
      break;
    }
    default:
      break;
  }
  return out;
}

std::vector<PixelPoint> pixel_map_points(const PixelMapLayout& layout, const PixelMapTransform& t,
                                         const std::vector<PixelMapOverride>& overrides) {
  std::vector<PixelPoint> points = pixel_layout_points(layout);
  // Which override, if any, holds each pixel: the first one naming it.
  std::vector<std::int32_t> first_override(points.size(), -1);
  // One run over the overrides instead of a search per pixel. An index past the last point is
  // ignored, and the < 0 test keeps the earliest override when several name one pixel.
  for (std::size_t k = 0; k < overrides.size(); ++k) {
    const std::size_t i = overrides[k].index;
    if (i < points.size() && first_override[i] < 0) first_override[i] = static_cast<std::int32_t>(k);
  }
  const float a = t.rotation_deg * 0.017453292f;
  const float s = std::sin(a);
  const float c = std::cos(a);
  for (std::size_t i = 0; i < points.size(); ++i) {
    PixelPoint& p = points[i];
    if (first_override[i] >= 0) {
      const PixelMapOverride& o = overrides[static_cast<std::size_t>(first_override[i])];
      p = {o.x, o.y, o.z};
      continue;
    }
    // Each product rounded to float on its own, in this order, as the device and the 3D view do.
    const float X = t.scale_x * p.x;
    // For example, scale 2 and a rotation of 90 degrees take (1.5, 0.5) to X = 3, Y = 1 and then
    // to about (t.x - 1, t.y + 3).
    const float Y = t.scale_y * p.y;
    const float xc = X * c, ys = Y * s, xs = X * s, yc = Y * c;
    // The order of these sums matters as well: pixel_map_id hashes the exact bits, so a regrouping
    // that changes the last bit gives the map another id.
    const float x = xc + t.x - ys;
    const float y = xs + t.y + yc;
    p = {x, y, t.z};
  }
  return points;
}

std::uint32_t pixel_map_id(const std::vector<PixelPoint>& points) {
  std::uint32_t hash = 0x811C9DC5u;
  // Works on the bit pattern, low byte first as in put_float. 0.0 and -0.0 compare equal as points
  // but give different ids.
  const auto feed = [&](float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) {
      hash ^= (bits >> (8 * i)) & 0xFF;
      hash *= 16777619u;
    }
  };
  for (const PixelPoint& p : points) {
    feed(p.x);
    feed(p.y);
    feed(p.z);
  }
  hash ^= static_cast<std::uint32_t>(points.size());
  return hash == 0 ? 1 : hash;
}

std::vector<std::string> tavik_msg_set_map(const std::vector<PixelPoint>& points, std::int32_t first_id) {
  std::vector<std::string> messages;
  if (points.empty()) return messages;
  // Hashed once over the whole map, not per chunk, so the messages of one push share the same gen.
  const std::uint32_t gen = pixel_map_id(points);
  std::string bytes;
  for (std::size_t first = 0, k = 0; first < points.size(); first += kChunkPoints, ++k) {
    // The last chunk may be shorter: 600 points give messages starting at 0, 256 and 512, the last
    // with 88 points.
    const std::size_t end = std::min(points.size(), first + kChunkPoints);
    bytes.clear();
    for (std::size_t i = first; i < end; ++i) {
      put_float(bytes, points[i].x);
      put_float(bytes, points[i].y);
      put_float(bytes, points[i].z);
    }
    nlohmann::json m = nlohmann::json::object();
    m["t"] = "set_map";
    // Counted in 32 bits without overflow; a request id wraps like the connection's counter.
    m["id"] = static_cast<std::int32_t>(static_cast<std::uint32_t>(first_id) + static_cast<std::uint32_t>(k));
    m["gen"] = gen;
    // The size of the whole map, not of this message, whose own number of points is the decoded
    // length of xyz divided by 12.
    m["count"] = points.size();
    m["first"] = first;
    m["xyz"] = base64_encode(bytes);
    messages.push_back(tavik_json_text(m));
  }
  return messages;
}

std::vector<PixelPoint> tavik_config_points(const TavikConfig& config) {
  PixelMapLayout layout;
  // An unknown kind becomes a grid here, whereas pixel_layout_points itself would return no points
  // for it.
  layout.kind = config.layout_kind >= 0 && config.layout_kind <= 2 ? config.layout_kind : 0;
  layout.cols = clamp16(config.layout_cols);
  layout.rows = clamp16(config.layout_rows);
  layout.serpentine = config.layout_serpentine;
  layout.count = clamp16(config.layout_count);
  layout.spacing = config.layout_spacing;
  if (layout.kind == 2) {
    const std::size_t n = std::min<std::size_t>(config.layout_points.size(), PixelMapLayout::max_points);
    layout.points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) layout.points.push_back({config.layout_points[i].x, config.layout_points[i].y});
  }
  // Filled by position: the values must follow the order in which PixelMapTransform declares its
  // members, since these are all floats and a swap would still compile.
  const PixelMapTransform transform{config.transform.x,       config.transform.y,       config.transform.z,
                                    config.transform.scale_x, config.transform.scale_y, config.transform.rotation_deg};
  std::vector<PixelMapOverride> overrides;
  overrides.reserve(config.overrides.size());
  // The order is kept because the first override of a pixel wins. An index above 65535 becomes
  // 65535, one past the last pixel a map can hold, and is ignored.
  for (const TavikConfig::Override& o : config.overrides) overrides.push_back({clamp16(o.index), o.x, o.y, o.z});
  return pixel_map_points(layout, transform, overrides);
}

std::vector<PixelPoint> tavik_pixel_points(const lu::Tavik& tavik) {
  TavikConfig config;
  config.layout_kind = tavik.layout.kind;
  config.layout_cols = tavik.layout.cols;
  config.layout_rows = tavik.layout.rows;
  config.layout_serpentine = tavik.layout.serpentine;
  config.layout_count = tavik.layout.count;
  config.layout_spacing = tavik.layout.spacing;
  config.layout_points.reserve(std::min<std::size_t>(tavik.layout.points.size(), PixelMapLayout::max_points));
  // Stops at max_points while copying, so an oversized list is not copied in full only to be cut
  // later.
  for (std::size_t i = 0; i < tavik.layout.points.size() && i < PixelMapLayout::max_points; ++i)
    config.layout_points.push_back({tavik.layout.points[i].x, tavik.layout.points[i].y});
  config.transform = {tavik.transform.x,       tavik.transform.y,       tavik.transform.z,
                      tavik.transform.scale_x, tavik.transform.scale_y, tavik.transform.rotation};
  config.overrides.reserve(tavik.overrides.size());
  for (const lu::PointOverride& o : tavik.overrides) config.overrides.push_back({o.index, o.x, o.y, o.z});
  // Clamping, the fallback for the kind and the override rules are left to this call, so they are
  // not repeated for project devices.
  return tavik_config_points(config);
}

}  // namespace vh
