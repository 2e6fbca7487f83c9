// sACN data packets come from anyone on the network: any bytes are read or refused, a packet
// read holds 1..512 slots with nothing beyond them, and the triggers it reaches fire sanely.
// The first byte picks the time of the packet, so sources time out and take over too.
#include "fuzz/fuzz_target.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dmx_fuzz_common.h"
#include "io/dmx_input.h"
#include "io/sacn_packets.h"

namespace vh_fuzz_sacn_packet {

VH_FUZZ_TARGET(sacn_packet)(const std::uint8_t* data, std::size_t size) {
  static vh::InputMatcher matcher = vh::fuzz::dmx_matcher(vh::input_kind_sacn);
  static double seconds = 0;
  if (size == 0) return 0;
  seconds += data[0] / 64.0;
  vh::SacnDmxPacket packet;
  if (!vh::parse_sacn_packet(data + 1, size - 1, packet)) return 0;
  if (packet.slot_count < 1 || packet.slot_count > 512 || packet.universe < 0 || packet.universe > 65535)
    std::abort();
  for (std::size_t i = static_cast<std::size_t>(packet.slot_count); i < 512; ++i)
    if (packet.levels[i] != 0) std::abort();
  std::vector<vh::FiredAction> actions;
  vh::dispatch_sacn_in(matcher, packet, seconds, actions);
  vh::fuzz::check_actions(actions);
  if (matcher.sacn_levels.size() > 5) std::abort();  // only universes triggers use
  return 0;
}

}  // namespace vh_fuzz_sacn_packet
