#pragma once
// Art-Net and sACN as control inputs: a lighting console fires cues by raising a DMX channel.
// One source is followed per universe; a trigger fires when its channel crosses half.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "io/fired_action.h"
#include "io/sacn_packets.h"

namespace vh {

struct InputMatcher;

inline constexpr int artnet_port = 6454;

// One ArtDmx packet.
struct ArtDmxFrame {
  std::int32_t universe = 0;  // the 15-bit Port-Address
  std::int32_t length = 0;    // 1..512
  std::array<std::uint8_t, 512> data{};  // 0 beyond length
};

// True for an ArtDmx packet of protocol version 14 or later whose data the datagram holds
// whole; every other datagram on the Art-Net port is refused.
bool parse_artdmx(const std::uint8_t* data, std::size_t length, ArtDmxFrame& frame);

// What the matcher remembers of one universe of one protocol.
struct DmxInUniverse {
  bool has_source = false;  // a source is being followed
  bool has_levels = false;  // `levels` hold that source's last accepted packet
  std::uint8_t priority = 0;
  std::array<std::uint8_t, 16> source{};  // sACN CID; Art-Net: the sender's IPv4 address first
  double last_time = 0;  // seconds since the inputs service started
  std::array<std::uint8_t, 512> levels{};
};

using DmxInUniverses = std::map<std::int32_t, DmxInUniverse>;

// Judges one packet of one universe: settles the source followed, and fires the triggers of
// `kind` on that universe whose channel crossed half (or, for Master level, changed).
// `levels` holds `length` bytes. Protocol names: "Art-Net" and "sACN".
void dispatch_dmx_in(const InputMatcher& matcher, std::uint8_t kind, DmxInUniverses& universes, std::int32_t universe,
                     const std::array<std::uint8_t, 16>& source, std::uint8_t priority, bool terminated,
                     std::int32_t length, const std::uint8_t* levels, double seconds, const char* protocol,
                     std::vector<FiredAction>& actions);

// Art-Net: the sender's address is the source, at priority 100.
void dispatch_artnet_in(InputMatcher& matcher, const ArtDmxFrame& frame, std::uint32_t sender, double seconds,
                        std::vector<FiredAction>& actions);
// sACN: preview packets and this computer's own packets are dropped.
void dispatch_sacn_in(InputMatcher& matcher, const SacnDmxPacket& packet, double seconds,
                      std::vector<FiredAction>& actions);

}  // namespace vh
