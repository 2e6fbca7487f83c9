// What the sACN output takes from a console's packet: any bytes are read or refused; a packet
// read gives 1..512 slots, a name of at most 64 bytes that the log can show once escaped, and
// the output's console table never holds more sources than it allows.
#include "fuzz/fuzz_target.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dmx_fuzz_common.h"
#include "io/dmx_out_service_impl.h"
#include "io/input_texts.h"
#include "io/sacn_packets.h"

namespace vh_fuzz_sacn_console {

VH_FUZZ_TARGET(sacn_console)(const std::uint8_t* data, std::size_t size) {
  // An output without its thread or sockets, listening on two universes.
  static vh::DmxOutService::Impl* output = [] {
    auto* impl = new vh::DmxOutService::Impl(vh::SacnCid{}, [] { return std::int64_t{0}; });
    impl->outputs[1];
    impl->outputs[258];
    return impl;
  }();
  vh::SacnConsolePacket packet;
  if (!vh::parse_sacn_console_packet(data, size, packet)) return 0;
  if (packet.dmx.slot_count < 1 || packet.dmx.slot_count > 512 || packet.name.size() > 64) std::abort();
  if (!vh::fuzz::printable(vh::escape_text(packet.name))) std::abort();
  output->take_console_packet(data, size, static_cast<double>(size));
  for (auto& [universe, out] : output->outputs) {
    for (const auto& source : out.sources)
      if (source.slot_count < 1 || source.slot_count > 512) std::abort();
    if (out.sources.size() > vh::DmxOutService::Impl::max_sources) std::abort();
  }
  return 0;
}

}  // namespace vh_fuzz_sacn_console
