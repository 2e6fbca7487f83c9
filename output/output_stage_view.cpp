// The 3D stage view in the output renderer: its shaders and layouts (made once, the first time
// a view is asked for), its pictures (one per size, built on the worker, two frames each), the
// drawing of each engine frame without ever waiting on the GPU, and the hand-off of the pixels
// read back two draws earlier. A failed picture is retired once its work is done and asked for
// again after a second, and the interface is told the view is not live meanwhile.
#include "output/output_renderer.h"

#include "app/log.h"
#include "engine/engine_commands.h"
#include "output/gpu_context.h"
#include "output/vk_helpers.h"
#include "stage/stage_view_image.h"

#include "output/shaders/stage_composite_frag.h"
#include "output/shaders/stage_flat_frag.h"
#include "output/shaders/stage_fullscreen_vert.h"
#include "output/shaders/stage_glow_blur_frag.h"
#include "output/shaders/stage_glow_down_frag.h"
#include "output/shaders/stage_picture_frag.h"
#include "output/shaders/stage_point_frag.h"
#include "output/shaders/stage_point_vert.h"
#include "output/shaders/stage_scene_vert.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace vh {

namespace {

// Push constants of the scene pipelines.
struct StagePush {
    // Row for row, the fields must match the push block of the scene shaders: 64 bytes of matrix,
    // 16 of colour, 4 of mode and 12 of padding, 96 in all.
    float view_proj[16];
    float colour[4];
    // Chosen by record_stage_view: 0 draws a screen's picture, 1 draws the plain colour, 2 draws
    // the points.
    float mode;
    float pad[3];
};
static_assert(sizeof(StagePush) == 96, "the scene pipelines' push range");

// Compared with engine frame times, in seconds. With frames a sixtieth apart, the first frame
// after a draw (0.0167) is too early and the second (0.0333) passes, so the view is drawn on every
// other frame.
constexpr double kStageDrawInterval = 0.0323333;
// The pause before a new attempt, both for a picture that failed while drawing and for one that
// failed while being built.
constexpr double kStageRetrySeconds = 1.0;
// While screens it shows have no picture yet (they are made a few a step), the view waits for
// them, so that opening it over many screens costs one drawing of it and not one per few
// pictures; but never longer than this. Pictures that are there but out of date are never
// waited for: the view draws with them at its rate and each catches up at its turn.
constexpr double kStageWaitSeconds = 0.5;
// The starting size of each frame's vertex buffer: 16384 vertices of 20 bytes.
// upload_stage_geometry replaces the buffer when a draw needs more.
constexpr VkDeviceSize kStageVertexBytes = 327680;
// 24 corners of 16 bytes, 384 in all. The 24 must agree with the vertex count of the points' draw
// call, and the 16 with the stride of the points' first vertex binding.
constexpr VkDeviceSize kDotShapeBytes = 24 * 16;

// The text, such as "1920x1080", is the key by which pending_size_ and a finished picture are
// matched.
std::string stage_size_text(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The pass of the 3D scene: it clears colour and depth, keeps the colour for the glow passes to
// sample and drops the depth at the end. Returns null on failure, which build_stage_view_pipelines
// checks together with the other passes.
VkRenderPass colour_depth_pass(VkDevice device, VkFormat depth_format) {
    VkAttachmentDescription att[2]{};
    att[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    att[0].samples = VK_SAMPLE_COUNT_1_BIT;
    att[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    att[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The previous contents may be thrown away because the image is cleared on load.
    att[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    att[0].finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // The depth attachment takes over the clear on load and the undefined starting layout; only
    // the settings that differ are replaced below.
    att[1] = att[0];
    att[1].format = depth_format;
    att[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &colour;
    sub.pDepthStencilAttachment = &depth;
    // Earlier reads of these images (the glow passes of this frame's last draw) come first.
    const auto deps = vk::pass_dependencies(
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
            VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
            VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
            VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT,
        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
    VkRenderPassCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    ci.attachmentCount = 2;
    ci.pAttachments = att;
    ci.subpassCount = 1;
    ci.pSubpasses = &sub;
    ci.dependencyCount = 2;
    ci.pDependencies = deps.data();
    VkRenderPass pass = VK_NULL_HANDLE;
    if (vkCreateRenderPass(device, &ci, nullptr, &pass) != VK_SUCCESS) return VK_NULL_HANDLE;
    return pass;
}

// A pass with one colour target and no depth. With to_copy the image ends ready for the copy to
// the readback buffer, otherwise ready to be sampled by the next pass; the final layout and the
// dependency's last stage must change together.
VkRenderPass glow_colour_pass(VkDevice device, bool to_copy) {
    // The previous pass wrote what this one samples; an earlier pass read what this one writes.
    const auto deps = vk::pass_dependencies(
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
            VK_PIPELINE_STAGE_TRANSFER_BIT,
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT,
        to_copy ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
        to_copy ? VK_ACCESS_TRANSFER_READ_BIT : VK_ACCESS_SHADER_READ_BIT);
    VkRenderPass pass = VK_NULL_HANDLE;
    // The old contents are neither loaded nor cleared, so whatever is drawn in this pass has to
    // cover the whole target.
    if (vk::create_colour_pass(device, VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                               to_copy ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                               deps, &pass) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return pass;
}

// A scene or glow pipeline; null when it could not be made.
VkPipeline stage_pipeline(VkDevice device, VkShaderModule vertex, VkShaderModule fragment, VkPipelineLayout layout,
                          VkRenderPass pass, const VkPipelineVertexInputStateCreateInfo* input,
                          VkPrimitiveTopology topology, bool depth) {
    return vk::pipeline(device, {.vertex = vertex,
                                 .fragment = fragment,
                                 .layout = layout,
                                 .render_pass = pass,
                                 .vertex_input = input,
                                 .topology = topology,
                                 .depth_test = depth});
}

}  // namespace

// ---- Shaders and layouts (engine thread, once) ----

bool OutputRenderer::ensure_stage_view_shaders() {
    // Success and failure are both remembered, so the work is tried once and a failure is logged
    // once instead of at each frame. A missing device is not remembered as a failure: a later call
    // can still succeed.
    if (stage_shaders_ready_) return true;
    if (stage_shaders_failed_ || !device_) return false;
    // The layer renderer has to come first because the scene's pipeline layout below is made from
    // its layer_set_layout_.
    if (!ensure_pattern_renderer() || !ensure_layer_renderer()) {
        stage_shaders_failed_ = true;
        return false;
    }
    // Returns false itself, so that a failing step can log, set the lasting flag and leave in one
    // statement.
    auto fail = [&](const char* message) {
        Log::get().error("Stage", message);
        stage_shaders_failed_ = true;
        return false;
    };
    // build_stage_view_pipelines picks the modules by index: 0 to 2 are the scene's vertex,
    // picture and flat shaders, 3 and 4 the points', 5 the full-screen vertex shader, 6 to 8 the
    // glow's reduction, blur and composite. A change of order has to be made in both places.
    auto& m = stage_modules_;
    m[0] = vk::shader_module(device_, stage_scene_vert_spv);
    m[1] = vk::shader_module(device_, stage_picture_frag_spv);
    m[2] = vk::shader_module(device_, stage_flat_frag_spv);
    m[3] = vk::shader_module(device_, stage_point_vert_spv);
    m[4] = vk::shader_module(device_, stage_point_frag_spv);
    bool ok = m[0] && m[1] && m[2] && m[3] && m[4];
    // Both stages are named here and again in each push of the scene's constants; Vulkan wants the
    // stages of the push to match those of the layout's range.
    constexpr VkShaderStageFlags both = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    ok = ok &&
         vk::make_pipeline_layout(device_, layer_set_layout_, both, sizeof(StagePush), scene_layout_) == VK_SUCCESS;
    if (!ok) return fail("The stage view's shaders could not be made; it is not drawn.");
    m[5] = vk::shader_module(device_, stage_fullscreen_vert_spv);
    m[6] = vk::shader_module(device_, stage_glow_down_frag_spv);
    m[7] = vk::shader_module(device_, stage_glow_blur_frag_spv);
    m[8] = vk::shader_module(device_, stage_composite_frag_spv);
    ok = m[5] && m[6] && m[7] && m[8];
    // Two images per set: the composite reads the scene and the glow together, and the other glow
    // passes use the same layout with one image given twice.
    ok = ok &&
         vk::make_set_layout(device_, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2, glow_set_layout_) == VK_SUCCESS;
    if (!ok) return fail("The stage view's glow shaders could not be made; it is not drawn.");
    // The 16 bytes are the four floats that stage_view_fullscreen_pass pushes.
    if (vk::make_pipeline_layout(device_, glow_set_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 16, glow_layout_) !=
        VK_SUCCESS)
        return fail("The stage view's glow could not be set up; it is not drawn.");
    // Set before draw_stage_view queues its first job. The worker tests this flag before it uses
    // the modules and layouts, and the lock around the job list puts the two in order.
    stage_shaders_ready_ = true;
    return true;
}

// ---- Pictures (worker thread) ----

bool OutputRenderer::build_stage_view_pipelines(StageViewPicture& p) {
    // A count of builds to be made to fail: with 2 set, this build and the next return false and
    // the third goes ahead.
    if (faults.stage_build.load() > 0) {
        faults.stage_build.fetch_sub(1);
        return false;
    }
    // A false return here or further down can leave the picture half made. What exists by then
    // stays in p, where destroy_stage_view_picture finds it.
    if (!device_ || !stage_shaders_ready_) return false;
    // The first format the GPU accepts as a depth attachment is taken, the 32-bit float one before
    // the others. None of the three has a stencil part, which is why the views below name the
    // depth aspect alone.
    for (VkFormat f : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D16_UNORM}) {
        VkFormatProperties props{};
        vkGetPhysicalDeviceFormatProperties(context_.physical_device, f, &props);
        if (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            p.depth_format = f;
            break;
        }
    }
    if (p.depth_format == VK_FORMAT_UNDEFINED) return false;
    // The scene pass depends on the depth format just chosen, and the pipelines below depend on
    // the passes, so this order has to stay.
    p.scene_pass = colour_depth_pass(device_, p.depth_format);
    p.glow_pass = glow_colour_pass(device_, false);
    p.composite_pass = glow_colour_pass(device_, true);
    if (!p.scene_pass || !p.glow_pass || !p.composite_pass) return false;

    const auto& m = stage_modules_;
    // The stride is three floats of position and two of texture coordinates: 12 + 8 = 20 bytes,
    // with the second attribute at 12. ScreenVertex has to keep this layout.
    VkVertexInputBindingDescription scene_binding{0, 20, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription scene_attrs[2] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                                                        {1, 0, VK_FORMAT_R32G32_SFLOAT, 12}};
    const VkPipelineVertexInputStateCreateInfo scene_input = vk::vertex_input({&scene_binding, 1}, scene_attrs);
    constexpr VkPrimitiveTopology triangles = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    p.picture_triangles =
        stage_pipeline(device_, m[0], m[1], scene_layout_, p.scene_pass, &scene_input, triangles, true);
    p.flat_triangles = stage_pipeline(device_, m[0], m[2], scene_layout_, p.scene_pass, &scene_input, triangles, true);
    // Lines use the same shaders as the flat triangles; only the topology differs.
    p.lines = stage_pipeline(device_, m[0], m[2], scene_layout_, p.scene_pass, &scene_input,
                             VK_PRIMITIVE_TOPOLOGY_LINE_LIST, true);
    if (!p.picture_triangles || !p.flat_triangles || !p.lines) return false;

    // The points are instanced: binding 0 steps per corner of the shared dot shape, binding 1 per
    // point. An instance is four floats and one 32-bit integer at offset 16, so a StagePoint has
    // to be 20 bytes.
    VkVertexInputBindingDescription point_bindings[2] = {{0, 16, VK_VERTEX_INPUT_RATE_VERTEX},
                                                         {1, 20, VK_VERTEX_INPUT_RATE_INSTANCE}};
    VkVertexInputAttributeDescription point_attrs[3] = {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                                        {1, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                                        {2, 1, VK_FORMAT_R32_UINT, 16}};
    const VkPipelineVertexInputStateCreateInfo point_input = vk::vertex_input(point_bindings, point_attrs);
    p.points = stage_pipeline(device_, m[3], m[4], scene_layout_, p.scene_pass, &point_input, triangles, true);
    if (!p.points) return false;
    // The three glow pipelines take no vertex input and test no depth, since their passes have
    // neither a vertex buffer nor a depth attachment. The composite is built against its own pass
    // because its target ends in another layout.
    p.glow_down = stage_pipeline(device_, m[5], m[6], glow_layout_, p.glow_pass, nullptr, triangles, false);
    p.glow_blur = stage_pipeline(device_, m[5], m[7], glow_layout_, p.glow_pass, nullptr, triangles, false);
    p.glow_composite = stage_pipeline(device_, m[5], m[8], glow_layout_, p.composite_pass, nullptr, triangles, false);
    if (!p.glow_down || !p.glow_blur || !p.glow_composite) return false;

    // The pool holds exactly what the loop below takes: two frames of five sets make 10 sets, and
    // two images in each make 20 descriptors. Another set per frame means raising both numbers.
    if (vk::make_linear_sampler(device_, p.sampler) != VK_SUCCESS ||
        vk::make_descriptor_pool(device_, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 20, 10, false,
                                 p.descriptor_pool) != VK_SUCCESS)
        return false;
    // The glow is worked out at a quarter of the size, rounded up: 1920 gives 480 and 18 gives 5.
    p.glow_width = std::max(1, (p.width + 3) / 4);
    p.glow_height = std::max(1, (p.height + 3) / 4);
    const auto w = static_cast<uint32_t>(p.width), h = static_cast<uint32_t>(p.height);
    const auto gw = static_cast<uint32_t>(p.glow_width), gh = static_cast<uint32_t>(p.glow_height);
    constexpr VkImageUsageFlags target = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    auto image = [&](StageImage& im, uint32_t iw, uint32_t ih, VkFormat format, VkImageUsageFlags usage,
                     VkImageAspectFlags aspect) {
        return bool(vk::make_image(context_.physical_device, device_, format, iw, ih, usage, aspect, im.image,
                                   im.memory, im.view));
    };
    // Each frame owns its images, buffers, command pool and fence, so one can be drawn while the
    // other is still on the GPU or being read by the copier.
    for (StageViewFrame& f : p.frames) {
        if (!image(f.scene_colour, w, h, VK_FORMAT_R8G8B8A8_UNORM, target, VK_IMAGE_ASPECT_COLOR_BIT) ||
            !image(f.depth, w, h, p.depth_format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                   VK_IMAGE_ASPECT_DEPTH_BIT) ||
            !image(f.glow_a, gw, gh, VK_FORMAT_R8G8B8A8_UNORM, target, VK_IMAGE_ASPECT_COLOR_BIT) ||
            !image(f.glow_b, gw, gh, VK_FORMAT_R8G8B8A8_UNORM, target, VK_IMAGE_ASPECT_COLOR_BIT) ||
            !image(f.output, w, h, VK_FORMAT_R8G8B8A8_UNORM,
                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_COLOR_BIT))
            return false;
        const VkImageView scene_views[2] = {f.scene_colour.view, f.depth.view};
        if (vk::make_framebuffer(device_, p.scene_pass, scene_views, w, h, f.scene_framebuffer) != VK_SUCCESS ||
            vk::make_framebuffer(device_, p.glow_pass, {&f.glow_a.view, 1}, gw, gh, f.glow_a_framebuffer) !=
                VK_SUCCESS ||
            vk::make_framebuffer(device_, p.glow_pass, {&f.glow_b.view, 1}, gw, gh, f.glow_b_framebuffer) !=
                VK_SUCCESS ||
            vk::make_framebuffer(device_, p.composite_pass, {&f.output.view, 1}, w, h, f.output_framebuffer) !=
                VK_SUCCESS)
            return false;
        // In the order record_stage_view uses them: the scene for the reduction, glow_a for the
        // first blur, glow_b for the second, scene and glow for the composite, and the scene alone
        // for the composite without glow. Where a pass needs one image it fills both slots, so
        // that no binding is left unwritten.
        const VkImageView pairs[5][2] = {{f.scene_colour.view, f.scene_colour.view},
                                         {f.glow_a.view, f.glow_a.view},
                                         {f.glow_b.view, f.glow_b.view},
                                         {f.scene_colour.view, f.glow_a.view},
                                         {f.scene_colour.view, f.scene_colour.view}};
        for (size_t i = 0; i < 5; ++i)
            if (vk::make_sampled_set(device_, p.descriptor_pool, glow_set_layout_, p.sampler, pairs[i], f.sets[i]) !=
                VK_SUCCESS)
                return false;
        // The readback buffer holds four bytes per pixel with no gaps between rows; at 1920 by
        // 1080 that is 8,294,400 bytes. The widening to VkDeviceSize comes first so that the
        // product is worked out in 64 bits.
        void* mapped = nullptr;
        VkMemoryPropertyFlags flags = 0;
        if (!vk::make_buffer(context_.physical_device, device_, VkDeviceSize{w} * h * 4,
                             VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::Memory::readback, f.readback_buffer,
                             f.readback_memory, &mapped, &flags))
            return false;
        f.readback_data = static_cast<uint8_t*>(mapped);
        // Remembered because memory that is not coherent has to be invalidated before the CPU
        // reads what the GPU wrote; draw_stage_view does so at the hand-off.
        f.readback_coherent = (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
        if (!vk::make_buffer(context_.physical_device, device_, kStageVertexBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                             vk::Memory::host, f.vertex_buffer, f.vertex_memory, &mapped))
            return false;
        f.vertex_data = static_cast<uint8_t*>(mapped);
        f.vertex_capacity = kStageVertexBytes;
        // The fence has to start signalled: draw_stage_view tests it before the frame's first
        // submission, and an unsignalled one would keep the frame from being drawn at all.
        if (vk::make_command_buffer(device_, context_.queue_family, VK_COMMAND_POOL_CREATE_TRANSIENT_BIT,
                                    f.command_pool, f.command_buffer) != VK_SUCCESS ||
            vk::make_fence(device_, true, f.fence) != VK_SUCCESS)
            return false;
    }
    return true;
}

// ---- Pictures taken, retired and destroyed (engine thread) ----

void OutputRenderer::take_stage_pictures() {
    // The finished list is swapped out under the lock and handled after it, so the worker is held
    // up only for the swap.
    std::vector<std::unique_ptr<StageViewPicture>> done;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        done.swap(stage_finished_);
    }
    for (auto& picture : done) {
        // The wanted size may have changed while the worker was building. If 800x600 was asked for
        // and then 1024x768, the first picture no longer matches when it arrives and is retired
        // undrawn.
        const bool asked = stage_size_text(picture->width, picture->height) == pending_size_;
        if (asked && !picture->failed) {
            // No request is open any more, so a later change of size can be asked for.
            pending_size_.clear();
            pending_failed_at_ = -1;
            // The old picture was drawn up to this moment, so the GPU or the copier may still be
            // using it; it goes to the retired list instead of being destroyed here.
            if (stage_picture_) retired_pictures_.push_back(std::move(stage_picture_));
            stage_picture_ = std::move(picture);
            stage_drawn_.picture = nullptr;  // a new picture is drawn at its first chance
            continue;
        }
        // pending_size_ stays set on purpose: while it equals the wanted size, draw_stage_view
        // does not ask again, and it clears the size once the pause is over.
        if (asked) {
            // Asked for again after a pause; meanwhile the interface knows the view is not live.
            pending_failed_at_ = stage_now_;
            stage_copier_.failed();
        }
        retired_pictures_.push_back(std::move(picture));
    }
}

// Without wait, it frees the retired pictures whose work has ended and leaves the rest for a later
// call. With wait, it blocks until all of them can be freed.
void OutputRenderer::collect_stage_view_garbage(bool wait) {
    if (retired_pictures_.empty()) return;
    if (wait && device_) {
        // Vulkan requires that no other thread uses the queue during this call, so the queue's
        // mutex is held for the whole wait.
        std::lock_guard<std::mutex> lock(context_.output_queue_mutex);
        vkQueueWaitIdle(context_.output_queue);
    }
    // A picture can go when the copier reads neither of its buffers and both fences are signalled.
    // One busy frame keeps the whole picture, since the frames share its pipelines, sampler and
    // descriptor pool.
    auto done = [&](const StageViewPicture& p) {
        for (const StageViewFrame& f : p.frames) {
            // The copier's read of a finished picture is short: at shutdown it is waited for.
            while (wait && stage_copier_.reading(f.readback_data))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (stage_copier_.reading(f.readback_data)) return false;
        }
        // After the wait for the queue no submitted work is left, so the fences need no look.
        if (wait || !device_) return true;
        // A picture whose build stopped early may have frames without a fence; those had no work
        // submitted and do not hold it back.
        for (const StageViewFrame& f : p.frames)
            if (f.fence && vkGetFenceStatus(device_, f.fence) != VK_SUCCESS) return false;
        return true;
    };
    // The test also does the destroying, so the Vulkan objects are gone before erase drops the
    // emptied entries.
    auto freed = std::remove_if(retired_pictures_.begin(), retired_pictures_.end(),
                                [&](std::unique_ptr<StageViewPicture>& p) {
                                    if (!done(*p)) return false;
                                    destroy_stage_view_picture(*p);
                                    return true;
                                });
    retired_pictures_.erase(freed, retired_pictures_.end());
}

// The caller makes sure that neither the GPU nor the copier still uses the picture. Destroying the
// command pool and the descriptor pool also frees the command buffers and sets taken from them.
void OutputRenderer::destroy_stage_view_picture(StageViewPicture& p) {
    if (!device_) return;
    for (StageViewFrame& f : p.frames) {
        vk::destroy(device_, f.fence, f.command_pool);
        vk::free_buffer(device_, f.readback_buffer, f.readback_memory, f.readback_data);
        vk::free_buffer(device_, f.vertex_buffer, f.vertex_memory, f.vertex_data);
        // The framebuffers go before the image views they were made from.
        vk::destroy(device_, f.scene_framebuffer, f.glow_a_framebuffer, f.glow_b_framebuffer, f.output_framebuffer);
        for (StageImage* im : {&f.scene_colour, &f.depth, &f.glow_a, &f.glow_b, &f.output})
            vk::free_image(device_, im->image, im->memory, im->view);
        // Back to an empty frame, so that no stale handle or mapped pointer remains.
        f = StageViewFrame{};
    }
    vk::destroy(device_, p.picture_triangles, p.flat_triangles, p.lines, p.points, p.glow_down, p.glow_blur,
                p.glow_composite, p.scene_pass, p.glow_pass, p.composite_pass, p.descriptor_pool, p.sampler);
}

// Only marks the picture. It stays in stage_picture_, where prepare_stage_view and draw_stage_view
// pass over it, until draw_stage_view retires it after the pause.
void OutputRenderer::fail_stage_picture(StageViewPicture& p) {
    p.failed = true;
    p.failed_at = stage_now_;
    stage_copier_.failed();
}

// ---- Drawing (engine thread, end of the render step) ----

void OutputRenderer::prepare_stage_view(const FrameInfo& frame) {
    stage_due_ = false;
    const StageViewRequest* request = frame.stage_view;
    if (!request || !request->active || request->width <= 0 || request->height <= 0 || !device_) return;
    if (stage_view_reuse) {
        stage_screens_.make(frame.screens, frame.screens_revision);
        stage_screens_.look(request->view_projection);
    }
    // A negative last_stage_draw_ means nothing has been drawn yet, so the first drawing is due at
    // once. The interval is the one draw_stage_view applies.
    stage_due_ = request->options.screens && stage_picture_ && !stage_picture_->failed &&
                 (last_stage_draw_ < 0 || frame.time - last_stage_draw_ >= kStageDrawInterval);
}

// Lists what the view would show as pairs of a picture and its submit count. draw_stage_view
// compares the list with that of the last drawing: a replaced picture changes the first half, a
// redrawn one the second.
void OutputRenderer::stage_view_pictures(const StageViewRequest& request, const FrameInfo& frame,
                                         std::vector<std::pair<VkDescriptorSet, uint64_t>>& out) const {
    out.clear();
    if (!request.options.screens || !frame.screens) return;
    for (const StageScreenGeometry::Screen& s : stage_screens_.screens) {
        // Screens that are empty, out of view or hidden stay out of the list, so a change in their
        // pictures does not cause a new drawing.
        if (s.count == 0 || !s.in_view || stage_screen_hidden(request, s.id)) continue;
        auto it = screen_pictures_.find(s.id);
        // A screen without an entry counts as 0 submits; when its picture arrives, the pair
        // differs and the view is drawn again.
        out.emplace_back(screen_picture(s.id), it == screen_pictures_.end() ? 0 : it->second->submits);
    }
}

// Each call moves things along as far as it can without blocking: it renews failed pictures, asks
// for a new size, hands over finished pixels, then draws if the time, the changes and a free frame
// allow it. An early return leaves the rest to a later engine frame.
void OutputRenderer::draw_stage_view(const FrameInfo& frame) {
    const StageViewRequest* request = frame.stage_view;
    if (!request || !request->active || request->width <= 0 || request->height <= 0 || !device_) {
        // The wait for first pictures starts afresh when the view is opened again.
        stage_waited_since_ = -1;
        return;
    }
    // Kept for fail_stage_picture and take_stage_pictures, which stamp their failures with it and
    // have no FrameInfo of their own.
    stage_now_ = frame.time;
    // Each side is limited by itself, so the shape can change: a request of 4000 by 500 becomes
    // 1920 by 500.
    const int32_t width = std::clamp(request->width, 16, 1920);
    const int32_t height = std::clamp(request->height, 16, 1080);
    const std::string size = stage_size_text(width, height);

    // A failed picture gives way to a new one of its size after a second; so does a failed build.
    if (stage_picture_ && stage_picture_->failed && frame.time - stage_picture_->failed_at >= kStageRetrySeconds) {
        // The move leaves stage_picture_ null, which counts as another size below, so a
        // replacement can be asked for in this same call.
        retired_pictures_.push_back(std::move(stage_picture_));
        if (pending_size_ == size && pending_failed_at_ < 0) pending_size_.clear();
    }
    if (!pending_size_.empty() && pending_failed_at_ >= 0 && frame.time - pending_failed_at_ >= kStageRetrySeconds) {
        pending_size_.clear();
        pending_failed_at_ = -1;
    }
    const bool other_size = !stage_picture_ || stage_picture_->width != width || stage_picture_->height != height;
    // A size is asked for once, not at each frame until it is ready. Meanwhile the present picture
    // goes on being drawn at its old size.
    if (other_size && pending_size_ != size) {
        if (!ensure_stage_view_shaders()) return;
        // If the worker does not start, pending_size_ is left alone and the next frame tries
        // again.
        if (start_worker()) {
            pending_size_ = size;
            pending_failed_at_ = -1;
            Request job;
            job.kind = RequestKind::stage_view;
            job.width = width;
            job.height = height;
            {
                std::lock_guard<std::mutex> lock(worker_mutex_);
                jobs_.push_back(std::move(job));
            }
            worker_wake_.notify_one();
        }
    }

    // Read only now, because the steps above may have retired the picture.
    StageViewPicture* p = stage_picture_.get();
    if (!p || p->failed) return;
    // Finished pictures go to the copier as soon as the GPU is done with them, the older first
    // (a newer one posted after replaces it if it is still waiting).
    for (int k = 0; k < 2; ++k) {
        // current_frame is the one to be drawn next, which makes it the older of the two: after
        // frame 0 and then frame 1 are drawn, it is 0 again.
        StageViewFrame& done = p->frames[static_cast<size_t>((p->current_frame + k) % 2)];
        if (!done.readback_pending || !fence_done(done.fence)) continue;
        if (!done.readback_coherent) vk::invalidate(device_, done.readback_memory);
        // The copier gets the mapped memory itself, so the frame may not be drawn into while
        // reading() still names that pointer; the test before drawing sees to it.
        stage_copier_.post(done.readback_data, p->width, p->height);
        done.readback_pending = false;
        // A picture delivered: the failure messages may be logged again.
        stage_buffer_told_ = false;
        stage_submit_told_ = false;
    }
    // This stands after the hand-off, so finished pixels are delivered even on frames that are too
    // early for a new drawing.
    if (last_stage_draw_ >= 0 && frame.time - last_stage_draw_ < kStageDrawInterval) return;
    // Nothing it shows changed since the last picture: that picture stands, unless a view that
    // did not get it (the other panel's) asks for one.
    if (stage_view_reuse) {
        // The list is made before the decision to draw and kept in a member; after a successful
        // submission it is swapped into stage_drawn_ as the state to compare with.
        stage_view_pictures(*request, frame, stage_pictures_now_);
        if (stage_drawn_.picture == p && stage_drawn_.screens_made == stage_screens_.made &&
            stage_drawn_.pictures == stage_pictures_now_ && stage_drawn_.request == *request &&
            !StageViewImage::instance().wanted.load())
            return;
    }
    if (stage_view_reuse && view_first_pictures_due_) {
        // The clock starts at the first frame that has to wait and is reset by a drawing. A wait
        // begun at 10.0 ends with the first frame at 10.5 or later, even if pictures are still
        // missing.
        if (stage_waited_since_ < 0) stage_waited_since_ = frame.time;
        if (frame.time - stage_waited_since_ < kStageWaitSeconds) return;
    }
    StageViewFrame& f = p->frames[static_cast<size_t>(p->current_frame)];
    // Never wait: the GPU or the copier has not finished with this frame yet.
    if (!fence_done(f.fence) || f.readback_pending || stage_copier_.reading(f.readback_data)) return;

    // Set before the work is tried, so an attempt that fails also counts towards the interval.
    last_stage_draw_ = frame.time;
    stage_waited_since_ = -1;
    // Cleared before the drawing, not after it: a request that comes in while the view is being
    // drawn stays set and leads to another one.
    StageViewImage::instance().wanted = false;
    // The callback tells the batches which screens have a picture at this moment;
    // record_stage_view looks each one up again before using it.
    build_stage_batches(
        stage_geometry_, *request, frame.screens,
        [&](const std::string& id) { return screen_picture(id) != VK_NULL_HANDLE; },
        stage_view_reuse ? &stage_screens_ : nullptr);
    VkDeviceSize points_at = 0;
    // The upload has to come before the recording, since it may replace the vertex buffer that the
    // commands bind.
    if (!upload_stage_geometry(*p, f, *request, points_at)) return;
    record_stage_view(*p, f, *request, points_at);

    // Reset only when the commands are ready to go in. After a failed upload the fence is thus
    // still signalled, and the retired picture can be collected.
    vkResetFences(device_, 1, &f.fence);
    uint64_t step = 0;
    const VkResult r = submit_one(f.command_buffer, f.fence, step, faults.stage_submit);
    if (r != VK_SUCCESS) {
        // The fence was reset for work that never went in: make it signalled again, so the
        // picture can be collected.
        rearm_fence(f.fence);
        if (!stage_submit_told_) {
            stage_submit_told_ = true;
            Log::get().error("Stage", "Drawing the stage view failed (" + std::to_string(static_cast<int>(r)) +
                                          "); it is not drawn.");
        }
        fail_stage_picture(*p);
        return;
    }
    ++stage_draws_;
    // Keeps this frame from being drawn again until its pixels have been handed to the copier.
    f.readback_pending = true;
    p->current_frame = 1 - p->current_frame;
    if (stage_view_reuse) {
        // Noted only after the submission was accepted, so a drawing that failed is not taken for
        // the one on show.
        stage_drawn_.picture = p;
        stage_drawn_.screens_made = stage_screens_.made;
        stage_drawn_.request = *request;
        stage_drawn_.pictures.swap(stage_pictures_now_);
    }
}

// Lays out the buffer as screens, this draw's vertices, dot shape, points. With 6 vertices of
// screens and 4 of this draw, these end at byte 200; the dots start at 208, and with 10 points the
// total is 208 + 384 + 200 = 792 bytes.
bool OutputRenderer::upload_stage_geometry(StageViewPicture& p, StageViewFrame& f, const StageViewRequest& request,
                                           VkDeviceSize& points_at) {
    const StageGeometry& g = stage_geometry_;
    // The screens' triangles (when made for many draws) lie first; this draw's vertices follow.
    const VkDeviceSize placed = VkDeviceSize{g.base} * sizeof(ScreenVertex);
    const VkDeviceSize v = placed + g.vertices.size() * sizeof(ScreenVertex);
    VkDeviceSize needed = v;
    points_at = 0;
    if (!request.points.empty()) {
        // Rounded up to a multiple of 16, the size of one corner of the dot shape; 200 becomes
        // 208, and 208 stays.
        points_at = (v + 15) / 16 * 16;
        needed = points_at + kDotShapeBytes + request.points.size() * sizeof(StagePoint);
    }
    if (f.vertex_capacity < needed) {
        // The old buffer can be freed at once because draw_stage_view has already seen this
        // frame's fence signalled.
        vk::free_buffer(device_, f.vertex_buffer, f.vertex_memory, f.vertex_data);
        // Pointer and capacity are cleared before the new buffer is tried, so a failure does not
        // leave the frame claiming room it no longer has.
        f.vertex_data = nullptr;
        f.vertex_capacity = 0;
        bool ok = faults.stage_buffer.load() <= 0;
        if (!ok) faults.stage_buffer.fetch_sub(1);
        void* mapped = nullptr;
        // Twice the need is taken, so that a slowly growing scene does not replace the buffer at
        // each draw.
        ok = ok && vk::make_buffer(context_.physical_device, device_, needed * 2, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                                   vk::Memory::host, f.vertex_buffer, f.vertex_memory, &mapped);
        f.vertex_data = static_cast<uint8_t*>(mapped);
        if (!ok) {
            if (!stage_buffer_told_) {
                stage_buffer_told_ = true;
                Log::get().error("Stage", "No memory for the stage view's geometry; it is not drawn.");
            }
            fail_stage_picture(p);
            return false;
        }
        f.vertex_capacity = needed * 2;
        // The new buffer does not hold the screens' triangles yet; 0 makes the test below copy
        // them.
        f.screens_made = 0;
    }
    if (placed == 0) {
        // With no screens in front, this draw's vertices are written from the start of the buffer,
        // over any triangles kept there. The copy is marked as gone so that it is made again when
        // next needed.
        f.screens_made = 0;
    } else if (f.screens_made != stage_screens_.made) {
        // Copied only when the frame's copy is out of date. Each frame has its own buffer and its
        // own mark, so after a change the triangles are copied once into each of the two.
        std::memcpy(f.vertex_data, stage_screens_.vertices.data(), placed);
        f.screens_made = stage_screens_.made;
    }
    if (!g.vertices.empty())
        std::memcpy(f.vertex_data + placed, g.vertices.data(), g.vertices.size() * sizeof(ScreenVertex));
    if (!request.points.empty()) {
        // The shape comes first and the points right behind it; record_stage_view uses the same
        // two offsets.
        std::memcpy(f.vertex_data + points_at, stage_dot_shape().data(), kDotShapeBytes);
        std::memcpy(f.vertex_data + points_at + kDotShapeBytes, request.points.data(),
                    request.points.size() * sizeof(StagePoint));
    }
    return true;
}

// Draws one pipeline over the whole target. The meaning of ax and ay depends on the pipeline: the
// size of a source pixel for the reduction, the step for a blur, the strength for the composite.
void OutputRenderer::stage_view_fullscreen_pass(VkCommandBuffer cmd, VkRenderPass pass, VkFramebuffer framebuffer,
                                                int32_t width, int32_t height, VkPipeline pipeline,
                                                VkDescriptorSet set, float ax, float ay) {
    const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    vk::begin_pass(cmd, pass, framebuffer, w, h);
    vk::set_viewport(cmd, w, h);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, glow_layout_, 0, 1, &set, 0, nullptr);
    const float a[4] = {ax, ay, 0, 0};
    vkCmdPushConstants(cmd, glow_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof a, a);
    // No vertex buffer is involved: the vertex shader has to make the three corners from the
    // vertex index alone.
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRenderPass(cmd);
}

// Records the whole picture: scene, glow, composite and the copy to the readback buffer. Each pass
// samples what an earlier one wrote, so their order is fixed.
void OutputRenderer::record_stage_view(StageViewPicture& p, StageViewFrame& f, const StageViewRequest& request,
                                       VkDeviceSize points_at) {
    // Allowed because the caller has seen the fence signalled: resetting a pool whose commands are
    // still running is an error in Vulkan.
    vkResetCommandPool(device_, f.command_pool, 0);
    VkCommandBuffer cmd = f.command_buffer;
    vk::begin_one_time(cmd);

    // In the order of the scene pass's attachments: the background colour first, then the depth,
    // which starts at its farthest value.
    VkClearValue clears[2]{};
    clears[0].color = {{0.039f, 0.055f, 0.094f, 0.0f}};
    clears[1].depthStencil = {1.0f, 0};
    const auto w = static_cast<uint32_t>(p.width), h = static_cast<uint32_t>(p.height);
    vk::begin_pass(cmd, p.scene_pass, f.scene_framebuffer, w, h, clears);
    vk::set_viewport(cmd, w, h);
    const VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &f.vertex_buffer, &zero);

    // The matrix is set once for the picture; colour and mode change per batch, and the whole
    // block is pushed each time.
    StagePush push{};
    std::memcpy(push.view_proj, request.view_projection.data(), sizeof push.view_proj);
    constexpr VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // Remembers the last pipeline so that neighbouring batches of the same kind do not bind it
    // again.
    VkPipeline bound = VK_NULL_HANDLE;
    for (const StageBatch& b : stage_geometry_.batches) {
        if (b.count == 0) continue;
        // Kind 0 is lines, 1 is flat triangles, and the rest are drawn with a screen's picture.
        VkPipeline want = b.kind == 0 ? p.lines : b.kind == 1 ? p.flat_triangles : p.picture_triangles;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (b.kind == 2) {
            set = screen_picture(b.screen);
            if (!set) want = p.flat_triangles;  // the picture went away since the batch was made
        }
        if (want != bound) {
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, want);
            bound = want;
        }
        if (set) vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, scene_layout_, 0, 1, &set, 0, nullptr);
        std::memcpy(push.colour, b.colour.data(), sizeof push.colour);
        // A screen whose picture is missing is filled with a dark grey instead of the batch's own
        // colour.
        if (b.kind == 2 && !set) {
            push.colour[0] = 0.18f;
            push.colour[1] = 0.2f;
            push.colour[2] = 0.24f;
            push.colour[3] = 0;
        }
        // Only a batch that really has a picture to sample gets mode 0; the fallback is drawn like
        // a flat one.
        push.mode = b.kind == 2 && set ? 0.0f : 1.0f;
        vkCmdPushConstants(cmd, scene_layout_, stages, 0, sizeof push, &push);
        vkCmdDraw(cmd, b.count, 1, b.first, 0);
    }
    if (!request.points.empty() && p.points) {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p.points);
        // The same buffer is bound twice at different offsets, once for the corners and once for
        // the points. This moves binding 0 away from the start of the buffer, so the batches,
        // which count from there, have to be drawn before.
        const VkBuffer buffers[2] = {f.vertex_buffer, f.vertex_buffer};
        const VkDeviceSize offsets[2] = {points_at, points_at + kDotShapeBytes};
        vkCmdBindVertexBuffers(cmd, 0, 2, buffers, offsets);
        push.mode = 2.0f;
        vkCmdPushConstants(cmd, scene_layout_, stages, 0, sizeof push, &push);
        // One instance per point, each drawing the 24 corners of the dot shape.
        vkCmdDraw(cmd, 24, static_cast<uint32_t>(request.points.size()), 0, 0);
    }
    vkCmdEndRenderPass(cmd);

    // The limit keeps the composite's strength between 0 and 2.5; a setting of 0.4 gives 1.0.
    const float g = std::clamp(request.options.glow, 0.0f, 1.0f);
    if (g > 0) {
        // The glow goes back and forth between two small images, since a pass cannot sample the
        // image it writes: the scene is reduced into glow_a, blurred sideways into glow_b, then
        // blurred downwards into glow_a again.
        stage_view_fullscreen_pass(cmd, p.glow_pass, f.glow_a_framebuffer, p.glow_width, p.glow_height, p.glow_down,
                                   f.sets[0], 1.0f / static_cast<float>(p.width), 1.0f / static_cast<float>(p.height));
        // The step is given as a share of the image, 1.5 of its pixels: at a glow width of 480
        // that is 0.003125.
        stage_view_fullscreen_pass(cmd, p.glow_pass, f.glow_b_framebuffer, p.glow_width, p.glow_height, p.glow_blur,
                                   f.sets[1], 1.5f / static_cast<float>(p.glow_width), 0);
        stage_view_fullscreen_pass(cmd, p.glow_pass, f.glow_a_framebuffer, p.glow_width, p.glow_height, p.glow_blur,
                                   f.sets[2], 0, 1.5f / static_cast<float>(p.glow_height));
        stage_view_fullscreen_pass(cmd, p.composite_pass, f.output_framebuffer, p.width, p.height, p.glow_composite,
                                   f.sets[3], 2.5f * g, 0);
    } else {
        // Without glow the three small passes are left out, but the composite still runs, because
        // the copy below reads the output image. Set 4 gives it the scene in both slots, so the
        // unwritten glow images are not touched.
        stage_view_fullscreen_pass(cmd, p.composite_pass, f.output_framebuffer, p.width, p.height, p.glow_composite,
                                   f.sets[4], 0, 0);
    }

    // Relies on the composite pass having left the output image in the layout for copying. The
    // pixels may be read once the fence of this submission is signalled.
    vk::copy_to_host(cmd, f.output.image, w, h, f.readback_buffer);
    vkEndCommandBuffer(cmd);
}

}  // namespace vh
