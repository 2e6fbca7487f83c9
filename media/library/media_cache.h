#pragma once
// Playback copies kept by the content fingerprint of their source: a cache folder holds one
// folder per fingerprint (32 lower-case hex digits) with each copy and, beside it, its entry
// "<recipe>.entry.json". Entries keep bare file names, so a cache folder travels with a show.
// Nothing here keeps state or logs; callers word what the operator sees.
#include "app/content_hash.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

// Writes the text through a temporary file that reaches the disk before it replaces the
// target. False with a message; the target's folder must exist.
bool write_text_atomically(const std::filesystem::path& target, std::string_view text, std::string& message);

// Fingerprints ordered by their first half, then their second (the order of their hex texts).
struct ContentHashLess {
    bool operator()(const ContentHash& a, const ContentHash& b) const {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    }
};
using ContentHashSet = std::set<ContentHash, ContentHashLess>;

namespace media {

struct CacheEntry {
    ContentHash key;
    std::string recipe;          // "hapq-1", "hap-1", "hapalpha-1", optionally "@WxH"
    std::filesystem::path path;  // the copy: its fingerprint folder joined with "file"
    std::uint64_t bytes = 0;
    std::string codec;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double fps = 0;
    double duration = 0;
    std::int32_t audio_channels = 0;
    std::string source_name;
    std::string source_codec;
    std::uint64_t source_bytes = 0;
    std::string made;  // local "%Y-%m-%d %H:%M"
    std::string used;
    friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
};

std::filesystem::path cache_folder(const std::filesystem::path& settings_folder);
std::filesystem::path cached_copy_path(const std::filesystem::path& cache, const ContentHash& key);
std::string cache_entry_file(std::string_view recipe);
bool is_cache_entry_file(const std::filesystem::path& path);
void write_cache_readme(const std::filesystem::path& cache);
bool ensure_cache_folder(const std::filesystem::path& cache, const ContentHash& key, std::string& message);
std::string write_cache_entry(const CacheEntry& entry);
// Reads an entry's text, joining its "file" to folder. False with the reason.
bool read_cache_entry(std::string_view text, const std::filesystem::path& folder, CacheEntry& entry,
                      std::string& message);
std::optional<CacheEntry> load_cache_entry(const std::filesystem::path& cache, const ContentHash& key,
                                           const std::string& recipe);
std::optional<CacheEntry> find_cached_copy(const std::filesystem::path& cache, const ContentHash& key);
std::optional<CacheEntry> find_sized_copy(const std::filesystem::path& cache, const ContentHash& key, bool plain_hap,
                                          std::int32_t width, std::int32_t height);
bool check_cached_copy(const std::filesystem::path& cache, CacheEntry entry, std::string& message);
void touch_cache_entry(const std::filesystem::path& cache, const ContentHash& key, const std::string& recipe);
std::string local_time_text();

// Clean-up. Links are never followed: a link named like a fingerprint folder is passed over,
// and a link inside one is removed itself, never its target.
std::vector<CacheEntry> sweep_cache(const std::filesystem::path& cache, bool remove,
                                    const ContentHashSet* in_use = nullptr);
bool remove_cached_copy(const std::filesystem::path& cache, const ContentHash& key, const std::string& recipe);
std::uint64_t remove_unused_cached_copies(const std::filesystem::path& cache, const ContentHashSet& in_use,
                                          std::uint64_t budget, int& count);
std::uint64_t total_cache_bytes(const std::vector<CacheEntry>& entries);

// A file's last-write time in 100-nanosecond ticks since 1601-01-01 UTC, not following a link;
// false when it cannot be read.
bool file_time_ticks(const std::filesystem::path& path, std::int64_t& ticks, bool follow = false);
std::int64_t now_ticks();

}  // namespace media
}  // namespace vh
