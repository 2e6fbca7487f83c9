// The operator's edits of the show settings and the cue list: each is one labelled undo step on
// the edit path, and the selection afterwards is set here. Links the show model had to change
// (end cues, fade and trigger targets) come back as sentences and go to the log one per line.
#include "controller/show_controller.h"

#include "app/cue_texts.h"
#include "app/log.h"
#include "engine/cue_spec.h"
#include "show/clipboard.h"
#include "show/cue_edits.h"
#include "show/cue_times.h"
#include "show/cue_wording.h"
#include "show/new_id.h"
#include "show/references.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace vh {

namespace {

void log_messages(const EditMessages& messages) {
    for (const std::string& message : messages) Log::get().warn("Show", message);
}

// Doubles compare unequal when either is not a number; refused values never get this far.
bool same_value(double a, double b) { return a == b; }

// The finite test has to come first: NaN compares false with everything, so the test for values
// below 0 would let it through. Zero is accepted in both modes.
bool usable_setting(double value, bool may_be_negative, const char* what) {
    if (!std::isfinite(value)) {
        Log::get().warn("Show", std::string(what) + " not changed: the value is not a number.");
        return false;
    }
    if (!may_be_negative && value < 0) {
        Log::get().warn("Show", std::string(what) + " not changed: it cannot be below 0.");
        return false;
    }
    return true;
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// Show settings

void ShowController::set_show_name(const std::string& name) {
    history.apply("Rename show", [&](Show& show) { show.name = name; }, "show-name");
}

void ShowController::set_frame_rate(FrameRate rate) {
    // Both parts must be positive for the comparison by cross-multiplication below to mean that
    // the two rates are equal.
    if (rate.num <= 0 || rate.den <= 0) {
        Log::get().warn("Show", "Frame rate not changed: " + std::to_string(rate.num) + "/" + std::to_string(rate.den) +
                                    " is not a rate (both parts must be above 0).");
        return;
    }
    // Equal rates written differently count as no change: with 25/1 set, 50/2 gives 1 * 50 == 2 *
    // 25, so no undo step is made and the stored fraction stays 25/1.
    const FrameRate& now = history.show().frame_rate;
    // 128 bits: two 64-bit parts multiply without overflow.
    if (static_cast<__int128>(now.den) * rate.num == static_cast<__int128>(rate.den) * now.num) return;
    history.apply("Frame rate", [&](Show& show) { show.frame_rate = rate; });
}

void ShowController::set_audio_device(const std::string& device) {
    if (device == history.show().audio_device) return;
    history.apply("Sound device", [&](Show& show) { show.audio_device = device; });
}

void ShowController::set_audio_buffer(double milliseconds) {
    if (!usable_setting(milliseconds, false, "Sound buffer")) return;
    if (same_value(milliseconds, history.show().audio_buffer_ms)) return;
    history.apply("Sound buffer", [&](Show& show) { show.audio_buffer_ms = milliseconds; });
}

void ShowController::set_fade_out_all(double seconds) {
    if (!usable_setting(seconds, false, "Fade out all time")) return;
    if (same_value(seconds, history.show().fade_out_all)) return;
    history.apply("Fade out all time", [&](Show& show) { show.fade_out_all = seconds; });
}

void ShowController::set_show_crossfade(double seconds) {
    // Below 0 and above 600 are limited; only a value that is no number is refused.
    if (!usable_setting(seconds, true, "Crossfade time")) return;
    // The comparison uses the limited value, so asking for 900 while the show already has 600
    // makes no undo step, and -3 is stored as 0.
    const double value = std::clamp(seconds, 0.0, 600.0);
    if (same_value(value, history.show().crossfade)) return;
    history.apply("Crossfade time", [&](Show& show) { show.crossfade = value; });
}

void ShowController::set_go_ends_previous(bool on) {
    if (on == history.show().go_ends_previous) return;
    history.apply(on ? "GO ends the previous cue" : "GO leaves the previous cue running",
                  [&](Show& show) { show.go_ends_previous = on; });
}

void ShowController::set_jump_tracking(bool on) {
    if (on == history.show().jump_tracking) return;
    history.apply(on ? "Jumps bring the tracked state" : "Jumps start only their cue",
                  [&](Show& show) { show.jump_tracking = on; });
}

void ShowController::set_pause_keeps_fading(bool on) {
    if (on == history.show().pause_keeps_fading) return;
    history.apply(on ? "Fades keep going while paused" : "Fades freeze while paused",
                  [&](Show& show) { show.pause_keeps_fading = on; });
}

void ShowController::set_starts_selected(std::uint8_t starts) {
    if (selection.empty()) return;
    // The after-edit pass turns the starts into the follows of the cues before them.
    history.apply("GO type", [&](Show& show) {
        for (Cue& cue : show.ensure_main_list().cues)
            if (selection.count(cue.id)) cue.starts = starts;
    });
}

// ----------------------------------------------------------------------------------------------
// Cue list

void ShowController::add_cue() {
    // The id leaves the edit through this captured variable, so the new cue is selected only after
    // the edit has been applied. An empty id leaves the selection alone.
    std::string id;
    history.apply("Add cue", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        id = insert_new_cue(list, last_selected_index(list, selection), "");
    });
    if (!id.empty()) select_cue(id);
}

// Chooses between three ways: a running cue raises its own question whatever `ask` says, otherwise
// `ask` leads to the general delete question, and without it the cues go at once. All three end in
// delete_selected_now.
void ShowController::delete_selected(bool ask) {
    if (selection.empty()) return;
    const CueList& list = history.show().main_list();
    // The labels are rebuilt on each call, so none from an earlier question shows up in the
    // heading.
    running_to_delete.clear();
    for (const RunningCue& running : status.playback.running)
        if ((running.state == run_waiting || running.state == run_running) && selection.count(running.cue_id))
            running_to_delete.push_back(cue_label_by_id(list, running.cue_id));
    // Only the flag is raised here. draw_dialogs opens the question and calls delete_selected_now
    // if the operator chooses to delete anyway.
    if (!running_to_delete.empty()) {
        ask_delete_running = true;
        return;
    }
    if (ask) {
        std::vector<Cue> cues(list.cues.begin(), list.cues.end());
        // The question's text is made now, but the action reads the selection when it runs. With
        // Shift held, ask_delete runs it straight away and no question appears.
        ask_delete(delete_question_text(cues, selection), [this] { delete_selected_now(); }, true, {});
    } else {
        delete_selected_now();
    }
}

void ShowController::delete_selected_now() {
    if (selection.empty()) return;
    // The edit and its label work from this copy of the ids, while the selection itself is cleared
    // only after the edit and its log lines are done.
    const CueIds ids = selection;
    EditMessages messages;
    history.apply(ids.size() == 1 ? "Delete cue" : "Delete cues", [&](Show& show) {
        messages.clear();  // an edit that throws is taken back; its sentences go with it
        // References to the cues are dealt with while those cues are still in the list; both steps
        // add their sentences to the same messages.
        fix_references_after_delete(show, ids, &messages);
        remove_cues(show.ensure_main_list(), ids, &messages);
    });
    log_messages(messages);
    selection.clear();
}

// Copies the selected cues behind the last of them in a single undo step, then moves the selection
// from the originals to the copies.
void ShowController::duplicate_selected() {
    if (selection.empty()) return;
    EditMessages messages;
    std::vector<std::string> ids;
    history.apply("Duplicate", [&](Show& show) {
        messages.clear();
        CueList& list = show.ensure_main_list();
        std::vector<Cue> copies;
        int last = -1;
        // Walking the list rather than the selection keeps the copies in list order. With the cues
        // at 1 and 3 selected, the copies are those two in that order and `last` is 3.
        for (std::size_t i = 0; i < list.cues.size(); ++i)
            if (selection.count(list.cues[i].id)) {
                // The cues are copied out before anything is inserted, since growing the list can
                // move its elements and leave references to them dangling.
                copies.push_back(list.cues[i]);
                last = static_cast<int>(i);
            }
        // The selection can hold ids that the list lacks. With no match, `ids` stays empty and the
        // selection is left as it is.
        if (copies.empty()) return;
        ids = insert_pasted(list, last, std::move(copies), true, &messages);
    });
    log_messages(messages);
    if (ids.empty()) return;
    selection = CueIds(ids.begin(), ids.end());
    focus_cue = ids.back();
}

void ShowController::copy_selected() {
    std::vector<Cue> cues;
    for (const Cue* cue : selected_cues()) cues.push_back(*cue);
    // With nothing to copy, the clipboard keeps what it held.
    if (cues.empty()) return;
    write_clipboard(cues_to_clipboard_text(cues, history.show().id));
}

void ShowController::cut_selected() {
    std::vector<Cue> cues;
    for (const Cue* cue : selected_cues()) cues.push_back(*cue);
    if (cues.empty()) return;
    // The cues go only once the clipboard holds them; running ones still ask first.
    const std::string text = cues_to_clipboard_text(cues, history.show().id);
    // The text is read back and compared in full, because writing reports no failure of its own.
    // If a running cue then raises its question and the operator keeps it, the cues stay in the
    // list and on the clipboard too.
    write_clipboard(text);
    if (read_clipboard() != text) {
        Log::get().error("Cues", "Cut: the cues could not be put on the clipboard, so they were not removed.");
        return;
    }
    delete_selected(false);
}

void ShowController::paste() {
    std::string source;
    std::vector<Cue> cues = cues_from_clipboard_text(read_clipboard(), &source);
    // Clipboard text that yields no cues ends here, before an undo step is made.
    if (cues.empty()) return;
    // A clipboard text that names no source show is treated as coming from another show.
    // Duplicating passes true for the same argument, as its cues never leave the list.
    const bool same_show = !source.empty() && source == history.show().id;
    EditMessages messages;
    std::vector<std::string> ids;
    history.apply("Paste", [&](Show& show) {
        messages.clear();
        CueList& list = show.ensure_main_list();
        ids = insert_pasted(list, last_selected_index(list, selection), cues, same_show, &messages);
    });
    log_messages(messages);
    if (ids.empty()) return;
    selection = CueIds(ids.begin(), ids.end());
    focus_cue = ids.back();
}

void ShowController::move_selected(int to_index) {
    if (selection.empty()) return;
    history.apply("Move cues", [&](Show& show) { move_cues(show.ensure_main_list(), selection, to_index); });
    // This reads the list back from the history, so it checks the cues in their new order, after
    // the edit.
    log_messages(check_ends_after_move(history.show().main_list()));
}

// Returns false and makes no undo step when the numbers are refused; the renumber popup turns that
// into a notice. Every check therefore runs before history.apply.
bool ShowController::renumber_selected(const std::string& start, const std::string& step) {
    const CueList& list = history.show().main_list();
    CueIds ids = selection;
    // An empty selection means the whole list, which matches the heading and hint the popup shows.
    if (ids.empty())
        for (const Cue& cue : list.cues) ids.insert(cue.id);
    // The renumbering is tried on a copy first, so a refusal leaves the show and its history
    // untouched.
    CueList trial = list;
    if (!renumber(trial, ids, start, step)) return false;
    // The last number must still read back as a cue number.
    std::int64_t count = 0;
    // Counts the cues found in the list, not the ids, because a selected id without a cue takes up
    // no number.
    for (const Cue& cue : list.cues) count += ids.count(cue.id) ? 1 : 0;
    if (count > 0) {
        // The first cue gets the start itself, so the last is count - 1 steps on: start 10, step 5
        // and 4 cues end at 10 + 3 * 5 = 25. The product is taken in 128 bits because it could
        // overflow 64. Both texts must parse here, which the popup checks before it enables its
        // button.
        const __int128 last = static_cast<__int128>(*parse_cue_number(start)) +
                              static_cast<__int128>(count - 1) * *parse_cue_number(step);
        if (last > static_cast<__int128>(1'000'000'000) * 1000) return false;
    }
    bool done = false;
    history.apply("Renumber", [&](Show& show) { done = renumber(show.ensure_main_list(), ids, start, step); });
    return done;
}

// Groups everything from the first selected cue to the last, including unselected cues in between,
// so the group is one unbroken run. Selecting the cues at 2 and 5 also takes those at 3 and 4.
void ShowController::group_selected() {
    if (selection.empty()) return;
    std::string group;
    history.apply("Group cues", [&](Show& show) {
        group.clear();
        CueList& list = show.ensure_main_list();
        int first = -1, last = -1;
        for (int i = 0; i < static_cast<int>(list.cues.size()); ++i)
            if (selection.count(list.cues[static_cast<std::size_t>(i)].id)) {
                if (first < 0) first = i;
                last = i;
            }
        if (first < 0) return;
        // The first group found in the range is reused, and cues of other groups within the range
        // join it. A new group is made only when no cue there has one.
        for (int i = first; i <= last && group.empty(); ++i) group = list.cues[static_cast<std::size_t>(i)].group;
        if (group.empty()) {
            group = new_id();
            // The name is built before the group is added, so a list with two groups gets "Group
            // 3".
            list.groups.push_back(CueGroup{group, "Group " + std::to_string(list.groups.size() + 1)});
        }
        for (int i = first; i <= last; ++i) list.cues[static_cast<std::size_t>(i)].group = group;
    });
    // The group is still empty only if no selected cue was found in the list, and then there is
    // nothing to log.
    if (group.empty()) return;
    const CueList& list = history.show().main_list();
    // The range is looked up afresh, because a reused group can reach beyond the selected cues and
    // the log line names the whole group.
    const auto [first, last] = list.group_range(group);
    if (first < 0) return;
    Log::get().info("Show", "Grouped cues " + cue_label(list, first) + " to " + cue_label(list, last) + ".");
}

// Dissolves whole groups: selecting one cue of a group of five takes all five out of it.
void ShowController::ungroup_selected() {
    if (selection.empty()) return;
    history.apply("Ungroup", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        std::set<std::string> groups;
        for (const Cue& cue : list.cues)
            if (selection.count(cue.id) && !cue.group.empty()) groups.insert(cue.group);
        // The set holds no empty id, so cues without a group are passed over.
        for (Cue& cue : list.cues)
            if (groups.count(cue.group)) cue.group.clear();
    });
}

void ShowController::rename_group(const std::string& group_id, const std::string& name) {
    const CueList& list = history.show().main_list();
    const auto found = std::find_if(list.groups.begin(), list.groups.end(),
                                    [&](const CueGroup& g) { return g.id == group_id; });
    // An unknown group or an unchanged name makes no undo step. The edit finds the group again by
    // id, since `found` points into the list as read before the edit.
    if (found == list.groups.end() || found->name == name) return;
    history.apply(
        "Rename group",
        [&](Show& show) {
            for (CueGroup& g : show.ensure_main_list().groups)
                if (g.id == group_id) g.name = name;
        },
        "group_name/" + group_id);
}

// ----------------------------------------------------------------------------------------------
// Clipboard and the "Delete?" question

void ShowController::write_clipboard(const std::string& text) {
    // ImGui's clipboard calls need a context. Without one, text is kept in a member, and
    // read_clipboard makes the same choice, so copy and paste still work together.
    if (ImGui::GetCurrentContext())
        ImGui::SetClipboardText(text.c_str());
    else
        local_clipboard_ = text;
}

std::string ShowController::read_clipboard() const {
    if (!ImGui::GetCurrentContext()) return local_clipboard_;
    const char* text = ImGui::GetClipboardText();
    // ImGui can return null here, and building a std::string from null is undefined behaviour.
    return text ? std::string(text) : std::string();
}

void ShowController::ask_delete(const std::string& what, std::function<void()> action, bool undoable,
                                const std::string& detail) {
    // An empty action is refused because draw_delete_question takes a stored action as the sign of
    // an unanswered question.
    if (!action) return;
    // When shift_held is set, it decides alone; the keyboard state is read from ImGui only without
    // it, and only if there is a context.
    const bool shift = shift_held ? shift_held() : (ImGui::GetCurrentContext() && ImGui::GetIO().KeyShift);
    if (shift) {
        action();
        return;
    }
    // A new question replaces an unanswered one together with its action, so that earlier action
    // will not run.
    delete_question = DeleteQuestion{true, what, detail, undoable, std::move(action)};
}

void ShowController::draw_delete_question() {
    if (!ImGui::GetCurrentContext()) return;
    // The request is lowered as soon as it is served, so the popup is opened once and not on every
    // frame.
    if (delete_question.open_request) {
        ImGui::OpenPopup("Delete?###del_ask");
        delete_question.open_request = false;
    } else if (delete_question.action && !ImGui::IsPopupOpen("Delete?###del_ask") && !ImGui::GetTopMostPopupModal()) {
        // Another popup opened at the root closes this one; an unanswered question comes back
        // once nothing else is asking.
        ImGui::OpenPopup("Delete?###del_ask");
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 centre(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                        viewport->WorkPos.y + viewport->WorkSize.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480.0f * ui::ui_scale(), 0.0f), ImGuiCond_Appearing);
    // EndPopup may only be called when this returns true, hence the early return.
    if (!ImGui::BeginPopupModal("Delete?###del_ask", nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ui::heading(delete_title(delete_question.what));
    // The text goes through "%s" so that a percent sign in a name is not read as a format.
    if (!delete_question.detail.empty()) ImGui::TextWrapped("%s", delete_question.detail.c_str());
    ImGui::PushStyleColor(ImGuiCol_Text, ui::pal::muted);
    ImGui::TextWrapped("%s", delete_question.undoable
                                 ? "Undo (Ctrl+Z) brings it back. Shift+Delete, or Shift+click on a Remove "
                                   "button, deletes without asking."
                                 : "This cannot be undone. Shift+click on a Remove button deletes without asking.");
    ImGui::PopStyleColor();
    bool remove = ui::button("Delete", ui::button_danger);
    ImGui::SameLine();
    const bool keep = ui::button("Keep it") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    // Enter counts as Delete, unlike in the running-cue question, which is answered only by its
    // buttons.
    remove = remove || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    if (keep || remove) {
        // The action is taken out and the member emptied before it runs. The question then counts
        // as answered and is not reopened, and an action that asks a new question does not have it
        // wiped afterwards.
        std::function<void()> action = std::move(delete_question.action);
        delete_question.action = nullptr;
        ImGui::CloseCurrentPopup();
        // The popup is ended before the action is called, so whatever the action does happens
        // outside this window.
        ImGui::EndPopup();
        // "Keep it" wins a tie.
        if (!keep && action) action();
        return;
    }
    ImGui::EndPopup();
}

}  // namespace vh
