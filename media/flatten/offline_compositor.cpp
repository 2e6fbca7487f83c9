/*
 * Draws a stack of block-compressed HAP layers on the GPU into a half-float picture and hands it
 * back as floats. init() must succeed before render(), which prepares the target and the layers,
 * uploads changed pictures, draws, waits for the fence and converts the result. Images and staging
 * buffers are cached per layer slot, and the target is kept while the size stays the same. One
 * command buffer and one fence serve all frames, so a frame has to finish before the next is
 * recorded. When the fence fails, render() refuses further frames and the destructor frees objects
 * only once the queue is known to be idle.
 */
#include "media/flatten/offline_compositor.h"

#include "output/layer_shader.h"
#include "output/test_patterns.h"
#include "output/vk_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vh {

namespace {

// Ten seconds in nanoseconds, the longest wait for one frame's fence.
constexpr uint64_t fence_wait_ns = 10'000'000'000ull;

// Kinds 1 and 2 share a format, as they differ in what the channels mean, which shader_mode()
// settles. An unknown kind gives VK_FORMAT_UNDEFINED, and prepare_layer() refuses it.
VkFormat texture_format(uint8_t kind) {
    switch (kind) {
        case 0: return VK_FORMAT_BC1_RGB_UNORM_BLOCK;
        case 1:
        case 2: return VK_FORMAT_BC3_UNORM_BLOCK;
        case 3: return VK_FORMAT_BC4_UNORM_BLOCK;
        case 4: return VK_FORMAT_BC7_UNORM_BLOCK;
        default: return VK_FORMAT_UNDEFINED;
    }
}

// Kind 2 holds YCoCg colour, and a second texture beside it supplies the alpha. The caller passes
// the kind of the first texture, which decides for the layer.
int shader_mode(uint8_t kind, size_t textures) {
    if (kind == 2) return textures >= 2 ? layer_mode_ycocg_alpha : layer_mode_ycocg;
    if (kind == 3) return layer_mode_alpha_only;
    return layer_mode_colour;
}

}  // namespace

// Widens a 16-bit float exactly: the exponent's bias goes from 15 to 127 and the 10 mantissa bits
// move up by 13. For 0x3c00 the exponent 15 becomes 127 and the mantissa is 0, which gives
// 0x3f800000, or 1.0.
float half_to_float(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1fu;
    uint32_t mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            // Keeps the sign, so negative zero stays negative.
            bits = sign;
        } else {  // subnormal: normalise it
            int e = -1;
            // Shifts until the leading one reaches bit 10 and lowers the exponent to match. For
            // 0x0200 one shift does it: e is 0, the exponent 112, the value 2^-15. For 0x0001 ten
            // shifts leave e at 9, which gives 2^-24. The loop ends because the mantissa is not
            // zero here.
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | (uint32_t(127 - 15 - e) << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7f800000u | (mantissa << 13);  // infinity, or NaN with its payload
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    // Copying the bytes is the defined way to read the bits as a float; a pointer cast would break
    // the aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

OfflineCompositor::~OfflineCompositor() {
    // Without a device init() made nothing. An init() that failed further on leaves the device
    // set, so the objects it had made by then are destroyed below.
    if (!gpu_.device) return;
    if (!gpu_done_with_objects()) return;  // a lost device: its objects are kept, never freed in use
    // Layers go before the pool, because free_layer() returns their descriptor sets to it.
    for (auto& [slot, cache] : layers_) free_layer(cache);
    layers_.clear();
    free_target();
    // The command pool frees the buffer.
    vk::destroy(gpu_.device, fence_, command_pool_, pipeline_, render_pass_, pool_, sampler_, pipeline_layout_,
                set_layout_, fragment_, vertex_);
}

VkResult OfflineCompositor::wait_fence() {
    // With hung_ set the wait reports a timeout at once, which sends the callers down their path
    // for a GPU that does not answer.
    if (hung_) return VK_TIMEOUT;
    return vkWaitForFences(gpu_.device, 1, &fence_, VK_TRUE, fence_wait_ns);
}

// Tells whether objects may be freed. False means that neither the fence nor the queue confirmed
// the end of the work, and in_flight_ then stays set.
bool OfflineCompositor::gpu_done_with_objects() {
    if (!in_flight_) return true;
    if (wait_fence() == VK_SUCCESS) {
        in_flight_ = false;
        return true;
    }
    // The fence never came: wait for the whole queue under its mutex, so no submission still
    // uses what is about to be freed.
    VkResult r;
    // Vulkan requires that no two threads use a queue at once, so a shared queue comes with a
    // mutex. Without one the call is made directly.
    if (gpu_.queue_mutex) {
        std::lock_guard<std::mutex> lock(*gpu_.queue_mutex);
        r = vkQueueWaitIdle(gpu_.queue);
    } else {
        r = vkQueueWaitIdle(gpu_.queue);
    }
    if (r != VK_SUCCESS) return false;
    in_flight_ = false;
    return true;
}

// Returns false so that each failing step of init() can set the error and leave in one statement.
bool OfflineCompositor::fail_init(const char* word, std::string& error) {
    error = std::string("the GPU compositor could not be made (") + word + ")";
    return false;
}

bool OfflineCompositor::init(const FlattenGpu& gpu, std::string& error) {
    gpu_ = gpu;
    if (!gpu.device || !gpu.queue) {
        // Clearing the handles makes the destructor return early, and device_name() and
        // is_software() answer as for no device.
        gpu_ = FlattenGpu{};
        return fail_init("no device", error);
    }
    VkDevice d = gpu.device;
    if (vk::create_shader_module(d, fullscreen_vertex_spirv(), &vertex_) != VK_SUCCESS ||
        vk::create_shader_module(d, layer_fragment_spirv(), &fragment_) != VK_SUCCESS)
        return fail_init("shader", error);

    // Two images per set: the colour texture and, for layers that have one, the separate alpha
    // texture.
    if (vk::make_set_layout(d, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2, set_layout_) != VK_SUCCESS)
        return fail_init("descriptor layout", error);
    if (vk::make_pipeline_layout(d, set_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(LayerPush), pipeline_layout_) !=
        VK_SUCCESS)
        return fail_init("pipeline layout", error);
    if (vk::make_linear_sampler(d, sampler_) != VK_SUCCESS) return fail_init("sampler", error);
    // One set per slot with two images each; prepare_layer() keeps within that number.
    if (vk::make_descriptor_pool(d, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2 * max_slots, max_slots, true, pool_) !=
        VK_SUCCESS)
        return fail_init("descriptor pool", error);

    // The uploads (and the last frame's read-back) come before the pass; its picture is read back.
    const auto deps = vk::pass_dependencies(
        VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT,
        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
        VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
        VK_ACCESS_TRANSFER_READ_BIT);
    // The pass starts from a cleared picture and leaves it in the transfer-source layout, ready
    // for the copy to the read-back buffer.
    if (vk::create_colour_pass(d, VK_FORMAT_R16G16B16A16_SFLOAT, VK_ATTACHMENT_LOAD_OP_CLEAR,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, deps, &render_pass_) != VK_SUCCESS)
        return fail_init("render pass", error);

    vk::PipelineDesc desc;
    desc.vertex = vertex_;
    desc.fragment = fragment_;
    desc.layout = pipeline_layout_;
    desc.render_pass = render_pass_;
    // One pipeline with normal blending serves all layers, which matches the blend value render()
    // pushes.
    desc.blend = &layer_blend_states[layer_blend_normal];
    if (vk::create_pipeline(d, desc, &pipeline_) != VK_SUCCESS) return fail_init("pipeline", error);

    if (vk::make_command_buffer(d, gpu.queue_family, VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, command_pool_,
                                cmd_) != VK_SUCCESS)
        return fail_init(command_pool_ ? "command buffer" : "command pool", error);
    if (vk::make_fence(d, false, fence_) != VK_SUCCESS) return fail_init("fence", error);
    // Set last, so that render() refuses a compositor whose init() stopped half way.
    ready_ = true;
    return true;
}

std::string OfflineCompositor::device_name() const {
    if (!gpu_.physical_device) return {};
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(gpu_.physical_device, &p);
    return p.deviceName;
}

// No device counts as software, so a caller does not take an uninitialised compositor for a real
// GPU.
bool OfflineCompositor::is_software() const {
    if (!gpu_.physical_device) return true;
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(gpu_.physical_device, &p);
    return p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
}

// The hook holds a plain pointer to this object, so the compositor must outlive it.
FlattenGpuHook OfflineCompositor::hook() {
    return [this](int32_t width, int32_t height, const std::vector<media::FlatGpuLayer>& layers,
                  std::vector<float>& out, std::string& error) { return render(width, height, layers, out, error); };
}

// The framebuffer refers to the image view and is destroyed before it. Zeroed sizes make
// prepare_target() build anew, and its failure paths use this to drop a partly built target.
void OfflineCompositor::free_target() {
    VkDevice d = gpu_.device;
    vk::free_buffer(d, readback_, readback_memory_, readback_mapped_);
    readback_mapped_ = nullptr;
    vk::destroy(d, framebuffer_);
    vk::free_image(d, target_, target_memory_, target_view_);
    target_width_ = target_height_ = 0;
}

// Reuses the target while the size is unchanged. Replacing it is allowed because render() does not
// return successfully before the fence, so no frame still draws into the old one.
bool OfflineCompositor::prepare_target(int32_t width, int32_t height, std::string& error) {
    if (target_ && width == target_width_ && height == target_height_) return true;
    free_target();
    VkDevice d = gpu_.device;
    const vk::Made image = vk::make_image(gpu_.physical_device, d, VK_FORMAT_R16G16B16A16_SFLOAT, uint32_t(width),
                                          uint32_t(height),
                                          VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                          VK_IMAGE_ASPECT_COLOR_BIT, target_, target_memory_, target_view_);
    if (!image) {
        free_target();
        error = image.failed == vk::Made::object   ? "could not make the target image"
                : image.failed == vk::Made::memory ? "no GPU memory for the target"
                                                   : "could not make the target view";
        return false;
    }
    if (vk::make_framebuffer(d, render_pass_, {&target_view_, 1}, uint32_t(width), uint32_t(height), framebuffer_) !=
        VK_SUCCESS) {
        free_target();
        error = "could not make the framebuffer";
        return false;
    }
    VkMemoryPropertyFlags flags = 0;
    // Four half floats per pixel make 8 bytes: a 1920x1080 picture takes 16,588,800. The size is
    // computed in 64 bits so that large pictures do not overflow.
    if (!vk::make_buffer(gpu_.physical_device, d, VkDeviceSize(width) * VkDeviceSize(height) * 8,
                         VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::Memory::readback, readback_, readback_memory_,
                         &readback_mapped_, &flags)) {
        free_target();
        error = "could not make the readback buffer";
        return false;
    }
    // The kind of memory found decides how render() reads it: memory that is not coherent must be
    // invalidated first, and uncached memory is copied out in one pass.
    readback_cached_ = (flags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) != 0;
    readback_coherent_ = (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    target_width_ = width;
    target_height_ = height;
    ++counts_.targets;
    return true;
}

void OfflineCompositor::free_texture(Texture& t) {
    VkDevice d = gpu_.device;
    vk::free_buffer(d, t.staging, t.staging_memory, t.mapped);
    vk::free_image(d, t.image, t.memory, t.view);
    // Back to the defaults, so that no freed handle or mapped pointer is left in the cache.
    t = Texture{};
}

// Gives the set back to the pool, then frees both textures. The GPU must be done with them.
void OfflineCompositor::free_layer(LayerCache& cache) {
    if (cache.set) vkFreeDescriptorSets(gpu_.device, pool_, 1, &cache.set);
    cache.set = VK_NULL_HANDLE;
    for (Texture& t : cache.textures) free_texture(t);
}

// Makes sure the slot has images, staging buffers and a descriptor set that fit this layer, and
// rebuilds them when the texture count, kind or size has changed. The caller has checked that
// there is at least one texture.
bool OfflineCompositor::prepare_layer(const media::FlatGpuLayer& layer, std::string& error) {
    const std::vector<HapTexture>& textures = *layer.textures;
    // The shader's set has two images, so further textures are ignored.
    const int32_t count = int32_t(std::min<size_t>(textures.size(), 2));
    LayerCache& cache = layers_[layer.slot];
    if (cache.set && cache.count == count && cache.kind == textures[0].format && cache.width == layer.width &&
        cache.height == layer.height)
        return true;
    free_layer(cache);
    cache.count = count;
    cache.kind = textures[0].format;
    cache.width = layer.width;
    cache.height = layer.height;
    // Marks the new images as holding no picture; render() skips an upload only for a matching
    // frame number of 0 or more.
    cache.frame = -2;
    cache.sent = nullptr;
    VkDevice d = gpu_.device;
    // Removes the slot's entry together with its objects, so the cache reference is dead
    // afterwards and the caller must return at once.
    auto fail = [&](const char* text) {
        free_layer(cache);
        layers_.erase(layer.slot);
        error = text;
        return false;
    };
    for (int32_t i = 0; i < count; ++i) {
        Texture& t = cache.textures[i];
        const uint8_t kind = textures[size_t(i)].format;
        // Block-compressed images consist of 4x4 pixel blocks, so both sides are rounded up to a
        // multiple of 4: 1921 becomes 1924 and 1080 stays. A size below 1 counts as 1, which gives
        // one block.
        t.padded_width = (uint32_t(std::max(layer.width, 1)) + 3) & ~3u;
        t.padded_height = (uint32_t(std::max(layer.height, 1)) + 3) & ~3u;
        const VkFormat format = texture_format(kind);
        if (format == VK_FORMAT_UNDEFINED) return fail("could not make a layer image (BC textures?)");
        const vk::Made image = vk::make_image(gpu_.physical_device, d, format, t.padded_width, t.padded_height,
                                              VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                              VK_IMAGE_ASPECT_COLOR_BIT, t.image, t.memory, t.view);
        if (!image)
            return fail(image.failed == vk::Made::object   ? "could not make a layer image (BC textures?)"
                        : image.failed == vk::Made::memory ? "no GPU memory for a layer"
                                                           : "could not make a layer view");
        // BC1 and BC4 take 8 bytes per 4x4 block, BC3 and BC7 take 16. A 1920x1080 layer has 480 x
        // 270 blocks, so 1,036,800 or 2,073,600 bytes.
        t.bytes = uint64_t(t.padded_width / 4) * (t.padded_height / 4) * ((kind == 0 || kind == 3) ? 8u : 16u);
        if (!vk::make_buffer(gpu_.physical_device, d, t.bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, vk::Memory::host,
                             t.staging, t.staging_memory, &t.mapped))
            return fail("could not make a staging buffer");
    }
    // The pool holds one set per slot; a driver that would hand out more is not asked.
    size_t sets = 0;
    // This layer's own set was released by free_layer() above, so it does not count against the
    // limit.
    for (const auto& [slot, other] : layers_) sets += other.set ? 1 : 0;
    if (sets >= max_slots) return fail("out of descriptor sets");
    // Both bindings need a valid image, so a layer with a single texture binds it twice; the
    // shader mode tells them apart.
    const VkImageView views[2] = {cache.textures[0].view, cache.textures[count > 1 ? 1 : 0].view};
    if (vk::make_sampled_set(d, pool_, set_layout_, sampler_, views, cache.set) != VK_SUCCESS)
        return fail("out of descriptor sets");
    ++counts_.layer_caches;
    return true;
}

bool OfflineCompositor::render(int32_t width, int32_t height, const std::vector<media::FlatGpuLayer>& layers,
                               std::vector<float>& out, std::string& error) {
    if (!ready_) {
        error = "the GPU compositor is not ready";
        return false;
    }
    if (width < 1 || height < 1) {
        error = "no picture size";
        return false;
    }
    // Target and layers are prepared before recording starts, as this step may free and replace
    // objects that the command buffer will refer to.
    if (!prepare_target(width, height, error)) return false;
    for (const media::FlatGpuLayer& layer : layers) {
        if (!layer.textures || layer.textures->empty()) {
            error = "a layer has no textures";
            return false;
        }
        if (!prepare_layer(layer, error)) return false;
    }

    // The buffer can be reset because the previous frame was waited for; after a failed wait
    // ready_ is false and this point is not reached.
    vkResetCommandBuffer(cmd_, 0);
    vk::begin_one_time(cmd_);
    for (const media::FlatGpuLayer& layer : layers) {
        LayerCache& cache = layers_[layer.slot];
        // A still picture is uploaded once: the same frame number and the same texture list mean
        // that the image already holds it. A negative frame number is uploaded each time.
        if (layer.frame >= 0 && layer.frame == cache.frame && cache.sent == layer.textures) continue;
        for (int32_t i = 0; i < cache.count; ++i) {
            Texture& t = cache.textures[i];
            const std::vector<uint8_t>& bytes = (*layer.textures)[size_t(i)].bytes;
            // Copies no more than the staging buffer holds and no more than the data has, so a
            // size mismatch cannot run past either.
            std::memcpy(t.mapped, bytes.data(), size_t(std::min<uint64_t>(bytes.size(), t.bytes)));
            VkBufferImageCopy copy{};
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            // The padded size, because the staging data consists of whole 4x4 blocks.
            copy.imageExtent = {t.padded_width, t.padded_height, 1};
            vk::upload_to_sampled(cmd_, t.staging, t.image, !t.never_written, {&copy, 1});
            t.never_written = false;
            ++counts_.uploads;
        }
        cache.frame = layer.frame;
        cache.sent = layer.textures;
    }

    // All zero, so places no layer covers come back as transparent black.
    const VkClearValue clear{};
    vk::begin_pass(cmd_, render_pass_, framebuffer_, uint32_t(width), uint32_t(height), {&clear, 1});
    vk::set_viewport(cmd_, uint32_t(width), uint32_t(height));
    vkCmdBindPipeline(cmd_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
    // Layers are drawn in list order, so a later one lies over the earlier ones.
    for (const media::FlatGpuLayer& layer : layers) {
        const LayerCache& cache = layers_[layer.slot];
        vkCmdBindDescriptorSets(cmd_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1, &cache.set, 0, nullptr);
        LayerPush push;
        static_assert(sizeof push.transform == sizeof layer.transform);
        std::memcpy(&push.transform, layer.transform, sizeof push.transform);
        // std::clamp would pass NaN through, because its comparisons are false, so NaN is turned
        // into 0 first and the layer is invisible.
        push.opacity = std::isnan(layer.opacity) ? 0.0f : std::clamp(layer.opacity, 0.0f, 1.0f);
        push.mode = float(shader_mode(cache.kind, size_t(cache.count)));
        // Limits sampling to the real picture inside the padded texture: 1921 of 1924 columns give
        // about 0.998, which keeps the padding out of view.
        push.uv_scale[0] = float(layer.width) / float(cache.textures[0].padded_width);
        push.uv_scale[1] = float(layer.height) / float(cache.textures[0].padded_height);
        push.blend = float(layer_blend_normal);
        vkCmdPushConstants(cmd_, pipeline_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, &push);
        // Three vertices and no vertex buffer: the vertex shader makes one triangle that covers
        // the picture.
        vkCmdDraw(cmd_, 3, 1, 0, 0);
    }
    vkCmdEndRenderPass(cmd_);
    vk::copy_to_host(cmd_, target_, uint32_t(width), uint32_t(height), readback_);
    vkEndCommandBuffer(cmd_);

    // Vulkan wants the fence unsignalled at submission, and the last frame left it signalled.
    vkResetFences(gpu_.device, 1, &fence_);
    const VkResult submitted = vk::submit_one(gpu_.queue, gpu_.queue_mutex, cmd_, fence_);
    // Nothing reached the GPU, so in_flight_ stays false and the compositor may be used again.
    if (submitted != VK_SUCCESS) {
        error = "submitting to the GPU failed (" + std::to_string(int(submitted)) + ")";
        return false;
    }
    in_flight_ = true;
    const VkResult r = wait_fence();
    if (r != VK_SUCCESS) {
        ready_ = false;  // in_flight_ stays set: the destructor must not free what may be in use
        error = "the GPU did not finish a frame (" + std::to_string(int(r)) + ")";
        return false;
    }
    in_flight_ = false;
    const size_t values = size_t(width) * size_t(height) * 4;
    // Without this the CPU could read stale cache contents instead of what the GPU wrote.
    if (!readback_coherent_) vk::invalidate(gpu_.device, readback_memory_);
    out.resize(values);
    const uint16_t* halves = static_cast<const uint16_t*>(readback_mapped_);
    if (!readback_cached_) {  // uncached memory is slow to read piecemeal: one pass out first
        scratch_.resize(values);
        std::memcpy(scratch_.data(), halves, values * sizeof(uint16_t));
        halves = scratch_.data();
    }
    // Four values per pixel, row after row, in the channel order of the target.
    for (size_t i = 0; i < values; ++i) out[i] = half_to_float(halves[i]);
    return true;
}

}  // namespace vh
