// The show as a folder on disk: opening, saving, keeping unsaved changes when the program must
// close, and the notices through which every failure reaches the operator.
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "engine/engine.h"
#include "output/output_host.h"
#include "show/rebase_paths.h"
#include "show/recent_shows.h"
#include "show/show_folder.h"
#include "tracking/service/tracking_service.h"

namespace vh {

void ShowController::notify(const std::string& title, const std::string& text) {
    notices.push_back(Notice{title, text});
}

void ShowController::open_folder(const std::filesystem::path& path) {
    const std::filesystem::path folder = show_folder_of(path);
    if (folder.empty()) {
        notify("Not a show folder",
               "There is no show.json in " + path.string() + ".\nPick the folder that holds the show.");
        return;
    }
    if (is_unsaved() && history.path().empty()) {
        // Without the save question a never-saved show's changes would simply go.
        Log::get().warn("Show", "Did not open " + folder.string() + ": the open show has unsaved changes and no "
                                "folder to keep them in. Save it first.");
        notify("Save the open show first", "The open show has unsaved changes that would be lost.\nSave it, then "
                                           "open " + folder.string() + " again.");
        return;
    }
    if (autosave_is_newer(folder)) {
        Log::get().warn("Show", "Did not open " + folder.string() + ": its autosave.json is newer than its show.json, "
                                "and this version cannot ask whether to recover it. Both files are kept; the "
                                "open show stays.");
        return;
    }
    open_show_at(folder, false);
}

void ShowController::open_show_at(const std::filesystem::path& folder, bool recover) {
    OpenShowResult result = recover ? load_autosave(folder) : load_show_folder(folder);
    if (result.ok) {
        adopt_opened_show(std::move(result), folder, recover, recover ? "Recovered autosave of " : "Opened ");
        return;
    }
    Log::get().error("Show", "Could not open " + folder.string() + ": " + result.error);
    if (!recover) {
        const std::filesystem::path backup = load_newest_backup(folder);
        if (!backup.empty())
            Log::get().info("Show", "The backup from " + backup_label(backup) + " (" + backup.filename().string() +
                                        ") reads; this version cannot open it for you yet, the open show stays.");
    }
    notify("Could not open the show", result.error);
}

void ShowController::adopt_opened_show(OpenShowResult result, const std::filesystem::path& folder, bool recovery,
                                       const std::string& source) {
    // The show being replaced keeps what it had: its pending autosave lands first, and its
    // unsaved changes go to its own folder's autosave.
    wait_for_autosave();
    if (is_unsaved() && !history.path().empty()) rescue_unsaved_changes("another show was opened");
    for (const std::string& warning : result.warnings) Log::get().warn("Show", warning);
    post(cmd::StopAll{});
    const std::vector<OutputConfig> outputs = result.show.outputs;
    history.reset(std::move(result.show), folder, recovery);
    output_host.apply_configs(outputs);
    saved_outputs_signature = recovery ? std::string("recovered") : outputs_signature();
    new_show_pending = true;
    selection.clear();
    focus_cue.clear();
    autosave_revision = 0;
    autosave_outputs_signature.clear();
    autosave_failure_told_ = false;
    if (!settings_folder.empty()) add_recent_show(settings_folder, folder);
    recent_rescan = true;
    const Show& show = history.show();
    dmx_out_known = true;
    last_dmx_out = show.dmx_out;
    last_dmx_out_show = show.name;
    Log::get().info("Show", source + folder.string() + " (" + std::to_string(show.main_list().cues.size()) +
                                " cues).");
    if (!result.warnings.empty())
        notify("Opened with warnings", std::to_string(result.warnings.size()) +
                                           " thing(s) in this show were not as expected and were set to "
                                           "defaults.\nThe Log lists each one.");
}

bool ShowController::save_to(const std::filesystem::path& folder, bool copy_media) {
    const std::filesystem::path previous = history.path();
    const bool moved = folder != previous;
    // What is written: the show with its media paths made right for the new folder, its name from
    // the folder when it still has the new-show name, and the live outputs. The live show takes
    // the same changes only once the write succeeded, so a failed save changes nothing.
    Show written = history.show();
    if (moved) rebase_show_paths(written, previous, folder);
    const bool rebased = moved && show_to_json_text(written) != show_to_json_text(history.show());
    const std::string folder_name = folder.filename().empty() ? folder.parent_path().filename().string()
                                                               : folder.filename().string();
    const bool names = written.name == "Untitled show" && !folder_name.empty();
    if (names) written.name = folder_name;
    written.outputs = output_host.configs();

    // An autosave still being written would land after the save removed it.
    wait_for_autosave();
    const WriteResult result = save_show_file(folder, {}, written);
    if (!result.ok) {
        Log::get().error("Show", "Save failed: " + result.error);
        notify("Could not save", result.error + "\nThe show is still open and nothing was lost.");
        return false;
    }
    if (!result.warning.empty()) Log::get().warn("Show", result.warning);
    if (rebased) {
        history.apply("Sound file paths", [&](Show& show) { rebase_show_paths(show, previous, folder); });
    }
    if (names) history.apply("Name show", [&](Show& show) { show.name = folder_name; });
    history.apply_to_all([&](Show& show) { show.outputs = written.outputs; });
    history.mark_saved(folder);
    saved_outputs_signature = outputs_signature();
    autosave_revision = 0;
    autosave_failure_told_ = false;
    if (!settings_folder.empty()) add_recent_show(settings_folder, folder);
    recent_rescan = true;
    dmx_out_known = true;
    last_dmx_out = history.show().dmx_out;
    last_dmx_out_show = history.show().name;
    Log::get().info("Show", "Saved " + (folder / "show.json").string() + ".");
    if (copy_media && moved) not_yet("copying media into a new show folder");
    return true;
}

void ShowController::request_quit() {
    if (quit_allowed) return;
    // Until the save question exists, unsaved changes of a show with a folder go to its autosave.
    rescue_unsaved_changes("quit");
    quit_allowed = true;
}

void ShowController::rescue_unsaved_changes(const std::string& reason) {
    wait_for_autosave();
    if (!is_unsaved()) return;
    const std::string name = history.show().name;
    if (history.path().empty()) {
        Log::get().warn("Show", "Closing without saving (" + reason + "): \"" + name +
                                    "\" was never saved, so it has no folder for an autosave; its unsaved "
                                    "changes are lost.");
        return;
    }
    const WriteResult result =
        write_autosave(history.path(), autosave_show(history.snapshot(), output_host.configs()));
    if (result.ok) {
        autosave_revision = history.revision();
        autosave_outputs_signature = outputs_signature();
        Log::get().info("Show", "Closing without saving (" + reason + "): the unsaved changes to \"" + name +
                                    "\" are kept in " + (history.path() / "autosave.json").string() + ".");
    } else {
        Log::get().warn("Show", "Closing without saving (" + reason + "): the unsaved changes to \"" + name +
                                    "\" could not be kept: " + result.error);
    }
}

// ----------------------------------------------------------------------------------------------
// Hand-overs from the interface and start-up

void ShowController::attach_tracking(TrackingService* service) {
    if (tracking && !service) tracking->set_dmx_out(nullptr);
    tracking = service;
    tindrel_setup_applied = std::string(1, '\x01');
    tindrel_fixtures_applied = std::string(1, '\x01');
    sent_interface = std::string(1, '\x01');
    follow_targets_sent = false;
    if (service) service->set_dmx_out(dmx_out.get());
}

void ShowController::take_dropped_files(std::vector<std::string> paths) { dropped_files = std::move(paths); }

void ShowController::draw_dialogs() {
    draw_delete_question();
    // Until the notices have their popup, each goes to the log once, so none is lost.
    while (!notices.empty()) {
        Notice notice = std::move(notices.front());
        notices.pop_front();
        std::string text = notice.text;
        for (char& c : text)
            if (c == '\n') c = ' ';
        Log::get().warn("Show", notice.title + ": " + text);
    }
}

}  // namespace vh
