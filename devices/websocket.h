#pragma once
// The WebSocket (RFC 6455) client codec a Tavik connection speaks: the upgrade request, the
// check of the device's answer, masked client frames and a parser of the device's frames.
// No socket and no thread: the connection feeds received bytes in and sends what comes out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vh {

using WsMask = std::array<std::uint8_t, 4>;

// The Sec-WebSocket-Key text of 16 random bytes: 24 characters ending in "==".
std::string ws_key_text(const std::array<std::uint8_t, 16>& random_bytes);

// The upgrade request, byte for byte, with no header but the ones a handshake needs.
std::string ws_upgrade_request(std::string_view host, std::int32_t port, std::string_view path,
                               std::string_view key);

// Decides on the device's answer once its header (up to the blank line) is in `received`:
// returns the header's length with the blank line, or 0 while it is incomplete (nothing
// decided). `accepted` tells whether the device switched and proved it knows the key;
// otherwise `problem` says why not. Bytes past the returned length belong to the frames.
std::size_t ws_check_accept(std::string_view received, std::string_view key, bool& accepted,
                            std::string& problem);

// One client frame: FIN set, masked with `mask`, never fragmented.
std::string ws_frame(std::uint8_t opcode, std::string_view payload, const WsMask& mask);
// A close frame: the code, then at most 123 bytes of the reason (a control frame holds 125).
std::string ws_close_frame(std::uint16_t code, std::string_view reason, const WsMask& mask);

// What the parser yields: a whole message (data opcodes) or one control frame.
struct WsFrame {
  std::int32_t opcode = 0;      // 1 text, 2 binary, 8 close, 9 ping, 10 pong, ...
  std::string payload;          // empty for a close that carries a code
  std::int32_t close_code = 0;  // a close payload's first two bytes; 0 when it has fewer
  std::string close_reason;     // the rest of such a close payload
};

// The frames of one connection; made afresh whenever the connection starts again.
struct WsParser {
  static constexpr std::size_t max_message = 1024 * 1024;  // a frame or a whole message

  std::string buffer;         // received bytes not yet taken as frames (from `taken` on)
  std::size_t taken = 0;      // bytes at the front of buffer already parsed
  std::string message;        // the fragmented message being assembled
  std::uint8_t message_opcode = 0;
  bool in_message = false;
  // The device broke the protocol (a masked frame, a frame or message over 1 MiB). Sticky:
  // nothing more is parsed or buffered.
  bool broken = false;

  void feed(std::string_view bytes);
  // Received bytes not yet taken as frames.
  std::size_t pending() const { return buffer.size() - taken; }
};

// Takes the next whole message or control frame out of the parser's buffer: true when `out`
// was filled. Call again until false, then look at `broken`.
bool ws_parse(WsParser& parser, WsFrame& out);

}  // namespace vh
