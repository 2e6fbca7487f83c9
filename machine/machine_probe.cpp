/*
 * Finds out what this computer can do: its name, processor and memory, how fast one core unpacks
 * Snappy data and how fast the media drive reads. The constructor loads the saved profile,
 * refreshes the facts and starts one worker thread. That worker times unpacking first, then sleeps
 * until a drive request or a changed profile wakes it. Callers on other threads only leave
 * requests and take copies, under one mutex, while the slow reading, writing and saving run
 * without it. A raised revision number is what makes the worker save, and a cancel flag read
 * between blocks is what stops a drive measurement.
 */
#include "machine/machine_probe.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/safe_write.h"
#include "app/service_errors.h"
#include "app/size_text.h"
#include "media/snappy.h"

namespace vh {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never jumps when the system time is set, so a measured span cannot come out
// negative.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Said of every figure that the system's cache may have served.
constexpr const char* cache_words =
    " (this file system does not allow reading past the system's cache, so the figure may include the cache)";

// A page-aligned buffer from the page allocator, freed on every path.
struct AlignedBlock {
    // Null when the allocation failed, so callers test it before use.
    void* data = nullptr;
    explicit AlignedBlock(size_t bytes) {
        // After a failure the pointer's value cannot be relied on; null keeps the destructor's
        // free harmless. Reads and writes with O_DIRECT need an aligned buffer, which a plain
        // vector does not promise.
        if (posix_memalign(&data, 4096, bytes) != 0) data = nullptr;
    }
    ~AlignedBlock() { std::free(data); }
    // A copy would free the same block twice.
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
};

// Owns one descriptor and closes it once: close() leaves -1 behind, so closing early and then
// destroying it is fine, as is wrapping a failed open.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Opens a regular file for reading past the cache. Without O_DIRECT support (tmpfs on older
// kernels, ramfs, some overlay and FUSE file systems) it reads through the cache after dropping
// what the cache holds of the file, and says so in `cached`. -1 for a file that does not open or
// is not a regular file (a FIFO would block the worker for good).
int open_for_measuring(const fs::path& file, bool& cached) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    // Checks the descriptor rather than the path, so the answer is about the very file that was
    // opened.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // F_SETFL replaces the status flags as a whole, so either call here also drops the O_NONBLOCK
    // used for opening.
    if (fcntl(fd, F_SETFL, O_DIRECT) != 0) {
        fcntl(fd, F_SETFL, 0);
        // Offset and length 0 mean the whole file. Only pages already written to the drive can be
        // dropped. `cached` is set and never cleared, so one such file marks a run over several.
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        cached = true;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// One read of up to `bytes`; -1 on failure. A read that an unbuffered file refuses (some file
// systems accept O_DIRECT when opening but not when reading) is taken through the cache.
ssize_t read_block(int fd, void* buffer, size_t bytes, bool& cached) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, bytes);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        // Testing the flag limits this to one retry: once O_DIRECT is off, a second EINVAL falls
        // through to -1.
        if (errno == EINVAL && (fcntl(fd, F_GETFL) & O_DIRECT)) {
            fcntl(fd, F_SETFL, 0);
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            cached = true;
            continue;
        }
        return -1;
    }
}

// Writes the whole block; false on any failure (a full drive among them).
bool write_block(int fd, const uint8_t* data, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        // write may take only part of the block, so the loop goes on from `done`. A return of 0
        // counts as failure, or the loop might never end.
        ssize_t n = ::write(fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A byte count below the least that can be timed, as the messages say it: whole bytes below a
// kilobyte (which size_text gives as 0 KB), else never rounded up to read as the limit.
std::string too_little_text(uint64_t bytes) {
    if (bytes >= 1000)
        return size_below_text(static_cast<double>(bytes), static_cast<double>(MachineProbe::least_timed_bytes));
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string local_time_text() {
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    // The reentrant form, because both the constructing thread and the worker ask for the time.
    localtime_r(&now, &tm);
    char text[64];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm) == 0) return {};
    return text;
}

}  // namespace

std::string profile_time_text() { return local_time_text(); }

// Takes the first "model name" line that has a colon: "model name : Some CPU" gives "Some CPU".
// Empty when there is no such line, or nothing but blanks after the colon.
std::string cpu_name_from_cpuinfo(const std::string& cpuinfo) {
    size_t at = 0;
    while (at < cpuinfo.size()) {
        size_t end = cpuinfo.find('\n', at);
        // The last line may lack its newline. `at` then lands past the end, which stops the loop.
        if (end == std::string::npos) end = cpuinfo.size();
        const std::string_view line(cpuinfo.data() + at, end - at);
        at = end + 1;
        if (line.substr(0, 10) != "model name") continue;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(colon + 1);
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        while (!name.empty() && blank(name.front())) name.remove_prefix(1);
        while (!name.empty() && blank(name.back())) name.remove_suffix(1);
        return std::string(name);
    }
    return {};
}

// A call that fails leaves its field as it was, so a name or memory size from the saved profile
// survives. The time is set on every call.
void machine_facts(MachineProfile& p) {
    const unsigned threads = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when it does not know; that counts as one core. The upper
    // bound keeps the cast within int32_t.
    p.cpu_cores = threads <= 1 ? 1 : static_cast<int32_t>(std::min<unsigned>(threads, 1u << 30));
    p.os = "Linux";
    char host[256] = {};
    // A name that is cut short may come without a terminator; the last zero byte, kept out of the
    // call, provides it.
    if (gethostname(host, sizeof host - 1) == 0) p.name = host;
    struct sysinfo si {};
    // totalram counts units of mem_unit bytes. It is widened first so that the product is taken in
    // 64 bits.
    if (sysinfo(&si) == 0) p.memory_bytes = static_cast<uint64_t>(si.totalram) * si.mem_unit;
    std::string cpuinfo;
    if (read_file_text("/proc/cpuinfo", cpuinfo)) {
        std::string name = cpu_name_from_cpuinfo(cpuinfo);
        if (!name.empty()) p.cpu_name = std::move(name);
    }
    while (!p.cpu_name.empty() && (p.cpu_name.back() == ' ' || p.cpu_name.back() == '\t'))
        p.cpu_name.pop_back();
    p.made = profile_time_text();
}

// Builds a valid Snappy stream directly, with no compressor: the unpacked length, then literals
// and copies in turn until `length` bytes are described. The fixed seed gives the same stream on
// every run, so figures can be compared.
UnpackTestStream make_unpack_test_stream(size_t length) {
    UnpackTestStream s;
    s.unpacked_length = length;
    std::vector<uint8_t>& out = s.bytes;
    out.reserve(length + length / 16 + 16);
    // The length goes first, seven bits a byte, lowest first, with the top bit set while more
    // follow: 300 becomes 0xAC 0x02.
    for (uint64_t v = length;;) {
        if (v < 0x80) {
            out.push_back(static_cast<uint8_t>(v));
            break;
        }
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    std::mt19937 draw(7);
    size_t n = 0;
    while (n < length) {
        // A literal of 16 to 39 bytes, cut to what is left. Its length less one fits in the tag's
        // upper six bits, as values below 60 do: 20 bytes give 19 << 2, or 0x4C.
        const size_t k = std::min<size_t>(16 + draw() % 24, length - n);
        out.push_back(static_cast<uint8_t>((k - 1) << 2));
        for (size_t i = 0; i < k; ++i) out.push_back(static_cast<uint8_t>(draw() & 0xFF));
        n += k;
        if (n >= length) break;
        const uint32_t d = draw();
        const uint32_t e = draw();
        // Copies of 32 to 63 bytes stay within the 64 that one tag can hold. The offset never
        // reaches back past the `n` bytes produced so far; one shorter than the copy is valid and
        // repeats bytes.
        const size_t c = std::min<size_t>(32 + (d & 31), length - n);
        const size_t o = std::min<size_t>(8 + (e & 1023), n);
        // With fewer than 4 bytes left no copy is written; the next literal finishes the stream.
        if (c < 4 || o == 0) continue;
        // Low bits 2 mark a copy with a two-byte offset, low byte first: 40 bytes from 300 back
        // give 0x9E 0x2C 0x01.
        out.push_back(static_cast<uint8_t>(((c - 1) << 2) | 2));
        out.push_back(static_cast<uint8_t>(o & 0xFF));
        out.push_back(static_cast<uint8_t>(o >> 8));
        n += c;
    }
    return s;
}

double MachineProbe::measure_unpacking(double least_seconds) {
    return measure_unpacking(make_unpack_test_stream(unpack_stream_bytes), least_seconds);
}

// Gives bytes unpacked per second, counted on the output and not on the packed input; 0 if the
// stream does not unpack.
double MachineProbe::measure_unpacking(const UnpackTestStream& stream, double least_seconds) {
    // Filled before the clock starts, so the first touch of its memory is not timed.
    std::vector<uint8_t> output(stream.unpacked_length, 0);
    const auto start = Clock::now();
    double total = 0;
    int rounds = 0;
    // Runs for at least two rounds, even when the first one alone takes longer than
    // `least_seconds`.
    do {
        if (!snappy_uncompress(stream.bytes.data(), stream.bytes.size(), output.data(), output.size())) return 0;
        total += static_cast<double>(stream.unpacked_length);
        ++rounds;
    } while (seconds_since(start) < least_seconds || rounds < 2);
    const double elapsed = seconds_since(start);
    return elapsed > 0 ? total / elapsed : 0;
}

// Reads the files in order, block by block, until the byte limit, the time limit or the end of the
// list. A file that does not open is passed over, and a failed read ends only that file. `ok` is
// set only when enough was read to time.
MachineProbe::DriveResult MachineProbe::measure_drive_reading(const std::vector<fs::path>& files,
                                                              uint64_t most_bytes, double seconds,
                                                              const std::atomic<bool>* cancel,
                                                              const Progress& progress) {
    DriveResult r;
    AlignedBlock buffer(block_bytes);
    if (!buffer.data) {
        r.message = "no memory for the read buffer";
        return r;
    }
    bool cached = false;
    // The clock also covers opening the files, so many small ones lower the figure.
    const auto start = Clock::now();
    for (const fs::path& file : files) {
        Fd in(open_for_measuring(file, cached));
        if (in.fd < 0) continue;
        for (;;) {
            // Checked before each block, so a cancel waits for one read at most.
            if (cancel && cancel->load()) {
                r.message = "cancelled";
                return r;
            }
            const ssize_t n = read_block(in.fd, buffer.data, block_bytes, cached);
            if (n <= 0) break;
            r.bytes += static_cast<uint64_t>(n);
            if (progress) {
                // Follows the limit that is nearer: a quarter of the time and three quarters of
                // the bytes give 0.75. The last block can pass a limit, hence the cap at 1.
                const double p = std::max(seconds_since(start) / seconds,
                                          static_cast<double>(r.bytes) / static_cast<double>(most_bytes));
                progress(std::min(p, 1.0));
            }
            if (r.bytes >= most_bytes || !(seconds_since(start) < seconds)) break;
        }
        // The inner break also happens at the end of a file, so the limits are tested again to
        // tell "next file" from "done".
        if (r.bytes >= most_bytes || !(seconds_since(start) < seconds)) break;
    }
    const double elapsed = seconds_since(start);
    // Also covers an empty list, and keeps the division below from a zero time.
    if (r.bytes == 0 || !(elapsed > 0)) {
        r.message = "nothing could be read";
        return r;
    }
    if (r.bytes < least_timed_bytes) {
        // A few files' first bytes time how fast files open, not how fast the drive reads.
        r.too_little = true;
        r.message = "read only " + too_little_text(r.bytes) + ", too little to time";
        return r;
    }
    r.ok = true;
    r.bytes_per_s = static_cast<double>(r.bytes) / elapsed;
    r.message = "read " + size_text(static_cast<double>(r.bytes)) + " at " + rate_text(r.bytes_per_s);
    // Enough to count but still little: the figure is kept and the message says so.
    if (r.bytes < rough_below_bytes) r.message += " (only a little was read, so this is rough)";
    if (cached) r.message += cache_words;
    return r;
}

// True only when something was removed. lstat looks at a link itself, and a directory of that name
// is left alone.
bool MachineProbe::remove_stale_test_file(const fs::path& folder) {
    const fs::path file = folder / test_file_name;
    struct stat st {};
    if (lstat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // unlink removes a link itself, never what it points at.
    return ::unlink(file.c_str()) == 0;
}

// Writes a test file, flushes it, times reading it back and deletes it, also after a cancel or a
// failed write. Writing fills the first half of the progress and reading the second.
MachineProbe::DriveResult MachineProbe::write_and_read(const fs::path& folder, uint64_t bytes, double seconds,
                                                       const std::atomic<bool>* cancel,
                                                       const Progress& progress) {
    DriveResult r;
    const fs::path file = folder / test_file_name;
    AlignedBlock block(block_bytes);
    if (!block.data) {
        r.message = "no memory for the read buffer";
        return r;
    }
    std::mt19937 draw(3);
    auto* data = static_cast<uint8_t*>(block.data);
    // Random bytes hardly compress, so a file system that compresses cannot shrink a block and
    // flatter the reading.
    for (uint64_t i = 0; i < block_bytes; ++i) data[i] = static_cast<uint8_t>(draw() & 0xFF);

    // A file or link of that name is never written through: it goes, and ours is made new.
    remove_stale_test_file(folder);
    // O_EXCL makes the open fail if something of that name has appeared since the removal.
    Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) {
        r.message = "a test file could not be written in " + path_to_utf8(folder);
        return r;
    }
    // Written past the cache where the file system allows it, so a cancel is seen within one
    // block and the flush at the end has little left to do.
    fcntl(out.fd, F_SETFL, O_DIRECT);
    bool stopped = false;
    // Writes whole blocks, as O_DIRECT wants, so the size is rounded up: blocks of 4 for a total
    // of 10 start at 0, 4 and 8 and write 12.
    for (uint64_t offset = 0; offset < bytes; offset += block_bytes) {
        if (cancel && cancel->load()) {
            stopped = true;
            break;
        }
        bool written = write_block(out.fd, data, block_bytes);
        if (!written && (fcntl(out.fd, F_GETFL) & O_DIRECT)) {
            // Some file systems take O_DIRECT on the descriptor and refuse the write itself.
            fcntl(out.fd, F_SETFL, 0);
            // The refused attempt may have written part of the block, so the position goes back to
            // its start. With O_DIRECT now off, later failures are not retried.
            written = lseek(out.fd, static_cast<off_t>(offset), SEEK_SET) >= 0 && write_block(out.fd, data, block_bytes);
        }
        if (!written) {
            stopped = true;
            break;
        }
        if (progress) progress(0.5 * static_cast<double>(offset) / static_cast<double>(bytes));
    }
    // Besides reporting late write errors, this leaves the pages clean, so that the reading can
    // drop them from the cache and reach the drive.
    if (!stopped && fsync(out.fd) != 0) stopped = true;
    out.close();
    if (stopped) {
        ::unlink(file.c_str());
        r.message = cancel && cancel->load() ? "cancelled" : "the test file could not be written (is the drive full?)";
        return r;
    }
    // Stays empty when the caller wants no progress, which the reading tests for. Otherwise
    // halfway through the reading shows as 0.75.
    Progress second_half;
    if (progress) second_half = [&progress](double p) { progress(0.5 + 0.5 * p); };
    r = measure_drive_reading({file}, bytes, seconds, cancel, second_half);
    ::unlink(file.c_str());
    return r;
}

// Takes no lock, since no other thread knows the object until the worker starts on the last line.
MachineProbe::MachineProbe(fs::path settings_folder) : settings_folder_(std::move(settings_folder)) {
    if (!settings_folder_.empty()) {
        std::string text, error;
        MachineProfile saved;
        // Read into a separate profile, so a file that fails partway leaves the defaults
        // untouched.
        if (read_file_text(settings_folder_ / "machine-profile.json", text) && read_machine_profile(text, saved, error))
            profile_ = std::move(saved);
    }
    // A figure that earlier runs took from a read too small to time would mark every cue against
    // it: the drive counts as not measured, and is measured again.
    if (profile_.drive_bytes_per_s > 0 && profile_.drive_measured_bytes > 0 &&
        profile_.drive_measured_bytes < least_timed_bytes) {
        Log::get().info("Machine", "The media drive figure saved earlier (" + rate_text(profile_.drive_bytes_per_s) +
                                       " in " + profile_.drive_path + ") came from only " +
                                       too_little_text(profile_.drive_measured_bytes) +
                                       " read, too little to time: the drive counts as not measured until it is "
                                       "measured again.");
        profile_.drive_bytes_per_s = 0;
        profile_.drive_measured_bytes = 0;
        profile_.drive_path.clear();
        profile_.drive_when.clear();
    }
    // Comes after loading, so today's facts replace the saved ones while the drive figure stays.
    machine_facts(profile_);
    unpack_measuring_ = true;

    char line[512];
    std::snprintf(line, sizeof line, "%s, %d cores, %s of memory.",
                  profile_.cpu_name.empty() ? "CPU not named" : profile_.cpu_name.c_str(), profile_.cpu_cores,
                  size_text(static_cast<double>(profile_.memory_bytes)).c_str());
    Log::get().info("Machine", line);
    if (profile_.drive_bytes_per_s > 0)
        Log::get().info("Machine", "Media drive measured " + profile_.drive_when + ": " +
                                       rate_text(profile_.drive_bytes_per_s) + " (" + profile_.drive_path + ").");
    // Must stay last: the worker uses the members at once.
    worker_ = std::thread([this] { run(); });
}

// Sets the flags under the mutex, so the worker cannot miss them between testing its condition and
// going to sleep. A drive measurement ends at its next block; the unpacking test does not look at
// the flag, so the join can wait for it.
MachineProbe::~MachineProbe() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        cancel_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

MachineProfile MachineProbe::profile() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return profile_;
}

MachineProbe::DriveStatus MachineProbe::drive_status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Filled by position, so the order must match the fields of DriveStatus. A waiting request
    // already counts as measuring.
    return {unpack_measuring_, request_pending_ || running_, progress_, status_text_, too_little_, ended_};
}

void MachineProbe::set_gpus(std::vector<MachineProfile::Gpu> gpus) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        profile_.gpus = std::move(gpus);
        // Tells the worker that the profile has changed and needs saving.
        ++revision_;
    }
    wake_.notify_all();
}

std::vector<MachineProfile::Gpu> MachineProbe::gpus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return profile_.gpus;
}

void MachineProbe::set_displays(std::vector<MachineProfile::Display> displays) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An unchanged list raises no revision, so setting it again does not write the file.
        if (displays == profile_.displays) return;
        profile_.displays = std::move(displays);
        ++revision_;
    }
    wake_.notify_all();
}

// There is one slot: a new request replaces one that is still waiting. It returns at once and the
// worker does the rest.
void MachineProbe::request_drive_measurement(fs::path folder, std::vector<fs::path> files, bool test_file) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request_folder_ = std::move(folder);
        request_files_ = std::move(files);
        request_test_file_ = test_file;
        request_pending_ = true;
        // A measurement still running keeps its cancel; the worker clears the flag when it
        // takes this request.
        if (!running_) {
            cancel_ = false;
            progress_ = 0;
        }
    }
    wake_.notify_all();
}

void MachineProbe::cancel_measurement() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With nothing to cancel, the flag is left alone.
    if (!request_pending_ && !running_) return;
    request_pending_ = false;
    cancel_ = true;
    // A running measurement resets the progress itself when it ends.
    if (!running_) progress_ = 0;
}

// Runs on the worker without the mutex, which is taken only for progress and to publish the
// result.
void MachineProbe::measure_requested(const fs::path& folder, const std::vector<fs::path>& files, bool test_file) {
    const std::string where = path_to_utf8(folder);
    if (remove_stale_test_file(folder))
        Log::get().info("Machine", "Removed a drive test file left in " + where + " by an earlier measurement.");
    Log::get().info("Machine", std::string(test_file ? "Measuring the drive with a test file in "
                                                     : "Measuring the drive, reading media in ") +
                                   where + ".");
    const Progress progress = [this](double p) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reports that arrive after a cancel are dropped, so the bar stops moving.
        if (!cancel_.load()) progress_ = p;
    };
    DriveResult r;
    // A throw becomes an ordinary failed result, so the code below still marks the measurement as
    // ended.
    try {
        r = test_file ? write_and_read(folder, test_file_bytes, reading_seconds, &cancel_, progress)
                      : measure_drive_reading(files, media_most_bytes, reading_seconds, &cancel_, progress);
    } catch (const std::exception& e) {
        r = DriveResult{};
        r.message = std::string("the measurement failed (") + e.what() + ")";
    }

    // Everything is published under one lock, so drive_status never shows an idle probe with the
    // previous text. `ended_` counts successes, failures and cancels alike.
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    progress_ = 0;
    too_little_ = r.too_little;
    ++ended_;
    // Only a success touches the profile; after a failure or a cancel the earlier figure stands.
    if (r.ok) {
        profile_.drive_bytes_per_s = r.bytes_per_s;
        profile_.drive_measured_bytes = r.bytes;
        profile_.drive_path = where;
        profile_.drive_when = profile_time_text();
        status_text_ = "Measured: " + r.message + ".";
        ++revision_;
        Log::get().info("Machine", "Media drive: " + r.message + ".");
    } else {
        status_text_ = "Not measured: " + r.message + ".";
        // Small media cannot be timed however often they are read: the test file can.
        const std::string hint = r.too_little && !test_file
                                     ? " \"Measure with a test file\" in the Machine panel measures it with a file "
                                       "of its own."
                                     : "";
        Log::get().warn("Machine", "Media drive not measured: " + r.message + "." + hint);
    }
}

// Unpacking is timed before the loop, so a drive request made meanwhile waits and the two never
// compete.
void MachineProbe::run() {
    double rate = 0;
    try {
        rate = measure_unpacking(unpack_least_seconds);
    } catch (const std::exception& e) {
        Log::get().warn("Machine", std::string("HAP unpacking could not be measured: ") + e.what() + ".");
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        profile_.unpack_bytes_per_s_core = rate;
        unpack_measuring_ = false;
        ++revision_;
    }
    Log::get().info("Machine", "HAP unpacking measured: " + rate_text(rate) + " on one core.");

    int64_t saved = 0;
    std::string save_error_said;
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || request_pending_ || revision_.load() != saved; });
        // Tested before anything else, so no request or save begins once the probe is closing. It
        // also means that the destructor's cancel is not cleared further down.
        if (stopping_) return;
        std::string text;
        bool measure = false;
        fs::path folder;
        std::vector<fs::path> files;
        bool test_file = false;
        try {
            if (revision_.load() != saved) {
                // Noted before the file is written: a failed save is tried again at the next
                // change, not in an endless loop.
                saved = revision_.load();
                // The text is made under the lock and written after it is released, so a slow disk
                // does not hold up callers.
                text = write_machine_profile(profile_);
            }
            if (request_pending_) {
                folder = std::move(request_folder_);
                files = std::move(request_files_);
                test_file = request_test_file_;
                request_folder_.clear();
                request_files_.clear();
                // The request is taken and `running_` set under one lock, so the status shows no
                // idle gap between them.
                request_pending_ = false;
                running_ = true;
                cancel_ = false;
                progress_ = 0;
                measure = true;
            }
            lock.unlock();

            if (!text.empty() && !settings_folder_.empty()) {
                const WriteResult w = write_file_safely(settings_folder_ / "machine-profile.json", text);
                // Every change saves again: one cause is said once, until a save succeeds.
                if (!w.ok && w.error != save_error_said)
                    Log::get().warn("Machine", "Machine profile not saved: " + w.error);
                save_error_said = w.ok ? std::string() : w.error;
            }
            // Runs after the save, which therefore does not disturb the timing. A success raises
            // the revision, and the next pass saves it.
            if (measure) measure_requested(folder, files, test_file);
        } catch (...) {
            // Only memory running out gets here; the probe keeps going and says it is idle.
            if (!lock.owns_lock()) lock.lock();
            // Without this the probe would report a measurement for ever.
            running_ = false;
            progress_ = 0;
            lock.unlock();
            errors_.report_unknown();
        }
    }
}

}  // namespace vh
