// Files dropped on the main window: the texts around a drop, and the report of files that no
// panel took this frame.
#include "ui/main_window.h"

#include "app/log.h"
#include "controller/show_controller.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

namespace vh {

std::string file_name_part(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string describe_drop(const std::vector<std::string>& paths, double x, double y) {
    char head[96];
    std::snprintf(head, sizeof head, " dropped at %.0f, %.0f", x, y);
    std::string text = std::to_string(paths.size()) + (paths.size() == 1 ? " file" : " files") + head;
    if (paths.empty()) return text + ".";
    text += " (";
    const size_t shown = std::min<size_t>(paths.size(), 3);
    for (size_t i = 0; i < shown; ++i) {
        if (i) text += ", ";
        text += file_name_part(paths[i]);
    }
    if (paths.size() > 3) text += " and " + std::to_string(paths.size() - 3) + " more";
    return text + ").";
}

std::string unclaimed_drop_message(std::size_t count, const std::string& panel) {
    std::string text = "Nothing took ";
    text += count == 1 ? std::string("the file") : "the " + std::to_string(count) + " files";
    text += " dropped ";
    text += panel.empty() ? std::string("outside the panels") : "on " + panel;
    text += ". Files are taken on a cue in the Cue List (its middle adds them, its top or bottom edge makes a new "
            "cue), on + Cue or the list's empty space (a new cue at the end), on the Timeline's lanes (the cue it "
            "shows), on the Show view (on a wait: a new cue), or on the Media panel (into the Library, F-35).";
    return text;
}

std::string panel_name_of_window(const std::string& window_name) {
    std::string name = window_name.substr(0, window_name.find('/'));
    if (name.size() > 1) {
        const size_t hashes = name.find("##");
        if (hashes != std::string::npos) name.resize(hashes);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

void MainWindow::route_dropped_files() {
    if (controller_.dropped_files.empty()) return;
    std::vector<std::string> files = std::move(controller_.dropped_files);
    controller_.dropped_files.clear();
    // A child region gives way to the panel window it lies in.
    ImGuiWindow* window = GImGui ? GImGui->HoveredWindow : nullptr;
    while (window && (window->Flags & ImGuiWindowFlags_ChildWindow) && window->ParentWindow)
        window = window->ParentWindow;
    const std::string panel = window ? panel_name_of_window(window->Name) : std::string();
    Log::get().warn("Drop", unclaimed_drop_message(files.size(), panel));
}

// X11 delivers drops to a program with raised rights like to any other, so there is nothing to
// warn about (the warning's text is kept for a system that refuses them).
bool running_as_administrator() { return false; }

std::string administrator_drop_warning() {
    return "Cuevane is running with administrator rights, so the desktop may refuse files dragged from the file "
           "manager, and Cuevane cannot see a drop that was refused. To drag files in from the file manager, start "
           "Cuevane as a normal user. + Video, Add video and the Media panel's Library work either way.";
}

}  // namespace vh
