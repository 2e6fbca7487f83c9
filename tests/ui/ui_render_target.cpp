/*
 * Draws ImGui frames into an offscreen Vulkan image and brings the pixels back for tests to read.
 * The constructor makes the image, render pass, framebuffer and readback buffer; init_renderer
 * then sets up a UiRenderer for that pass. After ImGui::Render, draw records the frame, copies the
 * image to the buffer, waits for the GPU and refills pixels, which at() reads. The HeadlessGpu
 * must outlive the target, whose destructor still uses its device.
 */
#include "ui_render_target.h"

#include "output/ui_renderer.h"
#include "output/vk_helpers.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace vh::test {

UiRenderTarget::UiRenderTarget(HeadlessGpu& gpu, uint32_t w, uint32_t h) : gpu_(gpu), width(w), height(h) {
    VkDevice dev = gpu.device;
    VkImageCreateInfo ii{};
    ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R8G8B8A8_UNORM;
    ii.extent = {width, height, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    // Drawn to as an attachment, then read by the copy in draw(); both uses have to be declared at
    // creation.
    ii.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    vkCreateImage(dev, &ii, nullptr, &image);
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(dev, image, &req);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The driver's figure, which can exceed width * height * 4 because of alignment and tiling.
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = gpu.memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    vkAllocateMemory(dev, &ai, nullptr, &image_memory);
    vkBindImageMemory(dev, image, image_memory, 0);
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8G8B8A8_UNORM;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCreateImageView(dev, &vi, nullptr, &view);
    // Makes the copy that follows the pass wait until the colour writes are finished and visible
    // to transfers.
    VkSubpassDependency dep{};
    dep.srcSubpass = 0;
    dep.dstSubpass = VK_SUBPASS_EXTERNAL;
    dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dep.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    dep.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dep.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    // The pass itself leaves the image in the transfer source layout, which is why draw() can copy
    // without a barrier of its own. Change this layout and the one named in the copy together.
    vk::create_colour_pass(dev, VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_CLEAR,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, {&dep, 1}, &render_pass);
    VkFramebufferCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fi.renderPass = render_pass;
    fi.attachmentCount = 1;
    fi.pAttachments = &view;
    fi.width = width;
    fi.height = height;
    fi.layers = 1;
    vkCreateFramebuffer(dev, &fi, nullptr, &framebuffer);
    VkBufferCreateInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    // Four bytes per RGBA pixel with no row padding: 1100 by 1500 needs 6,600,000 bytes.
    bi.size = width * height * 4;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    vkCreateBuffer(dev, &bi, nullptr, &readback);
    vkGetBufferMemoryRequirements(dev, readback, &req);
    ai.allocationSize = req.size;
    ai.memoryTypeIndex =
        gpu.memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    vkAllocateMemory(dev, &ai, nullptr, &readback_memory);
    vkBindBufferMemory(dev, readback, readback_memory, 0);
}

// The GPU must have finished with these objects. Users go before what they use: framebuffer before
// view, view before image, image and buffer before their memory.
UiRenderTarget::~UiRenderTarget() {
    VkDevice dev = gpu_.device;
    vkDestroyFramebuffer(dev, framebuffer, nullptr);
    vkDestroyRenderPass(dev, render_pass, nullptr);
    vkDestroyImageView(dev, view, nullptr);
    vkDestroyImage(dev, image, nullptr);
    vkFreeMemory(dev, image_memory, nullptr);
    vkDestroyBuffer(dev, readback, nullptr);
    vkFreeMemory(dev, readback_memory, nullptr);
}

bool UiRenderTarget::init_renderer(UiRenderer& renderer) const {
    UiRendererInit init;
    init.instance = gpu_.instance;
    init.physical_device = gpu_.physical_device;
    init.device = gpu_.device;
    init.queue_family = gpu_.queue_family;
    init.queue = gpu_.queue;
    init.descriptor_pool = gpu_.pool;
    // Two frame slots, so callers pass 0 or 1 to draw(), as in i % 2.
    init.image_count = 2;
    init.render_pass = render_pass;
    // A result reported here fails the running test but does not stop it.
    init.check_vk_result = [](VkResult r) { ADD_FAILURE() << "Vulkan result " << r; };
    return renderer.init(init);
}

void UiRenderTarget::draw(UiRenderer& renderer, uint32_t slot) {
    VkCommandBuffer cmd = gpu_.begin();
    // Uploads come before the pass begins, since Vulkan forbids copy commands inside a render
    // pass.
    renderer.record_uploads(cmd, slot);
    VkClearValue clear{};
    // Opaque black, so a pixel the interface leaves uncovered reads as 0, 0, 0.
    clear.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkRenderPassBeginInfo rb{};
    rb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rb.renderPass = render_pass;
    rb.framebuffer = framebuffer;
    rb.renderArea.extent = {width, height};
    rb.clearValueCount = 1;
    rb.pClearValues = &clear;
    vkCmdBeginRenderPass(cmd, &rb, VK_SUBPASS_CONTENTS_INLINE);
    renderer.render(ImGui::GetDrawData(), cmd, slot);
    vkCmdEndRenderPass(cmd);
    // Row length and image height stay zero, which means tightly packed rows; at() counts on that.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {width, height, 1};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, 1, &copy);
    // The buffer may be read only once the copy has completed, so the wait comes before mapping.
    gpu_.submit_and_wait(cmd);
    void* mapped = nullptr;
    vkMapMemory(gpu_.device, readback_memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    // Replaces the previous picture, so pixels holds the latest frame only.
    pixels.assign(static_cast<uint8_t*>(mapped), static_cast<uint8_t*>(mapped) + width * height * 4);
    vkUnmapMemory(gpu_.device, readback_memory);
}

// Fractions are cut off: at width 1100, (10.7, 2) reads from byte (2 * 1100 + 10) * 4 = 8840.
// Needs an earlier draw() and a point inside the picture; alpha is dropped.
Rgb UiRenderTarget::at(float x, float y) const {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4];
    return {p[0], p[1], p[2]};
}

}  // namespace vh::test
