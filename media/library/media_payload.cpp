/*
 * Turns a list of paths into one run of bytes and back, with the line break as the only separator.
 */
#include "media/library/media_payload.h"

#include <string_view>

namespace vh {

// {"a", "b"} gives four bytes: a, line break, b, 0. An empty list gives the single byte 0.
std::string make_media_payload(const std::vector<std::string>& paths) {
    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) out += '\n';
        out += paths[i];
    }
    out += '\0';
    return out;
}

std::vector<std::string> decode_media_payload(const void* data, int size) {
    std::vector<std::string> paths;
    if (!data || size <= 0) return paths;
    std::string_view text(static_cast<const char*>(data), static_cast<std::size_t>(size));
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view piece = text.substr(0, end);
        if (!piece.empty()) paths.emplace_back(piece);
        // The last piece has no line break after it; npos + 1 would wrap to 0 and the loop would
        // never end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return paths;
}

}  // namespace vh
