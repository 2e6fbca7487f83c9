// The probe's drive figure beside dd reading the same file past the cache:
//   bench_drive_rate [folder] [MiB]   (default: the current folder, 1024 MiB)
// The file is written, flushed, read in turns by both five times, and deleted.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/subprocess.h"
#include "machine/machine_probe.h"

namespace fs = std::filesystem;

namespace {

bool write_file(const fs::path& file, uint64_t bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<uint32_t> block(1 << 20);
    std::mt19937 rng(5);
    bool ok = true;
    for (uint64_t done = 0; ok && done < bytes; done += block.size() * 4) {
        for (auto& w : block) w = rng();
        ok = ::write(fd, block.data(), block.size() * 4) == static_cast<ssize_t>(block.size() * 4);
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

double dd_rate(const fs::path& file) {
    std::string out, error;
    int code = -1;
    if (!vh::run_and_capture("/usr/bin/env", {"LC_ALL=C", "dd", "if=" + file.string(), "of=/dev/null", "bs=4M", "iflag=direct"},
                             out, code, error) ||
        code != 0)
        return 0;
    const size_t at = out.find(" bytes ");
    const size_t copied = out.find("copied, ");
    if (at == std::string::npos || copied == std::string::npos) return 0;
    const size_t line = out.rfind('\n', at);
    const double bytes = std::strtod(out.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr);
    const double seconds = std::strtod(out.c_str() + copied + 8, nullptr);
    return seconds > 0 ? bytes / seconds : 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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
            if ((round + turn) % 2 == 0) {
                const auto r = vh::MachineProbe::measure_drive_reading({file}, 1ull << 30, 4.0, nullptr, nullptr);
                ours.push_back(r.bytes_per_s);
                message = r.message;
            } else {
                theirs.push_back(dd_rate(file));
            }
        }
    }
    const auto test_file = vh::MachineProbe::write_and_read(folder, 512ull << 20, 4.0, nullptr, nullptr);
    fs::remove(file);
    std::printf("%llu MiB in %s\n", static_cast<unsigned long long>(mib), folder.c_str());
    std::printf("%-30s %8.0f MB/s  (%s)\n", "measure_drive_reading, median", median(ours) / 1e6, message.c_str());
    std::printf("%-30s %8.0f MB/s\n", "dd iflag=direct bs=4M, median", median(theirs) / 1e6);
    std::printf("%-30s %8.0f MB/s  (%s)\n", "write_and_read, 512 MiB", test_file.bytes_per_s / 1e6, test_file.message.c_str());
    std::printf("ours / dd: %.2f\n", median(ours) / median(theirs));
    return 0;
}
