// The interface shell: five screens of docked panels under the menu bar with the screen tabs,
// over the backdrop, with the status bar below. It makes every panel once and draws one frame
// of the whole interface each time the main loop asks.
#pragma once

#include "ui/key_queue.h"
#include "ui/kit/dock.h"
#include "update/updates_window.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vh {

class Engine;
class OutputHost;
class ShowController;
class TrackingService;
class TavikService;
class Panel;
class GroupPanel;
class TransportPanel;
class CueListPanel;
class VisualizerPanel;
class TimelinePanel;
class InspectorPanel;
class OutputsPanel;
class AudioPanel;
class MediaPanel;
class InputsPanel;
class DmxOutPanel;
class TaviksPanel;
class TindrelFixturesPanel;
class LogPanel;
class MachinePanel;
class TrackingPanel;
class LucimeshPanel;
class VirtualConsolePanel;
class StageScreenPanel;
struct CueList;
struct EngineStatus;

// The GPU as the status bar and the About window name it.
struct GpuSummary {
    std::string name;
    std::string vendor;
    std::string vulkan;  // "major.minor.patch"
};

// The screens: tab text and the dock space id under which the layout file keeps each.
struct ScreenInfo {
    const char* tab;
    const char* dock_space;
};
inline constexpr ScreenInfo interface_screens[5] = {{"Show", "MainDockSpace"},
                                                    {"Tracking", "Dock/Tracking"},
                                                    {"Lucimesh", "Dock/Lucimesh"},
                                                    {"Console", "Dock/Console"},
                                                    {"Stage", "Dock/Stage"}};

// The transport's share of a node's height: its keys' 304 px (times the UI scale) over the
// node's height, between 0.25 and 0.7; 0.45 for a node that is not there or has no height.
float transport_height_fraction(ImGuiID node);

class MainWindow {
public:
    MainWindow(Engine& engine, OutputHost& host, ShowController& controller, TrackingService& tracking,
               TavikService& devices);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // One interface frame, between the widget library's new frame and its render.
    void draw(const GpuSummary& gpu);

    // The screen's panels in drawing order; other indices give the Show screen's.
    std::vector<Panel*> screen_panels(int screen_index) const;
    void apply_default_layout(int screen_index, const char* dock_space);
    void fit_transport(bool only_if_taller);
    void draw_screen_tabs();

    // The global keys, checked first in every frame (the transport's keys first of all).
    void handle_shortcuts();
    // Space and Esc presses the key queue judged the transport's (its transport sink), each acted
    // on by the next frame's shortcuts as it is: the queue has judged it by the focus it saw.
    void press_transport_key(const KeyPress& press) { transport_presses_.push_back(press); }
    void handle_transport_keys();
    void draw_menu_bar();
    // GO naming the standing-by cue, Stop and Panic, on every screen but the Show screen.
    void draw_menu_transport();
    void draw_status_bar(const GpuSummary& gpu);
    // The "Keyboard Shortcuts" and "About" popups.
    void draw_help_windows(const GpuSummary& gpu);
    // Reports and throws away the dropped files no panel took this frame.
    void route_dropped_files();

    ui::DockLayer& dock() { return dock_; }

    std::vector<std::unique_ptr<Panel>> panels;
    TransportPanel* transport = nullptr;
    CueListPanel* cue_list = nullptr;
    VisualizerPanel* visualizer = nullptr;
    TimelinePanel* timeline = nullptr;
    InspectorPanel* inspector = nullptr;
    OutputsPanel* outputs = nullptr;
    AudioPanel* sound = nullptr;
    MediaPanel* media = nullptr;
    GroupPanel* setup = nullptr;
    InputsPanel* inputs = nullptr;
    DmxOutPanel* dmx_out = nullptr;
    TaviksPanel* taviks = nullptr;
    TindrelFixturesPanel* tindrel_fixtures = nullptr;
    GroupPanel* status = nullptr;
    LogPanel* log = nullptr;
    MachinePanel* machine = nullptr;
    TrackingPanel* tracking_panel = nullptr;
    LucimeshPanel* lucimesh = nullptr;
    VirtualConsolePanel* virtual_console = nullptr;
    StageScreenPanel* stage_screen = nullptr;

    int screen = 0;
    bool relayout_all = false;
    int fit_countdown = 0;
    bool fit_only_if_taller = false;
    float last_work_height = 0;
    int tab_countdown = 0;
    // Output > Add Output: the Outputs tab goes in front in this frame's layout.
    bool reveal_outputs = false;
    bool show_about = false;
    bool show_keys = false;
    UpdatesWindow updates_window;
    int about_icon_image = -1;
    int about_mark_image = -1;
    // An About picture that could not be made is reported once, then tried again quietly.
    bool about_icon_failed = false;
    bool about_mark_failed = false;
    // Where the screen tabs were drawn last (for the layout probe that drives tests).
    ImRect tab_rects[5];
    // Where menu titles and some items were drawn last ("File", "Help", "Quit", "About").
    std::map<std::string, ImRect> item_rects;
    // The menu of the bar open in the last frame ("File"...), empty when none; the one of them
    // the pointer opened (passing over its title from another open menu) rather than a click.
    std::string open_menu;
    std::string hover_opened_menu;
    bool menu_reopened = false;  // a click on such a title opened it again in this frame

private:
    // On a window narrower than the default one: the Cue List as wide as it is there (the
    // default layout's last step).
    void keep_cue_list_width(ui::DockNode* root);
    // A field left for a save has the keyboard back: the step of its visit stays open until the
    // field is left for good, so the visit stays one undo step. `revision` is the show's revision
    // as this frame began.
    void follow_field_visit(std::uint64_t revision);

    Engine& engine_;
    OutputHost& host_;
    ShowController& controller_;
    TrackingService& tracking_;
    TavikService& devices_;
    ui::DockLayer dock_;
    std::vector<KeyPress> transport_presses_;
    bool visit_held_ = false;
};

// One line describing a drop: "2 files dropped at 120, 300 (a.mov, b.wav)."
std::string describe_drop(const std::vector<std::string>& paths, double x, double y);
// The part of a path after its last '/' or '\\' (both, whatever system wrote it).
std::string file_name_part(const std::string& path);
// The warning for dropped files that no panel took; an empty panel name is "outside the panels".
std::string unclaimed_drop_message(std::size_t count, const std::string& panel);
// The title part of a window name: before a child region's "/", before "##", no trailing spaces.
std::string panel_name_of_window(const std::string& window_name);

// What the keyboard shortcuts can do.
enum class Shortcut : std::uint8_t {
    none, quit, save, save_as, open, screen_1, screen_2, screen_3, screen_4, screen_5, undo, redo, copy,
    select_all, go, panic, stop_all, add_cue, duplicate, group, ungroup, cut, paste, delete_ask, up, down
};
// What holds the keyboard this frame, from the most to the least blocking.
enum class KeyGate : std::uint8_t { none, popup, text_input, modal };
// The shortcut of a key under a gate. Shift+Esc (panic) acts under every gate, a modal popup or a
// focused text field too: a dialog or a field left open must never keep the operator from
// stopping the show (the field itself takes the Esc as a cancel).
Shortcut shortcut_for(const KeyPress& press, KeyGate gate);

// The menu-bar GO label: "GO  ·  4  Opening", "GO  ·  end of list", "GO  ·  no cues".
std::string menu_go_label(const CueList& list, const std::string& standing_by);

// The status bar's read-outs of an engine status.
struct StatusBarTexts {
    std::string clock;    // "59.940 Hz"
    std::string cues;     // "2 running"
    std::string outputs;  // "1 live"
    std::string dropped;  // "0"
    std::uint32_t dropped_colour = 0;
    bool show_master = false;
    std::string master;  // "99%"
};
StatusBarTexts status_bar_texts(const EngineStatus& status);

// Whether the process runs with raised rights that make the system refuse file drags.
bool running_as_administrator();
std::string administrator_drop_warning();

}  // namespace vh
