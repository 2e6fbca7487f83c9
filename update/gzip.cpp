// One gzip member: our own header reader (so every fault has its own message), raw deflate
// through zlib.
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "update/archive.h"

namespace vh::update {

namespace {

constexpr std::uint8_t flag_hcrc = 0x02;
constexpr std::uint8_t flag_extra = 0x04;
constexpr std::uint8_t flag_name = 0x08;
constexpr std::uint8_t flag_comment = 0x10;
constexpr std::size_t grow_step = std::size_t{1} << 20;
// zlib counts in 32 bits; bigger buffers go in pieces.
constexpr std::size_t zlib_piece = std::numeric_limits<uInt>::max() / 2;

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Skips a zero-terminated field; false when the input ends first.
bool skip_text(std::span<const std::uint8_t> in, std::size_t& pos) {
    while (pos < in.size() && in[pos] != 0) ++pos;
    if (pos >= in.size()) return false;
    ++pos;
    return true;
}

struct Inflater {
    z_stream z{};
    bool open = false;
    ~Inflater() {
        if (open) inflateEnd(&z);
    }
};

}  // namespace

bool gunzip(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, std::string& error,
            const UnpackLimits& limits) {
    out.clear();
    if (in.size() < 18) {
        error = "gzip: too short";
        return false;
    }
    if (in[0] != 0x1F || in[1] != 0x8B) {
        error = "gzip: bad magic";
        return false;
    }
    if (in[2] != 8) {
        error = "gzip: unsupported compression method";
        return false;
    }
    const std::uint8_t flags = in[3];
    std::size_t pos = 10;
    if (flags & flag_extra) pos = 12 + (static_cast<std::size_t>(in[10]) | static_cast<std::size_t>(in[11]) << 8);
    if ((flags & flag_name) && !skip_text(in, pos)) {
        error = "gzip: truncated FNAME";
        return false;
    }
    if ((flags & flag_comment) && !skip_text(in, pos)) {
        error = "gzip: truncated FCOMMENT";
        return false;
    }
    if (flags & flag_hcrc) pos += 2;
    if (pos > in.size() || in.size() - pos < 8) {
        error = "gzip: no room for deflate data";
        return false;
    }

    const std::size_t deflate_end = in.size() - 8;
    Inflater inf;
    if (inflateInit2(&inf.z, -MAX_WBITS) != Z_OK) {
        error = "gzip: deflate stream corrupt";
        return false;
    }
    inf.open = true;
    // The trailer's length (modulo 2^32) is a fair guess of the size: room for it is set
    // aside, not touched, so a true one saves copies. Deflate shrinks at most about 1032 to 1,
    // so a lying trailer cannot make us set aside more than the input could ever give.
    const std::uint64_t possible = static_cast<std::uint64_t>(in.size()) * 1032 + 1024;
    try {
        out.reserve(static_cast<std::size_t>(
            std::min({std::uint64_t{le32(in.data() + in.size() - 4)}, limits.max_bytes, possible})));
    } catch (const std::bad_alloc&) {
    }
    std::size_t in_pos = pos;
    std::size_t produced = 0;
    bool ended = false;
    while (!ended) {
        if (inf.z.avail_in == 0 && in_pos < deflate_end) {
            const std::size_t n = std::min(deflate_end - in_pos, zlib_piece);
            inf.z.next_in = const_cast<Bytef*>(in.data() + in_pos);
            inf.z.avail_in = static_cast<uInt>(n);
            in_pos += n;
        }
        if (produced == out.size()) {
            if (out.size() >= limits.max_bytes) {
                out.clear();
                error = "gzip: unpacks to more than " + std::to_string(limits.max_bytes) + " bytes";
                return false;
            }
            std::size_t step = std::max(grow_step, std::min<std::size_t>(out.size(), zlib_piece));
            if (out.size() < out.capacity()) step = std::min(step, out.capacity() - out.size());
            try {
                out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(out.size() + step, limits.max_bytes)));
            } catch (const std::bad_alloc&) {
                out.clear();
                error = "gzip: not enough memory to unpack";
                return false;
            }
        }
        const std::size_t room = std::min(out.size() - produced, zlib_piece);
        inf.z.next_out = out.data() + produced;
        inf.z.avail_out = static_cast<uInt>(room);
        const uInt had_in = inf.z.avail_in;
        const int rc = inflate(&inf.z, Z_NO_FLUSH);
        produced += room - inf.z.avail_out;
        if (rc == Z_STREAM_END) {
            ended = true;
        } else if (rc == Z_OK || rc == Z_BUF_ERROR) {
            // No way forward: the input is used up and the stream has not ended.
            const bool stuck = inf.z.avail_in == 0 && in_pos >= deflate_end && inf.z.avail_out != 0;
            if (stuck || (rc == Z_BUF_ERROR && had_in == inf.z.avail_in && inf.z.avail_out == room && room != 0)) {
                out.clear();
                error = "gzip: deflate stream corrupt";
                return false;
            }
        } else {
            out.clear();
            error = "gzip: deflate stream corrupt";
            return false;
        }
    }
    out.resize(produced);

    uLong crc = crc32_z(0L, Z_NULL, 0);
    crc = crc32_z(crc, out.data(), out.size());
    if (static_cast<std::uint32_t>(crc) != le32(in.data() + in.size() - 8)) {
        out.clear();
        error = "gzip: CRC mismatch";
        return false;
    }
    if (static_cast<std::uint32_t>(out.size()) != le32(in.data() + in.size() - 4)) {
        out.clear();
        error = "gzip: length mismatch";
        return false;
    }
    error.clear();
    return true;
}

}  // namespace vh::update
