/*
 * Computes a 128-bit hash over four 64-bit lanes that take in 32-byte stripes, and applies it to
 * memory, streams and files. ContentHasher holds back bytes until a stripe is full, and finish()
 * folds the lanes and the byte total into two words. fingerprint_file feeds a file through the
 * same hasher chunk by chunk, so it agrees with content_hash over the same bytes. Constants,
 * rotations and lane order all shape the result: a change to one of them makes stored hashes stop
 * matching.
 */
#include "app/content_hash.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vh {
namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ULL;

// Copying with memcpy allows any alignment, and the swap on big-endian machines makes the hash the
// same everywhere.
inline std::uint64_t read_le64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline std::uint64_t round(std::uint64_t acc, std::uint64_t w) {
    return std::rotl(acc + w * P2, 31) * P1;
}

inline std::uint64_t fmix64(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    x ^= x >> 33;
    return x;
}

// Runs the stripe step over every whole 32-byte stripe of [p, p + count) and returns the
// number of bytes consumed. Lanes live in locals so the loop stays in registers.
inline std::size_t stripes(std::uint64_t* acc, const unsigned char* p, std::size_t count) {
    std::uint64_t a1 = acc[0], a2 = acc[1], a3 = acc[2], a4 = acc[3];
    // Rounds down to a multiple of 32: 70 bytes give 64, and the caller keeps the other 6.
    const std::size_t whole = count & ~static_cast<std::size_t>(31);
    for (std::size_t i = 0; i < whole; i += 32) {
        a1 = round(a1, read_le64(p + i));
        a2 = round(a2, read_le64(p + i + 8));
        a3 = round(a3, read_le64(p + i + 16));
        a4 = round(a4, read_le64(p + i + 24));
    }
    acc[0] = a1;
    acc[1] = a2;
    acc[2] = a3;
    acc[3] = a4;
    return whole;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string ContentHash::hex() const {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(second));
    return std::string(text, 32);
}

// The sum and the negation wrap modulo 2^64, which is well defined for unsigned values.
ContentHasher::ContentHasher() : acc_{P1 + P2, P2, 0, 0 - P1}, buffer_{} {}

void ContentHasher::update(const void* data, std::size_t count) {
    // Returns before `data` is touched, so a null pointer is fine with a count of 0.
    if (count == 0) return;
    auto p = static_cast<const unsigned char*>(data);
    total_ += count;
    // Between calls buffered_ stays below 32. With 10 bytes held and 50 arriving, 22 complete the
    // stripe and the remaining 28 are held for the next call. Held bytes must go first, or the
    // hash would depend on how the input was cut up.
    if (buffered_ > 0) {
        const std::size_t take = std::min(32 - buffered_, count);
        std::memcpy(buffer_ + buffered_, p, take);
        buffered_ += take;
        p += take;
        count -= take;
        if (buffered_ < 32) return;
        stripes(acc_, buffer_, 32);
        buffered_ = 0;
    }
    const std::size_t used = stripes(acc_, p, count);
    p += used;
    count -= used;
    if (count > 0) {
        std::memcpy(buffer_, p, count);
        buffered_ = count;
    }
}

ContentHash ContentHasher::finish() {
    if (buffered_ > 0) {
        // A partial last stripe is padded with zeros; the total tells it apart.
        std::memset(buffer_ + buffered_, 0, 32 - buffered_);
        // This changes the lanes, which is why the hasher cannot be fed further afterwards.
        stripes(acc_, buffer_, 32);
        buffered_ = 0;
    }
    const std::uint64_t a1 = acc_[0], a2 = acc_[1], a3 = acc_[2], a4 = acc_[3];
    std::uint64_t h = std::rotl(a1, 1) + std::rotl(a2, 7) + std::rotl(a3, 12) + std::rotl(a4, 18);
    // Each step multiplies what came before, so swapping two lanes' values changes the outcome.
    for (std::uint64_t x : {a1, a2, a3, a4}) h = (h ^ round(0, x)) * P1 + P4;
    // One byte 0x61 and the pair 0x61 0x00 pad to the same stripe; the totals 1 and 2 keep them
    // apart.
    h += total_;

    ContentHash out;
    out.first = fmix64(h);
    const std::uint64_t m = (a1 * P3) ^ std::rotl(a2 * P4, 23) ^ std::rotl(a3 * P1, 41) ^
                            std::rotl(a4 * P2, 53);
    out.second = fmix64(out.first ^ (m + total_ * P3));
    // The all-zero pair is never returned, so a computed hash always differs from a default
    // ContentHash.
    if (out.first == 0 && out.second == 0) out.second = 1;
    return out;
}

ContentHash content_hash(const void* data, std::size_t count) {
    ContentHasher hasher;
    hasher.update(data, count);
    return hasher.finish();
}

bool fingerprint_file(const std::filesystem::path& path, ContentHash& out, std::string& message,
                      const std::atomic<bool>* cancel, const std::function<void(double)>& progress) {
    // The size is taken before reading, both for the progress fraction and for the length check at
    // the end. `out` is written on success alone.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        message = std::system_category().message(errno);
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        message = "it could not be opened";
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    constexpr std::size_t chunk = 4 * 1024 * 1024;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunk]);
    ContentHasher hasher;
    std::uint64_t read_total = 0;
    bool failed = false;
    for (;;) {
        // Checked before the final, empty read as well, so a cancel set during the last chunk
        // still counts.
        if (cancel && cancel->load()) {
            ::close(fd);
            message = "cancelled";
            return false;
        }
        // A chunk is filled whole unless the file ends, so short reads do not change the chunk
        // count that progress and cancelling see.
        std::size_t got = 0;
        while (got < chunk) {
            const ssize_t n = ::read(fd, buffer.get() + got, chunk - got);
            // A read interrupted by a signal is tried again; it is not a failure.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = true;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // An empty file stops here at once: progress is not called and the result is the hash of
        // no bytes.
        if (failed || got == 0) break;
        hasher.update(buffer.get(), got);
        read_total += got;
        if (progress && size != 0) progress(static_cast<double>(read_total) / static_cast<double>(size));
    }
    ::close(fd);
    if (failed) {
        message = "a read failed";
        return false;
    }
    if (read_total != size) {
        message = "the file changed while it was read";
        return false;
    }
    out = hasher.finish();
    return true;
}

bool parse_content_hash(std::string_view text, ContentHash& out) {
    if (text.size() != 32) return false;
    std::uint64_t words[2] = {0, 0};
    for (std::size_t i = 0; i < 32; ++i) {
        const int v = hex_value(text[i]);
        if (v < 0) return false;
        // Each digit shifts its word up by four bits; digits 0 to 15 fill the first word and 16 to
        // 31 the second, the reverse of hex().
        words[i / 16] = (words[i / 16] << 4) | static_cast<std::uint64_t>(v);
    }
    out.first = words[0];
    out.second = words[1];
    return true;
}

}  // namespace vh
