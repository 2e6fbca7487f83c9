#pragma once
// PosiStageNet 2.0 output: the trackers' positions, speeds and orientations in data packets,
// their names in info packets, as UDP multicast.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tracking/records.h"

namespace tindrel {

// One tracker as it goes out: metres are made from the millimetres when packed.
struct PsnTracker {
    std::uint16_t id = 0;
    std::string name;
    Vec3 position_mm;
    Vec3 speed_mm_s;
    Vec3 rotation;  // axis times angle, radians
    bool send_orientation = false;
};

// The largest packet built: an Ethernet frame's 1500 bytes less the IP and UDP headers.
inline constexpr std::size_t psn_packet_limit = 1472;

// One frame's data packets: the trackers spread over as many packets as it takes to keep each
// within the limit, each header carrying the frame id and the frame's packet count.
std::vector<std::string> psn_data_packets(const std::vector<PsnTracker>& trackers, std::uint8_t frame_id,
                                          std::uint64_t timestamp_us);
// One frame's info packets (system name and tracker names), spread the same way; a name too
// long for a packet is cut at a UTF-8 character boundary.
std::vector<std::string> psn_info_packets(const std::vector<PsnTracker>& trackers, std::uint8_t frame_id,
                                          std::uint64_t timestamp_us, std::string_view system_name);

// A unit quaternion (x, y, z, w) as a rotation vector: the shorter turn's axis times its angle.
Vec3 rotation_vector(const std::array<float, 4>& quaternion);

}  // namespace tindrel
