// The 3D view widget's cost to the interface thread, headless with a real controller: one frame
// of StageView::draw_view (Tavik colours, scene, the request's copy, the picture's hand-off and
// upload, hover picking with the mouse moving) with 50 Taviks of 4,096 pixels on a placed canvas
// and 200 tracking items, against the same interface frame without the view, in one run. A
// picture of 1920 x 1080 is handed over every other frame, as the renderer does at 30 Hz under a
// 60 Hz interface. Heap allocations on this thread are counted per frame once warm; the request's
// copy of the items and points is counted on its own.
#include "bench/bench_util.h"
#include "controller/show_controller.h"
#include "stage/stage_view.h"
#include "stage/stage_view_image.h"
#include "ui/images.h"

#include "headless_gpu.h"
#include "ui_fixture.h"

#include <imgui.h>

#include <algorithm>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;

}  // namespace

// The replaced operators pair malloc with free themselves; GCC takes the free for a mismatch
// with the built-in new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main() {
    using namespace vh;
    test::UiFixture fx(1.0f, ImVec2(1600, 900));
    test::HeadlessGpu gpu;
    std::string reason;
    const bool have_gpu = gpu.init(reason);
    if (have_gpu) UiImages::instance().init(gpu.physical_device, gpu.device);
    else std::printf("(no Vulkan device: %s; the upload is left out)\n", reason.c_str());
    {
        test::MainWindowRig rig;
        ShowController& c = rig.controller();
        Show show = c.history.show();
        lu::Canvas canvas = lu::new_canvas("Wall");
        canvas.width = 640;
        canvas.height = 320;
        canvas.mm_per_unit = 10;
        show.lucimesh.canvases.push_back(canvas);
        for (int t = 0; t < 50; ++t) {
            lu::Tavik tavik = lu::new_tavik("Tavik " + std::to_string(t + 1));
            tavik.canvas_id = canvas.id;
            tavik.layout.cols = 64;
            tavik.layout.rows = 64;
            tavik.layout.serpentine = true;
            tavik.pt_universe = 1 + t * 25;
            tavik.pt_address = 1;
            show.lucimesh.taviks.push_back(tavik);
        }
        c.history.reset(show, rig.folder, false);
        c.place_canvas(canvas.id);
        c.add_screen(ScreenShape::plane);
        c.add_screen(ScreenShape::curved);

        StageView view(c);
        StageTracking tracking;
        tracking.running = true;
        for (int i = 0; i < 200; ++i) {
            StageTracking::Tracker k;
            k.id = "tracker-" + std::to_string(i);
            k.number = i + 1;
            k.has_number = true;
            k.has_position = true;
            k.x = -6 + 0.06 * i;
            k.y = 1 + (i % 10) * 0.3;
            k.z = 1.5;
            tracking.trackers.push_back(k);
        }
        view.tracking = tracking;
        view.has_tracking = true;

        const float w = 1200, h = 800;
        int frame = 0;
        auto hand_over = [&] {
            StageViewImage& image = StageViewImage::instance();
            std::lock_guard<std::mutex> lock(image.mutex);
            image.width = 1920;
            image.height = 1080;
            image.pixels.resize(static_cast<std::size_t>(1920) * 1080 * 4);
            ++image.generation;
        };
        auto with_view = [&] {
            if (frame % 2 == 0) hand_over();
            fx.io().MousePos = ImVec2(100 + static_cast<float>(frame % 400) * 2.5f, 300 + static_cast<float>(frame % 7));
            fx.frame_in_window([&] { view.draw_view(w, h); }, ImVec2(1600, 900));
            ++frame;
        };
        auto without_view = [&] {
            fx.io().MousePos = ImVec2(100 + static_cast<float>(frame % 400) * 2.5f, 300 + static_cast<float>(frame % 7));
            fx.frame_in_window([&] { ImGui::Dummy(ImVec2(w, h)); }, ImVec2(1600, 900));
            ++frame;
        };
        for (int i = 0; i < 20; ++i) with_view();  // warm: buffers grown, the picture's slot made

        std::vector<double> on_ms, off_ms, on_cpu, off_cpu;
        std::vector<long> on_allocs;
        for (int run = 0; run < 200; ++run) {
            double cpu = bench::thread_cpu_ms();
            auto t0 = bench::Clock::now();
            allocations = 0;
            counting = true;
            with_view();
            counting = false;
            on_ms.push_back(bench::ms_since(t0));
            on_cpu.push_back(bench::thread_cpu_ms() - cpu);
            on_allocs.push_back(allocations);
            cpu = bench::thread_cpu_ms();
            t0 = bench::Clock::now();
            without_view();
            off_ms.push_back(bench::ms_since(t0));
            off_cpu.push_back(bench::thread_cpu_ms() - cpu);
        }
        // What the request's copy of the lists allocates by itself: the two vectors and every
        // item id too long to sit inside its string.
        allocations = 0;
        counting = true;
        {
            std::vector<StageItem> items = view.items;
            std::vector<StagePoint> points = view.scene.points;
        }
        counting = false;
        const long copy_allocs = allocations;
        std::sort(on_allocs.begin(), on_allocs.end());

        const double on = bench::median(on_ms), off = bench::median(off_ms);
        const double onc = bench::median(on_cpu), offc = bench::median(off_cpu);
        std::printf("Scene: %zu items, %u of %d Tavik pixels drawn\n", view.items.size(), view.scene.points_drawn,
                    view.scene.total_pixels);
        std::printf("Frame with the view:    %.2f ms (p99 %.2f), CPU %.2f ms\n", on, bench::share_of(on_ms, 0.99), onc);
        std::printf("Frame without the view: %.2f ms (p99 %.2f), CPU %.2f ms\n", off, bench::share_of(off_ms, 0.99),
                    offc);
        std::printf("Added by the view: %.2f ms wall, %.2f ms CPU (goal under 2 ms)\n", on - off, onc - offc);
        std::printf("Allocations in a warm frame with the view: median %ld, most %ld; of them the request's copy: %ld\n",
                    on_allocs[on_allocs.size() / 2], on_allocs.back(), copy_allocs);
    }
    if (have_gpu) {
        vkDeviceWaitIdle(gpu.device);
        UiImages::instance().destroy_all();
    }
    return 0;
}
