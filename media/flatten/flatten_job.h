// What a flattened picture is made of: the job records, how a job is cut into frames and
// blocks, its frame rate, and what one layer shows at one time.
#pragma once

#include "media/hap.h"
#include "show/cue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vh {

namespace media {

// One layer of one frame as the GPU compositor receives it; drawn in list order.
struct FlatGpuLayer {
    int32_t slot = 0;   // the layer's index in its job: the compositor's cache key
    int32_t frame = 0;  // source frame index; -1 makes the compositor upload again
    const std::vector<HapTexture>* textures = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    float transform[12] = {};
    float opacity = 1;
};

}  // namespace media

enum FlattenFill : uint8_t { flatten_fill_auto = 0, flatten_fill_alpha = 1, flatten_fill_black = 2 };

// "auto", "alpha", "black"; anything else reads "auto".
const char* flatten_fill_name(uint8_t fill);
// Exactly one of those three words; false leaves fill alone.
bool parse_flatten_fill(const std::string& text, uint8_t& fill);

struct FlattenLayer {
    std::string id;
    std::filesystem::path file;
    std::string file_id;
    std::vector<double> frame_times;
    int32_t width = 0;
    int32_t height = 0;
    double start = 0;
    double in_point = 0;
    double play_length = 0;
    uint8_t at_end = 0;  // 0 stop, 1 loop, 2 ping-pong, 3 hold
    double speed = 1;
    std::vector<VideoKey> keys;
    double opacity = 1;
    double fade_in = 0;
    double fade_out = 0;
    double fade_in_start = 0;
    uint8_t fade_in_curve = 0;
    uint8_t fit = 0;
    double x = 0, y = 0, scale = 1, rotation = 0;
    double crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
};

// Fills width x height x 4 floats (premultiplied RGBA, top row first) from the layers.
using FlattenGpuHook = std::function<bool(int32_t width, int32_t height,
                                          const std::vector<media::FlatGpuLayer>& layers,
                                          std::vector<float>& picture, std::string& error)>;

struct FlattenJob {
    std::vector<FlattenLayer> layers;  // bottom first
    int32_t width = 0;
    int32_t height = 0;
    double frame_rate = 25;
    double length = 0;
    uint8_t fill = flatten_fill_auto;
    FlattenGpuHook gpu;  // empty: composed on the CPU
    // How the log names the picture ("cue 3 (Intro) at 1920x1080"); not part of any key. Empty:
    // the job's name.
    std::string title;
    // The renderer is this computer's own pick: a run of the same pictures made by the other
    // renderer (a package from a computer that renders the other way) stands in for this one's.
    bool either_renderer = false;
};

struct FlatLayerSample {
    bool visible = false;
    int32_t frame = 0;
    float transform[12] = {};  // a b c 0, d e f 0, u-min v-min u-max v-max
    float opacity = 0;
};

FlatLayerSample sample_flat_layer(const FlattenLayer& layer, double t, int32_t width, int32_t height);

// Frames in one block: two seconds' worth, at least 1.
int32_t flatten_frames_per_block(const FlattenJob& job);
// Frames of the whole job, at least 1; a length too large for a count is capped.
int32_t flatten_total_frames(const FlattenJob& job);
int32_t flatten_block_count(const FlattenJob& job);
// Seconds from the cue's start shown by frame f.
double flatten_frame_time(const FlattenJob& job, int64_t frame);

// The highest file rate (30 when none is known), or the show's rate when it is lower.
double flatten_render_rate(const std::vector<double>& file_rates, double show_rate);

}  // namespace vh
