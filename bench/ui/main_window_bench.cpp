// The main window's frame at 1600x900: the main thread's CPU time to build it (MainWindow::draw
// and the widget library's render) and to record, submit and present it, against a frame that
// only clears and presents, both measured here in the same run on the same swapchain, with the
// program's fonts and theme. Without a display it runs itself under xvfb-run.
#include "bench/bench_gpu.h"
#include "bench/bench_peers.h"
#include "controller/show_controller.h"
#include "devices/tavik_service.h"
#include "engine/engine.h"
#include "media/audio_engine.h"
#include "output/output_host.h"
#include "output/output_renderer.h"
#include "tracking/service/tracking_service.h"
#include "ui/main_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

int main(int argc, char** argv) {
    vh::bench::need_display(argc, argv, "1920x1080x24");
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    vh::bench::InterfaceWindow win;
    if (!win.open(1600, 900, "main window benchmark", true)) return 1;
    vh::GpuContext& gpu = win.gpu;
    GLFWwindow* window = win.window;

    const auto folder = std::filesystem::temp_directory_path() / "vh_main_window_bench";
    vh::OutputRenderer output_renderer(gpu);
    vh::Engine engine(output_renderer);
    vh::OutputHost host(gpu, engine, output_renderer, window);
    vh::AudioEngine audio(vh::bench::silent_audio());
    vh::ShowController controller(engine, host, audio, folder);
    vh::TrackingService tracking;
    vh::TavikService devices(5353);
    auto main_window = std::make_unique<vh::MainWindow>(engine, host, controller, tracking, devices);

    const vh::GpuSummary summary{"llvmpipe", "Mesa", "1.3"};
    const auto draw = [&] { main_window->draw(summary); };
    vh::bench::FrameTimes ui{}, empty{};
    for (int round = 0; round < 2; ++round) {
        vh::bench::add_round(ui, win.run(draw, frames / 2), 2);
        vh::bench::add_round(empty, win.run(nullptr, frames / 2), 2);
    }
    std::printf("Main window frame at %dx%d on %s, %d frames each (CPU time of the main thread):\n",
                gpu.window.width, gpu.window.height, win.gpu_name(), frames);
    std::printf("  main window   draw %.2f ms + record/submit/present %.2f ms = %.2f ms (median %.2f)\n", ui.build,
                ui.present, ui.total(), vh::bench::median(ui.frames));
    std::printf("  empty frame   draw %.2f ms + record/submit/present %.2f ms = %.2f ms (median %.2f)\n", empty.build,
                empty.present, empty.total(), vh::bench::median(empty.frames));
    std::printf("  ratio main window / empty: draw-and-present %.2fx; present alone %.2fx; %.0f%% of a 60 Hz frame\n",
                ui.total() / std::max(1e-9, empty.total()), ui.present / std::max(1e-9, empty.present),
                100.0 * ui.total() / (1000.0 / 60.0));

    vkDeviceWaitIdle(gpu.device);
    main_window.reset();
    controller.shutdown();
    win.close_interface();
    output_renderer.shutdown();
    win.close();
    return 0;
}
