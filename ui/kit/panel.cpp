#include "ui/kit/panel.h"

#include "app/log.h"
#include "ui/kit/dock.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace vh {

namespace {

// Stack depths right after a panel's window began, to put back after a body that threw.
struct Stacks {
    int colours, vars, fonts, item_flags, groups, disabled;
    size_t sections;
};

Stacks current_stacks() {
    ImGuiContext& g = *GImGui;
    return {g.ColorStack.Size, g.StyleVarStack.Size, g.FontStack.Size, g.ItemFlagsStack.Size,
            g.GroupStack.Size, g.DisabledStackSize, ui::open_section_count()};
}

// Ends whatever the body left open inside its window (child regions, popups, tables, groups,
// ids, pushed colours, styles and fonts), so the window's End balances.
// Tables of the current window, each after the ids pushed inside it (ending a table checks
// that its own id is back on top).
void end_tables() {
    ImGuiContext& g = *GImGui;
    while (ImGuiTable* t = g.CurrentTable) {
        if (t->OuterWindow != g.CurrentWindow && t->InnerWindow != g.CurrentWindow) break;
        ImGuiWindow* inner = t->InnerWindow;
        while (inner->IDStack.Size > 1 && inner->IDStack.back() != t->ID + t->InstanceCurrent) inner->IDStack.pop_back();
        ImGui::EndTable();
    }
}

void recover(ImGuiWindow* window, const Stacks& s) {
    ImGuiContext& g = *GImGui;
    while (g.CurrentWindow && g.CurrentWindow != window && g.CurrentWindowStack.Size > 1) {
        ImGuiWindow* inner = g.CurrentWindow;
        end_tables();
        ImGui::ErrorCheckEndWindowRecover(nullptr);
        if (inner->Flags & ImGuiWindowFlags_ChildWindow)
            ImGui::EndChild();
        else
            ImGui::End();
    }
    end_tables();
    ImGui::ErrorCheckEndWindowRecover(nullptr);
    while (g.GroupStack.Size > s.groups) ImGui::EndGroup();
    while (g.DisabledStackSize > s.disabled) ImGui::EndDisabled();
    while (g.ColorStack.Size > s.colours) ImGui::PopStyleColor();
    while (g.StyleVarStack.Size > s.vars) ImGui::PopStyleVar();
    while (g.ItemFlagsStack.Size > s.item_flags) ImGui::PopItemFlag();
    while (g.FontStack.Size > s.fonts) ImGui::PopFont();
    ui::drop_open_sections(s.sections);
}

}  // namespace

std::string window_id(const char* window_name) {
    if (!window_name) return {};
    const char* hash = std::strstr(window_name, "###");
    return hash ? std::string(hash + 3) : std::string(window_name);
}

void Panel::draw() {
    if (!open) return;
    ui::DockLayer* layer = ui::DockLayer::active();
    const std::string id = window_id(window_name());
    const ui::DockSlot slot = layer ? layer->slot(id) : ui::DockSlot{};
    ImGuiWindowFlags flags = 0;
    if (slot.docked) {
        ImGui::SetNextWindowPos(slot.pos);
        ImGui::SetNextWindowSize(slot.size);
        flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus;
        // Behind another tab: begun and ended, but it neither draws nor takes the mouse.
        if (!slot.selected)
            flags |= ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoScrollbar;
    } else {
        const float s = ui::ui_scale();
        if (slot.place_pos) ImGui::SetNextWindowPos(slot.pos);
        if (slot.place_size) ImGui::SetNextWindowSize(slot.size);
        if (slot.place_pos) ImGui::SetNextWindowFocus();
        ImGui::SetNextWindowSize(ImVec2(480 * s, 360 * s), ImGuiCond_FirstUseEver);
        // Floating over the backdrop: near-opaque.
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(26 / 255.0f, 32 / 255.0f, 47 / 255.0f, 0.97f));
    }
    const bool visible = ImGui::Begin(window_name(), nullptr, flags);
    if (!slot.docked) ImGui::PopStyleColor();
    docked = slot.docked;
    // Docked windows stay behind floating ones (the dock host goes behind them all).
    if (docked) ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
    if (docked) ui::draw_window_card(slot.node);
    if (layer) layer->after_begin(id, docked);
    if (visible && (!docked || slot.selected)) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const Stacks stacks = current_stacks();
        std::string failure;
        try {
            draw_contents();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "an unknown error";
        }
        if (!failure.empty()) {
            recover(window, stacks);
            if (!body_failure_logged_) {
                body_failure_logged_ = true;
                Log::get().error("UI", std::string("The ") + title() + " panel could not be drawn (" + failure +
                                           "); the rest of the program goes on.");
            }
        }
    }
    ImGui::End();
}

GroupPanel::GroupPanel(std::string window_name, std::string title, std::string id)
    : window_name_(std::move(window_name)), title_(std::move(title)), id_(std::move(id)) {}

void GroupPanel::add(std::unique_ptr<Panel> page) {
    if (page) pages.push_back(std::move(page));
}

void GroupPanel::select(const char* title) {
    if (!title) return;
    for (size_t i = 0; i < pages.size(); ++i)
        if (std::strcmp(pages[i]->title(), title) == 0) {
            selected = static_cast<int>(i);
            return;
        }
}

void GroupPanel::draw_contents() {
    if (pages.empty()) return;
    const float s = ui::ui_scale();
    float widest = 0;
    {
        const bool pushed = ui::push_font(ui::FontSlot::semibold, 14);
        for (const auto& p : pages) widest = std::max(widest, ImGui::CalcTextSize(p->title()).x);
        ui::pop_font(pushed);
    }
    const float list_w = widest + 36 * s;
    if (selected < 0 || selected >= static_cast<int>(pages.size())) selected = 0;

    ImGui::BeginChild("group_list", ImVec2(list_w, 0), false, ImGuiWindowFlags_NoScrollbar);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float row_h = 30 * s;
    for (size_t i = 0; i < pages.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 p = ImGui::GetCursorScreenPos();
        if (ImGui::InvisibleButton("row", ImVec2(std::max(list_w - 8 * s, 1.0f), row_h))) selected = static_cast<int>(i);
        const bool hovered = ImGui::IsItemHovered();
        const bool is_sel = selected == static_cast<int>(i);
        const ImVec2 q = ImGui::GetItemRectMax();
        if (is_sel) {
            dl->AddRectFilled(p, q, ui::faded(ui::rgba(0xFFFFFF, 0x1A)), 6 * s);
            dl->AddRectFilled(ImVec2(p.x, p.y + 7 * s), ImVec2(p.x + 3 * s, q.y - 7 * s), ui::faded(ui::pal::accent), 1.5f * s);
        } else if (hovered) {
            dl->AddRectFilled(p, q, ui::faded(ui::rgba(0xFFFFFF, 0x11)), 6 * s);
        }
        const bool pushed = ui::push_font(is_sel ? ui::FontSlot::semibold : ui::FontSlot::regular, 14);
        const char* t = pages[i]->title();
        dl->AddText(ImVec2(p.x + 12 * s, p.y + (30 - 14) * 0.5f * s), ui::faded(is_sel ? ui::pal::text : ui::pal::dim), t,
                    t + std::strlen(t));
        ui::pop_font(pushed);
        ImGui::PopID();
    }
    ImGui::EndChild();

    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetContentRegionAvail().y;
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x, at.y + h), ui::faded(ui::rgba(0xFFFFFF, 0x12)), 1.0f);
    ImGui::Dummy(ImVec2(10 * s, std::max(h, 1.0f)));
    ImGui::SameLine();
    ImGui::BeginChild("group_page", ImVec2(0, 0), false, 0);
    Panel* page = pages[static_cast<size_t>(selected)].get();
    ImGui::PushID(page->window_name());
    page->draw_contents();
    ImGui::PopID();
    ImGui::EndChild();
}

}  // namespace vh
