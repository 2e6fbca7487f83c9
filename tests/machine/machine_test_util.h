// Folders and files for the probe's tests: real files on a real disk.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace vh::test {

constexpr uint64_t MiB = 1 << 20;

inline std::string read_all(const std::filesystem::path& p) {
    std::string text;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// A fresh folder, removed with all it holds. By default on the disk the build is on, so the
// drive reads there are a real drive's (the system's temporary folder may be in memory).
struct Folder {
    std::filesystem::path path;

    explicit Folder(const std::string& prefix, std::filesystem::path base = VH_BINARY_DIR) {
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("could not make a folder " + pattern);
        path = std::filesystem::canonical(pattern);
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// A file of `bytes` random bytes that has reached the drive (a direct read of a file with
// dirty pages would first wait for them to be written).
inline void write_random_file(const std::filesystem::path& file, uint64_t bytes, unsigned seed = 1) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("could not write " + file.string());
    std::mt19937 rng(seed);
    std::vector<uint32_t> block(1 << 18);  // 1 MiB
    for (uint64_t done = 0; done < bytes;) {
        for (auto& w : block) w = rng();
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - done, block.size() * 4));
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            ::close(fd);
            throw std::runtime_error("short write to " + file.string());
        }
        done += n;
    }
    ::fsync(fd);
    ::close(fd);
}

// A file of `bytes` that holds no data blocks: it reads as zeros without touching the drive.
inline void write_sparse_file(const std::filesystem::path& file, uint64_t bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) throw std::runtime_error("no sparse file");
    ::close(fd);
}

// dd reading a file past the cache, run at our own priority (the program's subprocess runner
// lowers it, which under load would slow dd and not us). Bytes per second, 0 when it failed.
inline double dd_direct_rate(const std::filesystem::path& file, std::string& output) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    const std::string input = "if=" + file.string();
    const char* argv[] = {"env", "LC_ALL=C", "dd", input.c_str(), "of=/dev/null", "bs=4M", "iflag=direct", nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/usr/bin/env", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    // "268435456 bytes (268 MB, 256 MiB) copied, 0.18 s, 1.5 GB/s"
    const size_t at = output.find(" bytes ");
    const size_t copied = output.find("copied, ");
    if (at == std::string::npos || copied == std::string::npos) return 0;
    const size_t line = output.rfind('\n', at);
    const double bytes = std::strtod(output.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr);
    const double seconds = std::strtod(output.c_str() + copied + 8, nullptr);
    return seconds > 0 && bytes > 0 ? bytes / seconds : 0;
}

}  // namespace vh::test
