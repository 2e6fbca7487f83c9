// One 1080p flatten frame of 1, 2 and 4 layers, split into decode, compose, conversion and
// encode, against ffmpeg doing the same work in the same run (overlay of the same HAP Q
// sources, then hap_q with 8 chunks); and the join of a block against `cp` of the same bytes.
// Needs ffmpeg on the PATH. Usage: bench_flatten [frames per measurement, default 20]
#include "bench/bench_util.h"
#include "media/block_encoders.h"
#include "media/flatten/flatten_join.h"
#include "media/flatten/flatten_render.h"
#include "media/hap_encoder.h"
#include "engine/placement/placement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vh::bench::Clock;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
std::string ffmpeg_cmd(const std::string& args) { return "ffmpeg -hide_banner -loglevel error -nostdin -y " + args; }

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0, and 0 frames would divide by zero in the means, so the
    // count is at least 1.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const fs::path dir = vh::bench::make_temp_folder("vh-bench-flatten-");
    if (dir.empty()) return 1;
    const fs::path source = dir / "source.mov";
    // The source has as many frames as the loops below ask for, so each frame index they load
    // exists.
    if (!run(ffmpeg_cmd("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(frames) +
                        " -c:v hap -format hap_q -chunks 8 \"" + source.string() + "\""))) {
        std::fprintf(stderr, "Could not make the source with ffmpeg.\n");
        return 1;
    }
    const int32_t w = 1920, h = 1080;
    const size_t pixels = size_t(w) * h;
    std::printf("One 1080p flatten frame, milliseconds (mean of %d frames):\n", frames);
    std::printf("  layers  decode  compose  convert  encode  ours total  ffmpeg overlay+hap_q  ratio\n");
    for (int layers : {1, 2, 4}) {
        // Each layer gets its own reader although all open the same file, so four layers cost four
        // decodes, just as ffmpeg is given the file four times.
        std::vector<vh::FlattenLayerReader> readers(static_cast<size_t>(layers));
        std::string error;
        for (auto& r : readers)
            if (!r.open(source, error)) return 1;
        vh::LayerPlacement place;
        place.fit = 2;
        const vh::UvTransform uv = vh::layer_uv_transform(float(w), float(h), w, h, place);
        // Four floats a pixel, 33177600 bytes at 1080p. The picture is allocated once per layer
        // count, outside the timed spans.
        std::vector<float> picture(pixels * 4);
        std::vector<uint8_t> rgba(pixels * 4), colour, alpha, frame;
        double t_decode = 0, t_compose = 0, t_convert = 0, t_encode = 0;
        for (int f = 0; f < frames; ++f) {
            std::vector<vh::FlatCpuLayer> list;
            auto t0 = Clock::now();
            for (auto& r : readers) {
                if (!r.load_rgba(f, error)) return 1;
                vh::FlatCpuLayer c;
                // Points into the reader's own buffer. The reader must stay alive, and must not
                // load another frame, until the layers have been composed.
                c.rgba = r.rgba.data();
                c.width = w;
                c.height = h;
                // Copies the raw bytes of the transform, with the length taken from the
                // destination, so the two types must keep the same layout.
                std::memcpy(c.transform, &uv, sizeof c.transform);
                c.opacity = 0.5f;
                list.push_back(c);
            }
            // The timer restarts after each stage, so the four sums follow one another without
            // overlap and together make up our total.
            t_decode += vh::bench::ms_since(t0);
            t0 = Clock::now();
            vh::compose_flat_picture(list, picture.data(), w, h);
            t_compose += vh::bench::ms_since(t0);
            t0 = Clock::now();
            vh::flat_picture_to_rgba8(picture.data(), pixels, vh::flatten_fill_auto, rgba.data());
            t_convert += vh::bench::ms_since(t0);
            t0 = Clock::now();
            vh::RgbaImage img{rgba.data(), w, h, uint64_t(w) * 4};
            img.encode_ycocg_dxt5(colour);
            img.encode_alpha_bc4(alpha);
            vh::encode_hap_frame(true, colour, &alpha, 8, frame);
            t_encode += vh::bench::ms_since(t0);
        }
        const double n = frames;
        const double ours = (t_decode + t_compose + t_convert + t_encode) / n;
        std::string inputs, filter = "[0:v]format=rgba[l0];";
        for (int i = 0; i < layers; ++i) inputs += "-i \"" + source.string() + "\" ";
        // The label of the picture so far; each further layer is laid over it and gives the next
        // label. For two layers the chain reads: [0:v] to l0, [1:v] at half alpha to t1, l0 and t1
        // overlaid to l1.
        std::string last = "l0";
        for (int i = 1; i < layers; ++i) {
            filter += "[" + std::to_string(i) + ":v]format=rgba,colorchannelmixer=aa=0.5[t" + std::to_string(i) + "];[" +
                      last + "][t" + std::to_string(i) + "]overlay=format=auto[l" + std::to_string(i) + "];";
            last = "l" + std::to_string(i);
        }
        // Passes the last picture through unchanged under a fixed name, so -map [out] works for
        // any layer count. With one layer this is l0 itself.
        filter += "[" + last + "]null[out]";
        const std::string cmd = ffmpeg_cmd(inputs + "-filter_complex \"" + filter +
                                           "\" -map \"[out]\" -c:v hap -format hap_q -chunks 8 -f null -");
        // An untimed run first, as the source file and ffmpeg may not be in memory yet.
        run(cmd);
        const auto t0 = Clock::now();
        run(cmd);
        // Includes starting ffmpeg, spread over the frames, so with few frames it weighs more on
        // each. The ratio printed below is theirs over ours: above 1 means ours took less time.
        const double theirs = vh::bench::ms_since(t0) / n;
        std::printf("  %6d  %6.1f  %7.1f  %7.1f  %6.1f  %10.1f  %19.1f  %5.2f\n", layers, t_decode / n, t_compose / n,
                    t_convert / n, t_encode / n, ours, theirs, theirs / ours);
    }
    // The join: a block of 1080p HAP Q Alpha frames into an opaque run, against cp.
    {
        std::string error;
        const fs::path block = dir / "block.mov";
        // A real block: rendered by the renderer itself.
        vh::FlattenJob job;
        job.width = w;
        job.height = h;
        job.frame_rate = 25;
        // In seconds at 25 frames per second: 20 frames give 0.8.
        job.length = double(frames) / 25;
        vh::FlattenLayer l;
        l.file = source;
        l.width = w;
        l.height = h;
        l.fit = 2;
        // One source time per output frame, a frame apart: 0, 0.04, 0.08 and so on, which plays
        // the source straight through.
        for (int i = 0; i < frames; ++i) l.frame_times.push_back(i / 25.0);
        job.layers = {l};
        bool opaque = false;
        if (!vh::render_flatten_block(job, 0, block, opaque, error, nullptr, {})) return 1;
        // The size is read before the clock starts and serves both rates below, as cp copies this
        // same file.
        const double mb = double(fs::file_size(block)) / 1e6;
        auto t0 = Clock::now();
        if (!vh::join_flatten_run({block}, false, w, h, 25, dir / "run.mov", error)) return 1;
        const double join_ms = vh::bench::ms_since(t0);
        t0 = Clock::now();
        run("cp \"" + block.string() + "\" \"" + (dir / "copy.mov").string() + "\"");
        const double cp_ms = vh::bench::ms_since(t0);
        // Megabytes over milliseconds times 1000 gives MB/s: 100 MB in 50 ms is 2000. The cp time
        // includes starting a shell and cp, and a ratio above 1 means the join was quicker.
        std::printf("Join of a %.1f MB block: %.1f ms (%.0f MB/s), cp of the same bytes %.1f ms (%.0f MB/s), ratio %.2f\n",
                    mb, join_ms, mb / join_ms * 1e3, cp_ms, mb / cp_ms * 1e3, cp_ms / join_ms);
    }
    fs::remove_all(dir);
    return 0;
}
