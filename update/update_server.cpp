#include "update/update_server.h"

#include "update/https_get.h"

// Set by the build (see update/CMakeLists.txt); checked there to be a bare host name and 64
// hexadecimal digits.
#ifndef VH_UPDATE_HOST
#define VH_UPDATE_HOST ""
#endif
#ifndef VH_UPDATE_PUBLIC_KEY
#define VH_UPDATE_PUBLIC_KEY ""
#endif

namespace vh::update {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

ListUrls urls_under(const std::string& folder) {
    const std::string base = "https://" + update_host() + folder + "manifest.json";
    return {base, base + ".sig"};
}

}  // namespace

std::string update_host() {
#if VH_UPDATE_TEST_TRANSPORT
    if (std::string host = test_transport().host; !host.empty()) return host;
#endif
    return VH_UPDATE_HOST;
}

bool update_public_key(PublicKey& key) {
#if VH_UPDATE_TEST_TRANSPORT
    if (const auto test = test_transport().public_key) {
        key = *test;
        return true;
    }
#endif
    constexpr std::string_view hex = VH_UPDATE_PUBLIC_KEY;
    if (hex.size() != 2 * key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int hi = hex_value(hex[2 * i]);
        const int lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

ListUrls published_list_urls() { return urls_under("/updates/vanehost/"); }
ListUrls test_list_urls() { return urls_under("/updates/vanehost/test/"); }

}  // namespace vh::update
