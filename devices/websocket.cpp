/*
 * Builds the client's side of a websocket connection as byte strings and parses what comes back,
 * without touching a socket. The key text goes into the upgrade request and again into the check
 * of the answer, whose returned count is where frame bytes begin. Those go to feed(), after which
 * ws_parse is called until it returns false.
 */
#include "devices/websocket.h"

#include <cstring>

#include "devices/base64.h"
#include "devices/sha1.h"

namespace vh {

namespace {

// Fixed by the websocket standard; a changed character would make every genuine answer fail the
// check.
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of `needle` (lower-case) in `text`, ignoring the case of ASCII letters; npos if absent.
std::size_t find_no_case(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < needle.size() && lower_ascii(text[i + j]) == needle[j]) ++j;
    if (j == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Sets the final bit on every frame, so a message is never split. The length takes the shortest
// form: 125 fits the second byte, while 300 becomes 126 followed by 0x01 0x2C. The 0x80 in the
// second byte marks the payload as masked, as a client's frames must be.
std::string frame_header(std::uint8_t opcode, std::size_t length, const WsMask& mask) {
  std::string out;
  out += static_cast<char>(0x80 | (opcode & 0x0F));
  if (length <= 125) {
    out += static_cast<char>(0x80 | length);
  } else if (length <= 0xFFFF) {
    out += static_cast<char>(0x80 | 126);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
  } else {
    out += static_cast<char>(0x80 | 127);
    const std::uint64_t n = length;
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
  }
  for (std::uint8_t m : mask) out += static_cast<char>(m);
  return out;
}

// The mask index counts from the payload's first byte, not from the start of the string: after a
// 6-byte header, using the string's offset would begin with the wrong mask byte.
void append_masked(std::string& out, std::string_view payload, const WsMask& mask) {
  const std::size_t start = out.size();
  out.resize(start + payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i)
    out[start + i] = static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]);
}

}  // namespace

std::string ws_key_text(const std::array<std::uint8_t, 16>& random_bytes) {
  return base64_encode(random_bytes.data(), random_bytes.size());
}

std::string ws_upgrade_request(std::string_view host, std::int32_t port, std::string_view path,
                               std::string_view key) {
  std::string out = "GET ";
  out += path;
  out += " HTTP/1.1\r\nHost: ";
  out += host;
  out += ':';
  out += std::to_string(port);
  out += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
  out += key;
  out += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  return out;
}

// Returns 0 and leaves both outputs untouched until the blank line has arrived, so the caller
// retries with more bytes. Any other result is the header's length, and the outputs then hold the
// verdict.
std::size_t ws_check_accept(std::string_view received, std::string_view key, bool& accepted,
                            std::string& problem) {
  const std::size_t end = received.find("\r\n\r\n");
  if (end == std::string_view::npos) return 0;
  const std::string_view header = received.substr(0, end);
  accepted = false;
  problem.clear();

  if (header.substr(0, 12) != "HTTP/1.1 101") {
    const std::size_t line_end = header.find("\r\n");
    problem = "the Tavik did not switch to a websocket (";
    problem += header.substr(0, line_end);
    problem += ')';
    return end + 4;
  }
  // The leading line break ties the match to the start of a header line, so the name inside
  // another field's value is not taken for it.
  constexpr std::string_view field = "\r\nsec-websocket-accept:";
  const std::size_t at = find_no_case(header, field);
  if (at == std::string_view::npos) {
    problem = "no Sec-WebSocket-Accept in the answer";
    return end + 4;
  }
  std::string_view value = header.substr(at + field.size());
  // The last field has no line break left after the cut above; find then gives npos and the whole
  // rest is kept.
  value = value.substr(0, value.find("\r\n"));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);

  // The digest covers the key's base64 text as sent, not the 16 bytes behind it.
  std::string keyed(key);
  keyed += kAcceptGuid;
  const Sha1Digest digest = sha1(keyed);
  if (value == base64_encode(digest.data(), digest.size())) {
    accepted = true;
  } else {
    problem = "the answer's Sec-WebSocket-Accept is wrong";
  }
  return end + 4;
}

std::string ws_frame(std::uint8_t opcode, std::string_view payload, const WsMask& mask) {
  std::string out = frame_header(opcode, payload.size(), mask);
  append_masked(out, payload, mask);
  return out;
}

// A control frame carries at most 125 bytes; the code takes two, which leaves 123 for the reason.
std::string ws_close_frame(std::uint16_t code, std::string_view reason, const WsMask& mask) {
  std::string payload;
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  payload += reason.substr(0, 123);
  return ws_frame(8, payload, mask);
}

void WsParser::feed(std::string_view bytes) {
  if (broken) return;  // the connection is ending; keep nothing more
  // Parsed bytes are dropped when nothing else is left or 64 KiB have gathered, which spares
  // moving the remainder on every call.
  if (taken > 0 && (taken == buffer.size() || taken >= 64 * 1024)) {
    buffer.erase(0, taken);
    taken = 0;
  }
  buffer.append(bytes.data(), bytes.size());
}

// False means either that more bytes are needed or that the connection is broken; p.broken tells
// which. An incomplete frame consumes nothing and is read again from its first byte on the next
// call.
bool ws_parse(WsParser& p, WsFrame& out) {
  for (;;) {
    if (p.broken) return false;
    const std::string_view data = std::string_view(p.buffer).substr(p.taken);
    if (data.size() < 2) return false;
    const auto b0 = static_cast<std::uint8_t>(data[0]);
    const auto b1 = static_cast<std::uint8_t>(data[1]);
    std::size_t header = 2;
    std::uint64_t length = b1 & 0x7F;
    if (length == 126 || length == 127) {
      const std::size_t extra = length == 126 ? 2 : 8;
      if (data.size() < 2 + extra) return false;
      length = 0;
      for (std::size_t i = 0; i < extra; ++i) length = length << 8 | static_cast<std::uint8_t>(data[2 + i]);
      header += extra;
    }
    // A device never masks, and nothing it sends may exceed 1 MiB: decided before the payload.
    if ((b1 & 0x80) != 0 || length > WsParser::max_message) {
      p.broken = true;
      return false;
    }
    if (data.size() - header < length) return false;
    const std::string_view payload = data.substr(header, static_cast<std::size_t>(length));
    // Moves just the offset, so the payload view into the buffer stays valid below.
    p.taken += header + static_cast<std::size_t>(length);

    const int opcode = b0 & 0x0F;
    const bool fin = (b0 & 0x80) != 0;
    // Control frames may arrive between the fragments of a message; they are returned at once and
    // leave the gathered part alone.
    if (opcode >= 8) {
      out = WsFrame{};
      out.opcode = opcode;
      if (opcode == 8 && payload.size() >= 2) {
        // The code is big-endian: 0x03 0xE8 gives 1000.
        out.close_code = static_cast<std::uint8_t>(payload[0]) << 8 | static_cast<std::uint8_t>(payload[1]);
        out.close_reason.assign(payload.substr(2));
      } else {
        out.payload.assign(payload);
      }
      return true;
    }
    if (opcode != 0) {
      p.message.assign(payload);
      p.message_opcode = static_cast<std::uint8_t>(opcode);
      p.in_message = true;
    } else if (p.in_message) {
      // The limit holds for the joined message too: fragments of 700 and 400 KiB each pass the
      // frame check but together exceed 1 MiB.
      if (p.message.size() + payload.size() > WsParser::max_message) {
        p.broken = true;
        p.message.clear();
        return false;
      }
      p.message.append(payload);
    } else {
      continue;  // a continuation of nothing
    }
    if (fin) {
      out = WsFrame{};
      out.opcode = p.message_opcode;
      out.payload = std::move(p.message);
      // A moved-from string has unspecified content, so it is emptied explicitly.
      p.message.clear();
      p.in_message = false;
      return true;
    }
  }
}

}  // namespace vh
