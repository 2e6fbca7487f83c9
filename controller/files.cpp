// The show as a folder on disk: opening, saving, keeping unsaved changes when the program must
// close, and the notices through which every failure reaches the operator.
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/texts.h"
#include "engine/cue_spec.h"
#include "engine/engine.h"
#include "media/library/media_jobs.h"
#include "media/library/media_services.h"
#include "output/output_host.h"
#include "show/rebase_paths.h"
#include "show/recent_shows.h"
#include "show/show_folder.h"
#include "tracking/service/tracking_service.h"

#include <cstdlib>
#include <ctime>

namespace vh {

// Notices queue up; a new one does not replace those before it.
void ShowController::notify(const std::string& title, const std::string& text) {
    notices.push_back(Notice{title, text});
}

// ----------------------------------------------------------------------------------------------
// Commands and the save question

void ShowController::new_show() { ask_save_then(PendingAction::NewShow, {}); }

void ShowController::open_show() {
    // With a picker already on screen the command is ignored. Otherwise the save question comes
    // first and the picker only after its answer.
    if (dialogs && dialogs->any_open()) return;
    ask_save_then(PendingAction::PickShowFolder, {});
}

void ShowController::open_folder(const std::filesystem::path& path) {
    // Checked before the save question, so a wrong folder is reported without asking the operator
    // anything. run_pending_action checks again, as the folder can change while the question is
    // open.
    const std::filesystem::path folder = show_folder_of(path);
    if (folder.empty()) {
        notify("Not a show folder",
               "There is no show.json in " + path.string() + ".\nPick the folder that holds the show.");
        return;
    }
    ask_save_then(PendingAction::OpenFolder, folder);
}

void ShowController::request_quit() {
    // Once quitting is allowed, further requests must not raise the question again.
    if (quit_allowed) return;
    ask_save_then(PendingAction::Quit, {});
}

// The one way into actions that may replace or close the show. The action is parked in
// pending_action and runs at once when nothing is unsaved, else from answer_save_question. There
// is room for one: a newer action takes the place of one still waiting.
void ShowController::ask_save_then(PendingAction action, const std::filesystem::path& path) {
    finish_saving();  // a save being written decides whether the show is still unsaved
    pending_action = action;
    pending_path = path;
    if (is_unsaved())
        ask_save_open = true;
    else
        run_pending_action();
}

void ShowController::answer_save_question(SaveAnswer answer) {
    questions_up &= ~question::save;
    switch (answer) {
    case SaveAnswer::Save:
        if (history.path().empty()) {
            // The show has no folder yet, so the save has to go through Save As. The parked action
            // stays, and this flag makes save_as_to or answer_copy_question run it after a save
            // that worked.
            run_after_save_as = true;
            open_save_as_picker();
        } else if (save_to(history.path(), false)) {
            run_pending_action();
        } else {
            // Never quit or replace the show after a save that failed.
            pending_action = PendingAction::None;
            run_after_save_as = false;
        }
        break;
    case SaveAnswer::DontSave:
        if (!history.path().empty()) {
            // An autosave still being written would put the file back after it is removed, and the
            // next opening would then offer changes the operator chose to drop.
            wait_for_autosave();
            remove_autosave(history.path());
            autosave_revision = 0;
            autosave_outputs_signature.clear();
        }
        run_pending_action();
        break;
    case SaveAnswer::Cancel: pending_action = PendingAction::None; break;
    }
}

void ShowController::run_pending_action() {
    const PendingAction action = pending_action;
    // Cleared before the action runs, because the packaging branch may park it again.
    pending_action = PendingAction::None;
    switch (action) {
    case PendingAction::None: break;
    case PendingAction::NewShow: {
        // Playback is told to stop before the show it plays from is replaced.
        post(cmd::StopAll{});
        Show fresh;
        make_new_show(fresh);
        wait_for_autosave();
        history.reset(std::move(fresh), {}, false);
        output_host.remove_all();
        // Taken after the outputs are removed, so the signature describes the state the new show
        // starts in and not the outputs of the one before.
        saved_outputs_signature = outputs_signature();
        autosave_revision = 0;
        autosave_outputs_signature.clear();
        autosave_failure_told_ = false;
        new_show_pending = true;
        selection.clear();
        focus_cue.clear();
        Log::get().info("Show", "New show.");
        break;
    }
    case PendingAction::OpenFolder: {
        const std::filesystem::path folder = show_folder_of(pending_path);
        if (folder.empty()) {
            notify("Not a show folder", "There is no show.json in " + pending_path.string() +
                                            ".\nPick the folder that holds the show.");
        } else if (autosave_is_newer(folder)) {
            // Nothing is opened yet: the current show stays until answer_recovery says which
            // version to load.
            recover_folder = folder;
            recover_open = true;
        } else {
            open_show_at(folder, false);
        }
        break;
    }
    case PendingAction::PickShowFolder: open_show_folder_picker(); break;
    // Only permission is given here; nothing in this method closes the program.
    case PendingAction::Quit: quit_allowed = true; break;
    case PendingAction::PackageTo:
    case PendingAction::PickPackageFolder:
        // Without a folder the action is parked again, since it was cleared on entry, and this
        // branch is reached a second time after Save As. pending_path is left untouched, so
        // PackageTo still knows its target.
        if (!history.path().empty()) {
            if (action == PendingAction::PackageTo)
                package_show_to(pending_path);
            else
                pick_package_folder();
        } else {
            // A show is packaged only from a folder: Save As first, then the packaging.
            pending_action = action;
            run_after_save_as = true;
            open_save_as_picker();
        }
        break;
    }
}

// ----------------------------------------------------------------------------------------------
// Recovery and backups

namespace {

// Local time as year, month, day, a dash and the time, so 14:05:07 ends in "-140507". The 15
// characters and the closing null fit well within the buffer. Two calls in one second give the
// same text, so a caller that needs a free name must add to it.
std::string file_stamp_now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}

}  // namespace

// Both answers open the folder: yes loads the autosave, no moves it aside first and then loads
// show.json.
void ShowController::answer_recovery(bool recover) {
    questions_up &= ~question::recover;
    recover_open = false;
    const std::filesystem::path folder = recover_folder;
    if (!recover) {
        // The autosave is kept among the backups rather than deleted, so a wrong click loses
        // nothing; its name does not start with "show-", so it is never pruned nor offered.
        wait_for_autosave();
        std::error_code ec;
        const std::filesystem::path backups = folder / "backups";
        // A failure here is not looked at on its own: without the folder the rename below fails as
        // well and is reported there.
        std::filesystem::create_directories(backups, ec);
        const std::string stamp = file_stamp_now();
        std::filesystem::path target;
        // The first try has no number, the next ones end in "-2", "-3" and so on, so an autosave
        // set aside within the same second is not overwritten.
        for (int n = 1; n < 1000; ++n) {
            target = backups / ("autosave-" + stamp + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".json");
            // symlink_status looks at the link itself, so a link whose target is gone still counts
            // as a taken name.
            if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) break;
        }
        std::filesystem::rename(folder / "autosave.json", target, ec);
        if (ec)
            Log::get().warn("Show", "Could not move " + (folder / "autosave.json").string() + " into " +
                                        backups.string() + ": " + ec.message() + ". It stays where it is.");
        else
            Log::get().info("Show", "The unsaved changes are kept in " + target.string() + ".");
    }
    open_show_at(folder, recover);
}

void ShowController::open_backup() {
    questions_up &= ~question::backup;
    backup_offer_open = false;
    // Loaded before anything is replaced: if the backup cannot be read either, the current show
    // stays open.
    OpenShowResult result = load_show_path(backup_file);
    if (!result.ok) {
        notify("Could not open the backup", result.error);
        return;
    }
    // The show's own folder is passed, not the one the backup lies in, so the next save writes the
    // show's real show.json. The true marks it as a recovery, which keeps it unsaved until then.
    adopt_opened_show(std::move(result), backup_folder, true,
                      "Opened the backup from " + backup_label(backup_file) + " of ");
    Log::get().warn("Show", "show.json could not be read" + error_in_brackets(backup_error) +
                                ". The show is open from its backup and reads as unsaved: save it to write a "
                                "good show.json (the unreadable one is kept in backups).");
}

// Loads first and replaces the current show only on success. When show.json cannot be read, the
// newest backup is offered and open_backup carries on from the fields set here.
void ShowController::open_show_at(const std::filesystem::path& folder, bool recover) {
    OpenShowResult result = recover ? load_autosave(folder) : load_show_folder(folder);
    if (result.ok) {
        adopt_opened_show(std::move(result), folder, recover, recover ? "Recovered autosave of " : "Opened ");
        return;
    }
    Log::get().error("Show", "Could not open " + folder.string() + ": " + result.error);
    // A backup is looked for only on a normal opening; an autosave that cannot be read just gives
    // the notice at the end.
    if (!recover) {
        const std::filesystem::path backup = load_newest_backup(folder);
        if (!backup.empty()) {
            backup_folder = folder;
            backup_file = backup;
            backup_error = result.error;
            backup_offer_open = true;
            Log::get().info("Show", "Offering the backup from " + backup_label(backup) + " (" +
                                        backup.filename().string() + ").");
            return;
        }
    }
    notify("Could not open the show", result.error);
}

// The common end of opening, recovering and opening a backup: the loaded show becomes the live
// one, and what was remembered about the previous show is reset. The result is taken by value
// because its show is moved into the history.
void ShowController::adopt_opened_show(OpenShowResult result, const std::filesystem::path& folder, bool recovery,
                                       const std::string& source) {
    // The autosave in flight belongs to the show being replaced; it lands before anything else.
    wait_for_autosave();
    for (const std::string& warning : result.warnings) Log::get().warn("Show", warning);
    post(cmd::StopAll{});
    // Copied now, as the next line moves the show out of the result.
    const std::vector<OutputConfig> outputs = result.show.outputs;
    history.reset(std::move(result.show), folder, recovery);
    output_host.apply_configs(outputs);
    // A recovered show gets a fixed text instead of the live signature, so its outputs are not
    // recorded as already saved.
    saved_outputs_signature = recovery ? std::string("recovered") : outputs_signature();
    new_show_pending = true;
    selection.clear();
    focus_cue.clear();
    // These belong to the previous show's autosaves. Left as they were, its revision number could
    // be compared with the new show's, and a failure would stay untold.
    autosave_revision = 0;
    autosave_outputs_signature.clear();
    autosave_failure_told_ = false;
    if (!settings_folder.empty()) add_recent_show(settings_folder, folder);
    start_recent_scan(false);
    const Show& show = history.show();
    dmx_out_known = true;
    last_dmx_out = show.dmx_out;
    last_dmx_out_show = show.name;
    const std::size_t cues = show.main_list().cues.size();
    Log::get().info("Show", source + folder.string() + " (" + std::to_string(cues) + (cues == 1 ? " cue)." : " cues)."));
    // Still readable here: only the show was moved out of the result, not its warnings.
    if (!result.warnings.empty())
        notify("Opened with warnings", std::to_string(result.warnings.size()) +
                                           " thing(s) in this show were not as expected and were set to "
                                           "defaults.\nThe Log lists each one.");
}

// Saves and waits for the end. The first finish_saving lands an earlier save, so the value
// returned by the second tells about this one and not the one before.
bool ShowController::save_to(const std::filesystem::path& folder, bool copy_media) {
    finish_saving();  // a save still being written lands first
    start_save(folder, copy_media);
    return finish_saving();
}

void ShowController::start_save(const std::filesystem::path& folder, bool copy_media) {
    // An autosave still being written would land after the save removed it.
    wait_for_autosave();
    // What is written: the show with its media paths made right for the new folder, its name from
    // the folder when it still has the new-show name, and the live outputs (write_save). The live
    // show takes the same changes only once the write succeeded, so a failed save changes nothing.
    SaveWriter::Job job;
    // The job carries its own copy of what it needs, so the show can be edited while it is
    // written. The revision and the outputs signature are taken along so that finish_save can tell
    // what changed in the meantime.
    job.folder = folder;
    job.previous = history.path();
    job.settings_folder = settings_folder;
    job.snapshot = history.snapshot();
    job.outputs = output_host.configs();
    job.revision = history.revision();
    job.outputs_signature = outputs_signature();
    job.copy_media = copy_media;
    save_writer_.start(std::move(job));
}

// Waits until no save is running or due and returns how the last one ended, or true when there was
// none.
bool ShowController::finish_saving() {
    bool ok = true;
    // A loop, because landing a save can ask for another: save_again_ turns into save_waits_ in
    // land_save, and that save is started and waited for in the next round.
    for (;;) {
        if (save_writer_.busy()) {
            save_writer_.wait();
            ok = land_save();
        }
        // A save asked for and not started yet starts now, once the autosave has ended.
        if (!save_waits_) return ok;
        save_waits_ = false;
        if (history.path().empty()) return ok;
        start_save(history.path(), false);
    }
}

// Brings the live show in line with what was written. The order matters: whether edits came in is
// settled before the steps below, as those raise the revision themselves, and the show is marked
// as saved only after them.
bool ShowController::finish_save(SaveWriter::Result result) {
    const SaveWriter::Job& job = result.job;
    const std::filesystem::path& folder = job.folder;
    const std::filesystem::path& previous = job.previous;
    // Nothing of the live show has been touched at this point, so a failed save can simply return.
    if (!result.written.ok) {
        Log::get().error("Show", "Save failed: " + result.written.error);
        notify("Could not save", result.written.error + "\nThe show is still open and nothing was lost.");
        return false;
    }
    if (!result.written.warning.empty()) Log::get().warn("Show", result.written.warning);
    // Edits made while the save was written are not in the file: they stay unsaved.
    const bool edited_meanwhile = history.revision() != job.revision;
    // The save's own edits are steps of their own, never part of a field's visit held open over
    // the save: undoing what was typed must not undo the save's changes with it.
    const bool names = result.named && history.show().name == "Untitled show";
    // names is false when the operator renamed the show while it was being written; the newer name
    // then stays and is not replaced by the folder's.
    if (result.rebased || names) history.stop_merging();
    if (result.rebased) {
        // The paths are reread from the old folder to the new one, so the open show points at the
        // same files as the one on disk.
        history.apply("Sound file paths", [&](Show& show) { rebase_show_paths(show, previous, folder); });
    }
    const std::string& folder_name = result.folder_name;
    if (names) history.apply("Name show", [&](Show& show) { show.name = folder_name; });
    // The outputs written become the show's in every step; when every step holds them already
    // (outputs unchanged since the last save) nothing changes, and neither does the revision.
    if (!history.holds_everywhere([&](const Show& rest) { return rest.outputs == job.outputs; }))
        history.apply_to_all([&](Show& show) { show.outputs = job.outputs; });
    // After edits made during the write, only the job's revision is marked, and those edits stay
    // unsaved. Without any, the steps applied just above are already part of the file, so the show
    // is marked as it stands now.
    if (edited_meanwhile)
        history.mark_saved(folder, job.revision);
    else
        history.mark_saved(folder);
    // The signature from the start of the save, not the live one: outputs changed since then are
    // not in the file.
    saved_outputs_signature = job.outputs_signature;
    autosave_revision = 0;
    autosave_failure_told_ = false;
    start_recent_scan(false);
    dmx_out_known = true;
    last_dmx_out = history.show().dmx_out;
    last_dmx_out_show = history.show().name;
    Log::get().info("Show", "Saved " + (folder / "show.json").string() + ".");
    // Also true for the first save of a new show, whose previous folder is empty.
    const bool moved = folder != previous;
    if (job.copy_media && moved) {
        copy_into_new_folder(previous, folder);
    } else if (moved) {
        const int outside = count_media_outside_folder();
        if (outside > 0)
            Log::get().info("Show", std::to_string(outside) +
                                        " file(s) still point into another folder; the Media panel can copy them in.");
    }
    return true;
}

// Waits for the write to end, unlike save_in_background. Without a folder it becomes a Save As.
void ShowController::save() {
    if (!history.path().empty()) {
        save_to(history.path(), false);
        return;
    }
    pick_save_as_folder();
}

void ShowController::save_in_background() {
    if (history.path().empty()) {
        pick_save_as_folder();
        return;
    }
    // One save is written at a time. However many requests come in meanwhile, they become a single
    // further save.
    if (save_writer_.busy()) {
        save_again_ = true;  // what changed since it started is saved once it lands
        return;
    }
    // Started once the autosave being written has ended (save_step), rather than waited for here.
    save_waits_ = true;
    // Starts the save right away when no autosave is being written; otherwise save_waits_ stays
    // set for a later call.
    save_step();
}

// Takes over a finished save, if there is one. True also when there was nothing to take, so false
// means that a save really failed.
bool ShowController::land_save() {
    SaveWriter::Result result;
    if (!save_writer_.take(result)) return true;
    const bool ok = finish_save(std::move(result));
    // Asked for again while it was written: once more, when there is something to save.
    if (save_again_ && is_unsaved()) save_waits_ = true;
    // Dropped even when nothing is unsaved any more, or a later save would be followed by one that
    // nobody asked for.
    save_again_ = false;
    return ok;
}

// Does not wait for either writer, so it can be called again and again. Landing comes first
// because it can set save_waits_, which is then acted on in the same call.
void ShowController::save_step() {
    land_save();
    if (!save_waits_ || save_writer_.busy() || autosave_writer_.busy()) return;
    save_waits_ = false;
    // The show may have been replaced by one without a folder since the save was asked for.
    if (history.path().empty()) return;
    start_save(history.path(), false);
}

void ShowController::save_as() { pick_save_as_folder(); }

// Decides which folder a choice in the picker stands for. A path that is no folder yet, a folder
// that holds a show and an empty folder are used as they are. A folder with other things in it
// gets a subfolder: for a show named "Gala", "/srv/shows" gives "/srv/shows/Gala".
std::filesystem::path ShowController::save_as_target(const std::filesystem::path& chosen) const {
    std::error_code ec;
    if (!std::filesystem::is_directory(chosen, ec) || show_file_exists(chosen)) return chosen;
    // A folder that cannot be listed is treated like one with contents, so the show goes into a
    // subfolder and not among files that could not be seen.
    std::filesystem::directory_iterator it(chosen, ec);
    if (!ec && it == std::filesystem::directory_iterator()) return chosen;
    return chosen / path_from_utf8(safe_file_name(history.show().name));
}

// With ask set, this may stop at the copy question without saving; answer_copy_question then does
// the save. Without it, the setting copy_media_on_save_as decides.
void ShowController::save_as_to(const std::filesystem::path& chosen, bool ask) {
    const std::filesystem::path target = save_as_target(chosen);
    const std::filesystem::path current = history.path();
    const bool other = target != current;
    if (other && show_file_exists(target)) {
        const OpenShowResult there = load_show_folder(target);
        // Shows are told apart by id, not by name, so an older copy of this same show may be
        // written over. One that cannot be read counts as another show, since its id is unknown.
        if (!there.ok || there.show.id != history.show().id) {
            const std::string t = path_to_utf8(target);
            const std::string what = there.ok ? "the show \"" + there.show.name + "\"" : "a show that could not be read";
            notify("That folder holds another show", t + " already holds " + what + ".\nChoose a new or empty folder.");
            Log::get().warn("Show", "Save As refused: " + t + " holds another show.");
            // The refusal ends the whole chain: a quit or a new show waiting for this save must
            // not run later, after some other save.
            run_after_save_as = false;
            pending_action = PendingAction::None;
            return;
        }
    }
    bool copy = false;
    if (other) {
        // What the copy into the target would take: the show's paths as they read once saved there.
        Show moved = history.show();
        rebase_show_paths(moved, current, target);
        bool outside = !media_outside_folder(moved, target, true).empty();
        std::error_code ec;
        // A playback folder in the old show folder is worth copying even when no media path leads
        // outside the new one.
        if (!current.empty() && std::filesystem::is_directory(current / "playback", ec)) outside = true;
        if (outside && ask) {
            // Returns before saving. run_after_save_as and pending_action stay set, so the waiting
            // action can go on after the answer.
            save_as_folder = target;
            copy_media_open = true;
            return;
        }
        copy = outside && copy_media_on_save_as;
    }
    if (save_to(target, copy)) {
        if (run_after_save_as) {
            run_after_save_as = false;
            run_pending_action();
        }
    } else {
        // Never quit or replace the show after a save that failed.
        run_after_save_as = false;
        pending_action = PendingAction::None;
    }
}

void ShowController::answer_copy_question(bool save) {
    questions_up &= ~question::copy;
    copy_media_open = false;
    // Goes on from where save_as_to stopped, with the target kept in save_as_folder. The copy
    // setting is read now, so a choice made while the question was open counts.
    if (save && save_to(save_as_folder, copy_media_on_save_as)) {
        if (run_after_save_as) {
            run_after_save_as = false;
            run_pending_action();
        }
        return;
    }
    // Reached after a cancel and after a failed save: either way the waiting action is dropped, so
    // the show is not closed or replaced unsaved.
    run_after_save_as = false;
    pending_action = PendingAction::None;
}

void ShowController::copy_into_new_folder(const std::filesystem::path& previous, const std::filesystem::path& folder) {
    std::vector<CopyItem> files = media_outside_folder(folder, true);
    std::error_code ec;
    std::vector<FolderPair> folders;
    // A first save has no previous folder, and so no playback folder to bring along.
    if (!previous.empty() && std::filesystem::is_directory(previous / "playback", ec))
        folders.emplace_back(previous / "playback", folder / "playback");
    if (files.empty() && folders.empty()) {
        Log::get().info("Show", "Nothing to copy into the new folder: every file is already inside it.");
        return;
    }
    start_copy_into_media(std::move(files), std::move(folders), "Copy media into the new folder", true);
}

int ShowController::count_media_outside_folder() const {
    // Kept per revision of the show and its folder, and while the mesh screens' files (looked at
    // every 3 s) are as they were: panels ask every frame.
    const std::filesystem::path& folder = history.path();
    // The quick check for calls in which nothing has changed. outside_counted_ is false until a
    // first count is done, so the other fields are not compared before they mean anything.
    if (outside_counted_ && outside_revision_ == history.revision() && outside_folder_ == folder &&
        outside_mesh_changes_ == mesh_files_changes)
        return outside_count_;
    outside_revision_ = history.revision();
    outside_folder_ = folder;
    outside_mesh_changes_ = mesh_files_changes;
    // What the list below depends on: the layers' file texts, and each outside mesh's text and
    // file. Most edits change none of them, and the list reads every outside ".gltf" for its
    // buffers: too slow to do again for each edit.
    std::string inputs;
    // Written out as one text and compared with that of the last count. The line break after each
    // entry keeps neighbours apart, so "a" and "bc" do not read the same as "ab" and "c".
    for (const Cue& cue : history.show().main_list().cues) {
        for (const Sound& sound : cue.sounds) inputs += sound.file + '\n';
        for (const Video& video : cue.videos) inputs += video.file + '\n';
    }
    for (const Screen& screen : history.show().stage.screens)
        if (screen.shape == ScreenShape::mesh && !screen.mesh_path.empty() && !is_inside_folder(screen.mesh_path, folder))
            inputs += screen.mesh_path + '|' + media_file_key(resolve_path(screen.mesh_path, folder)) + '\n';
    // The revision, folder and mesh counter were already brought up to date above, so the next
    // call ends at the quick check even though no new count was made here.
    if (outside_counted_ && inputs == outside_inputs_) return outside_count_;
    // The copy's own list, so the number said is the number "Copy all into show" then copies.
    outside_count_ = static_cast<int>(media_outside_folder(folder, false).size());
    outside_inputs_ = std::move(inputs);
    outside_counted_ = true;
    return outside_count_;
}

// ----------------------------------------------------------------------------------------------
// Pickers

namespace {

std::string user_folder() {
    // getenv gives null when HOME is not set, and a std::string must not be built from null.
    // Callers then get an empty text, which leaves the start folder to the picker.
    const char* home = std::getenv("HOME");
    return home ? std::string(home) : std::string();
}

}  // namespace

// Each kind of picker in this code uses a slot number of its own. A dialog still in the slot is
// killed and replaced, so one slot holds at most one open question.
bool ShowController::open_picker(std::size_t slot, const PickerRequest& request) {
    if (!dialogs) return false;
    if (dialogs->slots[slot]) dialogs->slots[slot]->kill();
    dialogs->slots[slot].reset();
    // Two failures end in the same notice: no opener was set, or the opener returned null because
    // no picker could be shown.
    if (dialogs->open) dialogs->slots[slot] = dialogs->open(request);
    if (dialogs->slots[slot]) return true;
    Log::get().error("Show", "Could not open the file dialog \"" + request.title + "\".");
    notify("Could not open a file dialog",
           "The dialog \"" + request.title + "\" could not be opened.\nNothing was changed.");
    return false;
}

void ShowController::open_show_folder_picker() {
    PickerRequest request;
    request.kind = PickerRequest::Kind::Folder;
    request.title = "Open show folder";
    // Starts in the folder above the current show, where other shows are likely to lie beside it.
    request.start = history.path().empty() ? user_folder() : path_to_utf8(history.path().parent_path());
    open_picker(0, request);
}

// Does not check for other open pickers, unlike pick_save_as_folder, because it also runs in the
// middle of a waiting action, which would otherwise be left hanging.
void ShowController::open_save_as_picker() {
    PickerRequest request;
    request.kind = PickerRequest::Kind::SaveFile;
    request.title = "Save show as (a folder of this name is made)";
    request.filters = {{"Show folder", "*"}};
    if (!history.path().empty()) {
        request.start = path_to_utf8(history.path());
    } else {
        const std::string home = user_folder();
        // Without a home folder only the show's name is proposed, with no folder in front of it.
        request.start = home.empty() ? history.show().name
                                     : path_to_utf8(path_from_utf8(home) / path_from_utf8(history.show().name));
    }
    // No picker means no answer will come, so the waiting action is dropped here and cannot run
    // after some later, unrelated save.
    if (!open_picker(1, request)) {
        run_after_save_as = false;
        pending_action = PendingAction::None;
    }
}

void ShowController::pick_save_as_folder() {
    if (dialogs && dialogs->any_open()) return;
    open_save_as_picker();
}

void ShowController::pick_package_folder() {
    if (dialogs && dialogs->any_open()) return;
    if (history.path().empty()) {
        // Comes back here by way of run_pending_action, once the show has been given a folder
        // through Save As.
        ask_save_then(PendingAction::PickPackageFolder, {});
        return;
    }
    PickerRequest request;
    request.kind = PickerRequest::Kind::Folder;
    request.title = "Package the show into a new folder in";
    request.start = user_folder();
    open_picker(11, request);
}

void ShowController::pick_missing_media_folder() {
    if (dialogs && dialogs->any_open()) return;
    PickerRequest request;
    request.kind = PickerRequest::Kind::Folder;
    request.title = "Find missing media in this folder";
    request.start = user_folder();
    open_picker(10, request);
}

void ShowController::pick_import_folder() {
    if (dialogs && dialogs->any_open()) return;
    PickerRequest request;
    request.kind = PickerRequest::Kind::Folder;
    request.title = "Import a folder of media into the show";
    request.start = user_folder();
    open_picker(12, request);
}

void ShowController::pick_library_folder() {
    if (dialogs && dialogs->any_open()) return;
    PickerRequest request;
    request.kind = PickerRequest::Kind::Folder;
    request.title = "Add a folder of media to the library";
    request.start = user_folder();
    open_picker(13, request);
}

void ShowController::pick_show_machine_profile() {
    if (dialogs && dialogs->any_open()) return;
    PickerRequest request;
    request.kind = PickerRequest::Kind::OpenFile;
    request.title = "Load the show machine's profile";
    request.filters = {{"Machine profiles", "*.json"}};
    request.start = user_folder();
    open_picker(7, request);
}

void ShowController::pick_machine_profile_save() {
    if (dialogs && dialogs->any_open()) return;
    // The probe may not exist, and its profile may have no name; both cases fall back to
    // "machine", so the proposed name does not begin with a blank.
    std::string name = machine_probe ? machine_probe->profile().name : std::string();
    if (name.empty()) name = "machine";
    // The computer's name becomes a file name: no separators, no climbing out of the folder.
    name = safe_file_name(name) + " profile.json";
    PickerRequest request;
    request.kind = PickerRequest::Kind::SaveFile;
    request.title = "Save this computer's profile";
    request.filters = {{"Machine profiles", "*.json"}};
    const std::string home = user_folder();
    request.start = home.empty() ? name : path_to_utf8(path_from_utf8(home) / path_from_utf8(name));
    open_picker(8, request);
}

// For a close that cannot stop to ask. It writes the autosave itself and not through the
// background writer, so the file is written, or the failure known, when this returns.
void ShowController::rescue_unsaved_changes(const std::string& reason) {
    // Two writers must not be at work on autosave.json at the same time.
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
        // Records what the autosave now holds, so the same state need not be written again.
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
    // On detaching, the old service is told to let go of the DMX output while it can still be
    // reached through this pointer. It only ever gets a plain pointer; the controller's dmx_out
    // keeps the ownership.
    if (tracking && !service) tracking->set_dmx_out(nullptr);
    tracking = service;
    // A text that no real setup equals, as JSON does not allow this raw character, so the next
    // comparison finds a difference and sends everything to the new service. An empty text would
    // not do: the fixture text is itself empty when there are no fixtures.
    tindrel_setup_applied = std::string(1, '\x01');
    tindrel_fixtures_applied = std::string(1, '\x01');
    sent_interface = std::string(1, '\x01');
    follow_targets_sent = false;
    if (service) service->set_dmx_out(dmx_out.get());
}

// Replaces the list from an earlier drop; the two are not joined.
void ShowController::take_dropped_files(std::vector<std::string> paths) { dropped_files = std::move(paths); }

}  // namespace vh
