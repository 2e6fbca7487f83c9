// The media services against their peers, side by side in one run:
// - fingerprint_file on a 1 GiB file in the page cache against XXH64 of the same bytes read the
//   same way (goal: at least 0.9 of its rate);
// - MediaIndex::request for 1,000 remembered files against three stat calls each (within 2x);
// - one conversion through the converter against the same ffmpeg command run by hand.
#include "app/content_hash.h"
#include "app/subprocess.h"
#include "bench/bench_util.h"
#include "media/library/media_index.h"
#include "media/library/media_services.h"

#include <xxhash.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

namespace {
namespace fs = std::filesystem;
using vh::bench::Clock;
using vh::bench::seconds_since;

// Returns the seconds spent, not the digest. Opening the file, the buffer and the hash state are
// set up before the clock starts, so the figure covers the reads, the hashing and the final
// digest.
double xxh64_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // 4 MiB a read: the 1 GiB file of hashing() takes 256 full reads, then one that returns 0 and
    // ends the loop.
    constexpr std::size_t chunk = 4u << 20;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunk]);
    XXH64_state_t* state = XXH64_createState();
    XXH64_reset(state, 0);
    const auto t0 = Clock::now();
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), chunk);
        if (n <= 0) break;
        XXH64_update(state, buffer.get(), static_cast<std::size_t>(n));
    }
    // The volatile store makes the digest an observable result, so the optimiser can't drop the
    // hashing. It comes before the clock is read, so finishing the digest is timed too.
    volatile std::uint64_t sink = XXH64_digest(state);
    (void)sink;
    const double s = seconds_since(t0);
    XXH64_freeState(state);
    ::close(fd);
    return s;
}

// Writes the file once, then lets the two hashers take turns on it for five rounds and keeps the
// best time of each, so a disturbed round doesn't count.
void hashing(const fs::path& folder) {
    const fs::path file = folder / "big.bin";
    constexpr std::size_t total = std::size_t{1} << 30;
    {
        // The braces around the stream matter: leaving them flushes and closes the file, so the
        // first reader finds all of its bytes.
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1 << 20);
        // The fixed seed gives the same bytes in every run. The file is this one random 1 MiB
        // block written 1024 times.
        std::mt19937_64 gen(7);
        for (std::size_t i = 0; i < block.size(); i += 8) {
            const std::uint64_t v = gen();
            std::memcpy(block.data() + i, &v, 8);
        }
        for (std::size_t at = 0; at < total; at += block.size()) out.write(block.data(), std::streamsize(block.size()));
    }
    double best_ours = 1e9, best_xx = 1e9;
    for (int round = 0; round < 5; ++round) {
        vh::ContentHash hash;
        std::string message;
        const auto t0 = Clock::now();
        vh::fingerprint_file(file, hash, message);
        best_ours = std::min(best_ours, seconds_since(t0));
        best_xx = std::min(best_xx, xxh64_file(file));
    }
    // Rates are bytes over time, so their ratio is the times turned round: 0.10 s for ours and
    // 0.09 s for XXH64 give 0.90, just at the goal. Higher is better here.
    std::printf("fingerprint_file, 1 GiB in the page cache: %.2f GB/s; XXH64 of the same reads: %.2f GB/s; ratio %.2f "
                "(goal at least 0.9)\n",
                total / best_ours / 1e9, total / best_xx / 1e9, best_xx / best_ours);
    fs::remove(file);
}

// Times the look-up of files the index already knows. The files hold just their number as text, as
// no picture is read here.
void requests(const fs::path& folder) {
    std::vector<fs::path> files;
    for (int i = 0; i < 1000; ++i) {
        files.push_back(folder / "m" / ("clip" + std::to_string(i) + ".mov"));
        fs::create_directories(files.back().parent_path());
        std::ofstream(files.back()) << i;
    }
    vh::media::MediaIndex index({});
    while (true) {  // every file known first: the frame-by-frame case
        bool all = true;
        // The request stands left of && so that it is made for each file in each pass. With `all`
        // first, the short circuit would skip the files after the first unknown one, and they
        // would become known one after another instead of together.
        for (const auto& f : files) all = index.request(f).state == vh::media::MediaIndex::State::known && all;
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double best_request = 1e9, best_stat = 1e9;
    for (int round = 0; round < 21; ++round) {
        auto t0 = Clock::now();
        for (const auto& f : files) (void)index.request(f);
        best_request = std::min(best_request, seconds_since(t0));
        t0 = Clock::now();
        struct stat st {};
        // stat gives 0 or -1, so the sum is 0 only if all 3,000 calls of the round worked. Using
        // it also gives the results a purpose.
        int sum = 0;
        for (const auto& f : files)
            for (int k = 0; k < 3; ++k) sum += ::stat(f.c_str(), &st);
        best_stat = std::min(best_stat, seconds_since(t0));
        if (sum != 0) std::printf("stat failed\n");
    }
    // Time over time, ours first, so lower is better, unlike the ratio in hashing(): 600 us
    // against 400 us gives 1.50.
    std::printf("request for 1,000 known files: %.0f us; three stat calls each: %.0f us; ratio %.2f (goal within 2)\n",
                best_request * 1e6, best_stat * 1e6, best_request / best_stat);
}

// Makes its own source, 10 s at 25 frames a second (250 frames), outside the timing. Each round
// then converts it once through the converter's queue and once directly.
void conversion(const fs::path& folder) {
    const fs::path ffmpeg = vh::find_on_path("ffmpeg");
    if (ffmpeg.empty()) {
        std::printf("conversion: no ffmpeg on PATH, skipped\n");
        return;
    }
    const fs::path source = folder / "source.mp4";
    std::string out, error;
    int code = 0;
    vh::run_and_capture(ffmpeg,
                        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=10",
                         "-c:v", "libx264", "-pix_fmt", "yuv420p", source.string()},
                        out, code, error);
    // The wait below lasts until the converter has finished looking for ffmpeg; otherwise the
    // first round would include that search.
    vh::media::Converter converter(folder / "settings");
    while (!converter.ffmpeg_status().looked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double best_ours = 1e9, best_hand = 1e9;
    for (int round = 0; round < 3; ++round) {
        // A folder for each round, so that no conversion meets the copy made by an earlier one.
        const fs::path copies = folder / ("copies" + std::to_string(round));
        auto t0 = Clock::now();
        const auto id = converter.enqueue(source, copies, "", false, 0, 0);
        bool done = false;
        while (!done) {
            // `done ||` keeps a match once found, whatever jobs follow it in the list. The sleep
            // also runs after the match, so the converter's time includes at least 5 ms of
            // polling, little beside a whole conversion.
            for (const auto& job : converter.take_finished()) done = done || job.id == id;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        best_ours = std::min(best_ours, seconds_since(t0));
        t0 = Clock::now();
        // The closing false, 0, 0 are the same values enqueue gets above. Change them in both
        // places, or the two sides no longer do the same work.
        auto args = vh::media::ffmpeg_arguments(source, folder / "by-hand.mov", vh::media::HapKind::hap_q, false, 0, 0);
        vh::run_and_capture(ffmpeg, args, out, code, error);
        best_hand = std::min(best_hand, seconds_since(t0));
    }
    std::printf("one conversion of 10 s of 1080p H.264 to HAP Q: converter %.2f s (with its description run); the "
                "same ffmpeg command by hand %.2f s; ratio %.2f\n",
                best_ours, best_hand, best_ours / best_hand);
}

}  // namespace

int main() {
    // The process id in the name keeps runs at the same time out of each other's files.
    const fs::path folder = fs::temp_directory_path() / ("vh-media-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    hashing(folder);
    requests(folder);
    conversion(folder);
    std::error_code ec;
    // With an error code, remove_all reports a failed removal there instead of throwing, so
    // leftovers don't end a finished run with an exception.
    fs::remove_all(folder, ec);
    return 0;
}
