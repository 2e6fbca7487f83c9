// The HAP Q block encoders and the CPU texture decoder, side by side with ffmpeg in the same run:
//  - encoding 1080p RGBA to scaled YCoCg BC3 and to BC4, in megapixels per second, on one thread
//    and over the work pool, against ffmpeg's hap_q encoder (-compressor none, -threads 1 and
//    all threads) on the same frames; PSNR of both as ffmpeg decodes them;
//  - decoding HAP, HAP Alpha and HAP Q frames to RGBA on one thread (Snappy and blocks) against
//    `ffmpeg -threads 1 -i X -f null -` on the same file.
// Needs ffmpeg on the PATH. Usage: bench_block_codec [seconds per measurement, default 2]
#include "bench/bench_util.h"
#include "media/block_decoder.h"
#include "media/block_encoders.h"
#include "media/hap.h"
#include "media/hap_encoder.h"
#include "media/quicktime.h"
#include "media/quicktime_writer.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using vh::bench::Clock;
namespace fs = std::filesystem;

using vh::bench::seconds_since;

// The command goes through the shell, which is why callers put paths in quotes. The call blocks
// until the command ends, and any exit status other than 0 counts as failure.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// -y overwrites outputs without asking and -nostdin stops ffmpeg reading the terminal, so repeated
// runs into the same file never wait for an answer.
std::string ffmpeg_cmd(const std::string& args) { return "ffmpeg -hide_banner -loglevel error -nostdin -y " + args; }

// A file that cannot be opened gives an empty vector, not an error; for the source frames main's
// size check catches that.
std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

using vh::bench::rate;

// Frames per second of an ffmpeg command over `frames` frames: best of a few runs.
double ffmpeg_rate(double budget, int frames, const std::string& cmd) {
    // An untimed run first, so that the input file and ffmpeg itself are likely in the page cache.
    // Its result is ignored because a failing command is caught in the loop.
    run(cmd);
    double best = 0;
    auto t0 = Clock::now();
    // The budget is tested after a run, so even a tiny budget gives one timed run.
    do {
        auto t = Clock::now();
        if (!run(cmd)) return 0;
        best = std::max(best, frames / seconds_since(t));
    } while (seconds_since(t0) < budget);
    return best;
}

// CPU seconds (user + sys) of the children this process has waited for.
double children_cpu_seconds() {
    rusage ru{};
    // RUSAGE_CHILDREN counts children that have ended and been waited for. std::system waits for
    // its shell, so once run() returns, the time ffmpeg used is in the total.
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Frames per CPU second of a one-thread ffmpeg command, and of our one-thread encoder: on a busy
// machine the CPU time a run took is steadier than its wall time.
double ffmpeg_cpu_rate(int runs, int frames, const std::string& cmd) {
    double best = 0;
    for (int k = 0; k < runs; ++k) {
        // The total only grows, so one run's cost is the difference around it. Another child
        // ending in between would be counted too, so nothing else may be started here.
        const double c0 = children_cpu_seconds();
        if (!run(cmd)) return 0;
        const double used = children_cpu_seconds() - c0;
        // A run too short for the CPU clock to register would divide by zero, so it is skipped.
        if (used > 0) best = std::max(best, frames / used);
    }
    return best;
}

// Peak signal-to-noise ratio over red, green and blue; every fourth byte is alpha and is left out.
// If each channel is off by 5, the mean square is 25 and the result is 10 * log10(65025 / 25),
// about 34.2 dB. A zero error sum would be infinite and is reported as 99. The comparison stops at
// the end of the shorter buffer.
double psnr_rgb(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if ((i & 3) == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// Loads every video sample into memory up front, so the decoder timings that follow contain no
// file reading. Samples are appended, so the caller passes an empty vector.
bool load_samples(const fs::path& path, int& w, int& h, std::vector<std::vector<uint8_t>>& samples) {
    vh::MovReader r;
    std::string error;
    if (!r.open(path, error) || !r.video_track()) return false;
    const auto* t = r.video_track();
    w = t->width;
    h = t->height;
    for (const auto& s : t->samples) {
        samples.emplace_back();
        if (!r.read_sample(s, samples.back())) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const double budget = argc > 1 ? std::atof(argv[1]) : 2.0;
    const fs::path dir = vh::bench::make_temp_folder("vh-bench-");
    if (dir.empty()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const int w = 1920, h = 1080, frames = 30;
    // 2.0736 megapixels a frame, so one pass over the 30 frames counts as about 62.2.
    const double mp = double(w) * h / 1e6;
    const fs::path source = dir / "source.rgba";
    if (!run(ffmpeg_cmd("-f lavfi -i \"testsrc2=size=1920x1080:rate=30,noise=alls=6:allf=t,format=rgba,geq=r='r(X,Y)':"
                        "g='g(X,Y)':b='b(X,Y)':a='128+100*sin(X/40)*cos(Y/30)+20*random(1)'\" -frames:v " +
                        std::to_string(frames) + " -f rawvideo \"" + source.string() + "\""))) {
        std::fprintf(stderr, "Could not make the source frames with ffmpeg.\n");
        return 1;
    }
    const auto raw = read_file(source);
    const size_t frame_size = size_t(w) * h * 4;
    // The encoders below index into raw by frame number without a further check, so it must hold
    // exactly 30 frames of 8294400 bytes, 248832000 in all.
    if (raw.size() != frame_size * frames) return 1;

    // Encoders.
    std::vector<uint8_t> out;
    // Encodes all frames once, as alpha or colour blocks, over the pool or on this thread. The
    // output buffer is shared by all passes, so after the first its memory is mostly reused.
    auto encode_all = [&](bool alpha, bool pool) {
        for (int i = 0; i < frames; ++i) {
            vh::RgbaImage img{raw.data() + frame_size * size_t(i), w, h, uint64_t(w) * 4};
            if (pool) {
                img.encode_blocks(out, alpha);
            } else {
                // Blocks cover 4 x 4 pixels and partial ones round up: 480 across and 270 down,
                // 129600 in all. At 16 bytes each colour takes 2073600 bytes, at 8 bytes alpha
                // takes half of that.
                out.resize(size_t((w + 3) / 4) * size_t((h + 3) / 4) * (alpha ? 8 : 16));
                vh::BlockRowJob job{&img, out.data(), (w + 3) / 4, alpha};
                // One job describes the whole image and each call encodes the block row it is
                // given, so this loop does on the calling thread what can also be split by row.
                for (int r = 0; r < (h + 3) / 4; ++r) vh::encode_block_row(&job, uint64_t(r));
            }
        }
    };
    const double ycocg_one = rate(budget, mp * frames, [&] { encode_all(false, false); });
    const double ycocg_pool = rate(budget, mp * frames, [&] { encode_all(false, true); });
    const double bc4_one = rate(budget, mp * frames, [&] { encode_all(true, false); });
    const double bc4_pool = rate(budget, mp * frames, [&] { encode_all(true, true); });
    // The scalar reference, for what the run-time SIMD path gains.
    const int fast_path = vh::block_encoder_path();
    // The path is a setting that outlasts this call, so the one in use was saved above and is put
    // back after the two scalar measurements. Otherwise the CPU-time and quality figures below
    // would come from the scalar code.
    vh::use_block_encoder_path(vh::block_path_scalar);
    const double ycocg_scalar = rate(budget, mp * frames, [&] { encode_all(false, false); });
    const double bc4_scalar = rate(budget, mp * frames, [&] { encode_all(true, false); });
    vh::use_block_encoder_path(fast_path);
    const std::string ff_in = "-f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i \"" + source.string() + "\" ";
    // ffmpeg options apply to the file that follows them, so -threads 1 stands twice: once for
    // reading the input and once for the encoder. Frames per second times megapixels per frame
    // gives the unit of our own rates.
    const double ff_one = mp * ffmpeg_rate(budget, frames, ffmpeg_cmd("-threads 1 " + ff_in +
                                            "-threads 1 -c:v hap -format hap_q -compressor none -f null -"));
    const double ff_all = mp * ffmpeg_rate(budget, frames, ffmpeg_cmd(ff_in + "-c:v hap -format hap_q -compressor none -f null -"));

    double ycocg_cpu = 0;
    for (int k = 0; k < 5; ++k) {
        // This clock counts the calling thread alone, so it suits the one-thread pass; work done
        // in pool threads would not show up.
        const double c0 = vh::bench::thread_cpu_seconds();
        encode_all(false, false);
        const double used = vh::bench::thread_cpu_seconds() - c0;
        if (used > 0) ycocg_cpu = std::max(ycocg_cpu, mp * frames / used);
    }
    const double ff_cpu = mp * ffmpeg_cpu_rate(5, frames, ffmpeg_cmd("-threads 1 " + ff_in +
                                               "-threads 1 -c:v hap -format hap_q -compressor none -f null -"));

    // Quality as ffmpeg decodes both movies.
    const fs::path ours_mov = dir / "ours.mov", theirs_mov = dir / "theirs.mov";
    {
        vh::HapMovWriter writer;
        std::string error;
        std::vector<uint8_t> colour, frame;
        if (!writer.open(ours_mov, false, w, h, 30, 1, error)) return 1;
        for (int i = 0; i < frames; ++i) {
            vh::RgbaImage img{raw.data() + frame_size * size_t(i), w, h, uint64_t(w) * 4};
            img.encode_ycocg_dxt5(colour);
            // 8 chunks here and -chunks 8 for ffmpeg's movie below, so both files are split alike.
            // There is no alpha texture, hence the null pointer.
            vh::encode_hap_frame(false, colour, nullptr, 8, frame);
            if (!writer.write_frame(frame, error)) return 1;
        }
        // The movie has to be finished before ffmpeg opens it below.
        if (!writer.finish(error)) return 1;
    }
    run(ffmpeg_cmd(ff_in + "-c:v hap -format hap_q -chunks 8 \"" + theirs_mov.string() + "\""));
    run(ffmpeg_cmd("-i \"" + ours_mov.string() + "\" -f rawvideo -pix_fmt rgba \"" + (dir / "ours.rgba").string() + "\""));
    run(ffmpeg_cmd("-i \"" + theirs_mov.string() + "\" -f rawvideo -pix_fmt rgba \"" + (dir / "theirs.rgba").string() + "\""));
    // Both decoded movies are compared with the same raw source frames, so the two figures differ
    // by the encoder alone.
    const double psnr_ours = psnr_rgb(raw, read_file(dir / "ours.rgba"));
    const double psnr_theirs = psnr_rgb(raw, read_file(dir / "theirs.rgba"));

    std::printf("Encoders, 1080p RGBA (%d frames of noisy test pattern, noisy alpha), megapixels per second:\n", frames);
    // Indexed by the value of the encoder path, so the order of the names must follow the path
    // constants.
    static const char* const path_names[] = {"scalar", "SSE4.1", "AVX2"};
    std::printf("  path in use: %s; the scalar reference: YCoCg %.1f, BC4 %.1f on one thread\n",
                path_names[fast_path], ycocg_scalar, bc4_scalar);
    std::printf("  scaled YCoCg BC3: ours %.1f on one thread, %.1f over the pool\n", ycocg_one, ycocg_pool);
    std::printf("  BC4 alpha:        ours %.1f on one thread, %.1f over the pool\n", bc4_one, bc4_pool);
    std::printf("  ffmpeg hap_q (no Snappy, includes reading the raw input): %.1f with -threads 1, %.1f with all\n",
                ff_one, ff_all);
    std::printf("  ratio ours / ffmpeg: YCoCg one thread %.2f, pool vs all threads %.2f\n", ycocg_one / ff_one,
                ycocg_pool / ff_all);
    std::printf("  on CPU time, one thread: ours %.1f, ffmpeg %.1f (with reading its input), ratio %.2f\n", ycocg_cpu,
                ff_cpu, ycocg_cpu / ff_cpu);
    std::printf("  PSNR (RGB, ffmpeg decoding): ours %.2f dB, ffmpeg hap_q %.2f dB, difference %+.2f dB\n", psnr_ours,
                psnr_theirs, psnr_ours - psnr_theirs);

    // CPU decoder, one thread, against ffmpeg's HAP decoder with one thread.
    std::printf("CPU decoder, 1080p, one thread (Snappy and blocks to RGBA), frames per second:\n");
    struct Kind {
        const char* label;
        const char* format;
    } kinds[] = {{"HAP", "hap"}, {"HAP Alpha", "hap_alpha"}, {"HAP Q", "hap_q"}};
    for (const Kind& k : kinds) {
        const fs::path mov = dir / (std::string(k.format) + ".mov");
        if (!run(ffmpeg_cmd(ff_in + "-c:v hap -format " + k.format + " -chunks 8 \"" + mov.string() + "\""))) return 1;
        int mw = 0, mh = 0;
        std::vector<std::vector<uint8_t>> samples;
        if (!load_samples(mov, mw, mh, samples)) return 1;
        std::vector<vh::HapTexture> tex;
        std::vector<uint8_t> rgba;
        std::string error;
        // One call decodes every sample, so the work per call is the number of samples and the
        // rate comes out in frames per second.
        const double ours = rate(budget, double(samples.size()), [&] {
            for (const auto& s : samples) {
                // A decode that fails early would look very fast, so any failure ends the program
                // instead of entering the timing.
                if (!vh::decode_hap_frame(s.data(), s.size(), mw, mh, tex, error, 1) ||
                    !vh::decode_texture_rgba8(tex[0], nullptr, mw, mh, rgba))
                    std::abort();
            }
        });
        // Leaves the last sample's textures in tex. The next measurement converts that same
        // texture over and over, so it times the blocks without Snappy; one call is one frame,
        // hence the 1.0.
        for (const auto& s : samples) vh::decode_hap_frame(s.data(), s.size(), mw, mh, tex, error, 1);
        const double blocks_only = rate(budget, 1.0, [&] { vh::decode_texture_rgba8(tex[0], nullptr, mw, mh, rgba); });
        const double ff = ffmpeg_rate(budget, int(samples.size()),
                                      ffmpeg_cmd("-threads 1 -i \"" + mov.string() + "\" -f null -"));
        std::printf("  %-9s ours %.0f (blocks alone %.0f), ffmpeg -threads 1 %.0f, ratio %.2f\n", k.label, ours,
                    blocks_only, ff, ours / ff);
    }
    fs::remove_all(dir);
    return 0;
}
