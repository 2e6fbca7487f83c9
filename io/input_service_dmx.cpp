// The Art-Net and sACN inputs of the inputs service: decoding, counting, learn capture, and
// handing the levels to the triggers.
#include <arpa/inet.h>

#include "io/dmx_input.h"
#include "io/input_service_impl.h"

namespace vh {

namespace {

// Learn: the first packet after arming only sets the baseline; later, the lowest channel that
// rises through half is captured. Returns the captured channel, or 0.
std::int32_t learn_channel(std::array<std::uint8_t, 512>& baseline, bool& ready, std::int32_t length,
                           const std::uint8_t* levels) {
  std::int32_t channel = 0;
  if (ready)
    for (std::int32_t i = 0; i < length; ++i)
      if (baseline[static_cast<std::size_t>(i)] < 128 && levels[i] >= 128) {
        channel = i + 1;
        break;
      }
  baseline.fill(0);
  std::copy(levels, levels + length, baseline.begin());
  ready = true;
  return channel;
}

}  // namespace

void InputService::Impl::on_artnet(const std::uint8_t* data, std::size_t length, const std::string& sender) {
  ArtDmxFrame frame;
  if (!parse_artdmx(data, length, frame)) return;
  {
    std::lock_guard lock(mutex);
    ++status.artnet_count;
    status.artnet_last = now_ns();
    if (learn_armed && learn_kind == input_kind_artnet && learn_universe == frame.universe) {
      const std::int32_t channel = learn_channel(artnet_learn_levels, artnet_learn_ready, frame.length, frame.data.data());
      if (channel > 0) {
        learned_binding = InputBinding{};
        learned_binding.kind = input_kind_artnet;
        learned_binding.universe = frame.universe;
        learned_binding.channel = channel;
        learned = true;
        learn_armed = false;
        status.learning = false;
      }
    }
  }
  in_addr address{};
  const std::uint32_t source = ::inet_pton(AF_INET, sender.c_str(), &address) == 1 ? ntohl(address.s_addr) : 0;
  actions_scratch.clear();
  dispatch_artnet_in(matcher, frame, source, now(), actions_scratch);
  fire(actions_scratch);
}

void InputService::Impl::on_sacn(const std::uint8_t* data, std::size_t length) {
  SacnDmxPacket packet;
  if (!parse_sacn_packet(data, length, packet)) return;
  {
    std::lock_guard lock(mutex);
    ++status.sacn_count;
    status.sacn_last = now_ns();
    // Our own output loops back to us: a channel learned from it could never fire, since our
    // own packets are never matched.
    const bool own = matcher.has_own_cid && packet.cid == matcher.own_cid;
    if (learn_armed && learn_kind == input_kind_sacn && learn_universe == packet.universe && !packet.preview && !own) {
      const std::int32_t channel =
          learn_channel(sacn_learn_levels, sacn_learn_ready, packet.slot_count, packet.levels.data());
      if (channel > 0) {
        learned_binding = InputBinding{};
        learned_binding.kind = input_kind_sacn;
        learned_binding.universe = packet.universe;
        learned_binding.channel = channel;
        learned = true;
        learn_armed = false;
        status.learning = false;
      }
    }
  }
  actions_scratch.clear();
  dispatch_sacn_in(matcher, packet, now(), actions_scratch);
  fire(actions_scratch);
}

}  // namespace vh
