// Helpers of the tracking tests: the test program's private network, a Python console that
// sends crafted sACN, temporary folders and files, and waiting for a condition.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/subprocess.h"

namespace tindrel::test {

// True when this process runs in a network namespace of its own, made before main with
// loopback up and a route for multicast, so every test program can use UDP 5568 alone.
bool private_network(std::string& why);

// Runs a program with arguments; its exit code, -1 when it did not run (output in `output`).
int run(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr);

// Sends the packets of a JSON spec (see sacn_send.py) and waits for the sender to end.
int send_sacn(const std::string& spec);
// Starts the sender and returns at once; the sender ends by itself (or with the object).
std::unique_ptr<vh::Subprocess> start_sacn(const std::string& spec);

// Polls `done` every 5 ms until it holds or `seconds` pass.
bool wait_until(const std::function<bool()>& done, double seconds);

std::int64_t now_ns();

struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace tindrel::test
