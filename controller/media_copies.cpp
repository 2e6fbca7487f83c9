// Copying files into the show's media folder: the entry points (every outside file, one layer's
// file, files dropped on the Media panel, Save As), the copy thread and the finishing step that
// points the layers at the copies in one undoable edit.
#include "controller/flatten_state.h"
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"

#include <map>
#include <set>
#include <system_error>

namespace vh {

namespace fs = std::filesystem;

// Each job object is made once and then reused, so calling this again leaves a running copy alone.
// start_copy_into_media does nothing until the copy job exists.
void ShowController::make_media_jobs() {
    if (!copy_into_job) copy_into_job = std::make_unique<CopyJob>();
    if (!import_job) import_job = std::make_unique<ImportJob>();
    if (!package_state) package_state = std::make_unique<PackageState>();
}

namespace {

// Callers return straight after this, so no item is queued for a show without a folder.
void save_first(ShowController& c) {
    c.notify("Save the show first", "The show needs a folder before files can be copied into it. Save it, then try again.");
}

// Gives "1 dropped file is" for 1 and "3 dropped files are" for 3, so the log lines can go
// straight on after it.
std::string count_is(std::size_t n) { return std::to_string(n) + " dropped file" + (n == 1 ? " is" : "s are"); }

// A mesh comes in whole or not at all: when its ".gltf" or a file it names did not come in, what
// did is taken away again with the folders made for it, so the media folder holds no mesh that
// cannot be read and a second try finds the folder's name free. Says which mesh stays and why.
void take_back_partial_meshes(ShowController::CopyJob& job, const std::vector<ShowController::CopyItem>& items,
                              const std::set<std::size_t>& failed, bool stopped) {
    // The indexes that came in are taken out under the lock, so the file removal below can run
    // without holding up whoever reads the job's progress.
    std::set<std::size_t> in;
    {
        std::lock_guard lock(job.mutex);
        in.insert(job.copied.begin(), job.copied.end());
    }
    std::set<std::size_t> taken_back;
    std::vector<std::string> failures, stops;
    for (std::size_t m = 0; m < items.size(); ++m) {
        // Only a mesh with a folder of its own has files beside it; a lone file either came in or
        // did not, and leaves nothing partial.
        if (!items[m].own_folder || items[m].target.empty()) continue;
        // The group starts with the mesh itself. Its parts are listed after it in items, so the
        // search can begin at m + 1.
        std::vector<std::size_t> group{m};
        for (std::size_t j = m + 1; j < items.size(); ++j)
            if (items[j].part_of == m) group.push_back(j);
        std::string failed_names, not_reached;
        // Starts at 1 to pass over the mesh. A part that is neither in nor failed was never
        // reached because the copy stopped, and the two kinds are worded differently below. With
        // "scene.bin" in and "wood.png" failed, failed_names is "wood.png" and "scene.bin" is
        // removed again.
        for (std::size_t j = 1; j < group.size(); ++j) {
            if (in.count(group[j])) continue;
            std::string& names = failed.count(group[j]) ? failed_names : not_reached;
            names += (names.empty() ? "" : ", ") + path_to_utf8(items[group[j]].beside);
        }
        if (in.count(m) && failed_names.empty() && not_reached.empty()) continue;
        std::error_code ec;
        // Only files this job itself copied are removed; a target that did not come in is not
        // touched.
        for (std::size_t j : group)
            if (in.count(j)) {
                fs::remove(items[j].target, ec);
                taken_back.insert(j);
            }
        // Every file is gone first, so each folder below the mesh's own empties on the way up.
        const fs::path own = items[m].target.parent_path();
        // Climbs from each part's folder towards the mesh's own: for "scene/tex/a/wood.png" it
        // removes "scene/tex/a", then "scene/tex". fs::remove takes a folder only when it is
        // empty, so one that holds anything else stays, with the error left in ec. The length test
        // ends the climb even if a path does not pass through the mesh's folder.
        for (std::size_t j = 1; j < group.size(); ++j)
            for (fs::path dir = items[group[j]].target.parent_path();
                 dir != own && dir.native().size() > own.native().size(); dir = dir.parent_path())
                fs::remove(dir, ec);
        fs::remove(own, ec);
        // A ".gltf" that did not come in says so in its own line.
        if (!in.count(m)) continue;
        const std::string mesh = path_to_utf8(items[m].source.filename()) + ": ";
        if (!failed_names.empty())
            failures.push_back(mesh + failed_names + " could not be copied beside it, so it stays where it is");
        else if (stopped)
            stops.push_back(mesh + not_reached + " had not come in, so it stays where it is");
    }
    std::lock_guard lock(job.mutex);
    // Taken-back items must leave job.copied, because finish_copy repoints screens and counts
    // files from that list. Failures go to problems, while parts missed through a cancel go to
    // cancel_notes, so a cancel is not counted as a failure.
    std::erase_if(job.copied, [&](std::size_t i) { return taken_back.count(i) > 0; });
    job.problems.insert(job.problems.end(), failures.begin(), failures.end());
    job.cancel_notes.insert(job.cancel_notes.end(), stops.begin(), stops.end());
}

// The copy thread: playback folders first (".json" entries last), then the items.
void run_copy(ShowController::CopyJob* job) {
    std::vector<FilePair> playback;
    std::vector<ShowController::CopyItem> items;
    {
        // The work lists are copied under the lock, and the thread then works on its own copies.
        // Item indexes stay valid for job->copied because both lists have the same order.
        std::lock_guard lock(job->mutex);
        for (const ShowController::FolderPair& pair : job->playback_folders) {
            std::vector<FilePair> files = list_playback_files(pair.first, pair.second);
            playback.insert(playback.end(), files.begin(), files.end());
        }
        items = job->items;
    }
    // A file whose size cannot be read adds nothing to the total; it is still tried below.
    std::uint64_t total = 0;
    std::error_code ec;
    for (const FilePair& file : playback) {
        const std::uintmax_t size = fs::file_size(file.first, ec);
        if (!ec) total += size;
    }
    for (const ShowController::CopyItem& item : items) {
        // An item without a target will not be copied, so its bytes would keep the progress from
        // reaching the total.
        if (item.target.empty()) continue;
        const std::uintmax_t size = fs::file_size(item.source, ec);
        if (!ec) total += size;
    }
    std::uint64_t done = 0;
    // Takes the job's mutex, so it must not be called from a block that already holds it.
    auto publish = [job](std::uint64_t d, std::uint64_t t) {
        std::lock_guard lock(job->mutex);
        job->bytes_done = d;
        job->bytes_total = t;
    };
    publish(0, total);
    put_json_last(playback);
    // Items by target, so that a settled copy finds its item; playback files have none.
    std::map<fs::path, std::size_t> item_of;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].target.empty()) item_of[items[i].target] = i;
    std::map<fs::path, fs::path> source_of;
    std::set<std::size_t> failed;
    bool stopped = false;
    // An empty reason means the copy came in, "cancelled" means it was stopped, and any other text
    // is a failure to report. Playback files have no entry in item_of: their failures are
    // reported, but they do not enter job->copied, so the file counts shown later cover media
    // only. The mutex is taken here too.
    CheckedCopies copies(&job->cancel, done, total, publish, [&](const fs::path& to, const std::string& why) {
        std::lock_guard lock(job->mutex);
        const auto item = item_of.find(to);
        if (why == "cancelled") {
            stopped = true;
        } else if (!why.empty()) {
            // Problems name the source file, since the target may carry a number the operator has
            // never seen.
            job->problems.push_back(path_to_utf8(source_of[to].filename()) + ": " + why);
            if (item != item_of.end()) failed.insert(item->second);
        } else if (item != item_of.end()) {
            job->copied.push_back(item->second);
        }
    });
    auto copy_one = [&](const fs::path& from, const fs::path& to) {
        // Playback files and mesh parts can lie in subfolders that do not exist yet.
        fs::create_directories(to.parent_path(), ec);
        {
            // The lock is held only for the name. Holding it across the copy would block progress
            // readers, and the callback above needs the same mutex.
            std::lock_guard lock(job->mutex);
            job->current_file = path_to_utf8(from.filename());
        }
        // Must be set before the copy starts, because the callback looks the source up by its
        // target.
        source_of[to] = from;
        if (!copies.copy(from, to)) stopped = true;
    };
    for (const FilePair& file : playback) {
        // A playback file already in place is kept as it is. symlink_status looks at the name
        // itself, so a link that leads nowhere counts as taken too. The file's size is added to
        // done because the total above included it, with 0 for a size that could not be read, as
        // there.
        if (fs::exists(fs::symlink_status(file.second, ec))) {
            const std::uintmax_t size = fs::file_size(file.first, ec);
            done += ec ? 0 : size;
            publish(done, total);
            continue;
        }
        copy_one(file.first, file.second);
        if (stopped) break;
    }
    // Once stopped, the remaining items are left in neither copied nor failed, which is how
    // take_back_partial_meshes tells "not reached" from "failed".
    for (std::size_t i = 0; i < items.size() && !stopped; ++i) {
        // A skipped item is reported as a problem, and the rest of the list goes on.
        if (!items[i].skip.empty()) {
            std::lock_guard lock(job->mutex);
            job->problems.push_back(path_to_utf8(items[i].source.filename()) + ": " + items[i].skip);
            failed.insert(i);
            continue;
        }
        if (items[i].target.empty()) {
            // Every numbered name is taken: skipped, since a copy never replaces a file.
            const fs::path file = items[i].source.filename();
            std::lock_guard lock(job->mutex);
            job->problems.push_back(path_to_utf8(file) + ": every name up to \"" + path_to_utf8(file.stem()) + " 9999" +
                                    path_to_utf8(file.extension()) +
                                    "\" is taken in the show's media folder; rename or remove some of those files, "
                                    "then copy it again.");
            continue;
        }
        copy_one(items[i].source, items[i].target);
    }
    // All outcomes have to be in before the meshes are judged, so finish comes ahead of
    // take_back_partial_meshes.
    copies.finish();
    take_back_partial_meshes(*job, items, failed, stopped);
    // Each copy's data reached the drive before its rename; one flush makes the copies and their
    // names safe before the layers are pointed at them.
    fs::path folder;
    {
        std::lock_guard lock(job->mutex);
        folder = job->show_folder;
    }
    // Flushing can take a while, so it runs with the lock released; only the folder was read under
    // it.
    const bool flushed = sync_file_system(folder);
    // The closing state is set in one locked step at the very end. finish_copy acts as soon as it
    // sees finished, so the lists must be complete by then.
    std::lock_guard lock(job->mutex);
    job->cancelled = stopped;
    if (!flushed) job->problems.push_back("could not finish writing to the drive of " + path_to_utf8(folder));
    job->finished = true;
    job->running = false;
}

}  // namespace

// Uses the show being edited; the other overload takes any show and touches no controller state.
std::vector<ShowController::CopyItem> ShowController::media_outside_folder(const fs::path& folder,
                                                                           bool only_files) const {
    return media_outside_folder(history.show(), folder, only_files);
}

// Lists one item for each distinct file text outside the folder, however many layers use it, since
// finish_copy repoints by text. A mesh is followed directly by the files it names, and each of
// those holds the mesh's index in part_of. Callers must keep that order. With only_files set,
// sources that are not regular files are left out.
std::vector<ShowController::CopyItem> ShowController::media_outside_folder(const Show& show, const fs::path& folder,
                                                                           bool only_files) {
    std::vector<CopyItem> items;
    std::error_code ec;
    // The insert comes last, so only texts that are really outside are remembered; its second
    // value is false for a repeat. A clip used in three cues therefore gives one item.
    auto outside = [&](const std::string& text, std::set<std::string>& seen) {
        return !text.empty() && !is_inside_folder(text, folder) && seen.insert(text).second;
    };
    std::set<std::string> layer_texts;
    for (const Cue& cue : show.main_list().cues) {
        auto take = [&](const std::string& text) {
            if (!outside(text, layer_texts)) return;
            const fs::path source = resolve_path(text, folder);
            if (only_files && !fs::is_regular_file(source, ec)) return;
            CopyItem item;
            item.source = source;
            item.file = text;
            items.push_back(std::move(item));
        };
        for (const Sound& sound : cue.sounds) take(sound.file);
        for (const Video& video : cue.videos) take(video.file);
    }
    // Meshes have a set of their own: a text used by both a layer and a mesh needs two items,
    // because one rewrites the layer's file and the other the screen's mesh_path.
    std::set<std::string> mesh_texts;
    for (const Screen& screen : show.stage.screens) {
        if (screen.shape != ScreenShape::mesh || !outside(screen.mesh_path, mesh_texts)) continue;
        // The files a ".gltf" names go with it, found as a package finds them.
        const MeshFiles files = mesh_files_of(screen.mesh_path, folder);
        if (only_files && !fs::is_regular_file(files.mesh, ec)) continue;
        // The mesh is remembered by index because adding its parts may move the vector's elements.
        // For the same reason the reference below is not used once the first part has been added.
        const std::size_t at = items.size();
        CopyItem& item = items.emplace_back();
        item.source = files.mesh;
        item.file = screen.mesh_path;
        item.mesh = true;
        if (!files.names_inside) {
            // Two names give " (../a.png, ../b.png)"; with no names the bracket is left out
            // altogether.
            std::string names;
            for (const std::string& name : files.names) names += (names.empty() ? " (" : ", ") + name;
            // Its copy could not find them: the screen keeps the file where it is.
            item.skip = "it names files outside its own folder" + (names.empty() ? "" : names + ")") +
                        ", so it stays where it is";
            continue;
        }
        // A mesh that names no other files is copied straight into the media folder like any
        // single file.
        item.own_folder = !files.names.empty();
        for (const std::string& name : files.names) {
            CopyItem& part = items.emplace_back();
            // The path is kept relative to the mesh, so start_copy_into_media can rebuild the same
            // layout under the new folder.
            part.beside = path_from_utf8(name).lexically_normal();
            part.source = (files.mesh.parent_path() / part.beside).lexically_normal();
            part.part_of = at;
        }
    }
    return items;
}

void ShowController::copy_media_into_show() {
    const fs::path& folder = history.path();
    if (folder.empty()) return save_first(*this);
    // Missing sources are kept in the list here, so they are not silently passed over.
    std::vector<CopyItem> items = media_outside_folder(folder, false);
    if (items.empty()) return;
    start_copy_into_media(std::move(items), {}, "Copy media into show", false);
}

// Copies one sound layer's file. An id that is not found, for the cue or the sound, ends the call
// without a message.
void ShowController::copy_sound_into_show(const std::string& cue_id, const std::string& sound_id) {
    if (history.path().empty()) return save_first(*this);
    const CueList& list = history.show().main_list();
    const int index = list.index_of(cue_id);
    if (index < 0) return;
    for (const Sound& sound : list.cues[static_cast<std::size_t>(index)].sounds) {
        if (sound.id != sound_id) continue;
        CopyItem item;
        item.source = resolve_path(sound.file, history.path());
        item.file = sound.file;
        // With an id given, finish_copy repoints this layer alone; other layers that use the same
        // file keep their text.
        item.layer_ids = {sound.id};
        std::vector<CopyItem> items;
        items.push_back(std::move(item));
        return start_copy_into_media(std::move(items), {}, "Copy sound into show", false);
    }
}

// The counterpart of copy_sound_into_show for a video layer: it needs a saved show, takes the
// first layer with the id, and hands over a single item.
void ShowController::copy_video_into_show(const std::string& cue_id, const std::string& video_id) {
    if (history.path().empty()) return save_first(*this);
    const CueList& list = history.show().main_list();
    const int index = list.index_of(cue_id);
    if (index < 0) return;
    for (const Video& video : list.cues[static_cast<std::size_t>(index)].videos) {
        if (video.id != video_id) continue;
        CopyItem item;
        item.source = resolve_path(video.file, history.path());
        item.file = video.file;
        item.layer_ids = {video.id};
        std::vector<CopyItem> items;
        items.push_back(std::move(item));
        return start_copy_into_media(std::move(items), {}, "Copy video into show", false);
    }
}

// Sorts the dropped paths into folders, files that are not media, files already inside the show's
// folder, and files to copy. This happens before the show's folder is required, so dropped folders
// reach the Library even when the show has never been saved.
void ShowController::copy_dropped_into_media(const std::vector<std::string>& paths) {
    const fs::path& folder = history.path();
    std::vector<CopyItem> items;
    std::size_t not_media = 0, already = 0;
    for (const std::string& text : paths) {
        const fs::path path = path_from_utf8(text);
        std::error_code ec;
        // Asked first, so a folder whose name ends like a media file is still treated as a folder.
        if (fs::is_directory(path, ec)) {
            add_library_folder(text);
            continue;
        }
        if (media_kind_of(text) == MediaKind::none) {
            // With no show folder, nothing can count as already inside, so the media files all
            // reach items and bring up the request to save.
            ++not_media;
        } else if (!folder.empty() && !relative_inside(path, folder).empty()) {
            ++already;
        } else {
            CopyItem item;
            item.source = path;
            // No layer uses this file yet, so finish_copy must not try to repoint anything for it.
            item.library_only = true;
            items.push_back(std::move(item));
        }
    }
    // These lines are written before the early returns, so a drop that leads to no copy still
    // shows in the log.
    Log& log = Log::get();
    if (not_media > 0)
        log.warn("Media", count_is(not_media) + " not a video, picture or sound Cuevane plays: not added to the Library.");
    if (already > 0) log.info("Media", count_is(already) + " already in the show's media folder.");
    if (items.empty()) return;
    if (folder.empty()) {
        log.warn("Media", "Files dropped on the Media panel: the show has no folder yet, so there is no media folder to "
                          "copy them into. Save the show, then drop them again.");
        notify("Save the show first", "Files dropped on the Media panel are copied into the show's media folder. Save "
                                      "the show so it has one, then drop them again.");
        return;
    }
    log.info("Media", "Library: " + std::to_string(items.size()) + " dropped file" + (items.size() == 1 ? "" : "s") +
                          " going into the show's media folder.");
    start_copy_into_media(std::move(items), {}, "Add to the Library", false);
}

// Names the targets, resets the shared job and starts the thread. It needs a saved show and a job
// object, and refuses while another copy runs. Items must have each mesh ahead of its parts. When
// the thread ends, finish_copy picks up the result.
void ShowController::start_copy_into_media(std::vector<CopyItem> items, std::vector<FolderPair> folders,
                                           const std::string& label, bool save_after) {
    CopyJob* job = copy_into_job.get();
    const fs::path folder = history.path();
    if (!job || folder.empty()) return;
    {
        std::lock_guard lock(job->mutex);
        if (job->running) {
            notify("A copy is already running", "Wait for the files being copied into the show folder, then try again.");
            return;
        }
    }
    // The last thread may have ended without being joined, and assigning over a joinable
    // std::thread terminates the program. The wait is short, since the thread clears running as
    // its last step.
    if (job->thread.joinable()) job->thread.join();
    // Every target is named here, before the thread starts, so the thread does no naming.
    std::set<fs::path> chosen;
    // A name counts as taken if it is on disk or was given to an earlier item of this batch, whose
    // file does not exist yet. Two files called "a.mov" from different folders become "a.mov" and
    // "a 2.mov".
    auto taken = [&](const fs::path& name) {
        std::error_code ec;
        return chosen.count(name) || fs::exists(fs::symlink_status(name, ec));
    };
    for (CopyItem& item : items) {
        if (!item.skip.empty()) continue;
        // The mesh comes earlier in the list, so its target is settled by now. An empty one means
        // no folder name was free, and the part is then skipped as well.
        if (item.part_of) {
            // Beside its mesh, as the mesh names it.
            const fs::path& mesh = items[*item.part_of].target;
            if (mesh.empty())
                item.skip = "its mesh " + path_to_utf8(items[*item.part_of].source.filename()) + " was not copied";
            else
                item.target = mesh.parent_path() / item.beside;
            continue;
        }
        if (item.own_folder) {
            // A folder of the mesh's name, numbered as files are ("scene", "scene 2").
            const std::string stem = path_to_utf8(item.source.stem());
            // The loop ends as soon as a target is set: with "scene" and "scene 2" taken, the mesh
            // goes into "scene 3". The folder's name, not the file's, is recorded in chosen, so
            // later items of the batch keep clear of it.
            for (int n = 1; n <= 9999 && item.target.empty(); ++n) {
                const fs::path name = folder / "media" / path_from_utf8(n == 1 ? stem : stem + " " + std::to_string(n));
                if (taken(name)) continue;
                chosen.insert(name);
                item.target = name / item.source.filename();
            }
            continue;
        }
        fs::path name = unique_media_path(folder, item.source);
        const fs::path file = item.source.filename();
        // unique_media_path does not know the names chosen in this batch, so its answer is checked
        // against them. Numbering starts again from 2, which costs a few extra checks but finds
        // the first free number.
        for (int n = 2; !name.empty() && taken(name); ++n) {
            if (n > 9999) {
                name.clear();
                break;
            }
            name = folder / "media" / (file.stem().string() + " " + std::to_string(n) + file.extension().string());
        }
        // Every numbered name taken: an empty target, which the thread skips with its own message.
        item.target = name;
        if (!name.empty()) chosen.insert(item.target);
    }
    // A cancel left over from an earlier copy would otherwise stop this one at once.
    job->cancel.store(false);
    // Both values are taken before items and folders are moved into the job, after which the
    // locals can no longer be relied on.
    const std::size_t count = items.size();
    const bool with_playback = !folders.empty();
    {
        // Everything is reset in one locked step, and running is set before the thread exists, so
        // a second request made now is already refused.
        std::lock_guard lock(job->mutex);
        job->running = true;
        job->finished = false;
        job->taken = false;
        job->bytes_done = job->bytes_total = 0;
        job->current_file.clear();
        job->label = label;
        job->show_folder = folder;
        job->items = std::move(items);
        job->playback_folders = std::move(folders);
        job->copied.clear();
        job->problems.clear();
        job->cancelled = false;
        job->cancel_notes.clear();
        job->save_after = save_after;
    }
    Log::get().info("Media", label + ": copying " + std::to_string(count) + " file(s)" +
                                 (with_playback ? " and the playback copies" : "") + " into " + path_to_utf8(folder) +
                                 ".");
    // The thread holds a plain pointer to the job, so the job must stay alive until the thread has
    // been joined.
    job->thread = std::thread(run_copy, job);
}

// Can be called again and again: it returns at once until the thread has set finished, and taken
// makes sure each result is handled once. The lists are copied out under the lock, and the edit,
// log lines and messages then run without it.
void ShowController::finish_copy() {
    CopyJob* job = copy_into_job.get();
    if (!job) return;
    std::vector<CopyItem> items;
    std::vector<std::size_t> copied;
    std::vector<std::string> problems, cancel_notes;
    bool cancelled = false;
    fs::path folder;
    std::string label;
    bool save_after = false, playback = false;
    {
        std::lock_guard lock(job->mutex);
        if (!job->finished || job->taken) return;
        job->taken = true;
        items = job->items;
        copied = job->copied;
        problems = job->problems;
        cancelled = job->cancelled;
        cancel_notes = job->cancel_notes;
        folder = job->show_folder;
        label = job->label;
        save_after = job->save_after;
        playback = !job->playback_folders.empty();
    }
    // The thread sets finished in its last locked block, so this waits only for it to leave.
    if (job->thread.joinable()) job->thread.join();
    Log& log = Log::get();
    if (folder != history.path()) {
        log.warn("Media", label + ": the show moved to another folder while its files were being copied into " +
                              path_to_utf8(folder) + "; the copies are there, but the show was not repointed at them.");
        return;
    }
    // A mesh that did not come in whole was taken out of `copied` by the copy thread, so every
    // copied mesh has the files it names beside it.
    std::vector<std::size_t> repointed;
    // Parts are left out because the show names only the mesh itself, and library-only files
    // because no layer refers to them.
    for (std::size_t i : copied)
        if (!items[i].library_only && !items[i].part_of) repointed.push_back(i);
    // Without this test, a copy that repoints nothing would still leave an edit in the history.
    if (!repointed.empty()) {
        history.apply(label, [&](Show& show) {
            for (std::size_t i : repointed) {
                const CopyItem& item = items[i];
                const std::string text = stored_path_text(item.target, folder);
                if (item.mesh) {
                    // One item can serve several screens, so all those with the old text are
                    // changed.
                    for (Screen& screen : show.stage.screens)
                        if (screen.mesh_path == item.file) screen.mesh_path = text;
                    continue;
                }
                auto matches = [&](const std::string& id, const std::string& file) {
                    // With no ids, a layer matches by its old text. One that was given a different
                    // file while the copy ran no longer matches and keeps its new file.
                    return item.layer_ids.empty() ? file == item.file : item.layer_ids.count(id) > 0;
                };
                for (Cue& cue : show.ensure_main_list().cues) {
                    for (Sound& sound : cue.sounds)
                        if (matches(sound.id, sound.file)) sound.file = text;
                    for (Video& video : cue.videos)
                        if (matches(video.id, video.file)) video.file = text;
                }
            }
        });
    }
    // The count covers files, not layers: a ".gltf" with two files beside it counts as 3.
    if (cancelled) {
        // The operator asked for it: one line that says so, with what came in before it.
        std::string line = label + ": cancelled; " + std::to_string(copied.size()) + " file(s) copied before it.";
        for (const std::string& note : cancel_notes) line += " " + note + ".";
        log.info("Media", line);
    } else if (!copied.empty()) {
        log.info("Media", label + ": " + std::to_string(copied.size()) + " file(s) copied into the show's media folder" +
                              (playback ? ", and its playback copies brought over" : "") + ".");
    } else if (playback && problems.empty()) {
        log.info("Media", label + ": the playback copies were brought over.");
    }
    // Problems are logged after a cancel as well, since some copies may have failed before it.
    for (const std::string& line : problems) log.error("Media", label + ": " + line);
    const std::size_t failures = problems.size();
    const std::string failed_text = std::to_string(failures) + " file(s) could not be copied. The Log says why.";
    if (cancelled)
        notify("Copy cancelled", "Cancelled: " + std::to_string(copied.size()) +
                                     " file(s) came into the show's media folder before the copy stopped." +
                                     (failures > 0 ? " " + failed_text : std::string()));
    else if (failures > 0)
        notify("Some files were not copied", failed_text);
    // Runs after the edit, so the scan sees the texts that now point into the media folder.
    scan_missing_media(true);
    if (playback) {
        rescan_copies();
        if (flatten_state) flatten_state->last_pass = -100;
    }
    refresh_media(true);
    // Saving comes last so the file on disk holds the repointed texts; when no media file came in,
    // nothing is saved.
    if (save_after && !history.path().empty() && !copied.empty()) save_to(history.path(), false);
}

// Turns false when the thread ends, which can be shortly before finish_copy has repointed the
// layers.
bool ShowController::copying_into_media() const {
    if (!copy_into_job) return false;
    std::lock_guard lock(copy_into_job->mutex);
    return copy_into_job->running;
}

// Fills a copy under the lock, so the values belong together and the caller holds nothing
// afterwards. Without a job it returns the default progress.
ShowController::CopyProgress ShowController::copy_into_media_progress() const {
    CopyProgress p;
    if (!copy_into_job) return p;
    std::lock_guard lock(copy_into_job->mutex);
    p.running = copy_into_job->running;
    p.bytes_done = copy_into_job->bytes_done;
    p.bytes_total = copy_into_job->bytes_total;
    p.current_file = copy_into_job->current_file;
    p.label = copy_into_job->label;
    return p;
}

// Only raises the flag and does not wait. The thread stops by itself, takes back meshes that are
// not whole, and finish_copy then reports the cancel. Raised while nothing runs, the flag is
// cleared by the next start.
void ShowController::cancel_copy_into_media() {
    if (copy_into_job) copy_into_job->cancel.store(true);
}

}  // namespace vh
