// An offscreen R8G8B8A8 target on the headless GPU with the pattern pipeline and the four
// video layer pipelines built with the renderer's states, block textures uploaded the way the
// renderer uploads them, and read-back of what was drawn.
#pragma once

#include "headless_gpu.h"
#include "output/layer_shader.h"
#include "output/test_patterns.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vh::test {

// One texture plane: a device-local image of whole blocks and its view.
struct GpuTexture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

struct LayerDraw {
    LayerPush push;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

class DrawTarget {
public:
    explicit DrawTarget(HeadlessGpu& gpu) : gpu_(gpu) {}
    ~DrawTarget();
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    // Makes the target image, both render passes, the pipelines and the read-back buffer.
    bool create(uint32_t width, uint32_t height, std::string& error);
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // Uploads one plane of alloc_width x alloc_height (whole blocks for block formats); the
    // texture lives as long as the target. Null on failure.
    const GpuTexture* upload(VkFormat format, uint32_t alloc_width, uint32_t alloc_height,
                             const void* bytes, size_t size);
    // The layer set: binding 0 the picture, binding 1 the alpha plane (or the picture again).
    VkDescriptorSet layer_set(const GpuTexture* picture, const GpuTexture* alpha = nullptr);

    // Records one frame into cmd: the pattern pass (when pattern is given, into the
    // renderer's render pass whose load is "don't care") or a clear to `clear`, then the
    // layers in order, then (unless told not to) the copy into the read-back buffer.
    void record(VkCommandBuffer cmd, const PatternParams* pattern, const float clear[4],
                std::span<const LayerDraw> layers, bool read_back = true);
    // Records, submits, waits and returns width x height x 4 bytes, top row first.
    std::vector<uint8_t> draw(const PatternParams* pattern, const float clear[4],
                              std::span<const LayerDraw> layers = {});

private:
    VkShaderModule module(std::span<const uint32_t> code);
    VkPipeline pipeline(VkShaderModule fragment, VkPipelineLayout layout,
                        const VkPipelineColorBlendAttachmentState& blend);
    VkBuffer buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkDeviceMemory& memory);

    HeadlessGpu& gpu_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    VkImage image_ = VK_NULL_HANDLE;
    VkDeviceMemory image_memory_ = VK_NULL_HANDLE;
    VkImageView view_ = VK_NULL_HANDLE;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;  // load don't care, as the renderer's
    VkRenderPass clear_pass_ = VK_NULL_HANDLE;   // compatible, loads a clear colour
    VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
    VkBuffer readback_ = VK_NULL_HANDLE;
    VkDeviceMemory readback_memory_ = VK_NULL_HANDLE;
    VkBuffer params_ = VK_NULL_HANDLE;
    VkDeviceMemory params_memory_ = VK_NULL_HANDLE;
    void* params_mapped_ = nullptr;
    VkShaderModule vertex_ = VK_NULL_HANDLE;
    VkShaderModule pattern_fragment_ = VK_NULL_HANDLE;
    VkShaderModule layer_fragment_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout pattern_set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pattern_layout_ = VK_NULL_HANDLE;
    VkDescriptorSet pattern_set_ = VK_NULL_HANDLE;
    VkPipeline pattern_pipeline_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout layer_set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout layer_layout_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkPipeline layer_pipelines_[4] = {};
    std::vector<std::unique_ptr<GpuTexture>> textures_;
    std::vector<VkDescriptorSet> sets_;
};

// Writes an RGBA picture as a PNG; false when it could not be written.
bool write_png(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);

}  // namespace vh::test
