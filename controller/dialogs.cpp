// The controller's questions and notices as modal popups, drawn once per interface frame after
// the panels. What each answer does lives with the show folder operations.
#include "controller/show_controller.h"

#include "app/cue_texts.h"
#include "app/log.h"
#include "app/texts.h"
#include "controller/dialog_texts.h"
#include "output/output_host.h"
#include "show/show_folder.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <optional>
#include <string>

namespace vh {

namespace {

bool key_pressed(ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index, false);
}

bool enter_pressed() { return key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter); }

// Opens the popup when its flag is raised (and lowers the flag), or again when it is still
// unanswered but something closed it while no other question was up; then begins it centred at
// a fixed width, without a title bar and not resizable.
bool begin_question(const char* id, bool& flag, float width, unsigned& up, unsigned bit) {
    if (flag) {
        ImGui::OpenPopup(id);
        flag = false;
        up |= bit;
    } else if ((up & bit) && !ImGui::IsPopupOpen(id) && !ImGui::GetTopMostPopupModal()) {
        ImGui::OpenPopup(id);
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(width * ui::ui_scale(), 0.0f), ImGuiCond_Always);
    return ImGui::BeginPopupModal(id, nullptr,
                                  ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_AlwaysAutoResize);
}

void body(const std::string& text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
}

// A caption over a full-width text field that edits a short text (at most 31 bytes).
void number_field(const char* caption, const char* id, std::string& value) {
    ui::section_caption(caption);
    char buffer[32];
    ui::fill_buffer(buffer, sizeof buffer, value);
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::InputText(id, buffer, sizeof buffer)) value = buffer;
}

// The last name of a folder, also when it was written with a trailing separator.
std::string last_name(const std::filesystem::path& folder) {
    const std::filesystem::path name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
    return name.string();
}

}  // namespace

std::string running_cues_heading(const std::vector<std::string>& labels) {
    std::string text;
    for (const std::string& label : labels) text += (text.empty() ? "" : ", ") + label;
    return text + (labels.size() == 1 ? " is running" : " are running");
}

std::string renumber_heading(std::size_t count) {
    return "Renumber " + std::to_string(count) + (count == 1 ? " cue" : " cues");
}

void ShowController::draw_dialogs() {
    if (!ImGui::GetCurrentContext()) {
        // No interface to ask in: each notice goes to the log once, so none is lost.
        while (!notices.empty()) {
            std::string text = notices.front().text;
            for (char& ch : text)
                if (ch == '\n') ch = ' ';
            Log::get().warn("Show", notices.front().title + ": " + text);
            notices.pop_front();
        }
        return;
    }
    // 1. A question must not hide behind a full-screen output window.
    if (ask_save_open || ask_delete_running || recover_open) output_host.focus_interface_window();

    // 2. The save question.
    if (begin_question("Save changes?###ask_save", ask_save_open, 460, questions_up, question::save)) {
        ui::heading("Save changes to " + history.show().name + "?");
        body(pending_action == PendingAction::Quit ? "Your changes are lost if you quit without saving."
                                                   : "Your changes are lost if you don't save them.");
        int answer = -1;
        if (ui::button("Save", ui::button_primary)) answer = 0;
        ImGui::SameLine();
        if (ui::button("Don't save")) answer = 1;
        ImGui::SameLine();
        if (ui::button("Cancel") || key_pressed(ImGuiKey_Escape)) answer = 2;
        if (answer >= 0) ImGui::CloseCurrentPopup();
        if (answer >= 0) questions_up &= ~question::save;
        ImGui::EndPopup();
        if (answer == 0) answer_save_question(SaveAnswer::Save);
        if (answer == 1) answer_save_question(SaveAnswer::DontSave);
        if (answer == 2) answer_save_question(SaveAnswer::Cancel);
    }

    // 3. The running-cue delete question.
    if (begin_question("Delete running cue?###del_running", ask_delete_running, 460, questions_up, question::delete_running)) {
        ui::heading(running_cues_heading(running_to_delete));
        body("Deleting stops what it plays. You can undo the delete, but not the stop.");
        int answer = -1;
        if (ui::button("Delete anyway", ui::button_danger)) answer = 1;
        ImGui::SameLine();
        if (ui::button("Keep it")) answer = 0;
        if (answer >= 0) ImGui::CloseCurrentPopup();
        if (answer >= 0) questions_up &= ~question::delete_running;
        ImGui::EndPopup();
        if (answer == 1) delete_selected_now();
    }

    // 4. The delete question of the cue-list commands.
    draw_delete_question();

    // 5. The recovery question: no key, no way out but one of its answers.
    if (begin_question("Recover unsaved changes?###recover", recover_open, 500, questions_up, question::recover)) {
        ui::heading("This show has unsaved changes");
        body(last_name(recover_folder) +
             " was autosaved after it was last saved, so it has changes that were never saved (the program may have "
             "closed unexpectedly).");
        int answer = -1;
        if (ui::button("Recover changes", ui::button_primary)) answer = 1;
        ImGui::SameLine();
        if (ui::button("Open last saved")) answer = 0;
        if (answer >= 0) ImGui::CloseCurrentPopup();
        if (answer >= 0) questions_up &= ~question::recover;
        ImGui::EndPopup();
        if (answer >= 0) answer_recovery(answer == 1);
    }

    // 6. The backup question.
    if (begin_question("Open the backup?###broken", backup_offer_open, 520, questions_up, question::backup)) {
        ui::heading("show.json could not be read");
        body(last_name(backup_folder) + " could not be read" + error_in_brackets(backup_error) +
             ".\n\nOpen the backup from " +
             backup_label(backup_file) +
             " instead? The show then reads as unsaved: saving it writes a good show.json, and the unreadable one "
             "is kept in backups.");
        int answer = -1;
        if (ui::button("Open the backup", ui::button_primary)) answer = 1;
        ImGui::SameLine();
        if (ui::button("Cancel")) answer = 0;
        if (answer >= 0) ImGui::CloseCurrentPopup();
        if (answer >= 0) questions_up &= ~question::backup;
        ImGui::EndPopup();
        if (answer == 1) open_backup();
    }

    // 7. The copy question of Save As.
    if (begin_question("Copy media?###save_as_copy", copy_media_open, 520, questions_up, question::copy)) {
        ui::heading("Save as " + last_name(save_as_folder));
        ImGui::Checkbox("Copy media and playback copies into the new folder", &copy_media_on_save_as);
        body(copy_media_on_save_as
                 ? "The files the cues name, and this show's playback copies, are copied into the new folder in the "
                   "background (the show is saved at once, and again when they are in). The new folder then holds "
                   "everything the show needs."
                 : "The show keeps pointing at the files where they are now (in the old folder, or wherever they "
                   "were chosen from). The Media panel says which files are outside the show folder and can copy "
                   "them in later.");
        int answer = -1;
        if (ui::button("Save", ui::button_primary) || enter_pressed()) answer = 1;
        ImGui::SameLine();
        if (ui::button("Cancel") || key_pressed(ImGuiKey_Escape)) answer = 0;
        if (answer >= 0) ImGui::CloseCurrentPopup();
        if (answer >= 0) questions_up &= ~question::copy;
        ImGui::EndPopup();
        if (answer >= 0) answer_copy_question(answer == 1);
    }

    // 8. The renumber popup.
    if (begin_question("Renumber cues###renumber", renumber_open, 380, questions_up, question::renumber)) {
        ui::heading(renumber_heading(selection.empty() ? history.show().main_list().cues.size() : selection.size()));
        ui::text_coloured(ui::pal::muted,
                          selection.empty() ? "Every cue in the list, in order." : "The selected cues, in list order.");
        ImGui::Spacing();
        number_field("Start at", "##start", renumber_start);
        number_field("Step", "##step", renumber_step);
        const std::optional<std::int64_t> start = parse_cue_number(renumber_start);
        const std::optional<std::int64_t> step = parse_cue_number(renumber_step);
        const bool valid = start && step && *step > 0;
        if (!valid) ui::text_wrapped_colored(ui::pal::accent, "Use cue numbers like 1, 10 or 0.5.");
        ImGui::Spacing();
        int answer = -1;
        ImGui::BeginDisabled(!valid);
        if (ui::button("Renumber", ui::button_primary) && valid) answer = 1;
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ui::button("Cancel")) answer = 0;
        if (answer >= 0) ImGui::CloseCurrentPopup();
        if (answer >= 0) questions_up &= ~question::renumber;
        ImGui::EndPopup();
        if (answer == 1 && !renumber_selected(renumber_start, renumber_step))
            notify("Could not renumber",
                   "The last cue's number would be larger than 1000000000.\nNothing was changed.");
    }

    // 9. The notices, one at a time, oldest first.
    if (!notices.empty()) {
        // Every notice uses the one popup: the id is the part after "###".
        const std::string id = notices.front().title + "###message";
        // It waits while a question is up: opening it now would close that one.
        bool raise = !ImGui::IsPopupOpen("###message") && !ImGui::GetTopMostPopupModal();
        unsigned notice_up = 0;
        if (begin_question(id.c_str(), raise, 460, notice_up, 0)) {
            ui::mark_notice();
            ui::heading(notices.front().title);
            body(notices.front().text);
            bool close = false;
            // A key handed in the frame it first shows was pressed before anyone could read it.
            const bool keys = !ImGui::IsWindowAppearing();
            if (ui::button("OK") || (keys && (enter_pressed() || key_pressed(ImGuiKey_Escape)))) close = true;
            if (close) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
            if (close) notices.pop_front();
        }
    }

    // 10. A picker the interface draws itself (no picker program installed); one at a time.
    if (dialogs)
        for (auto& slot : dialogs->slots)
            if (slot && !slot->ready()) {
                slot->draw();
                break;
            }
}

}  // namespace vh
