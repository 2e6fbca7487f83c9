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

// A texture last used at step 100 is kept at step 160 (60 steps unused) and retired at step 161
// (61 steps).
constexpr uint64_t kRetireSteps = 61;

// BC3 and BC3_YCoCg give the same Vulkan format, so only the layer's own PixelFormat still tells
// them apart. A value outside the cases yields VK_FORMAT_UNDEFINED, which create_texture refuses.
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

// Needs the sizes, format and has_alpha already set in tex. A false return can leave some planes
// or buffers made, so the caller must pass tex to destroy_texture, as upload_frames does.
bool OutputRenderer::create_texture(LayerTexture& tex) {
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(context_.physical_device, &props);
    const uint32_t max_side = props.limits.maxImageDimension2D;
    const int planes = tex.has_alpha ? 2 : 1;
    for (int p = 0; p < planes; ++p) {
        TexturePlane& plane = tex.planes[static_cast<size_t>(p)];
        // Plane 0 holds the picture in its own format; the alpha plane is BC4 whatever the
        // picture's format.
        const PixelFormat format = p == 0 ? tex.format : PixelFormat::BC4;
        plane.vk_format = plane_format(format);
        // upload_frames checks a frame's data against this same frame_bytes value, so copying
        // plane.bytes stays inside the source vector.
        plane.bytes = frame_bytes(format, static_cast<int32_t>(tex.width), static_cast<int32_t>(tex.height));
        // An image the GPU cannot have is never asked for.
        if (plane.vk_format == VK_FORMAT_UNDEFINED || tex.alloc_width == 0 || tex.alloc_height == 0 ||
            tex.alloc_width > max_side || tex.alloc_height > max_side || plane.bytes == 0)
            return false;

        if (!vk::make_image(context_.physical_device, device_, plane.vk_format, tex.alloc_width, tex.alloc_height,
                            VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                            plane.image, plane.memory, plane.view))
            return false;
        // With one buffer per upload slot, the CPU can fill one while the GPU still reads the
        // other. The mapped pointer is kept so that later uploads need no mapping.
        for (size_t i = 0; i < 2; ++i) {
            void* mapped = nullptr;
            if (!vk::make_buffer(context_.physical_device, device_, plane.bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                 vk::Memory::host, plane.staging[i], plane.staging_memory[i], &mapped))
                return false;
            plane.staging_data[i] = static_cast<uint8_t*>(mapped);
        }
    }
    // Without alpha the second view repeats plane 0, so the set has two valid images in either
    // case.
    const VkImageView views[2] = {tex.planes[0].view, tex.has_alpha ? tex.planes[1].view : tex.planes[0].view};
    return vk::make_sampled_set(device_, layer_pool_, layer_set_layout_, sampler_, views, tex.set) == VK_SUCCESS;
}

// Frees at once, so it suits only textures the GPU is not using; upload_frames sends those that
// may still be in use through retire instead.
void OutputRenderer::destroy_texture(LayerTexture& tex) {
    if (device_) {
        if (tex.set && layer_pool_) vkFreeDescriptorSets(device_, layer_pool_, 1, &tex.set);
        for (TexturePlane& plane : tex.planes) {
            vk::free_image(device_, plane.image, plane.memory, plane.view);
            for (size_t i = 0; i < 2; ++i)
                vk::free_buffer(device_, plane.staging[i], plane.staging_memory[i], plane.staging_data[i]);
        }
    }
    tex = LayerTexture{};
}

// Refreshes kept keys, sweeps out stale textures, then records copies for new frames and submits
// them together. The refresh must precede the sweep, or a kept texture could retire in the very
// step that asks for it.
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
    // Comes after the sweep, so textures go on ageing while there are no layers or nothing to draw
    // them on.
    if (!has_layers || (targets_.empty() && screen_pictures_.empty()) || !ensure_layer_renderer()) return;

    // The slot's fence guards its command pool and, in each plane, the staging buffer with the
    // same index. Neither may be rewritten before that fence has signalled.
    UploadSlot& slot = uploads_[static_cast<size_t>(upload_index_)];
    // Both slots busy: skip uploading this frame rather than wait; outputs show what they have.
    if (!fence_done(slot.fence)) return;

    bool recording = false;
    upload_undo_.clear();
    for (const VideoLayer& layer : *frame.layers) {
        const VideoFrame* f = layer.frame.get();
        if (!f || f->width <= 0 || f->height <= 0) continue;
        if (f->format != PixelFormat::RGBA8 && !context_.has_bc) continue;
        // The copy below takes a fixed byte count, so a shorter vector would be read past its end.
        // Longer data passes and its tail is ignored.
        if (f->bytes.size() < frame_bytes(f->format, f->width, f->height)) continue;
        if (f->has_alpha && f->alpha.size() < frame_bytes(PixelFormat::BC4, f->width, f->height)) continue;

        // A new key gets an empty pointer here. It must be filled or erased before the loop moves
        // on, because the sweep dereferences each entry without a null check.
        std::unique_ptr<LayerTexture>& entry = textures_[layer.key];
        const auto w = static_cast<uint32_t>(f->width);
        const auto h = static_cast<uint32_t>(f->height);
        // A changed size, format or alpha needs new images. The old texture is retired, as earlier
        // work on the GPU may still read it, and the move leaves entry empty for the branch below.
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
                // Can be freed directly, since no command buffer has referred to it yet.
                destroy_texture(*tex);
                textures_.erase(layer.key);
                continue;
            }
            entry = std::move(tex);
        }
        LayerTexture& tex = *entry;
        // Set before the serial test, so a still picture that repeats one serial stays in use and
        // does not retire.
        tex.last_used = frame_counter_;
        if (f->serial == tex.serial) continue;  // the same frame again: no copy

        VkCommandBuffer cmd = slot.command_buffer;
        // The pool is reset only when the first new frame turns up. With nothing new, the slot,
        // its fence and the upload index stay untouched.
        if (!recording) {
            vkResetCommandPool(device_, slot.command_pool, 0);
            vk::begin_one_time(cmd);
            recording = true;
        }
        const int planes = tex.has_alpha ? 2 : 1;
        for (int p = 0; p < planes; ++p) {
            TexturePlane& plane = tex.planes[static_cast<size_t>(p)];
            const std::vector<uint8_t>& source = p == 0 ? f->bytes : f->alpha;
            std::memcpy(plane.staging_data[static_cast<size_t>(upload_index_)], source.data(), plane.bytes);
            // Row length and image height stay zero, which tells Vulkan that the buffer is tightly
            // packed for the extent given below.
            VkBufferImageCopy copy{};
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {tex.alloc_width, tex.alloc_height, 1};
            vk::upload_to_sampled(cmd, plane.staging[static_cast<size_t>(upload_index_)], plane.image, tex.ready,
                                  {&copy, 1});
        }
        // Must come before serial and ready are overwritten, as these are the values a failed
        // submission puts back.
        upload_undo_.push_back({&tex, tex.serial, tex.ready});
        tex.serial = f->serial;
        tex.ready = true;
    }
    if (!recording) return;

    vkEndCommandBuffer(slot.command_buffer);
    vkResetFences(device_, 1, &slot.fence);
    const VkResult r = submit_one(slot.command_buffer, slot.fence, slot.submitted_step, faults.upload_submit);
    if (r != VK_SUCCESS) {
        Log::get().error("Output", "Uploading video frames failed (" + std::to_string(r) + ").");
        // Nothing ran: the textures keep what they held and are uploaded again next time, and
        // the slot's fence must not wait for a submission that never went in.
        for (const UploadUndo& u : upload_undo_) {
            // If serial 41 was replaced by 42 and the submission failed, going back to 41 makes
            // frame 42 count as new again.
            u.texture->serial = u.serial;
            u.texture->ready = u.ready;
        }
        rearm_fence(slot.fence);
    } else {
        for (const UploadUndo& u : upload_undo_) planes_uploaded_ += u.texture->has_alpha ? 2 : 1;
    }
    upload_undo_.clear();
    // Alternates 0 and 1, after a failed submission too. The early returns leave it alone, so a
    // busy slot is tried again next time.
    upload_index_ ^= 1;
}

}  // namespace vh
