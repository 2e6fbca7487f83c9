#pragma once
// Fast 128-bit content hash of byte sequences: media fingerprints and cache keys.
// Its values are stored in show files and caches, so they must never change.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vh {

struct ContentHash {
    std::uint64_t first = 0;
    std::uint64_t second = 0;

    // 32 lower-case hexadecimal digits, first word then second.
    std::string hex() const;

    friend bool operator==(const ContentHash&, const ContentHash&) = default;
};

// Streaming form: feeding the same bytes in any pieces gives the same hash.
class ContentHasher {
public:
    ContentHasher();

    void update(const void* data, std::size_t count);
    // Call once, after the last update.
    ContentHash finish();

private:
    std::uint64_t acc_[4];
    unsigned char buffer_[32];
    std::size_t buffered_ = 0;
    std::uint64_t total_ = 0;
};

ContentHash content_hash(const void* data, std::size_t count);

// Exactly 32 hexadecimal digits, either case; false for anything else.
bool parse_content_hash(std::string_view text, ContentHash& out);

}  // namespace vh
