#pragma once
// Small text helpers shared by every subsystem.
#include <cstddef>
#include <string>
#include <string_view>

namespace vh {

// The text with the ASCII letters A to Z turned to a to z; every other byte unchanged.
std::string to_lower(std::string_view text);

// The text as valid UTF-8: each byte that starts no well-formed sequence (stray continuation
// bytes, overlong forms, surrogates, code points above U+10FFFF, cut-off sequences) becomes
// U+FFFD. Valid text comes back unchanged.
std::string valid_utf8(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts at text[i] (1 for an ASCII byte),
// 0 when none starts there (the byte is no part of valid UTF-8).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// The length of the longest prefix of text of at most max_bytes that ends on a character
// boundary.
std::size_t utf8_prefix(std::string_view text, std::size_t max_bytes);

// " (error)" to put before a sentence's full stop, without the error's own final full stop, so
// the sentence never ends ".)."; nothing for an empty error.
std::string error_in_brackets(std::string_view error);

// printf onto the end of `out`, as long as the values need: a fixed buffer would cut a long value
// short, and two different things could then share one signature text.
[[gnu::format(printf, 2, 3)]] void append_format(std::string& out, const char* format, ...);

// printf as into a fixed buffer of `buffer_bytes` (NUL included): a longer line is cut to fit,
// at a character boundary so no broken character is shown.
[[gnu::format(printf, 2, 3)]] std::string format_line(std::size_t buffer_bytes, const char* format, ...);

}  // namespace vh
