// The show machine: the profile of the computer that will play the show, carried in the show so
// cues are costed against it while the show is edited elsewhere. Also this computer's profile
// export and the start of a drive measurement where the show's media are.
#include "controller/show_controller.h"

#include <utility>

#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/safe_write.h"
#include "engine/cue_spec.h"

#include <algorithm>
#include <system_error>

namespace vh {

namespace fs = std::filesystem;

namespace {

// A profile into the show as one step; the show is costed against it from then on.
void put_show_machine(EditHistory& history, const std::string& label, const std::string& text) {
    // The text is captured by value, so the edit owns its own copy. Both fields change inside one
    // apply, so the profile and the choice to cost against it cannot be split across two steps.
    history.apply(label, [text](Show& show) {
        show.machine_profile = text;
        show.machine_cost_against = true;
    });
}

// The error_code overload reports a missing or unreachable path as false instead of throwing.
bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

}  // namespace

// The file is parsed first and the show gets the profile written out again by
// write_machine_profile, not the file's own text. A failed read or parse returns before the
// history is touched.
void ShowController::load_show_machine(const fs::path& file) {
    std::string text;
    MachineProfile profile;
    std::string error;
    if (!read_file_text(file, text) || !read_machine_profile(text, profile, error)) {
        // When the read itself fails the parser never runs, so error is still empty and the
        // general wording stands in.
        Log::get().warn("Machine", "Show machine not loaded from " + path_to_utf8(file) + ": " +
                                       (error.empty() ? std::string("it could not be read") : error) + ".");
        return;
    }
    put_show_machine(history, "Load show machine \"" + profile.name + "\"", write_machine_profile(profile));
    Log::get().info("Machine", "Show machine: " + profile.name + " (profile made " + profile.made + ").");
}

void ShowController::use_this_machine_as_show_machine() {
    // The show holds a snapshot as text: later changes to this_machine do not reach it.
    const MachineProfile copy = this_machine;
    put_show_machine(history, "Use this computer as the show machine", write_machine_profile(copy));
    Log::get().info("Machine", "Show machine: this computer (" + copy.name + ").");
}

void ShowController::remove_show_machine() {
    // With no profile there is nothing to remove, and no step is added to the history.
    if (history.show().machine_profile.empty()) return;
    history.apply("Remove show machine", [](Show& show) {
        show.machine_profile.clear();
        // The flag returns to the value that loading a profile also sets.
        show.machine_cost_against = true;
    });
}

void ShowController::set_cost_on_show_machine(bool on) {
    if (history.show().machine_cost_against == on) return;
    history.apply(on ? "Cost cues on the show machine" : "Cost cues on this computer",
                  [on](Show& show) { show.machine_cost_against = on; });
}

void ShowController::save_machine_profile(const fs::path& file) {
    // Through the crash-safe writer: a failed export leaves the old file, or none, never half.
    const WriteResult w = write_file_safely(file, write_machine_profile(this_machine));
    if (!w.ok) {
        Log::get().warn("Machine", "This computer's profile could not be saved to " + path_to_utf8(file) + "." +
                                       (w.error.empty() ? std::string() : " " + w.error));
        return;
    }
    Log::get().info("Machine", "This computer's profile saved to " + path_to_utf8(file) +
                                   ": load it into a show on another computer.");
}

bool ShowController::any_ready_copy() const {
    for (const auto& [id, state] : media_states)
        if (state.status == MediaStatus::ready && state.from_copy) return true;
    return false;
}

fs::path ShowController::drive_to_measure() const { return drive_to_measure(any_ready_copy()); }

// Picks the most specific folder that exists. For a show in /shows/a with ready copies it is the
// playback folder; without them, or if that folder is gone, /shows/a/media; failing that,
// /shows/a. An unsaved show gives an empty path.
fs::path ShowController::drive_to_measure(bool copies_ready) const {
    const fs::path& folder = history.path();
    if (folder.empty()) return {};
    if (copies_ready) {
        const fs::path playback = playback_folder();
        if (is_folder(playback)) return playback;
    }
    if (is_folder(folder / "media")) return folder / "media";
    return folder;
}

std::vector<fs::path> ShowController::drive_candidates() const {
    std::vector<fs::path> files;
    for (DriveFile& file : drive_files()) files.push_back(std::move(file.path));
    return files;
}

// Takes the videos of the main list's cues, drops what cannot be read, and returns each path once,
// largest file first.
std::vector<ShowController::DriveFile> ShowController::drive_files() const {
    std::vector<DriveFile> found;
    for (const Cue& cue : history.show().main_list().cues) {
        for (const Video& v : cue.videos) {
            const MediaState* state = media_state(v);
            fs::path file;
            // The path that will really be played wins once the media are ready; otherwise the
            // cue's own file is resolved against the show folder.
            if (state && state->status == MediaStatus::ready && !state->play_path.empty()) file = state->play_path;
            else if (!v.file.empty()) file = resolve_path(v.file, history.path());
            if (file.empty()) continue;
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(file, ec);  // follows links
            if (ec || size == 0) continue;
            found.push_back({std::move(file), size});
        }
    }
    // Sorting by size also puts repeats of one file within a run of equal sizes, which the search
    // below relies on. Stability keeps cue order within a run.
    std::stable_sort(found.begin(), found.end(), [](const DriveFile& a, const DriveFile& b) { return a.size > b.size; });
    std::vector<DriveFile> files;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // A file several cues play is read once.
        bool seen = false;
        // Walks back only through entries of equal size. With sizes 900, 500, 500 and i = 2, it
        // compares index 1, then stops at index 0 because 900 differs. At i = 0 the first test
        // fails before anything is indexed.
        for (std::size_t j = i; j-- > 0 && found[j].size == found[i].size;)
            seen = seen || found[j].path == found[i].path;
        // Copied, not moved: later entries are still compared with found[i].path.
        if (!seen) files.push_back(found[i]);
    }
    return files;
}

void ShowController::measure_drive(bool test_file) {
    if (history.path().empty()) {
        Log::get().warn("Machine", "The drive is measured where the show is saved: save the show first.");
        return;
    }
    // Files half copied in would be measured, or missed; the measurement waits for them.
    if (copying_into_media()) {
        if (!drive_measurement_waits)
            Log::get().info("Machine", "The drive is measured once the files being copied into the show folder are in.");
        drive_measurement_waits = true;
        // Requests made while waiting merge into one, and a wish for a test file survives: true
        // followed by false stays true.
        drive_measurement_test_file = drive_measurement_test_file || test_file;
        return;
    }
    // The show has a folder by this point, so false here means no readable video and no test file
    // asked for.
    if (!start_drive_measurement(test_file))
        Log::get().warn("Machine", "No video file of the show could be read to measure the drive: \"Measure with a "
                                   "test file\" measures it with a file of its own.");
}

bool ShowController::start_drive_measurement(bool test_file) {
    const fs::path folder = drive_to_measure();
    if (folder.empty()) return false;
    std::vector<DriveFile> read = drive_files();
    // A test file is written only when it is asked for: with nothing to read, nothing is measured.
    if (read.empty() && !test_file) return false;
    std::vector<fs::path> files;
    for (const DriveFile& file : read) files.push_back(file.path);
    // When drive_request is set it takes the whole request, and the probe and the drive_asked
    // fields are left alone.
    if (drive_request) {
        drive_request(folder, files, test_file);
        return true;
    }
    if (machine_probe) {
        // Read before the new request, so it holds the state from before this measurement.
        drive_asked_ended = machine_probe->drive_status().ended;
        drive_asked_key = path_to_utf8(folder);
        // With a test file the remembered list is empty, though the probe still receives the
        // show's files. Moving read is fine here because files already holds copies of the paths.
        drive_asked_files = test_file ? std::vector<DriveFile>() : std::move(read);
        drive_asked = true;
        machine_probe->request_drive_measurement(folder, std::move(files), test_file);
    }
    return true;
}

void ShowController::start_waiting_drive_measurement() {
    if (!drive_measurement_waits || copying_into_media()) return;
    // Both flags are cleared before measure_drive runs, so it can set them afresh if it has to
    // wait again.
    drive_measurement_waits = false;
    const bool test_file = std::exchange(drive_measurement_test_file, false);
    measure_drive(test_file);
}

}  // namespace vh
