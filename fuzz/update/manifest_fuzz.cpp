// Update lists as the server may send them once their signature checked out, and version
// texts of any shape.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "update/manifest.h"

namespace vh_fuzz_update_manifest {

VH_FUZZ_TARGET(update_manifest)(const uint8_t* data, size_t size) {
    using namespace vh::update;
    const std::span<const std::uint8_t> bytes(data, size);
    const ManifestInfo m = read_manifest(bytes, platform_key);
    if (m.ok && m.version.empty()) std::abort();
    if (m.build.has_build && (m.build.url.empty() || m.build.blake2b.empty())) std::abort();

    // The text split in two as two versions: the order is strict.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t half = text.find('\n');
    const std::string a = text.substr(0, half);
    const std::string b = half == std::string::npos ? std::string() : text.substr(half + 1);
    if (is_newer_version(a, a)) std::abort();
    if (is_newer_version(a, b) && is_newer_version(b, a)) std::abort();

    // A signature check on whatever comes: never believed.
    static const PublicKey key = {0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe,
                                  0xd3, 0xc9, 0x64, 0x07, 0x3a, 0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6,
                                  0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
    if (size >= 64 && signature_checks(bytes.subspan(64), bytes.first(64), key) && size > 64) {
        // Only a real signature by the RFC 8032 test key can pass; the fuzzer cannot make one.
        std::abort();
    }
    (void)blake2b_hex_matches(bytes, text);
    return 0;
}

}  // namespace vh_fuzz_update_manifest
