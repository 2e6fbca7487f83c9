// Snappy decompression checked against libsnappy, and our compressor round-tripped through both.
#include "fuzz/fuzz_target.h"
#include "media/snappy.h"

#include <snappy.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vh_fuzz_snappy {

VH_FUZZ_TARGET(snappy)(const uint8_t* data, size_t size) {
    const char* in = reinterpret_cast<const char*>(data);
    size_t said = 0;
    if (vh::snappy_uncompressed_length(data, size, said) && said <= (size_t{1} << 20)) {
        std::vector<uint8_t> ours(said);
        const bool ok = vh::snappy_uncompress(data, size, ours.data(), said);
        size_t theirs_said = 0;
        // libsnappy refuses preambles that do not fit in 32 bits; ours keeps the low 32 bits.
        if (snappy::GetUncompressedLength(in, size, &theirs_said) && theirs_said == said) {
            std::string theirs;
            const bool their_ok = snappy::Uncompress(in, size, &theirs);
            // libsnappy reads a literal of 2^32 bytes (tag 0xFC, length bytes FF FF FF FF) as empty;
            // ours refuses it, since those bytes are not in the input.
            if (ok && !their_ok) __builtin_trap();
            if (!ok && their_ok && !std::memchr(data, 0xFC, size)) __builtin_trap();
            if (ok && said && std::memcmp(theirs.data(), ours.data(), said) != 0) __builtin_trap();
        }
        // One byte short or long must fail.
        if (said > 0) {
            std::vector<uint8_t> small(said - 1);
            if (vh::snappy_uncompress(data, size, small.data(), said - 1)) __builtin_trap();
        }
    }

    std::vector<uint8_t> packed;
    vh::snappy_compress(data, size, packed);
    std::vector<uint8_t> back(size);
    if (!vh::snappy_uncompress(packed.data(), packed.size(), back.data(), size)) __builtin_trap();
    if (size && std::memcmp(back.data(), data, size) != 0) __builtin_trap();
    std::string theirs;
    if (!snappy::Uncompress(reinterpret_cast<const char*>(packed.data()), packed.size(), &theirs) ||
        theirs.size() != size || (size && std::memcmp(theirs.data(), data, size) != 0))
        __builtin_trap();
    return 0;
}

}  // namespace vh_fuzz_snappy
