// Video reading speed, side by side with peers measured in the same run:
//  - Snappy decompression of HAP texture data, ours against libsnappy;
//  - decoding 1080p and 4K HAP Q frames to texture blocks with 1, 2 and 4 threads, against
//    `ffmpeg -threads 1 -i X -f null -` on the same file (which also converts to RGBA).
// Needs ffmpeg on the PATH. Usage: bench_video_read [seconds per measurement, default 2]
#include "bench/bench_util.h"
#include "media/hap.h"
#include "media/quicktime.h"
#include "media/snappy.h"

#include <snappy.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vh::bench::Clock;

using vh::bench::seconds_since;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct Movie {
    std::string path;
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> samples;
};

bool load(Movie& m) {
    vh::MovReader r;
    std::string error;
    if (!r.open(m.path, error)) {
        std::fprintf(stderr, "%s: %s\n", m.path.c_str(), error.c_str());
        return false;
    }
    const auto* t = r.video_track();
    if (!t) return false;
    m.width = t->width;
    m.height = t->height;
    for (const auto& s : t->samples) {
        m.samples.emplace_back();
        if (!r.read_sample(s, m.samples.back())) return false;
    }
    return true;
}

// Times `fn` (which handles `units` per call) for about `budget` seconds; returns units per second.
using vh::bench::rate;

// Two contenders measured in alternating short rounds (the machine is shared); the best round
// of each counts, which is the least disturbed by other work.
template <class A, class B>
std::pair<double, double> compare(double budget, double units, A&& a, B&& b) {
    double best_a = 0, best_b = 0;
    a();
    b();
    auto t_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(budget));
    while (Clock::now() < t_end) {
        auto t0 = Clock::now();
        a();
        best_a = std::max(best_a, units / seconds_since(t0));
        t0 = Clock::now();
        b();
        best_b = std::max(best_b, units / seconds_since(t0));
    }
    return {best_a, best_b};
}

} // namespace

int main(int argc, char** argv) {
    const double budget = argc > 1 ? std::atof(argv[1]) : 2.0;
    namespace fs = std::filesystem;
    const fs::path dir = vh::bench::make_temp_folder("vh-bench-");
    if (dir.empty()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }

    struct Source {
        const char* label;
        const char* size;
        int frames;
    } sources[] = {{"1080p", "1920x1080", 60}, {"4K", "3840x2160", 20}};

    std::vector<Movie> movies;
    for (const auto& s : sources) {
        Movie m;
        m.path = (dir / (std::string(s.label) + ".mov")).string();
        // A moving picture with fine detail, so Snappy has real work to do.
        const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"testsrc2=size=" +
                                std::string(s.size) + ":rate=30,noise=alls=6:allf=t\" -frames:v " +
                                std::to_string(s.frames) +
                                " -c:v hap -format hap_q -chunks 8 -compressor snappy \"" + m.path + "\"";
        if (!run(cmd) || !load(m)) {
            std::fprintf(stderr, "Could not make the %s test movie with ffmpeg.\n", s.label);
            return 1;
        }
        movies.push_back(std::move(m));
    }

    // Snappy: every chunk of the 1080p movie's frames, decompressed to texture bytes, then
    // compressed again by libsnappy and by us; both decompressors run on both streams.
    {
        std::vector<std::vector<uint8_t>> raw;
        std::vector<vh::HapTexture> tex;
        std::string error;
        for (const auto& s : movies[0].samples) {
            if (!vh::decode_hap_frame(s.data(), s.size(), movies[0].width, movies[0].height, tex, error, 1)) {
                std::fprintf(stderr, "decode failed: %s\n", error.c_str());
                return 1;
            }
            raw.push_back(tex[0].bytes);
        }
        std::vector<std::string> theirs;
        std::vector<std::vector<uint8_t>> ours;
        double total = 0;
        for (const auto& r : raw) {
            theirs.emplace_back();
            snappy::Compress(reinterpret_cast<const char*>(r.data()), r.size(), &theirs.back());
            ours.emplace_back();
            vh::snappy_compress(r.data(), r.size(), ours.back());
            total += double(r.size());
        }
        std::vector<char> out(raw[0].size());
        const double mb = total / 1e6;
        auto ours_on = [&](auto& blocks) {
            return [&] {
                for (size_t i = 0; i < blocks.size(); ++i)
                    if (!vh::snappy_uncompress(reinterpret_cast<const uint8_t*>(blocks[i].data()), blocks[i].size(),
                                               reinterpret_cast<uint8_t*>(out.data()), raw[i].size()))
                        std::abort();
            };
        };
        auto theirs_on = [&](auto& blocks) {
            return [&] {
                for (size_t i = 0; i < blocks.size(); ++i)
                    if (!snappy::RawUncompress(reinterpret_cast<const char*>(blocks[i].data()), blocks[i].size(),
                                               out.data()))
                        std::abort();
            };
        };
        const auto [o_t, t_t] = compare(budget, mb, ours_on(theirs), theirs_on(theirs));
        const auto [o_o, t_o] = compare(budget, mb, ours_on(ours), theirs_on(ours));
        const auto [c_o, c_t] = compare(
            budget, mb,
            [&] {
                std::vector<uint8_t> packed;
                for (const auto& r : raw) vh::snappy_compress(r.data(), r.size(), packed);
            },
            [&] {
                std::string packed;
                for (const auto& r : raw) snappy::Compress(reinterpret_cast<const char*>(r.data()), r.size(), &packed);
            });
        std::printf("Snappy on %zu HAP Q 1080p textures (%.1f MB):\n", raw.size(), mb);
        std::printf("  decompress libsnappy's blocks: ours %.0f MB/s, libsnappy %.0f MB/s, ratio %.2f\n", o_t, t_t,
                    o_t / t_t);
        std::printf("  decompress our blocks:         ours %.0f MB/s, libsnappy %.0f MB/s, ratio %.2f\n", o_o, t_o,
                    o_o / t_o);
        std::printf("  compress:                      ours %.0f MB/s, libsnappy %.0f MB/s, ratio %.2f\n", c_o, c_t,
                    c_o / c_t);
    }

    // HAP Q frames to texture blocks over the work pool, and ffmpeg on the same file.
    for (size_t k = 0; k < movies.size(); ++k) {
        const Movie& m = movies[k];
        std::printf("HAP Q %s (%d x %d, %zu frames, 8 Snappy chunks):\n", sources[k].label, m.width, m.height,
                    m.samples.size());
        std::vector<vh::HapTexture> tex;
        std::string error;
        const int counts[] = {1, 2, 4};
        double best[3] = {0, 0, 0};
        auto pass = [&](int threads) {
            for (const auto& s : m.samples)
                if (!vh::decode_hap_frame(s.data(), s.size(), m.width, m.height, tex, error, threads)) std::abort();
        };
        pass(1);
        pass(4);
        const auto t_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(3 * budget));
        while (Clock::now() < t_end) {
            for (int k = 0; k < 3; ++k) {
                auto t0 = Clock::now();
                pass(counts[k]);
                best[k] = std::max(best[k], double(m.samples.size()) / seconds_since(t0));
            }
        }
        for (int k = 0; k < 3; ++k)
            std::printf("  ours, %d thread(s): %.0f frames/s (%.2f x one thread)\n", counts[k], best[k],
                        best[k] / best[0]);
        const std::string cmd = "ffmpeg -hide_banner -loglevel error -threads 1 -i \"" + m.path + "\" -f null -";
        run(cmd); // warm the file cache
        double ff = 0;
        const auto f_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(budget));
        do {
            auto t0 = Clock::now();
            run(cmd);
            ff = std::max(ff, double(m.samples.size()) / seconds_since(t0));
        } while (Clock::now() < f_end);
        std::printf("  ffmpeg -threads 1 (decode to RGBA): %.0f frames/s; ours with 1 thread is %.1f x, with 4 %.1f x\n",
                    ff, best[0] / ff, best[2] / ff);
    }
    fs::remove_all(dir);
    return 0;
}
