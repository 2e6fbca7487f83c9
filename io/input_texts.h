#pragma once
// Text helpers of the control inputs: words of a line, upper case, numbers, and making text
// that arrived from the network safe to show in the log and the panels.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

// The words of a text, separated by runs of blanks and tabs (no empty words).
std::vector<std::string> split_words(std::string_view text);
// a..z turned into A..Z; every other byte unchanged.
std::string upper_copy(std::string_view text);
// True when the whole word reads as a number by strtod (sign, point, exponent, inf, nan and
// hexadecimal forms included); the value is set only then.
bool parse_number(std::string_view word, double& value);
// Control bytes (below 32, and 127) and every byte that is no part of valid UTF-8 as "\xHH";
// after 120 bytes "…" and the rest left out, cut between characters. Everything received from
// the network goes through this before it is shown or logged.
std::string escape_text(std::string_view text);

// How long ago a steady-clock time was: "nothing yet" (0), "just now", "12 s ago", "3 min ago",
// "2 h ago".
std::string input_age_text(std::int64_t time_ns, std::int64_t now_ns);
std::string input_age_text(std::int64_t time_ns);
// The same texts for the PosiStageNet section.
std::string psn_age_text(std::int64_t time_ns, std::int64_t now_ns);
std::string psn_age_text(std::int64_t time_ns);
// "10.0.0.5", or "10.0.0.5 (Console A)" with a name.
std::string psn_source_label(const std::string& address, const std::string& name);

}  // namespace vh
