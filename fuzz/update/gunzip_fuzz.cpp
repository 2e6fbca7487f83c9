// Gzip members of any shape: headers, deflate data, trailers.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "update/archive.h"

namespace vh_fuzz_update_gunzip {

VH_FUZZ_TARGET(update_gunzip)(const uint8_t* data, size_t size) {
    vh::update::UnpackLimits limits;
    // The cap is 67,108,864 bytes; deflate can expand a tiny input about a thousandfold, so input
    // size alone would not bound memory.
    limits.max_bytes = 64u << 20;
    std::vector<std::uint8_t> out;
    std::string error;
    const bool ok = vh::update::gunzip(std::span<const std::uint8_t>(data, size), out, error, limits);
    if (ok != error.empty()) std::abort();
    // A failure must leave no partial output, and its error must start with the prefix at position
    // 0.
    if (!ok && (!out.empty() || error.rfind("gzip: ", 0) != 0)) std::abort();
    if (out.size() > limits.max_bytes) std::abort();
    return 0;
}

}  // namespace vh_fuzz_update_gunzip
