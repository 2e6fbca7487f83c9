#include "update/manifest.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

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

namespace {

std::string hex_of(const std::array<unsigned char, 32>& digest) {
    static const char hex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace

std::string blake2b_256_hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, 32> digest{};
    crypto_ready();  // the library picks its fastest code here
    crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
    return hex_of(digest);
}

bool blake2b_256_hex_of_file(const std::filesystem::path& file, std::string& hex) {
    hex.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    crypto_ready();
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    std::vector<unsigned char> buffer(std::size_t{1} << 20);
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    ::close(fd);
    std::array<unsigned char, 32> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    if (ok) hex = hex_of(digest);
    return ok;
}

bool blake2b_hex_matches(std::span<const std::uint8_t> bytes, const std::string& expected) {
    if (expected.size() != 64) return false;
    std::string lowered = expected;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return blake2b_256_hex(bytes) == lowered;
}

}  // namespace vh::update
