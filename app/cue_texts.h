#pragma once
// Cue numbers as exact thousandths, and the clock texts of times.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vh {

// "2.5" is 2500. Digits, then optionally '.' and up to three decimals, white space around;
// no sign. The whole part is at most 10,000,000,009.
std::optional<int64_t> parse_cue_number(std::string_view text);
// Shortest text of a value: 2500 "2.5", 1005 "1.005", 4000 "4"; negative values "0".
std::string cue_number_text(int64_t thousandths);
// True for an empty text, white space only, or a cue number.
bool is_cue_number_or_blank(std::string_view text);
// The number for a cue placed after the cue numbered `after` and before the cue numbered
// `before` (either may be absent): the first of the steps 1, 0.5, 0.1, 0.01, 0.001 whose next
// multiple above `after` is still below `before`; none when nothing fits.
std::optional<int64_t> cue_number_between(std::optional<int64_t> after,
                                          std::optional<int64_t> before);

// "M:SS" below an hour, else "H:MM:SS", with ".t" when the tenth is not 0. NaN, infinite and
// negative times are 0.
std::string time_text(double seconds);
// Typed time: "45", "1:30", "0:12.5", "1:00:00", "1:30s"; white space anywhere is ignored.
std::optional<double> parse_time_text(std::string_view text);

}  // namespace vh
