/*
 * Reads PosiStageNet packets into tracker names or positions, and decides which sources belong to
 * this computer and are listed. A packet is a tree of chunks with 4-byte headers: walk_chunks
 * steps through one level, and its callbacks call it again to go deeper. The source helpers keep
 * no state; the locality answer feeds the class, and the class feeds the listing decision.
 */
#include "io/psn_input.h"

#include <cstring>

namespace vh {

namespace {

constexpr std::uint16_t psn_data_id = 0x6755;
constexpr std::uint16_t psn_info_id = 0x6756;
constexpr std::uint16_t psn_data_id_other = 0x6757;  // sent by some systems for data too

// Chunk fields are little-endian; building them from single bytes works for any host byte order
// and alignment.
std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

float read_float(const std::uint8_t* p) {
  const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                             (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  float value;
  static_assert(sizeof value == sizeof bits);
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Text up to a zero byte or the end.
std::string text_of(const std::uint8_t* p, std::size_t length) {
  std::size_t n = 0;
  while (n < length && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Calls `each(id, data, length)` for every whole chunk in [data, data + length).
template <typename Each>
void walk_chunks(const std::uint8_t* data, std::size_t length, Each&& each) {
  std::size_t at = 0;
  // The size check below keeps `at` within `length`, so the subtraction cannot wrap. One to three
  // leftover bytes are ignored.
  while (length - at >= 4) {
    const std::uint16_t id = read16(data + at);
    // The top bit flags sub-chunks and is not part of the length: 0x800C means 12 bytes.
    const std::size_t size = read16(data + at + 2) & 0x7fff;
    if (size > length - at - 4) return;  // runs past its parent: this level ends
    each(id, data + at + 4, size);
    at += 4 + size;
  }
}

void read_tracker_list(const std::uint8_t* data, std::size_t length, bool info, PsnPacket& packet) {
  walk_chunks(data, length, [&](std::uint16_t id, const std::uint8_t* body, std::size_t size) {
    // Returns from the callback only: the walk goes on, but further trackers are dropped.
    if (packet.trackers.size() >= psn_trackers_per_packet) return;
    // The reference stays valid because the inner walk adds no trackers. A tracker without a
    // readable position is still kept, with has_position false.
    PsnTrackerChunk& tracker = packet.trackers.emplace_back();
    tracker.id = id;
    walk_chunks(body, size, [&](std::uint16_t sub, const std::uint8_t* p, std::size_t n) {
      if (info) {
        if (sub == 0 || sub == 3) tracker.name = text_of(p, n);
      } else if (sub == 0 && n >= 12) {
        tracker.position[0] = read_float(p);
        tracker.position[1] = read_float(p + 4);
        tracker.position[2] = read_float(p + 8);
        tracker.has_position = true;
      }
    });
  });
}

}  // namespace

bool parse_psn_packet(const std::uint8_t* data, std::size_t length, PsnPacket& packet) {
  packet.is_info = false;
  packet.system_name.clear();
  packet.trackers.clear();
  if (!data || length < 4) return false;
  const std::uint16_t root = read16(data);
  if (root == psn_info_id) {
    packet.is_info = true;
  } else if (root != psn_data_id && root != psn_data_id_other) {
    return false;
  }
  std::size_t size = read16(data + 2) & 0x7fff;
  // A root length of 0 or one beyond the packet is replaced by what was received: 200 declared in
  // a 100-byte packet becomes 96.
  if (size == 0 || size > length - 4) size = length - 4;
  const bool info = packet.is_info;
  walk_chunks(data + 4, size, [&](std::uint16_t id, const std::uint8_t* body, std::size_t n) {
    if (id == 0) {
      if (info && n > 12) packet.system_name = text_of(body + 12, n - 12);
    } else if (id == 1) {
      if (!info) {
        read_tracker_list(body, n, false, packet);
      } else if (n >= 4 && (read16(body + 2) & 0x7fffu) + 4u <= n) {
        read_tracker_list(body, n, true, packet);
      } else {
        packet.system_name = text_of(body, n);
      }
    } else if (id == 2 && info) {
      read_tracker_list(body, n, true, packet);
    }
  });
  return true;
}

// Addresses are compared as text, so both sides must be written in the same form.
bool is_local_address(const std::string& address, const std::vector<std::string>& local_addresses) {
  if (address.rfind("127.", 0) == 0) return true;
  for (const std::string& a : local_addresses)
    if (a == address) return true;
  return false;
}

int psn_source_class(bool local, const std::string& system_name) {
  if (!local) return 0;
  if (system_name == psn_own_system_name) return 1;
  return system_name.empty() ? 2 : 0;
}

bool psn_source_listed(int source_class, double seconds_since_first_heard, bool show_own) {
  // Class 1 is listed only with `show_own`; class 2 appears once 2.0 seconds have passed.
  return show_own || source_class == 0 || (source_class == 2 && seconds_since_first_heard >= 2.0);
}

}  // namespace vh
