#pragma once
// Whether a machine can play each cue: every cue is costed at its busiest moment, with what
// earlier cues may still be playing, against five budgets worked out from a machine profile
// (drive reading, HAP unpacking, upload to the GPU, GPU memory, drawing). Pure functions: no
// state, no threads, no files. A cost only warns; a cue over budget still saves and runs.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "machine/machine_profile.h"
#include "show/show.h"

namespace vh {

// The constants of the cost model.
struct CostModel {
    double drive_share = 0.8;            // of the measured drive read rate
    double unpack_core_share = 0.75;     // of each hardware thread
    double gpu_memory_share = 0.7;       // of the GPU's memory
    double gpu_memory_base = 536870912;  // before any output, screen or layer
    double upload_bytes_per_s = 6e9;
    double upload_bytes_per_s_integrated = 3e9;
    double draw_pixels_per_s = 8e9;
    double draw_pixels_per_s_integrated = 1.5e9;
};

struct CostInputs {
    struct Output {
        int32_t id = 0;
        int32_t width = 1920;
        int32_t height = 1080;
        int32_t refresh_hz = 60;
        std::vector<std::string> feeds;  // ids of the screens whose pictures it takes
        double feed_pixels = 0;          // pixels it draws per refresh for its feeds
    };
    struct Screen {
        std::string id;
        int32_t width = 0;
        int32_t height = 0;
    };

    // Bytes of a layer's media file by layer id, and of each ready flattened picture by "flat/"
    // and its key.
    std::map<std::string, uint64_t> file_bytes;
    std::vector<Output> outputs;  // empty: one default output
    std::vector<Screen> screens;
    double frame_rate = 60;
    double crossfade = 0;  // the show's default crossfade
};

// Budget kinds, in the order they are judged.
enum : int32_t {
    budget_drive = 0,
    budget_unpacking = 1,
    budget_upload = 2,
    budget_gpu_memory = 3,
    budget_drawing = 4,
};

// The load of one sound or video layer.
struct LayerLoad {
    double start = 0;  // from its cue's content start, then (after the timing pass) show time
    double end = 0;    // may be +infinity
    std::string format;  // "1080p HAP Q"; empty for a sound
    bool is_video = false;
    double disk = 0;        // bytes per second read from the drive
    double unpack = 0;      // bytes per second of HAP frames unpacked
    double upload = 0;      // bytes per second copied to the GPU
    double gpu_memory = 0;  // bytes
    double draw = 0;        // pixels per second
    std::string layer_id;
    std::string name;  // file name
    std::string from;
    LayerEnd end_rule;
    double fade_out = 0;
    std::vector<int32_t> outputs;  // a video's outputs (empty: all), a sound's sound outputs
};

struct CueLoads {
    std::vector<LayerLoad> loads;  // videos in order, then sounds in order
    std::vector<std::string> notes;
};

struct CueCost {
    struct Row {
        std::string name;
        std::string from;
        std::string format;  // "sound" for a sound
        double disk = 0;
        double unpack = 0;
        double upload = 0;
        double gpu_memory = 0;
        double draw = 0;
    };
    struct Problem {
        int32_t budget = 0;
        double at = 0;  // seconds from the cue's content start
        double ratio = 0;
        std::string text;
    };

    std::string cue_id;
    double busiest_at = 0;
    int32_t video_layers = 0;
    int32_t sound_files = 0;
    std::string playing;
    double disk = 0;
    double unpack = 0;
    double upload = 0;
    double gpu_memory = 0;  // base need included
    double draw = 0;        // base need included
    double tightest = 0;    // largest need / budget over the known budgets
    std::vector<Row> rows;  // by disk, largest first
    std::vector<Problem> problems;  // at most one per budget
    std::vector<std::string> notes;  // byte order, no repeats
    int32_t tavik_items = 0;

    // The text the interface shows for the cue: its busiest moment, or its problems one a line.
    std::string summary() const;
};

// One cost per cue of the list, in list order.
std::vector<CueCost> cost_cues(const CueList& list, const MachineProfile& profile, const CostInputs& inputs,
                               const CostModel& model);

// A cue's layer loads, times from its content start.
CueLoads cost_cue_layers(const Cue& cue, const CostInputs& inputs);
// Pixels per second a video layer draws on the screens and outputs, times `share`.
double layer_draw_pixels(const Video& video, const CostInputs& inputs, double share);
// How long the cue plays for the costing; may be +infinity.
double cue_cost_length(const Cue& cue);
// GPU bytes of one frame; 0 for a codec that is not HAP.
uint64_t hap_frame_bytes(const std::string& codec, int width, int height);
// "4K", "1080p", "1024x768" ...
std::string resolution_name(int width, int height);
// "Drive", "Unpacking", "Upload", "GPU memory", "Drawing"; "?" for any other kind.
const char* budget_name(int budget);
// "cue 12", or "an unnumbered cue".
std::string cost_cue_label(const CueList& list, int index);

}  // namespace vh
