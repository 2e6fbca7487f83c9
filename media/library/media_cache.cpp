/*
 * Stores finished playback copies on disk under the fingerprint of their source, and finds,
 * refreshes and clears them again. A copy counts as present when its JSON entry can be read, names
 * the same key and recipe, and agrees with the size of the file beside it; load_cache_entry makes
 * that test for the lookups, the sweep and the removals. To add a copy, ensure_cache_folder comes
 * first, the copy is then put in that folder, and check_cached_copy writes the entry last, so a
 * copy still being made is not found. Removal runs the other way, entry first. The folder itself
 * is the shared state: each call reads it afresh.
 */
#include "media/library/media_cache.h"

#include "app/folders.h"
#include "app/paths.h"
#include "app/safe_write.h"

#include "media/library/json_numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>

namespace vh {
namespace fs = std::filesystem;

bool write_text_atomically(const fs::path& target, std::string_view text, std::string& message) {
    // The folder must be there already: a write never makes a cache folder by accident.
    std::error_code ec;
    // A bare file name has an empty parent path, which would fail the folder test, so it is taken
    // as the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) {
        message = "could not write " + path_to_utf8(target) + ": its folder is not there";
        return false;
    }
    const WriteResult written = write_file_safely(target, text);
    if (!written.ok) {
        message = written.error;
        return false;
    }
    return true;
}

namespace media {
namespace {

constexpr std::string_view entry_suffix = ".entry.json";
// The order is the order of preference in find_cached_copy: the first of these that loads wins.
constexpr std::string_view base_recipes[] = {"hapq-1", "hap-1", "hapalpha-1"};

std::string readme_text() {
    return "Playback copies made by Cuevane.\n"
           "\n"
           "Cuevane plays these HAP files in place of the show's own files in media/ that are not HAP.\n"
           "They are made again from those files whenever they are missing, so this folder can be deleted\n"
           "to save room; the show then makes its copies again (which takes a while for long videos).\n"
           "Copy it with the show to have the copies ready on another computer.\n";
}

std::string recipe_of_entry_file(const fs::path& path) {
    const std::string name = path_to_utf8(path.filename());
    return name.substr(0, name.size() - entry_suffix.size());
}

// Reads the status of the path itself, so a link to a folder is not a folder here. The clean-up
// relies on this to stay inside the cache.
bool is_real_folder(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

bool holds_entry_file(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (is_cache_entry_file(it->path())) return true;
    return false;
}

// Copies of several recipes share one fingerprint folder, so the folder goes only once no entry
// file is left in it. Whatever else lies there goes with it.
void remove_folder_without_entries(const fs::path& folder) {
    if (!is_real_folder(folder) || holds_entry_file(folder)) return;
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// True for a last write less than six hours ago: 21,600 seconds of 10,000,000 ticks. A time in the
// future gives a negative age and counts as recent; a time that cannot be read does not.
bool recent(const fs::path& path, std::int64_t now) {
    std::int64_t t = 0;
    if (!file_time_ticks(path, t)) return false;
    return now - t < std::int64_t{216000000000};
}

}  // namespace

bool file_time_ticks(const fs::path& path, std::int64_t& ticks, bool follow) {
    struct stat st {};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
    // Unix time starts 11,644,473,600 seconds after 1601, so the shift comes before the scaling to
    // ticks; 1970-01-01 gives 116444736000000000. now_ticks must use the same sum, because recent
    // subtracts one from the other.
    ticks = (static_cast<std::int64_t>(st.st_mtim.tv_sec) + 11644473600LL) * 10000000LL + st.st_mtim.tv_nsec / 100;
    return true;
}

std::int64_t now_ticks() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::int64_t>(now.tv_sec) + 11644473600LL) * 10000000LL + now.tv_nsec / 100;
}

fs::path cache_folder(const fs::path& settings_folder) {
    return settings_folder.empty() ? fs::path() : settings_folder / "media-cache";
}

// An empty result means there is no place for a copy; callers test for it before they join a file
// name to it.
fs::path cached_copy_path(const fs::path& cache, const ContentHash& key) {
    if (cache.empty() || (key.first == 0 && key.second == 0)) return {};
    return cache / key.hex();
}

std::string cache_entry_file(std::string_view recipe) { return std::string(recipe) + std::string(entry_suffix); }

bool is_cache_entry_file(const fs::path& path) {
    const std::string name = path_to_utf8(path.filename());
    // The suffix has 11 characters, so 12 asks for a recipe of at least one. The size test must
    // come first, or the subtraction would wrap for short names.
    return name.size() >= 12 && name.compare(name.size() - entry_suffix.size(), entry_suffix.size(), entry_suffix) == 0;
}

void write_cache_readme(const fs::path& cache) {
    if (cache.empty()) return;
    std::error_code ec;
    // Anything of that name, even a link whose target is gone, leaves the README alone. So does a
    // status that cannot be read, as its type is then not not_found.
    if (fs::symlink_status(cache / "README.txt", ec).type() != fs::file_type::not_found) return;
    fs::create_directories(cache, ec);
    bool taken = false;  // a README that appeared meanwhile stays as it is
    (void)write_new_file_safely(cache / "README.txt", readme_text(), taken);
}

bool ensure_cache_folder(const fs::path& cache, const ContentHash& key, std::string& message) {
    const fs::path folder = cached_copy_path(cache, key);
    if (folder.empty()) {
        message = "no media cache folder";
        return false;
    }
    std::error_code ec;
    // Makes the cache folder and the fingerprint folder in one go; one that is there already is no
    // error. write_text_atomically refuses a missing folder, so this has to run before an entry is
    // written.
    fs::create_directories(folder, ec);
    if (ec) {
        message = "could not make " + path_to_utf8(folder) + ": " + ec.message();
        return false;
    }
    write_cache_readme(cache);
    return true;
}

std::string write_cache_entry(const CacheEntry& entry) {
    nlohmann::json j = {
        {"audio_channels", entry.audio_channels},
        {"bytes", entry.bytes},
        {"codec", entry.codec},
        {"duration", entry.duration},
        {"file", path_to_utf8(entry.path.filename())},
        {"format", 1},
        {"fps", entry.fps},
        {"height", entry.height},
        {"key", entry.key.hex()},
        {"made", entry.made},
        {"recipe", entry.recipe},
        {"source_bytes", entry.source_bytes},
        {"source_codec", entry.source_codec},
        {"source_name", entry.source_name},
        {"used", entry.used},
        {"width", entry.width},
    };
    // Text that is not valid UTF-8, such as an odd source name, gets replacement characters; the
    // default handler would throw.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Fills a local entry and moves it out at the end, so the caller's entry is unchanged on failure.
// Key, recipe and file are required, while other texts fall back to empty. A value of the wrong
// type throws and ends in the catch below, as broken JSON does.
bool read_cache_entry(std::string_view text, const fs::path& folder, CacheEntry& entry, std::string& message) {
    try {
        const nlohmann::json j = nlohmann::json::parse(text);
        if (json_whole_number<int>(j, "format", 0) != 1) {
            message = "an entry of an unknown format";
            return false;
        }
        CacheEntry e;
        if (!parse_content_hash(j.value("key", std::string()), e.key)) {
            message = "no fingerprint";
            return false;
        }
        e.recipe = j.value("recipe", std::string());
        // The file must be a bare name, so that joining it to the folder cannot lead elsewhere:
        // "clip.mov" passes, "../clip.mov" and "c:clip.mov" do not. A NUL is refused because
        // system calls would end the path there.
        const std::string file = j.value("file", std::string());
        if (e.recipe.empty() || file.empty() || file.find_first_of("/\\:") != std::string::npos || file == "." ||
            file == ".." || file.find('\0') != std::string::npos) {
            message = "no file";
            return false;
        }
        e.path = folder / path_from_utf8(file);
        e.audio_channels = json_whole_number<std::int32_t>(j, "audio_channels", 0);
        e.bytes = json_whole_number<std::uint64_t>(j, "bytes", 0);
        e.codec = j.value("codec", std::string());
        e.duration = j.value("duration", 0.0);
        e.fps = j.value("fps", 0.0);
        e.height = json_whole_number<std::int32_t>(j, "height", 0);
        e.made = j.value("made", std::string());
        e.source_bytes = json_whole_number<std::uint64_t>(j, "source_bytes", 0);
        e.source_codec = j.value("source_codec", std::string());
        e.source_name = j.value("source_name", std::string());
        e.used = j.value("used", std::string());
        e.width = json_whole_number<std::int32_t>(j, "width", 0);
        entry = std::move(e);
        return true;
    } catch (const nlohmann::json::exception& error) {
        message = error.what();
        return false;
    }
}

std::optional<CacheEntry> load_cache_entry(const fs::path& cache, const ContentHash& key, const std::string& recipe) {
    const fs::path folder = cached_copy_path(cache, key);
    if (folder.empty()) return std::nullopt;
    std::string text, message;
    if (!read_file_text(folder / cache_entry_file(recipe), text)) return std::nullopt;
    CacheEntry entry;
    if (!read_cache_entry(text, folder, entry, message)) return std::nullopt;
    // The text must agree with where it was found; an entry file copied to another fingerprint's
    // folder or renamed to another recipe does not load.
    if (!(entry.key == key) || entry.recipe != recipe) return std::nullopt;
    std::error_code ec;
    const std::uint64_t size = fs::file_size(entry.path, ec);
    if (ec) return std::nullopt;
    // A recorded size of 0 means unknown and accepts the file as it is. Otherwise a difference, as
    // with a copy cut short, makes the entry count as absent. The caller gets the measured size
    // either way.
    if (entry.bytes != 0 && entry.bytes != size) return std::nullopt;
    entry.bytes = size;
    return entry;
}

// Copies under a plain recipe win over sized ones, whatever their dimensions. Failing those, the
// folder is searched for the sized copy with the largest area; on equal areas the one listed first
// stays.
std::optional<CacheEntry> find_cached_copy(const fs::path& cache, const ContentHash& key) {
    for (std::string_view recipe : base_recipes)
        if (auto entry = load_cache_entry(cache, key, std::string(recipe))) return entry;
    const fs::path folder = cached_copy_path(cache, key);
    if (folder.empty() || !is_real_folder(folder)) return std::nullopt;
    std::optional<CacheEntry> best;
    double best_area = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!is_cache_entry_file(it->path())) continue;
        const std::string recipe = recipe_of_entry_file(it->path());
        // A sized recipe is a base recipe followed directly by "@": "hap-1@640x360" counts,
        // "hap-10" does not.
        bool sized = false;
        for (std::string_view base : base_recipes)
            if (recipe.size() > base.size() && recipe.compare(0, base.size(), base) == 0 && recipe[base.size()] == '@')
                sized = true;
        if (!sized) continue;
        auto entry = load_cache_entry(cache, key, recipe);
        if (!entry) continue;
        // Multiplied as doubles because the product of two 32-bit sizes can overflow.
        const double area = static_cast<double>(entry->width) * static_cast<double>(entry->height);
        if (!best || area > best_area) {
            best = std::move(entry);
            best_area = area;
        }
    }
    return best;
}

// Looks for one exact size, unlike find_cached_copy: 1280 and 720 with plain_hap ask for
// "hap-1@1280x720", then "hapalpha-1@1280x720". A width or height of zero or less asks for the
// recipes without a size.
std::optional<CacheEntry> find_sized_copy(const fs::path& cache, const ContentHash& key, bool plain_hap,
                                          std::int32_t width, std::int32_t height) {
    const std::string suffix =
        width <= 0 || height <= 0 ? std::string() : "@" + std::to_string(width) + "x" + std::to_string(height);
    if (auto entry = load_cache_entry(cache, key, (plain_hap ? "hap-1" : "hapq-1") + suffix)) return entry;
    return load_cache_entry(cache, key, "hapalpha-1" + suffix);
}

bool check_cached_copy(const fs::path& cache, CacheEntry entry, std::string& message) {
    const fs::path folder = cached_copy_path(cache, entry.key);
    if (folder.empty()) {
        message = "no media cache folder";
        return false;
    }
    // The entry keeps just the file name, so a copy lying elsewhere would be looked for in the
    // wrong folder when the entry is read back.
    if (entry.path.parent_path() != folder) {
        message = "the copy is not in its cache folder";
        return false;
    }
    std::error_code ec;
    const std::uint64_t size = fs::file_size(entry.path, ec);
    if (ec) {
        message = "the copy is not there: " + ec.message();
        return false;
    }
    // The measured size replaces the caller's, since load_cache_entry later compares the file with
    // it.
    entry.bytes = size;
    if (entry.made.empty()) entry.made = local_time_text();
    if (entry.used.empty()) entry.used = entry.made;
    return write_text_atomically(folder / cache_entry_file(entry.recipe), write_cache_entry(entry), message);
}

void touch_cache_entry(const fs::path& cache, const ContentHash& key, const std::string& recipe) {
    auto entry = load_cache_entry(cache, key, recipe);
    if (!entry) return;
    const std::string now = local_time_text();
    // The first ten characters are the date, so an entry is rewritten at most once a day however
    // often its copy is used. The time kept is that of the day's first touch.
    if (now.substr(0, 10) == entry->used.substr(0, 10)) return;
    entry->used = now;
    std::string message;
    (void)write_text_atomically(cached_copy_path(cache, key) / cache_entry_file(recipe), write_cache_entry(*entry),
                                message);
}

// Year first with fixed widths, so comparing two texts as strings puts the earlier one first;
// remove_unused_cached_copies sorts by this.
std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// Returns the entries that load, sorted by key and then recipe, and with remove set also clears
// leftovers. Copies with a loadable entry are never deleted here; that is left to the two
// functions below.
std::vector<CacheEntry> sweep_cache(const fs::path& cache, bool remove, const ContentHashSet* in_use) {
    std::vector<CacheEntry> result;
    if (cache.empty() || !is_real_folder(cache)) return result;
    const std::int64_t now = now_ticks();
    // The folders are gathered before any is touched, so that removals do not disturb the listing
    // of the cache.
    std::vector<std::pair<fs::path, ContentHash>> folders;
    {
        std::error_code ec;
        fs::directory_iterator it(cache, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            ContentHash key;
            if (!parse_content_hash(path_to_utf8(it->path().filename()), key)) continue;
            if (!is_real_folder(it->path())) continue;  // files and links are never entered
            folders.emplace_back(it->path(), key);
        }
    }
    for (const auto& [folder, key] : folders) {
        // Being kept holds for the whole folder: a recent folder, a key in use or one recent item
        // inside spares everything in it. This protects a copy being written, which has no entry
        // yet.
        bool kept = recent(folder, now) || (in_use && in_use->count(key));
        std::vector<CacheEntry> listed;
        std::set<fs::path> used_files;
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path item = it->path();
            if (recent(item, now)) kept = true;
            if (!is_cache_entry_file(item)) continue;
            std::string text, message;
            CacheEntry read;
            if (!read_file_text(item, text) || !read_cache_entry(text, folder, read, message) || !(read.key == key))
                continue;
            // The loaded entry is the entry of this folder, found through the cache folder as
            // given; compare it with the folder as listed.
            if (auto loaded = load_cache_entry(cache, key, read.recipe)) {
                used_files.insert(loaded->path);
                listed.push_back(std::move(*loaded));
            }
        }
        // With a loadable entry left, just the files that no such entry names are removed, and
        // entry files stay even when they do not load. With none, the whole folder goes.
        if (remove && !kept) {
            std::vector<fs::path> doomed;
            std::error_code list_ec;
            fs::directory_iterator again(folder, list_ec);
            for (; !list_ec && again != end; again.increment(list_ec))
                if (!is_cache_entry_file(again->path()) && !used_files.count(again->path()))
                    doomed.push_back(again->path());
            for (const fs::path& item : doomed) {
                std::error_code remove_ec;
                fs::remove_all(item, remove_ec);  // a link goes itself; its target is not touched
            }
            if (listed.empty()) {
                std::error_code remove_ec;
                fs::remove_all(folder, remove_ec);
            }
        }
        for (CacheEntry& entry : listed) result.push_back(std::move(entry));
    }
    std::sort(result.begin(), result.end(), [](const CacheEntry& a, const CacheEntry& b) {
        if (!(a.key == b.key)) return ContentHashLess()(a.key, b.key);
        return a.recipe < b.recipe;
    });
    return result;
}

bool remove_cached_copy(const fs::path& cache, const ContentHash& key, const std::string& recipe) {
    // Loaded before anything is deleted, because the entry is what tells the copy's file name.
    const auto entry = load_cache_entry(cache, key, recipe);
    const fs::path folder = cached_copy_path(cache, key);
    if (folder.empty()) return false;
    std::error_code ec;
    // An entry file that is already gone sets no error, so the call still succeeds and tidies the
    // folder. The entry goes before the copy: if the second step fails, a stray file remains, not
    // an entry without its copy.
    fs::remove(folder / cache_entry_file(recipe), ec);
    if (ec) return false;
    if (entry) fs::remove(entry->path, ec);
    remove_folder_without_entries(folder);
    return true;
}

// Removes copies whose key is not in use, least recently used first, until the cache fits the
// budget; a budget of 0 removes them all. Copies in use count towards the total but are not
// removed, so it can stay above the budget. With 10 GB held, a budget of 6 and unused copies of 3,
// 3 and 2, the first two go and leave 4.
std::uint64_t remove_unused_cached_copies(const fs::path& cache, const ContentHashSet& in_use, std::uint64_t budget,
                                          int& count) {
    const std::vector<CacheEntry> all = sweep_cache(cache, false, nullptr);
    std::uint64_t total = total_cache_bytes(all);
    std::vector<const CacheEntry*> candidates;
    for (const CacheEntry& entry : all)
        if (!in_use.count(entry.key)) candidates.push_back(&entry);
    // Copies with equal times stay in the sweep's order of key and recipe, which makes the choice
    // repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const CacheEntry* a, const CacheEntry* b) { return a->used < b->used; });
    count = 0;
    std::uint64_t removed = 0;
    for (const CacheEntry* entry : candidates) {
        if (budget != 0 && total <= budget) break;
        const fs::path folder = entry->path.parent_path();
        std::error_code ec;
        fs::remove(folder / cache_entry_file(entry->recipe), ec);
        // The copy stays whole and is not counted when its entry cannot be removed; the next
        // candidate is tried instead.
        if (ec) continue;
        fs::remove(entry->path, ec);
        // The total is unsigned, so the subtraction is capped to stop at zero and not wrap.
        total -= std::min(entry->bytes, total);
        removed += entry->bytes;
        ++count;
        remove_folder_without_entries(folder);
    }
    return removed;
}

std::uint64_t total_cache_bytes(const std::vector<CacheEntry>& entries) {
    std::uint64_t total = 0;
    for (const CacheEntry& entry : entries) total += entry.bytes;
    return total;
}

}  // namespace media
}  // namespace vh
