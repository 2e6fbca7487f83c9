#include "media/flatten/offline_compositor.h"

#include "output/layer_shader.h"
#include "output/test_patterns.h"
#include "output/vk_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vh {

namespace {

constexpr uint64_t fence_wait_ns = 10'000'000'000ull;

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

int shader_mode(uint8_t kind, size_t textures) {
    if (kind == 2) return textures >= 2 ? layer_mode_ycocg_alpha : layer_mode_ycocg;
    if (kind == 3) return layer_mode_alpha_only;
    return layer_mode_colour;
}

}  // namespace

float half_to_float(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1fu;
    uint32_t mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {  // subnormal: normalise it
            int e = -1;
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
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

OfflineCompositor::~OfflineCompositor() {
    if (!gpu_.device) return;
    if (!gpu_done_with_objects()) return;  // a lost device: its objects are kept, never freed in use
    for (auto& [slot, cache] : layers_) free_layer(cache);
    layers_.clear();
    free_target();
    VkDevice d = gpu_.device;
    if (fence_) vkDestroyFence(d, fence_, nullptr);
    if (command_pool_) vkDestroyCommandPool(d, command_pool_, nullptr);  // frees the buffer
    if (pipeline_) vkDestroyPipeline(d, pipeline_, nullptr);
    if (render_pass_) vkDestroyRenderPass(d, render_pass_, nullptr);
    if (pool_) vkDestroyDescriptorPool(d, pool_, nullptr);
    if (sampler_) vkDestroySampler(d, sampler_, nullptr);
    if (pipeline_layout_) vkDestroyPipelineLayout(d, pipeline_layout_, nullptr);
    if (set_layout_) vkDestroyDescriptorSetLayout(d, set_layout_, nullptr);
    if (fragment_) vkDestroyShaderModule(d, fragment_, nullptr);
    if (vertex_) vkDestroyShaderModule(d, vertex_, nullptr);
}

VkResult OfflineCompositor::wait_fence() {
    if (hung_) return VK_TIMEOUT;
    return vkWaitForFences(gpu_.device, 1, &fence_, VK_TRUE, fence_wait_ns);
}

bool OfflineCompositor::gpu_done_with_objects() {
    if (!in_flight_) return true;
    if (wait_fence() == VK_SUCCESS) {
        in_flight_ = false;
        return true;
    }
    // The fence never came: wait for the whole queue under its mutex, so no submission still
    // uses what is about to be freed.
    VkResult r;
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

int OfflineCompositor::find_memory(uint32_t type_bits, VkMemoryPropertyFlags want) const {
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(gpu_.physical_device, &props);
    for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
        if ((type_bits & (1u << i)) && (props.memoryTypes[i].propertyFlags & want) == want) return int(i);
    return -1;
}

bool OfflineCompositor::fail_init(const char* word, std::string& error) {
    error = std::string("the GPU compositor could not be made (") + word + ")";
    return false;
}

bool OfflineCompositor::init(const FlattenGpu& gpu, std::string& error) {
    gpu_ = gpu;
    if (!gpu.device || !gpu.queue) {
        gpu_ = FlattenGpu{};
        return fail_init("no device", error);
    }
    VkDevice d = gpu.device;
    if (vk::create_shader_module(d, fullscreen_vertex_spirv(), &vertex_) != VK_SUCCESS ||
        vk::create_shader_module(d, layer_fragment_spirv(), &fragment_) != VK_SUCCESS)
        return fail_init("shader", error);

    VkDescriptorSetLayoutBinding bindings[2]{};
    for (uint32_t i = 0; i < 2; ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    VkDescriptorSetLayoutCreateInfo sl{};
    sl.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    sl.bindingCount = 2;
    sl.pBindings = bindings;
    if (vkCreateDescriptorSetLayout(d, &sl, nullptr, &set_layout_) != VK_SUCCESS) {
        set_layout_ = VK_NULL_HANDLE;
        return fail_init("descriptor layout", error);
    }

    VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(LayerPush)};
    VkPipelineLayoutCreateInfo pl{};
    pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &set_layout_;
    pl.pushConstantRangeCount = 1;
    pl.pPushConstantRanges = &range;
    if (vkCreatePipelineLayout(d, &pl, nullptr, &pipeline_layout_) != VK_SUCCESS) {
        pipeline_layout_ = VK_NULL_HANDLE;
        return fail_init("pipeline layout", error);
    }

    VkSamplerCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    si.magFilter = si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.minLod = si.maxLod = 0;
    if (vkCreateSampler(d, &si, nullptr, &sampler_) != VK_SUCCESS) {
        sampler_ = VK_NULL_HANDLE;
        return fail_init("sampler", error);
    }

    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2 * max_slots};
    VkDescriptorPoolCreateInfo dp{};
    dp.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    dp.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    dp.maxSets = max_slots;
    dp.poolSizeCount = 1;
    dp.pPoolSizes = &size;
    if (vkCreateDescriptorPool(d, &dp, nullptr, &pool_) != VK_SUCCESS) {
        pool_ = VK_NULL_HANDLE;
        return fail_init("descriptor pool", error);
    }

    VkSubpassDependency deps[2]{};
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[0].srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    if (vk::create_colour_pass(d, VK_FORMAT_R16G16B16A16_SFLOAT, VK_ATTACHMENT_LOAD_OP_CLEAR,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, deps, &render_pass_) != VK_SUCCESS)
        return fail_init("render pass", error);

    vk::PipelineDesc desc;
    desc.vertex = vertex_;
    desc.fragment = fragment_;
    desc.layout = pipeline_layout_;
    desc.render_pass = render_pass_;
    desc.blend = &layer_blend_states[layer_blend_normal];
    if (vk::create_pipeline(d, desc, &pipeline_) != VK_SUCCESS) return fail_init("pipeline", error);

    VkCommandPoolCreateInfo cp{};
    cp.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    cp.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    cp.queueFamilyIndex = gpu.queue_family;
    if (vkCreateCommandPool(d, &cp, nullptr, &command_pool_) != VK_SUCCESS) {
        command_pool_ = VK_NULL_HANDLE;
        return fail_init("command pool", error);
    }
    VkCommandBufferAllocateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cb.commandPool = command_pool_;
    cb.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cb.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(d, &cb, &cmd_) != VK_SUCCESS) {
        cmd_ = VK_NULL_HANDLE;
        return fail_init("command buffer", error);
    }
    VkFenceCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (vkCreateFence(d, &fi, nullptr, &fence_) != VK_SUCCESS) {
        fence_ = VK_NULL_HANDLE;
        return fail_init("fence", error);
    }
    ready_ = true;
    return true;
}

std::string OfflineCompositor::device_name() const {
    if (!gpu_.physical_device) return {};
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(gpu_.physical_device, &p);
    return p.deviceName;
}

bool OfflineCompositor::is_software() const {
    if (!gpu_.physical_device) return true;
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(gpu_.physical_device, &p);
    return p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
}

FlattenGpuHook OfflineCompositor::hook() {
    return [this](int32_t width, int32_t height, const std::vector<media::FlatGpuLayer>& layers,
                  std::vector<float>& out, std::string& error) { return render(width, height, layers, out, error); };
}

void OfflineCompositor::free_target() {
    VkDevice d = gpu_.device;
    if (readback_mapped_) vkUnmapMemory(d, readback_memory_);
    if (readback_) vkDestroyBuffer(d, readback_, nullptr);
    if (readback_memory_) vkFreeMemory(d, readback_memory_, nullptr);
    if (framebuffer_) vkDestroyFramebuffer(d, framebuffer_, nullptr);
    if (target_view_) vkDestroyImageView(d, target_view_, nullptr);
    if (target_) vkDestroyImage(d, target_, nullptr);
    if (target_memory_) vkFreeMemory(d, target_memory_, nullptr);
    readback_mapped_ = nullptr;
    readback_ = VK_NULL_HANDLE;
    readback_memory_ = VK_NULL_HANDLE;
    framebuffer_ = VK_NULL_HANDLE;
    target_view_ = VK_NULL_HANDLE;
    target_ = VK_NULL_HANDLE;
    target_memory_ = VK_NULL_HANDLE;
    target_width_ = target_height_ = 0;
}

bool OfflineCompositor::prepare_target(int32_t width, int32_t height, std::string& error) {
    if (target_ && width == target_width_ && height == target_height_) return true;
    free_target();
    VkDevice d = gpu_.device;
    VkImageCreateInfo ic{};
    ic.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ic.imageType = VK_IMAGE_TYPE_2D;
    ic.format = VK_FORMAT_R16G16B16A16_SFLOAT;
    ic.extent = {uint32_t(width), uint32_t(height), 1};
    ic.mipLevels = ic.arrayLayers = 1;
    ic.samples = VK_SAMPLE_COUNT_1_BIT;
    ic.tiling = VK_IMAGE_TILING_OPTIMAL;
    ic.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    ic.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(d, &ic, nullptr, &target_) != VK_SUCCESS) {
        target_ = VK_NULL_HANDLE;
        error = "could not make the target image";
        return false;
    }
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(d, target_, &req);
    int type = find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) type = find_memory(req.memoryTypeBits, 0);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = uint32_t(type);
    if (type < 0 || vkAllocateMemory(d, &ai, nullptr, &target_memory_) != VK_SUCCESS ||
        vkBindImageMemory(d, target_, target_memory_, 0) != VK_SUCCESS) {
        free_target();
        error = "no GPU memory for the target";
        return false;
    }
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = target_;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = ic.format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vkCreateImageView(d, &vi, nullptr, &target_view_) != VK_SUCCESS) {
        target_view_ = VK_NULL_HANDLE;
        free_target();
        error = "could not make the target view";
        return false;
    }
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = render_pass_;
    fb.attachmentCount = 1;
    fb.pAttachments = &target_view_;
    fb.width = uint32_t(width);
    fb.height = uint32_t(height);
    fb.layers = 1;
    if (vkCreateFramebuffer(d, &fb, nullptr, &framebuffer_) != VK_SUCCESS) {
        framebuffer_ = VK_NULL_HANDLE;
        free_target();
        error = "could not make the framebuffer";
        return false;
    }
    VkBufferCreateInfo bc{};
    bc.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bc.size = VkDeviceSize(width) * VkDeviceSize(height) * 8;
    bc.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    bc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    bool ok = vkCreateBuffer(d, &bc, nullptr, &readback_) == VK_SUCCESS;
    if (!ok) readback_ = VK_NULL_HANDLE;
    if (ok) {
        vkGetBufferMemoryRequirements(d, readback_, &req);
        const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        const VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        const VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        type = find_memory(req.memoryTypeBits, visible | coherent | cached);
        if (type < 0) type = find_memory(req.memoryTypeBits, visible | cached);
        if (type < 0) type = find_memory(req.memoryTypeBits, visible | coherent);
        ok = type >= 0;
        if (ok) {
            VkPhysicalDeviceMemoryProperties props{};
            vkGetPhysicalDeviceMemoryProperties(gpu_.physical_device, &props);
            const VkMemoryPropertyFlags flags = props.memoryTypes[type].propertyFlags;
            readback_cached_ = (flags & cached) != 0;
            readback_coherent_ = (flags & coherent) != 0;
            ai.allocationSize = req.size;
            ai.memoryTypeIndex = uint32_t(type);
            ok = vkAllocateMemory(d, &ai, nullptr, &readback_memory_) == VK_SUCCESS;
            if (!ok) readback_memory_ = VK_NULL_HANDLE;
        }
        ok = ok && vkBindBufferMemory(d, readback_, readback_memory_, 0) == VK_SUCCESS &&
             vkMapMemory(d, readback_memory_, 0, VK_WHOLE_SIZE, 0, &readback_mapped_) == VK_SUCCESS;
    }
    if (!ok) {
        readback_mapped_ = nullptr;
        free_target();
        error = "could not make the readback buffer";
        return false;
    }
    target_width_ = width;
    target_height_ = height;
    ++counts_.targets;
    return true;
}

void OfflineCompositor::free_texture(Texture& t) {
    VkDevice d = gpu_.device;
    if (t.mapped) vkUnmapMemory(d, t.staging_memory);
    if (t.staging) vkDestroyBuffer(d, t.staging, nullptr);
    if (t.staging_memory) vkFreeMemory(d, t.staging_memory, nullptr);
    if (t.view) vkDestroyImageView(d, t.view, nullptr);
    if (t.image) vkDestroyImage(d, t.image, nullptr);
    if (t.memory) vkFreeMemory(d, t.memory, nullptr);
    t = Texture{};
}

void OfflineCompositor::free_layer(LayerCache& cache) {
    if (cache.set) vkFreeDescriptorSets(gpu_.device, pool_, 1, &cache.set);
    cache.set = VK_NULL_HANDLE;
    for (Texture& t : cache.textures) free_texture(t);
}

bool OfflineCompositor::prepare_layer(const media::FlatGpuLayer& layer, std::string& error) {
    const std::vector<HapTexture>& textures = *layer.textures;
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
    cache.frame = -2;
    cache.sent = nullptr;
    VkDevice d = gpu_.device;
    auto fail = [&](const char* text) {
        free_layer(cache);
        layers_.erase(layer.slot);
        error = text;
        return false;
    };
    for (int32_t i = 0; i < count; ++i) {
        Texture& t = cache.textures[i];
        const uint8_t kind = textures[size_t(i)].format;
        t.padded_width = (uint32_t(std::max(layer.width, 1)) + 3) & ~3u;
        t.padded_height = (uint32_t(std::max(layer.height, 1)) + 3) & ~3u;
        VkImageCreateInfo ic{};
        ic.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        ic.imageType = VK_IMAGE_TYPE_2D;
        ic.format = texture_format(kind);
        ic.extent = {t.padded_width, t.padded_height, 1};
        ic.mipLevels = ic.arrayLayers = 1;
        ic.samples = VK_SAMPLE_COUNT_1_BIT;
        ic.tiling = VK_IMAGE_TILING_OPTIMAL;
        ic.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        ic.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (ic.format == VK_FORMAT_UNDEFINED || vkCreateImage(d, &ic, nullptr, &t.image) != VK_SUCCESS) {
            t.image = VK_NULL_HANDLE;
            return fail("could not make a layer image (BC textures?)");
        }
        VkMemoryRequirements req{};
        vkGetImageMemoryRequirements(d, t.image, &req);
        int type = find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (type < 0) type = find_memory(req.memoryTypeBits, 0);
        VkMemoryAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        ai.allocationSize = req.size;
        ai.memoryTypeIndex = uint32_t(type);
        if (type < 0 || vkAllocateMemory(d, &ai, nullptr, &t.memory) != VK_SUCCESS) {
            t.memory = VK_NULL_HANDLE;
            return fail("no GPU memory for a layer");
        }
        if (vkBindImageMemory(d, t.image, t.memory, 0) != VK_SUCCESS) return fail("no GPU memory for a layer");
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = t.image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = ic.format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (vkCreateImageView(d, &vi, nullptr, &t.view) != VK_SUCCESS) {
            t.view = VK_NULL_HANDLE;
            return fail("could not make a layer view");
        }
        t.bytes = uint64_t(t.padded_width / 4) * (t.padded_height / 4) * ((kind == 0 || kind == 3) ? 8u : 16u);
        VkBufferCreateInfo bc{};
        bc.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bc.size = t.bytes;
        bc.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        bc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        bool ok = vkCreateBuffer(d, &bc, nullptr, &t.staging) == VK_SUCCESS;
        if (!ok) t.staging = VK_NULL_HANDLE;
        if (ok) {
            vkGetBufferMemoryRequirements(d, t.staging, &req);
            type = find_memory(req.memoryTypeBits,
                               VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
            ai.allocationSize = req.size;
            ai.memoryTypeIndex = uint32_t(type);
            ok = type >= 0 && vkAllocateMemory(d, &ai, nullptr, &t.staging_memory) == VK_SUCCESS;
            if (!ok) t.staging_memory = VK_NULL_HANDLE;
            ok = ok && vkBindBufferMemory(d, t.staging, t.staging_memory, 0) == VK_SUCCESS &&
                 vkMapMemory(d, t.staging_memory, 0, VK_WHOLE_SIZE, 0, &t.mapped) == VK_SUCCESS;
            if (!ok) t.mapped = nullptr;
        }
        if (!ok) return fail("could not make a staging buffer");
    }
    // The pool holds one set per slot; a driver that would hand out more is not asked.
    size_t sets = 0;
    for (const auto& [slot, other] : layers_) sets += other.set ? 1 : 0;
    if (sets >= max_slots) return fail("out of descriptor sets");
    VkDescriptorSetAllocateInfo da{};
    da.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    da.descriptorPool = pool_;
    da.descriptorSetCount = 1;
    da.pSetLayouts = &set_layout_;
    if (vkAllocateDescriptorSets(d, &da, &cache.set) != VK_SUCCESS) {
        cache.set = VK_NULL_HANDLE;
        return fail("out of descriptor sets");
    }
    VkDescriptorImageInfo images[2]{};
    for (int i = 0; i < 2; ++i) {
        images[i].sampler = sampler_;
        images[i].imageView = cache.textures[i < count ? i : 0].view;
        images[i].imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    }
    VkWriteDescriptorSet w[2]{};
    for (uint32_t i = 0; i < 2; ++i) {
        w[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w[i].dstSet = cache.set;
        w[i].dstBinding = i;
        w[i].descriptorCount = 1;
        w[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w[i].pImageInfo = &images[i];
    }
    vkUpdateDescriptorSets(d, 2, w, 0, nullptr);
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
    if (!prepare_target(width, height, error)) return false;
    for (const media::FlatGpuLayer& layer : layers) {
        if (!layer.textures || layer.textures->empty()) {
            error = "a layer has no textures";
            return false;
        }
        if (!prepare_layer(layer, error)) return false;
    }

    vkResetCommandBuffer(cmd_, 0);
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd_, &bi);
    for (const media::FlatGpuLayer& layer : layers) {
        LayerCache& cache = layers_[layer.slot];
        if (layer.frame >= 0 && layer.frame == cache.frame && cache.sent == layer.textures) continue;
        for (int32_t i = 0; i < cache.count; ++i) {
            Texture& t = cache.textures[i];
            const std::vector<uint8_t>& bytes = (*layer.textures)[size_t(i)].bytes;
            std::memcpy(t.mapped, bytes.data(), size_t(std::min<uint64_t>(bytes.size(), t.bytes)));
            vk::image_barrier(cmd_, t.image,
                              t.never_written ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0,
                              VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
            VkBufferImageCopy copy{};
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {t.padded_width, t.padded_height, 1};
            vkCmdCopyBufferToImage(cmd_, t.staging, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
            vk::image_barrier(cmd_, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                              VK_ACCESS_SHADER_READ_BIT);
            t.never_written = false;
            ++counts_.uploads;
        }
        cache.frame = layer.frame;
        cache.sent = layer.textures;
    }

    VkClearValue clear{};
    VkRenderPassBeginInfo rb{};
    rb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rb.renderPass = render_pass_;
    rb.framebuffer = framebuffer_;
    rb.renderArea.extent = {uint32_t(width), uint32_t(height)};
    rb.clearValueCount = 1;
    rb.pClearValues = &clear;
    vkCmdBeginRenderPass(cmd_, &rb, VK_SUBPASS_CONTENTS_INLINE);
    VkViewport viewport{0, 0, float(width), float(height), 0, 1};
    VkRect2D scissor{{0, 0}, {uint32_t(width), uint32_t(height)}};
    vkCmdSetViewport(cmd_, 0, 1, &viewport);
    vkCmdSetScissor(cmd_, 0, 1, &scissor);
    vkCmdBindPipeline(cmd_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
    for (const media::FlatGpuLayer& layer : layers) {
        const LayerCache& cache = layers_[layer.slot];
        vkCmdBindDescriptorSets(cmd_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1, &cache.set, 0, nullptr);
        LayerPush push;
        static_assert(sizeof push.transform == sizeof layer.transform);
        std::memcpy(&push.transform, layer.transform, sizeof push.transform);
        push.opacity = std::isnan(layer.opacity) ? 0.0f : std::clamp(layer.opacity, 0.0f, 1.0f);
        push.mode = float(shader_mode(cache.kind, size_t(cache.count)));
        push.uv_scale[0] = float(layer.width) / float(cache.textures[0].padded_width);
        push.uv_scale[1] = float(layer.height) / float(cache.textures[0].padded_height);
        push.blend = float(layer_blend_normal);
        vkCmdPushConstants(cmd_, pipeline_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, &push);
        vkCmdDraw(cmd_, 3, 1, 0, 0);
    }
    vkCmdEndRenderPass(cmd_);
    VkBufferImageCopy back{};
    back.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    back.imageExtent = {uint32_t(width), uint32_t(height), 1};
    vkCmdCopyImageToBuffer(cmd_, target_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_, 1, &back);
    VkBufferMemoryBarrier host{};
    host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    host.srcQueueFamilyIndex = host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    host.buffer = readback_;
    host.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &host,
                         0, nullptr);
    vkEndCommandBuffer(cmd_);

    vkResetFences(gpu_.device, 1, &fence_);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd_;
    VkResult r;
    if (gpu_.queue_mutex) {
        std::lock_guard<std::mutex> lock(*gpu_.queue_mutex);
        r = vkQueueSubmit(gpu_.queue, 1, &submit, fence_);
    } else {
        r = vkQueueSubmit(gpu_.queue, 1, &submit, fence_);
    }
    if (r != VK_SUCCESS) {
        error = "submitting to the GPU failed (" + std::to_string(int(r)) + ")";
        return false;
    }
    in_flight_ = true;
    r = wait_fence();
    if (r != VK_SUCCESS) {
        ready_ = false;  // in_flight_ stays set: the destructor must not free what may be in use
        error = "the GPU did not finish a frame (" + std::to_string(int(r)) + ")";
        return false;
    }
    in_flight_ = false;
    const size_t values = size_t(width) * size_t(height) * 4;
    if (!readback_coherent_) {
        VkMappedMemoryRange range{};
        range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
        range.memory = readback_memory_;
        range.size = VK_WHOLE_SIZE;
        vkInvalidateMappedMemoryRanges(gpu_.device, 1, &range);
    }
    out.resize(values);
    const uint16_t* halves = static_cast<const uint16_t*>(readback_mapped_);
    if (!readback_cached_) {  // uncached memory is slow to read piecemeal: one pass out first
        scratch_.resize(values);
        std::memcpy(scratch_.data(), halves, values * sizeof(uint16_t));
        halves = scratch_.data();
    }
    for (size_t i = 0; i < values; ++i) out[i] = half_to_float(halves[i]);
    return true;
}

}  // namespace vh
