/*
 * Unpacks the bytes of one HAP frame into one or two textures that stay block-compressed.
 * decode_hap_frame peels off the outer section and passes each texture section on to
 * decode_hap_texture, which copies it, runs Snappy over it, or turns its chunk table into jobs run
 * here or on the work pool. Lengths claimed by the frame are checked against the bytes the picture
 * size needs before the output is sized. A failed decode may leave the textures changed.
 */
#include "media/hap.h"

#include "media/snappy.h"
#include "media/work_pool.h"

#include <cstring>

namespace vh {

namespace {

constexpr uint64_t kPoolThreshold = 0x80000; // texture bytes worth spreading over the pool

inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// code is written only for a known nibble. The numbers are relied on elsewhere: HapDecoder adds 1
// to get the pixel format, so nibble 0xF gives code 2 and format 3.
bool texture_code(uint8_t nibble, uint8_t& code) {
    switch (nibble) {
    case 0xB: code = 0; return true;
    case 0xE: code = 1; return true;
    case 0xF: code = 2; return true;
    case 0x1: code = 3; return true;
    case 0xC: code = 4; return true;
    default: return false;
    }
}


// Writes only to the job's own output range; the ranges do not overlap, which is what lets jobs
// run side by side without a lock. Anything but 0x0A goes to Snappy, since decode_hap_texture has
// already refused other compressors.
void run_job(HapChunkJob& job, uint8_t* texture) {
    uint8_t* dst = texture + job.output_offset;
    if (job.compressor == 0x0A) {
        std::memcpy(dst, job.source, job.output_length);
        job.ok = true;
    } else {
        job.ok = snappy_uncompress(job.source, job.source_length, dst, job.output_length);
    }
}

// No Snappy block of n bytes holds more than this: the densest element is a 3-byte copy of 64.
inline uint64_t snappy_most_output(uint64_t n) { return n * 22; }

struct PoolContext {
    HapChunkJob* jobs;
    uint8_t* texture;
};

// The jobs come in through context because the list is thread_local in decode_hap_texture: a
// worker naming it would get its own vector.
void pool_item(void* context, uint64_t index) {
    auto* c = static_cast<PoolContext*>(context);
    run_job(c->jobs[index], c->texture);
}

} // namespace

uint32_t hap_block_bytes(uint8_t code) { return (code == 0 || code == 3) ? 8 : 16; }

// Sides are rounded up to whole 4x4 blocks and a negative side counts as 0: 10 by 6 with code 0 is
// 3 * 2 blocks of 8 bytes, 48 in all.
uint64_t hap_texture_bytes(uint8_t code, int32_t width, int32_t height) {
    const uint64_t w = width > 0 ? uint64_t(width) : 0;
    const uint64_t h = height > 0 ? uint64_t(height) : 0;
    return ((w + 3) / 4) * ((h + 3) / 4) * hap_block_bytes(code);
}

bool is_hap_codec(const std::string& c) {
    return c == "Hap1" || c == "Hap5" || c == "HapY" || c == "HapM" || c == "HapA" || c == "Hap7";
}

std::string hap_codec_name(const std::string& c) {
    if (c == "Hap1") return "HAP";
    if (c == "Hap5") return "HAP Alpha";
    if (c == "HapY") return "HAP Q";
    if (c == "HapM") return "HAP Q Alpha";
    if (c == "HapA") return "HAP Alpha-Only";
    if (c == "Hap7") return "HAP R";
    return c;
}

// out points into bytes, so it is good only as long as they are, and it is left untouched on
// failure. The bytes 05 00 00 02 and five more give type 2, length 5 and whole_size 9.
bool read_hap_section(const uint8_t* bytes, size_t length, HapSection& out) {
    if (length < 4) return false;
    size_t len = size_t(bytes[0]) | (size_t(bytes[1]) << 8) | (size_t(bytes[2]) << 16);
    size_t header = 4;
    if (len == 0) {
        if (length < 8) return false;
        len = le32(bytes + 4);
        header = 8;
    }
    // length is at least header here, so the subtraction cannot wrap, whereas header + len could
    // where size_t is 32 bits.
    if (len > length - header) return false;
    out.type = bytes[3];
    out.contents = bytes + header;
    out.length = len;
    out.whole_size = header + len;
    return true;
}

// The low half of type names the texture format, the high half how it is packed: 0xA raw, 0xB one
// Snappy block, 0xC chunks.
bool decode_hap_texture(uint8_t type, const uint8_t* contents, size_t length, int32_t width,
                        int32_t height, HapTexture& texture, std::string& error, int32_t threads) {
    static const char kHex[] = "0123456789ABCDEF";
    uint8_t code = 0;
    if (!texture_code(type & 0x0F, code)) {
        // Appended piece by piece: GCC 12 takes a chain of + on short literals for an overflow.
        error = "HAP texture format 0x";
        error += kHex[type & 0x0F];
        error += " is not known.";
        return false;
    }
    texture.format = code;
    const uint64_t T = hap_texture_bytes(code, width, height);
    // The texture is sized only once the section is known to be able to fill it, so that a
    // damaged picture size cannot make a tiny frame ask for gigabytes.

    switch (type >> 4) {
    case 0xA:
        if (length < T) {
            error = "HAP frame is shorter than its picture.";
            return false;
        }
        texture.bytes.resize(size_t(T));
        std::memcpy(texture.bytes.data(), contents, size_t(T));
        return true;
    case 0xB: {
        size_t said = 0;
        if (!snappy_uncompressed_length(contents, length, said) || said != T) {
            error = "HAP frame's Snappy header is damaged.";
            return false;
        }
        // The Snappy header is only a claim: 100 bytes of input can make 2200 at most, so a larger
        // T is refused before memory is taken for it.
        if (T > snappy_most_output(length)) {
            error = "HAP frame's Snappy data is damaged.";
            return false;
        }
        texture.bytes.resize(size_t(T));
        if (!snappy_uncompress(contents, length, texture.bytes.data(), size_t(T))) {
            error = "HAP frame's Snappy data is damaged.";
            return false;
        }
        return true;
    }
    case 0xC:
        break;
    default:
        error = "HAP compressor is not known.";
        return false;
    }

    // Chunked texture: a decode-instructions section, then the chunk data.
    HapSection instructions;
    if (!read_hap_section(contents, length, instructions) || instructions.type != 0x01) {
        error = "HAP frame's chunk table is missing.";
        return false;
    }
    const uint8_t* compressors = nullptr;
    size_t n = 0;
    const uint8_t* sizes = nullptr;
    size_t sizes_length = 0;
    const uint8_t* offsets = nullptr;
    size_t offsets_length = 0;
    // Sections of other types are stepped over, and a repeated one replaces the earlier.
    // whole_size is at least 4, so the loop ends.
    for (size_t at = 0; at < instructions.length;) {
        HapSection s;
        if (!read_hap_section(instructions.contents + at, instructions.length - at, s)) {
            error = "HAP frame's chunk table is damaged.";
            return false;
        }
        if (s.type == 0x02) {
            compressors = s.contents;
            n = s.length;
        } else if (s.type == 0x03) {
            sizes = s.contents;
            sizes_length = s.length;
        } else if (s.type == 0x04) {
            offsets = s.contents;
            offsets_length = s.length;
        }
        at += s.whole_size;
    }
    if (!compressors || !sizes || n < 1) {
        error = "HAP frame's chunk table is incomplete.";
        return false;
    }
    // The compressor table holds one byte per chunk, so its length gives n; the other tables need
    // four bytes per chunk and may be longer.
    if (sizes_length < 4 * n || (offsets && offsets_length < 4 * n)) {
        error = "HAP frame's chunk table is damaged.";
        return false;
    }

    thread_local std::vector<HapChunkJob> jobs;
    jobs.resize(n);
    const uint8_t* data = contents + instructions.whole_size;
    const size_t data_length = length - instructions.whole_size;
    uint64_t out_at = 0;
    uint64_t in_at = 0;
    uint64_t most = 0; // the most bytes the chunks could make
    for (size_t i = 0; i < n; ++i) {
        const uint64_t size = le32(sizes + 4 * i);
        // Without an offset table the chunks lie back to back: sizes 100 and 50 start at 0 and
        // 100.
        const uint64_t offset = offsets ? le32(offsets + 4 * i) : in_at;
        in_at += size;
        if (offset > data_length || size > data_length - offset) {
            error = "HAP chunk lies outside the frame.";
            return false;
        }
        HapChunkJob& job = jobs[i];
        job.source = data + offset;
        job.source_length = size_t(size);
        job.output_offset = size_t(out_at);
        job.compressor = compressors[i];
        job.ok = false;
        if (job.compressor == 0x0A) {
            // out_at never passes T, as each chunk is held to what is left, so T - out_at cannot
            // wrap.
            if (size > T - out_at) {
                error = "HAP chunks are longer than the picture.";
                return false;
            }
            job.output_length = size_t(size);
            most += size;
        } else if (job.compressor == 0x0B) {
            size_t said = 0;
            if (!snappy_uncompressed_length(job.source, job.source_length, said) || said > T - out_at) {
                error = "HAP chunk's Snappy header is damaged.";
                return false;
            }
            job.output_length = said;
            most += snappy_most_output(size);
        } else {
            error = "HAP chunk compressor is not known.";
            return false;
        }
        out_at += job.output_length;
    }
    // A shortfall would leave part of the texture unwritten, showing whatever the reused buffer
    // held.
    if (out_at != T) {
        error = "HAP chunks do not fill the picture.";
        return false;
    }
    if (most < T) {
        error = "HAP chunk's Snappy data is damaged.";
        return false;
    }
    texture.bytes.resize(size_t(T));

    // With threads at 0, a 1024 by 1024 picture of 8-byte blocks is exactly 0x80000 bytes and goes
    // to the pool if it has two chunks or more.
    const bool pool = n >= 2 && (threads >= 2 || (threads <= 0 && T >= kPoolThreshold));
    if (pool) {
        PoolContext ctx{jobs.data(), texture.bytes.data()};
        WorkPool::instance().parallel_for(n, pool_item, &ctx, threads >= 2 ? threads : 0);
    } else {
        for (HapChunkJob& job : jobs) run_job(job, texture.bytes.data());
    }
    for (const HapChunkJob& job : jobs) {
        if (!job.ok) {
            error = "HAP chunk's Snappy data is damaged.";
            return false;
        }
    }
    return true;
}

bool decode_hap_frame(const uint8_t* data, size_t length, int32_t width, int32_t height,
                      std::vector<HapTexture>& textures, std::string& error, int32_t threads) {
    if (width < 1 || height < 1) {
        error = "HAP picture size is not known.";
        return false;
    }
    HapSection frame;
    if (!read_hap_section(data, length, frame)) {
        error = "HAP frame header is damaged.";
        return false;
    }
    if (frame.type != 0x0D) {
        textures.resize(1);
        return decode_hap_texture(frame.type, frame.contents, frame.length, width, height, textures[0],
                                  error, threads);
    }
    // Order matters: HapDecoder takes the first texture as colour and the second as alpha. Both
    // are decoded at the same picture size.
    textures.resize(2);
    size_t at = 0;
    for (int k = 0; k < 2; ++k) {
        HapSection s;
        if (!read_hap_section(frame.contents + at, frame.length - at, s)) {
            error = "HAP Q Alpha frame is damaged.";
            return false;
        }
        if (!decode_hap_texture(s.type, s.contents, s.length, width, height, textures[size_t(k)], error,
                                threads))
            return false;
        at += s.whole_size;
    }
    return true;
}

} // namespace vh
