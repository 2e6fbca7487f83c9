/*
 * Builds the panels once, hands each of the five screens its list of them, and then draws each
 * frame in a fixed order: keys, screen requests, menu and status bars, layout, panels, dialogs.
 * The bars come before the layout because the dock host takes the room they leave. The dock tree
 * decides where a panel sits, while the named pointers own nothing. Corrections that have to wait
 * for later frames run on counters, which draw counts down only while the Show screen is up.
 */
#include "ui/main_window.h"

#include "app/log.h"
#include "app/texts.h"
#include "app/version.h"
#include "controller/show_controller.h"
#include "devices/project/lucimesh_panel.h"
#include "devices/project/taviks_panel.h"
#include "devices/project/virtual_console_panel.h"
#include "machine/machine_panel.h"
#include "media/library/media_panel.h"
#include "stage/stage_screen_panel.h"
#include "stage/visualizer_panel.h"
#include "tracking/service/tindrel_fixtures_panel.h"
#include "tracking/service/tracking_panel.h"
#include "ui/audio_panel.h"
#include "ui/cues/cue_list_panel.h"
#include "ui/cues/inspector_panel.h"
#include "ui/kit/confirm.h"
#include "ui/kit/fields.h"
#include "ui/kit/fonts.h"
#include "ui/kit/panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/log_panel.h"
#include "ui/setup/dmx_out_panel.h"
#include "ui/setup/inputs_panel.h"
#include "ui/setup/outputs_panel.h"
#include "ui/timeline/timeline_panel.h"
#include "ui/transport_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vh {

namespace {


// The Show screen's arrangement: a right column of 0.27 of the width, a bottom row of 0.32 of
// the rest's height, a left column of 0.42 of what is above it, the centre; the right column
// split with the transport on top (its share is set once the column's height is known).
const std::vector<std::string> show_layout = {
    "Node=S,x,0.730000",
    "Node=S,y,0.680000",
    "Node=S,x,0.420000",
    "Node=L,0,cue_list",
    "Node=L,0,outputs,visualizer",
    "Node=L,0,status,setup,media,timeline",
    "Node=S,y,0.450000",
    "Node=L,0,transport",
    "Node=L,0,sound,inspector",
};

// The window the default layout is drawn for (times the UI scale). On a narrower one the Cue
// List keeps the width it has there, so its names and numbers read as they do on that window,
// and the middle column (Outputs, Stage) gives up the difference, down to this width.
constexpr float default_window_width = 1600, middle_column_floor = 360;

// The work area left once the menu and status bars took their room this frame.
ImRect work_rect() {
    // GetBuildWorkRect gives the room as the bars of the current frame have reserved it so far, so
    // the answer is right only after both bars are drawn; called earlier, it would still count
    // their room as free.
    auto* vp = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport());
    return vp->GetBuildWorkRect();
}

// Leaves 12 scaled pixels free at the left and right and keeps the width at 1 or more. At scale 1
// a work area from 0 to 20 starts at 12 and would end at 8, so the end becomes 13.
ImRect dock_host_rect() {
    const ImRect w = work_rect();
    return ImRect(ImVec2(w.Min.x + ui::scaled(12), w.Min.y), ImVec2(std::max(w.Max.x - ui::scaled(12), w.Min.x + ui::scaled(12) + 1), w.Max.y));
}

bool window_exists(const char* name) { return ImGui::FindWindowByName(name) != nullptr; }

}  // namespace

// At scale 1 a node 800 high gives 304 / 800 = 0.38; one 400 high gives 0.76, held at 0.7, and one
// 1600 high gives 0.19, raised to 0.25. The height is tested before the division, so a zero never
// reaches it.
float transport_height_fraction(ImGuiID node) {
    ui::DockLayer* layer = ui::DockLayer::active();
    ImRect r;
    if (!layer || !layer->node_rect(node, r) || !(r.GetHeight() > 0)) return 0.45f;
    return std::clamp(304.0f * ui::ui_scale() / r.GetHeight(), 0.25f, 0.7f);
}

// The references are kept, so the five services must outlive this window. The panels are made
// before the screens are registered, since screen_panels hands out the member pointers, which are
// null until then.
MainWindow::MainWindow(Engine& engine, OutputHost& host, ShowController& controller, TrackingService& tracking,
                       TavikService& devices)
    : updates_window(controller),
      engine_(engine),
      host_(host),
      controller_(controller),
      tracking_(tracking),
      devices_(devices) {
    set_confirm_handler([this](const std::string& message, std::function<void()> action, bool undoable) {
        controller_.ask_delete(message, std::move(action), undoable, std::string());
    });

    // Reads the raw pointer before the unique_ptr moves into panels and returns it with its own
    // type, so a member such as transport keeps the concrete class. The pointers stay good when
    // the vector grows, as only the unique_ptrs move.
    auto add = [this](auto panel) {
        auto* raw = panel.get();
        panels.push_back(std::move(panel));
        return raw;
    };
    transport = add(std::make_unique<TransportPanel>(controller_));
    cue_list = add(std::make_unique<CueListPanel>(controller_));
    visualizer = add(std::make_unique<VisualizerPanel>(controller_));
    timeline = add(std::make_unique<TimelinePanel>(controller_));
    inspector = add(std::make_unique<InspectorPanel>(controller_));
    outputs = add(std::make_unique<OutputsPanel>(engine_, host_, controller_));
    outputs->devices = &devices_;
    sound = add(std::make_unique<AudioPanel>(controller_));
    media = add(std::make_unique<MediaPanel>(controller_));

    // The pages are moved into the group and not into panels, so their typed pointers are read out
    // before the move. ImGui makes a window's id from the part after ###, so the visible title can
    // change without losing the window's place.
    auto setup_group = std::make_unique<GroupPanel>("Setup###setup", "Setup", "setup");
    auto inputs_page = std::make_unique<InputsPanel>(controller_);
    auto dmx_page = std::make_unique<DmxOutPanel>(controller_);
    auto taviks_page = std::make_unique<TaviksPanel>(devices_);
    auto fixtures_page = std::make_unique<TindrelFixturesPanel>(controller_, tracking_);
    inputs = inputs_page.get();
    dmx_out = dmx_page.get();
    taviks = taviks_page.get();
    tindrel_fixtures = fixtures_page.get();
    setup_group->add(std::move(inputs_page));
    setup_group->add(std::move(dmx_page));
    setup_group->add(std::move(taviks_page));
    setup_group->add(std::move(fixtures_page));
    setup = add(std::move(setup_group));

    auto status_group = std::make_unique<GroupPanel>("Status###status", "Status", "status");
    auto log_page = std::make_unique<LogPanel>();
    auto machine_page = std::make_unique<MachinePanel>(controller_);
    log = log_page.get();
    machine = machine_page.get();
    status_group->add(std::move(log_page));
    status_group->add(std::move(machine_page));
    status = add(std::move(status_group));

    tracking_panel = add(std::make_unique<TrackingPanel>(controller_, tracking_));
    lucimesh = add(std::make_unique<LucimeshPanel>(controller_));
    virtual_console = add(std::make_unique<VirtualConsolePanel>(controller_));
    stage_screen = add(std::make_unique<StageScreenPanel>(controller_));

    for (int i = 0; i < 5; ++i)
        dock_.add_screen(interface_screens[i].dock_space, interface_screens[i].tab, screen_panels(i));
    if (GImGui) dock_.install_settings_handler();
}

MainWindow::~MainWindow() {
    // The handler holds this window.
    set_confirm_handler(nullptr);
    if (GImGui) dock_.remove_settings_handler();
}

std::vector<Panel*> MainWindow::screen_panels(int screen_index) const {
    switch (screen_index) {
    case 1: return {tracking_panel};
    case 2: return {lucimesh};
    case 3: return {virtual_console};
    case 4: return {stage_screen};
    default:
        return {cue_list, transport, visualizer, outputs, inspector, sound, timeline, media, setup, status};
    }
}

// Needs this frame's bars drawn, since it lays out into dock_host_rect. Screens 1 to 4 become one
// leaf filled by their panel; the Show screen gets its tree from show_layout and then two
// corrections in pixels. An index outside 0 to 4 changes nothing.
void MainWindow::apply_default_layout(int screen_index, const char* dock_space) {
    if (screen_index < 0 || screen_index > 4) return;
    const ImRect area = dock_host_rect();
    if (screen_index != 0) {
        Panel* p = screen_panels(screen_index).front();
        dock_.set_layout(dock_space, {"Node=L,0," + window_id(p->window_name())});
        dock_.layout(dock_space, area);
        p->open = true;
        return;
    }
    std::string error;
    if (!dock_.set_layout(dock_space, show_layout, &error)) {
        Log::get().error("UI", "The Show screen's default layout does not read" + error_in_brackets(error) + ".");
        return;
    }
    // The layout runs first because the corrections below work from the nodes' rectangles. They
    // also rely on the tree shape that show_layout gives, so a change to that list has to be
    // carried into them and into keep_cue_list_width.
    dock_.layout(dock_space, area);
    ui::DockScreen* s = dock_.screen(dock_space);
    keep_cue_list_width(s->root.get());
    ui::DockNode* right = s->root->child[1].get();
    dock_.set_first_length(right, transport_height_fraction(right->id) * right->rect.GetHeight());
    // draw counts this down in the same frame if the Show screen is up, so the fit runs on its
    // third frame, this one included.
    fit_countdown = 3;
    for (Panel* p : screen_panels(0)) p->open = true;
    tab_countdown = 4;
    Log::get().info("UI", "Default layout applied.");
}

void MainWindow::keep_cue_list_width(ui::DockNode* root) {
    // The Show screen's tree: root = (left part | right column), left part = (upper | bottom
    // row), upper = (Cue List | middle column).
    ui::DockNode* upper = root->child[0]->child[0].get();
    // The Cue List's width on the default window, split as the layout splits it there.
    const float gap = ui::scaled(ui::docking_separator_size);
    // The host is 1600 less 12 on both sides. At scale 1, leaving out the separators, the left
    // part is 0.73 of 1576 = 1150 and the Cue List 0.42 of that = 483. On a window 1200 wide the
    // left part has 858, so 483 still leaves the middle 375; at 1100 it has 785, and the floor of
    // 360 holds the Cue List to 425.
    const float host = ui::scaled(default_window_width) - ui::scaled(24);
    const float left_part = std::round(root->fraction * std::max(host - gap, 0.0f));
    const float wanted = std::round(upper->fraction * std::max(left_part - gap, 0.0f));
    const float avail = upper->rect.GetWidth() - gap;
    const float cue_list = std::min(wanted, avail - ui::scaled(middle_column_floor));
    // Only ever wider than its share: on a wider window the share is wider already.
    if (cue_list > upper->child[0]->rect.GetWidth()) dock_.set_first_length(upper, cue_list);
}

// Gives the transport 304 scaled pixels, or 0.7 of the column if that is less: a column 800 high
// gives 304, one 400 high 280. It acts only while the transport is the first child of a
// top-and-bottom split with a second child; docked in another way, the arrangement is left alone.
void MainWindow::fit_transport(bool only_if_taller) {
    fit_only_if_taller = false;
    ui::DockNode* node = dock_.leaf_of(window_id(transport->window_name()));
    if (!node || !node->parent) return;
    ui::DockNode* parent = node->parent;
    if (!parent->split || parent->axis != 1 || parent->child[0].get() != node || !parent->child[1]) return;
    const float h = parent->rect.GetHeight();
    if (!(h > 0)) return;
    const float target = std::min(0.7f * h, ui::scaled(304));
    // After a resize the proportional layout may have left the transport taller than its keys
    // (it shrinks back) or shorter, with keys cut off (it grows back to them).
    if (only_if_taller && std::fabs(node->rect.GetHeight() - target) <= 1) return;
    dock_.set_first_length(parent, target);
    char line[160];
    std::snprintf(line, sizeof line, "Transport sized to its keys: %.0f of %.0f px; the panel below has the rest.",
                  static_cast<double>(target), static_cast<double>(h));
    Log::get().info("UI", line);
}

void MainWindow::draw(const GpuSummary& gpu) {
    // Read before the shortcuts and panels can edit the show, so follow_field_visit at the end
    // sees an edit of this frame as a changed revision.
    const std::uint64_t revision = controller_.history.revision();
    handle_shortcuts();

    // Screen requests held by the controller; later ones win.
    bool reveal = false;
    if (controller_.show_tracking_screen) {
        controller_.show_tracking_screen = false;
        screen = 1;
    }
    if (controller_.show_lucimesh_screen) {
        controller_.show_lucimesh_screen = false;
        screen = 2;
    }
    if (!controller_.timeline_reveal.empty()) {
        screen = 0;
        timeline->open = true;
        reveal = true;
    }
    if (screen < 0 || screen > 4) screen = 0;

    ui::backdrop();
    draw_menu_bar();
    draw_status_bar(gpu);

    // Looked up after the menu bar, whose tabs and menus may have changed screen, so a click shows
    // the new screen in this same frame.
    const char* dock_space = interface_screens[screen].dock_space;
    dock_.make_active(dock_space);
    // Reset Layout rebuilds all five screens, the hidden ones too. Otherwise a screen gets its
    // default only when it is shown without a layout, so a kept arrangement is not overwritten.
    if (relayout_all) {
        for (int i = 0; i < 5; ++i) apply_default_layout(i, interface_screens[i].dock_space);
        relayout_all = false;
    } else if (!dock_.has_layout(dock_space)) {
        apply_default_layout(screen, dock_space);
    }
    if (reveal) {
        dock_.make_active(dock_space);
        dock_.select_tab(window_id(timeline->window_name()));
        if (window_exists(timeline->window_name())) ImGui::SetWindowFocus(timeline->window_name());
    }
    if (reveal_outputs && screen == 0) {
        reveal_outputs = false;
        tab_countdown = 0;  // the default layout's tab choice must not take it back
        dock_.select_tab(window_id(outputs->window_name()));
        if (window_exists(outputs->window_name())) ImGui::SetWindowFocus(outputs->window_name());
    }

    // The dock host: the work area less 12 on each side, behind every panel.
    const ImRect host = dock_host_rect();
    ImGui::SetNextWindowPos(host.Min);
    ImGui::SetNextWindowSize(host.GetSize());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##dock_host", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus);
    ImGui::PopStyleVar();
    dock_.dock_space(dock_space, host);
    ImGui::End();

    const std::string timeline_id = window_id(timeline->window_name());
    for (Panel* p : screen_panels(screen)) {
        const std::string id = window_id(p->window_name());
        // A panel the layout does not place yet goes beside the Timeline (elsewhere: into the
        // screen's space).
        if (!dock_.knows(id)) {
            // If the Timeline itself is not docked, an unknown panel on the Show screen gets no
            // place in the tree for now, and the test is made again in the next frame.
            if (screen == 0 && p != transport && p != timeline && dock_.leaf_of(timeline_id))
                dock_.dock_beside(id, timeline_id);
            else if (screen != 0)
                dock_.dock_beside(id, "");
        }
        p->draw();
    }
    if (ImGuiWindow* host_window = ImGui::FindWindowByName("##dock_host")) ImGui::BringWindowToDisplayBack(host_window);

    // Counts only while the Show screen is up, so a fit still waiting when the user changes
    // screens runs after coming back. fit_transport clears fit_only_if_taller itself, so the flag
    // holds for one fit.
    if (fit_countdown > 0 && screen == 0 && --fit_countdown == 0) fit_transport(fit_only_if_taller);

    // A new height, or the first frame (a layout file may come from a window of another size):
    // the transport is fitted again two frames later unless a fit is coming anyway.
    const float h = work_rect().GetHeight();
    // The 2 is set after this frame's countdown, so the fit falls two frames on. While the window
    // is being resized each new height sets it again, and the fit comes once the height has held
    // still.
    if (screen == 0 && h != last_work_height && (last_work_height > 0 || fit_countdown == 0)) {
        fit_countdown = 2;
        fit_only_if_taller = true;
    }
    last_work_height = h;

    // The three panels sit in three different leaves of the default layout, so selecting one does
    // not undo another. One whose window does not exist or is not docked is passed over, and the
    // next frame tries again while the counter lasts. The focus ends on the Cue List.
    if (tab_countdown > 0 && screen == 0) {
        for (Panel* p : {static_cast<Panel*>(inspector), static_cast<Panel*>(visualizer), static_cast<Panel*>(timeline)})
            if (window_exists(p->window_name()) && p->docked) dock_.select_tab(window_id(p->window_name()));
        if (window_exists(cue_list->window_name())) ImGui::SetWindowFocus(cue_list->window_name());
        --tab_countdown;
    }

    draw_help_windows(gpu);
    updates_window.draw();
    controller_.draw_dialogs();
    route_dropped_files();
    follow_field_visit(revision);
}

// There are three cases: a field has come back, so its step is held, with word of whether this
// frame changed the show; the field still has the keyboard, so nothing happens; or it has lost it,
// so merging stops. visit_held_ makes that stop happen once for a visit.
void MainWindow::follow_field_visit(std::uint64_t revision) {
    if (ui::field_comes_back()) {
        controller_.hold_typed_step(controller_.history.revision() != revision);
        visit_held_ = true;
    } else if (visit_held_ && !ui::field_back_has_keyboard()) {
        controller_.stop_merging_edits();
        visit_held_ = false;
    }
}

// Called between the menu bar's begin and end. Measures the five labels, draws one rounded strip,
// then lays an invisible button and the look of each tab over it.
void MainWindow::draw_screen_tabs() {
    const float h = ImGui::GetFrameHeight() - ui::scaled(8);
    ImGui::SameLine(0, ui::scaled(26));
    const ImVec2 start_cursor = ImGui::GetCursorPos();
    ImGui::SetCursorPosY(start_cursor.y + ui::scaled(4));
    const bool pushed = ui::push_font(ui::FontSlot::semibold, 14);
    float widths[5];
    float total = 0;
    // The font is already pushed, so the widths fit the text as drawn. 28 is the 14 of space on
    // both sides: the text starts at x + 14.
    for (int i = 0; i < 5; ++i) total += widths[i] = ImGui::CalcTextSize(interface_screens[i].tab).x + ui::scaled(28);
    const ImVec2 strip = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(strip, ImVec2(strip.x + total, strip.y + h), ui::faded(ui::rgba(0xFFFFFF, 0x11)), h * 0.5f);
    dl->AddRect(strip, ImVec2(strip.x + total, strip.y + h), ui::faded(ui::rgba(0xFFFFFF, 0x21)), h * 0.5f, 0, 1.0f);
    float x = strip.x;
    for (int i = 0; i < 5; ++i) {
        ImGui::PushID(i);
        ImGui::SetCursorScreenPos(ImVec2(x, strip.y));
        if (ImGui::InvisibleButton("screen", ImVec2(widths[i], std::max(h, 1.0f)))) screen = i;
        tab_rects[i] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        const bool hovered = ImGui::IsItemHovered();
        const ImVec2 a(x + ui::scaled(2), strip.y + ui::scaled(2)), b(x + widths[i] - ui::scaled(2), strip.y + h - ui::scaled(2));
        uint32_t text = ui::pal::dim;
        if (screen == i) {
            dl->AddRectFilled(a, b, ui::faded(ui::pal::accent_veil), (h - ui::scaled(4)) * 0.5f);
            text = ui::pal::accent;
        } else if (hovered) {
            dl->AddRectFilled(a, b, ui::faded(ui::rgba(0xFFFFFF, 0x1A)), (h - ui::scaled(4)) * 0.5f);
            text = ui::pal::text;
        }
        const char* label = interface_screens[i].tab;
        dl->AddText(ImVec2(x + ui::scaled(14), strip.y + (h - ImGui::GetFontSize()) * 0.5f), ui::faded(text), label);
        if (hovered) {
            char tip[64];
            std::snprintf(tip, sizeof tip, "%s screen (Ctrl+%d)", label, i + 1);
            ui::tooltip(tip);
        }
        ImGui::PopID();
        x += widths[i];
    }
    ui::pop_font(pushed);
    ImGui::SetCursorScreenPos(ImVec2(x, strip.y));
    ImGui::Dummy(ImVec2(1, std::max(h, 1.0f)));
    ImGui::SetCursorPosY(start_cursor.y);
}

}  // namespace vh
