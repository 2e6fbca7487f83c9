// Draws every output for the engine. For now it draws nothing: outputs report that they are
// not showing, and the first frame logs once that output drawing is not built yet.
#pragma once

#include "output/output_sink.h"

#include <atomic>

namespace vh {

class GpuContext;

class OutputRenderer : public OutputSink {
public:
    explicit OutputRenderer(GpuContext& context);
    ~OutputRenderer() override;
    OutputRenderer(const OutputRenderer&) = delete;
    OutputRenderer& operator=(const OutputRenderer&) = delete;

    void render(const FrameInfo& frame, std::vector<OutputStatus>& statuses) override;
    void service() override;
    std::string timing_text() override;

    // Stops the renderer's work and frees its GPU objects; the closing stage "the renderer".
    void shutdown();

    uint64_t frames_rendered() const { return frames_rendered_.load(); }

private:
    GpuContext& context_;
    std::atomic<uint64_t> frames_rendered_{0};
    bool told_ = false;
    bool shut_down_ = false;
};

}  // namespace vh
