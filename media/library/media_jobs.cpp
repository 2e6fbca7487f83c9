/*
 * Copies media in two ways: an import brings a folder's media files into the show, and a package
 * gathers what a show uses into a new folder and rewrites the show's paths to match. Both write
 * under a ".part" name and rename once the data has been written out, so a final name stands for a
 * finished copy. An import reads a copy back on a helper thread while the next file is copied; a
 * package lets CheckedCopies settle one copy after the next is written. The workers block their
 * caller's thread and poll a cancel flag. The text "cancelled" is how these functions tell a
 * cancel from a failure, so it must stay the same throughout.
 */
#include "media/library/media_jobs.h"

#include "app/folders.h"
#include "app/paths.h"
#include "app/size_text.h"
#include "media/library/media_cache.h"
#include "media/library/media_index.h"
#include "show/show.h"
#include "show/show_folder.h"
#include "stage/mesh_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vh {

namespace fs = std::filesystem;

// One set of hooks for the whole process, handed out by reference so that a caller can replace
// them. The users below test a hook before calling it and otherwise do the real work.
MediaJobSeams& media_job_seams() {
    static MediaJobSeams seams;
    return seams;
}

std::optional<std::uint64_t> free_space_at(const fs::path& path) {
    if (media_job_seams().free_space) return media_job_seams().free_space(path);
    std::error_code ec;
    fs::path at = path;
    // A folder not made yet lies on the drive of its nearest existing parent.
    while (!at.empty() && !fs::exists(at, ec)) {
        // For "/drive/new/media" where only "/drive" exists, the loop steps to "/drive/new", then
        // to "/drive", and asks there. The root is its own parent, which would loop endlessly
        // without the break. A relative path with no existing part runs out and gives no answer
        // rather than zero.
        const fs::path up = at.parent_path();
        if (up == at) break;
        at = up;
    }
    if (at.empty()) return std::nullopt;
    const fs::space_info info = fs::space(at, ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(info.available);
}

// syncfs needs an open descriptor on the file system, not a path, so the folder serves as a
// handle. It flushes the whole file system that holds the folder, not just the folder, and can
// take long when other programs have written much.
bool sync_file_system(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

namespace {

std::string system_text(int error) { return std::system_category().message(error); }

// Reads until the buffer is full or the file ends; -1 on a read error.
ssize_t read_chunk(int fd, unsigned char* buffer, std::size_t size) {
    // The loop hides short reads, so a result below `size` means the end of the file. Both copy
    // loops rely on this to stop without another read.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Copies up to `size` bytes from `in` to `out` inside the kernel, both files' positions moving
// on. `end` is set at the end of `in`; `failed` when the kernel cannot (another file system) or
// failed part way, the positions then standing after what was copied.
std::size_t copy_in_kernel(int in, int out, std::size_t size, bool& end, bool& failed) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) {
            end = true;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, since going on would repeat the same call
        // without getting any further.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Starts the write-back of what was just written, without waiting, so that the drive works while
// more is read: for a checked copy the whole file once it is written (the next file is read
// meanwhile), for an import each chunk (its sync follows at once, with nothing to overlap).
void start_write_back(int fd, std::uint64_t offset = 0, std::size_t size = 0) {
    ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(size), SYNC_FILE_RANGE_WRITE);
}

// Waits until every page of the file was written to the drive. Unlike fsync it commits no
// journal: on ext4 each commit also writes out whatever else the whole file system holds
// dirty, which on a busy drive costs far more than the file itself. Jobs that copy many files
// wait for each file before its rename and flush the drive once at their end.
bool wait_for_write_back(int fd) {
    return ::sync_file_range(fd, 0, 0,
                             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
}

// A rename reaches the disk only once its folder is synced.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Hands the descriptor to the caller, who must close it. It is used where the result of close
    // matters, which the destructor cannot report, and setting -1 keeps the destructor from
    // closing it a second time.
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// Compares exactly, dot and letter case included: ".part" matches "clip.mov.part" but not
// "clip.mov.PART".
bool has_extension(const fs::path& path, const char* ext) { return path.extension() == ext; }

// A copy takes its source's times, as cp -p does: what is known by a file's last-write time
// (the keys of flattened pictures) then knows the copy too, on this computer or another. A
// file system that refuses them still has the copy.
void keep_times(int from, int to) {
    // Has to run after the last write to the copy, because a later write would set the last-write
    // time to the present again. It works on the open descriptors, so it does not matter that the
    // copy still has its ".part" name.
    struct stat st {};
    if (::fstat(from, &st) != 0) return;
    const std::timespec times[2] = {st.st_atim, st.st_mtim};
    if (media_job_seams().set_times)
        media_job_seams().set_times(to, times);
    else
        (void)::futimens(to, times);
}

std::uint64_t size_or_zero(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

// A moved-from path may still hold its text, so both are cleared by hand. Otherwise the destructor
// of the old object could delete the part that now belongs to the new one.
PendingCopy::PendingCopy(PendingCopy&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), part_(std::move(other.part_)), destination_(std::move(other.destination_)) {
    other.part_.clear();
    other.destination_.clear();
}

// A copy still held here is given up first, its part deleted along with it. The test for
// self-assignment keeps an object from discarding its own part.
PendingCopy& PendingCopy::operator=(PendingCopy&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        part_ = std::move(other.part_);
        destination_ = std::move(other.destination_);
        other.part_.clear();
        other.destination_.clear();
    }
    return *this;
}

PendingCopy::~PendingCopy() { discard(); }

// Can be called again without effect, as the fields are reset each time. After settle() has
// succeeded, part_ is empty and the finished file is left alone.
void PendingCopy::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // A part left behind would be invisible debris in the media folder.
    if (!part_.empty()) {
        std::error_code ec;
        fs::remove(part_, ec);
    }
    part_.clear();
    destination_.clear();
}

// Turns a written part into the finished file. Nothing pending counts as success. A failure at any
// step deletes the part, so the object is empty afterwards either way and settling it again
// returns true; the caller has to act on the first answer.
bool PendingCopy::settle(std::string& error) {
    if (part_.empty()) return true;
    const bool written = wait_for_write_back(fd_);
    // fd_ is set to -1 before the result of close is known, so that discard() below does not close
    // the same number again, which by then may belong to another file.
    const bool closed = ::close(std::exchange(fd_, -1)) == 0;
    if (!written || !closed) {
        // The message is put together before discard(), which clears destination_.
        error = "could not finish " + path_to_utf8(destination_);
        discard();
        return false;
    }
    std::error_code ec;
    // The rename stays within one folder and so replaces the name in one step; a file already at
    // the destination is overwritten.
    fs::rename(part_, destination_, ec);
    if (ec) {
        error = "could not finish " + path_to_utf8(destination_) + ": " + ec.message();
        discard();
        return false;
    }
    part_.clear();
    destination_.clear();
    return true;
}

// Writes the whole source into "<destination>.part" and hands it over in `written`, not yet
// renamed: the caller must settle it, or the part is deleted with the object. Whatever `written`
// held before is discarded at the start. `done` grows by what was copied and is not taken back on
// failure, so it serves as a running total across several files.
bool copy_file_checked(const fs::path& source, const fs::path& destination, const std::atomic<bool>* cancel,
                       std::uint64_t& done, std::uint64_t total,
                       const std::function<void(std::uint64_t, std::uint64_t)>& progress, PendingCopy& written,
                       std::string& error) {
    written.discard();
    const fs::path part = destination.parent_path() / (destination.filename().string() + ".part");
    Fd in;
    in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        error = "could not open " + path_to_utf8(source);
        return false;
    }
    ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    PendingCopy out;
    out.fd_ = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A failure names the file meant, not its ".part", which no failure leaves behind.
    if (out.fd_ < 0) {
        error = "could not write " + path_to_utf8(destination);
        return false;
    }
    // Set only after the open has succeeded. From here on the destructor of `out` deletes the part
    // on any early return, while a part that could not be opened is left untouched.
    out.part_ = part;
    out.destination_ = destination;
    auto fail = [&](std::string text) {
        out.discard();
        error = std::move(text);
        return false;
    };
    // The kernel copies between the two files itself where it can (same file system): half the
    // memory traffic of reading into a buffer and writing it out again. Where it cannot, or once
    // it fails, the rest goes through the buffer from where it stopped, which also says why.
    bool in_kernel = true;
    // Allocated at the first need, so a file that the kernel copies entirely costs no buffer.
    std::unique_ptr<unsigned char[]> buffer;
    for (;;) {
        // Looked at once per chunk, so a cancel takes effect after at most one more chunk.
        // CheckedCopies::copy compares this exact text.
        if (cancel && cancel->load()) return fail("cancelled");
        bool end = false, failed = false;
        std::size_t got = in_kernel ? copy_in_kernel(in.fd, out.fd_, media_copy_chunk, end, failed) : 0;
        if (failed) in_kernel = false;
        if (!in_kernel && !end) {
            if (!buffer) buffer.reset(new unsigned char[media_copy_chunk]);
            // The buffer takes only what the kernel left of this chunk. With a chunk of 8 bytes
            // and a kernel copy that fails after 3, 5 are wanted; a read of 2 brings the chunk to
            // 5 and marks the end, because 2 is less than 5. A failure implies that the chunk was
            // not full, so `want` is above zero here.
            const std::size_t want = media_copy_chunk - got;
            const ssize_t n = read_chunk(in.fd, buffer.get(), want);
            if (n < 0) return fail("a read of " + path_to_utf8(source) + " failed");
            if (n > 0 && !write_all(out.fd_, buffer.get(), static_cast<std::size_t>(n)))
                return fail("could not write " + path_to_utf8(destination) + " (is the drive full?)");
            got += static_cast<std::size_t>(n);
            end = static_cast<std::size_t>(n) < want;
        }
        // A file that ends exactly on a chunk boundary takes one more round with nothing copied;
        // that round reports no progress. An empty source still produces an empty copy.
        if (got > 0) {
            done += got;
            if (progress) progress(done, total);
        }
        if (end) break;
    }
    keep_times(in.fd, out.fd_);
    start_write_back(out.fd_);
    written = std::move(out);
    return true;
}

CheckedCopies::CheckedCopies(const std::atomic<bool>* cancel, std::uint64_t& done, std::uint64_t total,
                             std::function<void(std::uint64_t, std::uint64_t)> progress, Settled settled)
    : cancel_(cancel), done_(done), total_(total), progress_(std::move(progress)), settled_(std::move(settled)) {}

// Finishes the copy written before, if there is one, and reports its outcome; an empty error text
// means success. The destination is copied first because settle() clears it.
void CheckedCopies::settle_waiting() {
    if (waiting_.empty()) return;
    const fs::path destination = waiting_.destination();
    std::string error;
    waiting_.settle(error);
    if (settled_) settled_(destination, error);
}

// Writes one file and then settles the one before it, so the outcome of a file is reported during
// the next call or in finish(). The return value is false only for a cancel. Another failure goes
// to the callback and still returns true, which lets a caller carry on with the next file.
bool CheckedCopies::copy(const fs::path& source, const fs::path& destination) {
    PendingCopy next;
    std::string error;
    const bool ok = copy_file_checked(source, destination, cancel_, done_, total_, progress_, next, error);
    // The copy before waits only now: its data went to the drive while this one was written. It
    // was whole before any cancel, so a cancel keeps it.
    settle_waiting();
    if (!ok) {
        if (settled_) settled_(destination, error);
        return error != "cancelled";
    }
    waiting_ = std::move(next);
    return true;
}

// Must follow the last copy(): until then the last file exists only as a part, and its outcome has
// not been reported.
void CheckedCopies::finish() { settle_waiting(); }

// Deletes the part of the waiting copy without reporting it; files already settled keep their
// names.
void CheckedCopies::discard() { waiting_.discard(); }

// Calls `take` for entries that are not real folders, until `limit` of them were accepted; refused
// entries do not count. Links to folders are passed to `take` too, so it has to test the type
// itself. A folder that cannot be listed gives no entries, and an error on the way ends the walk
// quietly.
void walk_folder(const fs::path& folder, int depth, std::size_t limit,
                 const std::function<bool(const fs::directory_entry&)>& take) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    std::size_t taken = 0;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    for (; !ec && it != end && taken < limit; it.increment(ec)) {
        std::error_code type_ec;
        // Links to folders are never entered: a looping link cannot make the walk endless.
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
            // The iterator's depth is 0 for what lies directly in `folder`. With a depth of 1,
            // "folder/a" gives 0 + 1 and is entered, while "folder/a/b" gives 1 + 1 and is not. A
            // depth of 0 keeps to the folder itself.
            if (it.depth() + 1 > depth) it.disable_recursion_pending();
            continue;
        }
        if (take(*it)) ++taken;
    }
}

// Pairs each file below `from` with the same relative place below `to`: "from/x/y.json" goes to
// "to/x/y.json". Unfinished ".part" and ".tmp" files are left out. The depth and the limit are set
// so high that they have no practical effect.
std::vector<FilePair> list_playback_files(const fs::path& from, const fs::path& to) {
    std::vector<FilePair> files;
    walk_folder(from, 1 << 20, static_cast<std::size_t>(-1), [&](const fs::directory_entry& entry) {
        std::error_code ec;
        const fs::path& p = entry.path();
        if (!entry.is_regular_file(ec) || has_extension(p, ".part") || has_extension(p, ".tmp")) return false;
        files.emplace_back(p, to / p.lexically_relative(from));
        return true;
    });
    return files;
}

// Files copied in this order bring their ".json" after the rest, so a copying that stops early has
// not yet brought a ".json" while other files are still to come. The order within both groups is
// kept.
void put_json_last(std::vector<FilePair>& pairs) {
    std::stable_partition(pairs.begin(), pairs.end(),
                          [](const FilePair& pair) { return !has_extension(pair.first, ".json"); });
}

// Maps a bare file name, letter case kept, to the paths that carry it. Files of the same name in
// different folders are gathered under one key, so a caller must expect more than one path.
std::map<std::string, std::vector<fs::path>> media_name_index(const fs::path& folder, int depth, std::size_t limit) {
    std::map<std::string, std::vector<fs::path>> index;
    walk_folder(folder, depth, limit, [&](const fs::directory_entry& entry) {
        std::error_code ec;
        if (!entry.is_regular_file(ec) || !is_media_file(entry.path())) return false;
        index[path_to_utf8(entry.path().filename())].push_back(entry.path());
        return true;
    });
    return index;
}

// ----------------------------------------------------------------------------------------------
// Importing a folder

fs::path import_destination(const fs::path& folder, const fs::path& media) {
    std::error_code ec;
    fs::path normal = fs::absolute(folder, ec);
    if (ec) normal = folder;
    normal = normal.lexically_normal();
    std::string name = path_to_utf8(normal.filename());
    // "/drive/Clips/" ends in a separator and has an empty file name, so the name is taken from
    // its parent path, "/drive/Clips", which gives "Clips". The root has no name on either try and
    // becomes "Imported".
    if (name.empty()) name = path_to_utf8(normal.parent_path().filename());
    if (name.empty() || name == "." || name == ".." || name == "/") name = "Imported";
    return media / path_from_utf8(name);
}

// Fingerprints the bytes read from the source while writing them, so the source is read only once.
// `hash` is set only on success. A failure leaves the unfinished target behind, and the caller has
// to remove it; import_folder_worker does so.
bool copy_and_fingerprint(const fs::path& source, const fs::path& target, ContentHash& hash,
                          const std::atomic<bool>* cancel, std::uint64_t& done, std::uint64_t total,
                          const ImportProgress& progress, std::string& message) {
    Fd in;
    in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        message = "it could not be opened";
        return false;
    }
    ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Fd out;
    out.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out.fd < 0) {
        message = "could not write " + path_to_utf8(target);
        return false;
    }
    const std::string name = path_to_utf8(source.filename());
    ContentHasher hasher;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[media_copy_chunk]);
    std::uint64_t written = 0;
    for (;;) {
        if (cancel && cancel->load()) {
            message = "cancelled";
            return false;
        }
        const ssize_t got = read_chunk(in.fd, buffer.get(), media_copy_chunk);
        if (got < 0) {
            message = "a read from the drive failed";
            return false;
        }
        if (got == 0) break;
        hasher.update(buffer.get(), static_cast<std::size_t>(got));
        if (!write_all(out.fd, buffer.get(), static_cast<std::size_t>(got))) {
            message = "could not write (is the drive full?)";
            return false;
        }
        start_write_back(out.fd, written, static_cast<std::size_t>(got));
        written += static_cast<std::uint64_t>(got);
        done += static_cast<std::uint64_t>(got);
        if (progress) progress(done, total, name);
        // A short chunk is the end of the file, which saves a last empty read. A file of an exact
        // number of chunks ends at the zero-byte test above instead.
        if (static_cast<std::size_t>(got) < media_copy_chunk) break;
    }
    keep_times(in.fd, out.fd);
    // On the disk before it is read back, so the check proves the disk and not memory; the
    // copy's pages are then dropped so that the read-back has to come from the drive.
    if (::fsync(out.fd) != 0) {
        message = "could not finish writing";
        return false;
    }
    ::posix_fadvise(out.fd, 0, 0, POSIX_FADV_DONTNEED);
    // Closing through release() makes a late write error visible here, where the copy can still be
    // reported as failed.
    if (::close(out.release()) != 0) {
        message = "could not finish writing";
        return false;
    }
    hash = hasher.finish();
    return true;
}

namespace {

struct ListedFile {
    fs::path source;
    fs::path relative;
    std::uint64_t bytes = 0;
};

// The part's pages go first, so the fingerprint reads what reached the drive.
bool read_back(const fs::path& part, ContentHash& hash, std::string& message, const std::atomic<bool>* cancel) {
    // If the part cannot be opened here, nothing is reported yet: fingerprint_file() opens the
    // path itself and supplies the message.
    const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    return fingerprint_file(part, hash, message, cancel);
}

// What the check of one imported copy found.
struct CheckedImport {
    bool ok = false;
    bool cancelled = false;
    std::string problem;
};

// Reads an imported copy back from the disk and, when it holds what was written, gives it its name.
CheckedImport check_and_name(const fs::path& part, const fs::path& target, const ContentHash& written,
                             const std::string& relative_text, const std::atomic<bool>* cancel) {
    // Runs on a helper thread while the importer copies the next file. It works on its own
    // arguments and touches no shared state except the cancel flag, and hands back everything it
    // found in the returned value.
    CheckedImport out;
    std::error_code ec;
    if (media_job_seams().before_check) media_job_seams().before_check(part);
    ContentHash checked;
    std::string why;
    // Two cases meet here: the reading failed, with the cause in `why`, or it succeeded with
    // another fingerprint, and `why` is empty. Either way the part is removed before its final
    // name exists.
    if (!read_back(part, checked, why, cancel) || checked != written) {
        fs::remove(part, ec);
        if (why == "cancelled") {
            out.cancelled = true;
            return out;
        }
        out.problem = relative_text + ": the copy did not match the original";
        if (!why.empty()) out.problem += " (" + why + ")";
        return out;
    }
    fs::rename(part, target, ec);
    if (ec) {
        // The text is taken before the removal, which uses the same error code and would replace
        // the cause.
        out.problem = relative_text + ": " + ec.message();
        fs::remove(part, ec);
        return out;
    }
    sync_folder(target.parent_path());
    out.ok = true;
    return out;
}

}  // namespace

// Lists the folder, makes sure of the space, then copies file by file with at most one check
// running behind the copying. A file that fails is noted in `problems` and the rest go on; a
// cancel ends the work but keeps the files finished so far in the result. While `paused` is set
// the worker waits between files, so a copy already begun is written to its end first.
ImportResult import_folder_worker(const fs::path& folder, const fs::path& media_folder, const std::atomic<bool>* cancel,
                                  const ImportProgress& progress, const std::atomic<bool>* paused) {
    ImportResult result;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        result.message = "no folder to import";
        return result;
    }
    if (media_folder.empty()) {
        result.message = "save the show first: files are imported into its media folder";
        return result;
    }
    result.destination = import_destination(folder, media_folder);

    std::vector<ListedFile> list;
    std::uint64_t total = 0;
    walk_folder(folder, 4, static_cast<std::size_t>(-1), [&](const fs::directory_entry& entry) {
        std::error_code type_ec;
        const fs::path& p = entry.path();
        // Names that begin with a dot are passed over even with a media extension, for instance
        // "._clip.mov".
        if (!entry.is_regular_file(type_ec) || !is_media_file(p) || p.filename().string().rfind('.', 0) == 0)
            return false;
        const std::uint64_t size = entry.file_size(type_ec);
        // A size that cannot be read counts as zero. The error value of file_size() is the largest
        // number there is and would spoil the total.
        list.push_back({p, p.lexically_relative(folder), type_ec ? 0 : size});
        total += list.back().bytes;
        return true;
    });
    if (list.empty()) {
        result.message = "no media files in " + path_to_utf8(folder);
        return result;
    }
    fs::create_directories(result.destination, ec);
    // Two failures share this message: the folder could not be made, with its own error text, or
    // something that is not a folder has that name, which sets no error and is therefore worded as
    // "not a directory".
    if (ec || !fs::is_directory(result.destination, ec)) {
        result.message = "could not make " + path_to_utf8(result.destination) + ": " +
                         (ec ? ec.message() : system_text(ENOTDIR));
        return result;
    }
    // An unknown amount of free space does not stop the import; only a known shortage does. The
    // message counts in whole millions of bytes, rounded down: 1999999 bytes free shows as 1 MB.
    if (const std::optional<std::uint64_t> available = free_space_at(result.destination);
        available && *available < total + media_space_margin) {
        result.message = "this computer's drive has " + std::to_string(*available / 1000000) +
                         " MB free and the folder holds " + std::to_string(total / 1000000) + " MB";
        return result;
    }
    if (progress) progress(0, total, {});

    std::uint64_t done = 0;
    // A copy is read back on a helper while the next one is copied: the drive reads one while the
    // next is written. Outcomes are taken in order, before the next file's own.
    struct Checking {
        std::future<CheckedImport> outcome;
        ImportedFile file;
    };
    std::optional<Checking> checking;
    bool check_cancelled = false;
    auto take_check = [&]() {
        if (!checking) return;
        // Blocks until the helper is done. The result lists are filled only on this thread, so
        // they need no lock.
        const CheckedImport c = checking->outcome.get();
        if (c.ok) {
            result.files.push_back(checking->file);
            result.copied_bytes += checking->file.bytes;
        } else if (c.cancelled) {
            check_cancelled = true;
        } else {
            result.problems.push_back(c.problem);
        }
        checking.reset();
    };
    auto stop_cancelled = [&]() {
        // The check still running is taken first, so a copy that passes it is listed in the result
        // although the import was cancelled.
        take_check();
        result.cancelled = true;
        result.message = "cancelled";
        return result;
    };
    for (const ListedFile& file : list) {
        // Holding still means no reading at all, the check before included.
        if (paused && paused->load()) take_check();
        while (paused && paused->load()) {
            if (cancel && cancel->load()) return stop_cancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (cancel && cancel->load()) return stop_cancelled();
        const std::string relative_text = path_to_utf8(file.relative);
        fs::path target = result.destination / file.relative;
        fs::create_directories(target.parent_path(), ec);

        // Already there: the same size and the same fingerprint on both sides.
        std::error_code st_ec;
        const fs::file_status st = fs::status(target, st_ec);
        // Sizes are compared first because that costs almost nothing; both files are read in full
        // only when the sizes agree. This is what makes a repeated import pass over files it has
        // already brought in.
        if (fs::is_regular_file(st) && size_or_zero(target) == file.bytes) {
            ContentHash there, here;
            std::string why;
            if (fingerprint_file(target, there, why, cancel) && fingerprint_file(file.source, here, why, cancel) &&
                there == here) {
                // The file before this one is entered first, which keeps the result in the order
                // of the list.
                take_check();
                result.files.push_back({file.source, target, here, file.bytes, true});
                done += file.bytes;
                if (progress) progress(done, total, path_to_utf8(file.source.filename()));
                continue;
            }
            if (why == "cancelled") return stop_cancelled();
        }
        // A free name beside it: "clip 2.mov", "clip 3.mov"… The copy being checked has no name
        // yet, so its name counts as taken.
        const fs::path stem = file.relative.filename().stem();
        const fs::path extension = file.relative.filename().extension();
        for (int n = 2;; ++n) {
            std::error_code free_ec;
            // Looks at the name itself rather than where a link leads, so a link to nowhere counts
            // as taken and is not replaced by the rename.
            const fs::file_status there = fs::symlink_status(target, free_ec);
            // For example, "clip.mov" was taken and its copy is being checked as "clip 2.mov"; if
            // the source folder also holds a "clip 2.mov", the disk shows that name as free.
            // Without this test both copies would end up under one name.
            const bool claimed = checking && checking->file.destination == target;
            if (!claimed && (free_ec || !fs::exists(there))) break;
            target = target.parent_path() / (stem.string() + " " + std::to_string(n) + extension.string());
        }
        const fs::path part = target.parent_path() / (target.filename().string() + ".part");
        ContentHash written;
        std::string why;
        const bool copied = copy_and_fingerprint(file.source, part, written, cancel, done, total, progress, why);
        // Taken before the new copy's own outcome is looked at, whether it succeeded or not. It
        // also frees `checking` for this file, so no more than one helper runs at a time.
        take_check();
        // A cancel may be seen by the helper alone, after this copy was written completely. The
        // new part is removed then as well, since no check will follow that could give it its
        // name.
        if (!copied || check_cancelled) {
            fs::remove(part, ec);
            if (why == "cancelled" || check_cancelled) return stop_cancelled();
            result.problems.push_back(relative_text + ": " + why);
            continue;
        }
        checking.emplace();
        checking->file = {file.source, target, written, file.bytes, false};
        // The launch policy forces a thread of its own; a deferred call would run only when the
        // outcome is asked for, and nothing would overlap. The paths and texts are copied into the
        // call, but the cancel flag is passed as a pointer and must outlive the helper.
        checking->outcome =
            std::async(std::launch::async, check_and_name, part, target, written, relative_text, cancel);
    }
    take_check();
    if (check_cancelled) return stop_cancelled();
    // Means that the import ran to its end, not that every file came in: `problems` may still hold
    // entries.
    result.ok = true;
    return result;
}

// ----------------------------------------------------------------------------------------------
// Package contents

std::vector<fs::path> media_paths_in_show(const Show& show, const fs::path& folder) {
    // Lists the sounds and videos of the cues once each, in the order they are first met, with a
    // cue's sounds before its videos. Relative paths are taken from the show's folder and cleaned
    // as text, so "media/a.mov" and "media/./a.mov" are one file. Whether the files exist is not
    // tested here.
    std::vector<fs::path> paths;
    std::set<fs::path> seen;
    auto take = [&](const std::string& text) {
        // A path ends at its first NUL, as the engine reads it.
        const std::string file = text.substr(0, text.find('\0'));
        if (file.empty()) return;
        fs::path path = path_from_utf8(file);
        if (path.is_relative()) path = folder / path;
        path = path.lexically_normal();
        if (seen.insert(path).second) paths.push_back(std::move(path));
    };
    for (const CueList& list : show.cue_lists)
        for (const Cue& cue : list.cues) {
            for (const Sound& sound : cue.sounds) take(sound.file);
            for (const Video& video : cue.videos) take(video.file);
        }
    return paths;
}

MeshFiles mesh_files_of(const std::string& mesh_path, const fs::path& show_folder) {
    MeshFiles files;
    fs::path p = path_from_utf8(mesh_path);
    if (p.is_relative()) p = show_folder / p;
    files.mesh = p.lexically_normal();
    files.names = gltf_external_files(path_to_utf8(files.mesh), &files.names_inside);
    return files;
}

// Gives the name back unchanged the first time and numbers it from 2 on. Names are compared with A
// to Z lowered while the returned name keeps its own case: after "Clip.mov", a "clip.mov" becomes
// "clip 2.mov", so the two do not collide on a drive that ignores letter case.
std::string unique_package_names(const std::string& name, std::set<std::string>& used) {
    const fs::path as_path = path_from_utf8(name);
    const std::string stem = path_to_utf8(as_path.stem());
    const std::string extension = path_to_utf8(as_path.extension());
    auto key_of = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    for (int n = 1;; ++n) {
        const std::string candidate = n == 1 ? stem + extension : stem + " " + std::to_string(n) + extension;
        if (used.insert(key_of(candidate)).second) return candidate;
    }
}

// Plans the package without writing anything: which file goes where, how many bytes that takes,
// and what is missing. Media files and meshes draw their names from the one set `used`, so a
// mesh's folder and a single file cannot get the same name in "media". Missing files are listed
// and do not stop the planning.
PackageContents collect_package_contents(const Show& show, const fs::path& show_folder, const fs::path& package,
                                         const std::vector<fs::path>& copy_folders, const std::vector<fs::path>& runs) {
    PackageContents c;
    std::set<std::string> used;
    const fs::path media = package / "media";
    auto take_alone = [&](const fs::path& p) {
        c.needed_bytes += size_or_zero(p);
        c.copy_map[p] = media / path_from_utf8(unique_package_names(path_to_utf8(p.filename()), used));
    };
    for (const fs::path& p : media_paths_in_show(show, show_folder)) {
        if (!is_regular(p)) {
            c.missing.push_back(path_to_utf8(p));
            continue;
        }
        if (!c.copy_map.count(p)) take_alone(p);
    }
    for (const Screen& screen : show.stage.screens) {
        if (screen.shape != ScreenShape::mesh || screen.mesh_path.empty()) continue;
        const MeshFiles files = mesh_files_of(screen.mesh_path, show_folder);
        const fs::path& p = files.mesh;
        if (!is_regular(p)) {
            c.missing.push_back(path_to_utf8(p));
            continue;
        }
        // Reached when another screen already brought in the same mesh: the screen is pointed at
        // that copy, and the bytes are not counted again.
        if (auto found = c.copy_map.find(p); found != c.copy_map.end()) {
            c.screen_map[screen.id] = found->second;
            continue;
        }
        const bool inside = files.names_inside;
        const std::vector<std::string>& names = files.names;
        const std::string named_by = " (named by " + path_to_utf8(p.filename()) + ")";
        // Files named outside the mesh's folder are not copied. They are entered in both lists,
        // which package_log_line() relies on to tell them apart from files not found. The mesh
        // itself is still taken.
        if (!inside) {
            for (const std::string& name : names) {
                c.missing.push_back(path_to_utf8((p.parent_path() / path_from_utf8(name)).lexically_normal()) +
                                    named_by);
                c.named_outside.push_back(c.missing.back());
            }
            take_alone(p);
        } else if (names.empty()) {
            take_alone(p);
        } else {
            // The mesh gets a folder of its own so that the relative names inside it go on
            // working: "room.gltf" naming "bin/room.bin" becomes "media/room/room.gltf" and
            // "media/room/bin/room.bin".
            const fs::path folder = media / path_from_utf8(unique_package_names(path_to_utf8(p.stem()), used));
            c.needed_bytes += size_or_zero(p);
            c.copy_map[p] = folder / p.filename();
            for (const std::string& name : names) {
                const fs::path r = (p.parent_path() / path_from_utf8(name)).lexically_normal();
                if (!is_regular(r)) {
                    c.missing.push_back(path_to_utf8(r) + named_by);
                } else if (const fs::path to = folder / path_from_utf8(name).lexically_normal(); !c.copy_map.count(r)) {
                    c.needed_bytes += size_or_zero(r);
                    c.copy_map[r] = to;
                } else if (c.copy_map[r] != to) {
                    // copy_map has one destination per source. If "hall.gltf" names the same
                    // "bin/room.bin", the file is needed a second time under "media/hall", so that
                    // further copy goes into shared_buffers and its bytes count again.
                    c.needed_bytes += size_or_zero(r);
                    c.shared_buffers.emplace_back(r, to);
                }
            }
        }
        c.screen_map[screen.id] = c.copy_map[p];
    }
    for (const CueList& list : show.cue_lists)
        for (const Cue& cue : list.cues)
            for (const Video& video : cue.videos)
                if (!video.source.empty()) c.originals.push_back(video.source);
    for (const fs::path& folder : copy_folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        fs::directory_iterator it(folder, ec);
        const fs::directory_iterator end;
        // A listing error part way passes over the rest of that folder.
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            const fs::path& p = it->path();
            if (!it->is_regular_file(type_ec) || has_extension(p, ".part") || has_extension(p, ".tmp")) continue;
            // Only files lying directly in the folder are taken, and they keep the folder's own
            // name below "playback".
            c.playback.emplace_back(p, package / "playback" / folder.filename() / p.filename());
            c.needed_bytes += size_or_zero(p);
        }
    }
    for (const fs::path& run : runs) {
        if (!is_regular(run)) continue;
        c.runs.emplace_back(run, package / "playback" / "flatten" / "runs" / run.filename());
        c.needed_bytes += size_or_zero(run);
    }
    return c;
}

bool package_target_inside(const fs::path& package, const fs::path& show_folder) {
    std::error_code ec;
    // Links in the existing part of a path are resolved first, so a package path that leads into
    // the show through a link is recognised; the rest need not exist yet.
    fs::path a = fs::weakly_canonical(package, ec);
    if (ec) a = package.lexically_normal();
    fs::path b = fs::weakly_canonical(show_folder, ec);
    if (ec) b = show_folder.lexically_normal();
    // For a show in "/shows/a", the package "/shows/a/out" gives "out" and is inside, and the show
    // folder itself gives "." and counts as inside too. "/shows/a2" gives "../a2" and is outside,
    // where a plain comparison of the beginnings of the texts would be misled.
    const fs::path relative = a.lexically_relative(b);
    if (relative.empty()) return false;
    for (const fs::path& part : relative)
        if (part == "..") return false;
    return true;
}

// ----------------------------------------------------------------------------------------------
// Packaging

namespace {

// What one package made, so that a failure takes away exactly that.
class MadeList {
public:
    // Makes the folder and its missing parents, remembering each one made.
    bool make_folders(const fs::path& folder, std::error_code& ec) {
        // Gathered from the deepest folder upwards and made in the reverse order, since a folder
        // can be created only once its parent exists.
        std::vector<fs::path> missing;
        for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
            std::error_code exists_ec;
            if (fs::exists(fs::symlink_status(at, exists_ec))) break;
            missing.push_back(at);
            if (at.parent_path() == at) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            // False without an error means that the folder has appeared in the meantime. It is not
            // remembered, so remove_all() will not take away a folder that was made by someone
            // else.
            if (!fs::create_directory(*it, ec)) {
                if (ec) return false;
                continue;
            }
            made_.push_back(*it);
        }
        return true;
    }
    void file(const fs::path& path) { made_.push_back(path); }
    // Newest first; a folder goes only when it is empty by then.
    void remove_all() {
        // Going backwards removes files before the folder they lie in. A folder that holds
        // something not on the list fails to be removed and stays, which is intended.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            std::error_code ec;
            fs::remove(*it, ec);
        }
        made_.clear();
    }

private:
    std::vector<fs::path> made_;
};

bool folder_is_empty(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be listed counts as not empty, so it is refused rather than written
    // into.
    if (ec) return false;
    return it == fs::directory_iterator();
}

}  // namespace

// Checks the target, plans the contents, copies the files, and writes the changed show last, so
// "show.json" does not appear before the media it names. The first failure ends the packaging and
// removes what was made. Missing media do not fail it; they are reported in the result, which is
// filled before the copying begins.
PackageResult package_worker(const Show& show, const fs::path& show_folder, const fs::path& package,
                             const std::atomic<bool>* cancel,
                             const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                             const std::vector<fs::path>& copy_folders, const std::vector<fs::path>& runs) {
    PackageResult result;
    result.folder = package;
    MadeList made;
    // `remove` is false for refusals made before anything was created, and true from the first
    // folder on.
    auto stop = [&](std::string message, bool remove) {
        result.ok = false;
        result.message = std::move(message);
        if (remove) made.remove_all();
        return result;
    };
    if (package.empty()) return stop("no folder chosen", false);
    if (package.is_relative())
        return stop(path_to_utf8(package) + " is not a full path; type the whole path of the new folder, from /",
                    false);
    // Inside the show first: the show's own folder is never empty, and this says why it is refused.
    if (!show_folder.empty() && package_target_inside(package, show_folder))
        return stop("the package cannot go inside the show's own folder", false);
    std::error_code ec;
    const fs::file_status st = fs::status(package, ec);
    if (!ec && fs::exists(st)) {
        const bool empty = fs::is_directory(st) ? folder_is_empty(package)
                                                : fs::is_regular_file(st) && size_or_zero(package) == 0;
        if (!empty) return stop(path_to_utf8(package) + " is not empty; choose a new or empty folder", false);
    }

    const PackageContents contents = collect_package_contents(show, show_folder, package, copy_folders, runs);
    result.missing = contents.missing;
    result.named_outside = contents.named_outside;
    result.originals = contents.originals;

    const fs::path media = package / "media";
    if (!made.make_folders(media, ec)) return stop("could not make " + path_to_utf8(package) + ": " + ec.message(), true);
    if (const std::optional<std::uint64_t> available = free_space_at(package);
        available && *available < contents.needed_bytes + media_space_margin) {
        return stop("the drive has " + std::to_string(*available / 1000000) + " MB free and the package needs about " +
                        std::to_string(contents.needed_bytes / 1000000) + " MB",
                    true);
    }

    const std::uint64_t total = contents.needed_bytes;
    std::uint64_t done = 0;
    if (progress) progress(0, total);
    std::string error;
    // The callback runs inside copy() and finish() on this same thread. A settled file is entered
    // in `made` and becomes removable; only the first error text is kept, as later ones may merely
    // follow from it.
    CheckedCopies copies(cancel, done, total, progress, [&](const fs::path& to, const std::string& why) {
        if (why.empty())
            made.file(to);
        else if (error.empty())
            error = why;
    });
    // A copy is counted once written: one that then fails to settle stops the package anyway.
    auto copy = [&](const fs::path& from, const fs::path& to) {
        std::error_code folder_ec;
        made.make_folders(to.parent_path(), folder_ec);
        // The return value is not needed, because a cancel also reaches the callback and sets
        // `error` to "cancelled". The error found here may belong to the file before this one.
        copies.copy(from, to);
        return error.empty();
    };
    auto stop_copying = [&]() {
        // The waiting part is not on the list of things made. Left in place, it would keep its
        // folder from being empty and so from being removed.
        copies.discard();
        return stop(error, true);
    };
    for (const auto& [from, to] : contents.copy_map) {
        if (!copy(from, to)) return stop_copying();
        ++result.files;
    }
    for (const auto& [from, to] : contents.shared_buffers) {
        if (!copy(from, to)) return stop_copying();
        ++result.files;
    }
    std::vector<FilePair> playback = contents.playback;
    put_json_last(playback);
    std::set<fs::path> copy_folders_made;
    for (const auto& [from, to] : playback) {
        if (!copy(from, to)) return stop_copying();
        // Counts folders, not files: five files that go into two folders are two playback copies.
        copy_folders_made.insert(to.parent_path());
    }
    result.playback_copies = static_cast<std::int32_t>(copy_folders_made.size());
    for (const auto& [from, to] : contents.runs) {
        if (!copy(from, to)) return stop_copying();
        ++result.flattened_runs;
    }
    // The last file is still waiting at this point, so an error of its own shows up only here.
    copies.finish();
    if (!error.empty()) return stop_copying();
    if (result.playback_copies > 0 || result.flattened_runs > 0) {
        const fs::path readme = package / "playback" / "README.txt";
        const bool had = fs::exists(readme, ec);
        made.make_folders(readme.parent_path(), ec);
        media::write_cache_readme(package / "playback");
        if (!had && fs::exists(readme, ec)) made.file(readme);
    }
    result.bytes = done;

    // The changes are made to a copy, so the show passed in keeps its paths.
    Show written = show;
    auto repoint = [&](std::string& text) {
        if (text.empty()) return;
        // Resolved from the show's folder and cleaned, to match the form of the keys in copy_map.
        // A text without an entry there stays as it is written.
        const fs::path resolved = (path_from_utf8(text).is_relative() ? show_folder / path_from_utf8(text)
                                                                      : path_from_utf8(text))
                                      .lexically_normal();
        if (auto found = contents.copy_map.find(resolved); found != contents.copy_map.end())
            text = stored_path_text(found->second, package);
    };
    for (CueList& list : written.cue_lists)
        for (Cue& cue : list.cues) {
            for (Sound& sound : cue.sounds) repoint(sound.file);
            for (Video& video : cue.videos) {
                repoint(video.file);
                if (!video.source.empty()) {
                    // The original stays where it is, outside the package. A relative path would
                    // be looked for from the new folder, so it is written out in full.
                    const fs::path source = path_from_utf8(video.source);
                    video.source = path_to_utf8((source.is_relative() ? show_folder / source : source).lexically_normal());
                }
            }
        }
    for (Screen& screen : written.stage.screens)
        if (auto found = contents.screen_map.find(screen.id); found != contents.screen_map.end())
            screen.mesh_path = stored_path_text(found->second, package);
    const fs::path show_file = package / "show.json";
    const bool had_show = fs::exists(show_file, ec);
    const WriteResult written_file = save_show_file(package, {}, written);
    if (!written_file.ok) return stop("could not write the show: " + written_file.error, true);
    if (!had_show) made.file(show_file);
    // Every file's data went to the drive before its rename; this flushes the drive's cache and
    // the names, once for the whole package, before it is said to be ready.
    if (!sync_file_system(package)) return stop("could not finish writing to the drive of " + path_to_utf8(package), true);
    result.ok = true;
    return result;
}

// Builds one sentence for the log from the counts. A stopped packaging gives only its message;
// parts with a count of zero are left out.
std::string package_log_line(const PackageResult& r) {
    if (!r.ok) return "Package Show stopped: " + r.message + ".";
    auto counted = [](std::int32_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string line = "Show packaged: " + counted(r.files, "file", "files");
    if (r.playback_copies > 0) line += " and " + counted(r.playback_copies, "playback copy", "playback copies");
    if (r.flattened_runs > 0) line += " and " + counted(r.flattened_runs, "flattened run", "flattened runs");
    line += ", " + size_text(static_cast<double>(r.bytes)) + " in " + path_to_utf8(r.folder.lexically_normal()) + ".";
    // Files left out for where their ".gltf" names them are there: they are told apart.
    const std::size_t outside = r.named_outside.size();
    // Files named outside also stand in `missing`, so they are subtracted: 5 missing of which 2
    // are outside read as "3 not found and 2 left out". The minimum keeps the unsigned difference
    // from wrapping around below zero.
    const std::size_t not_found = r.missing.size() - std::min(outside, r.missing.size());
    std::string left_out;
    if (not_found > 0) left_out = std::to_string(not_found) + " not found";
    if (outside > 0)
        left_out += (left_out.empty() ? "" : " and ") + std::to_string(outside) +
                    " left out as named outside their .gltf's folder";
    if (!left_out.empty()) line += " " + left_out + " (listed in the Media panel).";
    return line;
}

}  // namespace vh
