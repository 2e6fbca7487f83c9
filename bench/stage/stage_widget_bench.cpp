// The 3D view widget's cost to the interface thread, headless with a real controller over a
// running engine: one frame of StageView::draw_view (Tavik colours, scene, the request, the
// picture's hand-off and upload, hover picking with the mouse moving) and the controller's frame
// step that posts the request's copy, with 50 Taviks of 4,096 pixels on a placed canvas and 200
// tracking items, against the same interface frame without the view, in one run. The sACN output
// is on (sending one universe of its own to a socket of this program) and the Taviks' universes
// are full, so every pixel's colour is read. A picture of the asked size is handed over every
// other frame, as the renderer does at 30 Hz under a 60 Hz interface; writing it is the engine
// thread's work and is left out of the timing. Between edits the view keeps the scene's places
// and sets their colours; a frame right after an edit, which builds the scene anew, is timed on
// its own. Heap allocations on this thread are counted per frame once warm; the request's copy of
// the items and points is counted on its own.
#include "bench/bench_util.h"
#include "bench/controller/controller_services.h"
#include "bench/stage/picture_hand_over.h"
#include "controller/show_controller.h"
#include "devices/pixel_dmx_sender.h"
#include "io/dmx_out_service.h"
#include "output/ui_renderer.h"
#include "output/vk_helpers.h"
#include "stage/stage_view.h"
#include "stage/stage_view_image.h"
#include "ui/images.h"

#include "headless_gpu.h"
#include "ui_fixture.h"

#include <imgui.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;

constexpr int kTaviks = 50;
constexpr int kSide = 64;  // 64 x 64 = 4,096 pixels a Tavik
constexpr int kTrackers = 200;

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
    const bool have_gpu = gpu.init(reason, false);
    // An interface renderer registers the picture's texture, so the view makes its image and
    // uploads into it; nothing is drawn with it.
    UiRenderer renderer;
    VkRenderPass pass = VK_NULL_HANDLE;
    if (have_gpu) {
        UiImages::instance().init(gpu.physical_device, gpu.device);
        vk::create_colour_pass(gpu.device, VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_CLEAR,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, {}, &pass);
        UiRendererInit init;
        init.instance = gpu.instance;
        init.physical_device = gpu.physical_device;
        init.device = gpu.device;
        init.queue_family = gpu.queue_family;
        init.queue = gpu.queue;
        init.descriptor_pool = gpu.pool;
        init.image_count = 2;
        init.render_pass = pass;
        if (renderer.init(init)) UiImages::instance().attach_renderer(&renderer);
        else std::printf("(the interface renderer could not be made; the upload is left out)\n");
    } else {
        std::printf("(no Vulkan device: %s; the upload is left out)\n", reason.c_str());
    }
    const std::filesystem::path root = bench::make_temp_folder("vh_stage_widget_bench");
    int status = 0;
    int sink = -1;  // where the sACN output sends
    {
        bench::ControllerServices services;
        ShowController c(services.engine, services.host, services.audio, root / "settings");
        Show show = c.history.show();
        lu::Canvas canvas = lu::new_canvas("Wall");
        canvas.width = 10 * kSide;
        canvas.height = 5 * kSide;
        canvas.mm_per_unit = 10;
        show.lucimesh.canvases.push_back(canvas);
        for (int t = 0; t < kTaviks; ++t) {
            lu::Tavik tavik = lu::new_tavik("Tavik " + std::to_string(t + 1));
            tavik.canvas_id = canvas.id;
            tavik.layout.cols = kSide;
            tavik.layout.rows = kSide;
            tavik.layout.serpentine = true;
            // Side by side, ten to a row, so that every pixel has a place of its own.
            tavik.transform.x = static_cast<float>((t % 10) * kSide);
            tavik.transform.y = static_cast<float>((t / 10) * kSide);
            tavik.pt_universe = 1 + t * 25;
            tavik.pt_address = 1;
            show.lucimesh.taviks.push_back(tavik);
        }
        c.history.reset(show, root / "show", false);
        c.place_canvas(canvas.id);
        c.add_screen(ScreenShape::plane);
        c.add_screen(ScreenShape::curved);

        // The sACN output on, sending one universe of its own to a socket of this program only,
        // so that the view reads the Taviks' colours as live. The pixel sender is stopped: the
        // universes it would hold are set in the view below.
        c.pixel_dmx->stop();
        c.pixel_dmx.reset();
        sink = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (sink < 0 || ::bind(sink, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::getsockname(sink, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
            std::printf("FAIL: no socket on this computer to send the sACN output to\n");
            return 1;
        }
        DmxOutService::Settings sacn;
        sacn.on = true;
        sacn.destination = "127.0.0.1";
        sacn.send_port = ntohs(at.sin_port);
        c.dmx_out->configure(sacn);
        c.dmx_out->set_levels("Stage widget benchmark", 60000, 1, DmxOutService::Levels{});
        for (int i = 0; i < 300 && !c.dmx_out->sending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        StageView view(c);
        view.refresh_pixel_points();
        // What the pixel sender would hold: every universe of every Tavik, a colour a pixel.
        for (int u = 1; u <= kTaviks * 25; ++u) {
            DmxUniverses::mapped_type levels{};
            for (int k = 0; k < 512; ++k) levels[static_cast<size_t>(k)] = static_cast<std::int16_t>((u * 7 + k * 13) % 256);
            view.sent_universes[static_cast<std::uint16_t>(u)] = levels;
        }
        StageTracking tracking;
        tracking.running = true;
        for (int i = 0; i < kTrackers; ++i) {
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
        // Everything in view, as the program frames its camera on the stage.
        view.frame_all();

        const float w = 1200, h = 800;
        int frame = 0;
        // The renderer's side: it draws into a buffer of its own and swaps it in.
        std::vector<std::uint8_t> drawn;
        auto hand_over = [&] { bench::hand_over_picture(c.stage_view_request, drawn); };
        // Across the view and a little up and down, the same path every 400 frames.
        auto mouse = [&] {
            const int step = frame % 400;
            fx.io().MousePos = ImVec2(100 + static_cast<float>(step) * 2.5f, 300 + static_cast<float>(step % 7));
        };
        // The controller's frame step posts a copy of the request to the engine, whose thread
        // frees it; the rest of that step is the same with the view or without it.
        auto post_request = [&] {
            cmd::SetStageView command;
            static_cast<StageViewRequest&>(command) = c.stage_view_request;
            services.engine.post(std::move(command));
        };
        // Made once: a function object made per frame would be the benchmark's own allocation.
        const std::function<void()> draw_view = [&] { view.draw_view(w, h); };
        const std::function<void()> draw_nothing = [&] { ImGui::Dummy(ImVec2(w, h)); };
        auto with_view = [&] {
            mouse();
            fx.frame_in_window(draw_view, ImVec2(1600, 900));
            post_request();
            ++frame;
        };
        auto without_view = [&] {
            mouse();
            fx.frame_in_window(draw_nothing, ImVec2(1600, 900));
            ++frame;
        };
        // Warm: one whole sweep of the mouse as measured below, so every buffer has grown to what
        // the measured frames need (the hovered ids among them), the picture's image is made and
        // both picture buffers are full size.
        for (int run = 0; run < 200; ++run) {
            if (run % 2 == 0) hand_over();
            with_view();
            without_view();
        }

        std::vector<double> on_ms, off_ms, on_cpu, off_cpu, taking_ms, keeping_ms;
        std::vector<long> on_allocs;
        for (int run = 0; run < 200; ++run) {
            const bool picture = run % 2 == 0;
            if (picture) hand_over();
            double cpu = bench::thread_cpu_ms();
            auto t0 = bench::Clock::now();
            allocations = 0;
            counting = true;
            with_view();
            counting = false;
            on_ms.push_back(bench::ms_since(t0));
            on_cpu.push_back(bench::thread_cpu_ms() - cpu);
            (picture ? taking_ms : keeping_ms).push_back(on_ms.back());
            on_allocs.push_back(allocations);
            cpu = bench::thread_cpu_ms();
            t0 = bench::Clock::now();
            without_view();
            off_ms.push_back(bench::ms_since(t0));
            off_cpu.push_back(bench::thread_cpu_ms() - cpu);
        }
        // Frames right after an edit (a screen moved a millimetre): the scene is built anew.
        const std::string edited = c.history.show().stage.screens.front().id;
        std::vector<double> edit_ms;
        for (int run = 0; run < 40; ++run) {
            c.edit_screen(edited, "Move screen", [&](Screen& screen) { screen.x += run % 2 ? 0.001 : -0.001; });
            const auto t0 = bench::Clock::now();
            with_view();
            edit_ms.push_back(bench::ms_since(t0));
            without_view();
        }
        // What the request's copy allocates by itself: the two lists and every item id too long
        // to sit inside its string.
        allocations = 0;
        counting = true;
        { const StageViewRequest copy = c.stage_view_request; }
        counting = false;
        const long copy_allocs = allocations;
        std::sort(on_allocs.begin(), on_allocs.end());

        const double on = bench::median(on_ms), off = bench::median(off_ms);
        const double onc = bench::median(on_cpu), offc = bench::median(off_cpu);
        size_t coloured = 0;
        for (const StagePoint& p : view.scene.points) coloured += (p.colour & 0xffffff00u) != (kEmptyPixelColour & 0xffffff00u);
        std::printf("sACN output %s; %zu of the drawn points in a colour sent\n",
                    c.dmx_out->sending() ? "on and open" : "NOT open (no colours read)", coloured);
        std::printf("Picture: %d x %d uploaded into the view's image%s\n", view.picture_width, view.picture_height,
                    view.picture_slot >= 0 ? "" : " (no image: nothing uploaded)");
        std::printf("Scene: %zu items, %u of %d Tavik pixels drawn, %zu points in the request\n", view.items.size(),
                    view.scene.points_drawn, view.scene.total_pixels, c.stage_view_request.points.size());
        std::printf("Frame with the view:    %.2f ms (p99 %.2f), CPU %.2f ms\n", on, bench::share_of(on_ms, 0.99), onc);
        std::printf("  of them taking and uploading a picture: %.2f ms; keeping the last one: %.2f ms\n",
                    bench::median(taking_ms), bench::median(keeping_ms));
        std::printf("  right after an edit, the scene built anew: %.2f ms (p99 %.2f)\n", bench::median(edit_ms),
                    bench::share_of(edit_ms, 0.99));
        std::printf("Frame without the view: %.2f ms (p99 %.2f), CPU %.2f ms\n", off, bench::share_of(off_ms, 0.99),
                    offc);
        std::printf("Added by the view: %.2f ms wall, %.2f ms CPU (goal under 2 ms)\n", on - off, onc - offc);
        std::printf("Allocations in a warm frame with the view: median %ld, most %ld; of them the request's copy: %ld\n",
                    on_allocs[on_allocs.size() / 2], on_allocs.back(), copy_allocs);
        // A set-up that fails to put the Taviks or the items in the scene measures nothing.
        if (view.scene.total_pixels != kTaviks * kSide * kSide || view.scene.points_drawn == 0 ||
            view.items.size() < static_cast<size_t>(kTrackers)) {
            std::printf("FAIL: the scene does not hold the Taviks and the items\n");
            status = 1;
        }
    }
    if (have_gpu) {
        vkDeviceWaitIdle(gpu.device);
        UiImages::instance().destroy_all();
        UiImages::instance().attach_renderer(nullptr);
        renderer.shutdown();
        vkDestroyRenderPass(gpu.device, pass, nullptr);
    }
    if (sink >= 0) ::close(sink);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
