// Typed lengths: whatever is typed, a length comes back finite or a message comes back, and
// the text of an accepted length reads back as the same length.
#include "fuzz/fuzz_target.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/lengths.h"

namespace vh_fuzz_lengths {

VH_FUZZ_TARGET(lengths)(const uint8_t* data, size_t size) {
  const std::string_view typed(reinterpret_cast<const char*>(data), size);
  for (vh::LengthUnits units : {vh::LengthUnits::metric, vh::LengthUnits::imperial}) {
    double metres = 12345;
    std::string error;
    if (!vh::parse_length(typed, units, metres, error)) {
      if (error.empty() || metres != 12345) std::abort();
      continue;
    }
    if (!std::isfinite(metres) || (std::signbit(metres) && metres == 0)) std::abort();
    if (std::fabs(metres) > 1e12) continue;
    const std::string shown = vh::length_text(metres, units);
    double back = 0;
    if (!vh::parse_length(shown, units, back, error)) std::abort();
    const double step = units == vh::LengthUnits::metric ? 0.0005 : 0.0254 / 32;
    if (std::fabs(back - metres) > step + 1e-9 * std::fabs(metres)) std::abort();
  }
  // Any eight bytes as a length in both units.
  if (size >= 8) {
    double any;
    std::memcpy(&any, data, 8);
    for (vh::LengthUnits units : {vh::LengthUnits::metric, vh::LengthUnits::imperial})
      if (vh::length_text(any, units).empty()) std::abort();
  }
  return 0;
}

}  // namespace vh_fuzz_lengths
