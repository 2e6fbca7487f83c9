// The probe's HAP unpacking figure: our Snappy decoder on the unpack test stream against
// libsnappy's RawUncompress on the same bytes, with a 4 MiB memcpy as the memory's own limit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <snappy.h>

#include "machine/machine_probe.h"
#include "media/snappy.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best bytes per second over `rounds` batches of about 0.2 s each.
template <class F>
double best_rate(F unpack, size_t bytes, int rounds) {
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        int n = 0;
        const auto t0 = Clock::now();
        double s = 0;
        // The clock is checked after each call, so a batch has at least one call and may run past
        // 0.2 s. The rate divides by the time really taken: 100 calls of 4194304 bytes in 0.21 s
        // give about 2.0 GB/s.
        do {
            unpack();
            ++n;
            s = std::chrono::duration<double>(Clock::now() - t0).count();
        } while (s < 0.2);
        // Other work on the machine can only slow a batch down, so the fastest one is nearest to
        // the true cost.
        best = std::max(best, double(bytes) * n / s);
    }
    return best;
}

}  // namespace

int main() {
    const vh::UnpackTestStream stream = vh::make_unpack_test_stream(4194304);
    std::vector<uint8_t> out(stream.unpacked_length);
    // As long as the unpacked stream, so memcpy writes as many bytes into the same output buffer
    // as the decoders do.
    std::vector<uint8_t> copy_src(stream.unpacked_length, 7);
    const char* in = reinterpret_cast<const char*>(stream.bytes.data());
    // Both decoders fold their result in with &=, which still makes the call after an earlier
    // failure. One failed call anywhere turns the exit code to 1.
    bool ok = true;
    const double ours = best_rate(
        [&] { ok &= vh::snappy_uncompress(stream.bytes.data(), stream.bytes.size(), out.data(), out.size()); },
        stream.unpacked_length, 5);
    const double theirs = best_rate(
        [&] { ok &= snappy::RawUncompress(in, stream.bytes.size(), reinterpret_cast<char*>(out.data())); },
        stream.unpacked_length, 5);
    const double copy = best_rate([&] { std::memcpy(out.data(), copy_src.data(), out.size()); }, out.size(), 5);
    // The probe's own figure for a 0.25 s measurement, to be read against the first line of the
    // table.
    const double probe = vh::MachineProbe::measure_unpacking(0.25);
    std::printf("unpack test stream, %zu bytes packed into %zu\n", stream.unpacked_length, stream.bytes.size());
    std::printf("%-28s %10.0f MB/s\n", "ours (snappy_uncompress)", ours / 1e6);
    std::printf("%-28s %10.0f MB/s\n", "libsnappy RawUncompress", theirs / 1e6);
    std::printf("%-28s %10.0f MB/s\n", "memcpy of 4 MiB", copy / 1e6);
    std::printf("%-28s %10.0f MB/s\n", "measure_unpacking (0.25 s)", probe / 1e6);
    std::printf("ours / libsnappy: %.2f   ours / memcpy: %.2f\n", ours / theirs, ours / copy);
    return ok ? 0 : 1;
}
