#include "ui/log_panel.h"

#include "app/folders.h"

#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace vh {

namespace {

bool contains_ignoring_case(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

float text_width(std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; }

const char* level_word(uint8_t level) {
    switch (level) {
    case 1: return "WARN";
    case 2: return "ERROR";
    default: return "info";
    }
}

}  // namespace

bool log_entry_shown(const LogEntry& e, bool info, bool warnings, bool errors, std::string_view filter) {
    if ((e.level == 0 && !info) || (e.level == 1 && !warnings) || (e.level == 2 && !errors)) return false;
    return filter.empty() || contains_ignoring_case(e.category, filter) || contains_ignoring_case(e.message, filter);
}

std::string log_copy_text(const std::vector<LogEntry>& entries) {
    std::string text;
    for (const LogEntry& e : entries) {
        text += e.time;
        text += "  ";
        text += level_word(e.level);
        text += "  ";
        text += e.category;
        text += "  ";
        text += e.message;
        text += '\n';
    }
    return text;
}

LogPanel::LogPanel() = default;

void LogPanel::read_log() {
    Log::get().snapshot(entries);
    if (!entries.empty()) read_up_to = std::max(read_up_to, entries.back().sequence);
    // Sequences are consecutive and the ring keeps the newest, so the copy holds the last lines
    // logged; every line before its first, since counted_from, is not shown here.
    const std::uint64_t logged = read_up_to > counted_from ? read_up_to - counted_from : 0;
    missed = logged - std::min<std::uint64_t>(logged, entries.size());
}

std::string LogPanel::missed_text() const {
    if (missed == 0) return {};
    const std::filesystem::path file = log_file_path();
    const std::string where = file.empty() ? std::string("The program's standard output holds every line.")
                                           : "The log file holds every line: " + path_to_utf8(file) + ".";
    return std::to_string(missed) + (missed == 1 ? " earlier line is" : " earlier lines are") +
           " not shown here: more came since this panel last showed the log than the " +
           std::to_string(Log::capacity) + " it keeps. " + where;
}

void LogPanel::draw_contents() {
    read_log();
    const float s = ui::ui_scale();

    if (ImGui::Button("Clear")) {
        // What Clear takes away was asked to go: it does not count as missed.
        counted_from = flush_and_clear_log();
        read_up_to = std::max(read_up_to, counted_from);
        missed = 0;
        entries.clear();
    }
    clear_x = (ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f;
    clear_y = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f;
    ImGui::SameLine();
    const bool copy = ImGui::Button("Copy");
    copy_x = (ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f;
    copy_y = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f;
    if (ImGui::IsItemHovered()) ui::tooltip("Copy the whole log, whatever is shown.");
    ImGui::SameLine();
    ImGui::Checkbox("Info", &show_info);
    ImGui::SameLine();
    ImGui::Checkbox("Warnings", &show_warnings);
    ImGui::SameLine();
    ImGui::Checkbox("Errors", &show_errors);
    ImGui::SameLine();
    ImGui::Checkbox("Auto-scroll", &auto_scroll);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 120 * s));
    ImGui::InputTextWithHint("##filter", "Filter (subsystem or text)", filter, sizeof filter);

    if (const std::string problem = log_file_problem(); !problem.empty())
        ui::text_wrapped_colored(ui::pal::accent, problem);
    if (missed > 0) ui::text_wrapped_colored(ui::pal::accent, missed_text());

    const std::string_view wanted(filter);
    // The fitted columns are as wide as their widest value (or heading) at this font size, so a
    // time, a level or a subsystem is never cut; a column narrower than that (a layout saved at
    // another size) is widened again.
    float widths[3] = {text_width("Time"), text_width("Level"), text_width("Subsystem")};
    for (const char* word : {"info", "WARN", "ERROR"}) widths[1] = std::max(widths[1], text_width(word));
    for (const LogEntry& e : entries) {
        widths[0] = std::max(widths[0], text_width(e.time));
        widths[2] = std::max(widths[2], text_width(e.category));
    }
    if (ImGui::BeginTable("log_table", 4,
                          ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                              ImGuiTableFlags_ScrollY)) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("Time", ImGuiTableColumnFlags_WidthFixed, widths[0]);
        ImGui::TableSetupColumn("Level", ImGuiTableColumnFlags_WidthFixed, widths[1]);
        ImGui::TableSetupColumn("Subsystem", ImGuiTableColumnFlags_WidthFixed, widths[2]);
        ImGui::TableSetupColumn("Message", ImGuiTableColumnFlags_WidthStretch);
        // Not before the table's first layout (a width loaded from the saved layout, first frame):
        // the library cannot set a width then; the next frame widens it.
        if (ImGuiTable* table = ImGui::GetCurrentTable(); table && table->MinColumnWidth > 0.0f)
            for (int n = 0; n < 3; ++n)
                if (table->Columns[n].WidthRequest >= 0 && table->Columns[n].WidthRequest < widths[n] - 0.5f)
                    ImGui::TableSetColumnWidth(n, widths[n]);
        ImGui::TableHeadersRow();
        for (const LogEntry& e : entries) {
            if (!log_entry_shown(e, show_info, show_warnings, show_errors, wanted)) continue;
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ui::text_fitted(e.time);
            ImGui::TableNextColumn();
            if (e.level == 1)
                ui::text_fitted("WARN", 0, ui::rgba(0xF2C74D));
            else if (e.level == 2)
                ui::text_fitted("ERROR", 0, ui::rgba(0xF26661));
            else
                ui::text_fitted("info", 0, ui::pal::muted);
            ImGui::TableNextColumn();
            ui::text_fitted(e.category);
            ImGui::TableNextColumn();
            ImGui::PushTextWrapPos(0);
            ImGui::TextUnformatted(e.message.data(), e.message.data() + e.message.size());
            ImGui::PopTextWrapPos();
        }
        // Follows only while the view is at the bottom; a view scrolled up stays put.
        if (auto_scroll && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1) ImGui::SetScrollHereY(1.0f);
        ImGui::EndTable();
    }
    if (copy) ImGui::SetClipboardText(log_copy_text(entries).c_str());
}

}  // namespace vh
