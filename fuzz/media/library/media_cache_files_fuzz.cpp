// Files that travel with shows or sit in the settings folder: a cache entry and the fingerprint
// index. An entry that reads must name a file inside its own folder.
#include "fuzz/fuzz_target.h"
#include "media/library/media_cache.h"
#include "media/library/media_index.h"

#include <string_view>

namespace vh_fuzz_media_cache_files {

VH_FUZZ_TARGET(media_cache_files)(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vh::media::CacheEntry entry;
    std::string message;
    if (vh::media::read_cache_entry(text, "/cache/f", entry, message)) {
        if (entry.path.parent_path() != "/cache/f" || entry.recipe.empty()) __builtin_trap();
        vh::media::CacheEntry again;
        if (!vh::media::read_cache_entry(vh::media::write_cache_entry(entry), "/cache/f", again, message))
            __builtin_trap();
    } else if (message.empty()) {
        __builtin_trap();
    }
    std::map<std::string, vh::media::MediaIndex::Entry> entries;
    std::uint64_t clock = 0;
    if (vh::media::MediaIndex::read_file(text, entries, clock)) {
        std::map<std::string, vh::media::MediaIndex::Entry> back;
        std::uint64_t clock_back = 0;
        if (!vh::media::MediaIndex::read_file(vh::media::MediaIndex::file_text(entries), back, clock_back))
            __builtin_trap();
    }
    return 0;
}

}  // namespace vh_fuzz_media_cache_files
