#include "ui/main_window.h"

#include "controller/show_controller.h"
#include "engine/engine.h"
#include "output/output_host.h"
#include "ui/images.h"

#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace vh {

MainWindow::MainWindow(Engine& engine, OutputHost& host, ShowController& controller, TrackingService& tracking,
                       TavikService& devices)
    : engine_(engine), host_(host), controller_(controller), tracking_(tracking), devices_(devices) {}

MainWindow::~MainWindow() = default;

// A strip of the theme's colours, drawn as an interface image.
void* MainWindow::theme_swatch() {
    UiImages& images = UiImages::instance();
    if (void* id = images.find("theme-swatch")) return id;
    if (swatch_failed_) return nullptr;
    const ImVec4* c = ImGui::GetStyle().Colors;
    const ImVec4 colours[] = {c[ImGuiCol_TitleBgActive], c[ImGuiCol_Button], c[ImGuiCol_ButtonHovered],
                              c[ImGuiCol_Header], c[ImGuiCol_CheckMark], c[ImGuiCol_PlotHistogram]};
    constexpr int kCount = static_cast<int>(sizeof colours / sizeof colours[0]);
    constexpr int kWidth = kCount * 8;
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const ImVec4& v = colours[x / 8];
            for (float f : {v.x, v.y, v.z, 1.0f}) rgba.push_back(static_cast<uint8_t>(f * 255.0f + 0.5f));
        }
    void* id = images.add("theme-swatch", rgba.data(), kWidth, 2);
    swatch_failed_ = id == nullptr;
    return id;
}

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
        if (void* swatch = theme_swatch()) {
            ImGui::Image(swatch, ImVec2(256, 16));
            ImGui::SameLine();
            ImGui::TextUnformatted("Theme colours");
        }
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
