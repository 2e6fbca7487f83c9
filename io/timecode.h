#pragma once
// One timecode value: running timecode and the trigger times of the show.
#include <cstdint>
#include <string>

namespace vh {

struct Timecode {
  std::int32_t hours = 0;
  std::int32_t minutes = 0;
  std::int32_t seconds = 0;
  std::int32_t frames = 0;
  std::int32_t rate = 30;  // 24, 25, 29 (29.97 drop-frame) or 30
  bool operator==(const Timecode&) const = default;
};

// "H:M:S:F" with ':', ';' or '.' before the frames; ';' marks drop-frame and sets the rate to 29.
// On failure the value is left as it was.
bool parse_timecode(const std::string& text, Timecode& tc);
// "%02d:%02d:%02d%c%02d", ';' before the frames at rate 29.
std::string timecode_text(const Timecode& tc);
double timecode_seconds(const Timecode& tc);

}  // namespace vh
