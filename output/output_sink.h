// The boundary between the engine and the pictures: once per engine frame the engine hands
// the sink a FrameInfo and its output statuses.
#pragma once

#include "app/frame_rate.h"
#include "engine/placement/placement.h"
#include "stage/screen_vertex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vh {

struct VideoFrame;
namespace cmd {
struct SetStageView;
}

// One video layer to draw in a frame.
struct VideoLayer {
    std::string key;
    std::vector<int32_t> outputs;  // empty: every output
    LayerPlacement placement;
    // The recorded size of the layer's file, by which it is placed (a reduced playback copy
    // covers the same area); 0: the picture's own size.
    int32_t source_width = 0;
    int32_t source_height = 0;
    uint8_t blend = 0;  // 0 normal, 1 add, 2 multiply, 3 screen (larger draws as 3)
    float opacity = 1.0f;
    std::shared_ptr<const VideoFrame> frame;
    std::vector<std::string> screens;
    bool on_outputs = true;
};

// One output's status: the engine keeps the list, the sink fills its own fields.
struct OutputStatus {
    int32_t number = 0;
    bool showing = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t pattern = 0;
    float solid[3] = {0.5f, 0.5f, 0.5f};
    int32_t grid_divisions = 10;
    bool shows_show = true;
    bool blackout = false;
    bool identify = false;
    uint64_t presented = 0;
    uint64_t skipped = 0;
    double last_frame_time = 0;
    std::string present_mode;
};

// A stage screen in the engine's form. The geometry is the stage view's; the output renderer
// reads only the id and the picture size.
struct RenderScreen {
    std::string id;
    int32_t pixels_across = 0;  // a side not above 0: no picture
    int32_t pixels_down = 0;
    std::vector<ScreenVertex> vertices;  // triangle corners
    std::vector<uint32_t> indices;       // three per triangle
    std::vector<ScreenVertex> outline;   // pairs of corners, one line each; empty but for meshes
};

// One feed of one output.
struct RenderFeed {
    int32_t output = 0;
    std::string screen;
    int32_t region_x = 0, region_y = 0, region_width = 0, region_height = 0;
    int32_t place_x = 0, place_y = 0, place_width = 0, place_height = 0;
};

// Everything to be seen in one engine frame. The pointers are the engine's own lists and
// live only for the render call; null means an empty list.
struct FrameInfo {
    uint64_t frame = 0;
    FrameRate rate;
    bool blackout_all = false;
    bool panic = false;
    float master = 1.0f;
    double time = 0;
    const std::vector<VideoLayer>* layers = nullptr;
    const std::vector<std::string>* kept_keys = nullptr;
    const std::vector<RenderScreen>* screens = nullptr;
    // Grows with every new list of screens, so what is made from the screens is made once per
    // list; 0: not known, the screens are taken as new every frame.
    uint64_t screens_revision = 0;
    const std::vector<RenderFeed>* feeds = nullptr;
    const cmd::SetStageView* stage_view = nullptr;
};

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Draws one engine frame on every output and fills the sink's fields of the statuses.
    virtual void render(const FrameInfo& frame, std::vector<OutputStatus>& statuses) = 0;
    // The start-of-frame step.
    virtual void service() = 0;
    // The slowest phases since the previous call; starts a new measuring period.
    virtual std::string timing_text() = 0;
};

// "Output " and the number: every message about an output begins with it.
inline std::string output_label(int32_t number) { return "Output " + std::to_string(number); }

}  // namespace vh
