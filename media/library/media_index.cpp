/*
 * Remembers content fingerprints of media files and leaves the reading of unknown ones to one
 * background thread. request() compares a file's size and last-write time with the remembered
 * entry and queues the path when nothing current is held; run() takes paths off the queue, reads
 * them without holding mutex_, and stores a fingerprint or a failure under the same key. Entries,
 * failures, queue and current file are shared under mutex_, while pausing, cancelling and the
 * change counter are atomics. save() writes unsaved entries when the queue is empty and again on
 * destruction. It locks mutex_ itself, so it must be called without it, whereas prune() needs it
 * held.
 */
#include "media/library/media_index.h"
#include "media/library/media_jobs.h"

#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/safe_write.h"

#include "media/library/json_numbers.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vh {
namespace fs = std::filesystem;

// Only the last extension counts and only A to Z are lowered: "Clip.MOV" is a media file,
// "clip.mov.part" is not. A file named just ".mov" has no extension in the standard library's
// sense and is refused.
bool is_media_file(const fs::path& path) {
    std::string ext = path_to_utf8(path.filename().extension());
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static const std::set<std::string, std::less<>> extensions = {
        ".mov", ".mp4", ".m4v", ".mkv",  ".avi", ".mxf", ".webm", ".wmv", ".mpg", ".mpeg", ".png", ".jpg",
        ".jpeg", ".bmp", ".tga", ".tif", ".tiff", ".exr", ".wav",  ".aif", ".aiff", ".flac", ".mp3", ".ogg"};
    return extensions.count(ext) != 0;
}

namespace media {
namespace {

constexpr const char* index_category = "Media";

// Size and last-write time of a regular file (links followed); false for anything else.
bool file_stamp(const fs::path& path, std::uint64_t& bytes, std::int64_t& ticks) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    bytes = static_cast<std::uint64_t>(st.st_size);
    // Seconds since 1970 are moved to a start in 1601 and counted in steps of 100 ns: a file
    // written one second into 1970 gives 116444736010000000.
    ticks = (static_cast<std::int64_t>(st.st_mtim.tv_sec) + 11644473600LL) * 10000000LL + st.st_mtim.tv_nsec / 100;
    return true;
}

}  // namespace

// The path is cleaned as text alone, so "/show/a/../b.mov" becomes "/show/b.mov". Links are not
// resolved: a file reached through two different links has two keys and is read twice.
std::string path_key(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    return path_to_utf8(absolute.lexically_normal());
}

MediaIndex::MediaIndex(fs::path settings_folder) : settings_folder_(std::move(settings_folder)) {
    // The index file is loaded before the thread starts, which is why entries_ and clock_ need no
    // lock here. With an empty settings folder the index lives in memory only.
    if (!settings_folder_.empty()) {
        std::string text;
        if (read_file_text(settings_folder_ / "media-hashes.json", text) && !read_file(text, entries_, clock_))
            Log::get().warn(index_category, "The remembered fingerprints could not be read; files will be read again as needed.");
    }
    thread_ = std::thread([this] {
        // Below the interface and the engine: fingerprints are never urgent.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        run();
    });
}

MediaIndex::~MediaIndex() {
    {
        // stop_ is set under mutex_ so that the thread cannot miss it between testing its
        // condition and going to sleep; cancel_ also ends a read or a hold in progress. The join
        // has to come before save(), because run() may return with dirty_ still set.
        std::lock_guard lock(mutex_);
        stop_ = true;
        cancel_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    save();
}

std::string MediaIndex::file_text(const std::map<std::string, Entry>& entries) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& [key, entry] : entries)
        files.push_back({{"bytes", entry.bytes},
                         {"hash", entry.hash.hex()},
                         {"mtime", entry.mtime},
                         {"path", key},
                         {"used", entry.used}});
    const nlohmann::json root = {{"files", std::move(files)}, {"format", 1}};
    return root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Raises clock to the highest use stamp found, so that later stamps rank above the loaded ones:
// from 0, stamps 3, 9 and 5 give 9, and the next use gets 10. A missing "files" list is a valid
// empty index. An exception, for instance from a hash that is not a string, empties the entries,
// so a half-read index is not used.
bool MediaIndex::read_file(std::string_view text, std::map<std::string, Entry>& entries, std::uint64_t& clock) {
    entries.clear();
    try {
        const nlohmann::json root = nlohmann::json::parse(text);
        if (!root.is_object()) throw std::runtime_error("not an object");
        const auto files = root.find("files");
        if (files == root.end()) return true;
        if (!files->is_array()) throw std::runtime_error("not a list");
        for (const nlohmann::json& item : *files) {
            if (!item.is_object()) throw std::runtime_error("not an object");
            Entry entry;
            const bool hashed = parse_content_hash(item.value("hash", std::string()), entry.hash);
            entry.bytes = json_whole_number<std::uint64_t>(item, "bytes", 0);
            entry.mtime = json_whole_number<std::int64_t>(item, "mtime", 0);
            entry.used = json_whole_number<std::uint64_t>(item, "used", 0);
            const std::string path = item.value("path", std::string());
            if (!hashed) continue;
            clock = std::max(clock, entry.used);
            entries[path] = entry;
        }
        return true;
    } catch (const std::exception&) {
        entries.clear();
        return false;
    }
}

void MediaIndex::save() {
    if (settings_folder_.empty()) return;
    std::lock_guard writing(save_mutex_);
    std::map<std::string, Entry> copy;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return;
        // Cleared in the same locked step as the copy: an entry recorded while the file is being
        // written sets it again and is not taken for saved.
        dirty_ = false;
        copy = entries_;
    }
    const std::string text = file_text(copy);
    copy.clear();
    const WriteResult written = write_file_safely(settings_folder_ / "media-hashes.json", text);
    if (written.ok) return;
    std::lock_guard lock(mutex_);
    dirty_ = true;
    if (warned_) return;
    warned_ = true;
    Log::get().warn(index_category, "The fingerprint index could not be saved (" + written.error +
                                  "); files are read again next time.");
}

// Drops the entries with the lowest use stamps until max_entries remain. The caller holds mutex_.
// An entry just added carries the highest stamp, so it is not the one to go.
void MediaIndex::prune() {
    while (entries_.size() > max_entries) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        entries_.erase(oldest);
    }
}

void MediaIndex::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || (dirty_ && queue_.empty()) || (!queue_.empty() && !paused_); });
        if (stop_) return;
        if (queue_.empty()) {
            // The end of a batch: the file is written once for all it found.
            lock.unlock();
            save();
            lock.lock();
            continue;
        }
        const fs::path path = queue_.front();
        queue_.pop_front();
        const std::string key = path_key(path);
        queued_keys_.erase(key);
        std::uint64_t bytes = 0;
        std::int64_t ticks = 0;
        // A file that has vanished is dropped without a failure. An entry found here came in
        // through record() while the path was waiting, since request() erases an outdated entry
        // before it queues the file.
        if (!file_stamp(path, bytes, ticks) || entries_.count(key)) continue;
        current_ = key;
        progress_ = 0;
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        ContentHash hash;
        std::string message;
        // The callback runs while the file is being read, and holds the reading by not returning
        // while paused. mutex_ is taken only around the fields, not during the sleep, so that
        // request() can report the progress and the hold meanwhile.
        const bool ok = fingerprint_file(path, hash, message, &cancel_, [this](double fraction) {
            {
                std::lock_guard inner(mutex_);
                progress_ = fraction;
            }
            if (!paused_) return;
            {
                std::lock_guard inner(mutex_);
                holding_ = true;
            }
            while (paused_ && !cancel_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard inner(mutex_);
            holding_ = false;
        });
        std::uint64_t bytes_after = 0;
        std::int64_t ticks_after = 0;
        const bool unchanged = file_stamp(path, bytes_after, ticks_after) && bytes_after == bytes && ticks_after == ticks;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        lock.lock();
        current_.clear();
        // This comes before the failure branch so that a read cancelled by the destructor is not
        // remembered as a fault of the file.
        if (stop_) return;
        if (!ok) {
            failures_[key] = message;
            // The stamp from before the reading is kept with the failure: request() goes on
            // answering `failed` until size or time differ, and only then queues the file again.
            failure_stamps_[key] = {bytes, ticks};
            Log::get().warn(index_category, "Could not read " + path_to_utf8(path) + " for its fingerprint: " + message + ".");
        } else if (unchanged) {
            entries_[key] = Entry{bytes, ticks, hash, ++clock_};
            prune();
            dirty_ = true;
            char text[64];
            std::snprintf(text, sizeof text, " (%.0f MB in %.1f s).", static_cast<double>(bytes) / 1e6, seconds);
            Log::get().info(index_category, "Fingerprint of " + path_to_utf8(path.filename()) + " found" + text);
        } else if (queued_keys_.insert(key).second) {
            queue_.push_back(path);
        }
        changes_.fetch_add(1);
    }
}

MediaIndex::Lookup MediaIndex::request(const fs::path& path) {
    Lookup out;
    std::int64_t ticks = 0;
    if (!file_stamp(path, out.bytes, ticks)) {
        out.bytes = 0;
        return out;
    }
    const std::string key = path_key(path);
    bool woke = false;
    {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(key); it != entries_.end()) {
            if (it->second.bytes == out.bytes && it->second.mtime == ticks) {
                // A use keeps the entry away from prune() but does not set dirty_; the new stamp
                // reaches the disk along with the next change that does.
                it->second.used = ++clock_;
                out.state = State::known;
                out.hash = it->second.hash;
                return out;
            }
            entries_.erase(it);
            dirty_ = true;
        }
        if (auto it = failures_.find(key); it != failures_.end()) {
            const auto stamp = failure_stamps_[key];
            if (stamp.first == out.bytes && stamp.second == ticks) {
                out.state = State::failed;
                out.message = it->second;
                return out;
            }
            failures_.erase(it);
            failure_stamps_.erase(key);
        }
        if (key == current_) {
            out.state = State::reading;
            out.progress = progress_;
            out.held = holding_;
            return out;
        }
        out.state = State::queued;
        if (queued_keys_.insert(key).second) {
            queue_.push_back(path);
            woke = true;
        }
    }
    if (woke) wake_.notify_all();
    return out;
}

bool MediaIndex::stored(const fs::path& path, ContentHash& hash) const {
    const std::string key = path_key(path);
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    hash = it->second.hash;
    return true;
}

// Size and time are taken now, not when the fingerprint was worked out, so the caller must pass
// the fingerprint of the file as it stands at this moment.
void MediaIndex::record(const fs::path& path, const ContentHash& hash) {
    std::uint64_t bytes = 0;
    std::int64_t ticks = 0;
    if (!file_stamp(path, bytes, ticks)) return;
    const std::string key = path_key(path);
    {
        std::lock_guard lock(mutex_);
        entries_[key] = Entry{bytes, ticks, hash, ++clock_};
        prune();
        dirty_ = true;
    }
    // The index's thread writes the file once the batch of records is over.
    wake_.notify_all();
    changes_.fetch_add(1);
}

std::uint64_t MediaIndex::bytes_of(const ContentHash& hash) const {
    std::lock_guard lock(mutex_);
    for (const auto& [key, entry] : entries_)
        if (entry.hash == hash) return entry.bytes;
    return 0;
}

bool MediaIndex::busy() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty() || !current_.empty();
}

std::map<ContentHash, fs::path, ContentHashLess> MediaIndex::find_in_folder(const fs::path& folder,
                                                                           const ContentHashSet& wanted,
                                                                           int depth_limit, int file_limit,
                                                                           const std::set<std::uint64_t>* sizes,
                                                                           bool* unread) {
    std::map<ContentHash, fs::path, ContentHashLess> result;
    if (unread) *unread = false;
    walk_folder(folder, depth_limit, static_cast<std::size_t>(file_limit < 0 ? 0 : file_limit),
                [&](const fs::directory_entry& entry) {
                    std::error_code type_ec;
                    if (!entry.is_regular_file(type_ec) || !is_media_file(entry.path())) return false;
                    // An empty set of sizes filters nothing, like a null one. Files of another
                    // size are neither queued nor counted against file_limit, which spares reading
                    // files that cannot match. When several files share a wanted fingerprint, the
                    // first one met in the walk is kept.
                    if (sizes && !sizes->empty()) {
                        const std::uint64_t size = entry.file_size(type_ec);
                        if (type_ec || !sizes->count(size)) return false;
                    }
                    const Lookup answer = request(entry.path());
                    if (unread && (answer.state == State::queued || answer.state == State::reading)) *unread = true;
                    if (answer.state == State::known && wanted.count(answer.hash) && !result.count(answer.hash))
                        result.emplace(answer.hash, entry.path());
                    return true;
                });
    return result;
}

void MediaIndex::wake(bool paused) {
    // Only the step from paused to running needs a notification; a pause that begins during a read
    // is noticed by the callback in run(), which polls paused_.
    const bool was = paused_.exchange(paused);
    if (was && !paused) {
        // Taken and released so that a waiter between its check and its wait sees the change.
        { std::lock_guard lock(mutex_); }
        wake_.notify_all();
    }
}

}  // namespace media
}  // namespace vh
