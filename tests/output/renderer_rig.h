// The output renderer on lavapipe with the validation layer on, driven frame by frame from the
// test's thread as the engine thread drives it: a GPU context made without a window (pixel
// outputs and screen pictures need none), one renderer per test, and helpers to build frames.
#pragma once

#include "app/log.h"
#include "media/video_decoder.h"
#include "output/gpu_context.h"
#include "output/output_renderer.h"
#include "output/pixel_frame_store.h"
#include "stage/stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vh::test {

// A context without a window: instance with validation, the software GPU, its device. Null
// (with the reason) when it cannot be made here; tests then fail, never skip.
std::unique_ptr<GpuContext> headless_context(std::string& reason);

// Log entries after a mark, and whether one of them has that level, category and text.
std::vector<LogEntry> log_since(uint64_t mark);
bool logged(const std::vector<LogEntry>& entries, int level, const std::string& category, const std::string& text);
int count_logged(const std::vector<LogEntry>& entries, const std::string& category, const std::string& prefix);
// Whether the text is the prefix, one or more decimal digits, then the suffix.
bool is_number_between(const std::string& text, const std::string& prefix, const std::string& suffix);
// The "Validation" lines among them, joined (empty when none).
std::string validation_lines(const std::vector<LogEntry>& entries);

// A frame of one flat colour, RGBA8; each call gets a new serial unless one is given.
std::shared_ptr<const VideoFrame> flat_frame(int width, int height, uint8_t r, uint8_t g, uint8_t b,
                                             uint64_t serial = 0);
// A video layer showing a frame; stretch fit, so the picture fills what it is drawn into.
VideoLayer layer_of(const std::string& key, std::shared_ptr<const VideoFrame> frame);
// A stage screen as the engine hands it to the renderer, with a picture of across x down pixels.
RenderScreen stage_render_screen(const Screen& screen, int across, int down);
// The generation of the 3D view's hand-off: it grows with every picture handed over.
std::uint64_t stage_image_generation();

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // One engine frame: the service step, then the render step with the test's lists.
    void step();
    // Steps until the predicate holds, the number of steps runs out or a minute passed
    // (sleeping a little between, so the worker and the GPU get on); true when it held.
    bool step_until(const std::function<bool()>& done, int max_steps = 100000);
    // Steps until every layer's texture holds the layer's frame (an upload waits while both
    // upload slots are busy).
    void step_until_uploaded();
    // Asks for a pixel output and steps until its target is installed.
    void make_pixel_output(int32_t number, int32_t width, int32_t height, const std::string& name = "");
    OutputStatus& status(int32_t number);
    // The output's latest cells in the store (empty when none).
    PixelFrameStore::Frame cells(int32_t number);
    // Steps until the store has a frame of the output drawn at or after engine time `time`.
    PixelFrameStore::Frame cells_after(int32_t number, double time);

    std::unique_ptr<GpuContext> context;
    GpuContext* gpu = nullptr;
    std::unique_ptr<OutputRenderer> renderer;
    uint64_t mark = 0;
    FrameInfo frame;
    std::vector<VideoLayer> layers;
    std::vector<std::string> kept;
    std::vector<RenderScreen> screens;
    std::vector<RenderFeed> feeds;
    std::vector<OutputStatus> statuses;
};

}  // namespace vh::test
