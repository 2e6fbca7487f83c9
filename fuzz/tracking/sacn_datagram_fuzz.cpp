// Datagrams on the console's sACN port, as any sender on the network may send them: the
// E1.31 checks, then the sources and levels they may change.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdlib>

#include "tracking/console_input.h"

namespace vh_fuzz_sacn_datagram {

VH_FUZZ_TARGET(sacn_datagram)(const uint8_t* data, size_t size) {
    tindrel::SacnPacket packet;
    const bool ok = tindrel::read_sacn_datagram(data, size, packet);
    if (ok && (size < 126 || data[125] != 0 || packet.priority > 255 || packet.universe > 65535)) std::abort();

    // One input for the whole run: its tables grow and shrink as sources come and go.
    static tindrel::ConsoleInput input;
    static std::int64_t now = 0;
    now += size > 0 ? std::int64_t(data[0]) * 20'000'000 : 1;  // 0 to 5 s between datagrams
    input.priority_ceiling = size > 1 ? data[1] : 100;
    if (ok) (void)input.take_packet(packet, now);
    if (size > 2 && data[2] == 0xEE) input.expire_sources(now);
    const auto levels = input.copy_levels();
    if (levels.size() > tindrel::ConsoleInput::max_universes_held) std::abort();
    for (const auto& [universe, values] : levels) {
        if (values.size() != 512) std::abort();
        const int p = input.priority_of(universe);
        if (p < 1 || p > 255) std::abort();
    }
    return 0;
}

}  // namespace vh_fuzz_sacn_datagram
