/*
 * Checks how a project's canvases and Taviks share universes, builds the configuration one Tavik
 * is sent, and lays out the fixtures' levels by universe. check_patch first gathers the fixtures,
 * shared matrices and own pixel ranges into flat lists, then runs eight numbered passes, so the
 * findings come out in pass order. tavik_config fills the name, control patch and canvases first
 * and returns early when it cannot tell the device which pixels to take. The functions only read
 * the project, and the pointers that check_patch and tavik_config collect point into it for the
 * length of the call.
 */
#include "devices/project/patch_check.h"

#include <algorithm>
#include <utility>

namespace vh::lu {

namespace {

// Numbers read from a file can be any int32, so every sum and product below is 64-bit.
using i64 = std::int64_t;

constexpr std::int32_t kMostUniverses = 16;  // a Tavik's universe subscription
constexpr std::int32_t kMostCanvases = 15;   // canvases one Tavik holds, and the console can pick
constexpr std::int32_t kMostMatrixUniverses = 64;
constexpr std::int32_t kCanvasWidth = 84;
constexpr std::int32_t kTavikWidth = 3;

std::string quoted(const std::string& name) { return "\"" + name + "\""; }
std::string canvas_label(const Canvas& c) { return "Canvas " + quoted(c.name); }
std::string tavik_label(const Tavik& t) { return "Tavik " + quoted(t.name); }
std::string num(i64 n) { return std::to_string(n); }

// A closed run of universes, both ends included. Two runs meet when each starts no later than the
// other ends, so 7–9 and 9–12 meet while 7–9 and 10–12 do not.
struct Range {
  i64 first = 0, last = 0;
  bool holds(i64 u) const { return first <= u && u <= last; }
  bool meets(const Range& o) const { return first <= o.last && o.first <= last; }
  std::string text() const { return universe_range_text(first, last); }
};

// The universes a device's own pixel stream covers. A count of at least 1 keeps last from falling
// below first, and the cast comes before the addition so that a start near the int32 limit cannot
// overflow. 340 pixels from 15/1 put 170 in each universe, giving 15 to 16.
Range own_range(const Tavik& t) {
  return {t.pt_universe, i64(t.pt_universe) + std::max(t.universe_count(), 1) - 1};
}

struct Occupant {
  i64 universe, address, width;
  const std::string* key;
  std::string label;
};

struct Matrix {
  const Canvas* canvas;
  Range range;
};

const Canvas* default_canvas(const Project& p, const Tavik& t) {
  return t.canvas_id.empty() ? nullptr : p.find_canvas(t.canvas_id);
}

// A device's own stream counts as used when it goes straight to the strand, or when its default
// canvas exists and has pass-through on. Otherwise pass 2 lets fixtures sit on those universes.
bool own_pixels_in_use(const Project& p, const Tavik& t) {
  if (t.pt_target == target_strand) return true;
  const Canvas* c = default_canvas(p, t);
  return c && c->passthrough.enabled;
}

}  // namespace

std::string universe_range_text(std::int64_t first, std::int64_t last) {
  if (first == last) return "universe " + num(first);
  return "universes " + num(first) + "\u2013" + num(last);
}

std::vector<PatchProblem> check_patch(const Project& project) {
  std::vector<PatchProblem> out;
  const auto error = [&out](const std::string& key, std::string text) { out.push_back({true, key, std::move(text)}); };
  const auto warning = [&out](const std::string& key, std::string text) {
    out.push_back({false, key, std::move(text)});
  };

  // Canvases go in before Taviks, each in project order, so in pass 1 the later of two overlapping
  // fixtures is the one that gets the finding.
  std::vector<Occupant> occupants;
  occupants.reserve(project.canvases.size() + project.taviks.size());
  for (const Canvas& c : project.canvases)
    occupants.push_back({c.control_universe, c.control_address, kCanvasWidth, &c.id, canvas_label(c)});
  for (const Tavik& t : project.taviks)
    occupants.push_back({t.control_universe, t.control_address, kTavikWidth, &t.id, tavik_label(t)});

  std::vector<Matrix> matrices;
  for (const Canvas& c : project.canvases) {
    if (!c.passthrough.enabled) continue;
    const i64 first = c.passthrough.start_universe;
    const std::int32_t n = c.passthrough.universe_count();
    // A count below 2 leaves the range at its start universe, so last is never below first; 3
    // universes from 20 give 20 to 22.
    matrices.push_back({&c, {first, n < 2 ? first : first + n - 1}});
  }

  std::vector<Range> own;
  own.reserve(project.taviks.size());
  for (const Tavik& t : project.taviks) own.push_back(own_range(t));

  // 1. Fixtures that overlap on their own universe.
  for (std::size_t i = 0; i < occupants.size(); ++i) {
    const Occupant& a = occupants[i];
    for (std::size_t j = i + 1; j < occupants.size(); ++j) {
      const Occupant& b = occupants[j];
      if (a.universe != b.universe) continue;
      // Skips the pair when one fixture starts after the other's last slot. A canvas at 1 ends at
      // 84, so a Tavik at 84 collides and one at 85 does not.
      if (a.address > b.address + b.width - 1 || b.address > a.address + a.width - 1) continue;
      error(*b.key, a.label + " at " + num(a.universe) + "/" + num(a.address) + " overlaps " + b.label + " at " +
                        num(b.universe) + "/" + num(b.address) + ". Move one.");
    }
  }

  // 2. Fixtures inside a device's own pixels.
  for (std::size_t d = 0; d < project.taviks.size(); ++d) {
    const Tavik& dev = project.taviks[d];
    if (!own_pixels_in_use(project, dev)) continue;
    const Range& r = own[d];
    const std::string tail = ", inside the " + r.text() + " that " + quoted(dev.name) + " uses for its own pixels.";
    for (const Canvas& c : project.canvases)
      if (r.holds(c.control_universe))
        error(c.id, canvas_label(c) + " fixture is patched on universe " + num(c.control_universe) + tail +
                        " Pixel data would overwrite the fixture every frame.");
    // The device itself is included: its control slots must not lie inside its own pixel universes
    // either.
    for (const Tavik& e : project.taviks)
      if (r.holds(e.control_universe))
        error(e.id, tavik_label(e) + " is patched on universe " + num(e.control_universe) + tail +
                        " Pixel data would overwrite its three channels every frame.");
  }

  // 3. Own pixel streams that share slots.
  for (std::size_t i = 0; i < project.taviks.size(); ++i) {
    const Tavik& a = project.taviks[i];
    for (std::size_t j = i + 1; j < project.taviks.size(); ++j) {
      const Tavik& b = project.taviks[j];
      const Range &ra = own[i], &rb = own[j];
      if (!ra.meets(rb)) continue;
      // When either stream spans several universes, sharing one is already enough to count as an
      // overlap. Only two streams that each fit in a single universe are compared slot by slot.
      bool overlap = ra.first != ra.last || rb.first != rb.last;
      if (!overlap) {
        // The ends are exclusive, with three slots a pixel: 50 pixels at 1 end at 151, so a second
        // stream at 151 does not overlap and one at 150 does.
        const i64 a_end = i64(a.pt_address) + 3 * i64(a.layout.pixel_count());
        const i64 b_end = i64(b.pt_address) + 3 * i64(b.layout.pixel_count());
        overlap = a.pt_address < b_end && b.pt_address < a_end;
      }
      if (overlap)
        error(b.id, tavik_label(a) + " takes its own pixels from " + num(a.pt_universe) + "/" + num(a.pt_address) +
                        " and " + quoted(b.name) + " from " + num(b.pt_universe) + "/" + num(b.pt_address) +
                        ". Those overlap, so both would show the same pixels. Move one.");
    }
  }

  // 4. Shared matrices over fixtures and own pixel streams.
  for (const Matrix& m : matrices) {
    const std::string tail =
        ", inside the " + m.range.text() + " that " + quoted(m.canvas->name) + " uses for its shared pixel matrix.";
    for (const Canvas& c : project.canvases)
      if (m.range.holds(c.control_universe))
        error(c.id, canvas_label(c) + " fixture is patched on universe " + num(c.control_universe) + tail);
    for (std::size_t e = 0; e < project.taviks.size(); ++e) {
      const Tavik& t = project.taviks[e];
      if (m.range.holds(t.control_universe))
        error(t.id, tavik_label(t) + " is patched on universe " + num(t.control_universe) + tail);
      if (own[e].meets(m.range))
        error(t.id, tavik_label(t) + " takes its own pixels from " + own[e].text() + ", which overlaps the " +
                        m.range.text() + " that canvas " + quoted(m.canvas->name) +
                        " uses for its shared matrix. Two streams cannot share slots.");
    }
  }

  // 5. Shared matrices that overlap each other.
  for (std::size_t i = 0; i < matrices.size(); ++i)
    for (std::size_t j = i + 1; j < matrices.size(); ++j)
      if (matrices[i].range.meets(matrices[j].range))
        error(matrices[j].canvas->id, quoted(matrices[i].canvas->name) + " shared matrix uses " +
                                          matrices[i].range.text() + " and " + quoted(matrices[j].canvas->name) +
                                          " uses " + matrices[j].range.text() + ". They overlap. Move one.");

  // 6. What one device can hold.
  for (const Tavik& t : project.taviks) {
    const std::string label = tavik_label(t);
    const std::int32_t n = t.layout.pixel_count();
    if (t.pt_universe == 15 && t.pt_address == 1)
      warning(t.id, label +
                        " is still on the default pixel patch of 15/1. Set it before pushing, or it will share "
                        "pixels with every other Tavik left on the default.");
    if (!t.canvas_id.empty() && !project.find_canvas(t.canvas_id))
      error(t.id, label + " has a default canvas that is no longer in the show.");
    // tavik_universes lists each universe once, so streams and fixtures on the same universe count
    // as one towards the 16.
    const std::size_t universes = tavik_universes(project, t).size();
    if (universes > kMostUniverses)
      error(t.id, label + " would listen to " + num(i64(universes)) + " universes and a Tavik can hold " +
                      num(kMostUniverses) + ". Drop a canvas membership, or make a canvas matrix smaller.");
    // canvases() adds the default canvas when the membership list lacks it, so 15 memberships and
    // a separate default make 16 and are reported.
    const std::size_t canvases = t.canvases().size();
    if (canvases > kMostCanvases)
      error(t.id, label + " belongs to " + num(i64(canvases)) + " canvases; a Tavik can hold " + num(kMostCanvases) +
                      ".");
    if (n == 0) error(t.id, label + " has no outputs. Check its layout.");
    const bool ws2812 = t.protocol == protocol_ws2812;
    // More outputs than the ceiling is an error, exactly at it is not: 750 WS2812 pixels pass, 751
    // do not. Any other protocol gets the higher ceiling.
    const std::int32_t ceiling = ws2812 ? 750 : 10000;
    if (n > ceiling)
      error(t.id, label + " drives " + num(n) + " outputs, above the " + (ws2812 ? "WS2811/WS2812" : "SK9822/APA102") +
                      " ceiling of " + num(ceiling) + " at 44 fps.");
    if (t.canvas_id.empty() && t.pt_target != target_strand)
      warning(t.id, label + " has no default canvas, so it renders black until the console assigns one.");
    // The third channel sits at the start address plus 2, so 510 is the last start that fits (510,
    // 511, 512).
    if (i64(t.control_address) + 2 > 512)
      error(t.id, label + " starts at address " + num(t.control_address) +
                      " and needs three channels, which runs past the end of the universe.");
    if (t.bound && t.device.reported_outputs >= 0 && t.device.reported_outputs != n)
      warning(t.id, label + " reports " + num(t.device.reported_outputs) + " outputs but this layout describes " +
                        num(n) + ".");
  }

  // 7. What the console can pick.
  if (project.canvases.size() > kMostCanvases)
    error({}, num(i64(project.canvases.size())) + " canvases, but only " + num(kMostCanvases) +
                  " can be selected from the console.");

  // 8. Each canvas on its own.
  for (const Canvas& c : project.canvases) {
    const std::string label = canvas_label(c);
    if (!(c.width > 0) || !(c.height > 0)) error(c.id, label + " has no size.");
    // The last start that fits is 429, whose 84 channels end at 512; 430 would end at 513.
    if (i64(c.control_address) + kCanvasWidth - 1 > 512)
      error(c.id, label + " starts at address " + num(c.control_address) +
                      " and needs 84 channels, which runs past the end of the universe.");
    if (c.layers.size() != 4)
      error(c.id, label + " has " + num(i64(c.layers.size())) + " layers; the fixture assumes four.");
    if (c.passthrough.enabled) {
      // Three bands: up to 16 universes says nothing, 17 to 64 warns, 65 and more is an error. The
      // larger limit is tested first so that one matrix gets one finding here.
      const std::int32_t u = c.passthrough.universe_count();
      if (u > kMostMatrixUniverses)
        error(c.id, label + " asks for a " + num(c.passthrough.matrix_w) + " x " + num(c.passthrough.matrix_h) +
                        " matrix across " + num(u) + " universes; a Tavik takes at most " +
                        num(kMostMatrixUniverses) + " (Lucimesh D-134).");
      else if (u > kMostUniverses)
        warning(c.id, label + " matrix uses " + num(u) +
                          " universes. On its own it fills a Tavik's whole subscription.");
    }
  }
  return out;
}

TavikConfig tavik_config(const Project& project, const Tavik& tavik) {
  TavikConfig config;
  // Emptied up front so that the early returns below hand back blank texts here, not whatever
  // values TavikConfig starts with.
  config.protocol.clear();
  config.color_order.clear();
  config.pt_target.clear();

  config.name = tavik.name;
  config.show = project.show_id.substr(0, 8);
  config.control_universe = tavik.control_universe;
  config.control_address = tavik.control_address;

  // The member canvases found in the project, kept for the message below. An id with no canvas
  // there is skipped, so neither this list nor config.canvases holds it.
  std::vector<const Canvas*> on;
  for (const std::string& id : tavik.canvases()) {
    const Canvas* c = project.find_canvas(id);
    if (!c) continue;
    on.push_back(c);
    const Passthrough& pt = c->passthrough;
    config.canvases.push_back({project.canvas_number(id), c->control_universe, c->control_address, pt.enabled,
                               pt.start_universe, pt.start_address, pt.matrix_w, pt.matrix_h, pt.x, pt.y, pt.w,
                               pt.h});
  }
  const Canvas* home = default_canvas(project, tavik);
  // Canvas numbers count from 1 in project order, so 0 is free to mean that there is no default
  // canvas or that its id leads nowhere.
  config.default_canvas = home ? project.canvas_number(tavik.canvas_id) : 0;

  // Pixels sent to the strand need no canvas. Any other target needs a default canvas with
  // pass-through on; without it the function explains why in no_pixel_block and returns before
  // has_pixel_block is set, with the name, control patch and canvases already filled.
  if (tavik.pt_target != target_strand) {
    if (!home) {
      if (on.empty()) {
        config.no_pixel_block = tavik.name +
                                " is not on a canvas yet, so it has not been told what pixels to listen for. Put "
                                "it on a canvas, or send its pixels straight to the strand.";
      } else {
        std::string names;
        for (const Canvas* c : on) names += (names.empty() ? "" : ", ") + c->name;
        config.no_pixel_block = tavik.name + " is on " + names +
                                " but has no default canvas, so it has not been told what pixels to listen for. "
                                "Choose its Default canvas.";
      }
      return config;
    }
    if (!home->passthrough.enabled) {
      config.no_pixel_block = "Pixels are off on canvas " + quoted(home->name) + ", so " + tavik.name +
                              " has not been told what pixels to listen for. Turn them on, or send this Tavik's "
                              "pixels straight to the strand.";
      return config;
    }
  }

  config.has_pixel_block = true;
  config.start_universe = tavik.pt_universe;
  // An RGB pixel cannot start above 510, and a following output is clamped the same way: pushing
  // 511 or 512 unchanged would leave the device listening one channel off from what is sent.
  config.start_address = std::clamp(tavik.pt_address, 1, 510);
  const Layout& layout = tavik.layout;
  // A strip or a point list goes out as one row, so 60 points become 60 by 1. The layout_ fields
  // further down still carry the layout as the project holds it.
  if (layout.kind == layout_grid) {
    config.cols = layout.cols;
    config.rows = layout.rows;
    config.serpentine = layout.serpentine;
  } else {
    config.cols = layout.pixel_count();
    config.rows = 1;
    config.serpentine = false;
  }
  // Every protocol value other than protocol_ws2812 goes out as sk9822, and an empty colour order
  // goes out as native, so neither text is blank once there is a pixel block.
  config.protocol = tavik.protocol == protocol_ws2812 ? "ws2812" : "sk9822";
  config.color_order = tavik.color_order.empty() ? "native" : tavik.color_order;
  config.pt_target = tavik.pt_target == target_strand ? "strand" : "canvas";

  config.layout_kind = layout.kind;
  config.layout_cols = layout.cols;
  config.layout_rows = layout.rows;
  config.layout_serpentine = layout.serpentine;
  config.layout_count = layout.count;
  config.layout_spacing = layout.spacing;
  config.layout_points.reserve(layout.points.size());
  for (const LayoutPoint& p : layout.points) config.layout_points.push_back({p.x, p.y});
  const Transform& tr = tavik.transform;
  config.transform = {tr.x, tr.y, tr.z, tr.scale_x, tr.scale_y, tr.rotation};
  config.overrides.reserve(tavik.overrides.size());
  for (const PointOverride& o : tavik.overrides) config.overrides.push_back({o.index, o.x, o.y, o.z});
  return config;
}

std::vector<UniverseLevels> console_universes(const Project& project, const std::vector<HeldLevels>& held) {
  std::vector<UniverseLevels> maps;
  for (const Canvas& c : project.canvases)
    place_levels(maps, held, "canvas:" + c.id, c.control_universe, c.control_address, canvas_rows(c));
  const std::vector<FixtureRow> rows = tavik_rows();
  for (const Tavik& t : project.taviks)
    place_levels(maps, held, "tavik:" + t.id, t.control_universe, t.control_address, rows);
  // Sorted only after all fixtures are placed, since the order of placing decides which one wins a
  // shared slot.
  std::stable_sort(maps.begin(), maps.end(),
                   [](const UniverseLevels& a, const UniverseLevels& b) { return a.universe < b.universe; });
  return maps;
}

}  // namespace vh::lu
