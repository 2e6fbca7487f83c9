#pragma once
// SHA-1 (FIPS 180-4), for the WebSocket handshake's accept check.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vh {

using Sha1Digest = std::array<std::uint8_t, 20>;

Sha1Digest sha1(const void* data, std::size_t size);
inline Sha1Digest sha1(std::string_view bytes) { return sha1(bytes.data(), bytes.size()); }

}  // namespace vh
