#pragma once
// Fast 128-bit content hash of byte sequences: media fingerprints and cache keys.
// Its values are stored in show files and caches, so they must never change.
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// The fingerprint of a file's whole contents, read in 4 MiB chunks. False with a short reason
// ("it could not be opened", "cancelled", "a read failed", "the file changed while it was
// read", or the system's text when its size cannot be read). The cancel flag is looked at and
// the progress (the fraction read) given once per chunk.
bool fingerprint_file(const std::filesystem::path& path, ContentHash& out, std::string& message,
                      const std::atomic<bool>* cancel = nullptr,
                      const std::function<void(double)>& progress = {});

// Exactly 32 hexadecimal digits, either case; false for anything else.
bool parse_content_hash(std::string_view text, ContentHash& out);

}  // namespace vh
