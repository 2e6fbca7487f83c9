#include "show/show_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "app/paths.h"

namespace vh {

namespace fs = std::filesystem;

namespace {

constexpr const char* show_name = "show.json";
constexpr const char* autosave_name = "autosave.json";
constexpr const char* backups_name = "backups";
// How long a save waits for another copy of the program to finish saving the same folder.
std::atomic<std::int64_t> lock_wait_ms{3000};

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYYMMDD-HHMMSS"
bool is_stamp(std::string_view s) {
    return s.size() == 15 && s[8] == '-' && all_digits(s.substr(0, 8)) && all_digits(s.substr(9, 6));
}

// Where a backup of ours stands: its stamp, then its number (1 for the plain name).
struct BackupKey {
    std::string stamp;
    long number = 1;
    auto operator<=>(const BackupKey&) const = default;
};

// "show-" stamp ".json" or "show-" stamp "-" n ".json" with n from 2, written without
// leading zeros: exactly the names save_show_file makes.
std::optional<BackupKey> backup_key(std::string_view name) {
    constexpr std::string_view head = "show-", tail = ".json";
    if (name.size() < head.size() + 15 + tail.size() || name.substr(0, head.size()) != head ||
        name.substr(name.size() - tail.size()) != tail)
        return std::nullopt;
    std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    BackupKey key;
    key.stamp = std::string(middle.substr(0, 15));
    if (!is_stamp(key.stamp)) return std::nullopt;
    middle.remove_prefix(15);
    if (middle.empty()) return key;
    if (middle[0] != '-') return std::nullopt;
    middle.remove_prefix(1);
    if (!all_digits(middle) || middle[0] == '0' || middle.size() > 9) return std::nullopt;
    key.number = std::stol(std::string(middle));
    if (key.number < 2) return std::nullopt;
    return key;
}

std::string backup_file_name(const std::string& stamp, long number) {
    return "show-" + stamp + (number > 1 ? "-" + std::to_string(number) : std::string()) + ".json";
}

struct Backup {
    fs::path path;
    BackupKey key;
};

// Our own backups, oldest first. A listing that fails part way gives what it listed so far.
std::vector<Backup> own_backups(const fs::path& folder) {
    std::vector<Backup> out;
    std::error_code ec;
    fs::directory_iterator it(folder / backups_name, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        if (auto key = backup_key(it->path().filename().string())) out.push_back({it->path(), std::move(*key)});
    }
    std::sort(out.begin(), out.end(), [](const Backup& a, const Backup& b) { return a.key < b.key; });
    return out;
}

std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

void add_sentence(std::string& to, const std::string& sentence) {
    if (!to.empty()) to += ' ';
    to += sentence;
}

// Copies "show.json" into "backups" and prunes; what went wrong comes back as sentences.
std::string back_up(const fs::path& folder, const fs::path& target, const std::string& given_stamp) {
    std::string warning;
    std::string old_text;
    if (!read_file_text(target, old_text)) {
        return "No backup of the previous show was made: " + target.string() + " could not be read.";
    }
    const fs::path backups = folder / backups_name;
    std::error_code ec;
    fs::create_directories(backups, ec);
    if (ec) return "No backup of the previous show was made: could not create " + backups.string() + ": " + ec.message() + ".";

    remove_dead_temporaries(backups);
    std::vector<Backup> existing = own_backups(folder);
    // Room is made before the new backup is added, so that a save cut short between the two
    // never leaves more than the most kept.
    std::size_t pruned = 0;
    while (existing.size() - pruned >= static_cast<std::size_t>(most_backups)) {
        std::error_code rm;
        fs::remove(existing[pruned].path, rm);
        if (rm) add_sentence(warning, "Could not delete the old backup " + existing[pruned].path.string() + ": " + rm.message() + ".");
        ++pruned;
    }
    existing.erase(existing.begin(), existing.begin() + static_cast<std::ptrdiff_t>(pruned));
    BackupKey key{given_stamp.empty() ? local_stamp() : given_stamp, 1};
    // A backup's name must sort after every earlier one, or the newest would not be found
    // first: when the clock has gone back (end of summer time, a corrected clock) the new
    // backup takes the newest stamp with the next number.
    if (is_stamp(key.stamp) && !existing.empty() && key <= existing.back().key) {
        key = existing.back().key;
        ++key.number;
    }
    bool made = false;
    std::string failure;
    for (int attempt = 0; attempt < 1000 && !made; ++attempt) {
        bool taken = false;
        const fs::path name = backups / backup_file_name(key.stamp, key.number);
        const WriteResult w = write_new_file_safely(name, old_text, taken);
        if (w.ok) {
            made = true;
        } else if (taken) {
            key.number = key.number < 2 ? 2 : key.number + 1;
        } else {
            failure = w.error;
            break;
        }
    }
    if (!made) {
        add_sentence(warning, "No backup of the previous show was made" +
                                  (failure.empty() ? std::string(": every backup name for this second is taken.")
                                                   : ": " + failure));
    }

    return warning;
}

// Holds the folder's lock while a save runs. Another copy of the program saving the same
// folder waits its turn; where the file system has no locks, saving goes on without.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms.load());
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) return;  // no locks here
            if (std::chrono::steady_clock::now() >= until) {
                busy_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool busy() const { return busy_; }

private:
    int fd_ = -1;
    bool busy_ = false;
};

}  // namespace

bool read_show_text(const fs::path& path, std::string& text, std::string& error) {
    if (read_file_text(path, text)) return true;
    error = "Could not open " + path.string() + ".";
    return false;
}

OpenShowResult load_show_file(const fs::path& path) {
    std::string text;
    OpenShowResult result;
    if (!read_show_text(path, text, result.error)) return result;
    return show_from_json_text(text);
}

OpenShowResult load_show_folder(const fs::path& folder) { return load_show_file(folder / show_name); }

OpenShowResult load_autosave(const fs::path& folder) { return load_show_file(folder / autosave_name); }

OpenShowResult load_show_path(const fs::path& path) { return load_show_file(path); }

bool show_file_exists(const fs::path& folder) { return is_regular(folder / show_name); }

fs::path show_folder_of(const fs::path& chosen) {
    if (chosen.empty()) return {};
    std::error_code ec;
    if (fs::is_directory(chosen, ec)) return show_file_exists(chosen) ? chosen : fs::path();
    if (chosen.filename() == show_name && is_regular(chosen)) {
        fs::path parent = chosen.parent_path();
        return parent.empty() ? fs::path(".") : parent;
    }
    return {};
}

bool autosave_is_newer(const fs::path& folder) {
    const fs::path autosave = folder / autosave_name, show = folder / show_name;
    if (!is_regular(autosave)) return false;
    if (!is_regular(show)) return true;
    std::error_code ec;
    const auto autosave_time = fs::last_write_time(autosave, ec);
    if (ec) return false;
    const auto show_time = fs::last_write_time(show, ec);
    if (ec) return true;
    return show_time < autosave_time;
}

std::vector<fs::path> list_backups(const fs::path& folder) {
    std::vector<fs::path> out;
    for (Backup& b : own_backups(folder)) out.push_back(std::move(b.path));
    std::reverse(out.begin(), out.end());
    return out;
}

fs::path load_newest_backup(const fs::path& folder, OpenShowResult* result) {
    const fs::path backups = folder / backups_name;
    std::error_code ec;
    if (!fs::is_directory(backups, ec)) return {};
    std::vector<fs::path> order = list_backups(folder);
    std::vector<fs::path> others;
    fs::directory_iterator it(backups, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        const std::string name = it->path().filename().string();
        if (name.rfind("show-", 0) != 0 || it->path().extension() != ".json" || backup_key(name)) continue;
        others.push_back(it->path());
    }
    std::sort(others.begin(), others.end(), [](const fs::path& a, const fs::path& b) { return b < a; });
    order.insert(order.end(), others.begin(), others.end());
    for (const fs::path& p : order) {
        OpenShowResult r = load_show_file(p);
        if (!r.ok) continue;
        if (result) *result = std::move(r);
        return p;
    }
    return {};
}

std::string backup_label(const fs::path& backup) {
    const std::string stem = backup.stem().string();
    if (stem.size() > 19 && stem.rfind("show-", 0) == 0 && stem[13] == '-') {
        const std::string_view date = std::string_view(stem).substr(5, 8);
        const std::string_view time = std::string_view(stem).substr(14, 6);
        if (!all_digits(date) || !all_digits(time)) return backup.filename().string();
        std::string label;
        label.append(time.substr(0, 2)).append(":").append(time.substr(2, 2)).append(" on ");
        label.append(date.substr(0, 4)).append("-").append(date.substr(4, 2)).append("-").append(date.substr(6, 2));
        return label;
    }
    return backup.filename().string();
}

WriteResult save_show_file(const fs::path& folder, const std::string& stamp, const Show& show) {
    const fs::path target = folder / show_name;
    // The text first: nothing on disk changes while it is being made.
    const std::string text = show_to_json_text(show);
    // The folders this save makes, deepest first: a save that fails takes them away again.
    std::vector<fs::path> made;
    std::error_code ec;
    for (fs::path at = folder; !at.empty() && fs::symlink_status(at, ec).type() == fs::file_type::not_found;
         at = at.parent_path()) {
        made.push_back(at);
        if (at.parent_path() == at) break;
    }
    fs::create_directories(folder, ec);  // a failure is reported by the write below
    WriteResult r;
    {
        FolderLock lock(folder);
        if (lock.busy()) {
            r.error = "Could not save " + target.string() + ": another copy of the program is saving this show.";
        } else {
            std::string warning;
            if (is_regular(target)) warning = back_up(folder, target, stamp);
            r = write_file_safely(target, text);
            r.warning = warning;
            if (r.ok) remove_autosave(folder);
        }
    }
    if (!r.ok)
        // Only when empty: what another program put there meanwhile stays.
        for (const fs::path& dir : made) fs::remove(dir, ec);
    return r;
}

std::chrono::milliseconds set_save_lock_wait(std::chrono::milliseconds wait) {
    return std::chrono::milliseconds(lock_wait_ms.exchange(wait.count()));
}

WriteResult write_autosave(const fs::path& folder, const Show& show) {
    return write_file_safely(folder / autosave_name, show_to_json_text(show));
}

void remove_autosave(const fs::path& folder) {
    std::error_code ec;
    fs::remove(folder / autosave_name, ec);
}

}  // namespace vh
