// Any bytes as a device's frame stream, fed in pieces of varying size.
// Input: the first byte sets the piece size (1 to 256 bytes); the rest is the stream.
#include "fuzz/fuzz_target.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "devices/websocket.h"

namespace vh_fuzz_ws_frames {

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

VH_FUZZ_TARGET(ws_frames)(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t(data[0]) + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  vh::WsParser parser;
  vh::WsFrame frame;
  bool was_broken = false;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    parser.feed(stream.substr(at, piece));
    while (vh::ws_parse(parser, frame)) {
      check(!was_broken);
      check(frame.payload.size() <= vh::WsParser::max_message);
      check(frame.opcode >= 1 && frame.opcode <= 15);
      check(frame.opcode == 8 || (frame.close_code == 0 && frame.close_reason.empty()));
    }
    check(parser.message.size() <= vh::WsParser::max_message);
    check(!was_broken || parser.broken);
    was_broken = parser.broken;
  }
  return 0;
}

}  // namespace vh_fuzz_ws_frames
