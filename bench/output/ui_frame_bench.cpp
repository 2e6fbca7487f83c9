// Interface frame cost at 1600x900: the main thread's CPU time to build the widget frame and
// to record, submit and present it, against a frame that only clears and presents, both
// measured here in the same run on the same swapchain.
// Without a display it runs itself under xvfb-run.
#include "bench/bench_gpu.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// A busy interface: the widget library's demo window and a 300-row table like a cue list.
void build_interface() {
    ImGui::ShowDemoWindow();
    ImGui::SetNextWindowPos(ImVec2(700, 40), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(860, 800), ImGuiCond_Always);
    ImGui::Begin("Cue list");
    if (ImGui::BeginTable("cues", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY)) {
        ImGui::TableSetupColumn("Number");
        ImGui::TableSetupColumn("Name");
        ImGui::TableSetupColumn("Pre-wait");
        ImGui::TableSetupColumn("Length");
        ImGui::TableSetupColumn("State");
        ImGui::TableHeadersRow();
        for (int i = 0; i < 300; ++i) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::Text("%d", i + 1);
            ImGui::TableNextColumn();
            ImGui::Text("Cue %d: video and sound", i + 1);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("0:00");
            ImGui::TableNextColumn();
            ImGui::Text("%d:%02d.%d", i / 60, i % 60, i % 10);
            ImGui::TableNextColumn();
            ImGui::ProgressBar(static_cast<float>(i % 100) / 100.0f, ImVec2(-1, 0));
        }
        ImGui::EndTable();
    }
    ImGui::End();
}

}  // namespace

int main(int argc, char** argv) {
    vh::bench::need_display(argc, argv, "1920x1080x24");
    int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;

    vh::bench::InterfaceWindow win;
    if (!win.open(1600, 900, "interface frame benchmark", false)) return 1;

    // This frame's CPU time counts from the window's events on, its first step.
    const vh::bench::FrameLoop loop{30, true};
    // Alternate the two loads so drift on a shared machine hits both alike.
    vh::bench::FrameTimes ui{}, empty{};
    for (int round = 0; round < 2; ++round) {
        vh::bench::add_round(ui, win.run(build_interface, frames / 2, loop), 2);
        vh::bench::add_round(empty, win.run(nullptr, frames / 2, loop), 2);
    }
    std::printf("Interface frame at %dx%d on %s, %d frames each:\n", win.gpu.window.width, win.gpu.window.height,
                win.gpu_name(), frames);
    std::printf("  busy interface  CPU %.2f ms (widgets %.2f + record/submit/present %.2f), median %.2f, wall %.2f ms\n",
                ui.total(), ui.build, ui.present, vh::bench::median(ui.frames), ui.wall);
    std::printf("  clear + present CPU %.2f ms, median %.2f, wall %.2f ms\n", empty.total(),
                vh::bench::median(empty.frames), empty.wall);
    std::printf("  ratio busy / clear-only CPU: %.2f; interface CPU per frame is %.0f%% of a 60 Hz frame\n",
                ui.total() / std::max(1e-9, empty.total()), 100.0 * ui.total() / (1000.0 / 60.0));

    win.close_interface();
    win.close();
    return 0;
}
