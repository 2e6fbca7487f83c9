// Files of the flatten folder read back: the first byte picks a block marker (written to a
// scratch folder and read as a marker) or a block's frame cut to its colour section.
#include "fuzz/fuzz_target.h"
#include "media/flatten/flatten_join.h"
#include "media/flatten/flatten_keys.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace vh_fuzz_flatten_files {

const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path f =
            std::filesystem::temp_directory_path() / ("vh-fuzz-flatten-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f / "blocks");
        std::FILE* movie = std::fopen((f / "blocks" / (vh::ContentHash{}.hex() + ".mov")).c_str(), "wb");
        if (movie) std::fclose(movie);
        return f;
    }();
    return folder;
}

VH_FUZZ_TARGET(flatten_files)(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        size_t offset = 0, length = 0;
        if (vh::hapq_alpha_colour_section(data + 1, size - 1, offset, length) && offset + length > size - 1)
            __builtin_trap();
        return 0;
    }
    const vh::ContentHash key;
    std::FILE* marker = std::fopen(vh::flatten_block_marker(scratch(), key).c_str(), "wb");
    if (!marker) return 0;
    std::fwrite(data + 1, 1, size - 1, marker);
    std::fclose(marker);
    bool opaque = false;
    if (!vh::read_block_marker(scratch(), key, opaque)) __builtin_trap();
    if (opaque != vh::block_marker_opaque(data + 1, size - 1)) __builtin_trap();
    return 0;
}

}  // namespace vh_fuzz_flatten_files
