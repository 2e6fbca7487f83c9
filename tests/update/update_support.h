#pragma once
// What the updater's tests share: scratch folders, outside tools as peers (openssl, tar, gzip,
// python), a signing key of the test's own, and a loopback HTTPS server with a test
// certificate authority that the test build's transport is pointed at.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "update/manifest.h"

namespace vh::test {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& prefix = "vh-update");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path operator/(const std::string& name) const { return path / name; }
};

// The bytes of a text.
inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }
// A file's permission bits (without following a link); 0 when it does not exist.
unsigned mode_of(const fs::path& p);

std::string read_text(const fs::path& path);
std::vector<std::uint8_t> read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::string& bytes);
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes);

// Runs a program with arguments (no shell) and gives its exit code; output and error merged.
int run_tool(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr);
// Runs a shell script in `folder`.
int run_shell(const fs::path& folder, const std::string& script, std::string* output = nullptr);
// Debian's python (not the one first on PATH), running a script given as text.
int run_python(const fs::path& folder, const std::string& script, std::string* output = nullptr);

// Every path under `folder`, relative, folders marked with a trailing "/", sorted.
std::vector<std::string> tree(const fs::path& folder);

// An Ed25519 key pair made with openssl.
class SigningKey {
public:
    explicit SigningKey(const fs::path& folder);
    const update::PublicKey& public_key() const { return public_key_; }
    // The 64-byte signature of a file's bytes, made by openssl.
    std::vector<std::uint8_t> sign(const fs::path& file) const;
    // Signs `file` into file + ".sig".
    void sign_beside(const fs::path& file) const;

private:
    fs::path key_file_;
    update::PublicKey public_key_{};
};

// The test's update server: python's http.server over TLS on loopback, reached as
// "updates.vanehost.test" (certificate good for that name) and "wrongname.vanehost.test"
// (a port whose certificate names other.vanehost.test). Inside a network namespace of the
// process's own when the system allows one.
class LoopbackServer {
public:
    static constexpr const char* host = "updates.vanehost.test";
    static constexpr const char* wrong_name_host = "wrongname.vanehost.test";

    // Serves `root`; sets the test transport (CA, host mapping, update host, `key`).
    LoopbackServer(const fs::path& root, const update::PublicKey& key);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url(const std::string& path) const { return std::string("https://") + host + path; }
    int port() const { return port_; }
    const fs::path& ca_file() const { return ca_file_; }
    // "updates.vanehost.test:443:127.0.0.1:port", for curl's --connect-to.
    std::string connect_to() const;
    bool in_private_network() const { return private_network_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    fs::path ca_file_;
    int port_ = 0;
    bool private_network_ = false;
};

}  // namespace vh::test
