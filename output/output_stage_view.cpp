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
    float view_proj[16];
    float colour[4];
    float mode;
    float pad[3];
};
static_assert(sizeof(StagePush) == 96, "the scene pipelines' push range");

constexpr double kStageDrawInterval = 0.0323333;
constexpr double kStageRetrySeconds = 1.0;
// While the screen pictures it shows are still being brought up to date (a few a step), the
// view waits for them, so that many screens cost one drawing of it and not one per few
// pictures; but never longer than this.
constexpr double kStageWaitSeconds = 0.5;
constexpr VkDeviceSize kStageVertexBytes = 327680;
constexpr VkDeviceSize kDotShapeBytes = 24 * 16;

std::string stage_size_text(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

template <size_t N>
VkShaderModule stage_module(VkDevice device, const uint32_t (&code)[N]) {
    VkShaderModule module = VK_NULL_HANDLE;
    vk::create_shader_module(device, std::span<const uint32_t>(code, N), &module);
    return module;
}

VkRenderPass colour_depth_pass(VkDevice device, VkFormat depth_format) {
    VkAttachmentDescription att[2]{};
    att[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    att[0].samples = VK_SAMPLE_COUNT_1_BIT;
    att[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    att[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    att[0].finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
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
    VkSubpassDependency deps[2]{};
    // Earlier reads of these images (the glow passes of this frame's last draw) come first.
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                           VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                           VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    deps[0].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                            VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT;
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    deps[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    VkRenderPassCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    ci.attachmentCount = 2;
    ci.pAttachments = att;
    ci.subpassCount = 1;
    ci.pSubpasses = &sub;
    ci.dependencyCount = 2;
    ci.pDependencies = deps;
    VkRenderPass pass = VK_NULL_HANDLE;
    if (vkCreateRenderPass(device, &ci, nullptr, &pass) != VK_SUCCESS) return VK_NULL_HANDLE;
    return pass;
}

VkRenderPass glow_colour_pass(VkDevice device, bool to_copy) {
    VkSubpassDependency deps[2]{};
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    // The previous pass wrote what this one samples; an earlier pass read what this one writes.
    deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                           VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[0].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT;
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstStageMask = to_copy ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    deps[1].dstAccessMask = to_copy ? VK_ACCESS_TRANSFER_READ_BIT : VK_ACCESS_SHADER_READ_BIT;
    VkRenderPass pass = VK_NULL_HANDLE;
    if (vk::create_colour_pass(device, VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                               to_copy ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                               {deps, 2}, &pass) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return pass;
}

// A scene or glow pipeline; null when it could not be made.
VkPipeline stage_pipeline(VkDevice device, VkShaderModule vertex, VkShaderModule fragment, VkPipelineLayout layout,
                          VkRenderPass pass, const VkPipelineVertexInputStateCreateInfo* input,
                          VkPrimitiveTopology topology, bool depth) {
    vk::PipelineDesc d;
    d.vertex = vertex;
    d.fragment = fragment;
    d.layout = layout;
    d.render_pass = pass;
    d.vertex_input = input;
    d.topology = topology;
    d.depth_test = depth;
    VkPipeline pipeline = VK_NULL_HANDLE;
    vk::create_pipeline(device, d, &pipeline);
    return pipeline;
}

VkFramebuffer stage_framebuffer(VkDevice device, VkRenderPass pass, std::initializer_list<VkImageView> views,
                                uint32_t width, uint32_t height) {
    const std::vector<VkImageView> list(views);
    VkFramebufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    ci.renderPass = pass;
    ci.attachmentCount = static_cast<uint32_t>(list.size());
    ci.pAttachments = list.data();
    ci.width = width;
    ci.height = height;
    ci.layers = 1;
    VkFramebuffer fb = VK_NULL_HANDLE;
    if (vkCreateFramebuffer(device, &ci, nullptr, &fb) != VK_SUCCESS) return VK_NULL_HANDLE;
    return fb;
}

void set_viewport(VkCommandBuffer cmd, int32_t width, int32_t height) {
    VkViewport viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
    VkRect2D scissor{{0, 0}, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
}

}  // namespace

// ---- Shaders and layouts (engine thread, once) ----

bool OutputRenderer::ensure_stage_view_shaders() {
    if (stage_shaders_ready_) return true;
    if (stage_shaders_failed_ || !device_) return false;
    if (!ensure_pattern_renderer() || !ensure_layer_renderer()) {
        stage_shaders_failed_ = true;
        return false;
    }
    auto fail = [&](const char* message) {
        Log::get().error("Stage", message);
        stage_shaders_failed_ = true;
        return false;
    };
    auto& m = stage_modules_;
    m[0] = stage_module(device_, stage_scene_vert_spv);
    m[1] = stage_module(device_, stage_picture_frag_spv);
    m[2] = stage_module(device_, stage_flat_frag_spv);
    m[3] = stage_module(device_, stage_point_vert_spv);
    m[4] = stage_module(device_, stage_point_frag_spv);
    bool ok = m[0] && m[1] && m[2] && m[3] && m[4];
    if (ok) {
        VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(StagePush)};
        VkPipelineLayoutCreateInfo ci{};
        ci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        ci.setLayoutCount = 1;
        ci.pSetLayouts = &layer_set_layout_;
        ci.pushConstantRangeCount = 1;
        ci.pPushConstantRanges = &range;
        ok = vkCreatePipelineLayout(device_, &ci, nullptr, &scene_layout_) == VK_SUCCESS;
        if (!ok) scene_layout_ = VK_NULL_HANDLE;
    }
    if (!ok) return fail("The stage view's shaders could not be made; it is not drawn.");
    m[5] = stage_module(device_, stage_fullscreen_vert_spv);
    m[6] = stage_module(device_, stage_glow_down_frag_spv);
    m[7] = stage_module(device_, stage_glow_blur_frag_spv);
    m[8] = stage_module(device_, stage_composite_frag_spv);
    ok = m[5] && m[6] && m[7] && m[8];
    if (ok) {
        VkDescriptorSetLayoutBinding b[2]{};
        for (uint32_t i = 0; i < 2; ++i)
            b[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo ci{};
        ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        ci.bindingCount = 2;
        ci.pBindings = b;
        ok = vkCreateDescriptorSetLayout(device_, &ci, nullptr, &glow_set_layout_) == VK_SUCCESS;
        if (!ok) glow_set_layout_ = VK_NULL_HANDLE;
    }
    if (!ok) return fail("The stage view's glow shaders could not be made; it is not drawn.");
    VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
    VkPipelineLayoutCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    ci.setLayoutCount = 1;
    ci.pSetLayouts = &glow_set_layout_;
    ci.pushConstantRangeCount = 1;
    ci.pPushConstantRanges = &range;
    if (vkCreatePipelineLayout(device_, &ci, nullptr, &glow_layout_) != VK_SUCCESS) {
        glow_layout_ = VK_NULL_HANDLE;
        return fail("The stage view's glow could not be set up; it is not drawn.");
    }
    stage_shaders_ready_ = true;
    return true;
}

// ---- Pictures (worker thread) ----

bool OutputRenderer::make_mapped_buffer(VkDeviceSize size, VkBufferUsageFlags usage, bool prefer_cached,
                                        VkBuffer& buffer, VkDeviceMemory& memory, uint8_t*& mapped, bool& coherent) {
    VkBufferCreateInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bi.size = size;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device_, &bi, nullptr, &buffer) != VK_SUCCESS) {
        buffer = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device_, buffer, &req);
    constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    constexpr VkMemoryPropertyFlags coherent_bit = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    constexpr VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    int32_t type = -1;
    if (prefer_cached) {
        type = find_memory_type(req.memoryTypeBits, visible | coherent_bit | cached);
        if (type < 0) type = find_memory_type(req.memoryTypeBits, visible | cached);
    }
    if (type < 0) type = find_memory_type(req.memoryTypeBits, visible | coherent_bit);
    if (type < 0) return false;
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(context_.physical_device, &props);
    coherent = (props.memoryTypes[type].propertyFlags & coherent_bit) != 0;
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = static_cast<uint32_t>(type);
    if (vkAllocateMemory(device_, &ai, nullptr, &memory) != VK_SUCCESS) {
        memory = VK_NULL_HANDLE;
        return false;
    }
    void* data = nullptr;
    if (vkBindBufferMemory(device_, buffer, memory, 0) != VK_SUCCESS ||
        vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, &data) != VK_SUCCESS)
        return false;
    mapped = static_cast<uint8_t*>(data);
    return true;
}

bool OutputRenderer::make_stage_image(StageImage& im, uint32_t width, uint32_t height, VkFormat format,
                                      VkImageUsageFlags usage, VkImageAspectFlags aspect) {
    VkImageCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {width, height, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(device_, &ci, nullptr, &im.image) != VK_SUCCESS) {
        im.image = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(device_, im.image, &req);
    int32_t type = find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) type = find_memory_type(req.memoryTypeBits, 0);
    if (type < 0) return false;
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = static_cast<uint32_t>(type);
    if (vkAllocateMemory(device_, &ai, nullptr, &im.memory) != VK_SUCCESS) {
        im.memory = VK_NULL_HANDLE;
        return false;
    }
    if (vkBindImageMemory(device_, im.image, im.memory, 0) != VK_SUCCESS) return false;
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = im.image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    if (vkCreateImageView(device_, &vi, nullptr, &im.view) != VK_SUCCESS) {
        im.view = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

bool OutputRenderer::build_stage_view_pipelines(StageViewPicture& p) {
    if (faults.stage_build.load() > 0) {
        faults.stage_build.fetch_sub(1);
        return false;
    }
    if (!device_ || !stage_shaders_ready_) return false;
    for (VkFormat f : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D16_UNORM}) {
        VkFormatProperties props{};
        vkGetPhysicalDeviceFormatProperties(context_.physical_device, f, &props);
        if (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            p.depth_format = f;
            break;
        }
    }
    if (p.depth_format == VK_FORMAT_UNDEFINED) return false;
    p.scene_pass = colour_depth_pass(device_, p.depth_format);
    p.glow_pass = glow_colour_pass(device_, false);
    p.composite_pass = glow_colour_pass(device_, true);
    if (!p.scene_pass || !p.glow_pass || !p.composite_pass) return false;

    const auto& m = stage_modules_;
    VkVertexInputBindingDescription scene_binding{0, 20, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription scene_attrs[2] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                                                        {1, 0, VK_FORMAT_R32G32_SFLOAT, 12}};
    VkPipelineVertexInputStateCreateInfo scene_input{};
    scene_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    scene_input.vertexBindingDescriptionCount = 1;
    scene_input.pVertexBindingDescriptions = &scene_binding;
    scene_input.vertexAttributeDescriptionCount = 2;
    scene_input.pVertexAttributeDescriptions = scene_attrs;
    constexpr VkPrimitiveTopology triangles = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    p.picture_triangles =
        stage_pipeline(device_, m[0], m[1], scene_layout_, p.scene_pass, &scene_input, triangles, true);
    p.flat_triangles = stage_pipeline(device_, m[0], m[2], scene_layout_, p.scene_pass, &scene_input, triangles, true);
    p.lines = stage_pipeline(device_, m[0], m[2], scene_layout_, p.scene_pass, &scene_input,
                             VK_PRIMITIVE_TOPOLOGY_LINE_LIST, true);
    if (!p.picture_triangles || !p.flat_triangles || !p.lines) return false;

    VkVertexInputBindingDescription point_bindings[2] = {{0, 16, VK_VERTEX_INPUT_RATE_VERTEX},
                                                         {1, 20, VK_VERTEX_INPUT_RATE_INSTANCE}};
    VkVertexInputAttributeDescription point_attrs[3] = {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                                        {1, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                                        {2, 1, VK_FORMAT_R32_UINT, 16}};
    VkPipelineVertexInputStateCreateInfo point_input{};
    point_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    point_input.vertexBindingDescriptionCount = 2;
    point_input.pVertexBindingDescriptions = point_bindings;
    point_input.vertexAttributeDescriptionCount = 3;
    point_input.pVertexAttributeDescriptions = point_attrs;
    p.points = stage_pipeline(device_, m[3], m[4], scene_layout_, p.scene_pass, &point_input, triangles, true);
    if (!p.points) return false;
    p.glow_down = stage_pipeline(device_, m[5], m[6], glow_layout_, p.glow_pass, nullptr, triangles, false);
    p.glow_blur = stage_pipeline(device_, m[5], m[7], glow_layout_, p.glow_pass, nullptr, triangles, false);
    p.glow_composite = stage_pipeline(device_, m[5], m[8], glow_layout_, p.composite_pass, nullptr, triangles, false);
    if (!p.glow_down || !p.glow_blur || !p.glow_composite) return false;

    VkSamplerCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    si.magFilter = VK_FILTER_LINEAR;
    si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (vkCreateSampler(device_, &si, nullptr, &p.sampler) != VK_SUCCESS) {
        p.sampler = VK_NULL_HANDLE;
        return false;
    }
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 20};
    VkDescriptorPoolCreateInfo pi{};
    pi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pi.maxSets = 10;
    pi.poolSizeCount = 1;
    pi.pPoolSizes = &size;
    if (vkCreateDescriptorPool(device_, &pi, nullptr, &p.descriptor_pool) != VK_SUCCESS) {
        p.descriptor_pool = VK_NULL_HANDLE;
        return false;
    }
    p.glow_width = std::max(1, (p.width + 3) / 4);
    p.glow_height = std::max(1, (p.height + 3) / 4);
    const auto w = static_cast<uint32_t>(p.width), h = static_cast<uint32_t>(p.height);
    const auto gw = static_cast<uint32_t>(p.glow_width), gh = static_cast<uint32_t>(p.glow_height);
    constexpr VkImageUsageFlags target = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    for (StageViewFrame& f : p.frames) {
        if (!make_stage_image(f.scene_colour, w, h, VK_FORMAT_R8G8B8A8_UNORM, target, VK_IMAGE_ASPECT_COLOR_BIT) ||
            !make_stage_image(f.depth, w, h, p.depth_format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                              VK_IMAGE_ASPECT_DEPTH_BIT) ||
            !make_stage_image(f.glow_a, gw, gh, VK_FORMAT_R8G8B8A8_UNORM, target, VK_IMAGE_ASPECT_COLOR_BIT) ||
            !make_stage_image(f.glow_b, gw, gh, VK_FORMAT_R8G8B8A8_UNORM, target, VK_IMAGE_ASPECT_COLOR_BIT) ||
            !make_stage_image(f.output, w, h, VK_FORMAT_R8G8B8A8_UNORM,
                              VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                              VK_IMAGE_ASPECT_COLOR_BIT))
            return false;
        f.scene_framebuffer = stage_framebuffer(device_, p.scene_pass, {f.scene_colour.view, f.depth.view}, w, h);
        f.glow_a_framebuffer = stage_framebuffer(device_, p.glow_pass, {f.glow_a.view}, gw, gh);
        f.glow_b_framebuffer = stage_framebuffer(device_, p.glow_pass, {f.glow_b.view}, gw, gh);
        f.output_framebuffer = stage_framebuffer(device_, p.composite_pass, {f.output.view}, w, h);
        if (!f.scene_framebuffer || !f.glow_a_framebuffer || !f.glow_b_framebuffer || !f.output_framebuffer)
            return false;
        const VkImageView pairs[5][2] = {{f.scene_colour.view, f.scene_colour.view},
                                         {f.glow_a.view, f.glow_a.view},
                                         {f.glow_b.view, f.glow_b.view},
                                         {f.scene_colour.view, f.glow_a.view},
                                         {f.scene_colour.view, f.scene_colour.view}};
        for (size_t i = 0; i < 5; ++i) {
            VkDescriptorSetAllocateInfo ai{};
            ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
            ai.descriptorPool = p.descriptor_pool;
            ai.descriptorSetCount = 1;
            ai.pSetLayouts = &glow_set_layout_;
            if (vkAllocateDescriptorSets(device_, &ai, &f.sets[i]) != VK_SUCCESS) {
                f.sets[i] = VK_NULL_HANDLE;
                return false;
            }
            VkDescriptorImageInfo images[2];
            VkWriteDescriptorSet writes[2]{};
            for (uint32_t b = 0; b < 2; ++b) {
                images[b] = {p.sampler, pairs[i][b], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
                writes[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
                writes[b].dstSet = f.sets[i];
                writes[b].dstBinding = b;
                writes[b].descriptorCount = 1;
                writes[b].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
                writes[b].pImageInfo = &images[b];
            }
            vkUpdateDescriptorSets(device_, 2, writes, 0, nullptr);
        }
        if (!make_mapped_buffer(VkDeviceSize{w} * h * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, f.readback_buffer,
                                f.readback_memory, f.readback_data, f.readback_coherent))
            return false;
        bool coherent = true;
        if (!make_mapped_buffer(kStageVertexBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, false, f.vertex_buffer,
                                f.vertex_memory, f.vertex_data, coherent))
            return false;
        f.vertex_capacity = kStageVertexBytes;
        VkCommandPoolCreateInfo cp{};
        cp.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        cp.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        cp.queueFamilyIndex = context_.queue_family;
        if (vkCreateCommandPool(device_, &cp, nullptr, &f.command_pool) != VK_SUCCESS) {
            f.command_pool = VK_NULL_HANDLE;
            return false;
        }
        VkCommandBufferAllocateInfo cai{};
        cai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        cai.commandPool = f.command_pool;
        cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        cai.commandBufferCount = 1;
        if (vkAllocateCommandBuffers(device_, &cai, &f.command_buffer) != VK_SUCCESS) {
            f.command_buffer = VK_NULL_HANDLE;
            return false;
        }
        VkFenceCreateInfo fi{};
        fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        if (vkCreateFence(device_, &fi, nullptr, &f.fence) != VK_SUCCESS) {
            f.fence = VK_NULL_HANDLE;
            return false;
        }
    }
    return true;
}

// ---- Pictures taken, retired and destroyed (engine thread) ----

void OutputRenderer::take_stage_pictures() {
    std::vector<std::unique_ptr<StageViewPicture>> done;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        done.swap(stage_finished_);
    }
    for (auto& picture : done) {
        const bool asked = stage_size_text(picture->width, picture->height) == pending_size_;
        if (asked && !picture->failed) {
            pending_size_.clear();
            pending_failed_at_ = -1;
            if (stage_picture_) retired_pictures_.push_back(std::move(stage_picture_));
            stage_picture_ = std::move(picture);
            stage_drawn_.picture = nullptr;  // a new picture is drawn at its first chance
            continue;
        }
        if (asked) {
            // Asked for again after a pause; meanwhile the interface knows the view is not live.
            pending_failed_at_ = stage_now_;
            stage_copier_.failed();
        }
        retired_pictures_.push_back(std::move(picture));
    }
}

void OutputRenderer::collect_stage_view_garbage(bool wait) {
    if (retired_pictures_.empty()) return;
    if (wait && device_) {
        std::lock_guard<std::mutex> lock(context_.output_queue_mutex);
        vkQueueWaitIdle(context_.output_queue);
    }
    auto done = [&](const StageViewPicture& p) {
        for (const StageViewFrame& f : p.frames) {
            // The copier's read of a finished picture is short: at shutdown it is waited for.
            while (wait && stage_copier_.reading(f.readback_data))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (stage_copier_.reading(f.readback_data)) return false;
        }
        if (wait || !device_) return true;
        for (const StageViewFrame& f : p.frames)
            if (f.fence && vkGetFenceStatus(device_, f.fence) != VK_SUCCESS) return false;
        return true;
    };
    auto freed = std::remove_if(retired_pictures_.begin(), retired_pictures_.end(),
                                [&](std::unique_ptr<StageViewPicture>& p) {
                                    if (!done(*p)) return false;
                                    destroy_stage_view_picture(*p);
                                    return true;
                                });
    retired_pictures_.erase(freed, retired_pictures_.end());
}

void OutputRenderer::destroy_stage_view_picture(StageViewPicture& p) {
    if (!device_) return;
    for (StageViewFrame& f : p.frames) {
        if (f.fence) vkDestroyFence(device_, f.fence, nullptr);
        if (f.command_pool) vkDestroyCommandPool(device_, f.command_pool, nullptr);
        for (auto [buffer, memory, data] : {std::tuple{f.readback_buffer, f.readback_memory, f.readback_data},
                                            std::tuple{f.vertex_buffer, f.vertex_memory, f.vertex_data}}) {
            if (memory && data) vkUnmapMemory(device_, memory);
            if (buffer) vkDestroyBuffer(device_, buffer, nullptr);
            if (memory) vkFreeMemory(device_, memory, nullptr);
        }
        for (VkFramebuffer fb : {f.scene_framebuffer, f.glow_a_framebuffer, f.glow_b_framebuffer, f.output_framebuffer})
            if (fb) vkDestroyFramebuffer(device_, fb, nullptr);
        for (StageImage* im : {&f.scene_colour, &f.depth, &f.glow_a, &f.glow_b, &f.output}) {
            if (im->view) vkDestroyImageView(device_, im->view, nullptr);
            if (im->image) vkDestroyImage(device_, im->image, nullptr);
            if (im->memory) vkFreeMemory(device_, im->memory, nullptr);
        }
        f = StageViewFrame{};
    }
    for (VkPipeline pl : {p.picture_triangles, p.flat_triangles, p.lines, p.points, p.glow_down, p.glow_blur,
                          p.glow_composite})
        if (pl) vkDestroyPipeline(device_, pl, nullptr);
    for (VkRenderPass rp : {p.scene_pass, p.glow_pass, p.composite_pass})
        if (rp) vkDestroyRenderPass(device_, rp, nullptr);
    if (p.descriptor_pool) vkDestroyDescriptorPool(device_, p.descriptor_pool, nullptr);
    if (p.sampler) vkDestroySampler(device_, p.sampler, nullptr);
    p.picture_triangles = p.flat_triangles = p.lines = p.points = VK_NULL_HANDLE;
    p.glow_down = p.glow_blur = p.glow_composite = VK_NULL_HANDLE;
    p.scene_pass = p.glow_pass = p.composite_pass = VK_NULL_HANDLE;
    p.descriptor_pool = VK_NULL_HANDLE;
    p.sampler = VK_NULL_HANDLE;
}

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
    stage_due_ = request->options.screens && stage_picture_ && !stage_picture_->failed &&
                 (last_stage_draw_ < 0 || frame.time - last_stage_draw_ >= kStageDrawInterval);
}

void OutputRenderer::stage_view_pictures(const StageViewRequest& request, const FrameInfo& frame,
                                         std::vector<std::pair<VkDescriptorSet, uint64_t>>& out) const {
    out.clear();
    if (!request.options.screens || !frame.screens) return;
    for (const StageScreenGeometry::Screen& s : stage_screens_.screens) {
        if (s.count == 0 || !s.in_view || stage_screen_hidden(request, s.id)) continue;
        auto it = screen_pictures_.find(s.id);
        out.emplace_back(screen_picture(s.id), it == screen_pictures_.end() ? 0 : it->second->submits);
    }
}

void OutputRenderer::draw_stage_view(const FrameInfo& frame) {
    const StageViewRequest* request = frame.stage_view;
    if (!request || !request->active || request->width <= 0 || request->height <= 0 || !device_) return;
    stage_now_ = frame.time;
    const int32_t width = std::clamp(request->width, 16, 1920);
    const int32_t height = std::clamp(request->height, 16, 1080);
    const std::string size = stage_size_text(width, height);

    // A failed picture gives way to a new one of its size after a second; so does a failed build.
    if (stage_picture_ && stage_picture_->failed && frame.time - stage_picture_->failed_at >= kStageRetrySeconds) {
        retired_pictures_.push_back(std::move(stage_picture_));
        if (pending_size_ == size && pending_failed_at_ < 0) pending_size_.clear();
    }
    if (!pending_size_.empty() && pending_failed_at_ >= 0 && frame.time - pending_failed_at_ >= kStageRetrySeconds) {
        pending_size_.clear();
        pending_failed_at_ = -1;
    }
    const bool other_size = !stage_picture_ || stage_picture_->width != width || stage_picture_->height != height;
    if (other_size && pending_size_ != size) {
        if (!ensure_stage_view_shaders()) return;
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

    StageViewPicture* p = stage_picture_.get();
    if (!p || p->failed) return;
    // Finished pictures go to the copier as soon as the GPU is done with them, the older first
    // (a newer one posted after replaces it if it is still waiting).
    for (int k = 0; k < 2; ++k) {
        StageViewFrame& done = p->frames[static_cast<size_t>((p->current_frame + k) % 2)];
        if (!done.readback_pending || !fence_done(done.fence)) continue;
        if (!done.readback_coherent) {
            VkMappedMemoryRange range{};
            range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
            range.memory = done.readback_memory;
            range.size = VK_WHOLE_SIZE;
            vkInvalidateMappedMemoryRanges(device_, 1, &range);
        }
        stage_copier_.post(done.readback_data, p->width, p->height);
        done.readback_pending = false;
        // A picture delivered: the failure messages may be logged again.
        stage_buffer_told_ = false;
        stage_submit_told_ = false;
    }
    if (last_stage_draw_ >= 0 && frame.time - last_stage_draw_ < kStageDrawInterval) return;
    // Nothing it shows changed since the last picture: that picture stands, unless a view that
    // did not get it (the other panel's) asks for one.
    if (stage_view_reuse) {
        stage_view_pictures(*request, frame, stage_pictures_now_);
        if (stage_drawn_.picture == p && stage_drawn_.screens_made == stage_screens_.made &&
            stage_drawn_.pictures == stage_pictures_now_ && stage_drawn_.request == *request &&
            !StageViewImage::instance().wanted.load())
            return;
    }
    if (stage_view_reuse && view_pictures_behind_) {
        if (stage_waited_since_ < 0) stage_waited_since_ = frame.time;
        if (frame.time - stage_waited_since_ < kStageWaitSeconds) return;
    }
    StageViewFrame& f = p->frames[static_cast<size_t>(p->current_frame)];
    // Never wait: the GPU or the copier has not finished with this frame yet.
    if (!fence_done(f.fence) || f.readback_pending || stage_copier_.reading(f.readback_data)) return;

    last_stage_draw_ = frame.time;
    stage_waited_since_ = -1;
    StageViewImage::instance().wanted = false;
    build_stage_batches(
        stage_geometry_, *request, frame.screens,
        [&](const std::string& id) { return screen_picture(id) != VK_NULL_HANDLE; },
        stage_view_reuse ? &stage_screens_ : nullptr);
    VkDeviceSize points_at = 0;
    if (!upload_stage_geometry(*p, f, *request, points_at)) return;
    record_stage_view(*p, f, *request, points_at);

    vkResetFences(device_, 1, &f.fence);
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &f.command_buffer;
    VkResult r;
    uint64_t step = 0;
    {
        std::lock_guard<std::mutex> lock(context_.output_queue_mutex);
        r = submit(si, f.fence, step, faults.stage_submit);
    }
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
    f.readback_pending = true;
    p->current_frame = 1 - p->current_frame;
    if (stage_view_reuse) {
        stage_drawn_.picture = p;
        stage_drawn_.screens_made = stage_screens_.made;
        stage_drawn_.request = *request;
        stage_drawn_.pictures.swap(stage_pictures_now_);
    }
}

bool OutputRenderer::upload_stage_geometry(StageViewPicture& p, StageViewFrame& f, const StageViewRequest& request,
                                           VkDeviceSize& points_at) {
    const StageGeometry& g = stage_geometry_;
    // The screens' triangles (when made for many draws) lie first; this draw's vertices follow.
    const VkDeviceSize placed = VkDeviceSize{g.base} * sizeof(ScreenVertex);
    const VkDeviceSize v = placed + g.vertices.size() * sizeof(ScreenVertex);
    VkDeviceSize needed = v;
    points_at = 0;
    if (!request.points.empty()) {
        points_at = (v + 15) / 16 * 16;
        needed = points_at + kDotShapeBytes + request.points.size() * sizeof(StagePoint);
    }
    if (f.vertex_capacity < needed) {
        if (f.vertex_memory && f.vertex_data) vkUnmapMemory(device_, f.vertex_memory);
        if (f.vertex_buffer) vkDestroyBuffer(device_, f.vertex_buffer, nullptr);
        if (f.vertex_memory) vkFreeMemory(device_, f.vertex_memory, nullptr);
        f.vertex_buffer = VK_NULL_HANDLE;
        f.vertex_memory = VK_NULL_HANDLE;
        f.vertex_data = nullptr;
        f.vertex_capacity = 0;
        bool coherent = true;
        bool ok = faults.stage_buffer.load() <= 0;
        if (!ok) faults.stage_buffer.fetch_sub(1);
        ok = ok && make_mapped_buffer(needed * 2, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, false, f.vertex_buffer,
                                      f.vertex_memory, f.vertex_data, coherent);
        if (!ok) {
            if (!stage_buffer_told_) {
                stage_buffer_told_ = true;
                Log::get().error("Stage", "No memory for the stage view's geometry; it is not drawn.");
            }
            fail_stage_picture(p);
            return false;
        }
        f.vertex_capacity = needed * 2;
        f.screens_made = 0;
    }
    if (placed == 0) {
        f.screens_made = 0;
    } else if (f.screens_made != stage_screens_.made) {
        std::memcpy(f.vertex_data, stage_screens_.vertices.data(), placed);
        f.screens_made = stage_screens_.made;
    }
    if (!g.vertices.empty())
        std::memcpy(f.vertex_data + placed, g.vertices.data(), g.vertices.size() * sizeof(ScreenVertex));
    if (!request.points.empty()) {
        std::memcpy(f.vertex_data + points_at, stage_dot_shape().data(), kDotShapeBytes);
        std::memcpy(f.vertex_data + points_at + kDotShapeBytes, request.points.data(),
                    request.points.size() * sizeof(StagePoint));
    }
    return true;
}

void OutputRenderer::stage_view_fullscreen_pass(VkCommandBuffer cmd, VkRenderPass pass, VkFramebuffer framebuffer,
                                                int32_t width, int32_t height, VkPipeline pipeline,
                                                VkDescriptorSet set, float ax, float ay) {
    VkRenderPassBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    bi.renderPass = pass;
    bi.framebuffer = framebuffer;
    bi.renderArea = {{0, 0}, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}};
    vkCmdBeginRenderPass(cmd, &bi, VK_SUBPASS_CONTENTS_INLINE);
    set_viewport(cmd, width, height);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, glow_layout_, 0, 1, &set, 0, nullptr);
    const float a[4] = {ax, ay, 0, 0};
    vkCmdPushConstants(cmd, glow_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof a, a);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRenderPass(cmd);
}

void OutputRenderer::record_stage_view(StageViewPicture& p, StageViewFrame& f, const StageViewRequest& request,
                                       VkDeviceSize points_at) {
    vkResetCommandPool(device_, f.command_pool, 0);
    VkCommandBuffer cmd = f.command_buffer;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);

    VkClearValue clears[2]{};
    clears[0].color = {{0.039f, 0.055f, 0.094f, 0.0f}};
    clears[1].depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    bi.renderPass = p.scene_pass;
    bi.framebuffer = f.scene_framebuffer;
    bi.renderArea = {{0, 0}, {static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height)}};
    bi.clearValueCount = 2;
    bi.pClearValues = clears;
    vkCmdBeginRenderPass(cmd, &bi, VK_SUBPASS_CONTENTS_INLINE);
    set_viewport(cmd, p.width, p.height);
    const VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &f.vertex_buffer, &zero);

    StagePush push{};
    std::memcpy(push.view_proj, request.view_projection.data(), sizeof push.view_proj);
    constexpr VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    VkPipeline bound = VK_NULL_HANDLE;
    for (const StageBatch& b : stage_geometry_.batches) {
        if (b.count == 0) continue;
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
        if (b.kind == 2 && !set) {
            push.colour[0] = 0.18f;
            push.colour[1] = 0.2f;
            push.colour[2] = 0.24f;
            push.colour[3] = 0;
        }
        push.mode = b.kind == 2 && set ? 0.0f : 1.0f;
        vkCmdPushConstants(cmd, scene_layout_, stages, 0, sizeof push, &push);
        vkCmdDraw(cmd, b.count, 1, b.first, 0);
    }
    if (!request.points.empty() && p.points) {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p.points);
        const VkBuffer buffers[2] = {f.vertex_buffer, f.vertex_buffer};
        const VkDeviceSize offsets[2] = {points_at, points_at + kDotShapeBytes};
        vkCmdBindVertexBuffers(cmd, 0, 2, buffers, offsets);
        push.mode = 2.0f;
        vkCmdPushConstants(cmd, scene_layout_, stages, 0, sizeof push, &push);
        vkCmdDraw(cmd, 24, static_cast<uint32_t>(request.points.size()), 0, 0);
    }
    vkCmdEndRenderPass(cmd);

    const float g = std::clamp(request.options.glow, 0.0f, 1.0f);
    if (g > 0) {
        stage_view_fullscreen_pass(cmd, p.glow_pass, f.glow_a_framebuffer, p.glow_width, p.glow_height, p.glow_down,
                                   f.sets[0], 1.0f / static_cast<float>(p.width), 1.0f / static_cast<float>(p.height));
        stage_view_fullscreen_pass(cmd, p.glow_pass, f.glow_b_framebuffer, p.glow_width, p.glow_height, p.glow_blur,
                                   f.sets[1], 1.5f / static_cast<float>(p.glow_width), 0);
        stage_view_fullscreen_pass(cmd, p.glow_pass, f.glow_a_framebuffer, p.glow_width, p.glow_height, p.glow_blur,
                                   f.sets[2], 0, 1.5f / static_cast<float>(p.glow_height));
        stage_view_fullscreen_pass(cmd, p.composite_pass, f.output_framebuffer, p.width, p.height, p.glow_composite,
                                   f.sets[3], 2.5f * g, 0);
    } else {
        stage_view_fullscreen_pass(cmd, p.composite_pass, f.output_framebuffer, p.width, p.height, p.glow_composite,
                                   f.sets[4], 0, 0);
    }

    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height), 1};
    vkCmdCopyImageToBuffer(cmd, f.output.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, f.readback_buffer, 1, &copy);
    VkBufferMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = f.readback_buffer;
    barrier.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &barrier,
                         0, nullptr);
    vkEndCommandBuffer(cmd);
}

}  // namespace vh
