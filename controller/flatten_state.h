// The show controller's flatten side: the renderer choice with its GPU compositor and timing,
// the jobs of every locked cue, the ready pictures and the cue list that plays them.
#pragma once

#include "controller/flat_pictures.h"
#include "media/flatten/flatten_plan.h"
#include "media/flatten/flatten_renderers.h"
#include "media/flatten/flatten_service.h"
#include "media/video_decoder.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vh {

class ShowController;
struct CueList;

// One job of a merge group at one output size.
struct FlattenOutputJob {
    std::string name;  // cue id "/" first layer id "/" width "x" height
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int32_t> outputs;
    double frame_rate = 0;
    int32_t frames = 0;
    media::FlattenService::Status status;
};

struct FlattenGroupStatus {
    int32_t group = 0;
    std::string message;  // why it has no jobs here, or empty
    std::vector<FlattenOutputJob> jobs;  // ascending (width, height)
};

struct CueFlattenInfo {
    FlattenPlan plan;
    std::vector<FlattenGroupStatus> groups;
};

struct FlattenOutputSize {
    int32_t number = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// A file's size and last-write time as text ("18446744073709551615" and the lowest 64-bit value
// when they cannot be read).
struct FlattenFileVersion {
    std::string size;
    std::string time;
    bool ok = false;
};

struct FlattenState {
    // The renderer mutex guards `settings` (and the compositor while it is made).
    mutable std::mutex renderer_mutex;
    FlattenSettings settings;
    std::unique_ptr<OfflineCompositor> compositor;

    std::map<std::string, CueFlattenInfo> infos;
    std::map<std::string, std::string> signatures;
    std::map<std::string, std::vector<double>> frame_times_cache;
    std::string ready_text;
    uint64_t flat_revision = 1;
    uint64_t sent_flat_revision = 0;
    // What the engine's last list played in place of each locked cue's layers, by cue id. The
    // engine finds a running layer in its cue's list by id, so a cue that runs keeps what it
    // started with (pictures or live layers) until it stops; `held_cues` are those that would
    // play something else now, and the list is compiled again once one of them stops.
    std::map<std::string, std::vector<FlatPictureGroup>> sent_pictures;
    std::vector<std::string> held_cues;
    // While a GO is on its way to the engine no status copy shows what it starts, so no cue's
    // pictures change; set when one would have, and the list is compiled again once it landed.
    bool held_for_start = false;

    // The throttle of full passes.
    double last_pass = -100;
    uint64_t seen_revision = 0;
    uint64_t seen_flat_revision = 0;
    uint64_t seen_jobs = 0;

    // Seconds; the steady clock when empty. Tests set their own.
    std::function<double()> clock;
    // The running program's test of a GO given before the pictures are found ready
    // (VH_FLATTEN_FIND_AFTER_GO=1): no pass looks for them until a cue has run.
    bool find_after_first_run = false;
    // Tests and the unplugged-display case: the outputs' sizes; the output host's when empty.
    std::function<std::vector<FlattenOutputSize>()> output_sizes;
    // Counts for tests and the benchmark.
    int64_t requests = 0;
    int64_t full_passes = 0;
    int64_t frame_time_reads = 0;

    // Facts read from files whose layers carry none, by file key (path, size and time).
    std::map<std::string, VideoInfo> read_facts;
    // Files looked at during the current refresh pass, by path.
    bool in_pass = false;
    std::map<std::string, FlattenFileVersion> pass_files;
    // Locked cues as clipboard text, by cue id, with the cue they were written from.
    std::map<std::string, std::pair<Cue, std::string>> clip_texts;
};

// Renderer choice.
// time_them false (the running program's tests, VH_FLATTEN_TIMING=off) leaves the two untimed:
// automatic flattening renders on the CPU, and no run spends the timing's seconds of every core.
void start_flatten_renderers(ShowController& controller, const FlattenGpu& gpu, bool time_them = true);
FlattenSettings flatten_settings(const ShowController& controller);
bool flatten_uses_gpu(const ShowController& controller);
void set_flatten_renderer(ShowController& controller, uint8_t choice);
void read_flatten_settings(ShowController& controller);
void write_flatten_settings(const ShowController& controller);

// Planning with this computer's answers.
std::optional<FlattenMedia> flatten_media(ShowController& controller, const Video& video);
std::string flatten_why_not(ShowController& controller, const Video& video);
FlattenPlan plan_cue_flatten(ShowController& controller, const Cue& cue);
std::vector<FlattenOutputSize> flatten_output_sizes(const ShowController& controller);

// The main cue list with each fully ready locked cue playing its flattened pictures.
CueList show_with_flat_pictures(const ShowController& controller);
// The same for the engine, except that a cue that runs keeps what the engine's last list gave it
// (nothing is kept into a new show, whose engine starts over). Records what it gave.
CueList engine_flat_pictures(ShowController& controller, bool new_show);
// A cue kept as it started no longer runs: the engine's list is due again.
bool held_flat_cue_stopped(const ShowController& controller);
// The merge groups of a locked cue whose every picture is ready, with those pictures.
std::vector<FlatPictureGroup> ready_flat_pictures(const CueFlattenInfo& info);

}  // namespace vh
