// Video layers' decoded frames onto the GPU: one texture per layer key with one or two
// planes, staged through persistently mapped buffers (two per plane, one per upload slot),
// copied only when the frame is new, all in one submission ahead of the frame's drawing;
// textures unused for 61 render steps retire and are freed once the GPU is done with them.
#include "output/output_renderer.h"

#include "app/log.h"
#include "output/gpu_context.h"
#include "output/layer_shader.h"
#include "output/vk_helpers.h"

#include <cstring>

namespace vh {

namespace {

constexpr uint64_t kRetireSteps = 61;

VkFormat plane_format(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGBA8: return VK_FORMAT_R8G8B8A8_UNORM;
        case PixelFormat::BC1: return VK_FORMAT_BC1_RGB_UNORM_BLOCK;
        case PixelFormat::BC3:
        case PixelFormat::BC3_YCoCg: return VK_FORMAT_BC3_UNORM_BLOCK;
        case PixelFormat::BC4: return VK_FORMAT_BC4_UNORM_BLOCK;
        case PixelFormat::BC7: return VK_FORMAT_BC7_UNORM_BLOCK;
    }
    return VK_FORMAT_UNDEFINED;
}

}  // namespace

bool OutputRenderer::create_texture(LayerTexture& tex) {
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(context_.physical_device, &props);
    const uint32_t max_side = props.limits.maxImageDimension2D;
    const int planes = tex.has_alpha ? 2 : 1;
    for (int p = 0; p < planes; ++p) {
        TexturePlane& plane = tex.planes[static_cast<size_t>(p)];
        const PixelFormat format = p == 0 ? tex.format : PixelFormat::BC4;
        plane.vk_format = plane_format(format);
        plane.bytes = frame_bytes(format, static_cast<int32_t>(tex.width), static_cast<int32_t>(tex.height));
        // An image the GPU cannot have is never asked for.
        if (plane.vk_format == VK_FORMAT_UNDEFINED || tex.alloc_width == 0 || tex.alloc_height == 0 ||
            tex.alloc_width > max_side || tex.alloc_height > max_side || plane.bytes == 0)
            return false;

        VkImageCreateInfo ii{};
        ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        ii.imageType = VK_IMAGE_TYPE_2D;
        ii.format = plane.vk_format;
        ii.extent = {tex.alloc_width, tex.alloc_height, 1};
        ii.mipLevels = 1;
        ii.arrayLayers = 1;
        ii.samples = VK_SAMPLE_COUNT_1_BIT;
        ii.tiling = VK_IMAGE_TILING_OPTIMAL;
        ii.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (vkCreateImage(device_, &ii, nullptr, &plane.image) != VK_SUCCESS) {
            plane.image = VK_NULL_HANDLE;
            return false;
        }
        VkMemoryRequirements req{};
        vkGetImageMemoryRequirements(device_, plane.image, &req);
        const int32_t type = find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        VkMemoryAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        ai.allocationSize = req.size;
        ai.memoryTypeIndex = static_cast<uint32_t>(type);
        if (type < 0 || vkAllocateMemory(device_, &ai, nullptr, &plane.memory) != VK_SUCCESS) {
            plane.memory = VK_NULL_HANDLE;
            return false;
        }
        if (vkBindImageMemory(device_, plane.image, plane.memory, 0) != VK_SUCCESS) return false;
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = plane.image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = plane.vk_format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (vkCreateImageView(device_, &vi, nullptr, &plane.view) != VK_SUCCESS) {
            plane.view = VK_NULL_HANDLE;
            return false;
        }
        for (size_t i = 0; i < 2; ++i) {
            VkBufferCreateInfo bi{};
            bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
            bi.size = plane.bytes;
            bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
            bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
            if (vkCreateBuffer(device_, &bi, nullptr, &plane.staging[i]) != VK_SUCCESS) {
                plane.staging[i] = VK_NULL_HANDLE;
                return false;
            }
            vkGetBufferMemoryRequirements(device_, plane.staging[i], &req);
            const int32_t host = find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                                          VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
            ai.allocationSize = req.size;
            ai.memoryTypeIndex = static_cast<uint32_t>(host);
            if (host < 0 || vkAllocateMemory(device_, &ai, nullptr, &plane.staging_memory[i]) != VK_SUCCESS) {
                plane.staging_memory[i] = VK_NULL_HANDLE;
                return false;
            }
            void* mapped = nullptr;
            if (vkBindBufferMemory(device_, plane.staging[i], plane.staging_memory[i], 0) != VK_SUCCESS ||
                vkMapMemory(device_, plane.staging_memory[i], 0, plane.bytes, 0, &mapped) != VK_SUCCESS)
                return false;
            plane.staging_data[i] = static_cast<uint8_t*>(mapped);
        }
    }
    VkDescriptorSetAllocateInfo dai{};
    dai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    dai.descriptorPool = layer_pool_;
    dai.descriptorSetCount = 1;
    dai.pSetLayouts = &layer_set_layout_;
    if (vkAllocateDescriptorSets(device_, &dai, &tex.set) != VK_SUCCESS) {
        tex.set = VK_NULL_HANDLE;
        return false;
    }
    VkDescriptorImageInfo images[2] = {
        {sampler_, tex.planes[0].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {sampler_, tex.has_alpha ? tex.planes[1].view : tex.planes[0].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
    VkWriteDescriptorSet w[2]{};
    for (uint32_t b = 0; b < 2; ++b) {
        w[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w[b].dstSet = tex.set;
        w[b].dstBinding = b;
        w[b].descriptorCount = 1;
        w[b].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w[b].pImageInfo = &images[b];
    }
    vkUpdateDescriptorSets(device_, 2, w, 0, nullptr);
    return true;
}

void OutputRenderer::destroy_texture(LayerTexture& tex) {
    if (device_) {
        if (tex.set && layer_pool_) vkFreeDescriptorSets(device_, layer_pool_, 1, &tex.set);
        for (TexturePlane& plane : tex.planes) {
            if (plane.view) vkDestroyImageView(device_, plane.view, nullptr);
            if (plane.image) vkDestroyImage(device_, plane.image, nullptr);
            if (plane.memory) vkFreeMemory(device_, plane.memory, nullptr);
            for (size_t i = 0; i < 2; ++i) {
                if (plane.staging_memory[i]) {
                    if (plane.staging_data[i]) vkUnmapMemory(device_, plane.staging_memory[i]);
                    vkFreeMemory(device_, plane.staging_memory[i], nullptr);
                }
                if (plane.staging[i]) vkDestroyBuffer(device_, plane.staging[i], nullptr);
            }
        }
    }
    tex = LayerTexture{};
}

void OutputRenderer::upload_frames(const FrameInfo& frame) {
    const bool has_layers = frame.layers && !frame.layers->empty();
    if (frame.kept_keys)
        for (const std::string& key : *frame.kept_keys) {
            auto it = textures_.find(key);
            if (it != textures_.end()) it->second->last_used = frame_counter_;
        }
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (frame_counter_ - it->second->last_used >= kRetireSteps) {
            retire(std::move(it->second));
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    if (!has_layers || (targets_.empty() && screen_pictures_.empty()) || !ensure_layer_renderer()) return;

    UploadSlot& slot = uploads_[static_cast<size_t>(upload_index_)];
    // Both slots busy: skip uploading this frame rather than wait; outputs show what they have.
    if (!fence_done(slot.fence)) return;

    bool recording = false;
    upload_undo_.clear();
    for (const VideoLayer& layer : *frame.layers) {
        const VideoFrame* f = layer.frame.get();
        if (!f || f->width <= 0 || f->height <= 0) continue;
        if (f->format != PixelFormat::RGBA8 && !context_.has_bc) continue;
        if (f->bytes.size() < frame_bytes(f->format, f->width, f->height)) continue;
        if (f->has_alpha && f->alpha.size() < frame_bytes(PixelFormat::BC4, f->width, f->height)) continue;

        std::unique_ptr<LayerTexture>& entry = textures_[layer.key];
        const auto w = static_cast<uint32_t>(f->width);
        const auto h = static_cast<uint32_t>(f->height);
        if (entry && (entry->width != w || entry->height != h || entry->format != f->format ||
                      entry->has_alpha != f->has_alpha))
            retire(std::move(entry));
        if (!entry) {
            const LayerPicture picture = layer_picture(f->format, f->has_alpha, w, h);
            auto tex = std::make_unique<LayerTexture>();
            tex->key = layer.key;
            tex->width = w;
            tex->height = h;
            tex->alloc_width = picture.alloc_width;
            tex->alloc_height = picture.alloc_height;
            tex->format = f->format;
            tex->has_alpha = f->has_alpha;
            tex->made = ++textures_made_;
            if (!create_texture(*tex)) {
                Log::get().error("Output", "Not enough GPU memory for a " + std::to_string(w) + "x" + std::to_string(h) +
                                               " " + pixel_format_name(f->format) + " video layer; it is not shown.");
                destroy_texture(*tex);
                textures_.erase(layer.key);
                continue;
            }
            entry = std::move(tex);
        }
        LayerTexture& tex = *entry;
        tex.last_used = frame_counter_;
        if (f->serial == tex.serial) continue;  // the same frame again: no copy

        VkCommandBuffer cmd = slot.command_buffer;
        if (!recording) {
            vkResetCommandPool(device_, slot.command_pool, 0);
            VkCommandBufferBeginInfo bi{};
            bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
            bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
            vkBeginCommandBuffer(cmd, &bi);
            recording = true;
        }
        const int planes = tex.has_alpha ? 2 : 1;
        for (int p = 0; p < planes; ++p) {
            TexturePlane& plane = tex.planes[static_cast<size_t>(p)];
            const std::vector<uint8_t>& source = p == 0 ? f->bytes : f->alpha;
            std::memcpy(plane.staging_data[static_cast<size_t>(upload_index_)], source.data(), plane.bytes);
            vk::image_barrier(cmd, plane.image,
                              tex.ready ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              tex.ready ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
                              VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
            VkBufferImageCopy copy{};
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {tex.alloc_width, tex.alloc_height, 1};
            vkCmdCopyBufferToImage(cmd, plane.staging[static_cast<size_t>(upload_index_)], plane.image,
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
            vk::image_barrier(cmd, plane.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                              VK_ACCESS_SHADER_READ_BIT);
        }
        upload_undo_.push_back({&tex, tex.serial, tex.ready});
        tex.serial = f->serial;
        tex.ready = true;
    }
    if (!recording) return;

    vkEndCommandBuffer(slot.command_buffer);
    vkResetFences(device_, 1, &slot.fence);
    VkResult r;
    {
        std::lock_guard<std::mutex> lock(context_.output_queue_mutex);
        VkSubmitInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &slot.command_buffer;
        r = submit(si, slot.fence, slot.submitted_step, faults.upload_submit);
    }
    if (r != VK_SUCCESS) {
        Log::get().error("Output", "Uploading video frames failed (" + std::to_string(r) + ").");
        // Nothing ran: the textures keep what they held and are uploaded again next time, and
        // the slot's fence must not wait for a submission that never went in.
        for (const UploadUndo& u : upload_undo_) {
            u.texture->serial = u.serial;
            u.texture->ready = u.ready;
        }
        rearm_fence(slot.fence);
    } else {
        for (const UploadUndo& u : upload_undo_) planes_uploaded_ += u.texture->has_alpha ? 2 : 1;
    }
    upload_undo_.clear();
    upload_index_ ^= 1;
}

}  // namespace vh
