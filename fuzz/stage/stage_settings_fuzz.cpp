// units.json and stage_view.json texts: wrong types, huge numbers, damaged documents; the text
// written back from them must parse again.
#include "fuzz/fuzz_target.h"

#include <string>
#include <string_view>

#include "stage/stage_settings.h"

namespace vh_fuzz_stage_settings {

VH_FUZZ_TARGET(stage_settings)(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vh::LengthUnits units = vh::LengthUnits::metric;
    std::string warning;
    vh::parse_units_text(text, units, warning);
    vh::StageViewSettings settings = vh::parse_stage_view_text(text, "show", warning);
    if (settings.glow < 0 || settings.glow > 100) __builtin_trap();
    settings.glow = 55;
    const std::string written = vh::stage_view_text(text, "show", settings);
    const vh::StageViewSettings again = vh::parse_stage_view_text(written, "show", warning);
    if (!warning.empty() || again.glow != 55) __builtin_trap();
    return 0;
}

}  // namespace vh_fuzz_stage_settings
