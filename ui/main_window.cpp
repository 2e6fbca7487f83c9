#include "ui/main_window.h"

#include "controller/show_controller.h"
#include "engine/engine.h"
#include "output/output_host.h"

#include <imgui.h>

#include <cstdio>
#include <filesystem>

namespace vh {

MainWindow::MainWindow(Engine& engine, OutputHost& host, ShowController& controller, TrackingService& tracking,
                       TavikService& devices)
    : engine_(engine), host_(host), controller_(controller), tracking_(tracking), devices_(devices) {}

MainWindow::~MainWindow() = default;

void MainWindow::draw(const GpuInfoEntry& gpu) {
    if (ImGui::BeginMainMenuBar()) {
        if (ImGui::BeginMenu("File")) {
            if (ImGui::MenuItem("Quit")) controller_.request_quit();
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("View")) {
            ImGui::MenuItem("Screens and panels come with the interface shell", nullptr, false, false);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Help")) {
            ImGui::MenuItem("Cuevane 0.1.8", nullptr, false, false);
            ImGui::EndMenu();
        }
        ImGui::EndMainMenuBar();
    }

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + 40, vp->WorkPos.y + 40), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(520, 300), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Cuevane")) {
        ImGui::TextUnformatted(controller_.window_title().c_str());
        ImGui::Separator();
        ImGui::Text("GPU: %s (%s), Vulkan %s", gpu.name.c_str(), gpu.vendor.c_str(), gpu.vulkan.c_str());
        EngineStatus status = engine_.status();
        ImGui::Text("Engine: %s, frame %llu, %llu dropped", status.running ? "running" : "stopped",
                    static_cast<unsigned long long>(status.frame),
                    static_cast<unsigned long long>(status.dropped_frames));
        ImGui::Text("Displays: %zu, outputs: %zu", host_.displays().size(), host_.outputs().size());
        ImGui::Text("Interface: %.1f frames per second", static_cast<double>(ImGui::GetIO().Framerate));
        ImGui::Spacing();
        ImGui::TextWrapped("This build starts, draws the interface and closes in order. The cue list, the "
                           "outputs and sound come in later versions.");
        if (ImGui::Button("Quit")) controller_.request_quit();
    }
    ImGui::End();
    (void)tracking_;
    (void)devices_;
}

std::string describe_drop(const std::vector<std::string>& paths, double x, double y) {
    char head[96];
    std::snprintf(head, sizeof head, " dropped at %.0f, %.0f", x, y);
    std::string text = std::to_string(paths.size()) + (paths.size() == 1 ? " file" : " files") + head;
    if (paths.empty()) return text + ".";
    text += " (";
    size_t shown = std::min<size_t>(paths.size(), 3);
    for (size_t i = 0; i < shown; ++i) {
        if (i) text += ", ";
        text += std::filesystem::path(paths[i]).filename().string();
    }
    if (paths.size() > 3) text += " and " + std::to_string(paths.size() - 3) + " more";
    return text + ").";
}

// On X11 a program with raised rights still receives drops, so there is nothing to warn about.
bool running_as_administrator() { return false; }

std::string administrator_drop_warning() {
    return "Cuevane is running with administrator rights, so the desktop may refuse files dragged from the file "
           "manager. Start it as a normal user to drop files.";
}

}  // namespace vh
