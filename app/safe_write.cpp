#include "app/safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>
#include <vector>

namespace vh {

namespace fs = std::filesystem;

namespace {

// One write call at most; Linux moves less than 2 GiB per call anyway.
constexpr std::size_t chunk_limit = std::size_t{1} << 30;
constexpr std::size_t suffix_digits = 16;

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string random_hex() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        static thread_local std::mt19937_64 fallback{std::random_device{}()};
        bits = fallback();
    }
    static const char digits[] = "0123456789abcdef";
    std::string out(suffix_digits, '0');
    for (std::size_t i = 0; i < suffix_digits; ++i) out[i] = digits[(bits >> (4 * i)) & 0xF];
    return out;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Temporary files whose writer is gone: a live writer holds a lock on its file from just after
// making it until it has been renamed away, so a file we can lock has no writer. With a name,
// only that target's temporary files; without, all of them.
void clean_dead_temporaries(int dir, const std::string& name) {
    const int listing = ::dup(dir);
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return;
    }
    ::rewinddir(d);
    std::vector<std::string> dead;
    const std::string prefix = name.empty() ? std::string() : name + ".";
    while (dirent* e = ::readdir(d)) {
        std::string_view entry = e->d_name;
        if (!is_safe_write_temporary(entry)) continue;
        if (!prefix.empty() &&
            (entry.size() != prefix.size() + suffix_digits + 4 || entry.substr(0, prefix.size()) != prefix))
            continue;
        dead.emplace_back(entry);
    }
    ::closedir(d);
    for (const std::string& entry : dead) {
        Fd fd(::openat(dir, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (fd.get() < 0) continue;
        struct stat held {}, named {};
        if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the same file under that name (not replaced while we looked).
        if (::fstatat(dir, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
            named.st_ino != held.st_ino)
            continue;
        ::unlinkat(dir, entry.c_str(), 0);
    }
}

bool write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t n = std::min(text.size() - done, chunk_limit);
        const ssize_t w = ::write(fd, text.data() + done, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// Moves `from` to `to` in `dir` only when `to` is free. 0, or an errno value.
int move_if_free(int dir, const char* from, const char* to) {
    if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP && err != EOPNOTSUPP && err != EPERM) return err;
    // File systems without the no-replace rename: a hard link also fails on a taken name.
    if (::linkat(dir, from, dir, to, 0) == 0) {
        ::unlinkat(dir, from, 0);
        return 0;
    }
    err = errno;
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != ENOSYS) return err;
    // Neither (some removable-disk file systems): look, then move. Racy, but only against
    // another writer choosing this very name in the same instant.
    struct stat st {};
    if (::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (::renameat(dir, from, dir, to) == 0) return 0;
    return errno;
}

WriteResult write_impl(const fs::path& target, std::string_view text, bool replace, bool* taken) {
    WriteResult r;
    const fs::path folder = target.parent_path();
    const fs::path name_path = target.filename();
    const std::string name = name_path.string();
    r.failed_step = WriteResult::Step::write;
    if (folder.empty()) {
        r.error = "Could not create the folder of " + target.string() + ": the path names no folder.";
        return r;
    }
    if (name.empty() || name == "." || name == "..") {
        r.error = "Could not write " + target.string() + ": the path names no file.";
        return r;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        r.reason = ec.message();
        r.error = "Could not create " + folder.string() + ": " + r.reason + ".";
        return r;
    }
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        r.reason = system_text(errno);
        r.error = "Could not create " + folder.string() + ": " + r.reason + ".";
        return r;
    }

    mode_t keep_mode = 0;
    bool have_mode = false;
    struct stat old {};
    if (::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!replace) {
            if (taken) *taken = true;
            r.failed_step = WriteResult::Step::replace;
            r.reason = system_text(EEXIST);
            r.error = "Could not write " + target.string() + ": the name is taken.";
            return r;
        }
        if (S_ISREG(old.st_mode)) {
            // No write permission for anyone is the read-only mark; renaming over it would
            // silently undo what the operator asked for.
            if ((old.st_mode & 0222) == 0) {
                r.failed_step = WriteResult::Step::replace;
                r.reason = system_text(EACCES);
                r.error = "Could not replace " + target.string() + ": " + r.reason + ".";
                return r;
            }
            keep_mode = old.st_mode & 0777;
            have_mode = true;
        }
    }

    clean_dead_temporaries(dir.get(), name);

    std::string temp_name;
    Fd fd;
    int open_err = 0;
    for (int attempt = 0; attempt < 16 && fd.get() < 0; ++attempt) {
        temp_name = name + "." + random_hex() + ".tmp";
        const int f = ::openat(dir.get(), temp_name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (f < 0) {
            open_err = errno;
            if (open_err != EEXIST) break;
            continue;
        }
        fd.reset(f);
        // Held until the file is renamed away: tells other writers that this one is alive.
        // Until it is taken, another writer's sweep can take the new file for a dead writer's
        // and remove it; then this one starts over under a new name.
        int locked;
        while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) break;  // a file system without locks: nobody sweeps by them either
        struct stat mine {}, named {};
        if (::fstat(fd.get(), &mine) == 0 &&
            (::fstatat(dir.get(), temp_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
             named.st_dev != mine.st_dev || named.st_ino != mine.st_ino)) {
            fd.reset(-1);
            open_err = 0;
        }
    }
    // Failures name the target: the temporary name is ours, and differs at every try.
    if (fd.get() < 0) {
        if (open_err != 0) r.reason = system_text(open_err);
        r.error = "Could not write " + target.string() + (open_err != 0 ? ": " + r.reason : std::string()) + ".";
        return r;
    }
    if (have_mode) ::fchmod(fd.get(), keep_mode);

    if (!write_all(fd.get(), text) || ::fsync(fd.get()) != 0) {
        r.reason = system_text(errno);
        ::unlinkat(dir.get(), temp_name.c_str(), 0);
        r.error = "Writing " + target.string() + " failed (disk full?).";
        return r;
    }

    r.failed_step = WriteResult::Step::replace;
    if (replace) {
        if (::renameat(dir.get(), temp_name.c_str(), dir.get(), name.c_str()) != 0) {
            const int err = errno;
            ::unlinkat(dir.get(), temp_name.c_str(), 0);
            r.reason = system_text(err);
            r.error = "Could not replace " + target.string() + ": " + r.reason + ".";
            return r;
        }
    } else {
        const int err = move_if_free(dir.get(), temp_name.c_str(), name.c_str());
        if (err != 0) {
            ::unlinkat(dir.get(), temp_name.c_str(), 0);
            if (err == EEXIST && taken) *taken = true;
            r.reason = system_text(err);
            r.error = err == EEXIST ? "Could not write " + target.string() + ": the name is taken."
                                    : "Could not write " + target.string() + ": " + r.reason + ".";
            return r;
        }
    }
    // The rename itself reaches the disk only with its folder.
    ::fsync(dir.get());
    r.failed_step = WriteResult::Step::none;
    r.ok = true;
    return r;
}

}  // namespace

bool is_safe_write_temporary(std::string_view file_name) {
    constexpr std::string_view tail = ".tmp";
    if (file_name.size() < 1 + 1 + suffix_digits + tail.size()) return false;
    if (file_name.substr(file_name.size() - tail.size()) != tail) return false;
    const std::size_t dot = file_name.size() - tail.size() - suffix_digits - 1;
    if (file_name[dot] != '.') return false;
    for (std::size_t i = dot + 1; i < dot + 1 + suffix_digits; ++i) {
        const char c = file_name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void remove_dead_temporaries(const fs::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) clean_dead_temporaries(dir.get(), std::string());
}

WriteResult write_file_safely(const fs::path& target, std::string_view text) {
    return write_impl(target, text, true, nullptr);
}

WriteResult write_new_file_safely(const fs::path& target, std::string_view text, bool& taken) {
    taken = false;
    return write_impl(target, text, false, &taken);
}

}  // namespace vh
