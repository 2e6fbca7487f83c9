// The layout file's dock sections: read through the widget library's settings reader with the
// dock layer's handler installed, and the section reader on its own, whose accepted trees must
// write out and read back the same.
#include "ui/kit/dock.h"
#include "ui/kit/panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Named : vh::Panel {
    explicit Named(const char* name) : name_(name) {}
    const char* window_name() const override { return name_; }
    const char* title() const override { return name_; }
    void draw_contents() override {}
    const char* name_;
};

struct World {
    std::vector<std::unique_ptr<Named>> panels;
    vh::ui::DockLayer layer;
    World() {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        std::vector<vh::Panel*> show;
        for (const char* n : {"Cue List###cue_list", "Transport###transport", "Timeline###timeline", "Media###media"}) {
            panels.push_back(std::make_unique<Named>(n));
            show.push_back(panels.back().get());
        }
        panels.push_back(std::make_unique<Named>("Tracking###tracking"));
        layer.add_screen("MainDockSpace", "Show", show);
        layer.add_screen("Dock/Tracking", "Tracking", {panels.back().get()});
        layer.install_settings_handler();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Each input starts from no settings, as a program start does.
    ImGui::ClearIniSettings();
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());

    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::vector<std::string> known = {"cue_list", "transport", "timeline", "media"};
    vh::ui::DockTreeText tree;
    std::string error;
    if (vh::ui::parse_dock_lines(lines, known, tree, error)) {
        const std::vector<std::string> written = vh::ui::dock_lines(tree.root.get(), tree.floating);
        vh::ui::DockTreeText again;
        if (!vh::ui::parse_dock_lines(written, known, again, error)) std::abort();
        if (vh::ui::dock_lines(again.root.get(), again.floating) != written) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
