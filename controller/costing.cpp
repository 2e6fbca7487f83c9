// Keeps the open show's cue costs up to date, once per frame on the main thread: this computer's
// profile and displays, the show machine read from the show, a drive measurement stopped when a
// cue starts and one started while nothing plays, and every cue costed again whenever anything
// the costs depend on changed. Costs only warn: a cue over budget still saves and runs.
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "controller/flatten_state.h"
#include "output/output_host.h"
#include "show/lengths.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

namespace vh {

namespace fs = std::filesystem;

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

CostInputs ShowController::costing_inputs() const {
    CostInputs in;
    in.file_bytes = media_sizes;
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
            const int index = output_host.find_display(o.display_key);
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
    // 5. While nothing plays, the show's media drive is measured once per folder and run.
    if (!running && !history.path().empty() && !drive.measuring && !drive.unpack_measuring) {
        const std::string key = path_to_utf8(drive_to_measure());
        if (!measured_drive_folders.count(key) && this_machine.drive_path != key && !media_sizes.empty()) {
            measured_drive_folders.insert(key);
            measure_drive(false);
        }
    }
    // 6-7. The inputs and their key; nothing to do while the key stays.
    CostInputs inputs = costing_inputs();
    std::string key = make_costing_key(inputs);
    if (key == costing_key) return;
    costing_key = std::move(key);
    // 8.
    CueList list = show_with_flat_pictures(*this);
    if (flatten_state) {
        for (const auto& [cue_id, info] : flatten_state->infos) {
            for (const FlattenGroupStatus& group : info.groups) {
                for (const FlattenOutputJob& job : group.jobs) {
                    if (job.status.state != media::FlattenService::done) continue;
                    std::error_code ec;
                    const std::uintmax_t size = fs::file_size(job.status.run, ec);
                    if (!ec) inputs.file_bytes["flat/" + job.name] = size;
                }
            }
        }
    }
    // Videos that play once converted are costed as the copy they play or will play.
    for (Cue& cue : list.cues) {
        for (Video& v : cue.videos) {
            if (v.codec.rfind("HAP", 0) == 0 || is_still(v)) continue;
            const MediaState* state = media_state(v);
            if (!state || state->status == MediaStatus::no_file || state->status == MediaStatus::missing) continue;
            const bool facts = state->from_copy && is_hap_codec_text(state->codec) && state->width > 0 &&
                               state->height > 0;
            if (state->status == MediaStatus::ready && facts) {
                v.codec = state->codec;
                v.width = state->width;
                v.height = state->height;
                if (state->fps > 0) v.fps = state->fps;
                if (state->bytes > 0) inputs.file_bytes[v.id] = std::uint64_t(state->bytes);
                else inputs.file_bytes.erase(v.id);
            } else if (v.width >= 1) {
                v.codec = cue.copies ? "HAP" : "HAP Q";
                inputs.file_bytes.erase(v.id);
            }
        }
    }
    // 9. On the worker; the costs it gives are taken at a later frame.
    if (!costing_worker) costing_worker = std::make_unique<CostingWorker>();
    costing_worker->post(CostingJob{std::move(list), costing_profile(), std::move(inputs), costs_on_show_machine()});
}

void ShowController::take_costing_result() {
    if (!costing_worker) return;
    std::optional<CostingResult> result = costing_worker->take();
    if (!result) return;
    const std::int32_t before = over_budget_cues;
    cue_costs = std::move(result->costs);
    cue_cost_index.clear();
    over_budget_cues = 0;
    for (std::size_t i = 0; i < cue_costs.size(); ++i) {
        cue_cost_index[cue_costs[i].cue_id] = i;  // a later duplicate id wins
        if (!cue_costs[i].problems.empty()) ++over_budget_cues;
    }
    // 10.
    if (over_budget_cues != before) {
        if (over_budget_cues > 0)
            Log::get().warn("Machine", std::to_string(over_budget_cues) + " cue(s) may ask more than " +
                                           (result->on_show_machine ? "the show machine" : "this computer") +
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
