// The main menu bar with the show clock, the global keyboard shortcuts and the two help windows.
#include "ui/main_window.h"

#include "app/lengths.h"
#include "app/log.h"
#include "app/folders.h"
#include "app/version.h"
#include "controller/show_controller.h"
#include "output/output_host.h"
#include "ui/images.h"
#include "ui/kit/fonts.h"
#include "ui/kit/panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/setup/outputs_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace vh {

namespace {


// GLFW key codes (the 1.86 GLFW back end reports keys by these in io.KeysDown).
constexpr int glfw_space = 32, glfw_1 = 49, glfw_a = 65, glfw_c = 67, glfw_d = 68, glfw_g = 71, glfw_n = 78,
              glfw_o = 79, glfw_q = 81, glfw_s = 83, glfw_v = 86, glfw_x = 88, glfw_y = 89, glfw_z = 90,
              glfw_escape = 256, glfw_delete = 261, glfw_down = 264, glfw_up = 265;

// Asks for the state of all four modifiers, so an extra one spoils the match: Ctrl+S passes for
// (true, false), while Ctrl+Alt+S does not.
bool exactly(const KeyPress& p, bool ctrl, bool shift) {
    return p.ctrl == ctrl && p.shift == shift && !p.alt && !p.super;
}

// A tooltip on the last item, also when it is disabled.
void item_tooltip(const char* text) {
    // The hover test reports false on a disabled item by default; the flag lets a greyed entry
    // such as Back still explain itself.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip(text);
}

}  // namespace

// Works as a sieve: each gate returns none right after the last group of keys it lets through, so
// the place of a line decides when its key works. Ctrl+S stands above the text_input return and
// saves while typing; Ctrl+Z stands below it, so the field keeps it, yet above the popup return,
// so it works with a menu open; Space stands below them all. A new shortcut has to go into the
// right group.
Shortcut shortcut_for(const KeyPress& p, KeyGate gate) {
    // Panic first: it acts under every gate, also a modal question or a focused text field.
    if (p.key == glfw_escape && p.shift) return Shortcut::panic;
    // With a modal open only Shift+Esc gets a result; other modifiers held with it do not matter.
    if (gate == KeyGate::modal) return Shortcut::none;

    if (exactly(p, true, false)) {
        if (p.key == glfw_q) return Shortcut::quit;
        if (p.key == glfw_s) return Shortcut::save;
        if (p.key == glfw_o) return Shortcut::open;
        // Keys 1 to 5 map onto screen_1 to screen_5 by distance: Ctrl+3 is 51, 51 - 49 = 2, so
        // screen_1 + 2 = screen_3. This needs the five enumerators to stay in order and next to
        // each other.
        if (p.key >= glfw_1 && p.key < glfw_1 + 5)
            return static_cast<Shortcut>(static_cast<int>(Shortcut::screen_1) + (p.key - glfw_1));
    }
    if (exactly(p, true, true) && p.key == glfw_s) return Shortcut::save_as;
    if (gate == KeyGate::text_input) return Shortcut::none;

    if (exactly(p, true, false)) {
        if (p.key == glfw_z) return Shortcut::undo;
        if (p.key == glfw_y) return Shortcut::redo;
        if (p.key == glfw_c) return Shortcut::copy;
        if (p.key == glfw_a) return Shortcut::select_all;
    }
    if (exactly(p, true, true) && p.key == glfw_z) return Shortcut::redo;
    if (gate == KeyGate::popup) return Shortcut::none;

    if (p.key == glfw_space) return Shortcut::go;
    if (p.key == glfw_escape) return Shortcut::stop_all;  // without Shift (Shift+Esc is above)
    if (p.key == glfw_up) return Shortcut::up;
    if (p.key == glfw_down) return Shortcut::down;
    if (p.key == glfw_delete && (exactly(p, false, false) || exactly(p, false, true))) return Shortcut::delete_ask;
    if (exactly(p, true, false)) {
        if (p.key == glfw_n) return Shortcut::add_cue;
        if (p.key == glfw_d) return Shortcut::duplicate;
        if (p.key == glfw_g) return Shortcut::group;
        if (p.key == glfw_x) return Shortcut::cut;
        if (p.key == glfw_v) return Shortcut::paste;
    }
    if (exactly(p, true, true) && p.key == glfw_g) return Shortcut::ungroup;
    return Shortcut::none;
}

// Tested from the most blocking state down, so a text field inside a modal counts as modal. Open
// menus are on ImGui's popup stack too and give popup. As draw calls the shortcuts before it draws
// anything, this sees what the last frame left open.
static KeyGate current_key_gate() {
    if (ImGui::GetTopMostPopupModal()) return KeyGate::modal;
    if (ImGui::GetIO().WantTextInput) return KeyGate::text_input;
    if (GImGui->OpenPopupStack.Size > 0) return KeyGate::popup;
    return KeyGate::none;
}

// Passes no gate to shortcut_for, so a popup or field open by now does not hold a press back. The
// presses act in the order they came: Space, Space, Esc gives two GOs and then a stop. A press
// that maps to anything else is ignored.
void MainWindow::handle_transport_keys() {
    if (transport_presses_.empty()) return;
    // Taken out first: a GO may draw nothing, but nothing here may add to the list it walks.
    const std::vector<KeyPress> presses = std::move(transport_presses_);
    // A moved-from vector is only promised to be valid, not empty; clearing it makes sure no press
    // is acted on twice.
    transport_presses_.clear();
    // The key queue has judged each by the focus it saw at rest: each is the transport's.
    for (const KeyPress& press : presses) {
        switch (shortcut_for(press, KeyGate::none)) {
        case Shortcut::go: controller_.go(); break;
        case Shortcut::panic:
            controller_.panic();
            Log::get().warn("Cue", "Panic (Shift+Esc).");
            break;
        case Shortcut::stop_all: controller_.stop_all(); break;
        default: break;
        }
    }
}

void MainWindow::handle_shortcuts() {
    const ImGuiIO& io = ImGui::GetIO();
    // Read before the transport presses act, so what a GO or Panic does cannot change which of the
    // other keys count in this frame.
    const KeyGate gate = current_key_gate();
    // The transport's keys come from the key queue, press by press, never from the key states
    // of the frame, so two presses are two; one waits only behind input that can move the focus.
    handle_transport_keys();

    // A key is looked at only if it is in this list, so a new shortcut needs an entry here as well
    // as a line in shortcut_for. Space and Esc are absent, so their presses do not act a second
    // time through the key states.
    static constexpr int keys[] = {glfw_q,     glfw_s, glfw_o, glfw_1, glfw_1 + 1, glfw_1 + 2,  glfw_1 + 3, glfw_1 + 4,
                                   glfw_z,     glfw_y, glfw_c, glfw_a, glfw_n,     glfw_d,      glfw_g,     glfw_x,
                                   glfw_v,     glfw_delete, glfw_up, glfw_down};
    for (int key : keys) {
        // Only the arrows repeat while held and walk through the cues; a held Ctrl+D duplicates
        // once.
        const bool repeats = key == glfw_up || key == glfw_down;
        if (!ImGui::IsKeyPressed(key, repeats)) continue;
        const KeyPress press{key, io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper};
        switch (shortcut_for(press, gate)) {
        case Shortcut::none: break;
        case Shortcut::quit: controller_.request_quit(); break;
        case Shortcut::save: controller_.save_in_background(); break;
        case Shortcut::save_as: controller_.save_as(); break;
        case Shortcut::open: controller_.open_show(); break;
        case Shortcut::screen_1:
        case Shortcut::screen_2:
        case Shortcut::screen_3:
        case Shortcut::screen_4:
        case Shortcut::screen_5: screen = key - glfw_1; break;
        case Shortcut::undo: controller_.undo(); break;
        case Shortcut::redo: controller_.redo(); break;
        case Shortcut::copy: controller_.copy_selected(); break;
        case Shortcut::select_all: controller_.select_all(); break;
        case Shortcut::go:
        case Shortcut::panic:
        case Shortcut::stop_all: break;  // Space and Esc: handle_transport_keys
        case Shortcut::add_cue: controller_.add_cue(); break;
        case Shortcut::duplicate: controller_.duplicate_selected(); break;
        case Shortcut::group: controller_.group_selected(); break;
        case Shortcut::ungroup: controller_.ungroup_selected(); break;
        case Shortcut::cut: controller_.cut_selected(); break;
        case Shortcut::paste: controller_.paste(); break;
        case Shortcut::delete_ask: controller_.delete_selected(true); break;
        case Shortcut::up: controller_.select_step(-1); break;
        case Shortcut::down: controller_.select_step(+1); break;
        }
    }
}

// Draws the menus from the controller's state, then the screen tabs and, where there is room, the
// show name and clock. The last frame's open_menu goes into was_open and open_menu is filled anew,
// so that the two can be compared. After the early return, each path has to reach EndMainMenuBar
// with the colours popped.
void MainWindow::draw_menu_bar() {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ui::scaled(12), ui::scaled(12)));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ui::scaled(4), ui::scaled(8)));
    const bool bar = ImGui::BeginMainMenuBar();
    ImGui::PopStyleVar(2);
    if (!bar) return;
    const ShowController& c = controller_;
    const EngineStatus& st = c.status;
    const bool selected = !c.selection.empty();
    const bool running = !st.playback.running.empty();

    // Grey for the titles. begin_menu pushes the brighter colour for an open menu's items and
    // end_menu pops it, so end_menu belongs only inside a begin_menu that returned true. This one
    // is popped after the last menu.
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::rgba(0xB4BCCB)));
    auto note = [this](const char* name) { item_rects[name] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); };
    const std::string was_open = open_menu;
    open_menu.clear();
    // Wraps BeginMenu to tell a menu opened by a click from one opened by hover. Say File is
    // clicked open and the pointer moves to Edit: Edit opens, with hover_opened_menu set to
    // "Edit". A click on Edit now makes BeginMenu close it; the branch for a closed menu sees that
    // click on the title and opens it again. In the next frame the menu counts as clicked,
    // hover_opened_menu is empty, and a further click closes it.
    auto begin_menu = [&](const char* title) {
        const bool open = ImGui::BeginMenu(title);
        if (!open) {
            note(title);  // an open menu has begun its window: its last item is not the title
            // While a menu is open the pointer opens the menu of each title it reaches; the
            // click that follows on that title meant to open it, not to close it again.
            if (was_open == title && hover_opened_menu == title) {
                hover_opened_menu.clear();
                const ImGuiIO& io = ImGui::GetIO();
                if (io.MouseClicked[ImGuiMouseButton_Left] && item_rects[title].Contains(io.MousePos)) {
                    ImGui::OpenPopup(title);
                    // Remembers the click for the next frame, when the menu shows as open again
                    // but the mouse click itself is no longer reported.
                    menu_reopened = true;
                }
            }
            return false;
        }
        if (was_open != title) {
            const bool clicked = menu_reopened || ImGui::IsMouseClicked(ImGuiMouseButton_Left);
            hover_opened_menu = clicked ? "" : title;
            menu_reopened = false;
        }
        open_menu = title;
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::pal::text));
        return true;
    };
    // Esc closes the open menu (with its submenus); the widget library does that only when it
    // navigates by keyboard. The next click on a title then opens that title's menu.
    auto end_menu = [] {
        // Has to stand before EndMenu, while the menu's own popup is the current one.
        if (ImGui::IsKeyPressed(glfw_escape, false)) ImGui::CloseCurrentPopup();
        ImGui::PopStyleColor();
        ImGui::EndMenu();
    };

    if (begin_menu("File")) {
        if (ImGui::MenuItem("New Show")) controller_.new_show();
        if (ImGui::MenuItem("Open\u2026", "Ctrl+O")) controller_.open_show();
        if (ImGui::BeginMenu("Open Recent", !c.recent_shows.empty())) {
            for (size_t i = 0; i < c.recent_shows.size(); ++i) {
                const std::string& folder = c.recent_shows[i];
                std::string label = file_name_part(folder);
                // A folder name is shown as it is: "##" in it must not turn into an id.
                ImGui::PushID(static_cast<int>(i));
                // The rows share the id text after ###, and the pushed index tells them apart, so
                // two shows whose folders end in the same name stay separate rows. The tooltip
                // gives the whole path.
                const bool chosen = ImGui::MenuItem((label + "###recent").c_str());
                item_tooltip(folder.c_str());
                ImGui::PopID();
                if (chosen) controller_.open_folder(path_from_utf8(folder));
            }
            ImGui::EndMenu();
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Save", "Ctrl+S")) controller_.save_in_background();
        note("Save");
        if (ImGui::MenuItem("Save As\u2026", "Ctrl+Shift+S")) controller_.save_as();
        ImGui::Separator();
        if (ImGui::MenuItem("Quit", "Ctrl+Q")) controller_.request_quit();
        note("Quit");
        end_menu();
    }

    if (begin_menu("Edit")) {
        // A step labelled "Move cue" reads "Undo Move cue". The label changes from edit to edit,
        // while ###undo keeps the item's id the same. Whether the item is enabled goes by the
        // steps, not by the label, so a step without a label can still be undone.
        const std::string undo_label = c.history.undo_label();
        const std::string redo_label = c.history.redo_label();
        const std::string undo = undo_label.empty() ? "Undo" : "Undo " + undo_label;
        const std::string redo = redo_label.empty() ? "Redo" : "Redo " + redo_label;
        if (ImGui::MenuItem((undo + "###undo").c_str(), "Ctrl+Z", false, !c.history.undo_steps().empty()))
            controller_.undo();
        if (ImGui::MenuItem((redo + "###redo").c_str(), "Ctrl+Shift+Z", false, !c.history.redo_steps().empty()))
            controller_.redo();
        ImGui::Separator();
        if (ImGui::MenuItem("Cut", "Ctrl+X", false, selected)) controller_.cut_selected();
        if (ImGui::MenuItem("Copy", "Ctrl+C", false, selected)) controller_.copy_selected();
        if (ImGui::MenuItem("Paste", "Ctrl+V")) controller_.paste();
        if (ImGui::MenuItem("Duplicate", "Ctrl+D", false, selected)) controller_.duplicate_selected();
        if (ImGui::MenuItem("Delete\u2026", "Del", false, selected)) controller_.delete_selected(true);
        ImGui::Separator();
        if (ImGui::MenuItem("Group", "Ctrl+G", false, c.can_group_selected())) controller_.group_selected();
        if (ImGui::MenuItem("Ungroup", "Ctrl+Shift+G", false, c.can_ungroup_selected())) controller_.ungroup_selected();
        ImGui::Separator();
        if (ImGui::MenuItem("Select All", "Ctrl+A")) controller_.select_all();
        end_menu();
    }

    if (begin_menu("Cue")) {
        if (ImGui::MenuItem("GO", "Space", false, !st.playback.standing_by.empty())) controller_.go();
        if (ImGui::MenuItem("Back", nullptr, false, st.playback.can_back)) controller_.back();
        item_tooltip("GO the cue before the one last taken: it ends the cue it was on (D-327).");
        if (ImGui::MenuItem("Undo GO", nullptr, false, st.playback.can_back)) controller_.undo_go();
        item_tooltip("Stops what the last GO started, brings back what it ended, and stands that cue by again (for "
                     "rehearsals).");
        if (ImGui::MenuItem(st.playback.paused ? "Resume All###pause" : "Pause All###pause", nullptr, false, running))
            controller_.toggle_pause();
        if (ImGui::MenuItem("Stop All", "Esc", false, running)) controller_.stop_all();
        if (ImGui::MenuItem("Fade Out All", nullptr, false, running)) controller_.fade_out_all();
        // An empty target means there is nothing to devamp from the focused cue, and the item is
        // greyed.
        const std::string target = c.devamp_target(c.focus_cue);
        if (ImGui::MenuItem("Devamp", nullptr, false, !target.empty())) controller_.devamp(target, "Cue menu", "");
        if (ImGui::MenuItem("Panic", "Shift+Esc")) controller_.panic();
        ImGui::Separator();
        if (ImGui::MenuItem("Add Cue", "Ctrl+N")) controller_.add_cue();
        // The renumber dialog opens from this flag.
        if (ImGui::MenuItem("Renumber\u2026")) controller_.renumber_open = true;
        end_menu();
    }

    if (begin_menu("View")) {
        // ImGui flips p->open itself and shows it as the tick. The panels are drawn after the bar,
        // so the change counts in this frame.
        for (Panel* p : screen_panels(screen)) ImGui::MenuItem(p->title(), nullptr, &p->open);
        if (screen == 0) {
            ImGui::Separator();
            // Lists a group's pages; choosing one opens the group, selects that page by its title
            // and focuses the window if it exists. As the title is the key, the pages of a group
            // need different ones.
            auto group_menu = [](const char* name, GroupPanel* group) {
                if (!group || !ImGui::BeginMenu(name)) return;
                for (auto& page : group->pages) {
                    if (ImGui::MenuItem(page->title())) {
                        group->open = true;
                        group->select(page->title());
                        if (ImGui::FindWindowByName(group->window_name())) ImGui::SetWindowFocus(group->window_name());
                    }
                }
                ImGui::EndMenu();
            };
            group_menu("Setup", setup);
            group_menu("Status", status);
        }
        ImGui::Separator();
        for (int i = 0; i < 5; ++i) {
            char keys[16];
            std::snprintf(keys, sizeof keys, "Ctrl+%d", i + 1);
            if (ImGui::MenuItem(interface_screens[i].tab, keys, screen == i)) screen = i;
        }
        ImGui::Separator();
        if (ImGui::BeginMenu("Lengths")) {
            const bool imperial = c.length_units == LengthUnits::imperial;
            // set_imperial_lengths takes the unit itself, not a yes or no, so Metres calls it as
            // well.
            if (ImGui::MenuItem("Metres", nullptr, !imperial)) controller_.set_imperial_lengths(LengthUnits::metric);
            if (ImGui::MenuItem("Feet and inches", nullptr, imperial))
                controller_.set_imperial_lengths(LengthUnits::imperial);
            ImGui::Separator();
            ImGui::MenuItem("Kept on this computer. Either can be typed.", nullptr, false, false);
            ImGui::EndMenu();
        }
        ImGui::Separator();
        // Only sets the flag. draw rebuilds the layouts once the status bar is drawn too, when the
        // free area is known.
        if (ImGui::MenuItem("Reset Layout")) relayout_all = true;
        end_menu();
    }

    if (begin_menu("Output")) {
        if (ImGui::MenuItem("Add Output")) {
            host_.add_output(0);
            // The new output's card is seen at once: the Outputs panel opens on the Show screen
            // with its tab in front (draw puts it there once this frame's screen is laid out).
            outputs->open = true;
            // Set before the tabs are drawn, so they mark the Show screen in this same frame.
            screen = 0;
            reveal_outputs = true;
        }
        note("Add Output");
        if (ImGui::MenuItem("Blackout All", nullptr, st.blackout_all)) controller_.set_blackout_all(!st.blackout_all);
        end_menu();
    }

    if (begin_menu("Help")) {
        // Only a flag: draw_help_windows opens the popup later, because ImGui ties a popup's id to
        // the window and id stack in which OpenPopup is called.
        if (ImGui::MenuItem("Keyboard Shortcuts")) show_keys = true;
        updates_window.draw_menu_item();
        note("Check for Updates");
        if (ImGui::MenuItem("About")) show_about = true;
        note("About");
        end_menu();
    }
    ImGui::PopStyleColor();

    draw_screen_tabs();
    if (screen != 0) draw_menu_transport();

    // The show clock at the right end.
    char clock[16] = "00:00:00";
    // If the local time cannot be had, the clock keeps 00:00:00. The remainders by 100 leave real
    // times as they are and hold each part to two digits.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour % 100, local.tm_min % 100,
                      local.tm_sec % 100);
    const bool unsaved = c.is_unsaved();
    const std::string name = c.history.show().name + (unsaved ? "  \u2022 unsaved" : "");
    float label_w = 0, clock_w = 0, clock_h = 0, name_w = 0;
    {
        bool pushed = ui::push_font(ui::FontSlot::condensed, 13);
        label_w = ImGui::CalcTextSize("SHOW CLOCK").x;
        const float label_h = ImGui::GetFontSize();
        ui::pop_font(pushed);
        pushed = ui::push_font(ui::FontSlot::semibold, 17);
        const ImVec2 cs = ImGui::CalcTextSize(clock);
        clock_w = cs.x;
        clock_h = cs.y;
        ui::pop_font(pushed);
        pushed = ui::push_font(ui::FontSlot::semibold, 14);
        name_w = ImGui::CalcTextSize(name.c_str(), nullptr, true).x;
        ui::pop_font(pushed);
        // An example at scale 1 with a name 100 wide, the label 70 and the clock 64: the pill is
        // 36 + 70 + 64 = 170, need is 14 + 100 + 170 + 14 = 298, and in a bar 1600 wide the name
        // starts at 1302. The pill then runs from 1416 to 1586, with 14 left at the edge.
        const float need = ui::scaled(14) + name_w + ui::scaled(36) + label_w + clock_w + ui::scaled(14);
        const float at = ImGui::GetWindowWidth() - need;
        // When the menus, tabs and transport already reach that far, the name and the clock are
        // both left out instead of being drawn over them.
        if (at > ImGui::GetCursorPosX()) {
            ImGui::SameLine(at);
            ImGui::AlignTextToFramePadding();
            pushed = ui::push_font(ui::FontSlot::semibold, 14);
            ui::text_coloured(unsaved ? ui::pal::accent : ui::pal::text, name);
            ui::pop_font(pushed);
            ImGui::SameLine(0, ui::scaled(14));
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui::scaled(4));
            const float w = ui::scaled(14) + ui::scaled(14) + label_w + ui::scaled(8) + clock_w;
            const float h = clock_h + ui::scaled(8);
            const ImVec2 p = ImGui::GetCursorScreenPos();
            // Dummy claims the pill's room in the bar; the shapes and texts are then drawn over it
            // by position. The texts name their own font and size, so nothing is pushed, and a
            // font that is missing leaves just its text out.
            ImGui::Dummy(ImVec2(w, h));
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), ui::faded(ui::rgba(0xFFFFFF, 0x11)), h * 0.5f);
            dl->AddRect(p, ImVec2(p.x + w, p.y + h), ui::faded(ui::rgba(0xFFFFFF, 0x21)), h * 0.5f, 0, 1.0f);
            if (ImFont* f = ui::font_at(ui::FontSlot::condensed, 13))
                dl->AddText(f, ui::scaled(13), ImVec2(p.x + ui::scaled(14), p.y + (h - label_h) * 0.5f + ui::scaled(1)),
                            ui::faded(ui::pal::muted), "SHOW CLOCK");
            if (ImFont* f = ui::font_at(ui::FontSlot::semibold, 17))
                dl->AddText(f, ui::scaled(17), ImVec2(p.x + ui::scaled(14) + label_w + ui::scaled(8), p.y + (h - clock_h) * 0.5f),
                            ui::faded(ui::pal::text), clock);
        }
    }
    ImGui::EndMainMenuBar();
}

void MainWindow::draw_help_windows(const GpuSummary& gpu) {
    const float s = ui::ui_scale();
    if (show_keys) {
        // The flag is cleared at once, since OpenPopup is needed only once and the popup then
        // stays open by itself. The id after ### has to be the same here and in BeginPopupModal.
        ImGui::OpenPopup("Keyboard Shortcuts###keys");
        show_keys = false;
    }
    // 520 wide and as tall as what it holds, never taller than the interface's window.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Both calls apply to the next window, so they stand before BeginPopupModal. Equal least and
    // greatest widths fix the width at 520; the height may grow to the display's less 40, which is
    // 680 on a display 720 high at scale 1. On one 120 high, 80 would be left and the floor makes
    // it 100.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520 * s, 0), ImVec2(520 * s, std::max(display.y - 40 * s, 100 * s)));
    ImGui::SetNextWindowSize(ImVec2(520 * s, 0), ImGuiCond_Always);
    if (ImGui::BeginPopupModal("Keyboard Shortcuts###keys", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize)) {
        ui::heading("Keyboard shortcuts");
        ui::text_coloured(ui::pal::muted, "While typing in a field, keys go to the field; Esc leaves it.");
        ui::divider();
        // Plain text, not made from shortcut_for: a changed key has to be changed here and in the
        // menus' key texts too.
        static constexpr const char* rows[][2] = {
            {"Space", "GO (the cue standing by)"},
            {"Esc", "Stop all"},
            {"Shift+Esc", "Panic: stop every cue and black out every output"},
            {"Up / Down", "Move the selection in the cue list"},
            {"Double-click a cue", "Make it stand by"},
            {"Ctrl+N", "Add a cue after the selection"},
            {"Ctrl+D", "Duplicate the selected cues"},
            {"Ctrl+G / Ctrl+Shift+G", "Group the selected cues (a scene) / ungroup"},
            {"Ctrl+X / Ctrl+C / Ctrl+V", "Cut, copy, paste cues"},
            {"Delete", "Delete the selected cues: asks first, naming them (F-2)"},
            {"Shift+Delete",
             "Delete without asking (a running cue still asks first); Shift+click on Remove does the same"},
            {"Ctrl+A", "Select all cues"},
            {"Ctrl+Z / Ctrl+Shift+Z", "Undo / redo any edit"},
            {"Ctrl+S / Ctrl+Shift+S", "Save / Save As"},
            {"Ctrl+O", "Open a show"},
            {"Ctrl+Q", "Quit"},
            {"Ctrl+1 / 2 / 3 / 4 / 5", "Show, Tracking, Lucimesh, Console, Stage screens"},
        };
        if (ImGui::BeginTable("keys", 2, ImGuiTableFlags_SizingStretchProp)) {
            for (const auto& row : rows) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ui::text_coloured(ui::pal::accent, row[0]);
                ImGui::TableNextColumn();
                ImGui::PushTextWrapPos(0);
                ui::text(row[1]);
                ImGui::PopTextWrapPos();
            }
            ImGui::EndTable();
        }
        ImGui::Spacing();
        // The button stands first in the condition, so it is drawn in each frame; the key,
        // glfw_escape, is asked about only when the button was not pressed.
        if (ui::button("Close", ui::button_primary) || ImGui::IsKeyPressed(256, true)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    if (show_about) {
        ImGui::OpenPopup("About###about");
        show_about = false;
    }
    ImGui::SetNextWindowSize(ImVec2(460 * s, 0), ImGuiCond_Appearing);
    // From here on the code runs only while About is open, so anything for other frames has to
    // stand above this return. EndPopup may be called only after a true result.
    if (!ImGui::BeginPopupModal("About###about", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize))
        return;
    UiImages& images = UiImages::instance();
    const AppPicture& icon = about_icon();
    if (!icon.rgba.empty()) {
        // The image is made when the box first shows it and then kept by its index, with the
        // pixels handed over just that once. A negative index means there is none yet, so a failed
        // try is made again in the next frame.
        if (about_icon_image < 0) {
            about_icon_image = images.create(icon.width, icon.height, "the About box's icon", !about_icon_failed);
            if (about_icon_image < 0)
                about_icon_failed = true;
            else
                images.update(about_icon_image, icon.rgba.data(), icon.width, icon.height);
        }
        if (ImTextureID t = images.texture(about_icon_image)) {
            ImGui::Image(t, ImVec2(64 * s, 64 * s));
            ImGui::SameLine(0, 16 * s);
        }
    }
    // The group makes the lines one block, so they all stand to the right of the icon, not only
    // the first.
    ImGui::BeginGroup();
    ui::heading("Cuevane");
    char version[64];
    std::snprintf(version, sizeof version, "Version %s", product_version);
    ui::text_coloured(ui::pal::muted, version);
    ui::text_coloured(ui::pal::muted, "Working name; not yet cleared for public use.");
    ImGui::EndGroup();
    ui::divider();
    ui::text("GPU: " + gpu.name + " (" + gpu.vendor + ")");
    ui::text("Vulkan: " + gpu.vulkan);
    ui::divider();
    ImGui::PushTextWrapPos(0);
    // What this build links, each with its licence.
    ui::text("Uses Dear ImGui (MIT), GLFW (zlib), volk (MIT), Vulkan-Headers (Apache-2.0 or MIT), SDL2 (zlib), "
             "nlohmann/json (MIT), stb_image (public domain or MIT), font8x8 (public domain), and the Figtree and "
             "Barlow fonts (SIL Open Font License 1.1).");
    ImGui::Spacing();
    ui::text("Plays HAP video with its own reader, written from Vidvox's published HAP specification. Converting "
             "other formats uses FFmpeg, which is not part of Cuevane: it is your own copy, run as a separate "
             "program.");
    ImGui::Spacing();
    ui::text_coloured(ui::pal::muted,
                      "ProRes files are read by FFmpeg's independent decoder, which Apple has not authorized. Apple "
                      "and ProRes are trademarks of Apple Inc. Cuevane is not affiliated with or endorsed by Apple.");
    ImGui::PopTextWrapPos();
    ui::divider();
    const AppPicture& mark = maker_mark();
    ImTextureID mark_texture = nullptr;
    if (!mark.rgba.empty()) {
        if (about_mark_image < 0) {
            about_mark_image = images.create(mark.width, mark.height, "the About box's mark", !about_mark_failed);
            if (about_mark_image < 0)
                about_mark_failed = true;
            else
                images.update(about_mark_image, mark.rgba.data(), mark.width, mark.height);
        }
        mark_texture = images.texture(about_mark_image);
    }
    const std::string product = "A Brackenfold product";
    // The test on the height keeps the division from meeting a zero. The mark is drawn 22 high in
    // its own proportions: a picture of 88 by 44 becomes 88 * 22 / 44 = 44 wide.
    if (mark_texture && mark.height > 0) {
        ImGui::Image(mark_texture, ImVec2(static_cast<float>(mark.width) * 22 * s / static_cast<float>(mark.height), 22 * s));
        ImGui::SameLine(0, 10 * s);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (22 * s - ImGui::GetTextLineHeight()) * 0.5f);
    }
    ui::text_coloured(ui::pal::muted, product);
    ImGui::Spacing();
    if (ui::button("Close")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace vh
