#pragma once
// Small text helpers shared by every subsystem.
#include <string>
#include <string_view>

namespace vh {

// The text with the ASCII letters A to Z turned to a to z; every other byte unchanged.
std::string to_lower(std::string_view text);

// The text as valid UTF-8: each byte that starts no well-formed sequence (stray continuation
// bytes, overlong forms, surrogates, code points above U+10FFFF, cut-off sequences) becomes
// U+FFFD. Valid text comes back unchanged.
std::string valid_utf8(std::string_view text);

}  // namespace vh
