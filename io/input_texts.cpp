/*
 * Splits and converts text from the control inputs, makes it fit to display, and words the age of
 * a clock time. The functions share no state and need no order of calls. The age functions for
 * PosiStageNet forward to the general ones, and the forms without a current time read the steady
 * clock themselves.
 */
#include "io/input_texts.h"

#include <cstdio>
#include <cstdlib>

#include "app/platform/clock.h"
#include "app/texts.h"

namespace vh {

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // Trailing blanks leave `i` equal to `start`, which would otherwise add an empty word: " go  5
    // " gives "go" and "5".
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::string upper_copy(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool parse_number(std::string_view word, double& value) {
  if (word.empty()) return false;
  // strtod needs a terminating zero, which a view does not promise. A number too large for a
  // double, such as "1e999", is accepted as infinity.
  const std::string copy(word);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  // A zero byte inside the word stops strtod early, so it never reads as the whole word.
  if (end != copy.c_str() + copy.size()) return false;
  value = v;
  return true;
}

std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() < 124 ? text.size() : 124);
  const auto hex = [&out](unsigned char byte) {
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02X", byte);
    out += code;
  };
  // A character at a time, so the cut never splits one and a broken one is shown as its bytes.
  for (std::size_t i = 0; i < text.size();) {
    // One turn adds at most four bytes, so text is cut at 120 to 123 bytes, before the ellipsis.
    // Text that ends right there leaves the loop first and gets no ellipsis.
    if (out.size() > 119) {
      out += "\u2026";
      break;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t n = utf8_sequence_length(text, i);
    // For a broken sequence only one byte is consumed, so a valid character right after it is
    // still recognised.
    if (byte < 32 || byte == 127 || n == 0) {
      hex(byte);
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string input_age_text(std::int64_t time_ns, std::int64_t now_ns) {
  // Zero stands for "never". A time later than now gives a negative age and reads "just now"; 119
  // s stays in seconds, 180 s reads "3 min ago".
  if (time_ns == 0) return "nothing yet";
  const double age = static_cast<double>(now_ns - time_ns) / 1e9;
  char text[48];
  if (age < 1)
    return "just now";
  else if (age < 120)
    std::snprintf(text, sizeof text, "%.0f s ago", age);
  else if (age < 7200)
    std::snprintf(text, sizeof text, "%.0f min ago", age / 60);
  else
    std::snprintf(text, sizeof text, "%.0f h ago", age / 3600);
  return text;
}

std::string input_age_text(std::int64_t time_ns) { return input_age_text(time_ns, steady_now_ns()); }

std::string psn_age_text(std::int64_t time_ns, std::int64_t now_ns) { return input_age_text(time_ns, now_ns); }

std::string psn_age_text(std::int64_t time_ns) { return input_age_text(time_ns); }

std::string psn_source_label(const std::string& address, const std::string& name) {
  return name.empty() ? address : address + " (" + name + ")";
}

}  // namespace vh
