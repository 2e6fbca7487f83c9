// Offscreen targets: the two pictures of a pixel output or a screen picture, and a pixel
// output's frame: drawn at four times its cells, copied back to host memory, averaged into
// cells two render steps later (when its fence has signalled) and handed to the store.
#include "output/output_renderer.h"

#include "app/log.h"
#include "output/gpu_context.h"
#include "output/pixel_frame_store.h"
#include "output/test_patterns.h"
#include "output/vk_helpers.h"

#include <chrono>

namespace vh {

namespace {

using Clock = std::chrono::steady_clock;

// A pixel output is drawn four pixels to a cell; the same factor is its averaging cell size.
constexpr int32_t kCellPixels = 4;

}  // namespace

// Builds both pictures for one target: a screen picture gets an image that can be sampled, a pixel
// output gets one that can be copied from plus a mapped buffer to read it back. A failure inside
// the loop only breaks out; the handles left null are what the checks after it report.
bool OutputRenderer::build_pictures(Target& t) {
    t.format = VK_FORMAT_R8G8B8A8_UNORM;
    // Widened to 64 bits so the multiplication cannot overflow before the limit check. A pixel
    // output of 32 by 32 cells is drawn at 128 by 128; a screen keeps its own size.
    const int64_t factor = t.is_screen ? 1 : kCellPixels;
    const int64_t drawn_w = int64_t{t.pixel_width} * factor;
    const int64_t drawn_h = int64_t{t.pixel_height} * factor;
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(context_.physical_device, &props);
    const int64_t max_side = props.limits.maxImageDimension2D;
    // A size the GPU cannot have (a screen of the show larger than any image) makes nothing.
    const bool size_ok = drawn_w > 0 && drawn_h > 0 && drawn_w <= max_side && drawn_h <= max_side;
    t.extent_width = size_ok ? static_cast<uint32_t>(drawn_w) : 0;
    t.extent_height = size_ok ? static_cast<uint32_t>(drawn_h) : 0;

    // Comes before the loop because the framebuffers are made against t.render_pass. The layout
    // follows the use: sampled for a screen, source of copy_to_host for a pixel output.
    if (size_ok && !build_pattern_pipeline(t, t.is_screen ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                                          : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL))
        return false;

    for (Picture& p : t.pictures) {
        if (!size_ok) break;
        const VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                        (t.is_screen ? VK_IMAGE_USAGE_SAMPLED_BIT : VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
        if (!vk::make_image(context_.physical_device, device_, t.format, t.extent_width, t.extent_height, usage,
                            VK_IMAGE_ASPECT_COLOR_BIT, p.image, p.memory, p.view) ||
            vk::make_framebuffer(device_, t.render_pass, {&p.view, 1}, t.extent_width, t.extent_height,
                                 p.framebuffer) != VK_SUCCESS)
            break;
        if (t.is_screen) continue;

        void* mapped = nullptr;
        VkMemoryPropertyFlags flags = 0;
        // Four bytes per drawn pixel, so 128 by 128 takes 65,536 bytes.
        if (!vk::make_buffer(context_.physical_device, device_, VkDeviceSize{t.extent_width} * t.extent_height * 4,
                             VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::Memory::readback, p.readback_buffer,
                             p.readback_memory, &mapped, &flags))
            break;
        p.coherent = (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
        p.readback = static_cast<const uint8_t*>(mapped);
    }

    const std::string size = std::to_string(t.pixel_width) + "x" + std::to_string(t.pixel_height);
    if (t.is_screen) {
        if (!t.pictures[0].framebuffer || !t.pictures[1].framebuffer) {
            Log::get().error("Output", "Screen " + t.name + ": could not create its pictures (" + size + ").");
            t.failed = true;
            return false;
        }
        return true;
    }
    // The mapped pointer is the last thing set for a picture, so both being non-null means the
    // loop ran to its end.
    if (!t.pictures[0].readback || !t.pictures[1].readback) {
        Log::get().error("Output", output_label(t.number) + " (pixel output): could not create its images.");
        t.failed = true;
        return false;
    }
    t.cells.reserve(static_cast<size_t>(t.pixel_width) * static_cast<size_t>(t.pixel_height) * 3);
    Log::get().info("Output", "Output " + std::to_string(t.number) + ": pixel output " + size + " pixels, drawn at " +
                                  std::to_string(t.extent_width) + "x" + std::to_string(t.extent_height) +
                                  " and averaged.");
    return true;
}

// The GPU must have finished with both pictures before this runs, since nothing here waits.
// Resetting each Picture also clears its pending flag and mapped pointer, so no stale readback is
// averaged later.
void OutputRenderer::destroy_pictures(Target& t) {
    for (Picture& p : t.pictures) {
        vk::free_buffer(device_, p.readback_buffer, p.readback_memory, p.readback);
        vk::destroy(device_, p.framebuffer);
        vk::free_image(device_, p.image, p.memory, p.view);
        p = Picture{};
    }
}

// Two slots take turns, each with its own fence, parameters and picture. Step 0 draws in slot 0,
// step 1 in slot 1, and step 2 collects slot 0's cells before drawing over them.
void OutputRenderer::draw_pixel_output(Target& t, const OutputStatus& status, const FrameInfo& frame) {
    if (t.failed) return;
    const auto index = static_cast<size_t>(t.slot);
    FrameSlot& slot = t.slots[index];
    Picture& picture = t.pictures[index];
    // A busy slot drops this frame rather than stalling the main thread. t.slot stays put, so the
    // next call tries the same slot again.
    if (!fence_done(slot.fence)) {
        ++t.skipped;
        return;
    }
    const auto start = Clock::now();
    // The drawing this slot made two steps ago has finished: its cells go to the store.
    if (picture.pending) {
        // Without this, memory that is not host-coherent could show the CPU old bytes.
        if (!picture.coherent) vk::invalidate(device_, picture.readback_memory);
        average_cells(picture.readback, size_t{t.extent_width} * 4, t.pixel_width, t.pixel_height, kCellPixels, false,
                      t.cells);
        // Stored with the time the picture was drawn for, not the current frame's time.
        PixelFrameStore::instance().put(t.number, t.pixel_width, t.pixel_height, t.cells, picture.time);
        picture.pending = false;
    }

    // Reset only once the frame is certain to go ahead; a reset before the skip above would leave
    // a fence that no submission signals.
    vkResetFences(device_, 1, &slot.fence);
    pack_pattern_params(*slot.params, status, t.extent_width, t.extent_height, frame.rate, frame.blackout_all,
                        frame.time, t.name, frame.panic);
    VkCommandBuffer cmd = begin_target_pass(t, slot, picture.framebuffer);
    draw_layers(t, status, frame, cmd);
    draw_feeds(t, status, frame, cmd);
    vkCmdEndRenderPass(cmd);

    // Recorded after the render pass ends, as Vulkan allows no image copies inside one.
    vk::copy_to_host(cmd, picture.image, t.extent_width, t.extent_height, picture.readback_buffer);
    vkEndCommandBuffer(cmd);
    const VkResult r = submit_one(cmd, slot.fence, slot.submitted_step, faults.frame_submit);
    // CPU time in milliseconds for averaging, recording and submitting; the GPU's drawing is not
    // in it.
    t.last_frame_time = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (r != VK_SUCCESS) {
        Log::get().error("Output", output_label(t.number) + " (pixel output): submitting a frame failed (" +
                                       std::to_string(r) + ").");
        t.failed = true;
        // The fence was already reset and the failed submission will not signal it.
        rearm_fence(slot.fence);
        return;
    }
    // Set only after a successful submission, so cells are never averaged from a copy that was not
    // queued.
    picture.pending = true;
    picture.time = frame.time;
    ++t.presented;
    ++t.submits;
    t.slot ^= 1;
}

}  // namespace vh
