#pragma once
// Reading PosiStageNet packets, and which of the sources heard this computer sends itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

struct PsnTrackerChunk {
  std::int32_t id = 0;  // unsigned 16-bit as read
  bool has_position = false;
  float position[3] = {0, 0, 0};  // metres as sent
  std::string name;               // info packets only
};

struct PsnPacket {
  bool is_info = false;
  std::string system_name;  // empty when the packet names none
  std::vector<PsnTrackerChunk> trackers;
};

// Trackers read from one packet; the rest are skipped.
inline constexpr std::size_t psn_trackers_per_packet = 1024;

// An info or data packet; false for anything else. Lengths that run past their parent end the
// walk of that level rather than the packet.
bool parse_psn_packet(const std::uint8_t* data, std::size_t length, PsnPacket& packet);

// Our own PosiStageNet output calls itself this.
inline constexpr const char* psn_own_system_name = "Tindrel";

// A loopback address ("127.") or one of the listed addresses of this computer.
bool is_local_address(const std::string& address, const std::vector<std::string>& local_addresses);
// 0 another computer's source (or a local one with another name), 1 this computer's own
// Tindrel stream, 2 a local source whose name has not arrived yet.
int psn_source_class(bool local, const std::string& system_name);
// Whether a source appears in the lists: a local source without a name yet waits 2 s for one.
bool psn_source_listed(int source_class, double seconds_since_first_heard, bool show_own);

}  // namespace vh
