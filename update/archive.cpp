/*
 * Unpacks zip and gzip-compressed tar packages into a target folder, working on whole archives in
 * memory. The versions that take a path load the file with read_file_bytes and pass it to the
 * bytes versions, which do the work. For tar, gunzip inflates everything before untar sees it; for
 * zip, libzip gives one entry at a time, and its name, kind and stated size are checked before its
 * data is read and written. The first error ends the run with ok false and a message, and files
 * written by then stay in the folder.
 */
#include "update/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace vh::update {

namespace fs = std::filesystem;

namespace {

// Owns one file descriptor. Copying is off because two owners would close the same number twice,
// and by the second close it may belong to another file.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over and leaves -1, so the destructor does nothing.
    // write_file_in_folder closes this way to see the result of close, which can report a late
    // write error.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// libzip's handle, given back on every way out.
struct ZipCloser {
    // Discard, not close: the archive is only read, so nothing is to be written back. The source
    // the archive was opened from is freed with it.
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

constexpr std::uint32_t dos_directory_attribute = 0x10;
constexpr std::size_t zip_read_chunk = std::size_t{1} << 20;

}  // namespace

bool read_file_bytes(const fs::path& path, std::vector<std::uint8_t>& out) {
    out.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return false;
    struct stat st {};
    // Asked of the open descriptor, not the path, so the file that is checked is the one that is
    // read. Folders and devices are refused, as st_size does not give their content length.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    try {
        out.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // read may return less than asked, so it goes on until the size from fstat is reached. An
    // interrupted call moved nothing and is repeated. A 0 here means the file has shrunk since;
    // that fails rather than leaving a tail of zeros.
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd.get(), out.data() + done, std::min<std::size_t>(out.size() - done, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out.clear();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string path_utf8(const fs::path& path) { return path.string(); }

// 0100755 gives 0755, 04711 gives 0755 and 0666 gives 0644.
unsigned file_mode_from_archive(std::uint32_t stored_mode) { return (stored_mode & 0111) ? 0755u : 0644u; }

// With strip_top_folder, "app/bin/tool" gives "bin/tool" and "app/" gives true with an empty path.
// Any ".." element is refused, even in "a/../b", which would stay inside; "a..b" is an ordinary
// name.
bool is_safe_entry_path(const std::string& name, bool strip_top_folder, fs::path& relative) {
    relative.clear();
    std::string text = name;
    // Backslashes count as separators too, so "..\x" is split and refused like "../x".
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty() || text[0] == '/' || (text.size() > 1 && text[1] == ':')) return false;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes text.size() so that the last element is taken; slash is then the end of
    // the text, and start moves past it and ends the loop.
    while (start <= text.size()) {
        const std::size_t slash = std::min(text.find('/', start), text.size());
        std::string part = text.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        parts.push_back(std::move(part));
    }
    // Stripping comes after the ".." check, so "../x" is refused rather than turned into "x".
    if (strip_top_folder) {
        if (parts.empty()) return false;
        parts.erase(parts.begin());
    }
    for (const std::string& p : parts) relative /= p;
    return true;
}

bool write_file_in_folder(const fs::path& file, const std::uint8_t* data, std::size_t length, std::string& error,
                          unsigned mode) {
    const fs::path parent = file.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) {
            error = "mkdir " + path_utf8(parent) + ": " + ec.message();
            return false;
        }
    }
    // Made with 0600, so a new file is closed to other users while it is being written; fchmod
    // below sets the final bits, which the umask does not touch.
    Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.get() < 0) {
        error = "open " + path_utf8(file) + " for write failed";
        return false;
    }
    // With length 0 the loop never runs, so data may be null and an empty file is made.
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd.get(), data + done, std::min<std::size_t>(length - done, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "write " + path_utf8(file) + " failed";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Set after writing so that a file written over an older one loses that file's bits too.
    if (::fchmod(fd.get(), mode & 0755) != 0 || ::close(fd.release()) != 0) {
        error = "write " + path_utf8(file) + " failed";
        return false;
    }
    error.clear();
    return true;
}

UnpackResult unpack_tar_gz_bytes(std::span<const std::uint8_t> bytes, const fs::path& target, bool strip_top_folder,
                                 const UnpackLimits& limits) {
    std::vector<std::uint8_t> tar;
    std::string error;
    // gunzip has checked the CRC and length when it returns true, so a damaged stream fails here
    // before any file is written.
    if (!gunzip(bytes, tar, error, limits)) {
        UnpackResult r;
        r.error = error;
        return r;
    }
    return untar(tar, target, strip_top_folder, limits);
}

UnpackResult unpack_zip_bytes(std::span<const std::uint8_t> bytes, const fs::path& target, bool strip_top_folder,
                              const UnpackLimits& limits) {
    UnpackResult r;
    // Shorter than an end-of-directory record: libzip would take it for a new, empty archive.
    if (bytes.size() < 22) {
        r.error = "not a readable zip archive";
        return r;
    }
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The 0 tells libzip not to free the buffer. It reads from bytes directly, so they must
    // outlive the archive handle.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
    if (!source) {
        zip_error_fini(&zerr);
        r.error = "not a readable zip archive";
        return r;
    }
    // A successful open takes over the source, and ZipHandle then frees both.
    ZipHandle archive(zip_open_from_source(source, ZIP_RDONLY, &zerr));
    zip_error_fini(&zerr);
    if (!archive) {
        zip_source_free(source);  // still ours when the open failed
        r.error = "not a readable zip archive";
        return r;
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::uint64_t total = 0;
    std::vector<std::uint8_t> data;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        // libzip flags in valid which fields it filled in; the others must not be used.
        if (zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name) {
            r.error = "zip entry " + std::to_string(i) + ": stat failed";
            return r;
        }
        const std::string name = st.name;
        fs::path relative;
        if (!is_safe_entry_path(name, strip_top_folder, relative)) {
            r.error = "zip entry rejected (unsafe path): " + name;
            return r;
        }
        // The top folder's own entry has nothing left after stripping.
        if (relative.empty()) continue;

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // Without attributes the entry is judged by its name alone, and a file gets 0644.
        if (zip_file_get_external_attributes(archive.get(), index, 0, &opsys, &attributes) != 0) {
            opsys = ZIP_OPSYS_DOS;
            attributes = 0;
        }
        // back() needs a name that is not empty, which is_safe_entry_path has already ensured.
        const bool is_folder = name.back() == '/' || name.back() == '\\' || (attributes & dos_directory_attribute);
        if (is_folder) {
            const fs::path folder = target / relative;
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (ec) {
                r.error = "mkdir " + path_utf8(folder) + ": " + ec.message();
                return r;
            }
            continue;
        }

        // An entry without a known size counts as 0, so it passes only if it really is empty.
        const std::uint64_t stated = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        if (stated > limits.max_bytes) {
            r.error = "zip entry too large: " + name + " (" + std::to_string(stated) + " bytes; the limit is " +
                      std::to_string(limits.max_bytes) + ")";
            return r;
        }
        // With a limit of 100 and 60 already written, an entry of 50 is refused before any of it
        // is read. Checking stated by itself first keeps this sum small.
        if (total + stated > limits.max_bytes) {
            r.error = "zip archive too large: its entries add up to more than " + std::to_string(limits.max_bytes) +
                      " bytes";
            return r;
        }
        // Grown as the data really arrives: a stated size is only a claim until it is read.
        zip_file_t* file = zip_fopen_index(archive.get(), index, 0);
        if (!file) {
            r.error = "zip extract failed: " + name;
            return r;
        }
        data.clear();
        bool good = true;
        while (true) {
            const std::size_t have = data.size();
            // Asks for one byte more than stated, to catch an entry that is too long. With stated
            // 10 the first request is 11; if 10 arrive, the next asks for 1 and gets 0, the normal
            // end. An eleventh byte makes the entry fail.
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(zip_read_chunk, stated + 1 - std::min<std::uint64_t>(have, stated)));
            data.resize(have + want);
            const zip_int64_t n = zip_fread(file, data.data() + have, want);
            if (n < 0) {
                good = false;
                break;
            }
            data.resize(have + static_cast<std::size_t>(n));
            if (n == 0) break;
            if (data.size() > stated) {  // more than its directory entry says
                good = false;
                break;
            }
        }
        // The loop leaves by break, not return, so that the entry is closed on errors too.
        if (zip_fclose(file) != 0) good = false;
        if (!good || data.size() != stated) {
            r.error = "zip extract failed: " + name;
            return r;
        }
        total += stated;
        // Unix archives keep the file mode in the upper 16 bits: 0x81ED0000 gives 0100755, so
        // 0755. For other systems those bits are not taken as a mode.
        const unsigned mode = opsys == ZIP_OPSYS_UNIX ? file_mode_from_archive(attributes >> 16) : 0644u;
        if (!write_file_in_folder(target / relative, data.data(), data.size(), r.error, mode)) return r;
        ++r.files;
    }
    r.ok = true;
    r.error.clear();
    return r;
}

// Uses the default UnpackLimits; a caller with its own limits calls unpack_tar_gz_bytes.
UnpackResult unpack_tar_gz(const fs::path& archive, const fs::path& target, bool strip_top_folder) {
    std::vector<std::uint8_t> bytes;
    if (!read_file_bytes(archive, bytes)) {
        UnpackResult r;
        r.error = "could not read " + path_utf8(archive);
        return r;
    }
    return unpack_tar_gz_bytes(bytes, target, strip_top_folder);
}

UnpackResult unpack_zip(const fs::path& archive, const fs::path& target, bool strip_top_folder) {
    std::vector<std::uint8_t> bytes;
    if (!read_file_bytes(archive, bytes)) {
        UnpackResult r;
        r.error = "could not read " + path_utf8(archive);
        return r;
    }
    return unpack_zip_bytes(bytes, target, strip_top_folder);
}

}  // namespace vh::update
