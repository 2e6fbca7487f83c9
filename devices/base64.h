#pragma once
// Base64 with the standard alphabet of RFC 4648 and "=" padding: the WebSocket key and the
// pixel map's point bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace vh {

std::string base64_encode(const void* data, std::size_t size);
inline std::string base64_encode(std::string_view bytes) { return base64_encode(bytes.data(), bytes.size()); }

}  // namespace vh
