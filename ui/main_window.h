// The interface's main window: the menu bar and the panels. This build draws the menu bar
// and one start window; the screens and panels come with the interface shell.
#pragma once

#include <string>
#include <vector>

namespace vh {

class Engine;
class OutputHost;
class ShowController;
class TrackingService;
class TavikService;
namespace update {
class Updater;
}

// The GPU as the interface names it.
struct GpuInfoEntry {
    std::string name;
    std::string vendor;
    std::string vulkan;
};

struct UpdatesWindow {
    // Set when the operator chose to restart into an installed update.
    bool restart_requested = false;
};

class MainWindow {
public:
    MainWindow(Engine& engine, OutputHost& host, ShowController& controller, TrackingService& tracking,
               TavikService& devices);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Draws one interface frame (inside the widget library's frame).
    void draw(const GpuInfoEntry& gpu);

    update::Updater* updater = nullptr;
    UpdatesWindow updates_window;

private:
    Engine& engine_;
    OutputHost& host_;
    ShowController& controller_;
    TrackingService& tracking_;
    TavikService& devices_;
};

// One line describing a drop: "2 files dropped at 120, 300 (a.mov, b.wav)."
std::string describe_drop(const std::vector<std::string>& paths, double x, double y);

// Whether the process runs with raised rights that make the system refuse file drags.
bool running_as_administrator();
std::string administrator_drop_warning();

}  // namespace vh
