/*
 * Cuts each sender's text into JSON objects, reads an object as a message, and builds the command
 * texts for the way back. take_json_objects keeps its state in the caller's string between calls,
 * and what it returns is balanced in braces but not yet checked as JSON; parse_uwb_message does
 * that. The builders write JSON by hand and pass free text through json_string_body. The EUI
 * readers differ in strictness: is_eui judges the form, mac16_of_eui wants eight groups, and
 * plan_mac16 looks at the last two only.
 */
#include "tracking/uwb_messages.h"

#include <cfloat>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/sockets.h"

namespace tindrel {

using json = nlohmann::json;

namespace {

// The index just past the "}" that closes the object opening at `open`, or npos.
std::size_t object_end(std::string_view text, std::size_t open) {
    // Depth starts at 0 because the scan begins on the opening brace itself. For {"a":{}} it runs
    // 1, 2, 1, 0, and the index after the last brace is returned.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // A backslash covers exactly one character. In "a\\" the second backslash is used up
            // by the first, so the quote after it still ends the string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '{') ++depth;
        else if (c == '}' && --depth == 0) return i + 1;
    }
    return std::string_view::npos;
}

// Numbers from the network held to the float range, so no conversion is undefined.
float to_float(const json& number) {
    const double d = number.get<double>();
    // 1e39 fits a double but not a float, and comes back as FLT_MAX.
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

// Has to pass before text_of reads the same key, because get<std::string>() throws on a value that
// is not a string. A JSON null counts as present and fails here.
bool text_or_absent(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_string();
}

std::string text_of(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? std::string() : it->get<std::string>();
}

}  // namespace

std::vector<std::string> take_json_objects(std::string& pending, std::string_view text) {
    pending.append(text.data(), text.size());
    std::vector<std::string> objects;
    std::size_t consumed = 0;  // everything before this was taken out or dropped with an object
    for (;;) {
        const std::size_t open = pending.find('{', consumed);
        // Text without any brace stays pending too; it goes when a later object is taken or the
        // limit is passed.
        if (open == std::string::npos) break;
        const std::size_t end = object_end(pending, open);
        if (end == std::string_view::npos) break;
        objects.emplace_back(pending, open, end - open);
        consumed = end;
    }
    // Erased once, after the loop, so the positions found in it stay valid. From x{}{"a" the
    // object {} is taken, consumed is 3, and {"a" waits for the next datagram.
    pending.erase(0, consumed);
    // Tested after the complete objects are out, so a long datagram made of whole objects loses
    // nothing. Exactly 8192 bytes may stay; 8193 are dropped.
    if (pending.size() > pending_text_limit) pending.clear();
    return objects;
}

UwbMessage parse_uwb_message(std::string_view text, const std::string& sender_address, double time) {
    UwbMessage m;
    // The last argument turns exceptions off: malformed text gives a discarded value instead of a
    // throw.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return m;
    if (!text_or_absent(root, "eui") || !text_or_absent(root, "type") || !text_or_absent(root, "ip")) return m;
    const auto distances = root.find("distances");
    const bool has_distances = distances != root.end() && distances->is_array();
    // One target that is no text rejects the whole message before anything is filled in, and lets
    // the later loop call text_of without a throw. Entries that are no objects pass here and only
    // mark the message broken.
    if (has_distances)
        for (const json& d : *distances)
            if (d.is_object() && !text_or_absent(d, "target_eui")) return m;

    m.eui = text_of(root, "eui");
    m.type = text_of(root, "type");
    if (m.eui.empty() || m.type.empty()) return m;
    // A heartbeat counts as coming from an anchor; every other type, known or not, is its own
    // kind. The target kind further down depends on this.
    m.kind = m.type == "heartbeat" ? "anchor" : m.type;
    // A datagram's own "ip" may send an anchor's commands elsewhere: only a unicast address is
    // taken, never a broadcast or multicast one.
    const std::string ip = text_of(root, "ip");
    m.address = !ip.empty() && vh::is_unicast_ipv4(ip) ? ip : sender_address;

    // Both extras are optional. A battery that is no number, or a quat that is not exactly four
    // numbers, leaves its flag untouched and does not make the message invalid.
    if (m.type == "tracker") {
        if (const auto battery = root.find("battery"); battery != root.end() && battery->is_number()) {
            m.has_battery = true;
            m.battery = to_float(*battery);
        }
        if (const auto quat = root.find("quat"); quat != root.end() && quat->is_array() && quat->size() == 4) {
            bool numbers = true;
            for (const json& q : *quat) numbers = numbers && q.is_number();
            if (numbers) {
                m.has_quat = true;
                for (std::size_t i = 0; i < 4; ++i) m.quat[i] = to_float((*quat)[i]);
            }
        }
    }
    m.valid = true;

    // An absent "distances" is normal; one that is present but no array marks the message broken,
    // though it stays valid.
    m.broken = distances != root.end() && !has_distances;
    if (has_distances) {
        // An anchor measures to trackers, and every other kind is taken to measure to anchors.
        const std::string target_kind = m.kind == "anchor" ? "tracker" : "anchor";
        for (const json& d : *distances) {
            if (!d.is_object()) {
                m.broken = true;
                continue;
            }
            UwbDistance distance;
            distance.source_eui = m.eui;
            // This stays the datagram's sender even where "ip" gave the message another address.
            distance.source_address = sender_address;
            distance.target_eui = text_of(d, "target_eui");
            distance.target_kind = target_kind;
            // A distance that is missing, null, no number or not above 0 says nothing of where
            // the target is: no range, never a range of 0 that would place it at the anchor.
            const auto mm = d.find("distance_mm");
            const bool number = mm != d.end() && mm->is_number() && mm->get<double>() > 0.0;
            distance.distance_mm = number ? to_float(*mm) : no_range_mm;
            // The flawed entry is still added to the list; broken only tells that at least one
            // entry was not whole.
            if (!number || distance.target_eui.empty()) m.broken = true;
            distance.time = time;
            m.distances.push_back(std::move(distance));
        }
    }
    return m;
}

std::string json_string_body(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up is negative and would pass for a control
        // character. The unsigned value keeps UTF-8 bytes as they are.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string range_now_json() { return R"({"cmd":"range_now"})"; }

std::string clear_trackers_json() { return R"({"cmd":"clear_trackers"})"; }

// The short address goes out as a decimal number: 0x1234 is written 4660.
std::string add_tracker_json(std::uint32_t mac16, std::string_view eui) {
    return R"({"cmd":"add_tracker","mac16":)" + std::to_string(mac16) + R"(,"eui":")" + json_string_body(eui) + "\"}";
}

std::string set_schedule_json(std::int32_t cycle_ms, std::int32_t anchor_offset_ms, bool master,
                              const std::vector<ScheduleSlot>& slots) {
    std::string out = R"({"cmd":"set_schedule","cycle_ms":)" + std::to_string(cycle_ms) +
                      R"(,"anchor_offset_ms":)" + std::to_string(anchor_offset_ms) + R"(,"master":)" +
                      (master ? "true" : "false") + R"(,"slots":[)";
    bool first = true;
    // The comma goes in front of each slot but the first, so an empty list still gives valid JSON
    // with "slots":[].
    for (const ScheduleSlot& slot : slots) {
        if (!first) out += ',';
        first = false;
        out += R"({"tracker_mac16":)" + std::to_string(slot.tracker_mac16) + R"(,"offset_ms":)" +
               std::to_string(slot.offset_ms) + "}";
    }
    return out + "]}";
}

std::string calib_idle_json() { return R"({"cmd":"calib_idle"})"; }

std::string calib_range_json(std::uint32_t target_mac16, std::string_view target_eui, std::int32_t count) {
    return R"({"cmd":"calib_range","target_mac16":)" + std::to_string(target_mac16) + R"(,"target_eui":")" +
           json_string_body(target_eui) + R"(","count":)" + std::to_string(count) + "}";
}

std::string calib_origin_json(std::int32_t count) {
    return R"({"cmd":"calib_origin","count":)" + std::to_string(count) + "}";
}

std::uint16_t mac16_of_eui(std::string_view eui) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Gives one part more than there are colons. Empty groups are kept as empty parts, which read
    // refuses if they are among the last two.
    for (;;) {
        const std::size_t colon = eui.find(':', start);
        parts.push_back(eui.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() != 8) return 0;
    // A group that is not wholly hexadecimal (or too long to be a number) gives 0, never a throw.
    const auto read = [](std::string_view part, std::uint32_t& value) {
        // Eight hex digits just fill 32 bits, so the sum below cannot overflow.
        if (part.empty() || part.size() > 8) return false;
        value = 0;
        for (const char c : part) {
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return false;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    };
    std::uint32_t high = 0, low = 0;
    // An EUI ending in 00:00 gives 0 as well, so a 0 does not by itself mean unreadable text.
    if (!read(parts[6], high) || !read(parts[7], low)) return 0;
    // Last groups 12 and 34 give 18 * 256 + 52 = 4660. The first six groups are counted but their
    // digits are not checked.
    return static_cast<std::uint16_t>(high * 256u + low);
}

bool is_eui(std::string_view text) {
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    if (text.find(':') == std::string_view::npos) {
        if (text.empty() || text.size() > 31) return false;
        for (const char c : text)
            if (!hex(c)) return false;
        return true;
    }
    int groups = 0;
    std::size_t digits = 0;
    for (const char c : text) {
        if (c == ':') {
            if (digits == 0) return false;
            ++groups;
            digits = 0;
        } else if (hex(c) && digits < 2) {
            ++digits;
        } else {
            return false;
        }
    }
    // Seven colons make eight groups. The last group has no colon after it to check it, so its
    // digits are tested here.
    return digits > 0 && groups == 7;
}

std::optional<std::uint16_t> plan_mac16(const std::string& eui) {
    const std::size_t last = eui.rfind(':');
    // With the colon at index 0, last - 1 would wrap round to the largest position and the second
    // search would cover the whole text again.
    if (last == std::string::npos || last == 0) return std::nullopt;
    const std::size_t before = eui.rfind(':', last - 1);
    if (before == std::string::npos) return std::nullopt;
    unsigned high = 0, low = 0;
    const std::string high_text = eui.substr(before + 1, last - before - 1);
    // A text such as a:12:34 gives 4660 here, while mac16_of_eui returns 0 for it because it lacks
    // eight groups.
    if (std::sscanf(high_text.c_str(), "%2x", &high) != 1) return std::nullopt;
    if (std::sscanf(eui.c_str() + last + 1, "%2x", &low) != 1) return std::nullopt;
    return static_cast<std::uint16_t>(high * 256u + low);
}

}  // namespace tindrel
