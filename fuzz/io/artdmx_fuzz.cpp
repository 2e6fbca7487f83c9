// ArtDmx packets come from anyone on the network (broadcast, even): any bytes are read or
// refused, a frame read has a 15-bit Port-Address and 1..512 levels, and the triggers fire sanely.
// The first byte picks the time and the sender, so sources time out and take over too.
#include "fuzz/fuzz_target.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dmx_fuzz_common.h"
#include "io/dmx_input.h"

namespace vh_fuzz_artdmx {

VH_FUZZ_TARGET(artdmx)(const std::uint8_t* data, std::size_t size) {
  static vh::InputMatcher matcher = vh::fuzz::dmx_matcher(vh::input_kind_artnet);
  static double seconds = 0;
  if (size == 0) return 0;
  seconds += (data[0] & 0x3F) / 16.0;
  const std::uint32_t sender = 0x0A000000u | (data[0] >> 6);
  vh::ArtDmxFrame frame;
  if (!vh::parse_artdmx(data + 1, size - 1, frame)) return 0;
  if (frame.universe < 0 || frame.universe > 32767 || frame.length < 1 || frame.length > 512) std::abort();
  for (std::size_t i = static_cast<std::size_t>(frame.length); i < 512; ++i)
    if (frame.data[i] != 0) std::abort();
  std::vector<vh::FiredAction> actions;
  vh::dispatch_artnet_in(matcher, frame, sender, seconds, actions);
  vh::fuzz::check_actions(actions);
  if (matcher.artnet_levels.size() > 5) std::abort();
  return 0;
}

}  // namespace vh_fuzz_artdmx
