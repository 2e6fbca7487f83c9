// Typed cue numbers and times: the input is one text, or two texts split at the first NUL.
#include "fuzz/fuzz_target.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/cue_texts.h"

namespace vh_fuzz_cue_texts {

VH_FUZZ_TARGET(cue_texts)(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t nul = all.find('\0');
  std::string_view first = all.substr(0, nul);
  // Without a NUL, nul is npos and nul + 1 wraps to 0, so an unguarded substr would return the
  // whole input as the second text too.
  std::string_view second = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);

  auto a = vh::parse_cue_number(first);
  if (a) {
    if (*a < 0 || *a > 10'000'000'009'999) std::abort();
    // Only the value has to survive; the text written back may differ from the one typed.
    if (vh::parse_cue_number(vh::cue_number_text(*a)) != a) std::abort();
    if (!vh::is_cue_number_or_blank(first)) std::abort();
  }
  auto b = vh::parse_cue_number(second);
  if (auto between = vh::cue_number_between(a, b)) {
    // A missing lower number counts as 0. For a = 5 and b = 3 no result passes both checks, so
    // none may be returned.
    if (*between <= a.value_or(0)) std::abort();
    if (b && *between >= *b) std::abort();
  }

  for (std::string_view text : {first, second}) {
    auto t = vh::parse_time_text(text);
    if (!t) continue;
    if (!std::isfinite(*t) || *t < 0) std::abort();
    std::string shown = vh::time_text(*t);
    if (*t < 1e9) {
      auto back = vh::parse_time_text(shown);
      // The slack grows with the time: about 0.05 for short ones, 0.15 at 1e8.
      if (!back || std::fabs(*back - *t) > 0.05 + 1e-9 * *t) std::abort();
    }
  }
  return 0;
}

}  // namespace vh_fuzz_cue_texts
