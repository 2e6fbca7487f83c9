// Flattening's GPU compositor and the controller's flatten refresh, measured in one run:
//  1. one 1080p frame of 3 layers on lavapipe through the compositor (new textures each frame,
//     and with warm caches, the same frame again), against the CPU composer on the same layers
//     (decode and compose), as the renderer timing measures them;
//  2. a full refresh pass over 200 locked cues of 3 layers each (planning, signatures, status
//     look-ups), against the 16.7 ms interface frame;
//  3. apart: the first frame-times read of a long movie (its sample table), and a cached one.
// Needs ffmpeg on the PATH and a Vulkan driver (lavapipe). Usage: bench_flatten_gpu
#include "bench/bench_peers.h"
#include "bench/bench_util.h"
#include "controller/flatten_state.h"
#include "controller/show_controller.h"
#include "engine/engine.h"
#include "engine/placement/placement.h"
#include "media/audio_engine.h"
#include "media/block_encoders.h"
#include "media/flatten/flatten_render.h"
#include "media/flatten/offline_compositor.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"
#include "show/show.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vh::bench::Clock;
using vh::bench::ms_since;
using vh::bench::stats;

bool make_gpu(vh::GpuContext& g) {
    if (!vh::GpuContext::check_loader() || !g.create_instance({VK_KHR_SURFACE_EXTENSION_NAME})) return false;
    uint32_t n = 0;
    vkEnumeratePhysicalDevices(g.instance, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    if (n) vkEnumeratePhysicalDevices(g.instance, &n, devices.data());
    if (devices.empty()) return false;
    g.physical_device = devices[0];
    g.queue_family = 0;
    return g.create_device() && g.has_bc;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main() {
    const fs::path root = vh::bench::make_temp_folder("vh-bench-flatten-gpu-");
    if (root.empty()) return 1;

    // 1. The compositor against the CPU composer.
    {
        vh::GpuContext g;
        if (!make_gpu(g)) {
            std::fprintf(stderr, "No Vulkan device with BC textures.\n");
            return 1;
        }
        vh::FlattenGpu fg{g.physical_device, g.device, g.queue_family, g.output_queue, &g.output_queue_mutex};
        vh::OfflineCompositor compositor;
        std::string error;
        if (!compositor.init(fg, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const int32_t w = 1920, h = 1080;
        const double cpu = vh::time_cpu_frame(w, h, 3, vh::FlattenGpuHook(), error);
        const double gpu_new = vh::time_cpu_frame(w, h, 3, compositor.hook(), error);
        // Warm: the same frame again, nothing sent.
        std::vector<uint8_t> grey(size_t(w) * h * 4, 128);
        vh::HapTexture texture;
        texture.format = 1;
        vh::RgbaImage{grey.data(), w, h, uint64_t(w) * 4}.encode_ycocg_dxt5(texture.bytes);
        std::vector<std::vector<vh::HapTexture>> textures(3, std::vector<vh::HapTexture>{texture});
        vh::LayerPlacement place;
        place.fit = 2;
        const vh::UvTransform uv = vh::layer_uv_transform(float(w), float(h), w, h, place);
        std::vector<vh::media::FlatGpuLayer> layers;
        for (int i = 0; i < 3; ++i) {
            vh::media::FlatGpuLayer l;
            l.slot = i;
            l.frame = 7;
            l.textures = &textures[size_t(i)];
            l.width = w;
            l.height = h;
            l.opacity = 0.9f;
            std::memcpy(l.transform, &uv, sizeof l.transform);
            layers.push_back(l);
        }
        std::vector<float> out;
        std::vector<double> warm;
        for (int i = 0; i < 6; ++i) {
            const auto t0 = Clock::now();
            if (!compositor.render(w, h, layers, out, error)) return 1;
            if (i > 0) warm.push_back(ms_since(t0));
        }
        std::printf("One 1080p frame of 3 layers on %s:\n", compositor.device_name().c_str());
        std::printf("  CPU composer (decode + compose):      %7.1f ms\n", cpu);
        std::printf("  GPU compositor, new textures:         %7.1f ms  (%.2fx the CPU)\n", gpu_new, gpu_new / cpu);
        std::printf("  GPU compositor, warm caches (median): %7.1f ms  (%.2fx the CPU)\n", stats(warm).median,
                    stats(warm).median / cpu);
    }

    // 2. and 3. The controller.
    const fs::path movie = root / "long.mov";
    const fs::path clip = root / "clip.mov";
    if (!run("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=160x96:rate=25 -t 600 -c:v hap "
             "-format hap_q '" + movie.string() + "'") ||
        !run("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=160x96:rate=25 -t 2 -c:v hap "
             "-format hap_q '" + clip.string() + "'")) {
        std::fprintf(stderr, "Could not make the movies with ffmpeg.\n");
        return 1;
    }
    fs::create_directories(root / "settings");
    fs::create_directories(root / "show");
    vh::GpuContext none;
    vh::OutputRenderer renderer(none);
    vh::bench::NullSink sink;
    vh::Engine engine(sink);
    engine.start({60, 1});
    vh::OutputHost host(none, engine, renderer, nullptr);
    vh::AudioEngine audio(vh::bench::silent_audio());
    {
        vh::ShowController c(engine, host, audio, root / "settings");
        if (!c.save_to(root / "show", false)) return 1;
        c.history.apply("Load", [&](vh::Show& show) {
            vh::CueList& list = show.ensure_main_list();
            for (int i = 0; i < 200; ++i) {
                vh::Cue cue;
                cue.id = "cue" + std::to_string(i);
                cue.number = std::to_string(i + 1);
                cue.flatten = true;
                cue.length_follows_files = false;
                cue.duration = 2;
                for (int k = 0; k < 3; ++k) {
                    vh::Video v;
                    v.id = cue.id + "-v" + std::to_string(k);
                    v.file = clip.string();
                    v.codec = "HAP Q";
                    v.audio_channels = 0;
                    v.opacity = k ? 0.5 : 1.0;
                    cue.videos.push_back(v);
                }
                list.cues.push_back(cue);
            }
        });
        // A cue "runs", so each pass leaves the worker paused and it stays out of the measurement.
        c.status.playback.running.push_back(vh::RunningCue{});
        // One frame's engine step without outputs: the media records are made, no job yet.
        c.flatten_state->output_sizes = [] { return std::vector<vh::FlattenOutputSize>{}; };
        c.sync_engine();
        c.flatten_state->output_sizes = [] { return std::vector<vh::FlattenOutputSize>{{1, 1920, 1080}}; };
        auto pass = [&] {
            c.flatten_state->last_pass = -100;
            const auto t0 = Clock::now();
            c.refresh_flatten();
            return ms_since(t0);
        };
        const double first = pass();
        std::vector<double> again;
        for (int i = 0; i < 10; ++i) again.push_back(pass());
        // An edit of one cue: its text is written again and its job sent again, the others kept.
        c.history.apply("Opacity", [](vh::Show& show) { show.ensure_main_list().cues[7].videos[1].opacity = 0.25; });
        const double edited = pass();
        std::printf("A full flatten refresh over 200 locked cues (600 layers, 200 jobs):\n");
        std::printf("  first pass (requests every job):      %7.1f ms  (%.1f frames of 16.7 ms)\n", first, first / 16.7);
        std::printf("  later passes (median):                %7.1f ms  (%.0f%% of a 16.7 ms frame)\n",
                    stats(again).median, stats(again).median / 16.7 * 100);
        std::printf("  after an edit of one cue:             %7.1f ms  (%.0f%% of a 16.7 ms frame)\n", edited,
                    edited / 16.7 * 100);

        const auto t0 = Clock::now();
        const size_t n = c.frame_times(movie).size();
        const double cold = ms_since(t0);
        const auto t1 = Clock::now();
        c.frame_times(movie);
        const double warm = ms_since(t1);
        std::printf("Frame times of a 10-minute movie (%zu frames): first read %.2f ms, cached %.3f ms\n", n, cold, warm);
    }
    engine.stop();
    std::error_code e;
    fs::remove_all(root, e);
    return 0;
}
