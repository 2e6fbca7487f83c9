// PosiStageNet 2.0 packets and their sending from the core's tick.
#include "tracking/psn_sender.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <cstring>

#include "tracking/host.h"
#include "tracking/position_solver.h"

namespace tindrel {

namespace {

// Both ids go out low byte first through put16, so 0x6755 is sent as the bytes 0x55, 0x67.
constexpr std::uint16_t data_packet_id = 0x6755;
constexpr std::uint16_t info_packet_id = 0x6756;
constexpr std::size_t chunk_header = 4;
constexpr std::size_t packet_header_chunk = chunk_header + 12;
constexpr int multicast_ttl = 10;

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

// The bits are copied into an integer and shifted out, so the byte order does not depend on the
// host: 1.0f (0x3f800000) goes out as 00 00 80 3f.
void put_float(std::string& out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}

// A chunk: id, then the data length (15 bits) with the top bit set when the data are chunks.
std::string chunk(std::uint16_t id, const std::string& data, bool has_subchunks) {
    std::string out;
    out.reserve(chunk_header + data.size());
    put16(out, id);
    // A vector's 12 data bytes give 0x000c. A tracker chunk holding two vector chunks has 32 data
    // bytes and the flag, which gives 0x8020.
    put16(out, static_cast<std::uint16_t>((data.size() & 0x7fff) | (has_subchunks ? 0x8000 : 0)));
    out += data;
    return out;
}

std::string vector_chunk(std::uint16_t id, const Vec3& v, float scale) {
    std::string data;
    put_float(data, v.x * scale);
    put_float(data, v.y * scale);
    put_float(data, v.z * scale);
    return chunk(id, data, false);
}

std::string header_chunk(std::uint64_t timestamp_us, std::uint8_t frame_id, std::uint8_t packet_count) {
    std::string data;
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<char>((timestamp_us >> (8 * i)) & 0xff));
    data.push_back(2);  // version 2.0
    data.push_back(0);
    data.push_back(static_cast<char>(frame_id));
    data.push_back(static_cast<char>(packet_count));
    return chunk(0x0000, data, false);
}

// Cuts a text to at most `limit` bytes without splitting a UTF-8 character.
std::string cut_utf8(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte the cut would
    // fall inside a character, so it moves back. With limit 200 and a two-byte character at
    // indexes 199 and 200, the result is 199 bytes long.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Packs the tracker chunks into packets: `fixed` is the root's other chunks (after the header),
// each packet holds as many tracker chunks as fit in the limit (at least one).
std::vector<std::string> pack(std::uint16_t root_id, std::uint16_t list_id, const std::string& fixed,
                              const std::vector<std::string>& tracker_chunks, std::uint8_t frame_id,
                              std::uint64_t timestamp_us) {
    // All the bytes around the tracker chunks: the root's header, the packet header chunk, the
    // fixed chunks and the list's own header. With nothing fixed this is 4 + 16 + 0 + 4 = 24,
    // which leaves 1448 bytes, enough for 40 trackers of 36 bytes, or 27 of 52 bytes when the
    // orientation is sent.
    const std::size_t overhead = chunk_header + packet_header_chunk + fixed.size() + chunk_header;
    std::vector<std::string> lists(1);
    for (const std::string& t : tracker_chunks) {
        // The test for an empty list keeps an oversized first chunk from leaving an empty packet
        // before it.
        if (!lists.back().empty() && overhead + lists.back().size() + t.size() > psn_packet_limit) lists.emplace_back();
        lists.back() += t;
    }
    // PSN counts a frame's packets in one byte.
    if (lists.size() > 255) lists.resize(255);
    std::vector<std::string> packets;
    for (const std::string& list : lists) {
        // The count is read after the cap of 255 above, so it fits its byte and matches the
        // packets really built. Each packet repeats the fixed chunks and the same frame id and
        // timestamp.
        const std::string body = header_chunk(timestamp_us, frame_id, static_cast<std::uint8_t>(lists.size())) + fixed +
                                 chunk(list_id, list, true);
        packets.push_back(chunk(root_id, body, true));
    }
    return packets;
}

}  // namespace

std::vector<std::string> psn_data_packets(const std::vector<PsnTracker>& trackers, std::uint8_t frame_id,
                                          std::uint64_t timestamp_us) {
    std::vector<std::string> chunks;
    for (const PsnTracker& t : trackers) {
        std::string data = vector_chunk(0x0000, t.position_mm, 0.001f) + vector_chunk(0x0001, t.speed_mm_s, 0.001f);
        if (t.send_orientation) data += vector_chunk(0x0002, t.rotation, 1.0f);
        chunks.push_back(chunk(t.id, data, true));
    }
    return pack(data_packet_id, 0x0001, "", chunks, frame_id, timestamp_us);
}

std::vector<std::string> psn_info_packets(const std::vector<PsnTracker>& trackers, std::uint8_t frame_id,
                                          std::uint64_t timestamp_us, std::string_view system_name) {
    // The system name is repeated in each info packet, so its cut at 200 bytes also keeps room for
    // the tracker names.
    const std::string fixed = chunk(0x0001, cut_utf8(std::string(system_name), 200), false);
    // Room for one tracker's name in a packet of its own.
    const std::size_t name_room =
        psn_packet_limit - chunk_header - packet_header_chunk - fixed.size() - 3 * chunk_header;
    // The three further headers in the room above are those of the list, the tracker and the name.
    // For a system name of 7 bytes, fixed is 11 bytes and a name may take 1472 - 4 - 16 - 11 - 12
    // = 1429.
    std::vector<std::string> chunks;
    for (const PsnTracker& t : trackers)
        chunks.push_back(chunk(t.id, chunk(0x0000, cut_utf8(t.name, name_room), false), true));
    return pack(info_packet_id, 0x0002, fixed, chunks, frame_id, timestamp_us);
}

Vec3 rotation_vector(const std::array<float, 4>& quaternion) {
    double x = quaternion[0], y = quaternion[1], z = quaternion[2], w = quaternion[3];
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    // Written as a negated comparison so that a NaN length also ends up as the identity instead of
    // spreading into the packet.
    if (!(length >= 1e-12)) {
        x = y = z = 0.0;
        w = 1.0;
    } else {
        x /= length;
        y /= length;
        z /= length;
        w /= length;
    }
    // The shorter of the two turns a quaternion and its negation describe.
    if (w < 0.0) {
        x = -x;
        y = -y;
        z = -z;
        w = -w;
    }
    // For a unit quaternion this is the sine of half the angle, and (x, y, z) is the axis times
    // that sine. Rounding can push w slightly above 1, so both the root and the acos below are
    // clamped.
    const double s = std::sqrt(std::max(1.0 - w * w, 0.0));
    // Almost no turn: the axis is undefined and the division below would blow up, so the vector is
    // zero.
    if (s < 1e-6) return {};
    // A quarter turn about z, (0, 0, 0.7071, 0.7071), has s = 0.7071 and scale 1.5708 / 0.7071 =
    // 2.2214, so the result is z = 1.5708.
    const double scale = 2.0 * std::acos(std::min(w, 1.0)) / s;
    return {static_cast<float>(x * scale), static_cast<float>(y * scale), static_cast<float>(z * scale)};
}

void Host::send_psn(double now) {
    const NetworkSettings& settings = state.network_settings;
    if (!settings.psn_enabled) {
        psn.socket.reset();
        psn.open = false;
        return;
    }
    if (!psn.open) {
        std::unique_ptr<vh::SocketHandle> socket = vh::open_udp_socket();
        if (!socket) return;  // tried again next tick
        // Multicast leaves with a TTL of 1 by default and stops at the first router; this lets it
        // pass further ones.
        const int ttl = multicast_ttl;
        ::setsockopt(socket->get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        psn.socket = std::move(socket);
        psn.open = true;
        // Zero makes both packet kinds due as soon as the clock is past one second, so a fresh
        // socket need not wait out an old interval.
        psn.last_data_time = psn.last_info_time = 0.0;
    }
    // Applied on each tick, so a newly chosen interface takes effect without opening the socket
    // again.
    if (!settings.psn_interface.empty()) vh::set_multicast_interface(psn.socket->get(), settings.psn_interface);

    const bool data_due = now - psn.last_data_time >= 1.0 / 30.0;
    const bool info_due = now - psn.last_info_time >= 1.0;
    if (!data_due && !info_due) return;

    std::vector<PsnTracker> out;
    for (const auto& [eui, tracker] : state.trackers) {
        if (!tracker.has_position) continue;
        PsnTracker t;
        t.id = static_cast<std::uint16_t>(static_cast<std::uint32_t>(tracker.tracker_id) & 0xffff);
        t.name = tracker.name.empty() ? tracker.eui : tracker.name;
        t.position_mm = tracker.position;
        // The filter's velocity gets the same axis mapping as the output position, but no height
        // offset, which is constant and adds no speed. Without an initialised filter the speed
        // stays zero.
        const auto filter = solver.filters.find(eui);
        if (filter != solver.filters.end() && filter->second.initialised)
            t.speed_mm_s = map_axes(filter->second.velocity, state.axis_orientation);
        t.send_orientation = settings.psn_send_orientation;
        if (t.send_orientation) t.rotation = rotation_vector(tracker.orientation);
        out.push_back(std::move(t));
    }
    // Returns before the send times are touched, so the first tracker to be located goes out
    // without waiting for an interval.
    if (out.empty()) return;

    // Converting a double outside the integer's range is undefined. 1.8e13 s is 1.8e19 us, just
    // under the 64-bit limit of about 1.84e19; times beyond it, negative ones and NaN become 0.
    const std::uint64_t timestamp = now > 0.0 && now < 1.8e13 ? static_cast<std::uint64_t>(now * 1000000.0) : 0;
    if (data_due) {
        psn.last_data_time = now;
        for (const std::string& packet : psn_data_packets(out, psn.frame_id, timestamp))
            vh::udp_send_to(psn.socket->get(), packet, settings.psn_multicast_address, settings.psn_port);
        // Advanced only after the whole frame is sent, since a frame's packets must share one id.
        ++psn.frame_id;
    }
    if (info_due) {
        psn.last_info_time = now;
        for (const std::string& packet : psn_info_packets(out, psn.frame_id, timestamp, "Tindrel"))
            vh::udp_send_to(psn.socket->get(), packet, settings.psn_multicast_address, settings.psn_port);
    }
}

}  // namespace tindrel
