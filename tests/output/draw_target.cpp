/*
 * Draws a pattern or a clear colour with layers over it into an offscreen Vulkan image, and hands
 * the pixels back to the CPU or writes them as a PNG. create() must succeed first; upload() then
 * makes textures, layer_set() binds them for the shader, and draw() records, submits, waits and
 * copies the result out. Objects made along the way are kept in members until the destructor, so
 * textures and sets stay valid as long as the target does. The device, descriptor pool and command
 * buffers come from gpu_, which therefore has to outlive the target.
 */
#include "draw_target.h"

#include "output/vk_helpers.h"

#include <cstdlib>
#include <cstring>

#include <zlib.h>

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#define STB_IMAGE_WRITE_STATIC
// zlib deflates the PNGs: stb's own deflate, built unoptimised under the sanitizers, took
// longer than drawing and comparing a 1920x1080 picture.
namespace {
// Has the shape stb expects of a replacement compressor; the unnamed last argument is its quality
// setting, ignored here. The result must come from malloc because stb releases it with free.
unsigned char* deflate_with_zlib(unsigned char* data, int length, int* out_length, int) {
    // compressBound is the worst case for this length, so compress2 cannot run out of room.
    // compress2 then overwrites size with the length really used, which is what stb needs.
    uLongf size = compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (out && compress2(out, &size, data, static_cast<uLong>(length), Z_BEST_SPEED) == Z_OK) {
        *out_length = static_cast<int>(size);
        return out;
    }
    // Reached when either the allocation or the compression failed; free accepts null. The null
    // result makes stb give up, and write_png() then returns false.
    std::free(out);
    return nullptr;
}
}  // namespace
// Has to be defined before the implementation is included below, or stb compiles in its own
// deflate.
#define STBIW_ZLIB_COMPRESS deflate_with_zlib
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#else
#pragma GCC diagnostic pop
#endif

namespace vh::test {

namespace {
// Four bytes a pixel, which the readback size, draw() and the PNG's four channels all rely on.
// UNORM stores the shader's values without an sRGB conversion.
constexpr VkFormat kTargetFormat = VK_FORMAT_R8G8B8A8_UNORM;
}

// Also cleans up after a create() that stopped half way: Vulkan's destroy and free calls used here
// ignore null handles. The wait comes first because nothing may be destroyed while the GPU still
// uses it. Descriptor sets are freed one by one since the pool belongs to gpu_ and lives on.
DrawTarget::~DrawTarget() {
    VkDevice d = gpu_.device;
    if (!d) return;
    vkDeviceWaitIdle(d);
    for (VkDescriptorSet s : sets_) vkFreeDescriptorSets(d, gpu_.pool, 1, &s);
    if (pattern_set_) vkFreeDescriptorSets(d, gpu_.pool, 1, &pattern_set_);
    for (auto& t : textures_) {
        vkDestroyImageView(d, t->view, nullptr);
        vkDestroyImage(d, t->image, nullptr);
        vkFreeMemory(d, t->memory, nullptr);
    }
    for (VkPipeline p : layer_pipelines_) vkDestroyPipeline(d, p, nullptr);
    vkDestroyPipeline(d, pattern_pipeline_, nullptr);
    vkDestroySampler(d, sampler_, nullptr);
    vkDestroyPipelineLayout(d, layer_layout_, nullptr);
    vkDestroyDescriptorSetLayout(d, layer_set_layout_, nullptr);
    vkDestroyPipelineLayout(d, pattern_layout_, nullptr);
    vkDestroyDescriptorSetLayout(d, pattern_set_layout_, nullptr);
    vkDestroyShaderModule(d, layer_fragment_, nullptr);
    vkDestroyShaderModule(d, pattern_fragment_, nullptr);
    vkDestroyShaderModule(d, vertex_, nullptr);
    // Unmapping is the exception to the null rule: it is only valid for memory that is mapped,
    // hence the test.
    if (params_mapped_) vkUnmapMemory(d, params_memory_);
    vkDestroyBuffer(d, params_, nullptr);
    vkFreeMemory(d, params_memory_, nullptr);
    vkDestroyBuffer(d, readback_, nullptr);
    vkFreeMemory(d, readback_memory_, nullptr);
    vkDestroyFramebuffer(d, framebuffer_, nullptr);
    vkDestroyRenderPass(d, clear_pass_, nullptr);
    vkDestroyRenderPass(d, render_pass_, nullptr);
    vkDestroyImageView(d, view_, nullptr);
    vkDestroyImage(d, image_, nullptr);
    vkFreeMemory(d, image_memory_, nullptr);
}

// Makes a buffer in host memory, so the CPU can map it. The caller owns both the buffer and the
// memory returned through the reference; null means failure.
VkBuffer DrawTarget::buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkDeviceMemory& memory) {
    VkBuffer b = VK_NULL_HANDLE;
    if (!vk::make_buffer(gpu_.physical_device, gpu_.device, size, usage, vk::Memory::host, b, memory))
        return VK_NULL_HANDLE;
    return b;
}

// The result code is dropped, so callers judge success by the handle; create() checks all three
// modules together.
VkShaderModule DrawTarget::module(std::span<const uint32_t> code) {
    VkShaderModule m = VK_NULL_HANDLE;
    vk::create_shader_module(gpu_.device, code, &m);
    return m;
}

// Every pipeline shares the one vertex shader and is built against render_pass_. It may also be
// used inside clear_pass_, because passes that differ only in load operation are compatible.
VkPipeline DrawTarget::pipeline(VkShaderModule fragment, VkPipelineLayout layout,
                                const VkPipelineColorBlendAttachmentState& blend) {
    vk::PipelineDesc desc;
    desc.vertex = vertex_;
    desc.fragment = fragment;
    desc.layout = layout;
    desc.render_pass = render_pass_;
    desc.blend = &blend;
    VkPipeline p = VK_NULL_HANDLE;
    vk::create_pipeline(gpu_.device, desc, &p);
    return p;
}

// Call once, before anything else. On failure it returns false with error naming the step that
// failed, and leaves what was already made to the destructor. The returns use the comma operator:
// error is assigned, then false is returned.
bool DrawTarget::create(uint32_t width, uint32_t height, std::string& error) {
    VkDevice d = gpu_.device;
    width_ = width;
    height_ = height;

    if (!vk::make_image(gpu_.physical_device, d, kTargetFormat, width, height,
                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                        image_, image_memory_, view_))
        return error = "target image", false;

    // A pixel output's pass: drawn, then copied out.
    VkSubpassDependency deps[2]{};
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // Makes the finished colour writes visible to transfer reads, so record() can copy the image
    // straight after the pass without a barrier of its own.
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    // Both passes leave the image in this layout, the one record() names in its copy.
    const VkImageLayout copied = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // The old contents need not be loaded since the pattern is drawn over the whole target.
    // Without a pattern something must set the pixels first, which is why a second pass with a
    // clear exists.
    if (vk::create_colour_pass(d, kTargetFormat, VK_ATTACHMENT_LOAD_OP_DONT_CARE, copied, deps, &render_pass_) !=
        VK_SUCCESS)
        return error = "render pass", false;
    if (vk::create_colour_pass(d, kTargetFormat, VK_ATTACHMENT_LOAD_OP_CLEAR, copied, deps, &clear_pass_) != VK_SUCCESS)
        return error = "clear pass", false;
    VkFramebufferCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    // One framebuffer serves both passes, as they are compatible.
    fi.renderPass = render_pass_;
    fi.attachmentCount = 1;
    fi.pAttachments = &view_;
    fi.width = width;
    fi.height = height;
    fi.layers = 1;
    if (vkCreateFramebuffer(d, &fi, nullptr, &framebuffer_) != VK_SUCCESS) return error = "framebuffer", false;

    // Widened to 64 bits before multiplying. A 1920x1080 target needs 1920 * 1080 * 4 = 8294400
    // bytes.
    readback_ = buffer(VkDeviceSize{width} * height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, readback_memory_);
    params_ = buffer(sizeof(PatternParams), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, params_memory_);
    if (!readback_ || !params_) return error = "buffers", false;
    // Stays mapped until the destructor, so record() can write new parameters with a plain copy.
    vkMapMemory(d, params_memory_, 0, VK_WHOLE_SIZE, 0, &params_mapped_);

    vertex_ = module(fullscreen_vertex_spirv());
    pattern_fragment_ = module(pattern_fragment_spirv());
    layer_fragment_ = module(layer_fragment_spirv());
    if (!vertex_ || !pattern_fragment_ || !layer_fragment_) return error = "shader modules", false;

    VkDescriptorSetLayoutBinding ub{};
    ub.binding = 0;
    ub.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    ub.descriptorCount = 1;
    ub.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo li{};
    li.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    li.bindingCount = 1;
    li.pBindings = &ub;
    vkCreateDescriptorSetLayout(d, &li, nullptr, &pattern_set_layout_);
    VkPipelineLayoutCreateInfo pl{};
    pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &pattern_set_layout_;
    vkCreatePipelineLayout(d, &pl, nullptr, &pattern_layout_);

    // Binding 0 is the picture and binding 1 its alpha, in the order layer_set() fills them.
    VkDescriptorSetLayoutBinding samplers[2]{};
    for (uint32_t i = 0; i < 2; ++i) {
        samplers[i].binding = i;
        samplers[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        samplers[i].descriptorCount = 1;
        samplers[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    // The create-info structs are reused from the pattern's layouts, and only the fields that
    // differ are set again; setLayoutCount is still 1.
    li.bindingCount = 2;
    li.pBindings = samplers;
    vkCreateDescriptorSetLayout(d, &li, nullptr, &layer_set_layout_);
    // Stage, offset and size have to agree with the vkCmdPushConstants call in record().
    VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(LayerPush)};
    pl.pSetLayouts = &layer_set_layout_;
    pl.pushConstantRangeCount = 1;
    pl.pPushConstantRanges = &range;
    vkCreatePipelineLayout(d, &pl, nullptr, &layer_layout_);

    VkSamplerCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    si.magFilter = VK_FILTER_LINEAR;
    si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Clamping keeps linear filtering at a picture's edge from blending in the opposite edge. The
    // textures have a single mip level, so the level of detail is pinned to 0.
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.minLod = 0;
    si.maxLod = 0;
    vkCreateSampler(d, &si, nullptr, &sampler_);
    if (!pattern_layout_ || !layer_layout_ || !sampler_) return error = "layouts", false;

    VkDescriptorSetAllocateInfo dai{};
    dai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    dai.descriptorPool = gpu_.pool;
    dai.descriptorSetCount = 1;
    dai.pSetLayouts = &pattern_set_layout_;
    if (vkAllocateDescriptorSets(d, &dai, &pattern_set_) != VK_SUCCESS) return error = "pattern set", false;
    // The set points at params_ for good: a new pattern changes the buffer's contents, not the
    // descriptor.
    VkDescriptorBufferInfo bi{params_, 0, sizeof(PatternParams)};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = pattern_set_;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    w.pBufferInfo = &bi;
    vkUpdateDescriptorSets(d, 1, &w, 0, nullptr);

    // Blending is left off by the zeroed struct, so the pattern replaces what is in the target,
    // alpha included.
    VkPipelineColorBlendAttachmentState opaque{};
    opaque.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                            VK_COLOR_COMPONENT_A_BIT;
    pattern_pipeline_ = pipeline(pattern_fragment_, pattern_layout_, opaque);
    // The index into layer_blend_states is also the blend number that record() reads from a
    // layer's push constants, so the order of that table matters.
    for (int i = 0; i < 4; ++i) layer_pipelines_[i] = pipeline(layer_fragment_, layer_layout_, layer_blend_states[i]);
    if (!pattern_pipeline_ || !layer_pipelines_[0] || !layer_pipelines_[1] || !layer_pipelines_[2] ||
        !layer_pipelines_[3])
        return error = "pipelines", false;
    return true;
}

// Copies one picture to a sampled texture and waits for the GPU to finish, so bytes may be freed
// on return. The data must be tightly packed and cover the full allocated size in the given
// format. The returned pointer is owned by textures_ and stays valid when that vector grows, since
// it holds pointers; null means the image or staging buffer could not be made.
const GpuTexture* DrawTarget::upload(VkFormat format, uint32_t alloc_width, uint32_t alloc_height,
                                     const void* bytes, size_t size) {
    VkDevice d = gpu_.device;
    auto t = std::make_unique<GpuTexture>();
    if (!vk::make_image(gpu_.physical_device, d, format, alloc_width, alloc_height,
                        VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT, t->image,
                        t->memory, t->view))
        return nullptr;
    // Handed over before the staging buffer is made, so that if that step fails the destructor
    // still frees the image.
    textures_.push_back(std::move(t));
    GpuTexture* tex = textures_.back().get();

    VkDeviceMemory staging_memory = VK_NULL_HANDLE;
    VkBuffer staging = buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging_memory);
    if (!staging) return nullptr;
    void* mapped = nullptr;
    vkMapMemory(d, staging_memory, 0, size, 0, &mapped);
    std::memcpy(mapped, bytes, size);
    vkUnmapMemory(d, staging_memory);

    VkCommandBuffer cmd = gpu_.begin();
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = tex->image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // Undefined discards whatever the memory held, which is fine because the copy fills the whole
    // image.
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    // The zeroed row length and image height tell Vulkan that rows follow each other without
    // padding.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {alloc_width, alloc_height, 1};
    vkCmdCopyBufferToImage(cmd, staging, tex->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    // The second barrier makes the copied texels visible to fragment shaders and moves the image
    // to the layout that layer_set() declares.
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &b);
    // The staging buffer is read while the commands run, so it may be destroyed only after this
    // wait.
    gpu_.submit_and_wait(cmd);
    vkDestroyBuffer(d, staging, nullptr);
    vkFreeMemory(d, staging_memory, nullptr);
    return tex;
}

// Makes the descriptor set for one layer, for use in LayerDraw. It is freed with the target, not
// after a draw, so every call takes another set from the pool; null means none could be allocated.
VkDescriptorSet DrawTarget::layer_set(const GpuTexture* picture, const GpuTexture* alpha) {
    VkDescriptorSetAllocateInfo dai{};
    dai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    dai.descriptorPool = gpu_.pool;
    dai.descriptorSetCount = 1;
    dai.pSetLayouts = &layer_set_layout_;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (vkAllocateDescriptorSets(gpu_.device, &dai, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
    sets_.push_back(set);
    VkDescriptorImageInfo images[2]{};
    images[0] = {sampler_, picture->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    // The layout has two samplers and both need a valid image, so a picture without a separate
    // alpha texture is bound twice.
    images[1] = {sampler_, (alpha ? alpha : picture)->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w[2]{};
    for (uint32_t i = 0; i < 2; ++i) {
        w[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w[i].dstSet = set;
        w[i].dstBinding = i;
        w[i].descriptorCount = 1;
        w[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w[i].pImageInfo = &images[i];
    }
    vkUpdateDescriptorSets(gpu_.device, 2, w, 0, nullptr);
    return set;
}

// Records one picture without submitting it. A pattern takes precedence over clear; with neither,
// the target starts as zeros in all four channels. Layers are drawn in span order, each blended
// over the earlier ones. The pattern is written to the shared buffer right away, not when the
// commands run, so a recording with a pattern must have finished on the GPU before the next one is
// made.
void DrawTarget::record(VkCommandBuffer cmd, const PatternParams* pattern, const float clear[4],
                        std::span<const LayerDraw> layers, bool read_back) {
    if (pattern) std::memcpy(params_mapped_, pattern, sizeof(PatternParams));
    VkClearValue clear_value{};
    if (clear) std::memcpy(clear_value.color.float32, clear, 4 * sizeof(float));
    VkRenderPassBeginInfo rb{};
    rb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rb.renderPass = pattern ? render_pass_ : clear_pass_;
    rb.framebuffer = framebuffer_;
    rb.renderArea.extent = {width_, height_};
    // Only clear_pass_ has an attachment that is cleared, so the pattern's pass gets no clear
    // value.
    rb.clearValueCount = pattern ? 0 : 1;
    rb.pClearValues = pattern ? nullptr : &clear_value;
    vkCmdBeginRenderPass(cmd, &rb, VK_SUBPASS_CONTENTS_INLINE);
    VkViewport viewport{0, 0, static_cast<float>(width_), static_cast<float>(height_), 0, 1};
    VkRect2D scissor{{0, 0}, {width_, height_}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    if (pattern) {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pattern_pipeline_);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pattern_layout_, 0, 1, &pattern_set_, 0,
                                nullptr);
        // Three vertices with no vertex buffer: the vertex shader makes a single triangle that
        // covers the target.
        vkCmdDraw(cmd, 3, 1, 0, 0);
    }
    for (const LayerDraw& layer : layers) {
        // The shader takes the blend number as a float, so it is rounded to the nearest index
        // here: 1.9999 becomes 2, where a bare cast would give 1. It must round to 0 to 3, the
        // pipelines that exist.
        const int blend = static_cast<int>(layer.push.blend + 0.5f);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layer_pipelines_[blend]);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layer_layout_, 0, 1, &layer.set, 0, nullptr);
        vkCmdPushConstants(cmd, layer_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(LayerPush), &layer.push);
        vkCmdDraw(cmd, 3, 1, 0, 0);
    }
    vkCmdEndRenderPass(cmd);
    // Without the copy, readback_ keeps its earlier contents and the image is left ready to be a
    // transfer source.
    if (!read_back) return;
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {width_, height_, 1};
    vkCmdCopyImageToBuffer(cmd, image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_, 1, &copy);
    // Waiting for the submission does not by itself make the copy visible to the CPU; this barrier
    // does, for the map in draw().
    VkMemoryBarrier host{};
    host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0, nullptr, 0,
                         nullptr);
}

// Draws one picture and returns it as width * height * 4 bytes of RGBA, rows packed from y = 0.
// The wait must come before the mapping, as the buffer is filled only when the commands have run.
std::vector<uint8_t> DrawTarget::draw(const PatternParams* pattern, const float clear[4],
                                      std::span<const LayerDraw> layers) {
    VkCommandBuffer cmd = gpu_.begin();
    record(cmd, pattern, clear, layers);
    gpu_.submit_and_wait(cmd);
    const size_t size = size_t{width_} * height_ * 4;
    void* mapped = nullptr;
    vkMapMemory(gpu_.device, readback_memory_, 0, VK_WHOLE_SIZE, 0, &mapped);
    // memcpy, not a copy by iterators: the sanitizer's memmove copies a byte at a time.
    std::vector<uint8_t> pixels(size);
    std::memcpy(pixels.data(), mapped, size);
    vkUnmapMemory(gpu_.device, readback_memory_);
    return pixels;
}

// Expects at least width * height * 4 bytes, as draw() returns them, and gives false when
// compressing or writing fails.
bool write_png(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    // Rows unfiltered: trying each filter on every row costs more than zlib saves with them.
    stbi_write_force_png_filter = 0;
    return stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 4, rgba.data(),
                          static_cast<int>(width * 4)) != 0;
}

}  // namespace vh::test
