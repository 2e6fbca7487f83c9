#include "update/manifest.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

namespace vh::update {

using nlohmann::json;

namespace {

// A key that is missing gives the fallback; one of another type ends the reading.
bool text_at(const json& object, const char* key, std::string& out) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

bool crypto_ready() {
    static const bool ready = ::sodium_init() >= 0;
    return ready;
}

ManifestInfo read_manifest(std::span<const std::uint8_t> bytes, const std::string& platform) {
    ManifestInfo info;
    const json root = json::parse(bytes.begin(), bytes.end(), nullptr, false, false);
    if (root.is_discarded() || !root.is_object()) return info;
    const auto schema = root.find("schema");
    if (schema == root.end() || !schema->is_number_integer() || schema->get<std::int64_t>() != 1) return info;

    ManifestInfo read;
    if (!text_at(root, "version", read.version) || !text_at(root, "notes", read.notes)) return info;
    const auto builds = root.find("builds");
    if (builds != root.end() && builds->is_object()) {
        const auto entry = builds->find(platform);
        if (entry != builds->end()) {
            if (!entry->is_object()) return info;
            if (!text_at(*entry, "url", read.build.url) || !text_at(*entry, "blake2b", read.build.blake2b)) return info;
            const auto size = entry->find("size");
            if (size != entry->end()) {
                if (!size->is_number_unsigned()) return info;
                read.build.size = size->get<std::uint64_t>();
            }
            read.build.has_build = !read.build.url.empty() && !read.build.blake2b.empty();
        }
    }
    read.ok = !read.version.empty();
    return read;
}

std::vector<std::int32_t> split_version(const std::string& text) {
    std::vector<std::int32_t> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string::npos) dot = text.size();
        const std::string piece = text.substr(start, dot - start);
        start = dot + 1;
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(piece.c_str(), &end, 10);
        const bool in_range = errno != ERANGE && value >= std::numeric_limits<std::int32_t>::min() &&
                              value <= std::numeric_limits<std::int32_t>::max();
        parts.push_back(end != piece.c_str() && in_range ? static_cast<std::int32_t>(value) : 0);
    }
    return parts;
}

bool is_newer_version(const std::string& a, const std::string& b) {
    const std::vector<std::int32_t> x = split_version(a);
    const std::vector<std::int32_t> y = split_version(b);
    const std::size_t n = std::max(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t u = i < x.size() ? x[i] : 0;
        const std::int32_t v = i < y.size() ? y[i] : 0;
        if (u != v) return u > v;
    }
    return false;
}

bool signature_checks(std::span<const std::uint8_t> list, std::span<const std::uint8_t> signature,
                      const PublicKey& key) {
    if (signature.size() != crypto_sign_BYTES || list.empty() || !crypto_ready()) return false;
    return crypto_sign_verify_detached(signature.data(), list.data(), list.size(), key.data()) == 0;
}

std::string blake2b_256_hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, 32> digest{};
    crypto_ready();  // the generic hash needs no set-up, but the library wants it done first
    crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
    static const char hex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 0xF];
    }
    return out;
}

bool blake2b_hex_matches(std::span<const std::uint8_t> bytes, const std::string& expected) {
    if (expected.size() != 64) return false;
    std::string lowered = expected;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return blake2b_256_hex(bytes) == lowered;
}

}  // namespace vh::update
