// Bytes per second of the content hash over 256 MiB in memory, fed in 4 MiB pieces as a file
// reader does, against XXH64 (same stripe loop) and memcpy (memory bandwidth), measured in
// alternating rounds so that all three see the same machine state.
#include "app/content_hash.h"

#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::size_t total_bytes = 256u << 20;
// total_bytes is exactly 64 pieces, so the loops below need no shorter last piece; a size that
// does not divide it would run past the end of the data.
constexpr std::size_t piece = 4u << 20;

// Wall time of one call, taken on the steady clock so that a change of the system time cannot
// distort it.
double seconds_of(auto&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, and max raises that to one round, so best times are
    // always measured.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<unsigned char> data(total_bytes), copy(total_bytes);
    // The fixed seed gives the same data on every run.
    std::mt19937_64 gen(1);
    for (std::size_t i = 0; i < total_bytes; i += 8) {
        const std::uint64_t v = gen();
        std::memcpy(data.data() + i, &v, 8);
    }
    std::memset(copy.data(), 1, copy.size());  // fault the pages in before timing

    // Each result is added to a volatile, so the compiler cannot drop the work as unused.
    volatile std::uint64_t sink = 0;
    // The shortest time of each is kept, which discards rounds slowed by other activity; 1e9
    // seconds merely loses to the first real measurement.
    double best_ours = 1e9, best_xx = 1e9, best_copy = 1e9;
    for (int r = 0; r < rounds; ++r) {
        best_ours = std::min(best_ours, seconds_of([&] {
                                 vh::ContentHasher h;
                                 for (std::size_t at = 0; at < total_bytes; at += piece)
                                     h.update(data.data() + at, piece);
                                 sink = sink + h.finish().first;
                             }));
        best_xx = std::min(best_xx, seconds_of([&] {
                               XXH64_state_t* s = XXH64_createState();
                               XXH64_reset(s, 0);
                               for (std::size_t at = 0; at < total_bytes; at += piece)
                                   XXH64_update(s, data.data() + at, piece);
                               sink = sink + XXH64_digest(s);
                               XXH64_freeState(s);
                           }));
        best_copy = std::min(best_copy, seconds_of([&] {
                                 for (std::size_t at = 0; at < total_bytes; at += piece)
                                     std::memcpy(copy.data() + at, data.data() + at, piece);
                                 sink = sink + copy[total_bytes / 2];
                             }));
    }

    // Decimal gigabytes: 256 MiB is about 0.268 GB, so a best time of 0.02 s prints as 13.42 GB/s.
    const double gb = static_cast<double>(total_bytes) / 1e9;
    std::printf("content hash over 256 MiB in 4 MiB pieces, best of %d rounds\n", rounds);
    std::printf("  content hash  %7.2f GB/s\n", gb / best_ours);
    std::printf("  XXH64         %7.2f GB/s\n", gb / best_xx);
    std::printf("  memcpy        %7.2f GB/s\n", gb / best_copy);
    // Both handle the same bytes, so the times divided the other way round give the speed ratio:
    // 0.020 s for XXH64 against 0.025 s for the content hash is 0.800.
    std::printf("  ratio to XXH64  %.3f (goal at least 0.8)\n", best_xx / best_ours);
    std::printf("  ratio to memcpy %.3f\n", best_copy / best_ours);
    return 0;
}
