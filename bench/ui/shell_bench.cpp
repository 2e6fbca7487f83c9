// The interface shell's costs, each against its floor measured in the same run:
// - the Log panel's per-frame snapshot of a full ring (500 entries), which holds the log's
//   mutex for its whole length, against one Log::add (what an engine thread waits for);
// - a 1920 x 1080 picture handed over to an interface image and copied into it on the GPU
//   (lavapipe), once per frame, against a plain memcpy of the same 8.3 MB.
#include "app/log.h"
#include "bench/bench_util.h"
#include "output/ui_renderer.h"
#include "ui/images.h"

#include "headless_gpu.h"
#include "ui_render_target.h"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using vh::bench::seconds_since;

}  // namespace

int main() {
    using clock = std::chrono::steady_clock;
    // 1. The log snapshot against Log::add.
    vh::Log log;
    const std::string message = "Cue 12 started: 3 videos, 2 sounds, 1 device item.";
    for (size_t i = 0; i < vh::Log::capacity; ++i) log.info("Engine", message);
    std::vector<vh::LogEntry> entries;
    constexpr int snapshots = 2000, adds = 200000;
    auto t0 = clock::now();
    for (int i = 0; i < snapshots; ++i) log.snapshot(entries);
    const double snapshot_s = seconds_since(t0) / snapshots;
    t0 = clock::now();
    for (int i = 0; i < adds; ++i) log.info("Engine", message);
    const double add_s = seconds_since(t0) / adds;
    std::printf("log snapshot of %zu entries (mutex held throughout): %.1f us; Log::add %.3f us (x%.0f)\n",
                entries.size(), snapshot_s * 1e6, add_s * 1e6, snapshot_s / add_s);

    // 2. A 1920 x 1080 hand-over per frame against a plain memcpy.
    vh::test::HeadlessGpu gpu;
    std::string reason;
    if (!gpu.init(reason, false)) {
        std::printf("no Vulkan device: %s\n", reason.c_str());
        return 1;
    }
    ImGui::CreateContext();
    ImGui::GetIO().Fonts->AddFontDefault();
    {
        vh::test::UiRenderTarget target(gpu, 16, 16);
        vh::UiRenderer renderer;
        vh::UiRendererInit init;
        init.instance = gpu.instance;
        init.physical_device = gpu.physical_device;
        init.device = gpu.device;
        init.queue_family = gpu.queue_family;
        init.queue = gpu.queue;
        init.descriptor_pool = gpu.pool;
        init.image_count = 2;
        init.render_pass = target.render_pass;
        if (!renderer.init(init)) return 1;
        vh::UiImages images;
        images.init(gpu.physical_device, gpu.device);
        images.attach_renderer(&renderer);
        constexpr int w = 1920, h = 1080, frames = 60;
        const int index = images.create(w, h);
        if (index < 0) return 1;
        std::vector<uint8_t> picture(size_t(w) * h * 4), copy(picture.size());
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7);
        double hand_s = 0, frame_s = 0, memcpy_s = 0;
        for (int f = 0; f < frames; ++f) {
            picture[size_t(f)] ^= 1;
            t0 = clock::now();
            images.update(index, picture.data(), w, h);
            hand_s += seconds_since(t0);
            VkCommandBuffer cmd = gpu.begin();
            renderer.record_uploads(cmd, uint32_t(f % 2));
            gpu.submit_and_wait(cmd);
            frame_s += seconds_since(t0);
            t0 = clock::now();
            std::memcpy(copy.data(), picture.data(), picture.size());
            memcpy_s += seconds_since(t0);
        }
        std::printf("1920x1080 hand-over: %.2f ms (x%.1f of memcpy); with the GPU copy recorded, submitted and "
                    "waited for: %.2f ms (x%.1f); plain memcpy of 8.3 MB: %.2f ms\n",
                    hand_s / frames * 1e3, hand_s / memcpy_s, frame_s / frames * 1e3, frame_s / memcpy_s,
                    memcpy_s / frames * 1e3);
        std::printf("(%d)\n", int(copy[5]));
        vkDeviceWaitIdle(gpu.device);
        images.destroy_all();
        renderer.shutdown();
    }
    ImGui::DestroyContext();
    return 0;
}
