/*
 * Turns bytes into a length preamble followed by literals and back references, and back again. The
 * compressor makes one greedy pass, using a hash table of earlier positions to find repeats of
 * four bytes or more, and sends what lies between them out as literals. The decompressor reads the
 * preamble first, refuses a length other than the caller's, then replays the elements, checking
 * input left, room left and distance before it copies. Both work on whole blocks in memory and
 * keep no state between calls except the compressor's per-thread table, which is refilled for each
 * block of 8 bytes or more.
 */
#include "media/snappy.h"

#include <cstring>

namespace vh {

namespace {

constexpr int kHashBits = 14;
constexpr size_t kTableSize = size_t{1} << kHashBits;
// Largest distance that fits the two offset bytes put_copy() writes.
constexpr size_t kMaxOffset = 65535;

inline uint32_t load32(const uint8_t* p) {
    // Little-endian on every machine; compilers turn this into one load on x86.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void put_literal(std::vector<uint8_t>& out, const uint8_t* src, size_t k) {
    while (k > 0) {
        size_t m = k > 65536 ? 65536 : k;
        // Lengths are stored less one. Up to 60 bytes the length sits in the tag; tags 240 and 244
        // announce one or two length bytes. 100 bytes give 240, 99; 300 bytes give 244, 43, 1.
        size_t v = m - 1;
        if (v < 60) {
            out.push_back(uint8_t(v << 2));
        } else if (v < 256) {
            out.push_back(240);
            out.push_back(uint8_t(v));
        } else {
            out.push_back(244);
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
        out.insert(out.end(), src, src + m);
        src += m;
        k -= m;
    }
}

void put_copy(std::vector<uint8_t>& out, size_t offset, size_t k) {
    while (k > 0) {
        size_t piece;
        // A copy element holds at most 64 bytes. A length of 70 splits into 64 and 6, but 65 into
        // 60 and 5, since a remainder of 1 could not use the short form below.
        if (k > 67) piece = 64;
        else if (k >= 65) piece = 60;  // leaves at least 5, never a piece below 4
        else piece = k;
        if (piece >= 4 && piece <= 11 && offset < 2048) {
            // The short form puts the offset's top three bits and the length less 4 into the tag.
            // Offset 300 with length 7 gives 32 + 12 + 1 = 45, then 44.
            out.push_back(uint8_t(((offset >> 8) << 5) + ((piece - 4) << 2) + 1));
            out.push_back(uint8_t(offset & 0xFF));
        } else {
            out.push_back(uint8_t(((piece - 1) << 2) + 2));
            out.push_back(uint8_t(offset & 0xFF));
            out.push_back(uint8_t(offset >> 8));
        }
        k -= piece;
    }
}

} // namespace

void snappy_compress(const uint8_t* input, size_t n, std::vector<uint8_t>& output) {
    output.clear();
    output.reserve(n + n / 6 + 32);
    size_t v = n;
    // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC,
    // 0x02.
    while (v >= 0x80) {
        output.push_back(uint8_t(v | 0x80));
        v >>= 7;
    }
    output.push_back(uint8_t(v));
    if (n < 8) {
        if (n > 0) put_literal(output, input, n);
        return;
    }
    thread_local std::vector<int32_t> table(kTableSize);
    // Old positions belong to another input. Clearing them keeps lookups inside this block and
    // makes the output depend on the input alone.
    std::fill(table.begin(), table.end(), -1);

    size_t p = 0;
    size_t lit = 0;
    while (p + 4 <= n) {
        uint32_t word = load32(input + p);
        uint32_t h = (word * 0x1E35A7BDu) >> (32 - kHashBits);
        int32_t c = table[h];
        table[h] = int32_t(p);
        // Different words can share a hash, so the four bytes are compared before the candidate
        // counts as a match.
        if (c < 0 || p - size_t(c) > kMaxOffset || load32(input + c) != word) {
            ++p;
            continue;
        }
        // The match may run into the bytes it is copying: ten equal bytes become a literal of 1
        // and a copy of 9 from offset 1. Positions inside a match are not entered in the table.
        size_t len = 4;
        while (p + len < n && input[c + len] == input[p + len]) ++len;
        if (p > lit) put_literal(output, input + lit, p - lit);
        put_copy(output, p - size_t(c), len);
        p += len;
        lit = p;
    }
    if (lit < n) put_literal(output, input + lit, n - lit);
}

bool snappy_uncompressed_length(const uint8_t* input, size_t length, size_t& out) {
    uint32_t value = 0;
    for (size_t i = 0; i < 5; ++i) {
        if (i >= length) return false;
        uint8_t b = input[i];
        if (i == 4) {
            // A fifth byte that asks for a sixth is refused; out is set only when the result is
            // true.
            if (b & 0x80) return false;
            value |= uint32_t(b) << 28;  // kept to 32 bits
            out = value;
            return true;
        }
        value |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            out = value;
            return true;
        }
    }
    return false;
}

namespace {
size_t preamble_size(const uint8_t* input, size_t length) {
    // Valid only after snappy_uncompressed_length() has accepted the input; on a cut-off preamble
    // the result would point past the end.
    size_t i = 0;
    while (i < length && i < 5 && (input[i] & 0x80)) ++i;
    return i + 1;
}
} // namespace

namespace {

// Copies len bytes from off bytes back, as if byte by byte front to back. With `slop` set, up
// to 16 bytes past op + len may be written (the caller made sure they are inside the output).
inline void copy_back(uint8_t* op, size_t off, size_t len, bool slop) {
    const uint8_t* src = op - off;
    if (slop) {
        // Widen small distances: a run repeating every `off` bytes also repeats every 2 x off.
        while (off < 8 && len > off) {
            // With off 3 and len 20, this copies 3 and then 6 bytes, leaving 11 at distance 12, so
            // the 8-byte steps below no longer overlap their source.
            std::memcpy(op, src, off);
            op += off;
            len -= off;
            off *= 2;
            src = op - off;
        }
        if (off >= 16) {
            // Whole steps overshoot len by at most 15 bytes, which the slop covers.
            for (size_t i = 0; i < len; i += 16) std::memcpy(op + i, src + i, 16);
            return;
        }
        if (off >= 8) {
            for (size_t i = 0; i < len; i += 8) std::memcpy(op + i, src + i, 8);
            return;
        }
    }
    for (size_t i = 0; i < len; ++i) op[i] = src[i];
}

} // namespace

bool snappy_uncompress(const uint8_t* input, size_t length, uint8_t* output, size_t expected) {
    size_t declared = 0;
    if (!snappy_uncompressed_length(input, length, declared)) return false;
    if (declared != expected) return false;
    const uint8_t* ip = input + preamble_size(input, length);
    const uint8_t* const end = input + length;
    uint8_t* op = output;
    uint8_t* const out_end = output + expected;

    while (ip < end) {
        const uint8_t tag = *ip++;
        const size_t left_in = size_t(end - ip);
        const size_t room = size_t(out_end - op);
        size_t len, off;
        switch (tag & 3) {
        case 0: {
            len = tag >> 2;
            if (len < 60) {
                len += 1;
                // Short literal with room around it: one fixed 16-byte copy.
                if (left_in >= 16 && room >= 16) {
                    // Bytes beyond len are junk that the next element overwrites. If no element
                    // follows, op falls short of out_end and the block is refused.
                    std::memcpy(op, ip, 16);
                    if (len > 16) {
                        // rare: tags of 17 to 60 bytes
                        if (len > left_in || len > room) return false;
                        std::memcpy(op, ip, len);
                    }
                    ip += len;
                    op += len;
                    continue;
                }
            } else {
                // Length codes 60 to 63 mean that 1 to 4 length bytes follow.
                const size_t extra = len - 59;
                if (left_in < extra) return false;
                size_t v = 0;
                for (size_t i = 0; i < extra; ++i) v |= size_t(ip[i]) << (8 * i);
                ip += extra;
                len = v + 1; // up to 2^32: fine in 64 bits
            }
            const size_t avail = size_t(end - ip);
            if (len > avail || len > room) return false;
            std::memcpy(op, ip, len);
            ip += len;
            op += len;
            continue;
        }
        case 1:
            if (left_in < 1) return false;
            len = ((tag >> 2) & 7) + 4;
            off = (size_t(tag >> 5) << 8) | ip[0];
            ip += 1;
            break;
        case 2:
            if (left_in < 2) return false;
            len = (tag >> 2) + 1;
            off = size_t(ip[0]) | (size_t(ip[1]) << 8);
            ip += 2;
            break;
        default:
            // The compressor above does not emit this form with four offset bytes, but other
            // Snappy encoders may.
            if (left_in < 4) return false;
            len = (tag >> 2) + 1;
            off = size_t(load32(ip));
            ip += 4;
            break;
        }
        // A distance must be at least 1 and must not reach back before the first byte written.
        if (off == 0 || off > size_t(op - output) || len > room) return false;
        copy_back(op, off, len, room - len >= 16);
        op += len;
    }
    return op == out_end;
}

} // namespace vh
