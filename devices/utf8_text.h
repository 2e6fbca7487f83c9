#pragma once
// Texts that came from the network made safe to show and to store: valid UTF-8, bounded.
#include <cstddef>
#include <string>
#include <string_view>

namespace vh {

// The text with every byte that does not belong to a well-formed UTF-8 sequence (overlong
// forms, surrogates and values above U+10FFFF included) replaced by U+FFFD, then cut at the
// last character boundary at or below max_bytes.
std::string valid_utf8(std::string_view bytes, std::size_t max_bytes = std::string::npos);

}  // namespace vh
