/*
 * Converts cue numbers and times between typed text and values. Cue numbers are held as whole
 * thousandths, so comparing them and finding a free number between two cues needs no floating
 * point. Times are doubles in seconds, shown to the nearest tenth. The parsers return no value for
 * text they cannot read in full.
 */
#include "app/cue_texts.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace vh {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view t) {
  while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
  return t;
}

}  // namespace

std::optional<int64_t> parse_cue_number(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  size_t i = 0;
  int64_t whole = 0;
  int digits = 0;
  for (; i < t.size() && is_digit(t[i]); ++i) {
    // Tested before the multiplication, so the whole part and its later scaling by 1000 stay far
    // inside 64 bits.
    if (whole > 1'000'000'000) return std::nullopt;
    whole = whole * 10 + (t[i] - '0');
    ++digits;
  }
  int64_t decimals = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    int places = 0;
    for (; i < t.size() && is_digit(t[i]); ++i) {
      if (++places > 3) return std::nullopt;
      decimals = decimals * 10 + (t[i] - '0');
      ++digits;
    }
    // Pads to thousandths: in "2.5" the 5 becomes 500, giving 2500.
    for (; places < 3; ++places) decimals *= 10;
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, "." does not.
  if (i != t.size() || digits == 0) return std::nullopt;
  return whole * 1000 + decimals;
}

std::string cue_number_text(int64_t value) {
  if (value < 0) return "0";
  std::string text = std::to_string(value / 1000);
  int64_t rest = value % 1000;
  if (rest == 0) return text;
  char decimals[4];
  std::snprintf(decimals, sizeof decimals, "%03d", int(rest));
  std::string d(decimals);
  while (d.back() == '0') d.pop_back();
  return text + "." + d;
}

bool is_cue_number_or_blank(std::string_view text) {
  return trim(text).empty() || parse_cue_number(text).has_value();
}

// Between 2500 and 3000 the steps 1000 and 500 both land on 3000, which is not below it, so step
// 100 gives 2600. With no `after` the count starts at 0, and the first choice is 1000.
std::optional<int64_t> cue_number_between(std::optional<int64_t> after,
                                          std::optional<int64_t> before) {
  int64_t a = after.value_or(0);
  for (int64_t step : {1000, 500, 100, 10, 1}) {
    // The second % keeps the remainder from being negative: -300 with step 1000 leaves 700, not
    // -300.
    int64_t rest = ((a % step) + step) % step;
    // Skips a step whose candidate would overflow; a smaller one may still fit.
    if (a - rest > std::numeric_limits<int64_t>::max() - step) continue;
    int64_t candidate = a - rest + step;
    if (!before || candidate < *before) return candidate;
  }
  return std::nullopt;
}

std::string time_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Rounding comes before the split into fields, so carries work out: 3599.96 becomes 36000 tenths
  // and shows as "1:00:00", not "59:60".
  double tenths_f = std::round(seconds * 10.0);
  // 2^63 as a double: anything at or above it has no int64 count of tenths.
  if (!(tenths_f < 9223372036854775808.0)) return "0:00";
  long long t = static_cast<long long>(tenths_f);
  long long hours = t / 36000;
  long long minutes = t / 600 - hours * 60;
  long long secs = t / 10 - (t / 600) * 60;
  long long tenth = t % 10;
  char text[64];
  if (hours < 1) {
    std::snprintf(text, sizeof text, "%lld:%02lld", minutes, secs);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, secs);
  }
  std::string out(text);
  if (tenth != 0) {
    out.push_back('.');
    out.push_back(char('0' + tenth));
  }
  return out;
}

std::optional<double> parse_time_text(std::string_view text) {
  std::string t;
  t.reserve(text.size());
  for (char c : text) {
    if (!is_blank(c)) t.push_back(c);
  }
  if (t.empty()) return std::nullopt;
  if (t.back() == 's' || t.back() == 'S') t.pop_back();
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (!is_digit(c) && c != '.' && c != ':') return std::nullopt;
  }
  std::vector<std::string_view> parts;
  std::string_view rest(t);
  for (;;) {
    size_t colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (parts.size() > 3) return std::nullopt;
  double value = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    std::string_view p = parts[k];
    if (p.empty()) return std::nullopt;
    size_t dots = 0;
    for (char c : p) dots += c == '.';
    // Only the last part may have a point: "1:30.5" is fine, "1.5:30" is not.
    if (dots > 1 || (dots == 1 && k + 1 != parts.size())) return std::nullopt;
    double part = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), part,
                                     std::chars_format::fixed);
    // from_chars reports numbers too large and too small with the same error. A whole part made up
    // of zeros alone marks the small case.
    if (ec == std::errc::result_out_of_range && end == p.data() + p.size() &&
        p.substr(0, p.find('.')).find_first_not_of('0') == std::string_view::npos) {
      part = 0;  // a long run of zeros after the point: too small for a double, not too big
    } else if (ec != std::errc() || end != p.data() + p.size() || !std::isfinite(part)) {
      return std::nullopt;
    }
    // The first part may be 60 or more, so "90:00" is ninety minutes; later parts may not.
    if (k > 0 && !(part < 60)) return std::nullopt;
    // "1:30" folds as 1 * 60 + 30 = 90.
    value = value * 60 + part;
  }
  // A first part of hundreds of digits folds past the largest double.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace vh
