// Trigger times come from show files and the operator's typing: parse anything, and whatever
// parses must print and parse back to the same value.
#include "fuzz/fuzz_target.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/inputs_config.h"
#include "io/timecode.h"

namespace vh_fuzz_timecode {

VH_FUZZ_TARGET(timecode)(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vh::Timecode tc;
  if (vh::parse_timecode(text, tc)) {
    if (tc.hours < 0 || tc.hours > 23 || tc.minutes < 0 || tc.minutes > 59 || tc.seconds < 0 || tc.seconds > 59 ||
        tc.frames < 0 || tc.frames > 29)
      std::abort();
    vh::Timecode again;
    again.rate = tc.rate;
    if (!vh::parse_timecode(vh::timecode_text(tc), again) || !(again == tc)) std::abort();
    (void)vh::timecode_seconds(tc);
  }
  const std::string trimmed = vh::trim_blanks(text);
  if (trimmed.size() > text.size()) std::abort();
  return 0;
}

}  // namespace vh_fuzz_timecode
