// The 3D stage view's hooks in the output renderer. The stage view itself is not built yet:
// these draw nothing, build no frame, and say so once; the renderer's own steps (the worker's
// stage-view jobs, the service step's hand-over, retirement) already run through them.
#include "output/output_renderer.h"

#include "app/log.h"
#include "output/gpu_context.h"

namespace vh {

void OutputRenderer::draw_stage_view(const FrameInfo& frame) {
    if (!frame.stage_view || stage_view_told_) return;
    stage_view_told_ = true;
    Log::get().info("Output", "The 3D stage view is not drawn in this version.");
}

bool OutputRenderer::ensure_stage_view_glow() { return false; }

bool OutputRenderer::build_stage_view_pipelines(StageViewFrame&) {
    if (!stage_view_build_told_.exchange(true))
        Log::get().info("Output", "The 3D stage view is not drawn in this version; no frame of it is made.");
    return false;
}

void OutputRenderer::collect_stage_view_garbage(bool wait) {
    if (stage_view_retired_.empty()) return;
    if (wait && device_) {
        std::lock_guard<std::mutex> lock(context_.output_queue_mutex);
        vkQueueWaitIdle(context_.output_queue);
    }
    // The frames hold no GPU work yet, so none has a fence to wait for.
    for (auto& frame : stage_view_retired_) destroy_stage_view_frame(*frame);
    stage_view_retired_.clear();
}

void OutputRenderer::destroy_stage_view_frame(StageViewFrame& frame) { frame = StageViewFrame{}; }

}  // namespace vh
