// Keeps the open show's cue costs up to date, once per frame on the main thread: this computer's
// profile and displays, the show machine read from the show, a drive measurement stopped when a
// cue starts and one started while nothing plays, and every cue costed again (on the costing
// worker) whenever anything the costs depend on changed. Costs only warn: a cue over budget
// still saves and runs.
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "controller/flatten_state.h"
#include "output/output_host.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace vh {

namespace {

void append_number(std::string& out, std::uint64_t n) {
    out += std::to_string(n);
    out += '|';
}

}  // namespace

const CueCost* ShowController::cue_cost(const std::string& cue_id) const {
    const auto found = cue_cost_index.find(cue_id);
    if (found == cue_cost_index.end() || found->second >= cue_costs.size()) return nullptr;
    return &cue_costs[found->second];
}

bool ShowController::costs_on_show_machine() const {
    return show_machine_ok && history.show().machine_cost_against;
}

const MachineProfile& ShowController::costing_profile() const {
    return costs_on_show_machine() ? show_machine : this_machine;
}

CostInputs ShowController::costing_inputs(bool with_file_sizes) const {
    CostInputs in;
    if (with_file_sizes) in.file_bytes = media_sizes;
    const Show& show = history.show();
    in.frame_rate = show.frame_rate.den != 0 ? double(show.frame_rate.num) / double(show.frame_rate.den) : 60.0;
    in.crossfade = show.crossfade;
    const std::vector<OutputHost::Display>& displays = output_host.displays();
    for (const OutputHost::Output& o : output_host.outputs()) {
        CostInputs::Output out;
        out.id = o.number;
        if (o.is_pixel) {
            out.width = o.pixel_width * 4;
            out.height = o.pixel_height * 4;
            out.refresh_hz = 60;
        } else {
            const int index = output_host.find_display(o.placed_display());
            if (index >= 0 && std::size_t(index) < displays.size()) {
                const OutputHost::Display& d = displays[std::size_t(index)];
                out.width = d.width;
                out.height = d.height;
                // A display that reports no refresh rate (as Xvfb's) runs at 60.
                out.refresh_hz = d.refresh_hz < 1 ? 60 : d.refresh_hz;
            }
        }
        for (const OutputFeed& feed : o.feeds) {
            out.feeds.push_back(feed.screen);
            if (feed.place.width >= 1 && feed.place.height >= 1)
                out.feed_pixels += double(feed.place.width) * feed.place.height * (o.is_pixel ? 16.0 : 1.0);
            else
                out.feed_pixels += double(out.width) * out.height;
        }
        in.outputs.push_back(std::move(out));
    }
    for (const Screen& s : show.stage.screens) in.screens.push_back({s.id, s.pixels_across, s.pixels_down});
    return in;
}

std::string ShowController::make_costing_key(const CostInputs& inputs) const {
    std::string key;
    key.reserve(96 + inputs.outputs.size() * 48);
    append_number(key, history.revision());
    append_number(key, media_generation);
    append_number(key, media_state_generation);
    if (flatten_state) {
        append_number(key, flatten_state->flat_revision);
        key += flatten_state->ready_text;
        key += '|';
    }
    append_number(key, std::uint64_t(this_machine_revision));
    key += costs_on_show_machine() ? "show|" : "here|";
    for (const CostInputs::Output& o : inputs.outputs) {
        key += std::to_string(o.id) + ',' + std::to_string(o.width) + ',' + std::to_string(o.height) + ',' +
               std::to_string(o.refresh_hz) + ',' + std::to_string(static_cast<long long>(o.feed_pixels));
        for (const std::string& f : o.feeds) key += ',' + f;
        key += '|';
    }
    return key;
}

void ShowController::update_costing() {
    take_costing_result();
    // 1. This computer's profile.
    if (machine_probe && machine_probe->revision() != this_machine_revision) {
        this_machine_revision = machine_probe->revision();
        this_machine = machine_probe->profile();
    }
    // 2. The connected displays, every frame (the probe changes nothing for an equal list).
    if (machine_probe) {
        std::vector<MachineProfile::Display> displays;
        for (const OutputHost::Display& d : output_host.displays())
            displays.push_back({d.name, d.width, d.height, d.refresh_hz});
        machine_probe->set_displays(std::move(displays));
    }
    // 3. The show machine, read again when the show's text changed.
    const Show& show = history.show();
    if (show.machine_profile != show_machine_text) {
        show_machine_text = show.machine_profile;
        show_machine_ok = false;
        if (!show_machine_text.empty()) {
            std::string error;
            show_machine_ok = read_machine_profile(show_machine_text, show_machine, error);
            if (!show_machine_ok)
                Log::get().warn("Machine", "The show's machine profile could not be read (" + error +
                                               "); costing on this computer.");
        }
    }
    // 4. A drive measurement gives way to a cue that starts.
    const bool running = !status.playback.running.empty();
    const MachineProbe::DriveStatus drive =
        machine_probe ? machine_probe->drive_status() : MachineProbe::DriveStatus{};
    if (running && !cues_were_running && drive.measuring && machine_probe) {
        machine_probe->cancel_measurement();
        Log::get().info("Machine", "Drive measurement stopped: a cue started.");
    }
    cues_were_running = running;
    if (drive_asked && !drive.measuring) {
        drive_asked = false;
        if (drive.ended > drive_asked_ended && drive.too_little) {
            measured_drive_folders.erase(drive_asked_key);
            drive_too_little_key = drive_asked_key;
            drive_too_little_files = std::move(drive_asked_files);
            drive_too_little_media = {media_generation, media_state_generation};
        }
        drive_asked_files.clear();
    }
    // 5. While nothing plays, the show's media drive is measured once per folder and run, by
    // reading the show's videos: never with a test file, not while files are copied in, and not
    // before the media states say which files play.
    start_waiting_drive_measurement();
    if (!running && !history.path().empty() && !drive.measuring && !drive.unpack_measuring && !media_sizes.empty() &&
        !copying_into_media()) {
        if (drive_copies_generation != media_state_generation) {
            drive_copies_generation = media_state_generation;
            drive_copies_ready = any_ready_copy();
        }
        const std::string key = path_to_utf8(drive_to_measure(drive_copies_ready));
        const bool found_nothing =
            drive_nothing_read_key == key && drive_nothing_read_generation == media_state_generation;
        // Files too little to time are read again only when other files, or other sizes, are to
        // be read: a change of their states alone times them no better.
        const std::pair media{media_generation, media_state_generation};
        if (drive_too_little_key == key && drive_too_little_media != media) {
            drive_too_little_media = media;
            if (drive_files() != drive_too_little_files) drive_too_little_key.clear();
        }
        const bool too_little = drive_too_little_key == key;
        if (!measured_drive_folders.count(key) && this_machine.drive_path != key && !found_nothing && !too_little &&
            media_states_settled()) {
            if (start_drive_measurement(false)) {
                measured_drive_folders.insert(key);
            } else {
                drive_nothing_read_key = key;
                drive_nothing_read_generation = media_state_generation;
            }
        }
    }
    // 6-7. The inputs and their key; nothing to do while the key stays. The file sizes are not
    // copied each frame: the worker takes them shared.
    CostInputs inputs = costing_inputs(false);
    std::string key = make_costing_key(inputs);
    if (key == costing_key) return;
    costing_key = std::move(key);
    // 8-9. On the worker, from shared pieces: this frame copies no cue. The costs it gives are
    // taken at a later frame.
    if (!costing_sizes || costing_sizes_generation != media_generation) {
        costing_sizes = std::make_shared<const CostingFileSizes>(media_sizes);
        costing_sizes_generation = media_generation;
    }
    if (!costing_copies || costing_copies_generation != media_state_generation) {
        auto copies = std::make_shared<CostingCopies>();
        for (const auto& [id, state] : media_states)
            copies->emplace_hint(copies->end(), id,
                                 CostingCopyFacts{state.status, state.from_copy, state.codec, state.width,
                                                  state.height, state.fps, state.bytes});
        costing_copies = std::move(copies);
        costing_copies_generation = media_state_generation;
    }
    CostingJob job;
    const ShowSnapshot& snapshot = history.snapshot();
    job.rest = snapshot.rest;
    if (!snapshot.cues.empty()) job.cues = snapshot.cues.front();
    if (flatten_state && !flatten_state->infos.empty()) {
        std::map<std::string_view, std::vector<FlatPictureGroup>> ready;
        for (const auto& [cue_id, info] : flatten_state->infos) {
            std::vector<FlatPictureGroup> groups = ready_flat_pictures(info);
            if (!groups.empty()) ready.emplace(cue_id, std::move(groups));
        }
        if (!ready.empty())
            for (std::size_t i = 0; i < job.cues.size(); ++i) {
                const auto found = ready.find(job.cues[i]->id);
                if (found != ready.end()) job.flat.emplace_back(i, found->second);
            }
    }
    job.sizes = costing_sizes;
    job.copies = costing_copies;
    job.profile = costing_profile();
    job.inputs = std::move(inputs);
    job.on_show_machine = costs_on_show_machine();
    if (!costing_worker) costing_worker = std::make_unique<CostingWorker>();
    costing_worker->post(std::move(job));
}

bool ShowController::media_states_settled() {
    const std::pair at{history.revision(), media_state_generation};
    if (drive_settled_at == at) return drive_settled;
    drive_settled_at = at;
    drive_settled = true;
    for (const Cue& cue : history.show().main_list().cues)
        for (const Video& video : cue.videos) {
            if (video.file.empty()) continue;
            const MediaState* state = media_state(video);
            if (!state || state->status == MediaStatus::reading) drive_settled = false;
        }
    return drive_settled;
}

void ShowController::take_costing_result() {
    if (!costing_worker) return;
    std::optional<CostingResult> result = costing_worker->take();
    if (!result) return;
    const std::int32_t before = over_budget_cues;
    std::swap(cue_costs, result->costs);
    std::swap(cue_cost_index, result->index);
    over_budget_cues = result->over_budget;
    const bool on_show_machine = result->on_show_machine;
    // The costs taken out are freed on the worker: a thousand cues' texts cost the frame to free.
    costing_worker->retire(std::move(*result));
    // 10.
    if (over_budget_cues != before) {
        if (over_budget_cues > 0)
            Log::get().warn("Machine", std::to_string(over_budget_cues) + " cue(s) may ask more than " +
                                           (on_show_machine ? "the show machine" : "this computer") +
                                           " can do; they are marked in the cue list (they still save and run).");
        else if (before > 0)
            Log::get().info("Machine", "No cue is over budget now.");
    }
}

void ShowController::finish_costing() {
    if (!costing_worker) return;
    while (costing_worker->busy()) {
        take_costing_result();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    take_costing_result();
}

}  // namespace vh
