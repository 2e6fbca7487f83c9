#pragma once
// The signed update list: its JSON, the version comparison, the Ed25519 check of the list's
// exact bytes and the BLAKE2b-256 digest of a package.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vh::update {

// The key of this build in a list's "builds", and the program file its package holds.
inline constexpr const char* platform_key = "linux-x64";
inline constexpr const char* package_program = "vanehost";

struct BuildInfo {
    std::string url;
    std::string blake2b;
    std::uint64_t size = 0;  // 0: unknown
    bool has_build = false;  // url and blake2b both given
};

struct ManifestInfo {
    std::string version;
    std::string notes;
    BuildInfo build;  // the entry for the platform asked for
    bool ok = false;  // the list was read and names a version
};

using PublicKey = std::array<std::uint8_t, 32>;

// Reads a list (strict JSON, "schema" 1) for one platform key. Never throws.
ManifestInfo read_manifest(std::span<const std::uint8_t> bytes, const std::string& platform);

// Dotted integers, each piece read the way strtol does ("3-beta" is 3; no number or one out
// of 32-bit range is 0). A point at the end adds no part.
std::vector<std::int32_t> split_version(const std::string& text);
// True when a is newer than b (the shorter padded with zeros; 1.2 equals 1.2.0).
bool is_newer_version(const std::string& a, const std::string& b);

// The list's signature checks out: exactly 64 bytes, a list that is not empty, and a standard
// Ed25519 (RFC 8032) signature by the key over the bytes as they are.
bool signature_checks(std::span<const std::uint8_t> list, std::span<const std::uint8_t> signature,
                      const PublicKey& key);

// BLAKE2b with a 32-byte digest (not a cut BLAKE2b-512), as 64 lower-case hex digits.
std::string blake2b_256_hex(std::span<const std::uint8_t> bytes);
// The same digest of a file read in pieces, so a package of any size is checked without
// holding it in memory. False when the file cannot be read.
bool blake2b_256_hex_of_file(const std::filesystem::path& file, std::string& hex);
// The bytes' digest equals the expected one (64 hex digits, either case).
bool blake2b_hex_matches(std::span<const std::uint8_t> bytes, const std::string& expected);

// False when the crypto library could not start (then nothing verifies). Safe to call from
// any thread, any number of times.
bool crypto_ready();

}  // namespace vh::update
