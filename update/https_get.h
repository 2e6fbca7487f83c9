#pragma once
// HTTPS GET for update lists and packages: https only (redirects too), certificate and host
// name checked against the system's certificate store, port 443 only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#if VH_UPDATE_TEST_TRANSPORT
#include <array>
#include <optional>
#endif

namespace vh::update {

// (bytes received so far, bytes expected: the Content-Length, 0 when the server sent none).
// Called after every chunk and about once a second while nothing arrives; false stops the
// transfer with the error "stopped".
using Progress = std::function<bool(std::uint64_t received, std::uint64_t expected)>;

inline constexpr const char* user_agent = "vanehost-updater/1.0";

// The body goes into `bytes` and/or `out`, whichever are given. Only status 200 is taken; an
// error reply's body never reaches them. False with a short text in `error`.
bool https_get(const std::string& url, std::vector<std::uint8_t>* bytes, std::ostream* out, std::string& error,
               const Progress& progress);

// Streams the body into `file` (made afresh, a link in its place is not followed). A failed
// or stopped transfer leaves a partial file, which the caller deletes.
bool open_download_file(const std::string& url, const std::filesystem::path& file, std::string& error,
                        const Progress& progress);

// This user's own folder for downloads inside the system's temporary folder (made with mode
// 0700 and checked to be ours: the shared temporary folder is open to every user). Empty with
// `error` set when it cannot be had.
std::filesystem::path temp_folder(std::string& error);

// "https://" + host + path. False when the URL is not https, names no host, or names a port
// in its host (updates come from port 443 only); `error` then says which.
bool split_https_url(const std::string& url, std::string& host, std::string& path, std::string& error);

#if VH_UPDATE_TEST_TRANSPORT
// Test builds only: a test's own certificate authority, host mappings ("host:443:127.0.0.1:
// port", as curl's connect-to takes them), update host and signing key. Never compiled into
// the program.
struct TestTransport {
    std::string ca_file;
    std::vector<std::string> connect_to;
    std::string host;
    std::optional<std::array<std::uint8_t, 32>> public_key;
};
void set_test_transport(const TestTransport& transport);
TestTransport test_transport();
#endif

}  // namespace vh::update
