// Which video layers of a locked cue can be rendered ahead of time, why the others stay live,
// and which runs of neighbouring layers merge into one picture. Pure: reads the cue, the set of
// layers something aims at and a callback for what only this computer knows.
#pragma once

#include "show/cue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vh {

struct Show;

struct FlattenPlan {
    struct Layer {
        std::string id;
        int32_t index = 0;
        bool plays = false;
        bool merged = false;
        std::string reason;
    };
    struct Group {
        std::vector<std::string> layer_ids;  // bottom first, two or more
        int32_t first = 0;
        int32_t last = 0;
        std::vector<int32_t> outputs;  // empty: every output
    };
    bool ok = false;
    std::string reason;
    double length = 0;
    std::vector<Layer> layers;
    std::vector<Group> groups;
    int32_t playing = 0;
    int32_t pictures = 0;
};

// What the media services know of a layer's file, as flattening reads it.
struct FlattenMedia {
    uint8_t state = 0;  // 3: ready
    std::filesystem::path path;
    std::string codec;
    int32_t width = 0;
    int32_t height = 0;
    double frame_rate = 0;
    double file_length = 0;
    std::string identity;
};
inline constexpr uint8_t flatten_media_ready = 3;

using FlattenWhyNot = std::function<std::string(const Video&)>;

// Layer ids that a fade, devamp, cue key or input trigger of the show aims at by itself.
std::set<std::string> flatten_aimed_layers(const Show& show);
FlattenPlan plan_flatten(const Cue& cue, const std::set<std::string>& aimed, const FlattenWhyNot& why_not);
std::string flatten_summary(const FlattenPlan& plan);
// The standard reason a layer cannot be rendered off line here: `media` is the file's record
// (null when there is none), `frame_times` how many frame times were read from it.
std::string flatten_why_not(const Video& video, const FlattenMedia* media, bool gpu_renders, size_t frame_times);

}  // namespace vh
