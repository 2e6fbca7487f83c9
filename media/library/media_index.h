#pragma once
// Content fingerprints of media files, remembered per computer in "media-hashes.json" of the
// settings folder and worked out by one background thread of low priority that holds still
// while cues run. A remembered fingerprint counts only while the file keeps its size and
// last-write time.
#include "app/content_hash.h"
#include "media/library/media_cache.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>

namespace vh {

// Media files by extension (video, still and sound), for fingerprinting and finding.
bool is_media_file(const std::filesystem::path& path);

namespace media {

// The index's key of a path: absolute, lexically normal, as UTF-8; '/' and letter case kept.
std::string path_key(const std::filesystem::path& path);

class MediaIndex {
public:
    struct Entry {
        std::uint64_t bytes = 0;
        std::int64_t mtime = 0;  // 100 ns ticks since 1601-01-01 UTC
        ContentHash hash;
        std::uint64_t used = 0;  // use clock stamp
    };
    enum class State : std::uint8_t { none = 0, queued = 1, reading = 2, known = 3, failed = 4 };
    struct Lookup {
        State state = State::none;
        ContentHash hash;
        std::uint64_t bytes = 0;
        double progress = 0;
        bool held = false;  // reading, and holding still while cues run
        std::string message;
        friend bool operator==(const Lookup&, const Lookup&) = default;
    };
    static constexpr std::size_t max_entries = 20000;

    explicit MediaIndex(std::filesystem::path settings_folder);
    ~MediaIndex();
    MediaIndex(const MediaIndex&) = delete;
    MediaIndex& operator=(const MediaIndex&) = delete;

    // Answers from memory and queues the file when needed; never reads its contents.
    Lookup request(const std::filesystem::path& path);
    bool stored(const std::filesystem::path& path, ContentHash& hash) const;
    // A fingerprint worked out elsewhere; the index file is written by the index's thread.
    void record(const std::filesystem::path& path, const ContentHash& hash);
    std::uint64_t bytes_of(const ContentHash& hash) const;
    bool busy() const;
    // The wanted fingerprints the index already knows in the folder, by file; files it does not
    // know yet are queued, and `unread` (when given) is set when there were any: this answer
    // could not count them, even when the index has read them by the time it is looked at.
    std::map<ContentHash, std::filesystem::path, ContentHashLess> find_in_folder(
        const std::filesystem::path& folder, const ContentHashSet& wanted, int depth_limit, int file_limit,
        const std::set<std::uint64_t>* sizes = nullptr, bool* unread = nullptr);
    // Called every frame with whether any cue runs; reading holds still while paused.
    void wake(bool paused);
    std::int64_t changes() const { return changes_.load(); }

    // The index file's text for a set of entries, and its reader (false: unreadable).
    static std::string file_text(const std::map<std::string, Entry>& entries);
    static bool read_file(std::string_view text, std::map<std::string, Entry>& entries, std::uint64_t& clock);

private:
    void run();
    void prune();
    // Writes the index file from a copy taken under the lock; the text is built outside it.
    void save();

    std::filesystem::path settings_folder_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, std::string> failures_;
    std::map<std::string, std::pair<std::uint64_t, std::int64_t>> failure_stamps_;
    std::deque<std::filesystem::path> queue_;
    std::unordered_set<std::string> queued_keys_;
    std::string current_;
    double progress_ = 0;
    bool holding_ = false;  // the reading of current_ holds still
    std::uint64_t clock_ = 0;
    bool dirty_ = false;
    bool stop_ = false;
    bool warned_ = false;
    std::atomic<bool> paused_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<std::int64_t> changes_{1};
    std::condition_variable wake_;
    std::mutex save_mutex_;  // one writer of the file at a time
    std::thread thread_;
};

}  // namespace media
}  // namespace vh
