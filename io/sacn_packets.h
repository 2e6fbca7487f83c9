#pragma once
// E1.31 (sACN) on the wire: the data packets and universe discovery the output sends, what is
// read from a data packet heard on the network, and the multicast group of a universe.
// All multi-byte fields are big-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

// A source's identity (a UUID), byte 0 first.
using SacnCid = std::array<std::uint8_t, 16>;

inline constexpr int sacn_port = 5568;
inline constexpr std::int32_t sacn_first_universe = 1;
inline constexpr std::int32_t sacn_last_universe = 63999;
inline constexpr std::int32_t sacn_discovery_universe = 64214;
inline constexpr std::uint8_t sacn_option_preview = 0x80;
inline constexpr std::uint8_t sacn_option_terminated = 0x40;
inline constexpr std::size_t sacn_header_bytes = 126;  // a data packet up to its first slot
inline constexpr std::size_t sacn_universes_per_page = 512;

// "239.255.<high byte>.<low byte>": universe 1 is 239.255.0.1, 64214 is 239.255.250.214.
std::string sacn_multicast_address(std::int32_t universe);
// The same group as an address in host byte order.
std::uint32_t sacn_multicast_group(std::int32_t universe);
// "universe 12": the start of every output line about one universe.
std::string universe_text(std::int32_t universe);

// One E1.31 data packet as heard.
struct SacnDmxPacket {
  std::int32_t universe = 0;  // 0..65535 as sent
  std::uint8_t priority = 0;  // as sent
  bool preview = false;
  bool terminated = false;  // Stream_Terminated
  SacnCid cid{};
  std::int32_t slot_count = 0;  // 1..512
  std::array<std::uint8_t, 512> levels{};  // 0 beyond slot_count
};

// A data packet as a console's: the packet and its source name.
struct SacnConsolePacket {
  SacnDmxPacket dmx;
  std::string name;  // bytes 44..107 up to the first zero byte, as sent
};

// True for an E1.31 data packet with DMX levels (start code 0) and at least one slot that the
// datagram holds whole; anything else is refused and `packet` may be half filled.
bool parse_sacn_packet(const std::uint8_t* data, std::size_t length, SacnDmxPacket& packet);
// The same checks, with the source name taken as well.
bool parse_sacn_console_packet(const std::uint8_t* data, std::size_t length, SacnConsolePacket& packet);

// Builds a data packet into `buffer` (resized, zeroed, then written): 126 + n bytes where n is
// the slot count limited to 1..512, priority limited to 0..200, at most 63 bytes of the name.
void build_sacn_data_packet(std::vector<std::uint8_t>& buffer, std::int32_t universe, const std::uint8_t* levels,
                            std::int32_t slot_count, std::int32_t priority, const SacnCid& cid,
                            std::string_view source_name, std::uint8_t sequence, std::uint8_t options);

// Builds one page of a universe discovery packet (120 + 2 k bytes for k <= 512 universes, each
// limited to 1..63999).
void build_sacn_discovery_packet(std::vector<std::uint8_t>& buffer, const SacnCid& cid, std::string_view source_name,
                                 std::uint8_t page, std::uint8_t last_page, const std::int32_t* universes,
                                 std::size_t count);

// How many discovery pages a list of `universes` takes: at least 1.
std::size_t sacn_discovery_pages(std::size_t universes);

// 32 lower-case hexadecimal digits.
std::string cid_text(const SacnCid& cid);

}  // namespace vh
