/*
 * Turns the argument list into a CommandLine and builds the usage text. The parse loop matches an
 * option, takes the following argument as its value and hands structured values to a parser per
 * option, which is built from small readers that eat text from the front of a view. A value parser
 * returns false for text it cannot use, and the loop then reports it and carries on with the next
 * argument.
 */
#include "app/command_line.h"
#include "app/version.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <string_view>

namespace vh {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading decimal digits as a count (white space and a sign allowed before them); text that
// is no number gives 0. Values beyond 32 bits saturate instead of wrapping.
int32_t leading_int(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && is_space(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  int64_t v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    v = v * 10 + (t[i] - '0');
    // Past 2^31 the value is pinned to 2^32. Further digits then pin it there again, so the sum
    // cannot overflow 64 bits however long the text is. The limit is 2^31 rather than 2^31 - 1 so
    // that "-2147483648" is still read exactly.
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) v = int64_t(1) << 32;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// One signed 32-bit integer at the front of `t`; advances `t` past it. None when there are no
// digits or the value does not fit.
std::optional<int32_t> take_int(std::string_view& t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits_start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == digits_start) return std::nullopt;
  int32_t v = 0;
  // from_chars takes a leading '-' but no '+', so a plus is stepped over here. Reading t[0] is
  // fine because at least one digit was found. On failure `t` is left where it was.
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(first, t.data() + i, v);
  if (ec != std::errc() || end != t.data() + i) return std::nullopt;
  t.remove_prefix(i);
  return v;
}

bool take_char(std::string_view& t, char c) {
  if (t.empty() || t.front() != c) return false;
  t.remove_prefix(1);
  return true;
}

// "X,Y,W,H" at the front of `t` (anything may follow).
std::optional<FeedRect> take_rect(std::string_view t) {
  FeedRect r;
  int32_t* fields[] = {&r.x, &r.y, &r.width, &r.height};
  for (int k = 0; k < 4; ++k) {
    if (k > 0 && !take_char(t, ',')) return std::nullopt;
    auto v = take_int(t);
    if (!v) return std::nullopt;
    *fields[k] = *v;
  }
  return r;
}

// A finite decimal number at the front of `t`; advances `t` past it.
std::optional<double> take_number(std::string_view& t) {
  std::string_view s = t;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also reads "inf" and "nan", which are turned down here.
  if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  // Measured from the start of `t`, not of `s`, so that a skipped '+' is removed too.
  t.remove_prefix(size_t(end - t.data()));
  return v;
}

// "2:bars" gives display 2 and pattern 1; "2" alone gives the grid on display 2. The display is
// read leniently, so text without a number becomes 0 and fails the range check. `cl` is written
// after all checks have passed.
bool parse_test_output(std::string_view value, CommandLine& cl) {
  size_t colon = value.find(':');
  int32_t display = leading_int(value.substr(0, colon));
  std::string_view pattern = colon == std::string_view::npos ? "grid" : value.substr(colon + 1);
  // The position in this list is the value stored in test_pattern, so the order must match the
  // numbering there.
  static constexpr std::string_view patterns[] = {"grid", "bars", "id", "solid", "black"};
  std::optional<uint8_t> kind;
  bool shows_show = pattern == "show";
  for (uint8_t k = 0; k < 5; ++k) {
    if (pattern == patterns[k]) kind = k;
  }
  if (display < 1 || (!shows_show && !kind)) return false;
  cl.test_output_display = display;
  if (shows_show) {
    cl.test_shows_show = true;
  } else {
    cl.test_pattern = *kind;
  }
  return true;
}

// "A@0,0,960,540>100,0,960,540" is screen A, its region after '@' and its place after '>'. A
// rectangle that is left out keeps the default of OutputFeed. The feed is added at the end, so a
// bad rectangle leaves the list as it was.
bool parse_test_screen(std::string_view value, CommandLine& cl) {
  size_t arrow = value.find('>');
  std::string_view head = value.substr(0, arrow);
  // '@' is looked for in the part before '>', so one further on is not taken for the region mark.
  size_t at = head.find('@');
  OutputFeed feed;
  feed.screen = std::string(head.substr(0, at));
  if (at != std::string_view::npos) {
    auto r = take_rect(head.substr(at + 1));
    if (!r) return false;
    feed.region = *r;
  }
  if (arrow != std::string_view::npos) {
    auto r = take_rect(value.substr(arrow + 1));
    if (!r) return false;
    feed.place = *r;
  }
  cl.test_screens.push_back(std::move(feed));
  return true;
}

// "100,200,30:/a|/b" drops /a and /b at (100, 200) after 30 frames. The first colon ends the
// numbers, so later colons belong to the paths.
bool parse_test_drop(std::string_view value, CommandLine& cl) {
  size_t colon = value.find(':');
  if (value.empty() || colon == std::string_view::npos) return false;
  std::string_view t = value;
  auto x = take_number(t);
  if (!x || !take_char(t, ',')) return false;
  auto y = take_number(t);
  if (!y) return false;
  std::optional<int32_t> frame;
  // A frame that cannot be read is no error: drop_frame keeps its value, 60 unless an earlier
  // option set it.
  if (take_char(t, ',')) frame = take_int(t);
  cl.drop_x = *x;
  cl.drop_y = *y;
  if (frame) cl.drop_frame = *frame;
  std::string_view paths = value.substr(colon + 1);
  for (;;) {
    size_t bar = paths.find('|');
    std::string_view piece = paths.substr(0, bar);
    // Empty pieces are skipped, so "/a||/b" gives two paths.
    if (!piece.empty()) cl.drop_paths.emplace_back(piece);
    if (bar == std::string_view::npos) break;
    paths.remove_prefix(bar + 1);
  }
  return true;
}

}  // namespace

CommandLine CommandLine::parse(int argc, const char* const* argv) {
  return parse(argc, argv, std::cerr);
}

CommandLine CommandLine::parse(int argc, const char* const* argv, std::ostream& errors) {
  CommandLine cl;
  if (argc < 2 || !argv) return cl;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    bool has_value = i + 1 < argc && argv[i + 1];
    auto bad = [&](const char* what, std::string_view v) {
      errors << what << v << '\n';
      cl.bad_argument = true;
    };
    if (arg == "--help") {
      // This test must come before the branches below, which read argv[++i] unchecked. An option
      // at the end of the list is thus reported instead of read past the end.
      cl.help = true;
    } else if (!has_value && (arg == "--frames" || arg == "--go" || arg == "--open" ||
                              arg == "--test-screen" || arg == "--test-drop" ||
                              arg == "--test-output")) {
      bad("Unknown argument: ", arg);
    } else if (arg == "--frames") {
      cl.frames = leading_int(argv[++i]);
    } else if (arg == "--go") {
      cl.go = leading_int(argv[++i]);
    } else if (arg == "--open") {
      // The next argument is the value whatever it looks like: "--open --help" opens a folder
      // called "--help" and shows no help.
      cl.open_folder = argv[++i];
    } else if (arg == "--test-screen") {
      std::string_view v = argv[++i];
      if (!parse_test_screen(v, cl)) bad("Bad --test-screen value: ", v);
    } else if (arg == "--test-drop") {
      std::string_view v = argv[++i];
      if (!parse_test_drop(v, cl)) bad("Bad --test-drop value: ", v);
    } else if (arg == "--test-output") {
      std::string_view v = argv[++i];
      if (!parse_test_output(v, cl)) bad("Bad --test-output value: ", v);
    } else {
      bad("Unknown argument: ", arg);
    }
  }
  errors.flush();
  return cl;
}

std::string command_line_usage(const char* program) {
  // Appended piece by piece: GCC 12 takes a chain of + on short literals for an overflow.
  std::string usage = product_name;
  usage += ' ';
  usage += product_version;
  usage += "\nUsage: ";
  usage += program ? program : "vanehost";
  usage +=
      " [--open FOLDER] [--go N] [--frames N] "
      "[--test-output DISPLAY[:show|grid|bars|id|solid|black]] "
      "[--test-screen ID[@X,Y,W,H][>X,Y,W,H] ...] [--test-drop X,Y[,F]:PATH[|PATH]]\n";
  return usage;
}

}  // namespace vh
