#include "output/output_renderer.h"

#include "app/log.h"

namespace vh {

OutputRenderer::OutputRenderer(GpuContext& context) : context_(context) {}

OutputRenderer::~OutputRenderer() { shutdown(); }

void OutputRenderer::render(const FrameInfo&, std::vector<OutputStatus>& statuses) {
    // No output has a target yet: each reads as not showing, its counters left alone.
    for (OutputStatus& s : statuses) {
        s.showing = false;
        s.width = 0;
        s.height = 0;
    }
    if (!told_ && !statuses.empty()) {
        told_ = true;
        Log::get().warn("Output", "Outputs are not drawn yet in this version; " + std::to_string(statuses.size()) +
                                      " output(s) stay dark.");
    }
    frames_rendered_.fetch_add(1);
}

void OutputRenderer::service() {}

std::string OutputRenderer::timing_text() { return {}; }

void OutputRenderer::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    (void)context_;
}

}  // namespace vh
