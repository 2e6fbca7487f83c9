// Test patterns and the HAP Q decode of the layer shader on the GPU in use (lavapipe here) at
// 1920x1080, each as a ratio to a render pass that only clears the image, measured in the same
// run on the same target: how many outputs the GPU can hold, and what the YCoCg decode costs
// over sampling the same BC3 texture as it is.
#include "draw_target.h"
#include "headless_gpu.h"

#include "bench/bench_util.h"
#include "media/block_encoders.h"
#include "output/layer_shader.h"
#include "output/output_sink.h"
#include "output/test_patterns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sched.h>
#include <string>
#include <vector>

namespace {

using vh::bench::median;
using vh::bench::wall_ms;

// Times whole render passes at one fixed size and prints their medians against a pass that only
// clears. main() makes the GPU target, the pattern parameters and the textures, and wraps each
// variant in an entry here: a label, a function that records the pass, and the times gathered for
// it. Each entry is run untimed at first, then once per round, and the report at the end picks
// some entries by their position in the list.
struct Case {
    const char* name;
    std::function<void(VkCommandBuffer)> record;
    std::vector<double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Without an argument there are 40 rounds. Text or 0 reads as 0 and is raised to 1, so each
    // median has at least one value.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    constexpr uint32_t w = 1920, h = 1080;
    vh::test::HeadlessGpu gpu;
    std::string reason;
    if (!gpu.init(reason, false)) {
        std::fprintf(stderr, "no Vulkan device: %s\n", reason.c_str());
        return 1;
    }
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(gpu.physical_device, &props);
    vh::test::DrawTarget target(gpu);
    if (!target.create(w, h, reason)) {
        std::fprintf(stderr, "could not make the target: %s\n", reason.c_str());
        return 1;
    }

    // Kind 0 serves for two cases: with shows_show set it gives the black base, without it the
    // grid.
    auto pattern = [&](uint8_t kind, bool shows_show) {
        vh::OutputStatus s;
        s.number = 1;
        s.pattern = kind;
        s.shows_show = shows_show;
        vh::PatternParams p;
        vh::pack_font_table(p.font);
        vh::pack_pattern_params(p, s, w, h, {60, 1}, false, 0, "Main Screen", false);
        return p;
    };
    const vh::PatternParams black = pattern(0, true), grid = pattern(0, false), id = pattern(2, false);

    // A 1920x1080 HAP Q texture of a busy picture, drawn full frame as HAP Q and as plain BC3.
    std::vector<uint8_t> rgba(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
            // The ramps run from 0 to 254: at x = 1919, 1919 * 255 / 1920 is 254 in whole numbers.
            // The sine stays between 28 and 228, so the cast to a byte cannot wrap.
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t(128 + 100 * std::sin((x + y) / 9.0));
            p[3] = 255;
        }
    std::vector<uint8_t> bc3;
    // The last value is the row stride in bytes, 1920 * 4 = 7680, with no padding between rows.
    vh::RgbaImage{rgba.data(), int32_t(w), int32_t(h), uint64_t{w} * 4}.encode_ycocg_dxt5(bc3);
    const auto* texture = target.upload(VK_FORMAT_BC3_UNORM_BLOCK, w, h, bc3.data(), bc3.size());
    if (!texture) {
        std::fprintf(stderr, "could not upload the BC3 texture\n");
        return 1;
    }
    const VkDescriptorSet set = target.layer_set(texture);
    const auto* plain_texture = target.upload(VK_FORMAT_R8G8B8A8_UNORM, w, h, rgba.data(), rgba.size());
    if (!plain_texture) {
        std::fprintf(stderr, "could not upload the RGBA texture\n");
        return 1;
    }
    vh::test::LayerDraw rgba_layer{
        vh::video_layer_push(w, h, vh::VideoLayer{}, vh::layer_picture(vh::PixelFormat::RGBA8, false, w, h), 1.0f),
        target.layer_set(plain_texture)};
    const vh::LayerPicture picture = vh::layer_picture(vh::PixelFormat::BC3_YCoCg, false, w, h);
    vh::test::LayerDraw hap_q{vh::video_layer_push(w, h, vh::VideoLayer{}, picture, 1.0f), set};
    // A copy that shares the texture and descriptor set of the HAP Q draw and differs only in the
    // mode, so the two cases compare the shader's work and not their input.
    vh::test::LayerDraw plain = hap_q;
    plain.push.mode = 0;

    const float clear[4] = {0, 0, 0, 1};
    std::vector<Case> cases;
    // The order matters: the report reads entries 0, 5 and 6 by position. The functions capture by
    // reference, so what they draw must outlive the list. The layer cases clear first as well, so
    // their times include that cost.
    cases.push_back({"clear only", [&](VkCommandBuffer c) { target.record(c, nullptr, clear, {}, false); }, {}});
    cases.push_back({"black base", [&](VkCommandBuffer c) { target.record(c, &black, nullptr, {}, false); }, {}});
    cases.push_back({"grid", [&](VkCommandBuffer c) { target.record(c, &grid, nullptr, {}, false); }, {}});
    cases.push_back({"identification", [&](VkCommandBuffer c) { target.record(c, &id, nullptr, {}, false); }, {}});
    cases.push_back({"RGBA8 layer", [&](VkCommandBuffer c) { target.record(c, nullptr, clear, {&rgba_layer, 1}, false); }, {}});
    cases.push_back({"BC3 layer, mode 0", [&](VkCommandBuffer c) { target.record(c, nullptr, clear, {&plain, 1}, false); }, {}});
    cases.push_back({"HAP Q layer, mode 1", [&](VkCommandBuffer c) { target.record(c, nullptr, clear, {&hap_q, 1}, false); }, {}});

    // Rounds interleave the cases so that a busy machine weighs on all of them alike.
    for (int warm = 0; warm < 3; ++warm)
        for (Case& c : cases) {
            // Three untimed passes per case keep first-use costs out of the medians.
            VkCommandBuffer cmd = gpu.begin();
            c.record(cmd);
            gpu.submit_and_wait(cmd);
        }
    for (int r = 0; r < rounds; ++r)
        for (Case& c : cases) {
            VkCommandBuffer cmd = gpu.begin();
            c.record(cmd);
            // The clock starts after recording, so a time covers the submission and the GPU's work
            // until it is idle.
            const double t0 = wall_ms();
            gpu.submit_and_wait(cmd);
            c.times.push_back(wall_ms() - t0);
        }

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Counts the processors this process may run on, which can be fewer than the machine has; for
    // a software GPU this bears directly on the times.
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("Patterns and layers at %ux%u on %s (%d CPUs), median of %d frames, submit to idle:\n", w, h,
                props.deviceName, CPU_COUNT(&cpus), rounds);
    // The base of the ratios. If clearing takes 2 ms and a case 8 ms, the line shows 4.00x and
    // 16.667 / 8 = 2.1 such passes per 60 Hz frame.
    const double clear_ms = median(cases[0].times);
    for (const Case& c : cases)
        std::printf("  %-20s %7.2f ms   %5.2fx clear only   %4.1f per 60 Hz frame\n", c.name, median(c.times),
                    median(c.times) / clear_ms, 16.667 / median(c.times));
    // Both medians include the clear, so this compares whole passes: 9.2 ms against 8.0 ms would
    // be just at 1.15. The goal is only printed; the exit code does not depend on it.
    std::printf("  HAP Q decode (mode 1) / plain BC3 (mode 0): %.3fx (goal: within 1.15x)\n",
                median(cases[6].times) / median(cases[5].times));
    return 0;
}
