/*
 * Packs textures that are already block-compressed into one HAP frame. encode_hap_frame writes a
 * single texture section, or wraps a colour and an alpha section in an outer one. texture_section
 * cuts a texture into chunks and keeps a chunk raw when Snappy does not shrink it. Bodies are
 * gathered first because a header carries the length of what follows it.
 */
#include "media/hap_encoder.h"

#include "media/snappy.h"

#include <algorithm>

namespace vh {

namespace {

void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A section header for a body of that many bytes: 3-byte length and type, or, when the length
// does not fit in 24 bits, three zero bytes, the type and a 4-byte length.
void put_header(std::vector<uint8_t>& out, uint64_t length, uint8_t type) {
    if (length <= 0xFFFFFF) {
        out.push_back(uint8_t(length));
        out.push_back(uint8_t(length >> 8));
        out.push_back(uint8_t(length >> 16));
        out.push_back(type);
    } else {
        out.insert(out.end(), {0, 0, 0, type});
        put_le32(out, uint32_t(length));
    }
}

// Must agree with put_header, since lengths are added up before anything is written.
uint64_t header_size(uint64_t length) { return length <= 0xFFFFFF ? 4 : 8; }

void texture_section(const std::vector<uint8_t>& texture, uint32_t block, uint8_t format,
                     int requested, std::vector<uint8_t>& out) {
    const uint64_t blocks = texture.size() / block;
    uint64_t count = requested < 1 ? 1 : uint64_t(requested);
    count = std::min<uint64_t>(count, std::max<uint64_t>(blocks, 1));
    count = std::min<uint64_t>(count, 64);

    std::vector<uint8_t> compressors;
    std::vector<uint32_t> sizes;
    std::vector<uint8_t> data;
    std::vector<uint8_t> packed;
    uint64_t begin = 0;
    for (uint64_t f = 0; f < count; ++f) {
        // Cuts fall on block boundaries: 10 blocks of 16 bytes in 4 chunks end at blocks 2, 5, 7
        // and 10, or bytes 32, 80, 112 and 160.
        const uint64_t end = ((f + 1) * blocks / count) * block;
        const uint64_t n = end - begin;
        snappy_compress(texture.data() + begin, n, packed);
        if (packed.size() < n) {
            compressors.push_back(0x0B);
            sizes.push_back(uint32_t(packed.size()));
            data.insert(data.end(), packed.begin(), packed.end());
        } else {
            compressors.push_back(0x0A);
            sizes.push_back(uint32_t(n));
            data.insert(data.end(), texture.begin() + long(begin), texture.begin() + long(end));
        }
        begin = end;
    }
    // Worked out from the inside out, since the outer headers come first. Four chunks give tables
    // of 4 and 16 bytes and 28 bytes of instructions. No offset table is written: the chunks lie
    // in order.
    const uint64_t table1 = compressors.size(), table2 = sizes.size() * 4;
    const uint64_t instructions = header_size(table1) + table1 + header_size(table2) + table2;
    const uint64_t body = header_size(instructions) + instructions + data.size();
    put_header(out, body, uint8_t(0xC0 | format));
    put_header(out, instructions, 0x01);
    put_header(out, table1, 0x02);
    out.insert(out.end(), compressors.begin(), compressors.end());
    put_header(out, table2, 0x03);
    for (uint32_t s : sizes) put_le32(out, s);
    out.insert(out.end(), data.begin(), data.end());
}

} // namespace

// Alpha gets half the chunks, at least one: 5 gives 2. Without an alpha_texture, alpha is ignored
// and only colour is written.
void encode_hap_frame(bool alpha, const std::vector<uint8_t>& colour,
                      const std::vector<uint8_t>* alpha_texture, int chunks,
                      std::vector<uint8_t>& out) {
    out.clear();
    if (alpha && alpha_texture) {
        std::vector<uint8_t> inner;
        texture_section(colour, 16, 0xF, chunks, inner);
        texture_section(*alpha_texture, 8, 0x1, std::max(1, chunks / 2), inner);
        put_header(out, inner.size(), 0x0D);
        out.insert(out.end(), inner.begin(), inner.end());
    } else {
        texture_section(colour, 16, 0xF, chunks, out);
    }
}

} // namespace vh
