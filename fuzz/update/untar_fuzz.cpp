// Tar archives of any shape, unpacked into a folder: nothing may land beside it.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdlib>
#include <span>

#include "unpack_sandbox.h"
#include "update/archive.h"

namespace vh_fuzz_update_untar {

VH_FUZZ_TARGET(update_untar)(const uint8_t* data, size_t size) {
    static const vh::fuzzing::UnpackSandbox sandbox;
    sandbox.check_and_clear();
    vh::update::UnpackLimits limits;
    limits.max_bytes = 64u << 20;
    for (bool strip : {true, false}) {
        const vh::update::UnpackResult r =
            vh::update::untar(std::span<const std::uint8_t>(data, size), sandbox.target(), strip, limits);
        if (r.ok != r.error.empty() || r.files < 0 || r.skipped < 0) std::abort();
        sandbox.check_and_clear();
    }
    return 0;
}

}  // namespace vh_fuzz_update_untar
