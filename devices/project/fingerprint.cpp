/*
 * Folds a config into one 64-bit running hash, text by text in a fixed order, and prints it as
 * hex. Numbers go through piece, which formats them while a CNumbers object holds the thread in
 * the C numeric locale. The order, separators and decimal counts are part of the result, so
 * changing one alters the fingerprint of configs that were not edited.
 */
#include "devices/project/fingerprint.h"

#include <locale.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "devices/project/project.h"

namespace vh::lu {

namespace {

// Fingerprints are stored and compared across runs, so numbers are always written the C way,
// whatever locale some library set for the process. Applies to this thread while it lives.
class CNumbers {
public:
  CNumbers() {
    // Made on first use and kept, so later objects share it. If newlocale fails, c is null and the
    // thread keeps its own locale.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    if (c) before_ = uselocale(c);
  }
  ~CNumbers() {
    // A null before_ means no switch took place, so there is nothing to put back.
    if (before_) uselocale(before_);
  }
  // A copy would restore the locale a second time, perhaps while another object still needs the C
  // one.
  CNumbers(const CNumbers&) = delete;
  CNumbers& operator=(const CNumbers&) = delete;

private:
  locale_t before_ = static_cast<locale_t>(0);
};

// One piece, made in a 256-byte buffer as it always was: longer ones are cut to 255 bytes.
[[gnu::format(printf, 1, 2)]] std::string piece(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  return buffer;
}

}  // namespace

std::string config_fingerprint(const TavikConfig& config) {
  // Must live until the return, since the pieces with decimals below are formatted under it.
  const CNumbers c_numbers;
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  hash_text(hash, config.name);
  hash_text(hash, config.show);
  hash_text(hash, piece("%d/%d dc%d", config.control_universe, config.control_address, config.default_canvas));
  for (const TavikConfig::CanvasSlot& s : config.canvases)
    hash_text(hash, piece("c%d:%d/%d:%d:%d/%d:%dx%d@%.3f,%.3f,%.3f,%.3f", s.index, s.universe, s.address,
                          s.pt_enabled ? 1 : 0, s.pt_universe, s.pt_address, s.matrix_w, s.matrix_h, double(s.pt_x),
                          double(s.pt_y), double(s.pt_w), double(s.pt_h)));
  if (config.has_pixel_block) {
    // The three texts are appended outside piece, so its 255-byte cut cannot reach them.
    hash_text(hash, piece("px:%d/%d:%dx%d:%d:", config.start_universe, config.start_address, config.cols,
                          config.rows, config.serpentine ? 1 : 0) +
                        config.protocol + ":" + config.color_order + ":" + config.pt_target);
    const TavikConfig::Transform& t = config.transform;
    hash_text(hash, piece("L%d:%d:%d:%d:%d:%.4f T%.4f,%.4f,%.4f,%.4f,%.4f,%.4f", config.layout_kind,
                          config.layout_cols, config.layout_rows, config.layout_serpentine ? 1 : 0,
                          config.layout_count, double(config.layout_spacing), double(t.x), double(t.y),
                          double(t.z), double(t.scale_x), double(t.scale_y), double(t.rotation_deg)));
    for (const TavikConfig::Point& p : config.layout_points)
      hash_text(hash, piece("p%.4f,%.4f", double(p.x), double(p.y)));
    for (const TavikConfig::Override& o : config.overrides)
      hash_text(hash, piece("o%d:%.4f,%.4f,%.4f", o.index, double(o.x), double(o.y), double(o.z)));
  } else {
    hash_text(hash, "px:none");
  }
  // Zero-padded to a fixed width: a hash of 0x1F would print as 000000000000001f.
  return piece("%016llx", static_cast<unsigned long long>(hash));
}

}  // namespace vh::lu
