// Thumbnails, measured in one run: a HAP Q movie's thumbnail made directly (one-thread decode
// of the sample a quarter in, CPU block decode, fitting) against the ffmpeg still of the same
// file (the goal: direct at least 10 times faster), at 1080p and 4K. The memory of 1,008
// thumbnails is bench_library_view's.
#include "app/folders.h"
#include "app/subprocess.h"
#include "bench/bench_util.h"
#include "media/hap.h"
#include "media/library/thumbnailer.h"
#include "media/quicktime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vh::bench::Clock;
using vh::bench::ms_since;

// Takes a copy, as sorting would otherwise reorder the caller's times. The list must not be empty.
// Nine values give index 4, the true middle; an even count gives the upper of the two middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const fs::path ffmpeg = vh::find_on_path("ffmpeg");
    if (ffmpeg.empty()) {
        std::printf("no ffmpeg on PATH: nothing measured\n");
        // Returns 0, so a machine without ffmpeg counts as skipped, not failed.
        return 0;
    }
    const fs::path dir = fs::temp_directory_path() / ("vh-thumb-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("%-10s %14s %16s %8s\n", "movie", "direct (ms)", "ffmpeg still (ms)", "ratio");
    // The first pair names its type because the list's element type is deduced from it; bare
    // braces alone would give nothing to deduce from.
    for (const auto& [name, size] : {std::pair<const char*, const char*>{"1080p", "1920x1080"}, {"4K", "3840x2160"}}) {
        const fs::path movie = dir / (std::string(name) + ".mov");
        // 0.4 s at 25 frames a second makes 10 samples, enough for a quarter of the way in to be a
        // different sample from the first.
        const std::string make = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=" +
                                 std::string(size) + ":rate=25:duration=0.4 -c:v hap -format hap_q '" + movie.string() + "'";
        if (std::system(make.c_str()) != 0) {
            std::printf("%s: ffmpeg could not make the movie\n", name);
            // Goes on to the next size, so one movie that can't be made doesn't cost the other its
            // figures.
            continue;
        }
        const std::string text = vh::path_to_utf8(movie);
        std::vector<double> direct, still;
        for (int i = 0; i < 9; ++i) {
            const auto t0 = Clock::now();
            const auto pixels = vh::Thumbnailer::direct_picture(text);
            // The time is taken before the size check, so neither the check nor its message is
            // part of the figure.
            direct.push_back(ms_since(t0));
            if (pixels.size() != vh::Thumbnail::bytes) std::printf("%s: no direct picture\n", name);
        }
        for (int i = 0; i < 5; ++i) {
            // Cleared before the clock starts: each still begins without the previous one's
            // folder, and the removal isn't timed.
            fs::remove_all(dir / "thumbs");
            const auto t0 = Clock::now();
            const auto pixels = vh::Thumbnailer::ffmpeg_still(text, ffmpeg, dir / "thumbs");
            still.push_back(ms_since(t0));
            if (pixels.size() != vh::Thumbnail::bytes) std::printf("%s: no ffmpeg still\n", name);
        }
        // Where the direct picture's time goes: reading the sample, unpacking it (one thread), and
        // decoding the blocks the fitting reads while fitting.
        std::vector<double> read, unpack, fit;
        // Repeats the direct path stage by stage, restarting the clock between stages. A new
        // reader each round makes opening the movie part of the read time. A failing stage ends
        // the loop and keeps the times gathered so far.
        for (int i = 0; i < 7; ++i) {
            auto t0 = Clock::now();
            vh::MovReader reader;
            std::string error;
            std::vector<std::uint8_t> sample;
            std::vector<vh::HapTexture> textures;
            if (!reader.open(movie, error) || !reader.video_track()) break;
            const vh::MovReader::Track& track = *reader.video_track();
            // Integer division picks the sample: 10 / 4 = 2, the third one.
            if (!reader.read_sample(track.samples[track.samples.size() / 4], sample)) break;
            read.push_back(ms_since(t0));
            t0 = Clock::now();
            // The last argument is the thread count, held at 1. The result is still compressed
            // texture blocks; fit_texture below turns them into pixels.
            if (!vh::decode_hap_frame(sample.data(), sample.size(), track.width, track.height, textures, error, 1)) break;
            unpack.push_back(ms_since(t0));
            t0 = Clock::now();
            const auto pixels = vh::Thumbnailer::fit_texture(textures[0], nullptr, track.width, track.height);
            fit.push_back(ms_since(t0));
        }
        const double d = median(direct), s = median(still);
        // Still over direct, so higher is better: 60 ms against 5 ms prints 12.0x, above the goal
        // of 10.
        std::printf("%-10s %14.2f %16.1f %7.1fx\n", name, d, s, s / d);
        // fit is filled last in a round, so one entry in it means read and unpack have one too,
        // and median gets no empty list.
        if (!fit.empty())
            std::printf("  direct: open and read %.2f ms, unpack %.2f ms, decode and fit %.2f ms\n", median(read),
                        median(unpack), median(fit));
    }
    fs::remove_all(dir);
    return 0;
}
