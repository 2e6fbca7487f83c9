/*
 * Cuts, repairs and formats text without leaving broken UTF-8 behind. utf8_sequence_length holds
 * the rules for a well-formed sequence and valid_utf8 walks a text with it; utf8_prefix only looks
 * for a character boundary, which format_line uses to shorten a long line. Both printf helpers
 * format twice, first to measure and then to write.
 */
#include "app/texts.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace vh {

std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::size_t utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text.size();
    // text[n] is the first byte left out; while it is a continuation byte, the cut would split a
    // character. For the bytes 61 C3 A9 and a limit of 2, A9 moves n to 1, where C3 starts a
    // character, so 1 is returned.
    std::size_t n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::string error_in_brackets(std::string_view error) {
    while (!error.empty() && (error.back() == ' ' || error.back() == '\n')) error.remove_suffix(1);
    // A text ending in two or more full stops keeps them, so "Waiting..." stays whole while "Timed
    // out." loses its stop.
    if (!error.empty() && error.back() == '.' && !(error.size() >= 2 && error[error.size() - 2] == '.'))
        error.remove_suffix(1);
    if (error.empty()) return {};
    return " (" + std::string(error) + ")";
}

// The caller must pass i below text.size(), as the first byte is read unchecked.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) n = 2;
    else if (b0 == 0xE0) n = 3, low = 0xA0;
    else if (b0 >= 0xE1 && b0 <= 0xEC) n = 3;
    else if (b0 == 0xED) n = 3, high = 0x9F;  // no surrogates
    else if (b0 >= 0xEE && b0 <= 0xEF) n = 3;
    else if (b0 == 0xF0) n = 4, low = 0x90;
    else if (b0 >= 0xF1 && b0 <= 0xF3) n = 4;
    else if (b0 == 0xF4) n = 4, high = 0x8F;  // nothing above U+10FFFF
    else return 0;
    if (i + n > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence_length(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so good text right after a broken start survives: E2 82 41
            // becomes two U+FFFD and "A".
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

void append_format(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const std::size_t at = out.size();
        // The extra byte takes the NUL that vsnprintf writes and is dropped afterwards. No
        // argument may point into out, because this resize can move its storage.
        out.resize(at + std::size_t(n) + 1);
        std::vsnprintf(out.data() + at, std::size_t(n) + 1, format, again);
        out.resize(at + std::size_t(n));
    }
    va_end(again);
}

std::string format_line(std::size_t buffer_bytes, const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n <= 0) return out;
    out.resize(std::size_t(n) + 1);
    va_start(args, format);
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    out.resize(std::size_t(n));
    // A buffer_bytes of 0 means no limit; 8 leaves at most 7 bytes of text, 1 leaves none.
    if (buffer_bytes > 0 && out.size() > buffer_bytes - 1) out.resize(utf8_prefix(out, buffer_bytes - 1));
    return out;
}

}  // namespace vh
