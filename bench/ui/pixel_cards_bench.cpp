// Four 512 x 512 pixel-output cards with their pictures, side by side in a 1600x900 frame: the
// main thread's CPU time to build the frame (the cards and the widget library's render) and to
// record, submit and present it, against the same frame with the cards showing no picture yet
// and against a frame that only clears and presents, all measured here in the same run on the
// same swapchain. Without a display it runs itself under xvfb-run.
#include "bench/bench_gpu.h"
#include "bench/bench_peers.h"
#include "controller/show_controller.h"
#include "engine/engine.h"
#include "engine/engine_status.h"
#include "media/audio_engine.h"
#include "output/output_host.h"
#include "output/output_renderer.h"
#include "output/pixel_frame_store.h"
#include "ui/setup/canvas_card.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

// Builds the scene in dependency order, since the engine takes the renderer, the host takes both,
// and the controller takes the engine, host and audio. It then gives three kinds of frame to the
// same window: cards with pictures, cards without, and nothing drawn. The report comes from their
// differences, and teardown follows once the GPU has gone idle.
int main(int argc, char** argv) {
    vh::bench::need_display(argc, argv, "1920x1080x24");
    // Text that is not a number reads as 0 and is raised to 10, which gives five frames in each of
    // the two rounds.
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    vh::bench::InterfaceWindow win;
    if (!win.open(1600, 900, "pixel cards benchmark", true)) return 1;
    vh::GpuContext& gpu = win.gpu;
    GLFWwindow* window = win.window;

    const auto folder = std::filesystem::temp_directory_path() / "vh_pixel_cards_bench";
    vh::OutputRenderer output_renderer(gpu);
    vh::Engine engine(output_renderer);
    vh::OutputHost host(gpu, engine, output_renderer, window);
    vh::AudioEngine audio(vh::bench::silent_audio());
    vh::ShowController controller(engine, host, audio, folder);

    std::vector<int32_t> numbers;
    for (int i = 0; i < 4; ++i) numbers.push_back(host.add_pixel_output(512, 512, "Wall " + std::to_string(i + 1), 0));
    vh::EngineStatus status;
    // The cards read a status built by hand here, with every output marked as showing.
    for (int32_t number : numbers) {
        vh::OutputStatus s;
        s.number = number;
        s.showing = true;
        status.outputs.push_back(s);
    }
    // Lives outside the lambda so that each card keeps its state from frame to frame; the first
    // lookup of a number creates a default entry.
    std::map<int32_t, vh::CanvasCardState> states;
    auto cards = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        // EndTable may be called only when BeginTable returned true, while End must follow Begin
        // whatever it returned.
        if (ImGui::BeginTable("four", 4)) {
            for (int32_t number : numbers) {
                ImGui::TableNextColumn();
                vh::draw_canvas_card(engine, host, controller, nullptr, status, number, states[number]);
            }
            ImGui::EndTable();
        }
        ImGui::End();
    };
    auto store_pictures = [&] {
        for (int32_t number : numbers) {
            std::vector<uint8_t> cells(size_t(512) * 512 * 3);
            // Three bytes a cell, 786,432 for each picture. The output's number shifts the
            // pattern, so the pictures differ: number 1 starts 11, 48, 85 and number 2 starts 22,
            // 59, 96.
            for (size_t i = 0; i < cells.size(); ++i) cells[i] = uint8_t((i * 37u + size_t(number) * 11u) & 0xFF);
            vh::PixelFrameStore::instance().put(number, 512, 512, cells, 1.0);
        }
    };
    auto forget_pictures = [&] {
        for (int32_t number : numbers) vh::PixelFrameStore::instance().erase(number);
    };

    vh::bench::FrameTimes pictures{}, none{}, empty{};
    // Each round runs all three kinds of frame, so a slow drift in the machine's speed falls on
    // each of them. The pictures must be erased before the second run and stored again at the
    // start of the next round.
    for (int round = 0; round < 2; ++round) {
        store_pictures();
        vh::bench::add_round(pictures, win.run(cards, frames / 2), 2);
        forget_pictures();
        vh::bench::add_round(none, win.run(cards, frames / 2), 2);
        vh::bench::add_round(empty, win.run(nullptr, frames / 2), 2);
    }
    const double frame_ms = 1000.0 / 60.0;
    std::printf("Four 512 x 512 pixel cards at %dx%d on %s, %d frames each (CPU time of the main thread):\n",
                gpu.window.width, gpu.window.height, win.gpu_name(), frames);
    auto line = [&](const char* what, const vh::bench::FrameTimes& r) {
        std::printf("  %-26s draw %.2f ms + record/submit/present %.2f ms = %.2f ms (median %.2f)\n", what, r.build,
                    r.present, r.total(), vh::bench::median(r.frames));
    };
    line("cards with pictures", pictures);
    line("cards, no picture yet", none);
    line("empty frame (peer)", empty);
    // Subtracting the empty frame leaves the cost of the cards, and subtracting the cards without
    // pictures leaves that of the pictures. An added 1.5 ms would print as 9.0% of the 16.67 ms
    // frame. The floor of 1e-9 keeps the ratio from dividing by zero.
    std::printf("  added by the four cards with pictures: %.2f ms (%.1f%% of a 60 Hz frame; goal under 2 ms); "
                "by the pictures alone: %.2f ms; ratio to the empty frame %.2fx\n",
                pictures.total() - empty.total(), 100.0 * (pictures.total() - empty.total()) / frame_ms,
                pictures.total() - none.total(), pictures.total() / std::max(1e-9, empty.total()));

    // Submitted frames may still be using GPU objects, so the device has to be idle before
    // anything is destroyed. The window closes last because the renderer's shutdown comes before
    // it.
    vkDeviceWaitIdle(gpu.device);
    controller.shutdown();
    win.close_interface();
    output_renderer.shutdown();
    win.close();
    return 0;
}
