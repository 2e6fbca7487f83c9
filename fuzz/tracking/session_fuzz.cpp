// A show file's tracking setup: the strict session reader must fail with the JSON library's
// exception or read a setup that writes out, reads back and writes again to the same bytes.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "tracking/session.h"

namespace vh_fuzz_session {

VH_FUZZ_TARGET(session)(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tindrel::EngineState state;
    try {
        tindrel::read_session(text, state);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    const std::string written = tindrel::write_session(state, "n", "t");
    tindrel::EngineState back;
    if (tindrel::read_session(written, back) != "n") std::abort();
    if (tindrel::write_session(back, "n", "t") != written) std::abort();
    return 0;
}

}  // namespace vh_fuzz_session
