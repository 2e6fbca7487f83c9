#pragma once
// The anchors' JSON texts: framing the objects out of each sender's datagrams, reading an
// object as a UwbMessage, and the commands sent back to an anchor.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracking/records.h"

namespace tindrel {

// The most text a sender may leave pending without closing its object.
inline constexpr std::size_t pending_text_limit = 8192;

// Appends the text to the sender's pending text and takes out every complete JSON object, in
// order. Braces are counted outside strings only (minding escapes), so a "}" inside a text
// value does not end its object. Text in front of a taken object is dropped; an incomplete
// object stays pending, and a pending text longer than 8192 bytes is emptied.
std::vector<std::string> take_json_objects(std::string& pending, std::string_view text);

// Reads one framed object from a datagram of `sender_address` read at `time` (steady seconds).
// `valid` is false for anything but a JSON object with a non-empty "eui" and "type" text, and
// when "eui", "type", "ip" or a distance's "target_eui" is present but no text. "ip" names
// where commands go only when it is a unicast IPv4 address; otherwise the sender's address.
// A "distance_mm" that is missing, null, no number or not above 0 is read as no range.
UwbMessage parse_uwb_message(std::string_view text, const std::string& sender_address, double time);

// The text written inside a JSON string: quote, backslash and control characters escaped,
// every other byte as it is (an EUI of hex groups comes out unchanged).
std::string json_string_body(std::string_view text);

// The commands to an anchor, each one datagram of JSON without spaces.
std::string range_now_json();
std::string clear_trackers_json();
std::string add_tracker_json(std::uint32_t mac16, std::string_view eui);
struct ScheduleSlot {
    std::uint16_t tracker_mac16 = 0;
    std::int32_t offset_ms = 0;
};
std::string set_schedule_json(std::int32_t cycle_ms, std::int32_t anchor_offset_ms, bool master,
                              const std::vector<ScheduleSlot>& slots);
std::string calib_idle_json();
std::string calib_range_json(std::uint32_t target_mac16, std::string_view target_eui, std::int32_t count);
std::string calib_origin_json(std::int32_t count);

// The short address of an EUI of exactly eight ":"-separated hex groups: the seventh group
// times 256 plus the eighth, each read as a whole hexadecimal number; 0 for any other text.
std::uint16_t mac16_of_eui(std::string_view eui);

// True for a text written as an EUI: eight groups of one or two hex digits joined by ":", or
// hex digits alone as the operator types them (at most 31). Only such a device is offered to
// be added.
bool is_eui(std::string_view text);

// The ranging plan's reading: up to two hex digits of the group after the last ":" and of the
// one before it ("%2x"); nothing when there are fewer than two ":" or a group cannot be read.
std::optional<std::uint16_t> plan_mac16(const std::string& eui);

}  // namespace tindrel
