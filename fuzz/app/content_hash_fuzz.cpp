// Hash texts from files (fingerprints, cache keys) and hashing in arbitrary pieces.
#include "fuzz/fuzz_target.h"
#include "app/content_hash.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace vh_fuzz_content_hash {

VH_FUZZ_TARGET(content_hash)(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    vh::ContentHash parsed;
    const bool ok = vh::parse_content_hash(text, parsed);
    bool all_hex = size == 32;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        all_hex = all_hex && hex;
    }
    if (ok != all_hex) std::abort();
    if (ok) {
        const std::string back = parsed.hex();
        for (std::size_t i = 0; i < 32; ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
            if (back[i] != c) std::abort();
        }
    }

    // Pieces whose sizes come from the data itself must give the hash of the whole.
    const vh::ContentHash whole = vh::content_hash(data, size);
    vh::ContentHasher h;
    std::size_t at = 0, i = 0;
    while (at < size) {
        const std::size_t n = std::min<std::size_t>(1 + data[i++ % size] % 67, size - at);
        h.update(data + at, n);
        at += n;
    }
    if (!(h.finish() == whole)) std::abort();
    if (whole.first == 0 && whole.second == 0) std::abort();
    return 0;
}

}  // namespace vh_fuzz_content_hash
