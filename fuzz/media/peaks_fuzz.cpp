// Peaks cache files: whatever is read back must agree with its own header.
#include "fuzz/fuzz_target.h"
#include "media/peaks.h"

#include <cstdint>
#include <cstring>

namespace vh_fuzz_peaks {

VH_FUZZ_TARGET(peaks)(const uint8_t* data, size_t size) {
    vh::Peaks peaks;
    if (vh::parse_peaks(data, size, peaks)) {
        uint32_t count = 0;
        std::memcpy(&count, data + 20, 4);
        if (size < 24 || peaks.levels.size() != count || count > vh::kMaxPeaksCount) __builtin_trap();
        if (count && std::memcmp(peaks.levels.data(), data + 24, count) != 0) __builtin_trap();
    }
    return 0;
}

}  // namespace vh_fuzz_peaks
