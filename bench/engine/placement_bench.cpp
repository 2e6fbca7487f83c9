// Layer placement, run for every layer drawn in every frame: time per layer_uv_transform and
// per map_rect beside one sin and one cos of the same angle (the floor the Part allows for),
// and what a frame of 100 layers costs against the 16.7 ms frame.
#include "engine/placement/placement.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point t0, size_t n) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / double(n);
}

}  // namespace

int main() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-1, 1), scale(0.1, 3), angle(-360, 360), crop(0, 0.3);
    constexpr size_t n = 4096, rounds = 500;
    std::vector<vh::LayerPlacement> places(n);
    for (auto& p : places) {
        p.fit = uint8_t(rng() % 3);
        p.x = pos(rng);
        p.y = pos(rng);
        p.scale = scale(rng);
        p.rotation = angle(rng);
        p.crop_left = crop(rng);
        p.crop_right = crop(rng);
    }
    volatile float sink = 0;

    auto t0 = Clock::now();
    for (size_t r = 0; r < rounds; ++r)
        for (size_t i = 0; i < n; ++i) sink = sink + vh::layer_uv_transform(1920, 1080, 1280 + int(i & 7), 720, places[i]).m02;
    const double uv_ns = ns_since(t0, n * rounds);

    t0 = Clock::now();
    for (size_t r = 0; r < rounds; ++r)
        for (size_t i = 0; i < n; ++i)
            sink = sink + vh::map_rect(1920, 1080, 1920, 1080, int(i & 63), 0, 640, 360, int(i & 127), 10, 960, 540).m02;
    const double rect_ns = ns_since(t0, n * rounds);

    t0 = Clock::now();
    for (size_t r = 0; r < rounds; ++r)
        for (size_t i = 0; i < n; ++i) {
            const double theta = places[i].rotation * 3.141592653589793 / 180;
            sink = sink + float(std::sin(theta) + std::cos(theta));
        }
    const double trig_ns = ns_since(t0, n * rounds);

    std::printf("layer_uv_transform: %.1f ns per call; sin + cos of the angle %.1f ns (x%.2f)\n", uv_ns, trig_ns,
                uv_ns / trig_ns);
    std::printf("map_rect:           %.1f ns per call; sin + cos of the angle %.1f ns (x%.2f)\n", rect_ns, trig_ns,
                rect_ns / trig_ns);
    std::printf("100 layers and 16 feeds a frame: %.2f us, %.4f%% of a 16.7 ms frame\n",
                (100 * uv_ns + 16 * rect_ns) / 1e3, (100 * uv_ns + 16 * rect_ns) / 16.667e6 * 100);
    return 0;
}
