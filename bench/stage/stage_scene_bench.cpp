// The 3D view's main-thread work per interface frame: Tavik pixel colours and the scene for 50
// Taviks of 4,096 pixels each (204,800 pixels, thinned to 20,000 points), the scene built anew as
// after an edit and coloured again as on the frames between, against the 16.7 ms frame of a 60 Hz
// interface, and against a plain copy of the same colours as the floor. Wall time and this
// thread's CPU time are both given: on a shared machine the wall time also holds the time spent
// waiting for a core.
#include "bench/bench_util.h"
#include "stage/stage_scene.h"
#include "stage/tavik_colours.h"

#include <cstdio>
#include <cstring>

int main() {
    using namespace vh;
    lu::Project project;
    Stage stage;
    lu::Canvas canvas;
    canvas.id = "c";
    canvas.width = 640;
    canvas.height = 320;
    canvas.mm_per_unit = 10;
    project.canvases.push_back(canvas);
    CanvasPlace place;
    place.canvas = "c";
    stage.canvas_places.push_back(place);
    std::vector<TavikPoints> points;
    DmxUniverses sent;
    for (int t = 0; t < 50; ++t) {
        lu::Tavik tavik;
        tavik.id = "t" + std::to_string(t);
        tavik.canvas_id = "c";
        tavik.layout.cols = 64;
        tavik.layout.rows = 64;
        tavik.layout.serpentine = true;
        tavik.pt_universe = 1 + t * 25;
        tavik.pt_address = 1;
        project.taviks.push_back(tavik);
        TavikPoints list;
        for (int i = 0; i < 4096; ++i)
            list.push_back({static_cast<float>((t % 10) * 64 + i % 64), static_cast<float>((t / 10) * 64 + i / 64), 0});
        points.push_back(std::move(list));
        for (int u = 0; u < 25; ++u) {
            auto& levels = sent[static_cast<std::uint16_t>(tavik.pt_universe + u)];
            for (int c = 0; c < 512; ++c) levels[static_cast<size_t>(c)] = static_cast<std::int16_t>((c * 7 + u) % 256);
        }
    }
    DmxUniverses desk;
    StageViewSettings settings;
    // As the view keeps them: colours and scene filled in place, the points' facts made once.
    TavikPixelColours colours;
    StageScene scene;
    std::vector<TavikPointFacts> facts;
    for (const TavikPoints& list : points) facts.push_back(tavik_point_facts(list));
    std::vector<double> colour_ms, scene_ms, copy_ms, colour_cpu, scene_cpu, recolour_ms, recolour_cpu;
    std::vector<std::uint32_t> copy(50 * 4096), source(50 * 4096, 0x11223344u);
    for (int run = 0; run < 60; ++run) {
        auto t0 = bench::Clock::now();
        double cpu = bench::thread_cpu_ms();
        update_tavik_pixel_colours(project, points, sent, true, &desk, colours);
        colour_ms.push_back(bench::ms_since(t0));
        colour_cpu.push_back(bench::thread_cpu_ms() - cpu);
        t0 = bench::Clock::now();
        cpu = bench::thread_cpu_ms();
        build_stage_scene(project, stage, points, settings, "", &colours, kStagePointBudget, scene, &facts);
        scene_ms.push_back(bench::ms_since(t0));
        scene_cpu.push_back(bench::thread_cpu_ms() - cpu);
        // A frame with no edit since the last: the view keeps the places and sets the colours.
        t0 = bench::Clock::now();
        cpu = bench::thread_cpu_ms();
        recolour_stage_scene(project, "", &colours, scene);
        recolour_ms.push_back(bench::ms_since(t0));
        recolour_cpu.push_back(bench::thread_cpu_ms() - cpu);
        t0 = bench::Clock::now();
        std::memcpy(copy.data(), source.data(), copy.size() * 4);
        copy_ms.push_back(bench::ms_since(t0));
    }
    const double c = bench::median(colour_ms), s = bench::median(scene_ms), m = bench::median(copy_ms);
    const double cc = bench::median(colour_cpu), sc = bench::median(scene_cpu);
    std::printf("Tavik colours, 50 x 4096 pixels: %.2f ms (p99 %.2f), CPU %.2f ms\n", c,
                bench::share_of(colour_ms, 0.99), cc);
    std::printf("Scene, %u of %d points drawn: %.2f ms (p99 %.2f), CPU %.2f ms\n", scene.points_drawn,
                scene.total_pixels, s, bench::share_of(scene_ms, 0.99), sc);
    std::printf("Scene's colours alone, with no edit since the last frame: %.2f ms (p99 %.2f), CPU %.2f ms\n",
                bench::median(recolour_ms), bench::share_of(recolour_ms, 0.99), bench::median(recolour_cpu));
    std::printf("Both in CPU time: %.2f ms = %.1f%% of a 16.7 ms frame (goal under 2 ms)\n", cc + sc,
                (cc + sc) / 16.7 * 100);
    std::printf("Both: %.2f ms = %.1f%% of a 16.7 ms frame (goal under 2 ms); %.0fx a plain copy of the colours "
                "(%.3f ms)\n",
                c + s, (c + s) / 16.7 * 100, (c + s) / std::max(m, 1e-6), m);
    return 0;
}
