// Any bytes as a device's answer to the WebSocket upgrade.
#include "fuzz/fuzz_target.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/websocket.h"

namespace vh_fuzz_ws_accept {

VH_FUZZ_TARGET(ws_accept)(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  bool accepted = false;
  std::string problem;
  const std::size_t n = vh::ws_check_accept(answer, "dGhlIHNhbXBsZSBub25jZQ==", accepted, problem);
  // Zero means the answer is still incomplete, so it is wrong once the blank line ending the
  // headers is there.
  if (n == 0) {
    if (answer.find("\r\n\r\n") != std::string_view::npos) std::abort();
    return 0;
  }
  // A length past the input is refused before substr uses it.
  if (n > size || answer.substr(n - 4, 4) != "\r\n\r\n") std::abort();
  // A problem is given exactly when the answer is refused.
  if (accepted != problem.empty()) std::abort();
  return 0;
}

}  // namespace vh_fuzz_ws_accept
