#include "io/timecode.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace vh {

namespace {

// Reads a decimal like "%d" (leading white space, optional sign), saturating instead of
// overflowing: an oversized number then fails the range checks like any other bad value.
bool read_int(const std::string& s, std::size_t& pos, long long& out) {
  while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
  if (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos]))) return false;
  long long v = 0;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    if (v < 1'000'000'000LL) v = v * 10 + (s[pos] - '0');
    ++pos;
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace

bool parse_timecode(const std::string& text, Timecode& tc) {
  std::size_t pos = 0;
  long long h, m, s, f;
  if (!read_int(text, pos, h) || pos >= text.size() || text[pos++] != ':') return false;
  if (!read_int(text, pos, m) || pos >= text.size() || text[pos++] != ':') return false;
  if (!read_int(text, pos, s) || pos >= text.size()) return false;
  const char sep = text[pos++];
  if (!read_int(text, pos, f)) return false;
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f > 29) return false;
  if (sep != ':' && sep != ';' && sep != '.') return false;
  tc.hours = static_cast<std::int32_t>(h);
  tc.minutes = static_cast<std::int32_t>(m);
  tc.seconds = static_cast<std::int32_t>(s);
  tc.frames = static_cast<std::int32_t>(f);
  if (sep == ';') tc.rate = 29;
  return true;
}

std::string timecode_text(const Timecode& tc) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d%c%02d", tc.hours, tc.minutes, tc.seconds,
                tc.rate == 29 ? ';' : ':', tc.frames);
  return buf;
}

double timecode_seconds(const Timecode& tc) {
  if (tc.rate == 29) {
    const long long m = static_cast<long long>(tc.hours) * 60 + tc.minutes;
    const long long count = 1798 * m + 2 * (m / 10) + 30LL * tc.seconds + tc.frames;
    return static_cast<double>(count) / (30000.0 / 1001.0);
  }
  const double rate = tc.rate > 0 ? tc.rate : 30;  // a zero rate would divide by zero
  return tc.hours * 3600.0 + tc.minutes * 60.0 + tc.seconds + tc.frames / rate;
}

}  // namespace vh
