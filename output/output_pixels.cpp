// Offscreen targets: the two pictures of a pixel output or a screen picture, and a pixel
// output's frame: drawn at four times its cells, copied back to host memory, averaged into
// cells two render steps later (when its fence has signalled) and handed to the store.
#include "output/output_renderer.h"

#include "app/log.h"
#include "output/gpu_context.h"
#include "output/pixel_frame_store.h"
#include "output/test_patterns.h"

#include <chrono>

namespace vh {

namespace {

using Clock = std::chrono::steady_clock;

// A pixel output is drawn four pixels to a cell; the same factor is its averaging cell size.
constexpr int32_t kCellPixels = 4;

}  // namespace

bool OutputRenderer::build_pictures(Target& t) {
    t.format = VK_FORMAT_R8G8B8A8_UNORM;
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

    if (size_ok && !build_pattern_pipeline(t, t.is_screen ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                                          : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL))
        return false;

    for (Picture& p : t.pictures) {
        if (!size_ok) break;
        VkImageCreateInfo ii{};
        ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        ii.imageType = VK_IMAGE_TYPE_2D;
        ii.format = t.format;
        ii.extent = {t.extent_width, t.extent_height, 1};
        ii.mipLevels = 1;
        ii.arrayLayers = 1;
        ii.samples = VK_SAMPLE_COUNT_1_BIT;
        ii.tiling = VK_IMAGE_TILING_OPTIMAL;
        ii.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                   (t.is_screen ? VK_IMAGE_USAGE_SAMPLED_BIT : VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
        ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (vkCreateImage(device_, &ii, nullptr, &p.image) != VK_SUCCESS) {
            p.image = VK_NULL_HANDLE;
            break;
        }
        VkMemoryRequirements req{};
        vkGetImageMemoryRequirements(device_, p.image, &req);
        int32_t type = find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (type < 0) type = find_memory_type(req.memoryTypeBits, 0);
        VkMemoryAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        ai.allocationSize = req.size;
        ai.memoryTypeIndex = static_cast<uint32_t>(type);
        if (type < 0 || vkAllocateMemory(device_, &ai, nullptr, &p.memory) != VK_SUCCESS) {
            p.memory = VK_NULL_HANDLE;
            break;
        }
        if (vkBindImageMemory(device_, p.image, p.memory, 0) != VK_SUCCESS) break;
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = p.image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = t.format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (vkCreateImageView(device_, &vi, nullptr, &p.view) != VK_SUCCESS) {
            p.view = VK_NULL_HANDLE;
            break;
        }
        VkFramebufferCreateInfo fi{};
        fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        fi.renderPass = t.render_pass;
        fi.attachmentCount = 1;
        fi.pAttachments = &p.view;
        fi.width = t.extent_width;
        fi.height = t.extent_height;
        fi.layers = 1;
        if (vkCreateFramebuffer(device_, &fi, nullptr, &p.framebuffer) != VK_SUCCESS) {
            p.framebuffer = VK_NULL_HANDLE;
            break;
        }
        if (t.is_screen) continue;

        VkBufferCreateInfo bi{};
        bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bi.size = VkDeviceSize{t.extent_width} * t.extent_height * 4;
        bi.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (vkCreateBuffer(device_, &bi, nullptr, &p.readback_buffer) != VK_SUCCESS) {
            p.readback_buffer = VK_NULL_HANDLE;
            break;
        }
        vkGetBufferMemoryRequirements(device_, p.readback_buffer, &req);
        // Cached memory reads fast on the CPU; coherent needs no invalidation.
        constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        constexpr VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        constexpr VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        type = find_memory_type(req.memoryTypeBits, visible | coherent | cached);
        p.coherent = true;
        if (type < 0) {
            type = find_memory_type(req.memoryTypeBits, visible | cached);
            p.coherent = false;
        }
        if (type < 0) {
            type = find_memory_type(req.memoryTypeBits, visible | coherent);
            p.coherent = true;
        }
        if (type < 0) break;
        ai.allocationSize = req.size;
        ai.memoryTypeIndex = static_cast<uint32_t>(type);
        if (vkAllocateMemory(device_, &ai, nullptr, &p.readback_memory) != VK_SUCCESS) {
            p.readback_memory = VK_NULL_HANDLE;
            break;
        }
        void* mapped = nullptr;
        if (vkBindBufferMemory(device_, p.readback_buffer, p.readback_memory, 0) != VK_SUCCESS ||
            vkMapMemory(device_, p.readback_memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS)
            break;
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

void OutputRenderer::destroy_pictures(Target& t) {
    for (Picture& p : t.pictures) {
        if (p.readback_memory) {
            if (p.readback) vkUnmapMemory(device_, p.readback_memory);
        }
        if (p.readback_buffer) vkDestroyBuffer(device_, p.readback_buffer, nullptr);
        if (p.readback_memory) vkFreeMemory(device_, p.readback_memory, nullptr);
        if (p.framebuffer) vkDestroyFramebuffer(device_, p.framebuffer, nullptr);
        if (p.view) vkDestroyImageView(device_, p.view, nullptr);
        if (p.image) vkDestroyImage(device_, p.image, nullptr);
        if (p.memory) vkFreeMemory(device_, p.memory, nullptr);
        p = Picture{};
    }
}

void OutputRenderer::draw_pixel_output(Target& t, const OutputStatus& status, const FrameInfo& frame) {
    if (t.failed) return;
    const auto index = static_cast<size_t>(t.slot);
    FrameSlot& slot = t.slots[index];
    Picture& picture = t.pictures[index];
    if (!fence_done(slot.fence)) {
        ++t.skipped;
        return;
    }
    const auto start = Clock::now();
    // The drawing this slot made two steps ago has finished: its cells go to the store.
    if (picture.pending) {
        if (!picture.coherent) {
            VkMappedMemoryRange range{};
            range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
            range.memory = picture.readback_memory;
            range.size = VK_WHOLE_SIZE;
            vkInvalidateMappedMemoryRanges(device_, 1, &range);
        }
        average_cells(picture.readback, size_t{t.extent_width} * 4, t.pixel_width, t.pixel_height, kCellPixels, false,
                      t.cells);
        PixelFrameStore::instance().put(t.number, t.pixel_width, t.pixel_height, t.cells, picture.time);
        picture.pending = false;
    }

    vkResetFences(device_, 1, &slot.fence);
    pack_pattern_params(*slot.params, status, t.extent_width, t.extent_height, frame.rate, frame.blackout_all,
                        frame.time, t.name, frame.panic);
    VkCommandBuffer cmd = begin_target_pass(t, slot, picture.framebuffer);
    draw_layers(t, status, frame, cmd);
    draw_feeds(t, status, frame, cmd);
    vkCmdEndRenderPass(cmd);

    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {t.extent_width, t.extent_height, 1};
    vkCmdCopyImageToBuffer(cmd, picture.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, picture.readback_buffer, 1, &copy);
    VkBufferMemoryBarrier to_host{};
    to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.buffer = picture.readback_buffer;
    to_host.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &to_host,
                         0, nullptr);
    vkEndCommandBuffer(cmd);
    VkResult r;
    {
        std::lock_guard<std::mutex> lock(context_.output_queue_mutex);
        VkSubmitInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cmd;
        r = submit(si, slot.fence, slot.submitted_step, faults.frame_submit);
    }
    t.last_frame_time = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (r != VK_SUCCESS) {
        Log::get().error("Output", output_label(t.number) + " (pixel output): submitting a frame failed (" +
                                       std::to_string(r) + ").");
        t.failed = true;
        rearm_fence(slot.fence);
        return;
    }
    picture.pending = true;
    picture.time = frame.time;
    ++t.presented;
    ++t.submits;
    t.slot ^= 1;
}

}  // namespace vh
