#include "io/sacn_packets.h"

#include <algorithm>
#include <cstring>

namespace vh {

namespace {

constexpr std::uint8_t acn_identifier[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};

void put16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

void put32(std::uint8_t* at, std::uint32_t value) {
  put16(at, value >> 16);
  put16(at + 2, value & 0xFFFF);
}

std::uint32_t get32(const std::uint8_t* at) {
  return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

// Flags 0x7 and a 12-bit length from `offset` to the end of the packet.
void put_layer_length(std::vector<std::uint8_t>& buffer, std::size_t offset) {
  put16(buffer.data() + offset, 0x7000u | ((buffer.size() - offset) & 0x0FFFu));
}

// Preamble, post-amble, identifier, root layer with `vector`, CID, framing layer with vector 2
// and the source name: the first 108 bytes every packet we send shares.
void put_common_head(std::vector<std::uint8_t>& buffer, std::uint32_t root_vector, const SacnCid& cid,
                     std::string_view source_name) {
  std::uint8_t* p = buffer.data();
  put16(p + 0, 0x0010);
  put16(p + 2, 0x0000);
  std::memcpy(p + 4, acn_identifier, sizeof acn_identifier);
  put_layer_length(buffer, 16);
  put32(p + 18, root_vector);
  std::memcpy(p + 22, cid.data(), cid.size());
  put_layer_length(buffer, 38);
  put32(p + 40, 0x00000002);
  const std::size_t name_bytes = std::min<std::size_t>(source_name.size(), 63);
  if (name_bytes) std::memcpy(p + 44, source_name.data(), name_bytes);  // byte 107 and the rest stay 0
}

}  // namespace

std::string sacn_multicast_address(std::int32_t universe) {
  return "239.255." + std::to_string((universe >> 8) & 0xFF) + "." + std::to_string(universe & 0xFF);
}

std::uint32_t sacn_multicast_group(std::int32_t universe) {
  return 0xEFFF0000u | (static_cast<std::uint32_t>(universe) & 0xFFFFu);
}

std::string universe_text(std::int32_t universe) { return "universe " + std::to_string(universe); }

bool parse_sacn_packet(const std::uint8_t* data, std::size_t length, SacnDmxPacket& packet) {
  if (!data || length < sacn_header_bytes) return false;
  if (std::memcmp(data + 4, acn_identifier, sizeof acn_identifier) != 0) return false;
  if (get32(data + 18) != 0x00000004 || get32(data + 40) != 0x00000002) return false;
  if (data[117] != 0x02 || data[125] != 0x00) return false;
  const std::size_t count = std::size_t(data[123] & 0x0F) << 8 | data[124];
  if (count < 2 || length < 125 + count) return false;
  packet.universe = std::int32_t(data[113]) << 8 | data[114];
  packet.priority = data[108];
  packet.preview = (data[112] & sacn_option_preview) != 0;
  packet.terminated = (data[112] & sacn_option_terminated) != 0;
  std::memcpy(packet.cid.data(), data + 22, packet.cid.size());
  packet.slot_count = static_cast<std::int32_t>(std::min<std::size_t>(count - 1, 512));
  packet.levels.fill(0);
  std::memcpy(packet.levels.data(), data + 126, static_cast<std::size_t>(packet.slot_count));
  return true;
}

bool parse_sacn_console_packet(const std::uint8_t* data, std::size_t length, SacnConsolePacket& packet) {
  if (!parse_sacn_packet(data, length, packet.dmx)) return false;
  const auto* name = reinterpret_cast<const char*>(data + 44);
  packet.name.assign(name, strnlen(name, 64));
  return true;
}

void build_sacn_data_packet(std::vector<std::uint8_t>& buffer, std::int32_t universe, const std::uint8_t* levels,
                            std::int32_t slot_count, std::int32_t priority, const SacnCid& cid,
                            std::string_view source_name, std::uint8_t sequence, std::uint8_t options) {
  const std::size_t n = static_cast<std::size_t>(std::clamp(slot_count, 1, 512));
  buffer.assign(sacn_header_bytes + n, 0);
  put_common_head(buffer, 0x00000004, cid, source_name);
  std::uint8_t* p = buffer.data();
  p[108] = static_cast<std::uint8_t>(std::clamp(priority, 0, 200));
  put16(p + 109, 0);  // no synchronization
  p[111] = sequence;
  p[112] = options & sacn_option_terminated;  // never Preview nor Force Synchronization
  put16(p + 113, static_cast<std::uint32_t>(universe) & 0xFFFF);
  put_layer_length(buffer, 115);
  p[117] = 0x02;
  p[118] = 0xA1;
  put16(p + 119, 0x0000);
  put16(p + 121, 0x0001);
  put16(p + 123, static_cast<std::uint32_t>(n + 1));
  p[125] = 0x00;
  if (levels) std::memcpy(p + 126, levels, n);
}

void build_sacn_discovery_packet(std::vector<std::uint8_t>& buffer, const SacnCid& cid, std::string_view source_name,
                                 std::uint8_t page, std::uint8_t last_page, const std::int32_t* universes,
                                 std::size_t count) {
  count = std::min(count, sacn_universes_per_page);
  buffer.assign(120 + 2 * count, 0);
  put_common_head(buffer, 0x00000008, cid, source_name);
  std::uint8_t* p = buffer.data();
  put32(p + 108, 0);  // reserved
  put_layer_length(buffer, 112);
  put32(p + 114, 0x00000001);
  p[118] = page;
  p[119] = last_page;
  for (std::size_t i = 0; i < count; ++i)
    put16(p + 120 + 2 * i, static_cast<std::uint32_t>(std::clamp(universes[i], sacn_first_universe, sacn_last_universe)));
}

std::size_t sacn_discovery_pages(std::size_t universes) {
  return std::max<std::size_t>(1, (universes + sacn_universes_per_page - 1) / sacn_universes_per_page);
}

std::string cid_text(const SacnCid& cid) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const std::uint8_t b : cid) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

}  // namespace vh
