// The probe's drive figure beside dd reading the same file past the cache:
//   bench_drive_rate [folder] [MiB]   (default: the current folder, 1024 MiB)
// The file is written, flushed, read in turns by both five times, and deleted.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_util.h"
#include "machine/machine_probe.h"

namespace fs = std::filesystem;

namespace {

// O_EXCL makes the open fail when the file is already there, so an existing file is not
// overwritten. The size is rounded up to whole blocks of 4 MiB (1 << 20 words of 4 bytes): asking
// for 10 MiB writes three blocks, 12 MiB.
bool write_file(const fs::path& file, uint64_t bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<uint32_t> block(1 << 20);
    std::mt19937 rng(5);
    bool ok = true;
    for (uint64_t done = 0; ok && done < bytes; done += block.size() * 4) {
        // Fresh random words for each block, so a drive or file system that compresses or
        // deduplicates finds nothing to shrink. The fixed seed repeats the same bytes on every
        // run.
        for (auto& w : block) w = rng();
        ok = ::write(fd, block.data(), block.size() * 4) == static_cast<ssize_t>(block.size() * 4);
    }
    // The data must be on the drive before the first read, or write-back would still be going on
    // during the timed rounds.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// dd run at our own priority, so that other work on the machine slows both alike.
double dd_rate(const fs::path& file) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicated descriptors 1 and 2 do not carry O_CLOEXEC, while both pipe ends do, so dd
    // keeps just its output and error streams. dd prints its summary on the error stream.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    const std::string input = "if=" + file.string();
    // LC_ALL=C keeps the summary in the English wording that the searches below depend on;
    // iflag=direct reads past the page cache.
    const char* argv[] = {"env", "LC_ALL=C", "dd", input.c_str(), "of=/dev/null", "bs=4M", "iflag=direct", nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/usr/bin/env", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // Reading to the end before waitpid keeps dd from blocking on a full pipe. The end arrives
    // because the parent has closed its own write end.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    // From "1073741824 bytes (1.1 GB, 1.0 GiB) copied, 0.5 s, 2.1 GB/s" the byte count is taken
    // from the start of its line and the seconds from just after "copied, ", which is 8 characters
    // long. That gives 1073741824 / 0.5 = 2147483648 bytes per second.
    const size_t at = text.find(" bytes ");
    const size_t copied = text.find("copied, ");
    if (at == std::string::npos || copied == std::string::npos) return 0;
    const size_t line = text.rfind('\n', at);
    const double bytes = std::strtod(text.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr);
    const double seconds = std::strtod(text.c_str() + copied + 8, nullptr);
    return seconds > 0 ? bytes / seconds : 0;
}

using vh::bench::median;

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path();
    const uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    const fs::path file = folder / "drive-rate-bench.bin";
    if (!write_file(file, mib << 20)) {
        std::fprintf(stderr, "could not write %s\n", file.c_str());
        return 1;
    }
    std::vector<double> ours, theirs;
    std::string message;
    for (int round = 0; round < 5; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            // The order swaps each round: ours first in round 0, dd first in round 1. A drive that
            // warms up or slows down over time then weighs on both.
            if ((round + turn) % 2 == 0) {
                const auto r = vh::MachineProbe::measure_drive_reading({file}, 1ull << 30, 4.0, nullptr, nullptr);
                ours.push_back(r.bytes_per_s);
                message = r.message;
            } else {
                theirs.push_back(dd_rate(file));
            }
        }
    }
    // This measurement is given the folder instead of the test file, and it runs once, so its
    // figure is a single result and not a median.
    const auto test_file = vh::MachineProbe::write_and_read(folder, 512ull << 20, 4.0, nullptr, nullptr);
    fs::remove(file);
    std::printf("%llu MiB in %s\n", static_cast<unsigned long long>(mib), folder.c_str());
    std::printf("%-30s %8.0f MB/s  (%s)\n", "measure_drive_reading, median", median(ours) / 1e6, message.c_str());
    std::printf("%-30s %8.0f MB/s\n", "dd iflag=direct bs=4M, median", median(theirs) / 1e6);
    std::printf("%-30s %8.0f MB/s  (%s)\n", "write_and_read, 512 MiB", test_file.bytes_per_s / 1e6, test_file.message.c_str());
    std::printf("ours / dd: %.2f\n", median(ours) / median(theirs));
    return 0;
}
